// The i.MX NFC main-area table schemes on the scheme bench: the table pages each socket
// receives (entries, signature, codes, x16 swap, template), where they land, the read-back
// at the next power-up (mixed devices, the mirror, the own-entry rule, entry values), the
// partition checks and refusals, and the slot copy the table schemes share.
#include "module/BBTestSupport.h"
#include "module/partition/PartitionFixtures.h"
#include "support/NfcImxImage.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/CodeSets.h"
#include "badblock/ctrltable/NfcTablePages.h"
#include "badblock/shared/TableSlotCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

using nfcimx::kImx;
using nfcimx::kImx27;
using nfcimx::NfcSetup;
using nfcimx::Small;
using parttest::Part;

using bbtest::Has;

// The main-area table bytes 0..T-1 the writer must produce for these bad blocks.
Bytes Entries(u32 t, const std::vector<u32>& bad) {
    Bytes e(t, 0xFF);
    for (u32 b : bad)
        e[b / 4] &= u8(~(3u << (2 * (b % 4))));
    return e;
}

// A socket's table page on an x8 device: entries, signature, codes over the rest.
Bytes TablePage(const Bytes& rest, const std::vector<u32>& bad, const char* sig, u32 t = 512) {
    Bytes page = rest;
    const Bytes e = Entries(t, bad);
    std::copy(e.begin(), e.end(), page.begin());
    std::memcpy(page.data() + t, sig, 4);
    page[t + 4] = 0x01;
    page[t + 5] = 0xFF;
    const u32 c512 = make_ecc_512byte(page.data()), c3 = make_ecc_3byte(page.data() + t);
    page[t + 6] = u8(c512);
    page[t + 7] = u8(c512 >> 8);
    page[t + 8] = u8(c512 >> 16);
    page[t + 9] = u8(c3);
    page[t + 10] = u8(c3 >> 8);
    return page;
}

// ---- Scheme 270: the reserve ----

// Each socket's main table in its highest good reserve block, the mirror in the next; a
// socket with three of the four bad fails with their count and 0x5555; pages 1-3 of the
// table blocks never programmed; the pages hold each socket's own bad blocks.
TEST(NfcImx27Test, TablesInTheTwoHighestGoodReserveBlocks) {
    SchemeSetup s = NfcSetup(kImx27, {{0, 9, 8}, {10, 19, 8}});
    SchemeDevices d;
    d.badBlocks = {std::vector<u32>{}, {63, 5}, {61, 62, 63}, {12, 62}};
    for (auto& b : d.badBlocks)
        std::sort(b.begin(), b.end());
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7, 10-17, 62-63");
    const u32 mainAt[4] = {63, 62, 60, 63}, mirrorAt[4] = {62, 61, 62, 61};
    for (unsigned k : {0u, 1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        EXPECT_EQ(r.sockets[k].placement[63], mainAt[k]);
        EXPECT_EQ(r.sockets[k].placement[62], mirrorAt[k]);
        const bbtest::SchemePage* m = r.sockets[k].AnyPage(63, 0);
        const bbtest::SchemePage* mi = r.sockets[k].AnyPage(62, 0);
        ASSERT_TRUE(m && mi);
        EXPECT_TRUE(m->preProgrammed);
        EXPECT_EQ(m->physBlk, mainAt[k]);
        EXPECT_EQ(mi->physBlk, mirrorAt[k]);
        const Bytes erased(2176, 0xFF);
        EXPECT_EQ(m->Whole(), TablePage(erased, d.badBlocks[k], "Bbt0"));
        EXPECT_EQ(mi->Whole(), TablePage(erased, d.badBlocks[k], "1tbB"));
        for (u32 page = 1; page < 4; ++page) {
            EXPECT_EQ(r.sockets[k].AnyPage(63, page), nullptr);
            EXPECT_EQ(r.sockets[k].AnyPage(62, page), nullptr);
        }
    }
    EXPECT_TRUE(Has(r.eventLog, "SKT:4 BBT[0] mapped 63 --> 63, BBT[1] mapped 62 --> 62\n"));
    EXPECT_TRUE(Has(r.eventLog, "SKT:3 BBT[0] mapped 63 --> 62, BBT[1] mapped 62 --> 61\n"));
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (3) blocks in BBTs reserved blocks on DUT2"));
    EXPECT_FALSE(r.sockets[2].active);
    EXPECT_EQ(r.sockets[2].placement[63], 60u);
    EXPECT_EQ(r.sockets[2].placement[62], 62u); // the mirror entry keeps the identity
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x4);
    EXPECT_EQ(r.misCompares[0].address, 3u);
    EXPECT_EQ(r.misCompares[0].value, 0x5555);
    // The "Bbt" signature's own code: AA 01.
    const bbtest::SchemePage* m0 = r.sockets[0].AnyPage(63, 0);
    ASSERT_TRUE(m0);
    EXPECT_EQ(m0->main[521], 0xAA);
    EXPECT_EQ(m0->main[522], 0x01);
}

