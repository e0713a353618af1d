// The sixteen-partition scheme that finds bad blocks by a mark in the main area: with
// "bad block detection" on, a block is bad on a socket when the run of bytes (x8) or
// words (x16) at the configured position of any configured page is not all 0xFF there.
// The runs the host gives are kept inside the page, the verdicts of one insertion are
// not carried into the next, and without detection the base's factory marks decide.
#include "support/PageCheckSetups.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"
#include "sim/HostException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr u32 kScheme = pagecheck::kQmpMainAreaMark;
constexpr u32 kQmp = 26;

const char kPage[] = "BBM location Page within Block";
const char kPages[] = "BBM location Pages";
const char kOffset[] = "BBM location in Main Area";
const char kBytes[] = "BBM bytes in Main Area";

SchemeGeometry Small(u8 widthBits = 8) {
    return pagecheck::MainAreaGeometry(widthBits);
}

SchemeSetup MarkSetup(std::map<std::string, u32> params, SchemeGeometry g = Small(), u32 detection = 1) {
    return pagecheck::MainAreaMarkSetup(std::move(params), g, detection);
}

// A device page: erased but for `value` at byte `byte`.
std::vector<u8> MarkedPage(const SchemeGeometry& g, u32 byte, u8 value) {
    std::vector<u8> page(g.PageBytes(), 0xFF);
    page[byte] = value;
    return page;
}

// The four lines the scheme posts at Initialize, for the values it took.
std::vector<std::string> LogLines(unsigned offset, unsigned bytes, unsigned page, unsigned pages) {
    char second[160], third[96];
    std::snprintf(
        second, sizeof second,
        "BB location in Main Area: #%u(byte or word, depends on device, 0 based), takes #%u bytes\n", offset,
        bytes);
    std::snprintf(third, sizeof third, "In page #%u to #%d, (0 based) of each block\n", page,
                  int(page) + int(pages) - 1);
    return {"If use the BBM specified BBM detection, then:\n", second, third,
            "----------------------------------------------\n"};
}

std::vector<std::string> SchemeLines(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < log.size(); ++k)
        if (log[k] == "If use the BBM specified BBM detection, then:\n")
            out.assign(log.begin() + std::ptrdiff_t(k),
                       log.begin() + std::ptrdiff_t(std::min(k + 4, log.size())));
    return out;
}

// What the scheme asks of the engine for one block, read through arrays with guard words
// on both sides: the page of every check, the words it compares (word -> mask), and the
// verdict each compared word gives on its own. Guards that changed, or a verdict from a
// word not compared (or from beyond the page), are faults.
struct Probe {
    std::vector<int> pages;
    std::map<u32, u16> compared;
    std::vector<u32> wordsGivingVerdict;
    std::vector<std::string> faults;
};

Probe ProbeScheme(BadBlockMgr* s, const SchemeGeometry& g) {
    constexpr u32 kGuard = 8;
    constexpr u16 kSentinel = 0x1234;
    const u32 words = g.PageWords();
    Probe out;
    const int checks = s->BB_MarkGetNumPages(7);
    for (int i = 0; i < checks; ++i) {
        std::vector<u16> values(words + 2 * kGuard, kSentinel), masks(words + 2 * kGuard, kSentinel);
        int page = -1;
        s->BB_MarkQueryPage(i, 7, page, values.data() + kGuard, masks.data() + kGuard);
        out.pages.push_back(page);
        for (u32 k = 0; k < values.size(); ++k) {
            const bool guard = k < kGuard || k >= kGuard + words;
            if (guard && (values[k] != kSentinel || masks[k] != kSentinel))
                out.faults.push_back("guard word " + std::to_string(int(k) - int(kGuard)) + " written");
            if (guard)
                continue;
            if (values[k] != 0xFFFF)
                out.faults.push_back("value of word " + std::to_string(k - kGuard));
            if (i == 0 && masks[k] != 0xFFFF)
                out.compared[k - kGuard] = masks[k];
        }
    }
    // Every word, and the guards, reporting all four sockets; only compared words may count.
    for (u32 w = 0; w < words; ++w) {
        std::vector<u16> results(words + 2 * kGuard, 0x000F);
        for (u32 k = 0; k < words; ++k)
            results[kGuard + k] = k == w ? 0x000F : 0;
        if (s->BB_MarkAnalyzePageResult(0, 7, results.data() + kGuard) != 0)
            out.wordsGivingVerdict.push_back(w);
    }
    std::vector<u16> none(words + 2 * kGuard, 0x000F);
    std::fill(none.begin() + kGuard, none.begin() + kGuard + words, u16(0));
    if (s->BB_MarkAnalyzePageResult(0, 7, none.data() + kGuard) != 0)
        out.faults.push_back("a verdict from beyond the page");
    s->BB_InitialHandleBBMark(); // forget what the probe marked
    return out;
}

