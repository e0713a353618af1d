// The file-transfer scheme on the scheme bench, with small blocks (two pages) so that
// whole 256-block regions stay cheap: the code area's one skip run, the regions' table
// blocks and slot placement, the generated pages, the file-system allowance, and the
// refusals of layouts and slot tables the placement could not keep on the device.
#include "support/MtkFileTransImage.h"
#include "support/MtkSpareReference.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using Bytes = std::vector<u8>;
using mtkfile::Geometry;
using mtkfile::kFs;
using mtkfile::kNone;
using mtkfile::kR;
using mtkfile::kSlotBlock;
using mtkfile::kTables;
using mtkfile::MtkSetup;
using mtkfile::ThreeRegionDevices;
using mtkfile::ThreeRegions;

u32 LE32(const Bytes& b, u32 at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (u32(b[at + 3]) << 24);
}

TEST(MtkFileTransTest, CodeAreaSkipAndRegionPlacement) {
    const SchemeSetup s = ThreeRegions();
    const SchemeRunResult r = SchemeHarness::Run(s, ThreeRegionDevices());
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    // Code area one skip run: socket 3's logical 0-2 stay, 3 -> 5, 4 -> 6.
    const auto& p3 = r.sockets[3].placement;
    EXPECT_EQ((std::vector<u32>{p3[0], p3[1], p3[2], p3[3], p3[4]}), (std::vector<u32>{0, 1, 2, 5, 6}));
    struct Case {
        unsigned socket;
        u32 logical, phys;
    } cases[] = {
        // Table blocks: each region's first good block.
        {0, kTables + 0, 8},
        {0, kTables + 1, 264},
        {0, kTables + 2, 520},
        {1, kTables + 1, 265},
        // Region 0's data from its second good block; slot 244 = C(0) goes to region 1.
        {0, kFs + 0, 9},
        {0, kFs + 9, 18},
        {0, kFs + 10, 265},
        // Region 1's first block bad: table on 265, data from 266.
        {1, kFs + 10, 266},
        // A bad block in region 0 lowers C(0) to 243: slot 244 still region 1, data past 10.
        {2, kFs + 1, 11},
        {2, kFs + 10, 265},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.sockets[c.socket].placement[c.logical], c.phys) << c.socket << " " << c.logical;
    // Unmapped blocks go to the last block, with a debug line.
    EXPECT_EQ(r.sockets[0].placement[kSlotBlock], 799u);
    EXPECT_THAT(r.debugLines, Contains("unused " + std::to_string(kSlotBlock) + " blk in 0 has called"));
    // Selected: the code partitions' first blocks and the region tables; deselected: the
    // gap after P2 and everything from the slot table on.
    EXPECT_TRUE(r.programSelection[0] && r.programSelection[4] && r.programSelection[kTables + 2]);
    EXPECT_FALSE(r.programSelection[5] || r.programSelection[7] || r.programSelection[kSlotBlock] ||
                 r.programSelection[799]);
    EXPECT_TRUE(r.programSelection[3]); // the gap between P1 and P2 is the image's
}

TEST(MtkFileTransTest, GeneratedPages) {
    const SchemeSetup s = ThreeRegions();
    const SchemeDevices devices = ThreeRegionDevices();
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const auto& g = s.geometry;
    for (unsigned k = 0; k < 4; ++k) {
        const auto& map = r.sockets[k].placement;
        // Boot header with P1's size 3: entries for logical 1 and 2, zeros for 3-6.
        Bytes want = bbtest::ImagePage(s.image, g, 0, 0);
        for (u32 c = 0; c < 512; c += 64)
            for (u32 j = 0; j < 6; ++j) {
                const u32 v = j < 2 ? map[j + 1] : 0;
                want[c + 50 + 2 * j] = u8(v);
                want[c + 51 + 2 * j] = u8(v >> 8);
            }
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(0, 0), want) << k;
        // The list page in P2's last page: P2's block, ENFB, count - 1 = 1.
        want = bbtest::ImagePage(s.image, g, 4, 1);
        mtkref::PutLE32(want.data() + 8, map[4]);
        std::copy_n("ENFB", 4, want.begin() + 12);
        for (u32 n = 2; n <= 10; ++n)
            mtkref::PutLE32(want.data() + 8 + 8 * (n - 1), 0);
        want[88] = 1;
        want[89] = 0;
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(4, 1), want) << k;
        // P2's block table in page 0: logical 5.
        want = bbtest::ImagePage(s.image, g, 4, 0);
        mtkref::PutLE32(want.data(), map[5]);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(4, 0), want) << k;
        // Region pages, region 2 with no file-system block included; page 1 is the image's.
        for (u32 reg = 0; reg < kR; ++reg) {
            u32 bad = 0;
            for (u32 b : devices.badBlocks[k])
                bad += b >= kFs + 256 * reg && b < kFs + 256 * (reg + 1);
            want = bbtest::ImagePage(s.image, g, kTables + reg, 0);
            mtkref::PutLE32(want.data() + 64, bad + 12);
            mtkref::PutLE32(want.data() + 320, bad + 12);
            mtkref::Ver1(want.data(), 2048, 128, true, bad + 12);
            EXPECT_EQ(r.sockets[k].Received(kTables + reg, 0), want) << k << " " << reg;
            EXPECT_EQ(r.sockets[k].Received(kTables + reg, 1),
                      bbtest::ImagePage(s.image, g, kTables + reg, 1));
        }
        EXPECT_EQ(r.sockets[k].Received(kFs + 3, 0), bbtest::ImagePage(s.image, g, kFs + 3, 0)) << k;
    }
    EXPECT_THAT(r.debugLines, Contains("m_BadBlksInRegion[1][1] = 1 (13)"));
    EXPECT_THAT(r.debugLines, Contains("Make Pattern blk 20 ==> 265"));
}

