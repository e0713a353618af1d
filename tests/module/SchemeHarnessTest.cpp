// The scheme harness, shown on a skip-like scheme of the tests' own: the engine's
// calling order, placements around bad blocks per socket, a socket refused for too
// many bad blocks, the page bytes each socket receives and reads back, other
// geometries and window sizes, the blocks a scheme asks to mark, pre-programmed
// blocks, the page-check and table styles, erase, and what the harness catches
// (errors, leaks, pages programmed twice).
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using bbtest::ImagePage;
using bbtest::PatternImage;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr u32 kGoodBlockId = 0x7A01;
constexpr u32 kTagByte = 2; // spare byte the scheme writes
// Socket index 2 gets 0xB2, for example. The values differ between sockets, so a page handed to or
// read from the wrong socket shows up in the comparisons.
constexpr u8 TagOf(unsigned s) {
    return u8(0xB0 + s);
} // its value on socket index s
constexpr u32 kTableBlock = 1; // where the table style reads its table

// What the test scheme does beyond the plain skip, set by each case.
struct Behaviour {
    BadBlockMgr::BBMARK_STYLE_E style = BadBlockMgr::BBMARK_DEFAULT;
    bool styleFails = false; // BB_GetBadBlockInfo answers 0
    // With 2 the scheme has nothing to mark and leaves the output arguments alone. Any other value
    // is returned after the lists in toMark have been handed out; the cases use 0 to have marks
    // written and 1 to have the blocks treated as bad only.
    int markResult = 2;      // GetBlocksToMarkBad
    std::array<std::vector<u32>, 4> toMark;
    int markPages = 1;
    int preProgLogical = -1; // one pre-programmed block: this logical block ...
    u32 preProgPhys = 0;     // ... at this physical block on every socket
    bool needBBMErase = false;
    // Covers the four page buffers only; the destructor frees m_found in either case.
    bool leak = false;     // keeps its page buffers at destruction
    bool collapse = false; // puts every logical block on block 0
    // Name of a value that Initialize insists on reading. Null skips the read.
    const char* requiredParam = nullptr;
};
// The scheme is created through a plain function pointer, which leaves no way to pass it per-test
// settings. They travel through this global, and the log comes back the same way; the fixture's
// SetUp resets both.
Behaviour g_behave;
std::vector<std::string> g_calls;

// A call text longer than 95 characters is cut by vsnprintf, not written past the buffer. The
// attribute has the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
    char buf[96];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    g_calls.emplace_back(buf);
}

