// Power-up and power-down of four sockets on the whole simulated programmer, driven as
// the host firmware drives a job: the module started and its handshake answered, then
// Initialize ("Skip Bad Blocks"), PowerUp and, after faults that arise during the job,
// PowerDown. The devices carry different factory bad blocks; the byte map, the order
// in which the scheme hears of them, the event log, the scheme's acceptance of each
// socket and every byte the devices see are checked exactly.
#include "DeviceRecords.h"
#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"
#include "badblock/BadBlockMgr.h"
#include "main/main.h"
#include "platform/ose.h"
#include "sim/Programmer.h"
#include "stdnand.h"
#include "support/EngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using sim::JobRunner;
using Step = JobRunner::Step;
using Strings = std::vector<std::string>;

constexpr u32 kBlocks = 2048;

std::string Cycle(char kind, unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%c%02X", kind, v);
    return b;
}

// What a device sees of the engine, written from the device's command set: the reset
// of a die (reset, then a read set-up of block 0 left in read mode) ...
void Reset(Strings& s) {
    for (const char* c : {"CFF", "C70", "C70", "C00", "A00", "A00", "A00", "A00", "A00", "C70", "C00"})
        s.push_back(c);
}
// ... the read-ID set-up ...
void ReadId(Strings& s) {
    s.push_back("C90");
    s.push_back("A00");
}
// ... and a scan of every block's two mark pages: spare byte 0, five address cycles.
void Scan(Strings& s) {
    Reset(s);
    for (u32 b = 0; b < kBlocks; ++b) {
        ReadId(s);
        for (u32 p = 0; p < 2; ++p) {
            const u32 row = b * 64 + p;
            s.push_back("C00");
            s.push_back("A00");
            s.push_back("A08");
            for (unsigned k = 0; k < 3; ++k)
                s.push_back(Cycle('A', (row >> (8 * k)) & 0xFF));
            s.push_back("C30");
            s.push_back("C70");
            s.push_back("C00");
        }
    }
    Reset(s);
}

Strings PowerUpCycles() {
    Strings s;
    Reset(s);
    for (int n = 0; n < 256; ++n)
        ReadId(s);
    Reset(s);
    Scan(s);
    Reset(s);
    return s;
}

Strings PowerDownCycles() {
    Strings s;
    Reset(s);
    Scan(s);
    return s;
}

std::map<u32, u8> NonZero(const u8* map) {
    std::map<u32, u8> m;
    for (u32 b = 0; b < kBlocks; ++b)
        if (map[b])
            m[b] = map[b];
    return m;
}

class PowerUpE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        LmResetForTest();
        sim::ProgrammerSettings settings; // standard FPGA
        auto faults = [&](unsigned s) -> sim::NandFaults& {
            return settings.sockets[s].dies[0].device.faults;
        };
        faults(0).factoryBadBlocks = {5, 100, 2000};
        faults(1).factoryBadBlocks = {100, 777};
        faults(1).markValue = 0x7F;
        // One more than "BB: max allowed" lets through.
        faults(3).factoryBadBlocks = {1, 2, 3, 1500};
        prog = std::make_unique<sim::Programmer>(settings);
        host().Params().SetValue("Bad block handling type", 1);
        host().Params().SetValue("BB: max allowed", 3);
        ASSERT_TRUE(prog->runner().Attach(LmStartModule())) << prog->runner().Error();
    }
    void TearDown() override {
        if (prog) {
            EXPECT_TRUE(prog->runner().Destroy()) << prog->runner().Error();
            EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
            EXPECT_EQ(host().MemoryProblems(), "");
            EXPECT_TRUE(host().LiveAllocations().empty());
        }
        taps.clear();
        prog.reset();
        LmResetForTest();
    }

    sim::Host& host() { return prog->host(); }
    StdNand& engine() { return *static_cast<StdNand*>(static_cast<FlashAlg*>(prog->runner().Algorithm())); }
    enginetest::BusTap& Tap(unsigned s) {
        taps.push_back(std::make_unique<enginetest::BusTap>(prog->device(s)));
        prog->fpga().AttachSocket(s, *taps.back());
        return *taps.back();
    }
    Strings EventsFrom(std::size_t from) {
        return Strings(host().EventLog().begin() + long(from), host().EventLog().end());
    }
    Strings Failures(std::size_t from) {
        Strings out;
        const auto& all = host().MisCompares();
        for (std::size_t k = from; k < all.size(); ++k) {
            char b[64];
            std::snprintf(b, sizeof b, "%u:0x%X:0x%X:0x%X", unsigned(all[k].op), unsigned(all[k].socketMask),
                          unsigned(all[k].address), unsigned(all[k].value));
            out.push_back(b);
        }
        return out;
    }

    std::unique_ptr<sim::Programmer> prog;
    std::vector<std::unique_ptr<enginetest::BusTap>> taps;
};

