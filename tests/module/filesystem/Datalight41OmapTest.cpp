// "FlashFX Pro 4.1 with OMAP" on the scheme bench: the 3.0 layout with a zero status byte
// at spare byte 3 of the map pages (in the other byte of its pair on a 16-bit bus), the
// on-chip ECC state from "OMAP ECC Block Cnt" up, the "ECC store from" limit.
#include "FlashFxHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace ffxtest;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kScheme = 212;
constexpr u32 kM = 2000;

TEST(Datalight41OmapScheme, StatusByteOnTheMapPagesAndOnChipEccFromTheCount) {
    struct Case {
        std::map<std::string, u32> values;
        u32 firstOn;      // first logical block with the on-chip ECC on
        std::string line; // the position line
        std::string warning;
    };
    const Case cases[] = {
        {{}, 4, "OMAP ECC result store from #2 byte of spare area, 0 based.\n", ""},
        {{{"OMAP ECC Block Cnt", 10}, {"ECC store from", 115}},
         10,
         "OMAP ECC result store from #115 byte of spare area, 0 based.\n",
         ""},
        {{{"ECC store from", 116}},
         4,
         "OMAP ECC result store from #2 byte of spare area, 0 based.\n",
         "WARNNING! The value 116 of [ECC store from] is invalid, max #115 allowed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SchemeSetup s = FfxSetup(kScheme);
        s.values = c.values;
        Narrow(s, {});
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        for (int blk : {0, 1, int(c.firstOn) - 1})
            EXPECT_EQ(h.Scheme()->QueryExpOnChipECCState(blk), 0) << blk;
        for (int blk : {int(c.firstOn), int(c.firstOn) + 1, 2001})
            EXPECT_EQ(h.Scheme()->QueryExpOnChipECCState(blk), 0xF) << blk;
        ASSERT_TRUE(h.PowerUp(Devices({{5, 2047}})));
        ASSERT_TRUE(h.Translate());
        ASSERT_TRUE(h.Program());
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.eventLog, Contains(c.line));
        if (!c.warning.empty()) {
            EXPECT_THAT(r.eventLog, Contains(c.warning));
        }
        EXPECT_THAT(r.debugLines, Contains("BBMgrDatalight_v41_OMAP construct"));
        EXPECT_THAT(r.debugLines, Contains("BBMgrDatalight_v41_OMAP Initialize()"));
        EXPECT_THAT(r.debugLines, Contains("BBMgrDatalight_v41_OMAP Destruct()"));
        ffxref::MapPage m = ffxref::Ffx30(2048, 48);
        m.entries = {{0, ffxref::kBad}, {1, ffxref::kMap}, {2, ffxref::kMap}, {3, 0x80000005}};
        for (int copy = 0; copy < 2; ++copy) {
            Bytes want = ffxref::Page(m, 2048, 128, copy);
            want[2048 + 3] = 0x00;
            EXPECT_EQ(Received(r, 0, kM + u32(copy)), want);
            EXPECT_EQ(PhysOf(r, 0, kM + u32(copy)), 2045u + u32(copy));
        }
    }
}

TEST(Datalight41OmapScheme, SixteenBitBusPutsTheZeroInTheOtherByte) {
    SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    SchemeSetup s = FfxSetup(kScheme, g);
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    ffxref::MapPage m = ffxref::Ffx30(2048, 48);
    m.entries = {{0, ffxref::kMap}, {1, ffxref::kMap}};
    Bytes want = ffxref::Page(m, 2048, 128, 0, true);
    want[2048 + 2] = 0x00;
    EXPECT_EQ(Received(r, 2, kM), want);
}

} // namespace
