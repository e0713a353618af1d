// The controller interface's mass-storage streamer operations on a simulated
// streaming programmer: loads of the host's stream into the streaming block RAM, the
// waits and settings with their reports, pages programmed and compared from the RAM,
// and copies out of it.
#include "NANDAPI.h"

#include "platform/mmio.h"
#include "platform/ose.h"
#include "sim/AddressMap.h"
#include "support/ControllerPages.h"
#include "support/ControllerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ctlpages;
using platform::Read32;
using platform::Write32;
using sim::FpgaStreamer;
using sim::kFpgaBase;
using sim::kStreamCtrl;
using sim::kStreamLen1;
using sim::kStreamLen2;
using sim::kStreamRam;

// ExpectReport compares a report's file with this whole text, backslash included.
const char kFile[] = "..\\NANDAPI";

// State-machine and streamer registers as offsets from the FPGA's base, so that the tests can read
// on the bus what the module wrote there.
constexpr u32 kSmCtrl = kFpgaBase + 0x80;
constexpr u32 kSmStart = kFpgaBase + 0x88;
constexpr u32 kSbBufOffset = kFpgaBase + 0xB0;
constexpr u32 kSbAddr = kFpgaBase + 0x250;
// 0x4800 is 18432 bytes, or 36 sectors of 512. SB_StartOp and SB_CopyBRAMBuffer take their offsets
// modulo this size, so 0x4804 means byte 4.
constexpr u32 kRamSize = 0x4800;
// Six bits of the streamer's control register that hold the number of sectors less one: a load of
// 4 leaves 3 here, a load of 16 leaves 15.
constexpr u32 kPagesField = 0x3Fu << 24;

// A streaming board.
sim::ProgrammerSettings Board(unsigned width = 8) {
    // The qualification is needed: inside this namespace the plain name finds the function being
    // defined, which hides the helper of the same name and takes one argument only.
    return ctlpages::Board(0xF117, 1, width);
}

// A null message means that the report must carry none, not that the text is ignored. The ASSERT
// leaves only this helper, so a caller that goes on to use the report has to test it again.
void ExpectReport(const std::optional<sim::ExceptionRecord>& r, u32 code, const char* message) {
    ASSERT_TRUE(r) << "no report";
    EXPECT_EQ(r->code, code);
    EXPECT_EQ(r->file, kFile);
    if (message) {
        EXPECT_TRUE(r->hasMessage);
        EXPECT_EQ(r->message, message);
    } else {
        EXPECT_FALSE(r->hasMessage) << r->message;
    }
}

// Nothing is built in a SetUp: each test calls Build or Ready itself, after it has changed the
// settings, and the table tests build a new board for each case.
class NANDAPIStreamerTest : public ::testing::Test {
protected:
    // Leaves the module started in legacy mode and gives the host 64 KiB of patterned stream data,
    // against which RamHoldsImage later checks the loaded bytes.
    void Build(const sim::ProgrammerSettings& s = Board()) {
        rig.Build(s);
        rig.Start(true);
        rig.host().SetImage(Pattern(0x10000, 7));
    }
    // As the engine has the controller before a page: the state machine set up for the
    // device and switched onto the bus.
    void Ready(const sim::ProgrammerSettings& s, unsigned width) {
        // The width has to be stored before PageWords is called below. It must also agree with the
        // width the settings were made for, since the two are passed separately.
        m_width = width;
        Build(s);
        rig.api->SetFPGADefaults();
        // The page size counts bus words, not bytes. After it come five address bytes, the bus
        // width, no wait states, the two-byte read command and no delay before the busy poll.
        NAND_API_PARMS p = {PageWords(), 5, width, 0, true, 0};
        rig.api->SM_InitNandParameters(&p);
        rig.api->SM_SetSwitchMask(2, 1);
    }
    // Both widths describe the same page of 2176 bytes: 1088 words of two bytes or 2176 words of
    // one.
    u32 PageWords() const { return m_width == 16 ? 1088 : 2176; }
    FpgaStreamer& Streamer() { return rig.fpga().Streamer(); }
    // The control register without a bus read (a read counts down the busy time).
    u32 Control() { return Streamer().Control(); }
    sim::NandDevice& Device(unsigned i) { return rig.prog->device(i); }
    // A row counts pages through blocks of 64, so row 130 is page 2 of block 2.
    std::vector<u16> Stored(unsigned i, u32 row) { return Device(i).ReadPage(row / 64, row % 64); }
    u64 RegisterReads() { return rig.fpga().Counters().registerReads; }
    // The host's stream bytes from `from` at RAM byte `at`.
    bool RamHoldsImage(u32 at, u32 n, u32 from) {
        // The compare does not wrap: a load that crosses the RAM's end needs one call for each
        // piece, and `from` + `n` must stay within the 0x10000 bytes of the image.
        std::vector<u8> got(n);
        platform::ReadBlock(kStreamRam + at, got.data(), n);
        const std::vector<u8>& image = rig.host().Image();
        return got == std::vector<u8>(image.begin() + from, image.begin() + from + n);
    }

