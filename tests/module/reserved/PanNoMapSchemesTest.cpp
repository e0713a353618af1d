// "PAN No Map style" (127) and "PAN No Map Config style" (169) on the scheme bench: the
// boot area by page geometry, each bad image block on the reserve's good blocks counted
// down from the area's top, the limits of the two schemes, the refusals at construction.
#include "module/reserved/ReplacementMapFixtures.h"
#include "platform/ose.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::Has;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::IsEmpty;
using Blocks = std::vector<u32>;

constexpr u32 kPan = 127, kPanConfig = 169;

SchemeGeometry Geometry(u32 mainWords = 2048, u32 pages = 64, u32 blocks = 2048) {
    SchemeGeometry g;
    g.mainWords = mainWords;
    g.spareWords = mainWords / 32;
    g.pagesPerBlock = pages;
    g.blocks = blocks;
    return g;
}

SchemeSetup MakeSetup(u32 id, const SchemeGeometry& g = Geometry()) {
    return repltest::SizedSetup(id, g, 1);
}

SchemeDevices Bad(const Blocks& socket0) {
    return repltest::BadOn({socket0});
}

Blocks Range(u32 first, u32 count) {
    Blocks b;
    for (u32 k = 0; k < count; ++k)
        b.push_back(first + k);
    return b;
}

// Placement of socket index 0 by geometry and bad blocks, the same for both schemes.
TEST(PanNoMapSchemeTest, ReplacementsFromTheBootAreasTop) {
    struct Case {
        const char* what;
        SchemeGeometry g;
        Blocks bad;
        u32 imageBlocks;
        std::map<u32, u32> placement;
    };
    const Case cases[] = {
        {"this device", Geometry(), {10, 20}, 480, {{10, 511}, {20, 510}, {11, 11}, {479, 479}}},
        {"a bad reserve block passed", Geometry(), {10, 20, 511}, 480, {{10, 510}, {20, 509}}},
        {"a bad block above the boot area", Geometry(), {5, 1000}, 480, {{5, 511}, {6, 6}}},
        {"a bad reserve block alone", Geometry(), {500}, 480, {{479, 479}}},
        {"512 words, 32 pages", Geometry(512, 32, 4096), {10}, 992, {{10, 1023}, {991, 991}}},
        {"4096 words, 64 pages", Geometry(4096, 64), {10}, 240, {{10, 255}}},
    };
    for (u32 id : {kPan, kPanConfig})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(id));
            SchemeHarness h(MakeSetup(id, c.g));
            ASSERT_TRUE(h.Initialize());
            ASSERT_TRUE(h.PowerUp(Bad(c.bad)));
            ASSERT_TRUE(h.Translate());
            const SchemeRunResult& r = h.Result();
            EXPECT_EQ(r.progBlocks, c.imageBlocks);
            EXPECT_EQ(r.readBlocks, c.imageBlocks);
            for (const auto& [log, phys] : c.placement)
                EXPECT_EQ(r.sockets[0].placement[log], phys) << log;
            EXPECT_EQ(r.sockets[1].placement[10], 10u);
            // Committed once: the reserve and everything above it are left out.
            for (u32 b = 0; b < c.g.blocks; ++b)
                ASSERT_EQ(r.programSelection[b], b < c.imageBlocks) << b;
            EXPECT_EQ(r.programSelectionPending, r.programSelection);
            EXPECT_THAT(r.misCompares, IsEmpty());
            h.Finish();
        }
}

