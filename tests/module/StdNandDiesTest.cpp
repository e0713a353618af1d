// The engine's die, socket and device primitives on the simulated programmer:
// translation into physical and die blocks, die switching, sockets switched out of
// the run and back, the address phase of every address style, the status wait, the
// resets, single-socket programming and the socket failure report.
#include "support/EngineRig.h"

#include "platform/cpu.h"
#include "platform/mmio.h"
#include "sim/AddressMap.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using enginetest::EngineRig;
using enginetest::RaisedBy;
using Strings = std::vector<std::string>;

constexpr u32 kDie1Pin = 26;
constexpr u32 kNoDie = StdNand::kNoDie;

// A small device keeps the cases quick: 64 blocks of 64 pages.
void SmallDevice(EngineRig& rig, u32 blocks = 64) {
    rig.params.dev_blocks = blocks;
    rig.params.area_blocks = blocks;
    for (auto& s : rig.settings.sockets)
        for (auto& d : s.dies)
            d.device.geometry.blocks = blocks;
}

// Two dies of 1024 blocks per socket, the second on its own chip enable.
void TwoDies(EngineRig& rig, bool subtract) {
    rig.parms.alg_flags |= 0x100 | (subtract ? SUBTRACT_STARTBLK : 0);
    rig.dies = {NandDieInfo{0xDA, PIN_CE_ALT, 0, 1023, {}},
                NandDieInfo{0xDC, PIN_NAME_E(kDie1Pin), 1024, 2047, {}}};
    for (auto& s : rig.settings.sockets) {
        sim::DieSettings d0, d1;
        d0.device.geometry.blocks = 1024;
        d1.device.geometry.blocks = 1024;
        d1.device.id = {0x01, 0xDC, 0x90, 0x95, 0x46};
        d1.cePin = kDie1Pin;
        s.dies = {d0, d1};
    }
}

u32 ChipEnableBits() {
    return platform::Read32(sim::FpgaRegAddr(sim::Fpga::kRegControl)) & 0xF;
}

// ---- Translation ----

struct TranslateCase {
    const char* name;
    bool twoDies, subtract;
    u32 block;
    bool withPhys;
    std::array<u32, 4> physIn;   // the caller's physical blocks
    std::array<u32, 4> shift;    // the scheme's translation: block + shift
    std::array<u32, 4> physOut;  // phys after the call
    std::array<u32, 4> dieBlock; // die blocks after the call
    std::array<u32, 4> dieIndex; // die of each socket
};

const TranslateCase kTranslate[] = {
    {"PhysicalBlockOnSecondDieSubtracted",
     true,
     true,
     1500,
     false,
     {},
     {},
     {},
     {476, 476, 476, 476},
     {1, 1, 1, 1}},
    {"PhysicalBlockOnSecondDieKept",
     true,
     false,
     1500,
     false,
     {},
     {},
     {},
     {1500, 1500, 1500, 1500},
     {1, 1, 1, 1}},
    {"SchemePlacesEachSocket",
     true,
     true,
     1022,
     true,
     {9, 9, 9, 9},
     {0, 1, 2, 3},
     {1022, 1023, 1024, 1025},
     {1022, 1023, 0, 1},
     {0, 0, 1, 1}},
    // Beyond both of the scheme's counts the caller's physical blocks stay; only the
    // dies are derived from them.
    {"OutOfRangeKeepsCallersBlocks",
     true,
     true,
     2000,
     true,
     {10, 1030, 20, 2047},
     {5, 5, 5, 5},
     {10, 1030, 20, 2047},
     {10, 6, 20, 1023},
     {0, 1, 0, 1}},
    {"OneDieIdentity",
     false,
     false,
     77,
     true,
     {0, 0, 0, 0},
     {0, 0, 3, 0},
     {77, 77, 80, 77},
     {77, 77, 80, 77},
     {0, 0, 0, 0}},
    // A block no die holds keeps the block the caller asked for as its die block, and
    // has no die: that socket takes no part in the block.
    {"NoDieHoldsTheBlock",
     false,
     false,
     100,
     true,
     {0, 0, 0, 0},
     {0, 3000, 0, 0},
     {100, 3100, 100, 100},
     {100, 100, 100, 100},
     {0, kNoDie, 0, 0}},
    // Unmapped, the first block past the device, and one whose row would wrap onto
    // block 5 in three row bytes.
    {"UnmappedPastTheDeviceAndWrapping",
     false,
     false,
     5,
     true,
     {0, 0, 0, 0},
     {0xFFFFFFFA, 2043, 0x40000, 0},
     {0xFFFFFFFF, 2048, 0x40005, 5},
     {5, 5, 5, 5},
     {kNoDie, kNoDie, kNoDie, 0}},
    {"TwoDiesNeitherHoldsIt",
     true,
     true,
     1022,
     true,
     {0, 0, 0, 0},
     {0, 1026, 0xFFFFFFFF - 1022, 2},
     {1022, 2048, 0xFFFFFFFF, 1024},
     {1022, 1022, 1022, 0},
     {0, kNoDie, kNoDie, 1}},
};

