// The Xilinx and MPC8313 table schemes on the scheme bench: the two 3-byte chunk codes
// against known answers and a reference written from their definitions, the main and
// mirror pages each socket receives (entries, pattern, codes, x16 byte order), the
// selection of both table logical blocks, the image pages with "BBT Enabled" 1, and the
// layouts and devices refused.
#include "module/partition/PartitionFixtures.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/ControllerTableCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;
using parttest::Part;

// In the tests below that generate a table, kXil goes with 2048 + 64 byte pages and kMpc with 512
// + 16; any other pairing is refused unless "BBT Enabled" is 1.
constexpr u32 kXil = 289, kMpc = 291;

// Sizes are counted in words, so an x16 device passes half the byte counts: 1024 + 32 words at
// width 16 give the same 2112-byte page as 2048 + 64 at width 8. Two pages per block are the least
// that let a test tell a generated page 0 from the image's page 1.
SchemeGeometry Geometry(u32 blocks, u32 mainWords, u32 spareWords, u8 width = 8) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 2;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    g.widthBits = width;
    g.maxBad = 16;
    return g;
}

// A Part reads first block, last block, Length: {2040, 2047, 2} is an eight-block partition that
// asks for two blocks. With bbtEnabled 0 the scheme generates the table pages itself, with 1 it
// takes them from the image.
SchemeSetup TableSetup(u32 id, const std::vector<Part>& parts, u32 bbtEnabled, const SchemeGeometry& g) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    parttest::SetParts(s, parts);
    s.values["BBT Enabled"] = bbtEnabled;
    // The table pages lie at the top of the image window: whole images but for the
    // refusal cases, which never program.
    s.image = bbtest::PatternImage(g, g.blocks <= 2048 ? g.blocks : 12);
    return s;
}

using bbtest::Has;

// LP00..LP17 (index 2k over byte-index bit k clear, 2k + 1 set) and CP0..CP5, straight
// from their definitions.
struct Parities {
    int lp[18] = {};
    int cp[6] = {};
    // Its lowest bit is the parity of the whole chunk, by which ReferenceXil chooses between the
    // plain and the inverted code.
    int oddBytes = 0;
};

