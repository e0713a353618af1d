// The XOR-remapping partition scheme on the scheme bench: partitions and image blocks
// numbered in the controller's window, each socket's bad blocks converted into it and
// sorted before the walk, placements converted back; the offset for the device's size,
// the short-partition line, the table's refusals and the host memory it takes.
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
using parttest::Part;
using parttest::PartSetup;
using parttest::Placement;
using parttest::Ranges;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kXor = 86;

// This device: 2048 blocks of 64 pages of 2048 bytes (256 MiB of main area).
SchemeGeometry Device() {
    SchemeGeometry g;
    g.maxBad = 40;
    return g;
}

// 128 MiB of main area: 1024 blocks of the same size.
SchemeGeometry Device128() {
    SchemeGeometry g = Device();
    g.blocks = 1024;
    return g;
}

// Only the placement is looked at: one image block keeps the run short.
SchemeSetup MakeSetup(const std::vector<Part>& parts, SchemeGeometry g = Device()) {
    return PartSetup(kXor, parts, g, 1);
}

std::vector<u32> Seq(u32 first, u32 last, u32 xorWith) {
    std::vector<u32> out;
    for (u32 b = first; b <= last; ++b)
        out.push_back(b ^ xorWith);
    return out;
}

// A bad device block shifts the walk in remapped numbers: device 2017 is remapped 1, so
// image 0 stays on 2016 and 1..29 move one on; other sockets are untouched.
TEST(XorRemapPlacementTest, BadBlockSkippedInRemappedSpace) {
    SchemeDevices devices;
    devices.badBlocks[0] = {2017};
    devices.badBlocks[1] = {10, 40}; // remapped 2026 and 1992: outside the partition
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({{0, 31, 30}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    std::vector<u32> want = {2016};
    for (u32 d = 2018; d <= 2047; ++d)
        want.push_back(d);
    want.push_back(1984);
    EXPECT_EQ(Placement(r, 0, 0, 31), want);
    EXPECT_EQ(Placement(r, 1, 0, 31), Seq(0, 31, 0x7E0));
    EXPECT_EQ(Placement(r, 2, 0, 31), Seq(0, 31, 0x7E0));
    // The gap rule on the remapped (image) numbers: the tail behind the data goes.
    EXPECT_EQ(Ranges(r.programSelection), "0-29");
    EXPECT_EQ(r.sockets[0].placement[32], kUnused);
}

// Device 10 and 40 come out of the window as 2026 and 1992: the list is sorted before the
// walk, so both are skipped, in the order of the remapped numbers.
TEST(XorRemapPlacementTest, RemappedListSortedBeforeTheWalk) {
    SchemeDevices devices;
    devices.badBlocks[2] = {10, 40};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({{1984, 2047, 60}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    std::vector<u32> want;
    for (u32 l = 1984; l <= 2047; ++l)
        if (l != 1992 && l != 2026)
            want.push_back(l ^ 0x7E0);
    want.resize(60);
    EXPECT_EQ(Placement(r, 2, 1984, 2043), want);
    EXPECT_EQ(Placement(r, 0, 1984, 2047), Seq(1984, 2047, 0x7E0));
    // Its cursor ran past the window's end: nothing past the device is handed out.
    EXPECT_EQ(Placement(r, 2, 2046, 2047), (std::vector<u32>{kUnused, kUnused}));
}

// The window's offset follows the device's size: at 128 MiB the groups of 32 blocks of
// a 1024-block device are reversed (XOR 0x3E0).
TEST(XorRemapPlacementTest, SmallDeviceUsesTheLowerWindow) {
    SchemeDevices devices;
    devices.badBlocks[3] = {993}; // remapped 1
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({{0, 31, 30}}, Device128()), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Placement(r, 0, 0, 31), Seq(0, 31, 0x3E0));
    std::vector<u32> want = {992};
    for (u32 d = 994; d <= 1023; ++d)
        want.push_back(d);
    EXPECT_EQ(Placement(r, 3, 0, 30), want);
}

// More bad blocks in a partition than its spare: the line names the host socket and that
// socket alone is failed; the mapping goes on.
TEST(XorRemapPlacementTest, ShortPartitionFailsItsSocket) {
    SchemeDevices devices;
    devices.badBlocks[1] = {2016, 2018, 2020};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({{0, 31, 30}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains(std::string("Not enough blocks in partition 0 on DUT3 \n")));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_TRUE(r.sockets[0].active);
}

// The scheme names no mark positions of its own.
TEST(XorRemapPlacementTest, NoMarkDescriptor) {
    SchemeHarness h(MakeSetup({{0, 31, 30}}));
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
    h.Finish();
}

struct XorRefusal {
    const char* name;
    std::vector<Part> parts;
    const char* message;
};

void PrintTo(const XorRefusal& c, std::ostream* os) {
    *os << c.name;
}

class XorRemapRefusalTest : public ::testing::TestWithParam<XorRefusal> {};

// The table is checked before the selection is touched: a refused table leaves it whole.
TEST_P(XorRemapRefusalTest, RefusedBeforeTheSelectionChanges) {
    const XorRefusal& c = GetParam();
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(c.parts), SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, "..\\BBMgr_BH200_Broadcom");
    EXPECT_EQ(Ranges(r.programSelection), "0-2047");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XorRemapRefusalTest,
    ::testing::Values(
        XorRefusal{"EndPastDevice", {{0, 2048, 10}}, "Partition End Address exceeds device size."},
        XorRefusal{"StartAfterEnd", {{20, 10, 1}}, "Partition Start Address is invalid value."},
        XorRefusal{"LengthOverSize", {{0, 9, 11}}, "Partition Length is invalid value."},
        XorRefusal{"Overlap", {{0, 9, 8}, {5, 19, 8}}, "Partitions overlap or are out of order."},
        XorRefusal{"OutOfOrder", {{20, 29, 8}, {0, 9, 8}}, "Partitions overlap or are out of order."}),
    [](const ::testing::TestParamInfo<XorRefusal>& info) { return std::string(info.param.name); });

// Every host memory request of the scheme refused in turn (four maps, four remapped
// lists): 553 "Malloc is not successful." and nothing kept.
TEST(XorRemapMemoryTest, EveryRefusedAllocationIsReported) {
    std::uint64_t before = 0, calls = 0;
    {
        SchemeSetup probe = MakeSetup({{0, 31, 30}});
        probe.configureHost = [&before](sim::Host& host) { before = host.Memory().MallocCalls(); };
        SchemeHarness h(probe);
        ASSERT_TRUE(h.Initialize());
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    ASSERT_GE(calls, before + 8);
    for (std::uint64_t n = 3; n <= 10; ++n) {
        SchemeSetup setup = MakeSetup({{0, 31, 30}});
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        EXPECT_FALSE(h.Initialize()) << "call " << n;
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << "call " << n;
        EXPECT_EQ(r.error->message, "Malloc is not successful.") << "call " << n;
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

} // namespace
