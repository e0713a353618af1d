// The OTP operations on an engine built with an OTP description of the tests' own and
// simulated devices that have an OTP area: program, read back, verify and blank check
// of two OTP sectors that follow the device's blocks in the image, their cycles, which
// sectors each operation takes, and how they fail.
#include "support/EngineRig.h"

#include "platform/ose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using enginetest::EngineRig;
using enginetest::RaisedBy;
using enginetest::SmallDevice;
using Strings = std::vector<std::string>;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kBlocks = 64;
constexpr u32 kBlockBytes = 64 * 2176;
constexpr u32 kSector0 = kBlocks;     // one whole page: block 0, OTP page 2
constexpr u32 kSector1 = kBlocks + 1; // 100 words from column 16 of OTP page 3
constexpr u32 kWords0 = 2176;
constexpr u32 kWords1 = 100;
constexpr u32 kOtpStart = kBlocks * kBlockBytes;

u8 Pattern(u32 j) {
    return u8(j * 7 + 1);
}

Strings DieReset() {
    return {"CFF", "C70", "C70", "C00", "A00", "A00", "A00", "A00", "A00", "C70", "C00"};
}

class OtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        SmallDevice(rig, kBlocks);
        for (u32 b = 0; b < kBlocks; ++b)
            sects.push_back(DEVSECTORS{b * kBlockBytes, (b + 1) * kBlockBytes - 1});
        sects.push_back(DEVSECTORS{kOtpStart, kOtpStart + kWords0 - 1});
        sects.push_back(DEVSECTORS{kOtpStart + kWords0, kOtpStart + kWords0 + kWords1 - 1});
        rig.sects = sects.data();
        rig.parms.num_sectors = u32(sects.size());
        entries = {NAND_OTP_Sector{kSector0, 0, 2, 0}, NAND_OTP_Sector{kSector1, 0, 3, 16}};
        otp = NAND_OTP_Info{2, 2, {0x5A, 0xC3}, 0x3, 0x30, 0x1D, {}, entries.data()};
        rig.otp = &otp;
        for (auto& s : rig.settings.sockets) {
            sim::NandOtpSettings& o = s.dies[0].device.otp;
            o.enabled = true;
            o.entryCommands = {0x5A, 0xC3};
            o.readConfirm = 0x30;
            o.programConfirm = 0x1D;
            o.firstRow = 2;
            o.pages = 4;
        }
        image.assign(kWords0 + kWords1, 0);
        for (u32 j = 0; j < image.size(); ++j)
            image[j] = Pattern(j);
    }
    void Build() {
        rig.Build();
        rig.Power();
        e = rig.e;
        rig.host().Selection().Reset(u32(sects.size()));
    }
    // A window over both OTP sectors (or from the second one only).
    ImagePageInfo Window(std::vector<u8>& buf, bool fromSecond = false) {
        ImagePageInfo w{};
        w.beg_data_p = buf.data();
        w.end_data_p = buf.data() + buf.size() - 1;
        w.beg_addr = kOtpStart + (fromSecond ? kWords0 : 0);
        w.beg_sector = fromSecond ? kSector1 : kSector0;
        w.num_sectors = fromSecond ? 1 : 2;
        w.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
        return w;
    }
    void ProgramAll() {
        std::vector<u8> buf = image;
        ImagePageInfo w = Window(buf);
        ASSERT_EQ(e->ProgramOTP(w), 0u);
    }

    EngineRig rig;
    StdNand* e = nullptr;
    std::vector<DEVSECTORS> sects;
    std::vector<NAND_OTP_Sector> entries;
    NAND_OTP_Info otp{};
    std::vector<u8> image;
};

