// The WCT/SE2/CS5 scheme with its FDM 4 file system on the scheme bench, four pages a
// block: the host parameters and the layouts it refuses, the selection, the code placement
// of feature modes 3, 2 and 0, the regions' table blocks and slots, the bad-block limits,
// and the pages it generates per socket (boot header, super block, list page, block
// tables, region table pages; x16 included).
#include "support/MtkSpareReference.h"
#include "support/MtkWctImage.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

using mtkwct::Fs;
using mtkwct::kNone;
using mtkwct::WctSetup;

std::vector<u32> Slots(u32 n) {
    std::vector<u32> v(n);
    for (u32 j = 0; j < n; ++j)
        v[j] = j;
    return v;
}

std::vector<u32> Slice(const std::vector<u32>& v, u32 from, u32 to) {
    return std::vector<u32>(v.begin() + from, v.begin() + to);
}

// The table-page spare of this family over four sectors: codes at 8 + 16 s, value at 4.
void TableSpare(Bytes& page, u32 value) {
    u8* sp = page.data() + 2048;
    for (u32 s = 0; s < 4; ++s) {
        const Bytes c = mtkref::EccVal(page.data() + 512 * s);
        std::copy(c.begin(), c.end(), sp + 8 + 16 * s);
    }
    mtkref::PutLE32(sp + 4, value);
}

using mtkwct::SelectionCase;

TEST(MtkWctTest, SelectionAndSkipRunInMode3) {
    const SchemeSetup s = SelectionCase();
    const SchemeDevices d = mtkwct::SelectionDevices();
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    for (u32 b : {0u, 1u, 5u, 6u, 7u, 12u, 19u, 24u, 25u})
        EXPECT_FALSE(r.programSelection[b]) << b;
    for (u32 b : {2u, 3u, 4u, 8u, 11u, 20u, 21u, 22u})
        EXPECT_TRUE(r.programSelection[b]) << b;
    // Skip-run positions from 0 on the good blocks: bad 1 and 3 leave 0, 2, 4.
    EXPECT_EQ(Slice(r.sockets[1].placement, 2, 5), (std::vector<u32>{0, 2, 4}));
    EXPECT_EQ(Slice(r.sockets[0].placement, 2, 5), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(Slice(r.sockets[0].placement, 8, 12), (std::vector<u32>{6, 7, 8, 9}));
    // The region's table block is its first good block; the data follow it.
    EXPECT_EQ(Slice(r.sockets[0].placement, 20, 23), (std::vector<u32>{21, 22, 20}));
    EXPECT_EQ(Slice(r.sockets[2].placement, 20, 23), (std::vector<u32>{22, 23, 20}));
    // Unmapped blocks go nowhere, not onto the last block.
    EXPECT_EQ(r.sockets[0].placement[0], kNone);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty()) << k;
}

TEST(MtkWctTest, Mode3BadBlocksZeroAndThree) {
    SchemeSetup s = WctSetup({{2, 3}, {8, 2}}, 3, Fs{});
    SchemeDevices d;
    d.badBlocks[3] = {0, 3};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Slice(r.sockets[3].placement, 2, 5), (std::vector<u32>{1, 2, 4}));
    // Without a file system the last partition's trailing gap is not programmed.
    EXPECT_FALSE(r.programSelection[10] || r.programSelection[39]);
}

// Mode 2: 0-2 one run, 3 after partition 2's last block, 4 eight blocks after 3's first.
SchemeSetup Mode2(u32 max3 = 8) {
    return WctSetup({{0, 2}, {2, 2, 0x08}, {4, 2, 0x02}, {6, 3, 0x01, max3}, {9, 2, 0x09}}, 2,
                    Fs{20, 30, 256, {0, 1, 2}});
}

TEST(MtkWctTest, Mode2FixedPartitionsFromCursors) {
    SchemeDevices d;
    d.badBlocks[1] = {1};
    d.badBlocks[2] = {15};
    d.badBlocks[3] = {8};
    const SchemeRunResult r = SchemeHarness::Run(Mode2(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    struct Case {
        unsigned socket;
        std::vector<u32> run, p3, p4;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5}, {6, 7, 8}, {14, 15}},
        {1, {0, 2, 3, 4, 5, 6}, {7, 8, 9}, {15, 16}},
        {2, {0, 1, 2, 3, 4, 5}, {6, 7, 8}, {14, 16}},
        {3, {0, 1, 2, 3, 4, 5}, {6, 7, 9}, {14, 15}},
    };
    for (const Case& c : cases) {
        const auto& m = r.sockets[c.socket].placement;
        EXPECT_EQ(Slice(m, 0, 6), c.run) << c.socket;
        EXPECT_EQ(Slice(m, 6, 9), c.p3) << c.socket;
        EXPECT_EQ(Slice(m, 9, 11), c.p4) << c.socket;
    }
    // The gap up to the file system is not programmed.
    EXPECT_FALSE(r.programSelection[11] || r.programSelection[19]);
}

