// The v2.1 partition map with per-partition bad-block limits, and the schemes that register
// the sixteen-partition and v2.1 factories under their own ids: on the scheme harness with
// a small device, each case a table or a socket set that shows the behaviour.
#include "module/partition/PartitionFixtures.h"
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
using parttest::PartSetup;
using parttest::Placement;
using parttest::Ranges;
using parttest::Small;
using ::testing::Contains;
using ::testing::Not;

constexpr u32 kQmp = 26, kQmp21 = parttest::kQmp21, kLimited = 298;
const char kLimitedFile[] = "..\\BBMgr_QMP_v21_En_with_BB_Limitation";
const char kQmpFile[] = "..\\BBMgr_QualcommMPF";
const char kQmp21File[] = "..\\BBMgr_QualcommMPF_21";

std::string Bbl(u32 n, const char* field) {
    return "BBL Partition " + std::to_string(n) + " " + field;
}

// Scheme 298 over the v2.1 table of `parts`, with limited areas {n, start, end, max}.
struct Area {
    u32 n, start, end, max;
};
SchemeSetup LimitedSetup(const std::vector<Part>& parts, const std::vector<Area>& areas = {},
                         SchemeGeometry g = Small()) {
    SchemeSetup s = PartSetup(kQmp21, parts, g, g.blocks);
    s.uniqueId = kLimited;
    for (const Area& a : areas) {
        s.values[Bbl(a.n, "Start")] = a.start;
        s.values[Bbl(a.n, "End")] = a.end;
        s.values[Bbl(a.n, "Maximum Num of BB Allowed")] = a.max;
    }
    return s;
}

std::string SpecialAreaLine(u32 area, u32 dut) {
    return "Actual numbers of BB are over max number of BB allowed in the Special Area  " +
           std::to_string(area) + " on DUT" + std::to_string(dut) + " \n";
}

// The scheme's own failure lines, without the engine's scheme and bad-block lines.
std::vector<std::string> Reports(const SchemeRunResult& r) {
    std::vector<std::string> lines;
    for (const std::string& line : r.eventLog)
        if (line.find("Special Area") != std::string::npos || line.find("Not enough") != std::string::npos)
            lines.push_back(line);
    return lines;
}

std::vector<u8> FailedMasks(const SchemeRunResult& r) {
    std::vector<u8> masks;
    for (const auto& call : r.misCompares)
        masks.push_back(call.socketMask);
    return masks;
}

// ---- Parameters ----

// The limited areas first (Start, End, Maximum for 1..16), then the table of exactly
// "QMP Max Partitions" entries from 0, then the mark position.
TEST(QmpLimitedAreaTest, ParametersReadInOrderAndOnlyTheTablesEntries) {
    SchemeSetup setup = LimitedSetup({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}});
    setup.values["QMP Partition 3 Start"] = 40; // a fourth entry the count leaves out
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    std::vector<std::string> want;
    for (u32 n = 1; n <= 16; ++n)
        for (const char* f : {"Start", "End", "Maximum Num of BB Allowed"})
            want.push_back(Bbl(n, f));
    want.push_back("QMP Max Partitions");
    want.push_back("QMP Data Offset");
    for (u32 n = 0; n < 3; ++n)
        for (const char* f : {"Start", "End", "Length"})
            want.push_back(parttest::Name(n, f));
    want.push_back("BB Mark position");
    std::vector<std::string> asked;
    for (const auto& lookup : h.host().Params().Lookups())
        if (std::find(want.begin(), want.end(), lookup.name) != want.end() ||
            lookup.name.rfind("QMP", 0) == 0 || lookup.name.rfind("BBL", 0) == 0)
            asked.push_back(lookup.name);
    EXPECT_EQ(asked, want);
    EXPECT_FALSE(h.host().Params().WasLookedUp("QMP Partition 3 Start"));
    EXPECT_EQ(Ranges(h.Result().programSelection), "0-7, 10-17, 20-27");
    h.Finish();
}

