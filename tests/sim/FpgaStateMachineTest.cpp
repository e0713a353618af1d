/*
 * Drives a simulated controller's page state machine through its registers and checks what four
 * simulated NAND sockets saw, stored and reported. The usual path is Build, Configure, filling a
 * page buffer and an address slot, Run, then Status until it shows idle, and after that the
 * result, count and record registers. Expectations are checked against the cycles noted by a
 * recorder per socket, the devices' own pages and counters, and the register values. Build
 * replaces the controller, the recorders and the devices, so register values and device faults set
 * before it are gone afterwards.
 */
#include "sim/FpgaStateMachine.h"

#include "platform/mmio.h"
#include "platform/simtime.h"
#include "sim/AddressMap.h"
#include "sim/Fpga.h"
#include "sim/NandDevice.h"
#include "support/GangBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using platform::Read32;
using platform::Write32;
using sim::Fpga;
using sim::FpgaStateMachine;
using sim::kFpgaBase;

constexpr std::uint32_t kCtrl = kFpgaBase + sim::kSmControlOffset;
constexpr std::uint32_t kConfig = kFpgaBase + sim::kSmConfigOffset;
constexpr std::uint32_t kStart = kFpgaBase + sim::kSmStartOffset;
// Reading this register takes the result: the next read gives 0 until another compare finds
// something.
constexpr std::uint32_t kCompQ = kFpgaBase + sim::kSmCompareResultOffset;
constexpr std::uint32_t kCounts = kFpgaBase + sim::kSmBitErrorCountsOffset;
constexpr std::uint32_t kBufOffset = kFpgaBase + sim::kSmStreamBufOffset;
constexpr std::uint32_t kBuf1 = kFpgaBase + sim::kPageBuf1Offset;
constexpr std::uint32_t kBuf2 = kFpgaBase + sim::kPageBuf2Offset;
constexpr std::uint32_t kSlots = kFpgaBase + sim::kAddrSlotsOffset;
constexpr std::uint32_t kRecords = kFpgaBase + sim::kBitErrRecordsOffset;
constexpr std::uint32_t kStreamBuf1 = kFpgaBase + sim::kStreamPageBuf1Offset;
constexpr std::uint32_t kStreamBuf2 = kFpgaBase + sim::kStreamPageBuf2Offset;

struct Cycle {
    char kind; // 'C' command, 'A' address, 'I' data in, 'O' data out
    std::uint16_t value;
    bool operator==(const Cycle&) const = default;
};

// Lets a failed comparison print cycles readably, for example C:0x80, and puts the stream back to
// decimal afterwards.
std::ostream& operator<<(std::ostream& os, const Cycle& c) {
    return os << c.kind << ":0x" << std::hex << c.value << std::dec;
}

// A real device behind a bus that notes every cycle it is given.
class RecordingBus : public sim::NandBus {
public:
    explicit RecordingBus(sim::NandDevice& device) : m_device(device) {}
    void CommandCycle(std::uint8_t c) override {
        cycles.push_back({'C', c});
        m_device.CommandCycle(c);
    }
    void AddressCycle(std::uint8_t a) override {
        cycles.push_back({'A', a});
        m_device.AddressCycle(a);
    }
    void DataInCycle(std::uint16_t v) override {
        cycles.push_back({'I', v});
        m_device.DataInCycle(v);
    }
    std::uint16_t DataOutCycle() override {
        std::uint16_t v = m_device.DataOutCycle();
        // The note is masked to the bus width so that it can be matched with plain data values,
        // while the controller still gets the word exactly as the device gave it.
        cycles.push_back({'O', std::uint16_t(v & m_device.Geometry().WordMask())});
        return v;
    }
    // Ready polls pass through without a note, so the expected lists hold bus cycles only; the
    // device counts the polls itself.
    bool ReadyPin() const override { return m_device.ReadyPin(); }
    bool PollReadyPin() override { return m_device.PollReadyPin(); }
    bool Present() const override { return m_device.Present(); }
    unsigned BusWidth() const override { return m_device.BusWidth(); }

    std::vector<Cycle> cycles;

private:
    sim::NandDevice& m_device;
};

// Rows (block x 64 + page) of the four sockets, all different.
using Rows = std::array<std::uint32_t, 4>;
// As block and page these are 1/1, 2/2, 1032/3 and 2047/63. The last two need the third row byte,
// so a lost or swapped address byte shows.
constexpr Rows kRows = {65, 130, 0x10203, 131071};

std::uint32_t Block(std::uint32_t row) {
    return row / 64;
}
std::uint32_t Page(std::uint32_t row) {
    return row % 64;
}

// The five address words of a two-column-cycle device: socket i's byte in bits 8i+.
std::array<std::uint32_t, 5> SlotWords(const Rows& rows) {
    // Words 0 and 1 stay zero, so an operation begins at column 0. Words 2 to 4 carry the rows,
    // low byte first: the low bytes of kRows are 0x41, 0x82, 0x03 and 0xFF, which makes word 2
    // 0xFF038241.
    std::array<std::uint32_t, 5> w{};
    for (unsigned b = 0; b < 3; ++b)
        for (unsigned i = 0; i < 4; ++i)
            w[2 + b] |= ((rows[i] >> (8 * b)) & 0xFF) << (8 * i);
    return w;
}

