// "TI X-Loader and FFX3.0" on the scheme bench, on this device: the two image partitions
// skipping their own bad blocks, the gaps left out of the program selection, the FlashFX
// area from block 165 with the engine's reserve of 40 and its map page relative to the
// area; the sockets whose partitions cannot hold their bad blocks; the refused settings.
#include "FlashFxHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace ffxtest;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kScheme = 141;
constexpr u32 kM = 2008; // 2048 image blocks less the reserve of 40

// The area's header: F = 1883 blocks, 44 of them the area's reserve; the words-per-block
// field is 0x20000's low 16 bits.
ffxref::MapPage AreaPage(std::map<u32, u32> entries) {
    ffxref::MapPage m{1839, 0, 44, std::move(entries)};
    return m;
}

SchemeSetup TiSetup(std::map<std::string, u32> values = {}) {
    SchemeSetup s = FfxSetup(kScheme);
    s.values = std::move(values);
    return s;
}

struct PlacementCase {
    const char* name;
    std::map<std::string, u32> values;
    std::vector<u32> bad;
    std::map<u32, u32> placement; // logical -> physical on the socket
    std::string failure;          // event-log line of a failed socket ("" = none)
};

const std::string k1 = "TI Parition: 1st Image Start Block",
                  kL1 = "TI Partition: 1st Image Code Size (blocks)",
                  kL2 = "TI Partition: 2nd Image Code Size (blocks)";

std::vector<PlacementCase> Cases() {
    std::vector<PlacementCase> c;
    c.push_back({"defaults", {}, {}, {{0, 0}, {51, 51}, {53, 53}, {108, 108}, {165, 165}, {2007, 2007}}, ""});
    PlacementCase ten{"bad 10 in image 1", {}, {10}, {{9, 9}}, ""};
    for (u32 l = 10; l <= 51; ++l)
        ten.placement[l] = l + 1;
    ten.placement[53] = 53;
    c.push_back(ten);
    PlacementCase s2{"bad 53 shifts image 2", {}, {53}, {{51, 51}}, ""};
    for (u32 l = 53; l <= 108; ++l)
        s2.placement[l] = l + 1;
    c.push_back(s2);
    c.push_back(
        {"two bad in image 1",
         {},
         {10, 53},
         {},
         "There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT3 \n"});
    // Padding 2 for image 2: 53 counts against both partitions' padding, so 53, 60 and
    // 70 are three for image 2's two.
    c.push_back(
        {"bad S2 counted for image 2",
         {{kL2, 110}},
         {53, 60, 70},
         {},
         "There are too many bad blocks in Image 2 on the device need:2 blocks of padding on DUT3 \n"});
    c.push_back(
        {"bad block before image 1",
         {{k1, 10}, {kL1, 40}},
         {5},
         {},
         "There are too many bad blocks before Image 1 on the device need:0 blocks of padding on DUT3 \n"});
    // A bad block in image 1's padding does not hold up image 2's walk.
    PlacementCase pad{"bad padding block, bad image 2 block", {}, {52, 60}, {{51, 51}, {59, 59}}, ""};
    for (u32 l = 60; l <= 108; ++l)
        pad.placement[l] = l + 1;
    c.push_back(pad);
    c.push_back({"bad FlashFX block", {}, {500}, {{500, 2045}, {499, 499}}, ""});
    c.push_back(
        {"bad image, area and reserve blocks", {}, {20, 500, 2046}, {{500, 2043}, {19, 19}, {20, 21}}, ""});
    return c;
}

