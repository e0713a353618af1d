// The "Skip with Partition" schemes on the scheme bench: partitions given in pages turned
// into blocks, each partition's data on its own good blocks (singly, or in pairs inside the
// special range), the reserve and gap selections, the boot copies, the mark descriptor, and
// the tables refused before anything is selected.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bbtest::Placement;
using bbtest::ProgrammedBlocks;
using bbtest::Ranges;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using parttest::Blocks;
using parttest::Pages;
using parttest::Small;
using parttest::SmpSetup;

// Placement entry of a logical block that has no physical block on that socket.
constexpr u32 kUnmapped = 0xFFFFFFFF;
// Scheme ids. The tests below show how they differ: kSmp and kV21 take up to 28 partitions and
// offer a mark descriptor, kOmap and kNoOmap take up to 16 and offer none, and the special range
// cases all run on kV21.
constexpr u32 kSmp = 66, kOmap = 120, kNoOmap = 149, kV21 = 215;
// Pages per block, the divisor between the page numbers of a partition table and the block numbers
// the tests expect: pages 40-79 are blocks 10-19, and a length of 30 pages rounds up to 8 blocks.
constexpr u32 kPages = parttest::kSmpPages;

// Ors the socket masks of all mis-compares together, so a socket reported twice still counts once
// and 0 means that no socket failed.
u8 FailedMask(const SchemeRunResult& r) {
    u8 failed = 0;
    for (const auto& m : r.misCompares)
        failed |= m.socketMask;
    return failed;
}

// ---- Program selection ----

// The selection cases are PartitionSchemesTest's, one table for the partition schemes.

// The boot area is selected again even where the user had taken a block out.
TEST(SmpSelectionTest, BootAreaSelectedOverTheUsersChoice) {
    // The partition has length 0, yet blocks 0-2 must end up selected because they carry the boot
    // copies. Block 3, the rest of the partition, is reserve and drops out, which gives "0-2,
    // 4-63".
    SchemeSetup setup = SmpSetup(kOmap, {Blocks(0, 3, 0)});
    // Takes block 1 out of the program selection and commits it, as a user's choice would. The
    // scheme has to put the block back for the expected range to start with 0-2.
    setup.configureHost = [](sim::Host& host) {
        host.SectorSelectSet(SELECT_MAP_PROGRAM, 1, false);
        host.SectorSelectCommit();
    };
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "0-2, 4-63");
}

// ---- Placement ----

struct PlacementCase {
    const char* name;
    u32 id;
    std::vector<Pages> parts;
    std::vector<u32> bad;       // on socket index 1 (host socket 3)
    u32 first;                  // logical blocks first.. checked
    std::vector<u32> placement; // their physical blocks on socket index 1
    bool failed;                // socket index 1 failed with the partition 0 line
    // Extra parameters laid over those of SmpSetup, used here for the special range. The default
    // lets a case without any leave the field out.
    std::map<std::string, u32> values = {};
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class SmpPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// Only socket index 1 gets the case's bad blocks. The other sockets stay without any, so socket 0
// can show at the end that one socket's bad blocks do not shift another's data.
TEST_P(SmpPlacementTest, DataOnThePartitionsGoodBlocks) {
    const PlacementCase& c = GetParam();
    SchemeSetup setup = SmpSetup(c.id, c.parts);
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    SchemeDevices devices;
    devices.badBlocks[1] = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    // The last argument is inclusive, hence the minus one: first 10 with eight expected entries
    // reads logical blocks 10 to 17.
    EXPECT_EQ(Placement(r, 1, c.first, c.first + u32(c.placement.size()) - 1), c.placement);
    // Bit 1 stands for socket index 1. The event log names the same socket by its host number,
    // DUT3.
    EXPECT_EQ(FailedMask(r), c.failed ? 0x02 : 0x00);
    if (c.failed) {
        EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 0 on DUT3 \n"));
        // A short partition is reported once for the socket, not once for each block that is
        // lacking.
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, 1u);
    }
    // The other sockets place every partition's data in place.
    for (const Pages& p : c.parts)
        for (u32 b = p.start / kPages; b < p.start / kPages + (p.length + kPages - 1) / kPages; ++b)
            EXPECT_EQ(r.sockets[0].placement[b], b);
    // Checked for the failing cases too: even when a partition runs short, no data may go to a bad
    // block.
    EXPECT_THAT(r.sockets[1].writesToBadBlocks, IsEmpty());
}

