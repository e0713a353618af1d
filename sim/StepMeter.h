// What one job step cost on the simulated programmer, against what the devices
// themselves need for the same work.
//
// Simulated programmer time is the bus and processor time the step took (bus cycles,
// delays, the kernel's waits: the simulated clock) plus the devices' busy time. The
// four sockets work in lockstep, so the busy time is the longest socket's. The
// physical bound is what the slowest socket's devices need at the least: their busy
// time plus one bus cycle per data word that crossed the bus to or from a page (the
// words a step moved, not whole pages: a mark scan reads a byte a page; status reads
// are waiting, not data).
#pragma once

#include "platform/mmio.h"
#include "sim/FpgaCounters.h"

#include <array>
#include <cstdint>
#include <string>

namespace sim {

class Programmer;

struct SocketStepCounts {
    SocketCycleCounts cycles;    // bus cycles the socket took part in
    std::uint64_t pagesRead = 0; // main array and OTP pages, all dies
    std::uint64_t pagesProgrammed = 0;
    std::uint64_t blocksErased = 0;
    std::uint64_t busyNs = 0;  // device busy time, all dies of the socket
    std::uint64_t boundNs = 0; // busy time + the page data cycles
};

struct StepReport {
    platform::AccessCounts accesses;         // every bus access of the processor
    std::uint64_t fpgaRegisterAccesses = 0;  // FPGA ports and registers
    std::uint64_t fpgaMemoryAccesses = 0;    // page buffers, slots, records, streaming RAM
    std::uint64_t busCycles = 0;             // strobes on the NAND bus
    std::uint64_t processorDataAccesses = 0; // page data the processor moved itself
    std::array<SocketStepCounts, 4> sockets{};
    std::uint64_t busNs = 0;        // the simulated clock: bus, processor, delays
    std::uint64_t deviceBusyNs = 0; // the longest socket's busy time
    std::uint64_t simulatedNs = 0;  // busNs + deviceBusyNs
    std::uint64_t boundNs = 0;      // the slowest socket's physical bound

    // The most pages (read plus programmed) any socket moved.
    std::uint64_t Pages() const;
    // Simulated time over the bound (0 when the bound is 0).
    double OverBound() const { return boundNs ? double(simulatedNs) / double(boundNs) : 0.0; }
    // One line per figure: accesses, cycles and pages per socket, times in microseconds.
    std::string Describe() const;
};

class StepMeter {
public:
    explicit StepMeter(const Programmer& programmer);

    // Takes the snapshot again: the step starts now.
    void Restart();
    // What happened since the snapshot. The counters must not be reset in between.
    StepReport Report() const;

private:
    struct Snapshot {
        platform::AccessCounts accesses;
        FpgaCounters fpga;
        std::array<SocketStepCounts, 4> sockets{};
        // Page data words moved per socket: data cycles less status reads.
        std::array<std::uint64_t, 4> dataWords{};
        std::uint64_t simNs = 0;
    };
    Snapshot Take() const;

    const Programmer& m_programmer;
    Snapshot m_start;
};

} // namespace sim