// The limits: 127 the reserve over every listed block, 169 its allowance over the boot
// area's; a failed socket keeps its map, and a replacement below the reserve is error 40.
TEST(PanNoMapSchemeTest, LimitsAndTheReserveRunningOut) {
    Blocks above = Range(1000, 33);
    Blocks sixInBoot = {1, 2, 3, 4, 5, 500};
    struct Case {
        const char* what;
        u32 id;
        u32 allowance; // 0: absent
        Blocks bad;
        std::string line;
        bool error40;
    };
    const Case cases[] = {
        {"127: 33 in the image part", kPan, 0, Range(10, 33), "Too many bad blocks in SKT4 (33 bad blks)",
         true},
        {"127: 33 above the boot area", kPan, 0, above, "Too many bad blocks in SKT4 (33 bad blks)", false},
        {"169: 33 above the boot area", kPanConfig, 0, above, "", false},
        {"169: six in the boot area, allowance 5", kPanConfig, 5, sixInBoot,
         "Too many bad blocks in Boot Storage Area of SKT4 (6 bad blks)", false},
        {"169: 33 in the image part, allowance 40", kPanConfig, 40, Range(10, 33), "", true},
        {"169: 33 in the image part, the reserve allowed", kPanConfig, 0, Range(10, 33),
         "Too many bad blocks in Boot Storage Area of SKT4 (33 bad blks)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = MakeSetup(c.id);
        if (c.allowance)
            s.values["# of Allowable Bad Blocks in Boot Area"] = c.allowance;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        const bool up = h.PowerUp(Bad(c.bad));
        const SchemeRunResult& r = h.Result();
        EXPECT_EQ(up, !c.error40);
        size_t limitLines = 0;
        for (const std::string& line : r.eventLog)
            limitLines += line.find("Too many bad blocks in") != std::string::npos;
        EXPECT_EQ(limitLines, c.line.empty() ? 0u : 1u);
        if (!c.line.empty()) {
            EXPECT_TRUE(Has(r.eventLog, c.line));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(r.misCompares[0].socketMask, 1u);
            EXPECT_EQ(r.misCompares[0].value, 1u);
        } else {
            EXPECT_THAT(r.misCompares, IsEmpty());
        }
        if (c.error40) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, 40u);
            EXPECT_EQ(r.error->message, "Too many bad blocks in Device");
        } else {
            EXPECT_FALSE(r.error);
        }
        if (c.bad == sixInBoot) {
            ASSERT_TRUE(h.Translate());
            EXPECT_EQ(h.Result().sockets[0].placement[1], 511u);
            EXPECT_EQ(h.Result().sockets[0].placement[5], 507u);
        }
        h.Finish();
    }
}

// Geometries without a row, or with a boot area larger than the device, are refused while
// the scheme is built; nothing stays allocated.
TEST(PanNoMapSchemeTest, RefusedAtConstruction) {
    SchemeGeometry x16 = Geometry(1024, 64);
    x16.widthBits = 16;
    x16.spareWords = 64;
    const SchemeGeometry geometries[] = {Geometry(512, 32, 512), Geometry(512, 64), x16};
    for (u32 id : {kPan, kPanConfig})
        for (const SchemeGeometry& g : geometries) {
            SCOPED_TRACE(std::to_string(id) + " " + std::to_string(g.mainWords) + "/" +
                         std::to_string(g.blocks));
            SchemeHarness h(MakeSetup(id, g));
            EXPECT_FALSE(h.Initialize());
            const SchemeRunResult& r = h.Finish();
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, 40u);
            EXPECT_EQ(r.error->message, "Device with these parameters is not found in table");
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
}

// The four maps come from the kernel heap in the constructor: a refused one is 553, the
// maps taken before it given back.
TEST(PanNoMapSchemeTest, RefusedMapsAreGivenBack) {
    for (u32 id : {kPan, kPanConfig}) {
        const std::string file = id == kPan ? "..\\BBMgr_PAN_No_Map" : "..\\BBMgr_PAN_No_Map_Config";
        int reported = 0;
        for (u64 n = 1; n <= 40; ++n) {
            SchemeHarness h(MakeSetup(id));
            ose::heap_refuse_request(n);
            h.Initialize();
            ose::heap_refuse_request(0);
            const SchemeRunResult& r = h.Finish();
            EXPECT_THAT(r.memoryProblems, IsEmpty()) << n;
            if (!r.error || r.error->file != file)
                continue;
            ++reported;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.");
        }
        EXPECT_EQ(reported, 4) << id;
        SchemeHarness h(MakeSetup(id));
        EXPECT_TRUE(h.Initialize());
        EXPECT_TRUE(Has(h.Finish().debugLines,
                        id == kPan ? "BBMgrPAN_No_Map: dtor" : "BBMgrPAN_No_Map_Config: dtor"));
    }
}

} // namespace
