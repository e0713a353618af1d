// The two Voicemate2 fixed layouts on the scheme bench, with the device's 2048 blocks (and
// 4096 where the layout needs more) but few pages a block: the area placement, the runs and
// region pairs, the management page, the address tables rebased per socket with their code
// words, and the refusals (device too small, too many regions, a short work space, a bad
// limit the page cannot list, refused memory, a table word beyond the device).
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/VoicemateScheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

constexpr u32 kVm = 51, kVmLang = 65;
constexpr char kLangCnt[] = "Voicemate2 - language cnt";

SchemeGeometry Geometry(u32 blocks = 2048, u32 pages = 2) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = pages;
    return g;
}

u32 BM(const SchemeGeometry& g) {
    return g.MainBytes() * g.pagesPerBlock;
}

// Region bases of each scheme on a device of d blocks.
u32 Base51(u32 d, u32 m) {
    return d - 1524 + 398 * m;
}
u32 Base65(u32 d, u32 c, u32 n) {
    return d - 398 * c + 398 * n;
}

// An image of the numbered pattern with the given blocks erased: table and companion
// blocks must hold addresses only, and blocks that share a device block must be alike.
Bytes ImageWithBlank(const SchemeGeometry& g, u32 blocks, const std::vector<std::pair<u32, u32>>& blank) {
    Bytes image = bbtest::PatternImage(g, blocks);
    for (const auto& [first, last] : blank)
        for (u32 b = first; b <= last && b < blocks; ++b)
            std::fill_n(image.begin() + std::ptrdiff_t(u64(b) * g.BlockBytes()), g.BlockBytes(), 0xFF);
    return image;
}

std::vector<std::pair<u32, u32>> TablesOf51(u32 d) {
    std::vector<std::pair<u32, u32>> v{{63, 64}, {79, 80}, {82, 192}};
    for (u32 m = 0; m < 3; ++m) {
        v.push_back({Base51(d, m), Base51(d, m) + 3});
        v.push_back({Base51(d, m) + 68, Base51(d, m) + 69});
    }
    return v;
}

std::vector<std::pair<u32, u32>> TablesOf65(u32 d, u32 c) {
    std::vector<std::pair<u32, u32>> v{{63, 64}, {80, 81}, {84, 85}, {88, 128}};
    for (u32 n = 0; n < c; ++n) {
        v.push_back({Base65(d, c, n), Base65(d, c, n) + 3});
        v.push_back({Base65(d, c, n) + 68, Base65(d, c, n) + 69});
    }
    return v;
}

void PutWord(Bytes& image, const SchemeGeometry& g, u32 blk, u32 offset, u32 word) {
    StoreBE32(image.data() + u64(blk) * g.BlockBytes() + offset, word);
}

SchemeSetup MakeSetup(u32 id, SchemeGeometry g, Bytes image) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = std::move(image);
    // Blocks that share one device block are programmed more than once by design.
    s.expectNoFindings = false;
    return s;
}

SchemeSetup MakeSetup65(u32 c, SchemeGeometry g, Bytes image) {
    SchemeSetup s = MakeSetup(kVmLang, g, std::move(image));
    s.values[kLangCnt] = c;
    return s;
}

u32 Entry(const Bytes& page, u32 n) {
    const u32 at = n < 100 ? 10 + 4 * n : n < 200 ? 128 + 4 * (n - 100) : 256 + 4 * (n % 200);
    return at + 4 <= page.size() ? LoadBE32(page.data() + at) : 0;
}

u32 WordAt(const Bytes& page, u32 offset) {
    return LoadBE32(page.data() + offset);
}

// The code word of a 4-byte address as the companion block stores it.
u32 AddressCode(u32 word) {
    u8 b[4];
    StoreBE32(b, word);
    return tools_calculate_ecc(b, 4);
}

// The code word over one 128-byte half of a management page, its own four bytes erased.
u32 HalfCode(const Bytes& page, u32 half) {
    Bytes h(page.begin() + 128 * half, page.begin() + 128 * (half + 1));
    std::fill(h.end() - 4, h.end(), 0xFF);
    return tools_calculate_ecc(h.data(), 128);
}

// ---- Placement ----

struct PlaceCase {
    const char* name;
    u32 id;
    std::vector<u32> bad;                       // on socket index 1
    std::vector<std::pair<u32, u32>> placement; // logical -> physical there
};

