// The pair-wise partition skip with its table blocks on the scheme bench, on a device whose
// pages hold the tables (4096 + 224 bytes): pairs of logical blocks on pairs of good
// blocks, each socket's table pages in the first eight blocks of the table partition (its
// own map, counts and free pairs, the changed sectors' check bytes), the free-pair page on
// 128-page blocks, and the refused layouts.
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/CodeSets.h"
#include "badblock/partition/BBMgr_Skip_Partition_Table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;
using MapFn = std::function<u32(u32)>;
using ::testing::Contains;

constexpr u32 kScheme = 183;
const char kFile[] = "..\\BBMgr_Skip_Partition_Table";
constexpr u32 kTs = 64, kDs = 112, kFn = 208; // the defaults

SchemeGeometry Geometry(u32 blocks = 4096, u32 pagesPerBlock = 64) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = pagesPerBlock;
    g.mainWords = 4096;
    g.spareWords = 224;
    return g;
}

SchemeSetup PairSetup(SchemeGeometry g = Geometry(), u32 imageBlocks = 0) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    if (imageBlocks)
        s.image = bbtest::PatternImage(g, imageBlocks);
    s.windowBlocks = 8;
    return s;
}

// A page of the image for direct calls: every byte tells block, page and offset.
Bytes PatternPage(const SchemeGeometry& g, u32 blk, u32 page) {
    Bytes p(g.PageBytes());
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = u8(i * 7 + blk * 13 + page * 3 + (i >> 8));
    return p;
}

// What the scheme hands socket index s for a page, asked directly with a window holding
// only that page of the image.
Bytes Handed(SchemeHarness& h, Bytes imagePage, u32 blk, u32 page, unsigned s,
             BadBlockMgr::DATA_MODE_E* modeOut = nullptr) {
    const SchemeGeometry& g = h.Setup().geometry;
    ImagePageInfo window{};
    window.beg_data_p = imagePage.data();
    window.end_data_p = imagePage.data() + imagePage.size() - 1;
    window.beg_addr = u32((u64(blk) * g.pagesPerBlock + page) * g.PageBytes());
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {};
    h.Scheme()->PageDataGet(blk, page, mode, data, window);
    if (modeOut)
        *modeOut = mode;
    return data[s] ? Bytes(data[s], data[s] + g.PageBytes()) : Bytes{};
}

void Put(Bytes& page, u32 offset, u32 value) {
    page[offset] = u8(value);
    page[offset + 1] = u8(value >> 8);
    page[offset + 2] = 0;
    page[offset + 3] = 0;
}

struct Counts {
    u32 good, bad;
    std::vector<u32> freePairs; // only on the free-pair page
    bool freePairPage = false;
};

// The table page a socket should get: the image page with the fields of its map and
// counts, and the bit-serial check bytes of the sectors the fields change.
Bytes ModelTablePage(const SchemeGeometry& g, Bytes page, u32 blk, u32 pageNo, const MapFn& map,
                     const Counts& c, u32 ts = kTs, u32 ds = kDs) {
    const u32 q = pageNo / 2 + ((blk - ts) / 2 * g.pagesPerBlock) / 2;
    std::vector<u32> sectors;
    if (pageNo % 2) {
        for (u32 j = 0; j < 8; ++j)
            Put(page, 16 + 4 * j, map(ds + 16 * q + 2 * j));
        sectors = {0};
    } else {
        for (u32 j = 0; j < 24; ++j)
            Put(page, 12 + 4 * j, map(64 + 2 * j));
        for (u32 j = 0; j < 8; ++j)
            Put(page, 1208 + 4 * j, map(ds + 16 * q + 2 * j));
        Put(page, 1804, map(blk & ~1u));
        Put(page, 3284, c.good);
        Put(page, 3288, c.bad);
        sectors = {0, 2, 3, 6};
        if (c.freePairPage) {
            Put(page, 2256, u32(c.freePairs.size()));
            for (std::size_t j = 0; j < c.freePairs.size(); ++j)
                Put(page, u32(2260 + 4 * j), c.freePairs[j]);
            sectors = {0, 1, 2, 3, 4, 5, 6, 7};
        }
    }
    for (u32 k : sectors) {
        u8 message[515];
        std::memcpy(message, page.data() + 512 * k, 512);
        std::memcpy(message + 512, page.data() + g.MainBytes() + 16 * k, 3);
        EXPECT_EQ(Ecc_13B_BCH(message, page.data() + g.MainBytes() + 16 * k + 3, 515, CODE_FORM_BIT_SERIAL),
                  0);
    }
    return page;
}