// No file-system area: one skip run over the device, no code partition selected, no
// block table; block 0 page 0 still carries the header.
TEST(MtkFileTransTest, NoFileSystemArea) {
    SchemeSetup s = MtkSetup({{0, 4, 1, 0}, {4, 4, 1, 1}, {kNone, 0, 0, 0}}, 64, 12);
    SchemeDevices d;
    d.badBlocks[0] = {3, 4};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const auto& p = r.sockets[0].placement;
    EXPECT_EQ((std::vector<u32>{p[0], p[2], p[3], p[4], p[11]}), (std::vector<u32>{0, 2, 5, 6, 13}));
    EXPECT_EQ(r.sockets[0].Received(4 + 0, 0), bbtest::ImagePage(s.image, s.geometry, 4, 0));
    Bytes header = r.sockets[0].Received(0, 0);
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header[50] | (header[51] << 8), 1);
    EXPECT_EQ(header[54] | (header[55] << 8), 5); // logical 3
    EXPECT_EQ(header[56], 0);                     // logical 4 is not below P1's size
    EXPECT_THAT(r.debugLines, Contains("m_region_num = 0, m_logical_blk_num = 0, m_Codepart_num = 0"));
}

// Three regions and 700 file-system blocks leave 32 bad blocks to the area: 33 fail the
// socket, 32 do not.
TEST(MtkFileTransTest, FileSystemAllowance) {
    constexpr u32 l = 700, tables = kFs + l, slotBlock = tables + 3;
    std::vector<u32> slots(l);
    for (u32 k = 0; k < l; ++k)
        slots[k] = k;
    SchemeSetup s = MtkSetup({{0, 8, 1, 0}, {kFs, 768, 0, l}}, 800, slotBlock + 1, slotBlock, slots);
    s.walkBlocks = 12; // the placement is the point, not the programming
    SchemeDevices d;
    for (u32 b = 0; b < 33; ++b) {
        d.badBlocks[0].push_back(300 + b);
        if (b < 32)
            d.badBlocks[1].push_back(300 + b);
    }
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog,
                Contains("Found too many bad blocks in FS area: 33, on DUT4, max allowed is 32 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 1);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_TRUE(r.sockets[1].active);
    // Socket 1's last file-system block: region 1 holds 244 - 32 = 212 of them after
    // region 0's 244, so block 699 is region 2's 244th data block.
    EXPECT_EQ(r.sockets[1].placement[kFs + l - 1], kFs + 512 + 244u);
}

// ---- refusals ----

struct Refusal {
    const char* name;
    SchemeSetup setup;
    u32 code;
    const char* message;
};

TEST(MtkFileTransTest, LayoutsRefused) {
    std::vector<Refusal> cases = {
        {"start beyond the device", MtkSetup({{0, 4}, {65, 0, 0, 0}}, 64, 4), 553,
         "Partition Address exceeds device size."},
        {"no file-system partition", MtkSetup({{0, 4}, {4, 4}}, 64, 8), 553,
         "No file system partition (CodeFlag 0) is given."},
        {"file-system area past the device", MtkSetup({{0, 4}, {8, 512, 0, 2}}, 300, 12), 553,
         "File system area exceeds device size."},
        {"more blocks than slots", MtkSetup({{0, 4}, {8, 256, 0, 245}}, 300, 12), 553,
         "Too many file system blocks for the regions."},
        {"unused code partition", MtkSetup({{0, 4}, {kNone, 0}, {8, 256, 0, 2}}, 300, 12), 553,
         "Partition Address exceeds device size."},
        {"code partition at the device's end", MtkSetup({{0, 4}, {300, 0}, {8, 256, 0, 2}}, 300, 12), 553,
         "Partition Address exceeds device size."},
        {"block table past the device", MtkSetup({{0, 4}, {290, 10, 1, 1}, {8, 256, 0, 2}}, 300, 12), 553,
         "Partition Address exceeds device size."},
        {"slot table short", MtkSetup({{0, 4}, {8, 256, 0, 2}}, 300, 10), 552,
         "Slot table is shorter than the file system blocks."},
        {"slots not ascending", MtkSetup({{0, 4}, {8, 256, 0, 2}}, 300, 12, 11, {5, 5}), 552,
         "Slot numbers are not in ascending order."},
        {"slots going down", MtkSetup({{0, 4}, {8, 512, 0, 3}}, 600, 14, 13, {250, 3, 4}), 552,
         "Slot numbers are not in ascending order."},
    };
    for (Refusal& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(c.setup, SchemeDevices{});
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, c.code) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK") << c.name;
    }
}

