// The FPGA's mass-storage streamer as the bus sees it: its control and two length
// registers and its streaming block RAM outside the controller's window, and the
// streamer address register, which lies inside the window (the controller forwards
// it here).
//
// A start (0x20000 written as 1) loads sectors of 512 bytes from the host's stream:
// with address wrap (0x800000) on, pages - 1 in bits 24-29 + 1 of them at the
// streamer address, which moves on by 512 per sector and wraps inside the RAM; with
// wrap off, as many into the half the buffer bit (0x4000) selects (bytes 0-8191 or
// 8192-16383), where a load that would run past the RAM's end sets 0x800 and stops
// there. The load itself is done at once; the busy bit (0x400) then shows for
// FpgaSettings::streamBusyPolls reads of the control register. A start while busy
// loads nothing and sets 0x1000. The error bits clear at the next start. The length
// registers and the multiplexer bits are kept as written (the page state machine
// reads the RAM whatever they say).
//
// The streamer address register is written as twice the byte address; it reads back
// with its low 3 bits free (they read as they happen to be).
#pragma once

#include "BusMemory.h"
#include "FpgaCounters.h"
#include "FpgaFaults.h"
#include "StreamSource.h"
#include "platform/mmio.h"

#include <cstdint>

namespace sim {

class FpgaStreamer : public platform::BusDevice {
public:
    // Control register bits.
    static constexpr std::uint32_t kBusy = 0x400;
    static constexpr std::uint32_t kErrorOverrun = 0x800;
    static constexpr std::uint32_t kErrorStartWhileBusy = 0x1000;
    static constexpr std::uint32_t kErrorBits = 0x800 | 0x1000 | 0x2000;
    static constexpr std::uint32_t kSecondBuffer = 0x4000;
    static constexpr std::uint32_t kStart = 0x20000;
    static constexpr std::uint32_t kAddrWrap = 0x800000;
    static constexpr std::uint32_t kPagesShift = 24; // bits 24-29: pages - 1
    static constexpr std::uint32_t kPagesMask = 0x3Fu << kPagesShift;
    static constexpr std::uint32_t kMuxMask = 0xC0000000;
    static constexpr std::uint32_t kSectorBytes = 512;
    static constexpr std::uint32_t kHalfBytes = 8192;

    // Maps the register page and the block RAM; `ram` and `counters` belong to the
    // controller and outlive this object.
    FpgaStreamer(BusMemory& ram, FpgaCounters& counters, std::uint32_t busyPolls = 1,
                 const FpgaStreamerFaults& faults = FpgaStreamerFaults());
    ~FpgaStreamer() override;
    FpgaStreamer(const FpgaStreamer&) = delete;
    FpgaStreamer& operator=(const FpgaStreamer&) = delete;

    // The stream the loads read; without one they load erased sectors (0xFF).
    void SetSource(StreamSource* source) { m_source = source; }

    std::uint32_t Control() const;
    std::uint32_t Length1() const { return m_length1; }
    std::uint32_t Length2() const { return m_length2; }
    // Where the next wrapping load lands, in bytes.
    std::uint32_t LoadAddress() const { return m_address / 2 % m_ram.Size(); }
    bool SecondBufferSelected() const { return (m_control & kSecondBuffer) != 0; }
    // Loads the module started, and the sectors they brought in.
    std::uint64_t Loads() const { return m_loads; }
    std::uint64_t SectorsLoaded() const { return m_sectorsLoaded; }

    // The host firmware's own preload: selects the other half when `toggle`, then
    // loads `sectors` into the selected half. Not a bus access of the module.
    void HostPreload(bool toggle, std::uint32_t sectors);

    // The streamer address register (D + 0x250), as the controller forwards it.
    std::uint32_t ReadAddress();
    std::uint32_t AddressValue() const { return m_address; }
    void WriteAddress(std::uint32_t value) { m_address = value; }

    std::uint32_t BusRead(platform::BusAddr addr, unsigned width) override;
    void BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) override;

private:
    std::uint32_t* Register(platform::BusAddr addr, unsigned width, bool write);
    void Start();
    // Sectors into the RAM from byte `at`, wrapping or stopping at the end; the sectors
    // loaded (fewer than asked when a load without wrap would run past the end).
    std::uint32_t Load(std::uint32_t at, std::uint32_t sectors, bool wrap);
    void ShowBusy() { m_busyReads = m_busyPolls; }

    BusMemory& m_ram;
    FpgaCounters& m_counters;
    const std::uint32_t m_busyPolls;
    const FpgaStreamerFaults m_faults;
    StreamSource* m_source = nullptr;
    std::uint32_t m_control = 0; // the settings: buffer, pages, wrap, multiplexer
    std::uint32_t m_errors = 0;
    std::uint32_t m_busyReads = 0;
    bool m_stuck = false;
    std::uint32_t m_length1 = 0;
    std::uint32_t m_length2 = 0;
    std::uint32_t m_address = 0; // twice the byte address
    std::uint32_t m_addressNoise = 0;
    std::uint64_t m_loads = 0;
    std::uint64_t m_sectorsLoaded = 0;
};

} // namespace sim
