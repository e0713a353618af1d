// Feature mode 1 of the WCT/SE2/CS5 scheme on the scheme bench, four pages a block: its
// parameters and refusals, the placement (partitions from index 4 after reservations, five
// good blocks left out before partition 3), the file-system partitions that FMD 4 cannot
// place, and the pages it generates per socket: the extended header record in its two
// blocks and folded into the boot header, the super block in partition 2's first block and
// the block tables (page 1 on with attribute bit 5).
#include "support/MtkSpareReference.h"
#include "support/MtkWctImage.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using mtkwct::Mode1Setup;
using mtkwct::Part;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

constexpr u32 kMain = 2048;

std::vector<u32> Slice(const std::vector<u32>& v, u32 from, u32 to) {
    return std::vector<u32>(v.begin() + from, v.begin() + to);
}

// The (v + 1)-th good block.
u32 SkipRun(const std::set<u32>& bad, u32 v) {
    u32 b = 0;
    for (;; ++b)
        if (!bad.count(b) && v-- == 0)
            return b;
}

// Partitions 0-3 one run with the five-block gap before 3, 4 from the block after 3's last
// (no reservation on 3), 5 four blocks after 4's first.
const std::vector<Part> kSix = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2, 0, 4}, {10, 2}};

TEST(MtkWctMode1Test, PlacementWithTheGapAndReservations) {
    const SchemeSetup s = Mode1Setup(kSix, 0, 0);
    SchemeDevices d;
    d.badBlocks[1] = {3};
    d.badBlocks[2] = {9}; // inside the five blocks left out
    d.badBlocks[3] = {14};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    for (unsigned k = 0; k < 4; ++k) {
        const std::set<u32> bad(d.badBlocks[k].begin(), d.badBlocks[k].end());
        std::vector<u32> want;
        for (u32 b = 0; b < 8; ++b)
            want.push_back(SkipRun(bad, b < 6 ? b : b + 5));
        u32 c = want[7] + 1;
        for (u32 b = 8; b < 10; ++b, ++c) {
            while (bad.count(c))
                ++c;
            want.push_back(c);
        }
        c = want[8] + 4;
        for (u32 b = 10; b < 12; ++b, ++c) {
            while (bad.count(c))
                ++c;
            want.push_back(c);
        }
        EXPECT_EQ(Slice(r.sockets[k].placement, 0, 12), want) << k;
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty()) << k;
    }
    EXPECT_EQ(Slice(r.sockets[0].placement, 6, 12), (std::vector<u32>{11, 12, 13, 14, 17, 18}));
    // Without file-system partitions the last one's trailing gap runs to the device's end.
    EXPECT_FALSE(r.programSelection[12] || r.programSelection[299]);
}

// Three code partitions: one run, no gap (partition 3 is not read); four: the gap before 3,
// the run to the device's end.
TEST(MtkWctMode1Test, FewCodePartitionsOneRun) {
    struct Case {
        std::vector<Part> parts;
        std::vector<u32> want;
    } cases[] = {
        {{{0, 2}, {2, 2}, {4, 2}}, {0, 1, 2, 3, 4, 5}},
        {{{0, 2}, {2, 2}, {4, 2}, {6, 2}}, {0, 1, 2, 3, 4, 5, 11, 12}},
    };
    for (const Case& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(Mode1Setup(c.parts, 0, 0), SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(Slice(r.sockets[0].placement, 0, u32(c.want.size())), c.want) << c.parts.size();
    }
}

// File-system partitions (attribute bit 2) under FMD 4: every socket fails with the line.
TEST(MtkWctMode1Test, FileSystemPartitionsFailEverySocketUnderFmd4) {
    const SchemeSetup s = Mode1Setup({{0, 2}, {2, 2}, {4, 2}, {6, 2}, {10, 4, 0x04}}, 0, 0);
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    const SchemeRunResult& r = h.Finish();
    EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), "Format 3 does not use FMD4x \n"), 4);
    ASSERT_EQ(r.misCompares.size(), 4u);
    u32 mask = 0;
    for (const auto& m : r.misCompares) {
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
        mask |= m.socketMask;
    }
    EXPECT_EQ(mask, 0x0Fu);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_FALSE(r.sockets[k].active) << k;
}

