// "Motorola NAND" (174) on the scheme bench: the five table blocks on each socket's highest
// good blocks, the pool replacements, the BBT and BBM buffers modelled here from their
// layouts, the page codes from the bit-serial form of the table code, the mark descriptor
// and the refusals.
#include "ByteOrder.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/reserved/BBMgr_Motorola_NAND.h"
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
using repltest::BadOn;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

constexpr u32 kScheme = 174;
const char kFile[] = "..\\BBMgr_Motorola_NAND";

SchemeGeometry Geometry(u32 maxBad = 40, u32 pages = 4) {
    SchemeGeometry g;
    g.maxBad = maxBad;
    g.pagesPerBlock = pages;
    return g;
}

SchemeGeometry X16(u32 maxBad) {
    SchemeGeometry g = Geometry(maxBad);
    g.mainWords = 1024;
    g.spareWords = 64;
    g.widthBits = 16;
    return g;
}

SchemeSetup MakeSetup(const SchemeGeometry& g, u32 blocks, u32 sizeBlocks = 0) {
    return repltest::SizedSetup(kScheme, g, blocks, sizeBlocks);
}

// The job with the translation of every logical block, without the read-back.
SchemeRunResult RunJob(SchemeSetup setup, const SchemeDevices& devices) {
    SchemeHarness h(std::move(setup));
    if (h.Initialize() && h.PowerUp(devices) && h.Translate() && h.Erase() && h.Program())
        h.PowerDown();
    return h.Finish();
}

BBMgr_Motorola_NAND* Scheme(SchemeHarness& h) {
    return static_cast<BBMgr_Motorola_NAND*>(h.Scheme());
}

// This device at M 40: pool from 2003, tables at logical 2003-2007 on the five highest good
// blocks, replacements the good pool blocks in order; the BBM entry (replacement - 2003, low
// byte first) and the BBT's two bits, byte for byte in the socket's buffers.
TEST(MotorolaSchemeTest, TablesAndReplacementsAtM40) {
    struct Case {
        const char* what;
        Blocks bad;
        std::vector<u32> tables; // physical blocks of logical 2003-2007
        std::map<u32, u32> repl;
    };
    const Case cases[] = {
        {"clean", {}, {2047, 2046, 2045, 2044, 2043}, {}},
        {"one bad block", {100}, {2047, 2046, 2045, 2044, 2043}, {{100, 2003}}},
        {"a bad pool block", {100, 2003}, {2047, 2046, 2045, 2044, 2043}, {{100, 2004}}},
        {"the top block bad", {2047}, {2046, 2045, 2044, 2043, 2042}, {}},
        {"a table block bad", {5, 2045}, {2047, 2046, 2044, 2043, 2042}, {{5, 2003}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(MakeSetup(Geometry(), 1, 2048));
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(BadOn({c.bad})));
        ASSERT_TRUE(h.Translate());
        const SchemeRunResult& r = h.Result();
        EXPECT_EQ(r.progBlocks, 2008u);
        for (u32 t = 0; t < 5; ++t) {
            EXPECT_EQ(r.sockets[0].placement[2003 + t], c.tables[t]) << t;
            EXPECT_EQ(r.sockets[1].placement[2003 + t], 2047 - t) << t;
        }
        Bytes bbm(3 * 2176, 0xFF), bbt(2176, 0xFF);
        for (u32 b : c.bad)
            bbt[b / 4] &= u8(~(3u << (2 * (b % 4))));
        for (const auto& [b, k] : c.repl) {
            EXPECT_EQ(r.sockets[0].placement[b], k);
            StoreLE16(&bbm[b / 1024 * 2176 + 2 * b % 2048], u16(k - 2003));
        }
        BBMgr_Motorola_NAND* m = Scheme(h);
        EXPECT_EQ(m->m_dwBBTPages, 1u);
        EXPECT_EQ(Bytes(m->m_pTableBuf[0][0], m->m_pTableBuf[0][0] + 2176), bbt);
        EXPECT_EQ(Bytes(m->m_pTableBuf[0][1], m->m_pTableBuf[0][1] + 3 * 2176), bbm);
        // The pool and the tables' blocks: erased, never programmed from the image.
        for (u32 b = 2008; b < 2048; ++b) {
            ASSERT_TRUE(r.eraseSelection[b]) << b;
            ASSERT_FALSE(r.programSelection[b]) << b;
        }
        for (u32 b = 2003; b < 2008; ++b)
            EXPECT_TRUE(r.programSelection[b]) << b;
        h.Finish();
    }
    // The edge case's bytes: block 100 bad, BBM page 0 bytes 200-201 00 00, BBT byte 25 FC.
    SchemeHarness h(MakeSetup(Geometry(), 1, 2048));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(BadOn({Blocks{100}})));
    EXPECT_EQ(LoadLE16(Scheme(h)->m_pTableBuf[0][1] + 200), 0u);
    EXPECT_EQ(Scheme(h)->m_pTableBuf[0][0][25], 0xFC);
}

