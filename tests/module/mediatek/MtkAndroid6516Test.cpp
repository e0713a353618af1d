// The Android writer's marker block on the scheme bench: the count with the marker as the
// last logical block, the marker on the device's last block, its text pages with the zero
// mark byte, each socket's list page, and the sockets and settings it refuses.
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

// Each test builds a setup from MarkerSetup, runs it through SchemeHarness and compares what the
// sockets received with pages rebuilt here by TextPage and ListPage. Most runs use
// SchemeHarness::Run; tests that need two device sets, direct scheme calls or a failing Initialize
// drive the harness step by step and end with Finish. The 29-block geometry of Small is shared, so
// logical block 28 is the marker in those tests. Tests with larger devices work out their own
// counts from blocks minus accepted bad blocks.
constexpr u32 kScheme = 238;
const char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

// 32 blocks of 8 pages, four accepted bad blocks: 28 data blocks and the marker (logical
// 28 on block 31); the image has 29 blocks, reaching the marker.
SchemeGeometry Small() {
    SchemeGeometry g;
    g.blocks = 32;
    g.pagesPerBlock = 8;
    g.maxBad = 4;
    return g;
}

// The mark position is stored only when one is given, so leaving it out exercises the scheme's
// default. A geometry that already carries areaBlocks keeps it; otherwise the area is as long as
// the image.
SchemeSetup MarkerSetup(SchemeGeometry g = Small(), u32 imageBlocks = 29,
                        std::optional<u32> markPos = std::nullopt) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    if (!g.areaBlocks)
        s.geometry.areaBlocks = imageBlocks;
    if (markPos)
        s.values["BB: mark position"] = *markPos;
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    // Tests that assign their own configureHost replace this lambda, and with it the Continue
    // policy.
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

// Expected text page: 0xFF throughout, the text with its terminating zero in bytes 0 to 40, and
// one zero byte at markByte, an offset from the start of the page rather than of the spare.
Bytes TextPage(const SchemeGeometry& g, u32 markByte) {
    Bytes p(g.PageBytes(), 0xFF);
    std::copy(kMark, kMark + sizeof kMark, p.begin());
    p[markByte] = 0x00;
    // On x16 the text is byte-swapped within each word. The 41 bytes are odd in number, so the
    // loop runs to 42 and the terminating zero trades places with the 0xFF after it. The mark byte
    // is not swapped.
    if (g.widthBits == 16)
        for (u32 k = 0; k < 42; k += 2)
            std::swap(p[k], p[k + 1]);
    return p;
}

// Entries are 32-bit, most significant byte first, from byte 0, and the rest of the page is zero.
// Block 20 becomes 0, 0, 0, 20. The list must fit the page, as the helper does not check its
// length.
Bytes ListPage(const SchemeGeometry& g, const std::vector<u32>& bad) {
    Bytes p(g.PageBytes(), 0x00);
    for (std::size_t e = 0; e < bad.size(); ++e)
        for (u32 k = 0; k < 4; ++k)
            p[4 * e + k] = u8(bad[e] >> (24 - 8 * k));
    return p;
}

TEST(MtkAndroid6516Scheme, MarkerBlockOnTheLastBlockOfEverySocket) {
    const SchemeGeometry g = Small();
    SchemeDevices d;
    // One list per socket: scattered bad blocks, none, bad blocks at the very start, and one
    // directly below the marker's block. No list has more than three, so logical 27 stays below
    // block 31.
    d.badBlocks = {{{7, 10, 20}, {}, {0, 1}, {30}}};
    const SchemeSetup setup = MarkerSetup();
    const SchemeRunResult r = SchemeHarness::Run(setup, d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 29u);
    EXPECT_TRUE(r.programSelection[28]);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const auto& sock = r.sockets[s];
        EXPECT_EQ(sock.placement[28], 31u);
        // Erase goes through the translation: the placed blocks and the marker only.
        std::vector<u32> erased = sock.erased, placed(sock.placement.begin(), sock.placement.begin() + 29);
        // Both lists are sorted because only the set of blocks matters here, not the order of
        // erasing.
        std::sort(erased.begin(), erased.end());
        std::sort(placed.begin(), placed.end());
        EXPECT_EQ(erased, placed);
        // Of the marker's eight pages, 0, 1, 4 and 6 carry the text, 2, 3 and 5 stay erased, and
        // the last one holds the list.
        for (u32 page : {0u, 1u, 4u, 6u})
            EXPECT_EQ(r.sockets[s].Received(28, page), TextPage(g, 2048 + 48)) << page;
        for (u32 page : {2u, 3u, 5u})
            EXPECT_EQ(r.sockets[s].Received(28, page), Bytes(g.PageBytes(), 0xFF)) << page;
        EXPECT_EQ(r.sockets[s].Received(28, 7), ListPage(g, d.badBlocks[s]));
        EXPECT_EQ(r.sockets[s].Received(3, 2), bbtest::ImagePage(setup.image, g, 3, 2));
        EXPECT_THAT(sock.writesToBadBlocks, IsEmpty());
    }
    EXPECT_EQ(r.sockets[2].placement[0], 2u); // bad 0 and 1
    EXPECT_EQ(r.sockets[0].placement[27], 30u);
    // The bytes are spelled out once, so the entry layout does not rest on ListPage alone.
    const Bytes list = r.sockets[0].Received(28, 7);
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 12), (Bytes{0, 0, 0, 7, 0, 0, 0, 10, 0, 0, 0, 20}));
}