    unsigned m_width = 8;
    ControllerRig rig;
};

// ---- loads ---------------------------------------------------------------------------

TEST_F(NANDAPIStreamerTest, LoadsTakeTheStreamWhereTheSettingsSay) {
    Build();
    // A multiplexer value other than 0 is set first, so that a later load which rewrote the whole
    // control register would be noticed in the top two bits.
    rig.api->SB_SetBRAM_Mux(2);
    rig.api->SB_MassStorageSetAddrWrapMode(1);
    EXPECT_EQ(Control() & 0x800000u, 0x800000u);
    rig.api->SB_MassStorageSetBRAMAddr(0x4400);
    EXPECT_EQ(Streamer().AddressValue(), 0x8800u) << "written as twice the byte address";

    // Wrapping: four sectors at the address, across the RAM's end.
    rig.api->SD_MassStorageLoad(4);
    EXPECT_EQ(Control() & kPagesField, 3u << 24);
    EXPECT_FALSE(Raised([&] { rig.api->SD_MassStorageWaitDone(); }));
    EXPECT_EQ(Streamer().Loads(), 1u);
    EXPECT_EQ(Streamer().SectorsLoaded(), 4u);
    // Four sectors are 0x800 bytes. From 0x4400 only 0x400 of them fit before the end at 0x4800,
    // and the other 0x400 go to offset 0, which is also why the load address ends at 0x400.
    EXPECT_TRUE(RamHoldsImage(0x4400, 0x400, 0));
    EXPECT_TRUE(RamHoldsImage(0, 0x400, 0x400));
    EXPECT_EQ(Streamer().LoadAddress(), 0x400u);
    EXPECT_EQ(Control() >> 30, 2u) << "the multiplexer is kept through the loads";
    EXPECT_EQ(Control() & 0x800000u, 0x800000u);

    // Halves: the number of sectors is set apart from the loads.
    rig.api->SB_MassStorageSetAddrWrapMode(0);
    EXPECT_EQ(Control() & 0x800000u, 0u);
    // Sixteen sectors are 0x2000 bytes, so a half load fills 0 to 0x1FFF or 0x2000 to 0x3FFF.
    rig.api->SD_MassStorageSetNumPages(16);
    EXPECT_EQ(Control() & kPagesField, 15u << 24);
    EXPECT_EQ(Streamer().Loads(), 1u) << "setting the number loads nothing";
    // A bool argument picks the half and uses the number of sectors set before, unlike the integer
    // argument above, which is itself the number of sectors.
    rig.api->SD_MassStorageLoad(true);
    EXPECT_FALSE(Raised([&] { rig.api->SD_MassStorageWaitDone(); }));
    EXPECT_EQ(rig.api->SB_MassStorageGetCurrentBRAMBuffer(), 1);
    // The stream goes on where the last load stopped: the wrapping load took 0x800 bytes, this
    // half takes the next 0x2000, and the following one starts at 0x2800.
    EXPECT_TRUE(RamHoldsImage(0x2000, 0x2000, 0x800));
    rig.api->SD_MassStorageLoad(false);
    EXPECT_FALSE(Raised([&] { rig.api->SD_MassStorageWaitDone(); }));
    EXPECT_EQ(rig.api->SB_MassStorageGetCurrentBRAMBuffer(), 0);
    EXPECT_TRUE(RamHoldsImage(0, 0x2000, 0x2800));
    // 4 sectors from the wrapping load and 16 from each half.
    EXPECT_EQ(Streamer().SectorsLoaded(), 36u);
    EXPECT_EQ(Control() >> 30, 2u);

    // The current half is whatever the bit says, also after the host's own toggle.
    rig.host().Stream().SetPosition(0);
    u64 state = 1, position = 0;
    // The last load left half 0 current. The host flips the bit without the module's knowledge, so
    // an answer of 1 can only come from reading the register again.
    ASSERT_TRUE(rig.host().MassStorageCtrl(2, &state, &position, nullptr));
    EXPECT_EQ(rig.api->SB_MassStorageGetCurrentBRAMBuffer(), 1);
}

