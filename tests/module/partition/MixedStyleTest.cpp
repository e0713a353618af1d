// "Mixed style Multiple Partition" on the scheme bench: each style's placement, the
// attribute's packed settings, the no-padding shift, the selection, the per-socket table
// pages and their read-back at the next power-up, the count test and the refusals.
#include "support/MixedStyleSetup.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/BBRegistry.h"
#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

using mixedtest::kNone;
using mixedtest::MixedSetup;
using mixedtest::Name;
using mixedtest::Part;

using bbtest::Placement;
using bbtest::Ranges;

using bbtest::Has;

// Physical blocks that received image pages on a socket, once each, in order.
std::vector<u32> BlocksProgrammedOnce(const SchemeRunResult& r, unsigned s) {
    std::vector<u32> blocks;
    for (const auto& p : r.sockets[s].pages)
        if (std::find(blocks.begin(), blocks.end(), p.physBlk) == blocks.end())
            blocks.push_back(p.physBlk);
    return blocks;
}

// ---- Placement ----

// Style 2 fills the top Length blocks downward from End skipping bad blocks; style 1
// skips from Start; style 0 is the identity over a bad block; blocks in no partition go
// nowhere and leave the selection.
TEST(MixedStylePlacementTest, EachStylePlacesItsPartition) {
    SchemeSetup s =
        MixedSetup({{100, 109, 4, 0xFFFF0002}, {10, 19, 6, 0xFFFF0001}, {30, 35, 6, 0xFFFF0000}}, 110);
    SchemeDevices d;
    d.badBlocks[1] = {12, 32, 108};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(Placement(r, 1, 106, 109), (std::vector<u32>{105, 106, 107, 109}));
    EXPECT_EQ(Placement(r, 0, 106, 109), (std::vector<u32>{106, 107, 108, 109}));
    EXPECT_EQ(Placement(r, 1, 10, 15), (std::vector<u32>{10, 11, 13, 14, 15, 16}));
    EXPECT_EQ(Placement(r, 1, 30, 35), (std::vector<u32>{30, 31, 32, 33, 34, 35}));
    for (u32 b : {0u, 9u, 16u, 19u, 29u, 100u, 105u})
        EXPECT_EQ(r.sockets[1].placement[b], kNone) << "block " << b;
    EXPECT_EQ(Ranges(r.programSelection), "10-15, 30-35, 106-109");
    // Style 0: the bad block's pages are not handed to socket index 1; nothing wrote to a
    // bad block anywhere.
    EXPECT_EQ(r.sockets[1].Page(32, 0), nullptr);
    EXPECT_NE(r.sockets[0].Page(32, 0), nullptr);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_TRUE(r.sockets[k].writesToBadBlocks.empty()) << "socket " << k;
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_DEFAULT); // detection off: not asked
}

