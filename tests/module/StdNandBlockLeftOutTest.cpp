// Sockets whose physical block for a logical block is no block of the device: a
// scheme's unmapped block (0xFFFFFFFF), the first block past the device (2048), or a
// number whose row would wrap onto another block in the device's three row bytes
// (0x40005 onto block 5). Such a socket takes no part in that block in any job step,
// on either road: it is sent no command and no row, nothing of it is compared or
// reported, and a read of a block the read socket does not have gives erased bytes.
#include "support/VerifyTestScheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using enginetest::BusTap;
using enginetest::EngineRig;
using enginetest::RaisedBy;
using verifytest::PatternByte;
using verifytest::VerifyTestScheme;
using Blocks = std::set<u32>;

constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2176;
constexpr u32 kUnmapped = 0xFFFFFFFF;
constexpr u32 kPastDevice = 2048;
constexpr u32 kWrapsOnto5 = 0x40005;
constexpr u32 kFirst = 1; // the window: logical blocks 1 to 4
constexpr u32 kCount = 4;

// Logical block -> each socket's physical block; a block not listed is where it is.
// Block 2 leaves three sockets out, block 3 all four, block 4 only socket index 0.
const std::map<u32, std::array<u32, 4>> kPlaced = {
    {2, {kUnmapped, kPastDevice, kWrapsOnto5, 2}},
    {3, {kUnmapped, kUnmapped, kUnmapped, kUnmapped}},
    {4, {kUnmapped, 4, 4, 4}},
};

bool Held(u32 blk, unsigned s) {
    const auto at = kPlaced.find(blk);
    return at == kPlaced.end() || at->second[s] == blk;
}

// The verify scheme with the placements above, its own erase, and the blank check's
// probe when a case asks for it.
class PlacedScheme : public VerifyTestScheme {
public:
    using VerifyTestScheme::VerifyTestScheme;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        for (unsigned s = 0; s < 4; ++s)
            phys[s] = kPlaced.count(blk) ? kPlaced.at(blk)[s] : blk;
    }
    int NeedBBMStyleErase() override { return 1; }
    int BBMDisturbBlankCheck() override { return probe ? 1 : 0; }
    bool probe = false;
};

// The blocks whose rows a device was sent: the address cycles after each command, a
// whole address (two column and three row bytes) or a row alone (an erase).
Blocks BlocksAddressed(const BusTap& tap) {
    Blocks out;
    std::vector<u32> a;
    auto take = [&] {
        if (a.size() == 5)
            out.insert((a[2] | a[3] << 8 | a[4] << 16) / kPages);
        else if (a.size() == 3)
            out.insert((a[0] | a[1] << 8 | a[2] << 16) / kPages);
        else if (!a.empty())
            ADD_FAILURE() << a.size() << " address cycles";
        a.clear();
    };
    for (const std::string& c : tap.cycles) {
        if (c[0] == 'C')
            take();
        else if (c[0] == 'A')
            a.push_back(u32(std::stoul(c.substr(1), nullptr, 16)));
    }
    take();
    return out;
}

Blocks BlocksHeld(const sim::NandDevice& d) {
    Blocks out;
    for (u32 row : d.RowsHeld())
        out.insert(row / kPages);
    return out;
}

enum class Step { Program, Verify, BlankCheck, Erase, Read };

struct Case {
    const char* name;
    Step step;
    bool stateMachine; // FPGA 0xF116: the page state machine's road
    bool perSocket;    // a buffer per socket (socket index 1 without data on page 0 of block 4)
    bool probe;        // blank check: only the sockets given page 0 are checked
                       // (socket index 1 is not, in block 4)
    unsigned readSocket;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"ProgramStandardShared", Step::Program, false, false, false, 0},
    {"ProgramStandardPerSocket", Step::Program, false, true, false, 0},
    {"ProgramStateMachineShared", Step::Program, true, false, false, 0},
    {"ProgramStateMachinePerSocket", Step::Program, true, true, false, 0},
    {"VerifyStandardPerSocket", Step::Verify, false, true, false, 0},
    {"VerifyStateMachineShared", Step::Verify, true, false, false, 0},
    {"VerifyStateMachinePerSocket", Step::Verify, true, true, false, 0},
    {"BlankCheckStandard", Step::BlankCheck, false, false, false, 0},
    {"BlankCheckStandardProbed", Step::BlankCheck, false, true, true, 0},
    {"BlankCheckStateMachine", Step::BlankCheck, true, false, false, 0},
    {"BlankCheckStateMachineProbed", Step::BlankCheck, true, true, true, 0},
    {"EraseByTheScheme", Step::Erase, false, false, false, 0},
    {"ReadSocketWithoutBlocks2To4", Step::Read, false, true, false, 0},
    {"ReadSocketWithEveryBlockButBlock3", Step::Read, false, true, false, 3},
};

class BlockLeftOutTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        if (c.stateMachine) {
            rig.settings.fpga.version = 0xF116;
            rig.settings.fpga.revision = 5;
        }
        rig.Build();
        e = rig.e;
        s = verifytest::InstallVerifyScheme<PlacedScheme>(rig);
        s->progBlocks = kFirst + kCount;
        s->readBlocks = kFirst + kCount;
        s->probe = c.probe;
        if (c.perSocket) {
            s->mode = BadBlockMgr::DATA_MODE_PER_DUT;
            s->nullEntries[{4, 0}] = 0x2;
        }
        e->m_VerifyStep = 1;
        // The pattern does not keep the mark position erased.
        e->m_bCheckBBInDataFile = false;
        rig.Power();
        if (c.stateMachine) {
            ASSERT_TRUE(e->m_pNandAPI->SpeedUpInstalled());
            e->SetUpController();
        }
        rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
        rig.host().SetReadSocket(c.readSocket);
        for (unsigned i = 0; i < 4; ++i)
            taps[i] = &rig.Tap(i);
    }

    ImagePageInfo Window() {
        ImagePageInfo info{};
        info.beg_sector = kFirst;
        info.num_sectors = kCount;
        info.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
        return info;
    }
    u32 Run(Step step) {
        ImagePageInfo info = Window();
        u32 r = 99;
        const auto raised = RaisedBy([&] {
            switch (step) {
            case Step::Program:
                r = e->Program(info);
                break;
            case Step::Verify:
                r = e->Verify(info);
                break;
            case Step::BlankCheck:
                r = e->BlankCheck();
                break;
            case Step::Erase:
                r = e->Erase();
                break;
            case Step::Read:
                readBack.assign(std::size_t(kCount) * kPages * kPageBytes, 0xA5);
                s->readBuffer = readBack.data();
                s->readFirst = kFirst;
                s->readPageBytes = kPageBytes;
                r = e->Read(info);
                break;
            }
        });
        if (raised)
            ADD_FAILURE() << "raised " << raised->code << " " << raised->message;
        return r;
    }
    void ClearTaps() {
        for (BusTap* t : taps)
            t->cycles.clear();
    }
    // What socket i holds at (blk, page) after the program of the window.
    bool HoldsProgrammed(unsigned i, u32 blk, u32 page) {
        const std::vector<u8> got = rig.device(i).ReadPageBytes(blk, page);
        for (u32 k = 0; k < kPageBytes; ++k)
            if (got[k] != PatternByte(blk, page, s->DataSocket(i), k))
                return false;
        return true;
    }

    EngineRig rig;
    StdNand* e = nullptr;
    PlacedScheme* s = nullptr;
    std::array<BusTap*, 4> taps{};
    std::vector<u8> readBack;
};

