// The controller interface's page state machine operations on the simulated
// programmer: pages programmed and compared through the page buffers and address
// slots, the results and their poll limits, the per-sector bit errors from the
// records, and the self tests' allocation.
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
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ctlpages;
using platform::Read32;
using platform::Write32;
using sim::kFpgaBase;

const char kFile[] = "..\\NANDAPI";

constexpr u32 kCtrl = kFpgaBase + 0x80;
constexpr u32 kRecords = kFpgaBase + 0x16000;

constexpr Rows kErased = {7, 8, 9, 10};

unsigned DebugLinesStartingWith(const std::string& prefix) {
    unsigned n = 0;
    for (const std::string& l : ose::debug_lines())
        if (l.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

bool HasDebugLine(const std::string& line) {
    auto lines = ose::debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class NANDAPIStateMachineTest : public ::testing::Test {
protected:
    // The controller set up as the engine does it, in legacy mode with every socket
    // selected, and the state machine switched onto the bus.
    void Ready(const sim::ProgrammerSettings& s, unsigned width = 8, bool defaults = true) {
        m_width = width;
        rig.Build(s);
        rig.Start(true);
        if (defaults)
            rig.api->SetFPGADefaults();
        NAND_API_PARMS p = {PageWords(), 5, width, 0, true, 0};
        rig.api->SM_InitNandParameters(&p);
        rig.api->SM_SetSwitchMask(2, 1);
        ose::debug_clear();
    }
    u32 PageWords() const { return m_width == 16 ? 1088 : 2176; }
    u32 PageBytes() const { return 2176; }
    sim::NandDevice& Device(unsigned i) { return rig.prog->device(i); }
    std::vector<u16> Stored(unsigned i, u32 row) { return Device(i).ReadPage(row / 64, row % 64); }
    void Flip(unsigned socket, u32 row, u32 column, unsigned bit) {
        Device(socket).Faults().bitFlips.push_back({row / 64, row % 64, column, bit});
    }

    void StartProgram(const Rows& rows, const std::vector<u8>& data, bool second = false) {
        u32 addr[5];
        Address(rows, addr);
        rig.api->SM_SetNandAddr(addr, second);
        rig.api->CopyData2BRAM(data.data(), second, u32(data.size()));
        rig.api->SM_DataWriteBuff8(PageWords(), second);
    }
    void StartCompare(const Rows& rows, const std::vector<u8>& data, bool readFirst = true,
                      bool second = false) {
        u32 addr[5];
        Address(rows, addr);
        rig.api->SM_SetNandAddr(addr, second);
        rig.api->CopyData2BRAM(data.data(), second, u32(data.size()));
        EXPECT_EQ(rig.api->SM_DataCompareBuff8(PageWords(), second, readFirst), 0);
    }
    u8 Program(const Rows& rows, const std::vector<u8>& data, bool second = false) {
        StartProgram(rows, data, second);
        return rig.api->SM_ProgData_GetResult();
    }
    u8 Compare(const Rows& rows, const std::vector<u8>& data, bool readFirst = true) {
        StartCompare(rows, data, readFirst);
        return rig.api->SM_VerData_GetResult();
    }
    u32 SmStatus() { return rig.fpga().StateMachine().Peek(0x80) & 0xFF; }

    unsigned m_width = 8;
    ControllerRig rig;
};

// ---- programs and compares ----------------------------------------------------------

TEST_F(NANDAPIStateMachineTest, PagesGoThroughTheStateMachineOnEverySocket) {
    Ready(Board(0xF116, 5));
    // The machine takes the data lines and the strobes, the streamer's multiplexer and
    // the data input.
    EXPECT_EQ(Read32(kFpgaBase + 0x90), 0xFFu);
    EXPECT_EQ(Read32(kFpgaBase + 0x94), 0xF0u);
    EXPECT_EQ(Read32(kFpgaBase + 0x98), 0u);
    EXPECT_EQ(Read32(kCtrl) & 0x20000, 0x20000u);
    EXPECT_EQ(Read32(sim::kStreamCtrl) >> 30, 2u);

    const std::vector<u8> data = Pattern(PageBytes(), 1);
    EXPECT_EQ(Program(kRows, data), 0);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(Stored(i, kRows[i]), Words(data, 8)) << "socket " << i;
        EXPECT_EQ(Device(i).Counters().sequenceErrors, 0u);
    }
    EXPECT_EQ(Compare(kRows, data), 0);
    EXPECT_EQ(rig.fpga().Counters().smPrograms, 1u);

    // Differences on sockets 1 and 3 come back as their bits, and their counts stay
    // for the bit-error query.
    Flip(1, kRows[1], 4, 0);
    Flip(3, kRows[3], 2000, 5);
    Flip(3, kRows[3], 2001, 5);
    EXPECT_EQ(Compare(kRows, data), 0xA);
    EXPECT_EQ(rig.api->SM_VerData_GetResult(), 0) << "nothing pending: a result is collected once";
    EXPECT_EQ(rig.api->GetBitErrStatus(nullptr, 2048), (1u << 8) | (2u << 24));

    // Without the read the machine compares what the devices put out: nothing new is
    // read from the array.
    const auto reads = Device(0).Counters().pagesRead;
    EXPECT_EQ(Compare(kRows, data, false), 0xF) << "the devices are past the page's end";
    EXPECT_EQ(Device(0).Counters().pagesRead, reads);

    // Verify after programming: a page that reads back different fails its program.
    rig.api->SM_SetInterleavedVerify(true);
    EXPECT_EQ(Read32(kFpgaBase + 0x84), 0x335u);
    const Rows fresh = {200, 201, 202, 203};
    Flip(2, fresh[2], 100, 1);
    EXPECT_EQ(Program(fresh, data), 0x44);
    EXPECT_TRUE(HasDebugLine("ProgData_GetResult: DUT timeout, mask 0x4"));
    EXPECT_EQ(SmStatus(), 0u) << "reset after the failure";
    rig.api->SM_SetInterleavedVerify(false);
    EXPECT_EQ(Read32(kFpgaBase + 0x84), 0x315u);
}

// Where each family takes the two pages of a pair, and the start words that say so.
TEST_F(NANDAPIStateMachineTest, TwoPageBuffersOnEveryFamily) {
    struct Case {
        const char* what;
        u16 version;
        u8 revision;
        unsigned width;
        u32 secondBuffer;             // where CopyData2BRAM puts the second page
        u32 secondStart;              // the start word's bits above the count
        std::optional<u32> bufOffset; // streaming: the offset written with the second page
    };
    const Case cases[] = {
        {"one buffer, x8", 0xF110, 3, 8, kFpgaBase + 0x11000, 0x30000000, std::nullopt},
        {"one buffer, x16", 0xF111, 3, 16, kFpgaBase + 0x11000, 0x28000000, std::nullopt},
        {"two buffers, x8", 0xF111, 4, 8, kFpgaBase + 0x14000, 0x60000000, std::nullopt},
        {"two buffers, x16", 0xF116, 5, 16, kFpgaBase + 0x14000, 0x30000000, std::nullopt},
        // A streaming FPGA's revision is its own: the accelerated revision reads 0.
        {"streaming, x8", 0xF117, 1, 8, kFpgaBase + 0x1A400, 0x30000000, 0x2400},
        {"streaming, x16", 0xF112, 2, 16, kFpgaBase + 0x1A400, 0x28000000, 0x1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ready(Board(c.version, c.revision, c.width), c.width);
        const std::vector<u8> first = Pattern(PageBytes(), 2), second = Pattern(PageBytes(), 3);
        const Rows secondRows = {300, 301, 302, 303};

        // Both pages are placed before either runs, as the engine prepares the next page
        // while the machine works on the last one.
        u32 addr[5];
        Address(kRows, addr);
        rig.api->SM_SetNandAddr(addr, false);
        rig.api->CopyData2BRAM(first.data(), false, PageBytes());
        Address(secondRows, addr);
        rig.api->SM_SetNandAddr(addr, true);
        rig.api->CopyData2BRAM(second.data(), true, PageBytes());
        std::vector<u8> placed(PageBytes());
        platform::ReadBlock(c.secondBuffer, placed.data(), placed.size());
        EXPECT_EQ(placed, second);
        EXPECT_EQ(Read32(kFpgaBase + 0x12000 + 0x20 + 8), addr[2]);

        rig.api->SM_DataWriteBuff8(PageWords(), false);
        EXPECT_EQ(Read32(kFpgaBase + 0x88), PageWords());
        if (c.bufOffset) {
            EXPECT_EQ(Read32(kFpgaBase + 0xB0), 0u);
        }
        EXPECT_EQ(rig.api->SM_ProgData_GetResult(), 0);
        rig.api->SM_DataWriteBuff8(PageWords(), true);
        EXPECT_EQ(Read32(kFpgaBase + 0x88), c.secondStart | PageWords());
        if (c.bufOffset) {
            EXPECT_EQ(Read32(kFpgaBase + 0xB0), *c.bufOffset);
        }
        EXPECT_EQ(rig.api->SM_ProgData_GetResult(), 0);
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(Stored(i, kRows[i]), Words(first, c.width)) << "socket " << i;
            EXPECT_EQ(Stored(i, secondRows[i]), Words(second, c.width)) << "socket " << i;
        }
    }
}

TEST_F(NANDAPIStateMachineTest, CopyGivesTheBufferWholeWordsAndNoMoreThanItHas) {
    Ready(Board(0xF116, 5));
    Write32(kFpgaBase + 0x10000 + 4, 0x11111111);
    Write32(kFpgaBase + 0x10000 + 8, 0x22222222);
    const u8 data[6] = {1, 2, 3, 4, 5, 6};
    rig.api->CopyData2BRAM(data, false, 6);
    EXPECT_EQ(Read32(kFpgaBase + 0x10000), 0x01020304u);
    EXPECT_EQ(Read32(kFpgaBase + 0x10000 + 4), 0x0506FFFFu) << "rounded up, filled with erased bytes";
    EXPECT_EQ(Read32(kFpgaBase + 0x10000 + 8), 0x22222222u);
}

// ---- results and their poll limits ---------------------------------------------------

TEST_F(NANDAPIStateMachineTest, ResultsAndPollLimits) {
    struct Op {
        bool program;
        u8 result;
        const char* line; // the debug line the result gives, if any
        u64 reads;        // register reads while waiting for the result
    };
    struct Case {
        const char* what;
        std::function<void(sim::FpgaSettings&)> fault;
        bool defaults; // false: a broken control register the defaults' check would refuse
        std::vector<Op> ops;
    };
    const Case cases[] = {
        {"a good machine, a difference on socket 2",
         {},
         true,
         {{true, 0, nullptr, 2}, {false, 0x4, nullptr, 3}}},
        {"the machine hangs",
         [](sim::FpgaSettings& s) { s.smFaults.hangs = true; },
         true,
         {{true, 0xFF, "ProgData_GetResult: SM timeout", 1000000 + 2},
          {false, 0xFF, "VerData_GetResult: SM timeout", 100000 + 4}}},
        {"it hangs with sockets 0 and 1 timed out (0x31): the machine's timeout wins",
         [](sim::FpgaSettings& s) {
             s.smFaults.hangs = true;
             s.smFaults.timeoutSockets = 0x3;
         },
         true,
         {{true, 0xFF, "ProgData_GetResult: SM timeout", 1000000 + 2}}},
        {"socket 1 timed out (0x20)",
         [](sim::FpgaSettings& s) { s.smFaults.timeoutSockets = 0x2; },
         true,
         {{true, 0x22, "ProgData_GetResult: DUT timeout, mask 0x2", 1000000 + 2},
          // The compare's own result (socket 2's difference) is ORed in.
          {false, 0x26, "VerData_GetResult: DUT timeout, mask 0x2", 100000 + 4}}},
        {"a status bit of no known meaning",
         [](sim::FpgaSettings& s) {
             s.stuckBits.push_back({kCtrl, 0, 0x2});
         },
         false,
         {{true, 0xFF, "ProgData_GetResult: unexpected failure ", 1000000 + 2},
          {false, 0xFF, "VerData_GetResult: unexpected failure ", 100000 + 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ProgrammerSettings s = Board(0xF116, 5);
        if (c.fault)
            c.fault(s.fpga);
        Ready(s, 8, c.defaults);
        Flip(2, kErased[2], 9, 3);
        for (const Op& op : c.ops) {
            SCOPED_TRACE(op.program ? "program" : "compare");
            ose::debug_clear();
            if (op.program)
                StartProgram(kRows, Pattern(PageBytes(), 4));
            else
                StartCompare(kErased, std::vector<u8>(PageBytes(), 0xFF));
            const u64 before = rig.fpga().Counters().registerReads;
            const u8 r = op.program ? rig.api->SM_ProgData_GetResult() : rig.api->SM_VerData_GetResult();
            EXPECT_EQ(r, op.result);
            EXPECT_EQ(rig.fpga().Counters().registerReads - before, op.reads);
            if (op.line)
                EXPECT_EQ(ose::debug_lines(), std::vector<std::string>{op.line});
            else
                EXPECT_TRUE(ose::debug_lines().empty());
            EXPECT_EQ(SmStatus(), 0u) << "a failed operation leaves the machine reset";
        }
        // The stuck status bit would fail the state-machine clear of the object's
        // restore, which a destructor cannot report: leave the machine out of it.
        if (!c.defaults)
            rig.api->m_bSpeedUp = false;
    }
}

// The restore reports a machine that does not come out of its reset; the destructor
// runs the same restore without a report, since nothing may leave a destructor.
TEST_F(NANDAPIStateMachineTest, ABrokenMachineIsReportedByTheRestoreButNotByTheDestructor) {
    sim::ProgrammerSettings s = Board(0xF116, 5);
    s.fpga.stuckBits.push_back({kCtrl, 0, 0x2});
    Ready(s, 8, false);
    const auto raised = Raised([&] { rig.api->RestoreHWDefaults(); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->code, 32u);
    EXPECT_EQ(raised->file, kFile);
    EXPECT_EQ(raised->message, "Clear: SM reset failed");
    EXPECT_FALSE(rig.api->SM_ClearQuiet());
    ASSERT_TRUE(rig.api->SpeedUpInstalled());
    EXPECT_FALSE(rig.Release());
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

TEST_F(NANDAPIStateMachineTest, CompareResultAboveAByteIsAnInternalError) {
    sim::ProgrammerSettings s = Board(0xF116, 5);
    s.fpga.smFaults.compareResultExtra = 0x100;
    Ready(s);
    Flip(0, kErased[0], 0, 0);
    StartCompare(kErased, std::vector<u8>(PageBytes(), 0xFF));
    auto raised = Raised([&] { rig.api->SM_VerData_GetResult(); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->code, 32u);
    EXPECT_EQ(raised->file, kFile);
    EXPECT_EQ(raised->message, "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_EQ(ose::debug_lines(), std::vector<std::string>{"VerData_GetResult: SM_COMP_Q_REG return 0x101"});
}

// ---- bit errors per sector -----------------------------------------------------------

TEST_F(NANDAPIStateMachineTest, BitErrorsPerSectorFromTheRecords) {
    Ready(Board(0xF116, 5));
    struct Flip3 {
        unsigned socket;
        u32 column;
        unsigned bit;
    };
    struct Count {
        unsigned sector, socket;
        u8 n;
    };
    struct Case {
        const char* what;
        u8 structure;
        u8 perSector; // "Error bits allowed per sector"
        u16 activeSockets;
        bool table; // a table is passed
        std::vector<Flip3> flips;
        u32 value;
        std::vector<Count> counts; // every other entry stays 0
        unsigned records;          // records read
    };
    const std::vector<Flip3> spread = {{0, 5, 0}, {0, 600, 1}, {0, 2068, 7}, {2, 1000, 1}, {2, 1000, 2}};
    const Case cases[] = {
        {"528-byte sectors over main and spare",
         0,
         4,
         0xF,
         true,
         spread,
         3 | (2u << 16),
         {{0, 0, 1}, {1, 0, 1}, {3, 0, 1}, {1, 2, 2}},
         4},
        {"512 + 16: spare byte 20 belongs to sector 1",
         1,
         4,
         0xF,
         true,
         spread,
         3 | (2u << 16),
         {{0, 0, 1}, {1, 0, 2}, {1, 2, 2}},
         4},
        {"an inactive socket counts nothing",
         1,
         4,
         0x1,
         true,
         spread,
         3 | (2u << 16),
         {{0, 0, 1}, {1, 0, 2}},
         4},
        {"a socket inactive now stops the walk early",
         0,
         4,
         0x4,
         true,
         spread,
         3 | (2u << 16),
         {{1, 2, 2}},
         3},
        {"per-sector counting off", 0, 0, 0xF, true, spread, 3 | (2u << 16), {}, 0},
        {"no table", 0, 4, 0xF, false, spread, 3 | (2u << 16), {}, 0},
        {"no bit errors", 0, 4, 0xF, true, {}, 0, {}, 0},
    };
    const std::vector<u8> erased(PageBytes(), 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned i = 0; i < 4; ++i)
            Device(i).Faults().bitFlips.clear();
        for (const Flip3& f : c.flips)
            Flip(f.socket, kErased[f.socket], f.column, f.bit);
        rig.fpga().SetRegisterValue(sim::Fpga::kRegDut, 0xF000);
        ASSERT_EQ(Compare(kErased, erased) != 0, !c.flips.empty());
        rig.api->m_bySectorStructure = c.structure;
        rig.api->m_ErrBitsPerSector = c.perSector;
        rig.fpga().SetRegisterValue(sim::Fpga::kRegDut, u32(c.activeSockets) << 12);
        ose::debug_clear();
        u8 counts[SM_MAX_ERR_SECTORS][4] = {};
        EXPECT_EQ(rig.api->GetBitErrStatus(c.table ? counts : nullptr, 2048), c.value);
        u8 want[SM_MAX_ERR_SECTORS][4] = {};
        for (const Count& n : c.counts)
            want[n.sector][n.socket] = n.n;
        EXPECT_EQ(std::memcmp(counts, want, sizeof counts), 0);
        EXPECT_EQ(DebugLinesStartingWith("ErrBRecord = 0x"), c.records);
        EXPECT_EQ(HasDebugLine("dwErrBRegValue = 0x" +
                               [&] {
                                   char hex[16];
                                   std::snprintf(hex, sizeof hex, "%X", unsigned(c.value));
                                   return std::string(hex);
                               }()),
                  c.records != 0);
    }
}

TEST_F(NANDAPIStateMachineTest, AtMost255RecordsAreWalked) {
    Ready(Board(0xF117, 2));
    // 300 single-bit errors on each of sockets 0 and 1: counts 255 each, and the
    // record memory's first 255 records carry only socket 0's.
    for (u32 k = 0; k < 300; ++k) {
        Flip(0, kErased[0], k, 0);
        Flip(1, kErased[1], 300 + k, 0);
    }
    ASSERT_EQ(Compare(kErased, std::vector<u8>(PageBytes(), 0xFF)), 0x3);
    rig.api->m_ErrBitsPerSector = 8;
    rig.api->m_bySectorStructure = 0;
    ose::debug_clear();
    u8 counts[SM_MAX_ERR_SECTORS][4] = {};
    EXPECT_EQ(rig.api->GetBitErrStatus(counts, 2048), 0xFFFFu);
    EXPECT_EQ(DebugLinesStartingWith("ErrBRecord = 0x"), 255u);
    EXPECT_EQ(counts[0][0], 255) << "a 256th record would have wrapped it";
    EXPECT_EQ(counts[0][1], 0);
}

// A sector beyond the caller's table (a record the FPGA got wrong, or a main area the
// caller gave too small) is refused before anything is written there.
TEST_F(NANDAPIStateMachineTest, SectorBeyondTheTableIsRefused) {
    struct Case {
        const char* what;
        u8 structure;
        u16 mainBytes;
        std::optional<u32> record; // written over the FPGA's first record
        const char* message;
    };
    const Case cases[] = {
        {"a record far past the page", 0, 2048, (9216u << 16) | 0x1,
         "GetBitErrStatus: sector 17 of record 0x24000001 out of range"},
        {"spare bytes past sixteen spare sectors", 1, 512, std::nullopt,
         "GetBitErrStatus: sector 97 of record 0x8140001 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ready(Board(0xF116, 5));
        Flip(0, kErased[0], 2068, 0);
        ASSERT_EQ(Compare(kErased, std::vector<u8>(PageBytes(), 0xFF)), 0x1);
        if (c.record)
            Write32(kRecords, *c.record);
        rig.api->m_ErrBitsPerSector = 2;
        rig.api->m_bySectorStructure = c.structure;
        // Guard rows behind the table the operation is entitled to.
        u8 counts[SM_MAX_ERR_SECTORS + 4][4] = {};
        auto raised = Raised([&] { rig.api->GetBitErrStatus(counts, c.mainBytes); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->code, 32u);
        EXPECT_EQ(raised->file, kFile);
        EXPECT_EQ(raised->message, c.message);
        u8 zero[SM_MAX_ERR_SECTORS + 4][4] = {};
        EXPECT_EQ(std::memcmp(counts, zero, sizeof counts), 0);
    }
}

// On a 16-bit bus a spare-area position is the record's word in bytes past the main
// area, as for main-area positions.
TEST_F(NANDAPIStateMachineTest, SixteenBitSpareSectors) {
    Ready(Board(0xF116, 5, 16), 16);
    Flip(3, kErased[3], 1024 + 10, 9); // spare bytes 20 and 21
    Flip(3, kErased[3], 300, 9);       // main byte 600
    ASSERT_EQ(Compare(kErased, std::vector<u8>(PageBytes(), 0xFF)), 0x8);
    rig.api->m_ErrBitsPerSector = 2;
    rig.api->m_bySectorStructure = 1;
    u8 counts[SM_MAX_ERR_SECTORS][4] = {};
    EXPECT_EQ(rig.api->GetBitErrStatus(counts, 2048), 2u << 24);
    EXPECT_EQ(counts[1][3], 2);
}

TEST_F(NANDAPIStateMachineTest, WithoutRecordsOnlyTheCounts) {
    Ready(Board(0xF111, 6));
    Flip(1, kErased[1], 3, 3);
    ASSERT_EQ(Compare(kErased, std::vector<u8>(PageBytes(), 0xFF)), 0x2);
    rig.api->m_ErrBitsPerSector = 2; // as if it had been allowed
    u8 counts[SM_MAX_ERR_SECTORS][4] = {};
    EXPECT_EQ(rig.api->GetBitErrStatus(counts, 2048), 1u << 8);
    u8 zero[SM_MAX_ERR_SECTORS][4] = {};
    EXPECT_EQ(std::memcmp(counts, zero, sizeof counts), 0);
}

// ---- self tests ----------------------------------------------------------------------

TEST_F(NANDAPIStateMachineTest, BlockRamTestWithoutItsBufferIsRefused) {
    sim::ProgrammerSettings s = Board(0xF116, 5);
    rig.Build(s);
    rig.host().Memory().FailMallocCall(1);
    auto raised = rig.Init(false);
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->code, 553u);
    EXPECT_EQ(raised->file, kFile);
    EXPECT_EQ(raised->message, "FPGATest_BRAM: no memory");
    EXPECT_TRUE(HasDebugLine("FPGATest_BRAM"));
    EXPECT_EQ(rig.host().MemoryProblems(), "");
}

} // namespace
