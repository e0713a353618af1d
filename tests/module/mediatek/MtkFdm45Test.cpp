// The FDM 4.5 scheme on the scheme bench, four pages a block: the FOTA placement of
// reserved partitions, the super block's header, table and list pages, the file-transfer
// style with its 32-bit count and RESB marks, the Ver2 spare codes, and the layouts and
// placements the scheme refuses or fails a socket for.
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
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

constexpr u32 kNone = 0xFFFFFFFF;

struct Part {
    u32 start = kNone, size = 0, codeFlag = 1, mrFlag = 0, maxBlocks = 0;
};

// Partitions as given, the rest unused code partitions; an image of `imageBlocks` pattern
// blocks whose block slotBlock holds the slots 0 .. slots - 1.
SchemeSetup Fdm45Setup(const std::vector<Part>& parts, u32 feature, u32 version, u32 imageBlocks,
                       u32 slotBlock, u32 slots) {
    SchemeSetup s;
    s.uniqueId = 157;
    s.geometry.blocks = 300;
    s.geometry.pagesPerBlock = 4;
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    for (u32 n = 0; n < 16; ++n) {
        const Part p = n < parts.size() ? parts[n] : Part{};
        const std::string name = "MTK Partition " + std::to_string(n + 1);
        s.values[name + " Start"] = p.start;
        s.values[name + " Size"] = p.size;
        s.values[name + " CodeFlag"] = p.codeFlag;
        s.values[name + " MRFlag"] = p.mrFlag;
        s.values[name + " Max blocks"] = p.maxBlocks;
    }
    s.values["Version"] = version;
    s.values["Feature set"] = feature;
    for (u32 l = 0; l < slots; ++l)
        mtkref::PutLE32(s.image.data() + slotBlock * s.geometry.BlockBytes() + 4 * l, l);
    return s;
}

// Indices 0-3 code partitions: 1 at 5/5 with ENFB, 2 at 10/4 with 8 reserved blocks and
// a block table, 3 at 14/2 marked RESB; the file system from 24, three blocks.
constexpr u32 kFs = 24, kL = 3, kTable = kFs + kL, kSlot = kTable + 1;
SchemeSetup Fota(u32 version = 1) {
    return Fdm45Setup({{0, 5}, {5, 5, 1, 1}, {10, 4, 1, 1, 8}, {14, 2, 1, 2}, {kFs, 256, 0, 0, kL}}, 0,
                      version, kSlot + 1, kSlot, kL);
}

void Spare(Bytes& page, u32 version, bool table = false, u32 value = 0) {
    if (version == 2)
        mtkref::Ver2(page.data(), 2048, table);
    else
        mtkref::Ver1(page.data(), 2048, 128, table, value);
}

std::vector<u32> Slice(const std::vector<u32>& v, u32 from, u32 to) {
    return std::vector<u32>(v.begin() + from, v.begin() + to);
}

TEST(MtkFdm45Test, FotaPlacementFromReservations) {
    SchemeDevices d;
    // 1: the block index 3's reservation starts on is bad; 2: a bad block in the skip run
    // moves index 2's cursor; 3: a bad block inside index 2's reservation.
    d.badBlocks = {{{}, {18}, {3}, {12}}};
    const SchemeRunResult r = SchemeHarness::Run(Fota(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    struct Case {
        unsigned socket;
        std::vector<u32> skipRun, index2, index3;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13}, {18, 19}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13}, {19, 20}},
        {2, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}, {11, 12, 13, 14}, {19, 20}},
        {3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 13, 14}, {18, 19}},
    };
    for (const Case& c : cases) {
        const auto& m = r.sockets[c.socket].placement;
        EXPECT_EQ(Slice(m, 0, 10), c.skipRun) << c.socket;
        EXPECT_EQ(Slice(m, 10, 14), c.index2) << c.socket;
        EXPECT_EQ(Slice(m, 14, 16), c.index3) << c.socket;
        EXPECT_EQ(m[kTable], kFs) << c.socket; // the region's table block
    }
    // The gap after index 3 is not programmed; the partitions' first blocks are.
    EXPECT_TRUE(r.programSelection[5] && r.programSelection[10] && r.programSelection[14]);
    EXPECT_FALSE(r.programSelection[16] || r.programSelection[23] || r.programSelection[kSlot]);
    // No debug lines of the placement.
    for (const std::string& line : r.debugLines)
        EXPECT_EQ(line.find("m_BadBlksInRegion"), std::string::npos) << line;
}