void PrintTo(const TranslateCase& c, std::ostream* os) {
    *os << c.name;
}

class TranslateTest : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(TranslateTest, GivesPhysicalAndDieBlocksPerSocket) {
    const TranslateCase& c = GetParam();
    EngineRig rig;
    if (c.twoDies)
        TwoDies(rig, c.subtract);
    rig.Build();
    rig.scheme->progBlocks = 1800;
    rig.scheme->readBlocks = 1900;
    for (int i = 0; i < 4; ++i)
        rig.scheme->shift[i] = c.shift[i];
    std::array<u32, 4> phys = c.physIn, dieBlock{}, dieIndex{};
    EXPECT_EQ(rig.e->BlockNumTranslate(c.block, c.withPhys ? phys.data() : nullptr, dieBlock.data(),
                                       dieIndex.data()),
              1u);
    if (c.withPhys) {
        EXPECT_EQ(phys, c.physOut);
    }
    EXPECT_EQ(dieBlock, c.dieBlock);
    EXPECT_EQ(dieIndex, c.dieIndex);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranslateTest, ::testing::ValuesIn(kTranslate),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TranslateTest, BlockBelowOnlyTheReadCountIsTranslated) {
    EngineRig rig;
    rig.Build();
    rig.scheme->progBlocks = 10;
    rig.scheme->readBlocks = 20;
    rig.scheme->shift[1] = 1;
    std::array<u32, 4> phys{}, dieBlock{};
    rig.e->BlockNumTranslate(15, phys.data(), dieBlock.data(), nullptr);
    EXPECT_EQ(phys, (std::array<u32, 4>{15, 16, 15, 15}));
    EXPECT_EQ(dieBlock, (std::array<u32, 4>{15, 16, 15, 15}));
}

// ---- Dies ----

TEST(DieTest, SwitchingDiesMovesChipEnableAndDeviceId) {
    EngineRig rig;
    TwoDies(rig, true);
    rig.Build();
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    StdNand& e = *rig.e;

    ASSERT_TRUE(e.SwitchToDie(1, nullptr));
    EXPECT_EQ(e.m_pinCE, PIN_NAME_E(kDie1Pin));
    EXPECT_EQ(rig.parms.device_id, 0xDC);
    EXPECT_EQ(rig.host().PinLevel(PIN_NAME_E(kDie1Pin)), PIN_LEVEL_LOW);
    EXPECT_EQ(ChipEnableBits(), 0xFu);
    EXPECT_TRUE(e.IDCheckNoDieSwitch(nullptr));

    // Sockets on die 0 go on there; the others are switched out. Die 1 must be off
    // its chip enable: a socket with both dies selected would read their IDs ANDed.
    u32 mixed[4] = {0, 1, 0, 1};
    EXPECT_TRUE(e.CheckDieExist(0, mixed));
    ASSERT_TRUE(e.SwitchToDie(0, mixed));
    EXPECT_EQ(rig.host().ActiveMask(), 0x5);
    EXPECT_EQ(e.m_DisabledDutMask, 0xAu);
    EXPECT_EQ(e.m_pinCE, PIN_CE_ALT);
    EXPECT_EQ(rig.parms.device_id, 0xDA);
    EXPECT_EQ(rig.host().PinLevel(PIN_NAME_E(kDie1Pin)), PIN_LEVEL_HIGH);
    EXPECT_EQ(ChipEnableBits(), 0xAu); // low on the two active sockets
    EXPECT_TRUE(e.IDCheckNoDieSwitch(nullptr));
    EXPECT_TRUE(rig.host().MisCompares().empty());

    // A list with no socket on die 1: every socket goes out of the run and the chip
    // enable stays high.
    u32 onDie0[4] = {0, 0, 0, 0};
    EXPECT_FALSE(e.CheckDieExist(1, onDie0));
    EXPECT_FALSE(e.SwitchToDie(1, onDie0));
    EXPECT_EQ(e.m_DisabledDutMask, 0xFu);
    EXPECT_EQ(rig.host().ActiveMask(), 0);
    EXPECT_EQ(ChipEnableBits(), 0xFu);
    EXPECT_EQ(rig.host().PinLevel(PIN_NAME_E(kDie1Pin)), PIN_LEVEL_HIGH);
    EXPECT_EQ(e.m_pinCE, PIN_CE_ALT); // unchanged by a switch that failed

    ASSERT_TRUE(e.SwitchToDie(1, nullptr));
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    EXPECT_EQ(e.m_DisabledDutMask, 0u);
    EXPECT_EQ(rig.host().PinLevel(PIN_NAME_E(kDie1Pin)), PIN_LEVEL_LOW);
}