u32 Field(const Bytes& page, u32 offset) {
    return page[offset] | page[offset + 1] << 8 | page[offset + 2] << 16 | u32(page[offset + 3]) << 24;
}

BBMgr_Skip_Partition_Table& Scheme(SchemeHarness& h) {
    return *dynamic_cast<BBMgr_Skip_Partition_Table*>(h.Scheme());
}

// Defaults, four sockets: none bad, 65 (pair 64/65 lost), 66 and 67 (one pair, counted
// once), 64 (the table pages of logical 64 and 65 on 66 and 67). Every table page of the
// eight table blocks is the socket's own, byte for byte.
TEST(PairTableSkipTest, EachSocketGetsItsOwnTablePages) {
    const SchemeGeometry g = Geometry();
    SchemeHarness h(PairSetup(g, kTs + 8));
    SchemeDevices devices;
    devices.badBlocks = {{{}, {65}, {66, 67}, {64}}};
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "64-4095");
    EXPECT_EQ(r.progBlocks, 4096u - kFn);
    EXPECT_EQ(r.readBlocks, 4096u - kFn);
    EXPECT_THAT(r.eventLog, Contains("Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0xD0, "
                                     "Data Start block = 0x70\n"));
    EXPECT_THAT(r.eventLog, Contains("Partition 1 nStart Block = 0x40, Length = 0xec0, Free Block Num = "
                                     "0xD0, Data Start block = 0x70\n"));
    EXPECT_TRUE(r.misCompares.empty());
    const u32 shiftFrom[4] = {4096, 64, 66, 64};
    const u32 badCount[4] = {0, 2, 2, 2};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket index " << s);
        const MapFn map = [&, s](u32 l) { return l >= shiftFrom[s] ? l + 2 : l; };
        const Counts c{4096 - kTs - badCount[s], badCount[s], {}};
        EXPECT_EQ(Scheme(h).m_dwBadBlkCnt[s], badCount[s]);
        EXPECT_EQ(Scheme(h).m_dwFreePairCnt[s], badCount[s] ? 103u : 104u);
        for (u32 l : {0u, 63u, 64u, 65u, 66u, 111u, 3887u})
            EXPECT_EQ(r.sockets[s].placement[l], map(l)) << l;
        for (u32 blk = kTs; blk < kTs + 8; ++blk)
            for (u32 page = 0; page < g.pagesPerBlock; ++page) {
                const bbtest::SchemePage* got = r.sockets[s].Page(blk, page);
                ASSERT_NE(got, nullptr) << blk << "/" << page;
                EXPECT_EQ(got->physBlk, map(blk));
                const Bytes all = got->Whole();
                const Bytes want =
                    ModelTablePage(g, bbtest::ImagePage(h.Setup().image, g, blk, page), blk, page, map, c);
                ASSERT_EQ(all, want) << "block " << blk << " page " << page;
            }
        EXPECT_TRUE(r.sockets[s].writesToBadBlocks.empty());
    }
    // The free pairs start at the device end less 208 blocks.
    u32 phys[4];
    h.Scheme()->BlockNumTranslate(4096 - kFn, phys);
    EXPECT_EQ(phys[0], 4096u - kFn);
    EXPECT_EQ(phys[1], 4096u - kFn + 2);
    // Logical 64 lies on 66 where 64 is bad, and its pages say so.
    EXPECT_EQ(Field(r.sockets[3].Page(64, 0)->main, 1804), 66u);
    EXPECT_EQ(Field(r.sockets[3].Page(65, 0)->main, 1804), 66u);
    EXPECT_EQ(Field(r.sockets[0].Page(64, 0)->main, 3284), 4032u);
    EXPECT_EQ(Field(r.sockets[2].Page(64, 0)->main, 3288), 2u);
    h.Finish();
}

