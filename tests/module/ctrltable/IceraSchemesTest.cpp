// "BBM ICERA" (152) and "BBM ICERA 4bit ECC" (240) on the scheme bench: header records and
// bitmaps per socket with their spare codes, the boot-copy and partition placement and
// selection, the configuration refusals, the per-area bad-block limits, bad header blocks
// left out, and the power-up read of the bitmaps (accepted, or the mark scan after a
// damaged copy).
#include "module/skip/SkipFixtures.h"
#include "support/IceraPages.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "badblock/codes/BootTableCodes.h"
#include "badblock/ctrltable/IceraHeaderScheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using skiptest::Geometry;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using Bytes = std::vector<u8>;

using icera::AddCodes;
using icera::Checksum;

struct Variant {
    u32 id;
    bool bch4;
};
// The scheme's id in the test list (not the struct's padding bytes).
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.id;
}

class IceraTest : public ::testing::TestWithParam<Variant> {
protected:
    u32 Id() const { return GetParam().id; }
    bool Bch4() const { return GetParam().bch4; }

    // 64 blocks, 2 pages, 8 bad accepted; a 40-block image: file system 16-39.
    SchemeSetup Setup(std::map<std::string, u32> values = {}, SchemeGeometry g = Geometry(64, 2, 8),
                      u32 imageBlocks = 40) {
        g.areaBlocks = imageBlocks;
        return skiptest::MakeSetup(Id(), g, imageBlocks, std::move(values));
    }

    Bytes Header(const SchemeSetup& s, u32 h, const std::vector<u32>& boot, u32 last) const {
        const SchemeGeometry& g = s.geometry;
        Bytes p = bbtest::ImagePage(s.image, g, h, 0);
        StoreLE32(p.data() + 16, g.blocks);
        p[20] = u8(h);
        p[21] = p[22] = p[23] = 0;
        for (u32 c = 0; c < 4; ++c)
            StoreLE32(p.data() + 24 + 4 * c, boot[c]);
        if (Bch4())
            StoreLE32(p.data() + 56, last);
        StoreLE32(p.data(), Checksum(p.data() + 4, 56));
        AddCodes(p, g.MainBytes(), Bch4());
        return p;
    }

    Bytes Bitmap(const SchemeGeometry& g, const std::vector<u32>& bad) const {
        Bytes p(g.PageBytes(), 0);
        std::fill(p.begin() + g.MainBytes(), p.end(), u8(0xFF));
        for (u32 b : bad)
            p[b / 8] = u8(p[b / 8] | (1u << (b % 8)));
        AddCodes(p, g.MainBytes(), Bch4());
        return p;
    }
};

TEST(IceraChecksumTest, Vectors) {
    Bytes z(56, 0);
    EXPECT_EQ(IceraHeaderScheme::CalculateChecksumI4(z.data(), 56), 0xFFFFFFFFu);
    z[0] = 4, z[1] = 5, z[2] = 6, z[3] = 7;
    u8 out[4];
    StoreLE32(out, IceraHeaderScheme::CalculateChecksumI4(z.data(), 56));
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xF8, 0xFB, 0xFF, 0xFF}));
    Bytes big(56, 0xFF); // sums above 16 bits fold more than once
    EXPECT_EQ(IceraHeaderScheme::CalculateChecksumI4(big.data(), 56), Checksum(big.data(), 56));
}