// A skip-like scheme: logical block L is the L-th good block of each socket by its own
// lists; every socket's pages come from a buffer of its own (host memory) with spare
// byte kTagByte set to TagOf(socket). It logs the calls whose order the engine fixes.
class GoodBlockScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF)
            GoodBlockScheme(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                            p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                            p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
    }
    // Also runs after an Initialize that stopped early. The pointers start as null, so buffers
    // that were never allocated are skipped.
    ~GoodBlockScheme() override {
        Log("~GoodBlockScheme");
        if (!g_behave.leak)
            for (u8*& p : m_pages)
                if (p)
                    m_prog_api_p->Free(p);
        if (m_found)
            m_prog_api_p->Free(m_found);
        ose::dbgprintf("GoodBlockScheme: dtor\n");
    }

    void Initialize() override {
        Log("Initialize");
        BadBlockMgr::Initialize();
        if (g_behave.requiredParam) {
            u32 v = 0;
            SFValueGetPrivate(g_behave.requiredParam, &v, 77, "..\\GoodBlockScheme");
        }
        for (u8*& p : m_pages)
            p = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
        // One byte for each device block, cleared so that blocks the style never visits count as
        // good on all sockets.
        m_found = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
        std::memset(m_found, 0, m_dev_blocks);
    }
    // The answer is wider than a byte on purpose: a harness that recorded just the low byte would
    // report 0x05, and the calling order test would notice.
    u32 GetBadBlockMarkOffset() override {
        Log("GetBadBlockMarkOffset");
        return 0x105;
    }
    void NewImageDataNotify() override { Log("NewImageDataNotify"); }
    BBMARK_STYLE_E BB_QueryStyle() override {
        Log("BB_QueryStyle");
        return g_behave.style;
    }
    int BBMDisturbBlankCheck() override {
        Log("BBMDisturbBlankCheck");
        return 0;
    }
    // A negative preProgLogical stands for no such block, which keeps GetPreProgBlock out of the
    // call sequence in the ordinary cases.
    int GetNumBlocksPreProg() override {
        Log("GetNumBlocksPreProg");
        return g_behave.preProgLogical >= 0 ? 1 : 0;
    }
    // The physical block goes out through phys, the same for four sockets, and the logical block
    // is the return value.
    int GetPreProgBlock(u32 i, u32* phys) override {
        Log("GetPreProgBlock(%u)", i);
        for (int s = 0; s < 4; ++s)
            phys[s] = g_behave.preProgPhys;
        return g_behave.preProgLogical;
    }

    int BB_InitialHandleBBMark() override {
        Log("BB_InitialHandleBBMark");
        return 1;
    }
    // Hands out one list per socket, allocated from host memory and owned by this scheme until
    // CleanUpGetBlocksToMarkBad frees it. A socket with nothing to mark gets a null list and a
    // count of 0. With result 2 the outputs are not written, yet the clean-up call still follows
    // at power-down and reads the lists, so the caller's array must start out as null.
    int GetBlocksToMarkBad(int counts[4], u32* lists[4], u8* markData, int* numPages) override {
        Log("GetBlocksToMarkBad");
        if (g_behave.markResult == 2)
            return 2;
        for (int s = 0; s < 4; ++s) {
            const auto& blocks = g_behave.toMark[std::size_t(s)];
            counts[s] = int(blocks.size());
            lists[s] = nullptr;
            if (!blocks.empty()) {
                lists[s] = static_cast<u32*>(m_prog_api_p->Malloc(u32(blocks.size() * sizeof(u32))));
                std::copy(blocks.begin(), blocks.end(), lists[s]);
            }
        }
        markData[m_mainarea_sz_bytes] = 0x00; // the mark: first spare byte
        *numPages = g_behave.markPages;
        return g_behave.markResult;
    }
    // Frees what GetBlocksToMarkBad allocated. Resetting the pointers and counts makes a second
    // call with the same arrays harmless, as there is nothing left to free.
    void CleanUpGetBlocksToMarkBad(int counts[4], u32* lists[4]) override {
        Log("CleanUpGetBlocksToMarkBad");
        for (int s = 0; s < 4; ++s) {
            if (lists[s])
                m_prog_api_p->Free(lists[s]);
            lists[s] = nullptr;
            counts[s] = 0;
        }
    }
    void NewDevicesNotify() override {
        Log("NewDevicesNotify");
        BadBlockMgr::NewDevicesNotify();
    }
    // Bit s of the mask stands for socket index s. The call is forwarded because the bad block
    // tables that GoodBlock reads belong to the base class; this class adds nothing but the log
    // entry.
    int ReportBadBlock(u16 mask, u32 blk) override {
        Log("ReportBadBlock(0x%X, %u)", unsigned(mask), blk);
        return BadBlockMgr::ReportBadBlock(mask, blk);
    }
    int ReportBackBadBlock(u8*) override {
        Log("ReportBackBadBlock");
        return 0;
    }
    void PostBadBlockInfo() override {
        Log("PostBadBlockInfo");
        BadBlockMgr::PostBadBlockInfo();
    }
    int BadBlocksReadNotify() override {
        Log("BadBlocksReadNotify");
        return BadBlockMgr::BadBlocksReadNotify();
    }

    // With collapse set, two logical blocks share physical block 0, which is how the test provokes
    // pages programmed twice.
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        Log("BlockNumTranslate(%u)", logBlk);
        for (unsigned s = 0; s < 4; ++s)
            phys[s] = g_behave.collapse ? 0 : GoodBlock(s, logBlk);
    }
    // The bad block limit is held back from the logical range, so a socket that uses up the limit
    // still has a good block for the last logical one. With 2048 blocks and a limit of 40 the
    // range ends at 2007, which lands on 2047 at worst.
    u32 NumBlocksProgGet() override { return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    u8 QueryExpOnChipECCState(int blk) override {
        Log("QueryExpOnChipECCState(%d)", blk);
        return 0;
    }
    int NeedBBMStyleErase() override {
        Log("NeedBBMStyleErase");
        return g_behave.needBBMErase;
    }
    int FillBadBlocksWithZeros() override {
        Log("FillBadBlocksWithZeros");
        return 0;
    }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override {
        Log("NumWordsProgPerPageGet(%u, %u)", blk, page);
        return BadBlockMgr::NumWordsProgPerPageGet(blk, page);
    }
    // Reads take the base class's program count, so a page is read back over the same number of
    // words it was programmed with.
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override {
        Log("NumWordsReadPerPageGet(%u, %u)", blk, page);
        return BadBlockMgr::NumWordsProgPerPageGet(blk, page);
    }
    // The base class supplies the image page, and only its first pointer is used. That page is
    // copied into a buffer per socket before the tag is set, so the shared image is not altered.
    // The per-DUT mode goes with the four separate pointers in data. The buffers are reused, so a
    // page is valid only until the next call.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        Log("PageDataGet(%u, %u)", blk, page);
        u8* image[4] = {};
        BadBlockMgr::PageDataGet(blk, page, mode, image, window);
        mode = DATA_MODE_PER_DUT;
        for (unsigned s = 0; s < 4; ++s) {
            std::memcpy(m_pages[s], image[0], m_page_sz_bytes);
            m_pages[s][m_mainarea_sz_bytes + kTagByte] = TagOf(s);
            data[s] = m_pages[s];
        }
    }
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override {
        Log("PageDataGetRead(%u, %u)", blk, page);
        BadBlockMgr::PageDataGetRead(blk, page, dest, window);
    }

    // Page-check style: page 0 of every block, the first spare word's low byte.
    int BB_MarkGetNumPages(int) override { return 1; }
    // A set mask bit takes that bit out of the comparison. All words start fully masked, then the
    // first spare word gets 0xFF00, which leaves its low byte to be compared with 0xFF. A byte of
    // 0x7F differs in one bit and is enough to make the block bad.
    int BB_MarkQueryPage(int, int, int& page, u16* values, u16* masks) override {
        page = 0;
        for (u32 w = 0; w < m_page_sz_words; ++w) {
            values[w] = 0xFFFF;
            masks[w] = 0xFFFF;
        }
        masks[m_page_size] = 0xFF00;
        return 0;
    }
    // The result word carries one bit for each socket that differed from the expected value. A
    // mark on socket index 2 alone gives 0x04, and that value goes unchanged into the block's
    // entry in m_found.
    u16 BB_MarkAnalyzePageResult(int, int blk, u16* results) override {
        const u8 bad = u8(results[m_page_size] & 0x0F);
        m_found[blk] = bad;
        return bad;
    }
    // Table style: block kTableBlock page 0 holds a count byte, then big-endian blocks.
    int BB_TableGetNumPages() override { return 1; }
    int BB_TableQueryPage(int, int& blk, int& page) override {
        blk = int(kTableBlock);
        page = 0;
        return 0;
    }
    int BB_TableAnalyzeResult(int, u16** perSocket) override {
        std::vector<u8> bytes(m_page_sz_bytes);
        // Sockets that are not active are skipped below, so their buffers are neither read nor
        // able to add blocks.
        const u16 active = ActiveDUTMaskGet();
        for (unsigned s = 0; s < 4; ++s) {
            if (!((active >> s) & 1))
                continue;
            BBTable_Flexmemcpy(bytes.data(), reinterpret_cast<u8*>(perSocket[s]), 0, 0);
            // The count byte comes from the device and may be anything, so it is cut to the
            // entries that fit in the page. With 72 bytes that is (72 - 1) / 2 = 35, and the last
            // entry ends at byte 70, inside the buffer.
            const u32 count = std::min<u32>(bytes[0], (m_page_sz_bytes - 1) / 2);
            for (u32 k = 0; k < count; ++k) {
                const u32 blk = LoadBE16(&bytes[1 + 2 * k]);
                // An erased entry reads as 0xFFFF and is dropped here; without the range check it
                // would index past the end of m_found. The bit is added with OR because several
                // sockets may list the same block.
                if (blk < m_dev_blocks)
                    m_found[blk] |= u8(1u << s);
            }
        }
        return 1;
    }
    // Copies one byte per device block, so the map must have room for m_dev_blocks bytes. On the
    // failure path the map is left untouched.
    int BB_GetBadBlockInfo(u8* map) override {
        if (g_behave.styleFails)
            return 0;
        std::memcpy(map, m_found, m_dev_blocks);
        return 1;
    }