// The pages of a first job are what the next power-up reads: every socket receives its
// table's bad blocks (no factory marks needed), a fresh socket fails as mixed at 0x4242,
// and a socket whose main table is spoiled is served by its mirror.
TEST(NfcImx27Test, NextPowerUpReadsTheTables) {
    SchemeSetup s = NfcSetup(kImx27, {{0, 9, 8}, {10, 19, 8}});
    SchemeDevices first;
    first.badBlocks = {std::vector<u32>{3}, {5, 63}, {7}, {9}};
    std::array<std::map<std::pair<u32, u32>, Bytes>, 4> pages;
    {
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(first));
        ASSERT_TRUE(h.Translate());
        ASSERT_TRUE(h.Erase());
        ASSERT_TRUE(h.Program());
        for (unsigned k = 0; k < 4; ++k)
            for (u32 b = 60; b < 64; ++b)
                pages[k][{b, 0}] = h.DevicePage(k, b, 0);
        h.PowerDown();
        h.Finish();
    }
    s.values["bad block detection"] = 1;
    SchemeDevices next;
    next.pages = pages;
    next.pages[1].erase({63, 0});      // the bad block: socket index 1's main table is in 62
    next.pages[1][{62, 0}][512] = 'X'; // main spoiled: the mirror in 61 serves
    next.pages[2].clear();             // a fresh device
    next.badBlocks[2] = {11};
    const SchemeRunResult r = SchemeHarness::Run(s, next);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{3}));
    EXPECT_EQ(r.sockets[1].listed, (std::vector<u32>{5, 63}));
    EXPECT_EQ(r.sockets[3].listed, (std::vector<u32>{9}));
    EXPECT_TRUE(Has(r.eventLog, "Fresh and Reprogram devices are mixed 3"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x4);
    EXPECT_EQ(r.misCompares[0].address, 0x4242u);
    EXPECT_EQ(r.misCompares[0].value, 1);
}

// Only 00 is bad; a byte's pairs from bit 0 up are blocks 4t .. 4t + 3.
TEST(NfcImx27Test, EntryValuesReadBack) {
    SchemeSetup s = NfcSetup(kImx27, {{0, 9, 8}});
    s.values["bad block detection"] = 1;
    Bytes page = TablePage(Bytes(2176, 0xFF), {}, "Bbt0");
    page[2] = 0x3C; // blocks 8 and 11
    page[3] = 0x55; // none
    page[4] = 0xAA; // none
    page[5] = 0xFF; // none
    SchemeDevices d;
    d.present = 0x1;
    d.pages[0][{63, 0}] = page;
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{8, 11}));
}

// The block being read marked bad in its own table: by debug level nothing, the last block
// out of erase and program, or in.
TEST(NfcImx27Test, OwnEntryRuleByLevel) {
    for (u32 id : {kImx27, kImx}) {
        for (u32 level : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "scheme " << id << " level " << level);
            SchemeSetup s = id == kImx ? NfcSetup(id, {{0, 9, 8}, {60, 63, 0}}) : NfcSetup(id, {{0, 9, 8}});
            s.values["bad block detection"] = 1;
            s.values["Debug Messages in Eventlog"] = level;
            SchemeDevices d;
            d.present = 0x1;
            d.pages[0][{63, 0}] = TablePage(Bytes(2176, 0xFF), {6, 63}, "Bbt0");
            SchemeHarness h(s);
            ASSERT_TRUE(h.Initialize());
            ASSERT_TRUE(h.PowerUp(d));
            const SchemeRunResult& r = h.Result();
            EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{6}));
            const bool lineDis =
                Has(r.eventLog, "BBmark found: s:4 b:63 i:3, Disabling Erase & Program for BBTABLE block.");
            const bool lineEn =
                Has(r.eventLog, "BBmark found: s:4 b:63 i:3, Enabling Erase & Program for BBTABLE block.");
            EXPECT_EQ(lineDis, level == 1);
            EXPECT_EQ(lineEn, level == 2);
            EXPECT_EQ(r.eraseSelection[63], level != 1);
            h.Finish();
        }
    }
}

