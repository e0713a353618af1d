// "File System style" (11) and "Samsung Windows CE style" (16) on the scheme bench. The pair
// map of 11 and the BBFI table of 16 are modelled here from their layouts (pairs after the
// image's first 8 bytes; a slot a block, runs of main then spare slots, the count in slot 0)
// and checked byte for byte with the replacements they record.
#include "ByteOrder.h"
#include "badblock/EccGen.h"
#include "badblock/reserved/BBMgr_FS.h"
#include "badblock/reserved/BBMgr_SamMS.h"
#include "module/reserved/ReplacementMapFixtures.h"
#include "platform/ose.h"
#include "support/ReplacementMapModels.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::FsPage0;
using bbtest::Has;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using repltest::BadOn;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;
using Pairs = std::vector<std::pair<u16, u16>>;

constexpr u32 kFs = 11, kSamMs = 16;
const char kFsFile[] = "..\\BBMgr_FS";
const char kSamMsFile[] = "..\\BBMgr_SamMS";

SchemeGeometry Geometry(u32 pages = 2) {
    SchemeGeometry g;
    g.pagesPerBlock = pages;
    return g;
}

SchemeGeometry X16(u32 pages = 2) {
    SchemeGeometry g = Geometry(pages);
    g.mainWords = 1024;
    g.spareWords = 64;
    g.widthBits = 16;
    return g;
}

SchemeSetup MakeSetup(u32 id, const SchemeGeometry& g, u32 blocks = 2, u32 sizeBlocks = 0) {
    return repltest::SizedSetup(id, g, blocks, sizeBlocks);
}

// ---- 11 ----