// Gives repeatable contents that depend on the seed: seed 1 begins 31, 38, 45. The k >> 8 term is
// needed because k * 7 alone repeats every 256 bytes, which would hide a page shifted by 256.
// Seeds less than 256 apart differ in every byte, so a page taken from the wrong buffer cannot
// match by chance.
std::vector<std::uint8_t> Pattern(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t k = 0; k < bytes; ++k)
        v[k] = std::uint8_t(k * 7 + seed * 31 + (k >> 8));
    return v;
}

// The bus words of a page held as bytes in a page buffer (16-bit words big-endian).
std::vector<std::uint16_t> Words(const std::vector<std::uint8_t>& bytes, unsigned width) {
    std::vector<std::uint16_t> w;
    if (width == 8) {
        w.assign(bytes.begin(), bytes.end());
    } else {
        // Bytes 0x12, 0x34 become the word 0x1234. A last odd byte would be left out.
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
            w.push_back(std::uint16_t(bytes[k] << 8 | bytes[k + 1]));
    }
    return w;
}

class FpgaStateMachineTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SimTimeReset(); }

    // A controller with a device in every socket, legacy chip enables, every socket
    // active and selected, DUT signals on; `device` may change a socket's device.
    void Build(Fpga::Settings settings, unsigned width = 8,
               const std::function<void(unsigned, sim::NandDeviceSettings&)>& device = {}) {
        m_width = width;
        // The controller goes before the recorders and these before the devices, because each
        // refers to the next.
        fpga.reset();
        rec.clear();
        dev.clear();
        fpga = std::make_unique<Fpga>(settings);
        for (unsigned i = 0; i < 4; ++i) {
            sim::NandDeviceSettings d;
            if (width == 16)
                d.geometry = sim::NandGeometry::X16(d.geometry);
            // Called after the geometry is chosen and before the device is made, so faults set
            // here are in force from the start.
            if (device)
                device(i, d);
            dev.push_back(std::make_unique<sim::NandDevice>(d));
            rec.push_back(std::make_unique<RecordingBus>(*dev.back()));
            if (direct)
                fpga->AttachSocket(i, *dev.back()); // the road that moves pages whole
            else
                fpga->AttachSocket(i, *rec.back());
        }
        fpga->SetDutSignals(true);
        gangbus::Select();
        platform::Write16(sim::FpgaRegAddr(Fpga::kRegDut), 0xF000);
    }
    // Sets only the version and revision; the other settings keep their defaults, and a caller may
    // change them before Build.
    static Fpga::Settings Family(std::uint16_t version, std::uint8_t revision) {
        Fpga::Settings s;
        s.version = version;
        s.revision = revision;
        return s;
    }

    // Byte or word bus, five address cycles, the 0x30 read confirm, and the data lines
    // and both strobes switched over to the machine.
    void Configure(std::uint32_t extra = 0) {
        // The low bits give the number of address cycles and 0x10 asks for the read confirm, so
        // the word is 0x315 on a byte bus and 0x415 on a word bus. `extra` adds options such as
        // the verify after programming.
        Write32(kConfig, (m_width == 16 ? 0x400u : 0x300u) | 5 | 0x10 | extra);
        // Both masks matter: with no data line, or with the address strobe left out, a start
        // produces no cycles and the status stays at 0x01.
        Write32(kFpgaBase + sim::kSmSwitchMask1Offset, m_width == 16 ? 0xFFFF : 0xFF);
        Write32(kFpgaBase + sim::kSmSwitchMask2Offset, gangbus::kCle | gangbus::kAle);
    }
    void SetSlot(bool second, const Rows& rows) {
        const auto w = SlotWords(rows);
        // The second slot lies 0x20 bytes after the first.
        for (unsigned k = 0; k < 5; ++k)
            Write32(kSlots + (second ? 0x20 : 0) + 4 * k, w[k]);
    }
    std::uint32_t PageWords() const { return dev[0]->Geometry().PageWords(); }
    std::uint32_t PageBytes() const { return dev[0]->Geometry().PageBytes(); }
    // The start word has to be written first, because the write of the start bit sets the machine
    // off with the count and options it finds there. The count is in bus words, not bytes.
    void Run(std::uint32_t startWord, std::uint32_t startBit) {
        Write32(kStart, startWord);
        Write32(kCtrl, startBit);
    }
    // Control reads until the status shows idle (or the limit); the last status.
    std::uint32_t Status(unsigned reads = 8) {
        // Only the low byte is status. A machine that hangs or has reported a failure does not
        // return to zero, so the loop then uses up all its reads and the last value comes back for
        // the test to examine.
        std::uint32_t s = 0;
        for (unsigned n = 0; n < reads; ++n)
            if ((s = Read32(kCtrl) & 0xFF) == 0)
                break;
        return s;
    }
    void ClearCycles() {
        for (auto& r : rec)
            r->cycles.clear();
    }
    // Page buffer 1: the streaming families' is the start of their streaming RAM.
    std::uint32_t FirstBuffer() const {
        return fpga->Family() == sim::FpgaFamily::Streaming ? kStreamBuf1 : kBuf1;
    }
    // Programs `data` at the rows through buffer 1 and slot 1 and waits for the end.
    void ProgramPage(const Rows& rows, const std::vector<std::uint8_t>& data) {
        platform::WriteBlock(FirstBuffer(), data.data(), data.size());
        SetSlot(false, rows);
        Run(PageWords(), FpgaStateMachine::kStartProgram);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(Status(), 0u);
    }
    // Asks the device and not its recorder, so the noted cycles do not grow.
    std::vector<std::uint16_t> Stored(unsigned socket, std::uint32_t row) const {
        return dev[socket]->ReadPage(Block(row), Page(row));
    }

    // Set by Build and used by Configure, so Build has to come first.
    unsigned m_width = 8;
    // The recorders are still made when this is set, but nothing passes through them and their
    // lists stay empty.
    bool direct = false; // Build attaches the devices themselves, no recording bus between
    std::unique_ptr<Fpga> fpga;
    std::vector<std::unique_ptr<sim::NandDevice>> dev;
    std::vector<std::unique_ptr<RecordingBus>> rec;
};