// The image's blocks between the reserved partitions belong to none: not programmed, so
// none can land on a block of the partition after them.
TEST(MtkFdm45Test, FotaGapsBetweenPartitionsAreNotProgrammed) {
    const SchemeSetup s =
        Fdm45Setup({{0, 5}, {5, 4, 1, 0, 6}, {10, 3, 1, 0, 8}, {14, 2}, {kFs, 256, 0, 0, kL}}, 0, 1,
                   kSlot + 1, kSlot, kL);
    SchemeDevices d;
    d.badBlocks[0] = {6};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 b : {9u, 13u, 16u})
        EXPECT_FALSE(r.programSelection[b]) << b;
    for (u32 b : {5u, 8u, 10u, 12u, 14u, 15u})
        EXPECT_TRUE(r.programSelection[b]) << b;
    // Index 1 (5, 7, 8, 9 on socket 0) inside its six blocks; index 2 from 5 + 6, index 3
    // from 11 + 8.
    EXPECT_EQ(Slice(r.sockets[0].placement, 5, 9), (std::vector<u32>{5, 7, 8, 9}));
    EXPECT_EQ(Slice(r.sockets[0].placement, 10, 13), (std::vector<u32>{11, 12, 13}));
    EXPECT_EQ(Slice(r.sockets[0].placement, 14, 16), (std::vector<u32>{19, 20}));
    EXPECT_EQ(Slice(r.sockets[1].placement, 10, 13), (std::vector<u32>{11, 12, 13}));
    for (unsigned k = 0; k < 4; ++k)
        for (const auto& page : r.sockets[k].pages)
            EXPECT_NE(page.logBlk, 13u) << k;
}

// The super block in index 1's first block, the block table of index 2, the boot header;
// every generated page with Ver1 or, with "Version" 2, Ver2 codes.
TEST(MtkFdm45Test, FotaSuperBlockPages) {
    for (u32 version : {1u, 2u}) {
        const SchemeSetup s = Fota(version);
        SchemeDevices d;
        d.badBlocks = {{{}, {18}, {3}, {12}}};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->Describe();
        const auto& g = s.geometry;
        for (unsigned k = 0; k < 4; ++k) {
            const auto& m = r.sockets[k].placement;
            // Page 0: the header text, the image's spare untouched.
            Bytes want = bbtest::ImagePage(s.image, g, 5, 0);
            std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, want.begin());
            EXPECT_EQ(r.sockets[k].Received(5, 0), want) << version << " " << k;
            // Page 1: count 2, records for indices 2 and 3, zeros, 0xFF, the sum.
            want = bbtest::ImagePage(s.image, g, 5, 1);
            mtkref::PutLE32(want.data() + 4, 2);
            const u32 records[2][3] = {{m[10], m[13], m[10] + 7}, {m[14], m[15], m[15]}};
            for (u32 j = 2; j < 16; ++j)
                for (u32 f = 0; f < 3; ++f)
                    mtkref::PutLE32(want.data() + (j < 12 ? 8 + 12 * (j - 2) : 144 + 12 * (j - 12)) + 4 * f,
                                    j < 4 ? records[j - 2][f] : 0);
            std::fill(want.begin() + 128, want.begin() + 144, 0xFF);
            std::fill(want.begin() + 192, want.begin() + 268, 0);
            u32 sum = 0;
            for (u32 w = 0; w < 268; w += 4)
                sum += want[w] | (want[w + 1] << 8) | (want[w + 2] << 16) | (u32(want[w + 3]) << 24);
            mtkref::PutLE32(want.data() + 268, sum);
            Spare(want, version);
            EXPECT_EQ(r.sockets[k].Received(5, 1), want) << version << " " << k;
            // Page 2: indices 2-11 from byte 8, ENFB for 2, RESB for 3, count 2 at 88-91.
            want = bbtest::ImagePage(s.image, g, 5, 2);
            for (u32 n = 4; n < 12; ++n)
                mtkref::PutLE32(want.data() + 8 + 8 * (n - 2), 0);
            mtkref::PutLE32(want.data() + 8, m[10]);
            mtkref::PutLE32(want.data() + 16, m[14]);
            std::copy_n("ENFB", 4, want.begin() + 12);
            std::copy_n("RESB", 4, want.begin() + 20);
            mtkref::PutLE32(want.data() + 88, 2);
            Spare(want, version);
            EXPECT_EQ(r.sockets[k].Received(5, 2), want) << version << " " << k;
            // Page 3 of that block: index 1 has ENFB, but its table entries all lie in page 0.
            EXPECT_EQ(r.sockets[k].Received(5, 3), bbtest::ImagePage(s.image, g, 5, 3)) << k;
            // Index 2's block table: logical 11-14 (the last one index 3's first block).
            want = bbtest::ImagePage(s.image, g, 10, 0);
            for (u32 e = 0; e < 4; ++e)
                mtkref::PutLE32(want.data() + 4 * e, m[11 + e]);
            Spare(want, version);
            EXPECT_EQ(r.sockets[k].Received(10, 0), want) << version << " " << k;
            // RESB: no block table for index 3.
            EXPECT_EQ(r.sockets[k].Received(14, 0), bbtest::ImagePage(s.image, g, 14, 0)) << k;
            // Boot header: logical 1-4 below index 0's size 5.
            want = bbtest::ImagePage(s.image, g, 0, 0);
            for (u32 c = 0; c < 512; c += 64)
                for (u32 j = 0; j < 6; ++j) {
                    const u32 v = j < 4 ? m[j + 1] : 0;
                    want[c + 50 + 2 * j] = u8(v);
                    want[c + 51 + 2 * j] = u8(v >> 8);
                }
            Spare(want, version);
            EXPECT_EQ(r.sockets[k].Received(0, 0), want) << version << " " << k;
            // The region table page: the value in the main area; Ver2 carries no value.
            want = bbtest::ImagePage(s.image, g, kTable, 0);
            mtkref::PutLE32(want.data() + 64, 12);
            mtkref::PutLE32(want.data() + 320, 12);
            Spare(want, version, true, 12);
            EXPECT_EQ(r.sockets[k].Received(kTable, 0), want) << version << " " << k;
        }
    }
}

