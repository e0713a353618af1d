// The MPF partitions without a table, with the on-chip ECC boundary: the mask by block,
// the build line, every used partition skip-mapped, and the table style without pages.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::kUnused;
using parttest::Part;
using parttest::PartSetup;
using parttest::Placement;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kIecc = 257;

TEST(MpfIeccTest, OnChipEccFromTheBoundaryAndTheBuildLine) {
    struct Case {
        const char* name;
        std::map<std::string, u32> values;
        std::vector<std::pair<int, u8>> masks;
        const char* lineEnd;
    };
    const Case cases[] = {
        {"at100",
         {{"Internal ECC Starting Block #", 100}},
         {{0, 0}, {99, 0}, {100, 0xF}, {2047, 0xF}},
         "  Int. ECC Block# :100 dbg:1"},
        {"absent", {}, {{0, 0xF}, {63, 0xF}}, "  Int. ECC Block# :0 dbg:1"},
        {"quiet",
         {{"Debug Messages in Eventlog", 0}, {"Internal ECC Starting Block #", 5}},
         {{4, 0}, {5, 0xF}},
         "  Int. ECC Block# :5 dbg:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup setup = PartSetup(kIecc, {{0, 9, 8}, {10, 19, 8}});
        for (const auto& [name, value] : c.values)
            setup.values[name] = value;
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize());
        for (const auto& [blk, mask] : c.masks)
            EXPECT_EQ(h.Scheme()->QueryExpOnChipECCState(blk), mask) << "block " << blk;
        EXPECT_EQ(h.Scheme()->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(h.Scheme()->BB_TableGetNumPages(), 0);
        EXPECT_EQ(h.Scheme()->GetNumBlocksPreProg(), 0);
        int blk = 0, page = 1;
        EXPECT_EQ(h.Scheme()->BB_TableQueryPage(2, blk, page), 1);
        EXPECT_EQ(blk, 62);
        EXPECT_EQ(page, 0);
        EXPECT_EQ(h.Scheme()->BB_TableQueryPage(4, blk, page), 0);
        const SchemeRunResult& r = h.Finish();
        std::string line;
        for (const std::string& l : r.eventLog)
            if (l.rfind("BBMgr_MPF_IECC was built on ", 0) == 0)
                line = l;
        ASSERT_GE(line.size(), std::string(c.lineEnd).size());
        EXPECT_EQ(line.substr(line.size() - std::string(c.lineEnd).size()), c.lineEnd) << line;
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

// Every used partition, the last one too, skips its own bad blocks; nothing is reserved
// for a table; a partition after an unused one is refused.
TEST(MpfIeccTest, EveryPartitionSkipMapped) {
    SchemeSetup setup = PartSetup(kIecc, {{0, 9, 8}, {10, 19, 8}});
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 12, 19};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Placement(r, 0, 0, 7), (std::vector<u32>{0, 1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Placement(r, 0, 10, 17), (std::vector<u32>{10, 11, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(r.sockets[0].placement[63], 63u) << "outside every partition: the identity";
    EXPECT_NE(r.sockets[1].placement[63], kUnused);
    EXPECT_THAT(r.misCompares, IsEmpty());

    const SchemeRunResult bad =
        SchemeHarness::Run(PartSetup(kIecc, {{kUnused, kUnused, 0}, {10, 19, 8}}), SchemeDevices{});
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->code, 553u);
    EXPECT_EQ(bad.error->message, "Partition overlap.");
    EXPECT_EQ(bad.error->file, "..\\BBMgr_MPF_IECC");
}

} // namespace
