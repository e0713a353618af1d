// The MPF table schemes ("MPF MECC" and the i.MX35 chunk-layout scheme) on the scheme
// bench: the partition frame (checks, selection, the table block and its refusals, the
// descriptor, the power-up lines), the table pages each socket receives (entries,
// template, codes, x16 byte order), the read-back at the next power-up, and the 4-byte
// chunk code against a reference written from its definition.
#include "module/partition/PartitionFixtures.h"
#include "support/NfcImxImage.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

using nfcimx::kImx35;
using nfcimx::kMecc;
using nfcimx::MpfSetup;

using parttest::Part;

using nfcimx::Small;

using bbtest::Has;

// The 4-byte chunk code from its definition: parities over the bit numbers n = 8i + j
// with bit k clear (E) and set (O), k = 0..11; stored ~O high, ~O low, ~E high, ~E low.
Bytes ReferenceMecc(const u8* d) {
    // Put shortly, o is the XOR of the numbers of all set bits, and e equals o for an even count
    // of them and its 12-bit complement for an odd one. Bit 0 alone gives o = 0 and e = FFF,
    // stored as FF FF F0 00. The top four bits of both high bytes stay 1, since k ends at 11.
    u32 e = 0, o = 0;
    for (u32 i = 0; i < 512; ++i)
        for (u32 j = 0; j < 8; ++j) {
            if (!((d[i] >> j) & 1u))
                continue;
            const u32 n = 8 * i + j;
            for (u32 k = 0; k < 12; ++k) {
                if ((n >> k) & 1u)
                    o ^= 1u << k;
                else
                    e ^= 1u << k;
            }
        }
    return {u8(~(o >> 8)), u8(~o), u8(~(e >> 8)), u8(~e)};
}

// Each 2048 blocks fill the 512 main bytes of a chunk, and the added 16 skips the chunk's spare
// bytes. Block 2050 goes to 512 + 16 = byte 528, bits 4 and 5. Without the skip its entry would
// overwrite the template.
void SetEntry(Bytes& page, u32 b) {
    page[b / 4 + 16 * (b / 2048)] &= u8(~(3u << (2 * (b % 4))));
}

// Bytes 7 to 15 are the nine parity bytes of a page without bad blocks in the i.MX schemes. MECC
// overwrites only bytes 7 to 10 with its shorter code, so the last five stay on its pages as they
// are here.
const u8 kMainTemplate[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                              0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const u8 kMirrorTemplate[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// A socket's MECC table page: template, entries, optional x16 swap, the two chunk codes.
Bytes MeccPage(const std::vector<u32>& bad, bool mainPage, u32 pageBytes = 2176, bool x16 = false) {
    // The page must reach at least byte 1050, the last byte of the second code, which is why
    // 528-byte pages are refused for this scheme. Both codes are written whether or not chunk 1
    // holds entries.
    Bytes page(pageBytes, 0xFF);
    std::memcpy(page.data() + 512, mainPage ? kMainTemplate : kMirrorTemplate, 16);
    for (u32 b : bad)
        SetEntry(page, b);
    // The template is swapped along with the entries. Its byte 7 moves to 518 and stays on the
    // page, while its byte 11 moves to 522 and is then overwritten by the code, so swapping after
    // the codes would give a different page.
    if (x16)
        for (u32 k = 0; k + 1 < pageBytes; k += 2)
            std::swap(page[k], page[k + 1]);
    const Bytes c0 = ReferenceMecc(page.data()), c1 = ReferenceMecc(page.data() + 528);
    std::copy(c0.begin(), c0.end(), page.begin() + 519);
    std::copy(c1.begin(), c1.end(), page.begin() + 1047);
    return page;
}

// A socket's i.MX35 table page: template, entries, the parity of every chunk in the page.
Bytes Imx35Page(const std::vector<u32>& bad, bool mainPage, u32 pageBytes = 2176) {
    // Only seven template bytes are copied, because the parity fills the other nine. It comes from
    // NfcChunkParity itself, so this page checks placement and coverage; the parity values are
    // tied to fixed bytes where a test compares them with the template.
    Bytes page(pageBytes, 0xFF);
    std::memcpy(page.data() + 512, mainPage ? kMainTemplate : kMirrorTemplate, 7);
    for (u32 b : bad)
        SetEntry(page, b);
    // A 2176-byte page has four whole chunks, 2112 bytes, and its last 64 bytes stay FF. The page
    // size test lets a 528-byte page get just one parity.
    for (u32 c = 0; (c + 1) * 528 <= pageBytes && c < 4; ++c)
        NfcChunkParity(page.data() + 528 * c, page.data() + 528 * c + 519, true);
    return page;
}

// ---- The 4-byte chunk code ----

TEST(MeccCodeTest, KnownAnswersAndReference) {
    struct Case {
        Bytes head;
        u8 fill;
        Bytes code;
    };
    // In 61 62 63 ten bits are set: 0, 5, 6, 9, 13, 14, 16, 17, 21 and 22. Their XOR is 0x00B, and
    // as the count is even both halves are equal, which gives FF F4 twice.
    const Case cases[] = {
        {{}, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{}, 0x00, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x01}, 0x00, {0xFF, 0xFF, 0xF0, 0x00}},
        {{0x61, 0x62, 0x63}, 0x00, {0xFF, 0xF4, 0xFF, 0xF4}},
    };
    for (const Case& c : cases) {
        Bytes chunk(512, c.fill);
        std::copy(c.head.begin(), c.head.end(), chunk.begin());
        u8 code[4];
        ComputeECC_V1(chunk.data(), code, 0);
        EXPECT_EQ(Bytes(code, code + 4), c.code);
    }
    std::mt19937 rng(234);
    for (int round = 0; round < 20; ++round) {
        Bytes page(1100);
        for (u8& b : page)
            b = u8(rng());
        // The second chunk starts at 528, not 512, because each chunk is followed by its 16 spare
        // bytes; this is how the scheme walks the table page.
        for (int offset : {0, 528}) {
            u8 table[4], serial[4];
            ComputeECC_V1(page.data(), table, offset);
            ComputeECC_V1(page.data(), serial, offset, CODE_FORM_BIT_SERIAL);
            EXPECT_EQ(Bytes(table, table + 4), ReferenceMecc(page.data() + offset));
            EXPECT_EQ(Bytes(serial, serial + 4), Bytes(table, table + 4));
        }
    }
}

// ---- The partition frame ----

TEST(MpfFrameTest, BbtEnabledOneSelectsOnlyThePartitionsData) {
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {10, 19, 8}}, 1);
    SchemeDevices d;
    // Blocks 3 and 4 are two of the ten in partition 0, so its eight data blocks just fit: logical
    // 3 moves to 5 and the rest follow up to 9. Block 12 costs partition 1 one of its two spares.
    d.badBlocks[0] = {3, 4, 12};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7, 10-17");
    EXPECT_EQ(r.sockets[0].placement[3], 5u);
    EXPECT_EQ(r.sockets[0].placement[10], 10u);
    EXPECT_EQ(r.sockets[0].placement[12], 13u);
    EXPECT_EQ(r.sockets[0].placement[63], 63u); // nothing reserved for a table
    EXPECT_EQ(r.sockets[0].placement[40], 40u); // outside every partition: itself
    // The last two blocks are not selected: no table page generated.
    EXPECT_EQ(r.sockets[0].AnyPage(63, 0), nullptr);
    EXPECT_TRUE(Has(r.eventLog, "Skt P StartB EndB Size BB"));
    EXPECT_TRUE(Has(r.eventLog, "  4 0    0    9    8    2"));
    EXPECT_TRUE(Has(r.eventLog, "SKT:4, Blocks mapped 12 --> 13"));
}

