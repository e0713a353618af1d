// "Skip_MX51" (177) on 4096 + 224-byte pages and "Skip_iMX51_2Kpage" (197) on the scheme
// bench: selections, placements, the boot control block copies and the "BADT" page of 177,
// the two-bit table pages of 197, and the refusals and socket failures of both.
#include "module/skip/SkipFixtures.h"
#include "support/Mx51Image.h"
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "badblock/codes/BootTableCodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using skiptest::Geometry;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

// ---- 197 ----------------------------------------------------------------------------

constexpr u32 kImx51 = 197;

// Start, end and length are byte values, and the end is inclusive: with 2048-byte blocks, 16 *
// 2048 - 1 is the last byte of block 15. The keys must match the scheme's parameter names letter
// for letter.
std::map<std::string, u32> OnePartition(u32 start, u32 end, u32 length) {
    return {{"SMP Partition Number", 1},
            {"SMP Partition 1 Start", start},
            {"SMP Partition 1 End", end},
            {"SMP Partition 1 Length", length}};
}

// The whole device with one page a block (block data 2048 bytes).
SchemeSetup Imx51Setup(std::map<std::string, u32> values, u32 imageBlocks = 2048) {
    return skiptest::MakeSetup(kImx51, Geometry(2048, 1, 40), imageBlocks, std::move(values));
}

// Builds the expected table page. Each block owns two bits, lowest pair first, so a byte covers
// four blocks and 2048 blocks fill bytes 0 to 511 exactly. A good block keeps 11, a bad one
// becomes 00: block 5 clears 0x0C in byte 1.
Bytes ImxTable(const std::vector<u32>& bad, bool main) {
    Bytes p(2176, 0xFF);
    for (u32 b : bad)
        p[b / 4] = u8(p[b / 4] & ~(3u << (2 * (b % 4))));
    // The two copies carry different signatures directly behind the entries, which tells the main
    // table from its mirror.
    std::memcpy(p.data() + 512, main ? "Bbt0" : "1tbB", 4);
    p[516] = 0x01;
    // The code goes in last because it is computed from the finished page; entries changed
    // afterwards would no longer match bytes 520 to 527.
    ECC_Skip_iMX51_8BYTE(p.data(), p.data() + 520);
    return p;
}

TEST(Imx51TwoKTest, SelectionByBytePartitions) {
    // With 64 pages a block holds 128 KiB, so the length of 1 MiB selects blocks 0 to 7, although
    // the partition itself reaches to block 31. Blocks 2046 and 2047 join the selection for the
    // two table copies.
    SchemeSetup s = skiptest::MakeSetup(kImx51, Geometry(2048, 64, 40), 1,
                                        OnePartition(0, 4 * 1024 * 1024 - 1, 1024 * 1024));
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    const auto& sel = h.Result().programSelection;
    for (u32 b = 0; b < 2048; ++b)
        ASSERT_EQ(sel[b], b < 8 || b >= 2046) << b;
}