TEST(DieTest, OneDieNeedsNoSwitch) {
    EngineRig rig;
    rig.Build();
    u32 list[4] = {3, 3, 3, 3};
    const std::size_t pinCalls = rig.host().PinLevelCalls().size();
    EXPECT_TRUE(rig.e->SwitchToDie(2, list));
    EXPECT_TRUE(rig.e->CheckDieExist(2, list));
    EXPECT_EQ(rig.host().PinLevelCalls().size(), pinCalls);
    EXPECT_TRUE(rig.host().DutStateCalls().empty());
}

// One die: a socket without a block goes out of the run for the block and comes back
// with the next block it has; a block no socket has is passed over.
TEST(DieTest, OneDieLeavesOutTheSocketsWithoutABlock) {
    EngineRig rig;
    rig.Build();
    rig.Power();
    StdNand& e = *rig.e;
    u32 list[4] = {0, kNoDie, 0, kNoDie};
    EXPECT_TRUE(e.CheckDieExist(0, list));
    ASSERT_TRUE(e.SwitchToDie(0, list));
    EXPECT_EQ(rig.host().ActiveMask(), 0x5);
    EXPECT_EQ(e.m_DisabledDutMask, 0xAu);
    EXPECT_EQ(enginetest::DutStates(rig.host()), (Strings{"out:3", "out:1"}));

    u32 none[4] = {kNoDie, kNoDie, kNoDie, kNoDie};
    EXPECT_FALSE(e.CheckDieExist(0, none));

    u32 all[4] = {0, 0, 0, 0};
    ASSERT_TRUE(e.SwitchToDie(0, all));
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    EXPECT_EQ(e.m_DisabledDutMask, 0u);
    // Nothing out and nothing to bring back: no switch at all.
    const std::size_t calls = rig.host().DutStateCalls().size();
    ASSERT_TRUE(e.SwitchToDie(0, all));
    ASSERT_TRUE(e.SwitchToDie(0, nullptr));
    EXPECT_EQ(rig.host().DutStateCalls().size(), calls);
}

TEST(DieTest, ResetDeviceResetsEveryDieAndEndsOnDieZero) {
    EngineRig rig;
    TwoDies(rig, true);
    rig.Build();
    rig.Power();
    rig.e->SwitchToDie(1, nullptr);
    EXPECT_EQ(rig.e->ResetDevice(), 0u);
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned d = 0; d < 2; ++d) {
            EXPECT_EQ(rig.prog->device(s, d).Counters().resets, 1u) << s << "/" << d;
            EXPECT_EQ(rig.prog->device(s, d).Counters().sequenceErrors, 0u);
            EXPECT_EQ(rig.prog->device(s, d).Counters().commandsWhileBusy, 0u);
        }
    EXPECT_EQ(rig.e->m_pinCE, PIN_CE_ALT);
    EXPECT_EQ(ChipEnableBits(), 0xFu);
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

TEST(DieTest, ResetDieReadsBlockZeroAfterTheReset) {
    EngineRig rig;
    rig.Build();
    rig.Power();
    auto& tap = rig.Tap(2);
    EXPECT_EQ(rig.e->ResetDie(), 0u);
    EXPECT_EQ(tap.Written(),
              (Strings{"CFF", "C70", "C70", "C00", "A00", "A00", "A00", "A00", "A00", "C70", "C00"}));
}

// ---- Sockets out of the run ----