TEST_F(PowerUpE2ETest, FourSocketsPowerUpScanAndPowerDown) {
    JobRunner& runner = prog->runner();
    ASSERT_TRUE(runner.Run(Step::Initialize).Ok()) << runner.Run(Step::Initialize).Describe();
    StdNand& e = engine();
    auto& tap2 = Tap(2);
    auto& tap3 = Tap(3);

    // ---- Power up ----
    const std::size_t log = host().EventLog().size();
    ose::debug_clear();
    sim::StepMeter meter = prog->StartStep();
    const JobRunner::StepResult up = runner.Run(Step::PowerUp);
    const sim::StepReport cost = meter.Report();
    ASSERT_TRUE(up.Ok()) << up.Describe();
    std::cout << "[power up, 4 sockets x 2048 blocks]\n" << cost.Describe();
    // The scan reads a byte or two of each mark page: the bound counts those words, not
    // whole pages, so it stays below what the step took.
    EXPECT_GE(cost.OverBound(), 1.0);

    // The byte map: one bit per socket, as each device's marks say.
    EXPECT_EQ(NonZero(e.m_PrimaryBadBlockInfo_p),
              (std::map<u32, u8>{
                  {1, 0x8}, {2, 0x8}, {3, 0x8}, {5, 0x1}, {100, 0x3}, {777, 0x2}, {1500, 0x8}, {2000, 0x1}}));
    // The scheme heard of them in ascending block order, each socket's list in turn.
    BadBlockMgr& scheme = *e.m_bb_mgr_p;
    auto listed = [&](int s) {
        std::vector<u32> v;
        for (u32 k = 0; k < scheme.m_blk_bad_listed[s]; ++k)
            v.push_back(scheme.m_blk_bad_tbl[s][k].blk_num);
        return v;
    };
    EXPECT_EQ(listed(0), (std::vector<u32>{5, 100, 2000}));
    EXPECT_EQ(listed(1), (std::vector<u32>{100, 777}));
    EXPECT_EQ(listed(2), std::vector<u32>{});
    // Cut back to the limit once the socket is refused.
    EXPECT_EQ(listed(3), (std::vector<u32>{1, 2, 3}));
    EXPECT_EQ(scheme.m_blk_bad_found[3], 4u);

    // The lists in the event log, then "Skip Bad Blocks" refuses the socket over the
    // limit (host socket 1) and the host takes it out of the job.
    EXPECT_EQ(EventsFrom(log),
              (Strings{"Skt4 bad blocks= < 3> 5, 100, 2000,", "Skt3 bad blocks= < 2> 100, 777,",
                       "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 4> 1, 2, 3, 1500,",
                       "To many bad blocks on Skt1, need:5 blocks"}));
    EXPECT_EQ(Failures(0), Strings{"6:0x8:0x0:0x1"});
    EXPECT_EQ(host().ActiveMask(), 0x7);
    // Socket 3 places logical blocks over its good blocks only.
    u32 phys[4] = {}, dieBlock[4] = {};
    e.BlockNumTranslate(99, phys, dieBlock, nullptr);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{101, 99, 99, 102}));

    // The 0x7F marks are shown on the debug console, DUT numbered from 1; 0x00 is not.
    Strings readLines;
    for (const auto& l : ose::debug_lines())
        if (l.rfind("StdNand::BadBlockMemUpdate(): read", 0) == 0)
            readLines.push_back(l);
    EXPECT_EQ(readLines, (Strings{"StdNand::BadBlockMemUpdate(): read 0x7F on blk 100, page 0 on DUT2",
                                  "StdNand::BadBlockMemUpdate(): read 0x7F on blk 100, page 1 on DUT2",
                                  "StdNand::BadBlockMemUpdate(): read 0x7F on blk 777, page 0 on DUT2",
                                  "StdNand::BadBlockMemUpdate(): read 0x7F on blk 777, page 1 on DUT2"}));

    // Exactly what the devices saw: socket index 3 was taken out before the last reset.
    const Strings upCycles = PowerUpCycles();
    EXPECT_EQ(tap2.Written(), upCycles);
    EXPECT_EQ(tap3.Written(), Strings(upCycles.begin(), upCycles.end() - 11));
    for (unsigned s = 0; s < 4; ++s) {
        const sim::NandCounters& n = prog->device(s).Counters();
        EXPECT_EQ(n.pagesRead, 2u * kBlocks) << s;
        EXPECT_EQ(n.pagesProgrammed, 0u) << s;
        EXPECT_EQ(n.sequenceErrors, 0u) << s;
        EXPECT_EQ(n.addressErrors, 0u) << s;
        EXPECT_EQ(n.commandsWhileBusy, 0u) << s;
        EXPECT_EQ(n.dataWhileBusy, 0u) << s;
        EXPECT_EQ(n.unknownCommands, 0u) << s;
    }
    // Power and pins as the power-up left them.
    EXPECT_EQ(host().SupplyLevel(1), _parms.supply1);
    EXPECT_FALSE(host().WriteProtected());
    EXPECT_TRUE(host().DutSignalsOn());

    // ---- During the job: a block of socket index 2 goes bad, socket index 0 stops
    // answering ----
    prog->device(2).Faults().bitFlips.push_back({9, 0, 2048, 0});
    prog->device(0).SetPowered(false); // lost its supply: the bus floats high
    tap2.cycles.clear();

    const std::size_t downLog = host().EventLog().size();
    const std::size_t downFailures = host().MisCompares().size();
    const JobRunner::StepResult down = runner.Run(Step::PowerDown);
    ASSERT_TRUE(down.Ok()) << down.Describe();
    EXPECT_EQ(EventsFrom(downLog),
              (Strings{"StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 4, ",
                       "Inconsistent Bad Block Info: Block 9 was 0x0, now it's 0x4\n"}));
    EXPECT_EQ(Failures(downFailures), (Strings{"0:0x1:0x0:0x1", "6:0x4:0x0:0x0"}));
    EXPECT_EQ(tap2.Written(), PowerDownCycles());
    for (unsigned s = 1; s < 3; ++s) {
        const sim::NandCounters& n = prog->device(s).Counters();
        EXPECT_EQ(n.sequenceErrors, 0u) << s;
        EXPECT_EQ(n.commandsWhileBusy, 0u) << s;
        EXPECT_EQ(n.dataWhileBusy, 0u) << s;
    }
    // Everything off, the maps empty for the next job.
    EXPECT_TRUE(NonZero(e.m_PrimaryBadBlockInfo_p).empty());
    EXPECT_TRUE(NonZero(e.m_SecondaryBadBlockInfo_p).empty());
    EXPECT_EQ(host().SupplyLevel(1), 0);
    EXPECT_EQ(host().SupplyLevel(2), 0);
    EXPECT_EQ(host().SupplyLevel(3), 0);
    EXPECT_TRUE(host().WriteProtected());
    EXPECT_FALSE(host().DutSignalsOn());
}