class VoicematePlacementTest : public ::testing::TestWithParam<PlaceCase> {};

// Inside every area bad blocks are skipped without leaving it; the runs need consecutive
// good blocks; socket index 0, with no bad block, keeps every area's own numbering.
TEST_P(VoicematePlacementTest, AreasSkipInsideThemselves) {
    const PlaceCase& c = GetParam();
    SchemeDevices devices;
    devices.badBlocks[1] = c.bad;
    const SchemeGeometry g = Geometry(2048, 1);
    SchemeSetup setup = c.id == kVm ? MakeSetup(kVm, g, ImageWithBlank(g, 1, {}))
                                    : MakeSetup65(4, g, ImageWithBlank(g, 1, {}));
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2048u);
    EXPECT_EQ(r.readBlocks, 2048u);
    for (const auto& [logical, physical] : c.placement)
        EXPECT_EQ(r.sockets[1].placement.at(logical), physical) << "logical " << logical;
    const u32 shared = c.id == kVm ? 192 : 128;
    const u32 sharedFirst = c.id == kVm ? 82 : 88;
    for (u32 l = 0; l < 2048; ++l)
        EXPECT_EQ(r.sockets[0].placement.at(l), l >= sharedFirst && l <= shared ? shared : l) << l;
}

const PlaceCase kPlaceCases[] = {
    {"NoBadBlock", kVm, {}, {{0, 0}, {65, 65}, {81, 81}, {82, 192}, {191, 192}, {192, 192}, {2047, 2047}}},
    // Pair 0 moves to 67/68, every later pair and the triple two up.
    {"PairAfterBad66", kVm, {66}, {{65, 67}, {66, 68}, {67, 69}, {78, 80}, {79, 81}, {81, 83}, {82, 192}}},
    // A bad block in the triple's way moves it past the bad block as a whole.
    {"TripleAfterBad80", kVm, {80}, {{78, 78}, {79, 81}, {80, 82}, {81, 83}}},
    {"ClampAt64", kVm, {10}, {{9, 9}, {10, 11}, {62, 63}, {63, 64}, {64, 64}}},
    {"ClampAt448", kVm, {200}, {{199, 199}, {200, 201}, {447, 448}, {448, 448}, {449, 449}}},
    {"ClampBelowRegions", kVm, {520}, {{519, 519}, {520, 521}, {522, 523}, {523, 523}, {524, 524}}},
    // Region 0's pair 1 past bad 525, pair 2 after it, its data area clamped below +68.
    {"RegionPairs",
     kVm,
     {525},
     {{524, 526},
      {525, 527},
      {526, 528},
      {527, 529},
      {528, 530},
      {589, 591},
      {590, 591},
      {591, 591},
      {592, 592}}},
    // The table area skips its bad block and clamps below the next region.
    {"RegionTableArea", kVm, {600}, {{599, 599}, {600, 601}, {920, 921}, {921, 921}, {922, 922}}},
    {"RegionTwoPairs", kVm, {1321}, {{1320, 1322}, {1321, 1323}, {1322, 1324}, {1323, 1325}, {1324, 1326}}},
    // A bad block in the tail: the last logical block stays on the device's last block.
    {"TailClamp", kVm, {2040}, {{2039, 2039}, {2040, 2041}, {2046, 2047}, {2047, 2047}}},
    {"TailBase", kVm, {1718}, {{1717, 1717}, {1718, 1719}, {2047, 2047}}},
    {"LangNoBadBlock",
     kVmLang,
     {},
     {{65, 65}, {66, 66}, {79, 79}, {80, 80}, {87, 87}, {88, 128}, {455, 455}, {456, 456}, {2047, 2047}}},
    // The single block moves to 66, pair 0 is searched from 67.
    {"LangSingleAfterBad65", kVmLang, {65}, {{65, 66}, {66, 67}, {67, 68}, {79, 80}, {80, 81}, {84, 85}}},
    {"LangQuadAfterBad82", kVmLang, {82}, {{79, 79}, {80, 83}, {83, 86}, {84, 87}, {87, 90}, {88, 128}}},
    {"LangClampAt384", kVmLang, {130}, {{129, 129}, {130, 131}, {384, 384}, {385, 385}}},
    {"LangClampBelowRegions", kVmLang, {450}, {{449, 449}, {450, 451}, {454, 455}, {455, 455}}},
    {"LangLastRegionToTheEnd", kVmLang, {2000}, {{1650, 1650}, {2000, 2001}, {2046, 2047}, {2047, 2047}}},
};