// Socket index 1 has block 5 bad (boot copy 1 moves to 6), index 3 block 20 (inside the
// file system).
TEST_P(IceraTest, HeadersBitmapsAndPlacement) {
    const SchemeSetup s = Setup();
    SchemeDevices d;
    d.badBlocks = {{{}, {5}, {}, {20}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_DEFAULT) << "asked only with detection on";
    EXPECT_EQ(r.disturbBlankCheck, 0);
    EXPECT_EQ(r.progBlocks, 40u);
    for (u32 b = 0; b < 40; ++b)
        EXPECT_EQ(r.programSelection[b], b < 8 || b >= 16) << b;
    for (int sk = 0; sk < 4; ++sk) {
        SCOPED_TRACE(sk);
        const auto& so = r.sockets[std::size_t(sk)];
        const std::vector<u32> boot = sk == 1 ? std::vector<u32>{4, 6, 7, 8} : std::vector<u32>{4, 5, 6, 7};
        for (u32 b = 0; b < 4; ++b)
            EXPECT_EQ(so.placement[b], b);
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(so.placement[4 + c], boot[c]);
        EXPECT_EQ(so.placement[20], sk == 3 ? 21u : 20u);
        EXPECT_EQ(so.placement[39], sk == 3 ? 40u : 39u);
        for (u32 h = 0; h < 4; ++h) {
            const auto* header = so.Page(h, 0);
            const auto* bitmap = so.Page(h, 1);
            ASSERT_TRUE(header && bitmap);
            EXPECT_EQ(header->Whole(), Header(s, h, boot, boot[3])) << h;
            EXPECT_EQ(bitmap->Whole(), Bitmap(s.geometry, d.badBlocks[std::size_t(sk)])) << h;
        }
        for (u32 b = 8; b < 16; ++b)
            EXPECT_EQ(so.Page(b, 0), nullptr) << b;
        EXPECT_EQ(so.Page(16, 1)->Whole(), bbtest::ImagePage(s.image, s.geometry, 16, 1));
    }
}

// The 4-bit code on a 512 + 16-byte page: one 520-byte fragment, its parity at spare 8-14.
TEST_P(IceraTest, SmallPages) {
    SchemeGeometry g = Geometry(64, 2, 8, 16);
    g.mainWords = 512;
    const SchemeSetup s = Setup({}, g);
    SchemeDevices d;
    d.badBlocks[2] = {6};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const auto& so = r.sockets[2];
    EXPECT_EQ(so.Page(1, 0)->Whole(), Header(s, 1, {4, 5, 7, 8}, 8));
    const Bytes bitmap = so.Page(1, 1)->Whole();
    EXPECT_EQ(bitmap, Bitmap(g, {6}));
    if (Bch4()) {
        u8 parity[7];
        CalculateParity(bitmap.data(), 520, parity);
        EXPECT_EQ(Bytes(bitmap.begin() + 520, bitmap.begin() + 527), Bytes(parity, parity + 7));
        EXPECT_EQ(bitmap[527], 0);
    }
}

// x16: the record at the byte-pair-swapped positions, the codes over the natural order.
TEST_P(IceraTest, SixteenBitHeaderFields) {
    const SchemeSetup s = Setup({}, Geometry(64, 2, 8, 64, 16));
    SchemeDevices d;
    d.badBlocks[0] = {5};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    Bytes got = r.sockets[0].Page(2, 0)->Whole();
    Bytes want = bbtest::ImagePage(s.image, s.geometry, 2, 0);
    for (std::size_t i = 0; i + 1 < want.size(); i += 2)
        std::swap(want[i], want[i + 1]);
    StoreLE32(want.data() + 16, 64);
    want[20] = 2;
    want[21] = want[22] = want[23] = 0;
    const u32 boot[4] = {4, 6, 7, 8};
    for (u32 c = 0; c < 4; ++c)
        StoreLE32(want.data() + 24 + 4 * c, boot[c]);
    if (Bch4())
        StoreLE32(want.data() + 56, 8);
    StoreLE32(want.data(), Checksum(want.data() + 4, 56));
    AddCodes(want, 2048, Bch4());
    for (std::size_t i = 0; i + 1 < want.size(); i += 2)
        std::swap(want[i], want[i + 1]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got[17], 64) << "m_dev_blocks' low byte at the swapped position";
}

TEST_P(IceraTest, ConfigurationRefusals) {
    struct Case {
        std::map<std::string, u32> values;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {{{"ICERA: Max BB in Header Area", 3}}, "Too many BB allowed in header area!"},
        {{{"ICERA: Max BB in Header Area", 2}}, nullptr},
        {{{"ICERA: Header Copies", 0}}, "Too many BB allowed in header area!"},
        {{{"ICERA: Header Copies", 1}}, "Too many BB allowed in header area!"},
        {{{"ICERA: Filesystem Start Block", 7}}, "Filesystem start block error"},
        {{{"ICERA: Boot Code Copies", 6}, {"ICERA: Boot Code Blocks", 2}}, nullptr},
        {{{"ICERA: Boot Code Copies", 7}, {"ICERA: Boot Code Blocks", 2}}, "Filesystem start block error"},
        {{{"ICERA: Filesystem 1st Partition Blocks", 12},
          {"ICERA: Filesystem 2nd Partition Start Block", 28}},
         nullptr},
        {{{"ICERA: Filesystem 1st Partition Blocks", 12},
          {"ICERA: Filesystem 2nd Partition Start Block", 30}},
         nullptr},
        {{{"ICERA: Filesystem 1st Partition Blocks", 12},
          {"ICERA: Filesystem 2nd Partition Start Block", 27}},
         "FS partition settings overlapped!"},
    };
    for (const Case& c : cases) {
        SchemeHarness h(Setup(c.values));
        const bool ok = h.Initialize();
        const auto& res = h.Result();
        if (!c.message) {
            EXPECT_TRUE(ok) << (res.error ? res.error->Describe() : "");
            continue;
        }
        ASSERT_TRUE(res.error) << c.message;
        EXPECT_EQ(res.error->code, 553u);
        EXPECT_EQ(res.error->message, c.message);
        EXPECT_EQ(res.error->file, Id() == 152 ? "..\\BBMgr_ICERA" : "..\\BBMgr_ICERA_4bitECC");
    }
}

// A file-system start far past the device: the blocks after the boot area are taken out
// of the selection up to the device's end, where the host's maps end (fuzz regression
// fuzz_params/152-filesystem-start-far-past-the-device).
TEST_P(IceraTest, AFileSystemStartPastTheDeviceDeselectsTheDeviceOnly) {
    SchemeHarness h(Setup({{"ICERA: Filesystem Start Block", 0x40000000}}));
    EXPECT_TRUE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    EXPECT_TRUE(r.unknownRequests.empty()) << r.unknownRequests.front();
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7");
}

// Partition 0 at 16 with 80 blocks, partition 1 at 100: partition 0 tolerates 4.
TEST_P(IceraTest, PartitionReserves) {
    const std::map<std::string, u32> v = {{"ICERA: Filesystem 1st Partition Blocks", 80},
                                          {"ICERA: Filesystem 2nd Partition Start Block", 100},
                                          {"ICERA: Filesystem 2nd Partition Blocks", 20}};
    {
        SchemeHarness h(Setup(v, Geometry(256, 1, 16), 128));
        ASSERT_TRUE(h.Initialize());
        const auto& dbg = h.Result().debugLines;
        EXPECT_THAT(dbg, Contains("FS partition[#0], start blok = #16, used data blocks = #80, bb max = #4"));
        EXPECT_THAT(dbg,
                    Contains("FS partition[#1], start blok = #100, used data blocks = #20, bb max = #16"));
        const auto& sel = h.Result().programSelection;
        EXPECT_TRUE(sel[95]);
        EXPECT_FALSE(sel[96]);
        EXPECT_FALSE(sel[99]);
        EXPECT_TRUE(sel[119]);
        EXPECT_FALSE(sel[120]);
        EXPECT_FALSE(sel[127]);
    }
    auto over = Setup(v, Geometry(256, 1, 16), 128);
    over.values["ICERA: Filesystem 1st Partition Blocks"] = 90;
    SchemeHarness h2(over);
    EXPECT_FALSE(h2.Initialize());
    EXPECT_EQ(h2.Result().error->message, "FS partition settings overlapped!");
}

// One bitmap bit a block in the main area: a device with more blocks is refused.
TEST_P(IceraTest, DeviceLongerThanTheBitmap) {
    SchemeGeometry g = Geometry(4097, 1, 8, 16);
    g.mainWords = 512;
    SchemeHarness h(skiptest::MakeSetup(Id(), g, 20));
    EXPECT_FALSE(h.Initialize());
    ASSERT_TRUE(h.Result().error);
    EXPECT_EQ(h.Result().error->message, "Device has more blocks than the bad block table holds.");
}

TEST_P(IceraTest, AreaLimitsFailSockets) {
    const std::map<std::string, u32> v = {{"ICERA: Filesystem 1st Partition Blocks", 8},
                                          {"ICERA: Filesystem 2nd Partition Start Block", 28}};
    SchemeDevices d;
    d.badBlocks[0] = {2};
    d.badBlocks[1] = skiptest::Range(6, 9);
    d.badBlocks[2] = {16, 17, 18, 19, 27};
    d.badBlocks[3] = {16, 17, 18, 19};
    const SchemeRunResult r = SchemeHarness::Run(Setup(v, Geometry(64, 2, 12)), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(
        r.eventLog,
        Contains("There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"));
    EXPECT_THAT(r.eventLog,
                Contains("There are too many bad blocks(9) within boot code copy area on DUT3, only "
                         "#8 BB allowed\n"));
    EXPECT_THAT(r.eventLog,
                Contains("There are too many bad blocks(5) within FS partition(0) on DUT2, only #4 "
                         "BB allowed\n"));
    ASSERT_EQ(r.misCompares.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.misCompares[i].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[i].socketMask, 1u << i);
        EXPECT_EQ(r.misCompares[i].address, 0u);
        EXPECT_EQ(r.misCompares[i].value, 1u);
    }
}

// After the host answers 0 only the count check runs for the other sockets.
TEST_P(IceraTest, AfterAZeroAnswerOnlyTheCountCheck) {
    SchemeSetup s = Setup();
    s.configureHost = [](sim::Host& host) {
        host.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    };
    SchemeDevices d;
    d.badBlocks[0] = {2};
    d.badBlocks[1] = {3};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    h.PowerUp(d);
    const auto& r = h.Result();
    EXPECT_EQ(r.badBlocksReadNotify, 1);
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
}

// A bad header block with an allowance: that socket is left out of the block, page by page.
TEST_P(IceraTest, BadHeaderBlockLeftOut) {
    const SchemeSetup s = Setup({{"ICERA: Max BB in Header Area", 1}});
    SchemeDevices d;
    d.badBlocks[2] = {2};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.disturbBlankCheck, 1);
    EXPECT_THAT(r.sockets[2].writesToBadBlocks, IsEmpty());
    for (u32 page = 0; page < 2; ++page) {
        EXPECT_EQ(r.sockets[2].Page(2, page), nullptr) << page;
        EXPECT_NE(r.sockets[1].Page(2, page), nullptr) << page;
        EXPECT_NE(r.sockets[2].Page(3, page), nullptr) << page;
    }
}

