#include "simtime.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<std::uint64_t> g_simNs{0};
}

std::uint64_t SimTimeNs() { return g_simNs.load(); }
void SimTimeAdvanceNs(std::uint64_t ns) { g_simNs += ns; }
void SimTimeReset() { g_simNs = 0; }

} // namespace platform
