// Where a shared scheme piece reports an error: the line and file of the scheme that
// called it, so a report names the scheme, not the piece.
#pragma once

#include "Types.h"

struct ErrorSite {
    u16 line;
    const char* file;
};