TEST(SocketTest, SetDutsStateBringsBackOnlyWhatItTookOut) {
    EngineRig rig;
    rig.Build();
    StdNand& e = *rig.e;
    // The host itself took socket index 3 out.
    rig.host().DutStateSet(DUT_STATE_DISABLED, 1);
    EXPECT_TRUE(e.SetDutsState(0x3));
    EXPECT_EQ(rig.host().ActiveMask(), 0x3);
    EXPECT_EQ(e.m_DisabledDutMask, 0x4u);
    EXPECT_TRUE(e.SetDutsState(0xFF));
    EXPECT_EQ(rig.host().ActiveMask(), 0x7);
    EXPECT_EQ(e.m_DisabledDutMask, 0u);
    // Only sockets that are out and not ours to bring back: none active.
    EXPECT_FALSE(e.SetDutsState(0x8));
    EXPECT_EQ(rig.host().ActiveMask(), 0);
    EXPECT_EQ(e.m_DisabledDutMask, 0x7u);
}

TEST(SocketTest, FFBeforeSwitchGoesToTheDataPort) {
    EngineRig rig;
    rig.parms.seq_flags |= SEQF_FF_BEFORE_DUT_SWITCH;
    rig.Build();
    rig.Power();
    auto& tap = rig.Tap(0);
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    rig.e->SetDutsState(0xFF);
    EXPECT_EQ(tap.Written(), Strings{"WFF"});
}

TEST(SocketTest, PageProgramDutProgramsOneSocketOnly) {
    EngineRig rig;
    SmallDevice(rig);
    rig.Build();
    rig.Power();
    std::vector<u8> page(rig.e->m_PageBytes);
    for (std::size_t k = 0; k < page.size(); ++k)
        page[k] = u8(k * 7);
    u32 dieBlock[4] = {11, 12, 13, 14};
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(rig.e->PageProgramDut(2, 13, dieBlock, 5, page.data(), rig.e->m_PageWords), 0u);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).PagesHeld(), s == 2 ? 1u : 0u) << s;
    EXPECT_EQ(rig.device(2).ReadPageBytes(13, 5), page);
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    // Out and back in, through the host's socket numbers (index 2 is host socket 2).
    std::vector<u16> off, on;
    for (const auto& c : rig.host().DutStateCalls())
        (c.state == DUT_STATE_DISABLED ? off : on).push_back(c.hostSocket);
    EXPECT_EQ(off, (std::vector<u16>{4, 3, 1}));
    EXPECT_EQ(on, (std::vector<u16>{4, 3, 1}));
    EXPECT_EQ(rig.e->m_DisabledDutMask, 0u);

    // The host asks to stop: the address phase ran, no data went out.
    rig.host().StopFromCall(rig.host().SysEvtChkCalls() + 1);
    EXPECT_EQ(rig.e->PageProgramDut(1, 13, dieBlock, 6, page.data(), rig.e->m_PageWords), 1u);
    EXPECT_EQ(rig.device(1).PagesHeld(), 0u);
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
}

TEST(SocketTest, PageProgramSetGivesEachSocketItsOwnData) {
    EngineRig rig;
    SmallDevice(rig);
    rig.Build();
    rig.Power();
    const u32 n = rig.e->m_PageWords;
    std::vector<std::vector<u8>> pages(4, std::vector<u8>(n));
    for (unsigned s = 0; s < 4; ++s)
        for (u32 k = 0; k < n; ++k)
            pages[s][k] = u8(k + 31 * s);
    u8* data[4] = {pages[0].data(), pages[1].data(), pages[2].data(), pages[3].data()};
    u32 dieBlock[4] = {1, 2, 3, 4};
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    ASSERT_EQ(rig.e->BlkAddSet(0x80, false, 1, dieBlock, 0, 750, false), 0u);
    rig.e->PageProgramSet(data, n);
    rig.e->CommandWrite(0x10);
    EXPECT_EQ(rig.e->BusyWait(750, AlgorithmTypes::PROGRAM, 0, true), 0u);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).ReadPageBytes(s + 1, 0), pages[s]) << s;
    EXPECT_EQ(platform::Read16(rig.e->m_pNandAPI->m_pLaneReg[0]), 0);
}

// ---- Address phase ----

struct AddressCase {
    u32 style;
    bool rowOnly;
    Strings bytes; // socket index 1's address bytes
};

