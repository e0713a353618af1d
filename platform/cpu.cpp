/*
 * Forwards IMMR reads to the one installed backend and models interrupt masking and busy waits
 * with plain globals, the waits also moving simulated time on.
 */
#include "cpu.h"

#include "simtime.h"

#include <atomic>
#include <stdexcept>

namespace platform {
namespace {

CpuBackend* g_cpu = nullptr;
bool g_eeEnabled = true;
std::uint64_t g_maskCount = 0;
std::uint64_t g_spinRounds = 0;

// One empty loop round on a 50 MHz core.
constexpr std::uint64_t kNsPerSpinRound = 20;

} // namespace

void SetCpuBackend(CpuBackend* backend) { g_cpu = backend; }

std::uint32_t ReadImmr() {
    if (!g_cpu)
        throw std::logic_error("no processor: IMMR read without a simulated programmer");
    return g_cpu->ReadImmr();
}

// The old state is saved before the flag is cleared, so an inner guard saves false and interrupts
// stay masked until the outermost guard ends.
ExternalInterruptGuard::ExternalInterruptGuard() : m_wasEnabled(g_eeEnabled) {
    g_eeEnabled = false;
    ++g_maskCount;
}

ExternalInterruptGuard::~ExternalInterruptGuard() { g_eeEnabled = m_wasEnabled; }

bool ExternalInterruptsEnabled() { return g_eeEnabled; }
std::uint64_t ExternalInterruptMaskCount() { return g_maskCount; }

// 100 rounds add 100 * 20 = 2000 ns.
void SpinDelay(std::uint32_t rounds) {
    g_spinRounds += rounds;
    SimTimeAdvanceNs(rounds * kNsPerSpinRound);
}

std::uint64_t SpinRounds() { return g_spinRounds; }

void ResetCpuCounters() {
    g_eeEnabled = true;
    g_maskCount = 0;
    g_spinRounds = 0;
}

} // namespace platform
