// The 256-partition maps and the sixteen-partition copy on the scheme bench: the same
// placement as the sixteen-partition map wherever the table fits both, the partitions
// past sixteen read and placed, and the UBI variant's tolerance of short partitions from
// its boundary block on.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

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
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

using parttest::kUnused;
using parttest::Part;
using parttest::PartSetup;
using parttest::Placement;
using parttest::ProgrammedBlocks;
using parttest::Small;

constexpr u32 kHumax = 154, kVisteon = 265, kVisteonUbi = 276, kSam = 295;

// The table of a scheme: 256 partitions for the Visteon maps, sixteen otherwise.
SchemeSetup TableSetup(u32 id, const std::vector<Part>& parts, SchemeGeometry g = Small(),
                       u32 imageBlocks = 24) {
    SchemeSetup s = PartSetup(id, parts, g, imageBlocks);
    if (id == kVisteon || id == kVisteonUbi)
        parttest::SetParts(s, parts, 256);
    return s;
}

SchemeDevices MixedBadBlocks() {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 12, 13};
    devices.badBlocks[1] = {12, 13, 17}; // partition 2 short here
    devices.badBlocks[3] = {9, 20};
    return devices;
}

std::vector<std::string> Lines(const std::vector<std::string>& lines, const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(start, 0) == 0)
            out.push_back(l);
    return out;
}

// Three partitions used, the rest unused: every socket's placement, selection, pages,
// event-log lines and failure reports are the sixteen-partition scheme's.
TEST(VisteonMapTest, PlacesAsTheSixteenPartitionMap) {
    const std::vector<Part> parts = {{0, 9, 8}, {10, 19, 8}, {20, 29, 5}};
    const SchemeRunResult want = SchemeHarness::Run(TableSetup(kHumax, parts), MixedBadBlocks());
    ASSERT_FALSE(want.error) << want.error->Describe();
    ASSERT_EQ(want.misCompares.size(), 1u);
    for (u32 id : {kVisteon, kSam, kVisteonUbi}) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeSetup setup = TableSetup(id, parts);
        // Beyond every partition: the UBI variant then reports shortages as the others do.
        setup.values["MTD1 Start block"] = 64;
        const SchemeRunResult r = SchemeHarness::Run(setup, MixedBadBlocks());
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        EXPECT_EQ(r.programSelection, want.programSelection);
        // Every line but the first, which names the scheme.
        ASSERT_FALSE(r.eventLog.empty());
        EXPECT_EQ(std::vector<std::string>(r.eventLog.begin() + 1, r.eventLog.end()),
                  std::vector<std::string>(want.eventLog.begin() + 1, want.eventLog.end()));
        ASSERT_EQ(r.misCompares.size(), want.misCompares.size());
        EXPECT_EQ(r.misCompares[0].socketMask, want.misCompares[0].socketMask);
        EXPECT_EQ(r.misCompares[0].op, want.misCompares[0].op);
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(r.sockets[s].active, want.sockets[s].active);
            EXPECT_EQ(ProgrammedBlocks(r, s), ProgrammedBlocks(want, s)) << "socket " << s;
            if (id != kVisteonUbi) { // it leaves entries past a partition's End unmapped
                EXPECT_EQ(r.sockets[s].placement, want.sockets[s].placement) << "socket " << s;
            }
        }
        EXPECT_EQ(r.sockets[0].pages.size(), want.sockets[0].pages.size());
        for (std::size_t i = 0; i < r.sockets[0].pages.size() && i < want.sockets[0].pages.size(); ++i) {
            EXPECT_EQ(r.sockets[0].pages[i].physBlk, want.sockets[0].pages[i].physBlk);
            EXPECT_EQ(r.sockets[0].pages[i].main, want.sockets[0].pages[i].main);
            EXPECT_EQ(r.sockets[0].pages[i].spare, want.sockets[0].pages[i].spare);
        }
    }
}