// Socket index 1 at die block 0x123, page 5: row 0x48C5.
const AddressCase kAddress[] = {
    {0, false, {"A00", "AC5", "A48"}},
    {0, true, {"AC5", "A48"}},
    {1, false, {"A00", "AC5", "A48", "A00"}},
    {1, true, {"AC5", "A48", "A00"}},
    {2, false, {"A00", "A00", "AC5", "A48"}},
    {2, true, {"AC5", "A48"}},
    {3, false, {"A00", "A00", "AC5", "A48", "A00"}},
    {4, false, {"A00", "A00", "AC5", "A48"}},
    {5, false, {"A00", "A00", "AC5", "A48", "A00"}},
    {5, true, {"AC5", "A48", "A00"}},
    {6, true, {"AC5", "A48", "A00"}},
    {7, false, {"A00", "A00", "AC5", "A48", "A00"}},
    {8, false, {}},
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << "style " << c.style << (c.rowOnly ? " row only" : "");
}

class AddressStyleTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressStyleTest, SendsTheStylesAddressBytesPerSocket) {
    const AddressCase& c = GetParam();
    EngineRig rig;
    rig.params.ale_style = c.style;
    rig.Build();
    rig.Power();
    auto& tap1 = rig.Tap(1);
    auto& tap3 = rig.Tap(3);
    u32 dieBlock[4] = {0, 0x123, 0, 0x7};
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(rig.e->BlkAddSet(0x60, false, 99, dieBlock, 5, 30, c.rowOnly), 0u);
    EXPECT_EQ(tap1.Addresses(), c.bytes);
    // Another socket, another row: 0x7 * 64 + 5 = 0x1C5.
    const Strings three = tap3.Addresses();
    ASSERT_EQ(three.size(), c.bytes.size());
    const std::size_t firstRow = c.rowOnly ? 0 : (c.style <= 1 ? 1 : 2);
    if (!c.bytes.empty()) {
        EXPECT_EQ(three[firstRow], "AC5");
        EXPECT_EQ(three[firstRow + 1], "A01");
    }
    // The wait, then the command, before the address; none above style 7.
    const Strings w = tap1.Written();
    EXPECT_EQ(w[0], "C70");
    EXPECT_EQ(w.size() > 1 ? w[1] : "", c.style > 7 ? "" : "C60");
}

INSTANTIATE_TEST_SUITE_P(Styles, AddressStyleTest, ::testing::ValuesIn(kAddress), [](const auto& info) {
    return "Style" + std::to_string(info.param.style) + (info.param.rowOnly ? "RowOnly" : "");
});

TEST(AddressTest, WaitAndRepeatSendsTheCommandAgainAfterReady) {
    EngineRig rig;
    rig.parms.dev_flags |= DEVF_CE_PULSE_AFTER_CMD | DEVF_ADDR_IRQ_OFF;
    rig.parms.seq_flags |= SEQF_RESET_BEFORE_READ;
    rig.Build();
    rig.Power();
    auto& tap = rig.Tap(0);
    u32 dieBlock[4] = {2, 2, 2, 2};
    const u64 masked = platform::ExternalInterruptMaskCount();
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(rig.e->BlkAddSet(0x00, true, 2, dieBlock, 1, 30, false), 0u);
    // Reset before the read, the read address with interrupts masked per cycle, then
    // the wait and the command again.
    EXPECT_EQ(tap.Written(),
              (Strings{"C70", "CFF", "C70", "C00", "A00", "A00", "A81", "A00", "A00", "C70", "C00"}));
    EXPECT_EQ(platform::ExternalInterruptMaskCount() - masked, 5u);
}

TEST(AddressTest, ShortFormTranslatesThroughTheScheme) {
    EngineRig rig;
    rig.Build();
    rig.Power();
    rig.scheme->shift[2] = 4;
    auto& tap = rig.Tap(2);
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(rig.e->BlkAddSet(0x60, false, 1, 0, 30, true), 0u);
    EXPECT_EQ(tap.Addresses(), (Strings{"A40", "A01", "A00"})); // block 5: row 0x140
}

// ---- Status wait ----

TEST(BusyWaitTest, NoPollsReadsNoStatus) {
    EngineRig rig;
    rig.Build();
    rig.Power();
    auto& tap = rig.Tap(0);
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(rig.e->BusyWait(0, AlgorithmTypes::READ, 0x1234, true), 0u);
    EXPECT_EQ(tap.cycles, Strings{"C70"});
    EXPECT_EQ(rig.e->BusyWait(-3, AlgorithmTypes::READ, 0x1234, true), 0u);
    EXPECT_EQ(rig.device(0).Counters().statusPolls, 0u);
    // Only the ready bit takes part in the compare.
    EXPECT_EQ(platform::Read16(rig.host().CompareValuePortGet()), 0x40);
    EXPECT_EQ(platform::Read16(rig.host().CompareMaskPortGet()), 0xFFBF);
}