TEST(TiXLoaderFfx3Scheme, PartitionsSkipTheirOwnBadBlocks) {
    for (const PlacementCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = TiSetup(c.values);
        std::set<u32> selected;
        for (const auto& [l, p] : c.placement)
            selected.insert(l);
        Narrow(s, selected);
        const SchemeRunResult r = RunToProgram(s, Devices({{}, c.bad}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        if (!c.failure.empty()) {
            EXPECT_THAT(r.eventLog, Contains(c.failure));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x2);
            continue;
        }
        EXPECT_THAT(r.misCompares, IsEmpty());
        for (const auto& [l, p] : c.placement) {
            EXPECT_EQ(r.sockets[1].placement[l], p) << l;
            EXPECT_EQ(PhysOf(r, 1, l), p) << l;
        }
        EXPECT_THAT(r.sockets[1].writesToBadBlocks, IsEmpty());
    }
}

TEST(TiXLoaderFfx3Scheme, DefaultsSelectionLinesAndTheAreaMapPage) {
    SchemeSetup s = TiSetup();
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, Devices({{}, {500}, {20, 500, 2046}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    for (const char* line : {"1st ptn, start at blk #0, total #52 blks\n",
                             "2nd ptn, start at blk #53, total #56 blks\n", "FFX ptn, start at blk #165\n"})
        EXPECT_THAT(r.eventLog, Contains(line));
    EXPECT_EQ(r.progBlocks, 2010u);
    EXPECT_EQ(r.readBlocks, 2008u);
    // The map copies are selected.
    EXPECT_TRUE(r.programSelection[kM] && r.programSelection[kM + 1]);
    const ffxref::MapPage clean = AreaPage({{0, ffxref::kMap}, {1, ffxref::kMap}});
    const ffxref::MapPage one = AreaPage({{0, ffxref::kMap}, {1, ffxref::kMap}, {2, 0x8000014F}});
    const ffxref::MapPage three = AreaPage(
        {{0, ffxref::kBad}, {1, ffxref::kBad}, {2, ffxref::kMap}, {3, ffxref::kMap}, {4, 0x8000014F}});
    const ffxref::MapPage* want[3] = {&clean, &one, &three};
    const u32 copy0[3] = {2046, 2046, 2044};
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.sockets[k].placement[kM], copy0[k]);
        for (int copy = 0; copy < 2; ++copy)
            EXPECT_EQ(Received(r, k, kM + u32(copy)), ffxref::Page(*want[k], 2048, 128, copy));
    }
    // The header spelled out: 0x8000072F, the words-per-block field 0x8000, 0x002C.
    const Bytes p = Received(r, 0, kM);
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 14), (Bytes{0x2F, 0x07, 0x00, 0x80, 0x00, 0x80}));
    EXPECT_EQ(Bytes(p.begin() + 26, p.begin() + 28), (Bytes{0x2C, 0x00}));
    // No capacity line, no descriptor.
    for (const std::string& line : r.eventLog)
        EXPECT_EQ(line.find("Max user data size"), std::string::npos);
}

TEST(TiXLoaderFfx3Scheme, GapsAreDeselectedAndTranslateToBlockZero) {
    const SchemeRunResult r = RunToProgram(
        [] {
            SchemeSetup s = TiSetup();
            s.walkBlocks = 16; // only the start of the image
            return s;
        }(),
        {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 b = 0; b < 170; ++b) {
        const bool gap = b == 52 || (b >= 109 && b < 165);
        EXPECT_EQ(r.programSelection[b], !gap) << b;
        if (gap) {
            EXPECT_EQ(r.sockets[0].placement[b], 0u) << b;
        }
    }
}

TEST(TiXLoaderFfx3Scheme, RefusedPartitions) {
    const std::string s2 = "TI Partition: 2nd Image Start Block", sf = "TI Partition: FS Image Start Block";
    const std::map<std::string, u32> cases[] = {
        {{s2, 0}},    // S2 = S1
        {{sf, 53}},   // SF = S2
        {{kL1, 54}},  // image 1 beyond its partition
        {{kL2, 113}}, // image 2 beyond its partition
        {{sf, 2009}}, // the area starts beyond the map copies
    };
    for (const auto& values : cases) {
        SCOPED_TRACE(values.begin()->first + " = " + std::to_string(values.begin()->second));
        SchemeSetup s = TiSetup(values);
        s.walkBlocks = 4;
        const SchemeRunResult r = RunToProgram(s, {});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_TI_XL_FFX3");
        EXPECT_EQ(r.error->message, "Image 1 followed by 2 then File System");
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_THAT(r.sockets[k].pages, IsEmpty());
    }
    // "BB: max allowed" 1 leaves no room for the map pair.
    SchemeSetup s = TiSetup();
    s.geometry.maxBad = 1;
    s.walkBlocks = 4;
    const SchemeRunResult r = RunToProgram(s, {});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "RBA area too small for the map blocks.");
}

TEST(TiXLoaderFfx3Scheme, RefusedMemoryIsAConfigurationError) {
    SchemeSetup base = TiSetup();
    base.walkBlocks = 4;
    const Refusals r = InitializeRefusalsIn(base, "..\\BBMgr_TI_XL_FFX3");
    EXPECT_EQ(r.host, 4); // the block maps
    EXPECT_EQ(r.heap, 9); // the pages
    ExpectScratchRefusal(base, "..\\BBMgr_TI_XL_FFX3", true);
}

} // namespace