// The host powers down after every job, also when Initialize was refused: early (no
// maps, no controller interface) or late (no die table yet).
TEST_F(PowerUpE2ETest, PowerDownAfterARefusedInitializeOnlySwitchesOff) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        if (variant == 1) {
            TearDown();
            SetUp();
        }
        if (variant == 0)
            host().Memory().FailMallocCall(host().Memory().MallocCalls() + 1);
        else
            host().Params().SetValue("Verify Level", 75);
        const auto results = prog->runner().RunJob({Step::Initialize, Step::PowerUp, Step::PowerDown});
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0].outcome, JobRunner::StepResult::Outcome::Aborted);
        EXPECT_EQ(results[1].outcome, JobRunner::StepResult::Outcome::Skipped);
        EXPECT_TRUE(results[2].Ok()) << results[2].Describe();
        EXPECT_TRUE(host().WriteProtected());
        EXPECT_FALSE(host().DutSignalsOn());
        EXPECT_EQ(host().SupplyLevel(3), 0);
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_EQ(prog->device(s).Counters().resets, 0u);
    }
}

// A scheme that keeps its own bad-block table on the devices, chosen by its id and
// read in its table style when the job asks for bad-block detection.
constexpr u32 kTableSchemeId = 0x7A;

bool QueryTableScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Scan Test Table", kTableSchemeId, "..\\ScanTestScheme",
                               scantest::ScanTestScheme::Construct);
}