TEST(NfcImx27Test, ReserveMustStayOutOfThePartitions) {
    for (const auto& [end, refused] : std::vector<std::pair<u32, bool>>{{2043, false}, {2044, true}}) {
        SchemeSetup s = NfcSetup(kImx27, {{0, 9, 8}, {100, end, 4}}, Small(2048));
        SchemeHarness h(s);
        EXPECT_EQ(h.Initialize(), !refused) << end;
        if (refused) {
            ASSERT_TRUE(h.Result().error);
            EXPECT_EQ(h.Result().error->code, 553u);
            EXPECT_EQ(h.Result().error->message, "There are no enough blocks for BBTs.");
        }
        h.Finish();
    }
}

// ---- Scheme 173: the table partition and the template ----

TEST(NfcImxTest, TablePageOverTheTemplateInTheTopGoodBlock) {
    SchemeSetup s = NfcSetup(kImx, {{0, 9, 8}, {60, 63, 0}});
    SchemeDevices d;
    d.badBlocks = {std::vector<u32>{}, {63}, {62, 63}, {60, 61, 62, 63}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    // The table block is selected though the table partition has no data; its
    // pre-programming takes it out of the image pass.
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7");
    EXPECT_EQ(r.numPreProg, 1);
    EXPECT_TRUE(r.sockets[0].AnyPage(63, 0)->preProgrammed);
    const Bytes tmpl = bbtest::ImagePage(s.image, s.geometry, 63, 0);
    const u32 at[3] = {63, 62, 61};
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        const bbtest::SchemePage* p = r.sockets[k].AnyPage(63, 0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->physBlk, at[k]);
        EXPECT_EQ(p->Whole(), TablePage(tmpl, d.badBlocks[k], "Bbt0"));
        // The other pages of the table block from the image.
        const bbtest::SchemePage* p1 = r.sockets[k].AnyPage(63, 1);
        ASSERT_TRUE(p1);
        EXPECT_EQ(p1->Whole(), bbtest::ImagePage(s.image, s.geometry, 63, 1));
    }
    EXPECT_TRUE(Has(r.eventLog, "Mapped socket: 3  BB/PP-table blocks to: 62 "));
    EXPECT_TRUE(Has(r.eventLog, "Mapped socket: 2  BB/PP-table blocks to: 61 "));
    // All of the table partition bad: the socket fails there, nothing placed below it.
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (4) blocks in partition 1 on DUT1"));
    EXPECT_FALSE(r.sockets[3].active);
    EXPECT_EQ(r.sockets[3].AnyPage(63, 0), nullptr);
}

TEST(NfcImxTest, TableBlockOnAnImageBlockOfItsPartitionFails) {
    // Blocks 60-61 carry image data at their own numbers; with 62 and 63 bad the top good
    // block would be 61.
    SchemeSetup s = NfcSetup(kImx, {{0, 9, 8}, {60, 63, 2}});
    SchemeDevices d;
    d.badBlocks[1] = {62, 63};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (2) blocks in partition 1 on DUT3"));
    ASSERT_FALSE(r.misCompares.empty());
    EXPECT_EQ(r.misCompares.back().value, 0x4444);
    EXPECT_EQ(r.sockets[0].placement[63], 63u);
}

