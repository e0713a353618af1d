// The scheme base: construction and geometry, Initialize, the base bodies the engine
// relies on, and the life cycle in the hardware layer's aligned buffers.
#include "BBTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

using bbtest::BBFixture;
using bbtest::DefaultParams;
using bbtest::HasDebugLine;
using bbtest::Report;
using bbtest::TestScheme;
using ::testing::ElementsAre;

// These tests follow a scheme through its life: the constructor just stores the geometry,
// Initialize reads the host parameters, allocates the lists and registers the scheme, and
// DeleteObj undoes it. Small subclasses override one method each, to show which base bodies call
// the scheme's own version and which deliberately do not. Objects are built with placement new in
// the hardware layer's aligned buffers, which are returned last in, first out, so the order of
// deletion matters. Tests that need the state before Initialize, or want to catch its error, call
// Construct themselves in place of Make.
const char kFile[] = "..\\BadBlockMgr";

class BadBlockMgrTest : public BBFixture {};

// ---- Construction ----

struct GeometryCase {
    u8 width;
    // Sizes go in as bus words and are expected back as bytes: on a 16-bit bus 1024 + 32 words are
    // 2048 + 64 = 2112 bytes, with a word size of 2.
    u32 mainWords, spareWords;
    u32 mainBytes, spareBytes, pageBytes, wordSize;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << "x" << int(c.width) << " " << c.mainWords;
}

class GeometryTest : public BadBlockMgrTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryTest, ByteCountsFollowTheBusWidth) {
    const GeometryCase& c = GetParam();
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    p.dev_width_bits = c.width;
    p.page_size = c.mainWords;
    p.spare_sz_words = c.spareWords;
    // Five different values, so that two exchanged arguments cannot go unnoticed.
    p.die_area_start = 11;
    p.die_data_start = 12;
    p.die_area_end = 13;
    p.die_data_end = 14;
    p.dev_max_data_size = 15;
    // Make would run Initialize at once, and the checks at the end of this test need the state
    // before it.
    scheme = static_cast<TestScheme*>(TestScheme::Construct(&p));

    EXPECT_EQ(scheme->m_page_size, c.mainWords);
    EXPECT_EQ(scheme->m_mainarea_sz_words, c.mainWords);
    EXPECT_EQ(scheme->m_page_sz_words, c.mainWords + c.spareWords);
    EXPECT_EQ(scheme->m_mainarea_sz_bytes, c.mainBytes);
    EXPECT_EQ(scheme->m_spare_sz_bytes, c.spareBytes);
    EXPECT_EQ(scheme->m_page_sz_bytes, c.pageBytes);
    EXPECT_EQ(scheme->m_full_page_sz_bytes, c.pageBytes);
    EXPECT_EQ(scheme->m_dev_word_size, c.wordSize);
    EXPECT_EQ(scheme->m_dev_width_bits, c.width);
    // The die fields land in their own members, not in argument order.
    EXPECT_EQ(scheme->m_die_area_start, 11u);
    EXPECT_EQ(scheme->m_die_data_start, 12u);
    EXPECT_EQ(scheme->m_die_area_end, 13u);
    EXPECT_EQ(scheme->m_die_data_end, 14u);
    EXPECT_EQ(scheme->m_dev_max_data_size, 15u);
    // Nothing is allocated or counted before Initialize.
    EXPECT_FALSE(scheme->m_initialized);
    EXPECT_EQ(scheme->m_prog_spare_area, 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(scheme->m_blk_bad_tbl[i], nullptr);
        EXPECT_EQ(scheme->m_blk_bad_listed[i], 0u);
        EXPECT_EQ(scheme->m_blk_bad_found[i], 0u);
    }
    EXPECT_EQ(scheme->m_blk_bad_nums, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Widths, GeometryTest,
                         ::testing::Values(GeometryCase{8, 2048, 128, 2048, 128, 2176, 1},
                                           GeometryCase{16, 1024, 32, 2048, 64, 2112, 2},
                                           GeometryCase{16, 256, 8, 512, 16, 528, 2}));

// ---- Initialize ----

TEST_F(BadBlockMgrTest, InitializeReadsTheAreaAllocatesTheListsAndRegisters) {
    // Has to come before Make, since Initialize reads the area once and keeps it in the scheme.
    host.Params().SetValue("Required good block area: Start block", 100);
    host.Params().SetValue("Required good block area: Number of blocks", 20);
    Make(40);

    EXPECT_TRUE(scheme->m_initialized);
    EXPECT_EQ(scheme->m_needed_good_blk_start, 100u);
    EXPECT_EQ(scheme->m_needed_good_blk_size, 20u);
    // The constructor left this at 0; without a "Spare area" parameter Initialize turns it on.
    EXPECT_EQ(scheme->m_prog_spare_area, 1u);
    EXPECT_EQ(scheme->m_post_info_cnt, 0u);
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, scheme);
    EXPECT_TRUE(HasDebugLine("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled"));
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(scheme->m_blk_bad_tbl[i], nullptr);
    // Each list keeps one entry beyond the limit: 41 reports are listed, the 42nd only counted.
    for (u32 b = 1; b <= 42; ++b)
        scheme->ReportBadBlock(0x1, b);
    EXPECT_EQ(scheme->m_blk_bad_listed[0], 41u);
    EXPECT_EQ(scheme->m_blk_bad_found[0], 42u);
    // Slot 40 is the last of the 41 and holds the 41st report. Block 42 found no slot and was
    // dropped from the list.
    EXPECT_EQ(scheme->m_blk_bad_tbl[0][40].blk_num, 41u);
    EXPECT_EQ(scheme->m_blk_bad_tbl[0][40].remap_blk, 0u);
    // No event line without "Spare area".
    EXPECT_TRUE(host.EventLog().empty());
}