private:
    // The logical block's place among the socket's good blocks (its list is ascending).
    u32 GoodBlock(unsigned s, u32 logBlk) const {
        u32 b = logBlk;
        // Bounds the walk to one entry more than the limit, however large the listed count is.
        const u32 listed = std::min(m_blk_bad_listed[s], m_blk_bad_max + 1);
        // Every bad block at or below the current position pushes it one further. With bad blocks
        // 2 and 3, logical 2 moves to 3 and then to 4. This relies on the ascending order: met as
        // 3 then 2, the walk would stop on 3, a bad block.
        for (u32 k = 0; k < listed; ++k)
            if (m_blk_bad_tbl[s][k].blk_num <= b)
                ++b;
        return b;
    }

    // One page per socket, allocated in Initialize and refilled by PageDataGet.
    u8* m_pages[4] = {nullptr, nullptr, nullptr, nullptr};
    u8* m_found = nullptr; // per block, the sockets the scheme's own style found bad
};

// The query function a registry entry consists of. It is handed over through the registrations of
// a SchemeSetup, so a harness finds the test scheme under kGoodBlockId.
bool QueryGoodBlock(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Good Block Test", kGoodBlockId, "..\\GoodBlockScheme",
                               GoodBlockScheme::Construct);
}

// A small device: 64 blocks of 4 pages of 64 + 8 bytes.
SchemeGeometry Small() {
    SchemeGeometry g;
    g.blocks = 64;
    g.pagesPerBlock = 4;
    g.mainWords = 64;
    g.spareWords = 8;
    // Leaves 64 - 4 = 60 logical blocks, so physical blocks 60 to 63 stay free on a socket without
    // bad blocks. The cases for pre-programmed blocks and erase depend on that.
    g.maxBad = 4;
    return g;
}

class SchemeHarnessTest : public ::testing::Test {
protected:
    // Both globals outlive a test, so settings or log entries of the previous one would leak into
    // the next without this reset.
    void SetUp() override {
        g_behave = Behaviour{};
        g_calls.clear();
    }

    // The image may hold far fewer blocks than the device has logical ones. Callers adjust the
    // returned setup before giving it to a harness.
    SchemeSetup Setup(const SchemeGeometry& g, u32 imageBlocks) {
        SchemeSetup s;
        s.uniqueId = kGoodBlockId;
        s.geometry = g;
        s.registrations = {QueryGoodBlock};
        s.image = PatternImage(g, imageBlocks);
        return s;
    }

    // Every page the image pass gave socket s is the image page with the socket's tag,
    // at the block the placement names; the device holds it there.
    static void ExpectImagePages(const SchemeRunResult& r, const SchemeSetup& setup, unsigned s, u32 blocks) {
        const SchemeGeometry& g = setup.geometry;
        for (u32 blk = 0; blk < blocks; ++blk) {
            for (u32 page = 0; page < g.pagesPerBlock; ++page) {
                const bbtest::SchemePage* p = r.sockets[s].Page(blk, page);
                // A fatal assertion in this helper returns from the helper alone. The calling test
                // goes on with its next statement.
                ASSERT_NE(p, nullptr) << "socket " << s << " block " << blk << " page " << page;
                std::vector<u8> want = ImagePage(setup.image, g, blk, page);
                // The scheme changes a single byte of the image page, so the expected page is the
                // image with that one byte replaced.
                want[g.MainBytes() + kTagByte] = TagOf(s);
                EXPECT_EQ(p->physBlk, r.sockets[s].placement[blk]);
                EXPECT_EQ(p->words, g.PageWords());
                EXPECT_EQ(p->main, std::vector<u8>(want.begin(), want.begin() + g.MainBytes()))
                    << "socket " << s << " block " << blk << " page " << page;
                EXPECT_EQ(p->spare, std::vector<u8>(want.begin() + g.MainBytes(), want.end()));
            }
        }
    }
};

// ---- Calling order ----

TEST_F(SchemeHarnessTest, CallsTheSchemeInTheEnginesOrder) {
    // Few blocks and pages keep the expected call lists short enough to write out in full.
    SchemeGeometry g = Small();
    g.blocks = 8;
    g.pagesPerBlock = 2;
    g.maxBad = 2;
    SchemeDevices devices;
    // Block 1 is bad on socket indexes 0 and 2, which gives one report with mask 0x1 + 0x4 = 0x5.
    // Block 3 is bad on index 2 alone and is reported with 0x4.
    devices.badBlocks[0] = {1};
    devices.badBlocks[2] = {1, 3};
    SchemeHarness h(Setup(g, 2));

    ASSERT_TRUE(h.Initialize());
    EXPECT_THAT(g_calls, ElementsAre("GetBadBlockMarkOffset", "Initialize", "NewImageDataNotify",
                                     "BBMDisturbBlankCheck", "GetNumBlocksPreProg"));
    // The mark offset is what the scheme answered; the engine keeps its low byte.
    EXPECT_EQ(h.Result().markOffset, 0x105u);

    // The log is emptied before each step, so an expectation covers the calls of that step and
    // nothing from earlier ones.
    g_calls.clear();
    ASSERT_TRUE(h.PowerUp(devices));
    EXPECT_THAT(g_calls, ElementsAre("BB_InitialHandleBBMark", "GetBlocksToMarkBad", "NewDevicesNotify",
                                     "ReportBadBlock(0x5, 1)", "ReportBadBlock(0x4, 3)", "ReportBackBadBlock",
                                     "PostBadBlockInfo", "BadBlocksReadNotify", "GetNumBlocksPreProg"));

    g_calls.clear();
    ASSERT_TRUE(h.Erase());
    EXPECT_THAT(g_calls, ElementsAre("NeedBBMStyleErase"));

    g_calls.clear();
    ASSERT_TRUE(h.Program());
    // Translate is not called in this test, so the BlockNumTranslate calls expected below are
    // those the programming itself makes. The loop runs over the two image blocks, not over the
    // six logical blocks the device offers.
    std::vector<std::string> want = {"FillBadBlocksWithZeros", "GetNumBlocksPreProg"};
    for (u32 blk = 0; blk < 2; ++blk) {
        want.push_back("BlockNumTranslate(" + std::to_string(blk) + ")");
        want.push_back("QueryExpOnChipECCState(" + std::to_string(blk) + ")");
        for (u32 page = 0; page < 2; ++page) {
            const std::string at = std::to_string(blk) + ", " + std::to_string(page) + ")";
            want.push_back("NumWordsProgPerPageGet(" + at);
            want.push_back("PageDataGet(" + at);
        }
    }
    EXPECT_THAT(g_calls, ElementsAreArray(want));

    g_calls.clear();
    // One read job for socket index 2. It translates the blocks again but does not ask for the ECC
    // state, and it ends with a fresh image notification.
    ASSERT_TRUE(h.Read(2));
    want.clear();
    for (u32 blk = 0; blk < 2; ++blk) {
        want.push_back("BlockNumTranslate(" + std::to_string(blk) + ")");
        for (u32 page = 0; page < 2; ++page) {
            const std::string at = std::to_string(blk) + ", " + std::to_string(page) + ")";
            want.push_back("NumWordsReadPerPageGet(" + at);
            want.push_back("PageDataGetRead(" + at);
        }
    }
    want.push_back("NewImageDataNotify");
    EXPECT_THAT(g_calls, ElementsAreArray(want));

    g_calls.clear();
    ASSERT_TRUE(h.PowerDown());
    // The clean-up is called although GetBlocksToMarkBad answered 2 and handed out no lists.
    EXPECT_THAT(g_calls, ElementsAre("BB_InitialHandleBBMark", "CleanUpGetBlocksToMarkBad"));

    g_calls.clear();
    // Finish is what destroys the scheme, so the destructor's debug line and the memory check are
    // available only from its result.
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(g_calls, ElementsAre("~GoodBlockScheme"));
    EXPECT_THAT(r.debugLines, Contains("GoodBlockScheme: dtor"));
    EXPECT_THAT(r.memoryProblems, IsEmpty());
    EXPECT_FALSE(r.error);
}

