// The WCT/SE2/CS5 V306 scheme on the scheme bench, four pages a block, feature mode 1: the
// B-Image and U-Image checks, the super block's records for both, block tables asked by
// attribute bit 6, the extended header rebuilt in each block from its own bytes, and the
// silence on the debug output.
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
using mtkwct::Part;
using mtkwct::V306Setup;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

constexpr u32 kMain = 2048;

u32 Word(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void SpaceSum(Bytes& page) {
    u32 sum = 0;
    for (u32 w = 0; w < 268; w += 4)
        sum += Word(page.data() + w);
    mtkref::PutLE32(page.data() + 268, sum);
}

// Six code partitions, 4 the U-Image and 5 the B-Image; 3 with bit 3.
const std::vector<Part> kSix = {{0, 2}, {2, 2}, {4, 2}, {6, 2, 0x09}, {8, 2, 0x13}, {10, 2, 0x80}};

TEST(MtkWctV306Test, UImageBeforeTheBImage) {
    const SchemeSetup s = V306Setup(kSix, 20 | 21u << 16, 0);
    SchemeDevices d;
    d.badBlocks[1] = {3};
    d.badBlocks[2] = {12};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(s.image, s.geometry, blk, page); };
    for (unsigned k : {0u, 1u, 2u}) {
        const auto& m = r.sockets[k].placement;
        // Space page: count 6 - 4 - 1, partition 3's slot only, the U-Image's record at 128,
        // the B-Image's at 136.
        Bytes want = image(4, 1);
        std::fill(want.begin() + 4, want.begin() + 272, 0);
        mtkref::PutLE32(want.data() + 4, 1);
        const u32 slot[3] = {m[6], m[7], m[7]};
        for (u32 f = 0; f < 3; ++f)
            mtkref::PutLE32(want.data() + 8 + 4 * f, slot[f]);
        const u32 records[4] = {m[8], m[9], m[10], m[11]};
        for (u32 f = 0; f < 4; ++f)
            mtkref::PutLE32(want.data() + 128 + 4 * f, records[f]);
        SpaceSum(want);
        mtkref::Ver1(want.data(), kMain, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(4, 1), want) << k;

        // List page: count 6 - 3 - 1; partition 4's record as in the image (no value, no
        // mark), the B-Image's without a value; 3's bit 3 into record 0.
        const Bytes list = image(4, 2);
        want = list;
        for (u32 rec = 0; rec < 10; ++rec)
            if (rec != 2)
                mtkref::PutLE32(want.data() + 16 * rec + 8, 0);
        mtkref::PutLE32(want.data() + 16 + 8, m[6]);
        std::copy_n("ENFB", 4, want.begin() + 16 + 12);
        mtkref::PutLE32(want.data() + 8, m[6]);
        mtkref::PutLE32(want.data() + 160, 2);
        mtkref::Ver1(want.data(), kMain, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(4, 2), want) << k;
    }
}

