// The programmer's controller processor as far as the module sees it: the internal
// register area at IMMR (memory controller, timers) on the bus, and the IMMR special
// register. The board type is a setting: it decides on which chip select the FPGA
// appears and with how many wait states.
//
// Install() maps the internal area on the bus and makes this the processor behind
// platform::ReadImmr(); Uninstall() undoes both, and the destructor does so when the
// object is still installed.
#pragma once

#include "platform/cpu.h"
#include "platform/mmio.h"
#include "sim/AddressMap.h"

#include <cstdint>
#include <vector>

namespace sim {

class Processor : public platform::BusDevice, public platform::CpuBackend {
public:
    struct Config {
        // 1: the FPGA on chip select 3, 2: on chip select 0, 0: on neither.
        int boardType = 1;
        // Wait states (0-15) in bits 4-7 of the FPGA chip select's option register.
        unsigned fpgaWaitStates = 8;
        // Leaves bit 15 (0x8000) of option register 3 set, as some boards come up.
        bool or3Bit15 = false;
        // Part and mask number in the IMMR's lower half; the base stays kImmrBase.
        std::uint16_t immrLowBits = 0;
    };

    // The chip select that does not carry the FPGA (boot flash) has these wait states,
    // so reading the wrong option register shows.
    static constexpr unsigned kOtherWaitStates = 3;
    static constexpr std::uint32_t kBootFlashBase = 0xFE000000;

    Processor();
    explicit Processor(const Config &config);
    ~Processor() override;
    Processor(const Processor &) = delete;
    Processor &operator=(const Processor &) = delete;

    void Install();
    void Uninstall();
    bool Installed() const { return m_installed; }

    // Sets BR0/OR0/BR3/OR3 as the board of this configuration comes up.
    void Configure(const Config &config);

    // Registers of the internal area by offset from kImmrBase, without bus accounting
    // and without advancing the timer.
    std::uint32_t Register32(std::uint32_t offset) const;
    void SetRegister32(std::uint32_t offset, std::uint32_t value);
    std::uint16_t Timer1Counter() const;
    std::uint64_t Timer1Reads() const { return m_timer1Reads; }

    // platform::BusDevice
    std::uint32_t BusRead(platform::BusAddr addr, unsigned width) override;
    void BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) override;
    // platform::CpuBackend
    std::uint32_t ReadImmr() override;

private:
    std::uint32_t Load(std::uint32_t offset, unsigned width) const;
    void Store(std::uint32_t offset, unsigned width, std::uint32_t value);
    void Check(platform::BusAddr addr, unsigned width, bool write) const;

    Config m_config;
    std::vector<std::uint8_t> m_ram; // the internal area, big-endian
    std::uint64_t m_timer1Reads = 0;
    bool m_installed = false;
};

} // namespace sim