// Eight blocks, walked as the pairs (4,5), (6,7), (8,9) and (10,11). A bad block in either half
// takes the whole pair out of use.
const std::map<std::string, u32> kRange4To11 = {{"SWP: Special Range Start Block", 4},
                                                {"SWP: Special Range End Block", 11}};

// Fits: blocks 10-19 hold 8 of data, so 12 and 13 use up the two spares and bad block 3 lies
// outside. OneBadTooMany adds 15: the socket fails, but its data is still mapped around the bad
// blocks. PairsPushDataPastEnd: 1 and 4 cost the pairs (0,1) and (4,5), so logical 0-5 land on 2,
// 3, 6, 7, 8, 9 and logical 6 and 7 get nothing. TwoBlockRangeFirstBad: bad block 4 also costs 5,
// so logical 4 moves to 6. BootCopiesOnGoodBlocks: three copies in blocks 0-3 leave room for one
// bad block, and a second one fails the socket.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmpPlacementTest,
    ::testing::Values(
        PlacementCase{"Fits", kSmp, {{40, 79, 30}}, {3, 12, 13}, 10, {10, 11, 14, 15, 16, 17, 18, 19}, false},
        PlacementCase{"OneBadTooMany", kSmp, {{40, 79, 30}}, {12, 13, 15}, 10, {10, 11, 14, 16}, true},
        // A bad block in one partition moves nothing in the next.
        // The reserve's last block maps past End (it is deselected).
        PlacementCase{"OtherPartitionUntouched",
                      kSmp,
                      {Blocks(0, 9, 8), Blocks(10, 19, 8)},
                      {2},
                      0,
                      {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11},
                      false},
        PlacementCase{"LengthZeroNeverShort", kSmp, {Blocks(10, 19, 0)}, {10, 11, 12}, 10, {13}, false},
        // The pair example: (6, 7) skipped whole, then 14 singly.
        PlacementCase{"PairsSkipABadPair",
                      kV21,
                      {Blocks(0, 19, 16)},
                      {6, 7, 14},
                      0,
                      {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18},
                      false,
                      kRange4To11},
        PlacementCase{"PairsLeaveTheGoodHalfEmpty",
                      kV21,
                      {Blocks(0, 19, 16)},
                      {6},
                      4,
                      {4, 5, 8, 9, 10, 11},
                      false,
                      kRange4To11},
        PlacementCase{"TwoBlockRangeFirstBad",
                      kV21,
                      {Blocks(0, 9, 8)},
                      {4},
                      3,
                      {3, 6, 7, 8},
                      false,
                      {{"SWP: Special Range Start Block", 4}, {"SWP: Special Range End Block", 5}}},
        // Both blocks of a pair bad, and a later bad block still skipped.
        PlacementCase{"BadPairThenBadBlock",
                      kV21,
                      {Blocks(0, 19, 12)},
                      {4, 5, 10},
                      4,
                      {6, 7, 8, 9, 11, 12},
                      false,
                      {{"SWP: Special Range Start Block", 4}, {"SWP: Special Range End Block", 7}}},
        PlacementCase{"RangeEndsAtThePartitionsEnd",
                      kV21,
                      {Blocks(0, 9, 10)},
                      {},
                      6,
                      {6, 7, 8, 9},
                      false,
                      {{"SWP: Special Range Start Block", 8}, {"SWP: Special Range End Block", 9}}},
        // A range not wholly inside the partition: single placement.
        PlacementCase{"RangeNotInsideSingly",
                      kV21,
                      {Blocks(0, 9, 8)},
                      {6},
                      4,
                      {4, 5, 7, 8},
                      false,
                      {{"SWP: Special Range Start Block", 4}, {"SWP: Special Range End Block", 11}}},
        // Two bad blocks fit the two spare blocks, but two skipped pairs cost four: the data
        // would run past End, and are placed nowhere.
        PlacementCase{"PairsPushDataPastEnd",
                      kV21,
                      {Blocks(0, 9, 8)},
                      {1, 4},
                      0,
                      {2, 3, 6, 7, 8, 9, kUnmapped, kUnmapped},
                      true,
                      {{"SWP: Special Range Start Block", 0}, {"SWP: Special Range End Block", 9}}},
        PlacementCase{"BootCopiesOnGoodBlocks", kOmap, {{0, 15, 4}}, {1}, 0, {0, 2, 3}, false},
        PlacementCase{"BootAreaOneBadTooMany", kOmap, {{0, 15, 4}}, {1, 2}, 0, {0, 3}, true},
        // A reserve that stays selected never lands past End: the block after is another's.
        PlacementCase{"SelectedReservePastEndUnplaced",
                      kNoOmap,
                      {Blocks(0, 3, 1), Blocks(4, 9, 6)},
                      {1},
                      0,
                      {0, 2, 3, kUnmapped, 4},
                      false}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// kNoOmap leaves the reserve of a partition selected, so the map alone has to keep it inside End.
// On socket 2 bad block 1 shifts logical 1 and 2 to 2 and 3, and logical 3 has no block left.
// Block 4 must then hold only the second partition's data.
TEST(SmpPlacementTest, SelectedReserveIsProgrammedOnlyInsideThePartition) {
    SchemeDevices devices;
    devices.badBlocks[2] = {1};
    const SchemeRunResult r =
        SchemeHarness::Run(SmpSetup(kNoOmap, {Blocks(0, 3, 1), Blocks(4, 9, 6)}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(ProgrammedBlocks(r, 2), (std::vector<u32>{0, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Without bad blocks the reserve 1-3 of the first partition is programmed in place as well,
    // though its data is a single block.
    EXPECT_EQ(ProgrammedBlocks(r, 0), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Blocks after the partitions stay selected but are placed nowhere.
    EXPECT_EQ(r.sockets[2].placement[10], kUnmapped);
    EXPECT_TRUE(r.programSelection[10]);
}

// Every copy of the boot area holds image block 0's pages, main and spare; the next
// partition's blocks hold their own.
TEST(SmpPlacementTest, BootCopiesAreImageBlockZero) {
    // Pages 0-15 are blocks 0-3, the boot partition. Bad block 1 on socket 3 uses its only spare,
    // so the three copies go to blocks 0, 2 and 3, and the two data blocks of the next partition
    // stay on 4 and 5.
    SchemeSetup setup = SmpSetup(kOmap, {{0, 15, 4}, Blocks(4, 9, 2)});
    SchemeDevices devices;
    devices.badBlocks[3] = {1};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const SchemeGeometry& g = setup.geometry;
    // These are logical blocks: on socket 3 logical 1 is found on physical 2 and logical 2 on
    // physical 3. The image block asked for stays 0 for all three.
    for (u32 blk : {0u, 1u, 2u}) {
        for (u32 page = 0; page < kPages; ++page) {
            const bbtest::SchemePage* p = r.sockets[3].Page(blk, page);
            ASSERT_NE(p, nullptr) << blk << "/" << page;
            const std::vector<u8> want = bbtest::ImagePage(setup.image, g, 0, page);
            // ImagePage returns the main bytes followed by the spare bytes, so MainBytes() is
            // where the two halves are split.
            EXPECT_EQ(p->main, std::vector<u8>(want.begin(), want.begin() + g.MainBytes()));
            EXPECT_EQ(p->spare, std::vector<u8>(want.begin() + g.MainBytes(), want.end()));
        }
    }
    EXPECT_EQ(ProgrammedBlocks(r, 3), (std::vector<u32>{0, 2, 3, 4, 5}));
    const bbtest::SchemePage* p = r.sockets[3].Page(5, 2);
    ASSERT_NE(p, nullptr);
    // Logical block 5 is compared with image block 5: repeating block 0 in the boot area does not
    // shift the image source of the later partitions.
    const std::vector<u8> want = bbtest::ImagePage(setup.image, g, 5, 2);
    EXPECT_EQ(p->main, std::vector<u8>(want.begin(), want.begin() + g.MainBytes()));
}

// An End page in the block past the device passes initialisation (the block count itself)
// and stops the placement.
TEST(SmpPlacementTest, EndBlockAtTheDeviceSizeStopsThePlacement) {
    for (u32 id : {kSmp, kOmap, kNoOmap, kV21}) {
        // With blocks 0-63 on the device, page 64 * kPages lies in block 64. Initialisation lets
        // that through and refuses only from block 65 on, as EndBeyondTheDevice below shows, so
        // the error appears at PowerUp with code 32 instead of 553.
        const SchemeRunResult r = SchemeHarness::Run(SmpSetup(id, {{240, 64 * kPages, 4}}), SchemeDevices{});
        ASSERT_TRUE(r.error) << "scheme " << id;
        EXPECT_EQ(r.errorStep, "PowerUp");
        EXPECT_EQ(r.error->code, 32u);
        EXPECT_EQ(r.error->message, "assert failed: endPart<m_dev_blocks");
        EXPECT_THAT(r.unknownRequests, IsEmpty()) << "no selection edit past the device";
    }
}

// ---- Refused configurations ----

struct RefusalCase {
    const char* name;
    u32 id;
    std::vector<Pages> parts;
    std::map<std::string, u32> values; // set after the table
    std::vector<std::string> missing;  // parameters taken away
    u32 code;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class SmpRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The file name an error carries tells which scheme raised it. Any id without a case of its own
// gets the V21 name, so a new scheme needs its own case here.
const char* FileOf(u32 id) {
    switch (id) {
    case kSmp:
        return "..\\BBMgr_Skip_Partition";
    case kOmap:
        return "..\\BBMgr_Skip_Partition_OMAP_boot";
    case kNoOmap:
        return "..\\BBMgr_Skip_Partition_NO_OMAP_boot";
    default:
        return "..\\BBMgr_Skip_Partition_V21";
    }
}

// Refused in initialisation, before the selection changed.
TEST_P(SmpRefusalTest, InitialisationReports) {
    const RefusalCase& c = GetParam();
    SchemeSetup setup = SmpSetup(c.id, c.parts);
    // Values are set before the missing names are erased, so a name given in both lists ends up
    // missing.
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    for (const std::string& name : c.missing)
        setup.values.erase(name);
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, c.code);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, FileOf(c.id));
    // The mark descriptor comes after the selection; everything else before it.
    if (c.message.find("Bad Block Marker") == std::string::npos) {
        // The pending selection is compared, not the committed one, so an edit begun before the
        // refusal would show up as well.
        EXPECT_EQ(Ranges(r.programSelectionPending), "0-63") << "nothing deselected";
    }
}

// One message serves both faults, a shared block and a table whose partitions do not ascend.
const char kOverlap[] = "Partitions overlap or are out of order.";

// Most limits are tried one step beyond what is accepted: 29 partitions against 28, 17 against 16,
// End in block 65 of a 64-block device, length 11 in a partition of 10 blocks. Overlap shares just
// block 9; in OmapOverlap the boot partition's page 15 belongs to block 3, where the second one
// starts. A special range of 10 to 10 is a single block and cannot form a pair. Mark offset 63 is
// refused because that entry holds the end code, while 62 is still accepted in the descriptor
// cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmpRefusalTest,
    ::testing::Values(
        RefusalCase{"NumberMissing",
                    kSmp,
                    {},
                    {},
                    {"SMP Partition Number"},
                    553,
                    "Missing parameter: SMP Partition Number"},
        RefusalCase{"EndMissing",
                    kNoOmap,
                    {Blocks(0, 9, 8), Blocks(10, 19, 8)},
                    {},
                    {"SMP Partition 2 End"},
                    553,
                    "Missing parameter: SMP Partition 2 End"},
        RefusalCase{"NumberAbove28",
                    kSmp,
                    {},
                    {{"SMP Partition Number", 29}},
                    {},
                    553,
                    "Invalid setting for \"SMP Partition Number\""},
        RefusalCase{"V21NumberAbove28",
                    kV21,
                    {},
                    {{"SMP Partition Number", 29}},
                    {},
                    553,
                    "Invalid setting for \"SMP Partition Number\""},
        RefusalCase{"OmapNumberAbove16",
                    kOmap,
                    {},
                    {{"SMP Partition Number", 17}},
                    {},
                    553,
                    "Invalid setting for \"SMP Partition Number\""},
        RefusalCase{"NoOmapNumberAbove16",
                    kNoOmap,
                    {},
                    {{"SMP Partition Number", 17}},
                    {},
                    553,
                    "Invalid setting for \"SMP Partition Number\""},
        RefusalCase{"EndBeyondTheDevice",
                    kSmp,
                    {{0, 65 * kPages, 4}},
                    {},
                    {},
                    553,
                    "Partition End Address exceeds device size."},
        RefusalCase{"StartPastEnd",
                    kSmp,
                    {Blocks(9, 5, 0)},
                    {},
                    {},
                    553,
                    "Partition Start Address is invalid value."},
        // Length beyond the size would wrap the reserve: refused before it.
        RefusalCase{
            "LengthBeyondSize", kSmp, {Blocks(0, 9, 11)}, {}, {}, 553, "Partition Length is invalid value."},
        RefusalCase{"NoOmapLengthBeyondSize",
                    kNoOmap,
                    {Blocks(0, 9, 8), Blocks(10, 19, 11)},
                    {},
                    {},
                    553,
                    "Partition Length is invalid value."},
        RefusalCase{"Overlap", kSmp, {Blocks(0, 9, 8), Blocks(9, 19, 8)}, {}, {}, 553, kOverlap},
        RefusalCase{"OmapOverlap", kOmap, {{0, 15, 4}, Blocks(3, 9, 1)}, {}, {}, 553, kOverlap},
        // The gap walk steps over the partitions in index order: they must ascend.
        RefusalCase{"Descending", kSmp, {Blocks(10, 19, 8), Blocks(0, 9, 8)}, {}, {}, 553, kOverlap},
        RefusalCase{"V21Descending", kV21, {Blocks(10, 19, 8), Blocks(0, 9, 8)}, {}, {}, 553, kOverlap},
        RefusalCase{"OddSpecialRange",
                    kV21,
                    {Blocks(0, 19, 16)},
                    {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 10}},
                    {},
                    553,
                    "The special Range must have even number of blocks!"},
        RefusalCase{"MarkOffsetOnTheEndCode",
                    kSmp,
                    {Blocks(0, 9, 8)},
                    {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
                    {},
                    553,
                    "Invalid setting for \"Bad Block Marker Offset\""},
        RefusalCase{"V21MarkOffsetPastTheCodes",
                    kV21,
                    {Blocks(0, 9, 8)},
                    {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 200}},
                    {},
                    553,
                    "Invalid setting for \"Bad Block Marker Offset\""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The boot copy needs one image block of work space (64 pages of 2176 bytes here) and an
// image that holds block 0.
TEST(SmpRefusalTest, BootBlockNeedsWorkSpaceAndImage) {
    // The default geometry is used in place of Small(), so a block is 64 * 2176 = 139264 bytes.
    const SchemeGeometry g = bbtest::SchemeGeometry{};
    const u32 blockBytes = 64 * 2176;
    // Tries both sides of the limit: 139263 bytes must be refused and 139264 must do.
    for (u32 space : {blockBytes - 1, blockBytes}) {
        // Pages 0-255 are blocks 0-3 at 64 pages each, and the length of 64 pages is one block.
        SchemeSetup setup = SmpSetup(kOmap, {{0, 255, 64}}, 2, g);
        setup.configureHost = [space](sim::Host& host) { host.SetWorkSpaceSize(space); };
        SchemeHarness h(setup);
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        if (space == blockBytes) {
            // The message is only evaluated when the expectation fails, so r.error is not read on
            // success.
            EXPECT_TRUE(ok) << r.error->Describe();
            continue;
        }
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 545u);
        EXPECT_EQ(r.error->message, "Work Space not large enough, check Database !!!");
    }
    // The work space keeps the host's default here, so the refusal can only come from the image.
    SchemeSetup setup = SmpSetup(kOmap, {{0, 255, 64}}, 0, g);
    // The image ends 100 bytes before the end of block 0, so a full boot block cannot be fetched
    // from it. The fill value plays no part in the result.
    setup.image.resize(blockBytes - 100, 0x5A);
    SchemeHarness h(setup);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "ImageBufGet Failed");
}

// ---- Mark descriptor ----

struct DescriptorCase {
    const char* name;
    u32 id;
    u32 mainWords, spareWords;
    u8 widthBits;
    std::map<std::string, u32> values;
    std::vector<std::pair<u32, u16>> codes; // the codes other than 0, before the end code 63
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.name;
}

class SmpDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(SmpDescriptorTest, SixtyFourCodes) {
    const DescriptorCase& c = GetParam();
    // The case replaces only page size and width. Sizes are in words, so 256 words at 16 bits and
    // 512 words at 8 bits are both a 512-byte page.
    SchemeGeometry g = Small();
    g.mainWords = c.mainWords;
    g.spareWords = c.spareWords;
    g.widthBits = c.widthBits;
    SchemeSetup setup = SmpSetup(c.id, {Blocks(0, 9, 8)}, 1, g);
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
    const u16* codes = h.Scheme()->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    // The expected table starts as all zeros, the listed codes are put in, and the last of the 64
    // entries is the end code 15 whatever the geometry.
    std::vector<u16> want(64, 0);
    for (const auto& [pos, code] : c.codes)
        want[pos] = code;
    want[63] = 15;
    EXPECT_EQ(std::vector<u16>(codes, codes + 64), want);
    // A second initialisation keeps the descriptor: the mark parameters are not read again.
    h.host().Params().SetValue("Special BB Mark Valid", 0);
    h.Scheme()->Initialize();
    // The same pointer shows that the table was not allocated again, and the comparison after it
    // that its contents were not rewritten with other codes.
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), codes);
    EXPECT_EQ(std::vector<u16>(codes, codes + 64), want);
    // The codes belong to the scheme, so they must be compared before Finish ends its life.
    h.Finish();
}

// Pages of 512 bytes get marks at 0 and 5, larger ones at 0 only. An extra offset counts only with
// Valid set to 1. On 8-bit devices the code is 3 and the masks value changes nothing. On 16-bit
// devices it is 1 by default, 3 with masks 1 and 5 with masks 2, and the choice applies to every
// mark: in SmallX16Low the standard marks at 0 and 5 turn to 3 along with the extra one at 2.
// Without Valid the masks are ignored too, so X16MasksWithoutValid keeps 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmpDescriptorTest,
    ::testing::Values(
        DescriptorCase{"LargeX8", kSmp, 2048, 128, 8, {}, {{0, 3}}},
        DescriptorCase{"ExtraX8",
                       kSmp,
                       2048,
                       128,
                       8,
                       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 62}},
                       {{0, 3}, {62, 3}}},
        DescriptorCase{
            "X8MasksIgnored",
            kV21,
            2048,
            128,
            8,
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}, {"Bad Block Mark Masks", 2}},
            {{0, 3}, {5, 3}}},
        DescriptorCase{"OffsetWithoutValid", kSmp, 2048, 128, 8, {{"Bad Block Marker Offset", 9}}, {{0, 3}}},
        // A 16-byte spare area still gets 64 codes.
        DescriptorCase{"SmallX8", kSmp, 512, 16, 8, {}, {{0, 3}, {5, 3}}},
        DescriptorCase{"SmallX16", kSmp, 256, 8, 16, {}, {{0, 1}, {5, 1}}},
        DescriptorCase{
            "SmallX16Low",
            kSmp,
            256,
            8,
            16,
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 1}},
            {{0, 3}, {2, 3}, {5, 3}}},
        DescriptorCase{
            "LargeX16High",
            kV21,
            1024,
            32,
            16,
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
            {{0, 5}, {2, 5}}},
        DescriptorCase{"X16MasksWithoutValid", kSmp, 1024, 32, 16, {{"Bad Block Mark Masks", 1}}, {{0, 1}}}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