TEST_F(OtpTest, ProgramReadAndVerifyTheSectors) {
    Build();
    ProgramAll();
    for (unsigned s = 0; s < 4; ++s) {
        for (u32 w = 0; w < kWords0; ++w)
            ASSERT_EQ(rig.device(s).OtpWord(0, 2, w), Pattern(w)) << s << " " << w;
        for (u32 w = 0; w < kWords1; ++w)
            ASSERT_EQ(rig.device(s).OtpWord(0, 3, 16 + w), Pattern(kWords0 + w)) << s << " " << w;
        EXPECT_EQ(rig.device(s).OtpWord(0, 3, 15), 0xFF) << s;
        EXPECT_EQ(rig.device(s).Counters().otpPagesProgrammed, 2u) << s;
        EXPECT_EQ(rig.device(s).PagesHeld(), 0u) << s; // nothing reached the main array
    }

    std::vector<u8> back(image.size(), 0);
    ImagePageInfo w = Window(back);
    ASSERT_EQ(e->ReadOTP(w), 0u);
    EXPECT_EQ(back, image);

    std::vector<u8> expected = image;
    ImagePageInfo v = Window(expected);
    EXPECT_EQ(e->VerifyOTP(v), 0u);
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

struct OtpFailCase {
    const char* name;
    Policy policy;
    std::function<u32(StdNand&, ImagePageInfo&)> run;
    Strings failures;
    u32 result;
};

void PrintTo(const OtpFailCase& c, std::ostream* os) {
    *os << c.name;
}

class OtpCompareTest : public OtpTest, public ::testing::WithParamInterface<OtpFailCase> {};

TEST_P(OtpCompareTest, ReportsEachWordAtItsAddress) {
    const OtpFailCase& c = GetParam();
    Build();
    ProgramAll();
    // Two words of socket 1's second sector lose bits.
    rig.device(1).SetOtpWord(0, 3, 16 + 5, 0x00);
    rig.device(1).SetOtpWord(0, 3, 16 + 9, 0x00);
    rig.host().SetMisComparePolicy(c.policy);
    std::vector<u8> buf = image;
    ImagePageInfo w = Window(buf);
    EXPECT_EQ(c.run(*e, w), c.result);
    EXPECT_EQ(rig.Failures(), c.failures);
}

// The address word: (socket 0's block << 12 | page) + the entry's column + the word.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtpCompareTest,
    ::testing::Values(OtpFailCase{"VerifyGoesOn",
                                  Policy::Continue,
                                  [](StdNand& e, ImagePageInfo& w) { return e.VerifyOTP(w); },
                                  {"5:0x2:0x18:0xA4", "5:0x2:0x1C:0xC0"},
                                  0},
                      OtpFailCase{"VerifyFails",
                                  Policy::FailStep,
                                  [](StdNand& e, ImagePageInfo& w) { return e.VerifyOTP(w); },
                                  {"5:0x2:0x18:0xA4"},
                                  11},
                      // The first word of the first sector holds data on every socket.
                      OtpFailCase{"BlankCheckFails",
                                  Policy::FailStep,
                                  [](StdNand& e, ImagePageInfo&) { return e.BlankCheckOTP(); },
                                  {"1:0xF:0x2:0xFFFF"},
                                  3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtpTest, ExactCyclesOfTheReadAndTheProgram) {
    Build();
    auto& tap = rig.Tap(2);
    std::vector<u8> buf = image;
    ImagePageInfo w = Window(buf);
    ASSERT_EQ(e->ProgramOTP(w), 0u);
    Strings want;
    const Strings reset = DieReset();
    auto entry = [&](const Strings& address, const char* command) {
        want.insert(want.end(), reset.begin(), reset.end());
        want.insert(want.end(), {"C5A", "CC3", command});
        want.insert(want.end(), address.begin(), address.end());
    };
    const Strings first = {"A00", "A00", "A02", "A00", "A00"};  // column 0, row 2
    const Strings second = {"A10", "A00", "A03", "A00", "A00"}; // column 16, row 3
    entry(first, "C80");
    for (u32 j = 0; j < kWords0; ++j) {
        char b[8];
        std::snprintf(b, sizeof b, "W%02X", Pattern(j));
        want.push_back(b);
    }
    want.push_back("C1D");
    entry(second, "C80");
    for (u32 j = 0; j < kWords1; ++j) {
        char b[8];
        std::snprintf(b, sizeof b, "W%02X", Pattern(kWords0 + j));
        want.push_back(b);
    }
    want.push_back("C1D");
    EXPECT_EQ(tap.Written(), want);
    EXPECT_EQ(rig.host().DelayLongTotalMs(), 0u);
    EXPECT_EQ(rig.host().DelayShortTotalUs(), 10u);

    tap.cycles.clear();
    ASSERT_EQ(e->ReadOTP(w), 0u);
    want.clear();
    entry(first, "C00");
    want.push_back("C30");
    entry(second, "C00");
    want.push_back("C30");
    EXPECT_EQ(tap.Written(), want);
    // Only before the first entry the long delay.
    EXPECT_EQ(rig.host().DelayLongTotalMs(), 50000u);
    EXPECT_EQ(rig.host().DelayShortTotalUs(), 20u);
}

struct TakenCase {
    const char* name;
    std::function<u32(StdNand&, ImagePageInfo&)> run;
    bool fromSecond; // the window begins at the second sector
    std::vector<u32> unselected;
    bool force;             // "Force OTP Blank Check"
    std::vector<u32> taken; // the entries the operation worked on
};

void PrintTo(const TakenCase& c, std::ostream* os) {
    *os << c.name;
}

class OtpTakenTest : public OtpTest, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(OtpTakenTest, TakesTheSectorsInTheWindowThatAreSelected) {
    const TakenCase& c = GetParam();
    Build();
    e->m_bForceOTPBlankCheck = c.force;
    for (u32 s : c.unselected)
        rig.host().Selection().Preset(SELECT_MAP_PROGRAM, s, false);
    std::vector<u8> buf = image;
    if (c.fromSecond)
        buf.erase(buf.begin(), buf.begin() + kWords0);
    ImagePageInfo w = Window(buf, c.fromSecond);
    auto& tap = rig.Tap(0);
    rig.host().SetMisComparePolicy(Policy::Continue);
    EXPECT_EQ(c.run(*e, w), 0u);
    // Each entry the operation takes enters OTP mode once on the socket;
    const Strings written = tap.Written();
    // after the entry commands and the command, the column byte tells the entries apart.
    std::vector<u32> taken;
    for (std::size_t k = 0; k + 3 < written.size(); ++k)
        if (written[k] == "C5A")
            taken.push_back(written[k + 3] == "A10" ? 1u : 0u);
    EXPECT_EQ(taken, c.taken);
}

const auto kRead = [](StdNand& e, ImagePageInfo& w) { return e.ReadOTP(w); };
const auto kProgram = [](StdNand& e, ImagePageInfo& w) { return e.ProgramOTP(w); };
const auto kVerify = [](StdNand& e, ImagePageInfo& w) { return e.VerifyOTP(w); };
const auto kBlank = [](StdNand& e, ImagePageInfo&) { return e.BlankCheckOTP(); };

INSTANTIATE_TEST_SUITE_P(
    Sectors, OtpTakenTest,
    ::testing::Values(TakenCase{"ReadBoth", kRead, false, {}, false, {0, 1}},
                      TakenCase{"ReadWindowFromTheSecond", kRead, true, {}, false, {1}},
                      TakenCase{"ProgramSelectedOnly", kProgram, false, {kSector1}, false, {0}},
                      TakenCase{"VerifyWindowFromTheSecond", kVerify, true, {}, false, {1}},
                      TakenCase{"VerifySelectedOnly", kVerify, false, {kSector0}, false, {1}},
                      // No window: a selected sector is checked wherever the window is.
                      TakenCase{"BlankCheckOutsideTheWindow", kBlank, true, {kSector1}, false, {0}},
                      TakenCase{"BlankCheckForced", kBlank, false, {kSector0, kSector1}, true, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtpTest, NoSectorsReturnAtOnce) {
    otp.num_otp_sectors = 0;
    Build();
    auto& tap = rig.Tap(0);
    std::vector<u8> buf = image;
    ImagePageInfo w = Window(buf);
    ose::debug_clear();
    EXPECT_EQ(e->ReadOTP(w), 0u);
    EXPECT_EQ(e->ProgramOTP(w), 0u);
    EXPECT_EQ(e->VerifyOTP(w), 0u);
    EXPECT_EQ(e->BlankCheckOTP(), 0u);
    EXPECT_TRUE(tap.cycles.empty());
    EXPECT_EQ(ose::debug_lines(),
              (Strings{"StdNand::BlankCheckOTP()", "StdNand::BlankCheck()  BlankCheck OTP pages finished"}));
}

TEST_F(OtpTest, FailedDieResetEndsEachOperation) {
    const std::pair<const char*, std::function<u32(StdNand&, ImagePageInfo&)>> ops[] = {
        {"read", kRead}, {"program", kProgram}, {"verify", kVerify}, {"blank check", kBlank}};
    const u32 want[] = {12, 6, 12, 12};
    Build();
    rig.device(3).Faults().neverReady = true;
    rig.host().SetMisComparePolicy(Policy::FailStep);
    std::vector<u8> buf = image;
    ImagePageInfo w = Window(buf);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(ops[k].second(*e, w), want[k]) << ops[k].first;
    // Each reported the socket's reset wait once, then stopped.
    EXPECT_EQ(rig.Failures(), Strings(4, "6:0x8:0x0:0x0"));
    EXPECT_EQ(rig.device(0).Counters().otpPagesRead + rig.device(0).Counters().otpPagesProgrammed, 0u);
}

TEST_F(OtpTest, SectorBeyondTheWindowIsRefused) {
    Build();
    std::vector<u8> buf(kWords0 + kWords1 - 1, 0); // one byte short of the second sector
    ImagePageInfo w = Window(buf);
    const auto r = RaisedBy([&] { e->ReadOTP(w); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 40u);
    // The first sector fitted and was read; nothing was written past the buffer.
    EXPECT_EQ(std::vector<u8>(buf.begin(), buf.begin() + 4), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(OtpTest, BlankCheckStepEndsWithTheOtpArea) {
    Build();
    rig.host().Selection().PresetAll(SELECT_MAP_PROGRAM, false);
    rig.host().Selection().Preset(SELECT_MAP_PROGRAM, kSector1, true);
    ose::debug_clear();
    EXPECT_EQ(e->BlankCheck(), 0u);
    auto lines = ose::debug_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::BlankCheckOTP()"), 1);

    rig.device(2).SetOtpWord(0, 3, 16 + 99, 0x7F);
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(e->BlankCheck(), 3u);
    EXPECT_EQ(rig.Failures(), Strings{"1:0x4:0x76:0xFFFF"});
}

} // namespace
