// The controller's page state machine: it runs a whole page program or page compare
// on every enabled socket at once, from a page buffer and an address slot, and leaves
// one status byte, one compare result and the bit errors it found.
//
// Its registers lie in the FPGA window at 0x80 to 0xB0 (the pin routing at 0xA0 and
// the external pins at 0xA8 between them are the controller's, not the machine's):
//   0x80 control: low byte status (bit 0 busy or timed out, bits 4-7 sockets that
//        failed); 0x100 starts a program, 0x200 a compare that reads the page first,
//        0x400 a compare of the data the devices are already putting out; 0x10000
//        holds the machine in reset (status, compare result and counts cleared);
//        0x20000 data input select (kept, no effect here).
//   0x84 configuration: bits 0-2 address cycles, 0x10 two-cycle read command (0x30),
//        0x20 verify every page right after programming it, 0x300 8-bit or 0x400
//        16-bit bus, bits 12-14 wait states (kept, no effect on timing here).
//   0x88 start word: bits 0-15 the words to move; bit 29 the second page buffer and
//        address slot; the bits between and above (except 29) the second buffer's
//        code, which on the one-buffer revisions is its offset in bus words from
//        page buffer 1.
//   0x8C compare result: bit i for socket index i that differed. A read hands the
//        result over (it then reads 0 until the next operation ends), so a result is
//        never collected twice; while the machine still shows busy it reads 0.
//   0x90, 0x94, 0x98 switch masks: which data lines (mask 1) and pins (mask 2, which
//        must hold the CLE and ALE strobe bits of the adapter's wiring) the machine
//        takes over; mask 3 is kept.
//   0xA4 bit-error counts: byte i the bit errors of socket index i in the last
//        compare, up to 255.
//   0xAC delay before the first busy check (kept: the delay falls inside the device's
//        own busy time, which the devices account for).
//   0xB0 streaming families: where the page starts in the streaming block RAM, in
//        bus words (wrapping inside it); these families take every page from there.
//
// An operation runs to its end when it is started; its status shows busy for the next
// FpgaSettings::smBusyPolls reads of the control register. The command, address, data
// and status cycles go through the controller's per-socket buses exactly as gang-port
// cycles do (one strobe for all sockets, counted and timed the same way); each socket
// gets its own address byte from the slot (socket i in bits 8i to 8i + 7 of each
// word). Busy waits sample the devices' ready pins, at most kBusySamples times; a
// socket still busy then has timed out. A program fails on a socket that timed out,
// that shows the fail bit in its status afterwards, or, with verify after programming,
// whose page reads back different; those sockets are the status's bits 4-7 (the one
// report an operation gives of a socket).
//
// A start with the machine not switched onto the bus (mask 1 empty, or mask 2 without
// both strobe bits) or without a bus width configured does nothing and leaves status
// bit 0 set until a reset. A machine given the hang fault runs its cycles but then
// keeps bit 0 set (beside any socket bits) until a reset, and hands over no result.
//
// Bit-error records (the families that have them): one word for each position where a
// compare found a difference, in order, from the first word of the record memory:
// bits 16-31 the word's index from the start of the compare's data, bits 0-15 one
// nibble per socket index with the differing bits there (at most 15). A compare that
// finds more positions than the memory holds (256) records the first 256 and goes on
// counting; records of an earlier compare beyond the last one written stay as they
// were.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

class Fpga;
class BusMemory;

class FpgaStateMachine {
public:
    // Ready-pin samples before a busy wait gives a socket up.
    static constexpr std::uint32_t kBusySamples = 10000;

