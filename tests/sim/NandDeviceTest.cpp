/*
 * Drives a simulated NAND die one bus cycle at a time and checks what it returns, what its array
 * holds and what its counters recorded. Bus builds whole operations (read, program, erase, ID,
 * status) out of command, address and data cycles, while the tests look behind the bus through
 * direct calls such as Word, PresetPage and Counters. Nearly every test builds its own die, so
 * counters start from zero and exact counts can be expected. Order matters throughout: a status
 * poll switches the die's output to status, so page data must be selected again before it is read.
 */
#include "sim/NandDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

using sim::NandDevice;
using sim::NandDeviceSettings;
using sim::NandGeometry;

// The three status bits the tests look at. An idle, writable die answers 0x40 | 0x80 = 0xC0, a
// failed program or erase 0xC1, and a write-protected die 0x40, because the protect bit is set
// when writing is allowed.
constexpr std::uint8_t kReady = 0x40;
constexpr std::uint8_t kNotProtected = 0x80;
constexpr std::uint8_t kFail = 0x01;

// Drives a die the way a controller does, one bus cycle at a time.
class Bus {
public:
    // Keeps only a reference, so the die must outlive the Bus. No protocol state is held here: the
    // open command, the column and the output selection all live in the device, which lets tests
    // mix Bus calls with direct cycles on the same die.
    explicit Bus(NandDevice &device) : m_Device(device) {}

    void Cmd(std::uint8_t c) { m_Device.CommandCycle(c); }
    void Addr(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            m_Device.AddressCycle(b);
    }
    // Column and row cycles as the device's command set wants them.
    void PageAddress(std::uint32_t row, std::uint32_t column) {
        // The number of cycles comes from the device's own geometry. On the default large-page
        // die, row 64017 (block 1000, page 17) at column 2045 goes out as 0xFD 0x07 for the
        // column, then 0x11 0xFA 0x00 for the row, low bytes first.
        const NandGeometry &g = m_Device.Geometry();
        m_Device.AddressCycle(static_cast<std::uint8_t>(column));
        // Small-page parts get a single column cycle. It reaches only 256 positions, and the
        // pointer command sent beforehand chooses which part of the page they lie in.
        if (!g.smallPage)
            m_Device.AddressCycle(static_cast<std::uint8_t>(column >> 8));
        for (unsigned i = 0; i < g.RowAddressCycles(); ++i)
            m_Device.AddressCycle(static_cast<std::uint8_t>(row >> (8 * i)));
    }
    // Erase addresses a block by row cycles alone, with no column, so PageAddress cannot be used
    // for it.
    void RowAddress(std::uint32_t row) {
        for (unsigned i = 0; i < m_Device.Geometry().RowAddressCycles(); ++i)
            m_Device.AddressCycle(static_cast<std::uint8_t>(row >> (8 * i)));
    }
    // Rows number the pages of the whole device in sequence: with 64 pages per block, block 7 page
    // 3 is 7 * 64 + 3 = 451.
    std::uint32_t Row(std::uint32_t block, std::uint32_t page) const {
        return block * m_Device.Geometry().pagesPerBlock + page;
    }
    // Each output cycle moves the device on by one word, so two calls in a row continue through
    // the page instead of starting over.
    std::vector<std::uint16_t> Out(std::size_t n) {
        std::vector<std::uint16_t> v(n);
        for (auto &w : v)
            w = m_Device.DataOutCycle();
        return v;
    }
    // Takes a single status sample without waiting, so a busy die shows up as a clear ready bit.
    // Output stays on status afterwards, and page data needs a new 0x00 first.
    std::uint16_t Status() {
        Cmd(0x70);
        return m_Device.DataOutCycle();
    }
    // Polls the status until ready; answers the number of busy polls seen (limit: give up).
    unsigned WaitReady(unsigned limit = 1000) {
        // The command is sent once and every output cycle after it is one poll. Status is still
        // selected on return, which Program and Erase use to fetch the final status with one more
        // output cycle.
        Cmd(0x70);
        for (unsigned busy = 0; busy < limit; ++busy)
            if (m_Device.DataOutCycle() & kReady)
                return busy;
        // A result equal to the limit means no poll saw the die ready. A die that is ready on the
        // first poll gives 0.
        return limit;
    }
    // Large-page read, waited for, back in data output at the column.
    std::vector<std::uint16_t> Read(std::uint32_t row, std::uint32_t column, std::size_t words) {
        // The first 0x00 opens the address phase and 0x30 starts the load. The second 0x00 is
        // needed because WaitReady left the output on status; without it Out would return status
        // values in place of page data.
        Cmd(0x00);
        PageAddress(row, column);
        Cmd(0x30);
        WaitReady();
        Cmd(0x00);
        return Out(words);
    }
    // Sets up with 0x80, fills the page buffer from the given column and commits with 0x10. The
    // returned word is the status after the wait, so callers can compare it directly with the
    // status bits.
    std::uint16_t Program(std::uint32_t row, std::uint32_t column, const std::vector<std::uint16_t> &data) {
        Cmd(0x80);
        PageAddress(row, column);
        for (std::uint16_t w : data)
            m_Device.DataInCycle(w);
        Cmd(0x10);
        WaitReady();
        return m_Device.DataOutCycle();
    }
    // Any page of the block would name it; page 0 is used. The result is the status after the
    // wait, as for Program.
    std::uint16_t Erase(std::uint32_t block) {
        Cmd(0x60);
        RowAddress(Row(block, 0));
        Cmd(0xD0);
        WaitReady();
        return m_Device.DataOutCycle();
    }
    // Needs no wait before the output. The address byte selects what is read: 0x00 gives the ID
    // bytes, and the tests expect all ones from 0x20.
    std::vector<std::uint16_t> ReadId(std::size_t n, std::uint8_t address = 0x00) {
        Cmd(0x90);
        Addr({address});
        return Out(n);
    }

private:
    NandDevice &m_Device;
};

// Changes the geometry only and leaves faults, timing, ID and OTP at their defaults.
NandDeviceSettings WithGeometry(const NandGeometry &g) {
    NandDeviceSettings s;
    s.geometry = g;
    return s;
}

// ---- the array: program, erase, read -------------------------------------------------

TEST(NandDeviceTest, ProgramOnlyClearsBitsAndRecordsASecondProgram) {
    // A second program can only turn ones into zeros, so the stored word is the AND of both: 0xF0
    // & 0x0F = 0x00, while 0x12 & 0xFF stays 0x12. The die accepts the repeat with a passing
    // status and notes it in reprograms, not as a sequence error.
    NandDevice dev;
    Bus bus(dev);
    const std::uint32_t row = bus.Row(7, 3);
    EXPECT_EQ(bus.Program(row, 100, {0xF0, 0x12}), kReady | kNotProtected);
    EXPECT_EQ(dev.ProgramCount(7, 3), 1u);
    EXPECT_EQ(bus.Program(row, 100, {0x0F, 0xFF}), kReady | kNotProtected);
    EXPECT_EQ(dev.Word(7, 3, 100), 0x00);
    EXPECT_EQ(dev.Word(7, 3, 101), 0x12);
    EXPECT_EQ(dev.Word(7, 3, 99), 0xFF);
    EXPECT_EQ(dev.ProgramCount(7, 3), 2u);
    EXPECT_EQ(dev.Counters().pagesProgrammed, 2u);
    EXPECT_EQ(dev.Counters().reprograms, 1u);
    EXPECT_EQ(dev.Counters().sequenceErrors, 0u);
}

