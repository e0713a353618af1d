// The V310 scheme on the scheme bench with the device's own geometry (and smaller blocks
// where an image of hundreds of blocks is needed): placement from the IM file's tables,
// the generated layout pages, the dummy re-mark block, the re-mark check at power-up,
// and the refusals of images whose tables the scheme cannot keep on the device.
#include "badblock/codes/MediaTekCodes.h"
#include "support/SchemeHarness.h"
#include "support/V310Image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Bytes = std::vector<u8>;

constexpr u32 kScheme = v310::kScheme;
constexpr u32 kNone = 0xFFFFFFFF;

// The image page with 32-bit fields written, in sector format with fresh parity: what a
// generated page must be.
Bytes Generated(Bytes page, const std::map<u32, u32>& fields, u32 mainBytes = 2048) {
    for (const auto& [at, v] : fields)
        v310::Put32(page, at, v);
    Bytes out = v310::SectorFormat(page, mainBytes);
    for (u32 n = 0; n < out.size() / 528; ++n)
        make_ecc_512_4bit_v31(out.data() + 528 * n);
    return out;
}

u32 LE32(const Bytes& b, u32 at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (u32(b[at + 3]) << 24);
}

struct Expected {
    std::map<u32, u32> placement; // logical -> physical
};

// Worked out from the tables by hand for each socket's bad block.
const Expected kExpected[4] = {
    // Socket 0: boot image 0 on 0 and 2; the rest one position later.
    {{{0, 2047},
      {1, 0},
      {2, 2},
      {3, 3},
      {4, 4},
      {5, 5},
      {8, 9},
      {9, 10},
      {10, 14},
      {11, 11},
      {12, 12},
      {13, 13},
      {15, 107},
      {16, 105},
      {17, 100},
      {18, 101}}},
    // Socket 1: CBR primary 4 bad: its replacement from position 2 + 2 (physical 5).
    {{{0, 2047},
      {1, 0},
      {2, 1},
      {3, 2},
      {4, 3},
      {5, 5},
      {8, 8},
      {9, 9},
      {10, 13},
      {11, 10},
      {12, 11},
      {13, 12},
      {15, 107},
      {16, 105},
      {17, 100},
      {18, 101}}},
    // Socket 2: table block 17's entry 100 bad: entry 2 of group 0 (102).
    {{{0, 2047},
      {1, 0},
      {2, 1},
      {3, 2},
      {4, 3},
      {5, 4},
      {8, 8},
      {9, 9},
      {10, 13},
      {11, 10},
      {12, 11},
      {13, 12},
      {15, 107},
      {16, 105},
      {17, 102},
      {18, 101}}},
    // Socket 3: the dummy one block lower.
    {{{0, 2046},
      {1, 0},
      {2, 1},
      {3, 2},
      {4, 3},
      {5, 4},
      {8, 8},
      {9, 9},
      {10, 13},
      {11, 10},
      {12, 11},
      {13, 12},
      {15, 107},
      {16, 105},
      {17, 100},
      {18, 101}}},
};

TEST(MtkV310Placement, EverySocketFollowsTheImageTables) {
    const SchemeRunResult r = SchemeHarness::Run(v310::FixtureSetup(v310::FixtureLayout()), v310::FixtureDevices());
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2048u - 40u);
    for (unsigned s = 0; s < 4; ++s)
        for (const auto& [log, phys] : kExpected[s].placement)
            EXPECT_EQ(r.sockets[s].placement[log], phys) << "socket " << s << " logical " << log;
    // Unplaced logical blocks go to the last block.
    EXPECT_EQ(r.sockets[0].placement[6], 2047u);
    EXPECT_EQ(r.sockets[0].placement[14], 2047u);
    std::vector<u32> selected;
    for (u32 b = 0; b < 2048 - 40; ++b)
        if (r.programSelection[b])
            selected.push_back(b);
    EXPECT_EQ(selected, (std::vector<u32>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18}));
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_THAT(r.sockets[s].writesToBadBlocks, IsEmpty()) << s;
}