// The packed Attribute: style in bits 0-6, no padding in bit 7, the limit in the upper
// half (0xFFFF: by rule); a low byte 0xFF is style 1. Style and maxBB parameters count
// only with the value 0xFFFFFFFF.
TEST(MixedStylePlacementTest, AttributeStyleAndLimitAsLogged) {
    struct Case {
        u32 attribute;
        std::optional<u32> style, maxBB; // parameters, none: absent
        const char* line;
    };
    const Case cases[] = {
        {0x00050082, std::nullopt, std::nullopt,
         "Partition#0: start = 0x14, end = 0x1D, length = 0x4, (datafile start = #20) NO PADDING style = "
         "0x2, "
         "maxBB = #5 [IN BLOCK]\n"},
        {0xFFFFFFFF, std::nullopt, std::nullopt,
         "Partition#0: start = 0x14, end = 0x1D, length = 0x4, (datafile start = #20) style = 0x1, maxBB = "
         "#6 "
         "[IN BLOCK]\n"},
        {kNone, std::nullopt, std::nullopt,
         "Partition#0: start = 0x14, end = 0x1D, length = 0x4, (datafile start = #20) style = 0x1, maxBB = "
         "#6 "
         "[IN BLOCK]\n"},
        {0xFFFF0000, 3, 2,
         "Partition#0: start = 0x14, end = 0x1D, length = 0x4, (datafile start = #20) style = 0x0, maxBB = "
         "#9 "
         "[IN BLOCK]\n"},
        {0xFFFF0003, std::nullopt, std::nullopt,
         "Partition#0: start = 0x14, end = 0x1D, length = 0x4, (datafile start = #20) style = 0x3, maxBB = "
         "#8 "
         "[IN BLOCK]\n"},
        {0x00070001, std::nullopt, 0xFFFFFFFF,
         "Partition#0: start = 0x14, end = 0x1D, length = 0x4, (datafile start = #20) style = 0x1, maxBB = "
         "#-1 "
         "[IN BLOCK]\n"},
    };
    for (const Case& c : cases) {
        SchemeSetup s = MixedSetup({{20, 29, 4, c.attribute}}, 30);
        if (c.style)
            s.values[Name(1, "Style")] = *c.style;
        if (c.maxBB)
            s.values[Name(1, "maxBB")] = *c.maxBB;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        const auto& log = h.Result().eventLog;
        EXPECT_TRUE(Has(log, c.line)) << std::hex << c.attribute << ::testing::PrintToString(log);
        EXPECT_TRUE(Has(log, "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, "
                             "not supportted!\n"));
        EXPECT_TRUE(Has(log, "BB Mark Location = #49, m_bbmarkmask = 0xFF00\n"));
    }
}

// A no-padding partition leaves its reserve out of the image: the next partition's data
// start that much lower and are found from their first image block on.
TEST(MixedStylePlacementTest, NoPaddingShiftsLaterPartitionsDown) {
    // Image: 0-5 partition 0's data (its reserve left out), 6-10 partition 1's data,
    // 11-15 its reserve, 16-20 partition 2's data.
    SchemeSetup s = MixedSetup({{0, 9, 6, 0xFFFF0081}, {10, 19, 5, 0xFFFF0001}, {20, 24, 5, 0xFFFF0000}}, 21);
    SchemeDevices d;
    d.badBlocks[2] = {3, 11};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(Ranges(r.programSelection), "0-10, 16-20");
    const std::vector<u32> none(5, kNone);
    std::vector<u32> want0 = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14};
    std::vector<u32> want2 = {0, 1, 2, 4, 5, 6, 10, 12, 13, 14, 15};
    for (auto* w : {&want0, &want2}) {
        w->insert(w->end(), none.begin(), none.end());
        w->insert(w->end(), {20, 21, 22, 23, 24});
    }
    EXPECT_EQ(Placement(r, 0, 0, 20), want0);
    EXPECT_EQ(Placement(r, 2, 0, 20), want2);
    // Image block 6, the first of the shifted partition, is programmed.
    const bbtest::SchemePage* first = r.sockets[2].Page(6, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->physBlk, 10u);
    const std::vector<u8> page = bbtest::ImagePage(s.image, s.geometry, 6, 0);
    EXPECT_EQ(first->main, std::vector<u8>(page.begin(), page.begin() + 2048));
}

// ---- Checks ----

