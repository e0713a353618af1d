// The mid-page mark scheme on the scheme bench with the 2048 + 64-byte pages it takes: the
// page checks of bytes 1024 and 1025 of pages 0 and 1, the byte map it hands over (active
// sockets only, cleared at every scan), and the devices it refuses.
#include "support/PageCheckSetups.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

SchemeGeometry Geometry() {
    return pagecheck::Mtk8636Geometry();
}

SchemeSetup SkipSetup(SchemeGeometry g = Geometry()) {
    return pagecheck::Mtk8636Setup(g);
}

// An erased page with the given bytes set.
Bytes Page(std::initializer_list<std::pair<u32, u8>> bytes) {
    Bytes p(2048 + 64, 0xFF);
    for (const auto& [at, v] : bytes)
        p[at] = v;
    return p;
}

TEST(MtkSkip8636Scheme, MidPageZeroBytesMarkBlocksBad) {
    SchemeDevices d;
    d.present = 0x07; // socket index 3 is not in the run: every compare shows no difference
    d.pages[0][{3, 1}] = Page({{1025, 0x00}});
    d.pages[0][{6, 0}] = Page({{1024, 0x01}}); // not zero: good
    d.pages[1][{4, 0}] = Page({{1024, 0x00}, {1025, 0x5A}});
    d.pages[1][{7, 2}] = Page({{1024, 0x00}});                             // page 2 is not checked
    d.pages[2][{2, 0}] = Page({{1023, 0x00}, {1026, 0x00}, {2048, 0x00}}); // next to the mark
    d.pages[3][{1, 0}] = Page({{1024, 0x00}});
    const SchemeRunResult r = SchemeHarness::Run(SkipSetup(), d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_THAT(r.sockets[0].listed, ElementsAre(3u));
    EXPECT_THAT(r.sockets[1].listed, ElementsAre(4u));
    EXPECT_THAT(r.sockets[2].listed, IsEmpty());
    EXPECT_THAT(r.sockets[3].listed, IsEmpty());
    for (u32 b = 0; b < 32; ++b)
        EXPECT_EQ(r.badBlockMap[b] & 0x08, 0) << b;
    // The skip placement around them.
    EXPECT_EQ(r.sockets[0].placement[3], 4u);
    EXPECT_EQ(r.sockets[1].placement[3], 3u);
    EXPECT_EQ(r.sockets[1].placement[4], 5u);
    EXPECT_THAT(r.sockets[0].writesToBadBlocks, IsEmpty());
}

TEST(MtkSkip8636Scheme, EveryScanStartsFromAnEmptyMap) {
    SchemeDevices d;
    d.pages[0][{3, 0}] = Page({{1024, 0x00}});
    SchemeHarness h(SkipSetup());
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(d));
    std::vector<u8> map(32, 0xEE);
    ASSERT_EQ(h.Scheme()->BB_GetBadBlockInfo(map.data()), 1);
    EXPECT_EQ(map[3], 0x01);
    EXPECT_EQ(h.Scheme()->BB_InitialHandleBBMark(), 1);
    ASSERT_EQ(h.Scheme()->BB_GetBadBlockInfo(map.data()), 1);
    EXPECT_EQ(std::vector<u8>(map), std::vector<u8>(32, 0));
    h.Finish();
}

TEST(MtkSkip8636Scheme, RefusedDevicesAndMemory) {
    SchemeGeometry wide = Geometry();
    wide.widthBits = 16;
    wide.mainWords = 1024;
    wide.spareWords = 32;
    SchemeGeometry big = Geometry();
    big.mainWords = 4096;
    big.spareWords = 64;
    SchemeGeometry spare128 = Geometry();
    spare128.spareWords = 128;
    struct Case {
        const char* what;
        SchemeSetup setup;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {"x16", SkipSetup(wide), 191, "Current only support 8 bit device."},
        {"4096-byte pages", SkipSetup(big), 195, "Current only support 2048+64 8bit."},
        {"128 spare bytes", SkipSetup(spare128), 195, "Current only support 2048+64 8bit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(c.setup);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_Skip_MTK8636");
        EXPECT_EQ(r.error->line, c.line);
        EXPECT_EQ(r.error->message, c.message);
    }
    // Its one request (the map) refused; the others are the framework's.
    std::uint64_t calls = 0;
    {
        SchemeHarness h(SkipSetup());
        ASSERT_TRUE(h.Initialize());
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    unsigned mine = 0;
    for (std::uint64_t n = 1; n <= calls; ++n) {
        SchemeSetup s = SkipSetup();
        s.configureHost = [n](sim::Host& h) { h.Memory().FailMallocCall(n); };
        SchemeHarness h(s);
        if (h.Initialize()) {
            h.Finish();
            continue;
        }
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << n;
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << n;
        if (r.error->file == "..\\BBMgr_Skip_MTK8636") {
            EXPECT_EQ(r.error->line, 176u);
            EXPECT_EQ(r.error->message, "Not Enough Available Memory.");
            ++mine;
        }
    }
    EXPECT_EQ(mine, 1u);
}

} // namespace