TEST(Imx51TwoKTest, TablePagesPerSocket) {
    const SchemeSetup s = Imx51Setup(OnePartition(0, 16 * 2048 - 1, 10 * 2048));
    SchemeDevices d;
    // Indexed by socket: 0 and 3 have no bad blocks, 1 has three next to each other and 2 has two
    // far apart.
    d.badBlocks = {{{}, {5, 6, 7}, {2, 100}, {}}};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize() && h.PowerUp(d) && h.Translate() && h.Erase() && h.Program());
    const SchemeRunResult& r = h.Result();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2048u);
    for (u32 sk = 0; sk < 4; ++sk) {
        SCOPED_TRACE(sk);
        const auto& so = r.sockets[sk];
        // 2007 is the last placed data block, 2048 less the 40 spare blocks less one. Each bad
        // block below moves it up by one, to 2010 on socket 1 and 2009 on socket 2.
        EXPECT_EQ(so.placement[2007], sk == 1 || sk == 2 ? 2007u + u32(d.badBlocks[sk].size()) : 2007u);
        // Logical blocks 2008 to 2045 have no place of their own and read 0xFFFFFFFF; they are the
        // room that shifted data moves into. The two table blocks above them stay where they are.
        EXPECT_EQ(so.placement[2008], 0xFFFFFFFFu);
        EXPECT_EQ(so.placement[2045], 0xFFFFFFFFu);
        EXPECT_EQ(so.placement[2046], 2046u);
        EXPECT_EQ(so.placement[2047], 2047u);
        ASSERT_TRUE(so.Page(2046, 0) && so.Page(2047, 0));
        // Both copies list the same bad blocks; the mirror lies in block 2046 and the main table
        // in 2047.
        EXPECT_EQ(so.Page(2046, 0)->Whole(), ImxTable(d.badBlocks[sk], false));
        EXPECT_EQ(so.Page(2047, 0)->Whole(), ImxTable(d.badBlocks[sk], true));
        // The length is ten blocks, 0 to 9, so block 10 gets no data even though the partition
        // goes on to block 15.
        EXPECT_EQ(so.Page(10, 0), nullptr);
    }
    // Byte 1 covers blocks 4 to 7. With 5, 6 and 7 bad only the lowest pair stays set: 0xFF less
    // 0x0C, 0x30 and 0xC0 is 0x03.
    EXPECT_EQ(r.sockets[1].Page(2047, 0)->main[1], 0x03);
    // A clean socket's page: all entries 11, the code of that page.
    const Bytes clean = r.sockets[0].Page(2047, 0)->Whole();
    // Bytes 520 to 525 and 527 are compared with themselves, so this pins the signature, the 0x01
    // behind it, the 0xFF fill and byte 526. The code's values are covered by the comparison with
    // ImxTable above.
    EXPECT_EQ(Bytes(clean.begin() + 512, clean.begin() + 528),
              (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF, clean[520], clean[521], clean[522],
                     clean[523], clean[524], clean[525], 0xFF, clean[527]}));
    EXPECT_EQ(clean[527] & 0x0F, 0x0F);

    // A second device set in the same job: socket index 1 now clean.
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}) && h.Erase() && h.Program());
    // The second run starts at PowerUp without a new Translate. This byte was 0x03 for the first
    // set, so entries kept from that set would show here.
    EXPECT_EQ(h.Result().sockets[1].Page(2047, 0)->main[1], 0xFF);
    h.Finish();
}