// A table partition of Length 2: its top two blocks on themselves; the table block is the
// top good block, and when that is the partition's other image block the socket fails.
TEST(MpfFrameTest, TableBlockAndTheCollisionWithTheMirror) {
    for (u32 id : {kMecc, kImx35}) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeSetup s = MpfSetup(id, {{0, 9, 8}, {56, 63, 2}});
        SchemeDevices d;
        // With 63 bad on socket index 1, the highest good block is 62, which the partition's
        // second image block already occupies there.
        d.badBlocks[1] = {63};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        // The pre-programmed table block leaves the image pass's selection.
        EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7, 62");
        EXPECT_EQ(r.sockets[0].placement[63], 63u);
        EXPECT_EQ(r.sockets[0].placement[62], 62u);
        // Block 63 is written ahead of the image pass and only once, so it counts here and is
        // missing from the selection above. The mirror in 62 goes out with the image.
        EXPECT_EQ(r.numPreProg, 1);
        const bbtest::SchemePage* p = r.sockets[0].AnyPage(63, 0);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->preProgrammed);
        EXPECT_TRUE(Has(r.eventLog, "PreProgram (BB-table) Block # 63 "));
        // The mapping line appears only for a table block that moved: socket index 0 keeps 63 and
        // gets none, index 1 would go to 62 and gets one.
        EXPECT_FALSE(Has(r.eventLog, "Mapped socket: 4  BB/PP-table blocks to: 63 "));
        EXPECT_TRUE(Has(r.eventLog, "Mapped socket: 3  BB/PP-table blocks to: 62 "));
        EXPECT_TRUE(Has(r.eventLog, "Too many bad (1) blocks in partition 1 on DUT3"));
        EXPECT_FALSE(r.sockets[1].active);
        ASSERT_EQ(r.misCompares.size(), 1u);
        // The mask has one bit per socket index, so 0x2 is the socket the log calls DUT3.
        EXPECT_EQ(r.misCompares[0].socketMask, 0x2);
        EXPECT_EQ(r.misCompares[0].address, 1u);
        EXPECT_EQ(r.misCompares[0].value, 0x4444);
        EXPECT_TRUE(r.sockets[1].writesToBadBlocks.empty());
    }
}

// The table block on the top block, the partition's other image block (and 234's mirror
// page) on itself but listed bad on a socket, by its mark or by the socket's table read
// back: that socket fails as for the collision, nothing is written to the bad block.
TEST(MpfFrameTest, ImageBlockOnItselfListedBadFailsTheSocket) {
    struct Case {
        const char* name;
        u32 id;
        bool fromTable;
    };
    for (const Case& c : {Case{"234 mark", kMecc, false}, Case{"220 mark", kImx35, false},
                          Case{"234 table read back", kMecc, true}}) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = MpfSetup(c.id, {{0, 9, 8}, {56, 63, 2}});
        SchemeDevices d;
        // Here the bad list comes from the tables on the devices and not from marks. All four
        // sockets get a table, since a fresh device among programmed ones would fail as mixed and
        // hide the case under test.
        if (c.fromTable) {
            s.values["bad block detection"] = 1;
            for (unsigned k = 0; k < 4; ++k)
                d.pages[k][{63, 0}] = MeccPage(k == 1 ? std::vector<u32>{11, 62} : std::vector<u32>{}, true);
        } else {
            d.badBlocks[1] = {62};
        }
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        // The streamed part runs only on failure, that is when findings has an entry, so front()
        // is not called on an empty list.
        EXPECT_TRUE(r.findings.empty()) << r.findings.front();
        EXPECT_TRUE(Has(r.eventLog, "Too many bad (1) blocks in partition 1 on DUT3"));
        EXPECT_FALSE(r.sockets[1].active);
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x2);
        EXPECT_EQ(r.misCompares[0].value, 0x4444);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_TRUE(r.sockets[k].writesToBadBlocks.empty()) << k;
        // Proves that the failure stays with the one socket: on index 0 block 62 is still
        // programmed with the partition's data.
        EXPECT_NE(r.sockets[0].AnyPage(62, 1), nullptr);
    }
}