// The 64-code descriptor on an x16 device: the default word 0 and word 10 / 2.
TEST(QmpLimitedAreaTest, X16DescriptorWithMarkPositionTen) {
    SchemeGeometry g = Small();
    g.mainWords = 1024;
    g.spareWords = 64;
    g.widthBits = 16;
    SchemeSetup setup = LimitedSetup({{0, 9, 8}}, {}, g);
    setup.values["BB Mark position"] = 10;
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
    const u16* codes = h.Scheme()->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(std::vector<u16>(codes, codes + 64), Codes({{0, 1}, {5, 1}}, 63));
    h.Finish();
}

// ---- Limited areas at the hand-over ----

// Socket index 1 (DUT3) has three bad blocks in an area that tolerates two: it alone
// fails, named by the area's one-based number; the partition's data still fit.
TEST(QmpLimitedAreaTest, AreaOverItsLimitFailsThatSocketAlone) {
    SchemeDevices devices;
    devices.badBlocks[0] = {2, 5};
    devices.badBlocks[1] = {1, 4, 7};
    devices.badBlocks[2] = {12, 13, 14};
    const SchemeRunResult r =
        SchemeHarness::Run(LimitedSetup({{0, 9, 6}, {10, 19, 6}}, {{1, 0, 9, 2}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Reports(r), std::vector<std::string>{SpecialAreaLine(1, 3)});
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    // Partition 1 has no area: socket 2's three bad blocks there fit and fail nothing.
    EXPECT_EQ(Placement(r, 2, 10, 15), (std::vector<u32>{10, 11, 15, 16, 17, 18}));
    EXPECT_EQ(Placement(r, 0, 0, 5), (std::vector<u32>{0, 1, 3, 4, 6, 7}));
}

// Both reports for one partition and socket, the limited area first; the map is built.
TEST(QmpLimitedAreaTest, AreaReportComesBeforeTheShortPartition) {
    SchemeDevices devices;
    devices.badBlocks[3] = {2, 3, 4};
    const SchemeRunResult r = SchemeHarness::Run(LimitedSetup({{0, 9, 8}}, {{1, 2, 5, 1}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Reports(r), (std::vector<std::string>{SpecialAreaLine(1, 1),
                                                    "Not enough blocks in partition 0 on DUT1 \n"}));
    EXPECT_EQ(FailedMasks(r), (std::vector<u8>{0x08, 0x08}));
}

// An area counts only with all three of its parameters; a partial one limits nothing,
// while a complete one with no bad block allowed fails on the first.
TEST(QmpLimitedAreaTest, OnlyACompleteAreaIsChecked) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3};
    for (const char* missing : {"Start", "End", "Maximum Num of BB Allowed"}) {
        SCOPED_TRACE(missing);
        SchemeSetup setup = LimitedSetup({{0, 9, 8}}, {{1, 0, 9, 0}});
        setup.values.erase(Bbl(1, missing));
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_TRUE(r.misCompares.empty());
        EXPECT_EQ(Placement(r, 0, 0, 7), (std::vector<u32>{0, 1, 2, 4, 5, 6, 7, 8}));
    }
    const SchemeRunResult r = SchemeHarness::Run(LimitedSetup({{0, 9, 8}}, {{1, 0, 9, 0}}), devices);
    EXPECT_EQ(Reports(r), std::vector<std::string>{SpecialAreaLine(1, 4)});
}

// Area n belongs to partition n - 1; with more than sixteen partitions the ones from 16 on
// have none (and nothing is read past the sixteen areas).
TEST(QmpLimitedAreaTest, AreasBelongToTheirPartitionAndStopAtSixteen) {
    std::vector<Part> parts;
    for (u32 p = 0; p < 17; ++p)
        parts.push_back({3 * p, 3 * p + 2, 2});
    SchemeDevices devices;
    devices.badBlocks[0] = {4};  // partition 1, area 2
    devices.badBlocks[1] = {49}; // partition 16: no area
    const SchemeRunResult r =
        SchemeHarness::Run(LimitedSetup(parts, {{2, 3, 5, 0}, {16, 45, 47, 0}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Reports(r), std::vector<std::string>{SpecialAreaLine(2, 4)});
    EXPECT_EQ(FailedMasks(r), std::vector<u8>{0x01});
    EXPECT_EQ(Placement(r, 1, 48, 49), (std::vector<u32>{48, 50}));
}

// With one block of header the walk and the area take device blocks, the map image
// blocks: image block 1 on device block 0.
TEST(QmpLimitedAreaTest, HeaderBlockShiftsTheImageNotTheArea) {
    const SchemeGeometry g = Small();
    SchemeSetup setup = LimitedSetup({{0, 9, 6}}, {{1, 0, 3, 1}});
    setup.values["QMP Data Offset"] = g.pagesPerBlock * g.PageWords();
    SchemeDevices devices;
    devices.badBlocks[2] = {1, 2};
    devices.badBlocks[3] = {2, 5};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "1-6");
    EXPECT_EQ(FailedMasks(r), std::vector<u8>{0x04});
    EXPECT_EQ(Reports(r), std::vector<std::string>{SpecialAreaLine(1, 2)});
    EXPECT_EQ(Placement(r, 3, 1, 6), (std::vector<u32>{0, 1, 3, 4, 6, 7}));
    EXPECT_EQ(r.sockets[0].Page(0, 0), nullptr);
}

// The selection looks at used entries only: an unused entry's Length selects nothing.
TEST(QmpLimitedAreaTest, UnusedEntrySelectsNothing) {
    const SchemeRunResult r = SchemeHarness::Run(LimitedSetup({{20, 29, 4}, {kUnused, kUnused, 5}}), {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "20-23");
}

// ---- Refusals ----

struct Refusal {
    const char* name;
    u32 id;
    std::vector<Part> parts;
    std::map<std::string, u32> values;
    std::vector<std::string> missing;
    std::string message;
    std::string file;
};

TEST(QmpLimitedAreaTest, RefusedAtInitialisation) {
    const Refusal cases[] = {
        {"AreaEndPastDevice",
         kLimited,
         {{0, 9, 8}},
         {{Bbl(3, "End"), 65}},
         {},
         "BBL Partition End Address exceeds device size.",
         kLimitedFile},
        {"NoPartitions",
         kLimited,
         {{0, 9, 8}},
         {{"QMP Max Partitions", 0}},
         {},
         "Image Error: Number of Partitions set to 0.",
         kLimitedFile},
        {"OffsetNotABlock",
         kLimited,
         {{0, 9, 8}},
         {{"QMP Data Offset", 100}},
         {},
         "This algorithm only supports data beginning at a block offset.",
         kLimitedFile},
        {"EndPastDevice",
         kLimited,
         {{0, 65, 8}},
         {},
         {},
         "Partition End Address exceeds device size.",
         kLimitedFile},
        {"V21EndOnDevice",
         kQmp21,
         {{0, 64, 8}},
         {},
         {},
         "Partition End Address exceeds device size.",
         kQmp21File},
        {"Overlap",
         kLimited,
         {{0, 9, 8}, {5, 19, 8}},
         {},
         {},
         "Partitions overlap or are out of order.",
         kLimitedFile},
        {"StartAfterEnd",
         kLimited,
         {{9, 5, 1}},
         {},
         {},
         "Partition Start Address is invalid value.",
         kLimitedFile},
        {"LengthPastPartitionWithHeader",
         kLimited,
         {{0, 9, 10}},
         {{"QMP Data Offset", 4 * 2176}},
         {},
         "Partition Length is invalid value.",
         kLimitedFile},
        {"MissingOffset",
         kLimited,
         {{0, 9, 8}},
         {},
         {"QMP Data Offset"},
         "Missing parameter: QMP Data Offset",
         kLimitedFile},
        {"MarkPastTheCodes",
         kLimited,
         {{0, 9, 8}},
         {{"BB Mark position", 63}},
         {},
         "Invalid setting for \"BB Mark position\"",
         kLimitedFile},
        {"AreaStartAllOnes",
         kLimited,
         {{0, 9, 8}, {10, 19, 8}},
         {{Bbl(2, "Start"), kUnused}, {Bbl(2, "End"), 19}, {Bbl(2, "Maximum Num of BB Allowed"), 1}},
         {},
         "BBL Partition 2 Start 0xFFFFFFFF leaves partition 1 unmapped",
         kLimitedFile},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup setup = c.id == kLimited ? LimitedSetup(c.parts) : PartSetup(c.id, c.parts);
        for (const auto& [name, value] : c.values)
            setup.values[name] = value;
        for (const std::string& name : c.missing)
            setup.values.erase(name);
        const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->file, c.file);
        EXPECT_TRUE(r.memoryProblems.empty());
    }
}

// An area with Start all ones on an unused partition refuses nothing.
TEST(QmpLimitedAreaTest, AreaStartAllOnesOnAnUnusedPartition) {
    SchemeSetup setup = LimitedSetup({{0, 9, 8}, {kUnused, kUnused, 0}}, {{2, kUnused, 19, 1}});
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "0-7");
}

// Data longer than the partition (no header) pass the reading and leave every socket
// short of good blocks.
TEST(QmpLimitedAreaTest, LengthPastThePartitionFailsEverySocket) {
    const SchemeRunResult r = SchemeHarness::Run(LimitedSetup({{0, 9, 11}}), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Reports(r).size(), 4u);
    EXPECT_EQ(FailedMasks(r), (std::vector<u8>{0x01, 0x02, 0x04, 0x08}));
}

// An End at the device's block count passes the reading and is refused by the first
// power-up's walk.
TEST(QmpLimitedAreaTest, EndOnTheDeviceRefusedAtPowerUp) {
    const SchemeRunResult r = SchemeHarness::Run(LimitedSetup({{54, 64, 8}}), SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->code, 32u);
    EXPECT_EQ(r.error->message, "assert failed: endPart<m_dev_blocks");
    EXPECT_EQ(r.error->file, kLimitedFile);
}

TEST(QmpLimitedAreaTest, DestructorLineAndEveryRefusedAllocation) {
    const SchemeRunResult r = SchemeHarness::Run(LimitedSetup({{0, 9, 8}}), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    std::vector<std::string> dtors;
    for (const std::string& line : r.debugLines)
        if (line.find(": dtor") != std::string::npos)
            dtors.push_back(line);
    EXPECT_EQ(dtors,
              (std::vector<std::string>{"BBMgr_QMP_v21_En_with_BB_Limitation: dtor", "BBMgr_Qualcomm: dtor",
                                        "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    EXPECT_TRUE(r.memoryProblems.empty());
    // The scheme's host memory (four maps, the descriptor) lies between the engine's byte
    // maps and its mark page.
    for (std::uint64_t n = 3; n <= 7; ++n) {
        SCOPED_TRACE(n);
        SchemeSetup setup = LimitedSetup({{0, 9, 8}});
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& refused = h.Finish();
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->message, "Malloc is not successful.");
        EXPECT_EQ(refused.error->file, kLimitedFile);
        EXPECT_TRUE(refused.memoryProblems.empty());
    }
}

// ---- Registrations over the existing factories ----

struct Reuse {
    u32 id, base;
    const char* name;
    const char* baseFile;
};
const Reuse kReuses[] = {
    {167, kQmp, "Harman Multiple Partition V2.1", kQmpFile},
    {231, kQmp, "QMP with BRCM ECC", kQmpFile},
    {256, kQmp, "Harman Multiple Partition V3 Qoros", kQmpFile},
    {292, kQmp, "Harman Multiple Partition v4", kQmpFile},
    {294, kQmp, "Harman Multiple Partition v4.1", kQmpFile},
    {296, kQmp, "MP with MX6 BCH ECC", kQmpFile},
    {266, kQmp21, "QMP v2.1 Enhance", kQmp21File},
    {293, kQmp21, "QMP with Partial OOB Region", kQmp21File},
};

SchemeSetup As(u32 id, u32 base, const std::vector<Part>& parts) {
    SchemeSetup s = PartSetup(base, parts);
    s.uniqueId = id;
    return s;
}

// Each builds its base's object: the same parameters read, selection, placement, pages,
// log lines and failures, and the errors name the base's file.
TEST(QmpRegistrationsTest, BehaveAsTheirBaseScheme) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 12};
    devices.badBlocks[2] = {11, 12, 13};
    const std::vector<Part> parts = {{0, 9, 8}, {10, 19, 8}};
    for (const Reuse& c : kReuses) {
        SCOPED_TRACE(c.id);
        const SchemeRunResult want = SchemeHarness::Run(PartSetup(c.base, parts), devices);
        const SchemeRunResult got = SchemeHarness::Run(As(c.id, c.base, parts), devices);
        ASSERT_FALSE(got.error) << got.error->Describe();
        EXPECT_EQ(got.programSelection, want.programSelection);
        ASSERT_FALSE(got.eventLog.empty());
        EXPECT_EQ(got.eventLog[0], std::string("Bad blocking scheme = ") + c.name);
        EXPECT_EQ(std::vector<std::string>(got.eventLog.begin() + 1, got.eventLog.end()),
                  std::vector<std::string>(want.eventLog.begin() + 1, want.eventLog.end()));
        EXPECT_FALSE(Reports(got).empty());
        EXPECT_EQ(FailedMasks(got), FailedMasks(want));
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(got.sockets[s].placement, want.sockets[s].placement) << "socket " << s;
            ASSERT_EQ(got.sockets[s].pages.size(), want.sockets[s].pages.size());
            for (std::size_t k = 0; k < got.sockets[s].pages.size(); ++k)
                ASSERT_TRUE(got.sockets[s].pages[k].main == want.sockets[s].pages[k].main &&
                            got.sockets[s].pages[k].spare == want.sockets[s].pages[k].spare)
                    << "socket " << s << " page " << k;
        }
        SchemeSetup missing = As(c.id, c.base, parts);
        const std::string name = c.base == kQmp ? "QMP Partition 3 End" : "QMP Partition 1 End";
        missing.values.erase(name);
        const SchemeRunResult refused = SchemeHarness::Run(missing, SchemeDevices{});
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->message, "Missing parameter: " + name);
        EXPECT_EQ(refused.error->file, c.baseFile);
    }
}

// The v2.1 registrations read the zero-based table of their count, not the sixteen.
TEST(QmpRegistrationsTest, V21RegistrationsReadTheZeroBasedTable) {
    for (u32 id : {266u, 293u}) {
        SCOPED_TRACE(id);
        SchemeHarness h(As(id, kQmp21, {{0, 9, 8}}));
        ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
        EXPECT_TRUE(h.host().Params().WasLookedUp("QMP Max Partitions"));
        EXPECT_TRUE(h.host().Params().WasLookedUp("QMP Partition 0 Length"));
        EXPECT_FALSE(h.host().Params().WasLookedUp("QMP Partition 1 Start"));
        EXPECT_FALSE(h.host().Params().WasLookedUp(Bbl(1, "Start")));
        h.Finish();
    }
}

// Scheme 231: the base's lines with its own three around them.
TEST(QmpRegistrationsTest, BrcmDebugLines) {
    const SchemeRunResult r = SchemeHarness::Run(As(231, kQmp, {{0, 9, 8}}), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    std::vector<std::string> lines;
    for (const std::string& line : r.debugLines)
        if (line.rfind("BBMgr_QMP_BRCM_ECC", 0) == 0 || line.find(": dtor") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"BBMgr_QMP_BRCM_ECC construct", "BBMgr_QMP_BRCM_ECC Initialize()",
                                        "BBMgr_QMP_BRCM_ECC Destruct()", "BBMgr_QualcommMPF: dtor",
                                        "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    const SchemeRunResult base = SchemeHarness::Run(PartSetup(kQmp, {{0, 9, 8}}), SchemeDevices{});
    EXPECT_THAT(base.debugLines, Not(Contains("BBMgr_QMP_BRCM_ECC construct")));
}

} // namespace
