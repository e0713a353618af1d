// A checked job turned into what the simulated programmer is built from and what its
// host firmware is told: the devices and their faults, the FPGA, the host parameters,
// the answer to failure reports, the image and its windows.
#pragma once

#include "JobSpec.h"
#include "sim/ImageSource.h"
#include "sim/Programmer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nandhost {

// The device code a socket with `wrong_id` answers in place of 0xDA.
constexpr std::uint8_t kWrongDeviceId = 0xF1;

sim::ProgrammerSettings ProgrammerSettingsOf(const JobSpec& job);

// Host parameters, failure answer, work space, failing memory request and image on the
// programmer's host; the image geometry and window size on its job runner.
void SetUpHost(const JobSpec& job, sim::Programmer& programmer, std::unique_ptr<sim::ImageSource> image);

} // namespace nandhost