// A slot beyond a socket's capacity fails only that socket; a code block the host
// programs that skips into the file-system area fails its socket too.
TEST(MtkFileTransTest, SocketsFailedByTheirPlacement) {
    // One region, two blocks; slot 243 is beyond the 243 slots of a socket with one bad
    // block in the region, within the 244 of the others.
    SchemeSetup s = MtkSetup({{0, 8, 1, 0}, {kFs, 256, 0, 2}}, 300, 12, 11, {0, 243});
    SchemeDevices d;
    d.badBlocks[2] = {100};
    d.badBlocks[1] = {2}; // code block 7 (selected) skips onto block 8, region 0's table
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Slot 243 of FS block 1 is beyond the 243 slots of DUT2 \n"));
    EXPECT_THAT(r.eventLog, Contains("Code block 7 skips onto block 8 in the FS area, on DUT3 \n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask | r.misCompares[1].socketMask, 0x06);
    EXPECT_TRUE(r.sockets[0].active && r.sockets[3].active);
    EXPECT_EQ(r.sockets[0].placement[kFs + 1], kFs + 2u); // placed in order, not by slot
    // Nothing of the failed sockets lands past the regions.
    for (unsigned k : {1u, 2u})
        for (const auto& page : r.sockets[k].pages)
            EXPECT_LT(page.physBlk, 300u);
}

// Block-table pages: the page just past the last entry is built without entries, so a
// Size that fills pages exactly loses none; the one after that is the image's. 512-byte
// pages: 128 entries a page, the small-page code.
TEST(MtkFileTransTest, BlockTableOfWholePages) {
    SchemeGeometry g = Geometry(600);
    g.pagesPerBlock = 8;
    g.mainWords = 512;
    g.spareWords = 16;
    SchemeSetup s = MtkSetup({{0, 2, 1, 0}, {2, 256, 1, 1}, {260, 256, 0, 1}}, 600, 263, 262, {0}, &g);
    s.walkBlocks = 3;
    SchemeDevices d;
    d.badBlocks[1] = {1};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (unsigned k : {0u, 1u}) {
        const auto& map = r.sockets[k].placement;
        for (u32 p = 0; p < 2; ++p) {
            Bytes want = bbtest::ImagePage(s.image, g, 2, p);
            for (u32 e = 0; e < 128; ++e)
                mtkref::PutLE32(want.data() + 4 * e, map[3 + 128 * p + e]);
            mtkref::Ver1(want.data(), 512, 16, false, 0);
            EXPECT_EQ(r.sockets[k].Received(2, p), want) << k << " " << p;
        }
        Bytes want = bbtest::ImagePage(s.image, g, 2, 2);
        mtkref::Ver1(want.data(), 512, 16, false, 0);
        EXPECT_EQ(r.sockets[k].Received(2, 2), want) << k;
        EXPECT_EQ(r.sockets[k].Received(2, 3), bbtest::ImagePage(s.image, g, 2, 3)) << k;
    }
    EXPECT_EQ(LE32(r.sockets[1].Received(2, 1), 4 * 127), 259u); // logical 258 one block up
}

} // namespace