struct Refusal {
    const char* name;
    SchemeSetup setup;
    u16 line;
    std::string message;
};

TEST(MtkWctMode1Test, ParametersRefused) {
    auto with = [](SchemeSetup s, const char* key, u32 v) {
        s.values[key] = v;
        return s;
    };
    const SchemeSetup base = Mode1Setup(kSix, 3 | 5u << 16, 2000);
    const std::vector<Part> three = {{0, 2}, {2, 2}, {4, 2}};
    SchemeSetup x16 = with(base, "Ex-Header Addr", 2001);
    x16.geometry.widthBits = 16;
    x16.geometry.mainWords = 1024;
    x16.geometry.spareWords = 64;
    std::vector<Refusal> cases = {
        {"two partitions", Mode1Setup({{0, 2}, {2, 2}}, 0, 0), 0, "Invalid setting for \"Max Partitions\""},
        {"odd record address on x16", x16, 0, "Invalid setting for \"Ex-Header Addr\""},
        {"low block at the device's end", with(base, "Ex-Header Block", 300), 0,
         "Invalid setting for \"Ex-Header Block\""},
        {"high block at the device's end", with(base, "Ex-Header Block", 3 | 300u << 16), 0,
         "Invalid setting for \"Ex-Header Block\""},
        {"record leaving the block", with(base, "Ex-Header Addr", 4 * kMain - 127), 0,
         "Invalid setting for \"Ex-Header Addr\""},
        {"U-Image before the last", Mode1Setup({{0, 2}, {2, 2, 0x10}, {4, 2}}, 0, 0), 650,
         "U-Image is not the last code image"},
        {"U-Image before file-system partitions",
         Mode1Setup({{0, 2}, {2, 2, 0x10}, {4, 2}, {6, 2, 0x04}}, 0, 0), 650,
         "U-Image is not the last code image"},
        {"no partitions", with(base, "Max Partitions", 0), 457,
         "Image Error: Number of Partitions set to 0."},
    };
    for (Refusal& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(c.setup, SchemeDevices{});
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, 553u) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_WCT") << c.name;
        if (c.line) {
            EXPECT_EQ(r.error->line, c.line) << c.name;
        }
    }
    // Accepted: the record ending on the block's last byte, a U-Image on the last code
    // partition (file-system partitions after it or not), two code partitions (partition 2
    // starts the file system and no super block is built; MtkWctFmd5Test runs that layout).
    for (const SchemeSetup& s :
         {with(base, "Ex-Header Addr", 4 * kMain - 128), Mode1Setup({{0, 2}, {2, 2}, {4, 2, 0x10}}, 0, 0),
          Mode1Setup({{0, 3}, {3, 3}, {20, 12, 0x04}}, 0, 0),
          Mode1Setup({{0, 2}, {2, 2}, {4, 2, 0x10}, {6, 2, 0x04}}, 0, 0), Mode1Setup(three, 0, 0)}) {
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        EXPECT_FALSE(r.error) << r.error->Describe();
    }
}