// The table pages a socket receives, with "BB: max allowed" 2000 (tables at logical 43-47):
// the main area the buffer's page, the codes from spare byte 40, page 0's spare byte 1 and
// marker, pages past a table's data all 0xFF. The markers are put in as each page 0 is
// served, so the two BBM copies end with their own.
Bytes WantTablePage(const Bytes& main, u32 page, const char* marker, bool x16) {
    Bytes p = main;
    p.resize(2176, 0xFF);
    if (x16) {
        for (u32 n = 0; n < 4; n += 2) {
            u8 e[3], f[3];
            ECC_Hamming_3BYTE(&p[512 * n], e, 2, CODE_FORM_BIT_SERIAL);
            ECC_Hamming_3BYTE(&p[512 * (n + 1)], f, 2, CODE_FORM_BIT_SERIAL);
            const u8 placed[] = {e[1], e[0], f[0], e[2], f[2], f[1]};
            std::copy(placed, placed + 6, &p[2048 + 40 + 3 * n]);
        }
    } else {
        for (u32 n = 0; n < 4; ++n)
            ECC_Hamming_3BYTE(&p[512 * n], &p[2048 + 40 + 3 * n], 1, CODE_FORM_BIT_SERIAL);
    }
    if (page == 0) {
        p[2049] = 0x00;
        std::copy(marker, marker + 4, &p[2172]);
    }
    return p;
}

TEST(MotorolaSchemeTest, TablePagesAsProgrammed) {
    const char* const markers[] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (bool x16 : {false, true}) {
        SCOPED_TRACE(x16);
        const SchemeGeometry g = x16 ? X16(2000) : Geometry(2000);
        // Block 10 bad (replaced by 44: pool block 43 bad too), block 100 only in the BBT.
        const SchemeRunResult r = RunJob(MakeSetup(g, 48), BadOn({Blocks{10, 43, 100}}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(r.progBlocks, 48u);
        Bytes bbt(2048, 0xFF), bbm(2048, 0xFF);
        if (x16) {
            for (u32 b : {10u, 43u, 100u})
                StoreBE16(&bbt[2 * (b / 8)], u16(LoadBE16(&bbt[2 * (b / 8)]) & ~(3u << (2 * (b % 8)))));
            StoreBE16(&bbm[20], 1);
            EXPECT_EQ(Bytes(bbt.begin() + 24, bbt.begin() + 26), (Bytes{0xFC, 0xFF}));
        } else {
            for (u32 b : {10u, 43u, 100u})
                bbt[b / 4] &= u8(~(3u << (2 * (b % 4))));
            StoreLE16(&bbm[20], 1);
            EXPECT_EQ(bbt[2], 0xCF);
            EXPECT_EQ(bbt[10], 0x3F);
        }
        for (u32 t = 0; t < 5; ++t) {
            SCOPED_TRACE(markers[t]);
            const bool isBbm = t >= 3;
            for (u32 page = 0; page < 4; ++page) {
                const bool data = isBbm ? page < 3 : page < 1;
                const Bytes want = !data ? Bytes(2176, 0xFF)
                                         : WantTablePage(page == 0 ? (isBbm ? bbm : bbt) : Bytes(2048, 0xFF),
                                                         page, markers[t], x16);
                EXPECT_EQ(r.sockets[0].Received(43 + t, page), want) << page;
            }
        }
        EXPECT_EQ(r.sockets[0].placement[10], 44u);
        EXPECT_EQ(r.sockets[0].Received(10, 1), bbtest::ImagePage(MakeSetup(g, 48).image, g, 10, 1));
        EXPECT_THAT(r.sockets[0].writesToBadBlocks, IsEmpty());
    }
}

// The descriptor: 64 codes, the end at 63; x8 the low byte at 0 (and 5 for 512-byte pages),
// x16 the word, "Bad Block Mark Masks" choosing a byte of it. (A 16-bit 256-word page, whose
// code 5 the descriptor would add, has one 512-byte chunk and is refused.)
TEST(MotorolaSchemeTest, MarkDescriptor) {
    struct Case {
        const char* what;
        bool x16;
        u32 mainWords;
        std::map<std::string, u32> values;
        std::map<u32, u16> codes;
    };
    const Case cases[] = {
        {"x8", false, 2048, {}, {{0, 3}}},
        {"x8 512-byte pages", false, 512, {}, {{0, 3}, {5, 3}}},
        {"x8 valid at 5",
         false,
         2048,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}},
         {{0, 3}, {5, 3}}},
        {"x8 offset without valid", false, 2048, {{"Bad Block Marker Offset", 7}}, {{0, 3}}},
        {"x8 offset 62",
         false,
         2048,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 62}},
         {{0, 3}, {62, 3}}},
        {"x16", true, 1024, {}, {{0, 1}}},
        {"x16 valid at 7",
         true,
         1024,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}},
         {{0, 1}, {7, 1}}},
        {"x16 masks 1",
         true,
         1024,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 1}},
         {{0, 3}, {7, 3}}},
        {"x16 masks 2",
         true,
         1024,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
         {{0, 5}, {7, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeGeometry g = c.x16 ? X16(40) : Geometry();
        g.mainWords = c.mainWords;
        if (c.mainWords == 512)
            g.spareWords = 64; // room for the code from byte 40 and the marker
        SchemeSetup s = MakeSetup(g, 1, 2048);
        s.values = c.values;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
        EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
        const u16* codes = h.Scheme()->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        for (u32 k = 0; k < 64; ++k) {
            const auto it = c.codes.find(k);
            EXPECT_EQ(codes[k], k == 63 ? 15 : it == c.codes.end() ? 0 : it->second) << k;
        }
        // Built once: a second Initialize keeps it.
        h.Scheme()->Initialize();
        EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), codes);
    }
}

