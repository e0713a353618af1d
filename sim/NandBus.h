// One NAND die's bus as the FPGA controller drives it. Each call is one bus cycle
// (chip enable already decided by the controller: only selected dies see cycles).
#pragma once

#include <cstddef>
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

    // The controller's road for the data cycles of a page, hundreds of millions a job:
    // while a die's next data cycles only move words between the bus and its page
    // register (nothing else they would touch can change before the die is called
    // again), the die opens a window on that register and the controller moves the
    // words itself, without a call. Every call on the die closes the window first.
    // False: no window, make the call.
    bool TakeDataIn(std::uint16_t value) {
        if (m_inNext == m_inEnd)
            return false;
        m_inNext[0] = static_cast<std::uint8_t>(value);
        if (m_windowStep == 2)
            m_inNext[1] = static_cast<std::uint8_t>(value >> 8);
        m_inNext += m_windowStep;
        return true;
    }
    bool TakeDataOut(std::uint16_t& word, std::uint16_t& lanes) {
        if (m_outNext == m_outEnd)
            return false;
        if (m_windowStep == 2) {
            word = static_cast<std::uint16_t>(m_outNext[0] | m_outNext[1] << 8);
            lanes = 0xFFFF;
        } else {
            word = m_outNext[0];
            lanes = 0x00FF;
        }
        m_outNext += m_windowStep;
        return true;
    }

    // The window in runs: how many words it still takes or gives (0 when none is
    // open), and that many words moved at once, exactly as as many TakeDataIn or
    // TakeDataOut calls would move them.
    std::uint32_t DataInRoom() const { return std::uint32_t(m_inEnd - m_inNext) / m_windowStep; }
    std::uint32_t DataOutRoom() const { return std::uint32_t(m_outEnd - m_outNext) / m_windowStep; }
    unsigned WindowStep() const { return m_windowStep; }
    void TakeDataInRun(const std::uint16_t* values, std::uint32_t n) {
        std::uint8_t* p = m_inNext;
        if (m_windowStep == 2) {
            for (std::uint32_t k = 0; k < n; ++k) {
                p[2 * k] = static_cast<std::uint8_t>(values[k]);
                p[2 * k + 1] = static_cast<std::uint8_t>(values[k] >> 8);
            }
        } else {
            for (std::uint32_t k = 0; k < n; ++k)
                p[k] = static_cast<std::uint8_t>(values[k]);
        }
        m_inNext += std::size_t{n} * m_windowStep;
    }
    // The next DataOutRoom() words' bytes (low byte first on a 16-bit die), and the
    // window moved past `n` of them.
    const std::uint8_t* DataOutBytes() const { return m_outNext; }
    void SkipDataOut(std::uint32_t n) { m_outNext += std::size_t{n} * m_windowStep; }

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
    // A burst of byte-wide words (each byte a word with its upper byte 0), as the page
    // state machine moves a page on a byte bus.
    virtual void DataInBytes(const std::uint8_t* bytes, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count; ++k)
            DataInCycle(bytes[k]);
    }
    // Whether the next `count` data-out cycles would only give words of the page the
    // die has loaded (nothing else changes); then TakeDataOutBytes gives them where they
    // lie (`count` words of the die's width, low byte first), with every effect of those
    // cycles. A die that cannot show its page answers false.
    virtual bool DataOutFromPage(std::uint32_t /*count*/) const { return false; }
    virtual const std::uint8_t* TakeDataOutBytes(std::uint32_t /*count*/) { return nullptr; }

protected:
    // The open window: [next, end) of the page register, `m_windowStep` bytes a word.
    std::uint8_t* m_inNext = nullptr;
    std::uint8_t* m_inEnd = nullptr;
    const std::uint8_t* m_outNext = nullptr;
    const std::uint8_t* m_outEnd = nullptr;
    unsigned m_windowStep = 1;
};

} // namespace sim