u32 Word(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void Put16(Bytes& b, u32 at, u32 v) {
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
}

// Partitions 0 (0, 3), 1 (3, 3), 2 (6, 2), 3 (8, 2); the record in blocks 3 and 5.
const std::vector<Part> kFour = {{0, 3}, {3, 3}, {6, 2}, {8, 2}};

// The model record: the image's 128 bytes of block 3 at `addr` (pieces around the page's
// spare), partition 1's blocks from byte 32 (three of them), its last block at 72.
Bytes ModelRecord(const SchemeSetup& s, const std::vector<u32>& m, u32 addr) {
    const u32 p0 = addr / kMain, o = addr % kMain, head = std::min(128u, kMain - o);
    Bytes rec = bbtest::ImagePage(s.image, s.geometry, 3, p0);
    rec.erase(rec.begin(), rec.begin() + o);
    rec.resize(head);
    if (head < 128) {
        const Bytes next = bbtest::ImagePage(s.image, s.geometry, 3, p0 + 1);
        rec.insert(rec.end(), next.begin(), next.begin() + (128 - head));
    }
    for (u32 k = 0; k < 3; ++k)
        mtkref::PutLE32(rec.data() + 32 + 4 * k, m[3 + k]);
    mtkref::PutLE32(rec.data() + 72, m[5]);
    return rec;
}

TEST(MtkWctMode1Test, ExtendedHeaderInBothBlocksAndTheBootHeader) {
    for (u32 addr : {2000u, 100u, 2048u + 1920u}) {
        const SchemeSetup s = Mode1Setup(kFour, 3 | 5u << 16, addr);
        SchemeDevices d;
        d.badBlocks[1] = {2};
        d.badBlocks[2] = {4, 9};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->Describe();
        auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(s.image, s.geometry, blk, page); };
        const u32 p0 = addr / kMain, o = addr % kMain, head = std::min(128u, kMain - o);
        // The page after the record's end is built too, also when the record ends with p0.
        const u32 p1 = (addr + 128) / kMain;
        for (unsigned k : {0u, 1u, 2u}) {
            const auto& m = r.sockets[k].placement;
            const Bytes rec = ModelRecord(s, m, addr);
            // Both blocks carry the first block's record.
            for (u32 blk : {3u, 5u}) {
                for (u32 page = 0; page < 4; ++page) {
                    Bytes want = image(blk, page);
                    if (page == p0)
                        std::copy_n(rec.begin(), head, want.begin() + o);
                    else if (page == p1)
                        std::copy(rec.begin() + head, rec.end(), want.begin());
                    if (page == p0 || page == p1)
                        mtkref::Ver1(want.data(), kMain, 128, false, 0);
                    EXPECT_EQ(r.sockets[k].Received(blk, page), want)
                        << "addr " << addr << " socket " << k << " block " << blk << " page " << page;
                }
            }
            // The boot header: each chunk's word at 24 folded with the record's words.
            u32 fold = 0;
            for (u32 w = 0; w < 128; w += 4)
                fold ^= Word(rec.data() + w);
            Bytes want = image(0, 0);
            for (u32 c = 0; c < 512; c += 64) {
                mtkref::PutLE32(want.data() + c + 24, Word(want.data() + c + 24) ^ fold);
                for (u32 j = 0; j < 6; ++j)
                    Put16(want, c + 50 + 2 * j, j < 2 ? m[1 + j] : 0);
            }
            mtkref::Ver1(want.data(), kMain, 128, false, 0);
            EXPECT_EQ(r.sockets[k].Received(0, 0), want) << "addr " << addr << " socket " << k;
        }
    }
}

// With the record's first block 0 the fields name blocks from 0 on, as many as reach
// partition 1's last block (ten at most); the later fields keep the image's bytes.
TEST(MtkWctMode1Test, RecordInBlockZeroNamesBlocksFromZero) {
    const SchemeSetup s = Mode1Setup({{0, 3}, {3, 20}, {23, 2}}, 0 | 7u << 16, kMain);
    SchemeDevices d;
    d.badBlocks[0] = {1};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const auto& m = r.sockets[0].placement;
    // The second copy is the first block's record.
    Bytes want = bbtest::ImagePage(s.image, s.geometry, 7, 1);
    const Bytes first = bbtest::ImagePage(s.image, s.geometry, 0, 1);
    std::copy_n(first.begin(), 128, want.begin());
    for (u32 k = 0; k < 10; ++k)
        mtkref::PutLE32(want.data() + 32 + 4 * k, m[k]);
    mtkref::PutLE32(want.data() + 72, m[22]);
    mtkref::Ver1(want.data(), kMain, 128, false, 0);
    EXPECT_EQ(r.sockets[0].Received(7, 1), want);
}

