// The reserved-area replacement scheme on the scheme bench, on a small device (64 blocks
// of 8 pages) whose top 22 blocks are the reserved area with "Bad Block Table Size" 20:
// the replacements, the two table blocks and their pages checked against a model written
// here from the tables' and the spare code's definitions; the refused settings; the
// sockets whose tables cannot hold their bad blocks.
#include "badblock/codes/MediaTekCodes.h"
#include "support/MtkSpareReference.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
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

constexpr u32 kScheme = 148;
constexpr u32 kUnplaced = 0xFFFFFFFF;

SchemeGeometry Small() {
    SchemeGeometry g;
    g.blocks = 64;
    g.pagesPerBlock = 8;
    return g;
}

SchemeSetup WspSetup(SchemeGeometry g = Small(), u32 bbtSize = 20, u32 maskSize = 8) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    s.values = {{"Bad Block Table Size", bbtSize}, {"Bit Mask Table Size", maskSize}};
    s.image = bbtest::PatternImage(g, g.blocks);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

void Swap(Bytes& b) {
    for (std::size_t k = 0; k + 1 < b.size(); k += 2)
        std::swap(b[k], b[k + 1]);
}

// A table block's generated page: the image page with its field, then the spare code
// when the page has more than 512 words; on x16 written between two byte swaps.
Bytes TablePage(Bytes page, const SchemeGeometry& g, const std::map<u32, u8>& field) {
    const bool wide = g.widthBits == 16;
    if (wide)
        Swap(page);
    for (const auto& [at, v] : field)
        page[at] = v;
    if (g.mainWords > 512)
        mtkref::WspSpare(page.data(), g.MainBytes());
    if (wide)
        Swap(page);
    return page;
}

TEST(MtkWspCode, VectorsAndRandomChunksMatchTheDefinition) {
    Bytes chunk(256, 0), code(4);
    calculate_ecc_wsp(chunk.data(), code.data());
    EXPECT_EQ(code, (Bytes{0, 0, 0, 0}));
    chunk[0] = 0x01;
    calculate_ecc_wsp(chunk.data(), code.data());
    EXPECT_EQ(code, (Bytes{0x00, 0x00, 0xFF, 0x07}));
    // The last bit has every address bit set: all of O, none of E.
    chunk[0] = 0;
    chunk[255] = 0x80;
    calculate_ecc_wsp(chunk.data(), code.data());
    EXPECT_EQ(code, (Bytes{0xFF, 0x07, 0x00, 0x00}));
    std::mt19937 rng(148);
    for (int t = 0; t < 20; ++t) {
        for (u8& b : chunk)
            b = u8(rng());
        Bytes serial(4);
        calculate_ecc_wsp(chunk.data(), code.data());
        calculate_ecc_wsp(chunk.data(), serial.data(), CODE_FORM_BIT_SERIAL);
        EXPECT_EQ(code, mtkref::WspChunkCode(chunk.data())) << t;
        EXPECT_EQ(serial, code) << t;
    }
}

// Reserved area 42-63 on this device; each case a socket's bad blocks and what they give.
struct ReplacementCase {
    std::vector<u32> bad;
    std::map<u32, u32> replaced; // user block -> replacement
    u32 nextFree;
    u32 table0, table1;
    u8 mask0;
    Bytes table; // leading bytes of the bad-block table
};

const ReplacementCase kReplacementCases[4] = {
    {{5, 7}, {{5, 42}, {7, 43}}, 44, 63, 62, 0x5F, {5, 0, 7, 0, 0xFF, 0xFF}},
    {{5, 7, 42}, {{5, 43}, {7, 44}}, 45, 63, 62, 0x5F, {5, 0, 7, 0, 0xFF, 0xFF}},
    {{63}, {}, 42, 62, 61, 0xFF, {0xFF, 0xFF}},
    {{0x1, 41, 43, 62}, {{1, 42}, {41, 44}}, 45, 63, 61, 0xFD, {1, 0, 41, 0, 0xFF}},
};