TEST(MpfFrameTest, TableBlockMovesDownAndStaysInItsPartition) {
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {60, 63, 0}});
    SchemeDevices d;
    // The top one, two and four blocks of the partition are bad in turn, so the table should land
    // in 63, 62 and 61 and have no place on the last socket.
    d.badBlocks = {std::vector<u32>{}, {63}, {62, 63}, {60, 61, 62, 63}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    // Length 0: only the table logical block besides the data.
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7");
    const u32 at[3] = {63, 62, 61};
    for (unsigned k = 0; k < 3; ++k) {
        // AnyPage is asked for the logical block, 63 on each socket; where the page really went is
        // read from physBlk.
        const bbtest::SchemePage* p = r.sockets[k].AnyPage(63, 0);
        ASSERT_TRUE(p) << k;
        EXPECT_EQ(p->physBlk, at[k]);
        EXPECT_EQ(p->Whole(), MeccPage(d.badBlocks[k], true)) << k;
    }
    EXPECT_TRUE(Has(r.eventLog, "Mapped socket: 2  BB/PP-table blocks to: 61 "));
    // Every block of the table partition bad: the socket fails there.
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (4) blocks in partition 1 on DUT1"));
    EXPECT_FALSE(r.sockets[3].active);
    EXPECT_EQ(r.sockets[3].AnyPage(63, 0), nullptr);
}

TEST(MpfFrameTest, OneBlockTablePartitionFailsEverySocket) {
    SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {63, 63, 0}});
    SchemeDevices d;
    // Only two devices are present, yet four reports are expected: the layout is refused for each
    // socket position, filled or not. A single block cannot take both a table and its mirror, so
    // this happens with no bad block at all.
    d.present = 0x3;
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (0) blocks in partition 1 on DUT4"));
    ASSERT_EQ(r.misCompares.size(), 4u);
    for (const auto& m : r.misCompares)
        EXPECT_EQ(m.value, 0x4444);
}

TEST(MpfFrameTest, ShortPartitionFailsTheSocket) {
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {56, 63, 2}});
    SchemeDevices d;
    // Ten blocks less three bad leave seven for a Length of 8. A data partition that falls short
    // has its own message, different from the "Too many bad" of the table partition.
    d.badBlocks[0] = {1, 2, 3};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_TRUE(Has(r.eventLog, "Not enough blocks in partition 0 on DUT4 \n"));
    EXPECT_FALSE(r.sockets[0].active);
}

TEST(MpfFrameTest, RefusedSettings) {
    // The extra settings are laid over those of MpfSetup. dropBbtEnabled removes a value instead,
    // the only way to test a missing parameter.
    struct Case {
        u32 id;
        std::vector<Part> parts;
        std::map<std::string, u32> extra;
        SchemeGeometry g;
        bool dropBbtEnabled;
        const char* message;
    };
    SchemeGeometry small512 = Small();
    small512.mainWords = 512;
    small512.spareWords = 16;
    // Each layout breaks one rule by the least amount: Length 11 in ten blocks, or block 9 shared
    // by two partitions. 4101 blocks exceed the 2 * 2048 = 4096 entries of the two coded chunks; a
    // device of exactly 4096 is accepted in a test further down.
    const Case cases[] = {
        {kMecc, {{0, 9, 8}}, {}, Small(), true, "Missing parameter: BBT Enabled"},
        {kMecc, {}, {}, Small(), false, "No partition is used."},
        {kImx35, {}, {}, Small(), false, "No partition is used."},
        {kMecc, {{0, 9, 8}, {60, 65, 0}}, {}, Small(), false, "Partition End Address exceeds device size."},
        {kMecc, {{9, 0, 8}}, {}, Small(), false, "Partition Start address exceeds end address."},
        {kImx35, {{0, 9, 11}}, {}, Small(), false, "Partition length exceeds partition size."},
        {kMecc, {{0, 9, 8}, {9, 20, 2}}, {}, Small(), false, "Partition overlap."},
        // Partition 2 after an unused partition 1.
        {kMecc, {{0xFFFFFFFF, 0xFFFFFFFF, 0}, {10, 63, 2}}, {}, Small(), false, "Partition overlap."},
        {kImx35,
         {{0, 9, 8}, {60, 63, 0}},
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         Small(),
         false,
         "Invalid setting for \"Bad Block Marker Offset\""},
        {kMecc, {{0, 9, 8}, {60, 63, 0}}, {}, small512, false, "Page size is too small for the table page."},
        {kMecc,
         {{0, 9, 8}, {4000, 4100, 0}},
         {},
         Small(4101),
         false,
         "Device has more blocks than the table page holds."},
    };
    for (const Case& c : cases) {
        SchemeSetup s = MpfSetup(c.id, c.parts, 0, c.g);
        if (c.dropBbtEnabled)
            s.values.erase("BBT Enabled");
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

TEST(MpfFrameTest, RefusedHostMemory) {
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {60, 63, 0}});
    SchemeHarness probe(s);
    ASSERT_TRUE(probe.Initialize());
    // The probe only learns how many requests a successful Initialize makes, so the loop below
    // keeps pace when the scheme allocates more or fewer buffers.
    const u64 requests = probe.host().Memory().MallocCalls();
    probe.Finish();
    // Each of the scheme's requests of Initialize refused in turn (page buffers, byte map,
    // maps, the descriptor): always 553, never a crash or a silent success.
    u32 refused = 0;
    for (u64 n = 1; n <= requests; ++n) {
        SchemeSetup f = s;
        // The counter is captured by value, as the hook is stored in the setup and called later by
        // the harness.
        f.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(f);
        // Failures with another message are not counted, since requests that do not belong to the
        // scheme may fail in their own way.
        if (!h.Initialize() && h.Result().error && h.Result().error->message == "Malloc is not successful.") {
            EXPECT_EQ(h.Result().error->code, 553u);
            ++refused;
        }
        h.Finish();
    }
    // A lower bound keeps the test from passing when no refusal reaches the scheme at all.
    EXPECT_GE(refused, 10u);
}

