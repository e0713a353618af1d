// The four UBI partition-image schemes on the scheme bench: the placement by the image's
// table, the blank blocks with their EC pages and each scheme's page rule, shortages, the
// header refusals and assertions, the 16-bit bus, scheme 282's carried block and 253's
// boot page.
#include "support/SchemeHarness.h"
#include "support/UbiImageModel.h"

#include "badblock/shared/BlockMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
using ubitest::Entry;

constexpr u32 kNone = BlockMap::kUnmapped;

struct SchemeInfo {
    u32 id;
    const char* file;
    const char* dtor;
    u16 headerLine, startLine, endLine;
    bool ruleA; // data blocks always from the image
};
const SchemeInfo kSchemes[] = {
    {ubitest::kUbifs, "..\\BBMgr_UBIFS", "BBMgr_UBIFSMPF: dtor", 263, 299, 300, true},
    {ubitest::kH4xx, "..\\BBMgr_H4XX_UBIFS", "BBMgr_H4XX_UBIFS: dtor", 270, 300, 301, false},
    {ubitest::kHumax, "..\\BBMgr_HUMAX_UBI", "BBMgr_HUMAXUBI: dtor", 331, 361, 362, false},
    {ubitest::kIp8855e, "..\\BBMgr_IP8850E_MICRON_UBI", "BBMgr_HUMAXUBI: dtor", 359, 389, 390, false},
};

ubitest::PageShape Shape(const SchemeGeometry& g) {
    return {g.MainBytes(), g.SpareBytes(), g.WordBytes(), g.pagesPerBlock};
}

using ubitest::SmallDevice;
using ubitest::UbiSetup;

std::vector<u8> ImagePageOf(const SchemeSetup& s, u32 blk, u32 page) {
    return bbtest::ImagePage(s.image, s.geometry, blk, page);
}

// The 2048-block table: a plain partition of 10 data blocks in 0-19, a UBI partition of 30
// in 20-119 whose blank blocks are logical 41-110. Image block 40, the UBI partition's last
// data block, has a blank page 0.
const std::vector<Entry> kWide = {{0, 10, 0, 20, 0}, {10, 30, 20, 100, 1}};

TEST(UbiSchemesTest, PlacesDataAndBlankBlocksByTheImageTable) {
    SchemeGeometry g = SmallDevice(2048);
    for (const SchemeInfo& info : kSchemes) {
        SCOPED_TRACE(testing::Message() << "scheme " << info.id);
        SchemeSetup setup = UbiSetup(info.id, g, kWide, 111, 41);
        const std::size_t b40 = std::size_t(40 * g.BlockBytes());
        std::fill_n(setup.image.begin() + std::ptrdiff_t(b40), g.PageBytes(), u8(0xFF));
        SchemeDevices devices;
        devices.badBlocks[2] = {25};
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_EQ(r.progBlocks, 2048u);
        EXPECT_EQ(r.readBlocks, 2048u);
        const bool boot = info.id == ubitest::kIp8855e;
        for (u32 b = 0; b < 2048; ++b)
            ASSERT_EQ(r.programSelection[b], b == 0 ? boot : b == 1 ? !boot : b <= 110) << "block " << b;

        const std::vector<u8> ec = ubitest::EcPage(info.id, Shape(g), setup.image, kWide, 1);
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "socket " << s);
            const auto& sock = r.sockets[s];
            const bool bad25 = s == 2;
            for (u32 l = 1; l <= 110; ++l) {
                u32 want = l <= 10 ? l - 1 : l + 9 + (bad25 && l >= 16);
                if (bad25 && l == 110)
                    want = kNone;
                ASSERT_EQ(sock.placement[l], want) << "logical " << l;
            }
            EXPECT_EQ(sock.placement[0], boot ? 0u : kNone);
            // Blank blocks: the EC page at page 0 only.
            EXPECT_EQ(sock.Received(41, 0), ec);
            EXPECT_EQ(sock.Received(109, 0), ec);
            EXPECT_EQ(sock.Page(41, 1), nullptr);
            EXPECT_EQ(sock.Page(110, 0) != nullptr, !bad25);
            // Data blocks from the image; the UBI block with a blank page 0 by the rule.
            EXPECT_EQ(sock.Received(5, 1), ImagePageOf(setup, 5, 1));
            EXPECT_EQ(sock.Received(12, 0), ImagePageOf(setup, 12, 0));
            EXPECT_EQ(sock.Received(40, 0), info.ruleA ? ImagePageOf(setup, 40, 0) : ec);
            if (info.ruleA) {
                EXPECT_EQ(sock.Received(40, 1), ImagePageOf(setup, 40, 1));
            } else {
                EXPECT_EQ(sock.Page(40, 1), nullptr);
            }
            EXPECT_EQ(sock.Page(1, 0) != nullptr, !boot); // 253: logical 1 stays out
        }
    }
}