TEST(MtkWspScheme, BadUserBlocksGoToTheReservedAreaAndTheTablesSayWhere) {
    SchemeSetup setup = WspSetup();
    // Block 0 bad would fail the base acceptance check: socket 3 is the one with block 1.
    SchemeDevices d;
    for (unsigned s = 0; s < 4; ++s)
        d.badBlocks[s] = kReplacementCases[s].bad;
    const SchemeRunResult r = SchemeHarness::Run(setup, d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 64u);
    // User blocks 0-41, then the two table blocks; 42-61 are not programmed.
    for (u32 b = 0; b < 64; ++b)
        EXPECT_EQ(r.programSelection[b], b < 42 || b >= 62) << b;
    const SchemeGeometry g = Small();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const ReplacementCase& c = kReplacementCases[s];
        const auto& sock = r.sockets[s];
        for (u32 l = 0; l < 42; ++l) {
            const auto it = c.replaced.find(l);
            EXPECT_EQ(sock.placement[l], it == c.replaced.end() ? l : it->second) << l;
        }
        for (u32 l = 42; l < 62; ++l)
            EXPECT_EQ(sock.placement[l], kUnplaced) << l;
        EXPECT_EQ(sock.placement[63], c.table0);
        EXPECT_EQ(sock.placement[62], c.table1);
        EXPECT_THAT(sock.writesToBadBlocks, IsEmpty());

        for (u32 blk : {62u, 63u}) {
            const Bytes p0 = r.sockets[s].Received(blk, 0);
            ASSERT_FALSE(p0.empty());
            EXPECT_EQ(p0, TablePage(bbtest::ImagePage(setup.image, g, blk, 0), g,
                                    {{12, u8(c.nextFree)}, {13, u8(c.nextFree >> 8)}}));
            std::map<u32, u8> mask;
            for (u32 k = 0; k < 8; ++k)
                mask[k] = 0xFF;
            for (const auto& [user, repl] : c.replaced)
                mask[user / 8] = u8(mask[user / 8] & ~(1u << (user % 8)));
            EXPECT_EQ(mask[0], c.mask0);
            EXPECT_EQ(r.sockets[s].Received(blk, 3),
                      TablePage(bbtest::ImagePage(setup.image, g, blk, 3), g, mask));
            std::map<u32, u8> table;
            for (u32 k = 0; k < 20; ++k)
                table[k] = k < c.table.size() ? c.table[k] : 0xFF;
            EXPECT_EQ(r.sockets[s].Received(blk, 4),
                      TablePage(bbtest::ImagePage(setup.image, g, blk, 4), g, table));
            for (u32 page : {1u, 2u, 5u, 7u})
                EXPECT_EQ(r.sockets[s].Received(blk, page), bbtest::ImagePage(setup.image, g, blk, page))
                    << page;
        }
        EXPECT_EQ(r.sockets[s].Received(7, 2), bbtest::ImagePage(setup.image, g, 7, 2));
    }
}

TEST(MtkWspScheme, TableBlocksOfWideAndSmallPageDevices) {
    {
        // x16: the fields and the code go into the byte-swapped page.
        SchemeGeometry g = Small();
        g.widthBits = 16;
        g.mainWords = 1024;
        g.spareWords = 64;
        SchemeSetup setup = WspSetup(g);
        SchemeDevices d;
        d.badBlocks[0] = {5, 7};
        const SchemeRunResult r = SchemeHarness::Run(setup, d);
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(r.sockets[0].Received(63, 0),
                  TablePage(bbtest::ImagePage(setup.image, g, 63, 0), g, {{12, 44}, {13, 0}}));
        std::map<u32, u8> mask{{0, 0x5F}};
        for (u32 k = 1; k < 8; ++k)
            mask[k] = 0xFF;
        EXPECT_EQ(r.sockets[0].Received(62, 3), TablePage(bbtest::ImagePage(setup.image, g, 62, 3), g, mask));
    }
    {
        // 512-byte pages: half a main area is 256 table bytes a page, no spare code.
        SchemeGeometry g = Small();
        g.mainWords = 512;
        g.spareWords = 16;
        SchemeSetup setup = WspSetup(g, 20, 8);
        SchemeDevices d;
        d.badBlocks[1] = {3};
        const SchemeRunResult r = SchemeHarness::Run(setup, d);
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        Bytes want = bbtest::ImagePage(setup.image, g, 63, 4);
        want[0] = 3;
        want[1] = 0;
        for (u32 k = 2; k < 20; ++k)
            want[k] = 0xFF;
        EXPECT_EQ(r.sockets[1].Received(63, 4), want);
        EXPECT_EQ(r.sockets[1].Received(63, 5), bbtest::ImagePage(setup.image, g, 63, 5));
        EXPECT_EQ(r.sockets[1].placement[3], 42u);
    }
}

