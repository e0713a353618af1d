// "Skip bad blocks MLC4": the placement of "Skip Bad Blocks", with pages 4-9, 126 and 127 of logical
// block 0 left unprogrammed on every socket.
#pragma once

#include "badblock/shared/PageListSkip.h"

extern const PageListScheme kSkipMlc4;
using BBMgr_Skip_MLC4 = PageListSkip<kSkipMlc4>;