TEST(MpfFrameTest, MarkDescriptor) {
    struct Case {
        u32 mainWords, spareWords;
        u32 marked;
    };
    // The second pair is the small page, where the scheme marks offset 5 where it marks offset 0
    // on the large one. The configured offset 9 is marked in addition, not in place of it.
    for (const Case& c : {Case{2048, 128, 0}, Case{512, 16, 5}}) {
        SchemeGeometry g = Small();
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {60, 63, 0}}, 0, g);
        s.values["Special BB Mark Valid"] = 1;
        s.values["Bad Block Marker Offset"] = 9;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        const u16* codes = h.Scheme()->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        // Entries 0 to 62 are the offsets, with 3 at a marked one and 0 elsewhere. Entry 63 holds
        // 15 instead, so it cannot serve as a marker offset, and RefusedSettings expects 63 to be
        // turned down.
        for (u32 k = 0; k < 63; ++k)
            EXPECT_EQ(codes[k], (k == c.marked || k == 9) ? 3 : 0) << k;
        EXPECT_EQ(codes[63], 15);
        h.Finish();
    }
}

// ---- MPF MECC pages and read-back ----

TEST(MeccTest, TablePagesOfEachSocket) {
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {56, 63, 2}});
    s.values["Debug Messages in Eventlog"] = 2;
    SchemeDevices d;
    // Block 57 is inside the table partition but below its top two blocks, and 40 and 41 are
    // outside both partitions. They move no table page, yet must be entered in the tables.
    d.badBlocks = {std::vector<u32>{}, {5}, {40, 41}, {2, 57}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        const bbtest::SchemePage* m = r.sockets[k].AnyPage(63, 0);
        const bbtest::SchemePage* mi = r.sockets[k].AnyPage(62, 0);
        ASSERT_TRUE(m && mi);
        // The main page comes from the separate pass and the mirror from the image pass, and both
        // have to hold the same entries and codes.
        EXPECT_EQ(m->Whole(), MeccPage(d.badBlocks[k], true));
        EXPECT_EQ(mi->Whole(), MeccPage(d.badBlocks[k], false));
        // The other pages of the table blocks from the image.
        const bbtest::SchemePage* p1 = r.sockets[k].AnyPage(63, 1);
        ASSERT_TRUE(p1);
        EXPECT_EQ(p1->Whole(), bbtest::ImagePage(s.image, s.geometry, 63, 1));
    }
    // A clean socket: only the signature, version and the template's tail; codes all ones.
    Bytes clean(2176, 0xFF);
    // This page is put together by hand, not by MeccPage, so a mistake shared by the helper and
    // the scheme would still show. Bytes 517 to 522 stay FF: two are FF in the template and four
    // are the code of an erased chunk.
    const u8 head[5] = {0x42, 0x62, 0x74, 0x30, 0x01}, tail[5] = {0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    std::copy(head, head + 5, clean.begin() + 512);
    std::copy(tail, tail + 5, clean.begin() + 523);
    EXPECT_EQ(r.sockets[0].AnyPage(63, 0)->Whole(), clean);
    // The build date and time in the line are those of the scheme's own source file, which may be
    // compiled at another moment than this test. The fallback therefore compares only the text
    // before and after them.
    EXPECT_TRUE(Has(r.eventLog, "BBMgr_MPF_MECC was built on " __DATE__ " " __TIME__ "    Bbt-P?:0 dbg:2") ||
                std::any_of(r.eventLog.begin(), r.eventLog.end(), [](const std::string& l) {
                    return l.rfind("BBMgr_MPF_MECC was built on ", 0) == 0 &&
                           l.find("    Bbt-P?:0 dbg:2") != std::string::npos;
                }));
    EXPECT_TRUE(Has(r.eventLog, "PageDataGet Blk:63 P:0 S:2176 BBT-enabled? 0"));
    // Block 41 is entry 1 of byte 41 / 4 = 10, printed as a. Block 40 has already turned that byte
    // into fc, so clearing two more bits gives f0.
    EXPECT_TRUE(Has(r.eventLog, "Dut: 2 Tbl:1: Adding B.Blk#   41 loc:   a dat:f0  1"));
    EXPECT_TRUE(Has(r.eventLog, "ecc-SanityChk FF FF FF FF F5 D9 62 B7 EB"));
    EXPECT_TRUE(Has(r.eventLog, "Added BB-TABLE in image.bin 63 0 42 62"));
}

TEST(MeccTest, EntriesBeyondBlock2047InChunkOne) {
    SchemeGeometry g = Small(4096);
    g.pagesPerBlock = 2;
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {4090, 4095, 0}}, 0, g);
    // An image of 12 blocks is enough, because the data occupies blocks 0 to 7 and the compared
    // table page is generated.
    s.image = bbtest::PatternImage(g, 12);
    SchemeDevices d;
    d.present = 0x1;
    d.badBlocks[0] = {2050};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    const bbtest::SchemePage* m = r.sockets[0].AnyPage(4095, 0);
    ASSERT_TRUE(m);
    const Bytes page = m->Whole();
    EXPECT_EQ(page[528], 0xCF); // bits 4 and 5
    EXPECT_EQ(page, MeccPage({2050}, true));
}

TEST(MeccTest, X16PageSwappedBeforeTheCodes) {
    SchemeGeometry g = Small();
    g.mainWords = 1024;
    // 1024 + 64 words of two bytes make 2176 bytes, the size given to MeccPage below.
    g.spareWords = 64;
    g.widthBits = 16;
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {60, 63, 0}}, 0, g);
    SchemeDevices d;
    d.present = 0x1;
    d.badBlocks[0] = {4};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    const bbtest::SchemePage* p = r.sockets[0].AnyPage(63, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Whole(), MeccPage({4}, true, 2176, true));
}

