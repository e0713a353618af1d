// "Skip bad blocks MLC2": the placement of "Skip Bad Blocks", with pages 4-9, 126 and 127 of logical
// block 0 left unprogrammed on every socket.
#pragma once

#include "badblock/shared/PageListSkip.h"

extern const PageListScheme kSkipMlc2;
using BBMgr_Skip_MLC2 = PageListSkip<kSkipMlc2>;