TEST_F(NANDAPIStreamerTest, ALoadWhileBusyIsRefusedWithoutAStart) {
    sim::ProgrammerSettings s = Board();
    s.fpga.streamBusyPolls = 50;
    Build(s);
    rig.api->SD_MassStorageLoad(2);
    // The first load is still running through its 50 busy polls, so the module has to report
    // before it touches the sector count or the start bit.
    ExpectReport(Raised([&] { rig.api->SD_MassStorageLoad(3); }), 553, nullptr);
    EXPECT_EQ(Streamer().Loads(), 1u);
    EXPECT_EQ(Control() & 0x1000u, 0u) << "the streamer never saw a second start";
    // The field still holds 2 - 1 from the first load; the refused one would have left 2.
    EXPECT_EQ(Control() & kPagesField, 1u << 24);
    EXPECT_FALSE(Raised([&] { rig.api->SD_MassStorageWaitDone(); }));
    EXPECT_EQ(Control() & 0x400u, 0u);
}

TEST_F(NANDAPIStreamerTest, WaitDoneWaitsOutTheBusyTimeAndNoLonger) {
    sim::ProgrammerSettings s = Board();
    s.fpga.streamBusyPolls = 1000;
    Build(s);
    rig.api->SD_MassStorageLoad(1);
    u64 before = RegisterReads();
    EXPECT_FALSE(Raised([&] { rig.api->SD_MassStorageWaitDone(); }));
    // A thousand reads find the streamer busy and one more finds it done.
    EXPECT_EQ(RegisterReads() - before, 1001u);

    // The busy bit now never clears, so the wait must end by its own limit of 750000 reads.
    s.fpga.streamFaults.stuckBusy = true;
    Build(s);
    rig.api->SD_MassStorageLoad(1);
    before = RegisterReads();
    ExpectReport(Raised([&] { rig.api->SD_MassStorageWaitDone(); }), 553, nullptr);
    EXPECT_EQ(RegisterReads() - before, 750000u) << "the whole wait";
}