TEST(MixedStyleCheckTest, TooManyBadBlocksFailTheSocket) {
    // Partition 0 style 0 limit 1; partition 1 style 1 with a given limit 9 above its
    // reserve of 2: the reserve is the limit; a count equal to it is accepted.
    SchemeSetup s = MixedSetup({{0, 9, 10, 0x00010000}, {10, 19, 8, 0x00090001}}, 20);
    SchemeDevices d;
    d.badBlocks[0] = {12, 13};     // accepted: 2 of 2
    d.badBlocks[1] = {4, 5};       // partition 0: 2 of 1
    d.badBlocks[2] = {11, 12, 13}; // partition 1: 3 of 2
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    EXPECT_TRUE(
        Has(r.eventLog, "There are too many bad blocks(2) in partition#0 on DUT1, only #1 BB allowed\n"));
    EXPECT_TRUE(
        Has(r.eventLog, "There are too many bad blocks(3) in partition#1 on DUT2, only #2 BB allowed\n"));
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_FALSE(r.sockets[2].active);
    EXPECT_TRUE(r.sockets[0].active);
    EXPECT_TRUE(r.sockets[3].active);
    for (const auto& m : r.misCompares)
        EXPECT_EQ(m.op, AlgorithmTypes::BBCHECK);
    EXPECT_EQ(r.misCompares.size(), 2u);
    // Socket index 0's data stayed inside partition 1.
    EXPECT_EQ(Placement(r, 0, 10, 17), (std::vector<u32>{10, 11, 14, 15, 16, 17, 18, 19}));
}

TEST(MixedStyleCheckTest, RefusedSettings) {
    struct Case {
        std::vector<Part> parts;
        u32 code;
        const char* message;
    };
    const Case cases[] = {
        {{{0, 128, 4, kNone}}, 553, "Partition End Address exceeds device size."},
        {{{0, 200, 4, kNone}}, 553, "Partition End Address exceeds device size."},
        {{{10, 5, 4, kNone}}, 553, "Partition Start Address is invalid value."},
        {{{0, 9, 4, kNone}, {8, 12, 2, kNone}}, 553, "Partitions overlap or are out of order."},
    };
    for (const Case& c : cases) {
        SchemeSetup s = MixedSetup(c.parts, 16);
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        ASSERT_TRUE(h.Result().error);
        EXPECT_EQ(h.Result().error->code, c.code);
        EXPECT_EQ(h.Result().error->message, c.message);
    }
}

TEST(MixedStyleCheckTest, RefusedMemory) {
    // The host memory of Initialize: the framework's two requests first, then the scheme's
    // four table pages, the swap page and the byte map of the table read.
    struct Case {
        u32 call;
        u32 code;
        const char* message;
    };
    for (const Case& c :
         {Case{3, 553, "Malloc is not successful."}, Case{7, 553, "Malloc is not successful."},
          Case{8, 32, "assert failed: m_BadBlockInfo_p"}}) {
        SchemeSetup s = MixedSetup({{4, 9, 4, 0xFFFF0002}}, 10);
        s.configureHost = [c](sim::Host& host) {
            host.Memory().FailMallocCall(host.Memory().MallocCalls() + c.call);
        };
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        ASSERT_TRUE(h.Result().error) << "call " << c.call;
        EXPECT_EQ(h.Result().error->code, c.code);
        EXPECT_EQ(h.Result().error->message, c.message);
    }
}

// ---- Table pages and their read-back ----

