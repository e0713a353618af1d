// "BBM ZIMG" on the scheme bench: each socket's table and mirror in the two highest good
// blocks of the last four, their pages (natural two-bit entries, the chunk codes taken over
// the word-reversed table, the spare signature) and the block heads against pages written
// here from their definitions; the partition walk; the read-back at the next power-up and
// at a power-down; the failures, refusals and memory.
#include "module/BBTestSupport.h"
#include "module/partition/PartitionFixtures.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"
#include "support/ZimgSetup.h"

#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using bbtest::Has;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::Part;
using Bytes = std::vector<u8>;

constexpr u32 kHead = 0x20000;
using zimg::Geometry;
using zimg::kParts;
using zimg::kZimg;
using zimg::ZimgSetup;

// The spare chunks of a page whose main area is `codeOver` (what the codes are taken over).
void Chunks(Bytes& page, const Bytes& codeOver, const SchemeGeometry& g) {
    const u32 sectors = g.MainBytes() / 512, chunk = g.SpareBytes() / sectors;
    for (u32 i = 0; i < sectors; ++i) {
        u8* c = page.data() + g.MainBytes() + i * chunk;
        stm_ecc_gen(codeOver.data() + 512 * i, c, 512);
        c[3] = 'A';
        c[4] = 'F';
        c[5] = 'M';
        c[6] = stm_afm_lp1617(codeOver.data() + 512 * i);
    }
}

Bytes TablePage(const std::vector<u32>& bad, bool main, const SchemeGeometry& g) {
    Bytes natural(g.MainBytes(), 0xFF);
    for (u32 b : bad)
        natural[b / 4] &= u8(~(3u << (2 * (b % 4))));
    Bytes reversed = natural;
    for (std::size_t k = 0; k + 3 < reversed.size(); k += 4)
        std::reverse(reversed.begin() + std::ptrdiff_t(k), reversed.begin() + std::ptrdiff_t(k + 4));
    Bytes page(g.PageBytes(), 0xFF);
    std::copy(natural.begin(), natural.end(), page.begin());
    Chunks(page, reversed, g);
    std::memcpy(page.data() + g.MainBytes() + 8, main ? "Bbt0\x01" : "1tbB\x01", 5);
    return page;
}

// A head: version, phys(base + 3 + j) - phys(base), the word check at 0x1FFFC.
Bytes Head(u32 version, const std::vector<u32>& deltas) {
    Bytes h(kHead, 0x00);
    auto put = [&](std::size_t at, u32 v) {
        for (u32 b = 0; b < 4; ++b)
            h[at + b] = u8(v >> (8 * b));
    };
    put(0, version);
    for (std::size_t j = 0; j < deltas.size(); ++j)
        put(4 + 4 * j, deltas[j]);
    put(kHead - 4, crc32word(h.data(), kHead - 4));
    return h;
}

Bytes HeadPage(const Bytes& head, u32 page, const SchemeGeometry& g) {
    Bytes p(g.PageBytes(), 0xFF);
    std::copy_n(head.begin() + std::ptrdiff_t(page * g.MainBytes()), g.MainBytes(), p.begin());
    Chunks(p, Bytes(p.begin(), p.begin() + g.MainBytes()), g);
    return p;
}

// The block logical block l's page 0 went to on a socket (pre-programmed pages too).
u32 PhysOf(const bbtest::SchemeSocket& so, u32 l) {
    const bbtest::SchemePage* p = so.AnyPage(l, 0);
    return p ? p->physBlk : 0xFFFFFFFF;
}

struct SocketCase {
    std::vector<u32> bad;
    u32 main, mirror;
    std::vector<u32> kfs0, kfs1; // the head blocks
    std::vector<u32> deltas0;
};

