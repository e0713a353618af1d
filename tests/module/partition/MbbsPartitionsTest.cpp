// "Multi bad block scheme multi partition style" (243) on the scheme bench: blocks kept in
// place (one-to-one), in pairs, and skipped inside a partition, chosen by the two style
// boundaries; the table's refusals; the mark descriptor; refused host memory.
#include "PartitionFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr u32 kMbbs = 243;
constexpr u32 kU = 0xFFFFFFFF;

struct MPart {
    u32 start, length, size;
};

std::string PName(u32 n, const char* field) {
    return "ALG_MBBS: Partition " + std::to_string(n) + " " + field;
}

void SetMbbs(SchemeSetup& s, const std::vector<MPart>& parts) {
    for (u32 n = 0; n < parts.size(); ++n) {
        s.values[PName(n, "Start")] = parts[n].start;
        s.values[PName(n, "Length")] = parts[n].length;
        s.values[PName(n, "Size")] = parts[n].size;
    }
}

// 64 blocks: partition 0 one-to-one 0-3, partition 1 pairs 4-11, partition 2 skips in
// 12-23 with 8 data blocks, partition 3 skips in 24-29 with 6 (no spare block).
const std::vector<MPart> kParts = {{0, 4, 4}, {4, 8, 8}, {12, 8, 12}, {24, 6, 6}};

SchemeSetup MbbsSetup(const std::vector<MPart>& parts = kParts, u32 id = kMbbs) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = parttest::Small();
    s.image = bbtest::PatternImage(s.geometry, 32);
    SetMbbs(s, parts);
    return s;
}