TEST(Imx51TwoKTest, TableBlocksCheckedAtPowerUp) {
    // Blocks 0-2007 programmed: 39 bad blocks below push logical 2007 onto block 2046.
    const SchemeSetup s = Imx51Setup(OnePartition(0, 2008 * 2048 - 1, 2008 * 2048), 2048);
    SchemeDevices d;
    d.badBlocks[0] = skiptest::Range(1, 39);
    d.badBlocks[2] = {2047};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize() && h.PowerUp(d));
    const SchemeRunResult& r = h.Result();
    // Log lines number the sockets backwards: index 0 is SKT 4 and index 2 is SKT 2. The socket
    // masks below use the index itself, bit 0 and bit 2.
    EXPECT_THAT(r.eventLog, Contains("Data block 2007 overlaps BBT block 2046 on SKT 4 \n"));
    EXPECT_THAT(r.eventLog, Contains("BBT block 2047 is bad on SKT 2 \n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[1].socketMask, 0x04);
    EXPECT_EQ(r.misCompares[1].op, AlgorithmTypes::READ);
}

TEST(Imx51TwoKTest, Refusals) {
    struct Case {
        std::map<std::string, u32> values;
        u32 code;
        const char* message;
    };
    auto two = OnePartition(0, 2048 * 8 - 1, 2048);
    two["SMP Partition Number"] = 17;
    // The third partition fits the device, but its data of 2009 blocks is one more than the 2008
    // available, and that gives the same message as an end past the last block. In the last case
    // the first absent key is the one named.
    const Case cases[] = {
        {two, 553, "Invalid setting for \"SMP Partition Number\""},
        {OnePartition(0, 2049 * 2048 - 1, 2048), 553, "Partition End Address exceeds device size."},
        {OnePartition(0, 2048 * 2048 - 1, 2009 * 2048), 553, "Partition End Address exceeds device size."},
        {{{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 0}},
         553,
         "Missing parameter: SMP Partition 1 End"},
    };
    for (const Case& c : cases) {
        SchemeHarness h(Imx51Setup(c.values, 1));
        EXPECT_FALSE(h.Initialize()) << c.message;
        ASSERT_TRUE(h.Result().error);
        EXPECT_EQ(h.Result().error->code, c.code);
        EXPECT_EQ(h.Result().error->message, c.message);
    }
    // A wrong page size is refused with code 40 and no message; the reason appears only among the
    // debug lines.
    SchemeGeometry g = Geometry(64, 1, 8, 224);
    g.mainWords = 4096;
    SchemeHarness h(skiptest::MakeSetup(kImx51, g, 1, OnePartition(0, 4096 - 1, 4096)));
    EXPECT_FALSE(h.Initialize());
    EXPECT_EQ(h.Result().error->code, 40u);
    EXPECT_FALSE(h.Result().error->hasMessage);
    EXPECT_THAT(h.Result().debugLines,
                Contains("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size."));
}

// ---- 177 ----------------------------------------------------------------------------

using mx51::kMx51;
using mx51::kPage;
using mx51::Mx51Geometry;
using mx51::Mx51Setup;
using mx51::PutControlBlock;
using mx51::Raw;

TEST(Mx51Test, SelectionOfTheWholeDevice) {
    SchemeGeometry g = Mx51Geometry(2048, 40);
    SchemeSetup s;
    s.uniqueId = kMx51;
    s.geometry = g;
    // 2045 blocks make the image end with block 2044, the first of the four top blocks that hold
    // the control block copies.
    s.image.assign(std::size_t(2045) * g.BlockBytes(), 0xFF);
    PutControlBlock(s.image, g);
    // Both 2044 and 2045 are deselected by the host, yet only 2044 stays out of the final
    // selection; the scheme selects 2045 to 2047 regardless.
    s.configureHost = [](sim::Host& host) {
        host.SectorSelectSet(SELECT_MAP_PROGRAM, 2044, false);
        host.SectorSelectSet(SELECT_MAP_PROGRAM, 2045, false);
        host.SectorSelectCommit();
    };
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    const auto& sel = h.Result().programSelection;
    // 2004 is 2048 less the 40 spare blocks less the four copies; the range up to it is selected
    // as data.
    for (u32 b = 0; b < 2048; ++b)
        ASSERT_EQ(sel[b], b <= 2004 || b >= 2045) << b;
    EXPECT_THAT(h.Result().debugLines, Contains("page pattern: 4096 + 224"));
}

TEST(Mx51Test, ControlBlockCopiesAndTablePage) {
    const SchemeSetup s = Mx51Setup();
    SchemeDevices d;
    d.badBlocks = {{{}, {3, 63}, {11, 61, 62}, {}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    // The four copies take the highest good blocks of each socket, kept in ascending order. On
    // socket 2, blocks 61 and 62 are bad, so the copies lie in 58, 59, 60 and 63.
    const u32 top[4][4] = {{60, 61, 62, 63}, {59, 60, 61, 62}, {58, 59, 60, 63}, {60, 61, 62, 63}};
    const Bytes image0 = bbtest::ImagePage(s.image, s.geometry, 60, 0);
    for (u32 sk = 0; sk < 4; ++sk) {
        SCOPED_TRACE(sk);
        const auto& so = r.sockets[sk];
        const auto& bad = d.badBlocks[sk];
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(so.placement[60 + k], top[sk][k]);
        // Page 0 of the control block: the fields, entries 0 and 1 patched, two sector codes.
        Bytes want = image0;
        const u8 boot[4] = {0x02, 0x00, 0x00, 0xCB};
        std::memcpy(want.data() + 40, boot, 4);
        // The two 52s are unrelated: the first is a byte offset in the page, the second the
        // logical block whose physical place is stored there.
        StoreLE32(want.data() + 52, so.placement[52]);
        StoreLE32(want.data() + 56, 1);
        StoreLE32(want.data() + 60, 1);
        StoreLE32(want.data() + 68, u32(bad.size()));
        // Entries start at offset 96 and are 48 bytes apart, with the block number 8 bytes in, so
        // entries 0 and 1 have theirs at 104 and 152. They name logical blocks 10 and 12 in the
        // image and must name each socket's physical blocks on the device.
        StoreLE32(want.data() + Raw(96 + 8), so.placement[10]);
        StoreLE32(want.data() + Raw(96 + 48 + 8), so.placement[12]);
        // The codes follow all patches, since they are computed from the patched bytes. A sector
        // is 524 bytes plus 14 of code, which puts the second one at 538.
        ECC_Skip_MX51_14BYTE(want.data(), want.data() + 524);
        ECC_Skip_MX51_14BYTE(want.data() + 538, want.data() + 538 + 524);
        ASSERT_TRUE(so.Page(60, 0));
        EXPECT_EQ(so.Page(60, 0)->Whole(), want);
        // Only page 0 of the control block is patched; page 3 must arrive exactly as the image has
        // it.
        EXPECT_EQ(so.Page(60, 3)->Whole(), bbtest::ImagePage(s.image, s.geometry, 60, 3));
        // The table page: the socket's list over the image's page.
        Bytes table = bbtest::ImagePage(s.image, s.geometry, 12, 0);
        // A socket without bad blocks keeps the image's page untouched, code included. Otherwise
        // the count goes to offset 4, the block numbers follow from offset 8, and the code is
        // renewed.
        if (!bad.empty()) {
            StoreLE32(table.data() + 4, u32(bad.size()));
            for (std::size_t e = 0; e < bad.size(); ++e)
                StoreLE32(table.data() + 8 + 4 * e, bad[e]);
            ECC_Skip_MX51_14BYTE(table.data(), table.data() + 524);
        }
        EXPECT_EQ(so.Page(12, 0)->Whole(), table);
    }
    // Bad block 11 lies between the two: block 10 stays in place while 12 moves to 13, the values
    // patched into entries 0 and 1 above.
    EXPECT_EQ(r.sockets[2].placement[10], 10u);
    EXPECT_EQ(r.sockets[2].placement[12], 13u);
}

TEST(Mx51Test, SocketFailures) {
    SchemeSetup s = Mx51Setup();
    // Overwrites the start of the table page in the image, which all sockets share. The log line
    // is expected for SKT1, index 3, which has a bad block to list.
    std::memcpy(s.image.data() + 12 * s.geometry.BlockBytes(), "BAD!", 4);
    SchemeDevices d;
    d.badBlocks[0] = skiptest::Range(1, 8); // logical 52 lands on block 60
    d.badBlocks[3] = {30};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Data block 52 overlaps BBT block 60 on SKT 4 \n"));
    EXPECT_THAT(r.eventLog, Contains("BBT Signature is not correct in SKT1"));
    ASSERT_GE(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    ASSERT_EQ(r.misCompares.size(), 3u);
    EXPECT_EQ(r.misCompares.back().socketMask, 0x08);
    EXPECT_EQ(r.misCompares.back().op, AlgorithmTypes::READ);
}

TEST(Mx51Test, Refusals) {
    struct Case {
        const char* what;
        std::function<void(SchemeSetup&)> change;
        u32 code;
        const char* message; // null: none
    };
    const SchemeGeometry g = Mx51Geometry();
    const std::size_t control = std::size_t(60) * g.BlockBytes();
    // The values sit just past a limit where there is one: a work space one byte under 5 * 17280,
    // an image ending 100 bytes into the control block, and block 64 on a device whose last block
    // is 63.
    const Case cases[] = {
        {"signature", [&](SchemeSetup& s) { s.image[control + 3] = 0x41; }, 40, nullptr},
        {"work space",
         [](SchemeSetup& s) { s.configureHost = [](sim::Host& h) { h.SetWorkSpaceSize(5 * 17280 - 1); }; },
         545, "Work Space not large enough, check Database !!!"},
        {"short image", [&](SchemeSetup& s) { s.image.resize(control + 100); }, 552, "ImageBufGet Failed"},
        {"entry beyond", [&](SchemeSetup& s) { StoreLE32(s.image.data() + control + Raw(104), 64); }, 552,
         "Boot control block entry is not valid."},
        {"no table block", [&](SchemeSetup& s) { StoreLE32(s.image.data() + control + Raw(96 + 96 + 8), 5); },
         552, "Boot control block entry is not valid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = Mx51Setup();
        // Entries 2 to 15 are all pointed at block 5, so none of them can supply a table block;
        // changing entry 2 alone would leave the later ones as they were.
        if (std::string(c.what) == "no table block")
            for (u32 j = 2; j < 16; ++j)
                StoreLE32(s.image.data() + control + Raw(96 + 48 * j + 8), 5);
        c.change(s);
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        ASSERT_TRUE(h.Result().error);
        EXPECT_EQ(h.Result().error->code, c.code);
        EXPECT_EQ(h.Result().error->hasMessage, c.message != nullptr);
        if (c.message) {
            EXPECT_EQ(h.Result().error->message, c.message);
        }
        // Code 40 belongs to the signature case alone. It carries no message, so its reason is
        // looked up in the event log and the debug lines.
        if (c.code == 40) {
            EXPECT_THAT(h.Result().eventLog, Contains("Wrong DPS Signature in data file"));
            EXPECT_THAT(h.Result().debugLines, Contains("Wrong DPS Signature."));
        }
    }
}

TEST(Mx51Test, OnlyFourKPages) {
    SchemeHarness h(skiptest::MakeSetup(kMx51, Geometry(64, 4, 8), 1));
    EXPECT_FALSE(h.Initialize());
    ASSERT_TRUE(h.Result().error);
    EXPECT_EQ(h.Result().error->code, 40u);
    EXPECT_FALSE(h.Result().error->hasMessage);
    EXPECT_THAT(h.Result().debugLines,
                Contains("BBM Skip_MX51 only support device with 4096 + 224 bytes page size."));
}

TEST(Mx51Test, MarkOffsetAndDescriptor) {
    struct Case {
        u32 param;
        u32 offset;
    };
    // Settings 2 and 3 select offsets 96 and 183; 0 and the unlisted 7 both end at offset 0
    // without an error.
    for (const Case& c : {Case{0, 0}, Case{2, 96}, Case{3, 183}, Case{7, 0}}) {
        SchemeSetup s = Mx51Setup();
        s.values["Bad Block Marker Offset"] = c.param;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        EXPECT_EQ(h.Result().markOffset, c.offset) << c.param;
        // The descriptor must stay readable up to index 199 at least.
        const u16* codes = h.Scheme()->GetSpecialBBmark();
        ASSERT_TRUE(codes);
        EXPECT_EQ(codes[0], 3);
        EXPECT_EQ(codes[5], 0);
        EXPECT_EQ(codes[199], 15);
    }
    // The same 2048-byte pages as in OnlyFourKPages, but now with a marker setting: the marker
    // error is reported instead of the bare code 40, so that check comes first.
    SchemeSetup s = skiptest::MakeSetup(kMx51, Geometry(64, 4, 8), 1);
    s.values["Bad Block Marker Offset"] = 2;
    SchemeHarness h(s);
    EXPECT_FALSE(h.Initialize());
    ASSERT_TRUE(h.Result().error);
    EXPECT_EQ(h.Result().error->message, "Invalid setting for \"BB Marker Offset\"");
}

// The "BADT" page holds 129 entries before its code: one more bad block on a socket fails
// that socket alone; the others still get their control block and table page.
TEST(Mx51Test, BadtPageFullFailsOnlyThatSocket) {
    // The list runs from offset 8 to the code at 524, room for (524 - 8) / 4 = 129 entries. The
    // two rounds stand on either side of that limit.
    for (u32 bad : {129u, 130u}) {
        SCOPED_TRACE(bad);
        // X = 160 - 140 - 4 = 16: the bad blocks lie in the unselected blocks above it.
        const SchemeSetup s = Mx51Setup(Mx51Geometry(160, 140));
        SchemeDevices d;
        // Blocks 17 to 145, or to 146 in the second round. All lie above block 12, so the table
        // page itself is not shifted.
        d.badBlocks[1] = skiptest::Range(17, bad);
        d.badBlocks[3] = {20};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        const bool full = bad > 129;
        // Counting the line, and not just finding it, also catches a repeated report. SKT3 is
        // socket index 1, the mask 0x02 below.
        EXPECT_EQ(
            std::count(r.eventLog.begin(), r.eventLog.end(), "Too many bad blocks for the BADT page on SKT3"),
            full ? 1 : 0);
        ASSERT_EQ(r.misCompares.size(), full ? 1u : 0u);
        if (full) {
            EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
            EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(r.misCompares[0].address, 0u);
            EXPECT_EQ(r.misCompares[0].value, 1u);
        }
        for (u32 sk = 0; sk < 4; ++sk) {
            SCOPED_TRACE(sk);
            const auto& so = r.sockets[sk];
            // The full socket gets neither the table page nor the control block, whose first copy
            // is logical block 156, 160 less 4.
            if (sk == 1 && full) {
                EXPECT_EQ(so.Page(12, 0), nullptr);
                EXPECT_EQ(so.Page(156, 0), nullptr);
                continue;
            }
            const auto& list = d.badBlocks[sk];
            ASSERT_TRUE(so.Page(12, 0) && so.Page(156, 0));
            Bytes table = bbtest::ImagePage(s.image, s.geometry, 12, 0);
            if (!list.empty()) {
                StoreLE32(table.data() + 4, u32(list.size()));
                for (std::size_t e = 0; e < list.size(); ++e)
                    StoreLE32(table.data() + 8 + 4 * e, list[e]);
                ECC_Skip_MX51_14BYTE(table.data(), table.data() + 524);
            }
            EXPECT_EQ(so.Page(12, 0)->Whole(), table);
            EXPECT_EQ(LoadLE32(so.Page(156, 0)->main.data() + 68), u32(list.size()));
        }
        if (!full) {
            // Entry 128 is the last of 129: it starts at 8 + 512 = 520, ends at 524, and holds 17
            // + 128 = 145.
            EXPECT_EQ(LoadLE32(r.sockets[1].Page(12, 0)->main.data() + 8 + 4 * 128), 145u)
                << "the last entry ends at the code";
        }
    }
}

// Each host memory request refused in turn: the scheme's (four block maps, the mark
// descriptor, four table pages) are 553 in its file with their texts, the rest the
// engine's; nothing is programmed and nothing leaks.
TEST(Mx51Test, RefusedHostMemory) {
    const SchemeSetup s = Mx51Setup();
    SchemeHarness probe(s);
    ASSERT_TRUE(probe.Initialize());
    // Taken after Initialize alone, so the loop refuses only requests made up to that point,
    // counted from 1.
    const u64 requests = probe.host().Memory().MallocCalls();
    probe.Finish();
    std::map<std::string, u32> texts;
    for (u64 n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        SchemeSetup f = s;
        f.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(f);
        (void)(h.Initialize() && h.PowerUp(SchemeDevices{}) && h.Translate() && h.Erase() && h.Program());
        const auto& r = h.Result();
        // Errors raised by other files pass through unchecked; only the scheme's own refusals are
        // held to the code, step and texts below.
        if (r.error && r.error->file == "..\\BBMgr_Skip_MX51") {
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.errorStep, "Initialize");
            for (const auto& so : r.sockets)
                EXPECT_EQ(so.Page(12, 0), nullptr);
            ++texts[r.error->message];
        }
        h.Finish();
    }
    // Five is the four block maps plus the mark descriptor, four is the table pages. Comparing the
    // whole map means that adding or dropping an allocation in the scheme changes the result here.
    EXPECT_EQ(texts, (std::map<std::string, u32>{{"Malloc is not successful.", 5},
                                                 {"No Enough memory allocated\n", 4}}));
}

} // namespace