// The table partition's image blocks stay on themselves: one listed bad on a socket, by its
// mark or by the socket's table read back, fails that socket as the collision does, and
// nothing is written to the bad block. Block 62, just above the image blocks, is no fault:
// the table stays on 63. A partition already reported short is not reported again.
TEST(NfcImxTest, ImageBlockOnItselfListedBadFailsTheSocket) {
    struct Case {
        std::vector<u32> bad;
        bool fromTable;
        std::vector<u16> values; // the socket's failure reports
    } cases[] = {
        {{60}, false, {0x4444}}, {{61}, false, {0x4444}}, {{60}, true, {0x4444}},
        {{61}, true, {0x4444}},  {{62}, false, {}},       {{60, 61, 62}, false, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bad " << testing::PrintToString(c.bad)
                                        << (c.fromTable ? " from the table" : " by their marks"));
        SchemeSetup s = NfcSetup(kImx, {{0, 9, 8}, {60, 63, 2}});
        SchemeDevices d;
        if (c.fromTable) {
            s.values["bad block detection"] = 1;
            const Bytes tmpl = bbtest::ImagePage(s.image, s.geometry, 63, 0);
            std::vector<u32> listed = {11};
            listed.insert(listed.end(), c.bad.begin(), c.bad.end());
            for (unsigned k = 0; k < 4; ++k)
                d.pages[k][{63, 0}] = TablePage(tmpl, k == 1 ? listed : std::vector<u32>{}, "Bbt0");
        } else {
            d.badBlocks[1] = c.bad;
        }
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        EXPECT_TRUE(r.findings.empty()) << r.findings.front();
        ASSERT_EQ(r.misCompares.size(), c.values.size());
        for (std::size_t m = 0; m < c.values.size(); ++m) {
            EXPECT_EQ(r.misCompares[m].socketMask, 0x2);
            EXPECT_EQ(r.misCompares[m].value, c.values[m]);
        }
        EXPECT_EQ(r.sockets[1].active, c.values.empty());
        if (!c.values.empty() && c.values[0] == 0x4444) {
            EXPECT_TRUE(Has(r.eventLog, "Too many bad (1) blocks in partition 1 on DUT3"));
            EXPECT_EQ(r.misCompares[0].address, 1u);
        }
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_TRUE(r.sockets[k].writesToBadBlocks.empty()) << k;
        const bbtest::SchemePage* own = r.sockets[0].Page(c.bad[0], 0);
        if (c.bad[0] < 62) {
            ASSERT_TRUE(own);
            EXPECT_EQ(own->physBlk, c.bad[0]);
        }
        if (c.values.empty()) {
            ASSERT_TRUE(r.sockets[1].AnyPage(63, 0));
            EXPECT_EQ(r.sockets[1].AnyPage(63, 0)->physBlk, 63u);
        }
    }
}

TEST(NfcImxTest, OneBlockTablePartitionFailsEverySocket) {
    SchemeSetup s = NfcSetup(kImx, {{0, 9, 8}, {63, 63, 0}});
    SchemeDevices d;
    d.present = 0x3;
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (0) blocks in partition 1 on DUT4"));
    // Every socket index, present or not, as the mapping goes over all four.
    ASSERT_EQ(r.misCompares.size(), 4u);
    for (const auto& m : r.misCompares) {
        EXPECT_EQ(m.address, 0u);
        EXPECT_EQ(m.value, 0x4444);
    }
}

TEST(NfcImxTest, TemplateRequired) {
    for (const char* start : {"Bbt1\x01\xFF", "Bbt0\x02\xFF"}) {
        SchemeSetup s = NfcSetup(kImx, {{0, 9, 8}, {60, 63, 0}});
        std::memcpy(s.image.data() + 63 * s.geometry.BlockBytes(), start, 6);
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 552u);
        EXPECT_EQ(r.error->message, "Bbt0 Signature not found in image.bin");
        EXPECT_TRUE(Has(r.eventLog, "BB-TABLE not found in image.bin - 0"));
    }
}

// A socket accepted at one power-up holds a fresh device at the next: it fails as mixed
// and is not left with a table of no bad blocks.
TEST(NfcImxTest, FreshDeviceAtASecondPowerUpFailsAsMixed) {
    SchemeSetup s = NfcSetup(kImx, {{0, 9, 8}, {60, 63, 0}});
    s.values["bad block detection"] = 1;
    const Bytes tmpl = bbtest::ImagePage(s.image, s.geometry, 63, 0);
    SchemeDevices withTables;
    withTables.present = 0x3;
    withTables.pages[0][{63, 0}] = TablePage(tmpl, {5}, "Bbt0");
    withTables.pages[1][{63, 0}] = TablePage(tmpl, {7}, "Bbt0");
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(withTables));
    EXPECT_EQ(h.Result().sockets[1].listed, (std::vector<u32>{7}));
    ASSERT_TRUE(h.PowerDown());
    SchemeDevices fresh = withTables;
    fresh.pages[1][{63, 0}] = Bytes(2176, 0xFF);
    fresh.badBlocks[1] = {9};
    ASSERT_TRUE(h.PowerUp(fresh));
    const SchemeRunResult& r = h.Result();
    EXPECT_TRUE(Has(r.eventLog, "Fresh and Reprogram devices are mixed 3"));
    EXPECT_FALSE(r.sockets[1].active);
    h.Finish();
}