TEST(MtkWctTest, PartitionOverrunningItsReservationFailsTheSocket) {
    SchemeDevices d;
    d.badBlocks[1] = {7}; // partition 3 on 6, 8, 9: three blocks beyond a reservation of 3
    const SchemeRunResult r = SchemeHarness::Run(Mode2(3), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Partition 3 overruns its reserved blocks on DUT3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_TRUE(r.sockets[0].active && r.sockets[2].active);
    EXPECT_FALSE(r.sockets[1].active);
}

// The code area must end below the file system's first physical block: the block on it
// would be region 0's table block.
TEST(MtkWctTest, CodeAreaReachingTheFileSystemFailsTheSocket) {
    const SchemeSetup s = WctSetup({{0, 4}, {4, 4}}, 3, Fs{8, 8, 256, {0}});
    SchemeDevices d;
    d.badBlocks[2] = {3};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("FS Image start after 8, on DUT2, currently 8 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    EXPECT_EQ(r.sockets[0].placement[7], 7u);
}

TEST(MtkWctTest, Mode0LeavesTheCodeAreaUnmapped) {
    const SchemeSetup s = WctSetup({{0, 3}, {3, 2}}, 0, Fs{10, 20, 256, {0, 1}});
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 b = 0; b < 5; ++b)
        EXPECT_EQ(r.sockets[0].placement[b], kNone) << b;
    for (unsigned k = 0; k < 4; ++k)
        for (const auto& page : r.sockets[k].pages) {
            EXPECT_NE(page.physBlk, 299u) << k;
            EXPECT_GE(page.logBlk, 10u) << k; // no code block is written
        }
    EXPECT_EQ(Slice(r.sockets[0].placement, 10, 13), (std::vector<u32>{21, 22, 20}));
}

// Two regions from physical 40: region 1's first block bad moves its table block; a slot
// equal to region 0's capacity goes to region 1.
TEST(MtkWctTest, RegionsTableBlocksAndSlots) {
    const u32 P = 40, C1 = P + 256;
    const SchemeSetup s = WctSetup({{0, 2}, {2, 2}}, 3, Fs{10, P, 512, {0, 1, 243, 244, 245}}, 600);
    SchemeDevices d;
    d.badBlocks[1] = {C1};
    d.badBlocks[2] = {P + 5};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    const u32 T = 15;
    struct Case {
        unsigned socket;
        std::vector<u32> fs, tables;
    } cases[] = {
        {0, {P + 1, P + 2, P + 3, C1 + 1, C1 + 2}, {P, C1}},
        {1, {P + 1, P + 2, P + 3, C1 + 2, C1 + 3}, {P, C1 + 1}},
        // Region 0 offers 243 slots: slot 243 is region 1's first.
        {2, {P + 1, P + 2, C1 + 1, C1 + 2, C1 + 3}, {P, C1}},
    };
    for (const Case& c : cases) {
        const auto& m = r.sockets[c.socket].placement;
        EXPECT_EQ(Slice(m, 10, 15), c.fs) << c.socket;
        EXPECT_EQ(Slice(m, T, T + 2), c.tables) << c.socket;
    }
    // Region table pages: the page before the slot table, the region's bad count + 12.
    const Bytes pattern = bbtest::ImagePage(s.image, s.geometry, T + 1, 3);
    for (unsigned k : {0u, 1u}) {
        Bytes want = pattern;
        mtkref::PutLE32(want.data() + 64, k == 1 ? 13 : 12);
        mtkref::PutLE32(want.data() + 320, k == 1 ? 13 : 12);
        TableSpare(want, k == 1 ? 13 : 12);
        EXPECT_EQ(r.sockets[k].Received(T + 1, 0), want) << k;
    }
    EXPECT_EQ(r.sockets[0].Received(T + 1, 1), bbtest::ImagePage(s.image, s.geometry, T + 1, 1));
}

// A slot beyond the socket's capacity has no block: that socket fails, the others go on.
TEST(MtkWctTest, SlotBeyondTheCapacityFailsTheSocket) {
    const SchemeSetup s = WctSetup({{0, 2}, {2, 2}}, 3, Fs{10, 20, 256, {0, 1, 243}});
    SchemeDevices d;
    d.badBlocks[1] = {30};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Slot 243 of FS block 2 is beyond the 243 slots of DUT3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    // The slot only picks the region: the block is the region's next one.
    EXPECT_EQ(r.sockets[0].placement[12], 23u);
}

TEST(MtkWctTest, BadBlockLimits) {
    // Five regions, 1200 file-system blocks: 20 bad blocks in the area are allowed.
    Fs fs{2, 10, 0x500, Slots(1200)};
    SchemeSetup s = WctSetup({{0, 1}, {1, 1}}, 3, fs, 1400);
    s.geometry.maxBad = 60;
    SchemeDevices d;
    for (u32 b = 0; b < 20; ++b)
        d.badBlocks[0].push_back(10 + 60 * b);
    d.badBlocks[1] = d.badBlocks[0];
    d.badBlocks[1].push_back(1289);
    d.badBlocks[2] = d.badBlocks[1];
    d.badBlocks[2].back() = 1290; // past the area
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(d));
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(r.eventLog,
                Contains("Found too many bad blocks in FS area: 21, on DUT3, max allowed is 20 \n"));
    // A failed socket is reported once: its placement finds no further fault to post.
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
}

