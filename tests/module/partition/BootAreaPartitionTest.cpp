// The partition scheme whose partition 0 is laid down without skipping, on the scheme
// bench: partition 0's bad blocks and last block left unplaced and never counted, the
// other partitions walked (cursor against the whole list, image header below them), the
// block-7 failure once per partition, the refusals and the word-indexed mark position.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::Codes;
using parttest::kUnused;
using parttest::Part;
using parttest::Placement;
using parttest::Ranges;
using parttest::Small;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kBootArea = 182;
constexpr u32 U = kUnused;

// Partitions numbered from 0, as many as given; `headerBlocks` whole blocks of header.
SchemeSetup MakeSetup(const std::vector<Part>& parts, u32 headerBlocks = 0, SchemeGeometry g = Small()) {
    SchemeSetup s;
    s.uniqueId = kBootArea;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, 24);
    s.values["QMP Max Partitions"] = u32(parts.size());
    s.values["QMP Data Offset"] = headerBlocks * g.pagesPerBlock * g.PageWords();
    parttest::SetParts(s, parts, u32(parts.size()), 0);
    return s;
}

const std::vector<Part> kExample = {{0, 7, 8}, {8, 63, 50}};

// Partition 0 in place with its bad block and its End unplaced on that socket only;
// partition 1 skips as usual.
TEST(BootAreaPlacementTest, PartitionZeroInPlaceWithoutSkipping) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 10};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kExample), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(Placement(r, 0, 0, 12), (std::vector<u32>{0, 1, 2, U, 4, 5, 6, U, 8, 9, 11, 12, 13}));
    EXPECT_EQ(Placement(r, 1, 0, 12), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, U, 8, 9, 10, 11, 12}));
    EXPECT_EQ(Ranges(r.programSelection), "0-57");
}

// However many of partition 0's blocks are bad, the socket is not failed for them.
TEST(BootAreaPlacementTest, PartitionZeroNeverCounted) {
    SchemeDevices devices;
    devices.badBlocks[2] = {1, 2, 4, 5, 6};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kExample), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_TRUE(r.sockets[2].active);
    EXPECT_EQ(Placement(r, 2, 0, 7), (std::vector<u32>{0, U, U, 3, U, U, U, U}));
}

// Block 7 bad: one line and one failure for each used partition from index 1; a short
// partition is reported beside it.
TEST(BootAreaPlacementTest, BlockSevenFailsOncePerPartition) {
    SchemeDevices devices;
    devices.badBlocks[1] = {7};
    devices.badBlocks[3] = {17, 18, 19, 20, 21};
    const SchemeRunResult r =
        SchemeHarness::Run(MakeSetup({{0, 7, 8}, {8, 15, 4}, {16, 23, 4}, {24, 31, 4}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), std::string("Block#7 is bad on DUT3 \n")), 3);
    EXPECT_THAT(r.eventLog, Contains(std::string("Not enough blocks in partition 2 on DUT1 \n")));
    const auto masks = [&](u8 mask) {
        return std::count_if(r.misCompares.begin(), r.misCompares.end(),
                             [mask](const auto& c) { return c.socketMask == mask; });
    };
    EXPECT_EQ(masks(0x02), 3);
    EXPECT_EQ(masks(0x08), 1);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_TRUE(r.sockets[0].active);
}

// With a header the walk's cursor starts below Start: a listed block there (8, inside the
// device range the partition's data go to) is skipped like any other, and so is the one
// after it (12); partition 0's blocks land D blocks lower.
TEST(BootAreaPlacementTest, HeaderCursorNeverLandsOnAListedBlock) {
    SchemeDevices devices;
    devices.badBlocks[0] = {8, 12};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({{2, 9, 4}, {10, 20, 5}}, 2), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Placement(r, 0, 2, 9), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, U}));
    EXPECT_EQ(Placement(r, 0, 10, 14), (std::vector<u32>{9, 10, 11, 13, 14}));
    EXPECT_EQ(Placement(r, 1, 10, 14), (std::vector<u32>{8, 9, 10, 11, 12}));
}

struct BootAreaRefusal {
    const char* name;
    std::vector<Part> parts;
    std::map<std::string, u32> values;
    const char* message; // empty: accepted
};

void PrintTo(const BootAreaRefusal& c, std::ostream* os) {
    *os << c.name;
}

class BootAreaRefusalTest : public ::testing::TestWithParam<BootAreaRefusal> {};

TEST_P(BootAreaRefusalTest, Initialisation) {
    const BootAreaRefusal& c = GetParam();
    SchemeSetup setup = MakeSetup(c.parts);
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    SchemeHarness h(setup);
    const bool ok = h.Initialize();
    const SchemeRunResult& r = h.Finish();
    if (std::string(c.message).empty()) {
        EXPECT_TRUE(ok) << r.error->Describe();
        return;
    }
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootAreaRefusalTest,
    ::testing::Values(
        // The unsigned count test would never report a Length beyond the partition.
        BootAreaRefusal{
            "LengthOverSizeFromOne", {{0, 7, 8}, {8, 15, 9}}, {}, "Partition Length is invalid value."},
        // Partition 0 places by its blocks, not its Length.
        BootAreaRefusal{"PartitionZeroLengthIgnored", {{0, 7, 9}, {8, 15, 4}}, {}, ""},
        BootAreaRefusal{"MarkPositionOnTheEndCode",
                        kExample,
                        {{"BB Mark position", 63}},
                        "Invalid setting for \"BB Mark position\""},
        BootAreaRefusal{"NoPartitions", {}, {}, "Image Error: Number of Partitions set to 0."}),
    [](const ::testing::TestParamInfo<BootAreaRefusal>& info) { return std::string(info.param.name); });

// On x16 devices the position is a word index: position 1 sets code 1 (not 0, as a byte
// position would); on x8 it is a byte.
TEST(BootAreaDescriptorTest, MarkPositionIsAWordIndexOnX16) {
    for (u8 width : {u8(8), u8(16)}) {
        SCOPED_TRACE(testing::Message() << "x" << int(width));
        SchemeGeometry g = Small();
        g.widthBits = width;
        if (width == 16) {
            g.mainWords = 1024;
            g.spareWords = 64;
        }
        SchemeSetup setup = MakeSetup(kExample, 0, g);
        setup.values["BB Mark position"] = 1;
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
        const u16 code = width == 8 ? 3 : 1;
        const std::vector<u16> want = Codes({{0, code}, {1, code}}, 63);
        const u16* codes = h.Scheme()->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(std::vector<u16>(codes, codes + want.size()), want);
        h.Finish();
    }
}

// Its own destructor line, not the base scheme's.
TEST(BootAreaDescriptorTest, DestructorLine) {
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kExample), SchemeDevices{});
    EXPECT_THAT(r.debugLines, Contains(std::string("BBMgr_NC_L300_04: dtor")));
    EXPECT_THAT(r.debugLines, ::testing::Not(Contains(std::string("BBMgr_QualcommMPF_21: dtor"))));
}

} // namespace
