/*
 * Serves bus accesses to the streaming RAM and the streamer's registers, and copies sectors from
 * the host's stream into that RAM. A control write stores the settings first and then, if it
 * carries the start bit, runs the whole load before returning, so busy is only a count of control
 * reads still to show it. Control reads put the stored settings, the errors and that busy state
 * together. A preload by the host shares the same copy loop and busy count but bypasses the
 * register path.
 */
#include "FpgaStreamer.h"

#include "AddressMap.h"
#include "BusWord.h"

#include <algorithm>
#include <cstring>

namespace sim {

FpgaStreamer::FpgaStreamer(BusMemory& ram, FpgaCounters& counters, std::uint32_t busyPolls,
                           const FpgaStreamerFaults& faults)
    : m_ram(ram), m_counters(counters), m_busyPolls(busyPolls), m_faults(faults) {
    // Two ranges are mapped in turn. If the second mapping throws, the destructor will not run for
    // the half-built object, so the first must be undone here.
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

std::uint32_t FpgaStreamer::Control() const {
    const bool busy = m_stuck || m_busyReads > 0;
    return m_control | m_errors | (busy ? kBusy : 0);
}

// The low 3 bits count up with each read: an address of 0x400 reads 0x400, then 0x401, so a caller
// must mask them before comparing.
std::uint32_t FpgaStreamer::ReadAddress() {
    return (m_address & ~7u) | (m_addressNoise++ & 7u);
}

std::uint32_t FpgaStreamer::Load(std::uint32_t at, std::uint32_t sectors, bool wrap) {
    const std::uint32_t size = m_ram.Size();
    std::uint8_t sector[kSectorBytes];
    for (std::uint32_t s = 0; s < sectors; ++s) {
        if (!wrap && at + kSectorBytes > size)
            return s;
        if (m_source)
            m_source->StreamRead(sector, kSectorBytes);
        else
            std::memset(sector, 0xFF, kSectorBytes);
        // Byte k lands at (at + k) mod size: at most two runs.
        const std::uint32_t from = at % size;
        // With a 16384-byte RAM and `from` at 16128, 256 bytes go to the end and the other 256 to
        // byte 0.
        const std::uint32_t first = std::min<std::uint32_t>(kSectorBytes, size - from);
        std::memcpy(m_ram.Bytes() + from, sector, first);
        if (first < kSectorBytes)
            std::memcpy(m_ram.Bytes(), sector + first, kSectorBytes - first);
        // Without wrap the end of the RAM is where the load must stop, not its start.
        at += kSectorBytes;
        if (wrap) {
            at %= size;
            // Updated per sector in the register's doubled form, so the next wrapping load
            // continues where this one ended.
            m_address = at * 2;
        }
    }
    return sectors;
}

void FpgaStreamer::Start() {
    // A refused start returns before the errors are cleared, so its error bit joins those of the
    // load before.
    if (m_stuck || m_busyReads > 0) {
        m_errors |= kErrorStartWhileBusy;
        return;
    }
    m_errors = 0;
    ++m_loads;
    // The field holds one less than the count: 0 loads 1 sector, 63 loads 64.
    const std::uint32_t sectors = ((m_control & kPagesMask) >> kPagesShift) + 1;
    const bool wrap = (m_control & kAddrWrap) != 0;
    const std::uint32_t at = wrap ? LoadAddress() : (SecondBufferSelected() ? kHalfBytes : 0);
    const std::uint32_t loaded = Load(at, sectors, wrap);
    if (loaded < sectors)
        m_errors |= kErrorOverrun;
    m_sectorsLoaded += loaded;
    // `m_loads` already includes this load, so an `errorFromLoad` of 1 hits the first.
    if (m_faults.errorBits && m_loads >= m_faults.errorFromLoad)
        m_errors |= m_faults.errorBits & kErrorBits;
    // Set after the data has arrived; from then on each start is refused.
    m_stuck = m_faults.stuckBusy;
    ShowBusy();
}

void FpgaStreamer::HostPreload(bool toggle, std::uint32_t sectors) {
    if (toggle)
        m_control ^= kSecondBuffer;
    // Without wrap the streamer address stays put, and the load counters are not touched.
    Load(SecondBufferSelected() ? kHalfBytes : 0, sectors, false);
    ShowBusy();
}

std::uint32_t* FpgaStreamer::Register(platform::BusAddr addr, unsigned width, bool write) {
    platform::BusAddr slot = addr & ~3u;
    // An access must stay within one 32-bit register: 2 bytes at offset 2 pass, 4 bytes there
    // fault.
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
        ++m_counters.processorDataAccesses;
        if (!m_ram.Holds(addr - kStreamRam, width))
            throw platform::BusFault(addr, width, false);
        return m_ram.Read(addr - kStreamRam, width);
    }
    ++m_counters.registerReads;
    std::uint32_t* reg = Register(addr, width, false);
    if (reg != &m_control)
        return SlotExtract(*reg, addr & 3, width);
    // Taken before the count drops, so with one busy poll the first read shows busy and the second
    // does not. Narrow reads use up a poll too.
    const std::uint32_t value = Control();
    if (m_busyReads > 0)
        --m_busyReads;
    return SlotExtract(value, addr & 3, width);
}

void FpgaStreamer::BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) {
    if (addr - kStreamRam < m_ram.Size()) {
        ++m_counters.memoryWrites;
        ++m_counters.processorDataAccesses;
        if (!m_ram.Holds(addr - kStreamRam, width))
            throw platform::BusFault(addr, width, true);
        m_ram.Write(addr - kStreamRam, width, value);
        return;
    }
    ++m_counters.registerWrites;
    std::uint32_t* reg = Register(addr, width, true);
    std::uint32_t word = SlotMerge(reg == &m_control ? m_control : *reg, addr & 3, width, value);
    if (reg != &m_control) {
        *reg = word;
        return;
    }
    // Busy and error bits are the streamer's status, the start bit a strobe: neither
    // is stored, so a read-modify-write of the settings never starts a second load.
    m_control = word & ~(kBusy | kErrorBits | kStart);
    // Runs after the settings are stored because it reads pages, wrap and buffer from them; one
    // write can therefore configure and start.
    if (word & kStart)
        Start();
}

} // namespace sim