void Swap16(Bytes& b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
}

void Put16(Bytes& b, u32 at, u32 v) {
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
}

TEST(MtkWctTest, Mode2BootHeaderSuperBlockAndBlockTable) {
    const SchemeSetup s = Mode2();
    SchemeDevices d;
    d.badBlocks[1] = {1};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(s.image, s.geometry, blk, page); };
    for (unsigned k : {0u, 1u}) {
        const auto& m = r.sockets[k].placement;
        // Boot header: block 1 only (partition 1 starts at 2), in all eight chunks.
        Bytes want = image(0, 0);
        for (u32 c = 0; c < 512; c += 64)
            for (u32 j = 0; j < 6; ++j)
                Put16(want, c + 50 + 2 * j, j == 0 ? m[1] : 0);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(0, 0), want) << k;

        // Header page: the text over the image's bytes, the image's spare.
        want = image(2, 0);
        std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, want.begin());
        EXPECT_EQ(r.sockets[k].Received(2, 0), want) << k;

        // Space page: count 3, slots of partitions 2-4, the U-Image record erased.
        want = image(2, 1);
        std::fill(want.begin() + 4, want.begin() + 272, 0);
        mtkref::PutLE32(want.data() + 4, 3);
        const u32 slots[3][3] = {{m[4], m[5], m[5]}, {m[6], m[8], m[6] + 7}, {m[9], m[10], m[10]}};
        for (u32 i = 0; i < 3; ++i)
            for (u32 f = 0; f < 3; ++f)
                mtkref::PutLE32(want.data() + 8 + 12 * i + 4 * f, slots[i][f]);
        std::fill(want.begin() + 128, want.begin() + 144, 0xFF);
        u32 sum = 0;
        for (u32 w = 0; w < 268; w += 4)
            sum += u32(want[w]) | u32(want[w + 1]) << 8 | u32(want[w + 2]) << 16 | u32(want[w + 3]) << 24;
        mtkref::PutLE32(want.data() + 268, sum);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(2, 1), want) << k;

        // List page: partitions 2-11; 2 RESB, 3 and 4 ENFB, 4's bit 3 into record 0.
        want = image(2, 2);
        for (u32 rec = 0; rec < 10; ++rec)
            mtkref::PutLE32(want.data() + 16 * rec + 8,
                            rec < 3 ? m[s.values.at("MTK Partition " + std::to_string(rec + 2) + " Start")]
                                    : 0);
        mtkref::PutLE32(want.data() + 8, m[9]);
        std::copy_n("RESB", 4, want.begin() + 12);
        std::copy_n("ENFB", 4, want.begin() + 28);
        std::copy_n("ENFB", 4, want.begin() + 44);
        mtkref::PutLE32(want.data() + 160, 3);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(2, 2), want) << k;
        EXPECT_EQ(r.sockets[k].Received(2, 3), image(2, 3)) << k;

        // Partition 3's block table: the blocks after its first, the last one past it.
        want = image(6, 0);
        for (u32 e = 0; e < 3; ++e)
            mtkref::PutLE32(want.data() + 4 * e, m[7 + e]);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(6, 0), want) << k;
        EXPECT_EQ(r.sockets[k].Received(6, 1), image(6, 1)) << k;
        // Partition 2 (RESB, no table) keeps the image's page.
        EXPECT_EQ(r.sockets[k].Received(4, 0), image(4, 0)) << k;
    }
}