// The error bits share one code and carry no message, so the line number is what tells them apart.
// The test learns the line of each single bit and then expects the mixed and provoked cases to
// report on one of those lines.
TEST_F(NANDAPIStreamerTest, WaitDoneReportsEachErrorBitOnALineOfItsOwn) {
    struct Case {
        const char* what;
        std::function<void(sim::FpgaSettings&)> fault;
        // What the module does to get there.
        std::function<void(NANDHardwareAPI&)> provoke;
        const char* lineOf; // the case whose line it reports
    };
    const auto load = [](NANDHardwareAPI& a) { a.SD_MassStorageLoad(1); };
    // The three single bits must come first, because they fill the table of lines that the later
    // cases are compared with. When several bits are set the lowest is reported: 0x2800 gives the
    // line of 0x800, and 0x3000 that of 0x1000.
    const Case cases[] = {
        {"0x800", [](sim::FpgaSettings& f) { f.streamFaults.errorBits = 0x800; }, load, "0x800"},
        {"0x1000", [](sim::FpgaSettings& f) { f.streamFaults.errorBits = 0x1000; }, load, "0x1000"},
        {"0x2000", [](sim::FpgaSettings& f) { f.streamFaults.errorBits = 0x2000; }, load, "0x2000"},
        {"0x800 and 0x2000: the first in order",
         [](sim::FpgaSettings& f) { f.streamFaults.errorBits = 0x2800; }, load, "0x800"},
        {"0x1000 and 0x2000", [](sim::FpgaSettings& f) { f.streamFaults.errorBits = 0x3000; }, load,
         "0x1000"},
        {"a half load past the RAM's end",
         {},
         [](NANDHardwareAPI& a) {
             // From 0x2000 there is room for 20 sectors up to 0x4800; 21 would end at 0x4A00.
             a.SD_MassStorageSetNumPages(21);
             a.SD_MassStorageLoad(true);
         },
         "0x800"},
        {"a half load started while one runs", [](sim::FpgaSettings& f) { f.streamBusyPolls = 5; },
         [](NANDHardwareAPI& a) {
             a.SD_MassStorageLoad(1);
             // A half load is passed on to the streamer even while it is busy, so the streamer
             // flags the error and the wait reports it. A load by number of sectors is refused by
             // the module beforehand.
             a.SD_MassStorageLoad(true);
         },
         "0x1000"},
    };
    std::map<std::string, u16> lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ProgrammerSettings s = Board();
        if (c.fault)
            c.fault(s.fpga);
        Build(s);
        c.provoke(*rig.api);
        const auto r = Raised([&] { rig.api->SD_MassStorageWaitDone(); });
        ExpectReport(r, 553, nullptr);
        // ExpectReport has already failed the case; without this the empty optional would be read
        // below.
        if (!r)
            continue;
        if (!lines.count(c.lineOf))
            lines[c.what] = r->line;
        else
            EXPECT_EQ(r->line, lines[c.lineOf]);
    }
    const std::set<u16> distinct = {lines["0x800"], lines["0x1000"], lines["0x2000"]};
    EXPECT_EQ(distinct.size(), 3u);
}

// ---- the streamer address ------------------------------------------------------------

