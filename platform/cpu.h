// The controller processor's special registers and interrupt masking. Its
// memory-mapped registers (memory controller, timers) are reached through mmio at
// IMMR-relative bus addresses; only what needs special instructions lives here.
#pragma once

#include <cstdint>

namespace platform {

// What the processor provides; the simulated programmer installs one.
class CpuBackend {
public:
    virtual ~CpuBackend() = default;
    virtual std::uint32_t ReadImmr() = 0;
};

void SetCpuBackend(CpuBackend* backend);

// The IMMR special register: its upper 16 bits are the internal-register base.
std::uint32_t ReadImmr();

// Clears the machine-state register's external-interrupt bit for the guard's lifetime
// (nested guards restore the outer state). Counted so a test can see the masking.
class ExternalInterruptGuard {
public:
    ExternalInterruptGuard();
    ~ExternalInterruptGuard();
    ExternalInterruptGuard(const ExternalInterruptGuard&) = delete;
    ExternalInterruptGuard& operator=(const ExternalInterruptGuard&) = delete;

private:
    bool m_wasEnabled;
};

bool ExternalInterruptsEnabled();
std::uint64_t ExternalInterruptMaskCount();

// The engine's short busy waits: on the board a few empty loop rounds, which a
// compiler would remove, so they are a call that costs simulated time instead.
void SpinDelay(std::uint32_t rounds);
std::uint64_t SpinRounds();

void ResetCpuCounters();

} // namespace platform