TEST(MtkWctTest, Mode3ListPage) {
    const SchemeSetup s = WctSetup({{0, 2}, {2, 2, 2}, {4, 2, 3}}, 3, Fs{});
    SchemeDevices d;
    d.badBlocks[2] = {2};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (unsigned k : {0u, 2u}) {
        const auto& m = r.sockets[k].placement;
        Bytes want = bbtest::ImagePage(s.image, s.geometry, 2, 3);
        for (u32 rec = 0; rec < 10; ++rec)
            mtkref::PutLE32(want.data() + 16 * rec + 8, rec == 0 ? m[2] : rec == 1 ? m[4] : 0);
        std::copy_n("RESB", 4, want.begin() + 12);
        std::copy_n("ENFB", 4, want.begin() + 28);
        mtkref::PutLE32(want.data() + 160, 2);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(2, 3), want) << k;
    }
    // Partition 2's block table (mode 3: partitions 2 on).
    EXPECT_NE(r.sockets[0].Received(4, 0), bbtest::ImagePage(s.image, s.geometry, 4, 0));
}

// 512 entries a page: 600 blocks fill page 0 and 88 of page 1; 1024 fill two pages and the
// third is built with no entries.
TEST(MtkWctTest, BlockTablePages) {
    for (u32 size : {600u, 1024u}) {
        SchemeSetup s = WctSetup({{0, 2}, {2, 2}, {4, size, 1}}, 3, Fs{}, 1100, 6);
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        const auto& m = r.sockets[0].placement;
        for (u32 page = 0; page < 3; ++page) {
            Bytes want = bbtest::ImagePage(s.image, s.geometry, 4, page);
            const u32 first = 512 * page;
            if (first <= size) {
                for (u32 e = first; e < std::min(first + 512, size); ++e)
                    mtkref::PutLE32(want.data() + 4 * (e - first), m[5 + e]);
                mtkref::Ver1(want.data(), 2048, 128, false, 0);
            }
            EXPECT_EQ(r.sockets[0].Received(4, page), want) << size << " page " << page;
        }
    }
}

// On a 16-bit device the page is word-swapped around every edit.
TEST(MtkWctTest, X16BootHeaderAndRegionPage) {
    SchemeSetup s = WctSetup({{0, 3}, {3, 2}}, 3, Fs{10, 20, 256, {0, 1}});
    s.geometry.widthBits = 16;
    s.geometry.mainWords = 1024;
    s.geometry.spareWords = 64;
    s.image = bbtest::PatternImage(s.geometry, 14);
    const u32 offset = u32(13 * s.geometry.BlockBytes());
    s.values["Map Table Offset"] = offset;
    // The table's words as a 16-bit device stores them.
    const u32 table[3] = {2, 0, 1};
    for (u32 w = 0; w < 3; ++w) {
        u8 le[4];
        mtkref::PutLE32(le, table[w]);
        for (u32 i = 0; i < 4; ++i)
            s.image[offset + 4 * w + (i ^ 1)] = le[i];
    }
    SchemeDevices d;
    d.badBlocks[1] = {2};
    d.badBlocks[2] = {20};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Slice(r.sockets[2].placement, 10, 13), (std::vector<u32>{22, 23, 21}));
    for (unsigned k : {1u, 2u}) {
        const auto& m = r.sockets[k].placement;
        Bytes want = bbtest::ImagePage(s.image, s.geometry, 0, 0);
        Swap16(want);
        for (u32 c = 0; c < 512; c += 64)
            for (u32 j = 0; j < 6; ++j)
                Put16(want, c + 50 + 2 * j, j < 2 ? m[1 + j] : 0);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        Swap16(want);
        EXPECT_EQ(r.sockets[k].Received(0, 0), want) << k;

        want = bbtest::ImagePage(s.image, s.geometry, 12, 3);
        Swap16(want);
        const u32 v = k == 2 ? 13 : 12;
        mtkref::PutLE32(want.data() + 64, v);
        mtkref::PutLE32(want.data() + 320, v);
        TableSpare(want, v);
        Swap16(want);
        EXPECT_EQ(r.sockets[k].Received(12, 0), want) << k;
    }
}

