// Simulated programmer time. The simulated bus, devices and kernel delays advance it;
// nothing here depends on the host machine's clock, so time figures repeat exactly.
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t SimTimeNs();
void SimTimeAdvanceNs(std::uint64_t ns);
void SimTimeReset();

// A part of the simulator that keeps its own running total of the time it spent (the
// controller's bus cycles, hundreds of millions in a job) instead of adding to the clock
// on every cycle: the clock adds the sources' totals in where the time is asked for.
// A source's total is written by the one thread that drives it and may be read by any.
class SimTimeSource {
public:
    virtual ~SimTimeSource() = default;
    // Its time since it was added or the clock was last reset.
    virtual std::uint64_t SourceNs() const = 0;
    virtual void ResetSourceNs() = 0;
};

void AddSimTimeSource(SimTimeSource* source);
// The source's total stays on the clock.
void RemoveSimTimeSource(SimTimeSource* source);

} // namespace platform
