// "BBM_Visteon": the QMP partition map with 256 partitions, "QMP Partition 1 Start" ..
// "QMP Partition 256 Length" all required, each partition's data on its own good blocks
// (the sixteen-partition map's rules over 256 partitions); image pages unchanged. Main
// areas up to 4096 bytes.
#pragma once

#include "QmpMapScheme.h"

extern const QmpMapRecord kVisteon;
using BBMgr_Visteon = QmpMapScheme<kVisteon, 256>;