INSTANTIATE_TEST_SUITE_P(Voicemate, VoicematePlacementTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two searches over a socket's list: the first good block, and the first run of n
// good blocks (the last listed block inside a candidate run decides how far it moves).
TEST(VoicemateSearchTest, SearchesSkipListedBlocks) {
    const SchemeGeometry g = Geometry(2048, 1);
    SchemeHarness h(MakeSetup(kVm, g, ImageWithBlank(g, 1, {})));
    ASSERT_TRUE(h.Initialize());
    SchemeDevices devices;
    devices.badBlocks[2] = {66, 69, 70, 100, 101, 102, 300};
    ASSERT_TRUE(h.PowerUp(devices));
    auto* vm = static_cast<VoicemateScheme*>(h.Scheme());
    struct Case {
        u32 from, n, run;
    };
    const Case runs[] = {{65, 1, 65},  {65, 2, 67},  {65, 3, 71},   {66, 2, 67},
                         {99, 2, 103}, {98, 3, 103}, {299, 2, 301}, {65, 4, 71}};
    for (const Case& c : runs)
        EXPECT_EQ(vm->Assign_Dynamic_Region(2, c.from, c.n), c.run) << c.from << " n " << c.n;
    const std::pair<u32, u32> valid[] = {{65, 65}, {66, 67}, {69, 71}, {100, 103}, {300, 301}};
    for (const auto& [from, good] : valid)
        EXPECT_EQ(vm->Search_Valid_Block(2, from), good) << from;
    EXPECT_EQ(vm->Search_Valid_Block(0, 66), 66u);
}

// ---- Management page ----

// With no bad block the page holds the layout's own blocks; page 0 of logical 0 and 65
// carries it on every socket, page 1 the image; each half closes with its code word.
TEST(VoicemateManagementPageTest, EntriesOfACleanDevice) {
    const SchemeGeometry g = Geometry();
    const Bytes image = ImageWithBlank(g, 66, TablesOf51(2048));
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kVm, g, image), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes page = r.sockets[0].Received(0, 0);
    ASSERT_EQ(page.size(), g.PageBytes());
    EXPECT_EQ(std::string(page.begin(), page.begin() + 10), "Voicemate2");
    const u32 want[] = {1,  65, 65, 67, 67, 69, 69,  71,  71,  73,  73,  75,   75,
                        77, 77, 79, 79, 82, 82, 193, 193, 449, 449, 513, 1718, 2048};
    for (u32 n = 0; n < 26; ++n)
        EXPECT_EQ(Entry(page, n), want[n] * BM(g)) << "entry " << n;
    const u32 regions[] = {524, 526, 592,  592,  593,  922,  922,  924,  990,
                           990, 991, 1320, 1320, 1322, 1388, 1388, 1389, 1718};
    for (u32 n = 0; n < 18; ++n)
        EXPECT_EQ(Entry(page, 100 + n), regions[n] * BM(g)) << "entry " << 100 + n;
    EXPECT_EQ(WordAt(page, 124), HalfCode(page, 0));
    EXPECT_EQ(WordAt(page, 252), HalfCode(page, 1));
    // Everything else erased: between the entries and the codes, and the list with no bad block.
    EXPECT_TRUE(std::all_of(page.begin() + 114, page.begin() + 124, [](u8 v) { return v == 0xFF; }));
    EXPECT_TRUE(std::all_of(page.begin() + 200, page.begin() + 252, [](u8 v) { return v == 0xFF; }));
    EXPECT_TRUE(std::all_of(page.begin() + 256, page.end(), [](u8 v) { return v == 0xFF; }));
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(r.sockets[s].Received(0, 0), page) << s;
        EXPECT_EQ(r.sockets[s].Received(65, 0), page) << s;
        EXPECT_EQ(r.sockets[s].Received(0, 1), bbtest::ImagePage(image, g, 0, 1)) << s;
        EXPECT_EQ(r.sockets[s].Received(1, 0), bbtest::ImagePage(image, g, 1, 0)) << s;
    }
    EXPECT_EQ(r.sockets[0].placement.at(65), 65u);
    EXPECT_THAT(r.debugLines, Contains("BBMgr_Voicemate2: dtor"));
}