TEST_P(BlockLeftOutTest, SocketWithoutTheBlockTakesNoPartInIt) {
    const Case& c = GetParam();
    // Every socket holds data in blocks 1 to 5 (page 3), so an erase or a program that
    // reaches a block it should not is seen.
    if (c.step == Step::Erase || c.step == Step::BlankCheck) {
        for (unsigned i = 0; i < 4; ++i)
            for (u32 b = 1; b <= 5; ++b)
                if (c.step == Step::Erase || !Held(b, i))
                    rig.device(i).PresetPage(b, 3, std::vector<u16>{0x00, 0x5A});
    }
    if (c.step == Step::Verify || c.step == Step::Read) {
        ASSERT_EQ(Run(Step::Program), 0u);
        ClearTaps();
    }
    EXPECT_EQ(Run(c.step), 0u);

    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    EXPECT_EQ(e->m_DisabledDutMask, 0u);
    for (unsigned i = 0; i < 4; ++i) {
        // Block 0 is where every reset reads; the window's blocks each socket has.
        Blocks want = {0};
        for (u32 b = kFirst; b < kFirst + kCount; ++b)
            if (Held(b, i) && (c.step != Step::Read || Held(b, c.readSocket)) &&
                !(c.probe && b == 4 && i == 1))
                want.insert(b);
        EXPECT_EQ(BlocksAddressed(*taps[i]), want) << "socket index " << i;
        EXPECT_EQ(rig.device(i).Counters().addressErrors, 0u) << i;

        switch (c.step) {
        case Step::Program: {
            want.erase(0);
            EXPECT_EQ(BlocksHeld(rig.device(i)), want) << i;
            // Page 0 of block 4 had no data for socket index 1; the others got it.
            EXPECT_EQ(rig.device(i).ReadPageBytes(4, 0)[0] != 0xFF, Held(4, i) && !(c.perSocket && i == 1))
                << i;
            for (u32 b : want)
                EXPECT_TRUE(HoldsProgrammed(i, b, kPages - 1)) << i << " " << b;
            break;
        }
        case Step::Erase: {
            // Block 0 is erased with the others; what a socket was not given stays.
            Blocks kept = {5};
            for (u32 b = kFirst; b < kFirst + kCount; ++b)
                if (!Held(b, i))
                    kept.insert(b);
            EXPECT_EQ(BlocksHeld(rig.device(i)), kept) << i;
            break;
        }
        default:
            break;
        }
    }

    if (c.step == Step::Read) {
        for (u32 b = kFirst; b < kFirst + kCount; ++b)
            for (u32 p : {0u, kPages - 1}) {
                const u8* got = readBack.data() + (std::size_t(b - kFirst) * kPages + p) * kPageBytes;
                if (!Held(b, c.readSocket)) {
                    EXPECT_TRUE(std::all_of(got, got + kPageBytes, [](u8 v) { return v == 0xFF; }))
                        << b << "/" << p;
                    continue;
                }
                // Page 0 of block 4 was not programmed on socket index 1 only.
                bool same = true;
                for (u32 k = 0; k < kPageBytes; ++k)
                    same = same && got[k] == PatternByte(b, p, c.readSocket, k);
                EXPECT_TRUE(same) << b << "/" << p;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, BlockLeftOutTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A verify still reports a socket that has the block and differs, under its own bit
// only, beside a socket the block leaves out.
TEST(BlockLeftOutFailureTest, HeldSocketThatDiffersIsReportedAlone) {
    EngineRig rig;
    rig.Build();
    StdNand* e = rig.e;
    PlacedScheme* s = verifytest::InstallVerifyScheme<PlacedScheme>(rig);
    s->progBlocks = 5;
    s->mode = BadBlockMgr::DATA_MODE_PER_DUT;
    e->m_bCheckBBInDataFile = false;
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    ImagePageInfo info{};
    info.beg_sector = 2;
    info.num_sectors = 1;
    ASSERT_EQ(e->Program(info), 0u);
    rig.device(3).SetWord(2, 7, 33, 0x00);
    EXPECT_EQ(e->Verify(info), 0u);
    ASSERT_EQ(rig.host().MisCompares().size(), 1u);
    EXPECT_EQ(rig.host().MisCompares()[0].socketMask, 0x8);
    EXPECT_EQ(rig.host().MisCompares()[0].address, StdNand::DeviceAddrCompute(2, 7) + 33);
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
}

// On the standard road the status of a page is read when the next one starts: the
// last page a socket was given before a block that leaves it out is still checked.
TEST(BlockLeftOutFailureTest, LastPageBeforeTheSocketLeavesIsStatusChecked) {
    EngineRig rig;
    enginetest::Faults(rig, 1).programFailures.push_back({1, kPages - 1, 0xFFFFFFFF});
    rig.Build();
    StdNand* e = rig.e;
    PlacedScheme* s = verifytest::InstallVerifyScheme<PlacedScheme>(rig);
    s->progBlocks = 5;
    e->m_bCheckBBInDataFile = false;
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    ImagePageInfo info{};
    info.beg_sector = 1;
    info.num_sectors = 2;
    EXPECT_EQ(e->Program(info), 0u);
    ASSERT_EQ(rig.host().MisCompares().size(), 1u);
    EXPECT_EQ(rig.host().MisCompares()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(rig.host().MisCompares()[0].socketMask, 0x2);
    EXPECT_EQ(rig.host().MisCompares()[0].address, StdNand::DeviceAddrCompute(2, 0));
}

} // namespace
