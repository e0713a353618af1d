// "Skip With 3ByteSAMECC": the sixteen-partition QMP map (scheme 154's rules) under its own
// id, name and file; it computes no code, the pages are the image's. Main areas up to 4096
// bytes.
#pragma once

#include "QmpMapScheme.h"

extern const QmpMapRecord kSkipWith3ByteSAMECC;
using BBMgr_Skip_With_3ByteSAMECC = QmpMapScheme<kSkipWith3ByteSAMECC>;
