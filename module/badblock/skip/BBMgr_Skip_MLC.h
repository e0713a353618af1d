// "Skip Bad Blocks for MLC": the placement of "Skip Bad Blocks", with pages 2-5, 126 and 127 of logical
// block 0 left unprogrammed on every socket.
#pragma once

#include "badblock/shared/PageListSkip.h"

extern const PageListScheme kSkipMlc;
using BBMgr_Skip_MLC = PageListSkip<kSkipMlc>;