// A UBI partition's blank blocks in the image that are not blank are not programmed under
// page rule B; rule A writes the EC page whatever the image holds there.
TEST(UbiSchemesTest, BlankBlockWithImageDataFollowsThePageRule) {
    const std::vector<Entry> table = {{0, 2, 0, 2, 0}, {2, 3, 2, 8, 1}};
    for (const SchemeInfo& info : kSchemes) {
        SCOPED_TRACE(testing::Message() << "scheme " << info.id);
        SchemeSetup setup = UbiSetup(info.id, SmallDevice(), table, 11, 7); // logical 6 keeps data
        const SchemeRunResult r = SchemeHarness::Run(setup, {});
        ASSERT_FALSE(r.error) << r.error->Describe();
        const std::vector<u8> ec = ubitest::EcPage(info.id, Shape(setup.geometry), setup.image, table, 1);
        EXPECT_EQ(r.sockets[0].Received(6, 0), info.ruleA ? ec : std::vector<u8>{});
        EXPECT_EQ(r.sockets[0].Page(6, 1), nullptr);
        EXPECT_EQ(r.sockets[0].Received(7, 0), ec);
    }
}

// Partition 1 has two spare blocks: two bad blocks in it pass, three fail that socket
// alone, whose map is still built; a host answering 0 makes the hand-over answer 1.
TEST(UbiSchemesTest, PartitionShortOfGoodBlocksFailsItsSocket) {
    const std::vector<Entry> table = {{0, 2, 0, 2, 0}, {2, 4, 2, 6, 1}};
    for (const SchemeInfo& info : kSchemes) {
        SCOPED_TRACE(testing::Message() << "scheme " << info.id);
        SchemeDevices devices;
        devices.badBlocks[0] = {2, 4, 7};
        devices.badBlocks[1] = {3, 6};
        const SchemeSetup setup = UbiSetup(info.id, SmallDevice(), table, 9, 7);
        const SchemeRunResult r = SchemeHarness::RunProgram(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.eventLog, Contains(std::string("Not enough blocks in partition 1 on SKT 4 \n")));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, 1u);
        EXPECT_FALSE(r.sockets[0].active);
        EXPECT_TRUE(r.sockets[1].active);
        EXPECT_EQ(r.badBlocksReadNotify, 0);
        // Socket index 1: data on 2, 4, 5, 7; both blank blocks past the partition's end.
        ASSERT_NE(r.sockets[1].Page(6, 0), nullptr);
        EXPECT_EQ(r.sockets[1].Page(6, 0)->physBlk, 7u);
        EXPECT_EQ(r.sockets[1].Page(7, 0), nullptr);
        EXPECT_EQ(r.sockets[1].Page(8, 0), nullptr);
        EXPECT_EQ(r.sockets[1].Received(5, 0), ImagePageOf(setup, 5, 0));

        SchemeSetup failing = setup;
        failing.configureHost = [](sim::Host& h) {
            h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
        };
        const SchemeRunResult f = SchemeHarness::RunProgram(failing, devices);
        EXPECT_EQ(f.badBlocksReadNotify, 1);
    }
}