// A U-Image at index 0 passes the checks but gets no record and keeps its count.
TEST(MtkWctV306Test, UImageAtIndexZeroIsNoUImage) {
    const SchemeSetup s = V306Setup({{0, 2, 0x10}, {2, 2}, {4, 2}, {6, 2}, {8, 2, 0x80}}, 20, 0);
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes space = r.sockets[0].Received(4, 1), list = r.sockets[0].Received(4, 2);
    ASSERT_FALSE(space.empty() || list.empty());
    EXPECT_EQ(Word(space.data() + 4), 1u);
    EXPECT_EQ(Word(space.data() + 8), 11u); // partition 3 after the five-block gap
    EXPECT_TRUE(std::all_of(space.begin() + 128, space.begin() + 136, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(Word(space.data() + 136), 13u);
    EXPECT_EQ(Word(list.data() + 160), 2u);
}

struct Refusal {
    const char* name;
    SchemeSetup setup;
    u16 line;
    std::string message;
};

TEST(MtkWctV306Test, CodeImageChecksAndSourceLines) {
    auto with = [](SchemeSetup s, const char* key, u32 v) {
        s.values[key] = v;
        return s;
    };
    const SchemeSetup base = V306Setup(kSix, 20, 0);
    std::vector<Refusal> cases = {
        {"U-Image without a B-Image last", V306Setup({{0, 2}, {2, 2}, {4, 2, 0x10}, {6, 2}}, 20, 0), 658,
         "U-Image is not the last code image"},
        {"B-Image not last", V306Setup({{0, 2}, {2, 2, 0x80}, {4, 2}, {6, 2}}, 20, 0), 652,
         "B-Image is not the last code image"},
        {"no partitions", with(base, "Max Partitions", 0), 466,
         "Image Error: Number of Partitions set to 0."},
        {"start beyond the device", with(base, "MTK Partition 2 Start", 301), 491,
         "Partition Address exceeds device size."},
        {"record block beyond the device", with(base, "Ex-Header Block", 20 | 300u << 16), 0,
         "Invalid setting for \"Ex-Header Block\""},
    };
    for (Refusal& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(c.setup, SchemeDevices{});
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, 553u) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_WCT_V306") << c.name;
        if (c.line) {
            EXPECT_EQ(r.error->line, c.line) << c.name;
        }
    }
}

// Blocks 3 and 5 (different image bytes) each keep their own record bytes around the
// socket's partition-1 blocks; the boot header folds the first block's record. At 1920 the
// record ends with page 0 and page 1 stays the image's.
TEST(MtkWctV306Test, ExtendedHeaderKeepsEachBlocksBytes) {
    for (u32 addr : {2000u, 1920u}) {
        const SchemeSetup s = mtkwct::V306RecordCase(addr);
        const SchemeRunResult r = SchemeHarness::Run(s, mtkwct::V306RecordDevices());
        ASSERT_FALSE(r.error) << r.error->Describe();
        auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(s.image, s.geometry, blk, page); };
        const u32 head = std::min(128u, kMain - addr);
        ASSERT_NE(image(3, 0), image(5, 0));
        for (unsigned k : {0u, 1u, 3u}) {
            const auto& m = r.sockets[k].placement;
            auto record = [&](u32 blk) {
                Bytes p0 = image(blk, 0), p1 = image(blk, 1);
                Bytes rec(p0.begin() + addr, p0.begin() + addr + head);
                rec.insert(rec.end(), p1.begin(), p1.begin() + (128 - head));
                for (u32 f = 0; f < 3; ++f)
                    mtkref::PutLE32(rec.data() + 32 + 4 * f, m[3 + f]);
                mtkref::PutLE32(rec.data() + 72, m[5]);
                return rec;
            };
            for (u32 blk : {3u, 5u}) {
                const Bytes rec = record(blk);
                Bytes want = image(blk, 0);
                std::copy_n(rec.begin(), head, want.begin() + addr);
                mtkref::Ver1(want.data(), kMain, 128, false, 0);
                EXPECT_EQ(r.sockets[k].Received(blk, 0), want) << addr << " " << k << " " << blk;
                want = image(blk, 1);
                if (head < 128) {
                    std::copy(rec.begin() + head, rec.end(), want.begin());
                    mtkref::Ver1(want.data(), kMain, 128, false, 0);
                }
                EXPECT_EQ(r.sockets[k].Received(blk, 1), want) << addr << " " << k << " " << blk;
            }
            const Bytes rec = record(3);
            u32 fold = 0;
            for (u32 w = 0; w < 128; w += 4)
                fold ^= Word(rec.data() + w);
            const Bytes boot = r.sockets[k].Received(0, 0), img = image(0, 0);
            ASSERT_FALSE(boot.empty());
            for (u32 c = 0; c < 512; c += 64)
                EXPECT_EQ(Word(boot.data() + c + 24), Word(img.data() + c + 24) ^ fold)
                    << k << " chunk " << c;
        }
    }
}