// Three code partitions and no reservation: one skip run; one record in the table.
TEST(MtkFdm45Test, FotaTableWithThreeCodePartitions) {
    const SchemeSetup s = Fdm45Setup({{0, 2}, {2, 2}, {4, 3}, {8, 256, 0, 0, 1}}, 2, 0, 11, 10, 1);
    SchemeDevices d;
    d.badBlocks[0] = {1};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const auto& m = r.sockets[0].placement;
    EXPECT_EQ(Slice(m, 0, 7), (std::vector<u32>{0, 2, 3, 4, 5, 6, 7}));
    Bytes want = bbtest::ImagePage(s.image, s.geometry, 2, 1);
    mtkref::PutLE32(want.data() + 4, 1);
    for (u32 j = 2; j < 16; ++j)
        for (u32 f = 0; f < 3; ++f)
            mtkref::PutLE32(want.data() + (j < 12 ? 8 + 12 * (j - 2) : 144 + 12 * (j - 12)) + 4 * f,
                            j == 2 ? (f == 0 ? 5u : 7u) : 0u);
    std::fill(want.begin() + 128, want.begin() + 144, 0xFF);
    std::fill(want.begin() + 192, want.begin() + 268, 0);
    u32 sum = 0;
    for (u32 w = 0; w < 268; w += 4)
        sum += want[w] | (want[w + 1] << 8) | (want[w + 2] << 16) | (u32(want[w + 3]) << 24);
    mtkref::PutLE32(want.data() + 268, sum);
    mtkref::Ver1(want.data(), 2048, 128, false, 0);
    EXPECT_EQ(r.sockets[0].Received(2, 1), want);
}

// Feature bit 0 set: the file-transfer placement, the list in partition 2's last page
// with ENFB/RESB marks and a 32-bit count.
TEST(MtkFdm45Test, FileTransferStyleList) {
    const SchemeSetup s =
        Fdm45Setup({{0, 4}, {4, 2, 1, 1}, {6, 2, 1, 2}, {8, 2, 1, 1}, {12, 256, 0, 0, 2}}, 1, 1, 16, 15, 2);
    SchemeDevices d;
    d.badBlocks[2] = {5};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (unsigned k : {0u, 2u}) {
        const auto& m = r.sockets[k].placement;
        Bytes want = bbtest::ImagePage(s.image, s.geometry, 4, 3);
        for (u32 n = 1; n <= 10; ++n)
            mtkref::PutLE32(want.data() + 8 + 8 * (n - 1), n < 4 ? m[4 + 2 * (n - 1)] : 0);
        std::copy_n("ENFB", 4, want.begin() + 12);
        std::copy_n("RESB", 4, want.begin() + 20);
        std::copy_n("ENFB", 4, want.begin() + 28);
        mtkref::PutLE32(want.data() + 88, 3);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[k].Received(4, 3), want) << k;
        // Partitions 1 and 3 (ENFB, code) carry block tables; the RESB one does not.
        EXPECT_NE(r.sockets[k].Received(8, 0), bbtest::ImagePage(s.image, s.geometry, 8, 0)) << k;
        EXPECT_EQ(r.sockets[k].Received(6, 0), bbtest::ImagePage(s.image, s.geometry, 6, 0)) << k;
    }
    EXPECT_EQ(Slice(r.sockets[2].placement, 4, 10), (std::vector<u32>{4, 6, 7, 8, 9, 10}));
}