// Scheme 282 on a 64-block device: the blank blocks of the UBI partition run one past the
// logical end; logical 0 carries that one onto its own place, only where the socket lists
// no bad block.
TEST(UbiSchemesTest, UbifsCarriesTheCutOffBlankBlockOnLogicalZero) {
    struct Case {
        const char* name;
        std::vector<Entry> table;
        u32 carryTo; // kNone: no carry, logical 0 deselected
        u32 carriedEntry;
    };
    const Case cases[] = {
        {"CutAtTheDeviceEnd", {{0, 2, 0, 2, 0}, {2, 3, 2, 62, 1}}, 63, 1},
        {"EndsAtTheLogicalEnd", {{0, 2, 0, 2, 0}, {2, 3, 2, 61, 1}}, kNone, 0},
        // The cut partition lies below another: its place is 60, not the device's last
        // block, which holds the other partition's data.
        {"CutBelowAnotherPartition", {{0, 2, 0, 61, 1}, {2, 3, 61, 3, 0}}, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SchemeSetup setup = UbiSetup(ubitest::kUbifs, SmallDevice(), c.table, 64, 6);
        SchemeDevices devices;
        devices.badBlocks[1] = {40};
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        EXPECT_EQ(r.programSelection[0], c.carryTo != kNone);
        const std::vector<u8> ec =
            ubitest::EcPage(ubitest::kUbifs, Shape(setup.geometry), setup.image, c.table, c.carriedEntry);
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "socket " << s);
            const u32 want = s == 1 ? kNone : c.carryTo;
            EXPECT_EQ(r.sockets[s].placement[0], want);
            EXPECT_EQ(r.sockets[s].Received(0, 0), want == kNone ? std::vector<u8>{} : ec);
            EXPECT_EQ(r.sockets[s].Page(0, 1), nullptr);
        }
        if (c.carryTo == 60) {
            EXPECT_EQ(r.sockets[0].placement[5], 63u); // the plain partition's last data block
        }
    }
}

// A UBI entry without data gets an EC page, never served; 250 and 253 read nothing for it.
TEST(UbiSchemesTest, FlaggedEntryWithoutData) {
    const std::vector<Entry> table = {{0, 2, 0, 2, 0}, {2, 3, 2, 8, 1}, {5, 0, 10, 4, 1}};
    for (const SchemeInfo& info : kSchemes) {
        SCOPED_TRACE(testing::Message() << "scheme " << info.id);
        const SchemeRunResult r = SchemeHarness::Run(UbiSetup(info.id, SmallDevice(), table, 11, 6), {});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        for (u32 b = 11; b < 64; ++b)
            EXPECT_FALSE(r.programSelection[b]) << b;
        for (const auto& page : r.sockets[0].pages)
            EXPECT_LT(page.physBlk, 10u);
        if (info.id == ubitest::kHumax || info.id == ubitest::kIp8855e) {
            EXPECT_THAT(r.debugLines, Contains(std::string("UBI[2]'s img_seq = FFFFFFFF")));
        }
    }
    // An image of one page: 282's EC page of the entry lies beyond it; 250 reads nothing.
    SchemeSetup shortImage = UbiSetup(ubitest::kUbifs, SmallDevice(), {{0, 0, 0, 4, 1}}, 1, 1);
    shortImage.image.resize(shortImage.geometry.PageBytes());
    const SchemeRunResult r = SchemeHarness::Run(shortImage, {});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "Image Error: Image file too short.");
    shortImage.uniqueId = ubitest::kHumax;
    EXPECT_FALSE(SchemeHarness::Run(shortImage, {}).error);
}

