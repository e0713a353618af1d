// What the simulated FPGA counts: the accesses a real programmer's processor pays
// for, and the NAND bus cycles each socket saw.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

struct SocketCycleCounts {
    std::uint64_t command = 0;
    std::uint64_t address = 0;
    std::uint64_t dataIn = 0;  // write cycles carrying data into the device
    std::uint64_t dataOut = 0; // read cycles
    std::uint64_t Total() const { return command + address + dataIn + dataOut; }
};

struct FpgaCounters {
    // Ports and registers (the controller's, the state machine's, the streamer's).
    std::uint64_t registerReads = 0;
    std::uint64_t registerWrites = 0;
    // Page buffers, address slots, bit-error records, streaming block RAM.
    std::uint64_t memoryReads = 0;
    std::uint64_t memoryWrites = 0;
    // Strobes on the NAND bus (one per gang cycle however many sockets take part);
    // each costs the cycle time.
    std::uint64_t busCycles = 0;
    // Gang-port writes that only latched the data pins.
    std::uint64_t dataPinLatches = 0;
    // Page data the processor moved itself, one per access whatever its width: data
    // cycles it strobed through the gang or single-socket port (status reads after a
    // status command left out) and its reads and writes of the page buffers and the
    // streaming block RAM. What the state machine or the streamer moves is not counted.
    std::uint64_t processorDataAccesses = 0;
    // Page operations the state machine ran on the sockets (hung or refused starts not
    // counted); a program with verify after programming counts once.
    std::uint64_t smPrograms = 0;
    std::uint64_t smCompares = 0;
    std::array<SocketCycleCounts, 4> socket{};
};

} // namespace sim
