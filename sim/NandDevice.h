// A simulated NAND die at bus-cycle level, one per socket (or per die of a socket).
//
// Behaviour worth knowing when driving it:
// - Busy time is counted in status polls: after a read, program, erase or reset the die
//   stays busy for the operation's poll count (NandBusyPolls); every data read in status
//   mode and every PollReadyPin sample is one poll. The operation itself takes effect at
//   its confirm command. A command other than 0x70 or 0xFF that arrives while busy ends
//   the busy time (the model has no clock; time is assumed to have passed) and is counted
//   in commandsWhileBusy; a never-ready die ignores it instead.
// - Data reads past the end of the page return all ones; data written past it is dropped.
//   Both count as sequence errors.
// - A row address beyond the device, from every row cycle that came (bits a real die
//   would drop included), never wraps onto a lower block: it is counted in
//   addressErrors, a read of it loads all ones, a program or erase of it changes
//   nothing and reports fail.
// - Large page: 0x00, column low, column high, row bytes, 0x30. A bare 0x00 after status
//   returns to data output at the current column; a 0x30 without a new address reloads
//   the page (counted as a read, ready at once: the engine reads straight after it).
// - Small page: 0x00 / 0x01 / 0x50 point into the first half, second half or spare area;
//   one column cycle and the row cycles follow and the read starts on the last of them.
//   The same command after status returns to data output. 0x01 holds for one operation.
// - Unpowered or empty socket: every cycle is ignored, data reads float high (all ones
//   on the die's bus width) and R/B reads ready (its pull-up). Power coming back leaves
//   the array as it was and the die idle.
// - Write protect: program and erase do nothing and report fail; status bit 7 is 0.
// - ID: 0x90, address 0x00, then the ID bytes; further reads and other ID addresses give
//   0xFF. On a 16-bit bus the ID bytes come on the low byte, the high byte 0.
// - Unknown commands are counted, kept (the first 4096) and otherwise ignored.
#pragma once

#include "sim/NandBus.h"
#include "sim/NandCounters.h"
#include "sim/NandDeviceSettings.h"
#include "sim/NandPageStore.h"
#include "sim/PageContentPool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace sim {

class NandDevice final : public NandBus {
public:
    // Throws std::invalid_argument for a geometry, fault or OTP setting that cannot be.
    explicit NandDevice(NandDeviceSettings settings = {});
    // The data window points into the die's own page register.
    NandDevice(const NandDevice &) = delete;
    NandDevice &operator=(const NandDevice &) = delete;

    void CommandCycle(std::uint8_t command) override;
    void AddressCycle(std::uint8_t address) override;
    void DataInCycle(std::uint16_t value) override;
    std::uint16_t DataOutCycle() override;
    bool ReadyPin() const override;
    bool PollReadyPin() override;
    bool Present() const override { return !m_Settings.faults.emptySocket; }
    unsigned BusWidth() const override { return m_Settings.geometry.busWidth; }
    bool PresentDataIn(std::uint16_t value) override;
    bool PresentDataOut(std::uint16_t &word, std::uint16_t &lanes) override;
    void DataInBurst(const std::uint16_t *words, std::uint32_t count) override;
    void DataOutBurst(std::uint16_t *words, std::uint32_t count) override;
    void DataInBytes(const std::uint8_t *bytes, std::uint32_t count) override;
    bool DataOutFromPage(std::uint32_t count) const override;
    const std::uint8_t *TakeDataOutBytes(std::uint32_t count) override;

    // Supply and write-protect pin (protect = true: WP# driven low). A new die is powered
    // and not protected.
    void SetPowered(bool powered);
    bool Powered() const { return m_bPowered; }
    void SetWriteProtect(bool protect) { m_bWriteProtect = protect; }
    bool WriteProtected() const { return m_bWriteProtect; }

    const NandDeviceSettings &Settings() const { return m_Settings; }
    const NandGeometry &Geometry() const { return m_Settings.geometry; }
    // Faults that act when an operation runs (program, erase, bit flips, wear-out, never
    // ready) may be changed at any time; factory marks go through MarkFactoryBad.
    NandFaults &Faults() {
        CloseWindow(); // what the caller changes may end the window's run
        return m_Settings.faults;
    }
    void MarkFactoryBad(std::uint32_t block);
    bool IsFactoryBad(std::uint32_t block) const;

    // Direct access to the array, bypassing the bus (no counters, no faults). Columns are
    // bus words; a word of an x8 die is its byte. Out-of-range rows or columns throw
    // std::out_of_range.
    std::uint16_t Word(std::uint32_t block, std::uint32_t page, std::uint32_t column) const;
    void SetWord(std::uint32_t block, std::uint32_t page, std::uint32_t column, std::uint16_t value);
    std::vector<std::uint16_t> ReadPage(std::uint32_t block, std::uint32_t page) const;
    void PresetPage(std::uint32_t block, std::uint32_t page, std::span<const std::uint16_t> words,
                    std::uint32_t column = 0);
    // The page as bytes (16-bit words low byte first), as a dump writes it.
    std::vector<std::uint8_t> ReadPageBytes(std::uint32_t block, std::uint32_t page) const;
    std::uint32_t ProgramCount(std::uint32_t block, std::uint32_t page) const;
    bool PageHeld(std::uint32_t block, std::uint32_t page) const;
    std::vector<std::uint32_t> RowsHeld() const { return m_Array.RowsHeld(); } // ascending
    std::size_t PagesHeld() const { return m_Array.PagesHeld(); }
    std::size_t BytesHeld() const { return m_Array.BytesHeld() + m_Otp.BytesHeld(); }