// An erased page is not stored as a page full of ones; its storage is released. After block 5 is
// erased only the page in block 6 is still held, and reads of block 5 give 0xFF because nothing is
// there. The program count is dropped as well, which keeps a later program from counting as a
// reprogram.
TEST(NandDeviceTest, EraseRestoresTheBlockAndReleasesItsPages) {
    NandDevice dev;
    Bus bus(dev);
    bus.Program(bus.Row(5, 0), 0, {0x00});
    bus.Program(bus.Row(5, 63), 2175, {0x00});
    bus.Program(bus.Row(6, 0), 0, {0x00});
    EXPECT_EQ(bus.Erase(5), kReady | kNotProtected);
    EXPECT_EQ(dev.Word(5, 0, 0), 0xFF);
    EXPECT_EQ(dev.Word(5, 63, 2175), 0xFF);
    EXPECT_EQ(dev.ProgramCount(5, 0), 0u);
    EXPECT_EQ(dev.Word(6, 0, 0), 0x00); // the neighbour keeps its data
    EXPECT_EQ(dev.PagesHeld(), 1u);
    EXPECT_EQ(dev.Counters().blocksErased, 1u);
    // A page can be programmed again after its erase without counting as a reprogram.
    bus.Program(bus.Row(5, 0), 0, {0x5A});
    EXPECT_EQ(dev.Word(5, 0, 0), 0x5A);
    EXPECT_EQ(dev.Counters().reprograms, 0u);
}

TEST(NandDeviceTest, ReadStartsAtTheColumnAndGivesAllOnesPastThePageEnd) {
    NandDevice dev;
    Bus bus(dev);
    // Data is preset at columns 2046 to 2048 and read from 2045, so the result has one erased byte
    // before it and two after it.
    dev.PresetPage(1000, 17, std::vector<std::uint16_t>{0x11, 0x22, 0x33}, 2046);
    const std::vector<std::uint16_t> got = bus.Read(bus.Row(1000, 17), 2045, 6);
    EXPECT_EQ(got, (std::vector<std::uint16_t>{0xFF, 0x11, 0x22, 0x33, 0xFF, 0xFF}));
    EXPECT_EQ(dev.Counters().sequenceErrors, 0u);
    // The page holds 2176 bytes: reading from column 2174 runs off the end after two.
    EXPECT_EQ(bus.Read(bus.Row(1000, 17), 2174, 3), (std::vector<std::uint16_t>{0xFF, 0xFF, 0xFF}));
    // Erased bytes and bytes past the page end both read as 0xFF, so only this counter tells them
    // apart: columns 2174 and 2175 are valid, and the third output cycle is the one error.
    EXPECT_EQ(dev.Counters().sequenceErrors, 1u);
    EXPECT_EQ(dev.Counters().pagesRead, 2u);
}

// The die keeps two positions: the column the read was addressed with and the column output has
// reached. A bare 0x00 continues from the reached one, so after 2 and 3 comes 4, even with a
// status read in between. A repeated 0x30 goes back to the addressed column 1 and gives 2 and 3
// again.
TEST(NandDeviceTest, BareReadCommandResumesDataOutputAndRepeatedConfirmReloads) {
    NandDevice dev;
    Bus bus(dev);
    dev.PresetPage(2, 1, std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6});
    bus.Cmd(0x00);
    bus.PageAddress(bus.Row(2, 1), 1);
    bus.Cmd(0x30);
    bus.WaitReady();
    bus.Cmd(0x00);
    EXPECT_EQ(bus.Out(2), (std::vector<std::uint16_t>{2, 3}));
    bus.Cmd(0x70);
    bus.Out(1);
    bus.Cmd(0x00); // back to data output where it stopped
    EXPECT_EQ(bus.Out(1), (std::vector<std::uint16_t>{4}));
    bus.Cmd(0x30); // reload: from the read's column again
    // These words are taken with no wait and dataWhileBusy must still be 0, so the repeated
    // confirm may count as a page read but must not make the die busy.
    EXPECT_EQ(bus.Out(2), (std::vector<std::uint16_t>{2, 3}));
    EXPECT_EQ(dev.Counters().pagesRead, 2u);
    EXPECT_EQ(dev.Counters().dataWhileBusy, 0u);
    EXPECT_EQ(dev.Counters().sequenceErrors, 0u);
}

// A 0x00 alone, or with an address but no confirm, loads nothing. Each output cycle then gives
// 0xFF and one sequence error, and pagesRead stays at 0.
TEST(NandDeviceTest, DataWithoutALoadedPageFloatsAndCounts) {
    NandDevice dev;
    Bus bus(dev);
    bus.Cmd(0x00);
    EXPECT_EQ(bus.Out(1)[0], 0xFF); // nothing was read yet
    bus.Cmd(0x00);
    bus.PageAddress(0, 0);
    EXPECT_EQ(bus.Out(1)[0], 0xFF); // no 0x30: the read never started
    EXPECT_EQ(dev.Counters().sequenceErrors, 2u);
    EXPECT_EQ(dev.Counters().pagesRead, 0u);
}

// ---- status and ready ----------------------------------------------------------------

struct StatusCase {
    // Also becomes the test's name suffix, so it must be unique within the suite and use only
    // characters that googletest allows in test names.
    const char *name;
    // Runs on a fresh die on which programming block 9 page 2 is set to fail. The status is
    // compared only after the action has finished and the die is ready.
    std::function<void(NandDevice &, Bus &)> act;
    std::uint16_t status;
};
// googletest finds this overload by argument lookup and prints the case by name in its messages;
// otherwise it would fall back to dumping the struct's bytes.
void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.name;
}

class NandStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(NandStatusTest, ShowsReadyProtectAndFail) {
    NandDeviceSettings s;
    // The fields are block, page and the number of words that still get written before the
    // failure, here none.
    s.faults.programFailures = {{9, 2, 0}};
    NandDevice dev(s);
    Bus bus(dev);
    GetParam().act(dev, bus);
    // Besides waiting, this selects status output. Cases that end in a read or do nothing at all
    // would otherwise leave the next output cycle on something else.
    bus.WaitReady();
    EXPECT_EQ(dev.DataOutCycle(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NandStatusTest,
    ::testing::Values(StatusCase{"Idle", [](NandDevice &, Bus &) {}, kReady | kNotProtected},
                      StatusCase{"ProgramPassed",
                                 [](NandDevice &, Bus &b) { b.Program(b.Row(9, 1), 0, {0}); },
                                 kReady | kNotProtected},
                      StatusCase{"ProgramFailed",
                                 [](NandDevice &, Bus &b) { b.Program(b.Row(9, 2), 0, {0}); },
                                 kReady | kNotProtected | kFail},
                      StatusCase{"FailClearedByNextProgram",
                                 [](NandDevice &, Bus &b) {
                                     b.Program(b.Row(9, 2), 0, {0});
                                     // The fail bit describes the latest program or erase, so a
                                     // passing program on page 3 clears what page 2 left behind.
                                     b.Program(b.Row(9, 3), 0, {0});
                                 },
                                 kReady | kNotProtected},
                      StatusCase{"FailKeptOverARead",
                                 [](NandDevice &, Bus &b) {
                                     b.Program(b.Row(9, 2), 0, {0});
                                     // A read neither passes nor fails, so the earlier program's
                                     // fail bit has to survive it.
                                     b.Read(0, 0, 1);
                                 },
                                 kReady | kNotProtected | kFail},
                      StatusCase{"FailClearedByReset",
                                 [](NandDevice &, Bus &b) {
                                     b.Program(b.Row(9, 2), 0, {0});
                                     b.Cmd(0xFF);
                                 },
                                 kReady | kNotProtected},
                      StatusCase{"Protected", [](NandDevice &d, Bus &) { d.SetWriteProtect(true); }, kReady},
                      StatusCase{"ProtectedProgram",
                                 [](NandDevice &d, Bus &b) {
                                     // With protection on, the program is refused and the status
                                     // is 0x41: ready and failed, with the not-protected bit
                                     // clear.
                                     d.SetWriteProtect(true);
                                     b.Program(0, 0, {0});
                                 },
                                 kReady | kFail}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return info.param.name; });

// Pairs one operation with the settings that govern it. The pointers to members let a single test
// body set the right poll count and look up the right busy time for read, program, erase and
// reset.
struct ReadyCase {
    const char *name;
    std::function<void(Bus &)> start;
    std::uint32_t sim::NandBusyPolls::*polls;
    std::uint64_t sim::NandBusyTimes::*ns;
};
void PrintTo(const ReadyCase &c, std::ostream *os) {
    *os << c.name;
}

class NandReadyTest : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(NandReadyTest, BusyForTheSetNumberOfStatusPolls) {
    for (std::uint32_t polls : {0u, 1u, 7u}) {
        NandDeviceSettings s;
        s.busyPolls.*GetParam().polls = polls;
        NandDevice dev(s);
        Bus bus(dev);
        GetParam().start(bus);
        // ReadyPin only looks and uses up no poll, so checking it here leaves the full count for
        // the loop below. With 0 polls the die is ready as soon as the operation starts.
        EXPECT_EQ(dev.ReadyPin(), polls == 0);
        bus.Cmd(0x70);
        for (std::uint32_t i = 0; i < polls; ++i) {
            EXPECT_EQ(dev.DataOutCycle() & kReady, 0) << "poll " << i << " of " << polls;
            bus.Cmd(0x70); // re-issuing the status command does not restart the count
        }
        EXPECT_TRUE(dev.ReadyPin());
        EXPECT_EQ(dev.DataOutCycle(), kReady | kNotProtected);
        // Each busy answer used one poll and the final ready answer one more: a setting of 7 gives
        // 8.
        EXPECT_EQ(dev.Counters().statusPolls, polls + 1u);
        // The simulated time comes from the busyTimes setting alone, so it is the same for 0, 1
        // and 7 polls.
        EXPECT_EQ(dev.Counters().busyNs, s.busyTimes.*GetParam().ns);
    }
}

TEST_P(NandReadyTest, ReadyPinSamplesCountAsPolls) {
    NandDeviceSettings s;
    s.busyPolls.*GetParam().polls = 3;
    NandDevice dev(s);
    Bus bus(dev);
    GetParam().start(bus);
    // Unlike ReadyPin, PollReadyPin uses up a poll on each call. With 3 set, three calls find the
    // die busy and the fourth finds it ready, and all four are counted.
    EXPECT_FALSE(dev.PollReadyPin());
    EXPECT_FALSE(dev.PollReadyPin());
    EXPECT_FALSE(dev.PollReadyPin());
    EXPECT_TRUE(dev.PollReadyPin());
    EXPECT_EQ(dev.Counters().readyPinPolls, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NandReadyTest,
    ::testing::Values(ReadyCase{"Read",
                                [](Bus &b) {
                                    b.Cmd(0x00);
                                    b.PageAddress(5, 0);
                                    b.Cmd(0x30);
                                },
                                &sim::NandBusyPolls::read, &sim::NandBusyTimes::readNs},
                      ReadyCase{"Program",
                                [](Bus &b) {
                                    b.Cmd(0x80);
                                    b.PageAddress(5, 0);
                                    b.Cmd(0x10);
                                },
                                &sim::NandBusyPolls::program, &sim::NandBusyTimes::programNs},
                      ReadyCase{"Erase",
                                [](Bus &b) {
                                    b.Cmd(0x60);
                                    // Row 64 is the first page of block 1 on the default geometry.
                                    b.RowAddress(64);
                                    b.Cmd(0xD0);
                                },
                                &sim::NandBusyPolls::erase, &sim::NandBusyTimes::eraseNs},
                      ReadyCase{"Reset", [](Bus &b) { b.Cmd(0xFF); }, &sim::NandBusyPolls::reset,
                                &sim::NandBusyTimes::resetNs}),
    [](const ::testing::TestParamInfo<ReadyCase> &info) { return info.param.name; });

TEST(NandDeviceTest, BusyTimeAddsUpOverAJob) {
    NandDevice dev;
    Bus bus(dev);
    bus.Cmd(0xFF);
    bus.WaitReady();
    bus.Erase(1);
    bus.Program(bus.Row(1, 0), 0, {0});
    bus.Program(bus.Row(1, 1), 0, {0});
    bus.Read(bus.Row(1, 0), 0, 1);
    // A default-built value holds the same times as a die made with default settings. Polling adds
    // nothing to the total; each operation contributes its own time once.
    const sim::NandBusyTimes t;
    EXPECT_EQ(dev.Counters().busyNs, t.resetNs + t.eraseNs + 2 * t.programNs + t.readNs);
    EXPECT_EQ(dev.Counters().resets, 1u);
}

TEST(NandDeviceTest, CommandsAndDataBeforeTheWaitAreCounted) {
    NandDevice dev;
    Bus bus(dev);
    bus.Cmd(0x00);
    bus.PageAddress(0, 0);
    bus.Cmd(0x30);
    // The output cycle is counted as early and does not end the busy state, since the command that
    // follows is still counted as sent while busy.
    bus.Out(1); // read before waiting
    EXPECT_EQ(dev.Counters().dataWhileBusy, 1u);
    bus.Cmd(0x90); // command while still busy: taken, the wait assumed to have passed
    EXPECT_EQ(dev.Counters().commandsWhileBusy, 1u);
    EXPECT_TRUE(dev.ReadyPin());
    bus.Addr({0x00});
    EXPECT_EQ(bus.Out(1)[0], 0x01);
}

// ---- ID, reset, unknown commands -----------------------------------------------------

TEST(NandDeviceTest, ReadIdGivesTheIdBytesThenAllOnes) {
    NandDevice dev;
    Bus bus(dev);
    EXPECT_EQ(bus.ReadId(7), (std::vector<std::uint16_t>{0x01, 0xDA, 0x90, 0x95, 0x46, 0xFF, 0xFF}));
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint16_t>{0x01, 0xDA})); // each 0x90 starts over
    EXPECT_EQ(bus.ReadId(2, 0x20), (std::vector<std::uint16_t>{0xFF, 0xFF}));

    NandDeviceSettings wrong;
    // The ID's length sets where the all-ones filling begins: with two bytes given, the third
    // output cycle already reads 0xFF.
    wrong.id = {0x2C, 0xDA};
    NandDevice other(wrong);
    Bus otherBus(other);
    EXPECT_EQ(otherBus.ReadId(3), (std::vector<std::uint16_t>{0x2C, 0xDA, 0xFF}));
}

TEST(NandDeviceTest, ResetAbandonsAProgramInProgress) {
    NandDevice dev;
    Bus bus(dev);
    bus.Cmd(0x80);
    bus.PageAddress(bus.Row(3, 0), 0);
    dev.DataInCycle(0x00);
    bus.Cmd(0xFF);
    bus.WaitReady();
    // Reset dropped both the address and the buffered byte, so this confirm finds no set-up. It
    // accounts for the single sequence error, and the target page never gets any storage.
    bus.Cmd(0x10); // the set-up is gone: nothing to confirm
    EXPECT_EQ(dev.Word(3, 0, 0), 0xFF);
    EXPECT_FALSE(dev.PageHeld(3, 0));
    EXPECT_EQ(dev.Counters().sequenceErrors, 1u);
    EXPECT_EQ(dev.Counters().pagesProgrammed, 0u);
}

TEST(NandDeviceTest, UnknownCommandsAreRecordedAndIgnored) {
    NandDevice dev;
    Bus bus(dev);
    dev.PresetPage(0, 4, std::vector<std::uint16_t>{0xAB, 0xCD});
    bus.Cmd(0x00);
    bus.PageAddress(4, 0);
    bus.Cmd(0x30);
    bus.WaitReady();
    bus.Cmd(0x00);
    EXPECT_EQ(bus.Out(1)[0], 0xAB);
    bus.Cmd(0xEE);
    // Neither unknown byte may disturb the open read: the next output is still the second word,
    // 0xCD, without a new 0x00 or address.
    bus.Cmd(0x85);
    EXPECT_EQ(bus.Out(1)[0], 0xCD); // the read goes on
    EXPECT_EQ(dev.UnknownCommands(), (std::vector<std::uint8_t>{0xEE, 0x85}));
    EXPECT_EQ(dev.Counters().unknownCommands, 2u);
}

TEST(NandDeviceTest, CyclesOutsideASequenceAreCountedNotObeyed) {
    NandDevice dev;
    Bus bus(dev);
    dev.DataInCycle(0x00); // no program set-up
    bus.Addr({0x01});      // no command
    bus.Cmd(0xD0);         // no erase set-up
    bus.Cmd(0x10);         // no program set-up
    // One error for each of the four stray cycles above. An erase or program confirm without its
    // set-up must not touch the array.
    EXPECT_EQ(dev.Counters().sequenceErrors, 4u);
    EXPECT_EQ(dev.PagesHeld(), 0u);
    EXPECT_EQ(dev.Counters().pagesProgrammed + dev.Counters().blocksErased, 0u);
}

// A row beyond the device is counted and does nothing, however it is beyond: the first
// block past the end, a bit of the last row cycle above the device's rows (a die that
// dropped it would land on block 5), or a fourth row cycle for block 0x40005 (block 5
// in its low three cycles). Block 5 keeps what it held and is never what a read returns.
TEST(NandDeviceTest, RowsBeyondTheDeviceAreCountedAndNeverWrap) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> row; // the row cycles, low byte first
    };
    // The bytes follow from block * 64: block 2048 is row 0x20000, block 2053 is row 0x20140 and
    // block 0x40005 is row 0x1000140. Block 5 itself starts at row 0x140, which is what the last
    // two become if their top byte is lost.
    const std::vector<Case> cases = {
        {"block 2048", {0x00, 0x00, 0x02}},
        {"block 2053", {0x40, 0x01, 0x02}},
        {"block 0x40005 in four cycles", {0x40, 0x01, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NandDevice dev;
        Bus bus(dev);
        dev.PresetPage(5, 0, std::vector<std::uint16_t>{0x12, 0x34});
        // The row bytes are sent as they stand because PageAddress takes its cycle count from the
        // geometry and so would not send the fourth byte.
        auto row = [&] {
            for (std::uint8_t b : c.row)
                bus.Addr({b});
        };
        bus.Cmd(0x80);
        bus.Addr({0x00, 0x00});
        row();
        dev.DataInCycle(0x00);
        bus.Cmd(0x10);
        // Status is sampled once without waiting, so the refused program has to leave the die
        // ready at once with the fail bit set.
        EXPECT_EQ(bus.Status(), kReady | kNotProtected | kFail);
        bus.Cmd(0x00);
        bus.Addr({0x00, 0x00});
        row();
        bus.Cmd(0x30);
        bus.WaitReady();
        bus.Cmd(0x00);
        // The load is not carried out, so the output is all ones and never block 5's 0x12 0x34.
        EXPECT_EQ(bus.Out(2), (std::vector<std::uint16_t>{0xFF, 0xFF}));
        bus.Cmd(0x60);
        row();
        bus.Cmd(0xD0);
        EXPECT_EQ(bus.Status(), kReady | kNotProtected | kFail);
        // One address error each for the program, the read and the erase.
        EXPECT_EQ(dev.Counters().addressErrors, 3u);
        EXPECT_EQ(dev.Counters().pagesProgrammed + dev.Counters().blocksErased, 0u);
        EXPECT_EQ(dev.ReadPage(5, 0)[0], 0x12);
        EXPECT_EQ(dev.ReadPage(5, 0)[1], 0x34);
        EXPECT_EQ(dev.PagesHeld(), 1u);
    }
}

// ---- supply, write protect, empty socket ---------------------------------------------

TEST(NandDeviceTest, WriteProtectStopsProgramAndErase) {
    NandDevice dev;
    Bus bus(dev);
    dev.PresetPage(4, 0, std::vector<std::uint16_t>{0x0F});
    dev.SetWriteProtect(true);
    EXPECT_EQ(bus.Program(bus.Row(4, 1), 0, {0x00}), kReady | kFail);
    EXPECT_EQ(bus.Erase(4), kReady | kFail);
    EXPECT_EQ(dev.Word(4, 0, 0), 0x0F);
    // The refused program allocates nothing. Only the program after protection is lifted reaches
    // pagesProgrammed, and the preset page is not counted either.
    EXPECT_FALSE(dev.PageHeld(4, 1));
    EXPECT_EQ(bus.Read(bus.Row(4, 0), 0, 1)[0], 0x0F); // reads still work
    dev.SetWriteProtect(false);
    EXPECT_EQ(bus.Program(bus.Row(4, 1), 0, {0x00}), kReady | kNotProtected);
    EXPECT_EQ(dev.Counters().pagesProgrammed, 1u);
}

TEST(NandDeviceTest, UnpoweredDieIgnoresCyclesAndFloats) {
    NandDevice dev;
    Bus bus(dev);
    bus.Program(0, 0, {0x12});
    dev.SetPowered(false);
    EXPECT_FALSE(dev.Powered());
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint16_t>{0xFF, 0xFF}));
    // A floating bus has every status bit set, ready included, so WaitReady on an unpowered die
    // returns at once and the fail bit means nothing there.
    EXPECT_EQ(bus.Status(), 0xFF);
    bus.Program(1, 0, {0x00});
    bus.Erase(0);
    EXPECT_TRUE(dev.ReadyPin()); // R/B pulled up
    dev.SetPowered(true);
    EXPECT_EQ(dev.Word(0, 0, 0), 0x12); // the array survives, nothing else reached it
    EXPECT_FALSE(dev.PageHeld(0, 1));
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint16_t>{0x01, 0xDA}));
    EXPECT_EQ(dev.Counters().pagesProgrammed, 1u);
}