TEST(MtkWctTest, Ver2SpareOnGeneratedPages) {
    SchemeSetup s = SelectionCase();
    s.values["ECC Version"] = 2;
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    Bytes want = bbtest::ImagePage(s.image, s.geometry, 8, 3);
    for (u32 rec = 0; rec < 10; ++rec)
        mtkref::PutLE32(want.data() + 16 * rec + 8, rec == 0 ? r.sockets[0].placement[8] : 0);
    mtkref::PutLE32(want.data() + 160, 1);
    mtkref::Ver2(want.data(), 2048, false);
    EXPECT_EQ(r.sockets[0].Received(8, 3), want);
}

struct Refusal {
    const char* name;
    SchemeSetup setup;
    u32 code;
    u16 line;
    std::string message;
};

TEST(MtkWctTest, LayoutsRefused) {
    auto with = [](SchemeSetup s, const char* key, u32 v) {
        s.values[key] = v;
        return s;
    };
    const SchemeSetup base = SelectionCase();
    const char* maxMsg = "Invalid setting for \"Max Partitions\"";
    const char* beyond = "Partition Address exceeds device size.";
    const char* noFit = "Image Error: file system area does not fit.";
    std::vector<Refusal> cases = {
        {"no partitions", with(base, "Max Partitions", 0), 553, 457,
         "Image Error: Number of Partitions set to 0."},
        {"more than sixteen", with(base, "Max Partitions", 17), 553, 0, maxMsg},
        {"one partition in mode 2", WctSetup({{0, 2}}, 2, Fs{}), 553, 0, maxMsg},
        {"start beyond the device", with(base, "MTK Partition 1 Start", 301), 553, 481, beyond},
        {"start at the device's end", with(base, "MTK Partition 1 Start", 300), 553, 0, beyond},
        {"unused start of a code partition", with(base, "MTK Partition 1 Start", kNone), 553, 0, beyond},
        {"block table past the device", WctSetup({{0, 2}, {290, 10, 1}}, 3, Fs{}), 553, 0, beyond},
        {"map table offset below a page", with(base, "Map Table Offset", 100), 553, 0,
         "Invalid setting for \"Map Table Offset\""},
        {"map table beyond the image", with(base, "Map Table Offset", 0x7FFFFFF0), 552, 0,
         "ImageBufGet Failed"},
        {"regions past the device", with(base, "FielSystem Start Physical Block", 45), 553, 0, noFit},
        {"more blocks than slots", WctSetup({{0, 2}, {2, 2}}, 3, Fs{10, 20, 256, Slots(245)}), 553, 0, noFit},
        {"slots not ascending", WctSetup({{0, 2}, {2, 2}}, 3, Fs{10, 20, 256, {0, 2, 2}}), 552, 0,
         "Slot numbers are not in ascending order."},
    };
    for (Refusal& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(c.setup, SchemeDevices{});
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, c.code) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_WCT") << c.name;
        if (c.line) {
            EXPECT_EQ(r.error->line, c.line) << c.name;
        }
    }
    // Host memory refused at each of Initialize's allocations: the scheme's own are 553.
    unsigned mine = 0;
    for (const auto& [n, e] : bbtest::InitializeRefusals(base)) {
        if (e.file == "..\\BBMgr_MTK_WCT") {
            EXPECT_EQ(e.code, 553u) << n;
            EXPECT_EQ(e.message, "Malloc is not successful.") << n;
            ++mine;
        }
    }
    // Four maps, four pages, the pattern page, four region counters, the slot table.
    EXPECT_EQ(mine, 14u);
}

TEST(MtkWctTest, CtorAndDtorLines) {
    const SchemeRunResult r = SchemeHarness::Run(SelectionCase(), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.debugLines, Contains("BBMgr_MTK_WCT: ctor"));
    EXPECT_THAT(r.debugLines, Contains("BBMgr_MTK_WCT: dtor"));
    EXPECT_THAT(r.debugLines, Contains("end of BBMgr_MTK_WCT: Initialize"));
}

} // namespace