// Super block in partition 2's first block; the U-Image (last) gets only its record.
TEST(MtkWctMode1Test, SuperBlockSpaceAndListPages) {
    for (bool uImage : {false, true}) {
        std::vector<Part> parts = {{0, 2}, {2, 2}, {4, 2}, {6, 2, 0x02}, {8, 3, 0x09, 5}, {14, 2}};
        if (uImage)
            parts.back().attr = 0x10;
        const SchemeSetup s = Mode1Setup(parts, 20 | 21u << 16, 0);
        SchemeDevices d;
        d.badBlocks[3] = {5, 12};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->Describe();
        auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(s.image, s.geometry, blk, page); };
        for (unsigned k : {0u, 3u}) {
            const auto& m = r.sockets[k].placement;
            Bytes want = image(4, 0);
            std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, want.begin());
            EXPECT_EQ(r.sockets[k].Received(4, 0), want) << k;

            // Space page: slots from partition 3; the U-Image's record at 128.
            want = image(4, 1);
            std::fill(want.begin() + 4, want.begin() + 272, 0);
            mtkref::PutLE32(want.data() + 4, uImage ? 2 : 3);
            std::vector<u32> slots = {m[6], m[7], m[7], m[8], m[10], m[8] + 4};
            if (!uImage)
                slots.insert(slots.end(), {m[14], m[15], m[15]});
            for (u32 f = 0; f < slots.size(); ++f)
                mtkref::PutLE32(want.data() + 8 + 4 * f, slots[f]);
            std::fill(want.begin() + 128, want.begin() + 144, 0xFF);
            if (uImage) {
                mtkref::PutLE32(want.data() + 128, m[14]);
                mtkref::PutLE32(want.data() + 132, m[15]);
            }
            u32 sum = 0;
            for (u32 w = 0; w < 268; w += 4)
                sum += Word(want.data() + w);
            mtkref::PutLE32(want.data() + 268, sum);
            mtkref::Ver1(want.data(), kMain, 128, false, 0);
            EXPECT_EQ(r.sockets[k].Received(4, 1), want) << k << " U-Image " << uImage;

            // List page: records for partitions 2-11, partition 2's without a value; 4's bit 3
            // into record 0.
            want = image(4, 2);
            for (u32 rec = 0; rec < 10; ++rec)
                mtkref::PutLE32(want.data() + 16 * rec + 8, 0);
            mtkref::PutLE32(want.data() + 16 + 8, m[6]);
            mtkref::PutLE32(want.data() + 32 + 8, m[8]);
            if (!uImage)
                mtkref::PutLE32(want.data() + 48 + 8, m[14]);
            mtkref::PutLE32(want.data() + 8, m[8]);
            std::copy_n("RESB", 4, want.begin() + 16 + 12);
            std::copy_n("ENFB", 4, want.begin() + 32 + 12);
            mtkref::PutLE32(want.data() + 160, uImage ? 3 : 4);
            mtkref::Ver1(want.data(), kMain, 128, false, 0);
            EXPECT_EQ(r.sockets[k].Received(4, 2), want) << k << " U-Image " << uImage;
            EXPECT_EQ(r.sockets[k].Received(4, 3), image(4, 3)) << k;
            // Partition 1's first block keeps the image's pages in this mode.
            EXPECT_EQ(r.sockets[k].Received(2, 1), image(2, 1)) << k;
        }
    }
}

