// Memory-mapped access to the programmer's bus. Every FPGA register and port, page
// buffer and processor register the module touches goes through here, by 32-bit bus
// address. On a real programmer these would be volatile loads and stores; in our
// builds each access is dispatched to the device the simulated programmer mapped at
// that address, and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

using BusAddr = std::uint32_t;

// A device on the bus. Addresses passed in are absolute; width is 1, 2 or 4 bytes.
// Multi-byte accesses are big-endian, as on the programmer's processor.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual std::uint32_t BusRead(BusAddr addr, unsigned width) = 0;
    virtual void BusWrite(BusAddr addr, unsigned width, std::uint32_t value) = 0;
    // A run of 16-bit accesses (Write16Run, WriteRead16Run) in one call, with exactly
    // the effect of its single accesses in order. False: the device takes this run
    // access by access (nothing done yet).
    virtual bool BusWrite16Run(BusAddr /*addr*/, const std::uint16_t* /*values*/, std::size_t /*count*/) {
        return false;
    }
    virtual bool BusWriteRead16Run(BusAddr /*out*/, BusAddr /*in*/, const std::uint16_t* /*values*/,
                                   std::size_t /*count*/, std::uint16_t& /*readsOr*/) {
        return false;
    }
    // `words` 32-bit writes at dst, dst + 4, ..., each word big-endian from src (WriteBlock).
    virtual bool BusWrite32Run(BusAddr /*dst*/, const std::uint8_t* /*src*/, std::size_t /*words*/) {
        return false;
    }
};

// Raised by an access that no device answers: a machine check on the real board.
class BusFault : public std::runtime_error {
public:
    BusFault(BusAddr addr, unsigned width, bool write);
    BusAddr addr;
};

// Maps [base, base + size) to a device. Ranges must not overlap.
void MapDevice(BusAddr base, std::uint32_t size, BusDevice* device);
void UnmapDevice(BusDevice* device);
void UnmapAll();

std::uint8_t Read8(BusAddr addr);
std::uint16_t Read16(BusAddr addr);
std::uint32_t Read32(BusAddr addr);
void Write8(BusAddr addr, std::uint8_t value);
void Write16(BusAddr addr, std::uint16_t value);
void Write32(BusAddr addr, std::uint32_t value);

// A port driven by a loop of 16-bit accesses, as the processor moves a page through
// it: values[k] written to addr, k in order. Each access counts as a single one.
void Write16Run(BusAddr addr, const std::uint16_t* values, std::size_t count);
// For each k in order: values[k] written to out, then in read; the reads OR-ed.
std::uint16_t WriteRead16Run(BusAddr out, BusAddr in, const std::uint16_t* values, std::size_t count);

// Read-modify-write of a register: the bits of clear go to 0, then those of set to 1.
void Modify16(BusAddr addr, std::uint16_t clear, std::uint16_t set);
void Modify32(BusAddr addr, std::uint32_t clear, std::uint32_t set);

// Block copies between a bus range and local memory, as 32-bit accesses where the
// length allows and byte accesses for the tail (each one counted).
void ReadBlock(BusAddr src, void* dst, std::size_t bytes);
void WriteBlock(BusAddr dst, const void* src, std::size_t bytes);

struct AccessCounts {
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::uint64_t Total() const { return reads + writes; }
};
AccessCounts Accesses();
void ResetAccesses();

} // namespace platform
