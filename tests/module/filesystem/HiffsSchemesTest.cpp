// The two HiFFS schemes on the scheme bench, on this device's 2048 blocks: where the boot
// code, the image, the map copies and the replacements land on each socket, the map pages
// byte for byte against a page written here from its definition (signature, header,
// entries, zeros, word sum, and for "ADI With HiFFS System" the spare codes), the sockets
// the schemes fail, the refused settings and the memory they take.
#include "FlashFxHarness.h"

#include "badblock/codes/FileSystemCodes.h"
#include "support/HiffsReference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace ffxtest;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kAdi = 163, kTd = 214;
using hiffsref::kBadBlk;
using hiffsref::kMapBlk;
using hiffsref::MapPage;

// The image ends where the device ends: the map blocks lie inside it.
void WholeDeviceImage(SchemeSetup& s) {
    auto before = s.configureHost;
    const u64 bytes = u64(s.geometry.blocks) * s.geometry.BlockBytes();
    s.configureHost = [before, bytes](sim::Host& h) {
        if (before)
            before(h);
        h.SetInfoString(18, std::to_string(bytes));
    };
}

SchemeGeometry TwoPages(u32 maxBad = 40) {
    SchemeGeometry g;
    g.pagesPerBlock = 2;
    g.maxBad = maxBad;
    return g;
}

// ---- "MTK_MTD_MP" (TD HiFFS) ----

SchemeSetup TdSetup(u32 maxBad = 40) {
    SchemeSetup s = FfxSetup(kTd, TwoPages(maxBad));
    WholeDeviceImage(s);
    return s;
}

struct TdSocket {
    std::vector<u32> bad;
    u32 copy2, copy1;
    std::map<u32, u32> entries; // besides the free ones
    std::map<u32, u32> replaced;
};

Bytes TdPage(const TdSocket& c, u8 seq, u32 maxBad = 40) {
    Bytes header(8, 0x00);
    header[0] = seq;
    Bytes p = MapPage(header, c.entries, maxBad + 2 > 120 ? 120 : maxBad + 2);
    p.resize(2176, 0xFF);
    return p;
}

TEST(TdHiffsScheme, MapCopiesAndReplacementsPerSocket) {
    const std::vector<TdSocket> cases = {
        {{}, 2006, 2007, {{0, kMapBlk}, {1, kMapBlk}}, {}},
        {{2006}, 2007, 2008, {{0, kBadBlk}, {1, kMapBlk}, {2, kMapBlk}}, {}},
        {{100, 200, 2047},
         2006,
         2007,
         {{0, kMapBlk}, {1, kMapBlk}, {41, kBadBlk}, {40, 100}, {39, 200}},
         {{100, 2046}, {200, 2045}}},
        {{2002, 2007, 2046},
         2006,
         2008,
         {{0, kMapBlk}, {1, kBadBlk}, {2, kMapBlk}, {40, kBadBlk}, {41, 2002}},
         {{2002, 2047}}},
    };
    SchemeSetup s = TdSetup();
    Narrow(s, {5, 100, 200, 2002});
    std::vector<std::vector<u32>> bad;
    for (const TdSocket& c : cases)
        bad.push_back(c.bad);
    const SchemeRunResult r = RunToProgram(s, Devices(bad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2048u);
    EXPECT_THAT(r.eventLog, Contains("The two sectors(#2007, #2006) of sector table are reserved as 'BBM map "
                                     "blocks' and there should be empty in your data file\n"));
    EXPECT_TRUE(r.programSelection[2006] && r.programSelection[2007]);
    for (u32 b = 2008; b < 2048; ++b)
        EXPECT_FALSE(r.programSelection[b]) << b;
    for (unsigned k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        const TdSocket& c = cases[k];
        EXPECT_EQ(r.sockets[k].placement[2006], c.copy2);
        EXPECT_EQ(r.sockets[k].placement[2007], c.copy1);
        for (const auto& [blk, repl] : c.replaced)
            EXPECT_EQ(r.sockets[k].placement[blk], repl) << blk;
        EXPECT_EQ(r.sockets[k].placement[5], 5u);
        EXPECT_EQ(Received(r, k, 2006), TdPage(c, 1));
        EXPECT_EQ(Received(r, k, 2007), TdPage(c, 0));
        // Page 1 of a copy is the image's.
        EXPECT_EQ(Received(r, k, 2007, 1), bbtest::ImagePage(s.image, s.geometry, 2007, 1));
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty());
    }
    // The clean socket's checksums: the copies differ only in byte 4 and the sum.
    const Bytes c2 = Received(r, 0, 2006), c1 = Received(r, 0, 2007);
    EXPECT_EQ(Bytes(c2.begin() + 508, c2.begin() + 512), (Bytes{0x91, 0xC6, 0xB3, 0x87}));
    EXPECT_EQ(Bytes(c1.begin() + 508, c1.begin() + 512), (Bytes{0x90, 0xC6, 0xB3, 0x87}));
}