// On 128-page blocks page 86 of the last table pair carries the free pairs; the pages after
// its pair are the image's own. A bad block in the pool loses its pair from the list.
TEST(PairTableSkipTest, FreePairPageOn128PageBlocks) {
    const SchemeGeometry g = Geometry(8192, 128);
    SchemeHarness h(PairSetup(g));
    SchemeDevices devices;
    devices.badBlocks = {{{}, {8001}, {}, {}}};
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    const MapFn identity = [](u32 l) { return l; };
    std::vector<u32> pool0, pool1;
    for (u32 b = 8192 - kFn; b < 8192; b += 2) {
        pool0.push_back(b);
        if (b != 8000)
            pool1.push_back(b);
    }
    for (u32 blk : {kTs + 6, kTs + 7}) {
        SCOPED_TRACE(testing::Message() << "block " << blk);
        const Bytes image = PatternPage(g, blk, 86);
        Counts c0{8192 - kTs, 0, pool0, true};
        EXPECT_EQ(Handed(h, image, blk, 86, 0), ModelTablePage(g, image, blk, 86, identity, c0));
        Counts c1{8192 - kTs - 2, 2, pool1, true};
        const Bytes got1 = Handed(h, image, blk, 86, 1);
        EXPECT_EQ(got1, ModelTablePage(g, image, blk, 86, identity, c1));
        EXPECT_EQ(Field(got1, 2256), 103u);
        EXPECT_EQ(Field(got1, 2260 + 4 * 8), 8002u);
        // The odd page of the same pair is a table page; the pages after it are not.
        const Bytes odd = PatternPage(g, blk, 87);
        EXPECT_EQ(Handed(h, odd, blk, 87, 0), ModelTablePage(g, odd, blk, 87, identity, Counts{}));
        for (u32 page : {88u, 127u}) {
            BadBlockMgr::DATA_MODE_E mode;
            const Bytes plain = PatternPage(g, blk, page);
            EXPECT_EQ(Handed(h, plain, blk, page, 2, &mode), plain) << page;
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
        }
        // An even table page below it carries no list.
        const Bytes even = PatternPage(g, blk, 84);
        EXPECT_EQ(Handed(h, even, blk, 84, 0),
                  ModelTablePage(g, even, blk, 84, identity, {8192 - kTs, 0, {}}));
    }
    h.Finish();
}

// Block numbers are stored in two bytes: data pairs from 65600 read as 64.
TEST(PairTableSkipTest, BlockNumbersAreStoredModulo65536) {
    const SchemeGeometry g = Geometry(68000);
    SchemeSetup s = PairSetup(g);
    s.values["SPWT:Data Partition Start Block"] = 65600;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    const Bytes image = PatternPage(g, kTs, 0);
    const Bytes got = Handed(h, image, kTs, 0, 0);
    EXPECT_EQ(Field(got, 1208), 65600u - 65536u);
    EXPECT_EQ(got, ModelTablePage(
                       g, image, kTs, 0, [](u32 l) { return l % 65536; }, {68000 - kTs, 0, {}}, kTs, 65600));
    h.Finish();
}

// A table partition that ends at the device end cannot take a bad block: the socket is
// reported and failed, the others go on.
TEST(PairTableSkipTest, TooFewBlocksFailTheSocket) {
    SchemeSetup s = PairSetup();
    s.values["SPWT:Free Block Numer"] = 0;
    s.values["SPWT:Table Partition Block Number"] = 4096 - kTs;
    SchemeHarness h(s);
    SchemeDevices devices;
    devices.badBlocks[1] = {100};
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    const SchemeRunResult& r = h.Finish();
    EXPECT_EQ(r.badBlocksReadNotify, 0);
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 1 on DUT3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_THAT(r.debugLines, Contains("endBlock = 4096, m_dev_blocks = 4096, map = 4097"));
    EXPECT_THAT(r.debugLines, Contains("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = 4096"));
    EXPECT_THAT(r.debugLines, Contains("BBMgr_Skip_Partition_Table: dtor"));
}

// Table pages are image pages too: one outside the window is refused like any other.
TEST(PairTableSkipTest, TablePageOutsideTheWindowIsRefused) {
    SchemeHarness h(PairSetup());
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    Bytes image = PatternPage(h.Setup().geometry, kTs, 1);
    ImagePageInfo window{};
    window.beg_data_p = image.data();
    window.end_data_p = image.data() + image.size() - 1;
    window.beg_addr = 0; // block 0 page 0 is what the window holds
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4] = {};
    EXPECT_THROW(h.Scheme()->PageDataGet(kTs, 1, mode, data, window), sim::HostException);
    ASSERT_FALSE(h.host().Exceptions().empty());
    EXPECT_EQ(h.host().Exceptions().back().code, 40u);
    h.Finish();
}

