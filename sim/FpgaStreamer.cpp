#include "FpgaStreamer.h"

#include "AddressMap.h"
#include "BusWord.h"

namespace sim {

FpgaStreamer::FpgaStreamer(BusMemory& ram, FpgaCounters& counters) : m_ram(ram), m_counters(counters) {
    platform::MapDevice(kStreamRegBase, kStreamRegSize, this);
    try {
        platform::MapDevice(kStreamRam, m_ram.Size(), this);
    } catch (...) {
        platform::UnmapDevice(this);
        throw;
    }
}

FpgaStreamer::~FpgaStreamer() {
    platform::UnmapDevice(this);
}

std::uint32_t* FpgaStreamer::Register(platform::BusAddr addr, unsigned width, bool write) {
    platform::BusAddr slot = addr & ~3u;
    if (addr + width > slot + 4)
        throw platform::BusFault(addr, width, write);
    switch (slot) {
    case kStreamCtrl:
        return &m_control;
    case kStreamLen1:
        return &m_length1;
    case kStreamLen2:
        return &m_length2;
    default:
        throw platform::BusFault(addr, width, write);
    }
}

std::uint32_t FpgaStreamer::BusRead(platform::BusAddr addr, unsigned width) {
    if (addr - kStreamRam < m_ram.Size()) {
        ++m_counters.memoryReads;
        if (!m_ram.Holds(addr - kStreamRam, width))
            throw platform::BusFault(addr, width, false);
        return m_ram.Read(addr - kStreamRam, width);
    }
    ++m_counters.registerReads;
    std::uint32_t* reg = Register(addr, width, false);
    return SlotExtract(reg == &m_control ? Control() : *reg, addr & 3, width);
}

void FpgaStreamer::BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) {
    if (addr - kStreamRam < m_ram.Size()) {
        ++m_counters.memoryWrites;
        if (!m_ram.Holds(addr - kStreamRam, width))
            throw platform::BusFault(addr, width, true);
        m_ram.Write(addr - kStreamRam, width, value);
        return;
    }
    ++m_counters.registerWrites;
    std::uint32_t* reg = Register(addr, width, true);
    std::uint32_t word = SlotMerge(*reg, addr & 3, width, value);
    if (reg != &m_control) {
        *reg = word;
        return;
    }
    // Busy and error bits are the streamer's status, the start bit a strobe: neither
    // is stored, so a read-modify-write of the settings never starts a second load.
    m_control = word & ~(kBusy | kErrorBits | kStart);
    if (word & kStart)
        Start();
}

} // namespace sim