TEST(NandDeviceTest, EmptySocketDrivesNothing) {
    NandDeviceSettings s;
    s.faults.emptySocket = true;
    s.geometry = NandGeometry::X16(NandGeometry::Default());
    NandDevice dev(s);
    Bus bus(dev);
    EXPECT_FALSE(dev.Present());
    // The floating value follows the bus width, hence 0xFFFF on this 16-bit part where an 8-bit
    // one gives 0xFF.
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint16_t>{0xFFFF, 0xFFFF}));
    EXPECT_EQ(bus.Status(), 0xFFFF);
    bus.Program(0, 0, {0x0000});
    EXPECT_EQ(dev.PagesHeld(), 0u);
    EXPECT_EQ(dev.Counters().pagesProgrammed, 0u);
}

// ---- faults --------------------------------------------------------------------------

TEST(NandDeviceTest, FactoryBadBlocksCarryMarksThatEraseDoesNotRemove) {
    NandDeviceSettings s;
    // An ordinary block and the last one of the device. By default the mark is 0x00 in the first
    // spare byte, column 2048, of pages 0 and 1; page 2 and column 2049 stay erased.
    s.faults.factoryBadBlocks = {3, 2047};
    NandDevice dev(s);
    Bus bus(dev);
    for (std::uint32_t block : {3u, 2047u}) {
        EXPECT_TRUE(dev.IsFactoryBad(block));
        EXPECT_EQ(dev.Word(block, 0, 2048), 0x00);
        EXPECT_EQ(dev.Word(block, 1, 2048), 0x00);
        EXPECT_EQ(dev.Word(block, 2, 2048), 0xFF);
        EXPECT_EQ(dev.Word(block, 0, 2049), 0xFF);
    }
    EXPECT_FALSE(dev.IsFactoryBad(4));
    EXPECT_EQ(bus.Read(bus.Row(3, 1), 2048, 2), (std::vector<std::uint16_t>{0x00, 0xFF}));
    // Erasing a marked block reports failure and leaves the mark in place, yet programming the
    // same block still passes below.
    EXPECT_EQ(bus.Erase(3), kReady | kNotProtected | kFail);
    EXPECT_EQ(dev.Word(3, 0, 2048), 0x00);
    // Zero-filling a bad block's mark pages works: programming only clears bits.
    EXPECT_EQ(bus.Program(bus.Row(3, 0), 0, std::vector<std::uint16_t>(2176, 0x00)), kReady | kNotProtected);
    EXPECT_EQ(dev.Word(3, 0, 0), 0x00);
}