// The pages of a first job are what the next power-up reads; a fresh socket fails as
// mixed; the table's own bad entry selects the last block from level 1 on.
TEST(MeccTest, NextPowerUpReadsTheTables) {
    // Both levels must produce the same bad lists; only the two log lines depend on the level.
    for (u32 level : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {56, 63, 2}});
        s.values["bad block detection"] = 1;
        s.values["Debug Messages in Eventlog"] = level;
        SchemeDevices d;
        d.present = 0x7;
        d.pages[0][{63, 0}] = MeccPage({3, 63 - 2}, true); // 61 bad
        // The table on socket index 1 marks the block it lies in. That entry is left out of the
        // list, which is why only 7 is expected, while block 61 on index 0 is a plain entry and
        // stays.
        d.pages[1][{62, 0}] = MeccPage({7, 62}, true);     // a table in 62 with its own entry
        // A mirror pattern in the top block counts as no table, so this socket looks fresh beside
        // two programmed ones and is switched off.
        d.pages[2][{63, 0}] = MeccPage({9}, false);        // the mirror is never accepted
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        // Reading the tables is part of the power-up, so the test needs no translation or
        // programming.
        ASSERT_TRUE(h.PowerUp(d));
        const SchemeRunResult& r = h.Result();
        EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{3, 61}));
        EXPECT_EQ(r.sockets[1].listed, (std::vector<u32>{7}));
        EXPECT_EQ(Has(r.eventLog, "BB-Signature found in device: 4  block: 63  index: 3"), level != 0);
        EXPECT_EQ(Has(r.eventLog, "BBmark found: s:3 b:62 i:2, Enabling Erase & Program for BBTABLE block."),
                  level != 0);
        EXPECT_TRUE(Has(r.eventLog, "Fresh and Reprogram devices are mixed 3"));
        EXPECT_FALSE(r.sockets[2].active);
        h.Finish();
    }
}

// A socket accepted at one power-up holds a fresh device at the next: it fails as mixed.
TEST(MeccTest, FreshDeviceAtASecondPowerUpFailsAsMixed) {
    SchemeSetup s = MpfSetup(kMecc, {{0, 9, 8}, {56, 63, 2}});
    s.values["bad block detection"] = 1;
    SchemeDevices withTables;
    withTables.present = 0x3;
    withTables.pages[0][{63, 0}] = MeccPage({5}, true);
    withTables.pages[1][{63, 0}] = MeccPage({7}, true);
    // One harness serves both power-ups, so what the scheme kept from the first is still there at
    // the second. Two separate runs would not reach this case.
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(withTables));
    ASSERT_TRUE(h.PowerDown());
    SchemeDevices fresh = withTables;
    // Socket index 0 keeps its table, because the failure needs one programmed device beside the
    // erased one.
    fresh.pages[1][{63, 0}] = Bytes(2176, 0xFF);
    ASSERT_TRUE(h.PowerUp(fresh));
    EXPECT_FALSE(h.Result().sockets[1].active);
    EXPECT_TRUE(Has(h.Result().eventLog, "Fresh and Reprogram devices are mixed 3"));
    h.Finish();
}

// ---- The i.MX35 chunk-layout scheme ----

TEST(Imx35Test, FourChunkParitiesAndLevelAtLeastOne) {
    SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {56, 63, 2}});
    s.values["Debug Messages in Eventlog"] = 0;
    SchemeDevices d;
    d.badBlocks = {std::vector<u32>{}, {5}, {40, 41}, {2, 57}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        const bbtest::SchemePage* m = r.sockets[k].AnyPage(63, 0);
        const bbtest::SchemePage* mi = r.sockets[k].AnyPage(62, 0);
        ASSERT_TRUE(m && mi);
        EXPECT_EQ(m->Whole(), Imx35Page(d.badBlocks[k], true));
        EXPECT_EQ(mi->Whole(), Imx35Page(d.badBlocks[k], false));
    }
    // Chunks 1-3 of a small device: the parity of an erased chunk.
    Bytes erased(528, 0xFF);
    u8 parity[9];
    NfcChunkParity(erased.data(), parity, true);
    const Bytes page = r.sockets[0].AnyPage(63, 0)->Whole();
    for (u32 c = 1; c < 4; ++c)
        EXPECT_EQ(Bytes(page.begin() + 528 * c + 519, page.begin() + 528 * c + 528),
                  Bytes(parity, parity + 9));
    // The chunk-0 parity of a clean main page is the template's.
    EXPECT_EQ(Bytes(page.begin() + 519, page.begin() + 528), Bytes(kMainTemplate + 7, kMainTemplate + 16));
    // Level 0 is read as 1.
    EXPECT_TRUE(std::any_of(r.eventLog.begin(), r.eventLog.end(), [](const std::string& l) {
        return l.rfind("BBMgr_GMPF_NFC_BBT_ECC was built on ", 0) == 0 &&
               l.find("    Bbt-P?:0 dbg:1") != std::string::npos;
    }));
    EXPECT_TRUE(Has(r.eventLog, "ecc-SanityChk blk:63  C8 7C A1 AC F5 D9 62 B7 EB"));
    EXPECT_TRUE(Has(r.eventLog, "ecc-tbl0Check blk:63  C8 7C A1 AC F5 D9 62 B7 EB"));
    EXPECT_TRUE(Has(r.eventLog, "Added BB-TABLE in image.bin 63 0 42 62"));
    EXPECT_TRUE(Has(r.eventLog, "SKT:3, Blocks mapped 5 --> 6"));
    EXPECT_TRUE(Has(r.eventLog, "SKT:1, Blocks mapped 57 --> Not used"));
}

TEST(Imx35Test, BbtEnabledOneTakesTheTableBlocksFromTheImage) {
    SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {56, 63, 2}}, 1);
    SchemeDevices d;
    d.present = 0x1;
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    // With 1 the partition is treated as plain data, so its two blocks count from its start, 56
    // and 57, and not from its top.
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7, 56-57");
    for (u32 blk : {62u, 63u}) {
        const bbtest::SchemePage* p = r.sockets[0].AnyPage(blk, 0);
        // The two top blocks are not selected, so a page may be absent; if one is there, it must
        // be the image's and not a generated table.
        if (p) {
            EXPECT_EQ(p->Whole(), bbtest::ImagePage(s.image, s.geometry, blk, 0)) << blk;
        }
    }
    const bbtest::SchemePage* p = r.sockets[0].AnyPage(57, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Whole(), bbtest::ImagePage(s.image, s.geometry, 57, 0));
    // Any value other than 0 reads as 1.
    s.values["BBT Enabled"] = 7;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    EXPECT_EQ(bbtest::Ranges(h.Result().programSelection), "0-7, 56-57");
    h.Finish();
}

