// The FPGA's mass-storage streamer as the bus sees it: its control and two length
// registers and its streaming block RAM, outside the controller's window. Plain
// storage for now; the loading of image pages comes with the page state machine.
#pragma once

#include "BusMemory.h"
#include "FpgaCounters.h"
#include "platform/mmio.h"

#include <cstdint>

namespace sim {

class FpgaStreamer : public platform::BusDevice {
public:
    // Control register bits.
    static constexpr std::uint32_t kBusy = 0x400;
    static constexpr std::uint32_t kErrorBits = 0x800 | 0x1000 | 0x2000;
    static constexpr std::uint32_t kSecondBuffer = 0x4000;
    static constexpr std::uint32_t kStart = 0x20000;
    static constexpr std::uint32_t kAddrWrap = 0x800000;
    static constexpr std::uint32_t kPagesShift = 24; // bits 24-29: pages - 1
    static constexpr std::uint32_t kPagesMask = 0x3Fu << kPagesShift;
    static constexpr std::uint32_t kMuxMask = 0xC0000000;

    // Maps the register page and the block RAM; `ram` and `counters` belong to the
    // controller and outlive this object.
    FpgaStreamer(BusMemory& ram, FpgaCounters& counters);
    ~FpgaStreamer() override;
    FpgaStreamer(const FpgaStreamer&) = delete;
    FpgaStreamer& operator=(const FpgaStreamer&) = delete;

    std::uint32_t Control() const { return m_control | m_status; }
    std::uint32_t Length1() const { return m_length1; }
    std::uint32_t Length2() const { return m_length2; }

    std::uint32_t BusRead(platform::BusAddr addr, unsigned width) override;
    void BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) override;

private:
    std::uint32_t* Register(platform::BusAddr addr, unsigned width, bool write);
    // A start request (the start bit written as 1). The streamer does not load yet,
    // so it is done at once: busy and error bits stay clear.
    void Start() {}

    BusMemory& m_ram;
    FpgaCounters& m_counters;
    std::uint32_t m_control = 0; // the settings: buffer, pages, wrap, multiplexer
    std::uint32_t m_status = 0;  // busy and error bits, the streamer's own
    std::uint32_t m_length1 = 0;
    std::uint32_t m_length2 = 0;
};

} // namespace sim