// A table partition (style 2, Start 4, End 9, Length 4) and block 0 in none: no swap, the
// map block 9 still programmed; page 0 of each data block carries the socket's table.
TEST(MixedStyleTableTest, TablePagesReadBackAtTheNextPowerUp) {
    SchemeSetup s = mixedtest::TableReadBackSetup();
    s.values["bad block detection"] = 2;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    EXPECT_EQ(h.Result().style, BadBlockMgr::BBMARK_TABLE);
    SchemeDevices d;
    d.badBlocks[1] = {7, 21};
    ASSERT_TRUE(h.PowerUp(d)); // blank: no table, the marks are scanned
    EXPECT_TRUE(Has(h.Result().eventLog, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    ASSERT_TRUE(h.Program());
    EXPECT_EQ(BlocksProgrammedOnce(h.Result(), 1),
              (std::vector<u32>{5, 6, 8, 9, 20, 22, 23, 24, 25, 26, 27, 28}));
    const auto table = h.DevicePage(1, 9, 0);
    EXPECT_EQ(table[1], 0x3F); // block 7: byte 1, pair 3
    EXPECT_EQ(table[5], 0xF3); // block 21: byte 5, pair 1
    EXPECT_EQ(table[0], 0xFF);
    EXPECT_EQ(std::vector<u8>(table.begin() + 514, table.begin() + 518),
              (std::vector<u8>{'1', 't', 'b', 'B'}));
    ASSERT_TRUE(h.PowerDown());

    // The marks gone: the table alone gives the bad blocks; one copy with a changed
    // check byte is ignored.
    const std::string markScan = "Use BBMARK_DEFAULT BB mark style As error met\n";
    const auto markScans = [&] {
        const auto& log = h.Result().eventLog;
        return std::count(log.begin(), log.end(), markScan);
    };
    const auto scansBefore = markScans();
    SchemeDevices again;
    auto broken = h.DevicePage(1, 9, 0);
    broken[520] ^= 0x01;
    again.pages[1][{9, 0}] = broken;
    ASSERT_TRUE(h.PowerUp(again));
    EXPECT_EQ(h.Result().sockets[1].listed, (std::vector<u32>{7, 21}));
    EXPECT_TRUE(h.Result().sockets[0].listed.empty());
    EXPECT_THAT(h.Result().debugLines,
                Contains("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error"));
    // The log holds the first power-up's lines too: no further mark scan.
    EXPECT_EQ(markScans(), scansBefore);
}

// Every copy of one socket refused: detection 1 fails every socket, 2 scans the marks.
TEST(MixedStyleTableTest, NoValidCopyOnOneSocket) {
    std::array<std::map<std::pair<u32, u32>, std::vector<u8>>, 4> written;
    {
        SchemeSetup s = MixedSetup({{4, 9, 4, 0xFFFF0003}}, 10);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp({}));
        ASSERT_TRUE(h.Program());
        for (unsigned k = 0; k < 4; ++k)
            for (u32 b = 4; b < 8; ++b)
                written[k][{b, 0}] = h.DevicePage(k, b, 0);
    }
    for (u32 detection : {1u, 2u}) {
        SchemeSetup s = MixedSetup({{4, 9, 4, 0xFFFF0003}}, 10);
        s.values["bad block detection"] = detection;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        SchemeDevices again;
        again.pages = written;
        for (u32 b = 4; b < 8; ++b)
            again.pages[2][{b, 0}][3] ^= 0x40;
        again.badBlocks[0] = {6};
        h.PowerUp(again);
        const SchemeRunResult& r = h.Result();
        if (detection == 1) {
            EXPECT_TRUE(Has(r.eventLog, "BB mark style As error met\n"));
            for (unsigned k = 0; k < 4; ++k)
                EXPECT_FALSE(r.sockets[k].active) << "socket " << k;
        } else {
            EXPECT_TRUE(Has(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met\n"));
            EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{6}));
            EXPECT_TRUE(r.sockets[2].active);
        }
    }
}

// The blank check's answer is the first one of the module's life, whatever later
// objects' partitions are.
TEST(MixedStyleTableTest, DisturbBlankCheckKeepsTheFirstAnswer) {
    int first = -1;
    for (u32 attribute : {0xFFFF0000u, 0xFFFF0001u, 0xFFFF0003u, 0xFFFF0002u}) {
        SchemeSetup s = MixedSetup({{4, 9, 4, attribute}}, 10);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        if (first < 0)
            first = h.Result().disturbBlankCheck;
        EXPECT_EQ(h.Result().disturbBlankCheck, first);
        EXPECT_TRUE(first == 0 || first == 1);
    }
    // A new module load works it out again from its first object's partitions: a style-0
    // partition answers 1, a skipping one 0.
    for (u32 attribute : {0xFFFF0000u, 0xFFFF0001u}) {
        BBSchemesResetForTest();
        SchemeHarness h(MixedSetup({{4, 9, 4, attribute}}, 10));
        ASSERT_TRUE(h.Initialize());
        EXPECT_EQ(h.Result().disturbBlankCheck, attribute == 0xFFFF0000u ? 1 : 0);
    }
}

} // namespace