// A socket's bad blocks move its entries and are listed from entry 200 in list order; the
// other sockets' pages are untouched by them.
TEST(VoicemateManagementPageTest, BadBlocksMoveEntriesAndAreListed) {
    const SchemeGeometry g = Geometry();
    SchemeDevices devices;
    devices.badBlocks[1] = {10, 66, 194, 450, 525, 592, 1000};
    const SchemeRunResult r =
        SchemeHarness::Run(MakeSetup(kVm, g, ImageWithBlank(g, 66, TablesOf51(2048))), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes page = r.sockets[1].Received(65, 0);
    ASSERT_EQ(page.size(), g.PageBytes());
    const std::pair<u32, u32> want[] = {
        {0, 1},     {2, 67},   {3, 69},   {4, 69},    {15, 81},   {16, 81},   {17, 84},   {18, 84},
        {19, 193},  {20, 193}, {22, 449}, {100, 526}, {101, 528}, {102, 592}, {103, 593}, {104, 594},
        {105, 922}, {200, 10}, {201, 66}, {202, 194}, {203, 450}, {204, 525}, {205, 592}, {206, 1000}};
    for (const auto& [n, blk] : want)
        EXPECT_EQ(Entry(page, n), blk * BM(g)) << "entry " << n;
    EXPECT_EQ(Entry(page, 207), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(page, 124), HalfCode(page, 0));
    EXPECT_EQ(WordAt(page, 252), HalfCode(page, 1));
    EXPECT_EQ(Entry(r.sockets[0].Received(65, 0), 2), 65 * BM(g));
    EXPECT_EQ(r.sockets[1].placement.at(0), 0u);
    EXPECT_EQ(r.sockets[1].placement.at(1), 1u);
}

// The language variant's entries: the single block, seven pairs, two quads, its skip areas
// and C regions.
TEST(VoicemateManagementPageTest, LanguageVariantEntries) {
    const SchemeGeometry g = Geometry();
    SchemeDevices devices;
    devices.badBlocks[3] = {65};
    const SchemeRunResult r =
        SchemeHarness::Run(MakeSetup65(4, g, ImageWithBlank(g, 66, TablesOf65(2048, 4))), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes page = r.sockets[0].Received(0, 0);
    const u32 want[] = {1,  65, 65, 66, 68, 68, 70, 70, 72,  72,  74,  74,  76, 76,
                        78, 78, 80, 80, 84, 84, 88, 88, 129, 129, 385, 385, 449};
    for (u32 n = 0; n < 27; ++n)
        EXPECT_EQ(Entry(page, n), want[n] * BM(g)) << "entry " << n;
    const u32 region0[] = {456, 458, 524, 524, 525, 854};
    for (u32 n = 0; n < 6; ++n)
        EXPECT_EQ(Entry(page, 100 + n), region0[n] * BM(g)) << "entry " << 100 + n;
    EXPECT_EQ(Entry(page, 118), 1650 * BM(g));
    EXPECT_EQ(Entry(page, 123), 2048 * BM(g));
    EXPECT_EQ(Entry(page, 124), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(page, 124), HalfCode(page, 0));
    EXPECT_EQ(WordAt(page, 252), HalfCode(page, 1));
    const Bytes bad = r.sockets[3].Received(65, 0);
    const std::pair<u32, u32> moved[] = {{2, 66}, {3, 67}, {4, 69}, {17, 81}, {19, 85}, {200, 65}};
    for (const auto& [n, blk] : moved)
        EXPECT_EQ(Entry(bad, n), blk * BM(g)) << "entry " << n;
    EXPECT_THAT(r.debugLines, Contains("BBMgr_Voicemate2_1: dtor"));
}

// ---- Address tables ----

// Each region table word follows its block to the socket's placement, its code word into
// the companion at the same offset; block 79's words all move into logical 81's block.
// Socket index 0, where nothing moved, keeps the image's words and companion bytes.
TEST(VoicemateTablesTest, WordsFollowTheirBlocksPerSocket) {
    const SchemeGeometry g = Geometry();
    const u32 bm = BM(g);
    Bytes image = ImageWithBlank(g, 2048, TablesOf51(2048));
    const u32 b0 = Base51(2048, 0), b1 = Base51(2048, 1), b2 = Base51(2048, 2);
    PutWord(image, g, b0, 0, 65 * bm + 0x10);          // into pair 0
    PutWord(image, g, b0, 4, 100 * bm + 8);            // a block of 82-192: on 192 everywhere
    PutWord(image, g, b0 + 1, 2048 + 60, b1 * bm + 4); // region 1's pair 1, in the spare area
    PutWord(image, g, b0 + 68, 12, (b2 + 70) * bm);    // region 2's table area
    PutWord(image, g, b2 + 68, 400, 5 * bm + 1);       // a skip area
    PutWord(image, g, 79, 0, 65 * bm + 0x20);
    PutWord(image, g, 79, 8, 81 * bm + 0x30);
    PutWord(image, g, 79, 16, 3 * bm);
    SchemeDevices devices;
    devices.badBlocks[1] = {66};
    devices.badBlocks[2] = {923, b2 + 69, 2};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kVm, g, image), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();

    struct Want {
        u32 blk, offset;
        unsigned socket;
        u32 word;
        u32 companion; // block of the code word
    };
    const Want moved[] = {
        {b0, 0, 1, 67 * bm + 0x10, b0 + 2},
        {b0, 4, 0, 192 * bm + 8, b0 + 2},
        {b0, 4, 1, 192 * bm + 8, b0 + 2},
        {b0 + 1, 2048 + 60, 2, (b1 + 2) * bm + 4, b0 + 3},
        {b0 + 68, 12, 2, (b2 + 71) * bm, b0 + 69},
        {b2 + 68, 400, 2, 6 * bm + 1, b2 + 69},
        {79, 0, 0, 81 * bm + 0x20, 80},
        {79, 0, 1, 83 * bm + 0x20, 80},
        {79, 8, 1, 83 * bm + 0x30, 80},
        {79, 16, 3, 81 * bm, 80},
    };
    for (const Want& w : moved) {
        const Bytes table = r.sockets[w.socket].Received(w.blk, w.offset / g.PageBytes());
        const Bytes comp = r.sockets[w.socket].Received(w.companion, w.offset / g.PageBytes());
        ASSERT_FALSE(table.empty() || comp.empty()) << w.blk;
        const u32 at = w.offset % g.PageBytes();
        EXPECT_EQ(WordAt(table, at), w.word) << "block " << w.blk << " socket " << w.socket;
        EXPECT_EQ(WordAt(comp, at), AddressCode(w.word)) << "block " << w.companion << " socket " << w.socket;
    }
    // Unmoved: the image's words, and erased companions.
    const Want kept[] = {{b0, 0, 0, 65 * bm + 0x10, b0 + 2},
                         {b0, 0, 3, 65 * bm + 0x10, b0 + 2},
                         {b0 + 1, 2048 + 60, 1, b1 * bm + 4, b0 + 3},
                         {b2 + 68, 400, 0, 5 * bm + 1, b2 + 69},
                         {79, 8, 0, 81 * bm + 0x30, 80}};
    for (const Want& w : kept) {
        const u32 page = w.offset / g.PageBytes(), at = w.offset % g.PageBytes();
        EXPECT_EQ(WordAt(r.sockets[w.socket].Received(w.blk, page), at), w.word)
            << w.blk << " socket " << w.socket;
        EXPECT_EQ(WordAt(r.sockets[w.socket].Received(w.companion, page), at), 0xFFFFFFFFu) << w.companion;
    }
    // Only the words changed: the rest of the copy is the image's.
    Bytes expect = bbtest::ImagePage(image, g, b0, 0);
    StoreBE32(expect.data(), 67 * bm + 0x10);
    StoreBE32(expect.data() + 4, 192 * bm + 8);
    EXPECT_EQ(r.sockets[1].Received(b0, 0), expect);
    EXPECT_EQ(r.sockets[1].Received(b0, 1), bbtest::ImagePage(image, g, b0, 1));
}

// A second power-up on other devices starts from the image's tables and fresh pages: the
// first devices' rebased words and bad-block list are gone, nothing is rebased twice.
TEST(VoicemateTablesTest, SecondPowerUpStartsAfresh) {
    const SchemeGeometry g = Geometry();
    const u32 b0 = Base51(2048, 0);
    Bytes image = ImageWithBlank(g, b0 + 3, TablesOf51(2048));
    PutWord(image, g, b0, 0, 65 * BM(g));
    SchemeHarness h(MakeSetup(kVm, g, image));
    ASSERT_TRUE(h.Initialize());
    SchemeDevices first;
    first.badBlocks[1] = {66};
    ASSERT_TRUE(h.PowerUp(first));
    ASSERT_TRUE(h.Program());
    EXPECT_EQ(WordAt(h.Result().sockets[1].Received(b0, 0), 0), 67 * BM(g));
    ASSERT_TRUE(h.PowerDown());
    SchemeDevices second;
    second.badBlocks[1] = {68};
    ASSERT_TRUE(h.PowerUp(second));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    // Pair 0 stays on 65/66; pair 1 moves past 68.
    EXPECT_EQ(WordAt(r.sockets[1].Received(b0, 0), 0), 65 * BM(g));
    EXPECT_EQ(WordAt(r.sockets[1].Received(b0 + 2, 0), 0), 0xFFFFFFFFu);
    const Bytes page = r.sockets[1].Received(0, 0);
    EXPECT_EQ(Entry(page, 2), 65 * BM(g));
    EXPECT_EQ(Entry(page, 4), 69 * BM(g));
    EXPECT_EQ(Entry(page, 200), 68 * BM(g));
    EXPECT_EQ(Entry(page, 201), 0xFFFFFFFFu);
}

// The language variant: region words as in scheme 51; blocks 80 and 84 move into quad 1 + 2
// and quad 2 + 2 (logical 82 and 86), codes into 81 and 85.
TEST(VoicemateTablesTest, LanguageVariantQuadTables) {
    const SchemeGeometry g = Geometry();
    const u32 bm = BM(g);
    Bytes image = ImageWithBlank(g, 460, TablesOf65(2048, 4));
    PutWord(image, g, 80, 0, 66 * bm + 4);
    PutWord(image, g, 84, 20, 86 * bm + 4);
    PutWord(image, g, 456, 8, 67 * bm);
    SchemeDevices devices;
    devices.badBlocks[2] = {65};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup65(4, g, image), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    struct Want {
        u32 blk, offset;
        unsigned socket;
        u32 word, companion;
    };
    const Want words[] = {{80, 0, 0, 82 * bm + 4, 81},
                          {80, 0, 2, 83 * bm + 4, 81},
                          {84, 20, 2, 87 * bm + 4, 85},
                          {456, 8, 2, 68 * bm, 458}};
    for (const Want& w : words) {
        EXPECT_EQ(WordAt(r.sockets[w.socket].Received(w.blk, 0), w.offset), w.word) << w.blk;
        EXPECT_EQ(WordAt(r.sockets[w.socket].Received(w.companion, 0), w.offset), AddressCode(w.word))
            << w.blk;
    }
    // Socket index 0: logical 86 stays on 86, logical 67 on 67.
    EXPECT_EQ(WordAt(r.sockets[0].Received(84, 0), 20), 86 * bm + 4);
    EXPECT_EQ(WordAt(r.sockets[0].Received(85, 0), 20), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(r.sockets[0].Received(456, 0), 8), 67 * bm);
}

// A table word whose block lies at or beyond the device has no place: error 40 ends the
// power-up before any word is translated onto a wrong block.
TEST(VoicemateTablesTest, WordBeyondTheDeviceIsRefused) {
    const SchemeGeometry g = Geometry();
    for (const u32 id : {kVm, kVmLang}) {
        const u32 b0 = id == kVm ? Base51(2048, 0) : Base65(2048, 4, 0);
        Bytes image = ImageWithBlank(g, b0 + 1, id == kVm ? TablesOf51(2048) : TablesOf65(2048, 4));
        PutWord(image, g, b0, 16, 2048 * BM(g));
        SchemeSetup setup = id == kVm ? MakeSetup(id, g, image) : MakeSetup65(4, g, image);
        const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
        ASSERT_TRUE(r.error) << id;
        EXPECT_EQ(r.error->code, 40u);
        EXPECT_FALSE(r.error->hasMessage);
        EXPECT_EQ(r.errorStep, "PowerUp");
        // One block below the device is taken.
        PutWord(image, g, b0, 16, 2048 * BM(g) - 1);
        SchemeSetup ok = id == kVm ? MakeSetup(id, g, image) : MakeSetup65(4, g, image);
        const SchemeRunResult fine = SchemeHarness::Run(ok, SchemeDevices{});
        EXPECT_FALSE(fine.error) << fine.error->Describe();
    }
}

// An image that ends inside the table blocks: what it does not deliver is erased in every
// socket's copy, never the work space's earlier bytes (zeros here), and is not rebased.
TEST(VoicemateTablesTest, ShortImageLeavesTheRestErased) {
    const SchemeGeometry g = Geometry();
    const u32 b0 = Base51(2048, 0);
    Bytes image = ImageWithBlank(g, b0 + 1, TablesOf51(2048));
    PutWord(image, g, b0, 0, 65 * BM(g));
    image.resize(image.size() - g.PageBytes() / 2); // page 1 of b0 half there
    SchemeSetup setup = MakeSetup(kVm, g, image);
    setup.walkBlocks = b0 + 70;
    SchemeDevices devices;
    devices.badBlocks[1] = {66};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes erased(g.PageBytes(), 0xFF);
    for (unsigned s = 0; s < 4; ++s) {
        const Bytes half = r.sockets[s].Received(b0, 1);
        ASSERT_EQ(half.size(), g.PageBytes());
        EXPECT_TRUE(
            std::all_of(half.begin() + g.PageBytes() / 2, half.end(), [](u8 v) { return v == 0xFF; }));
        for (const u32 blk : {b0 + 1, b0 + 3, b0 + 68, b0 + 69})
            EXPECT_EQ(r.sockets[s].Received(blk, 0), erased) << blk << " socket " << s;
    }
    Bytes comp = erased;
    StoreBE32(comp.data(), AddressCode(67 * BM(g)));
    EXPECT_EQ(r.sockets[1].Received(b0 + 2, 0), comp);
    EXPECT_EQ(r.sockets[0].Received(b0 + 2, 0), erased);
}

// A whole-device image with a bad block in the tail runs to its end: the last two logical
// blocks share the device's last block.
TEST(VoicemateTablesTest, TailBadBlockWithAWholeDeviceImage) {
    const SchemeGeometry g = Geometry(2048, 1);
    auto blank = TablesOf51(2048);
    blank.push_back({2046, 2047});
    SchemeDevices devices;
    devices.badBlocks[0] = {1800};
    devices.badBlocks[2] = {2045};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kVm, g, ImageWithBlank(g, 2048, blank)), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.sockets[0].placement.at(1800), 1801u);
    EXPECT_EQ(r.sockets[0].placement.at(2047), 2047u);
    EXPECT_EQ(r.sockets[2].placement.at(2045), 2046u);
    EXPECT_EQ(r.sockets[2].placement.at(2046), 2047u);
    EXPECT_EQ(r.sockets[2].placement.at(2047), 2047u);
    EXPECT_THAT(r.sockets[2].writesToBadBlocks, IsEmpty());
    EXPECT_THAT(r.sockets[0].writesToBadBlocks, IsEmpty());
    ASSERT_NE(r.sockets[0].Page(2047, 0), nullptr);
    EXPECT_THAT(r.misCompares, IsEmpty());
}