struct Refusal {
    const char* name;
    SchemeGeometry geometry;
    std::map<std::string, u32> values;
    const char* message;
};

class PairTableRefusalTest : public ::testing::TestWithParam<Refusal> {};

// Layouts the tables cannot take are refused before the selection changes.
TEST_P(PairTableRefusalTest, RefusedBeforeTheSelectionChanges) {
    const Refusal& c = GetParam();
    SchemeSetup s = PairSetup(c.geometry);
    s.values = c.values;
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, kFile);
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-" + std::to_string(c.geometry.blocks - 1));
}

SchemeGeometry WithPages(u32 main, u32 spare) {
    SchemeGeometry g = Geometry();
    g.mainWords = main;
    g.spareWords = spare;
    return g;
}

const char kNoFit[] = "SPWT: Partition table does not fit the device.";
const char kPageSize[] = "Page Size is not supported";

INSTANTIATE_TEST_SUITE_P(
    Cases, PairTableRefusalTest,
    ::testing::Values(
        Refusal{"ThisDevicesPages", WithPages(2048, 128), {}, kPageSize},
        Refusal{"MainBelowTheCounts", WithPages(3284, 224), {}, kPageSize},
        Refusal{"SpareWithoutEveryChunk", WithPages(4096, 120), {}, kPageSize},
        Refusal{"OddTableStart", Geometry(), {{"SPWT:Table Partition Start Block", 65}}, kNoFit},
        Refusal{"OddFreeBlocks", Geometry(), {{"SPWT:Free Block Numer", 207}}, kNoFit},
        Refusal{"TableIntoTheFreePool", Geometry(), {{"SPWT:Table Partition Block Number", 3825}}, kNoFit},
        Refusal{"DataEntriesPastTheDevice", Geometry(), {{"SPWT:Data Partition Start Block", 2050}}, kNoFit},
        Refusal{"FreeListIntoTheCounts",
                Geometry(),
                {{"SPWT:Free Block Numer", 514}, {"SPWT:Table Partition Block Number", 3000}},
                kNoFit},
        // The defaults on this device's block count would read map[3839].
        Refusal{"DefaultsOn2048Blocks", Geometry(2048), {}, kNoFit}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The last layouts that fit: the data entries end on the device's last pair, 256 free pairs.
TEST(PairTableSkipTest, LargestLayoutsThatFit) {
    for (const std::map<std::string, u32>& values :
         {std::map<std::string, u32>{{"SPWT:Data Partition Start Block", 2048}},
          std::map<std::string, u32>{{"SPWT:Free Block Numer", 512},
                                     {"SPWT:Table Partition Block Number", 3000}}}) {
        SchemeSetup s = PairSetup();
        s.values = values;
        SchemeHarness h(s);
        EXPECT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
        EXPECT_EQ(Scheme(h).m_dwFreePairCnt[0], Scheme(h).m_dwFreeBlockNum / 2);
        h.Finish();
    }
}

// Every host memory request of the scheme refused in turn (four pages, four maps).
TEST(PairTableSkipTest, EveryRefusedAllocationIsReported) {
    std::uint64_t before = 0, calls = 0;
    {
        SchemeSetup probe = PairSetup();
        probe.configureHost = [&before](sim::Host& host) { before = host.Memory().MallocCalls(); };
        SchemeHarness h(probe);
        ASSERT_TRUE(h.Initialize());
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    ASSERT_GE(calls, before + 8);
    unsigned schemeRefusals = 0;
    for (std::uint64_t n = before + 1; n <= calls; ++n) {
        SchemeSetup setup = PairSetup();
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        h.Initialize();
        const SchemeRunResult& r = h.Finish();
        if (r.error && r.error->file == kFile) {
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << "call " << n;
            ++schemeRefusals;
        }
    }
    EXPECT_EQ(schemeRefusals, 8u) << "four table pages and four maps";
}

} // namespace
