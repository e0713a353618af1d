// "Lexmark RBA style" (222) on the scheme bench: the block-0 header and table page of each
// socket against a model written here from the page layout (the 16 code bytes from the
// library's Lexmark code), the chained placement through the replacements, the table read
// back at the next power-up in each swap mode, and the sockets the scheme fails.
#include "ByteOrder.h"
#include "badblock/reserved/BBMgr_Lexmark_RBA.h"
#include "support/LexmarkSetup.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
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

using lexmark::EntryAt;
using lexmark::kScheme;
using lexmark::Large;
using lexmark::LexSetup;
using lexmark::Small;
using lexmark::TablePage;

SchemeDevices Devices(const std::array<std::vector<u32>, 4>& bad) {
    SchemeDevices d;
    d.badBlocks = bad;
    return d;
}

// A word in a swap mode (b0 the low byte): 1 b2 b3 b0 b1, 2 b0 b1 b2 b3, others b3 b2 b1 b0.
void PutWord(u8* p, u32 w, u32 mode) {
    const u8 b[4] = {u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)};
    const u8 order[3][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {0, 1, 2, 3}};
    const u8* o = order[mode == 1 ? 1 : mode == 2 ? 2 : 0];
    for (int k = 0; k < 4; ++k)
        p[k] = b[o[k]];
}

// The 16 code bytes of 512 page bytes, as SectorCodeVectors pins them.
void PutCode(const u8* at, u8* code) {
    BBMgrLexmarkRBA::SectorCode(at, code);
}

struct Pair {
    u32 bad, replacement;
};

// Block 0's pages 0 and the table page as a socket receives them.
Bytes ModelPage0(const SchemeSetup& s, u32 mode) {
    const SchemeGeometry& g = s.geometry;
    Bytes p = bbtest::ImagePage(s.image, g, 0, 0);
    const u32 blockWords = g.mainWords * g.pagesPerBlock;
    PutWord(&p[68], 1 + 256 * 0xDA, mode);
    PutWord(&p[72], blockWords, mode);
    PutWord(&p[76], g.blocks * blockWords, mode);
    PutWord(&p[104], g.maxBad, mode);
    PutWord(&p[108], TablePage(g) * g.MainBytes() + EntryAt(g), mode);
    PutWord(&p[132], g.MainBytes(), mode);
    PutCode(&p[0], &p[g.MainBytes()]);
    return p;
}

Bytes ModelTablePage(const SchemeSetup& s, const std::vector<Pair>& pairs, u32 mode) {
    const SchemeGeometry& g = s.geometry;
    Bytes p = bbtest::ImagePage(s.image, g, 0, TablePage(g));
    for (size_t k = 0; k < pairs.size(); ++k)
        PutWord(&p[EntryAt(g) + 4 * k], pairs[k].bad * 65536 + pairs[k].replacement, mode);
    PutCode(&p[EntryAt(g)], &p[g.MainBytes() + (g.MainBytes() == 512 ? 0 : 32)]);
    return p;
}

// Initialize, power-up, erase, program and power-down, then a second power-up over what
// was programmed (the table read back with "bad block detection" on).
struct TwoPowerUps {
    SchemeRunResult first, second;
};
TwoPowerUps ProgramThenPowerUp(const SchemeSetup& s, const SchemeDevices& d, const SchemeDevices& again) {
    SchemeHarness h(s);
    TwoPowerUps out;
    if (!(h.Initialize() && h.PowerUp(d) && h.Erase() && h.Program() && h.PowerDown())) {
        out.first = h.Finish();
        return out;
    }
    out.first = h.Result();
    h.PowerUp(again);
    out.second = h.Finish();
    return out;
}