TEST(MtkV310Pages, LayoutPagesCarryEachSocketsPlacement) {
    const SchemeSetup setup = v310::FixtureSetup(v310::FixtureLayout());
    const SchemeRunResult r = SchemeHarness::Run(setup, v310::FixtureDevices());
    ASSERT_FALSE(r.error) << r.error->Describe();
    const SchemeGeometry g;
    auto img = [&](u32 b, u32 p) { return v310::ImagePage(setup.image, g, b, p); };
    // Per socket: boot region, boot image 1's range, code area start, list ranges.
    struct Fields {
        u32 regionStart, regionEnd, codeStart, img1First, img1End, img2First, img2End;
    };
    const Fields f[4] = {{128, 192, 3, 448, 575, 576, 831},
                         {64, 128, 2, 384, 511, 512, 767},
                         {64, 128, 2, 384, 511, 512, 767},
                         {64, 128, 2, 384, 511, 512, 767}};
    for (unsigned s = 0; s < 4; ++s) {
        const Fields& x = f[s];
        EXPECT_EQ(r.sockets[s].Received(1, 1),
                  Generated(img(1, 1),
                            {{12, x.regionStart}, {16, x.regionEnd}, {28, x.regionStart}, {32, x.regionEnd}}))
            << "layout page, socket " << s;
        EXPECT_EQ(r.sockets[s].Received(4, 0), Generated(img(4, 0), {{64, x.codeStart}})) << "CBR page " << s;
        EXPECT_EQ(r.sockets[s].Received(4, 2), Generated(img(4, 2), {{20, x.codeStart - 1},
                                                                     {24, x.codeStart},
                                                                     {28, x.codeStart + 3},
                                                                     {52, x.img1First},
                                                                     {56, x.img1End},
                                                                     {68, x.img2First},
                                                                     {72, x.img2End}}))
            << "list page " << s;
        // Space page: words 32-35 all ones, the two images' triples, word 67 the sum.
        Bytes space = img(4, 3);
        std::map<u32, u32> w = {{4 * 32, kNone},      {4 * 33, kNone},        {4 * 34, kNone},
                                {4 * 35, kNone},      {8, x.img1First / 64},  {12, x.img1End / 64},
                                {16, x.img1End / 64}, {20, x.img2First / 64}, {24, x.img2End / 64},
                                {28, x.img2End / 64}};
        for (const auto& [at, v] : w)
            v310::Put32(space, at, v);
        u32 sum = 0;
        for (u32 k = 0; k < 67; ++k)
            sum += LE32(space, 4 * k);
        EXPECT_EQ(r.sockets[s].Received(4, 3), Generated(space, {{4 * 67, sum}})) << "space page " << s;
        // Mapping tables: positions of the blocks after the image's first, one past its end.
        const u32 shift = s == 0 ? 1 : 0;
        EXPECT_EQ(r.sockets[s].Received(8, 0), Generated(img(8, 0), {{0, 7 + shift}, {4, 11 + shift}})) << s;
        EXPECT_EQ(r.sockets[s].Received(10, 0),
                  Generated(img(10, 0), {{0, 8 + shift}, {4, 9 + shift}, {8, 10 + shift}, {12, kNone}}))
            << s;
        // Pages past the tables are the image's, in sector format, parity as the image has it.
        EXPECT_EQ(r.sockets[s].Received(8, 1), v310::SectorFormat(img(8, 1), 2048)) << s;
        EXPECT_EQ(r.sockets[s].Received(4, 1), v310::SectorFormat(img(4, 1), 2048)) << s;
    }
}

TEST(MtkV310Pages, OnlyTheReplacingSocketGetsRewrittenRegionData) {
    const SchemeSetup setup = v310::FixtureSetup(v310::FixtureLayout());
    const SchemeRunResult r = SchemeHarness::Run(setup, v310::FixtureDevices());
    ASSERT_FALSE(r.error) << r.error->Describe();
    const SchemeGeometry g;
    for (unsigned s = 0; s < 4; ++s) {
        for (u32 p : {0u, 1u, 63u}) {
            if (s == 2)
                continue;
            EXPECT_EQ(r.sockets[s].Received(15, p),
                      v310::SectorFormat(v310::ImagePage(setup.image, g, 15, p), 2048))
                << s << " page " << p;
        }
        EXPECT_EQ(r.sockets[s].Received(16, 1),
                  v310::SectorFormat(v310::ImagePage(setup.image, g, 16, 1), 2048))
            << s;
    }
    // Entry 2 of group 0: position 2 / 2 groups = 1 at data byte 0; the group's next, 2,
    // at data byte dataBytes - 16 (block 16 page 0 byte 2032).
    Bytes first = v310::ImagePage(setup.image, g, 15, 0);
    v310::Put16(first, 0, 1);
    Bytes last = v310::ImagePage(setup.image, g, 16, 0);
    v310::Put16(last, 2032, 2);
    EXPECT_EQ(r.sockets[2].Received(15, 0), Generated(first, {}));
    EXPECT_EQ(r.sockets[2].Received(15, 5), Generated(v310::ImagePage(setup.image, g, 15, 5), {}));
    EXPECT_EQ(r.sockets[2].Received(16, 0), Generated(last, {}));
}