    // Control register.
    static constexpr std::uint32_t kStatusMask = 0xFF;
    static constexpr std::uint32_t kStatusBusy = 0x01;
    static constexpr std::uint32_t kStatusSocketShift = 4;
    static constexpr std::uint32_t kStartProgram = 0x100;
    static constexpr std::uint32_t kStartCompareRead = 0x200;
    static constexpr std::uint32_t kStartCompare = 0x400;
    static constexpr std::uint32_t kReset = 0x10000;
    static constexpr std::uint32_t kDataInputSelect = 0x20000;
    // Configuration register.
    static constexpr std::uint32_t kConfigAddrBytes = 0x7;
    static constexpr std::uint32_t kConfigTwoByteRead = 0x10;
    static constexpr std::uint32_t kConfigInterleavedVerify = 0x20;
    static constexpr std::uint32_t kConfigWidthMask = 0x700;
    static constexpr std::uint32_t kConfigBus8 = 0x300;
    static constexpr std::uint32_t kConfigBus16 = 0x400;
    // Start word.
    static constexpr std::uint32_t kStartCountMask = 0xFFFF;
    static constexpr std::uint32_t kStartSecond = 0x20000000;

    // `fpga` owns this machine; nothing of it is touched before the first access.
    explicit FpgaStateMachine(Fpga& fpga) : m_fpga(fpga) {}
    FpgaStateMachine(const FpgaStateMachine&) = delete;
    FpgaStateMachine& operator=(const FpgaStateMachine&) = delete;

    // Whether the register slot at this window offset is the machine's.
    static bool Owns(std::uint32_t offset);
    // A bus access of the slot (the whole 32-bit word); reads may hand over results.
    std::uint32_t Read(std::uint32_t offset);
    void Write(std::uint32_t offset, std::uint32_t value);
    // The register as it stands, without the effects of a bus read.
    std::uint32_t Peek(std::uint32_t offset) const;

    std::uint8_t Status() const { return std::uint8_t(m_status); }

private:
    struct Page {
        BusMemory* memory;
        std::uint32_t offset; // bytes, wraps inside the memory
    };

    void Start(std::uint32_t startBits);
    void Reset();
    bool CanRun() const;
    unsigned BytesPerWord() const;
    std::uint16_t DataMask() const;
    Page DataSource() const;
    // Words 0 .. count - 1 of the page into m_words.
    void PageWords(const Page& page, std::uint32_t count);
    // The page's bytes on a byte bus (where they lie, or in m_pageBytes when they wrap
    // round the memory's end); else null.
    const std::uint8_t* PageBytes(const Page& page, std::uint32_t count);
    std::uint32_t SlotWord(unsigned k) const;

    std::uint8_t EnabledSockets() const;
    void Command(std::uint8_t sockets, std::uint8_t command);
    void AddressCycles(std::uint8_t sockets);
    void DataIn(std::uint8_t sockets, const Page& page, std::uint32_t count);
    std::uint8_t WaitReady(std::uint8_t sockets);
    bool SocketReady(unsigned socket);
    std::uint8_t ReadStatusFails(std::uint8_t sockets);
    std::uint8_t CompareData(std::uint8_t sockets, const Page& page, std::uint32_t count);
    template <class Diff> std::uint8_t Tally(std::uint8_t dirty, std::uint32_t count, Diff diff);

    std::uint8_t Program(std::uint8_t sockets, const Page& page, std::uint32_t count);
    std::uint8_t CompareWithRead(std::uint8_t sockets, const Page& page, std::uint32_t count);

    Fpga& m_fpga;
    std::uint32_t m_control = 0; // the settings kept in the control register
    std::uint32_t m_status = 0;
    std::uint32_t m_config = 0;
    std::uint32_t m_start = 0;
    std::uint32_t m_compareResult = 0;
    std::uint32_t m_switchMask[3] = {0, 0, 0};
    std::uint32_t m_bitErrorCounts = 0;
    std::uint32_t m_busyWait = 0;
    std::uint32_t m_streamBufOffset = 0;
    std::uint32_t m_busyReads = 0; // control reads left that still show busy
    // Per compare: the records written so far and each socket's bit errors.
    std::uint32_t m_records = 0;
    std::uint32_t m_bitErrors[4] = {0, 0, 0, 0};
    // A page's words on their way to the sockets, and what each socket read back
    // (kept, so a page does not allocate).
    std::vector<std::uint16_t> m_words;
    std::vector<std::uint8_t> m_pageBytes;
    std::array<std::vector<std::uint16_t>, 4> m_read;
};

} // namespace sim