// The setting counts byte pairs in the spare: position 63 gives 2048 + 2 * 63 = 2048 + 126. Both a
// missing setting and 0x0FFFFFFF give 2048 + 48, the same as position 24.
TEST(MtkAndroid6516Scheme, MarkPositionAndWideDevices) {
    struct Case {
        const char* what;
        SchemeGeometry g;
        std::optional<u32> pos;
        u32 markByte;
    };
    SchemeGeometry wide = Small();
    wide.widthBits = 16;
    wide.mainWords = 1024;
    wide.spareWords = 64;
    const Case cases[] = {
        {"position 0", Small(), 0u, 2048},
        {"host's unset value", Small(), 0x0FFFFFFFu, 2048 + 48},
        {"last spare byte pair", Small(), 63u, 2048 + 126},
        {"x16", wide, std::nullopt, 2048 + 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeRunResult r = SchemeHarness::Run(MarkerSetup(c.g, 29, c.pos), {});
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(r.sockets[1].Received(28, 1), TextPage(c.g, c.markByte));
    }
}

// The second set has a shorter list on socket 1 than the first. If the page were not cleared
// between sets, the entries 5 and 9 would remain in bytes 4 to 11 behind the new 7.
TEST(MtkAndroid6516Scheme, ListPageHoldsOnlyThisDeviceSet) {
    SchemeHarness h(MarkerSetup());
    ASSERT_TRUE(h.Initialize());
    SchemeDevices first;
    first.badBlocks[1] = {3, 5, 9};
    ASSERT_TRUE(h.PowerUp(first));
    ASSERT_TRUE(h.Program());
    ASSERT_TRUE(h.PowerDown());
    SchemeDevices second;
    second.badBlocks[1] = {7};
    ASSERT_TRUE(h.PowerUp(second));
    ASSERT_TRUE(h.Erase());
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Finish();
    const bbtest::SchemePage* last = nullptr;
    // The pages of both programming passes are in this list, so the search keeps the last match,
    // which belongs to the second set.
    for (const auto& p : r.sockets[1].pages)
        if (p.logBlk == 28 && p.page == 7)
            last = &p;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Whole(), ListPage(Small(), {7}));
}

// The marker pages are built in the scheme's own pages: the host's image window, which
// verify compares against and a later window may reuse, stays as the image has it.
TEST(MtkAndroid6516Scheme, MarkerPagesLeaveTheImageWindowAlone) {
    const SchemeGeometry g = Small();
    SchemeSetup setup = MarkerSetup();
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp({}));
    // The image has 29 blocks, so the copy from block 28 to the end is exactly the marker's block.
    // end_data_p below is its last byte, not one past it.
    Bytes window(setup.image.begin() + std::ptrdiff_t(28 * g.BlockBytes()), setup.image.end());
    const Bytes before = window;
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.beg_addr = u32(28 * g.BlockBytes());
    info.beg_sector = 28;
    info.num_sectors = 1;
    for (u32 page = 0; page < g.pagesPerBlock; ++page) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[4] = {};
        h.Scheme()->PageDataGet(28, page, mode, data, info);
        // Two things are checked: the returned pointers lie outside the window, and, after the
        // loop, the window's bytes are unchanged.
        for (u8* d : data)
            EXPECT_TRUE(d < window.data() || d > info.end_data_p) << page;
    }
    EXPECT_EQ(window, before);
    h.Finish();
}

