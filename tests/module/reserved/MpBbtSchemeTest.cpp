// "MP BBT with 12BitECC" (302) on the scheme bench, 2048 + 128 x8 unless a case says
// otherwise. Layout L: five partitions, 2 = blocks 0-2, 3 = the skip area 3-39 with 30 image
// blocks, 4 = the replacement area 40-79. The devices carry the table marks on page 0 of
// blocks 1 and 2 and their factory bad blocks as 0x00 at byte 512 of page 0 or 1, where the
// scheme's page checks look. Every socket's placement and table page are checked against a
// model written here from the page layout, its parity from the bit-serial BCH12 encoder.
#include "ByteOrder.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "platform/ose.h"
#include "support/MpBbtSetup.h"
#include "support/SchemeHarness.h"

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
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

const char kFile[] = "..\\BBMgr_MP_BBT_with_12BitECC";
using mpbbt::Geometry;
using mpbbt::Image;
using mpbbt::kLayoutL;
using mpbbt::kScheme;
using mpbbt::kUnmapped;
using mpbbt::Layout;
using mpbbt::MpSetup;
using mpbbt::Part;

Bytes Page(std::initializer_list<std::pair<u32, u8>> bytes) {
    Bytes p(2048 + 128, 0xFF);
    for (const auto& [at, v] : bytes)
        p[at] = v;
    return p;
}

// Every socket with the table marks on blocks 1 and 2; `bad` per socket index, marked at
// byte 512 of page 0 (page 1 for the blocks in `onPage1`).
SchemeDevices Devices(const std::array<std::vector<u32>, 4>& bad, const std::vector<u32>& onPage1 = {}) {
    SchemeDevices d;
    for (int s = 0; s < 4; ++s) {
        d.pages[s][{1, 0}] = d.pages[s][{2, 0}] = Page({{512, 0xBB}, {513, 0xBB}});
        for (u32 b : bad[s]) {
            const bool page1 = std::find(onPage1.begin(), onPage1.end(), b) != onPage1.end();
            d.pages[s][{b, page1 ? 1u : 0u}] = Page({{512, 0x00}});
            d.badBlocks[s].push_back(b); // what a fallback mark scan would find
        }
    }
    return d;
}

// The table page: used entries (bad, replacement), then free entries with the rest of the
// pool, 102 entries; four 538-byte sectors of 512 table bytes, 6 bytes, 20 parity bytes.
Bytes ModelTablePage(const std::vector<std::pair<u32, u32>>& used, const std::vector<u32>& pool,
                     u32 entries = 102) {
    Bytes table(2048, 0xFF);
    u32 e = 0;
    const auto put = [&](u16 a, u16 b, u16 c, u16 d) {
        StoreLE16(&table[8 * e], a);
        StoreLE16(&table[8 * e + 2], b);
        StoreLE16(&table[8 * e + 4], c);
        StoreLE16(&table[8 * e + 6], d);
        ++e;
    };
    for (const auto& [bad, repl] : used)
        put(0, u16(bad), 0, u16(repl));
    for (size_t i = used.size(); e < entries; ++i)
        put(0xEEEE, 0xFFFE, 0, u16(pool[i]));
    Bytes page(2176, 0xFF);
    for (u32 k = 0; k < 4; ++k) {
        std::copy(table.begin() + 512 * k, table.begin() + 512 * (k + 1), page.begin() + 538 * k);
        if (k == 0)
            page[512] = page[513] = 0xBB;
        Bch12Parity(&page[538 * k], &page[538 * k + 518], CODE_FORM_BIT_SERIAL);
    }
    return page;
}

// The pool: the 102 highest good blocks, from the top down.
std::vector<u32> Pool(const std::vector<u32>& bad, u32 blocks = 2048) {
    std::vector<u32> pool;
    for (u32 b = blocks; b-- > 0 && pool.size() < blocks * 5 / 100;)
        if (std::find(bad.begin(), bad.end(), b) == bad.end())
            pool.push_back(b);
    return pool;
}

// Layout L's skip placement of one socket: good blocks from 0, 7-14 on adjacent pairs.
std::map<u32, u32> Expected(std::initializer_list<std::pair<u32, u32>> pairs) {
    return std::map<u32, u32>(pairs.begin(), pairs.end());
}

// The job with the translation of every logical block, without the read-back.
SchemeRunResult RunJob(SchemeSetup setup, const SchemeDevices& devices) {
    SchemeHarness h(std::move(setup));
    if (h.Initialize() && h.PowerUp(devices) && h.Translate() && h.Erase() && h.Program())
        h.PowerDown();
    return h.Finish();
}