// ---- Refusals ----

struct RefusalCase {
    const char* name;
    u32 id;
    u32 blocks;
    int langCnt;   // -1: absent
    u32 workSpace; // bytes; 0 = the default
    u32 maxBad;
    u32 code;
    u16 line; // 0: not checked
    const char* message;
};

class VoicemateRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(VoicemateRefusalTest, InitializeRefuses) {
    const RefusalCase& c = GetParam();
    SchemeGeometry g = Geometry(c.blocks, 1);
    g.maxBad = c.maxBad;
    SchemeSetup setup = MakeSetup(c.id, g, ImageWithBlank(g, 1, {}));
    if (c.langCnt >= 0)
        setup.values[kLangCnt] = u32(c.langCnt);
    const u32 space = c.workSpace;
    setup.configureHost = [space](sim::Host& h) {
        if (space)
            h.SetWorkSpaceSize(space);
    };
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    if (c.code == 0) {
        EXPECT_FALSE(r.error) << r.error->Describe();
        return;
    }
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, c.code);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, c.id == kVm ? "..\\BBMgr_Voicemate2" : "..\\BBMgr_Voicemate2_1_27");
    if (c.line) {
        EXPECT_EQ(r.error->line, c.line);
    }
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

constexpr u32 kB = 2176; // one block of one page
constexpr char kSpace[] = "Work Space not large enough, check Database !!!";
constexpr char kRange[] = "Parameter out of range: Voicemate2 - language cnt ";
constexpr char kDevice[] = "Device does not contain the correct number of blocks for this method";

