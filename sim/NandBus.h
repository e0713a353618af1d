// One NAND die's bus as the FPGA controller drives it. Each call is one bus cycle
// (chip enable already decided by the controller: only selected dies see cycles).
#pragma once

#include <cstdint>

namespace sim {

class NandBus {
public:
    virtual ~NandBus() = default;
    virtual void CommandCycle(std::uint8_t command) = 0;     // CLE high, WE strobe
    virtual void AddressCycle(std::uint8_t address) = 0;     // ALE high, WE strobe
    virtual void DataInCycle(std::uint16_t value) = 0;       // WE strobe; x8 takes the low byte
    virtual std::uint16_t DataOutCycle() = 0;                // RE strobe; x8 drives the low byte only
    virtual bool ReadyPin() const = 0;                       // R/B: true = ready
    // One sample of R/B by a controller that waits on the pin instead of polling the
    // status; a die that counts its busy time in polls counts this sample as one.
    virtual bool PollReadyPin() { return ReadyPin(); }
    virtual bool Present() const = 0;                        // false for an empty socket
    virtual unsigned BusWidth() const = 0;                   // 8 or 16

    // What the controller does on every data cycle of a selected die, in one call where
    // it would take two or three (a job makes hundreds of millions of them): the cycle
    // when the die is present, and whether it was. A read gives the lines the die
    // drives beside its word (0x00FF for a byte-wide die), its width asked first.
    virtual bool PresentDataIn(std::uint16_t value) {
        if (!Present())
            return false;
        DataInCycle(value);
        return true;
    }
    virtual bool PresentDataOut(std::uint16_t& word, std::uint16_t& lanes) {
        if (!Present())
            return false;
        lanes = BusWidth() == 8 ? 0x00FF : 0xFFFF;
        word = DataOutCycle();
        return true;
    }

    // `count` data cycles in a row, as the page state machine drives a page: the same
    // as that many single cycles.
    virtual void DataInBurst(const std::uint16_t* words, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count; ++k)
            DataInCycle(words[k]);
    }
    virtual void DataOutBurst(std::uint16_t* words, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count; ++k)
            words[k] = DataOutCycle();
    }
};

} // namespace sim