TEST(NandDeviceTest, FactoryMarksCanBeMadeErasable) {
    NandDeviceSettings s;
    s.faults.factoryBadBlocks = {3};
    s.faults.factoryMarksErasable = true;
    NandDevice dev(s);
    Bus bus(dev);
    EXPECT_EQ(bus.Erase(3), kReady | kNotProtected);
    EXPECT_EQ(dev.Word(3, 0, 2048), 0xFF);
    EXPECT_EQ(dev.Word(3, 1, 2048), 0xFF);
    EXPECT_EQ(dev.Counters().eraseFailures, 0u);
    // Still a block the factory declared bad.
    EXPECT_TRUE(dev.IsFactoryBad(3));
}

TEST(NandDeviceTest, FactoryMarkValueAndPlaceAreSettings) {
    NandDeviceSettings s;
    // On the 16-bit variant the main area is 1024 words, so spare column 5 is word 1029 of the
    // page. The mark value may then use all 16 bits.
    s.geometry = NandGeometry::X16(NandGeometry::Default());
    s.faults.factoryBadBlocks = {8};
    s.faults.markValue = 0x7F00;
    s.faults.markSpareColumn = 5;
    s.faults.markPages = {63};
    NandDevice dev(s);
    EXPECT_EQ(dev.Word(8, 63, 1024 + 5), 0x7F00);
    EXPECT_EQ(dev.Word(8, 0, 1024 + 5), 0xFFFF);
    // A block marked after construction gets the same value, column and pages as those listed in
    // the settings.
    dev.MarkFactoryBad(9);
    EXPECT_TRUE(dev.IsFactoryBad(9));
    EXPECT_EQ(dev.Word(9, 63, 1024 + 5), 0x7F00);
}

// The test always programs block 20, so a fault set for block 21 must have no effect. The fault
// gives block, page and how many words are stored before the program fails.
struct ProgramFaultCase {
    const char *name;
    sim::NandProgramFault fault;
    std::uint32_t page;
    bool fails;
    std::vector<std::uint16_t> stored; // first four words after programming 0x00 0x01 0x02 0x03
};
void PrintTo(const ProgramFaultCase &c, std::ostream *os) {
    *os << c.name;
}

class NandProgramFaultTest : public ::testing::TestWithParam<ProgramFaultCase> {};

TEST_P(NandProgramFaultTest, FailsAndWritesWhatTheFaultSays) {
    NandDeviceSettings s;
    s.faults.programFailures = {GetParam().fault};
    NandDevice dev(s);
    Bus bus(dev);
    const std::uint16_t status = bus.Program(bus.Row(20, GetParam().page), 0, {0x00, 0x01, 0x02, 0x03});
    EXPECT_EQ(status, kReady | kNotProtected | (GetParam().fails ? kFail : 0));
    const std::vector<std::uint16_t> page = dev.ReadPage(20, GetParam().page);
    EXPECT_EQ(std::vector<std::uint16_t>(page.begin(), page.begin() + 4), GetParam().stored);
    EXPECT_EQ(dev.Counters().programFailures, GetParam().fails ? 1u : 0u);
}

// With two words allowed, 0x00 and 0x01 are stored and the rest stays 0xFF. A limit of 5000
// exceeds the four words sent, so all are stored and the status still reports failure.
// kNandAllPages makes the fault match whichever page is programmed, here 63.
INSTANTIATE_TEST_SUITE_P(
    Cases, NandProgramFaultTest,
    ::testing::Values(
        ProgramFaultCase{"GivenPageNothingWritten", {20, 5, 0}, 5, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        ProgramFaultCase{"GivenPagePartlyWritten", {20, 5, 2}, 5, true, {0x00, 0x01, 0xFF, 0xFF}},
        ProgramFaultCase{"GivenPageAllWrittenStillFails", {20, 5, 5000}, 5, true, {0x00, 0x01, 0x02, 0x03}},
        ProgramFaultCase{"OtherPageOfTheBlockPasses", {20, 5, 0}, 6, false, {0x00, 0x01, 0x02, 0x03}},
        ProgramFaultCase{"WholeBlock", {20, sim::kNandAllPages, 0}, 63, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        ProgramFaultCase{
            "OtherBlockPasses", {21, sim::kNandAllPages, 0}, 5, false, {0x00, 0x01, 0x02, 0x03}}),
    [](const ::testing::TestParamInfo<ProgramFaultCase> &info) { return info.param.name; });

TEST(NandDeviceTest, EraseFailureLeavesTheBlockAsItWas) {
    NandDeviceSettings s;
    s.faults.eraseFailBlocks = {12};
    NandDevice dev(s);
    Bus bus(dev);
    bus.Program(bus.Row(12, 0), 0, {0x00});
    bus.Program(bus.Row(13, 0), 0, {0x00});
    EXPECT_EQ(bus.Erase(12), kReady | kNotProtected | kFail);
    EXPECT_EQ(bus.Erase(13), kReady | kNotProtected);
    EXPECT_EQ(dev.Word(12, 0, 0), 0x00);
    EXPECT_EQ(dev.Word(13, 0, 0), 0xFF);
    EXPECT_EQ(dev.Counters().eraseFailures, 1u);
    // The failed erase of block 12 is included, so this counter tells how many erases were carried
    // out, not how many succeeded; eraseFailures gives the difference.
    EXPECT_EQ(dev.Counters().blocksErased, 2u);
}

TEST(NandDeviceTest, BitFlipsShowOnBusReadsOnly) {
    NandDeviceSettings s;
    // Each entry is block, page, column and bit. Bits 0 and 7 turn the stored 0x00 into 0x81, and
    // bit 3 turns the erased 0xFF at column 2100 into 0xF7. Flips are applied on the way out, so
    // Word still returns the stored value.
    s.faults.bitFlips = {{30, 2, 10, 0}, {30, 2, 10, 7}, {30, 2, 2100, 3}};
    NandDevice dev(s);
    Bus bus(dev);
    dev.PresetPage(30, 2, std::vector<std::uint16_t>{0x00}, 10);
    const std::uint32_t row = bus.Row(30, 2);
    EXPECT_EQ(bus.Read(row, 10, 1)[0], 0x81);
    EXPECT_EQ(bus.Read(row, 2100, 1)[0], 0xF7);
    EXPECT_EQ(bus.Read(row, 10, 1)[0], 0x81); // on every read
    EXPECT_EQ(bus.Read(bus.Row(30, 3), 10, 1)[0], 0xFF);
    EXPECT_EQ(dev.Word(30, 2, 10), 0x00);
}

TEST(NandDeviceTest, BlockGoesBadFromTheNthOperation) {
    NandDeviceSettings s;
    // Block 40 fails from its third operation on, with erases and programs sharing one count:
    // erase is 1, the first program 2 and the second program 3. The failing program stores
    // nothing, and what the earlier one wrote remains.
    s.faults.wearOuts = {{40, 3}};
    NandDevice dev(s);
    Bus bus(dev);
    EXPECT_EQ(bus.Erase(40), kReady | kNotProtected);                          // 1
    EXPECT_EQ(bus.Program(bus.Row(40, 0), 0, {0x00}), kReady | kNotProtected); // 2
    EXPECT_EQ(bus.Program(bus.Row(40, 1), 0, {0x00}), kReady | kNotProtected | kFail);
    EXPECT_EQ(bus.Erase(40), kReady | kNotProtected | kFail);
    EXPECT_EQ(bus.Program(bus.Row(41, 0), 0, {0x00}), kReady | kNotProtected); // other blocks unaffected
    EXPECT_EQ(dev.Word(40, 0, 0), 0x00);
    EXPECT_EQ(dev.Word(40, 1, 0), 0xFF);
}

TEST(NandDeviceTest, NeverReadyDieStaysBusyAndIgnoresCommands) {
    NandDeviceSettings s;
    s.faults.neverReady = true;
    NandDevice dev(s);
    Bus bus(dev);
    bus.Cmd(0xFF);
    // The limit comes back because no poll ever sees the ready bit. The program that follows is
    // ignored, where an ordinary busy die would take the command and treat the wait as over.
    EXPECT_EQ(bus.WaitReady(30000), 30000u);
    EXPECT_FALSE(dev.ReadyPin());
    EXPECT_FALSE(dev.PollReadyPin());
    bus.Program(0, 0, {0x00});
    EXPECT_EQ(dev.PagesHeld(), 0u);
    // Status can still be read from a stuck die: the not-protected bit is set and only ready is
    // missing.
    EXPECT_EQ(bus.Status(), kNotProtected);
}

// ---- bus width and command-set variants ----------------------------------------------

TEST(NandDeviceTest, SixteenBitBusCarriesWordsAndCountsColumnsInWords) {
    NandDevice dev(WithGeometry(NandGeometry::X16(NandGeometry::Default())));
    Bus bus(dev);
    EXPECT_EQ(dev.BusWidth(), 16u);
    // The same 2176 bytes make 1088 words, so valid columns run from 0 to 1087 and the program at
    // 1086 has room for two of its three words.
    EXPECT_EQ(dev.Geometry().PageWords(), 1088u);
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint16_t>{0x0001, 0x00DA}));
    const std::uint32_t row = bus.Row(100, 9);
    EXPECT_EQ(bus.Program(row, 1086, {0x1234, 0xF00F, 0x5555}), kReady | kNotProtected);
    // The program is an AND over the whole word: 0x1234 & 0xFF00 = 0x1200.
    EXPECT_EQ(bus.Program(row, 1086, {0xFF00}), kReady | kNotProtected);
    EXPECT_EQ(dev.Word(100, 9, 1086), 0x1200);
    EXPECT_EQ(dev.Word(100, 9, 1087), 0xF00F);
    EXPECT_EQ(dev.Counters().sequenceErrors, 1u); // the third word ran past the page
    EXPECT_EQ(bus.Read(row, 1086, 2), (std::vector<std::uint16_t>{0x1200, 0xF00F}));
    const std::vector<std::uint8_t> bytes = dev.ReadPageBytes(100, 9);
    ASSERT_EQ(bytes.size(), 2176u);
    // Word 1086 starts at byte 2 * 1086 = 2172.
    EXPECT_EQ(bytes[2172], 0x00); // low byte first
    EXPECT_EQ(bytes[2173], 0x12);
    EXPECT_EQ(dev.BytesHeld(), 2176u);
}