// Attribute 0x40 asks for a block table in mode 1 (from partition 4), without a list mark;
// in mode 3 only bit 0 does.
TEST(MtkWctV306Test, BitSixBlockTables) {
    const std::vector<Part> parts = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 3, 0x40}, {11, 2}};
    const SchemeSetup s = V306Setup(parts, 20, 0);
    SchemeDevices d;
    d.badBlocks[2] = {14};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (unsigned k : {0u, 2u}) {
        const auto& m = r.sockets[k].placement;
        Bytes want = bbtest::ImagePage(s.image, s.geometry, 8, 0);
        for (u32 e = 0; e < 3; ++e)
            mtkref::PutLE32(want.data() + 4 * e, m[9 + e]);
        mtkref::Ver1(want.data(), kMain, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(8, 0), want) << k;
        const Bytes list = r.sockets[k].Received(4, 2), img = bbtest::ImagePage(s.image, s.geometry, 4, 2);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(Word(list.data() + 32 + 8), m[8]) << k;
        EXPECT_TRUE(std::equal(img.begin() + 32 + 12, img.begin() + 48, list.begin() + 32 + 12)) << k;
    }
    const SchemeSetup s3 = V306Setup({{0, 2}, {2, 2}, {4, 3, 0x40}}, 0, 0, 3);
    const SchemeRunResult r3 = SchemeHarness::Run(s3, SchemeDevices{});
    ASSERT_FALSE(r3.error) << r3.error->Describe();
    EXPECT_EQ(r3.sockets[0].Received(4, 0), bbtest::ImagePage(s3.image, s3.geometry, 4, 0));
}

TEST(MtkWctV306Test, NothingOnTheDebugOutput) {
    const SchemeRunResult r = SchemeHarness::Run(V306Setup(kSix, 20, 0), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    // Only the registry's list of schemes and the base classes' lines, none of the scheme's own.
    auto starts = [](const std::string& line, const char* with) { return line.rfind(with, 0) == 0; };
    for (const std::string& line : r.debugLines)
        EXPECT_TRUE(line == "Registered Bad Blocking schemes are:" ||
                    line.find("ID=0x") != std::string::npos || starts(line, "BadBlockMgr: ") ||
                    starts(line, "BBMgr_Qualcomm: ") || starts(line, "BBMgr_Skip: "))
            << line;
}

} // namespace

namespace {

// The device's own geometry (64 pages a block): the record in the block's last pages,
// crossing from page 62 into 63, and the skip run to the device's end with its gap.
TEST(MtkWctV306Test, DeviceGeometryRecordInTheLastPages) {
    const u32 addr = 62 * kMain + 2000;
    SchemeSetup s;
    s.uniqueId = 185;
    s.image = bbtest::PatternImage(s.geometry, 12);
    s.values["Feature set"] = 1;
    mtkwct::PutPartitions(s, {{0, 3}, {3, 3}, {6, 2}, {8, 2040}});
    s.values["Ex-Header Block"] = 4 | 5u << 16;
    s.values["Ex-Header Addr"] = addr;
    SchemeDevices d;
    d.badBlocks[2] = {1, 4, 2040};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(s.image, s.geometry, blk, page); };
    for (unsigned k : {0u, 2u}) {
        const auto& m = r.sockets[k].placement;
        // Partition 3 five good blocks after partition 2.
        EXPECT_EQ(m[8], k == 2 ? 15u : 13u) << k;
        for (u32 blk : {4u, 5u}) {
            Bytes p62 = image(blk, 62), p63 = image(blk, 63);
            Bytes rec(p62.begin() + 2000, p62.begin() + 2048);
            rec.insert(rec.end(), p63.begin(), p63.begin() + 80);
            for (u32 f = 0; f < 3; ++f)
                mtkref::PutLE32(rec.data() + 32 + 4 * f, m[3 + f]);
            mtkref::PutLE32(rec.data() + 72, m[5]);
            std::copy_n(rec.begin(), 48, p62.begin() + 2000);
            mtkref::Ver1(p62.data(), kMain, 128, false, 0);
            std::copy(rec.begin() + 48, rec.end(), p63.begin());
            mtkref::Ver1(p63.data(), kMain, 128, false, 0);
            EXPECT_EQ(r.sockets[k].Received(blk, 62), p62) << k << " " << blk;
            EXPECT_EQ(r.sockets[k].Received(blk, 63), p63) << k << " " << blk;
            EXPECT_EQ(r.sockets[k].Received(blk, 0), image(blk, 0)) << k << " " << blk;
        }
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty()) << k;
    }
}

} // namespace