// Program fresh devices (the bitmaps do not check: the mark scan), then power up on what
// they hold: the bitmaps give the map; a damaged copy falls back to the mark scan.
TEST_P(IceraTest, BitmapsReadBackAtPowerUp) {
    SchemeSetup s = Setup({{"bad block detection", 2}});
    SchemeDevices first;
    first.badBlocks = {{{5}, {}, {9, 33}, {}}};
    SchemeDevices second;
    {
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize() && h.PowerUp(first) && h.Translate() && h.Erase() && h.Program());
        const auto& r = h.Result();
        EXPECT_EQ(r.style, BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), "BB_TableAnalyzeResult ECC mismatch!\n"),
                  1);
        EXPECT_EQ(r.sockets[0].listed, first.badBlocks[0]) << "the mark scan's";
        for (u32 sk = 0; sk < 4; ++sk)
            for (u32 blk = 0; blk < 4; ++blk)
                second.pages[sk][{blk, 1}] = h.DevicePage(sk, blk, 1);
        h.Finish();
    }
    const SchemeRunResult b = SchemeHarness::Run(s, second);
    ASSERT_FALSE(b.error) << b.error->Describe();
    EXPECT_THAT(b.eventLog, Not(Contains("BB_TableAnalyzeResult ECC mismatch!\n")));
    for (u32 sk = 0; sk < 4; ++sk)
        EXPECT_EQ(b.sockets[sk].listed, first.badBlocks[sk]) << sk;

    SchemeDevices spoiled = second;
    spoiled.pages[3][{2, 1}][40] ^= 0x10; // block 324 "bad" in copy 2 of socket index 3
    const SchemeRunResult c = SchemeHarness::Run(s, spoiled);
    ASSERT_FALSE(c.error) << c.error->Describe();
    EXPECT_THAT(c.eventLog, Contains("BB_TableAnalyzeResult ECC mismatch!\n"));
    if (!Bch4()) {
        EXPECT_THAT(c.debugLines, Contains("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #2"));
    }
    for (u32 sk = 0; sk < 4; ++sk)
        EXPECT_THAT(c.sockets[sk].listed, IsEmpty()) << "the marks, which these devices do not carry";
}

