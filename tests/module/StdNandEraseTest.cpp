// The erase job step on the simulated programmer: one block's erase cycle by cycle and
// its failure reports, the whole-device erase with the host's selection and the bad
// blocks kept from the erase of their sockets, the erase through the scheme's
// translation, and at the end the module on the whole programmer erasing and blank
// checking four sockets with their factory bad blocks.
#include "support/EngineRig.h"
#include "support/MarkTestScheme.h"

#include "main/main.h"
#include "platform/ose.h"
#include "sim/Programmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using enginetest::EngineRig;
using enginetest::Faults;
using enginetest::SmallDevice;
using Strings = std::vector<std::string>;
using enginetest::DutStates;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kBlocks = 64;
constexpr u32 kDataPage = 3;

// What a device sees of the die reset that ends each erased block.
Strings DieReset() {
    return {"CFF", "C70", "C70", "C00", "A00", "A00", "A00", "A00", "A00", "C70", "C00"};
}

// Page kDataPage of every block of every socket holds data, so an erase shows.
void FillDevices(EngineRig& rig) {
    const std::vector<u16> data = {0x00, 0x11, 0x22};
    for (unsigned s = 0; s < 4; ++s)
        for (u32 b = 0; b < kBlocks; ++b)
            rig.device(s).PresetPage(b, kDataPage, data);
}

bool Erased(EngineRig& rig, unsigned s, u32 block) {
    return rig.device(s).Word(block, kDataPage, 0) == 0xFF;
}

std::vector<u32> ErasedBlocks(EngineRig& rig, unsigned s) {
    std::vector<u32> out;
    for (u32 b = 0; b < kBlocks; ++b)
        if (Erased(rig, s, b))
            out.push_back(b);
    return out;
}

std::vector<u32> AllBlocksBut(std::vector<u32> skip) {
    std::vector<u32> out;
    for (u32 b = 0; b < kBlocks; ++b)
        if (std::find(skip.begin(), skip.end(), b) == skip.end())
            out.push_back(b);
    return out;
}

class EraseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SmallDevice(rig, kBlocks);
        rig.makeScheme = &marktest::MarkTestScheme::Make;
    }
    void Build() {
        rig.Build();
        rig.Power();
        e = rig.e;
        scheme = static_cast<marktest::MarkTestScheme*>(rig.scheme);
        e->m_BBMType = 1; // a scheme that keeps the factory marks
    }
    // The bad-block byte map as a power-up scan would have left it.
    void MarkBad(u32 block, u8 sockets) { e->m_PrimaryBadBlockInfo_p[block] = sockets; }
    u32 EraseOne(u32 block) {
        u32 dieBlk[4] = {block, block, block, block};
        u32 phys[4] = {block, block, block, block};
        return e->EraseBlock(block, dieBlk, phys);
    }

    EngineRig rig;
    StdNand* e = nullptr;
    marktest::MarkTestScheme* scheme = nullptr;
};

// ---- One block ----

struct OneEraseCase {
    const char* name;
    u32 seqFlags, algFlags;
    Strings after; // what follows the erase: the die reset, or nothing
};

void PrintTo(const OneEraseCase& c, std::ostream* os) {
    *os << c.name;
}

class OneEraseTest : public EraseTest, public ::testing::WithParamInterface<OneEraseCase> {};

