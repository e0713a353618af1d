// "Multi-Partition w NFC an BBT" on the scheme bench: the table page every programmed block
// of the last used partition carries (entries, signature for each bus width, the chunk's
// Reed-Solomon parity), none when partition 1 is the only one, the single committed
// selection, the descriptor, the refusals and the too-many-bad rule.
#include "module/partition/PartitionFixtures.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// Runs one scheme, chosen by this id, on a simulated host with four sockets and compares the pages
// each device received with pages built here. Geometry and LinSetup describe the device, its
// partitions and a pattern image, and TablePage builds the expected table page from a socket's bad
// block list. The tests of written pages go through RunProgram and look pages up in its result.
// The descriptor and refusal tests drive the harness by hand, where Initialize comes first and
// Finish closes each run.
constexpr u32 kLin = 160;

// Both widths use a 2176-byte page: 1024 + 64 words of 16 bits is the size TablePage builds by
// default.
SchemeGeometry Geometry(u32 blocks = 64, u8 width = 8) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 2;
    g.widthBits = width;
    if (width == 16) {
        g.mainWords = 1024;
        g.spareWords = 64;
    }
    g.maxBad = 8;
    return g;
}

SchemeSetup LinSetup(const std::vector<Part>& parts, const SchemeGeometry& g = Geometry()) {
    SchemeSetup s;
    s.uniqueId = kLin;
    s.geometry = g;
    parttest::SetParts(s, parts);
    s.image = bbtest::PatternImage(g, g.blocks);
    return s;
}

using bbtest::Has;

// Each block has two bits, 11 for good and 00 for bad, four blocks to a byte from bit 0 up. Block
// 42 is pair 2 of byte 10, so the mask is 0x30 and 0xFF becomes 0xCF. In the x16 form only the
// signature bytes are swapped in pairs; the entries keep their x8 order.
Bytes TablePage(const std::vector<u32>& bad, u32 pageBytes = 2176, bool x16 = false) {
    Bytes page(pageBytes, 0xFF);
    const u8 sig8[7] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
    const u8 sig16[7] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF};
    std::memcpy(page.data() + 512, x16 ? sig16 : sig8, 7);
    for (u32 b : bad)
        page[b / 4] &= u8(~(3u << (2 * (b % 4))));
    // Must come last, as the parity depends on the entries and signature already in the page. Its
    // nine bytes fill 519 to 527, right behind the signature.
    NfcChunkParity(page.data(), page.data() + 519, false);
    return page;
}

// Every programmed block of the last partition holds the socket's own table in page 0,
// page 1 the image's; partition 1's blocks hold the image.
TEST(NfcLinBbtTest, TablePageInEveryBlockOfTheLastPartition) {
    SchemeSetup s = LinSetup({{0, 9, 6}, {40, 59, 8}});
    SchemeDevices d;
    // Block 36 lies in the gap between the partitions, so no data moves because of it, yet the
    // table must still list it.
    d.badBlocks = {std::vector<u32>{}, {5, 36, 42}, {1, 45}, {}};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-5, 40-47");
    EXPECT_TRUE(r.programSelectionPending == r.programSelection);
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "socket " << k);
        const Bytes want = TablePage(d.badBlocks[k]);
        for (u32 blk = 40; blk < 48; ++blk) {
            const bbtest::SchemePage* p = r.sockets[k].Page(blk, 0);
            ASSERT_TRUE(p) << blk;
            EXPECT_EQ(p->Whole(), want) << blk;
            const bbtest::SchemePage* p1 = r.sockets[k].Page(blk, 1);
            ASSERT_TRUE(p1);
            EXPECT_EQ(p1->Whole(), bbtest::ImagePage(s.image, s.geometry, blk, 1));
        }
        const bbtest::SchemePage* p0 = r.sockets[k].Page(3, 0);
        ASSERT_TRUE(p0);
        EXPECT_EQ(p0->Whole(), bbtest::ImagePage(s.image, s.geometry, 3, 0));
        EXPECT_TRUE(r.sockets[k].writesToBadBlocks.empty());
    }
    // Pages are looked up by image block number, and data skips a bad block upward: image block 42
    // lands on 43.
    EXPECT_EQ(r.sockets[1].Page(42, 0)->physBlk, 43u);
    EXPECT_EQ(r.sockets[2].Page(1, 0)->physBlk, 2u);
    // TablePage takes its parity from a library function, so the comparison above cannot prove the
    // code itself; these literal bytes pin it for a table without bad blocks.
    const Bytes clean = r.sockets[0].Page(40, 0)->Whole();
    EXPECT_EQ(Bytes(clean.begin() + 519, clean.begin() + 528),
              Bytes({0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    const Bytes one = r.sockets[1].Page(40, 0)->Whole();
    EXPECT_EQ(one[1], 0xF3);
    EXPECT_EQ(one[9], 0xFC);  // 36
    EXPECT_EQ(one[10], 0xCF); // 42
}

TEST(NfcLinBbtTest, OnlyPartitionOneCarriesNoTable) {
    SchemeSetup s = LinSetup({{0, 9, 6}});
    SchemeDevices d;
    d.present = 0x1;
    d.badBlocks[0] = {2};
    // With block 2 bad, image block 2 lands higher up, but the lookup by image block must still
    // find plain image data in page 0.
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    for (u32 blk = 0; blk < 6; ++blk) {
        const bbtest::SchemePage* p = r.sockets[0].Page(blk, 0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Whole(), bbtest::ImagePage(s.image, s.geometry, blk, 0)) << blk;
    }
}

TEST(NfcLinBbtTest, X16SignatureSwapped) {
    SchemeSetup s = LinSetup({{0, 9, 6}, {40, 59, 2}}, Geometry(64, 16));
    SchemeDevices d;
    d.present = 0x1;
    // Block 7 is pair 3 of byte 1, so the expected entry is 0x3F at offset 1; with swapped entries
    // it would be at offset 0.
    d.badBlocks[0] = {7};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    const bbtest::SchemePage* p = r.sockets[0].Page(40, 0);
    ASSERT_TRUE(p);
    const Bytes page = p->Whole();
    EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 519),
              Bytes({0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF}));
    EXPECT_EQ(page, TablePage({7}, 2176, true));
}