const RefusalCase kRefusals[] = {
    {"DeviceOf2036", kVm, 2036, -1, 0, 40, 553, 0, kDevice},
    {"DeviceOf2037Runs", kVm, 2037, -1, 0, 40, 0, 0, ""},
    {"DeviceOf4096Runs", kVm, 4096, -1, 0, 40, 0, 0, ""},
    {"SmallDevice", kVm, 1000, -1, 0, 40, 553, 0, kDevice},
    {"WorkSpaceOneByteShort", kVm, 2048, -1, 100 * kB - 1, 40, 545, 0, kSpace},
    {"WorkSpaceExact", kVm, 2048, -1, 100 * kB, 40, 0, 0, ""},
    {"BadLimitAboveTheList", kVm, 2048, -1, 0, 201, 553, 0,
     "Bad block limit 201 exceeds the 200 entries of the table page"},
    {"BadLimitOfTheList", kVm, 2048, -1, 0, 200, 0, 0, ""},
    {"LangMissing", kVmLang, 2048, -1, 0, 40, 553, 343, "Missing parameter: Voicemate2 - language cnt"},
    {"Lang3", kVmLang, 2048, 3, 0, 40, 553, 345, kRange},
    {"Lang6", kVmLang, 2048, 6, 0, 40, 553, 345, kRange},
    // Five regions on 2048 blocks would start at block 58, over the fixed areas.
    {"Lang5On2048", kVmLang, 2048, 5, 0, 40, 553, 345, kRange},
    {"Lang5On4096Runs", kVmLang, 4096, 5, 0, 40, 0, 0, ""},
    {"Lang4Lowest", kVmLang, 2042, 4, 0, 40, 0, 0, ""},
    {"Lang4TooLow", kVmLang, 2041, 4, 0, 40, 553, 345, kRange},
    {"LangWorkSpaceShort", kVmLang, 2048, 4, 140 * kB - 1, 40, 545, 0, kSpace},
    {"LangWorkSpaceExact", kVmLang, 2048, 4, 140 * kB, 40, 0, 0, ""},
    {"LangFiveWorkSpaceShort", kVmLang, 4096, 5, 170 * kB - 1, 40, 545, 0, kSpace},
    {"LangBadLimit", kVmLang, 2048, 4, 0, 201, 553, 0,
     "Bad block limit 201 exceeds the 200 entries of the table page"},
};