TEST(Imx35Test, X16SwapOnlyWhenTheImageIsNotLowByteFirst) {
    for (bool lowFirst : {false, true}) {
        SCOPED_TRACE(testing::Message() << "low byte first " << lowFirst);
        SchemeGeometry g = Small();
        g.mainWords = 1024;
        g.spareWords = 64;
        g.widthBits = 16;
        SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {60, 63, 0}}, 0, g);
        // Host option 8 carries the byte order of the image. The hook sets it through
        // configureHost, so it is in place when the scheme reads it.
        s.configureHost = [lowFirst](sim::Host& host) { host.SetOption(8, lowFirst); };
        SchemeDevices d;
        d.present = 0x1;
        d.badBlocks[0] = {4};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        const bbtest::SchemePage* p = r.sockets[0].AnyPage(63, 0);
        ASSERT_TRUE(p);
        Bytes want = Imx35Page({4}, true);
        // The swap runs over the finished page, parity bytes included. This is the reverse of the
        // MECC scheme, which swaps first and stores its codes unswapped.
        if (!lowFirst)
            for (u32 k = 0; k + 1 < want.size(); k += 2)
                std::swap(want[k], want[k + 1]);
        EXPECT_EQ(p->Whole(), want);
    }
}

TEST(Imx35Test, OwnEntryLineNamesTheOffset) {
    SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {56, 63, 2}});
    s.values["bad block detection"] = 1;
    SchemeDevices d;
    d.present = 0x1;
    // Block 63 has its entry in byte 63 / 4 = 15 at position 63 % 4 = 3, which the log line prints
    // as ofst:f and i:3.
    d.pages[0][{63, 0}] = Imx35Page({6, 63}, true);
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(d));
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{6}));
    EXPECT_TRUE(
        Has(r.eventLog, "BBmark found: s:4 b:63 i:3 ofst:f, Disabling Erase & Program for BBTABLE block."));
    // The opposite of the MECC scheme, whose log line says that erase and program are enabled in
    // the same situation: here a table block that marks itself leaves the selection.
    EXPECT_FALSE(r.eraseSelection[63]);
    EXPECT_TRUE(Has(r.eventLog, "BB-Signature found in device: 4  block: 63  index: 3"));
    h.Finish();
}

// The own-entry rule works on the host's selection, which every socket shares: one socket's
// table marking its own block takes the table block out for all four, so no socket gets
// its table written (fuzz regression fuzz_readback/220-own-entry-deselects-the-table-block).
TEST(Imx35Test, OneSocketsOwnEntryDeselectsTheTableBlockForEverySocket) {
    SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {56, 63, 2}});
    s.values["bad block detection"] = 1;
    // The two runs differ only in the entry for 63 on socket index 0, so the change on the other
    // three sockets can have no other cause.
    for (const bool ownEntry : {false, true}) {
        SCOPED_TRACE(ownEntry ? "socket 0 marks its table block" : "no table marks its block");
        SchemeDevices d;
        for (unsigned k = 0; k < 4; ++k)
            d.pages[k][{63, 0}] =
                Imx35Page(k == 0 && ownEntry ? std::vector<u32>{6, 63} : std::vector<u32>{6}, true);
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        EXPECT_EQ(r.eraseSelection[63], !ownEntry);
        for (unsigned k = 0; k < 4; ++k) {
            EXPECT_EQ(r.sockets[k].listed, (std::vector<u32>{6})) << k;
            // The second argument of the comparison holds for the four sockets alike, while the
            // line below shows that their data is still written.
            EXPECT_EQ(r.sockets[k].AnyPage(63, 0) != nullptr, !ownEntry) << k;
            EXPECT_NE(r.sockets[k].AnyPage(0, 0), nullptr) << k;
        }
    }
}

// An erased chunk's parity is all ones, so only entries past block 2047 show that the
// chunks after the first are coded: a device of 8192 blocks has entries in chunks 1-3.
TEST(Imx35Test, EntriesInTheLaterChunksAreCoded) {
    // The three bad blocks fall in one later chunk each: 2050 in byte 528, 4100 in 1025 + 32 =
    // 1057 and 6150 in 1537 + 48 = 1585, where the chunks start at 528, 1056 and 1584.
    SchemeGeometry g = Small(8192);
    g.pagesPerBlock = 2;
    g.maxBad = 8;
    SchemeSetup s = MpfSetup(kImx35, {{0, 9, 8}, {8186, 8191, 0}}, 0, g);
    s.image = bbtest::PatternImage(g, 12);
    SchemeDevices d;
    d.present = 0x1;
    d.badBlocks[0] = {2050, 4100, 6150};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    const bbtest::SchemePage* m = r.sockets[0].AnyPage(8191, 0);
    ASSERT_TRUE(m);
    const Bytes page = m->Whole();
    EXPECT_EQ(page, Imx35Page({2050, 4100, 6150}, true));
    const Bytes ones(9, 0xFF);
    // Checked apart from the page comparison above, because that one would also pass if
    // NfcChunkParity returned all ones for such chunks.
    for (u32 c = 1; c < 4; ++c)
        EXPECT_NE(Bytes(page.begin() + 528 * c + 519, page.begin() + 528 * c + 528), ones) << "chunk " << c;
}

// ---- The i.MX25 chunk-layout scheme ----

using nfcimx::kImx25;

// Page size and width are left at the defaults of SchemeGeometry. Imx25Page builds 2176 bytes, so
// a change of those defaults would break the comparisons below.
SchemeGeometry DeviceLike(u32 blocks = 2048) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 2;
    return g;
}