TEST(NfcLinBbtTest, FixedDescriptorForEachWidth) {
    for (u8 width : {u8(8), u8(16)}) {
        SchemeHarness h(LinSetup({{0, 9, 6}}, Geometry(64, width)));
        ASSERT_TRUE(h.Initialize());
        BadBlockMgr* m = h.Scheme();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->HasSpecialBBmark(), 1);
        const u16* c = m->GetSpecialBBmark();
        ASSERT_TRUE(c);
        // The mark code stands at index 0 and at a second index, 53 for x8 and 5 for x16, with the
        // end code 15 right after it. Nothing behind the end code is checked.
        const u32 second = width == 8 ? 53 : 5;
        for (u32 k = 0; k <= second + 1; ++k) {
            const u16 want = k == 0 || k == second ? (width == 8 ? 3 : 1) : k == second + 1 ? 15 : 0;
            EXPECT_EQ(c[k], want) << int(width) << " " << k;
        }
        EXPECT_EQ(m->FillBadBlocksWithZeros(), 1);
        h.Finish();
    }
}

TEST(NfcLinBbtTest, RefusedPartitions) {
    struct Case {
        std::vector<Part> parts;
        const char* message;
    };
    // The last block is 63, so End 65 is refused; the third case wants five image blocks in 60 to
    // 63, which holds four.
    const Case cases[] = {
        {{{0, 9, 6}, {40, 65, 2}}, "Partition End Address exceeds device size."},
        {{{0, 9, 6}, {0x80000000u, 63, 2}}, "Partition Start Address is invalid value."},
        {{{0, 9, 6}, {60, 63, 5}}, "Partition Length is invalid value."},
    };
    for (const Case& c : cases) {
        SchemeHarness h(LinSetup(c.parts));
        EXPECT_FALSE(h.Initialize()) << c.message;
        ASSERT_TRUE(h.Result().error) << c.message;
        EXPECT_EQ(h.Result().error->code, 553u);
        EXPECT_EQ(h.Result().error->message, c.message);
        h.Finish();
    }
}

TEST(NfcLinBbtTest, RefusedHostMemory) {
    SchemeSetup s = LinSetup({{0, 9, 6}, {40, 59, 2}});
    // A run without failures counts the allocations up to the end of Initialize; the loop then
    // repeats the start once for each, with that one failing.
    SchemeHarness probe(s);
    ASSERT_TRUE(probe.Initialize());
    const u64 requests = probe.host().Memory().MallocCalls();
    probe.Finish();
    for (u64 n = 1; n <= requests; ++n) {
        SchemeSetup f = s;
        f.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(f);
        // A start that succeeds despite the failed allocation is accepted; one that is refused
        // must report code 553.
        if (!h.Initialize()) {
            ASSERT_TRUE(h.Result().error) << n;
            EXPECT_EQ(h.Result().error->code, 553u) << n;
        }
        h.Finish();
    }
}

// More bad blocks than the engine lists: the acceptance check fails the socket before the
// scheme sees it; the others keep their tables.
TEST(NfcLinBbtTest, TooManyBadBlocksFailTheSocket) {
    SchemeSetup s = LinSetup({{0, 19, 6}, {40, 59, 2}});
    SchemeDevices d;
    d.present = 0x3;
    // Nine bad blocks against the limit of 8. The partition still has 11 good blocks for its six
    // image blocks, so the count alone fails the socket.
    d.badBlocks[0] = {8, 9, 10, 11, 12, 13, 14, 15, 16};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    EXPECT_TRUE(Has(r.eventLog, "To many bad blocks on Skt4, need:10 blocks"));
    EXPECT_FALSE(r.sockets[0].active);
    ASSERT_FALSE(r.misCompares.empty());
    EXPECT_EQ(r.misCompares[0].socketMask, 0x1);
    const bbtest::SchemePage* p = r.sockets[1].Page(40, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Whole(), TablePage({}));
}

// The engine's translation of a block outside every partition ends the step with 40.
TEST(NfcLinBbtTest, UnmappedBlockIsError40) {
    SchemeDevices d;
    d.present = 0x1;
    // Blocks 10 to 39 and 60 to 63 belong to no partition. Run reaches the translation step that
    // rejects them, while RunProgram completes with the same gaps in the tests above.
    const SchemeRunResult r = SchemeHarness::Run(LinSetup({{0, 9, 6}, {40, 59, 2}}), d);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 40u);
    EXPECT_EQ(r.errorStep, "Translate");
}

} // namespace