// The area may reach the end of the 2048-block device but not cross it: 2040 + 8 = 2048 passes,
// 2040 + 9 = 2049 is refused. An empty area starting at 2048 passes too.
struct AreaCase {
    u32 start, size;
    bool refused;
};

class RequiredAreaTest : public BadBlockMgrTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(RequiredAreaTest, AreaBeyondTheDeviceIsRefused) {
    host.Params().SetValue("Required good block area: Start block", GetParam().start);
    host.Params().SetValue("Required good block area: Number of blocks", GetParam().size);
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    scheme = static_cast<TestScheme*>(TestScheme::Construct(&p));
    // Initialize is called inside Report so that its error becomes a record; through Make the
    // exception would escape and end the test.
    auto r = Report([&] { scheme->Initialize(); });
    if (GetParam().refused) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->code, 553u);
        EXPECT_EQ(r->file, kFile);
        EXPECT_EQ(r->message, "NeededGoodBlock area exceeds device size.");
        // A refused Initialize leaves the scheme marked as not initialised, yet the fixture must
        // still be able to delete it.
        EXPECT_FALSE(scheme->m_initialized);
    } else {
        EXPECT_FALSE(r);
        EXPECT_TRUE(scheme->m_initialized);
    }
}

// 0xFFFFFFFF + 2 wraps to 1 in 32 bits; such an area must not pass for a small one.
INSTANTIATE_TEST_SUITE_P(Bounds, RequiredAreaTest,
                         ::testing::Values(AreaCase{2040, 8, false}, AreaCase{2040, 9, true},
                                           AreaCase{0, 2048, false}, AreaCase{2048, 0, false},
                                           AreaCase{0xFFFFFFFFu, 2, true}, AreaCase{2, 0xFFFFFFFFu, true}));