TEST(TdHiffsScheme, BadMaxLimitAndEntriesBeyondThePage) {
    for (u32 maxBad : {119u, 120u}) {
        SCOPED_TRACE(maxBad);
        SchemeSetup s = TdSetup(maxBad);
        const u32 area = 2048 - maxBad - 2;
        Narrow(s, {100});
        // Socket 0: a block below the area, replaced by 2047 whose entry (index maxBad + 1)
        // lies past the page's 120. Socket 1: bad blocks inside the area only.
        const SchemeRunResult r = RunToProgram(s, Devices({{100}, {area + 3, 2047}}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_THAT(r.eventLog, Contains("Replacement block 2047 has no map entry on DUT4 \n"));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x1);
        EXPECT_TRUE(r.sockets[1].active);
        const Bytes p = Received(r, 1, 2048 - maxBad - 2);
        ASSERT_EQ(p.size(), 2176u);
        EXPECT_EQ(p[12 + 4 * 3], 0xF9);
        EXPECT_EQ(Bytes(p.begin() + 492, p.begin() + 508), Bytes(16, 0x00));
    }
    SchemeSetup s = TdSetup(121);
    const SchemeRunResult r = RunToProgram(s, Devices({}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Too many bad block allowed");
    EXPECT_EQ(r.error->file, "..\\BBMgr_TD_HIFFS");
    EXPECT_THAT(r.eventLog, Contains("ERROR: ONLY 120 bad blocks at maximum supported!, but currently "
                                     "m_blk_bad_max = #121\n"));
}

TEST(TdHiffsScheme, ImageMustReachTheMapBlocks) {
    SchemeSetup s = FfxSetup(kTd, TwoPages());
    const SchemeRunResult r = RunToProgram(s, Devices({}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Image does not reach the map blocks.");
}

// The scheme's debug lines from its destructor on, as the bench kept them.
std::vector<std::string> DestructorLines(const SchemeSetup& s, const std::string& first) {
    SchemeHarness h(s);
    EXPECT_TRUE(h.Initialize());
    const std::vector<std::string> d = h.Finish().debugLines;
    const auto at = std::find(d.begin(), d.end(), first);
    return std::vector<std::string>(at, d.end());
}

// An image over the whole device: the memory sweep's runs keep no host settings.
SchemeSetup WithWholeImage(SchemeSetup s) {
    s.image = bbtest::PatternImage(s.geometry, s.geometry.blocks);
    return s;
}

TEST(TdHiffsScheme, MemoryAndDestructor) {
    const SchemeSetup s = WithWholeImage(TdSetup());
    const Refusals r = InitializeRefusalsIn(s, "..\\BBMgr_TD_HIFFS");
    EXPECT_EQ(r.host, 0);
    EXPECT_EQ(r.heap, 8); // two pages a socket
    EXPECT_EQ(DestructorLines(s, "BBMgr_TD_HIFFS: dtor"),
              (std::vector<std::string>{"BBMgr_TD_HIFFS: dtor", "BadBlockMgr: dtor"}));
}

// ---- "ADI With HiFFS System" ----

SchemeSetup AdiSetup(SchemeGeometry g = TwoPages(), u32 copies = 0, u32 boot = 3) {
    SchemeSetup s = FfxSetup(kAdi, g);
    s.values["HiFFS Version"] = copies;
    s.values["BootCode SizeBlock"] = boot;
    WholeDeviceImage(s);
    return s;
}

// Map copy `copy`'s page `page` for an area of `count` entries, the page code over the
// first 512 bytes by the bus width; pairs exchanged last when `swap`.
Bytes AdiPage(const std::map<u32, u32>& entries, u32 count, u32 copy, u32 page, const SchemeGeometry& g,
              bool swap = false) {
    Bytes p = hiffsref::AdiPage(
        entries, count, copy, page, g.MainBytes(), g.PageBytes(),
        [&](const u8* data, u8* ecc) { XsrAdiEcc(data, ecc, g.WordBytes()); },
        [](const u8* spare, u8* code) { ECC_SpareGen(spare, code); });
    if (swap)
        for (std::size_t k = 0; k + 1 < p.size(); k += 2)
            std::swap(p[k], p[k + 1]);
    return p;
}

struct AdiSocket {
    std::vector<u32> bad;
    std::vector<u32> copies;
    std::map<u32, u32> entries;
    std::map<u32, u32> replaced;
};

TEST(AdiHiffsScheme, CopiesReplacementsAndBootMapPerSocket) {
    const std::vector<AdiSocket> cases = {
        {{2}, {2006, 2007}, {{0, kMapBlk}, {1, kMapBlk}}, {}},
        {{100, 200},
         {2006, 2007},
         {{0, kMapBlk}, {1, kMapBlk}, {41, 100}, {40, 200}},
         {{100, 2047}, {200, 2046}}},
        {{100, 200, 2046},
         {2006, 2007},
         {{0, kMapBlk}, {1, kMapBlk}, {41, 100}, {40, kBadBlk}, {39, 200}},
         {{100, 2047}, {200, 2045}}},
        {{2006, 2008},
         {2007, 2009},
         {{0, kBadBlk}, {1, kMapBlk}, {2, kBadBlk}, {3, kMapBlk}, {41, 2006}},
         {}},
    };
    SchemeSetup s = AdiSetup();
    Narrow(s, {0, 1, 2, 100, 200});
    std::vector<std::vector<u32>> bad;
    for (const AdiSocket& c : cases)
        bad.push_back(c.bad);
    const SchemeRunResult r = RunToProgram(s, Devices(bad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2008u);
    EXPECT_EQ(r.readBlocks, 2008u);
    for (u32 b = 3; b < 8; ++b)
        EXPECT_FALSE(r.programSelection[b]) << b;
    EXPECT_TRUE(r.programSelection[2006] && r.programSelection[2007]);
    EXPECT_TRUE(r.eraseSelection[2006] && r.eraseSelection[2007]);
    for (unsigned k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        const AdiSocket& c = cases[k];
        for (u32 copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(r.sockets[k].placement[2006 + copy], c.copies[copy]);
            EXPECT_EQ(Received(r, k, 2006 + copy), AdiPage(c.entries, 42, copy, 0, s.geometry));
            // One page holds the 42 entries: page 1 is erased.
            EXPECT_EQ(Received(r, k, 2006 + copy, 1), Bytes(2176, 0xFF));
        }
        for (const auto& [blk, repl] : c.replaced)
            EXPECT_EQ(r.sockets[k].placement[blk], repl) << blk;
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty());
    }
    EXPECT_EQ(r.sockets[0].placement[2], 3u); // the boot code on the first good blocks
    EXPECT_EQ(r.sockets[1].placement[2], 2u);
    const Bytes c0 = Received(r, 1, 2006),
                clean0 = AdiPage({{0, kMapBlk}, {1, kMapBlk}}, 42, 0, 0, s.geometry),
                clean1 = AdiPage({{0, kMapBlk}, {1, kMapBlk}}, 42, 1, 0, s.geometry);
    EXPECT_EQ(Bytes(clean0.begin() + 508, clean0.begin() + 512), (Bytes{0x90, 0xC6, 0xB3, 0x87}));
    EXPECT_EQ(Bytes(clean1.begin() + 508, clean1.begin() + 512), (Bytes{0x91, 0xC6, 0xB3, 0x87}));
    EXPECT_EQ(Received(r, 0, 2006), clean0);
    // Spare bytes 2-7 erased: the spare code is FF FF 00.
    EXPECT_EQ(c0[2048 + 11], 0xFF);
    EXPECT_EQ(c0[2048 + 12], 0xFF);
    EXPECT_EQ(c0[2048 + 14], 0x00);
}

TEST(AdiHiffsScheme, BootAreaLimits) {
    struct Case {
        u32 boot;
        std::vector<u32> bad;
        bool fails;
        std::vector<u32> bootBlocks; // placement of logical 0 .. boot - 1
    };
    const std::vector<Case> cases = {
        {3, {1, 2, 3, 4, 5}, false, {0, 6, 7}},
        {3, {1, 2, 3, 4, 5, 6}, true, {}},
        {8, {}, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {8, {3}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "boot " << c.boot << ", " << c.bad.size() << " bad");
        SchemeSetup s = AdiSetup(TwoPages(), 0, c.boot);
        Narrow(s, {0});
        const SchemeRunResult r = RunToProgram(s, Devices({c.bad}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        if (c.fails) {
            EXPECT_THAT(r.eventLog,
                        Contains("There are too many bad blocks in boot partition on the device need:" +
                                 std::to_string(8 - c.boot) + " blocks of padding on DUT4 \n"));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x1);
            continue;
        }
        EXPECT_THAT(r.misCompares, IsEmpty());
        for (u32 l = 0; l < c.bootBlocks.size(); ++l)
            EXPECT_EQ(r.sockets[0].placement[l], c.bootBlocks[l]) << l;
    }
    SchemeSetup s = AdiSetup(TwoPages(), 0, 9);
    const SchemeRunResult r = RunToProgram(s, Devices({}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "Invalid setting for \"BootCode SizeBlock\"");
}

// Three copies: the array has 43 entries and each copy's sequence is its index.
TEST(AdiHiffsScheme, ThreeCopies) {
    SchemeSetup s = AdiSetup(TwoPages(), 3);
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, Devices({{2006}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2008u);
    const std::map<u32, u32> e = {{0, kMapBlk}, {1, kBadBlk}, {2, kMapBlk}, {3, kMapBlk}, {42, 2006}};
    const u32 at[3] = {2005, 2007, 2008};
    for (u32 copy = 0; copy < 3; ++copy) {
        EXPECT_EQ(r.sockets[0].placement[2005 + copy], at[copy]);
        EXPECT_EQ(Received(r, 0, 2005 + copy), AdiPage(e, 43, copy, 0, s.geometry));
    }
}

// Bad map-area blocks take the pool's replacements too: with the map blocks pushed up
// into the pool, the replacements run into them and the socket fails.
TEST(AdiHiffsScheme, PoolRunningIntoACopyFailsTheSocket) {
    std::vector<u32> bad;
    for (u32 b = 0; b < 38; ++b)
        bad.push_back(100 + b);
    bad.push_back(2006);
    bad.push_back(2007);
    SchemeSetup s = AdiSetup();
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, Devices({{}, bad}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Reserved block array too small, need:40 blocks on DUT2 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x2);
    EXPECT_TRUE(r.sockets[0].active);
}

TEST(AdiHiffsScheme, SixteenBitBusSwapsUnlessTheImageStoresLowBytesFirst) {
    SchemeGeometry g = TwoPages();
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    for (bool lowFirst : {false, true}) {
        SCOPED_TRACE(lowFirst);
        SchemeSetup s = AdiSetup(g);
        Narrow(s, {});
        auto before = s.configureHost;
        s.configureHost = [before, lowFirst](sim::Host& h) {
            before(h);
            h.SetOption(8, lowFirst);
        };
        const SchemeRunResult r = RunToProgram(s, Devices({}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(Received(r, 0, 2006), AdiPage({{0, kMapBlk}, {1, kMapBlk}}, 42, 0, 0, g, !lowFirst));
    }
}

// 512 + 16-byte pages of 32 a block: the page code and spare code fill the whole spare.
TEST(AdiHiffsScheme, SmallPages) {
    SchemeGeometry g;
    g.pagesPerBlock = 2;
    g.mainWords = 512;
    g.spareWords = 16;
    SchemeSetup s = AdiSetup(g);
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, Devices({{100}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const Bytes want = AdiPage({{0, kMapBlk}, {1, kMapBlk}, {41, 100}}, 42, 1, 0, g);
    EXPECT_EQ(Received(r, 0, 2007), want);
    EXPECT_EQ(want.size(), 528u);
}

// A map-and-reserve area the image or the device cannot hold, and the missing settings.
TEST(AdiHiffsScheme, RefusedSettings) {
    struct Case {
        std::map<std::string, u32> values;
        u32 maxBad;
        bool wholeImage;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"BootCode SizeBlock", 3}}, 40, true, "Missing parameter: HiFFS Version"},
        {{{"HiFFS Version", 0}}, 40, true, "Missing parameter: BootCode SizeBlock"},
        {{{"HiFFS Version", 0}, {"BootCode SizeBlock", 3}}, 2039, true, "RBA area exceeds device size."},
        {{{"HiFFS Version", 0}, {"BootCode SizeBlock", 3}},
         40,
         false,
         "Image does not reach the map blocks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeSetup s = FfxSetup(kAdi, TwoPages(c.maxBad));
        s.values = c.values;
        if (c.wholeImage)
            WholeDeviceImage(s);
        const SchemeRunResult r = RunToProgram(s, Devices({}));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->file, "..\\BBMgr_HiFFS_ADI");
    }
}

TEST(AdiHiffsScheme, MemoryAndDestructor) {
    const SchemeSetup s = WithWholeImage(AdiSetup());
    const Refusals r = InitializeRefusalsIn(s, "..\\BBMgr_HiFFS_ADI");
    EXPECT_EQ(r.host, 0);
    EXPECT_EQ(r.heap, 17); // four tables a socket and the blank page
    EXPECT_EQ(DestructorLines(s, "BBMgr_ADI_HiFFS::dtor"),
              (std::vector<std::string>{"BBMgr_ADI_HiFFS::dtor", "BadBlockMgr: dtor"}));
}

} // namespace