class TableStyleE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        LmResetForTest();
        std::copy(BBQ_Ptrs, BBQ_Ptrs + BadBlockMgr::kMaxBBQEntries, m_savedTable);
        m_savedCount = iNumBBQEntries;
        ASSERT_GE(BadBlockMgr::AddBBScheme(QueryTableScheme), 0);
        scantest::ScanTestScheme::nextStyle = BadBlockMgr::BBMARK_TABLE;
        scantest::ScanTestScheme::nextTablePages = 1;
    }
    void TearDown() override {
        if (prog) {
            EXPECT_TRUE(prog->runner().Destroy()) << prog->runner().Error();
            EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
            EXPECT_TRUE(prog->host().LiveAllocations().empty());
        }
        prog.reset();
        scantest::ScanTestScheme::nextStyle = BadBlockMgr::BBMARK_DEFAULT;
        scantest::ScanTestScheme::nextTablePages = 0;
        std::copy(m_savedTable, m_savedTable + BadBlockMgr::kMaxBBQEntries, BBQ_Ptrs);
        iNumBBQEntries = m_savedCount;
        LmResetForTest();
    }

    std::unique_ptr<sim::Programmer> prog;

private:
    BadBlockMgr::BBQ_Ptr m_savedTable[BadBlockMgr::kMaxBBQEntries] = {};
    int m_savedCount = 0;
};

TEST_F(TableStyleE2ETest, RegisteredSchemeReadsItsTableAtPowerUp) {
    sim::ProgrammerSettings settings;
    // Factory marks the table does not list: the scheme's table decides.
    settings.sockets[0].dies[0].device.faults.factoryBadBlocks = {50};
    prog = std::make_unique<sim::Programmer>(settings);
    sim::Host& host = prog->host();
    host.Params().SetValue("Bad block handling type", kTableSchemeId);
    host.Params().SetValue("bad block detection", 1);
    const std::vector<std::vector<u16>> tables = {{7, 0, 9, 0, 0xFF, 0xFF}, {9, 0, 0xFF, 0xFF},
                                                   {0xFF, 0xFF}, {0xDC, 0x05, 0xFF, 0xFF}};
    for (unsigned s = 0; s < 4; ++s)
        prog->device(s).PresetPage(scantest::ScanTestScheme::kTableBlock, 0, tables[s]);
    JobRunner& runner = prog->runner();
    ASSERT_TRUE(runner.Attach(LmStartModule())) << runner.Error();

    const auto results = runner.RunJob({Step::Initialize, Step::PowerUp});
    for (const auto& r : results)
        ASSERT_TRUE(r.Ok()) << r.Describe();
    StdNand& e = *static_cast<StdNand*>(static_cast<FlashAlg*>(runner.Algorithm()));
    EXPECT_EQ(e.m_BBMarkStyle, u32(BadBlockMgr::BBMARK_TABLE));
    EXPECT_EQ(NonZero(e.m_PrimaryBadBlockInfo_p), (std::map<u32, u8>{{7, 0x1}, {9, 0x3}, {1500, 0x8}}));
    auto& scheme = static_cast<scantest::ScanTestScheme&>(*e.m_bb_mgr_p);
    EXPECT_EQ(scheme.tablePagesRead, 1);
    EXPECT_EQ(Strings(scheme.calls.begin(), scheme.calls.begin() + 3),
              (Strings{"BB_InitialHandleBBMark", "BB_GetBadBlockInfo", "GetBlocksToMarkBad"}));
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(prog->device(s).Counters().pagesRead, 1u) << s; // the table page, nothing else
        EXPECT_EQ(prog->device(s).Counters().sequenceErrors, 0u) << s;
    }
    EXPECT_TRUE(host.MisCompares().empty());
}

} // namespace