// Bad blocks inside a reservation push a partition past it, and a partition may not run
// off the device: the socket fails, the others go on.
TEST(MtkFdm45Test, PartitionOverrunningItsReservationFailsTheSocket) {
    SchemeDevices d;
    d.badBlocks[1] = {11, 12, 13, 14, 15};     // index 2 on 10, 16, 17, 18: 9 blocks of 8
    d.badBlocks[2] = {11, 12, 13, 14, 16, 17}; // 10, 15, 18, 19 (two blocks past) too
    const SchemeRunResult r = SchemeHarness::Run(Fota(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Partition 3 overruns its reserved blocks on DUT3 \n"));
    EXPECT_THAT(r.eventLog, Contains("Partition 3 overruns its reserved blocks on DUT2 \n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask | r.misCompares[1].socketMask, 0x06);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_TRUE(r.sockets[0].active && r.sockets[3].active);
    EXPECT_FALSE(r.sockets[1].active || r.sockets[2].active);

    // A cursor past the reservation that reaches the file-system area fails the socket as
    // the skip run does.
    SchemeDevices fs;
    fs.badBlocks[3] = {18, 19, 20, 21, 22};
    const SchemeRunResult f = SchemeHarness::Run(Fota(), fs);
    ASSERT_FALSE(f.error) << f.error->Describe();
    EXPECT_THAT(f.eventLog, Contains("Code block 15 skips onto block 24 in the FS area, on DUT1 \n"));
    ASSERT_EQ(f.misCompares.size(), 1u);
    EXPECT_EQ(f.misCompares[0].socketMask, 0x08);
}

struct Refusal {
    const char* name;
    SchemeSetup setup;
    u16 line;
    const char* message;
};

TEST(MtkFdm45Test, LayoutsRefused) {
    std::vector<Refusal> cases = {
        {"start beyond the device", Fdm45Setup({{0, 4}, {301, 0}}, 1, 1, 4, 0, 0), 393,
         "Partition Address exceeds device size."},
        {"one code partition in FOTA style", Fdm45Setup({{0, 4}, {8, 256, 0, 0, 1}}, 0, 1, 11, 10, 1), 0,
         "FOTA partition layout is not supported."},
        {"no file system in FOTA style", Fdm45Setup({{0, 4}, {4, 2}, {kNone, 0, 0}}, 0, 1, 8, 0, 0), 0,
         "FOTA partition layout is not supported."},
        {"code partition after the reserved ones",
         Fdm45Setup({{0, 2}, {2, 2}, {4, 2, 1, 0, 4}, {8, 2, 2}, {12, 256, 0, 0, 1}}, 0, 1, 15, 14, 1), 0,
         "FOTA partition layout is not supported."},
        {"reserved partitions out of order",
         Fdm45Setup({{0, 2}, {6, 2}, {4, 2, 1, 0, 4}, {12, 256, 0, 0, 1}}, 0, 1, 15, 14, 1), 0,
         "FOTA partition layout is not supported."},
    };
    for (Refusal& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(c.setup, SchemeDevices{});
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, 553u) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_FDM45") << c.name;
        if (c.line) {
            EXPECT_EQ(r.error->line, c.line) << c.name;
        }
    }
    // Missing parameters in their order: a partition's five, then "Version", "Feature set".
    struct Missing {
        const char* name;
        u16 line;
    } missing[] = {{"MTK Partition 3 Start", 386},
                   {"MTK Partition 3 Size", 387},
                   {"MTK Partition 3 CodeFlag", 388},
                   {"MTK Partition 3 MRFlag", 389},
                   {"MTK Partition 16 Max blocks", 390},
                   {"Version", 0},
                   {"Feature set", 0}};
    for (const Missing& m : missing) {
        SchemeSetup s = Fota();
        s.values.erase(m.name);
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_TRUE(r.error) << m.name;
        EXPECT_EQ(r.error->code, 553u) << m.name;
        EXPECT_EQ(r.error->message, std::string("Missing parameter: ") + m.name);
        if (m.line) {
            EXPECT_EQ(r.error->line, m.line) << m.name;
        }
    }
}

} // namespace
