/*
 * Simulates the processor's internal register block as plain bytes, high byte first. Install maps
 * the block on the platform's bus and makes this object the CPU backend. Bus accesses are checked
 * for width and range before they reach the bytes, while the direct register calls skip that check
 * and do not move the timer.
 */
#include "sim/Processor.h"

namespace sim {
namespace {

constexpr std::uint32_t kBrValid = 0x00000001;       // chip select enabled
constexpr std::uint32_t kOrAddressMask = 0xFFFE0000; // 128 KiB bank
constexpr std::uint32_t kOrWaitStateShift = 4;
constexpr std::uint32_t kOr3Bit15 = 0x00008000;
constexpr std::uint32_t kUnusedChipSelectBase = 0xFA500000; // next to the FPGA, not it

// Half-open ranges: a 4-byte access starting two bytes before a 2-byte register touches it, one
// ending where the register starts does not.
bool Overlaps(std::uint32_t offset, unsigned width, std::uint32_t regOffset, unsigned regWidth) {
    return offset < regOffset + regWidth && regOffset < offset + width;
}

} // namespace

Processor::Processor() : Processor(Config()) {}

Processor::Processor(const Config &config) : m_ram(kImmrSize, 0) {
    Configure(config);
}

// The platform was given this pointer, so it has to be taken back before the object goes.
Processor::~Processor() {
    if (m_installed)
        Uninstall();
}

void Processor::Install() {
    if (m_installed)
        return;
    platform::MapDevice(kImmrBase, kImmrSize, this);
    platform::SetCpuBackend(this);
    m_installed = true;
}

void Processor::Uninstall() {
    if (!m_installed)
        return;
    platform::UnmapDevice(this);
    platform::SetCpuBackend(nullptr);
    m_installed = false;
}

// Writes just the four chip select registers; the rest of the block, timer included, keeps its
// contents.
void Processor::Configure(const Config &config) {
    m_config = config;
    std::uint32_t fpgaBr = kFpgaBase | kBrValid;
    // The wait states land in bits 4 to 7: 3 gives 0xFFFE0030, and values above 15 lose their
    // upper bits.
    std::uint32_t fpgaOr = kOrAddressMask | ((config.fpgaWaitStates & 0xF) << kOrWaitStateShift);
    std::uint32_t flashBr = kBootFlashBase | kBrValid;
    std::uint32_t flashOr = 0xFE000000 | (kOtherWaitStates << kOrWaitStateShift);
    std::uint32_t unusedBr = kUnusedChipSelectBase | kBrValid;
    std::uint32_t unusedOr = kOrAddressMask | (kOtherWaitStates << kOrWaitStateShift);

    // Board type 1 has the FPGA on chip select 3 beside the flash on 0. Type 2 puts it on 0 in
    // place of the flash. With other types neither chip select reaches it.
    std::uint32_t br0 = flashBr, or0 = flashOr, br3 = unusedBr, or3 = unusedOr;
    if (config.boardType == 1) {
        br3 = fpgaBr;
        or3 = fpgaOr;
    } else if (config.boardType == 2) {
        br0 = fpgaBr;
        or0 = fpgaOr;
    }
    if (config.or3Bit15)
        or3 |= kOr3Bit15;
    SetRegister32(kBr0Offset, br0);
    SetRegister32(kOr0Offset, or0);
    SetRegister32(kBr3Offset, br3);
    SetRegister32(kOr3Offset, or3);
}

std::uint32_t Processor::Register32(std::uint32_t offset) const {
    return Load(offset, 4);
}

void Processor::SetRegister32(std::uint32_t offset, std::uint32_t value) {
    Store(offset, 4, value);
}

std::uint16_t Processor::Timer1Counter() const {
    return std::uint16_t(Load(kTimer1CounterOffset, 2));
}

std::uint32_t Processor::BusRead(platform::BusAddr addr, unsigned width) {
    Check(addr, width, false);
    std::uint32_t offset = addr - kImmrBase;
    // Loaded before the timer steps, so the reader gets the count from before its own read.
    std::uint32_t value = Load(offset, width);
    // The timer counts on by itself; one step per look is all the module can observe.
    if (Overlaps(offset, width, kTimer1CounterOffset, 2)) {
        ++m_timer1Reads;
        // The cast wraps the counter from 0xFFFF to 0.
        Store(kTimer1CounterOffset, 2, std::uint16_t(Timer1Counter() + 1));
    }
    return value;
}

void Processor::BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) {
    Check(addr, width, true);
    Store(addr - kImmrBase, width, value);
}

std::uint32_t Processor::ReadImmr() {
    return kImmrBase | m_config.immrLowBits;
}

std::uint32_t Processor::Load(std::uint32_t offset, unsigned width) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v = (v << 8) | m_ram.at(offset + i);
    return v;
}

// A width of 2 stores bits 15 to 8 first, then 7 to 0; higher bits of the value are dropped.
void Processor::Store(std::uint32_t offset, unsigned width, std::uint32_t value) {
    for (unsigned i = 0; i < width; ++i)
        m_ram.at(offset + i) = std::uint8_t(value >> (8 * (width - 1 - i)));
}

void Processor::Check(platform::BusAddr addr, unsigned width, bool write) const {
    if (width != 1 && width != 2 && width != 4)
        throw platform::BusFault(addr, width, write);
    // Summed in 64 bits: in 32 bits, 0xFFFFFFFE plus 4 would wrap to 2 and pass the end test.
    std::uint64_t end = std::uint64_t(addr) + width;
    if (addr < kImmrBase || end > std::uint64_t(kImmrBase) + kImmrSize)
        throw platform::BusFault(addr, width, write);
}

} // namespace sim
