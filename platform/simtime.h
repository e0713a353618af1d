// Simulated programmer time. The simulated bus, devices and kernel delays advance it;
// nothing here depends on the host machine's clock, so time figures repeat exactly.
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t SimTimeNs();
void SimTimeAdvanceNs(std::uint64_t ns);
void SimTimeReset();

} // namespace platform