// All 256 partitions used, two blocks each with one block of data: the partitions past
// sixteen are read, selected and placed, the last one's shortage is reported with its
// zero-based index, and the blocks after the last partition's data are deselected.
TEST(VisteonMapTest, AllTwoHundredFiftySixPartitions) {
    SchemeGeometry g = Small();
    g.blocks = 520;
    g.pagesPerBlock = 2;
    std::vector<Part> parts;
    for (u32 k = 0; k < 256; ++k)
        parts.push_back({2 * k, 2 * k + 1, 1});
    for (u32 id : {kVisteon, kVisteonUbi}) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeSetup setup = TableSetup(id, parts, g, 512);
        setup.values["MTD1 Start block"] = 520;
        SchemeDevices devices;
        devices.badBlocks[1] = {100, 508};
        devices.badBlocks[2] = {510, 511};
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        ASSERT_EQ(r.programSelection.size(), 520u);
        for (u32 b = 0; b < 520; ++b)
            EXPECT_EQ(r.programSelection[b], b < 512 && b % 2 == 0) << "block " << b;
        EXPECT_EQ(r.sockets[1].placement[100], 101u);
        EXPECT_EQ(r.sockets[1].placement[508], 509u);
        EXPECT_EQ(r.sockets[3].placement[508], 508u);
        EXPECT_THAT(r.eventLog, Contains(std::string("Not enough blocks in partition 255 on SKT 2 \n")));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    }
}

TEST(VisteonMapTest, InitialisationRefusals) {
    struct Case {
        const char* name;
        u32 id;
        u32 mainWords, spareWords;
        bool sixteenOnly;    // only the names of partitions 1-16 given
        const char* message; // null: accepted
        const char* file;
    };
    const Case cases[] = {
        {"VisteonSixteenNames", kVisteon, 2048, 128, true, "Missing parameter: QMP Partition 17 Start",
         "..\\BBMgr_Visteon"},
        {"UbiSixteenNames", kVisteonUbi, 2048, 128, true, "Missing parameter: QMP Partition 17 Start",
         "..\\BBMgr_Visteon_UBI"},
        {"VisteonLargePage", kVisteon, 8192, 448, false, "Page Size is not supported", "..\\BBMgr_Visteon"},
        {"SamLargePage", kSam, 8192, 448, false, "Page Size is not supported",
         "..\\BBMgr_Skip_With_3ByteSAMECC"},
        {"UbiLargePage", kVisteonUbi, 8192, 448, false, nullptr, nullptr},
        {"UbiOddPage", kVisteonUbi, 1024, 32, false, "Page Size is not supported", "..\\BBMgr_Visteon_UBI"},
        {"VisteonSmallPage", kVisteon, 512, 16, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeGeometry g = Small();
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        SchemeSetup setup =
            c.sixteenOnly ? PartSetup(c.id, {{0, 9, 8}}, g, 4) : TableSetup(c.id, {{0, 9, 8}}, g, 4);
        SchemeHarness h(setup);
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        if (!c.message) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(r.error);
            continue;
        }
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->file, c.file);
    }
}