TEST_F(SchemeHarnessTest, DetectionAsksTheStyleOnceAtInitialisation) {
    SchemeSetup setup = Setup(Small(), 1);
    // Compared with the default run, this setting adds the single BB_QueryStyle call between the
    // image notification and the blank check question.
    setup.values["bad block detection"] = 2;
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    EXPECT_THAT(g_calls, ElementsAre("GetBadBlockMarkOffset", "Initialize", "NewImageDataNotify",
                                     "BB_QueryStyle", "BBMDisturbBlankCheck", "GetNumBlocksPreProg"));
    EXPECT_EQ(h.Result().style, BadBlockMgr::BBMARK_DEFAULT);
}

// ---- Placement ----

struct PlacementCase {
    const char* name;
    std::array<std::vector<u32>, 4> bad;
    std::map<u32, std::array<u32, 4>> want; // logical block -> physical per socket
};

// GoogleTest picks this overload up when it prints a parameter, so a failure shows the case name
// in place of raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemePlacementTest : public SchemeHarnessTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(SchemePlacementTest, LogicalBlocksLandOnEachSocketsGoodBlocks) {
    const PlacementCase& c = GetParam();
    // The default geometry has 2048 blocks and a limit of 40, hence the 2008 logical blocks
    // expected below. The image fills just three of them.
    SchemeSetup setup = Setup(SchemeGeometry{}, 3);
    SchemeDevices devices;
    devices.badBlocks = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2008u);
    for (const auto& [logical, phys] : c.want)
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_EQ(r.sockets[s].placement.at(logical), phys[s])
                << "logical " << logical << " socket " << s;
    // The placement covers the full logical range, while page contents can be checked only for the
    // three blocks that have image data.
    for (unsigned s = 0; s < 4; ++s) {
        ASSERT_EQ(r.sockets[s].placement.size(), 2008u);
        EXPECT_EQ(r.sockets[s].badBlocks, c.bad[s]);
        EXPECT_EQ(r.sockets[s].listed, c.bad[s]);
        EXPECT_THAT(r.sockets[s].writesToBadBlocks, IsEmpty());
        ExpectImagePages(r, setup, s, 3);
    }
    EXPECT_THAT(r.misCompares, IsEmpty());
}

// In the SocketsDiffer case, index 2 has bad blocks 2 and 3, so logical 2 moves to 4 and 2007 to
// 2009. Index 3 has just block 5, so logical 4 stays at 4 and logical 5 moves to 6.
INSTANTIATE_TEST_SUITE_P(
    BadBlocks, SchemePlacementTest,
    ::testing::Values(PlacementCase{"NoBadBlocks",
                                    {},
                                    {{0, {0, 0, 0, 0}},
                                     {1000, {1000, 1000, 1000, 1000}},
                                     {2007, {2007, 2007, 2007, 2007}}}},
                      PlacementCase{"SocketsDiffer",
                                    {std::vector<u32>{2}, {}, {2, 3}, {5}},
                                    {{0, {0, 0, 0, 0}},
                                     {1, {1, 1, 1, 1}},
                                     {2, {3, 2, 4, 2}},
                                     {3, {4, 3, 5, 3}},
                                     {4, {5, 4, 6, 4}},
                                     {5, {6, 5, 7, 6}},
                                     {2007, {2008, 2007, 2009, 2008}}}},
                      PlacementCase{"FullListAtTheEnd",
                                    // Socket index 1 has the limit's 40 bad blocks, all below the last
                                    // logical block: that one lands on the device's last block.
                                    [] {
                                        std::array<std::vector<u32>, 4> bad;
                                        // Blocks 2000 to 2039 form one solid run. Logical 1999
                                        // lies before it and stays put, logical 2000 steps over
                                        // all 40 to reach 2040, and 2007 ends on 2047.
                                        for (u32 b = 2000; b < 2040; ++b)
                                            bad[1].push_back(b);
                                        // This bad block lies beyond the reach of logical 2007, so
                                        // it is listed but shifts nothing.
                                        bad[3] = {2047};
                                        return bad;
                                    }(),
                                    {{1999, {1999, 1999, 1999, 1999}},
                                     {2000, {2000, 2040, 2000, 2000}},
                                     {2007, {2007, 2047, 2007, 2007}}}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// ---- Sockets refused ----

TEST_F(SchemeHarnessTest, ASocketWithTooManyBadBlocksIsTakenOutAndTheOthersGoOn) {
    SchemeSetup setup = Setup(SchemeGeometry{}, 2);
    setup.values["BB: max allowed"] = 2; // below the device size: replaces the engine's 40
    SchemeDevices devices;
    // Three bad blocks against a limit of two. The smaller limit also widens the logical range to
    // 2048 - 2 = 2046.
    devices.badBlocks[1] = {4, 5, 6};
    devices.badBlocks[3] = {1};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);

    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2046u);
    // The log numbers sockets from the other end: index 1 appears as Skt3, just as index 0 appears
    // as Skt4 in the next test.
    EXPECT_THAT(r.eventLog, Contains("To many bad blocks on Skt3, need:4 blocks"));
    // A single mis-compare is expected, and its mask 0x02 is the bit of socket index 1 alone. The
    // other three sockets must not be touched by the refusal.
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);

    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_THAT(r.sockets[1].pages, IsEmpty());
    EXPECT_THAT(r.sockets[1].readBack, IsEmpty());
    EXPECT_EQ(r.sockets[1].listed.size(), 2u); // cut to the limit by the acceptance check
    // The number found keeps the true count, even though the list beside it was shortened to two
    // entries.
    EXPECT_EQ(r.sockets[1].found, 3u);
    for (unsigned s : {0u, 2u, 3u}) {
        EXPECT_TRUE(r.sockets[s].active);
        ExpectImagePages(r, setup, s, 2);
    }
    // Index 3 has bad block 1, so its logical block 1 moves to 2. An accepted socket keeps its own
    // shift when a neighbour is refused.
    EXPECT_EQ(r.sockets[3].placement[1], 2u);
}