TEST(MtkV310Pages, DummyBlockCarriesTheRemarkTextAndValue) {
    const SchemeRunResult r = SchemeHarness::Run(v310::FixtureSetup(v310::FixtureLayout()), v310::FixtureDevices());
    ASSERT_FALSE(r.error) << r.error->Describe();
    Bytes page0(2176, 0xFF);
    const std::string text = "REMARKED BLOCK";
    std::copy(text.begin(), text.end(), page0.begin());
    page0[512] = 0x34;
    page0[513] = 0x12;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(r.sockets[s].Received(0, 0), page0) << s;
        EXPECT_EQ(r.sockets[s].Received(0, 1), Bytes(2176, 0xFF)) << s;
        EXPECT_EQ(r.sockets[s].Received(0, 63), Bytes(2176, 0xFF)) << s;
    }
}

// "MTK: Rmark pattern" and "... BI" change this job's dummy only: the next instance
// writes the default value again.
TEST(MtkV310Pages, RemarkParametersHoldForTheirOwnJob) {
    SchemeSetup custom = v310::FixtureSetup(v310::FixtureLayout());
    custom.texts["MTK: Rmark pattern"] = "ODD";
    custom.values["MTK: Rmark pattern BI"] = 0xABCD5678;
    const SchemeRunResult a = SchemeHarness::Run(custom, {});
    ASSERT_FALSE(a.error) << a.error->Describe();
    const Bytes p = a.sockets[0].Received(0, 0);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 4), (Bytes{'O', 'D', 'D', 0xFF}));
    EXPECT_EQ(p[512], 0x78);
    EXPECT_EQ(p[513], 0x56);
    const SchemeRunResult b = SchemeHarness::Run(v310::FixtureSetup(v310::FixtureLayout()), {});
    const Bytes q = b.sockets[0].Received(0, 0);
    EXPECT_EQ(q[512], 0x34);
    EXPECT_EQ(q[513], 0x12);
}