TEST(NandDeviceTest, EightBitBusTakesTheLowByteOnly) {
    NandDevice dev;
    Bus bus(dev);
    bus.Program(0, 0, {0xAB12});
    EXPECT_EQ(dev.Word(0, 0, 0), 0x12);
    EXPECT_EQ(bus.Read(0, 0, 1)[0], 0x0012);
}

// Both variants have 32 pages per block and send one column cycle. 1024 blocks give 32768 rows,
// which fit in two row cycles; 4096 blocks give 131072 rows and need a third.
struct SmallPageCase {
    const char *name;
    std::uint32_t blocks;
    unsigned addressCycles;
};
void PrintTo(const SmallPageCase &c, std::ostream *os) {
    *os << c.name;
}

class NandSmallPageTest : public ::testing::TestWithParam<SmallPageCase> {
protected:
    NandSmallPageTest() : m_Dev(WithGeometry(NandGeometry::SmallPage512(GetParam().blocks))), m_Bus(m_Dev) {}
    // Small-page reads have no 0x30: the load begins on the last address cycle. The pointer
    // command is sent again after the wait only to switch the output from status back to data.
    std::vector<std::uint16_t> Read(std::uint8_t pointer, std::uint32_t row, std::uint8_t column,
                                    std::size_t n) {
        m_Bus.Cmd(pointer);
        m_Bus.PageAddress(row, column);
        EXPECT_EQ(m_Bus.WaitReady(), m_Dev.Settings().busyPolls.read);
        m_Bus.Cmd(pointer); // back to data output
        return m_Bus.Out(n);
    }
    NandDevice m_Dev;
    Bus m_Bus;
};

TEST_P(NandSmallPageTest, ReadStartsOnTheLastAddressCycle) {
    const std::uint32_t last = GetParam().blocks * 32 - 1;
    m_Dev.PresetPage(GetParam().blocks - 1, 31, std::vector<std::uint16_t>{0xA0, 0xA1}, 0);
    m_Bus.Cmd(0x00);
    // Sends all cycles but the last: first the column, then row byte i - 1 on cycle i. The die
    // must stay ready throughout, since it cannot load before the row is complete.
    for (unsigned i = 0; i + 1 < GetParam().addressCycles; ++i) {
        m_Dev.AddressCycle(i == 0 ? 0 : static_cast<std::uint8_t>(last >> (8 * (i - 1))));
        EXPECT_TRUE(m_Dev.ReadyPin()) << "cycle " << i;
    }
    // This is the row's top byte: 0x7F for row 0x7FFF with three cycles, 0x01 for row 0x1FFFF with
    // four. Only now may the die go busy.
    m_Dev.AddressCycle(static_cast<std::uint8_t>(last >> (8 * (GetParam().addressCycles - 2))));
    EXPECT_FALSE(m_Dev.ReadyPin());
    m_Bus.WaitReady();
    m_Bus.Cmd(0x00);
    EXPECT_EQ(m_Bus.Out(2), (std::vector<std::uint16_t>{0xA0, 0xA1}));
    EXPECT_EQ(m_Dev.Counters().pagesRead, 1u);
}

TEST_P(NandSmallPageTest, PointersSelectTheHalvesAndTheSpareArea) {
    std::vector<std::uint16_t> page(528);
    for (std::uint32_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 7 + 1);
    m_Dev.PresetPage(1, 4, page);
    // Block 1, page 4 with 32 pages per block. The pointers add a base to the column: 0x00 adds 0,
    // 0x01 adds 256 and 0x50 adds 512, so column 3 becomes 3 or 259 and column 5 becomes 517.
    const std::uint32_t row = 36;
    EXPECT_EQ(Read(0x00, row, 3, 2), (std::vector<std::uint16_t>{page[3], page[4]}));
    EXPECT_EQ(Read(0x01, row, 3, 2), (std::vector<std::uint16_t>{page[259], page[260]}));
    EXPECT_EQ(Read(0x50, row, 5, 2), (std::vector<std::uint16_t>{page[517], page[518]}));
    EXPECT_EQ(m_Dev.Counters().sequenceErrors, 0u);
}

