// The two-partition scheme with a fixed boot area on the scheme bench: the boot area's
// four image blocks on its first good blocks, the file-system partition's on its own, the
// selection of their data, the spare-count rule, the short partitions, the refused
// lengths and what lies past the device.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::kUnused;
using parttest::Placement;
using parttest::Ranges;
using parttest::Small;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kPhoenix = 203;
constexpr u32 U = kUnused;
const char kLength[] = "Phoenix FileSystem Partition Length";

SchemeGeometry Device() {
    SchemeGeometry g;
    g.maxBad = 40;
    return g;
}

SchemeSetup MakeSetup(u32 length, SchemeGeometry g = Small()) {
    SchemeSetup s;
    s.uniqueId = kPhoenix;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, 2);
    s.values[kLength] = length;
    return s;
}

std::vector<u32> Range(u32 first, u32 last) {
    std::vector<u32> out;
    for (u32 b = first; b <= last; ++b)
        out.push_back(b);
    return out;
}

// Boot area: image 0..3 on the first four good blocks of 0..7; file system: image 4 on
// with the partition's good blocks from block 8.
TEST(BootAreaSkipPlacementTest, EachPartitionOnItsOwnGoodBlocks) {
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 2};
    devices.badBlocks[1] = {8};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(20), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(Ranges(r.programSelection), "0-23");
    EXPECT_EQ(Placement(r, 0, 0, 5), (std::vector<u32>{0, 3, 4, 5, 8, 9}));
    EXPECT_EQ(Placement(r, 1, 0, 6), (std::vector<u32>{0, 1, 2, 3, 9, 10, 11}));
    EXPECT_EQ(Placement(r, 2, 0, 23), (std::vector<u32>{0,  1,  2,  3,  8,  9,  10, 11, 12, 13, 14, 15,
                                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}));
}

// Five bad blocks in the boot area: the line names the host socket, that socket alone is
// failed and the mapping goes on.
TEST(BootAreaSkipPlacementTest, ShortBootAreaFailsItsSocket) {
    SchemeDevices devices;
    devices.badBlocks[1] = {1, 2, 3, 5, 6};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(20), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains(std::string("Not enough blocks in partition 0 on skt 3 \n")));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_TRUE(r.sockets[0].active);
}

// The spare count of the file-system partition (device - 8 - length) limits its bad
// blocks when under 20; at 40 the engine's limit holds.
TEST(BootAreaSkipPlacementTest, SpareCountRule) {
    std::vector<u32> eleven;
    for (u32 b = 100; b < 111; ++b)
        eleven.push_back(b);
    for (u32 length : {2000u, 2030u}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        SchemeDevices devices;
        devices.badBlocks[2] = eleven;
        devices.badBlocks[3] = std::vector<u32>(eleven.begin(), eleven.begin() + 10);
        const SchemeRunResult r = SchemeHarness::Run(MakeSetup(length, Device()), devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(Ranges(r.programSelection), "0-" + std::to_string(length + 3));
        if (length == 2000) {
            EXPECT_THAT(r.misCompares, IsEmpty());
        } else {
            EXPECT_THAT(r.eventLog, Contains(std::string("Not enough blocks in partition 1 on skt 2 \n")));
            EXPECT_FALSE(r.sockets[2].active);
            EXPECT_TRUE(r.sockets[3].active);
        }
    }
}

// The longest partition the device holds (no spare at all): a bad block in it pushes the
// last image blocks past the device, where nothing is handed out.
TEST(BootAreaSkipPlacementTest, NothingPlacedPastTheDevice) {
    SchemeSetup setup = MakeSetup(56);
    setup.expectNoFindings = false;
    SchemeDevices devices;
    devices.badBlocks[0] = {30};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "0-59");
    EXPECT_THAT(r.eventLog, Contains(std::string("Not enough blocks in partition 1 on skt 4 \n")));
    EXPECT_EQ(Placement(r, 0, 58, 63), (std::vector<u32>{63, U, U, U, U, U}));
    EXPECT_EQ(Placement(r, 1, 4, 59), Range(8, 63));
    EXPECT_EQ(Placement(r, 1, 60, 63), (std::vector<u32>{U, U, U, U}));
    EXPECT_EQ(Placement(r, 1, 56, 59), (std::vector<u32>{60, 61, 62, 63}));
}

struct LengthCase {
    const char* name;
    bool given;
    u32 length;
    const char* message; // empty: accepted
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class BootAreaSkipLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(BootAreaSkipLengthTest, Initialisation) {
    const LengthCase& c = GetParam();
    SchemeSetup setup = MakeSetup(c.length);
    if (!c.given)
        setup.values.erase(kLength);
    SchemeHarness h(setup);
    const bool ok = h.Initialize();
    const SchemeRunResult& r = h.Finish();
    if (!*c.message) {
        EXPECT_TRUE(ok) << r.error->Describe();
        return;
    }
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, "..\\BBMgr_PhoenixSkipType");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootAreaSkipLengthTest,
    ::testing::Values(LengthCase{"Missing", false, 0,
                                 "Missing parameter: Phoenix FileSystem Partition Length"},
                      LengthCase{"WholeRest", true, 56, ""},
                      LengthCase{"OverRange", true, 57,
                                 "the value of 'Phoenix FileSystem Partition Length' is over range!"},
                      LengthCase{"FarOverRange", true, 0xFFFFFFF0u,
                                 "the value of 'Phoenix FileSystem Partition Length' is over range!"}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Every map the scheme asks for refused in turn: 553 "Malloc is not successful." and
// nothing kept.
TEST(BootAreaSkipMemoryTest, EveryRefusedMapIsReported) {
    for (std::uint64_t n = 3; n <= 6; ++n) {
        SchemeSetup setup = MakeSetup(20);
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        EXPECT_FALSE(h.Initialize()) << "call " << n;
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << "call " << n;
        EXPECT_EQ(r.error->message, "Malloc is not successful.");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

} // namespace
