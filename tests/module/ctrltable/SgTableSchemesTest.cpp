// The SG controller-table schemes (227, 244, 272, 303) on the scheme bench with the
// device's geometry: where the two table copies land on each socket, every header and
// table byte, the page codes against references written here, the selections, the
// power-up read-back of the V2 tables, and the refusals of geometry, parameters and work
// space.
#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"
#include "support/SgTableSetup.h"

#include "badblock/codes/CodeSets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using skiptest::Geometry;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

using sgtest::kSg;
using sgtest::kSgMpf;
using sgtest::kSgV2;
using sgtest::kSgV2Two;
using sgtest::QmpTable;
using sgtest::SgSetup;
using sgtest::V2Setup;

u32 Le32(const Bytes& b, std::size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

bool All(const Bytes& b, std::size_t from, std::size_t to, u8 v) {
    return std::all_of(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to),
                       [v](u8 x) { return x == v; });
}

// The table page's bytes as the writer must leave them: 11 for every block, 00 for the bad ones.
Bytes TableBytes(std::size_t n, const std::vector<u32>& bad) {
    Bytes t(n, 0xFF);
    for (u32 b : bad)
        t[b / 4] = u8(t[b / 4] & ~(3u << (2 * (b % 4))));
    return t;
}

// The SG word from its definition (parities over the bit numbers), independent of the library.
u16 Word(const u8* d) {
    u32 w = 0;
    for (u32 i = 0; i < 2048; ++i) {
        if (!((d[i / 8] >> (i % 8)) & 1u))
            continue;
        for (u32 k = 0; k <= 10; ++k)
            if ((i >> k) & 1u)
                w ^= 1u << k;
        w ^= (i & 1u) ? 0 : 1u << 12;
        w ^= (i & 2u) ? 0 : 1u << 13;
    }
    u32 top = (w >> 13) & 1u;
    for (u32 k = 1; k <= 10; ++k)
        top ^= (w >> k) & 1u;
    return u16(w | top << 15);
}

// ---- 227 ----

// Four sockets on the whole device: clean; bad 5; the top block bad; the two top blocks and
// a low one bad. Both copies per socket, the header fields, the two-bit entries, the eight
// words of each page, the image around them, and what stays selected.
TEST(SgBbtTest, TableCopiesOnTheTopGoodBlocksOfEverySocket) {
    SchemeSetup s = SgSetup(kSg, Geometry(2048, 2), 2048);
    SchemeDevices d;
    d.badBlocks = {{{}, {5}, {2047}, {9, 2046, 2047}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.markOffset, 48u);
    EXPECT_THAT(r.eventLog, Contains("ECC config for BBT 0 \n"));
    const u32 top[4][2] = {{2047, 2046}, {2047, 2046}, {2046, 2045}, {2045, 2044}};
    for (int sk = 0; sk < 4; ++sk) {
        SCOPED_TRACE(sk);
        const auto& so = r.sockets[std::size_t(sk)];
        EXPECT_EQ(so.placement[2047], top[sk][0]);
        EXPECT_EQ(so.placement[2046], top[sk][1]);
        EXPECT_EQ(so.placement[2007], 2007u + (sk == 3 ? 1 : sk == 1 ? 1 : 0));
        for (u32 copy = 0; copy < 2; ++copy) {
            const Bytes header = so.Page(2047 - copy, 0)->Whole();
            const Bytes table = so.Page(2047 - copy, 1)->Whole();
            EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{0x42, 0x42, 0x54, 0x00}));
            EXPECT_EQ(Le32(header, 4), 0u);
            EXPECT_EQ(Le32(header, 8), copy);
            EXPECT_EQ(Le32(header, 12), 512u);
            EXPECT_EQ(Le32(header, 16), u32(so.listed.size()));
            EXPECT_TRUE(All(header, 20, 31, 0x00));
            EXPECT_TRUE(All(header, 31, 2048, 0xFF));
            EXPECT_TRUE(All(header, 2048 + 16, 2112, 0xFF));
            EXPECT_EQ(Bytes(table.begin(), table.begin() + 2048), TableBytes(2048, so.listed));
            for (const Bytes* p : {&header, &table})
                for (u32 c = 0; c < 8; ++c) {
                    const u16 w = Word(p->data() + 256 * c);
                    EXPECT_EQ((*p)[2048 + 2 * c], u8(w)) << c;
                    EXPECT_EQ((*p)[2048 + 2 * c + 1], u8(w >> 8)) << c;
                }
            EXPECT_EQ(so.Page(2047 - copy, 1)->physBlk, top[sk][copy]);
        }
    }
    EXPECT_EQ(r.sockets[1].Page(2047, 1)->Whole()[1], 0xF3);
    // A blank table page: all eight words 0x0000.
    EXPECT_TRUE(All(r.sockets[0].Page(2047, 1)->Whole(), 2048, 2064, 0x00));
    // The logical blocks between the image area and the tables have no block: deselected.
    for (u32 b = 2008; b < 2046; ++b)
        EXPECT_FALSE(r.programSelection[b]) << b;
    EXPECT_TRUE(r.programSelection[2007]);
    EXPECT_TRUE(r.programSelection[2046]);
    EXPECT_TRUE(r.programSelection[2047]);
}

