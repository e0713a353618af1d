// "Humax Multiple Partition style": the sixteen-partition map from "QMP Partition 1 Start" ..
// "QMP Partition 16 Length", each partition's data on its own good blocks, and the factory
// mark read at spare byte 0 (and 5 on small pages) plus one position of the user's. An
// End equal to the device's block count passes the table read and is refused by the first
// mapping; main areas up to 4096 bytes only (8192 refused after the maps).
#pragma once

#include "QmpMapScheme.h"

extern const QmpMapRecord kHumaxHDRMPF;
using BBMgr_HumaxHDRMPF = QmpMapScheme<kHumaxHDRMPF>;