TEST_F(BadBlockMgrTest, SpareAreaSettingIsNamedInTheEventLog) {
    const char* names[] = {"unused",           "enabled",   "ecc",          "ecc linux",
                           "update ecc field", "ecc imx31", "unkonw option"};
    // Paired with the names by position. The last value, 9, stands for a setting the scheme does
    // not know, which is named in the log and does not stop Initialize.
    const u32 values[] = {0, 1, 2, 3, 4, 5, 9};
    for (int k = 0; k < 7; ++k) {
        host.Params().SetValue("Spare area", values[k]);
        // The event log keeps growing from pass to pass, so each pass looks just at what its own
        // Make added.
        std::size_t before = host.EventLog().size();
        // Otherwise the search below could find the lines of an earlier pass.
        ose::debug_clear();
        Make();
        EXPECT_THAT(LogFrom(before), ElementsAre(std::string("Spare Area settings = ") + names[k]));
        // The note on the setting comes before the parameter-check line.
        const auto lines = ose::debug_lines();
        const auto note = std::find(lines.begin(), lines.end(),
                                    "Please note spare area will normally programmed even set as DISABLED "
                                    "unless BBM has other handling");
        const auto checks = std::find(lines.begin(), lines.end(),
                                      "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled");
        EXPECT_NE(note, lines.end());
        EXPECT_LT(note, checks);
        // Whatever the setting, the base word counts include the spare area.
        EXPECT_EQ(scheme->NumWordsProgPerPageGet(0, 0), 2048u + 128u);
        // Make overwrites the pointer without deleting the old scheme, so each pass has to clean
        // up after itself. The null keeps TearDown from deleting the last one twice.
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

TEST_F(BadBlockMgrTest, SecondInitializeStartsFreshListsWithoutLeaking) {
    Make();
    scheme->ReportBadBlock(0xF, 7);
    // Taken after the first Initialize. The second must release the old lists as it allocates new
    // ones, so the number of live blocks stays the same although the new lists are shorter.
    std::uint64_t live = ose::heap_stats().liveBlocks;
    scheme->m_blk_bad_max = 10;
    scheme->Initialize();
    EXPECT_EQ(ose::heap_stats().liveBlocks, live);
    EXPECT_EQ(scheme->m_blk_bad_listed[0], 0u);
    EXPECT_EQ(scheme->m_blk_bad_found[0], 0u);
}

// A scheme that raises its limit after Initialize cannot make the lists overrun.
TEST_F(BadBlockMgrTest, ListsStayWithinWhatInitializeAllocated) {
    Make(4);
    // The lists were allocated with 4 + 1 entries. Listing must go by that size and not by the
    // limit as it stands now, so the 50 reports fill 5 slots and the rest are just counted.
    scheme->m_blk_bad_max = 100;
    for (u32 b = 1; b <= 50; ++b)
        scheme->ReportBadBlock(0x1, b);
    EXPECT_EQ(scheme->m_blk_bad_listed[0], 5u);
    EXPECT_EQ(scheme->m_blk_bad_found[0], 50u);
    u32* table = nullptr;
    // Copying and clearing also go over the lists, so they too are run with the raised limit.
    EXPECT_EQ(scheme->GetBadBlockTable(0, &table), 5u);
    scheme->NewDevicesNotify();
    EXPECT_EQ(scheme->m_blk_bad_listed[0], 0u);
}

// ---- Base bodies ----

TEST_F(BadBlockMgrTest, WordCountsIncludeTheSpareOnlyAfterInitialize) {
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    scheme = static_cast<TestScheme*>(TestScheme::Construct(&p));
    // The spare flag is still 0, so just the 2048 words of the main area count; Initialize sets it
    // and the 128 spare words are added.
    EXPECT_EQ(scheme->NumWordsProgPerPageGet(0, 0), 2048u);
    EXPECT_EQ(scheme->NumWordsReadPerPageGet(0, 0), 2048u);
    scheme->Initialize();
    EXPECT_EQ(scheme->NumWordsProgPerPageGet(5, 3), 2176u);
    EXPECT_EQ(scheme->NumWordsReadPerPageGet(5, 3), 2176u);
}

// Leaves the spare area out of the program count and records the arguments, so that a test can see
// whether the base's read count came through here.
class MainOnlyScheme : public TestScheme {
public:
    using TestScheme::TestScheme;
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override {
        lastBlk = blk;
        lastPage = page;
        return m_page_size;
    }
    u32 lastBlk = 0, lastPage = 0;
};

TEST_F(BadBlockMgrTest, ReadCountFollowsAnOverriddenProgramCount) {
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    auto* s = new (BadBlockMgr::ALIGNED_BUF)
        MainOnlyScheme(p.dev_blocks, p.img_blocks, p.blk_sz_pages, p.blk_bad_max, p.page_size,
                       p.spare_sz_words, &host, 8, 0, 0, 0, 0, 0, 0);
    scheme = s;
    s->Initialize();
    // The spare flag is set by now, so the base's own program count would be 2176. Getting 2048
    // shows that the read count asks the override, and with the same block and page.
    EXPECT_EQ(s->NumWordsReadPerPageGet(17, 9), 2048u);
    EXPECT_EQ(s->lastBlk, 17u);
    EXPECT_EQ(s->lastPage, 9u);
}

// Supplies page data from a buffer of its own instead of the image, as a scheme that composes its
// pages would.
class OwnPageDataScheme : public TestScheme {
public:
    using TestScheme::TestScheme;
    void PageDataGet(u32, u32, DATA_MODE_E& mode, u8* data[4], ImagePageInfo&) override {
        mode = DATA_MODE_PER_DUT;
        for (int i = 0; i < 4; ++i)
            data[i] = own;
    }
    u8 own[4] = {};
};

TEST_F(BadBlockMgrTest, ReadBackLandsAtThePlainImageAddressWhateverThePageData) {
    // 4 blocks of 2 pages of 8 + 2 bytes.
    auto* s = new (BadBlockMgr::ALIGNED_BUF) OwnPageDataScheme(4, 4, 2, 1, 8, 2, &host, 8, 0, 0, 0, 0, 0, 0);
    scheme = s;
    // The default counts of 2048 do not fit this four-block image.
    s->progBlocks = s->readBlocks = 4;
    s->Initialize();
    std::vector<u8> image(4 * 2 * 10);
    ImagePageInfo window{};
    window.beg_data_p = image.data();
    window.end_data_p = image.data() + image.size() - 1;

    u8* dest = nullptr;
    s->PageDataGetRead(2, 1, dest, window);
    // Block 2, page 1 is page 5 of the image, at byte 50. Had the read gone through the overridden
    // PageDataGet, the data read back would have landed in the scheme's four-byte buffer.
    EXPECT_EQ(dest, image.data() + (2 * 2 + 1) * 10);
    // The scheme's own page data are still what program and verify get.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {};
    s->PageDataGet(2, 1, mode, data, window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(data[0], s->own);
}

// Doubles its argument, so that a result can be traced back to this override and told from the
// base's -1.
class PageLimitScheme : public TestScheme {
public:
    using TestScheme::TestScheme;
    int ErrorBitsAllowedPerPage(int x) override { return x * 2; }
};

TEST_F(BadBlockMgrTest, BaseAnswersTheEngineReliesOn) {
    Make();
    int counts[4] = {};
    u32* lists[4] = {};
    int pages = 0;
    EXPECT_EQ(scheme->GetBlocksToMarkBad(counts, lists, nullptr, &pages), 2); // nothing to mark
    // A recognisable value: the call must report "none" by returning -1 and not write through the
    // pointer.
    u32 blk = 0x1234;
    EXPECT_EQ(scheme->GetPreProgBlock(0, &blk), -1);
    EXPECT_EQ(blk, 0x1234u); // left alone
    EXPECT_EQ(scheme->GetNumBlocksPreProg(), 0);
    EXPECT_EQ(scheme->HasSpecialBBmark(), 0);
    EXPECT_EQ(scheme->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(scheme->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(scheme->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(scheme->BB_MarkAnalyzePageResult(0, 0, nullptr), 0xFF00);
    EXPECT_EQ(scheme->BB_GetBadBlockInfo(nullptr), 0); // the style failed
    EXPECT_EQ(scheme->ErrorBitsAllowedPerPage(3), -1);
    EXPECT_EQ(scheme->TotallyErrorBitsAllowedInBlock(3), -1);
    EXPECT_EQ(scheme->ErrorBitsAllowedPerSector(3), -1);
    EXPECT_EQ(scheme->GetBadBlockMarkOffset(), 0u);
    EXPECT_EQ(scheme->FillBadBlocksWithZeros(), 0);
    EXPECT_EQ(scheme->NeedBBMStyleErase(), 0);
    EXPECT_EQ(scheme->BBMDisturbBlankCheck(), 0);

    // The per-sector allowance asks the scheme's own per-page one.
    auto* s = new (BadBlockMgr::ALIGNED_BUF)
        PageLimitScheme(2048, 2048, 64, 40, 2048, 128, &host, 8, 0, 0, 0, 0, 0, 0x123);
    // The base's per-sector answer passes its argument on to the virtual per-page method: 5 * 2 =
    // 10. The object needs no Initialize for this.
    EXPECT_EQ(s->ErrorBitsAllowedPerSector(5), 10);
    // The mark offset is the constructor's last argument. Construct passes 0 there, which is why
    // the scheme above answers 0.
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0x123u);
    // The fixture deletes just `scheme`. This object was built after it, and buffers go back last
    // in, first out, so it has to go first.
    s->DeleteObj();
}

TEST_F(BadBlockMgrTest, ListsRefuseToRunBeforeInitialize) {
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    scheme = static_cast<TestScheme*>(TestScheme::Construct(&p));
    // The lists are still null at this point, so both calls must stop with an error before they
    // touch them.
    auto r = Report([&] { scheme->ReportBadBlock(1, 5); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->line, 1243);
    EXPECT_EQ(r->message, "not intialized");
    r = Report([&] { scheme->NewDevicesNotify(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->line, 684);
    EXPECT_EQ(r->file, kFile);
    EXPECT_EQ(r->message, "not intialized");
}

// ---- Life cycle in the aligned buffers ----

TEST_F(BadBlockMgrTest, DeleteObjRunsTheDestructorsAndReturnsEverything) {
    Make();
    scheme->ReportBadBlock(0x3, 9);
    // One aligned buffer is in use, the one the scheme itself lies in.
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
    // Drops what Initialize printed, so that the exact comparison below sees the destructor lines
    // alone.
    ose::debug_clear();
    scheme->DeleteObj();
    scheme = nullptr;
    // The derived destructor runs before the base's, which requires DeleteObj to destroy the
    // object through its real type.
    EXPECT_THAT(ose::debug_lines(), ElementsAre("TestScheme: dtor", "BadBlockMgr: dtor"));
    // The registration goes away with the scheme; otherwise the hardware layer would keep a
    // pointer into a returned buffer.
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, nullptr);
    // The fixture's end checks the aligned buffers and the heap.
}

// Fails in the constructor body, when the base part is already complete. The language then
// destroys that base part and calls the matching placement delete, and no pointer ever reaches the
// caller.
class FailingCtorScheme : public TestScheme {
public:
    FailingCtorScheme(FlashProgAPI* api)
        : TestScheme(2048, 2048, 64, 40, 2048, 128, api, 8, 0, 0, 0, 0, 0, 0) {
        api->ExceptionThrow(553, 108, "..\\TestScheme", "Invalid setting");
    }
};

// A constructor's error report unwinds the new expression: the buffer must come back,
// or the last-in-first-out area stays blocked for the rest of the module's life.
TEST_F(BadBlockMgrTest, ConstructorErrorReturnsTheAlignedBuffer) {
    auto r = Report([&] { new (BadBlockMgr::ALIGNED_BUF) FailingCtorScheme(&host); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 108);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

TEST_F(BadBlockMgrTest, ExhaustedAlignedAreaIsError31) {
    // Thirteen buffers use up the area, so the scheme's own request is the fourteenth and is
    // refused with error 31.
    for (int i = 0; i < 13; ++i)
        ASSERT_NE(LM_Phapi::AlignedBufGet(8), nullptr);
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    auto r = Report([&] { TestScheme::Construct(&p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 31u);
    // One release for each buffer taken, or the fixture's check for leftovers would fail. `scheme`
    // was never set, so TearDown has nothing to delete.
    for (int i = 0; i < 13; ++i)
        LM_Phapi::AlignedBufFree(nullptr);
}

} // namespace