// The bad blocks of socket index 0, its map pairs; sockets 1-3 stay clean.
TEST(FsSchemeTest, PairsAndPlacement) {
    struct Case {
        const char* what;
        Blocks bad;
        Pairs pairs;
    };
    const Case cases[] = {
        {"clean", {}, {}},
        {"one bad user block", {100}, {{100, 2008}}},
        {"the reserve's first block bad too", {100, 2008}, {{100, 2009}, {2008, 2010}}},
        {"two reserve blocks bad", {100, 2008, 2009}, {{100, 2010}, {2008, 2011}, {2009, 2012}}},
        {"user blocks take the low reserve blocks first",
         {7, 2010, 2047},
         {{7, 2008}, {2010, 2009}, {2047, 2011}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeSetup s = MakeSetup(kFs, Geometry());
        const SchemeRunResult r = SchemeHarness::Run(s, BadOn({c.bad}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(r.progBlocks, 2008u);
        EXPECT_TRUE(Has(r.eventLog, "No image page get.\n"));
        EXPECT_TRUE(Has(r.eventLog, "m_usRBAStartNo=2008, m_usRBABlkAmount=40"));
        EXPECT_TRUE(Has(r.eventLog, "m_usUBAStartNo=0"));
        EXPECT_TRUE(Has(r.eventLog, "Max user data size = 8738816 bytes"));
        const Bytes image0 = bbtest::ImagePage(s.image, s.geometry, 0, 0);
        const Bytes want = FsPage0(image0, c.pairs);
        EXPECT_EQ(r.sockets[0].Received(0, 0), want);
        EXPECT_EQ(r.sockets[2].Received(0, 0), FsPage0(image0, {}));
        // The read-back holds the device's page, map included, at the image's position.
        EXPECT_EQ(Bytes(r.sockets[0].readBack.begin(), r.sockets[0].readBack.begin() + 2176), want);
        for (const auto& [bad, repl] : c.pairs) {
            if (bad < 2008) {
                EXPECT_EQ(r.sockets[0].placement[bad], repl) << bad;
            }
        }
        EXPECT_EQ(r.sockets[0].placement[1], 1u);
        EXPECT_EQ(r.sockets[0].placement[2007], 2007u);
        EXPECT_THAT(r.misCompares, IsEmpty());
    }
}

// A 16-bit image stores the pairs as its words: low byte first when the host says so, else
// high byte first.
TEST(FsSchemeTest, SixteenBitPairsFollowTheImagesByteOrder) {
    for (bool lowFirst : {true, false}) {
        SCOPED_TRACE(lowFirst);
        SchemeSetup s = MakeSetup(kFs, X16());
        const auto base = s.configureHost;
        s.configureHost = [base, lowFirst](sim::Host& h) {
            base(h);
            h.SetOption(8, lowFirst);
        };
        const SchemeRunResult r = SchemeHarness::Run(s, BadOn({Blocks{0x0123}}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        const Bytes page = r.sockets[0].Received(0, 0);
        ASSERT_EQ(page.size(), 2176u);
        EXPECT_EQ(Bytes(page.begin() + 8, page.begin() + 13),
                  lowFirst ? (Bytes{0x23, 0x01, 0xD8, 0x07, 0xFF}) : (Bytes{0x01, 0x23, 0x07, 0xD8, 0xFF}));
        EXPECT_EQ(r.sockets[0].placement[0x0123], 0x07D8u);
    }
}

// Block 0 bad: the base check fails the socket (value 1), then the map's own line (value
// 0); the map is written all the same. A socket whose listed blocks outrun the good reserve
// blocks (15 of the 40 bad, 26 listed) fails with the reserve line, its page left.
TEST(FsSchemeTest, SocketFailures) {
    Blocks overflow;
    for (u32 b = 100; b <= 110; ++b)
        overflow.push_back(b);
    for (u32 b = 2033; b <= 2047; ++b)
        overflow.push_back(b);
    {
        SchemeHarness h(MakeSetup(kFs, Geometry()));
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(BadOn({Blocks{0, 9}, {}, overflow})));
        const SchemeRunResult& r = h.Result();
        EXPECT_TRUE(Has(r.eventLog, "Block 0 is bad on Skt4"));
        EXPECT_TRUE(Has(r.eventLog, "Block 0 for map table is bad on DUT1."));
        EXPECT_TRUE(Has(r.eventLog,
                        "Reserved block array too small, too many bad blocks, need:26 blocks on DUT3 \n"));
        ASSERT_EQ(r.misCompares.size(), 3u);
        const std::pair<u8, u16> want[] = {{1, 1}, {1, 0}, {4, 1}};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(r.misCompares[k].op, AlgorithmTypes::READ);
            EXPECT_EQ(r.misCompares[k].socketMask, want[k].first) << k;
            EXPECT_EQ(r.misCompares[k].value, want[k].second) << k;
            EXPECT_EQ(r.misCompares[k].address, 0u);
        }
        // The map of socket index 0 is built; that of index 2 was left as allocated.
        auto* fs = static_cast<BBMgrFS*>(h.Scheme());
        const Bytes map0(fs->m_pMapPage[0] + 8, fs->m_pMapPage[0] + 17);
        EXPECT_EQ(map0, (Bytes{0x00, 0x00, 0xD8, 0x07, 0x09, 0x00, 0xD9, 0x07, 0xFF}));
        EXPECT_EQ(Bytes(fs->m_pMapPage[2], fs->m_pMapPage[2] + 2176), Bytes(2176, 0xFF));
        h.Finish();
    }
}

// The Part's layout checks, the page's pair capacity, an image larger than the user area.
TEST(FsSchemeTest, InitializeRefusals) {
    struct Case {
        const char* what;
        SchemeGeometry g;
        u32 imageBlocks;
        u32 code;
        std::string message;
    };
    SchemeGeometry bigArea = Geometry();
    bigArea.areaBlocks = 2049;
    SchemeGeometry allReserve = Geometry();
    allReserve.maxBad = 2048;
    SchemeGeometry limit543 = Geometry(), limit542 = Geometry();
    limit543.maxBad = 543;
    limit542.maxBad = 542;
    const Case cases[] = {
        {"image area beyond the device", bigArea, 2, 553, "Image blks exceed device blks"},
        {"a reserve of the whole device", allReserve, 2, 553, "UBA start block is in RBA area."},
        {"a limit the page cannot list", limit543, 2, 553,
         "Bad block limit 543 exceeds the 542 entries of the table page"},
        {"the page's last pair", limit542, 2, 0, ""},
        {"an image past the user area", Geometry(64), 2009, 41,
         "User data image size exceeds maximum available size (279781376 bytes provided, 279642112 bytes "
         "max)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = MakeSetup(kFs, c.g, 1);
        if (c.imageBlocks != 2) {
            const auto base = s.configureHost;
            const u64 size = u64(c.imageBlocks) * c.g.BlockBytes();
            s.configureHost = [base, size](sim::Host& h) {
                base(h);
                h.SetInfoString(18, std::to_string(size));
            };
        }
        SchemeHarness h(s);
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        if (c.code == 0) {
            EXPECT_TRUE(ok) << r.error->Describe();
            continue;
        }
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, c.code);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_TRUE(Has(r.debugLines, "BBMgrFS: dtor"));
    }
}

TEST(FsSchemeTest, EachRefusedMapPageIsReported) {
    std::vector<std::string> mine;
    for (const auto& [n, e] : bbtest::InitializeRefusals(MakeSetup(kFs, Geometry()))) {
        EXPECT_EQ(e.code, 553u) << n;
        if (e.file == kFsFile)
            mine.push_back(e.message);
    }
    std::vector<std::string> want;
    for (int s = 0; s < 4; ++s) {
        want.push_back("Allocation of FS map Failed.");
        want.push_back("Allocation of FS map page 0 Failed.");
    }
    EXPECT_EQ(mine, want);
}

// ---- 16 ----

Bytes ModelTable(const SchemeGeometry& g, u32 blocks, const std::map<u32, u16>& repl, u16 count,
                 const Bytes& spareCopy) {
    return bbtest::BbfiTable({g.mainWords, g.spareWords, g.WordBytes(), g.pagesPerBlock, blocks}, repl, count,
                             spareCopy);
}

Bytes SpareOfPage0(const SchemeSetup& s) {
    const Bytes p0 = bbtest::ImagePage(s.image, s.geometry, 0, 0);
    return Bytes(p0.begin() + s.geometry.MainBytes(), p0.end());
}

Bytes TableOf(SchemeHarness& h, int socket) {
    auto* t = static_cast<BBMgr_SamMS*>(h.Scheme());
    return Bytes(t->m_stBBFI[socket].pBBFI, t->m_stBBFI[socket].pBBFI + t->m_dwBBFIBytes);
}

// The edge cases on a 16-bit 1024-word device: table block, replacements and count of
// socket index 0, its table area byte for byte.
TEST(SamMsSchemeTest, TablesOnSixteenBitDevice) {
    struct Case {
        const char* what;
        Blocks bad;
        u32 tableBlock;
        std::map<u32, u16> repl;
        u16 count;
    };
    const Case cases[] = {
        {"clean", {}, 2047, {}, 0},
        {"one bad block", {100}, 2047, {{100, 2046}}, 1},
        {"the top block bad", {100, 2047}, 2046, {{100, 2045}, {2047, 2044}}, 3},
        {"a bad candidate passed over", {100, 2046}, 2047, {{100, 2045}, {2046, 2044}}, 3},
        {"a bad block in the last run", {2040}, 2047, {{2040, 2046}}, 1},
    };
    const SchemeGeometry g = X16(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeSetup s = MakeSetup(kSamMs, g, 1, 2008);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(BadOn({c.bad})));
        ASSERT_TRUE(h.Translate());
        const SchemeRunResult& r = h.Result();
        EXPECT_EQ(r.markOffset, 2u);
        EXPECT_EQ(r.progBlocks, 2008u);
        EXPECT_EQ(r.sockets[0].placement[2007], c.tableBlock);
        EXPECT_EQ(r.sockets[1].placement[2007], 2047u);
        for (const auto& [j, k] : c.repl) {
            if (j < 2007) {
                EXPECT_EQ(r.sockets[0].placement[j], k) << j;
            }
        }
        EXPECT_EQ(r.sockets[0].placement[99], 99u);
        const Bytes want = ModelTable(g, 2048, c.repl, c.count, SpareOfPage0(s));
        EXPECT_EQ(TableOf(h, 0), want);
        EXPECT_EQ(TableOf(h, 3), ModelTable(g, 2048, {}, 0, SpareOfPage0(s)));
        EXPECT_THAT(r.misCompares, IsEmpty());
        h.Finish();
    }
}

// Page 1 of the table block (area page 0) on the 16-bit device: slots 0-1023 the main area,
// the spare area the image's page-0 spare bytes with bytes 8-10 the code of main bytes
// 0-511, which hold the count.
TEST(SamMsSchemeTest, FirstTablePageSpareIsTheCodedCopy) {
    const SchemeGeometry g = X16(64);
    const SchemeSetup s = MakeSetup(kSamMs, g, 1, 2008);
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(BadOn({Blocks{100}})));
    const Bytes area = TableOf(h, 0);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 2), (Bytes{0x01, 0x00}));
    EXPECT_EQ(Bytes(area.begin() + 202, area.begin() + 204), (Bytes{0xFE, 0x07}));
    Bytes spare = SpareOfPage0(s);
    make_ecc_512(area.data());
    std::copy(ecc_gen, ecc_gen + 3, spare.begin() + 8);
    EXPECT_EQ(Bytes(area.begin() + 2048, area.begin() + 2176), spare);
    h.Finish();
}