TEST_F(SchemeHarnessTest, ARefusalTheHostDoesNotTolerateEndsThePowerUp) {
    SchemeSetup setup = Setup(Small(), 1);
    // With this policy the refusal turns into an error of the step, where the previous test could
    // carry on with the remaining sockets.
    setup.configureHost = [](sim::Host& host) {
        host.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    };
    SchemeDevices devices;
    // One bad block is well within the limit of four, so it is the position at block 0 that causes
    // the refusal, not the number.
    devices.badBlocks[0] = {0};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);

    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->line, 4089);
    EXPECT_EQ(r.error->file, "..\\stdnand");
    EXPECT_EQ(r.error->message, "unexpected number or position of bad blocks see eventlog");
    EXPECT_THAT(r.eventLog, Contains("Block 0 is bad on Skt4"));
    EXPECT_EQ(r.badBlocksReadNotify, 1);
    // The job still powers down: the scheme releases what it handed out.
    EXPECT_THAT(g_calls, Contains("CleanUpGetBlocksToMarkBad"));
    EXPECT_THAT(r.sockets[0].pages, IsEmpty());
}

// ---- Page data ----

TEST_F(SchemeHarnessTest, EachSocketReadsBackItsOwnPagesAtTheirPlaces) {
    SchemeSetup setup = Setup(SchemeGeometry{}, 3);
    SchemeDevices devices;
    devices.badBlocks[0] = {1};
    devices.badBlocks[2] = {1, 2};
    // Bits 0 to 2 are set, one for each socket that holds a device.
    devices.present = 0x07; // socket index 3 empty
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    // Fills the placements for the full logical range before programming starts; the checks below
    // look blocks up in them.
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    // A read job serves one socket, so it is repeated for the three that are present. The empty
    // one is left out.
    for (unsigned s = 0; s < 3; ++s)
        ASSERT_TRUE(h.Read(s));
    ASSERT_TRUE(h.PowerDown());
    const SchemeRunResult& r = h.Finish();

    const SchemeGeometry& g = setup.geometry;
    EXPECT_EQ(r.sockets[2].placement[0], 0u);
    // Bad blocks 1 and 2 push logical 1 to 3 on index 2, while index 0 has only block 1 to step
    // over and ends on 2.
    EXPECT_EQ(r.sockets[2].placement[1], 3u);
    EXPECT_EQ(r.sockets[0].placement[1], 2u);
    EXPECT_FALSE(r.sockets[3].present);
    EXPECT_THAT(r.sockets[3].pages, IsEmpty());
    for (unsigned s = 0; s < 3; ++s) {
        ExpectImagePages(r, setup, s, 3);
        // The device holds the tagged page where the scheme placed it ...
        const u32 phys = r.sockets[s].placement[2];
        // Page 5 of logical block 2 is compared with the raw device contents, independently of the
        // harness's own record of programmed pages.
        std::vector<u8> want = ImagePage(setup.image, g, 2, 5);
        want[g.MainBytes() + kTagByte] = TagOf(s);
        EXPECT_EQ(h.DevicePage(s, phys, 5), want);
        // ... and the read job brings back the image with the socket's tag in every page.
        std::vector<u8> image = setup.image;
        // The image is a row of whole pages, main bytes then spare bytes, so the tag of a page
        // sits at page number times page size, plus the main area, plus kTagByte.
        for (u32 page = 0; page < 3 * g.pagesPerBlock; ++page)
            image[std::size_t(page) * g.PageBytes() + g.MainBytes() + kTagByte] = TagOf(s);
        // Compared as a plain condition because the buffers are large; a failed EXPECT_EQ would
        // try to print their contents.
        EXPECT_TRUE(r.sockets[s].readBack == image) << "socket " << s;
    }
    // Nothing was written where a socket has a bad block.
    EXPECT_EQ(h.DevicePage(2, 1, 0), std::vector<u8>(g.PageBytes(), 0xFF));
}

// ---- Geometries and windows ----

struct SchemeGeometryCase {
    const char* name;
    SchemeGeometry g;
};

void PrintTo(const SchemeGeometryCase& c, std::ostream* os) {
    *os << c.name;
}

SchemeGeometry SmallPage(u8 width) {
    SchemeGeometry g;
    g.blocks = 4096;
    g.pagesPerBlock = 32;
    g.widthBits = width;
    // Sizes are given in words, so the 16-bit variant has half as many. Both widths come to 528
    // bytes a page: 512 + 16 words of one byte, or 256 + 8 words of two.
    g.mainWords = width == 8 ? 512 : 256;
    g.spareWords = width == 8 ? 16 : 8;
    g.maxBad = 80;
    return g;
}

class SchemeGeometryTest : public SchemeHarnessTest,
                           public ::testing::WithParamInterface<SchemeGeometryCase> {};