// Block tables from partition 4: page 0 with bit 0; with bit 5 page 0 is the image's and
// the entries start in page 1.
TEST(MtkWctMode1Test, BlockTablesFromPartitionFour) {
    for (u32 attr : {0x01u, 0x21u}) {
        const std::vector<Part> parts = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 3, attr}, {11, 2, 0x01}};
        const SchemeSetup s = Mode1Setup(parts, 20 | 21u << 16, 0);
        SchemeDevices d;
        d.badBlocks[2] = {15};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->Describe();
        auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(s.image, s.geometry, blk, page); };
        for (unsigned k : {0u, 2u}) {
            const auto& m = r.sockets[k].placement;
            const u32 tablePage = attr & 0x20 ? 1 : 0;
            for (u32 page = 0; page < 3; ++page) {
                Bytes want = image(8, page);
                if (page == tablePage) {
                    for (u32 e = 0; e < 3; ++e)
                        mtkref::PutLE32(want.data() + 4 * e, m[9 + e]);
                    mtkref::Ver1(want.data(), kMain, 128, false, 0);
                }
                EXPECT_EQ(r.sockets[k].Received(8, page), want)
                    << attr << " socket " << k << " page " << page;
            }
            Bytes want = image(11, 0);
            for (u32 e = 0; e < 2; ++e)
                mtkref::PutLE32(want.data() + 4 * e, m[12 + e]);
            mtkref::Ver1(want.data(), kMain, 128, false, 0);
            EXPECT_EQ(r.sockets[k].Received(11, 0), want) << k;
            // Partitions below 4 carry no table.
            EXPECT_EQ(r.sockets[k].Received(6, 0), image(6, 0)) << k;
        }
    }
}

// On a 16-bit device the record's words come swapped from the image and go back swapped.
TEST(MtkWctMode1Test, X16ExtendedHeader) {
    SchemeSetup s = Mode1Setup(kFour, 3 | 5u << 16, 2000);
    s.geometry.widthBits = 16;
    s.geometry.mainWords = 1024;
    s.geometry.spareWords = 64;
    s.image = bbtest::PatternImage(s.geometry, 12);
    SchemeDevices d;
    d.badBlocks[1] = {4};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    auto swapped = [&](u32 blk, u32 page) {
        Bytes b = bbtest::ImagePage(s.image, s.geometry, blk, page);
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            std::swap(b[i], b[i + 1]);
        return b;
    };
    for (unsigned k : {0u, 1u}) {
        const auto& m = r.sockets[k].placement;
        Bytes p0 = swapped(3, 0), p1 = swapped(3, 1);
        Bytes rec(p0.begin() + 2000, p0.begin() + 2048);
        rec.insert(rec.end(), p1.begin(), p1.begin() + 80);
        for (u32 f = 0; f < 3; ++f)
            mtkref::PutLE32(rec.data() + 32 + 4 * f, m[3 + f]);
        mtkref::PutLE32(rec.data() + 72, m[5]);
        for (u32 blk : {3u, 5u}) {
            Bytes want = swapped(blk, 0);
            std::copy_n(rec.begin(), 48, want.begin() + 2000);
            mtkref::Ver1(want.data(), kMain, 128, false, 0);
            for (size_t i = 0; i + 1 < want.size(); i += 2)
                std::swap(want[i], want[i + 1]);
            EXPECT_EQ(r.sockets[k].Received(blk, 0), want) << k << " " << blk;
            want = swapped(blk, 1);
            std::copy(rec.begin() + 48, rec.end(), want.begin());
            mtkref::Ver1(want.data(), kMain, 128, false, 0);
            for (size_t i = 0; i + 1 < want.size(); i += 2)
                std::swap(want[i], want[i + 1]);
            EXPECT_EQ(r.sockets[k].Received(blk, 1), want) << k << " " << blk;
        }
    }
}

TEST(MtkWctMode1Test, DebugLinesAndRecordMemory) {
    SchemeSetup s = Mode1Setup(kFour, 3 | 5u << 16, 2000);
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.debugLines, Contains("m_ex_header0 = 0x   3"));
    EXPECT_THAT(r.debugLines, Contains("m_ex_header1 = 0x   5"));
    EXPECT_THAT(r.debugLines, Contains("m_ex_addr = 0x 7D0"));
    // Host memory refused at each request: the scheme's own are 553, the four records
    // among them.
    unsigned mine = 0;
    for (const auto& [n, e] : bbtest::InitializeRefusals(s)) {
        if (e.file == "..\\BBMgr_MTK_WCT") {
            EXPECT_EQ(e.code, 553u) << n;
            EXPECT_EQ(e.message, "Malloc is not successful.") << n;
            ++mine;
        }
    }
    // Four maps, four pages, the pattern page, four records.
    EXPECT_EQ(mine, 13u);
}

} // namespace