// On a x16 device the page is swapped in 16-bit pairs before the codes go in.
TEST(NfcImxTest, X16PageSwappedBeforeTheCodes) {
    SchemeGeometry g = Small();
    g.mainWords = 1024;
    g.spareWords = 64;
    g.widthBits = 16;
    SchemeSetup s = NfcSetup(kImx27, {{0, 9, 8}}, g);
    SchemeDevices d;
    d.present = 0x1;
    d.badBlocks[0] = {4};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    const bbtest::SchemePage* p = r.sockets[0].AnyPage(63, 0);
    ASSERT_TRUE(p);
    Bytes want(2176, 0xFF);
    const u32 t = 256;
    want[1] = 0xFC;                          // block 4 in byte 1, swapped to byte 0 ...
    std::swap(want[0], want[1]);             // ... of the pair
    std::memcpy(want.data() + t, "bB0t", 4); // "Bbt0" swapped
    want[t + 4] = 0xFF;
    want[t + 5] = 0x01;
    const u32 c512 = make_ecc_512byte(want.data()), c3 = make_ecc_3byte(want.data() + t);
    want[t + 6] = u8(c512);
    want[t + 7] = u8(c512 >> 8);
    want[t + 8] = u8(c512 >> 16);
    want[t + 9] = u8(c3);
    want[t + 10] = u8(c3 >> 8);
    EXPECT_EQ(p->Whole(), want);
}

TEST(NfcImxTest, PartitionTablesRefused) {
    struct Case {
        u32 id;
        std::vector<Part> parts;
        std::map<std::string, u32> extra;
        const char* message;
    };
    const Case cases[] = {
        {kImx, {{0, 9, 8}, {60, 65, 0}}, {}, "Partition End Address exceeds device size."},
        {kImx, {{9, 0, 8}}, {}, "Partition Start address exceeds end address."},
        {kImx, {{0, 9, 8}, {9, 20, 2}}, {}, "Partition overlap."},
        {kImx27, {}, {}, "No partition is used."},
        // An unused partition's End of all ones lies above every later Start.
        {kImx, {{0, 9, 8}, {0xFFFFFFFF, 0xFFFFFFFF, 3}, {60, 63, 0}}, {}, "Partition overlap."},
        {kImx,
         {{0, 9, 8}, {60, 63, 0}},
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         "Invalid setting for \"Bad Block Marker Offset\""},
    };
    for (const Case& c : cases) {
        SchemeSetup s = NfcSetup(c.id, c.parts);
        for (const auto& [k, v] : c.extra)
            s.values[k] = v;
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize()) << c.message;
        ASSERT_TRUE(h.Result().error) << c.message;
        EXPECT_EQ(h.Result().error->code, 553u);
        EXPECT_EQ(h.Result().error->message, c.message);
        h.Finish();
    }
}

// The descriptor: 64 codes, the end code last; on x8 with 2048-byte pages code 3 at
// entry 0 only.
TEST(NfcImxTest, MarkDescriptor) {
    SchemeSetup s = NfcSetup(kImx, {{0, 9, 8}, {60, 63, 0}});
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    const u16* codes = h.Scheme()->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes[0], 3);
    for (u32 k = 1; k < 63; ++k)
        EXPECT_EQ(codes[k], 0) << k;
    EXPECT_EQ(codes[63], 15);
    h.Finish();
}

TEST(NfcTableLayoutTest, ChunkLayoutPutsBlock2048InChunkOne) {
    EXPECT_EQ(NfcTablePages::TableBytePos(NFC_LAYOUT_CHUNKS, 511), 511u);
    EXPECT_EQ(NfcTablePages::TableBytePos(NFC_LAYOUT_CHUNKS, 2048 / 4), 528u);
    EXPECT_EQ(NfcTablePages::TableBytePos(NFC_LAYOUT_MAIN_AREA, 512), 512u);
}

// ---- The shared slot copy ----

class TableSlotCopyTest : public bbtest::BBFixture {};

TEST_F(TableSlotCopyTest, WidthsAndRefusal) {
    bbtest::TestScheme* mgr = Make();
    const u16 slots[3] = {0x12AB, 0x34CD, 0x56EF};
    u8 out[6] = {};
    const ErrorSite site{77, "..\\Caller"};
    TableSlotCopy::Flexmemcpy(*mgr, out, slots, 3, 8, site);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xAB, 0xCD, 0xEF}));
    TableSlotCopy::Flexmemcpy(*mgr, out, slots, 3, 16, site);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF}));
    const auto report = bbtest::Report([&] { TableSlotCopy::Flexmemcpy(*mgr, out, slots, 3, 32, site); });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->code, 553u);
    EXPECT_EQ(report->line, 77);
    EXPECT_EQ(report->file, "..\\Caller");
    EXPECT_EQ(report->message, "Flexmemcpy Error\n");

    u8 buf[5] = {1, 2, 3, 4, 5};
    TableSlotCopy::SwapEndianBuff(buf, 5);
    EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{2, 1, 4, 3, 5}));
}

} // namespace