TEST_P(SchemeGeometryTest, PlacementAndPagesFollowTheGeometry) {
    const SchemeGeometry& g = GetParam().g;
    SchemeSetup setup = Setup(g, 4);
    SchemeDevices devices;
    devices.badBlocks[0] = {2};
    // For the small-page devices this gives blocks 4015 down to 3936, which is 80 in all. The last
    // logical block is 4015, so it has to step over the whole run and lands on 4095.
    for (u32 k = 0; k < g.maxBad; ++k)
        devices.badBlocks[1].push_back(g.blocks - g.maxBad - 1 -
                                       k); // the limit, all below the last logical block
    // The loop adds the blocks from the top down; sorting brings them into the ascending order the
    // other cases use.
    std::sort(devices.badBlocks[1].begin(), devices.badBlocks[1].end());
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);

    ASSERT_FALSE(r.error) << r.error->Describe();
    const u32 logical = g.blocks - g.maxBad;
    EXPECT_EQ(r.progBlocks, logical);
    EXPECT_EQ(r.sockets[1].placement[logical - 1], g.blocks - 1);
    // Index 0 has the single bad block 2, so its last logical block moves up by exactly one.
    EXPECT_EQ(r.sockets[0].placement[logical - 1], logical);
    // Logical 2 would fall on the bad block itself and moves to 3, which in turn pushes logical 3
    // on to 4.
    EXPECT_EQ(r.sockets[0].placement[2], 3u);
    EXPECT_EQ(r.sockets[0].placement[3], 4u);
    for (unsigned s = 0; s < 4; ++s) {
        ExpectImagePages(r, setup, s, 4);
        EXPECT_EQ(r.sockets[s].readBack.size(), setup.image.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SchemeGeometryTest,
                         ::testing::Values(SchemeGeometryCase{"ThisDevice", SchemeGeometry{}},
                                           SchemeGeometryCase{"SmallPageX8", SmallPage(8)},
                                           SchemeGeometryCase{"SmallPageX16", SmallPage(16)}),
                         [](const ::testing::TestParamInfo<SchemeGeometryCase>& info) {
                             return std::string(info.param.name);
                         });

class SchemeWindowTest : public SchemeHarnessTest, public ::testing::WithParamInterface<u32> {};

// However the host cuts the image into windows, every page is the same.
TEST_P(SchemeWindowTest, WindowSizeChangesNoPage) {
    SchemeSetup setup = Setup(Small(), 5);
    setup.windowBlocks = GetParam();
    SchemeDevices devices;
    devices.badBlocks[1] = {3};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (unsigned s = 0; s < 4; ++s) {
        // Twenty pages for five blocks of four. A page lost or repeated at the edge of a window
        // would change the count.
        EXPECT_EQ(r.sockets[s].pages.size(), 5u * setup.geometry.pagesPerBlock);
        ExpectImagePages(r, setup, s, 5);
    }
}

// With a five-block image, size 1 never spans two blocks, sizes 2 and 3 leave a shorter last
// window, and 16 holds the whole image at once.
INSTANTIATE_TEST_SUITE_P(Windows, SchemeWindowTest, ::testing::Values(1u, 2u, 3u, 16u));

// A walk beyond the image gets windows padded with the erased value.
TEST_F(SchemeHarnessTest, WindowsBeyondTheImageAreErased) {
    SchemeSetup setup = Setup(Small(), 2);
    // The walk goes one block past the two in the image, so block 2 is the one that has no data
    // behind it.
    setup.walkBlocks = 3;
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    const bbtest::SchemePage* p = r.sockets[0].Page(2, 1);
    ASSERT_NE(p, nullptr);
    // Only the main area is compared, since the scheme still writes its tag into the spare bytes
    // of a padded page.
    EXPECT_EQ(p->main, std::vector<u8>(setup.geometry.MainBytes(), 0xFF));
}

// ---- Blocks the scheme asks to mark ----

TEST_F(SchemeHarnessTest, BlocksToMarkAreBadBeforeTheReportsAndGetTheMarkAtTheFirstProgram) {
    g_behave.markResult = 0;
    g_behave.toMark[0] = {7, 9};
    g_behave.markPages = 2;
    SchemeSetup setup = Setup(Small(), 2);
    SchemeDevices devices;
    devices.badBlocks[0] = {9}; // already bad on socket 0: not written again
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    // Nothing has been programmed yet, so this report can come only from the scheme's list, not
    // from a mark on the device.
    EXPECT_THAT(g_calls, Contains("ReportBadBlock(0x1, 7)"));
    EXPECT_EQ(h.Result().badBlockMap[7], 0x01);
    // The request is recorded in full, block 9 included; leaving out blocks that are already bad
    // happens when the marks are written.
    EXPECT_EQ(h.Result().blocksToMark[0], (std::vector<u32>{7, 9}));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());

    const SchemeGeometry& g = setup.geometry;
    // A mark page is erased apart from the first spare byte, which GetBlocksToMarkBad sets to
    // 0x00.
    std::vector<u8> mark(g.PageBytes(), 0xFF);
    mark[g.MainBytes()] = 0x00;
    EXPECT_EQ(h.DevicePage(0, 7, 0), mark);
    EXPECT_EQ(h.DevicePage(0, 7, 1), mark);
    // Two mark pages were asked for, so page 2 is the first that must stay erased.
    EXPECT_EQ(h.DevicePage(0, 7, 2), std::vector<u8>(g.PageBytes(), 0xFF));
    EXPECT_EQ(h.DevicePage(0, 9, 0), std::vector<u8>(g.PageBytes(), 0xFF));
    EXPECT_EQ(h.DevicePage(1, 7, 0), std::vector<u8>(g.PageBytes(), 0xFF)); // the mark is socket 0's only
    EXPECT_EQ(h.Result().sockets[0].markedBlocks, std::vector<u32>{7});

    ASSERT_TRUE(h.PowerDown());
    const SchemeRunResult& r = h.Finish();
    // The marks written are found again at power-down: nothing changed.
    for (const std::string& line : r.eventLog)
        EXPECT_THAT(line, ::testing::Not(HasSubstr("Inconsistent")));
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_THAT(g_calls, Contains("CleanUpGetBlocksToMarkBad"));
}

