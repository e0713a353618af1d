// The Monahans variants on the scheme bench: "Monahans with InternalECC" (230) and its V2
// (233) with the on-chip ECC answer per block and the table page's code or erased on-chip
// area, "Monahans with AtmelECC" (201) with the 256-byte Hamming codes in either byte
// order, and "BBM_Reserve_BBT" (286) failing sockets whose block 4015 is bad. Every
// socket's table page against the family's model.
#include "MonahansModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace montest;
using ::testing::IsEmpty;

constexpr u32 kPages = 32;
constexpr u32 kOff = 0xFFFFFFFF; // the on-chip ECC off for every block (the base's answer)

// One run of four sockets: each socket's bad blocks, its table (or its refusal), and the
// on-chip ECC answer the engine gets for every logical block.
struct VariantCase {
    std::string name;
    u32 id;
    SchemeGeometry geometry;
    std::map<std::string, u32> values;
    std::array<std::vector<u32>, 4> bad;
    Code code;
    u32 onChipOffBelow; // blocks answered 0; every other block 0xF
};

void PrintTo(const VariantCase& c, std::ostream* os) {
    *os << c.name;
}

class MonahansVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(MonahansVariantTest, TablesAndOnChipEccAnswers) {
    const VariantCase& c = GetParam();
    const SchemeSetup s = PoolSetup(c.id, c.values, c.geometry);
    const u32 d = c.geometry.blocks, last = c.geometry.pagesPerBlock - 1;
    const u32 reserved = c.values.at(kR);
    SchemeDevices devices;
    devices.badBlocks = c.bad;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    for (u32 b = 0; b < d - reserved; ++b)
        ASSERT_EQ(h.Scheme()->QueryExpOnChipECCState(int(b)), b < c.onChipOffBelow ? 0 : 0xF) << b;
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(r.findings, IsEmpty());
    ExpectUnselected(r, {{d - reserved, d - 1}});
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const auto& so = r.sockets[std::size_t(k)];
        const std::vector<u32>& bad = c.bad[std::size_t(k)];
        if (bad.size() > reserved) {
            EXPECT_TRUE(Failed(r, k));
            EXPECT_EQ(so.Page(0, last), nullptr);
            continue;
        }
        EXPECT_FALSE(Failed(r, k));
        const std::vector<Entry> entries = TopPoolEntries(bad, d, reserved);
        for (const Entry& e : entries)
            if (e.field != kHidden && e.bad < so.placement.size()) {
                EXPECT_EQ(so.placement[e.bad], e.field) << e.bad;
            }
        EXPECT_EQ(so.Received(0, last), TablePage(s, reserved, entries, c.code));
        // Every other page is the image's: no code anywhere else.
        for (const auto& p : so.pages)
            if (p.logBlk != 0 || p.page != last) {
                ASSERT_EQ(p.Whole(), bbtest::ImagePage(s.image, s.geometry, p.logBlk, p.page))
                    << p.logBlk << "/" << p.page;
            }
    }
}

// Socket index 0 clean, 1 with pool blocks among its bad ones, 2 with R bad blocks, 3 with
// one too many.
const std::array<std::vector<u32>, 4> kFour = {
    std::vector<u32>{}, {5, 250, 255}, Range(10, 25), Range(10, 26)};