// Uses the same blocks 0-9 table as the descriptor cases, so the missing descriptor is due to the
// scheme and not to the partitions.
TEST(SmpDescriptorTest, BootVariantsOfferNone) {
    for (u32 id : {kOmap, kNoOmap}) {
        SchemeHarness h(SmpSetup(id, {Blocks(0, 9, 8)}));
        ASSERT_TRUE(h.Initialize());
        EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0) << "scheme " << id;
        h.Finish();
    }
}

// ---- Lifecycle ----

TEST(SmpFamilyTest, DestructorLinesInOrder) {
    const std::vector<std::pair<u32, std::string>> cases = {{kSmp, "BBMgr_SkipMPF: dtor"},
                                                            {kOmap, "BBMgr_SkipMPF_OMAP: dtor"},
                                                            {kNoOmap, "BBMgr_SkipMPF_No_OMAP: dtor"},
                                                            {kV21, "BBMgr_SkipMPF_V21: dtor"}};
    // C++ runs the most derived destructor first and then its bases, so the scheme's own line must
    // come before those of BBMgr_Skip and BadBlockMgr. Other debug lines are filtered out, and
    // ElementsAre also rejects a line that is lacking or printed twice.
    for (const auto& [id, line] : cases) {
        const SchemeRunResult r = SchemeHarness::Run(SmpSetup(id, {Blocks(0, 9, 8)}), SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        std::vector<std::string> dtors;
        for (const std::string& l : r.debugLines)
            if (l.find(": dtor") != std::string::npos)
                dtors.push_back(l);
        EXPECT_THAT(dtors, ElementsAre(line, "BBMgr_Skip: dtor", "BadBlockMgr: dtor")) << "scheme " << id;
    }
}

// Every host memory request of initialisation refused in turn (four maps, and the
// descriptor where there is one): 553 "Malloc is not successful.", nothing kept.
TEST(SmpFamilyTest, EveryRefusedAllocationIsReported) {
    for (u32 id : {kSmp, kOmap, kNoOmap, kV21}) {
        // Filled by an undisturbed run and then used as the upper bound of the refusal loop, so
        // the loop follows the scheme's real number of requests.
        std::uint64_t calls = 0;
        {
            SchemeHarness h(SmpSetup(id, {Blocks(0, 9, 8)}));
            ASSERT_TRUE(h.Initialize());
            // A second initialisation takes nothing more.
            const std::uint64_t first = h.host().Memory().MallocCalls();
            // Called on the scheme itself, as a repeated initialisation would be. The maps from
            // the first call must be kept, or the count would rise.
            h.Scheme()->Initialize();
            EXPECT_EQ(h.host().Memory().MallocCalls(), first) << "scheme " << id;
            calls = first;
            EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
        }
        // Two byte maps, four scheme maps and the mark page make 7 requests; the descriptor makes
        // it 8 for kSmp and kV21.
        const bool descriptor = id == kSmp || id == kV21;
        // The engine's two byte maps come first and its mark page after the scheme's.
        ASSERT_EQ(calls, descriptor ? 8u : 7u) << "scheme " << id;
        // Calls count from 1. Starting at 3 passes over the engine's two byte maps, and stopping
        // before the last call leaves out its mark page. That refuses calls 3 to 7 for kSmp and
        // kV21 and 3 to 6 for the boot variants.
        for (std::uint64_t n = 3; n < calls; ++n) {
            SchemeSetup setup = SmpSetup(id, {Blocks(0, 9, 8)});
            setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
            SchemeHarness h(setup);
            EXPECT_FALSE(h.Initialize());
            const SchemeRunResult& r = h.Finish();
            ASSERT_TRUE(r.error) << "scheme " << id << " call " << n;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << "scheme " << id << " call " << n;
            // A refusal at a later call leaves earlier maps already allocated, and these must be
            // released as well.
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
    }
}

} // namespace
