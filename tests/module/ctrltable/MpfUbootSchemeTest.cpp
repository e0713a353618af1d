// "Multiple Partition Uboot" on the scheme bench: each socket's main and mirror table in
// page 0 of the last two blocks (entries, signatures, the per-sector parity, the chunk
// order), their other pages blank, the three-byte page check at power-up, the sockets
// failed for their table area, the refused layouts and host memory.
#include "module/partition/PartitionFixtures.h"
#include "support/NfcImxImage.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;
using parttest::Part;

using nfcimx::kUboot;
using nfcimx::UbootSetup;
constexpr u32 kBlocks = 64;

SchemeGeometry Geometry(u32 blocks = kBlocks) {
    return nfcimx::UbootGeometry(blocks);
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The table page as the controller's driver reads it, built from the layout's own
// description: entries and signature in main/spare order, each sector's parity over its
// 512 main bytes and its first 7 spare bytes, then the four 528-byte chunks.
Bytes TablePage(const std::vector<u32>& bad, bool mirror, u32 blocks = kBlocks, u32 pageBytes = 2176) {
    Bytes page(pageBytes, 0xFF);
    for (u32 b : bad)
        if (b < blocks)
            page[b / 4] &= u8(~(3u << (2 * (b % 4))));
    const char* sig = mirror ? "1tbB" : "Bbt0";
    std::memcpy(page.data() + 2048, sig, 4);
    page[2052] = 0x01;
    page[2055] = 0x00;
    for (u32 i = 0; i < 4; ++i) {
        u8 msg[528];
        std::memcpy(msg, page.data() + 512 * i, 512);
        std::memcpy(msg + 512, page.data() + 2048 + 16 * i, 7);
        NfcChunkParity(msg, page.data() + 2048 + 16 * i + 7, false);
    }
    Bytes out = page;
    for (u32 c = 0; c < 4; ++c) {
        std::copy_n(page.begin() + 512 * c, 512, out.begin() + 528 * c);
        std::copy_n(page.begin() + 2048 + 16 * c, 16, out.begin() + 528 * c + 512);
    }
    return out;
}

// Page 0 of a block as a re-programmed device holds it: 0x00 at the given bytes.
Bytes Marked(std::initializer_list<u32> at, u32 pageBytes = 2176) {
    Bytes page(pageBytes, 0xFF);
    for (u32 b : at)
        page[b] = 0x00;
    return page;
}

// Main table in the last block, mirror below it, per socket; the clean socket's parities are
// the ones the driver expects; everything but page 0 of the two blocks is blank.
TEST(MpfUbootTest, TablesInTheLastTwoBlocks) {
    SchemeSetup s = UbootSetup({{0, 9, 6}, {10, 29, 8}});
    SchemeDevices d;
    d.badBlocks = {std::vector<u32>{}, {5, 17}, {1, 40}, {59}};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-5, 10-17, 62-63");
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "socket " << k);
        EXPECT_TRUE(r.sockets[k].active);
        for (u32 blk : {62u, 63u}) {
            const bbtest::SchemePage* p = r.sockets[k].Page(blk, 0);
            ASSERT_TRUE(p) << blk;
            EXPECT_EQ(p->physBlk, blk);
            EXPECT_EQ(p->Whole(), TablePage(d.badBlocks[k], blk == 62)) << blk;
            EXPECT_EQ(r.sockets[k].Received(blk, 1), Bytes(2176, 0xFF)) << blk;
        }
        EXPECT_TRUE(r.sockets[k].writesToBadBlocks.empty());
    }
    EXPECT_EQ(r.sockets[1].Page(5, 0)->physBlk, 6u);
    EXPECT_EQ(r.sockets[1].Page(16, 0)->physBlk, 16u);
    EXPECT_EQ(r.sockets[2].Page(1, 0)->physBlk, 2u);

    const Bytes main = r.sockets[0].Received(63, 0);
    const Bytes mirror = r.sockets[0].Received(62, 0);
    EXPECT_TRUE(std::all_of(main.begin(), main.begin() + 512, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(
        Bytes(main.begin() + 512, main.begin() + 528),
        Bytes({'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    EXPECT_EQ(
        Bytes(mirror.begin() + 512, mirror.begin() + 528),
        Bytes({'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}));
    EXPECT_TRUE(std::all_of(main.begin() + 528, main.end(), [](u8 b) { return b == 0xFF; }));
    // Socket 1: blocks 5 and 17 in bytes 1 and 4; its chunk 0 parity differs from the clean one.
    const Bytes one = r.sockets[1].Received(63, 0);
    EXPECT_EQ(one[1], 0xF3);
    EXPECT_EQ(one[4], 0xF3);
    EXPECT_NE(Bytes(one.begin() + 519, one.begin() + 528), Bytes(main.begin() + 519, main.begin() + 528));
}

// With "bad block detection" on, a block is bad on a socket when its page 0 has all three
// bytes 512, 517 and 2048 away from 0xFF; one or two of them is not enough.
TEST(MpfUbootTest, PageCheckFindsBlocksWithAllThreeBytes) {
    SchemeSetup s = nfcimx::UbootPageCheckSetup();
    SchemeDevices d;
    d.present = 0x3;
    d.pages[0][{3, 0}] = Marked({512, 517, 2048});
    d.pages[0][{4, 0}] = Marked({2048});
    d.pages[0][{6, 0}] = Marked({512, 517});
    d.pages[0][{7, 1}] = Marked({512, 517, 2048}); // page 1 is not checked
    d.pages[1][{12, 0}] = Marked({512, 517, 2048});
    d.pages[1][{20, 0}] = Bytes(2176, 0x5A);
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{3}));
    EXPECT_EQ(r.sockets[1].listed, (std::vector<u32>{12, 20}));
    EXPECT_EQ(r.sockets[0].Received(63, 0), TablePage({3}, false));
    EXPECT_EQ(r.sockets[1].Received(62, 0), TablePage({12, 20}, true));
    EXPECT_EQ(r.sockets[1].Page(12, 0)->physBlk, 13u);
}

// A bad block among the last four fails its socket with the bad-block check (the line names
// the socket index); one below them does not. A data block its bad blocks push onto a
// table block fails the socket too.
TEST(MpfUbootTest, SocketsFailedForTheirTableArea) {
    struct Case {
        std::vector<Part> parts;
        std::vector<u32> bad;
        const char* line;
        AlgorithmTypes::DEV_OP_E op;
        u16 value;
        // A partition whose data reach the table blocks fails every socket: socket 0 is
        // left out then.
        u8 present = 0x5;
    };
    const Case cases[] = {
        {{{0, 9, 6}},
         {61},
         "Device failed due to bad block in table area: skt:2 blkNum:61",
         AlgorithmTypes::BBCHECK,
         0},
        {{{0, 9, 6}},
         {60, 63},
         "Device failed due to bad block in table area: skt:2 blkNum:60",
         AlgorithmTypes::BBCHECK,
         0},
        {{{0, 9, 6}}, {59}, nullptr, AlgorithmTypes::READ, 0},
        {{{0, 9, 6}, {40, 63, 22}},
         {45},
         "Data block 61 overlaps BBT block 62 on SKT 2 \n",
         AlgorithmTypes::READ,
         1},
        {{{0, 9, 6}, {40, 63, 23}},
         {},
         "Data block 62 overlaps BBT block 62 on SKT 2 \n",
         AlgorithmTypes::READ,
         1,
         0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "no failure");
        SchemeDevices d;
        d.present = c.present;
        d.badBlocks[2] = c.bad;
        const SchemeRunResult r = SchemeHarness::RunProgram(UbootSetup(c.parts), d);
        ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
        EXPECT_EQ(r.sockets[0].active, (c.present & 1) != 0);
        if (!c.line) {
            EXPECT_TRUE(r.misCompares.empty());
            EXPECT_TRUE(r.sockets[2].active);
            continue;
        }
        EXPECT_TRUE(Has(r.eventLog, c.line));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, c.op);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x4);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, c.value);
        EXPECT_FALSE(r.sockets[2].active);
    }
}

TEST(MpfUbootTest, RefusedLayouts) {
    struct Case {
        SchemeGeometry g;
        const char* message;
    };
    SchemeGeometry x16 = Geometry();
    x16.widthBits = 16;
    x16.mainWords = 1024;
    x16.spareWords = 64;
    SchemeGeometry small = Geometry();
    small.mainWords = 512;
    small.spareWords = 16;
    SchemeGeometry shortSpare = Geometry();
    shortSpare.spareWords = 32;
    SchemeGeometry big = Geometry(8196);
    big.pagesPerBlock = 1;
    const Case cases[] = {
        {x16, "Page Size is not supported"},
        {small, "Page Size is not supported"},
        {shortSpare, "Page Size is not supported"},
        {big, "Bad block manager does not support creating tables larger than 1 page."},
    };
    for (const Case& c : cases) {
        SchemeSetup s = UbootSetup({{0, 9, 6}}, c.g);
        s.image.clear();
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize()) << c.message;
        ASSERT_TRUE(h.Result().error) << c.message;
        EXPECT_EQ(h.Result().error->code, 553u);
        EXPECT_EQ(h.Result().error->message, c.message);
        h.Finish();
    }
    // 8192 blocks still fit one page of entries.
    SchemeSetup s = UbootSetup({{0, 9, 6}}, Geometry(8192));
    s.image.clear();
    s.geometry.pagesPerBlock = 1;
    SchemeHarness h(s);
    EXPECT_TRUE(h.Initialize());
    h.Finish();
}

// Every host request refused in turn: a 553 report each time, and what was taken before it
// goes back (the harness checks the memory at the end).
TEST(MpfUbootTest, RefusedHostMemory) {
    SchemeSetup s = UbootSetup({{0, 9, 6}});
    int refused = 0;
    for (const auto& [n, e] : bbtest::InitializeRefusals(s)) {
        EXPECT_EQ(e.code, 553u) << n;
        // The engine's own requests are refused along the way with texts of its own.
        if (e.file == "..\\BBMgr_MPF_Uboot") {
            EXPECT_TRUE(e.message == "Malloc is not successful." || e.message == "Not Enough Available memory.")
                << n << e.message;
            ++refused;
        }
    }
    // The blank page, four table pages, two compare arrays and the map.
    EXPECT_EQ(refused, 8);
}

} // namespace