// A socket's i.MX25 table page: template, entries, chunk-0 parity, chunk 1's when the
// table reaches past 512 bytes.
Bytes Imx25Page(const std::vector<u32>& bad, bool mainPage, u32 blocks) {
    // Other than in the i.MX35 page, NfcChunkParity gets false as its last argument and chunks 2
    // and 3 are left without parity.
    Bytes page(2176, 0xFF);
    std::memcpy(page.data() + 512, mainPage ? kMainTemplate : kMirrorTemplate, 7);
    for (u32 b : bad)
        SetEntry(page, b);
    NfcChunkParity(page.data(), page.data() + 519, false);
    // The division drops the remainder: 2049 to 2051 blocks give 512 and leave chunk 1 uncoded,
    // 2052 give 513 and add its parity.
    if (blocks / 4 > 512)
        NfcChunkParity(page.data() + 528, page.data() + 528 + 519, false);
    return page;
}

TEST(Imx25Test, FourTableBlocksOnTheHighestGoodBlocks) {
    SchemeGeometry g = DeviceLike();
    SchemeSetup s = MpfSetup(kImx25, {{0, 9, 8}, {2040, 2047, 2}}, 0, g);
    // This scheme also runs without the setting, while the MECC scheme refuses to start when it is
    // missing.
    s.values.erase("BBT Enabled");
    s.image = bbtest::PatternImage(g, g.blocks);
    SchemeDevices d;
    // The table partition has eight blocks and needs four. Socket index 2 has five bad ones and
    // keeps three, so it is the one that fails; index 1 can lose one and index 3 two.
    d.badBlocks = {std::vector<u32>{}, {2047}, {2043, 2044, 2045, 2046, 2047}, {5, 2046, 2047}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-7, 2044-2047");
    EXPECT_EQ(r.numPreProg, 0);
    // Rows are socket indexes, columns the logical blocks 2047 down to 2044. The third row is a
    // placeholder, as the loop skips that socket.
    const u32 at[4][4] = {{2047, 2046, 2045, 2044}, {2046, 2045, 2044, 2043}, {}, {2045, 2044, 2043, 2042}};
    for (unsigned k : {0u, 1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        EXPECT_TRUE(r.sockets[k].active);
        for (u32 n = 0; n < 4; ++n)
            EXPECT_EQ(r.sockets[k].placement[2047 - n], at[k][n]) << n;
        const bbtest::SchemePage* m = r.sockets[k].AnyPage(2047, 0);
        const bbtest::SchemePage* mi = r.sockets[k].AnyPage(2046, 0);
        ASSERT_TRUE(m && mi);
        EXPECT_FALSE(m->preProgrammed);
        EXPECT_EQ(m->Whole(), Imx25Page(d.badBlocks[k], true, 2048));
        EXPECT_EQ(mi->Whole(), Imx25Page(d.badBlocks[k], false, 2048));
        const bbtest::SchemePage* m1 = r.sockets[k].AnyPage(2047, 1);
        ASSERT_TRUE(m1);
        // The rest of a main table block is left erased here, whereas the MECC scheme fills it
        // from the image.
        EXPECT_EQ(m1->Whole(), Bytes(2176, 0xFF));
        // Four blocks are reserved but only the top two carry table pages; the lower two take
        // their data from the image, wherever they were moved to.
        for (u32 blk : {2044u, 2045u}) {
            const bbtest::SchemePage* p = r.sockets[k].AnyPage(blk, 0);
            ASSERT_TRUE(p) << blk;
            EXPECT_EQ(p->Whole(), bbtest::ImagePage(s.image, g, blk, 0)) << blk;
        }
    }
    // A clean socket's pages carry the known parities.
    const Bytes clean = r.sockets[0].AnyPage(2047, 0)->Whole();
    // Compared with literal bytes, so these two checks do not depend on NfcChunkParity being right
    // in Imx25Page.
    EXPECT_EQ(Bytes(clean.begin() + 512, clean.begin() + 528), Bytes(kMainTemplate, kMainTemplate + 16));
    const Bytes mirror = r.sockets[0].AnyPage(2046, 0)->Whole();
    EXPECT_EQ(Bytes(mirror.begin() + 512, mirror.begin() + 528),
              Bytes(kMirrorTemplate, kMirrorTemplate + 16));
    // 2043-2047 bad: every table block draws a report.
    EXPECT_FALSE(r.sockets[2].active);
    u32 reports = 0;
    for (const auto& m : r.misCompares)
        if (m.socketMask == 0x4) {
            // The address carries the number of bad blocks in the partition, the same 5 that the
            // log line gives.
            EXPECT_EQ(m.address, 5u);
            EXPECT_EQ(m.value, 0x4444);
            ++reports;
        }
    EXPECT_EQ(reports, 4u);
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (5) blocks in part 1 on DUT2"));
    EXPECT_TRUE(Has(r.debugLines, "Mapped socket: 3  BB/PP-table 2047 blocks to: 2046 \n") ||
                std::any_of(r.debugLines.begin(), r.debugLines.end(), [](const std::string& l) {
                    return l.find("Mapped socket: 3  BB/PP-table 2047 blocks to: 2046 ") != std::string::npos;
                }));
}

// What the first job wrote is what the next power-up reads; the mirror is never taken; a
// fresh socket fails at 0x4242.
TEST(Imx25Test, NextPowerUpReadsTheMainTables) {
    SchemeGeometry g = DeviceLike();
    SchemeSetup s = MpfSetup(kImx25, {{0, 9, 8}, {2040, 2047, 2}}, 0, g);
    s.image = bbtest::PatternImage(g, g.blocks);
    SchemeDevices first;
    first.badBlocks = {std::vector<u32>{3}, {2047}, {7}, {9}};
    std::array<std::map<std::pair<u32, u32>, Bytes>, 4> pages;
    {
        // The first harness is closed at the end of this block, so the second job starts from the
        // copied device pages alone.
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(first));
        ASSERT_TRUE(h.Translate());
        ASSERT_TRUE(h.Program());
        // DevicePage reads by physical block, and that is also the key of SchemeDevices::pages.
        // Socket index 1 had its main table moved to 2046, so its copy lies under that number.
        for (unsigned k = 0; k < 4; ++k)
            for (u32 b = 2044; b < 2048; ++b)
                pages[k][{b, 0}] = h.DevicePage(k, b, 0);
        h.PowerDown();
        h.Finish();
    }
    s.values["bad block detection"] = 1;
    SchemeDevices next;
    next.pages = pages;
    next.pages[2].clear(); // fresh
    // Removing the page in 2047 leaves this device with the mirror in 2046, the same block where
    // index 1 has a main table. Only the pattern tells the two apart.
    next.pages[3].erase({2047, 0});
    next.badBlocks[2] = {11};
    const SchemeRunResult r = SchemeHarness::Run(s, next);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{3}));
    // Its table lies in 2046 (2047 is bad): the main page is found one block down.
    EXPECT_EQ(r.sockets[1].listed, (std::vector<u32>{2047}));
    EXPECT_FALSE(r.sockets[2].active);
    // Socket index 3 has only its mirror left: not a table.
    EXPECT_FALSE(r.sockets[3].active);
    // Index 2 without any page and index 3 with just a mirror are reported in the same way, which
    // makes two.
    u32 mixed = 0;
    for (const auto& m : r.misCompares)
        if (m.address == 0x4242)
            ++mixed;
    EXPECT_EQ(mixed, 2u);
}