const std::array<std::vector<u32>, 4> kFew = {std::vector<u32>{}, {5, 100}, {}, {3}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Variants, MonahansVariantTest,
    ::testing::Values(
    VariantCase{"InternalEcc", 230, Geo(256, kPages), {{kR, 16}, {kSpare, 1}}, kFour, Code::ON_CHIP_ERASED, 0},
    VariantCase{"InternalEccSpare0", 230, Geo(256, kPages), {{kR, 16}, {kSpare, 0}}, kFew, Code::NONE, 0},
    VariantCase{"InternalEccX16", 230, Geo(256, kPages, 16), {{kR, 16}, {kSpare, 1}}, kFour,
        Code::ON_CHIP_ERASED, 0},
    VariantCase{"V2Default", 233, Geo(256, kPages), {{kR, 16}, {kSpare, 1}}, kFour, Code::SIX_BYTE, 1},
    VariantCase{"V2Count0", 233, Geo(256, kPages), {{kR, 16}, {kSpare, 1}, {"OMAP ECC Block Cnt", 0}}, kFew,
        Code::ON_CHIP_ERASED, 0},
    VariantCase{"V2CountAllBits", 233, Geo(256, kPages),
        {{kR, 16}, {kSpare, 1}, {"OMAP ECC Block Cnt", 0xFFFFFFFF}}, kFew, Code::ON_CHIP_ERASED, 0},
    VariantCase{"V2Count3", 233, Geo(256, kPages), {{kR, 16}, {kSpare, 1}, {"OMAP ECC Block Cnt", 3}}, kFew,
        Code::SIX_BYTE, 3},
    VariantCase{"V2Count3X16", 233, Geo(256, kPages, 16),
        {{kR, 16}, {kSpare, 1}, {"OMAP ECC Block Cnt", 3}}, kFew, Code::SIX_BYTE, 3},
    VariantCase{"V2Count0X16", 233, Geo(256, kPages, 16),
        {{kR, 16}, {kSpare, 1}, {"OMAP ECC Block Cnt", 0}}, kFew, Code::ON_CHIP_ERASED, 0},
    VariantCase{"Atmel", 201, Geo(256, kPages), {{kR, 16}, {kSpare, 1}}, kFour, Code::HAMMING, kOff},
    VariantCase{"AtmelSwapOnX8", 201, Geo(256, kPages), {{kR, 16}, {kSpare, 1}, {"ECC Byte Swap Enable", 1}},
        kFew, Code::HAMMING, kOff},
    VariantCase{"AtmelX16", 201, Geo(256, kPages, 16), {{kR, 16}, {kSpare, 1}}, kFew, Code::HAMMING, kOff},
    VariantCase{"AtmelX16Swap", 201, Geo(256, kPages, 16),
        {{kR, 16}, {kSpare, 1}, {"ECC Byte Swap Enable", 1}}, kFew, Code::HAMMING_AS_COMPUTED, kOff},
    VariantCase{"AtmelSpare0", 201, Geo(256, kPages), {{kR, 16}, {kSpare, 0}}, kFew, Code::NONE, kOff},
    VariantCase{"ReserveBbt", 286, Geo(256, kPages), {{kR, 16}, {kSpare, 1}}, kFour, Code::SIX_BYTE, kOff}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// The table page's sectors 1-3 from an image whose sector 1 holds 0x01 then zeros, sector
// 2 zeros and sector 3 0xFF: the codes' known values, in either byte order.
TEST(MonahansAtmelTest, KnownSectorCodesInEachByteOrder) {
    struct Case {
        const char* name;
        u8 width;
        u32 swap;
        Bytes sector1;
    } cases[] = {
        {"x8", 8, 0, {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
        {"x8 swap", 8, 1, {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
        {"x16", 16, 0, {0xA9, 0xAA, 0xFF, 0xAB, 0xFF, 0xFF}},
        {"x16 swap", 16, 1, {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = PoolSetup(201, {{kR, 16}, {kSpare, 1}, {"ECC Byte Swap Enable", c.swap}},
                                  Geo(256, kPages, c.width), 1);
        const SchemeGeometry& g = s.geometry;
        u8* page = s.image.data() + u64(kPages - 1) * g.PageBytes();
        std::fill(page + 512, page + 1536, u8(0x00));
        std::fill(page + 1536, page + 2048, u8(0xFF));
        page[512] = 0x01;
        const SchemeRunResult r = SchemeHarness::RunProgram(s, {});
        ASSERT_FALSE(r.error) << r.error->Describe();
        const Bytes t = r.sockets[0].Received(0, kPages - 1);
        ASSERT_EQ(t.size(), g.PageBytes());
        EXPECT_EQ(Bytes(t.begin() + 2048 + 46, t.begin() + 2048 + 52), c.sector1);
        EXPECT_EQ(Bytes(t.begin() + 2048 + 52, t.begin() + 2048 + 64), Bytes(12, 0xFF));
    }
}

// Block 4015 bad fails the socket, once, before the count check, and its table is built
// all the same; on a device without a block 4015 the rule never applies.
TEST(ReserveBbtTest, BadBlock4015FailsTheSocket) {
    SchemeSetup s = PoolSetup(286, {{kR, 16}, {kSpare, 1}}, Geo(4096, kPages));
    // Failed sockets stay in the run, so the tables built for them are programmed.
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    SchemeDevices d;
    d.badBlocks = {{{4015, 4016}, Range(4015, 4031), {4014, 4017}, {}}};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const std::vector<std::string> failures = {
        "Block 4015 is bad on Skt4 \n", "Block 4015 is bad on Skt3 \n",
        "Found too many bad blocks: 17, on DUT3, max allowed is 16 \n"};
    auto at = std::find(r.eventLog.begin(), r.eventLog.end(), failures[0]);
    ASSERT_GE(r.eventLog.end() - at, 3);
    EXPECT_EQ(std::vector<std::string>(at, r.eventLog.end()), failures);
    ASSERT_EQ(r.misCompares.size(), 3u);
    EXPECT_EQ(r.misCompares[0].socketMask, 1u);
    EXPECT_EQ(r.misCompares[1].socketMask, 2u);
    EXPECT_EQ(r.misCompares[2].socketMask, 2u);
    EXPECT_TRUE(Failed(r, 0) && Failed(r, 1));
    EXPECT_EQ(r.sockets[0].Received(0, kPages - 1),
              TablePage(s, 16, {{4015, 4095}, {4016, 4094}}, Code::SIX_BYTE));
    EXPECT_EQ(r.sockets[1].Page(0, kPages - 1), nullptr);
    EXPECT_EQ(r.sockets[2].Received(0, kPages - 1),
              TablePage(s, 16, {{4014, 4095}, {4017, 4094}}, Code::SIX_BYTE));

    const SchemeSetup small = PoolSetup(286, {{kR, 16}}, Geo(2048, kPages));
    SchemeDevices top;
    top.badBlocks[0] = {2031, 2047};
    const SchemeRunResult rs = SchemeHarness::RunProgram(small, top);
    ASSERT_FALSE(rs.error) << rs.error->Describe();
    for (const std::string& line : rs.eventLog)
        EXPECT_EQ(line.find("Block 4015"), std::string::npos) << line;
    EXPECT_THAT(rs.misCompares, IsEmpty());
    EXPECT_EQ(rs.sockets[0].Received(0, kPages - 1),
              TablePage(small, 16, TopPoolEntries({2031, 2047}, 2048, 16), Code::NONE));
}

// Each class's debug lines name it (286 takes 201's texts); 233's count is read after the
// base's initialisation.
TEST(MonahansVariantLinesTest, NameTheClass) {
    for (const auto& [id, name] : std::map<u32, std::string>{{201, "BBMgr_Monahans_AtmelECC"},
                                                             {230, "BBMgr_Monahans_InternalECC"},
                                                             {233, "BBMgr_Monahans_InternalECC_V2"},
                                                             {286, "BBMgr_Monahans_AtmelECC"}}) {
        SCOPED_TRACE(id);
        SchemeHarness h(PoolSetup(id, {{kR, 16}}, Geo(256, kPages, 16), 1));
        ASSERT_TRUE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        EXPECT_TRUE(bbtest::Has(r.debugLines, name + "::Initialize () m_dev_word_size = #2Byte"));
        EXPECT_TRUE(bbtest::Has(r.debugLines, name + ": dtor"));
    }
}

} // namespace
