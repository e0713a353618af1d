// The pages a socket's device holds when the job starts: a dump as `run` writes it
// (pages from block 0, each 2048 main bytes and then 128 spare bytes), so one job can
// power up on what an earlier one left; then the factory's bad-block marks and the
// job's preset bytes over it.
#pragma once

#include "JobSpec.h"

namespace sim {
class NandDevice;
}

namespace nandhost {

// Puts the socket's contents file (if the job names one), its factory marks and its
// presets into the device, in that order. A contents file that cannot be read, is not
// a whole number of pages or is longer than the device throws JobError naming the job
// file, the key and the file.
void LoadSocketContents(const JobSpec& job, unsigned hostSocket, sim::NandDevice& device);

} // namespace nandhost