TEST(ZimgScheme, TablesHeadsAndPlacementPerSocket) {
    const std::vector<SocketCase> cases = {
        {{}, 63, 62, {8, 9, 10}, {24, 25, 26}, {3, 4, 5, 6, 7}},
        {{9, 63}, 62, 61, {8, 10, 11}, {24, 25, 26}, {4, 5, 6, 7, 8}},
        {{2, 62, 63}, 61, 60, {8, 9, 10}, {24, 25, 26}, {3, 4, 5, 6, 7}},
    };
    SchemeSetup s = ZimgSetup();
    SchemeDevices d;
    for (unsigned k = 0; k < cases.size(); ++k)
        d.badBlocks[k] = cases[k].bad;
    d.badBlocks[3] = {61, 62, 63};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-3, 8-15, 24-31, 62-63");
    EXPECT_EQ(r.numPreProg, 2);
    EXPECT_TRUE(Has(r.eventLog, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 63 "));
    EXPECT_TRUE(Has(r.eventLog, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 62 "));
    for (unsigned k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        const SocketCase& c = cases[k];
        const bbtest::SchemeSocket& so = r.sockets[k];
        EXPECT_EQ(PhysOf(so, 63), c.main);
        EXPECT_EQ(PhysOf(so, 62), c.mirror);
        const bbtest::SchemePage* m = so.AnyPage(63, 0);
        const bbtest::SchemePage* mi = so.AnyPage(62, 0);
        ASSERT_TRUE(m && mi);
        EXPECT_TRUE(m->preProgrammed);
        EXPECT_EQ(m->Whole(), TablePage(c.bad, true, s.geometry));
        EXPECT_EQ(mi->Whole(), TablePage(c.bad, false, s.geometry));
        const Bytes h0 = Head(0x01020304, c.deltas0), h1 = Head(0x01020304, {3, 4, 5, 6, 7});
        for (u32 j = 0; j < 3; ++j) {
            EXPECT_EQ(PhysOf(so, 8 + j), c.kfs0[j]);
            EXPECT_EQ(PhysOf(so, 24 + j), c.kfs1[j]);
            for (u32 page : {0u, 1u, 63u}) {
                EXPECT_EQ(so.Received(8 + j, page), HeadPage(h0, page, s.geometry)) << j << "/" << page;
                EXPECT_EQ(so.Received(24 + j, page), HeadPage(h1, page, s.geometry)) << j << "/" << page;
            }
        }
        // Image blocks: partition data on good blocks, the image's own pages.
        EXPECT_EQ(so.Received(11, 0), bbtest::ImagePage(s.image, s.geometry, 11, 0));
        EXPECT_TRUE(so.writesToBadBlocks.empty());
    }
    // A clean table page's first chunk and signature, spelled out.
    const Bytes clean = TablePage({}, true, s.geometry);
    EXPECT_EQ(Bytes(clean.begin() + 2048, clean.begin() + 2061),
              (Bytes{0x00, 0x00, 0x00, 0x41, 0x46, 0x4D, 0x00, 0xFF, 'B', 'b', 't', '0', 0x01}));
    const Bytes& t1 = r.sockets[1].AnyPage(63, 0)->main;
    EXPECT_EQ(t1[2], 0xF3);
    EXPECT_EQ(t1[15], 0x3F);
    // The socket with three of the four top blocks bad fails from each look-up, nothing
    // written.
    EXPECT_TRUE(Has(r.eventLog, "Dut 3 BB in the BBT area exceed 2, cause BBT to block 59\n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    for (const auto& m : r.misCompares) {
        EXPECT_EQ(m.op, AlgorithmTypes::PROGRAM);
        EXPECT_EQ(m.socketMask, 0x8);
        EXPECT_EQ(m.address, 63u);
        EXPECT_EQ(m.value, 59u);
    }
    EXPECT_FALSE(r.sockets[3].active);
    EXPECT_TRUE(r.sockets[3].pages.empty());
}

// A 64-byte spare area: four 16-byte chunks, chunk 0's first code byte on spare byte 0.
TEST(ZimgScheme, ChunksOfASixtyFourByteSpare) {
    const SchemeGeometry g = Geometry(64, 64);
    SchemeSetup s = ZimgSetup(kParts, g);
    const SchemeRunResult r = SchemeHarness::RunProgram(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const bbtest::SchemePage* m = r.sockets[0].AnyPage(63, 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Whole(), TablePage({}, true, g));
    for (u32 at : {0u, 16u, 32u, 48u})
        EXPECT_EQ(Bytes(m->spare.begin() + at + 3, m->spare.begin() + at + 6), (Bytes{'A', 'F', 'M'})) << at;
}

// Partition 2 from 0x10 to 0x3F holding 0x20 blocks, 0x12 bad: the walk passes it and
// runs past the partition's end; a head list shifted by a bad block at base + 4; no list.
TEST(ZimgScheme, PartitionWalkAndHeadEntries) {
    const std::vector<Part> parts = {{0, 0xF, 4}, {0x10, 0x3F, 0x20}, {0x40, 0x4F, 4}};
    for (u32 total : {0u, 5u}) {
        SCOPED_TRACE(total);
        SchemeSetup s = ZimgSetup(parts, Geometry(256), 0x44);
        s.values["ZIMG: TotalBlocks"] = total;
        SchemeDevices d;
        d.badBlocks[0] = {0x12};
        d.badBlocks[1] = {0x14};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(r.sockets[0].placement[0x12], 0x13u);
        EXPECT_EQ(r.sockets[0].placement[0x3F], 0x40u);
        EXPECT_EQ(r.sockets[0].placement[0x50], 0xFFFFFFFFu); // outside every partition
        std::vector<u32> clean, shifted;
        for (u32 j = 0; j < total; ++j) {
            clean.push_back(3 + j);
            shifted.push_back(j < 1 ? 3 + j : 4 + j);
        }
        EXPECT_EQ(r.sockets[2].Received(0x10, 0), HeadPage(Head(0x01020304, clean), 0, s.geometry));
        EXPECT_EQ(r.sockets[1].Received(0x10, 0), HeadPage(Head(0x01020304, shifted), 0, s.geometry));
        EXPECT_EQ(r.sockets[1].Received(0x10, 63), HeadPage(Head(0x01020304, shifted), 63, s.geometry));
    }
}

// The devices one job programmed, read at the next power-up.
std::array<std::map<std::pair<u32, u32>, Bytes>, 4> ProgrammedTables(const SchemeSetup& s,
                                                                     const SchemeDevices& d) {
    std::array<std::map<std::pair<u32, u32>, Bytes>, 4> pages;
    SchemeHarness h(s);
    EXPECT_TRUE(h.Initialize() && h.PowerUp(d) && h.Translate() && h.Erase() && h.Program());
    for (unsigned k = 0; k < 4; ++k)
        for (u32 b = 60; b < 64; ++b)
            pages[k][{b, 0}] = h.DevicePage(k, b, 0);
    h.PowerDown();
    h.Finish();
    return pages;
}

TEST(ZimgScheme, NextPowerUpReadsTheTables) {
    SchemeSetup s = ZimgSetup();
    SchemeDevices first;
    first.badBlocks = {std::vector<u32>{}, {9, 63}, {2, 62, 63}, {5}};
    const auto pages = ProgrammedTables(s, first);
    s.values["bad block detection"] = 1;
    SchemeDevices next;
    next.pages = pages;
    next.pages[3].clear(); // a fresh device
    next.badBlocks[3] = {5};
    next.pages[0][{63, 0}][2048 + 8] = 'X'; // main spoiled: the mirror serves
    const SchemeRunResult r = SchemeHarness::Run(s, next);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_TABLE);
    EXPECT_TRUE(r.sockets[0].listed.empty());
    EXPECT_EQ(r.sockets[1].listed, (std::vector<u32>{9, 63}));
    EXPECT_EQ(r.sockets[2].listed, (std::vector<u32>{2, 62, 63})); // its table in 61, the third page read
    EXPECT_TRUE(Has(r.eventLog, "Fresh and Reprogram devices are mixed 2"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x8);
    EXPECT_EQ(r.misCompares[0].address, 0x4242u);
}

// The table's entry for its own block, by "Debug Messages in Eventlog": 0 nothing, 1 the
// block read taken out of both selections, 2 put in; and the found lines above level 1.
TEST(ZimgScheme, OwnEntryByDebugLevel) {
    for (u32 level : {0u, 1u, 2u}) {
        SCOPED_TRACE(level);
        SchemeSetup s = ZimgSetup();
        s.values["bad block detection"] = 1;
        s.values["Debug Messages in Eventlog"] = level;
        s.configureHost = [level](sim::Host& h) { h.Selection().Preset(SELECT_MAP_ERASE, 63, level == 1); };
        SchemeDevices d;
        d.pages[0][{63, 0}] = TablePage({7, 63}, true, s.geometry);
        d.present = 0x1;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(d));
        const SchemeRunResult& r = h.Result();
        EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{7}));
        const std::string line = std::string("BBmark found: s:4 b:63 i:0, ") +
                                 (level == 1 ? "Disabling" : "Enabling") +
                                 " Erase & Program for BBTABLE block.";
        EXPECT_EQ(Has(r.eventLog, line), level != 0);
        if (level != 0) {
            EXPECT_EQ(bool(r.eraseSelection[63]), level == 2);
            EXPECT_EQ(bool(r.programSelection[63]), level == 2);
        }
        EXPECT_EQ(Has(r.eventLog, "BB-Signature found in device: 4  block: 63  index: 0"), level == 2);
        h.Finish();
    }
}

// The power-down's scan finds the tables; the next job's fresh device in the same socket
// must not pass for one with a table.
TEST(ZimgScheme, PowerDownScanLeavesNoTableForTheNextDevices) {
    SchemeSetup s = ZimgSetup();
    SchemeDevices first;
    first.badBlocks = {std::vector<u32>{}, {9}};
    first.present = 0x3;
    const auto pages = ProgrammedTables(s, first);
    s.values["bad block detection"] = 1;
    SchemeDevices programmed;
    programmed.present = 0x3;
    programmed.pages = pages;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(programmed));
    ASSERT_TRUE(h.PowerDown());
    SchemeDevices next = programmed;
    for (auto& [at, bytes] : next.pages[0])
        bytes.assign(bytes.size(), 0xFF); // a fresh device in the socket
    next.badBlocks[0] = {20};
    ASSERT_TRUE(h.PowerUp(next));
    const SchemeRunResult& r = h.Result();
    EXPECT_TRUE(Has(r.eventLog, "Fresh and Reprogram devices are mixed 0"))
        << ::testing::PrintToString(r.eventLog);
    ASSERT_FALSE(r.misCompares.empty());
    EXPECT_EQ(r.misCompares.back().socketMask, 0x1);
    EXPECT_EQ(r.misCompares.back().address, 0x4242u);
    h.Finish();
}

TEST(ZimgScheme, X16TableReadBack) {
    SchemeGeometry g = Geometry();
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    SchemeSetup s = ZimgSetup(kParts, g);
    SchemeDevices first;
    first.badBlocks = {std::vector<u32>{6}};
    first.present = 0x1;
    const auto pages = ProgrammedTables(s, first);
    s.values["bad block detection"] = 2;
    SchemeDevices next;
    next.present = 0x1;
    next.pages = pages;
    const SchemeRunResult r = SchemeHarness::RunProgram(s, next);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{6}));
}