TEST_P(NandSmallPageTest, ProgramsAndErasesWithoutAReadConfirm) {
    // Spare-area program through the 0x50 pointer, then the main area through 0x00.
    m_Bus.Cmd(0x50);
    // Row 65 is block 2, page 1. Under the 0x50 pointer, column 0 is word 512, the start of the
    // spare area, and the pointer still applies when 0x80 opens the program.
    EXPECT_EQ(m_Bus.Program(65, 0, {0x00, 0x0F}), kReady | kNotProtected);
    EXPECT_EQ(m_Dev.Word(2, 1, 512), 0x00);
    EXPECT_EQ(m_Dev.Word(2, 1, 513), 0x0F);
    // Moves the pointer back to the main area, so that column 0 in the next program is word 0.
    m_Bus.Cmd(0x00);
    EXPECT_EQ(m_Bus.Program(65, 0, {0x33}), kReady | kNotProtected);
    EXPECT_EQ(m_Dev.Word(2, 1, 0), 0x33);
    EXPECT_EQ(m_Bus.Erase(2), kReady | kNotProtected);
    EXPECT_FALSE(m_Dev.PageHeld(2, 1));
    m_Bus.Cmd(0x30); // not a small-page command
    EXPECT_EQ(m_Dev.UnknownCommands(), (std::vector<std::uint8_t>{0x30}));
    EXPECT_EQ(m_Dev.Counters().sequenceErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, NandSmallPageTest,
                         ::testing::Values(SmallPageCase{"ThreeCycles", 1024, 3},
                                           SmallPageCase{"FourCycles", 4096, 4}),
                         [](const ::testing::TestParamInfo<SmallPageCase> &info) { return info.param.name; });

// The expected page size is main plus spare in bytes, for example 4096 + 224 = 4320. The 16-bit
// variants halve the number of words and keep the byte count.
struct GeometryCase {
    const char *name;
    NandGeometry geometry;
    std::uint32_t pageBytes;
};
void PrintTo(const GeometryCase &c, std::ostream *os) {
    *os << c.name;
}

class NandGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(NandGeometryTest, LastPageLastWordRoundTrips) {
    const NandGeometry &g = GetParam().geometry;
    NandDevice dev(WithGeometry(g));
    Bus bus(dev);
    EXPECT_EQ(g.PageBytes(), GetParam().pageBytes);
    // The very last word of the device exercises the highest row and column the address cycles
    // must carry; a cycle too few or a wrong limit would show as a wrong word or an error count.
    const std::uint32_t last = g.Rows() - 1;
    const std::uint32_t column = g.PageWords() - 1;
    EXPECT_EQ(bus.Program(last, column, {0x0102}), kReady | kNotProtected);
    // The mask keeps what the bus can carry: 0x02 on an 8-bit part, 0x0102 on a 16-bit one.
    EXPECT_EQ(dev.Word(g.blocks - 1, g.pagesPerBlock - 1, column), 0x0102 & g.WordMask());
    EXPECT_EQ(bus.Read(last, column, 1)[0], 0x0102 & g.WordMask());
    // One programmed word makes the die hold the whole page, not just that word.
    EXPECT_EQ(dev.BytesHeld(), GetParam().pageBytes);
    EXPECT_EQ(dev.Counters().sequenceErrors + dev.Counters().addressErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, NandGeometryTest,
    ::testing::Values(GeometryCase{"Default", NandGeometry::Default(), 2176},
                      GeometryCase{"Page2k64", NandGeometry::LargePage2k64(), 2112},
                      GeometryCase{"Page4k224", NandGeometry::LargePage4k224(), 4320},
                      GeometryCase{"X16", NandGeometry::X16(NandGeometry::Default()), 2176},
                      GeometryCase{"X16Page2k64", NandGeometry::X16(NandGeometry::LargePage2k64()), 2112}),
    [](const ::testing::TestParamInfo<GeometryCase> &info) { return info.param.name; });

// ---- direct access and memory --------------------------------------------------------

TEST(NandDeviceTest, DirectAccessChecksItsRange) {
    // Direct access throws on a bad index, unlike bus cycles, which are only counted. Valid are
    // blocks 0 to 2047, pages 0 to 63 and columns 0 to 2175, so three words at column 2174 are one
    // too many and two fit exactly.
    NandDevice dev;
    EXPECT_THROW(dev.Word(2048, 0, 0), std::out_of_range);
    EXPECT_THROW(dev.Word(0, 64, 0), std::out_of_range);
    EXPECT_THROW(dev.SetWord(0, 0, 2176, 0), std::out_of_range);
    EXPECT_THROW(dev.PresetPage(0, 0, std::vector<std::uint16_t>(3), 2174), std::out_of_range);
    EXPECT_NO_THROW(dev.PresetPage(0, 0, std::vector<std::uint16_t>(2), 2174));
    EXPECT_THROW(dev.OtpWord(0, 0, 0), std::out_of_range); // no OTP on this die
}

TEST(NandDeviceTest, MemoryGrowsWithPagesWrittenNotWithTheDevice) {
    NandDevice dev;
    Bus bus(dev);
    EXPECT_EQ(dev.BytesHeld(), 0u);
    bus.Read(bus.Row(1500, 0), 0, 2176); // reading erased pages holds nothing
    EXPECT_EQ(dev.BytesHeld(), 0u);
    for (std::uint32_t i = 0; i < 10; ++i)
        bus.Program(bus.Row(i * 200, i), 0, std::vector<std::uint16_t>(2176, i));
    EXPECT_EQ(dev.PagesHeld(), 10u);
    EXPECT_EQ(dev.BytesHeld(), 10u * 2176);
    bus.Program(bus.Row(0, 0), 0, {0x00}); // a second program takes no more
    EXPECT_EQ(dev.BytesHeld(), 10u * 2176);
    const std::vector<std::uint32_t> rows = dev.RowsHeld();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), 0u);
    // The last of the ten pages is page 9 of block 1800, row 1800 * 64 + 9 = 115209.
    EXPECT_EQ(rows.back(), bus.Row(1800, 9));
    bus.Erase(1800);
    EXPECT_EQ(dev.BytesHeld(), 9u * 2176);
}

// ---- OTP -----------------------------------------------------------------------------

struct OtpCase {
    const char *name;
    std::optional<std::uint8_t> readConfirm;
    std::optional<std::uint8_t> programConfirm;
};
void PrintTo(const OtpCase &c, std::ostream *os) {
    *os << c.name;
}

class NandOtpTest : public ::testing::TestWithParam<OtpCase> {
protected:
    static NandDeviceSettings Settings() {
        NandDeviceSettings s;
        s.otp.enabled = true;
        s.otp.entryCommands = {0x29, 0x17, 0x04, 0x19};
        s.otp.readConfirm = GetParam().readConfirm;
        s.otp.programConfirm = GetParam().programConfirm;
        // Thirty pages from row 2 on make rows 2 to 31 valid in OTP mode; the tests use 2 and 5
        // inside that range and 40 outside it.
        s.otp.firstRow = 2;
        s.otp.pages = 30;
        return s;
    }
    NandOtpTest() : m_Dev(Settings()), m_Bus(m_Dev) {}

    // Must send the same bytes as entryCommands, in order and with no other cycle in between, or
    // the die stays in normal mode.
    void Enter() {
        for (std::uint8_t c : {0x29, 0x17, 0x04, 0x19})
            m_Bus.Cmd(c);
    }
    std::vector<std::uint16_t> OtpRead(std::uint32_t row, std::uint32_t column, std::size_t n) {
        Enter();
        m_Bus.Cmd(0x00);
        m_Bus.PageAddress(row, column);
        if (GetParam().readConfirm)
            m_Bus.Cmd(*GetParam().readConfirm);
        // No status poll comes between starting the read and this output, so the die is still on
        // page data and no second 0x00 is needed.
        return m_Bus.Out(n);
    }
    void OtpProgram(std::uint32_t row, std::uint32_t column, const std::vector<std::uint16_t> &data) {
        Enter();
        m_Bus.Cmd(0x80);
        m_Bus.PageAddress(row, column);
        for (std::uint16_t w : data)
            m_Dev.DataInCycle(w);
        m_Bus.Cmd(GetParam().programConfirm.value_or(0x10));
    }

    NandDevice m_Dev;
    Bus m_Bus;
};