// From "MTD1 Start block" on, a partition short of good blocks fails no socket: its data
// blocks that find no good block inside it are left out there and written elsewhere.
// Below the boundary a short partition fails its socket as before.
TEST(VisteonUbiTest, ShortPartitionsFromTheBoundaryOnAreTolerated) {
    SchemeSetup setup = TableSetup(kVisteonUbi, {{0, 9, 8}, {10, 19, 8}});
    setup.values["MTD1 Start block"] = 10;
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 2, 3};        // partition 1 short: fails
    devices.badBlocks[1] = {11, 12, 13, 14}; // partition 2 short: tolerated
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_THAT(Lines(r.eventLog, "Not enough"), ElementsAre("Not enough blocks in partition 0 on SKT 4 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_TRUE(r.sockets[1].active);

    EXPECT_EQ(Placement(r, 1, 10, 19),
              (std::vector<u32>{10, 15, 16, 17, 18, 19, kUnused, kUnused, kUnused, kUnused}));
    EXPECT_EQ(ProgrammedBlocks(r, 1), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 10, 15, 16, 17, 18, 19}));
    EXPECT_EQ(ProgrammedBlocks(r, 2),
              (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(r.sockets[1].Page(16, 0), nullptr);
    ASSERT_NE(r.sockets[2].Page(16, 0), nullptr);
    EXPECT_EQ(r.sockets[2].Page(16, 0)->physBlk, 16u);
    // Partition 1's entry past its End is left out too (its good block 10 is partition 2's).
    EXPECT_EQ(r.sockets[0].placement[7], kUnused);
    EXPECT_THAT(r.debugLines, Contains(std::string("m_MTD1_StartBLK=a")));
    EXPECT_THAT(r.debugLines, Contains(std::string("m_dwBlockMap[3][10]=ffffffff")));
    EXPECT_THAT(r.debugLines, Contains(std::string("m_dwBlockMap[3][7]=ffffffff")));
}

// Without a boundary every partition is at or past it: nothing is ever short, and the
// entries past each End are left out with a trace line.
TEST(VisteonUbiTest, NoBoundaryNeverFailsASocket) {
    SchemeSetup setup = TableSetup(kVisteonUbi, {{0, 9, 8}, {10, 19, 8}});
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 2, 3};
    devices.badBlocks[2] = {4, 5, 6, 7, 8, 9};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_THAT(Lines(r.eventLog, "Not enough"), IsEmpty());
    EXPECT_EQ(Placement(r, 2, 0, 9),
              (std::vector<u32>{0, 1, 2, 3, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused}));
    EXPECT_EQ(ProgrammedBlocks(r, 2), (std::vector<u32>{0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_THAT(Lines(r.debugLines, "m_MTD"), IsEmpty());
}

// The gap rule's trace, in the order it visits the partitions.
TEST(VisteonUbiTest, SelectionTrace) {
    const SchemeRunResult r =
        SchemeHarness::Run(TableSetup(kVisteonUbi, {{0, 9, 8}, {10, 19, 8}}), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    std::vector<std::string> trace;
    for (const std::string& l : r.debugLines)
        if (l == "PassCCCCC" || l.rfind("m_dwPad", 0) == 0)
            trace.push_back(l);
    EXPECT_THAT(trace, ElementsAre("m_dwPad[2]=2e", "PassCCCCC", "PassCCCCC", "m_dwPad[0]=0"));
}

// A page of a block unmapped on one socket only: per-socket data, that socket's pointer
// null; a page outside the logical blocks or the block's pages: error 40 without text.
TEST(VisteonUbiTest, PageDataPerSocket) {
    SchemeSetup setup = TableSetup(kVisteonUbi, {{0, 9, 8}});
    setup.values["MTD1 Start block"] = 0;
    SchemeDevices devices;
    devices.badBlocks[2] = {4, 5, 6}; // logical 7 finds no good block in 0-9
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    std::vector<u8> image = setup.image;
    ImagePageInfo window{};
    window.beg_data_p = image.data();
    window.end_data_p = image.data() + image.size() - 1;
    window.num_sectors = 24;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {};
    h.Scheme()->PageDataGet(7, 1, mode, data, window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(data[2], nullptr);
    ASSERT_NE(data[0], nullptr);
    EXPECT_EQ(data[1], data[0]);
    EXPECT_EQ(data[3], data[0]);
    mode = BadBlockMgr::DATA_MODE_SHARED;
    h.Scheme()->PageDataGet(6, 1, mode, data, window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);

    for (const auto& [blk, page] : {std::pair<u32, u32>{64, 0}, std::pair<u32, u32>{0, 4}}) {
        EXPECT_THROW(h.Scheme()->PageDataGet(blk, page, mode, data, window), sim::HostException);
        const auto& thrown = h.host().Exceptions();
        ASSERT_FALSE(thrown.empty());
        EXPECT_EQ(thrown.back().code, 40u);
        EXPECT_EQ(thrown.back().file, "..\\BBMgr_Visteon_UBI");
        EXPECT_FALSE(thrown.back().hasMessage);
    }
    h.Finish();
}

TEST(VisteonMapTest, DestructorLinesAndRefusedAllocations) {
    struct Case {
        u32 id;
        const char* dtor;
    };
    for (const Case& c : {Case{kVisteon, "BBMgr_Visteon: dtor"}, Case{kVisteonUbi, "BBMgr_Visteon_UBI: dtor"},
                          Case{kSam, "BBMgr_Skip_With_3ByteSAMECC: dtor"}}) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.id);
        const SchemeRunResult r = SchemeHarness::Run(TableSetup(c.id, {{0, 9, 8}}), SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(Lines(r.debugLines, "B"), Contains(std::string(c.dtor)));
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        // The four maps and the descriptor, each refused in turn.
        for (std::uint64_t n = 3; n <= 7; ++n) {
            SchemeSetup setup = TableSetup(c.id, {{0, 9, 8}});
            setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
            SchemeHarness h(setup);
            EXPECT_FALSE(h.Initialize());
            const SchemeRunResult& f = h.Finish();
            ASSERT_TRUE(f.error) << "call " << n;
            EXPECT_EQ(f.error->message, "Malloc is not successful.") << "call " << n;
            EXPECT_THAT(f.memoryProblems, IsEmpty());
        }
    }
}

} // namespace