// ---- program and compare, cycle by cycle -------------------------------------------

TEST_F(FpgaStateMachineTest, ProgramRunsTheWholePageOnEverySocketWithItsOwnAddress) {
    Build(Family(0xF116, 5));
    Configure();
    const std::vector<std::uint8_t> data = Pattern(PageBytes(), 1);
    platform::WriteBlock(kBuf1, data.data(), data.size());
    SetSlot(false, kRows);
    // Filling the buffer and the slot is not to be measured, so the counters and the clock start
    // again just before the operation.
    fpga->ResetCounters();
    platform::SimTimeReset();
    Run(PageWords(), FpgaStateMachine::kStartProgram);
    ASSERT_EQ(Status(), 0u);

    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The expected sequence is 0x80, two column cycles at zero and three row bytes, low byte
        // first: row 0x10203 goes out as 0x03, 0x02, 0x01.
        std::vector<Cycle> want = {{'C', 0x80}, {'A', 0}, {'A', 0}};
        for (unsigned b = 0; b < 3; ++b)
            want.push_back({'A', std::uint16_t((kRows[i] >> (8 * b)) & 0xFF)});
        for (std::uint8_t v : data)
            want.push_back({'I', v});
        want.push_back({'C', 0x10});
        // The status command may follow only once the ready line has risen; otherwise the device
        // would count a command while busy, which is checked below.
        want.push_back({'C', 0x70});
        want.push_back({'O', 0xC0}); // ready, not protected, passed
        EXPECT_EQ(rec[i]->cycles, want);
        EXPECT_EQ(Stored(i, kRows[i]), Words(data, 8));
        const sim::NandCounters& n = dev[i]->Counters();
        EXPECT_EQ(n.pagesProgrammed, 1u);
        EXPECT_GE(n.readyPinPolls, 3u) << "waited on the ready line, not the status";
        EXPECT_EQ(n.sequenceErrors + n.commandsWhileBusy + n.dataWhileBusy, 0u);
        EXPECT_EQ(fpga->Counters().socket[i].command, 3u);
        EXPECT_EQ(fpga->Counters().socket[i].address, 5u);
        EXPECT_EQ(fpga->Counters().socket[i].dataIn, data.size());
        EXPECT_EQ(fpga->Counters().socket[i].dataOut, 1u);
    }
    // One strobe for all four sockets, each a bus cycle of simulated time.
    const std::uint64_t strobes = 3 + 5 + data.size() + 1;
    EXPECT_EQ(fpga->Counters().busCycles, strobes);
    // Each strobe takes 25 ns, so the nine that carry no page data account for 225 ns. The wait
    // for the devices to finish programming adds nothing to this clock.
    EXPECT_EQ(platform::SimTimeNs(), strobes * 25);
    EXPECT_EQ(fpga->Counters().smPrograms, 1u);
    EXPECT_EQ(fpga->Counters().smCompares, 0u);
}