TEST_P(OneEraseTest, ErasesWithTheRowAloneAndOneStatusCommand) {
    const OneEraseCase& c = GetParam();
    rig.parms.seq_flags = c.seqFlags;
    rig.parms.alg_flags = c.algFlags;
    Build();
    FillDevices(rig);
    auto& tap = rig.Tap(1);
    ASSERT_EQ(EraseOne(5), 0u);

    // Ready wait, 0x60 and the three row bytes of block 5 (row 320), 0xD0, then the
    // status command once for all the status reads.
    Strings want = {"C70", "C60", "A40", "A01", "A00", "CD0", "C70"};
    want.insert(want.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(tap.Written(), want);
    // The device was busy for its erase polls; every status read after the confirm is
    // a read of the data port, nothing is written in between.
    auto at = std::find(tap.cycles.begin(), tap.cycles.end(), "CD0") + 2;
    u32 reads = 0;
    for (; at != tap.cycles.end() && *at == "R"; ++at)
        ++reads;
    EXPECT_EQ(reads, rig.settings.sockets[1].dies[0].device.busyPolls.erase + 1);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(ErasedBlocks(rig, s), std::vector<u32>{5}) << s;
        EXPECT_EQ(rig.device(s).Counters().sequenceErrors, 0u) << s;
    }
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

INSTANTIATE_TEST_SUITE_P(Flags, OneEraseTest,
                         ::testing::Values(OneEraseCase{"Plain", 0, 0, DieReset()},
                                           // The erase's status command is not repeated; the
                                           // reset's own wait does repeat it.
                                           OneEraseCase{"StatusCommandFlag",
                                                        0,
                                                        ALGF_STATUS_CMD,
                                                        {"CFF", "C70", "C70", "C70", "C70", "C00", "A00",
                                                         "A00", "A00", "A00", "A00", "C70", "C00"}},
                                           OneEraseCase{"NoDieReset", SEQF_ERASE_NO_DIE_RESET, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EraseFailCase {
    const char* name;
    Policy policy;
    u32 eraseTimeout;  // status reads allowed
    u32 busyPolls;     // how long socket 2's erase keeps it busy
    bool socket2Fails; // socket 2's erase fails
    Strings failures;
    u32 result;
    bool dieReset;
};

void PrintTo(const EraseFailCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseFailTest : public EraseTest, public ::testing::WithParamInterface<EraseFailCase> {};

TEST_P(EraseFailTest, ReportsTheSocketsAtTheBlock) {
    const EraseFailCase& c = GetParam();
    rig.parms.erase_timeout = c.eraseTimeout;
    rig.settings.sockets[2].dies[0].device.busyPolls.erase = c.busyPolls;
    if (c.socket2Fails)
        Faults(rig, 2).eraseFailBlocks = {7};
    Build();
    rig.host().SetMisComparePolicy(c.policy);
    auto& tap = rig.Tap(0);
    EXPECT_EQ(EraseOne(7), c.result);
    // Operation 2, the sockets' bits, block << 12, and the compare value read back.
    EXPECT_EQ(rig.Failures(), c.failures);
    const auto& w = tap.Written();
    EXPECT_EQ(std::count(w.begin(), w.end(), "CFF"), c.dieReset ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseFailTest,
    ::testing::Values(
        EraseFailCase{
            "FailedStatusEndsTheStep", Policy::FailStep, 30000, 5, true, {"2:0x4:0x7000:0xC0"}, 10, false},
        EraseFailCase{
            "HostLetsTheOthersGoOn", Policy::Continue, 30000, 5, true, {"2:0x4:0x7000:0xC0"}, 0, true},
        // Still busy after the allowed reads.
        EraseFailCase{"StillBusy", Policy::FailStep, 7, 10, false, {"2:0x4:0x7000:0xC0"}, 10, false},
        // No allowance still reads the status once: every socket is still busy then.
        EraseFailCase{"NoTimeoutReadsOnce", Policy::FailStep, 0, 5, false, {"2:0xF:0x7000:0xC0"}, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EraseTest, SocketNotReadyForTheCommandIsAReadFailure) {
    Faults(rig, 3).neverReady = true;
    Build();
    rig.host().SetMisComparePolicy(Policy::FailStep);
    auto& tap = rig.Tap(0);
    EXPECT_EQ(EraseOne(9), 10u);
    EXPECT_EQ(rig.Failures(), Strings{"6:0x8:0x9000:0x0"});
    // Nothing but the ready wait reached the devices.
    EXPECT_EQ(tap.Written(), Strings{"C70"});
}

// ---- The whole device ----

struct FullEraseCase {
    const char* name;
    u32 bbmType;
    bool marksErasable;
    Strings dutStates;
    bool marksKept;
};

void PrintTo(const FullEraseCase& c, std::ostream* os) {
    *os << c.name;
}

class FullEraseTest : public EraseTest, public ::testing::WithParamInterface<FullEraseCase> {};

TEST_P(FullEraseTest, ErasesEveryBlockAndKeepsTheBadBlocksOfTheirSockets) {
    const FullEraseCase& c = GetParam();
    Faults(rig, 1).factoryBadBlocks = {9};
    Faults(rig, 3).factoryBadBlocks = {9, 20};
    for (unsigned s = 0; s < 4; ++s)
        Faults(rig, s).factoryMarksErasable = c.marksErasable;
    Build();
    e->m_BBMType = c.bbmType;
    MarkBad(9, 0xA);
    MarkBad(20, 0x8);
    FillDevices(rig);
    ose::debug_clear();
    ASSERT_EQ(e->Erase(), 0u);

    EXPECT_EQ(ErasedBlocks(rig, 0), AllBlocksBut({}));
    EXPECT_EQ(ErasedBlocks(rig, 2), AllBlocksBut({}));
    if (c.marksKept) {
        EXPECT_EQ(ErasedBlocks(rig, 1), AllBlocksBut({9}));
        EXPECT_EQ(ErasedBlocks(rig, 3), AllBlocksBut({9, 20}));
        EXPECT_EQ(rig.device(3).Word(20, 0, 2048), 0x00);
        EXPECT_EQ(rig.device(1).Word(9, 1, 2048), 0x00);
    } else {
        // "None" erases them: every page is gone, marks and all.
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_EQ(rig.device(s).PagesHeld(), 0u) << s;
    }
    EXPECT_EQ(DutStates(rig.host()), c.dutStates);
    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    const auto lines = ose::debug_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::EraseFullDevice()"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, FullEraseTest,
    ::testing::Values(
        // Host socket 4 - index: out for the block, back after it.
        FullEraseCase{"KeepsMarks", 1, false, {"out:3", "out:1", "in:3", "in:1", "out:1", "in:1"}, true},
        FullEraseCase{"NoneErasesBadBlocks", 0, true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EraseTest, HostSelectionCountsOnlyInsideTheProgramArea) {
    Build();
    scheme->progBlocks = 32;
    rig.host().Selection().Preset(SELECT_MAP_ERASE, 3, false);
    rig.host().Selection().Preset(SELECT_MAP_ERASE, 40, false);
    FillDevices(rig);
    ASSERT_EQ(e->Erase(), 0u);
    // Block 40 lies above the scheme's program area: erased without asking.
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(ErasedBlocks(rig, s), AllBlocksBut({3})) << s;
}

TEST_F(EraseTest, BlockOffsetShiftsTheSelectionLookup) {
    rig.params.block_offset = 100;
    Build();
    rig.host().Selection().Preset(SELECT_MAP_ERASE, 105, false);
    FillDevices(rig);
    ASSERT_EQ(e->Erase(), 0u);
    EXPECT_EQ(ErasedBlocks(rig, 2), AllBlocksBut({5}));
}

TEST_F(EraseTest, SocketTheHostTookOutIsLeftAlone) {
    Build();
    MarkBad(12, 0x3);
    rig.host().DutStateSet(DUT_STATE_DISABLED, 3); // socket index 1
    const std::size_t before = rig.host().DutStateCalls().size();
    FillDevices(rig);
    ASSERT_EQ(e->Erase(), 0u);
    const Strings calls = DutStates(rig.host());
    EXPECT_EQ(Strings(calls.begin() + long(before), calls.end()), (Strings{"out:4", "in:4"}));
    EXPECT_EQ(rig.host().ActiveMask(), 0xD);
    // The socket out of the run saw nothing.
    EXPECT_TRUE(ErasedBlocks(rig, 1).empty());
    EXPECT_EQ(ErasedBlocks(rig, 0), AllBlocksBut({12}));
}

TEST_F(EraseTest, FailureBesideAProtectedBadBlockDoesNotEndTheStep) {
    Faults(rig, 2).eraseFailBlocks = {9, 30};
    Build();
    MarkBad(9, 0x2);
    rig.host().SetMisComparePolicy(Policy::FailStep);
    FillDevices(rig);
    EXPECT_EQ(e->Erase(), 10u);
    // Both failures reported; only the one at block 30 ended the step.
    EXPECT_EQ(rig.Failures(), (Strings{"2:0x4:0x9000:0xC0", "2:0x4:0x1E000:0xC0"}));
    EXPECT_TRUE(Erased(rig, 0, 29));
    EXPECT_FALSE(Erased(rig, 0, 31));
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
}

TEST_F(EraseTest, StopRequestEndsTheErase) {
    Build();
    FillDevices(rig);
    rig.host().StopAtCall(rig.host().SysEvtChkCalls() + 4);
    EXPECT_EQ(e->Erase(), 1u);
    EXPECT_EQ(ErasedBlocks(rig, 0), (std::vector<u32>{0, 1, 2}));
}

TEST_F(EraseTest, OneDeviceResetAtTheEndWithoutDieResets) {
    rig.parms.seq_flags = SEQF_ERASE_NO_DIE_RESET;
    Build();
    ASSERT_EQ(e->Erase(), 0u);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(rig.device(s).Counters().resets, 1u) << s;
        EXPECT_EQ(rig.device(s).Counters().blocksErased, kBlocks) << s;
    }
}

TEST_F(EraseTest, FailingResetAtTheEndFailsTheErase) {
    rig.parms.seq_flags = SEQF_ERASE_NO_DIE_RESET;
    rig.settings.sockets[0].dies[0].device.busyPolls.reset = 1000;
    Build();
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(e->Erase(), 10u);
    EXPECT_EQ(rig.Failures(), Strings{"6:0x1:0x0:0x0"});
}

TEST_F(EraseTest, EveryDieIsErased) {
    rig.parms.alg_flags |= 0x100 | SUBTRACT_STARTBLK;
    rig.dies = {NandDieInfo{0xDA, PIN_CE_ALT, 0, 31, {}}, NandDieInfo{0xDC, PIN_NAME_E(26), 32, 63, {}}};
    for (auto& s : rig.settings.sockets) {
        sim::DieSettings d0;
        d0.device.geometry.blocks = 32;
        sim::DieSettings d1 = d0;
        d1.device.id[1] = 0xDC;
        d1.cePin = 26;
        s.dies = {d0, d1};
    }
    Build();
    ASSERT_EQ(e->Erase(), 0u);
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned d = 0; d < 2; ++d) {
            const sim::NandDevice& dev = rig.prog->device(s, d);
            EXPECT_EQ(dev.Counters().blocksErased, 32u) << s << "/" << d;
            EXPECT_EQ(dev.Counters().addressErrors, 0u) << s << "/" << d;
        }
    EXPECT_EQ(e->m_pinCE, PIN_CE_ALT);
}

TEST_F(EraseTest, DieReachingBeyondTheDeviceFailsTheInternalCheck) {
    rig.dies = {NandDieInfo{0xDA, PIN_CE_ALT, 60, 64, {}}};
    Build();
    const auto r = enginetest::RaisedBy([&] { e->EraseFullDevice(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->message, "assert failed: nBlockNum<m_DevBlocks");
    EXPECT_EQ(rig.device(0).Counters().blocksErased, 4u);
}

// ---- Through the scheme ----

struct BbmEraseCase {
    const char* name;
    u32 algFlags;
    int schemeAsks;
};

void PrintTo(const BbmEraseCase& c, std::ostream* os) {
    *os << c.name;
}

class BbmEraseTest : public EraseTest, public ::testing::WithParamInterface<BbmEraseCase> {};

TEST_P(BbmEraseTest, ErasesEachSocketsTranslatedBlocks) {
    rig.parms.alg_flags = GetParam().algFlags;
    Build();
    scheme->bbmErase = GetParam().schemeAsks;
    scheme->progBlocks = 8;
    for (int s = 0; s < 4; ++s)
        scheme->shift[s] = u32(2 * s);
    MarkBad(3, 0xF); // the scheme's translation decides; no socket is taken out
    rig.host().Selection().Preset(SELECT_MAP_ERASE, 5, false);
    FillDevices(rig);
    ose::debug_clear();
    ASSERT_EQ(e->Erase(), 0u);
    for (unsigned s = 0; s < 4; ++s) {
        std::vector<u32> want;
        for (u32 l = 0; l < 8; ++l)
            if (l != 5)
                want.push_back(l + 2 * s);
        EXPECT_EQ(ErasedBlocks(rig, s), want) << s;
    }
    EXPECT_TRUE(rig.host().DutStateCalls().empty());
    const auto lines = ose::debug_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::EraseUsingBBM()"), 1);
}

INSTANTIATE_TEST_SUITE_P(Why, BbmEraseTest,
                         ::testing::Values(BbmEraseCase{"DeviceFlag", ALGF_ERASE_VIA_BBM, 0},
                                           BbmEraseCase{"SchemeAsks", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EraseTest, SchemeEraseEndsAtTheFirstFailure) {
    Faults(rig, 1).eraseFailBlocks = {2};
    Build();
    scheme->bbmErase = 1;
    scheme->progBlocks = 8;
    rig.host().SetMisComparePolicy(Policy::FailStep);
    FillDevices(rig);
    EXPECT_EQ(e->Erase(), 10u);
    EXPECT_EQ(rig.Failures(), Strings{"2:0x2:0x2000:0xC0"});
    EXPECT_EQ(ErasedBlocks(rig, 0), (std::vector<u32>{0, 1, 2}));
}

} // namespace

// ---- End to end: the module on the whole programmer, erase then blank check ----

namespace {

using sim::JobRunner;
using Step = JobRunner::Step;

constexpr u32 kDevBlocks = 2048;

class EraseE2ETest : public ::testing::Test {
protected:
    void Start(u32 scheme, bool marksErasable) {
        LmResetForTest();
        auto faults = [&](unsigned s) -> sim::NandFaults& {
            return settings.sockets[s].dies[0].device.faults;
        };
        faults(0).factoryBadBlocks = {5, 100};
        faults(1).factoryBadBlocks = {100, 777};
        faults(3).factoryBadBlocks = {2047};
        for (unsigned s = 0; s < 4; ++s)
            faults(s).factoryMarksErasable = marksErasable;
        prog = std::make_unique<sim::Programmer>(settings);
        host().Params().SetValue("Bad block handling type", scheme);
        ASSERT_TRUE(prog->runner().Attach(LmStartModule())) << prog->runner().Error();
        ASSERT_TRUE(prog->runner().Run(Step::Initialize).Ok());
        ASSERT_TRUE(prog->runner().Run(Step::PowerUp).Ok());
        // Data in a few places of every socket, bad blocks included.
        for (unsigned s = 0; s < 4; ++s)
            for (u32 b : {0u, 4u, 5u, 6u, 99u, 100u, 101u, 777u, 1500u, 2047u})
                prog->device(s).PresetPage(b, 3, std::vector<u16>{0x00, 0x5A});
    }
    void TearDown() override {
        if (prog) {
            EXPECT_TRUE(prog->runner().Run(Step::PowerDown).Ok());
            EXPECT_TRUE(prog->runner().Destroy()) << prog->runner().Error();
            EXPECT_EQ(host().MemoryProblems(), "");
        }
        prog.reset();
        LmResetForTest();
    }
    sim::Host& host() { return prog->host(); }
    // Held pages of a socket's device, as "block/page".
    Strings Held(unsigned s) {
        Strings out;
        for (u32 row : prog->device(s).RowsHeld())
            out.push_back(std::to_string(row / 64) + "/" + std::to_string(row % 64));
        return out;
    }
    Strings Failures() {
        Strings out;
        for (const auto& m : host().MisCompares()) {
            char b[64];
            std::snprintf(b, sizeof b, "%u:0x%X:0x%X:0x%X", unsigned(m.op), unsigned(m.socketMask),
                          unsigned(m.address), unsigned(m.value));
            out.push_back(b);
        }
        return out;
    }
    void SelectForBlankCheck(std::initializer_list<u32> blocks) {
        host().Selection().PresetAll(SELECT_MAP_PROGRAM, false);
        for (u32 b : blocks)
            host().Selection().Preset(SELECT_MAP_PROGRAM, b, true);
    }

    sim::ProgrammerSettings settings;
    std::unique_ptr<sim::Programmer> prog;
};

TEST_F(EraseE2ETest, SkipSchemeErasesAroundTheBadBlocksAndTheBlankCheckPasses) {
    Start(1, false);
    const JobRunner::StepResult erase = prog->runner().Run(Step::Erase);
    ASSERT_TRUE(erase.Ok()) << erase.Describe();
    // Only the bad blocks are left as they were, marks and data, on the sockets where
    // they are bad.
    EXPECT_EQ(Held(0), (Strings{"5/0", "5/1", "5/3", "100/0", "100/1", "100/3"}));
    EXPECT_EQ(Held(1), (Strings{"100/0", "100/1", "100/3", "777/0", "777/1", "777/3"}));
    EXPECT_TRUE(Held(2).empty());
    EXPECT_EQ(Held(3), (Strings{"2047/0", "2047/1", "2047/3"}));
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(prog->device(s).Counters().eraseFailures, 0u) << s;
    EXPECT_TRUE(host().MisCompares().empty());
    EXPECT_EQ(host().ActiveMask(), 0xF);

    // Logical blocks 4, 5 and 99 are translated away from the bad blocks.
    SelectForBlankCheck({4, 5, 99});
    JobRunner::StepResult blank = prog->runner().Run(Step::BlankCheck);
    ASSERT_TRUE(blank.Ok()) << blank.Describe();
    EXPECT_TRUE(host().MisCompares().empty());

    // One byte programmed on one socket is found at exactly its address.
    prog->device(2).SetWord(4, 7, 33, 0xEF);
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    blank = prog->runner().Run(Step::BlankCheck);
    ASSERT_TRUE(blank.Ok()) << blank.Describe();
    EXPECT_EQ(Failures(), Strings{"1:0x4:0x4028:0xFFFF"});
}

TEST_F(EraseE2ETest, NoneErasesTheBadBlocksAsWell) {
    Start(0, true);
    ASSERT_TRUE(prog->runner().Run(Step::Erase).Ok());
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_TRUE(Held(s).empty()) << s;
    // The bad blocks themselves are blank now.
    SelectForBlankCheck({5, 100, 777});
    const JobRunner::StepResult blank = prog->runner().Run(Step::BlankCheck);
    ASSERT_TRUE(blank.Ok()) << blank.Describe();
    EXPECT_TRUE(host().MisCompares().empty());
}

struct E2EFailCase {
    const char* name;
    u32 failBlock;
    Strings failures;
    u32 result;
};

void PrintTo(const E2EFailCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseE2EFailTest : public EraseE2ETest, public ::testing::WithParamInterface<E2EFailCase> {};

TEST_P(EraseE2EFailTest, InjectedEraseFailureIsReported) {
    const E2EFailCase& c = GetParam();
    settings.sockets[2].dies[0].device.faults.eraseFailBlocks = {c.failBlock};
    Start(1, false);
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    const JobRunner::StepResult erase = prog->runner().Run(Step::Erase);
    EXPECT_EQ(erase.outcome, JobRunner::StepResult::Outcome::Done);
    EXPECT_EQ(erase.code, c.result);
    EXPECT_EQ(Failures(), c.failures);
    EXPECT_EQ(host().ActiveMask(), 0xF);
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseE2EFailTest,
                         ::testing::Values(
                             // Blocks 100 is bad on sockets 0 and 1 and kept from their erase: the failure
                             // of socket 2 there is reported and the erase goes on to the end.
                             E2EFailCase{"BesideProtectedBadBlocks", 100, {"2:0x4:0x64000:0xC0"}, 0},
                             E2EFailCase{"OnAGoodBlock", 300, {"2:0x4:0x12C000:0xC0"}, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