// A data block landing on a table block fails the socket; the others go on.
TEST(ZimgScheme, DataOnATableBlockFailsTheSocket) {
    const std::vector<Part> parts = {{0, 7, 4}, {8, 23, 8}, {24, 39, 8}, {56, 61, 4}};
    SchemeSetup s = ZimgSetup(parts, Geometry(), 64);
    SchemeDevices d;
    d.badBlocks[1] = {56, 57, 63};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_TRUE(Has(r.eventLog, "Data block 59 overlaps BBT block 61 on SKT 3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x2);
    EXPECT_TRUE(r.sockets[0].active);
}

TEST(ZimgScheme, RefusedSettings) {
    struct Case {
        std::map<std::string, u32> values;
        std::vector<Part> parts;
        SchemeGeometry g;
        u32 imageBlocks;
        std::string message;
    };
    SchemeGeometry big = Geometry();
    big.mainWords = 4096;
    SchemeGeometry many = Geometry(8200);
    many.pagesPerBlock = 1;
    const std::vector<Case> cases = {
        {{{"ZIMG: BlockHeadStartPartition", 0}},
         kParts,
         Geometry(),
         40,
         "Invalid setting for \"ZIMG: BlockHeadStartPartition\""},
        {{{"ZIMG: BlockHeadStartPartition", 16}},
         kParts,
         Geometry(),
         40,
         "Invalid setting for \"ZIMG: BlockHeadStartPartition\""},
        {{{"ZIMG: BlockHeadStartPartition", 3}},
         kParts,
         Geometry(),
         40,
         "Invalid setting for \"ZIMG: BlockHeadStartPartition\""},
        {{},
         {{0, 7, 4}, {8, 23, 8}, {24, 25, 2}},
         Geometry(),
         40,
         "Invalid setting for \"ZIMG: BlockHeadStartPartition\""},
        {{{"ZIMG: TotalBlocks", 32767}}, kParts, Geometry(), 40, "Invalid setting for \"ZIMG: TotalBlocks\""},
        {{{"ZIMG: TotalBlocks", 38}}, kParts, Geometry(), 40, "Invalid setting for \"ZIMG: TotalBlocks\""},
        {{}, kParts, big, 1, "Page Size is not supported"},
        {{}, kParts, many, 1, "Page Size is not supported"},
        {{}, kParts, Geometry(), 20, "Image does not reach the block heads."},
        {{},
         {{0, 7, 4}, {8, 23, 8}, {24, 65, 8}},
         Geometry(),
         40,
         "Partition End Address exceeds device size."},
        {{}, {{8, 23, 8}, {0, 7, 4}, {24, 39, 8}}, Geometry(), 40, "Partitions overlap or are out of order."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeSetup s = ZimgSetup(c.parts, c.g, c.imageBlocks);
        for (const auto& [k, v] : c.values)
            s.values[k] = v;
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->file, "..\\BBMgr_BBM_ZIMG");
    }
    SchemeSetup s = ZimgSetup();
    s.values.erase("QMP Partition 7 Length");
    SchemeHarness h(s);
    EXPECT_FALSE(h.Initialize());
    EXPECT_EQ(h.Finish().error->message, "Missing parameter: QMP Partition 7 Length");
}

// A used partition's End of all ones is left to the mapping walk, which asserts at the
// first power-up; its Start far past the device leaves a gap below it that only the
// device's blocks are taken out of: the host's maps end there (fuzz regression
// fuzz_params/75-partition-start-far-past-the-device).
TEST(ZimgScheme, AStartFarPastTheDeviceDeselectsTheDeviceOnly) {
    SchemeSetup s = ZimgSetup({{0, 7, 4}, {8, 23, 8}, {24, 39, 8}, {0x40000000, 0xFFFFFFFF, 8}});
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    EXPECT_TRUE(r.unknownRequests.empty()) << r.unknownRequests.size() << " unknown, first " << r.unknownRequests.front();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->code, 32u);
    EXPECT_EQ(r.error->message, "assert failed: endPart<m_dev_blocks");
    // The gap below the far partition (from partition 2's data end) is out of the
    // selection, the block heads' two blocks back in.
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-3, 8-15, 24-31, 62-63");
}

TEST(ZimgScheme, MemoryRefusalsAndDestructor) {
    const SchemeSetup s = ZimgSetup();
    u32 ours = 0;
    for (const auto& refusal : bbtest::InitializeRefusals(s)) {
        if (refusal.error.file != "..\\BBMgr_BBM_ZIMG")
            continue;
        ++ours;
        EXPECT_EQ(refusal.error.code, 553u);
        EXPECT_EQ(refusal.error.message, "Malloc is not successful.");
    }
    EXPECT_EQ(ours, 25u); // 4 maps, 4 x (table, page, two heads), 4 read pages, the byte map
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    const u64 calls = h.host().Memory().MallocCalls();
    h.Scheme()->Initialize();
    EXPECT_EQ(h.host().Memory().MallocCalls(), calls);
    const SchemeRunResult& r = h.Finish();
    EXPECT_TRUE(r.memoryProblems.empty());
    const auto& d = r.debugLines;
    const auto at = std::find(d.begin(), d.end(), "BBMgr_BBM_ZIMG: dtor");
    EXPECT_EQ(std::vector<std::string>(at, d.end()),
              (std::vector<std::string>{"BBMgr_BBM_ZIMG: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
                                        "BadBlockMgr: dtor"}));
}

} // namespace