TEST_P(NandOtpTest, OtpPagesAreSeparateFromTheArray) {
    OtpProgram(5, 8, {0x12, 0x34});
    EXPECT_TRUE(m_Dev.InOtpMode());
    EXPECT_EQ(m_Dev.OtpWord(0, 5, 8), 0x12);
    EXPECT_EQ(m_Dev.OtpWord(0, 5, 9), 0x34);
    // OTP row 5 has the same number as page 5 of block 0, yet the array page stays empty because
    // the two are stored apart.
    EXPECT_FALSE(m_Dev.PageHeld(0, 5));
    m_Bus.Cmd(0xFF); // reset leaves OTP mode
    m_Bus.WaitReady();
    EXPECT_FALSE(m_Dev.InOtpMode());
    EXPECT_EQ(OtpRead(5, 7, 4), (std::vector<std::uint16_t>{0xFF, 0x12, 0x34, 0xFF}));
    m_Bus.Cmd(0xFF);
    m_Bus.WaitReady();
    EXPECT_EQ(m_Bus.Read(5, 8, 1)[0], 0xFF); // the array's page is untouched
    EXPECT_EQ(m_Dev.Counters().otpPagesProgrammed, 1u);
    EXPECT_EQ(m_Dev.Counters().otpPagesRead, 1u);
    EXPECT_EQ(m_Dev.Counters().pagesProgrammed, 0u);
    EXPECT_EQ(m_Dev.Counters().sequenceErrors, 0u);
    EXPECT_EQ(m_Dev.Counters().unknownCommands, 0u);
}

TEST_P(NandOtpTest, OtpProgramsOnlyClearBitsAndCannotBeErased) {
    m_Dev.SetOtpWord(0, 2, 0, 0xF0);
    OtpProgram(2, 0, {0x3C});
    // OTP words follow the same rule as the array: 0xF0 & 0x3C = 0x30.
    EXPECT_EQ(m_Dev.OtpWord(0, 2, 0), 0x30);
    m_Bus.Cmd(0x60);
    m_Bus.RowAddress(2);
    m_Bus.Cmd(0xD0);
    EXPECT_EQ(m_Bus.Status(), kReady | kNotProtected | kFail);
    EXPECT_EQ(m_Dev.OtpWord(0, 2, 0), 0x30);
    // Rows outside the OTP pages do not exist there.
    m_Bus.Cmd(0xFF);
    // OtpProgram enters OTP mode again after the reset. Row 40 would be an ordinary page of the
    // array, so PagesHeld must stay 0 to show that the refused program did not end up there.
    OtpProgram(40, 0, {0x00});
    EXPECT_EQ(m_Bus.Status(), kReady | kNotProtected | kFail);
    EXPECT_EQ(m_Dev.PagesHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, NandOtpTest,
                         ::testing::Values(OtpCase{"NoConfirms", std::nullopt, std::nullopt},
                                           OtpCase{"ReadConfirm30", 0x30, std::nullopt},
                                           OtpCase{"BothConfirms", 0x30, 0x10},
                                           OtpCase{"OwnConfirms", 0xA1, 0xA2}),
                         [](const ::testing::TestParamInfo<OtpCase> &info) { return info.param.name; });

TEST(NandDeviceTest, OtpEntryNeedsTheWholeSequenceUninterrupted) {
    NandDeviceSettings s;
    s.otp.enabled = true;
    s.otp.entryCommands = {0x29, 0x17, 0x04, 0x19};
    NandDevice dev(s);
    Bus bus(dev);
    // The third byte is wrong, so the final 0x19 does not complete the sequence.
    for (std::uint8_t c : {0x29, 0x17, 0x19})
        bus.Cmd(c);
    EXPECT_FALSE(dev.InOtpMode());
    bus.Cmd(0x29);
    bus.Cmd(0x17);
    bus.Addr({0x00}); // any other cycle breaks the sequence
    bus.Cmd(0x04);
    bus.Cmd(0x19);
    EXPECT_FALSE(dev.InOtpMode());
    // The second 0x29 breaks the match but also counts as a new first byte, so the following 0x17,
    // 0x04 and 0x19 complete it.
    for (std::uint8_t c : {0x29, 0x29, 0x17, 0x04, 0x19}) // restarts on its first byte
        bus.Cmd(c);
    EXPECT_TRUE(dev.InOtpMode());
    // OTP mode does not survive a loss of power, just as it does not survive a reset.
    dev.SetPowered(false);
    dev.SetPowered(true);
    EXPECT_FALSE(dev.InOtpMode());
}

TEST(NandDeviceTest, OtpProgramWithoutItsConfirmIsLost) {
    NandDeviceSettings s;
    s.otp.enabled = true;
    s.otp.entryCommands = {0xA5};
    s.otp.programConfirm = 0xA6;
    NandDevice dev(s);
    Bus bus(dev);
    bus.Cmd(0xA5);
    bus.Cmd(0x80);
    bus.PageAddress(0, 0);
    dev.DataInCycle(0x00);
    // Once a device has its own OTP program confirm, 0x10 no longer commits there: the data is
    // dropped and the attempt is counted as a sequence error.
    bus.Cmd(0x10); // this device wants 0xA6
    EXPECT_EQ(dev.OtpWord(0, 0, 0), 0xFF);
    EXPECT_EQ(dev.Counters().sequenceErrors, 1u);
}

// ---- settings ------------------------------------------------------------------------

struct BadSettingsCase {
    const char *name;
    // Starts from default settings, which are valid, and changes just enough to break one rule, so
    // the exception can only come from that rule.
    std::function<void(NandDeviceSettings &)> spoil;
};
void PrintTo(const BadSettingsCase &c, std::ostream *os) {
    *os << c.name;
}

class NandBadSettingsTest : public ::testing::TestWithParam<BadSettingsCase> {};

TEST_P(NandBadSettingsTest, AreRefused) {
    NandDeviceSettings s;
    GetParam().spoil(s);
    // The check belongs to the constructor, so a die with unusable settings never comes into
    // being.
    EXPECT_THROW(NandDevice{s}, std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NandBadSettingsTest,
    ::testing::Values(
        BadSettingsCase{"BusWidth", [](NandDeviceSettings &s) { s.geometry.busWidth = 32; }},
        BadSettingsCase{"NoBlocks", [](NandDeviceSettings &s) { s.geometry.blocks = 0; }},
        BadSettingsCase{"HugePage", [](NandDeviceSettings &s) { s.geometry.mainWords = 70000; }},
        BadSettingsCase{"BadBlockBeyond", [](NandDeviceSettings &s) { s.faults.factoryBadBlocks = {2048}; }},
        BadSettingsCase{"MarkPageBeyond",
                        [](NandDeviceSettings &s) {
                            // A bad block is listed as well, so there is a block whose mark would
                            // have to go on page 64, one past the last page.
                            s.faults.factoryBadBlocks = {1};
                            s.faults.markPages = {64};
                        }},
        BadSettingsCase{"BitBeyondTheBus",
                        [](NandDeviceSettings &s) {
                            // Bits on the default 8-bit bus run from 0 to 7.
                            s.faults.bitFlips = {{0, 0, 0, 8}};
                        }},
        BadSettingsCase{"ProgramFaultPage",
                        [](NandDeviceSettings &s) {
                            s.faults.programFailures = {{0, 64, 0}};
                        }},
        BadSettingsCase{"OtpWithoutEntry", [](NandDeviceSettings &s) { s.otp.enabled = true; }},
        BadSettingsCase{"OtpEntryTooLong",
                        [](NandDeviceSettings &s) {
                            // OTP must be switched on with a non-empty entry sequence here, so
                            // that its length of 15 is the only thing left to refuse.
                            s.otp.enabled = true;
                            s.otp.entryCommands.assign(15, 0x29);
                        }}),
    [](const ::testing::TestParamInfo<BadSettingsCase> &info) { return info.param.name; });

} // namespace