TEST_F(FpgaStateMachineTest, ComparesReadThePageFirstOrTakeWhatTheDevicesPutOut) {
    Build(Family(0xF116, 5));
    Configure();
    const std::vector<std::uint8_t> data = Pattern(PageBytes(), 2);
    ProgramPage(kRows, data);
    // Drops the cycles of the program, so that the lists below hold the compare alone.
    ClearCycles();

    Run(PageWords(), FpgaStateMachine::kStartCompareRead);
    EXPECT_EQ(Status(), 0u);
    EXPECT_EQ(Read32(kCompQ), 0u);
    EXPECT_EQ(Read32(kCounts), 0u);
    for (unsigned i = 0; i < 4; ++i) {
        std::vector<Cycle> want = {{'C', 0x00}, {'A', 0}, {'A', 0}};
        for (unsigned b = 0; b < 3; ++b)
            want.push_back({'A', std::uint16_t((kRows[i] >> (8 * b)) & 0xFF)});
        // A compare ends with its data: unlike a program it is not followed by a status command.
        want.push_back({'C', 0x30});
        for (std::uint8_t v : data)
            want.push_back({'O', v});
        EXPECT_EQ(rec[i]->cycles, want) << i;
    }

    // Without the read: data cycles only, from where the devices stand. Set up by hand
    // a read of the same rows, then compare the first 100 words.
    gangbus::Command(0x00);
    gangbus::PageAddress(kRows);
    gangbus::Command(0x30);
    ASSERT_EQ(gangbus::WaitReady(), 0);
    // A 0x00 without an address puts a NAND device back to giving page data, should the wait have
    // left it giving status. It comes before the clearing, so it is not among the cycles counted
    // below.
    gangbus::Command(0x00);
    ClearCycles();
    Run(100, FpgaStateMachine::kStartCompare);
    EXPECT_EQ(Status(), 0u);
    EXPECT_EQ(Read32(kCompQ), 0u);
    for (unsigned i = 0; i < 4; ++i) {
        ASSERT_EQ(rec[i]->cycles.size(), 100u);
        EXPECT_EQ(rec[i]->cycles.front(), (Cycle{'O', data[0]}));
    }
    // Both kinds of compare go into the same counter: one with the read and one without.
    EXPECT_EQ(fpga->Counters().smCompares, 2u);

    // The read confirm and the address cycles follow the configuration.
    Write32(kConfig, 0x300 | 4);
    ClearCycles();
    // A count of zero leaves out the data cycles. With four address cycles the third row byte is
    // not sent, and without 0x10 in the configuration no 0x30 follows: row 130 goes out as 0x82,
    // 0x00.
    Run(0, FpgaStateMachine::kStartCompareRead);
    EXPECT_EQ(Status(), 0u);
    EXPECT_EQ(rec[1]->cycles,
              (std::vector<Cycle>{
                  {'C', 0x00}, {'A', 0}, {'A', 0}, {'A', std::uint16_t(kRows[1] & 0xFF)}, {'A', 0}}));
}

// Where each family takes the second page of a pair from, and which ones keep records.
TEST_F(FpgaStateMachineTest, SecondPageAndRecordsFollowTheFamily) {
    struct Case {
        const char* what;
        std::uint16_t version;
        std::uint8_t revision;
        unsigned width;
        std::uint32_t startBits; // above the count
        std::uint32_t bufOffset; // streamer buffer offset register
        std::uint32_t second;    // where the page comes from
        bool records;
    };
    // The bit 0x20000000 picks the second address slot in every case. On the one-buffer and
    // streaming families a 16-bit bus halves the other numbers because they count words:
    // 0x08000000 instead of 0x10000000, and an offset of 0x1200 words for 0x2400 bytes.
    const Case cases[] = {
        {"one buffer, x8: its upper half", 0xF110, 3, 8, 0x20000000 | 0x10000000, 0, kBuf1 + 0x1000, false},
        {"one buffer, x16: the code counts words", 0xF111, 3, 16, 0x20000000 | 0x08000000, 0, kBuf1 + 0x1000,
         false},
        {"two buffers", 0xF111, 4, 8, 0x20000000 | 0x40000000, 0, kBuf2, false},
        {"one buffer and records", 0xF116, 2, 8, 0x20000000 | 0x10000000, 0, kBuf1 + 0x1000, true},
        {"two buffers and records, x16", 0xF116, 6, 16, 0x20000000 | 0x10000000, 0, kBuf2, true},
        {"streaming: the offset decides", 0xF112, 2, 8, 0x20000000, 0x2400, kStreamBuf2, false},
        {"streaming, x16: offset in words", 0xF117, 1, 16, 0x20000000, 0x1200, kStreamBuf2, true},
        {"streaming: no offset, first half", 0xF117, 1, 8, 0x20000000, 0, kStreamBuf1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(Family(c.version, c.revision), c.width);
        Configure();
        const std::uint32_t first = c.version == 0xF112 || c.version == 0xF117 ? kStreamBuf1 : kBuf1;
        const std::vector<std::uint8_t> a = Pattern(PageBytes(), 3), b = Pattern(PageBytes(), 4);
        // The first page gets other contents, so a machine that took the wrong one would store
        // pattern 3 instead of 4. Where both are the same place, only the wanted page is written.
        if (c.second != first)
            platform::WriteBlock(first, a.data(), a.size());
        platform::WriteBlock(c.second, b.data(), b.size());
        // These are pages 1 to 4 of block 0. They would be programmed if the slot bit were
        // ignored.
        const Rows other = {1, 2, 3, 4};
        SetSlot(false, other);
        SetSlot(true, kRows);
        Write32(kBufOffset, c.bufOffset);
        Run(PageWords() | c.startBits, FpgaStateMachine::kStartProgram);
        ASSERT_EQ(Status(), 0u);
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(Stored(i, kRows[i]), Words(b, c.width)) << "socket " << i;
            EXPECT_FALSE(dev[i]->PageHeld(Block(other[i]), Page(other[i]))) << "slot 1 was not used";
        }

        // One flipped bit found by a compare: counted on every family, recorded where
        // the family keeps records.
        dev[1]->Faults().bitFlips = {{Block(kRows[1]), Page(kRows[1]), 21, 2}};
        // The same start bits make the compare take its expected data and its rows from the places
        // the program used.
        Run(PageWords() | c.startBits, FpgaStateMachine::kStartCompareRead);
        ASSERT_EQ(Status(), 0u);
        // Socket 1 is bit 1 of the result and byte 1 of the counts, so its single wrong bit reads
        // as 0x2 and 0x100.
        EXPECT_EQ(Read32(kCompQ), 0x2u);
        EXPECT_EQ(Read32(kCounts), 0x100u);
        if (c.records) {
            // A record holds the column in its upper half and a nibble of wrong bits per socket
            // below: column 21 with one bit on socket 1 is 0x00150010.
            EXPECT_EQ(Read32(kRecords), (21u << 16) | 0x10u);
        }
    }

    // A family without the machine: a start does nothing at all.
    Build(Family(0x0010, 0));
    Configure();
    Run(PageWords(), FpgaStateMachine::kStartProgram);
    // One read only: the status has to be zero at once, not after a few busy reads.
    EXPECT_EQ(Status(1), 0u);
    for (auto& r : rec)
        EXPECT_TRUE(r->cycles.empty());
}