TEST(MbbsPartitionsTest, DefaultsKeepPartitionZeroInPlacePartitionOneInPairsTheRestSkipping) {
    SchemeDevices d;
    d.badBlocks = {{{}, {2}, {5}, {13, 14}}};
    const SchemeRunResult r = SchemeHarness::Run(MbbsSetup(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-19, 24-29");
    EXPECT_EQ(r.disturbBlankCheck, 1);
    // Socket 1: block 2 left out of partition 0; the others in place.
    EXPECT_THAT(bbtest::Placement(r, 1, 0, 3), ElementsAre(0u, 1u, kU, 3u));
    // Socket 2: the pair 4-5 left out, the other pairs in place.
    EXPECT_THAT(bbtest::Placement(r, 2, 4, 11), ElementsAre(kU, kU, 6u, 7u, 8u, 9u, 10u, 11u));
    // Socket 3: partition 2's data skip 13 and 14.
    EXPECT_THAT(bbtest::Placement(r, 3, 12, 19), ElementsAre(12u, 15u, 16u, 17u, 18u, 19u, 20u, 21u));
    // Nothing outside the partitions, nothing written to a bad block.
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(r.sockets[s].placement[30], kU) << s;
        EXPECT_THAT(r.sockets[s].writesToBadBlocks, IsEmpty()) << s;
    }
    EXPECT_THAT(bbtest::ProgrammedBlocks(r, 1),
                ElementsAre(0u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u,
                            19u, 24u, 25u, 26u, 27u, 28u, 29u));
    EXPECT_THAT(bbtest::ProgrammedBlocks(r, 2),
                ElementsAre(0u, 1u, 2u, 3u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u,
                            24u, 25u, 26u, 27u, 28u, 29u));
}

// Boundaries 1 and 2: partitions 0 and 1 one-to-one, 2 paired. A one-to-one partition
// whose blocks are all bad fails the socket once and ends that style there (partition 1
// unmapped); the pairs still go on. A skip partition one block short fails its socket too,
// and its map is built all the same.
TEST(MbbsPartitionsTest, AStyleWithNoGoodUnitFailsTheSocketAndStopsThere) {
    SchemeSetup s = MbbsSetup({{1, 2, 2}, {3, 2, 2}, {5, 4, 4}, {9, 4, 6}});
    s.values["ALG_MBBS: BBS 0 partition"] = 1;
    s.values["ALG_MBBS: BBS 1 partition"] = 2;
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    SchemeDevices d;
    d.badBlocks = {{{1, 2}, {5}, {10, 11, 12}, {}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 0 on SKT 4 \n"));
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 3 on SKT 2 \n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_EQ(r.misCompares[1].socketMask, 0x04);
    EXPECT_THAT(bbtest::Placement(r, 0, 1, 8), ElementsAre(kU, kU, kU, kU, 5u, 6u, 7u, 8u));
    // Socket 1: block 5 spoils the pair 5-6 only.
    EXPECT_THAT(bbtest::Placement(r, 1, 5, 8), ElementsAre(kU, kU, 7u, 8u));
    EXPECT_THAT(bbtest::Placement(r, 2, 9, 12), ElementsAre(9u, 13u, 14u, 15u));
}

TEST(MbbsPartitionsTest, ASkipPartitionWithExactlyItsSpareBadBlocksPasses) {
    SchemeDevices d;
    d.badBlocks[0] = {12, 17, 20, 23};
    const SchemeRunResult r = SchemeHarness::Run(MbbsSetup(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_THAT(bbtest::Placement(r, 0, 12, 19), ElementsAre(13u, 14u, 15u, 16u, 18u, 19u, 21u, 22u));
}

struct RefusalCase {
    const char* name;
    std::vector<MPart> parts;
    std::map<std::string, u32> extra;
    const char* message;
};

TEST(MbbsPartitionsTest, TablesTheWalksCannotPlaceAreRefused) {
    const std::vector<RefusalCase> cases = {
        {"length above size", {{0, 4, 4}, {4, 8, 8}, {12, 9, 8}}, {}, "Partition size too small for data."},
        {"partition 3 after an absent 2",
         {{0, 4, 4}, {4, 8, 8}, {kU, kU, kU}, {20, 2, 2}},
         {},
         "Partition overlap."},
        {"partition 2 inside 1", {{0, 4, 4}, {4, 8, 8}, {11, 2, 2}}, {}, "Partition overlap."},
        {"partition 1 inside 0's data", {{0, 4, 6}, {3, 2, 2}}, {}, "Partition overlap."},
        {"paired partition absent", {{0, 4, 4}}, {}, "Missing parameter: ALG_MBBS: Partition 1 Start"},
        {"paired partition without its size",
         {{0, 4, 4}, {4, 8, 8}},
         {{"ALG_MBBS: BBS 1 partition", 2}},
         "Missing parameter: ALG_MBBS: Partition 2 Length"},
        {"boundary 0 above 15",
         kParts,
         {{"ALG_MBBS: BBS 0 partition", 16}},
         "Invalid setting for \"ALG_MBBS: BBS 0 partition\""},
        {"boundary 1 below 0",
         kParts,
         {{"ALG_MBBS: BBS 0 partition", 2}, {"ALG_MBBS: BBS 1 partition", 1}},
         "Invalid setting for \"ALG_MBBS: BBS 1 partition\""},
        {"odd paired size", {{0, 4, 4}, {4, 7, 7}}, {}, "Invalid setting for \"ALG_MBBS: Partition 1 Size\""},
        {"one-to-one past the device",
         {{60, 4, 6}},
         {{"ALG_MBBS: BBS 1 partition", 0}},
         "Partition End Address exceeds device size."},
        {"pairs past the device", {{0, 4, 4}, {60, 4, 6}}, {}, "Partition End Address exceeds device size."},
        {"mark offset on the end code",
         kParts,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 127}},
         "Invalid setting for \"Bad Block Marker Offset\""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = MbbsSetup(c.parts);
        if (std::string(c.name) == "paired partition without its size")
            s.values[PName(2, "Start")] = 12;
        for (const auto& [k, v] : c.extra)
            s.values[k] = v;
        // An absent partition is one without its parameters.
        for (u32 n = 0; n < c.parts.size(); ++n)
            if (c.parts[n].start == kU) {
                s.values.erase(PName(n, "Start"));
                s.values.erase(PName(n, "Length"));
                s.values.erase(PName(n, "Size"));
            }
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_MBBS_MPF");
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

// One harness at a time: the schemes' aligned buffers are handed out last-in first-out.
std::vector<u16> Descriptor(const SchemeSetup& s) {
    SchemeHarness h(s);
    EXPECT_TRUE(h.Initialize());
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
    const u16* d = h.Scheme()->GetSpecialBBmark();
    return d ? std::vector<u16>(d, d + 128) : std::vector<u16>{};
}

TEST(MbbsPartitionsTest, DescriptorHasOneCodeASpareByte) {
    EXPECT_EQ(Descriptor(MbbsSetup()), parttest::Codes({{0, 3}}, 127));
    SchemeSetup valid = MbbsSetup();
    valid.values["Special BB Mark Valid"] = 1;
    valid.values["Bad Block Marker Offset"] = 53;
    EXPECT_EQ(Descriptor(valid), parttest::Codes({{0, 3}, {53, 3}}, 127));
}

TEST(MbbsPartitionsTest, RefusedHostMemoryIsAConfigurationError) {
    for (u64 call = 1; call <= 30; ++call) {
        SchemeSetup s = MbbsSetup();
        s.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
        SchemeHarness h(s);
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << call;
        // Only the scheme's own requests; the engine's come first.
        if (ok || !r.error || r.error->file != "..\\BBMgr_MBBS_MPF")
            continue;
        EXPECT_EQ(r.error->code, 553u) << call;
        EXPECT_EQ(r.error->message, "Malloc is not successful.") << call;
    }
}

} // namespace