// A socket counting M or more bad blocks fails alone: 40 listed below the table.
TEST(SamMsSchemeTest, SocketAtTheLimitFails) {
    Blocks forty;
    for (u32 b = 100; b < 140; ++b)
        forty.push_back(b);
    SchemeHarness h(MakeSetup(kSamMs, X16(64), 1, 2008));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(BadOn({Blocks{5}, forty})));
    const SchemeRunResult& r = h.Result();
    EXPECT_TRUE(Has(r.eventLog, "Number of bad blocks exceeds maximum on dut3"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 2u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    // The table stays as built: 40 entries down from 2046, count 40.
    EXPECT_EQ(LoadLE16(TableOf(h, 1).data()), 40u);
    h.Finish();
}

// On an 8-bit device the slots still take two bytes: a run spans two pages and the copy
// lands at area bytes 4096-4223 (table page 2's bytes 1920-2047), coded over 2048-2559.
TEST(SamMsSchemeTest, EightBitReplacementsAndRunLayout) {
    struct Case {
        Blocks bad;
        u32 tableBlock;
        std::map<u32, u16> repl;
        u16 count;
    };
    const Case cases[] = {
        {{5}, 2047, {{5, 2046}}, 1},
        {{10, 2047}, 2046, {{10, 2045}, {2047, 2044}}, 3},
        {{20, 2046}, 2047, {{20, 2045}, {2046, 2044}}, 3},
    };
    const SchemeGeometry g = Geometry(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad[0]);
        const SchemeSetup s = MakeSetup(kSamMs, g, 1, 2008);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(BadOn({c.bad})));
        ASSERT_TRUE(h.Translate());
        EXPECT_EQ(h.Result().sockets[0].placement[2007], c.tableBlock);
        EXPECT_EQ(h.Result().sockets[0].placement[c.bad[0]], c.repl.begin()->second);
        const Bytes area = TableOf(h, 0);
        EXPECT_EQ(area, ModelTable(g, 2048, c.repl, c.count, SpareOfPage0(s)));
        const Bytes copy(area.begin() + 4096, area.begin() + 4096 + 128);
        make_ecc_512(&area[2048]);
        Bytes want = SpareOfPage0(s);
        std::copy(ecc_gen, ecc_gen + 3, want.begin() + 8);
        EXPECT_EQ(copy, want);
        h.Finish();
    }
}