// ---- Detection ----

// A mark on one socket's block 5: bad there only where one of the pages read holds a byte
// other than 0xFF inside the run; the data of block 5 moves to block 6 on that socket.
// The factory's spare mark is not looked at.
TEST(QmpMainAreaMarkTest, AMarkInsideTheRunOnAReadPageMakesTheBlockBadOnThatSocket) {
    struct Case {
        const char* what;
        std::map<std::string, u32> params;
        u32 page, byte;
        u8 value;
        bool bad;
    };
    const std::vector<Case> cases = {
        {"defaults: page 0 byte 0", {}, 0, 0, 0x7F, true},
        {"defaults: page 1 byte 0", {}, 1, 0, 0x00, true},
        {"defaults: page 2 not read", {}, 2, 0, 0x00, false},
        {"defaults: byte 1 not compared", {}, 0, 1, 0x00, false},
        {"defaults: the factory's spare mark", {}, 0, 2048, 0x00, false},
        {"offset 10: page 1 byte 10", {{kOffset, 10}}, 1, 10, 0x00, true},
        {"offset 10: byte 11", {{kOffset, 10}}, 1, 11, 0x00, false},
        {"offset 10: byte 9", {{kOffset, 10}}, 0, 9, 0x00, false},
        {"offset 10: page 2", {{kOffset, 10}}, 2, 10, 0x00, false},
        {"offset 10, 3 bytes: byte 12", {{kOffset, 10}, {kBytes, 3}}, 0, 12, 0xFE, true},
        {"offset 10, 3 bytes: byte 13", {{kOffset, 10}, {kBytes, 3}}, 0, 13, 0x00, false},
        {"pages 2-3: page 3", {{kPage, 2}, {kPages, 2}}, 3, 0, 0x00, true},
        {"pages 2-3: page 1", {{kPage, 2}, {kPages, 2}}, 1, 0, 0x00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup setup = MarkSetup(c.params);
        SchemeDevices devices;
        devices.pages[2][{5, c.page}] = MarkedPage(setup.geometry, c.byte, c.value);
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        EXPECT_EQ(r.style, BadBlockMgr::BBMARK_PAGECHECK);
        for (u32 b = 0; b < setup.geometry.blocks; ++b)
            EXPECT_EQ(r.badBlockMap[b], b == 5 && c.bad ? 0x04 : 0x00) << "block " << b;
        EXPECT_EQ(r.sockets[2].placement[5], c.bad ? 6u : 5u);
        EXPECT_EQ(r.sockets[2].placement[15], c.bad ? 16u : 15u);
        for (unsigned s : {0u, 1u, 3u})
            EXPECT_EQ(r.sockets[s].placement[5], 5u) << "socket index " << s;
        // The programmed blocks read good again at power-down: nothing inconsistent.
        EXPECT_THAT(r.misCompares, IsEmpty());
        for (const std::string& line : r.eventLog)
            EXPECT_THAT(line, Not(HasSubstr("Inconsistent")));
    }
}

// x16, 3 bytes at word 10: word 10 whole, word 11 on its low byte (the device's second
// byte of the word) only.
TEST(QmpMainAreaMarkTest, ThreeBytesOnX16CompareWordTenWholeAndWordElevenLowByte) {
    const SchemeGeometry g = Small(16);
    {
        SchemeHarness h(MarkSetup({{kOffset, 10}, {kBytes, 3}}, g));
        ASSERT_TRUE(h.Initialize());
        const Probe p = ProbeScheme(h.Scheme(), g);
        EXPECT_THAT(p.faults, IsEmpty());
        EXPECT_EQ(p.compared, (std::map<u32, u16>{{10, 0x0000}, {11, 0xFF00}}));
        EXPECT_THAT(p.wordsGivingVerdict, ElementsAre(10u, 11u));
        EXPECT_EQ(SchemeLines(h.Result().eventLog), LogLines(10, 3, 0, 2));
        h.Finish();
    }
    struct Case {
        u32 byte;
        bool bad;
    };
    for (const Case c : {Case{19, false}, Case{20, true}, Case{21, true}, Case{22, false}, Case{23, true},
                         Case{24, false}}) {
        SCOPED_TRACE(testing::Message() << "byte " << c.byte);
        SchemeDevices devices;
        devices.pages[1][{3, 1}] = MarkedPage(g, c.byte, 0x00);
        const SchemeRunResult r = SchemeHarness::Run(MarkSetup({{kOffset, 10}, {kBytes, 3}}, g), devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.badBlockMap[3], c.bad ? 0x02 : 0x00);
        EXPECT_EQ(r.sockets[1].placement[3], c.bad ? 4u : 3u);
        EXPECT_THAT(r.misCompares, IsEmpty());
    }
}

// Each parameter is taken only within its range, which uses the values taken before it;
// otherwise the default stays. The event log tells the values used, and they are the ones
// the page checks use; nothing is read or written outside the page's words.
TEST(QmpMainAreaMarkTest, ParametersOutOfRangeKeepTheirDefaults) {
    struct Case {
        const char* what;
        u8 width;
        std::map<std::string, u32> params;
        unsigned page, pages, offset, bytes;
    };
    const std::vector<Case> cases = {
        {"none", 8, {}, 0, 2, 0, 1},
        {"x16 none", 16, {}, 0, 2, 0, 2},
        {"last page", 8, {{kPage, 3}, {kPages, 1}}, 3, 1, 0, 1},
        {"page beyond the block", 8, {{kPage, 4}, {kPages, 1}}, 0, 1, 0, 1},
        {"pages up to the block's end", 8, {{kPage, 1}, {kPages, 3}}, 1, 3, 0, 1},
        {"pages past the block's end", 8, {{kPage, 1}, {kPages, 4}}, 1, 2, 0, 1},
        {"no pages", 8, {{kPages, 0}}, 0, 2, 0, 1},
        {"two pages from the last: cut to one", 8, {{kPage, 3}}, 3, 1, 0, 1},
        {"last main byte", 8, {{kOffset, 2047}}, 0, 2, 2047, 1},
        {"offset beyond the main area", 8, {{kOffset, 2048}, {kBytes, 2}}, 0, 2, 0, 2},
        {"bytes up to the main area's end", 8, {{kOffset, 2040}, {kBytes, 8}}, 0, 2, 2040, 8},
        {"bytes past the main area's end", 8, {{kOffset, 2040}, {kBytes, 9}}, 0, 2, 2040, 1},
        {"no bytes", 8, {{kBytes, 0}}, 0, 2, 0, 1},
        {"x16 last main word", 16, {{kOffset, 1023}, {kBytes, 2}}, 0, 2, 1023, 2},
        {"x16 bytes past the last word", 16, {{kOffset, 1023}, {kBytes, 3}}, 0, 2, 1023, 2},
        {"x16 offset beyond the main area", 16, {{kOffset, 1024}}, 0, 2, 0, 2},
        {"x16 odd bytes at the last words", 16, {{kOffset, 1022}, {kBytes, 3}}, 0, 2, 1022, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeGeometry g = Small(c.width);
        SchemeHarness h(MarkSetup(c.params, g));
        ASSERT_TRUE(h.Initialize());
        EXPECT_EQ(SchemeLines(h.Result().eventLog), LogLines(c.offset, c.bytes, c.page, c.pages));

        const Probe p = ProbeScheme(h.Scheme(), g);
        EXPECT_THAT(p.faults, IsEmpty());
        std::vector<int> pages;
        for (unsigned k = 0; k < c.pages; ++k)
            pages.push_back(int(c.page + k));
        EXPECT_EQ(p.pages, pages);
        std::map<u32, u16> compared;
        std::vector<u32> verdicts;
        const unsigned words = c.width == 8 ? c.bytes : (c.bytes + 1) / 2;
        for (unsigned k = 0; k < words; ++k) {
            compared[c.offset + k] =
                c.width == 8 ? 0xFF00 : (c.bytes % 2 && k + 1 == words ? 0xFF00 : 0x0000);
            verdicts.push_back(c.offset + k);
        }
        EXPECT_EQ(p.compared, compared);
        EXPECT_EQ(p.wordsGivingVerdict, verdicts);
        h.Finish();
    }
}

// The checks of a block read that block only, the last block of the device too: with
// the last page as the first one read, the default two pages are cut to one.
TEST(QmpMainAreaMarkTest, TheChecksOfABlockStayInsideIt) {
    SchemeDevices devices;
    devices.pages[0][{63, 3}] = MarkedPage(Small(), 0, 0x00);
    devices.pages[1][{40, 0}] = MarkedPage(Small(), 0, 0x00); // read for block 39 if the run ran on
    const SchemeRunResult r = SchemeHarness::Run(MarkSetup({{kPage, 3}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty()) << "no page beyond the device";
    for (u32 b = 0; b < 64; ++b)
        EXPECT_EQ(r.badBlockMap[b], b == 63 ? 0x01 : 0x00) << "block " << b;
}

// ---- Tables, insertions and the base ----

// The verdicts of one insertion are cleared before the next scan: a block marked on the
// first devices is good on the next ones, whose block 9 is marked instead.
TEST(QmpMainAreaMarkTest, EachScanStartsFromAClearTable) {
    const SchemeSetup setup = MarkSetup({{kOffset, 10}});
    const SchemeGeometry& g = setup.geometry;
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    SchemeDevices first;
    first.pages[3][{2, 0}] = MarkedPage(g, 10, 0x00);
    ASSERT_TRUE(h.PowerUp(first));
    EXPECT_EQ(h.Result().badBlockMap[2], 0x08);
    ASSERT_TRUE(h.PowerDown());
    SchemeDevices next;
    next.pages[3][{2, 0}] = MarkedPage(g, 0, 0xFF); // the block erased since
    next.pages[0][{9, 1}] = MarkedPage(g, 10, 0x00);
    ASSERT_TRUE(h.PowerUp(next));
    EXPECT_EQ(h.Result().badBlockMap[2], 0x00);
    EXPECT_EQ(h.Result().badBlockMap[9], 0x01);
    ASSERT_TRUE(h.Translate());
    EXPECT_EQ(h.Result().sockets[3].placement[2], 2u);
    EXPECT_EQ(h.Result().sockets[0].placement[9], 10u);
    h.Finish();
}

// "bad block detection" off: the scheme is the base scheme; the factory marks decide, read
// through the base's descriptor, and the main-area mark is ignored.
TEST(QmpMainAreaMarkTest, WithoutDetectionTheFactoryMarksDecideAsInTheBase) {
    for (u32 id : {kScheme, kQmp}) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeSetup setup = MarkSetup({{kOffset, 10}}, Small(), 0);
        setup.uniqueId = id;
        SchemeDevices devices;
        devices.badBlocks[1] = {4};
        devices.pages[2][{5, 0}] = MarkedPage(setup.geometry, 10, 0x00);
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.badBlockMap[4], 0x02);
        EXPECT_EQ(r.badBlockMap[5], 0x00);
        EXPECT_EQ(r.sockets[1].placement[4], 5u);
    }
    // Both schemes hand the engine the same descriptor for its image mark check.
    std::vector<u16> codes[2];
    for (int k = 0; k < 2; ++k) {
        SchemeSetup setup = MarkSetup({{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}});
        setup.uniqueId = k == 0 ? kScheme : kQmp;
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize());
        ASSERT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
        const u16* d = h.Scheme()->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        codes[k].assign(d, d + 128);
        h.Finish();
    }
    EXPECT_EQ(codes[0], codes[1]);
}

// A second Initialize keeps the table (no new heap block) and reads the four parameters
// again from their defaults.
TEST(QmpMainAreaMarkTest, ASecondInitializeReusesTheTableAndRereadsTheParameters) {
    SchemeHarness h(MarkSetup({{kOffset, 10}, {kBytes, 4}, {kPage, 1}}));
    ASSERT_TRUE(h.Initialize());
    const auto heapBlocks = ose::heap_stats().liveBlocks;
    h.host().Params().SetValue(kOffset, 12);
    h.host().Params().Remove(kBytes);
    h.Scheme()->Initialize();
    EXPECT_EQ(ose::heap_stats().liveBlocks, heapBlocks);
    EXPECT_EQ(SchemeLines(h.Result().eventLog), LogLines(12, 1, 1, 2));
    SchemeDevices devices;
    devices.pages[2][{6, 2}] = MarkedPage(h.Setup().geometry, 12, 0x00);
    ASSERT_TRUE(h.PowerUp(devices));
    EXPECT_EQ(h.Result().badBlockMap[6], 0x04);
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(r.memoryProblems, IsEmpty());
    EXPECT_THAT(r.debugLines, Contains("BBMgr_QMP_spBBM Destruct()"));
}

// ---- Refusals ----

TEST(QmpMainAreaMarkTest, ATableTheHeapRefusesIsReported) {
    // Initialisation's kernel-heap requests refused one at a time (the framework's lists
    // come first) until the table's is.
    bool seen = false;
    for (std::uint64_t n = 1; n <= 16 && !seen; ++n) {
        SchemeHarness h(MarkSetup({}));
        ose::heap_refuse_request(n);
        const bool ok = h.Initialize();
        ose::heap_refuse_request(0);
        const SchemeRunResult& r = h.Finish();
        if (ok)
            continue; // that request refused did not stop initialisation
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << "request " << n;
        if (r.error->message == "Not Enough Available Memory., NULL == m_BBTable\n") {
            seen = true;
            EXPECT_EQ(r.error->file, "..\\BBMgr_QMPwithSpecialBBM");
        }
    }
    EXPECT_TRUE(seen);
}

// A bus neither 8 nor 16 bits wide: the base refuses it while building its descriptor,
// and a page check asked anyway is refused rather than comparing arbitrary words.
TEST(QmpMainAreaMarkTest, ABusWidthOtherThanEightOrSixteenIsRefused) {
    SchemeGeometry g = Small();
    g.widthBits = 32;
    g.mainWords = 512;
    g.spareWords = 32;
    SchemeHarness h(MarkSetup({}, g));
    EXPECT_FALSE(h.Initialize());
    ASSERT_TRUE(h.Result().error);
    EXPECT_EQ(h.Result().error->message, "device data width specified niether 16 nor 8!?");
    std::vector<u16> values(g.PageWords()), masks(g.PageWords()), results(g.PageWords(), 0x000F);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "query" : "analyze");
        try {
            int page = 0;
            if (call == 0)
                h.Scheme()->BB_MarkQueryPage(0, 0, page, values.data(), masks.data());
            else
                h.Scheme()->BB_MarkAnalyzePageResult(0, 0, results.data());
            ADD_FAILURE() << "no report";
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.Record().code, 553u);
            EXPECT_EQ(e.Record().file, "..\\BBMgr_QMPwithSpecialBBM");
            EXPECT_EQ(e.Record().message, "DEVICE WIDTH not supported!\n");
        }
    }
    h.Finish();
}

} // namespace