struct MarkCase {
    const char* name;
    int result;
    bool program;
    std::vector<std::string> events; // "Inconsistent" lines at power-down
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemeMarkTest : public SchemeHarnessTest, public ::testing::WithParamInterface<MarkCase> {};

// The block to mark belongs to socket index 2, so the map holds 0x4 for block 5 after power-up.
// Whether the scan at power-down agrees depends on what the job did in between.
TEST_P(SchemeMarkTest, PowerDownFindsTheMarksTheJobLeft) {
    const MarkCase& c = GetParam();
    g_behave.markResult = c.result;
    g_behave.toMark[2] = {5};
    SchemeHarness h(Setup(Small(), 1));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    // Skipping this step leaves the request for marks pending, so the device still looks good when
    // it is scanned again.
    if (c.program) {
        ASSERT_TRUE(h.Program());
    }
    ASSERT_TRUE(h.PowerDown());
    const SchemeRunResult& r = h.Finish();
    std::vector<std::string> inconsistent;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    for (const std::string& line : r.eventLog)
        if (line.rfind("Inconsistent", 0) == 0)
            inconsistent.push_back(line);
    EXPECT_EQ(inconsistent, c.events);
    EXPECT_EQ(r.misCompares.size(), c.events.size());
    if (!c.events.empty()) {
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, SchemeMarkTest,
    ::testing::Values(MarkCase{"WrittenByTheProgram", 0, true, {}},
                      MarkCase{"AskedButNeverProgrammed",
                               0,
                               false,
                               {"Inconsistent Bad Block Info: Block 5 was 0x4, now it's 0x0\n"}},
                      MarkCase{"TreatedAsBadOnly", 1, true, {}}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST_F(SchemeHarnessTest, ABlockThatTurnsBadDuringTheJobFailsItsSocketAtPowerDown) {
    SchemeDevices devices;
    // The block is good at power-up and bad at the second scan, so the map entry goes from 0x0 to
    // 0x2, the bit of socket index 1.
    devices.newBadAtPowerDown[1] = {7};
    SchemeRunResult r = SchemeHarness::Run(Setup(Small(), 1), devices);
    EXPECT_THAT(r.eventLog, Contains("Inconsistent Bad Block Info: Block 7 was 0x0, now it's 0x2\n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].value, 0u);

    SchemeSetup quiet = Setup(Small(), 1);
    // The same devices are used again, so the missing mis-compare shows that the comparison rests
    // entirely on the second scan.
    quiet.values["Check BB Marker In DataFile"] = 0; // no re-scan
    r = SchemeHarness::Run(quiet, devices);
    EXPECT_THAT(r.misCompares, IsEmpty());
}

// ---- Pre-programmed blocks ----

TEST_F(SchemeHarnessTest, APreProgrammedBlockIsWrittenFromTheImageAndDeselectedUntilTheNextPowerUp) {
    g_behave.preProgLogical = 1;
    // Without bad blocks the 60 logical blocks occupy 0 to 59, so block 63 cannot collide with a
    // page from the normal walk.
    g_behave.preProgPhys = 63;
    SchemeSetup setup = Setup(Small(), 3);
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    EXPECT_EQ(h.Result().numPreProg, 1);
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    ASSERT_TRUE(h.Program());

    const SchemeGeometry& g = setup.geometry;
    const SchemeRunResult& r = h.Result();
    // The size is that of the whole image in bytes: 3 blocks of 4 pages of 72 bytes are 864, or
    // 0x360.
    EXPECT_THAT(r.eventLog, Contains("PreProgVeriBlocks() LogicBlock 1, ImageSize 0x360"));
    for (unsigned s = 0; s < 4; ++s) {
        std::vector<const bbtest::SchemePage*> pre;
        // The same logical block may also have been programmed in the normal walk, so the pages
        // written in advance are picked out by their flag.
        for (const auto& p : r.sockets[s].pages)
            if (p.preProgrammed)
                pre.push_back(&p);
        ASSERT_EQ(pre.size(), g.pagesPerBlock);
        for (u32 page = 0; page < g.pagesPerBlock; ++page) {
            EXPECT_EQ(pre[page]->physBlk, 63u);
            EXPECT_EQ(pre[page]->logBlk, 1u);
            std::vector<u8> want = ImagePage(setup.image, g, 1, page);
            want[g.MainBytes() + kTagByte] = TagOf(s);
            EXPECT_EQ(h.DevicePage(s, 63, page), want);
        }
    }
    EXPECT_FALSE(r.programSelectionPending[1]);
    ASSERT_TRUE(h.PowerDown());
    // A second power-up on the same harness, without a new Initialize. The selection cleared by
    // the programming must be back afterwards.
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    EXPECT_TRUE(h.Result().programSelectionPending[1]);
}

TEST_F(SchemeHarnessTest, APreProgrammedBlockBeyondTheImageIsWrittenErased) {
    // The image has blocks 0 and 1 only, so logical block 5 has no data.
    g_behave.preProgLogical = 5;
    g_behave.preProgPhys = 60;
    SchemeSetup setup = Setup(Small(), 2);
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    ASSERT_TRUE(h.Program());
    const SchemeGeometry& g = setup.geometry;
    std::vector<u8> want(g.PageBytes(), 0xFF);
    // The tag is still expected because these pages pass through the scheme's PageDataGet like any
    // others.
    want[g.MainBytes() + kTagByte] = TagOf(0);
    EXPECT_EQ(h.DevicePage(0, 60, 3), want);
    EXPECT_TRUE(h.Result().programSelectionPending[5]); // no selection test, no change
}

// ---- The scheme's own styles ----

TEST_F(SchemeHarnessTest, PageCheckStyleReadsTheMarksFromTheDevices) {
    g_behave.style = BadBlockMgr::BBMARK_PAGECHECK;
    SchemeSetup setup = Setup(Small(), 1);
    setup.values["bad block detection"] = 1;
    const SchemeGeometry& g = setup.geometry;
    SchemeDevices devices;
    devices.badBlocks[1] = {5}; // what a default scan would find: not asked
    std::vector<u8> marked(g.PageBytes(), 0xFF);
    marked[g.MainBytes()] = 0x00;
    // Puts a complete raw page on the device at block 3, page 0, of socket index 2. The page check
    // has to find the mark by reading it.
    devices.pages[2][{3, 0}] = marked;
    // One cleared bit instead of a zero byte: the comparison covers all eight bits, so this must
    // count as a mark too.
    marked[g.MainBytes()] = 0x7F;
    devices.pages[0][{9, 0}] = marked;
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);

    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_PAGECHECK);
    // Block 5 stays 0 in the expected map, since the scheme's page check replaces the default scan
    // that would have reported it.
    std::vector<u8> want(g.blocks, 0);
    want[3] = 0x04;
    want[9] = 0x01;
    EXPECT_EQ(r.badBlockMap, want);
    EXPECT_THAT(r.debugLines, Contains("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"));
    EXPECT_EQ(r.sockets[2].placement[3], 4u);
}

TEST_F(SchemeHarnessTest, AFailingStyleStopsWithDetectionOneAndFallsBackAbove) {
    g_behave.style = BadBlockMgr::BBMARK_PAGECHECK;
    // BB_GetBadBlockInfo now answers 0, while the page queries before it still work.
    g_behave.styleFails = true;
    SchemeDevices devices;
    devices.badBlocks[1] = {5};

    SchemeSetup strict = Setup(Small(), 1);
    strict.values["bad block detection"] = 1;
    SchemeRunResult r = SchemeHarness::Run(strict, devices);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->line, 4043);
    EXPECT_EQ(r.error->message, "Unknown error calling BadBlockMemUpdate");
    EXPECT_THAT(r.eventLog, Contains("BB mark style As error met\n"));
    ASSERT_FALSE(r.misCompares.empty());
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::BBCHECK);
    // The failure concerns the detection as a whole, so all four socket bits are set and not just
    // that of the socket with a bad block.
    EXPECT_EQ(r.misCompares[0].socketMask, 0x0F);

    SchemeSetup lenient = Setup(Small(), 1);
    lenient.values["bad block detection"] = 2;
    r = SchemeHarness::Run(lenient, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Use BBMARK_DEFAULT BB mark style As error met\n"));
    // The default scan took over and found what the devices list: block 5 on socket index 1, hence
    // 0x02.
    EXPECT_EQ(r.badBlockMap[5], 0x02);
}

class SchemeTableStyleTest : public SchemeHarnessTest, public ::testing::WithParamInterface<u8> {};

// The table page reaches the scheme as big-endian words, on either bus width.
TEST_P(SchemeTableStyleTest, TableStyleReadsEachSocketsTable) {
    g_behave.style = BadBlockMgr::BBMARK_TABLE;
    SchemeGeometry g = Small();
    g.widthBits = GetParam();
    // Half the words at twice the width keep the page at 72 bytes, so the same table fits in both
    // variants.
    g.mainWords = g.widthBits == 8 ? 64 : 32;
    g.spareWords = g.widthBits == 8 ? 8 : 4;
    SchemeSetup setup = Setup(g, 1);
    setup.values["bad block detection"] = 1;
    SchemeDevices devices;
    // Builds the page that BB_TableAnalyzeResult reads. For blocks 4 and 6 it starts with the
    // bytes 02 00 04 00 06, and the rest stays erased.
    auto table = [&](std::vector<u16> blocks) {
        std::vector<u8> page(g.PageBytes(), 0xFF);
        page[0] = u8(blocks.size());
        for (std::size_t k = 0; k < blocks.size(); ++k)
            StoreBE16(&page[1 + 2 * k], blocks[k]);
        return page;
    };
    devices.pages[0][{kTableBlock, 0}] = table({4, 6});
    // An empty table is written out with a count of 0, so the reading loop ends before it looks at
    // the erased bytes behind it.
    devices.pages[1][{kTableBlock, 0}] = table({});
    devices.pages[2][{kTableBlock, 0}] = table({});
    devices.pages[3][{kTableBlock, 0}] = table({5});
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);

    ASSERT_FALSE(r.error) << r.error->Describe();
    std::vector<u8> want(g.blocks, 0);
    // Each entry carries the bit of the socket whose table named the block, so index 0 gives 0x01
    // and index 3 gives 0x08.
    want[4] = 0x01;
    want[6] = 0x01;
    want[5] = 0x08;
    EXPECT_EQ(r.badBlockMap, want);
}

INSTANTIATE_TEST_SUITE_P(Widths, SchemeTableStyleTest, ::testing::Values(u8(8), u8(16)));

// ---- Erase ----

TEST_F(SchemeHarnessTest, FullEraseSparesEachSocketsBadBlocks) {
    SchemeSetup setup = Setup(Small(), 1);
    // Deselected for erase: block 10 inside the program area (60 blocks), 61 beyond it.
    setup.configureHost = [](sim::Host& host) {
        host.Selection().Preset(SELECT_MAP_ERASE, 10, false);
        host.Selection().Preset(SELECT_MAP_ERASE, 61, false);
    };
    SchemeDevices devices;
    devices.badBlocks[0] = {3};
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Erase());
    const auto& sockets = h.Result().sockets;
    // Of 64 blocks, the socket's bad block 3 and the deselected block 10 are left out. Block 61 is
    // deselected as well but is still erased, because it lies beyond the program area.
    EXPECT_EQ(sockets[0].erased.size(), 62u);
    EXPECT_THAT(sockets[0].erased, ::testing::Not(Contains(3u)));
    // Only block 10 is missing here. Block 3 is bad on index 0 alone, so the other sockets must
    // still have it erased.
    EXPECT_EQ(sockets[1].erased.size(), 63u);
    EXPECT_THAT(sockets[1].erased, Contains(3u));
    EXPECT_THAT(sockets[1].erased, ::testing::Not(Contains(10u)));
    EXPECT_THAT(sockets[1].erased, Contains(61u));
}

TEST_F(SchemeHarnessTest, ASchemeThatAsksForItErasesItsLogicalBlocks) {
    g_behave.needBBMErase = true;
    SchemeDevices devices;
    devices.badBlocks[2] = {1};
    SchemeHarness h(Setup(Small(), 1));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    // Records the placement first, so there is something to hold the erased blocks against.
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Erase());
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(h.Result().sockets[s].erased, h.Result().sockets[s].placement) << "socket " << s;
    // Bad block 1 is stepped over, so the erase follows the translated block and not the logical
    // number.
    EXPECT_EQ(h.Result().sockets[2].erased[1], 2u);
}