// The reserve-area checks: an image longer than the device, and a bad-block allowance that
// leaves no user area (the whole device) or runs past the device's end.
TEST_P(IceraTest, ReserveAreaRefusals) {
    struct Case {
        u32 blocks, maxBad, imageBlocks;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {64, 8, 65, "Image blks exceed device blks"},
        {64, 8, 64, nullptr},
        {64, 64, 40, "UBA start block is in RBA area."},
        {64, 65, 40, "RBA area exceeds device size."},
        {64, 63, 40, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.blocks << " blocks, " << c.maxBad << " bad, image " << c.imageBlocks);
        SchemeHarness h(Setup({}, Geometry(c.blocks, 2, c.maxBad), c.imageBlocks));
        const bool ok = h.Initialize();
        const auto& res = h.Result();
        if (!c.message) {
            EXPECT_TRUE(ok) << (res.error ? res.error->Describe() : "");
            continue;
        }
        ASSERT_TRUE(res.error);
        EXPECT_EQ(res.error->code, 553u);
        EXPECT_EQ(res.error->message, c.message);
        EXPECT_EQ(res.error->file, Id() == 152 ? "..\\BBMgr_ICERA" : "..\\BBMgr_ICERA_4bitECC");
    }
}

// A socket with more bad blocks than accepted is failed by the common count check (which
// cuts its list to the limit); the other sockets keep their area checks and are programmed.
TEST_P(IceraTest, OverfullSocketFailedOthersProgrammed) {
    SchemeDevices d;
    d.badBlocks[1] = skiptest::Range(20, 9); // 9 bad, 8 accepted
    d.badBlocks[2] = {5};
    const SchemeSetup s = Setup();
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("To many bad blocks on Skt3, need:10 blocks"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.sockets[1].Page(0, 0), nullptr);
    for (u32 sk : {0u, 2u, 3u}) {
        ASSERT_TRUE(r.sockets[sk].Page(0, 1)) << sk;
        EXPECT_EQ(r.sockets[sk].Page(0, 1)->Whole(), Bitmap(s.geometry, d.badBlocks[sk])) << sk;
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, IceraTest, ::testing::Values(Variant{152, false}, Variant{240, true}),
                         [](const auto& info) { return std::to_string(info.param.id); });

} // namespace