TEST(MpBbtScheme, CountsAndCleanPool) {
    const SchemeRunResult r = RunJob(MpSetup(), Devices({}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(r.progBlocks, 1946u);
    EXPECT_TRUE(bbtest::Has(r.debugLines, "BBMARKPOS1 = 512"));
    EXPECT_TRUE(bbtest::Has(r.debugLines, "BBMARKPOS2 = 513"));
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(r.sockets[s].Received(1, 0), ModelTablePage({}, Pool({})));
        EXPECT_EQ(r.sockets[s].Received(2, 0), ModelTablePage({}, Pool({})));
        EXPECT_EQ(r.sockets[s].Page(1, 1), nullptr);
        EXPECT_EQ(r.sockets[s].Page(2, 1), nullptr);
        EXPECT_EQ(r.sockets[s].Received(0, 0), bbtest::ImagePage(MpSetup().image, Geometry(), 0, 0));
    }
    // Blocks 33-39 (skip area past its image) are left out of the selection.
    for (u32 b = 0; b < 80; ++b)
        EXPECT_EQ(r.programSelection[b], b < 33 || b >= 40) << b;
}

// Placement and table per case: the bad blocks of socket index 0, the logical blocks to
// check, the table's used entries.
TEST(MpBbtScheme, PlacementAndTableCases) {
    struct Case {
        const char* what;
        Layout layout;
        std::vector<u32> bad;
        std::vector<u32> onPage1;
        std::map<u32, u32> placement;
        std::vector<std::pair<u32, u32>> used;
    };
    const Layout wide = {{2, {0, 3, 3}}, {3, {3, 40, 30}}, {4, {40, 1946, 1906}}};
    const Case cases[] = {
        {"block 8 bad", kLayoutL, {8}, {},
         Expected({{6, 6}, {7, 9}, {8, 10}, {9, 11}, {13, 15}, {14, 16}, {32, 34}, {40, 40}}), {}},
        {"block 10 bad", kLayoutL, {10}, {}, Expected({{7, 7}, {8, 8}, {9, 11}, {10, 12}, {11, 13}}), {}},
        {"page 1's byte 512", kLayoutL, {10}, {10}, Expected({{9, 11}, {10, 12}}), {}},
        {"a bad block in the replacement area", kLayoutL, {50}, {}, Expected({{49, 49}, {50, 2047}, {51, 51}}),
         {{50, 2047}}},
        {"1500, 1600, 1700 in partition 4", wide, {1500, 1600, 1700}, {},
         Expected({{1500, 2047}, {1600, 2046}, {1700, 2045}, {1701, 1701}}),
         {{1500, 2047}, {1600, 2046}, {1700, 2045}}},
        {"a bad top block", kLayoutL, {60, 2047}, {}, Expected({{60, 2046}}), {{60, 2046}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeRunResult r = RunJob(MpSetup(c.layout), Devices({c.bad}, c.onPage1));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(r.sockets[0].listed, c.bad);
        for (const auto& [log, phys] : c.placement)
            EXPECT_EQ(r.sockets[0].placement[log], phys) << log;
        const Bytes table = ModelTablePage(c.used, Pool(c.bad));
        EXPECT_EQ(r.sockets[0].Received(1, 0), table);
        EXPECT_EQ(r.sockets[0].Received(2, 0), table);
        EXPECT_EQ(r.sockets[1].Received(1, 0), ModelTablePage({}, Pool({})));
        EXPECT_THAT(r.sockets[0].writesToBadBlocks, IsEmpty());
    }
}

TEST(MpBbtScheme, FirstTableEntryBytes) {
    const Layout wide = {{2, {0, 3, 3}}, {3, {3, 40, 30}}, {4, {40, 1946, 1906}}};
    const SchemeRunResult r = RunJob(MpSetup(wide), Devices({{{1500, 1600, 1700}}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const Bytes page = r.sockets[0].Received(1, 0);
    ASSERT_EQ(page.size(), 2176u);
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 8), (Bytes{0x00, 0x00, 0xDC, 0x05, 0x00, 0x00, 0xFF, 0x07}));
    EXPECT_EQ(Bytes(page.begin() + 24, page.begin() + 32), (Bytes{0xEE, 0xEE, 0xFE, 0xFF, 0x00, 0x00, 0xFC, 0x07}));
    // Entry 101 (table byte 808, in sector 1) carries 1946, the pool's last block.
    EXPECT_EQ(Bytes(page.begin() + 538 + 296, page.begin() + 538 + 304), (Bytes{0xEE, 0xEE, 0xFE, 0xFF, 0x00, 0x00, 0x9A, 0x07}));
}

TEST(MpBbtScheme, MarksOnlyAtByte512Count) {
    SchemeDevices d = Devices({});
    d.pages[0][{20, 0}] = Page({{512, 0x01}});
    d.pages[0][{21, 1}] = Page({{511, 0x00}, {513, 0x00}, {2048, 0x00}});
    d.pages[1][{22, 0}] = Page({{512, 0xFF}});
    const SchemeRunResult r = RunJob(MpSetup(), d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    for (int s = 0; s < 4; ++s)
        EXPECT_THAT(r.sockets[s].listed, IsEmpty()) << s;
}

// Blocks 1 or 2 without BB BB: the scheme's map is withheld; detection 2 falls back to the
// mark scan, detection 1 fails every active socket.
TEST(MpBbtScheme, MissingTableMarksWithholdTheMap) {
    for (u32 detection : {2u, 1u}) {
        SCOPED_TRACE(detection);
        SchemeDevices d = Devices({{{50}}});
        d.pages[2][{2, 0}] = Page({{512, 0xBB}, {513, 0xBA}});
        SchemeSetup s = MpSetup();
        s.values["bad block detection"] = detection;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        h.PowerUp(d);
        const SchemeRunResult& r = h.Finish();
        EXPECT_TRUE(bbtest::Has(r.debugLines, "pageidx = 0x0, blkcnt = 0x2, bb_val = 0x4"));
        if (detection == 2) {
            EXPECT_TRUE(bbtest::Has(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met\n"));
            // The mark scan's list, not the scheme's (which had block 2 bad on socket 2).
            EXPECT_EQ(r.sockets[0].listed, std::vector<u32>{50});
            EXPECT_THAT(r.sockets[2].listed, IsEmpty());
        } else {
            EXPECT_TRUE(bbtest::Has(r.eventLog, "BB mark style As error met\n"));
        }
    }
}

// Sockets whose blocks do not fit the areas: the mask of them, no line, no table page.
TEST(MpBbtScheme, SocketsTheAreasCannotHold) {
    struct Case {
        const char* what;
        Layout layout;
        std::array<std::vector<u32>, 4> bad;
        u8 mask;
    };
    std::vector<u32> nine = {3, 4, 5, 6, 20, 21, 22, 23, 24};
    // Partitions that touch: a run of 30 image blocks over 37 with 8 bad reaches block 40.
    const Layout tight = {{2, {0, 3, 3}}, {3, {3, 40, 34}}, {4, {40, 80, 40}}};
    const Case cases[] = {
        {"c2 over its bound", kLayoutL, {{{}, nine}}, 0x02},
        {"a run into the replacement area", tight, {{{}, {}, {}, {4, 5, 6, 20}}}, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(MpSetup(c.layout));
        ASSERT_TRUE(h.Initialize());
        h.PowerUp(Devices(c.bad));
        const SchemeRunResult& r = h.Finish();
        EXPECT_EQ(r.badBlocksReadNotify, int(c.mask));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.sockets[0].Page(1, 0), nullptr);
    }
}

// Too many bad blocks for the pool ("BB: max allowed" 110, 103 listed): posted and failed;
// a 0 answer stops the hand-over with 1, another leaves that socket without map or page.
TEST(MpBbtScheme, TooManyBadBlocksForThePool) {
    std::vector<u32> many;
    for (u32 b = 100; b < 203; ++b)
        many.push_back(b);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        SchemeSetup s = MpSetup();
        s.values["BB: max allowed"] = 110;
        if (stop)
            s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep); };
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        h.PowerUp(Devices({{{}, many}}));
        const SchemeRunResult& r = h.Result();
        EXPECT_TRUE(bbtest::Has(r.eventLog, "Found too many bad blocks: 103, on DUT3, max allowed is 102 \n"));
        ASSERT_FALSE(r.misCompares.empty());
        EXPECT_EQ(r.misCompares.back().op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares.back().socketMask, 0x02);
        if (stop) {
            EXPECT_EQ(r.badBlocksReadNotify, 1);
        } else {
            EXPECT_EQ(r.badBlocksReadNotify, 0);
            u32 phys[4];
            h.Scheme()->BlockNumTranslate(0, phys);
            EXPECT_EQ(phys[1], kUnmapped);
            EXPECT_EQ(phys[0], 0u);
        }
        h.Finish();
    }
}

TEST(MpBbtScheme, BadBootBlocksFailTheSocket) {
    SchemeHarness h(MpSetup());
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(Devices({{{}, {}, {}, {2}}})));
    const SchemeRunResult& r = h.Result();
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x08);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_EQ(r.badBlocksReadNotify, 0);
    h.Finish();
}

// Logical blocks outside both areas (80-84 here) are left unmapped.
TEST(MpBbtScheme, BlocksOutsideTheAreasAreUnmapped) {
    SchemeSetup s = MpSetup(kLayoutL, 5, Geometry(), 85);
    s.walkBlocks = 85;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(Devices({})));
    ASSERT_TRUE(h.Translate());
    const SchemeRunResult& r = h.Result();
    for (u32 k = 80; k < 85; ++k)
        EXPECT_EQ(r.sockets[0].placement[k], kUnmapped) << k;
    EXPECT_EQ(r.sockets[0].placement[79], 79u);
    h.Finish();
}

TEST(MpBbtScheme, RefusedDevicesAndSettings) {
    SchemeGeometry wide = Geometry();
    wide.widthBits = 16;
    wide.mainWords = 1024;
    wide.spareWords = 64;
    SchemeGeometry spare64 = Geometry();
    spare64.spareWords = 64;
    struct Case {
        const char* what;
        SchemeSetup setup;
        const char* message;
    };
    SchemeSetup missingCount = MpSetup();
    missingCount.values.erase("MP BBT Totoal Partition:");
    SchemeSetup missingLength = MpSetup();
    missingLength.values.erase("MP BBT Partition 3 Length");
    const Case cases[] = {
        {"x16", MpSetup(kLayoutL, 5, wide), "Current only support 8 bit device."},
        {"2048 + 64", MpSetup(kLayoutL, 5, spare64), "Current only support 2048+128 8bit."},
        {"8192 blocks", MpSetup(kLayoutL, 5, Geometry(8192)),
         "Unsupport dev_block.currently only support <= 4096: page buff should change in SW"},
        {"no count", missingCount, "Missing parameter: MP BBT Totoal Partition:"},
        {"no length", missingLength, "Missing parameter: MP BBT Partition 3 Length"},
        {"three partitions", MpSetup(kLayoutL, 3), "Invalid setting for \"MP BBT Totoal Partition:\""},
        {"skip area End 2", MpSetup({{3, {0, 2, 2}}, {4, {40, 80, 40}}}),
         "Invalid setting for \"MP BBT Partition 3 End\""},
        {"skip area End past the device", MpSetup({{3, {3, 2049, 30}}, {4, {40, 80, 40}}}),
         "Invalid setting for \"MP BBT Partition 3 End\""},
        {"replacement End past the device", MpSetup({{3, {3, 40, 30}}, {4, {40, 2049, 40}}}),
         "Invalid setting for \"MP BBT Partition 4 End\""},
        {"skip Length past End", MpSetup({{3, {3, 40, 39}}, {4, {40, 80, 40}}}),
         "Invalid setting for \"MP BBT Partition 3 Length\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(c.setup);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, kFile);
        EXPECT_EQ(r.error->message, c.message);
    }
}

TEST(MpBbtScheme, MemoryRefusals) {
    std::vector<std::string> mine;
    for (const bbtest::InitRefusal& r : bbtest::InitializeRefusals(MpSetup()))
        if (r.error.file == kFile) {
            EXPECT_EQ(r.error.code, 545u);
            mine.push_back(r.error.message);
        }
    EXPECT_EQ(mine.size(), 12u);
    EXPECT_EQ(mine.front(), "No engoht memory for m_dwBlockMap\n");
    EXPECT_EQ(mine[1], "No engoht memory for m_bBBTPageBuff\n");
    EXPECT_EQ(mine[2], "No engoht memory for m_BB_RP_Table\n");
    // The kernel heap: the byte map and the records, each refused in turn.
    std::vector<std::string> heap;
    for (u64 n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        SchemeHarness h(MpSetup());
        ose::heap_refuse_request(n);
        const bool initialized = h.Initialize();
        ose::heap_refuse_request(0);
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        if (initialized || !r.error || r.error->file != kFile)
            continue;
        EXPECT_EQ(r.error->code, 553u);
        heap.push_back(r.error->message);
    }
    EXPECT_THAT(heap, ::testing::ElementsAre("Not Enough Available Memory.",
                                             "Not Enough Available Memory. for m_part_p"));
}

} // namespace