// Refusals of the header, each before anything is selected, at the scheme's header line.
TEST(UbiSchemesTest, HeaderRefusals) {
    struct Case {
        const char* name;
        std::vector<Entry> table;
        u32 count;
        const char* message;
        bool only253;
    };
    const Case cases[] = {
        {"CountZero", {{0, 2, 0, 2, 0}}, 0xFFFFFFFF, "Image Error: Number of Partitions set to 0.", false},
        {"CountSixteen", {{0, 2, 0, 2, 0}}, 16, "Image Error: Number of Partitions exceeds 15.", false},
        {"MoreDataThanBlocks",
         {{0, 30, 0, 20, 1}},
         0,
         "Image Error: Partition 0 holds more data than blocks.",
         false},
        {"OffTheDevice",
         {{0, 2, 0, 2, 0}, {2, 3, 60, 8, 1}},
         0,
         "Image Error: Partition 1 does not fit the device.",
         false},
        {"OutOfOrder",
         {{0, 2, 0, 2, 0}, {3, 3, 4, 8, 1}},
         0,
         "Image Error: Partition 1 data out of order.",
         false},
        {"BeyondTheImage",
         {{0, 2, 0, 2, 0}, {2, 20, 4, 30, 1}},
         0,
         "Image Error: Partition 1 data beyond the image.",
         false},
        {"Overlap",
         {{0, 2, 0, 4, 0}, {2, 3, 3, 8, 1}},
         0,
         "Image Error: Partition 1 overlaps another partition.",
         false},
        {"UbiOnTheBootBlock",
         {{0, 2, 0, 4, 1}},
         0,
         "Image Error: Partition 0 overlaps another partition.",
         true},
        {"PlainOnTheBootBlockNotFirst",
         {{0, 2, 4, 4, 0}, {2, 2, 0, 4, 0}},
         0,
         "Image Error: Partition 1 overlaps another partition.",
         true},
    };
    for (const SchemeInfo& info : kSchemes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "scheme " << info.id << " " << c.name);
            SchemeSetup setup =
                UbiSetup(info.id, SmallDevice(), c.table, 11, 6, c.count == 0xFFFFFFFF ? 0 : c.count);
            if (c.count == 0xFFFFFFFF)
                ubitest::PutLE32(setup.image.data() + 4, 0);
            SchemeHarness h(setup);
            const bool ok = h.Initialize();
            if (c.only253 && info.id != ubitest::kIp8855e) {
                EXPECT_TRUE(ok);
                continue;
            }
            ASSERT_FALSE(ok);
            const auto& e = *h.Result().error;
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.file, info.file);
            EXPECT_EQ(e.line, info.headerLine);
            // Nothing selected or taken out yet.
            EXPECT_THAT(h.Result().programSelection, testing::Each(true));
        }
        // A header cut short by the image's end.
        SchemeSetup tiny = UbiSetup(info.id, SmallDevice(), {{0, 2, 0, 2, 0}}, 1, 1);
        tiny.image.resize(0x2F8);
        SchemeHarness h(tiny);
        ASSERT_FALSE(h.Initialize());
        EXPECT_EQ(h.Result().error->message, "Image Error: Image file too short.");
    }
}

// The blank ranges' bounds against the logical blocks (img_blocks below the device's):
// a range starting at the end, and one ending there, which only 282 accepts.
TEST(UbiSchemesTest, BlankRangeAssertions) {
    for (const SchemeInfo& info : kSchemes) {
        SCOPED_TRACE(testing::Message() << "scheme " << info.id);
        SchemeGeometry g = SmallDevice();
        g.areaBlocks = 8;
        {
            SchemeHarness start(UbiSetup(info.id, g, {{0, 1, 0, 2, 0}, {1, 6, 2, 10, 1}}, 8, 8));
            ASSERT_FALSE(start.Initialize());
            EXPECT_EQ(start.Result().error->code, 32u);
            EXPECT_EQ(start.Result().error->message, "assert failed: dwSt < m_img_blocks");
            EXPECT_EQ(start.Result().error->line, info.startLine);
        }
        g.areaBlocks = 16;
        SchemeHarness end(UbiSetup(info.id, g, {{0, 2, 0, 2, 0}, {2, 3, 2, 13, 1}}, 16, 6));
        const bool ok = end.Initialize();
        EXPECT_EQ(ok, info.id == ubitest::kUbifs);
        if (!ok) {
            EXPECT_EQ(end.Result().error->code, 32u);
            EXPECT_EQ(end.Result().error->message, "assert failed: dwEnd < m_img_blocks");
            EXPECT_EQ(end.Result().error->file, info.file);
            EXPECT_EQ(end.Result().error->line, info.endLine);
        }
    }
}

// A 16-bit bus: the table's words are read after the pair exchange; 282 and 260 serve the
// header block's page as found, 250 and 253 exchange their own pages.
TEST(UbiSchemesTest, SixteenBitBus) {
    const SchemeGeometry g = ubitest::SmallDeviceX16();
    const std::vector<Entry>& table = ubitest::TwoPartitions();
    const u8 first4[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0x49, 0x23, 0x55, 0x42}, {0x42, 0x55, 0x23, 0x49}};
    for (std::size_t k = 0; k < 4; ++k) {
        const SchemeInfo& info = kSchemes[k];
        SCOPED_TRACE(testing::Message() << "scheme " << info.id);
        const SchemeSetup setup = UbiSetup(info.id, g, table, 11, 6);
        const SchemeRunResult r = SchemeHarness::Run(setup, {});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        for (u32 l = 1; l <= 10; ++l)
            EXPECT_EQ(r.sockets[0].placement[l], l <= 2 ? l - 1 : l + 1) << l;
        const std::vector<u8> ec = ubitest::EcPage(info.id, Shape(g), setup.image, table, 1);
        EXPECT_EQ(r.sockets[0].Received(6, 0), ec);
        if (k >= 2) {
            EXPECT_TRUE(std::equal(first4[k], first4[k] + 4, ec.begin()));
        }
    }
    // The entry word 0A 00 00 00 means 2560 here: a partition of that size is off the device.
    SchemeSetup wide = UbiSetup(ubitest::kH4xx, g, table, 11, 6);
    const u8 raw[4] = {0x0A, 0x00, 0x00, 0x00};
    std::copy(raw, raw + 4, wide.image.begin() + 0x200 + 16 + 12);
    SchemeHarness h(wide);
    ASSERT_FALSE(h.Initialize());
    EXPECT_EQ(h.Result().error->message, "Image Error: Partition 1 does not fit the device.");
}