struct WaitCase {
    const char* name;
    sim::Host::MisComparePolicy policy;
    bool report;
    u32 result;
    Strings failures;
};

const WaitCase kWaits[] = {
    {"HostStops", sim::Host::MisComparePolicy::FailStep, true, 1, {"6:0x4:0x1234:0x0"}},
    {"HostGoesOn", sim::Host::MisComparePolicy::Continue, true, 0, {"6:0x4:0x1234:0x0"}},
    {"NotReported", sim::Host::MisComparePolicy::FailStep, false, 0, {}},
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class BusyWaitTimeoutTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(BusyWaitTimeoutTest, ReportsTheBusySockets) {
    const WaitCase& c = GetParam();
    EngineRig rig;
    rig.settings.sockets[2].dies[0].device.faults.neverReady = true;
    rig.Build();
    rig.Power();
    rig.host().SetMisComparePolicy(c.policy);
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(rig.e->BusyWait(4, AlgorithmTypes::READ, 0x1234, c.report), c.result);
    EXPECT_EQ(rig.Failures(), c.failures);
    EXPECT_EQ(rig.device(2).Counters().statusPolls, 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyWaitTimeoutTest, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BusyWaitTest, StatusCommandBeforeEveryFurtherPoll) {
    EngineRig rig;
    rig.parms.alg_flags |= ALGF_STATUS_CMD;
    rig.settings.sockets[0].dies[0].device.faults.neverReady = true;
    rig.Build();
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    auto& tap = rig.Tap(0);
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    rig.e->BusyWait(3, AlgorithmTypes::READ, 0, true);
    EXPECT_EQ(tap.cycles, (Strings{"C70", "R", "C70", "R", "C70", "R", "C70"}));
}

// ---- Socket failure report ----

TEST(MisCompareTest, EmptyMaskAnswersZeroOnlyWhileNoSocketIsSwitchedOff) {
    EngineRig rig;
    rig.Build();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    StdNand& e = *rig.e;
    EXPECT_EQ(e.MisCompare(AlgorithmTypes::READ, 0, 0x5000, 0), 0);
    EXPECT_TRUE(rig.host().MisCompares().empty());

    EXPECT_EQ(e.MisCompare(AlgorithmTypes::PROGRAM, 0x6, 0x5003, 0x77), 0);
    EXPECT_EQ(rig.Failures(), Strings{"3:0x6:0x5003:0x77"});
    AlgorithmTypes::DEV_OP_E op;
    u64 address = 0;
    theLM_Phapi.SocketFailStatusGet(2, op, address);
    EXPECT_EQ(op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(address, 0x5003u);

    // Sockets switched off: the job goes on whatever the host answers.
    e.SetDutsState(0x7);
    EXPECT_EQ(e.MisCompare(AlgorithmTypes::READ, 0, 0, 0), 1);
    EXPECT_EQ(e.MisCompare(AlgorithmTypes::READ, 0x1, 0x2000, 0), 1);
    EXPECT_EQ(rig.host().MisCompares().size(), 2u);
    EXPECT_EQ(rig.host().MisCompares().back().answer, 0);
}

// A check that finds nothing wrong must not ask the host: under a host that ends the
// step at any report, passing checks still pass.
TEST(MisCompareTest, PassingChecksReportNothing) {
    EngineRig rig;
    rig.Build();
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    char prefix[] = "prefix: ";
    EXPECT_TRUE(rig.e->IDCheckNoDieSwitch(prefix));
    EXPECT_TRUE(rig.e->IDCheck());
    EXPECT_EQ(rig.e->BusyWait(30, AlgorithmTypes::READ, 0, true), 0u);
    EXPECT_EQ(rig.e->ResetDevice(), 0u);
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

// ---- Protection ----

TEST(ProtectTest, NothingToProtect) {
    EngineRig rig;
    rig.Build();
    EXPECT_EQ(rig.e->Protect(), 0u);
    EXPECT_EQ(rig.e->VerifySecProt(), 0u);
    EXPECT_EQ(rig.e->ReadSecProt(), 0u);
    const auto lines = ose::debug_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::Protect()"), 1);
}

} // namespace