// A code image flagged 0x21 of 600 blocks: page 0 the image's, page 1 the positions of
// its blocks 1-512, page 2 those of 513-600 then the image's bytes, page 3 the image's.
TEST(MtkV310Pages, MappingTableOfSixHundredBlocksSpansTwoPages) {
    SchemeGeometry g;
    g.blocks = 1024;
    g.pagesPerBlock = 4;
    v310::Layout l;
    l.boot = {{1, 1, 0, 0}};
    l.images = {{2, 2, 0, 0}, {4, 600, 0x21, 0}};
    for (u32 b = 1; b < 900; ++b)
        l.phyBlkIdx.push_back(b);
    const SchemeSetup setup = v310::FixtureSetup(l, g, 604);
    SchemeDevices d;
    const SchemeRunResult r = SchemeHarness::Run(setup, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    auto img = [&](u32 p) { return v310::ImagePage(setup.image, g, 4, p); };
    // Boot image 0 on physical 0..; positions after it from 1: CBR 1-2 (limit 2), the
    // image from position 3: block 4 + x at position 3 + x.
    std::map<u32, u32> page1, page2;
    for (u32 x = 0; x < 512; ++x)
        page1[4 * x] = 3 + 1 + x;
    for (u32 x = 512; x < 600; ++x)
        page2[4 * (x - 512)] = x + 1 < 600 ? 3 + 1 + x : kNone;
    EXPECT_EQ(r.sockets[1].Received(4, 0), v310::SectorFormat(img(0), 2048));
    EXPECT_EQ(r.sockets[1].Received(4, 1), Generated(img(1), page1));
    EXPECT_EQ(r.sockets[1].Received(4, 2), Generated(img(2), page2));
    EXPECT_EQ(r.sockets[1].Received(4, 3), v310::SectorFormat(img(3), 2048));
}

// 16-bit bus: the image's words have their bytes exchanged; the dummy's value is one
// word, its text exchanged in pairs; generated fields land in the exchanged stream.
TEST(MtkV310Pages, SixteenBitDeviceExchangesBytePairs) {
    SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    const SchemeSetup setup = v310::FixtureSetup(v310::FixtureLayout(), g);
    const SchemeRunResult r = SchemeHarness::Run(setup, {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes dummy = r.sockets[0].Received(0, 0);
    ASSERT_EQ(dummy.size(), 2176u);
    EXPECT_EQ(Bytes(dummy.begin(), dummy.begin() + 16),
              (Bytes{'E', 'R', 'A', 'M', 'K', 'R', 'D', 'E', 'B', ' ', 'O', 'L', 'K', 'C', 0xFF, 0xFF}));
    EXPECT_EQ(dummy[512], 0x12);
    EXPECT_EQ(dummy[513], 0x34);
    // The CBR page: code area start 2 at byte 64 of the stream, i.e. bytes 65, 64 here;
    // the parity over the controller's byte order.
    Bytes page = v310::ImagePage(setup.image, g, 4, 0);
    page[64] = 0x00;
    page[65] = 0x02;
    page[66] = 0x00;
    page[67] = 0x00;
    Bytes out = v310::SectorFormat(page, 2048);
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    for (u32 n = 0; n < 4; ++n)
        make_ecc_512_4bit_v31(out.data() + 528 * n);
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    EXPECT_EQ(r.sockets[0].Received(4, 0), out);
}

// ---- Re-mark check ----

// Page 0 of a block with the indicator bytes at 512-513 (everything else 0xFF).
Bytes IndicatorPage(u8 lo, u8 hi) {
    Bytes p(2176, 0xFF);
    p[512] = lo;
    p[513] = hi;
    return p;
}

SchemeSetup DetectionSetup() {
    SchemeSetup s = v310::FixtureSetup(v310::FixtureLayout());
    s.values["bad block detection"] = 2;
    return s;
}

TEST(MtkV310Remark, ProgrammedDevicesHandTheirBadBlocksToTheEngine) {
    SchemeDevices d;
    for (unsigned s = 0; s < 4; ++s) {
        d.pages[s][{2047, 0}] = IndicatorPage(0x00, 0x00); // bad
        d.pages[s][{2046, 0}] = IndicatorPage(0x34, 0x12); // the dummy
        d.pages[s][{100 + s, 0}] = IndicatorPage(0x00, 0x00);
        d.pages[s][{200, 0}] = IndicatorPage(0xFF, 0x00); // one byte still 0xFF: good
    }
    const SchemeRunResult r = SchemeHarness::Run(DetectionSetup(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_PAGECHECK);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(r.sockets[s].badBlocks, (std::vector<u32>{100 + s, 2047})) << s;
    EXPECT_THAT(r.eventLog, Not(Contains(HasSubstr("BBMARK_DEFAULT"))));
    EXPECT_THAT(r.misCompares, IsEmpty());
}

TEST(MtkV310Remark, FreshDevicesLeaveTheScanToTheEngine) {
    // The factory's bad blocks also read 00 00 where the check looks, so that the
    // power-down re-scan finds every device programmed and its bad blocks again.
    SchemeDevices d = v310::FixtureDevices();
    for (unsigned s = 0; s < 4; ++s)
        d.pages[s][{d.badBlocks[s][0], 0}] = IndicatorPage(0x00, 0x00);
    const SchemeRunResult r = SchemeHarness::Run(DetectionSetup(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(r.sockets[3].badBlocks, (std::vector<u32>{2047}));
    EXPECT_THAT(r.misCompares, IsEmpty());
}

TEST(MtkV310Remark, MixedDevicesFailTheProgrammedOnes) {
    SchemeDevices d;
    for (unsigned s : {0u, 2u})
        d.pages[s][{2047, 0}] = IndicatorPage(0x34, 0x12);
    const SchemeRunResult r = SchemeHarness::Run(DetectionSetup(), d);
    EXPECT_THAT(r.eventLog, Contains("BYTE 5 will to disable re-program ones\n"));
    ASSERT_FALSE(r.misCompares.empty());
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x05);
    EXPECT_THAT(r.eventLog, Contains("Use BBMARK_DEFAULT BB mark style As error met\n"));
}

TEST(MtkV310Remark, ADeviceWithNoGoodIndicatorIsLogged) {
    SchemeSetup setup = DetectionSetup();
    SchemeDevices d;
    for (u32 b = 0; b < 2048; ++b)
        d.pages[1][{b, 0}] = IndicatorPage(0x00, 0x00);
    for (unsigned s : {0u, 2u, 3u})
        d.pages[s][{2047, 0}] = IndicatorPage(0x34, 0x12);
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    h.PowerUp(d);
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(
        r.eventLog,
        Contains("BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket 3\n"));
    EXPECT_THAT(r.eventLog, Contains("Use BBMARK_DEFAULT BB mark style As error met\n"));
}

// ---- Refusals ----

struct Refusal {
    const char* name;
    void (*edit)(v310::Layout&);
    const char* message;
};

const Refusal kRefusals[] = {
    {"ECCVer 4", [](v310::Layout& l) { l.eccVer = 4; }, "IM File is not supported"},
    {"FDMVer 0x400", [](v310::Layout& l) { l.fdmVer = 0x400; }, "IM File is not supported"},
    {"FeatureSet", [](v310::Layout& l) { l.featureSet = 0x10000; }, "IM File is not supported"},
    {"no boot images", [](v310::Layout& l) { l.bootCount = 0; }, "Invalid parameter for GetImageData.\n"},
    {"no images", [](v310::Layout& l) { l.imageCount = 0; }, "Invalid parameter for GetImageData.\n"},
    {"empty block order", [](v310::Layout& l) { l.ctrlSize = 0; }, "Invalid parameter for GetImageData.\n"},
    {"block 0 in a range",
     [](v310::Layout& l) {
         l.boot[0] = {0, 3, 0, 0};
     },
     "DummyBlk shouldn't be programmed!"},
    {"U-Image without B-Image", [](v310::Layout& l) { l.images[1].flags = 0x10; },
     "U-Image is not the last code image"},
    {"B-Image not last", [](v310::Layout& l) { l.images[1].flags = 0x80; },
     "B-Image is not the last code image"},
    {"range reaching the top",
     [](v310::Layout& l) {
         l.images[2] = {2004, 8, 0, 0};
     },
     "IM File Error.\n"},
    {"boot range reaching the top",
     [](v310::Layout& l) {
         l.boot[1] = {3, 2100, 0, 0};
     },
     "IM File Error.\n"},
    {"block order beyond the device", [](v310::Layout& l) { l.phyBlkIdx[3] = 2048; }, "IM File Error.\n"},
    {"entry beyond the device", [](v310::Layout& l) { l.regions[0][0].entries[5] = 2048u << 8; },
     "IM File Error.\n"},
    {"region of span 0",
     [](v310::Layout& l) {
         l.regions[0][0] = v310::Region{};
         l.regions[0][0].lead = 0;
     },
     "IM File Error.\n"},
    {"group count 0", [](v310::Layout& l) { l.regions[0][0].groups = 0; }, "IM File Error.\n"},
    {"entry group past the cursors", [](v310::Layout& l) { l.regions[0][0].entries[6] = (106u << 8) | 2; },
     "IM File Error.\n"},
    {"rewrite outside the data",
     [](v310::Layout& l) {
         l.regions[0][0].dataBytes = 2;
         l.images[3].blocks = 4;
     },
     "IM File Error.\n"},
    {"region beyond its image", [](v310::Layout& l) { l.images[3].blocks = 4; }, "IM File Error.\n"},
    {"more boot images than the layout page holds",
     [](v310::Layout& l) {
         l.boot.clear();
         for (u32 k = 0; k < 103; ++k)
             l.boot.push_back({1, 0, 0, 0});
     },
     "IM File Error.\n"},
    {"more code images than the list page holds",
     [](v310::Layout& l) {
         l.images.resize(1);
         for (u32 k = 1; k < 130; ++k)
             l.images.push_back({8, 0, 0, 0});
     },
     "IM File Error.\n"},
};

TEST(MtkV310Refusals, ImageTablesTheSchemeCannotKeepAreRefusedAtInitialize) {
    for (const Refusal& c : kRefusals) {
        v310::Layout l = v310::FixtureLayout();
        c.edit(l);
        SchemeHarness h(v310::FixtureSetup(l));
        EXPECT_FALSE(h.Initialize()) << c.name;
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, 553u) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_WCT_V310") << c.name;
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << c.name;
    }
}

// A block order naming block 0, which boot image 0 takes first (fuzz_image, regression
// v310-block-order-names-block0), would put two logical blocks on it: refused at power-up,
// when the placement is known, before any page is handed out.
TEST(MtkV310Refusals, ABlockOrderPlacingTwoBlocksOnOneIsRefusedAtPowerUp) {
    for (const u32 position : {1u, 3u}) {
        v310::Layout l = v310::FixtureLayout();
        l.phyBlkIdx[position] = 0;
        SchemeHarness h(v310::FixtureSetup(l));
        ASSERT_TRUE(h.Initialize()) << position;
        EXPECT_FALSE(h.PowerUp({})) << position;
        h.PowerDown();
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << position;
        EXPECT_EQ(r.errorStep, "PowerUp") << position;
        EXPECT_EQ(r.error->code, 553u) << position;
        EXPECT_EQ(r.error->message, "IM File Error.\n") << position;
        EXPECT_THAT(r.findings, IsEmpty()) << position;
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << position;
    }
}

TEST(MtkV310Refusals, UnmatchedDeviceAndLongPattern) {
    SchemeGeometry small;
    small.pagesPerBlock = 32;
    SchemeSetup other = v310::FixtureSetup(v310::FixtureLayout());
    other.geometry = small; // the image says 128 KiB blocks
    SchemeHarness a(other);
    EXPECT_FALSE(a.Initialize());
    EXPECT_EQ(a.Finish().error->message, "IM File is unmatch with device");

    SchemeSetup longText = v310::FixtureSetup(v310::FixtureLayout());
    longText.texts["MTK: Rmark pattern"] = std::string(513, 'x');
    SchemeHarness b(longText);
    EXPECT_FALSE(b.Initialize());
    const SchemeRunResult& r = b.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

TEST(MtkV310Refusals, EveryRefusedAllocationIsReported) {
    std::uint64_t calls = 0;
    {
        SchemeHarness h(v310::FixtureSetup(v310::FixtureLayout()));
        ASSERT_TRUE(h.Initialize());
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    for (std::uint64_t n = 1; n <= calls; ++n) {
        SchemeSetup setup = v310::FixtureSetup(v310::FixtureLayout());
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        if (h.Initialize()) {
            h.Finish();
            continue;
        }
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << n;
        EXPECT_EQ(r.error->code, 553u) << n;
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << n;
        if (r.error->file == "..\\BBMgr_MTK_WCT_V310") {
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << n;
        }
    }
}

// A failed socket leaves the job (its unplaced blocks would all go to the last block).
SchemeSetup TakeOut(SchemeSetup s) {
    s.configureHost = [](sim::Host& h) {
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::ContinueAndTakeOut);
    };
    return s;
}

// A socket whose entry list has no good entry left for a table block fails alone.
TEST(MtkV310Placement, ExhaustedEntryListFailsOnlyThatSocket) {
    SchemeDevices d;
    d.badBlocks[1] = {100, 102, 104, 105, 107};
    const SchemeRunResult r = SchemeHarness::Run(TakeOut(v310::FixtureSetup(v310::FixtureLayout())), d);
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks on SKT 3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
}

// An image's budget: more bad blocks in its range than its limit fails the socket. The
// other sockets place the next image after every block this one used, not inside it.
TEST(MtkV310Placement, BudgetOverrunFailsTheSocket) {
    v310::Layout l = v310::FixtureLayout();
    l.images[1].limit = 1;
    SchemeDevices d;
    d.badBlocks[0] = {8, 9};
    const SchemeRunResult r = SchemeHarness::Run(TakeOut(v310::FixtureSetup(l)), d);
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks on SKT 4 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
}

} // namespace