TEST(SgBbtTest, HardwareEccLeavesTheWordsErased) {
    SchemeSetup s = SgSetup(kSg, Geometry(64, 2, 4), 64);
    s.values["Hardware ECC"] = 1;
    SchemeDevices d;
    d.badBlocks[0] = {5};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("ECC config for BBT 1 \n"));
    for (u32 blk : {63u, 62u})
        for (u32 page : {0u, 1u})
            EXPECT_TRUE(All(r.sockets[0].Page(blk, page)->Whole(), 2048, 2064, 0xFF)) << blk << " " << page;
}

// An x16 device with 2048-word pages: 4096 main bytes, the eight chunks every 512 bytes,
// each word over its chunk's first 256 bytes.
TEST(SgBbtTest, SixteenBitDeviceChunksEvery512Bytes) {
    SchemeGeometry g = Geometry(64, 2, 4, 64, 16);
    g.mainWords = 2048;
    SchemeSetup s = SgSetup(kSg, g, 64);
    SchemeDevices d;
    d.badBlocks[0] = {3};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes header = r.sockets[0].Page(63, 0)->Whole();
    ASSERT_EQ(header.size(), 4096u + 128u);
    for (u32 c = 0; c < 8; ++c) {
        const u16 w = Word(header.data() + 512 * c);
        EXPECT_EQ(header[4096 + 2 * c], u8(w));
        EXPECT_EQ(header[4096 + 2 * c + 1], u8(w >> 8));
    }
    EXPECT_NE(Word(header.data()), 0) << "chunk 0 holds the header fields";
}

struct Refusal {
    const char* name;
    u32 id;
    SchemeGeometry geometry;
    u32 workSpace; // 0: the default
    std::string message;
    u32 code;
};

TEST(SgRefusalTest, GeometryAndWorkSpace) {
    SchemeGeometry x16 = Geometry(64, 4, 4, 64, 16);
    x16.mainWords = 2048;
    const Refusal cases[] = {
        {"227 small pages", kSg, Geometry(64, 2, 4, 128, 8), 0, "Not supported NAND GEOMETRY ", 553},
        {"272 x16", kSgV2, x16, 0, "Not supported NAND GEOMETRY ", 553},
        {"272 8192 blocks", kSgV2, Geometry(8192, 4, 4), 0, "Not supported NAND GEOMETRY ", 553},
        {"227 work space", kSg, Geometry(64, 2, 4), 16 * 2176 - 1,
         "ECC config for BBT 0 \nWork Space not large enough, check Database !!!", 545},
        {"272 work space", kSgV2, Geometry(64, 4, 4), 16 * 2176 - 1,
         "Work Space not large enough, check Database !!!", 545},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeGeometry g = c.geometry;
        if (std::string(c.name) == "227 small pages")
            g.mainWords = 1024;
        SchemeSetup s = SgSetup(c.id, g, 4);
        QmpTable({{0, 59, 50}}, s);
        if (c.workSpace)
            s.configureHost = [ws = c.workSpace](sim::Host& h) { h.SetWorkSpaceSize(ws); };
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, c.code);
        EXPECT_EQ(r.error->message, c.message);
    }
}

// Many bad blocks low on one socket push the image's last block onto its BBT1 block: that
// socket fails at power-up, the others run.
TEST(SgBbtTest, ImageBlockOnATableBlockFailsItsSocket) {
    SchemeSetup s = SgSetup(kSg, Geometry(64, 2, 8), 64);
    SchemeDevices d;
    d.badBlocks[0] = {1, 2, 3, 4, 5, 6, 7};
    d.badBlocks[1] = {1, 2, 3, 4, 5, 6};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Data block 55 overlaps BBT block 62 on SKT 4 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.sockets[1].placement[55], 61u);
}

// ---- 244 ----