// A 3000-block image on 2048 blocks with 40 accepted bad blocks: 2008 data blocks and the
// marker (small pages keep the image small).
TEST(MtkAndroid6516Scheme, CountOfALongImage) {
    SchemeGeometry g;
    g.pagesPerBlock = 4;
    g.mainWords = 512;
    g.spareWords = 16;
    g.maxBad = 40;
    g.areaBlocks = 3000;
    // The default mark offset of 48 would lie outside a 16-byte spare, so the position is set to
    // 0.
    SchemeHarness h(MarkerSetup(g, 3000, 0u)); // the mark in the first spare byte of 528
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp({}));
    // The count stops at 2048 - 40 + 1 = 2009 although the image is longer. Logical 2008 is then
    // the marker on block 2047, while 2007, the last data block, stays in place on devices without
    // bad blocks.
    EXPECT_EQ(h.Scheme()->NumBlocksProgGet(), 2009u);
    EXPECT_EQ(h.Scheme()->NumBlocksReadGet(), 2009u);
    u32 phys[4];
    h.Scheme()->BlockNumTranslate(2008, phys);
    EXPECT_EQ(phys[0], 2047u);
    EXPECT_EQ(phys[3], 2047u);
    h.Scheme()->BlockNumTranslate(2007, phys);
    EXPECT_EQ(phys[0], 2007u);
    h.Finish();
}

// Sockets the marker block cannot serve: a placement on the last block, or a list longer
// than its page (SKT = the host's socket number).
TEST(MtkAndroid6516Scheme, SocketsTheMarkerCannotServeFail) {
    {
        // Logical 27 lands on 27 plus the bad blocks before it. Four give 31, the marker's own
        // block, although four are within the accepted number; socket 1's three give 30 and still
        // fit.
        SchemeDevices d;
        d.badBlocks[0] = {2, 4, 6, 8}; // logical 27 on block 31
        d.badBlocks[1] = {2, 4, 6};
        SchemeSetup setup = MarkerSetup();
        setup.configureHost = [](sim::Host& h) {
            h.SetMisComparePolicy(sim::Host::MisComparePolicy::ContinueAndTakeOut);
        };
        const SchemeRunResult r = SchemeHarness::Run(setup, d);
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_THAT(r.eventLog, Contains("Data block 27 overlaps BBT block 31 on SKT 4 \n"));
        ASSERT_EQ(r.misCompares.size(), 1u);
        // Bit 0 of the mask is socket index 0, which the log calls SKT 4; index 2 in the next case
        // is SKT 2, so the host number is 4 minus the index.
        EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
        EXPECT_EQ(r.sockets[1].placement[27], 30u);
    }
    {
        // 528-byte pages hold 132 entries; 300 blocks with 140 accepted.
        SchemeGeometry g;
        // 300 - 140 leaves 160 data blocks, and the marker makes 161. The 133 bad blocks are
        // within the accepted 140 but one more than the 132 entries a page holds. Logical 159 ends
        // on block 292, well below the marker, so only the list length can fail the socket.
        g.blocks = 300;
        g.pagesPerBlock = 4;
        g.mainWords = 512;
        g.spareWords = 16;
        g.maxBad = 140;
        SchemeDevices d;
        for (u32 b = 1; b <= 133; ++b)
            d.badBlocks[2].push_back(b);
        const SchemeRunResult r = SchemeHarness::Run(MarkerSetup(g, 161, 0u), d);
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_THAT(r.eventLog, Contains("Too many bad blocks for the list page on SKT 2 \n"));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    }
}

TEST(MtkAndroid6516Scheme, RefusedSettings) {
    SchemeSetup shortFile = MarkerSetup();
    // The area still says 29 blocks while the data ends 100 bytes early, unlike the 28-block case,
    // where the area itself is too short.
    shortFile.image.resize(shortFile.image.size() - 100);
    struct Case {
        const char* what;
        SchemeSetup setup;
        const char* message;
    };
    const Case cases[] = {
        {"mark past the page", MarkerSetup(Small(), 29, 64u), "Invalid setting for \"BB: mark position\""},
        {"image ends before the marker", MarkerSetup(Small(), 28), "Image does not reach the marker block."},
        {"image file short of the marker", shortFile, "Image does not reach the marker block."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(c.setup);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_Android_NAND_6516");
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
    std::uint64_t calls = 0;
    {
        SchemeHarness h(MarkerSetup());
        ASSERT_TRUE(h.Initialize());
        // A normal Initialize gives the number of allocations; the loop below then repeats it,
        // failing one of them each time.
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    unsigned mine = 0;
    for (std::uint64_t n = 1; n <= calls; ++n) {
        SchemeSetup s = MarkerSetup();
        s.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(s);
        // Where Initialize succeeds despite the failed allocation there is no error to check, so
        // the round only finishes the harness.
        if (h.Initialize()) {
            h.Finish();
            continue;
        }
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << n;
        // A failed start must also release what it had allocated before the failing call.
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << n;
        // Failures reported under another file name are not the scheme's own and are left out of
        // the count.
        if (r.error->file == "..\\BBMgr_MTK_Android_NAND_6516") {
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << n;
            ++mine;
        }
    }
    EXPECT_EQ(mine, 6u); // four list pages, the text page, the erased page
}

} // namespace