INSTANTIATE_TEST_SUITE_P(Voicemate, VoicemateRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Each management page is host memory: a refused request is 553, and what was taken comes
// back. The engine's two byte maps are the first two requests.
TEST(VoicemateHostTest, RefusedManagementPage) {
    for (const u32 id : {kVm, kVmLang})
        for (u64 n = 3; n <= 6; ++n) {
            const SchemeGeometry g = Geometry(2048, 1);
            SchemeSetup setup = id == kVm ? MakeSetup(id, g, ImageWithBlank(g, 1, {}))
                                          : MakeSetup65(4, g, ImageWithBlank(g, 1, {}));
            setup.configureHost = [n](sim::Host& h) { h.Memory().FailMallocCall(n); };
            const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
            ASSERT_TRUE(r.error) << id << " request " << n;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.");
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
}

// Both register under the same display name, told apart by the id, and select block 65.
TEST(VoicemateHostTest, SelectsBlock65AndLogsTheDestructor) {
    const SchemeGeometry g = Geometry(2048, 1);
    SchemeSetup setup = MakeSetup(kVm, g, ImageWithBlank(g, 1, {}));
    setup.configureHost = [](sim::Host& h) {
        h.SectorSelectSet(SELECT_MAP_PROGRAM, 65, false);
        h.SectorSelectCommit();
    };
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    ASSERT_GT(r.programSelection.size(), 65u);
    EXPECT_TRUE(r.programSelection[65]);
    const auto dtor = std::find(r.debugLines.begin(), r.debugLines.end(), "BBMgr_Voicemate2: dtor");
    ASSERT_NE(dtor, r.debugLines.end());
    ASSERT_NE(dtor + 1, r.debugLines.end());
    EXPECT_EQ(*(dtor + 1), "BBMgr_Skip: dtor");
}

} // namespace