TEST_F(NANDAPIStreamerTest, SetBramAddrWritesTwiceTheAddressAndChecksItBack) {
    {
        SCOPED_TRACE("busy before the write");
        sim::ProgrammerSettings s = Board();
        s.fpga.streamBusyPolls = 5;
        Build(s);
        // A known value is put in the register directly, so that a write made despite the busy
        // streamer would show.
        Streamer().WriteAddress(0x60);
        rig.api->SD_MassStorageLoad(1);
        ExpectReport(Raised([&] { rig.api->SB_MassStorageSetBRAMAddr(0x100); }), 553, "SM_BUSY\n");
        EXPECT_EQ(Streamer().AddressValue(), 0x60u) << "not written";
    }
    struct Case {
        const char* what;
        // The masks after the address are the bits held at 0 and then the bits held at 1.
        sim::FpgaStuckBits stuck;
        const char* message; // nullptr: no report
    };
    // The address 0x1234 is written as 0x2468, which has bits 2 and 4 clear, so holding either at
    // 1 changes what is read back. Bit 2 is outside the compare and passes; bit 4 is inside it and
    // fails on the first read-back, i = 0.
    const Case cases[] = {
        {"a good register: the free low bits are not compared", {}, nullptr},
        {"a low bit stuck at 1 is one of the free ones", {kSbAddr, 0, 0x4}, nullptr},
        {"bit 4 stuck at 1", {kSbAddr, 0, 0x10}, "i=000\n"},
        {"the address's own bit stuck at 0", {kSbAddr, 0x2468, 0}, "i=000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ProgrammerSettings s = Board();
        if (c.stuck.address)
            s.fpga.stuckBits.push_back(c.stuck);
        Build(s);
        const u64 before = RegisterReads();
        const auto r = Raised([&] { rig.api->SB_MassStorageSetBRAMAddr(0x1234); });
        // The streamer holds the written value even in the stuck cases: the fault shows only when
        // the register is read on the bus.
        EXPECT_EQ(Streamer().AddressValue(), 0x2468u);
        if (c.message) {
            ExpectReport(r, 553, c.message);
        } else {
            EXPECT_FALSE(r);
            // One busy check before, ten after, then the read-backs.
            EXPECT_EQ(RegisterReads() - before, 1u + 10u + 10000u);
        }
    }
}

// ---- settings ------------------------------------------------------------------------

TEST_F(NANDAPIStreamerTest, RefusedMultiplexerAndInputSettingsChangeNothing) {
    Build();
    // Both settings start away from 0, so a refused call that cleared its field would be caught as
    // well as one that wrote the bad value.
    rig.api->SB_SetBRAM_Mux(2);
    rig.api->SB_DataInputSel(1);
    const u32 stream = Control(), sm = Read32(kSmCtrl);
    for (int bad : {1, 3, -1})
        ExpectReport(Raised([&] { rig.api->SB_SetBRAM_Mux(bad); }), 32, "assert failed: false");
    for (int bad : {2, -1})
        ExpectReport(Raised([&] { rig.api->SB_DataInputSel(bad); }), 32, "assert failed: false");
    EXPECT_EQ(Control(), stream);
    EXPECT_EQ(Read32(kSmCtrl), sm);
}

TEST_F(NANDAPIStreamerTest, ResetGivesTheStreamerBackToTheHost) {
    Build();
    // Each setting is moved off the value the reset should give, otherwise the checks below would
    // pass without a reset. The sector count, for example, goes from a field of 4 back to 15,
    // which is 16 sectors.
    rig.api->SB_MassStorageSetAddrWrapMode(1);
    rig.api->SD_MassStorageSetNumPages(5);
    rig.api->SB_SetBRAM_Mux(2);
    rig.api->SB_DataInputSel(1);
    for (u32 k = 0; k < 3; ++k)
        Write32(kFpgaBase + 0x90 + 4 * k, 0x55 + k);
    const u64 loads = Streamer().Loads();
    rig.api->SB_Reset();
    EXPECT_EQ(Control() & 0x800000u, 0u);
    EXPECT_EQ(Control() & kPagesField, 15u << 24);
    EXPECT_EQ(Control() >> 30, 0u);
    EXPECT_EQ(Read32(kSmCtrl) & 0x20000u, 0u);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_EQ(Read32(kFpgaBase + 0x90 + 4 * k), 0u) << k;
    EXPECT_EQ(Streamer().Loads(), loads) << "a reset starts no load";
}

// ---- operations on streamed pages ------------------------------------------------------

TEST_F(NANDAPIStreamerTest, StartOpSetsTheLengthsStartWordAndOffset) {
    struct Case {
        const char* what;
        unsigned width;
        u32 count, offset;
        bool setLength, second;
        u32 length, startWord, bufOffset;
    };
    // The length registers take bytes and the start word takes bus words in its low 16 bits, with
    // 0x20000000 added for the second buffer. The third case wraps 3 * 0x4800 + 0x2400 to byte
    // 0x2400, which is word 0x1200 on a 16-bit bus.
    const Case cases[] = {
        {"x8, first", 8, 2176, kRamSize + 0x1000, true, false, 2176, 2176, 0x1000},
        {"x8, second, lengths kept", 8, 2176, 0x2400, false, true, 0xABC, 0x20000000 | 2176, 0x2400},
        {"x16: lengths in bytes, offset in words", 16, 1088, 3 * kRamSize + 0x2400, true, true, 2176,
         0x20000000 | 1088, 0x1200},
        {"a count above 16 bits: only its low half starts", 8, 0x12345, 4, true, false, 0x12345, 0x2345, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ready(Board(c.width), c.width);
        // A marker that stays in place when the case does not ask for the lengths to be set.
        Write32(kStreamLen1, 0xABC);
        Write32(kStreamLen2, 0xABC);
        // A read starts nothing: only the registers are set.
        EXPECT_FALSE(Raised([&] {
            rig.api->SB_StartOp(AlgorithmTypes::READ, c.count, c.offset, true, c.setLength, c.second);
        }));
        EXPECT_EQ(Read32(kStreamLen1), c.length);
        EXPECT_EQ(Read32(kStreamLen2), c.length);
        EXPECT_EQ(Read32(kSmStart), c.startWord);
        EXPECT_EQ(Read32(kSbBufOffset), c.bufOffset);
        EXPECT_EQ(rig.fpga().StateMachine().Status(), 0u);
    }
}

TEST_F(NANDAPIStreamerTest, StartOpRunsTheOperationOnThePageAtTheOffset) {
    Ready(Board(), 8);
    const std::vector<u8> page = Pattern(2176, 3);
    // The page is written straight into the RAM, so no load from the host is involved.
    platform::WriteBlock(kStreamRam + 0x1400, page.data(), page.size());
    u32 addr[5];
    Address(kRows, addr);
    rig.api->SM_SetNandAddr(addr, false);

    rig.api->SB_StartOp(AlgorithmTypes::PROGRAM, 2176, 0x1400, false, true, false);
    EXPECT_EQ(rig.api->SM_ProgData_GetResult(), 0);
    EXPECT_EQ(rig.fpga().Counters().smPrograms, 1u);
    EXPECT_EQ(rig.fpga().Counters().smCompares, 0u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(Stored(i, kRows[i]), Words(page, 8)) << "socket " << i;

    // Only socket index 1 now differs from the RAM's page, so a compare that works per socket
    // gives the mask 0x2.
    Device(1).Faults().bitFlips.push_back({kRows[1] / 64, kRows[1] % 64, 7, 2});
    struct Case {
        const char* what;
        AlgorithmTypes::DEV_OP_E op;
        bool readFirst;
        u64 compares, pagesRead; // added by the operation
        std::optional<u8> result;
    };
    // The blank check also compares with the page in the RAM, not with 0xFF by itself: the devices
    // hold a pattern, yet only socket index 1 is flagged. A caller therefore has to provide the
    // blank page.
    const Case cases[] = {
        {"verify reading the page", AlgorithmTypes::VERIFY, true, 1, 1, u8(0x2)},
        {"blank check reading the page", AlgorithmTypes::BLANKCHECK, true, 1, 1, u8(0x2)},
        {"verify of what the devices put out", AlgorithmTypes::VERIFY, false, 1, 0, std::nullopt},
        {"blank check of what the devices put out", AlgorithmTypes::BLANKCHECK, false, 1, 0, std::nullopt},
        {"erase starts nothing", AlgorithmTypes::ERASE, true, 0, 0, std::nullopt},
        {"an ID check starts nothing", AlgorithmTypes::IDCHECK, true, 0, 0, std::nullopt},
        {"no operation starts nothing", AlgorithmTypes::NONE, false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u64 compares = rig.fpga().Counters().smCompares, reads = Device(0).Counters().pagesRead;
        rig.api->SB_StartOp(c.op, 2176, 0x1400, c.readFirst, true, false);
        EXPECT_EQ(rig.fpga().Counters().smCompares - compares, c.compares);
        EXPECT_EQ(Device(0).Counters().pagesRead - reads, c.pagesRead);
        EXPECT_EQ(rig.fpga().Counters().smPrograms, 1u);
        if (c.compares) {
            const u8 r = rig.api->SM_VerData_GetResult();
            if (c.result) {
                EXPECT_EQ(r, *c.result);
            }
        }
    }
}

TEST_F(NANDAPIStreamerTest, SixteenBitPagesFromTheSecondSlot) {
    Ready(Board(16), 16);
    const std::vector<u8> page = Pattern(2176, 5);
    platform::WriteBlock(kStreamRam + 0x2400, page.data(), page.size());
    u32 addr[5];
    Address(kRows, addr);
    // The address goes into the second slot because both starts below pass true for `second`.
    rig.api->SM_SetNandAddr(addr, true);
    rig.api->SB_StartOp(AlgorithmTypes::PROGRAM, 1088, 0x2400, false, true, true);
    EXPECT_EQ(rig.api->SM_ProgData_GetResult(), 0);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(Stored(i, kRows[i]), Words(page, 16)) << "socket " << i;
    rig.api->SB_StartOp(AlgorithmTypes::VERIFY, 1088, 0x2400, true, true, true);
    EXPECT_EQ(rig.api->SM_VerData_GetResult(), 0);
}

TEST_F(NANDAPIStreamerTest, StartOpWhileTheMachineIsBusyIsAnInternalError) {
    sim::ProgrammerSettings s = Board();
    s.fpga.smBusyPolls = 5;
    Ready(s, 8);
    u32 addr[5];
    Address(kRows, addr);
    rig.api->SM_SetNandAddr(addr, false);
    rig.api->SB_StartOp(AlgorithmTypes::PROGRAM, 2176, 0x100, false, true, false);
    // Count, offset and buffer all differ from the running operation, so any register the refused
    // call wrote would no longer match the checks below.
    ExpectReport(Raised([&] { rig.api->SB_StartOp(AlgorithmTypes::PROGRAM, 64, 0x2400, false, true, true); }),
                 32, "SB_StartOp: SM is busy!");
    EXPECT_EQ(Read32(kStreamLen1), 2176u) << "nothing of the refused operation written";
    EXPECT_EQ(Read32(kSmStart), 2176u);
    EXPECT_EQ(Read32(kSbBufOffset), 0x100u);
    EXPECT_EQ(rig.fpga().Counters().smPrograms, 1u);
    EXPECT_EQ(rig.api->SM_ProgData_GetResult(), 0);
}

// ---- copies out of the RAM -------------------------------------------------------------

TEST_F(NANDAPIStreamerTest, CopyWrapsInsideTheRam) {
    Build();
    // The words lie at the RAM's last four bytes and its first eight, so a copy of 8 bytes from
    // 0x47FC takes one word on each side of the end.
    Write32(kStreamRam + kRamSize - 4, 0x11223344);
    Write32(kStreamRam, 0x55667788);
    Write32(kStreamRam + 4, 0x99AABBCC);
    u8 dst[12] = {};
    rig.api->SB_CopyBRAMBuffer(dst, 8, kRamSize - 4, true);
    const u8 want[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(dst, dst + 12, want)) << "the second word from offset 0, nothing past nBytes";
    EXPECT_EQ(Read32(kStreamLen1), 8u);
    EXPECT_EQ(Read32(kStreamLen2), 8u);

    // An address beyond the RAM is taken modulo its size; without setLength the
    // lengths stay.
    rig.api->SB_CopyBRAMBuffer(dst, 4, kRamSize + 4, false);
    EXPECT_EQ(dst[0], 0x99);
    EXPECT_EQ(dst[3], 0xCC);
    EXPECT_EQ(Read32(kStreamLen1), 8u);

    struct Case {
        u32 nBytes, byteAddr;
        const char* message;
    };
    // The last case breaks both rules and shows that the size is checked before the address.
    const Case cases[] = {
        {6, 0, "assert failed: (nBytes%4)==0"},
        {8, 2, "assert failed: (byte_addr%4)==0"},
        {7, 1, "assert failed: (nBytes%4)==0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        u8 out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        ExpectReport(Raised([&] { rig.api->SB_CopyBRAMBuffer(out, c.nBytes, c.byteAddr, true); }), 32,
                     c.message);
        EXPECT_EQ(out[0], 0xEE) << "nothing copied";
        // The case asks for the lengths to be set, so the 8 left by the first copy shows that the
        // checks come before that write.
        EXPECT_EQ(Read32(kStreamLen1), 8u);
    }
}

} // namespace