// 253 on 2112-byte pages of 64: the sequence number from 135168 x (LStart + 1) + 24, each
// socket's boot page with partition 1's first page on that socket (its first good block
// from PStart, times 64) and partition 2's, which the table does not have.
TEST(UbiSchemesTest, BootPageAndSequenceNumberOnSmallPages) {
    SchemeGeometry g = SmallDevice();
    g.pagesPerBlock = 64;
    g.spareWords = 64;
    const std::vector<Entry> table = {{0, 1, 0, 2, 0}, {1, 2, 4, 4, 1}};
    const SchemeSetup setup = UbiSetup(ubitest::kIp8855e, g, table, 6, 4);
    SchemeDevices devices;
    devices.badBlocks[0] = {4};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    const std::vector<u8> ec = r.sockets[1].Received(4, 0);
    ASSERT_EQ(ec.size(), 2112u);
    EXPECT_TRUE(std::equal(ec.begin() + 24, ec.begin() + 28, setup.image.begin() + 2 * 135168 + 24));
    EXPECT_EQ(ec, ubitest::EcPage(ubitest::kIp8855e, Shape(g), setup.image, table, 1));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        EXPECT_EQ(r.sockets[s].placement[0], 0u);
        EXPECT_EQ(r.sockets[s].Received(0, 0), ubitest::BootPage(Shape(g), s == 0 ? 5 * 64 : 4 * 64, 0));
        EXPECT_EQ(r.sockets[s].Page(0, 1), nullptr);
    }
    // Block 0 bad: the framework's check fails that socket.
    SchemeDevices bad0;
    bad0.badBlocks[2] = {0};
    const SchemeRunResult b = SchemeHarness::RunProgram(setup, bad0);
    ASSERT_FALSE(b.error) << b.error->Describe();
    EXPECT_THAT(b.eventLog, Contains(std::string("Block 0 is bad on Skt2")));
    ASSERT_EQ(b.misCompares.size(), 1u);
    EXPECT_EQ(b.misCompares[0].socketMask, 0x04);
}

// Every host memory request refused in turn: 553 from the scheme's file; a second
// initialisation asks for nothing; the destructor lines end with the bases'.
TEST(UbiSchemesTest, MemoryRefusalsSecondInitializeAndDestructorLines) {
    const std::vector<Entry> table = {{0, 2, 0, 2, 0}, {2, 3, 2, 8, 1}};
    for (const SchemeInfo& info : kSchemes) {
        SCOPED_TRACE(testing::Message() << "scheme " << info.id);
        const SchemeSetup setup = UbiSetup(info.id, SmallDevice(), table, 11, 6);
        // Four maps, the EC page, the blank page (253: and the four boot pages); the
        // engine's own requests are refused along the way with texts of its own.
        int refused = 0;
        for (const auto& [n, e] : bbtest::InitializeRefusals(setup)) {
            EXPECT_EQ(e.code, 553u) << n;
            if (e.file == info.file) {
                EXPECT_EQ(e.message, "Malloc is not successful.") << n;
                ++refused;
            }
        }
        EXPECT_EQ(refused, info.id == ubitest::kIp8855e ? 10 : 6);
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize());
        const u64 calls = h.host().Memory().MallocCalls();
        h.Scheme()->Initialize();
        EXPECT_EQ(h.host().Memory().MallocCalls(), calls);
        const std::vector<std::string> lines = h.Finish().debugLines;
        const std::vector<std::string> tail = {info.dtor, "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
                                               "BadBlockMgr: dtor"};
        auto at = std::search(lines.begin(), lines.end(), tail.begin(), tail.end());
        EXPECT_NE(at, lines.end());
    }
}

} // namespace