// Sockets whose bad blocks the reserved area or the tables cannot take: each fails with its
// line (DUT = socket index + 1); the others are placed as usual.
TEST(MtkWspScheme, SocketsTheTablesCannotHoldFail) {
    SchemeSetup setup = WspSetup(Small(), 20, 4);
    setup.configureHost = [](sim::Host& h) {
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::ContinueAndTakeOut);
    };
    SchemeDevices d;
    for (u32 b = 1; b <= 21; ++b)
        d.badBlocks[0].push_back(b); // 21 listed, 20 allowed
    for (u32 b = 1; b <= 11; ++b)
        d.badBlocks[1].push_back(b); // 11 user-area entries, 10 fit the 20-byte table
    d.badBlocks[2] = {3, 32};        // block 32 has no bit in a 4-byte mask
    d.badBlocks[3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};
    const SchemeRunResult r = SchemeHarness::Run(setup, d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    // The framework's limit check fails the first socket (and cuts its list): it is not
    // failed a second time.
    EXPECT_THAT(r.eventLog, Contains("To many bad blocks on Skt4, need:22 blocks"));
    EXPECT_THAT(r.eventLog, Contains("Bad block Table overflow : 11 bad blocks on DUT2 \n"));
    EXPECT_THAT(r.eventLog, Contains("Bad block Table overflow : 2 bad blocks on DUT3 \n"));
    for (const std::string& line : r.eventLog)
        EXPECT_EQ(line.find("DUT1"), std::string::npos) << line;
    std::multiset<u8> failed;
    for (const auto& m : r.misCompares) {
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
        EXPECT_EQ(m.address, 0u);
        EXPECT_EQ(m.value, 1u);
        failed.insert(m.socketMask);
    }
    EXPECT_EQ(failed, (std::multiset<u8>{1, 2, 4}));
    // Socket 3: ten user blocks on 52-61, the table blocks untouched.
    for (u32 b = 1; b <= 10; ++b)
        EXPECT_EQ(r.sockets[3].placement[b], 51 + b) << b;
    EXPECT_EQ(r.sockets[3].placement[62], 62u);
}

struct Refusal {
    const char* what;
    SchemeSetup setup;
    std::string message;
};

std::vector<Refusal> Refusals() {
    std::vector<Refusal> v;
    v.push_back({"reserved area from block 0", WspSetup(Small(), 62), "UBA start block is in RBA area."});
    v.push_back({"reserved area below block 0", WspSetup(Small(), 63),
                 "Invalid setting for \"Bad Block Table Size\""});
    v.push_back(
        {"mask beyond page 3", WspSetup(Small(), 20, 2049), "Invalid setting for \"Bit Mask Table Size\""});
    SchemeGeometry fourPages = Small();
    fourPages.pagesPerBlock = 4;
    v.push_back(
        {"table pages past the block", WspSetup(fourPages), "Invalid setting for \"Bad Block Table Size\""});
    SchemeSetup shortArea = WspSetup();
    shortArea.geometry.areaBlocks = 60;
    shortArea.image = bbtest::PatternImage(shortArea.geometry, 60);
    v.push_back({"image area short of the device", shortArea, "Image must cover the whole device."});
    SchemeSetup shortImage = WspSetup();
    shortImage.image.pop_back();
    v.push_back({"image file one byte short", shortImage, "Image must cover the whole device."});
    SchemeSetup missing = WspSetup();
    missing.values.erase("Bit Mask Table Size");
    v.push_back({"mask size missing", missing, "Missing parameter: Bit Mask Table Size"});
    return v;
}

TEST(MtkWspScheme, RefusedSettings) {
    for (Refusal& c : Refusals()) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(c.setup);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_WSP");
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

TEST(MtkWspScheme, TranslationAndPageRangesEndTheJob) {
    SchemeHarness h(WspSetup());
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp({}));
    u32 phys[4];
    h.Scheme()->BlockNumTranslate(63, phys);
    EXPECT_EQ(phys[0], 63u);
    EXPECT_THROW(h.Scheme()->BlockNumTranslate(64, phys), sim::HostException);
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4];
    ImagePageInfo window{};
    EXPECT_THROW(h.Scheme()->PageDataGet(0, 8, mode, data, window), sim::HostException);
    EXPECT_THROW(h.Scheme()->PageDataGet(64, 0, mode, data, window), sim::HostException);
    EXPECT_EQ(h.host().Exceptions().back().code, 40u);
    EXPECT_EQ(h.Scheme()->NumWordsProgPerPageGet(62, 0), 2048u + 128u);
    h.Finish();
}

TEST(MtkWspScheme, EveryRefusedAllocationIsReported) {
    std::uint64_t calls = 0;
    {
        SchemeHarness h(WspSetup());
        ASSERT_TRUE(h.Initialize());
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    unsigned mine = 0;
    for (std::uint64_t n = 1; n <= calls; ++n) {
        SchemeSetup setup = WspSetup();
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        if (h.Initialize()) {
            h.Finish();
            continue;
        }
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << n;
        EXPECT_EQ(r.error->code, 553u) << n;
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << n;
        if (r.error->file == "..\\BBMgr_MTK_WSP") {
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << n;
            ++mine;
        }
    }
    EXPECT_EQ(mine, 12u); // four pages, four tables, four masks
}

} // namespace