TEST(Imx25Test, ThreeBlockTablePartitionFailsEverySocket) {
    SchemeGeometry g = Small();
    // Three good blocks are one short of the four this scheme reserves, so the sockets fail
    // although no block is bad.
    SchemeSetup s = MpfSetup(kImx25, {{0, 9, 8}, {61, 63, 0}}, 0, g);
    SchemeDevices d;
    d.present = 0x3;
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_TRUE(Has(r.eventLog, "Too many bad (0) blocks in part 1 on DUT4"));
    EXPECT_FALSE(r.sockets[0].active);
    EXPECT_FALSE(r.sockets[1].active);
}

TEST(Imx25Test, ChunkOneParityFrom2052Blocks) {
    for (u32 blocks : {2049u, 2052u}) {
        SCOPED_TRACE(testing::Message() << blocks << " blocks");
        SchemeGeometry g = DeviceLike(blocks);
        SchemeSetup s = MpfSetup(kImx25, {{0, 9, 8}, {blocks - 8, blocks - 1, 2}}, 0, g);
        s.image = bbtest::PatternImage(g, g.blocks);
        SchemeDevices d;
        d.present = 0x1;
        // Block 2048 is the first entry of chunk 1, so that chunk differs from an erased one in
        // both runs and a missing parity cannot be confused with that of an empty chunk.
        d.badBlocks[0] = {2048};
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        // The logical block is the last one of the device. On the 2049-block device that is 2048,
        // the bad block itself, so the page is found under this number but lies lower.
        const bbtest::SchemePage* m = r.sockets[0].AnyPage(blocks - 1, 0);
        ASSERT_TRUE(m);
        const Bytes page = m->Whole();
        EXPECT_EQ(page[528], 0xFC); // block 2048
        EXPECT_EQ(page, Imx25Page({2048}, true, blocks));
        const bool chunk1 = blocks == 2052;
        EXPECT_EQ(Bytes(page.begin() + 1047, page.begin() + 1056) == Bytes(9, 0xFF), !chunk1);
    }
}

TEST(Imx25Test, RefusedSettingsAndDescriptor) {
    struct Case {
        std::vector<Part> parts;
        std::map<std::string, u32> extra;
        const char* message;
    };
    // Partition {50, 62} stops one block before the end of the 64-block device. The marker offset
    // 63 is refused here with only that value set, whereas the i.MX35 case also sets "Special BB
    // Mark Valid".
    const Case cases[] = {
        {{{0, 9, 8}, {50, 62, 0}}, {}, "Table partition must end at the last block."},
        {{{0, 9, 11}, {56, 63, 0}}, {}, "Partition length exceeds part size."},
        {{}, {}, "No partition is used."},
        {{{0, 9, 8}, {56, 63, 0}},
         {{"Bad Block Marker Offset", 63}},
         "Invalid setting for \"Bad Block Marker Offset\""},
    };
    for (const Case& c : cases) {
        SchemeSetup s = MpfSetup(kImx25, c.parts);
        for (const auto& [k, v] : c.extra)
            s.values[k] = v;
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize()) << c.message;
        ASSERT_TRUE(h.Result().error) << c.message;
        EXPECT_EQ(h.Result().error->code, 553u);
        EXPECT_EQ(h.Result().error->message, c.message);
        h.Finish();
    }
    SchemeGeometry g = Small();
    g.mainWords = 512;
    g.spareWords = 16;
    g.blocks = 64;
    SchemeSetup s = MpfSetup(kImx25, {{0, 9, 8}, {56, 63, 0}}, 0, g);
    SchemeHarness h(s);
    // 528-byte pages hold one chunk: refused as too small for the two-chunk table.
    EXPECT_FALSE(h.Initialize());
    h.Finish();
    SchemeSetup s2 = MpfSetup(kImx25, {{0, 9, 8}, {56, 63, 0}});
    s2.values["Bad Block Marker Offset"] = 7;
    SchemeHarness h2(s2);
    ASSERT_TRUE(h2.Initialize());
    const u16* codes = h2.Scheme()->GetSpecialBBmark();
    // Offset 0 is marked besides the configured 7, as on the large page of the i.MX35 scheme, and
    // the list ends the same way with 15 in entry 63.
    for (u32 k = 0; k < 63; ++k)
        EXPECT_EQ(codes[k], (k == 0 || k == 7) ? 3 : 0) << k;
    EXPECT_EQ(codes[63], 15);
    h2.Finish();
}

} // namespace