// ---- What the harness catches ----

TEST_F(SchemeHarnessTest, AnUnknownIdIsTheRegistrysReport) {
    SchemeSetup setup = Setup(Small(), 1);
    // Differs from kGoodBlockId, the one id the setup registers for the tests.
    setup.uniqueId = 0x7AFF;
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->line, 404);
    EXPECT_EQ(r.error->message, "Unsupported Bad block handling type ID=0x7AFF");
    EXPECT_THAT(r.memoryProblems, IsEmpty());
    // The lookup fails before a scheme is constructed, so there is neither a call to log nor an
    // object to delete.
    EXPECT_THAT(g_calls, IsEmpty());
}

TEST_F(SchemeHarnessTest, ASchemeThatFailsItsInitialisationIsStillDeleted) {
    // The setup gives no value under this name, so the read in Initialize fails after the base
    // class has already been initialised.
    g_behave.requiredParam = "Good block test: start";
    const SchemeRunResult r = SchemeHarness::Run(Setup(Small(), 1), SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->message, "Missing parameter: Good block test: start");
    EXPECT_EQ(r.error->file, "..\\GoodBlockScheme");
    EXPECT_EQ(r.error->line, 77);
    EXPECT_THAT(g_calls, Contains("~GoodBlockScheme"));
    EXPECT_THAT(r.memoryProblems, IsEmpty()); // the base's lists went with the object
}

TEST_F(SchemeHarnessTest, MemoryTheSchemeKeepsIsReported) {
    g_behave.leak = true;
    SchemeSetup setup = Setup(Small(), 1);
    // The leak is the expected outcome here, so the expectation of clean memory is switched off
    // and the test looks at the report itself.
    setup.expectCleanMemory = false;
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    // Four page buffers are kept, yet one entry is expected: the report sums up the host memory
    // and does not list single allocations.
    ASSERT_EQ(r.memoryProblems.size(), 1u);
    EXPECT_THAT(r.memoryProblems[0], HasSubstr("host memory"));
}

TEST_F(SchemeHarnessTest, PagesProgrammedTwiceAreFindings) {
    g_behave.collapse = true;
    SchemeSetup setup = Setup(Small(), 2);
    // As with the leak, the findings are what the test wants to see, so they must not count as a
    // failure of the run.
    setup.expectNoFindings = false;
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    // Logical block 1 lands on block 0 again: each of its pages, on every socket.
    EXPECT_EQ(r.findings.size(), 4u * setup.geometry.pagesPerBlock);
    EXPECT_THAT(r.findings, Contains("socket 2: block 0 page 3 programmed twice (logical block 1)"));
}

} // namespace