TEST(SgBbtMpfTest, OnlyLengthBlocksAndTableBlocksSelected) {
    SchemeSetup s = SgSetup(kSgMpf, Geometry(64, 2, 8), 64);
    QmpTable({{0, 9, 4}, {10, 39, 20}, {40, 63, 24}}, s);
    SchemeDevices d;
    d.badBlocks[2] = {11, 12};
    d.badBlocks[3] = {1, 2, 3, 4, 5, 6, 7};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 b = 0; b < 64; ++b) {
        const bool want = b < 4 || (b >= 10 && b < 30) || b >= 40;
        EXPECT_EQ(bool(r.programSelection[b]), want) << b;
    }
    EXPECT_EQ(r.sockets[2].placement[10], 10u);
    EXPECT_EQ(r.sockets[2].placement[11], 13u);
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 0 on DUT1 \n"));
    // Partition 3 runs to the top: its logical blocks 62 and 63 carry the tables.
    EXPECT_EQ(r.sockets[0].placement[63], 63u);
    EXPECT_EQ(Le32(r.sockets[0].Page(62, 0)->Whole(), 8), 1u);
}

TEST(SgBbtMpfTest, PartitionChecks) {
    struct Case {
        const char* name;
        std::vector<std::array<u32, 3>> parts;
        std::string missing; // a parameter taken out
        std::string message;
    };
    const Case cases[] = {
        {"to the device end", {{0, 63, 64}}, "", ""},
        {"one more", {{1, 63, 64}}, "", "Partition Length is invalid value."},
        {"attribute missing",
         {{0, 63, 64}},
         "QMP Partition 1 Attribute",
         "Missing parameter: QMP Partition 1 Attribute"},
        {"end beyond", {{0, 65, 4}}, "", "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = SgSetup(kSgMpf, Geometry(64, 2, 4), 64);
        QmpTable(c.parts, s);
        if (!c.missing.empty())
            s.values.erase(c.missing);
        SchemeHarness h(s);
        const bool ok = h.Initialize();
        EXPECT_EQ(ok, c.message.empty());
        if (!ok) {
            EXPECT_EQ(h.Result().error->code, 553u);
            EXPECT_EQ(h.Result().error->message, c.message);
        }
    }
}

// A partition reaching the top good blocks on a socket with bad blocks inside it puts a
// data block on a table block: that socket fails.
TEST(SgBbtMpfTest, PartitionDataOnATableBlockFailsItsSocket) {
    SchemeSetup s = SgSetup(kSgMpf, Geometry(64, 2, 4), 64);
    QmpTable({{32, 63, 30}}, s);
    SchemeDevices d;
    d.badBlocks[1] = {40};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Data block 61 overlaps BBT block 62 on SKT 3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
}

// ---- 272 / 303 ----

// The 1024 x 0xFF parity.
const Bytes kOnesParity = {0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2,
                           0x8E, 0x2A, 0x3E, 0xE1, 0xBA, 0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65,
                           0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x00};

Bytes Parity(const Bytes& page, std::size_t at) {
    Bytes p(32);
    Ecc_bch_1kIn_Out32Byte(page.data() + at, p.data());
    return p;
}

TEST(SgV2Test, PagesWithLengthCountAndBch) {
    SchemeSetup s = V2Setup(kSgV2, 2048);
    SchemeDevices d;
    d.badBlocks = {{{}, {5, 700}, {2047}, {1030}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.markOffset, 48u);
    for (int sk = 0; sk < 4; ++sk) {
        SCOPED_TRACE(sk);
        const auto& so = r.sockets[std::size_t(sk)];
        EXPECT_EQ(so.placement[2047], sk == 2 ? 2046u : 2047u);
        for (u32 copy = 0; copy < 2; ++copy)
            for (u32 page = 0; page < 4; ++page) {
                const Bytes p = so.Page(2047 - copy, page)->Whole();
                if (page % 2 == 0) {
                    EXPECT_EQ(Le32(p, 0), 0x00544242u);
                    EXPECT_EQ(Le32(p, 8), copy);
                    EXPECT_EQ(Le32(p, 12), 512u);
                    EXPECT_EQ(Le32(p, 16), u32(so.listed.size()));
                    EXPECT_TRUE(All(p, 20, 64, 0x00));
                    EXPECT_TRUE(All(p, 64, 1024, 0xFF));
                } else {
                    EXPECT_EQ(Bytes(p.begin(), p.begin() + 1024), TableBytes(1024, so.listed));
                }
                EXPECT_EQ(Bytes(p.begin() + 1024, p.begin() + 1056), Parity(p, 0));
                EXPECT_TRUE(All(p, 1056, 2080, 0xFF));
                EXPECT_EQ(Bytes(p.begin() + 2080, p.begin() + 2112), kOnesParity);
                EXPECT_TRUE(All(p, 2112, 2176, 0xFF));
            }
    }
}

// Job A programs fresh devices; job B reads their tables back: the bad blocks come from
// the tables (a bad top block stays bad, a block marked since is not seen), the pages
// are the same. One socket fresh in B fails with the marker address.
struct ReadBackRun {
    SchemeRunResult a, b;
};

ReadBackRun ProgramThenReadBack(u32 idA, u32 idB, const SchemeDevices& first, SchemeDevices second,
                                bool freshLast) {
    ReadBackRun out;
    SchemeSetup sa = V2Setup(idA, 64);
    {
        SchemeHarness h(sa);
        EXPECT_TRUE(h.Initialize() && h.PowerUp(first) && h.Translate() && h.Erase() && h.Program());
        for (u32 sk = 0; sk < 4; ++sk) {
            if (freshLast && sk == 3)
                continue;
            for (u32 blk = 0; blk < 64; ++blk)
                for (u32 page = 0; page < 4; ++page)
                    second.pages[sk][{blk, page}] = h.DevicePage(sk, blk, page);
        }
        out.a = h.Finish();
    }
    SchemeSetup sb = V2Setup(idB, 64);
    sb.values["bad block detection"] = 2;
    out.b = SchemeHarness::Run(sb, second);
    return out;
}

TEST(SgV2Test, TablesReadBackReplaceTheMarks) {
    SchemeDevices first;
    first.badBlocks = {{{}, {5}, {63}, {3, 62}}};
    const SchemeDevices second; // no marks: only the tables tell
    for (auto [a, b] : {std::pair{kSgV2, kSgV2}, std::pair{kSgV2, kSgV2Two}, std::pair{kSgV2Two, kSgV2}}) {
        SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
        const ReadBackRun r = ProgramThenReadBack(a, b, first, second, false);
        ASSERT_FALSE(r.a.error) << r.a.error->Describe();
        ASSERT_FALSE(r.b.error) << r.b.error->Describe();
        EXPECT_EQ(r.b.style, BadBlockMgr::BBMARK_TABLE);
        EXPECT_THAT(r.b.misCompares, IsEmpty());
        for (u32 sk = 0; sk < 4; ++sk) {
            EXPECT_EQ(r.b.sockets[sk].listed, first.badBlocks[sk]) << sk;
            EXPECT_EQ(r.b.sockets[sk].placement, r.a.sockets[sk].placement) << sk;
        }
        EXPECT_EQ(r.b.sockets[2].placement[63], 62u) << "the bad top block stays out";
        EXPECT_EQ(r.b.sockets[3].placement[62], 61u);
    }
}

TEST(SgV2Test, AFreshSocketAmongReprogrammedOnesFails) {
    SchemeDevices first;
    first.badBlocks = {{{}, {5}, {}, {}}};
    SchemeDevices second;
    second.badBlocks[3] = {7};
    const ReadBackRun r = ProgramThenReadBack(kSgV2, kSgV2, first, second, true);
    ASSERT_FALSE(r.b.error) << r.b.error->Describe();
    EXPECT_THAT(r.b.eventLog, Contains("Fresh and Reprogram devices are mixed 1"));
    ASSERT_EQ(r.b.misCompares.size(), 1u);
    EXPECT_EQ(r.b.misCompares[0].socketMask, 0x08);
    EXPECT_EQ(r.b.misCompares[0].address, 0x4242u);
    EXPECT_EQ(r.b.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.b.sockets[1].listed, (std::vector<u32>{5}));
}

// The parser's rules: one bit set of an entry is good, 00 is bad; a table page without
// its copy's header is fresh; a socket whose last block has none takes the second copy.
TEST(SgV2Test, ReadBackParsingRules) {
    SchemeSetup s = V2Setup(kSgV2, 64);
    s.values["bad block detection"] = 2;
    SchemeDevices d;
    Bytes header(2176, 0xFF);
    header[0] = 0x42;
    header[1] = 0x42;
    header[2] = 0x54;
    header[3] = 0x00;
    Bytes table(2176, 0xFF);
    table[1] = 0x67;       // blocks 4-7: 11, 01, 10, 01: one bit set is good
    table[2] = 0b00111100; // block 8 bad, 9 good, 10 good, 11 bad
    table[3] = 0x7F;       // block 15: one bit, good
    d.pages[0][{63, 0}] = header;
    d.pages[0][{63, 1}] = table;
    // Socket 1: table pages without a header: fresh.
    d.pages[1][{63, 1}] = table;
    d.pages[1][{62, 1}] = table;
    d.pages[2][{62, 0}] = header;
    d.pages[2][{62, 1}] = table;
    d.present = 0x07;
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{8, 11}));
    EXPECT_EQ(r.sockets[2].listed, (std::vector<u32>{8, 11}));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_THAT(r.eventLog, Contains("Fresh and Reprogram devices are mixed 3"));
}

TEST(SgV2Test, TwoPageCopiesLeaveTheRestToTheImage) {
    SchemeSetup s = V2Setup(kSgV2Two, 64);
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.sockets[0].Page(63, 2)->Whole(), bbtest::ImagePage(s.image, s.geometry, 63, 2));
    EXPECT_EQ(Le32(r.sockets[0].Page(63, 0)->Whole(), 12), 16u);
}

} // namespace