// A byte of even parity leaves the line parities alone; an odd one toggles nine of the eighteen,
// one of each pair. With only d[0] = 0x01, LP00, LP02 and so on up to LP16 become 1, and since the
// masks 0x55, 0x33 and 0x0F hold bit 0, so do CP0, CP2 and CP4.
Parities Compute(const u8* d) {
    Parities p;
    u8 all = 0;
    for (u32 i = 0; i < 512; ++i) {
        const int parity = __builtin_popcount(d[i]) & 1;
        p.oddBytes += parity;
        // One folded byte is enough for the column parities: bit j of the XOR of the bytes is the
        // parity of column j over the whole chunk.
        all ^= d[i];
        for (u32 k = 0; k < 9; ++k)
            p.lp[2 * k + ((i >> k) & 1u)] ^= parity;
    }
    const u8 sets[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (u32 c = 0; c < 6; ++c)
        p.cp[c] = __builtin_popcount(all & sets[c]) & 1;
    return p;
}

// Elements must be 0 or 1, since a larger value would spill into the bits already shifted in.
u8 Byte(const int (&bits)[8]) { // bit 7 first
    u8 v = 0;
    for (int b : bits)
        v = u8((v << 1) | b);
    return v;
}

// With only d[0] = 0x01 the even line parities and C[0], C[2], C[4] are 1, so the bytes come out
// as 11111111, 00001111 and 00000000. The number of odd bytes is 1, so they stay plain: FF 0F 00,
// the known answer in the test.
Bytes ReferenceXil(const u8* d) {
    const Parities p = Compute(d);
    const auto& L = p.lp;
    const auto& C = p.cp;
    Bytes c = {Byte({L[8], L[6], L[4], L[2], L[0], C[4], C[2], C[0]}),
               Byte({L[1], C[5], C[3], C[1], L[16], L[14], L[12], L[10]}),
               Byte({L[17], L[15], L[13], L[11], L[9], L[7], L[5], L[3]})};
    // An even count also covers the erased chunk: its parities are all 0, and the inversion turns
    // them into FF FF FF, the same bytes an unprogrammed page holds there.
    if (p.oddBytes % 2 == 0)
        for (u8& b : c)
            b = u8(~b);
    return c;
}

// Unlike the Xilinx code, this one is inverted whatever the chunk's parity. For d[0] = 0x01 the
// three groups are each 01010101, so the stored code is AA AA AA.
Bytes ReferenceMpc(const u8* d) {
    const Parities p = Compute(d);
    const auto& L = p.lp;
    const auto& C = p.cp;
    return {u8(~Byte({L[7], L[6], L[5], L[4], L[3], L[2], L[1], L[0]})),
            u8(~Byte({L[15], L[14], L[13], L[12], L[11], L[10], L[9], L[8]})),
            u8(~Byte({C[5], C[4], C[3], C[2], C[1], C[0], L[17], L[16]}))};
}

// The pattern lies in the spare bytes, outside the 512-byte chunks that are coded. A socket's main
// and mirror pages therefore differ in these bytes alone and carry equal codes.
const u8 kMain[5] = {0x42, 0x62, 0x74, 0x30, 0x01};
const u8 kMirror[5] = {0x31, 0x74, 0x62, 0x42, 0x01};

// Four blocks share a byte, two bits each, lowest block in the lowest bits; 11 is good and 00 is
// bad. Block 5 falls in byte 1 at bits 2 and 3, which turns FF into F3. Listing a block twice
// changes nothing more.
void ClearEntries(Bytes& page, const std::vector<u32>& bad) {
    for (u32 b : bad)
        page[b / 4] &= u8(~(3u << (2 * (b % 4))));
}

void Swap(Bytes& page) {
    for (size_t k = 0; k + 1 < page.size(); k += 2)
        std::swap(page[k], page[k + 1]);
}

// A socket's Xilinx page on a 2048 + 64 page.
Bytes XilPage(const std::vector<u32>& bad, bool mainPage, bool x16 = false) {
    // The pattern sits at spare offset 8, byte 2056. The entries start at byte 0 and may fill the
    // main area: 8192 blocks at four per byte are exactly 2048 bytes.
    Bytes page(2112, 0xFF);
    std::memcpy(page.data() + 2056, mainPage ? kMain : kMirror, 5);
    ClearEntries(page, bad);
    // The swap must precede the codes: they are computed over the bytes in swapped order and are
    // themselves stored unswapped. Swapping afterwards would both change what they cover and
    // reorder them.
    if (x16)
        Swap(page);
    // Four codes of three bytes each fill 2100 to 2111, the last twelve bytes of the page.
    for (u32 k = 0; k < 4; ++k) {
        const Bytes c = ReferenceXil(page.data() + 512 * k);
        std::copy(c.begin(), c.end(), page.begin() + 2100 + 3 * k);
    }
    return page;
}

// A socket's MPC8313 page on a 512 + 16 page.
Bytes MpcPage(const std::vector<u32>& bad, bool mainPage) {
    // The code takes bytes 518 to 520 and the pattern 523 to 527, the end of the page. One
    // 512-byte chunk holds 512 * 4 = 2048 entries, which is where the device size limit of this
    // scheme comes from.
    Bytes page(528, 0xFF);
    std::memcpy(page.data() + 523, mainPage ? kMain : kMirror, 5);
    ClearEntries(page, bad);
    const Bytes c = ReferenceMpc(page.data());
    std::copy(c.begin(), c.end(), page.begin() + 518);
    return page;
}

// ---- The codes ----

TEST(XilinxMpcCodeTest, KnownAnswersAndReference) {
    struct Case {
        bool xilinx;
        Bytes head;
        u8 fill;
        Bytes code;
    };
    // For 61 62 63 the first two bytes are odd and the third even, so only LP00 and LP01 remain
    // set; the bytes fold to 0x60, which sets CP0 to CP3. Xilinx packs this as 0B B0 00 and, with
    // two odd bytes, inverts it to F4 4F FF; MPC8313 packs it as 03 00 3C and stores FC FF C3.
    const Case cases[] = {
        {true, {}, 0xFF, {0xFF, 0xFF, 0xFF}},
        {true, {}, 0x00, {0xFF, 0xFF, 0xFF}},
        {true, {0x01}, 0x00, {0xFF, 0x0F, 0x00}},
        {true, {0x61, 0x62, 0x63}, 0x00, {0xF4, 0x4F, 0xFF}},
        {false, {}, 0xFF, {0xFF, 0xFF, 0xFF}},
        {false, {0x01}, 0x00, {0xAA, 0xAA, 0xAA}},
        {false, {0x61, 0x62, 0x63}, 0x00, {0xFC, 0xFF, 0xC3}},
    };
    for (const Case& c : cases) {
        Bytes chunk(512, c.fill);
        std::copy(c.head.begin(), c.head.end(), chunk.begin());
        u8 code[3];
        (c.xilinx ? Compute512_Xil : Compute512_MPC8313)(chunk.data(), code, 0, CODE_FORM_TABLE);
        EXPECT_EQ(Bytes(code, code + 3), c.code) << (c.xilinx ? "xilinx " : "mpc ") << int(c.head.size());
    }
    // The fixed seed makes each run check the same data, so a failure can be repeated.
    std::mt19937 rng(289);
    for (int round = 0; round < 20; ++round) {
        Bytes page(1100);
        for (u8& b : page)
            b = u8(rng());
        // Every other round an odd-parity count of each kind.
        if (round % 2)
            page[3] ^= 0x01;
        // The offset moves the chunk within the data but not the place where the code is written:
        // the three bytes land at the start of the output in both cases.
        for (int offset : {0, 512}) {
            u8 table[3], serial[3];
            Compute512_Xil(page.data(), table, offset);
            Compute512_Xil(page.data(), serial, offset, CODE_FORM_BIT_SERIAL);
            EXPECT_EQ(Bytes(table, table + 3), ReferenceXil(page.data() + offset));
            EXPECT_EQ(Bytes(serial, serial + 3), Bytes(table, table + 3));
            Compute512_MPC8313(page.data(), table, offset);
            Compute512_MPC8313(page.data(), serial, offset, CODE_FORM_BIT_SERIAL);
            EXPECT_EQ(Bytes(table, table + 3), ReferenceMpc(page.data() + offset));
            EXPECT_EQ(Bytes(serial, serial + 3), Bytes(table, table + 3));
        }
    }
}

// ---- The table pages ----

// The device's own geometry: per-socket main and mirror pages in 2047 and 2046, each
// with only its socket's bad blocks.
TEST(XilinxTableTest, PerSocketMainAndMirrorPagesOnTheWholeDevice) {
    SchemeSetup s = TableSetup(kXil, {{0, 9, 8}, {2040, 2047, 2}}, 0, Geometry(2048, 2048, 64));
    SchemeDevices d;
    // Bad blocks are chosen inside and outside the partitions: 100 lies in neither and 2040 in the
    // table partition. Both must still appear in that socket's table. Blocks 2046 and 2047 are
    // good on all sockets, so no table page moves.
    d.badBlocks = {std::vector<u32>{}, {5, 2045}, {100, 2040}, {7}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    // The message is streamed only when the assertion fails, so r.error is not dereferenced while
    // it is empty.
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7, 2046-2047");
    // Here the table pages go out in the ordinary programming pass, with no separate pass before
    // it.
    EXPECT_EQ(r.numPreProg, 0);
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "socket " << k);
        for (u32 blk : {2047u, 2046u}) {
            const bbtest::SchemePage* p = r.sockets[k].AnyPage(blk, 0);
            ASSERT_TRUE(p) << blk;
            EXPECT_EQ(p->physBlk, blk);
            EXPECT_EQ(p->Whole(), XilPage(d.badBlocks[k], blk == 2047));
            // The rest of the block is the image's.
            const bbtest::SchemePage* p1 = r.sockets[k].AnyPage(blk, 1);
            ASSERT_TRUE(p1);
            EXPECT_EQ(p1->Whole(), bbtest::ImagePage(s.image, s.geometry, blk, 1));
        }
    }
    // Block 2045 is entry 1 of byte 511, the last table byte of a 2048-block device, and gives F3
    // just as block 5 does in byte 1.
    const Bytes p1 = r.sockets[1].AnyPage(2047, 0)->Whole();
    EXPECT_EQ(p1[1], 0xF3);
    EXPECT_EQ(p1[511], 0xF3);
    EXPECT_EQ(Bytes(p1.begin() + 2056, p1.begin() + 2063), Bytes({0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(p1.begin() + 2103, p1.begin() + 2112), Bytes(9, 0xFF)); // erased chunks 1-3
    EXPECT_TRUE(Has(r.eventLog, "PageDataGet Blk:2047 P:0 S:2112 BBT-enabled? 0"));
    EXPECT_TRUE(Has(r.eventLog, "PageDataGet Blk:2046 P:0 S:2112 BBT-enabled? 0"));
    EXPECT_TRUE(Has(r.eventLog, "Added BB-TABLE in image.bin 2047 0 ff ff"));
    EXPECT_TRUE(Has(r.eventLog, "ecc-tbl0Check FF FF FF FF   FF FF FF"));
    // Log lines number the sockets downwards from 4: index 1 appears as SKT:3 and index 2 as
    // SKT:2.
    EXPECT_TRUE(Has(r.eventLog, "SKT:3, Blocks mapped 5 --> 6"));
    EXPECT_TRUE(Has(r.eventLog, "SKT:2, Blocks mapped 100 --> Not used"));
    EXPECT_TRUE(r.sockets[2].active);
}

TEST(XilinxTableTest, X16PageSwappedBeforeTheCodes) {
    SchemeSetup s = TableSetup(kXil, {{0, 9, 8}, {60, 63, 2}}, 0, Geometry(64, 1024, 32, 16));
    SchemeDevices d;
    d.present = 0x1;
    // Block 4 clears bits 0 and 1 of byte 1, block 9 bits 2 and 3 of byte 2. After the swap FC
    // stands in byte 0 and F3 in byte 3.
    d.badBlocks[0] = {4, 9};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    const bbtest::SchemePage* p = r.sockets[0].AnyPage(63, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Whole(), XilPage({4, 9}, true, true));
}

TEST(Mpc8313TableTest, SmallPageMainAndMirror) {
    SchemeSetup s = TableSetup(kMpc, {{0, 9, 8}, {56, 63, 2}}, 0, Geometry(64, 512, 16));
    SchemeDevices d;
    d.present = 0x3;
    d.badBlocks[1] = {2, 33};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    const Bytes clean = r.sockets[0].AnyPage(63, 0)->Whole();
    Bytes expected(528, 0xFF);
    std::memcpy(expected.data() + 523, kMain, 5);
    EXPECT_EQ(clean, expected); // no bad block: every code byte FF
    for (unsigned k = 0; k < 2; ++k)
        for (u32 blk : {63u, 62u}) {
            const bbtest::SchemePage* p = r.sockets[k].AnyPage(blk, 0);
            ASSERT_TRUE(p) << k << " " << blk;
            EXPECT_EQ(p->Whole(), MpcPage(d.badBlocks[k], blk == 63)) << k << " " << blk;
        }
    EXPECT_TRUE(Has(r.eventLog, "PageDataGet Blk:62 P:0 S:528 BBT-enabled? 0"));
}

// With "BBT Enabled" 1 the two pages are the image's, yet their lines are posted; the
// table partition's data is placed like any other partition's.
TEST(XilinxMpcTableTest, BbtEnabledOneKeepsTheImagePages) {
    struct Case {
        u32 id;
        SchemeGeometry g;
    };
    // MPC8313 on this module's device: only its table page would not fit.
    const Case cases[] = {{kXil, Geometry(64, 2048, 64)}, {kMpc, Geometry(64, 2048, 64)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.id);
        // The table partition asks for its full eight blocks here, so the image covers 62 and 63
        // and both pages have known contents to compare with.
        SchemeSetup s = TableSetup(c.id, {{0, 9, 8}, {56, 63, 8}}, 1, c.g);
        SchemeDevices d;
        d.present = 0x1;
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        for (u32 blk : {62u, 63u}) {
            const bbtest::SchemePage* p = r.sockets[0].AnyPage(blk, 0);
            ASSERT_TRUE(p) << blk;
            EXPECT_EQ(p->Whole(), bbtest::ImagePage(s.image, s.geometry, blk, 0)) << blk;
        }
        EXPECT_TRUE(Has(r.eventLog, "PageDataGet Blk:63 P:0 S:2112 BBT-enabled? 1"));
        EXPECT_TRUE(Has(r.eventLog, "PageDataGet Blk:62 P:0 S:2112 BBT-enabled? 1"));
        EXPECT_FALSE(Has(r.eventLog, "Added BB-TABLE in image.bin 63 0 ff ff"));
    }
}

// Both table logical blocks are selected whatever the Length; the table block may not
// move down onto the mirror's block.
TEST(XilinxMpcTableTest, BothTableBlocksSelectedAndTheMirrorKeptApart) {
    for (u32 length : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        SchemeSetup s = TableSetup(kMpc, {{0, 9, 8}, {60, 63, length}}, 0, Geometry(64, 512, 16));
        SchemeDevices d;
        d.present = 0x3;
        d.badBlocks[1] = {63};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7, 62-63");
        ASSERT_TRUE(r.sockets[0].AnyPage(62, 0));
        ASSERT_TRUE(r.sockets[0].AnyPage(63, 0));
        EXPECT_EQ(r.sockets[0].AnyPage(62, 0)->Whole(), MpcPage({}, false));
        // Socket 1's table block would be 62, the mirror's own block.
        EXPECT_FALSE(r.sockets[1].active);
        EXPECT_TRUE(Has(r.eventLog, "Too many bad (1) blocks in partition 1 on DUT3"));
        EXPECT_TRUE(r.sockets[1].writesToBadBlocks.empty());
    }
}

TEST(XilinxMpcTableTest, RefusedLayoutsAndDevices) {
    struct Case {
        u32 id;
        SchemeGeometry g;
        u32 bbtEnabled;
        const char* message; // nullptr: accepted
    };
    const char* const kPage = "Page Size is not supported";
    const char* const kBlocks = "Device has more blocks than the bad block table holds.";
    // Four entries per byte set the limits: 2048 main bytes hold 8192 blocks, 512 hold 2048, and
    // one block more is refused. The page size is checked only when the table is generated, hence
    // the accepted cases with "BBT Enabled" 1 on pages of another size.
    const Case cases[] = {
        {kXil, Geometry(64, 512, 16), 0, kPage},      {kXil, Geometry(64, 2048, 32), 0, kPage},
        {kXil, Geometry(64, 4096, 128), 0, kPage},    {kXil, Geometry(64, 512, 16), 1, nullptr},
        {kXil, Geometry(8193, 2048, 64), 0, kBlocks}, {kXil, Geometry(8192, 2048, 64), 0, nullptr},
        {kMpc, Geometry(64, 2048, 64), 0, kPage},     {kMpc, Geometry(64, 2048, 64), 1, nullptr},
        {kMpc, Geometry(2049, 512, 16), 0, kBlocks},  {kMpc, Geometry(2048, 512, 16), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.id << " " << c.g.MainBytes() << "+"
                                        << c.g.SpareBytes() << " blocks " << c.g.blocks);
        // The table partition is tied to the end of the device, so the layout itself stays valid
        // at each size and only the tested limit can cause a refusal.
        SchemeSetup s = TableSetup(c.id, {{0, 9, 8}, {c.g.blocks - 4, c.g.blocks - 1, 2}}, c.bbtEnabled, c.g);
        SchemeHarness h(s);
        const bool ok = h.Initialize();
        if (!c.message) {
            EXPECT_TRUE(ok);
        } else {
            EXPECT_FALSE(ok);
            ASSERT_TRUE(h.Result().error);
            EXPECT_EQ(h.Result().error->code, 553u);
            EXPECT_EQ(h.Result().error->message, c.message);
        }
        h.Finish();
    }
}

TEST(XilinxMpcTableTest, RefusedHostMemory) {
    SchemeSetup s = TableSetup(kXil, {{0, 9, 8}, {60, 63, 2}}, 0, Geometry(64, 2048, 64));
    SchemeHarness probe(s);
    ASSERT_TRUE(probe.Initialize());
    // Counted before Finish, so the total covers the requests made up to the end of Initialize.
    const u64 requests = probe.host().Memory().MallocCalls();
    probe.Finish();
    for (u64 n = 1; n <= requests; ++n) {
        SchemeSetup f = s;
        f.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(f);
        const bool ok = h.Initialize();
        // A refused request that Initialize survives is accepted; what must not happen is a
        // failure without an error or with another code than 553.
        if (!ok) {
            ASSERT_TRUE(h.Result().error) << n;
            EXPECT_EQ(h.Result().error->code, 553u) << n;
        }
        h.Finish();
    }
}

} // namespace