// Every block but the table carries the image shifted by a page: page p the image's p + 1,
// the last page the next block's page 0, read by the scheme itself at a window's end; past
// the image's end that page is all 0xFF, never an earlier page's bytes.
TEST(SamMsSchemeTest, PagesShiftedByOne) {
    for (u32 window : {1u, 2u}) {
        SCOPED_TRACE(window);
        const SchemeGeometry g = Geometry(4);
        SchemeSetup s = MakeSetup(kSamMs, g, 2, 2008);
        s.windowBlocks = window;
        const SchemeRunResult r = SchemeHarness::RunProgram(s, BadOn({}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        for (u32 blk = 0; blk < 2; ++blk)
            for (u32 p = 0; p < 3; ++p)
                EXPECT_EQ(r.sockets[1].Received(blk, p), bbtest::ImagePage(s.image, g, blk, p + 1))
                    << blk << p;
        EXPECT_EQ(r.sockets[1].Received(0, 3), bbtest::ImagePage(s.image, g, 1, 0));
        EXPECT_EQ(r.sockets[1].Received(1, 3), Bytes(g.PageBytes(), 0xFF));
    }
}

TEST(SamMsSchemeTest, InitializeRefusals) {
    struct Case {
        const char* what;
        SchemeGeometry g;
        u32 imageBlocks, sizeBlocks;
        std::string message; // empty: accepted
    };
    SchemeGeometry big = Geometry(32);
    big.blocks = 8192;
    big.mainWords = 512;
    big.spareWords = 16;
    SchemeGeometry shortArea = Geometry(4);
    shortArea.areaBlocks = 2007;
    const Case cases[] = {
        {"slots past the table area", big, 1, 8152, "Bad pBFFI"},
        {"an image area ending before the table", shortArea, 1, 2007,
         "Image area ends before the BBFI table block"},
        {"an image ending before the table", Geometry(4), 2, 0, "Image does not reach the BBT blocks."},
        {"an image reaching the table", Geometry(4), 1, 2008, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(MakeSetup(kSamMs, c.g, c.imageBlocks, c.sizeBlocks));
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << r.error->Describe();
            continue;
        }
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, kSamMsFile);
        EXPECT_EQ(r.error->message, c.message);
    }
    // A job without an image is not refused.
    SchemeSetup none = MakeSetup(kSamMs, Geometry(4), 1);
    const auto base = none.configureHost;
    none.configureHost = [base](sim::Host& h) {
        base(h);
        h.SetInfoString(18, "0");
    };
    SchemeHarness h(none);
    EXPECT_TRUE(h.Initialize());
}

// The table at logical 7: an image of 8 blocks reaches it.
SchemeGeometry Short() {
    SchemeGeometry g = Geometry(4);
    g.maxBad = 2040;
    return g;
}

TEST(SamMsSchemeTest, EachRefusedAllocationIsReported) {
    std::vector<std::string> mine;
    for (const auto& [n, e] : bbtest::InitializeRefusals(MakeSetup(kSamMs, Short(), 8))) {
        EXPECT_EQ(e.code, 553u) << n;
        if (e.file == kSamMsFile)
            mine.push_back(e.message);
    }
    EXPECT_EQ(mine, std::vector<std::string>(7, "Malloc is not successful."));
}

} // namespace