TEST(LexmarkScheme, HeaderTablesAndChainedPlacement) {
    const SchemeSetup s = LexSetup(Large(), 3, 0);
    const std::array<std::vector<u32>, 4> bad = {{{}, {5, 9}, {5, 2047}, {3, 7, 11, 2040}}};
    const SchemeRunResult r = SchemeHarness::Run(s, Devices(bad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2045u);
    EXPECT_EQ(r.readBlocks, 2045u);
    for (u32 b = 2040; b < 2048; ++b)
        EXPECT_EQ(r.programSelection[b], b < 2045) << b;
    EXPECT_TRUE(bbtest::Has(r.debugLines, "BBMgrLexmarkRBA: ctor"));
    const auto dtor = std::find(r.debugLines.begin(), r.debugLines.end(), "BBMgrLexmarkRBA: dtor");
    ASSERT_NE(dtor, r.debugLines.end());
    ASSERT_NE(dtor + 1, r.debugLines.end());
    EXPECT_EQ(dtor[1], "BadBlockMgr: dtor");
    EXPECT_TRUE(bbtest::Has(r.eventLog, "Only #-1 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(bbtest::Has(r.eventLog, "#0 Block(s) from #0 DO NOT allow error-bits\n"));

    const std::vector<Pair> pairs[3] = {{}, {{5, 2047}, {9, 2046}}, {{5, 2047}, {2047, 2046}}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.sockets[i].Received(0, 0), ModelPage0(s, 2));
        EXPECT_EQ(r.sockets[i].Received(0, 63), ModelTablePage(s, pairs[i], 2));
        EXPECT_EQ(r.sockets[i].Received(0, 1), bbtest::ImagePage(s.image, s.geometry, 0, 1));
        EXPECT_THAT(r.sockets[i].writesToBadBlocks, IsEmpty());
    }
    const Bytes t1 = r.sockets[1].Received(0, 63);
    EXPECT_EQ(Bytes(t1.begin() + 1024, t1.begin() + 1032),
              (Bytes{0xFF, 0x07, 0x05, 0x00, 0xFE, 0x07, 0x09, 0x00}));
    const Bytes p0 = r.sockets[0].Received(0, 0);
    EXPECT_EQ(Bytes(p0.begin() + 68, p0.begin() + 80),
              (Bytes{0x01, 0xDA, 0, 0, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10}));
    EXPECT_EQ(Bytes(p0.begin() + 104, p0.begin() + 112), (Bytes{0x28, 0, 0, 0, 0x00, 0xFC, 0x01, 0x00}));
    EXPECT_EQ(p0[2048], 0x00); // the code's first byte lands on the mark byte

    EXPECT_EQ(r.sockets[1].placement[5], 2047u);
    EXPECT_EQ(r.sockets[1].placement[9], 2046u);
    EXPECT_EQ(r.sockets[2].placement[5], 2046u); // 2047 bad too: its own replacement
    EXPECT_EQ(r.sockets[2].placement[6], 6u);
    // Four bad blocks over a reserve of three: posted, failed, nothing handed out.
    EXPECT_TRUE(bbtest::Has(r.eventLog, "Found too many bad blocks: 4, on DUT1, max allowed is 3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x08);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_EQ(r.sockets[3].placement[3], 3u); // no table: in place
}

// The 512 + 16 page: table page 30, entries from byte 0, both codes at spare 0-15; and the
// swap modes, each read back in its own order at the next power-up.
TEST(LexmarkScheme, GeometriesAndSwapModesReadBack) {
    struct Case {
        const char* what;
        SchemeGeometry g;
        u32 mode;
        Bytes blockWord; // page 0 bytes 72-75
    };
    const Case cases[] = {
        {"512 + 16, mode 2", Small(), 2, {0x00, 0x40, 0x00, 0x00}},
        {"2048 + 128, mode 0", Large(), 0, {0x00, 0x02, 0x00, 0x00}},
        {"2048 + 128, mode 1", Large(), 1, {0x02, 0x00, 0x00, 0x00}},
        {"2048 + 128, mode 2", Large(), 2, {0x00, 0x00, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = LexSetup(c.g);
        s.values["Lex: Data Swap Mode"] = c.mode;
        const std::array<std::vector<u32>, 4> bad = {{{}, {5, 9}, {5, 2047}, {}}};
        const TwoPowerUps r = ProgramThenPowerUp(s, Devices(bad), Devices({}));
        ASSERT_FALSE(r.first.error) << r.first.errorStep << ": " << r.first.error->Describe();
        EXPECT_EQ(r.first.style, BadBlockMgr::BBMARK_TABLE);
        const Bytes p0 = r.first.sockets[1].Received(0, 0);
        EXPECT_EQ(p0, ModelPage0(s, c.mode));
        EXPECT_EQ(Bytes(p0.begin() + 72, p0.begin() + 76), c.blockWord);
        EXPECT_EQ(r.first.sockets[1].Received(0, TablePage(c.g)),
                  ModelTablePage(s, {{5, 2047}, {9, 2046}}, c.mode));
        if (c.g.MainBytes() == 512) {
            EXPECT_EQ(Bytes(p0.begin() + 108, p0.begin() + 112), (Bytes{0x00, 0x3C, 0x00, 0x00}));
        }
        // The devices carry no factory marks now: the lists come from the tables.
        ASSERT_FALSE(r.second.error) << r.second.errorStep << ": " << r.second.error->Describe();
        EXPECT_THAT(r.second.sockets[0].listed, IsEmpty());
        EXPECT_THAT(r.second.sockets[1].listed, ElementsAre(5u, 9u));
        EXPECT_THAT(r.second.sockets[2].listed, ElementsAre(5u, 2047u));
    }
}

TEST(LexmarkScheme, SectorCodeVectors) {
    u8 page[512] = {};
    u8 code[16];
    BBMgrLexmarkRBA::SectorCode(page, code);
    EXPECT_EQ(Bytes(code, code + 16), (Bytes{0x00, 0x68, 0x68, 0x68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    page[3] = 0x01; // message byte 0
    BBMgrLexmarkRBA::SectorCode(page, code);
    EXPECT_EQ(Bytes(code, code + 16), (Bytes{0x00, 0x7A, 0x7A, 0x7A, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00, 0xFF,
                                             0x0F, 0x00, 0x00, 0xFF, 0x0F}));
}

TEST(LexmarkScheme, ErrorBitAllowances) {
    SchemeSetup s = LexSetup();
    s.values["No Error Bits Area: Start Block"] = 10;
    s.values["No Error Bits Area: Num Blocks"] = 10;
    s.values["Max Error Bits Per Block"] = 7;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    BadBlockMgr* m = h.Scheme();
    for (int blk : {0, 9, 10, 15, 19, 20, 2044}) {
        EXPECT_EQ(m->ErrorBitsAllowedPerSector(blk), blk >= 10 && blk <= 19 ? 0 : -1) << blk;
        EXPECT_EQ(m->TotallyErrorBitsAllowedInBlock(blk), 7) << blk;
    }
    const SchemeRunResult& r = h.Finish();
    EXPECT_TRUE(bbtest::Has(r.eventLog, "Only #7 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(bbtest::Has(r.eventLog, "#10 Block(s) from #10 DO NOT allow error-bits\n"));
}

// Sockets failed at the hand-over: the line (host socket), (READ, its bit, 0, 1), no table
// and nothing of block 0 handed out; a 0 answer makes the hand-over fail.
TEST(LexmarkScheme, SocketsWithoutATable) {
    std::vector<u32> many;
    for (u32 b = 100; b < 165; ++b)
        many.push_back(b);
    struct Case {
        const char* what;
        std::map<std::string, u32> values;
        u32 maxBad;
        std::vector<u32> bad; // socket index 1
        std::string line;
    };
    const Case cases[] = {
        {"a replacement inside the image",
         {{"Lex: Next Block of Reserved Area", 2000}},
         40,
         {5},
         "Replacement block 1999 is outside the reserved area on DUT3 \n"},
        {"a replacement beyond the device",
         {{"Lex: Next Block of Reserved Area", 2049}},
         40,
         {5},
         "Replacement block 2048 is outside the reserved area on DUT3 \n"},
        {"65 listed over a reserve of 70",
         {{"Lex: Number of Reserved blocks", 70}},
         70,
         many,
         "Found too many bad blocks: 65, on DUT3, max allowed is 64 \n"},
    };
    for (const Case& c : cases) {
        for (bool stop : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (stop ? ", answered 0" : ""));
            SchemeSetup s = LexSetup();
            s.geometry.maxBad = c.maxBad;
            for (const auto& [name, v] : c.values)
                s.values[name] = v;
            if (stop)
                s.configureHost = [](sim::Host& h) {
                    h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
                };
            SchemeHarness h(s);
            ASSERT_TRUE(h.Initialize());
            h.PowerUp(Devices({{{}, c.bad}}));
            const SchemeRunResult& r = h.Result();
            EXPECT_TRUE(bbtest::Has(r.eventLog, c.line));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
            EXPECT_EQ(r.badBlocksReadNotify, stop ? 1 : 0);
            if (!stop) {
                u32 phys[4];
                h.Scheme()->BlockNumTranslate(5, phys);
                EXPECT_EQ(phys[1], 5u);
                ASSERT_TRUE(h.Program());
                EXPECT_EQ(h.Result().sockets[1].Page(0, 0), nullptr);
                EXPECT_NE(h.Result().sockets[0].Page(0, 0), nullptr);
            }
            h.Finish();
        }
    }
}

// What the read-back takes from a table page it finds: entries with an erased bad-block
// field or one beyond the device are passed over; an erased code is a fresh device.
TEST(LexmarkScheme, ReadBackOfForeignTables) {
    const SchemeSetup s = LexSetup(Large(), 3, 1);
    const SchemeGeometry& g = s.geometry;
    Bytes table(g.PageBytes(), 0xFF);
    PutWord(&table[1024], 5000u * 65536 + 2047, 2);
    PutWord(&table[1028], 0xFFFFu * 65536 + 12, 2);
    PutWord(&table[1032], 12u * 65536 + 2046, 2);
    PutCode(&table[1024], &table[2048 + 32]);
    SchemeDevices d;
    for (int i = 0; i < 4; ++i)
        d.pages[i][{0, 63}] = table;
    d.pages[3][{0, 63}] = Bytes(g.PageBytes(), 0xFF); // index 3 fresh
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    h.PowerUp(d);
    const SchemeRunResult& r = h.Finish();
    for (int i = 0; i < 3; ++i)
        EXPECT_THAT(r.sockets[i].listed, ElementsAre(12u)) << i;
    EXPECT_TRUE(bbtest::Has(r.eventLog, "Fresh and Reprogram devices are mixed 0"));
    ASSERT_FALSE(r.misCompares.empty());
    EXPECT_EQ(r.misCompares[0].socketMask, 0x08);
    EXPECT_EQ(r.misCompares[0].address, 0x4242u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
}

// Main areas without a table page refused; a second Initialize takes nothing more.
TEST(LexmarkScheme, PageSizesAndInitializeAgain) {
    SchemeGeometry big = Large();
    big.mainWords = 4096;
    big.spareWords = 224;
    SchemeSetup s = LexSetup(big);
    s.image.clear();
    SchemeHarness h(s);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_Lexmark_RBA");
    EXPECT_EQ(r.error->message, "Page Size is not supported");

    SchemeHarness again(LexSetup());
    ASSERT_TRUE(again.Initialize());
    const size_t taken = again.host().LiveAllocations().size();
    again.Scheme()->Initialize();
    EXPECT_EQ(again.host().LiveAllocations().size(), taken);
    again.Finish();
}

} // namespace