// ---- what a compare finds ------------------------------------------------------------

TEST_F(FpgaStateMachineTest, CompareFindsFlippedBitsPerSocketAndRecordsWhereTheyAre) {
    struct Case {
        const char* what;
        unsigned width;
        // socket, column, bit
        std::vector<std::array<std::uint32_t, 3>> flips;
        // The result has a bit for each socket that differs, the counts a byte of wrong bits for
        // each. A record covers one column over all the sockets.
        std::uint32_t compareResult, counts;
        std::vector<std::uint32_t> records;
    };
    // In the second case column 5 has two wrong bits on socket 0 and one on socket 2, hence 0x102.
    // Its flips are listed out of order, yet the records come as columns 5, 1000, 2068. In the
    // third, sockets 1 and 3 give the result 0xA, and the two bits at column 1087 on socket 3 give
    // 0x2000.
    const Case cases[] = {
        {"a clean page", 8, {}, 0, 0, {}},
        {"sockets 0 and 2, records in page order",
         8,
         {{0, 2068, 7}, {0, 5, 0}, {0, 5, 3}, {2, 1000, 1}, {2, 5, 6}},
         0x5,
         3 | (2u << 16),
         {(5u << 16) | 0x102, (1000u << 16) | 0x100, (2068u << 16) | 0x1}},
        {"x16: the upper byte counts",
         16,
         {{3, 1087, 15}, {3, 1087, 0}, {1, 3, 12}},
         0xA,
         (1u << 8) | (2u << 24),
         {(3u << 16) | 0x10, (1087u << 16) | 0x2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(Family(0xF116, 5), c.width);
        Configure();
        ProgramPage(kRows, Pattern(PageBytes(), 5));
        // The flips change what the devices give back, while the page buffer keeps the data that
        // was programmed; the compare sees the difference between the two.
        for (const auto& f : c.flips)
            dev[f[0]]->Faults().bitFlips.push_back(
                {Block(kRows[f[0]]), Page(kRows[f[0]]), f[1], unsigned(f[2])});
        Run(PageWords(), FpgaStateMachine::kStartCompareRead);
        ASSERT_EQ(Status(), 0u);
        EXPECT_EQ(Read32(kCounts), c.counts);
        // A case without flips expects no records, so the record memory is not looked at there.
        for (std::size_t r = 0; r < c.records.size(); ++r)
            EXPECT_EQ(Read32(kRecords + 4 * r), c.records[r]) << "record " << r;
        // The result goes to its first reader; the counts and records stay.
        EXPECT_EQ(Read32(kCompQ), c.compareResult);
        EXPECT_EQ(Read32(kCompQ), 0u);
        EXPECT_EQ(Read32(kCounts), c.counts);
    }
}

// A byte bus moves each page whole: into the dies as its bytes, compared where each die
// holds it. Everything must come out as the cycles one by one give it (the recording bus
// between controller and device takes that road): results, counts, records, the
// devices' pages and counters, the controller's counters, bus time and the floating
// lines the next read finds.
TEST_F(FpgaStateMachineTest, PagesMovedWholeLeaveWhatTheirCyclesLeave) {
    struct Case {
        const char* what;
        std::uint16_t version;
        std::uint32_t bufOffset; // streaming families: where the page starts in the RAM
        std::uint32_t dataMask;  // the data lines the machine switches
        bool verify;             // verify right after programming
        std::vector<std::array<std::uint32_t, 3>> flips; // socket, column, bit
    };
    const Case cases[] = {
        {"clean, the same content on every socket", 0xF116, 0, 0xFF, false, {}},
        {"flips on two sockets, records", 0xF116, 0, 0xFF, false, {{0, 7, 1}, {0, 2100, 7}, {2, 7, 3}}},
        {"only some data lines switched", 0xF116, 0, 0x0F, false, {{1, 30, 2}, {1, 31, 6}}},
        {"verify after programming", 0xF110, 0, 0xFF, true, {{3, 0, 0}}},
        {"a page round the end of the streaming RAM", 0xF117, 0x4400, 0xFF, false, {{1, 1500, 4}}},
    };
    // Runs one case from a fresh Build and returns everything that can be observed as one flat
    // list, so the two roads are compared by a single equality. The list also holds access counts,
    // and the reads made here are counted too. Both runs therefore have to make the same accesses
    // in the same order, and a new check belongs in this shared path, not in one run alone.
    auto drive = [&](const Case& c, bool whole) {
        direct = whole;
        Build(Family(c.version, 6));
        // Only Build looks at the flag, so it is put back at once and a later Build gets its
        // recorders again.
        direct = false;
        Configure(c.verify ? FpgaStateMachine::kConfigInterleavedVerify : 0);
        // Replaces the full mask that Configure wrote. In the case with 0x0F, the flip in bit 2 is
        // on a switched line and the one in bit 6 is not.
        Write32(kFpgaBase + sim::kSmSwitchMask1Offset, c.dataMask);
        // Here the flips are in place before the program, because the verify case reads the page
        // back within that same start.
        for (const auto& f : c.flips)
            dev[f[0]]->Faults().bitFlips.push_back(
                {Block(kRows[f[0]]), Page(kRows[f[0]]), f[1], unsigned(f[2])});
        // The setup is left out of the figures: both runs begin to count at this point.
        platform::ResetAccesses();
        fpga->ResetSourceNs();
        const std::vector<std::uint8_t> data = Pattern(PageBytes(), 9);
        const std::uint32_t ram = c.version == 0xF117 ? 0x4800 : 0x10000;
        // A page that reaches the end of the streaming RAM goes on at its beginning. At offset
        // 0x4400 only 0x400 bytes fit before 0x4800, so byte 1024 of the page lands at the start,
        // and the flip at column 1500 lies in that second part.
        const std::uint32_t first = std::min<std::uint32_t>(std::uint32_t(data.size()), ram - c.bufOffset);
        platform::WriteBlock(FirstBuffer() + c.bufOffset, data.data(), first);
        if (first < data.size())
            platform::WriteBlock(FirstBuffer(), data.data() + first, data.size() - first);
        Write32(kBufOffset, c.bufOffset);
        SetSlot(false, kRows);
        std::vector<std::uint64_t> n;
        Run(PageWords(), FpgaStateMachine::kStartProgram);
        n.push_back(Status());
        Run(PageWords(), FpgaStateMachine::kStartCompareRead);
        n.push_back(Status());
        // A braced list is evaluated left to right, so the result is taken before the counts are
        // read, in both runs alike.
        n.insert(n.end(), {Read32(kCompQ), Read32(kCounts)});
        // Four records cover every case here, as none has more than three flips.
        if (sim::HasBitErrorRecords(c.version))
            for (unsigned r = 0; r < 4; ++r)
                n.push_back(Read32(kRecords + 4 * r));
        // These figures are copied before the status command below, which is a bus cycle of its
        // own.
        const sim::FpgaCounters& fc = fpga->Counters();
        n.insert(n.end(), {fc.registerReads, fc.registerWrites, fc.busCycles, fc.processorDataAccesses,
                           fpga->SourceNs(), platform::Accesses().Total()});
        for (const sim::SocketCycleCounts& s : fc.socket)
            n.insert(n.end(), {s.command, s.address, s.dataIn, s.dataOut});
        // A read by hand shows whether both roads leave the devices and the data lines in the same
        // state for the access that comes next.
        gangbus::Command(0x70);
        n.push_back(platform::Read16(sim::kGangPort)); // flags over the floating lines
        n.push_back(fpga->RegisterValue(Fpga::kRegReadBack0));
        for (unsigned i = 0; i < 4; ++i) {
            const sim::NandCounters& dc = dev[i]->Counters();
            n.insert(n.end(), {dc.pagesRead, dc.pagesProgrammed, dc.sequenceErrors, dc.dataWhileBusy,
                               dc.busyNs, dc.statusPolls, dc.readyPinPolls});
            const std::vector<std::uint16_t> page = Stored(i, kRows[i]);
            // Each stored word becomes an entry of its own, so a single wrong one breaks the
            // equality.
            n.insert(n.end(), page.begin(), page.end());
        }
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run through the recorders gives the reference, and the run with the devices attached
        // directly has to match it.
        const std::vector<std::uint64_t> cycles = drive(c, false);
        EXPECT_EQ(drive(c, true), cycles);
    }
}

TEST_F(FpgaStateMachineTest, CountsAndRecordsHaveTheirLimits) {
    Build(Family(0xF117, 3), 16);
    Configure();
    ProgramPage(kRows, Pattern(PageBytes(), 6));
    // Socket 0: 300 words with one flip each; socket 1: all 16 bits of word 7.
    for (std::uint32_t k = 0; k < 300; ++k)
        dev[0]->Faults().bitFlips.push_back({Block(kRows[0]), Page(kRows[0]), k, 0});
    // Word 7 now has wrong bits on two sockets, so its one record has to hold both numbers.
    for (unsigned b = 0; b < 16; ++b)
        dev[1]->Faults().bitFlips.push_back({Block(kRows[1]), Page(kRows[1]), 7, b});
    // Puts a marker where record 255 belongs, so the value found there later must have been
    // written by the compare.
    Write32(kRecords + 4 * 256 - 4, 0xDEADBEEF);
    Run(PageWords(), FpgaStateMachine::kStartCompareRead);
    ASSERT_EQ(Status(), 0u);
    EXPECT_EQ(Read32(kCompQ), 0x3u);
    // The 300 wrong bits of socket 0 stop at 255 and do not run over into the next byte, where
    // socket 1 has its 16.
    EXPECT_EQ(Read32(kCounts), 255u | (16u << 8));
    // Socket 0 adds 1 and socket 1 its 16 bits, held at 15: 0xF1. A full 16 would carry into the
    // nibble of socket 2.
    EXPECT_EQ(Read32(kRecords + 4 * 7), (7u << 16) | 0xF1u) << "a nibble holds at most 15";
    EXPECT_EQ(Read32(kRecords + 4 * 255), (255u << 16) | 0x1u) << "the memory holds 256 records";

    // The next compare starts its records and counts afresh; earlier records past the
    // new ones stay as they were.
    dev[0]->Faults().bitFlips = {{Block(kRows[0]), Page(kRows[0]), 40, 1}};
    // Without this, the 16 flips of word 7 would be found again and add to the counts.
    dev[1]->Faults().bitFlips.clear();
    Run(PageWords(), FpgaStateMachine::kStartCompareRead);
    ASSERT_EQ(Status(), 0u);
    EXPECT_EQ(Read32(kCounts), 1u);
    EXPECT_EQ(Read32(kRecords), (40u << 16) | 0x1u);
    // The second compare wrote one record only, so this is still column 1 from the first.
    EXPECT_EQ(Read32(kRecords + 4), (1u << 16) | 0x1u);
}

TEST_F(FpgaStateMachineTest, VerifyAfterProgrammingReadsEachPageBack) {
    // Program and read-back are one operation, so both faults have to be there before the start.
    Build(Family(0xF110, 6), 8, [](unsigned i, sim::NandDeviceSettings& d) {
        if (i == 1)
            d.faults.bitFlips = {{Block(kRows[1]), Page(kRows[1]), 9, 4}};
        if (i == 3)
            d.faults.programFailures = {{Block(kRows[3]), Page(kRows[3]), 0}};
    });
    Configure(FpgaStateMachine::kConfigInterleavedVerify);
    const std::vector<std::uint8_t> data = Pattern(PageBytes(), 7);
    platform::WriteBlock(kBuf1, data.data(), data.size());
    SetSlot(false, kRows);
    Run(PageWords(), FpgaStateMachine::kStartProgram);
    // Socket 1 reads back different, socket 3 failed its program (and reads erased).
    EXPECT_EQ(Status(), 0xA0u);
    // The sockets are bits 0 to 3 here and bits 4 to 7 in the status, so sockets 1 and 3 read as
    // 0xA here and as 0xA0 there.
    EXPECT_EQ(Read32(kCompQ), 0xAu);
    EXPECT_EQ((Read32(kCounts) >> 8) & 0xFF, 1u);
    const std::vector<Cycle>& c = rec[0]->cycles;
    // One command, five addresses, the data, then 0x10, 0x70 and the status byte. The read-back
    // adds 0x00, five addresses, 0x30 and the data once more, which puts its 0x30 six places after
    // its first command.
    const std::size_t programCycles = 1 + 5 + data.size() + 1 + 1 + 1;
    ASSERT_EQ(c.size(), programCycles + 1 + 5 + 1 + data.size());
    EXPECT_EQ(c[programCycles], (Cycle{'C', 0x00}));
    EXPECT_EQ(c[programCycles + 6], (Cycle{'C', 0x30}));
    EXPECT_EQ(c.back(), (Cycle{'O', data.back()}));
    // A program with its read-back still counts as one program.
    EXPECT_EQ(fpga->Counters().smPrograms, 1u);
}

// ---- faults and the status byte ----------------------------------------------------

TEST_F(FpgaStateMachineTest, FaultsShowInTheStatusUntilAReset) {
    struct Case {
        const char* what;
        std::function<void(Fpga::Settings&)> fpgaFault;
        std::function<void(unsigned, sim::NandDeviceSettings&)> deviceFault;
        std::function<void()> before; // after the configuration
        std::uint32_t startBit;
        // In the status 0x01 means still busy, and 0x10 shifted left by the socket number means a
        // failure on that socket. A hang with sockets 0 and 1 timed out is 0x01 + 0x10 + 0x20 =
        // 0x31.
        std::uint32_t status, compareResult;
        bool cycles; // the devices saw the operation
    };
    const auto program = FpgaStateMachine::kStartProgram;
    const auto compare = FpgaStateMachine::kStartCompareRead;
    const Case cases[] = {
        {"a good machine", {}, {}, {}, program, 0, 0, true},
        {"the machine hangs",
         [](Fpga::Settings& s) { s.smFaults.hangs = true; },
         {},
         {},
         program,
         0x01,
         0,
         true},
        {"it hangs with two sockets timed out",
         [](Fpga::Settings& s) {
             s.smFaults.hangs = true;
             s.smFaults.timeoutSockets = 0x3;
         },
         {},
         {},
         program,
         0x31,
         0,
         true},
        {"one socket's ready line stays low",
         [](Fpga::Settings& s) { s.smFaults.timeoutSockets = 0x2; },
         {},
         {},
         program,
         0x20,
         0,
         true},
        {"a device that never gets ready",
         {},
         [](unsigned i, sim::NandDeviceSettings& d) { d.faults.neverReady = i == 2; },
         {},
         program,
         0x40,
         0,
         true},
        {"a program that fails",
         {},
         [](unsigned i, sim::NandDeviceSettings& d) {
             if (i == 0)
                 d.faults.programFailures = {{Block(kRows[0]), sim::kNandAllPages, 0}};
         },
         {},
         program,
         0x10,
         0,
         true},
        {"an empty socket fails its program",
         {},
         [](unsigned i, sim::NandDeviceSettings& d) { d.faults.emptySocket = i == 3; },
         {},
         program,
         0x80,
         0,
         true},
        {"an invalid compare result",
         [](Fpga::Settings& s) { s.smFaults.compareResultExtra = 0x100; },
         {},
         {},
         compare,
         0,
         0x100,
         true},
        {"not switched onto the bus",
         {},
         {},
         [] { Write32(kFpgaBase + sim::kSmSwitchMask2Offset, gangbus::kCle); },
         program,
         0x01,
         0,
         false},
        {"no data lines",
         {},
         {},
         [] { Write32(kFpgaBase + sim::kSmSwitchMask1Offset, 0); },
         program,
         0x01,
         0,
         false},
        {"no bus width", {}, {}, [] { Write32(kConfig, 5 | 0x10); }, program, 0x01, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fpga::Settings s = Family(0xF116, 5);
        // Controller faults are part of the settings and have to be set before Build, which makes
        // the controller from them.
        if (c.fpgaFault)
            c.fpgaFault(s);
        Build(s, 8, c.deviceFault);
        Configure();
        // Has to follow Configure, which would otherwise overwrite the registers changed here.
        if (c.before)
            c.before();
        const std::vector<std::uint8_t> data = Pattern(PageBytes(), 8);
        // A compare needs a page on the devices first. The cycles of that program are dropped, so
        // the check for cycles below is about the compare alone.
        if (c.startBit == compare) {
            ProgramPage(kRows, data);
            ClearCycles();
        } else {
            platform::WriteBlock(kBuf1, data.data(), data.size());
            SetSlot(false, kRows);
        }
        Run(PageWords(), c.startBit);
        // Reads on far beyond the default of 8, so a busy or failed status has to hold and not
        // just appear for a moment.
        EXPECT_EQ(Status(50), c.status);
        EXPECT_EQ(Read32(kCompQ), c.compareResult);
        EXPECT_EQ(!rec[0]->cycles.empty(), c.cycles);
        // A second operation keeps what the first reported.
        if (c.status != 0) {
            Run(PageWords(), c.startBit);
            // The second run may add bits but must not drop any, hence the mask with the first
            // status.
            EXPECT_EQ(Status(50) & c.status, c.status) << "sticky";
        }
        // The reset bit reads back as set until a zero is written. The registers are checked after
        // that, with the status, result and counts all at zero.
        Write32(kCtrl, FpgaStateMachine::kReset);
        EXPECT_EQ(Read32(kCtrl), FpgaStateMachine::kReset);
        Write32(kCtrl, 0);
        EXPECT_EQ(Read32(kCtrl), 0u);
        EXPECT_EQ(Read32(kCompQ), 0u);
        EXPECT_EQ(Read32(kCounts), 0u);
    }
}

// The machine shows busy for a while after a start; the result waits for its end.
TEST_F(FpgaStateMachineTest, ResultWaitsUntilTheMachineShowsDone) {
    Fpga::Settings s = Family(0xF116, 5);
    // Busy is counted in control reads. The program below still finishes within the 8 reads that
    // Status allows.
    s.smBusyPolls = 3;
    Build(s);
    Configure();
    ProgramPage(kRows, Pattern(PageBytes(), 9));
    dev[2]->Faults().bitFlips = {{Block(kRows[2]), Page(kRows[2]), 0, 0}};
    Run(PageWords(), FpgaStateMachine::kStartCompareRead);
    // Peek sees the result without taking it, as the last read of this test still gets 0x4, the
    // bit of socket 2.
    EXPECT_EQ(fpga->StateMachine().Peek(sim::kSmCompareResultOffset), 0x4u) << "the compare has run";
    EXPECT_EQ(Read32(kCompQ), 0u) << "not handed over while busy";
    // Three control reads show busy and the fourth shows idle. The early read of the result
    // neither shortened that count nor used the result up.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Read32(kCtrl) & 0xFF, 0x01u) << n;
    EXPECT_EQ(Read32(kCtrl) & 0xFF, 0u);
    EXPECT_EQ(Read32(kCompQ), 0x4u);
}

} // namespace