TEST(MotorolaSchemeTest, Refusals) {
    struct Case {
        const char* what;
        SchemeGeometry g;
        std::map<std::string, u32> values;
        u32 imageBlocks, sizeBlocks;
        std::string step, message; // empty message: accepted
    };
    SchemeGeometry bigArea = Geometry(), shortArea = Geometry(), huge = Geometry(40, 2), narrow = Geometry();
    bigArea.areaBlocks = 2049;
    shortArea.areaBlocks = 2047;
    huge.blocks = 16384;
    narrow.spareWords = 55;
    SchemeGeometry wide = narrow;
    wide.spareWords = 56;
    SchemeGeometry oddChunks = X16(40);
    oddChunks.mainWords = 256;
    oddChunks.spareWords = 32;
    const std::map<std::string, u32> off63 = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}};
    const Case cases[] = {
        {"image area beyond the device", bigArea, {}, 1, 2048, "Initialize", "Image blks exceed device blks"},
        {"image area below the device",
         shortArea,
         {},
         1,
         2048,
         "Initialize",
         "Image area ends before the table blocks"},
        {"16384 blocks", huge, {}, 1, 16384, "PowerUp", "BBM table is larger than one block"},
        {"offset 63", Geometry(), off63, 1, 2048, "Initialize",
         "Invalid setting for \"Bad Block Marker Offset\""},
        {"offset 63 not valid", Geometry(), {{"Bad Block Marker Offset", 63}}, 1, 2048, "", ""},
        {"55 spare bytes",
         narrow,
         {},
         1,
         2048,
         "Initialize",
         "Spare area too small for the table ECC and marker"},
        {"56 spare bytes", wide, {}, 1, 2048, "", ""},
        {"x16 with one chunk",
         oddChunks,
         {},
         1,
         2048,
         "Initialize",
         "Spare area too small for the table ECC and marker"},
        {"an image ending before BBM1",
         Geometry(),
         {},
         1,
         2007,
         "Initialize",
         "Image does not reach the BBT blocks."},
        {"an image reaching BBM1", Geometry(), {}, 1, 2008, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = MakeSetup(c.g, c.imageBlocks, c.sizeBlocks);
        s.values = c.values;
        SchemeHarness h(s);
        if (h.Initialize() && c.step == "PowerUp")
            h.PowerUp(BadOn({}));
        const SchemeRunResult& r = h.Finish();
        if (c.message.empty()) {
            EXPECT_FALSE(r.error) << r.error->Describe();
            continue;
        }
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, c.step);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, kFile);
        EXPECT_EQ(r.error->message, c.message);
    }
}

// The blank page and the eight table buffers from the kernel heap, the descriptor from
// host memory: each refusal is reported with its own text and everything comes back.
TEST(MotorolaSchemeTest, RefusedAllocations) {
    std::vector<std::string> heap;
    for (u64 n = 1; n <= 40; ++n) {
        SchemeHarness h(MakeSetup(Geometry(), 1, 2048));
        ose::heap_refuse_request(n);
        h.Initialize();
        ose::heap_refuse_request(0);
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << n;
        if (r.error && r.error->file == kFile) {
            EXPECT_EQ(r.error->code, 553u);
            heap.push_back(r.error->message);
        }
    }
    std::vector<std::string> want = {"Unable to allocate Blank Page memory"};
    for (int s = 0; s < 4; ++s) {
        want.push_back("Unable to allocate BBM table memory");
        want.push_back("Unable to allocate BBT table memory");
    }
    EXPECT_EQ(heap, want);
    std::vector<std::string> host;
    for (const auto& [n, e] : bbtest::InitializeRefusals(MakeSetup(Geometry(2040), 8)))
        if (e.file == kFile)
            host.push_back(e.message);
    EXPECT_EQ(host, std::vector<std::string>{"Malloc is not successful."});
}

} // namespace