    // The OTP pages, by the block and page the OTP address names.
    std::uint16_t OtpWord(std::uint32_t block, std::uint32_t page, std::uint32_t column) const;
    void SetOtpWord(std::uint32_t block, std::uint32_t page, std::uint32_t column, std::uint16_t value);
    bool InOtpMode() const { return m_bOtpMode; }

    const NandCounters &Counters() const { return m_Counters; }
    void ResetCounters() { m_Counters = {}; }
    const std::vector<std::uint8_t> &UnknownCommands() const { return m_UnknownCommands; }

private:
    enum class Mode { Idle, ReadSetup, DataOut, Status, ReadIdSetup, ReadId, ProgramSetup, EraseSetup };

    bool Active() const { return m_bPowered && Present(); }
    bool Busy() const { return m_Settings.faults.neverReady || m_BusyPolls != 0; }
    std::uint16_t Floating() const { return m_Settings.geometry.WordMask(); }
    std::uint32_t CheckedRow(std::uint32_t block, std::uint32_t page, std::uint32_t column) const;
    std::uint32_t CheckedOtpRow(std::uint32_t block, std::uint32_t page, std::uint32_t column) const;
    bool OtpRowValid(std::uint32_t row) const;

    enum class OtpEntry { None, Part, Complete };
    OtpEntry TakeOtpEntryByte(std::uint8_t command);
    bool TakeOtpConfirm(std::uint8_t command);
    void SmallPagePointer(std::uint8_t command);
    void Reset();
    void StartRead();
    void Reload();
    void LoadPage(std::uint32_t row, std::uint32_t column, bool otp);
    void FillRegister() {
        if (m_bRegisterErased)
            std::fill(m_Register.begin(), m_Register.end(), std::uint8_t{0xFF});
        m_bRegisterErased = false;
    }
    void UnloadPage() {
        m_bPageLoaded = false;
        m_Loaded.reset(); // a shared content the page register showed is not kept
    }
    bool FlipApplies(const NandBitFlip &flip, std::uint32_t row) const;
    static const std::uint8_t *ErasedPage();
    template <class Unit> void TakeDataInBurst(const Unit *words, std::uint32_t count);
    void Program();
    void Erase();
    bool WearOutFails(std::uint32_t block);
    std::uint32_t DecodeRow(unsigned firstByte) const;
    std::uint32_t DecodeColumn() const;
    std::uint16_t Status();
    std::uint16_t PageDataOut();
    std::uint16_t RegisterWord(std::uint32_t column) const;
    void Unknown(std::uint8_t command);
    void SequenceError() { ++m_Counters.sequenceErrors; }
    void SetBusy(std::uint32_t polls, std::uint64_t ns);
    void CloseWindow() {
        if (m_bWindow)
            TakeBackWindow();
    }
    void TakeBackWindow();
    void OpenWindow();
    void Idle();

    NandDeviceSettings m_Settings;
    NandPageStore m_Array;
    NandPageStore m_Otp;
    std::vector<std::uint32_t> m_FactoryBad;                            // sorted
    std::unordered_map<std::uint32_t, std::uint32_t> m_BlockOperations; // wear-out blocks only

    bool m_bPowered = true;
    bool m_bWriteProtect = false;
    Mode m_Mode = Mode::Idle;
    std::uint8_t m_Address[8] = {};
    unsigned m_AddressCount = 0;
    bool m_bResumable = false; // a bare read command may return to data output
    bool m_bPageLoaded = false;
    bool m_bLoadedOtp = false;
    bool m_bDataStarted = false;
    std::uint32_t m_LoadedRow = 0;
    std::uint32_t m_LoadedColumn = 0;
    std::uint32_t m_Column = 0;
    std::vector<std::uint8_t> m_Register; // page register: program data, or a read page's copy
    // The loaded page's bytes (valid while m_bPageLoaded): the shared content kept in
    // m_Loaded, the erased page, or m_Register.
    PageContentPool::Shared m_Loaded;
    bool m_bRegisterErased = false; // m_Register stands for all ones, not yet filled in
    const std::uint8_t *m_Out = nullptr;
    std::uint8_t m_IdAddress = 0;
    std::uint32_t m_IdIndex = 0;
    std::uint8_t m_Pointer = 0x00; // small-page read pointer
    std::uint32_t m_BusyPolls = 0;
    bool m_bFail = false;
    bool m_bOtpMode = false;
    std::size_t m_OtpMatch = 0;
    bool m_bWindow = false; // the controller moves data words through NandBus's window

    NandCounters m_Counters;
    std::vector<std::uint8_t> m_UnknownCommands;
};

} // namespace sim
