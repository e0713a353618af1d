// "Samsung PocketMory Filesystem" (111) on the scheme bench: two-page blocks unless a case
// says otherwise, so layouts across the whole device stay cheap. Layout J (the nandhost
// job's): partitions 0-3/2, 4-7/1, 8-15/4, 16-23/4, 24-31/0, 32-47/0, 48-63/8. The images
// leave every bank's partition 6 erased, as a file-system image leaves its reserve.
// Records are read back from the context pages the sockets received; pages are checked
// against the test's own model of the page layout and its BCH code.
#include "ByteOrder.h"
#include "badblock/filesystem/BBMgr_SAM_PocketMory.h"
#include "platform/ose.h"
#include "support/PocketMoryModel.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using bbtest::Has;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

// The scheme id that PmSetup puts in uniqueId, which makes the harness build the PocketMory
// manager; the page-type test's downcast depends on it.
constexpr u32 kScheme = 111;
// The file name the scheme reports with its own errors. MemoryRefusals compares against it to tell
// this scheme's refusals from those raised elsewhere.
const char kFile[] = "..\\BBMgr_SAM_PocketMory";
// Each option field is a whole nibble, and a case switches a feature on by setting the full
// nibble.
constexpr u32 kTwoBanks = 0x0F000000, kTwoChips = 0xF0000000, kTwoPlanes = 0x000F0000;

// One partition in blocks relative to its bank. The end is inclusive, and the length counts the
// data blocks from start on, so {1900, 1999, 80} holds data in 1900 to 1979 and the rest is
// padding.
struct Part {
    u32 start, end, length;
};
using Layout = std::array<Part, 7>;
// One bank takes 64 logical blocks, 0 to 63. Partition 5 begins at 24, where the context page is
// found, and partition 6, blocks 32 to 47, is the reserve that replacements come from.
const Layout kJ = {{{0, 3, 2}, {4, 7, 1}, {8, 15, 4}, {16, 23, 4}, {24, 31, 0}, {32, 47, 0}, {48, 63, 8}}};

SchemeGeometry Geometry(u32 pages = 2, u32 mainWords = 2048, u32 spareWords = 128) {
    SchemeGeometry g;
    g.pagesPerBlock = pages;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    return g;
}

// Two chips and two banks multiply, so both options together give 4 banks and neither gives 1. The
// plane option does not change the count.
u32 Banks(u32 option) {
    return (option & kTwoChips ? 2 : 1) * (option & kTwoBanks ? 2 : 1);
}

// Builds the settings for one layout and an image that agrees with them. Both must come from the
// same layout and option, because the erased stretch of the image has to fall on the reserve of
// each bank.
SchemeSetup PmSetup(const Layout& l = kJ, u32 option = 0, u32 imageBlocks = 128,
                    SchemeGeometry g = Geometry()) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    // The setting names count partitions from 1 while the array counts from 0. The option word
    // goes on partition 1 only and the other six get 0.
    for (u32 n = 1; n <= 7; ++n) {
        const std::string base = "PocketMory " + std::to_string(n) + " ";
        s.values[base + "Start"] = l[n - 1].start;
        s.values[base + "End"] = l[n - 1].end;
        s.values[base + "Length"] = l[n - 1].length;
        s.values[base + "Option"] = n == 1 ? option : 0;
    }
    s.image = bbtest::PatternImage(g, imageBlocks);
    // Logical banks follow each other at a stride of the last partition's end plus 1. With layout
    // J and two banks, the erased blocks are 32 to 47 and 64 + 32 = 96 to 111. Blocks that do not
    // fit completely inside the image are skipped, so a 25-block image keeps its pattern
    // untouched.
    for (u32 b = 0; b < Banks(option); ++b)
        for (u64 x = u64(b) * (l[6].end + 1) + l[5].start; x <= u64(b) * (l[6].end + 1) + l[5].end; ++x)
            if ((x + 1) * g.BlockBytes() <= s.image.size())
                std::fill_n(s.image.begin() + std::ptrdiff_t(x * g.BlockBytes()), g.BlockBytes(), 0xFF);
    return s;
}

// The lists are indexed by socket and hold physical block numbers of the whole device, not numbers
// relative to a bank.
SchemeDevices Bad(std::array<std::vector<u32>, 4> bad) {
    SchemeDevices d;
    d.badBlocks = std::move(bad);
    return d;
}

// The record fields of a context page's main area.
struct Cxt {
    // The accessors use fixed little-endian offsets up to byte 2011, so they need a main area of
    // at least 2012 bytes. The test with 512-byte main areas compares whole pages with the model
    // instead.
    Bytes main;
    u32 Bank() const { return LoadLE32(&main[0]); }
    u16 First(u32 i) const { return LoadLE16(&main[4 + 2 * i]); }
    u32 SlotCode() const { return LoadLE32(&main[140]); }
    u16 Count() const { return LoadLE16(&main[144]); }
    u16 PlaneCount() const { return LoadLE16(&main[150]); }
    u16 List(u32 i) const { return LoadLE16(&main[152 + 2 * i]); }
    u8 Bitmap(u32 i) const { return main[1752 + i]; }
    Bytes Slots() const { return Bytes(main.begin() + 2008, main.begin() + 2012); }
};

// The job with every logical block translated, without the read-back.
SchemeRunResult RunJob(SchemeSetup setup, const SchemeDevices& devices) {
    // The steps run in this order and the first one that fails skips the rest, power-down
    // included. Finish still runs, so the caller gets the error and whatever was recorded up to
    // then.
    SchemeHarness h(std::move(setup));
    if (h.Initialize() && h.PowerUp(devices) && h.Translate() && h.Erase() && h.Program())
        h.PowerDown();
    return h.Finish();
}

// Page 0 of the given logical block as the socket received it. A missing page fails the
// expectation but still gives 2048 zero bytes, so the field reads that follow stay in range and
// the case can report its other findings.
Cxt Context(const SchemeRunResult& r, int s, u32 logBlk) {
    const bbtest::SchemePage* p = r.sockets[s].Page(logBlk, 0);
    EXPECT_NE(p, nullptr) << "socket " << s << " block " << logBlk;
    return Cxt{p ? p->main : Bytes(2048, 0)};
}

// ---- Placement, records and socket failures ------------------------------------------------

struct Case {
    const char* name;
    Layout layout;
    u32 option;
    u32 imageBlocks;
    std::array<std::vector<u32>, 4> bad;
    std::function<void(const SchemeRunResult&)> check;
};

// The case's name in test listings, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<Case>& Cases() {
    static const Layout kTocTen = {
        {{0, 9, 2}, {10, 13, 1}, {14, 21, 4}, {22, 29, 4}, {30, 37, 0}, {38, 53, 0}, {54, 69, 8}}};
    // Partition 4 is long but has only 4 data blocks, which pushes the context block to 1092 and
    // the reserve to 1100. High block numbers are thus reached with little data.
    static const Layout kLate7 = {{{0, 3, 2},
                                   {4, 7, 1},
                                   {8, 15, 4},
                                   {16, 1091, 4},
                                   {1092, 1099, 0},
                                   {1100, 1899, 0},
                                   {1900, 1999, 80}}};
    // Partition 4 holds data in 16 to 315, so bad block 300 is a data block that needs a
    // replacement.
    static const Layout kWide4 = {
        {{0, 3, 2}, {4, 7, 1}, {8, 15, 4}, {16, 400, 300}, {401, 408, 0}, {409, 1000, 0}, {1001, 1063, 8}}};
    // A bank spans 701 logical blocks here, and partition 7 has data in 48 to 647, which goes
    // beyond 512.
    static const Layout kLong7 = {
        {{0, 3, 2}, {4, 7, 1}, {8, 15, 4}, {16, 23, 4}, {24, 31, 0}, {32, 47, 0}, {48, 700, 600}}};
    // Partitions 4 and 7 with data to their last block, 7 to the bank's last block.
    static const Layout kFullOne = {
        {{0, 3, 2}, {4, 7, 1}, {8, 15, 4}, {16, 23, 8}, {24, 31, 0}, {32, 47, 0}, {48, 2047, 2000}}};
    // A bank of 1024 logical blocks is as long as its physical half of the device, so logical and
    // physical numbers agree until a block is replaced.
    static const Layout kFullTwo = {
        {{0, 3, 2}, {4, 7, 1}, {8, 15, 4}, {16, 23, 8}, {24, 31, 0}, {32, 47, 0}, {48, 1023, 976}}};
    static const std::vector<Case> cases = {
        {"TwoBanks",
         kJ,
         kTwoBanks,
         128,
         {{{17, 1041, 1074}, {1024}, {}, {}}},
         [](const SchemeRunResult& r) {
             const auto& p = r.sockets[0].placement;
             // Replacements are handed out per bank from the start of that bank's reserve. Bad 17
             // goes to 32; 1041 and 1074 are blocks 17 and 50 of bank 1, so they go to 1024 + 32 =
             // 1056 and 1024 + 33 = 1057.
             EXPECT_EQ(p[17], 32u);
             EXPECT_EQ(p[64], 1024u); // bank 1 from physical 1024 and logical 64
             EXPECT_EQ(p[64 + 4], 1028u);
             EXPECT_EQ(p[64 + 17], 1056u);
             EXPECT_EQ(p[64 + 50], 1057u);
             EXPECT_EQ(p[64 + 24], 1048u);
             const Cxt b0 = Context(r, 0, 24), b1 = Context(r, 0, 88);
             EXPECT_EQ(b0.Bank(), 0u);
             EXPECT_EQ(b0.Count(), 1u);
             // The position in the list names the reserve block and the value names the bad block
             // it replaces, relative to the bank. Entry 0 holding 17 sends block 17 to 32. An
             // unused entry reads 0, which is why the count is checked as well.
             EXPECT_EQ(b0.List(0), 17u);
             EXPECT_EQ(b0.List(1), 0u);
             EXPECT_EQ(b1.Bank(), 1u);
             EXPECT_EQ(b1.Count(), 2u);
             EXPECT_EQ(b1.List(0), 17u);
             EXPECT_EQ(b1.List(1), 50u);
             // Socket index 1 has only block 1024 bad, the first block of bank 1. That block has
             // no replacement, so the socket fails alone, with mask 0x02, while the job goes on
             // for the others.
             EXPECT_TRUE(Has(r.eventLog, "System block is bad, 1024 bad block in socket 3 \n"));
             ASSERT_EQ(r.misCompares.size(), 1u);
             EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
             EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
             // No bad slot: slot 0, code 3.
             const Cxt clean = Context(r, 2, 88);
             EXPECT_EQ(clean.SlotCode(), 3u);
             EXPECT_EQ(clean.Slots(), Bytes(4, 0));
         }},
        {"FourBanksTwoChips",
         kJ,
         kTwoChips | kTwoBanks,
         256,
         {{{1536 + 49}, {}, {}, {}}},
         [](const SchemeRunResult& r) {
             const auto& p = r.sockets[0].placement;
             // Four banks split the 2048 physical blocks into 512 each, while each bank takes 64
             // logical blocks. Bank 3 therefore starts at logical 192 and physical 1536, and only
             // its record counts the bad block.
             for (u32 b = 0; b < 4; ++b) {
                 SCOPED_TRACE(b);
                 EXPECT_EQ(p[64 * b], 512 * b);
                 EXPECT_EQ(p[64 * b + 24], 512 * b + 24);
                 const Cxt c = Context(r, 0, 64 * b + 24);
                 EXPECT_EQ(c.Bank(), b);
                 EXPECT_EQ(c.Count(), b == 3 ? 1u : 0u);
             }
             EXPECT_EQ(p[192 + 49], 1536u + 32);
             EXPECT_EQ(Context(r, 0, 216).List(0), 49u);
         }},
        // chipHalf 512: a bank-1 block at 512 or above is still found by its bank number.
        {"TwoChipsFindBlocksPastChipHalf",
         kLong7,
         kTwoChips,
         730,
         {{{1024 + 600}, {}, {}, {}}},
         [](const SchemeRunResult& r) {
             // Logical 701 + 600 = 1301 is block 600 of bank 1 and goes to the first reserve block
             // of that bank, 1024 + 32 = 1056. The record keeps the bank-relative 600, not 1624.
             EXPECT_EQ(r.sockets[0].placement[701 + 600], 1024u + 32);
             EXPECT_EQ(Context(r, 0, 701 + 24).List(0), 600u);
         }},
        {"TwoPlanes",
         kJ,
         kTwoPlanes,
         64,
         {{{17, 25, 26, 50}, {24}, {}, {}}},
         [](const SchemeRunResult& r) {
             const Cxt c = Context(r, 0, 24);
             for (u32 i = 0; i < 10; ++i)
                 EXPECT_EQ(c.First(i), 24 + i);
             EXPECT_EQ(c.First(10), 0xFFFF);
             // 25 is no slot block with two planes: 17, 26 and 50 counted, halved up.
             EXPECT_EQ(c.Count(), 3u);
             EXPECT_EQ(c.PlaneCount(), 2u);
             // Bad block 26 marks slot 1, the second byte. Slot 0 stays usable because block 24 is
             // good, so logical 24 is not moved.
             EXPECT_EQ(c.Slots(), (Bytes{0, 1, 0, 0}));
             EXPECT_EQ(r.sockets[0].placement[24], 24u);
             // Slot 0 bad: slot 1 from block 26 on, code 0.
             const Cxt d = Context(r, 1, 24);
             EXPECT_EQ(d.Slots(), (Bytes{1, 0, 0, 0}));
             EXPECT_EQ(d.SlotCode(), 0u);
             EXPECT_EQ(r.sockets[1].placement[24], 26u);
         }},
        {"PartitionSevenPadAndReserve",
         kLate7,
         0,
         1100,
         {{{1950}, {}, {}, {}}},
         [](const SchemeRunResult& r) {
             // Data ends at 1900 + 80 - 1 = 1979, and the 20 blocks after it are padding that must
             // not be programmed. Block 1091 is padding of partition 4, whereas 1092 is selected
             // although its partition has length 0, because it carries the context page.
             EXPECT_TRUE(r.programSelection[1979]);
             for (u32 b = 1980; b <= 1999; ++b)
                 EXPECT_FALSE(r.programSelection[b]) << b;
             EXPECT_TRUE(r.programSelection[1092]);
             EXPECT_FALSE(r.programSelection[1091]);
             EXPECT_EQ(r.sockets[0].placement[1950], 1100u);
             EXPECT_EQ(Context(r, 0, 1092).List(0), 1950u);
         }},
        {"FirstListEntryOnTheReserveStart",
         kWide4,
         0,
         410,
         {{{300}, {}, {}, {}}},
         [](const SchemeRunResult& r) {
             EXPECT_EQ(r.sockets[0].placement[300], 409u);
             EXPECT_EQ(Context(r, 0, 401).List(0), 300u);
         }},
        {"TocOnFirstGoodBlock",
         kTocTen,
         0,
         64,
         {{{10}, {10, 11, 12, 13}, {}, {}}},
         [](const SchemeRunResult& r) {
             // The TOC partition looks for a good block within its own range and does not draw on
             // the reserve: with 10 bad it uses 11. When all four of its blocks are bad, as on
             // socket index 1, the socket fails.
             EXPECT_EQ(r.sockets[0].placement[10], 11u);
             EXPECT_TRUE(Has(r.eventLog, "Not enough blocks in TOC on DUT3 \n"));
             ASSERT_EQ(r.misCompares.size(), 1u);
             EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
         }},
        {"PartitionThreePairs",
         kJ,
         0,
         64,
         {{{8, 12}, {10}, {}, {}}},
         [](const SchemeRunResult& r) {
             EXPECT_TRUE(Has(r.eventLog, "Not enough good block pairs on DUT4 \n"));
             ASSERT_EQ(r.misCompares.size(), 1u);
             EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
             // Blocks move two at a time. Only 10 is bad, but 11 moves with it, so logical 10 and
             // 11 land on 12 and 13 while the good pair 8 and 9 stays.
             const auto& p = r.sockets[1].placement;
             EXPECT_EQ(p[8], 8u);
             EXPECT_EQ(p[9], 9u);
             EXPECT_EQ(p[10], 12u);
             EXPECT_EQ(p[11], 13u);
         }},
        // 17's entry names reserve block 32, itself bad: the socket fails, 17 stays.
        {"ReserveBlockBad",
         kJ,
         0,
         64,
         {{{17, 32}, {}, {}, {}}},
         [](const SchemeRunResult& r) {
             EXPECT_TRUE(Has(r.eventLog, "Not enough blocks in VFS reserved area on DUT4 \n"));
             ASSERT_EQ(r.misCompares.size(), 1u);
             EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
             EXPECT_EQ(r.sockets[0].placement[17], 17u);
         }},
        {"DataToThePartitionsEndOneBank",
         kFullOne,
         0,
         64,
         {{{23, 2047}, {22}, {}, {}}},
         [](const SchemeRunResult& r) {
             // Partition ends are inclusive, so the last data blocks 23 and 2047 must be replaced
             // like any other. They take 32 and 33 in rising order of the bad blocks.
             const auto& p = r.sockets[0].placement;
             EXPECT_EQ(p[23], 32u);
             EXPECT_EQ(p[2047], 33u);
             EXPECT_EQ(p[24], 24u); // the next partition's first block stays
             EXPECT_EQ(r.sockets[1].placement[22], 32u);
             EXPECT_THAT(r.misCompares, IsEmpty());
         }},
        {"DataToThePartitionsEndTwoBanks",
         kFullTwo,
         kTwoBanks,
         1050,
         {{{1023, 2047}, {}, {}, {}}},
         [](const SchemeRunResult& r) {
             const auto& p = r.sockets[0].placement;
             // Physical 1023 is the last block of bank 0 and 2047 the last of bank 1. Each uses
             // the first reserve block of its own bank, and the count of 1 in bank 0's record
             // shows that the two are kept apart.
             EXPECT_EQ(p[1023], 32u);
             EXPECT_EQ(p[1024], 1024u); // bank 1's system block stays
             EXPECT_EQ(p[2047], 1024u + 32);
             EXPECT_EQ(Context(r, 0, 24).Count(), 1u);
         }},
    };
    return cases;
}

class PocketMoryCases : public ::testing::TestWithParam<Case> {};

TEST_P(PocketMoryCases, PlacementRecordsAndFailures) {
    const Case& c = GetParam();
    const SchemeRunResult r = RunJob(PmSetup(c.layout, c.option, c.imageBlocks), Bad(c.bad));
    // A run error stops the test here, before the check indexes into the results. A failed socket
    // is no run error: it shows up as a mis-compare, so the cases that expect one still get to
    // their check.
    ASSERT_FALSE(r.error) << r.error->message;
    c.check(r);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PocketMoryCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The nandhost job's layout on the bench, every socket's context page whole against the
// model, and the identity everywhere the partitions do not move a block.
TEST(PocketMoryScheme, ContextPagesMatchTheModel) {
    const SchemeRunResult r =
        SchemeHarness::Run(PmSetup(kJ, 0, 64), Bad({{{}, {4, 10, 17}, {25, 33, 50}, {48}}}));
    ASSERT_FALSE(r.error) << r.error->message;
    pmmodel::Record rec[4];
    for (auto& x : rec)
        x.firstBlock = 48;
    // Blocks 4 and 10 are dealt with inside partitions 2 and 3 and do not enter the record, so of
    // the bad blocks 4, 10 and 17 only 17 is counted.
    rec[1].count = rec[1].planeCount = 1;
    rec[1].list = {{0, 17}};
    rec[1].bitmapBlocks = {17};
    // Slot block 25, reserve block 33 and data block 50 are all counted, but only 50 needs a
    // replacement. It takes entry 0, block 32. Entry 1 stands for the bad reserve block 33 and
    // holds 0xFFFF so that it is not handed out. Bad 25 marks slot 0, which changes the slot code
    // from 3 to 0.
    rec[2].count = rec[2].planeCount = 3;
    rec[2].list = {{0, 50}, {1, 0xFFFF}};
    rec[2].bitmapBlocks = {50};
    rec[2].slots[0] = 1;
    rec[2].slotCode = 0;
    rec[3].count = rec[3].planeCount = 1;
    rec[3].list = {{0, 48}};
    rec[3].bitmapBlocks = {48};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(r.sockets[s].Received(24, 0), pmmodel::ContextPage(rec[s]));
        // Block 100 lies beyond the 64 blocks of the layout and 63 is padding of partition 7; both
        // must translate to themselves.
        EXPECT_EQ(r.sockets[s].placement[100], 100u);
        EXPECT_EQ(r.sockets[s].placement[63], 63u);
    }
    // Erased image pages are not handed out: partition 6's blocks get nothing.
    for (u32 b = 32; b <= 47; ++b)
        EXPECT_EQ(r.sockets[0].Page(b, 0), nullptr) << b;
}

// A host answer of 0 to a failure of the map steps ends the hand-over with 1.
TEST(PocketMoryScheme, ZeroAnswerToAMapFailureEndsThePowerUp) {
    SchemeSetup s = PmSetup();
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep); };
    // Seventeen bad blocks in partitions 4 and 7 for a reserve of E6 - S6 = 15.
    std::vector<u32> bad;
    // All 16 blocks of partition 7 are listed although only 48 to 55 hold data; block 16 of
    // partition 4 brings the total to 17.
    for (u32 b = 48; b < 64; ++b)
        bad.push_back(b);
    bad.push_back(16);
    const SchemeRunResult r = SchemeHarness::RunProgram(std::move(s), Bad({{bad, {}, {}, {}}}));
    EXPECT_TRUE(Has(r.eventLog, "Not enough blocks in VFS reserved area on DUT4 \n"));
    EXPECT_EQ(r.badBlocksReadNotify, 1);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
}

// ---- Pages ------------------------------------------------------------------------------

// 128-page blocks: page 126 of the system block carries each socket's slot bytes.
TEST(PocketMoryScheme, StatusPageOnPage126) {
    // An image of 25 blocks ends with block 24, just far enough to include the context block,
    // which keeps the run with 128-page blocks short.
    const SchemeRunResult r =
        SchemeHarness::RunProgram(PmSetup(kJ, 0, 25, Geometry(128)), Bad({{{25}, {}, {}, {}}}));
    ASSERT_FALSE(r.error) << r.error->message;
    // With one plane a bad block 25 marks slot 0, unlike in the TwoPlanes case, where 25 is not
    // looked at.
    const u8 slots[2][4] = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(r.sockets[0].Received(0, 126), pmmodel::StatusPage(slots[0]));
    EXPECT_EQ(r.sockets[1].Received(0, 126), pmmodel::StatusPage(slots[1]));
    // The page next to the status page must still be the image's own, which shows that the scheme
    // replaces page 126 and not its neighbour.
    EXPECT_EQ(r.sockets[0].Received(0, 125),
              bbtest::ImagePage(PmSetup(kJ, 0, 25, Geometry(128)).image, Geometry(128), 0, 125));
}

TEST(PocketMoryScheme, ContextPagesOnOtherMainAreas) {
    struct Geo {
        u32 main, spare;
    };
    // One main area is larger than the 2048 bytes used elsewhere and one smaller than the record
    // itself, so the model has to reproduce how the record is laid out on each.
    for (const Geo geo : {Geo{4096, 224}, Geo{512, 16}}) {
        SCOPED_TRACE(geo.main);
        const SchemeRunResult r = SchemeHarness::RunProgram(
            PmSetup(kJ, 0, 25, Geometry(2, geo.main, geo.spare)), Bad({{{17}, {}, {}, {}}}));
        ASSERT_FALSE(r.error) << r.error->message;
        pmmodel::Record rec;
        rec.firstBlock = 48;
        rec.count = rec.planeCount = 1;
        rec.list = {{0, 17}};
        rec.bitmapBlocks = {17};
        EXPECT_EQ(r.sockets[0].Received(24, 0), pmmodel::ContextPage(rec, geo.main, geo.spare));
    }
}

// The two page types over one main area differ in the type byte and the spare code only.
TEST(PocketMoryScheme, PageTypesDifferInTypeByteAndSpareCode) {
    SchemeHarness h(PmSetup());
    ASSERT_TRUE(h.Initialize());
    // The cast holds because kScheme selects this class. The harness owns the object and Finish
    // ends it, so pm must not be used after that call.
    auto* pm = static_cast<BBMgr_SAMSUNG_Pocketmory*>(h.Scheme());
    std::mt19937 rng(111u);
    Bytes main(2048);
    for (u8& v : main)
        v = u8(rng());
    // The buffers start erased because MakeSpareData does not write every byte; the type byte, for
    // example, stays 0xFF for type 0.
    Bytes status(128, 0xFF), cxt(128, 0xFF);
    pm->MakeSpareData(main.data(), status.data(), 0);
    pm->MakeSpareData(main.data(), cxt.data(), 1);
    EXPECT_EQ(status, pmmodel::Spare(main, 128, 0));
    EXPECT_EQ(cxt, pmmodel::Spare(main, 128, 1));
    std::vector<u32> differ;
    for (u32 k = 0; k < 128; ++k)
        if (status[k] != cxt[k])
            differ.push_back(k);
    // The differing positions may only be the type byte 8 and the two seven-byte runs 48 to 54 and
    // 56 to 62.
    for (u32 k : differ)
        EXPECT_TRUE(k == 8 || (k >= 48 && k <= 54) || (k >= 56 && k <= 62)) << k;
    // Positions were collected in rising order, so this proves that the type byte itself differs,
    // which the loop above would not notice if only code bytes changed.
    EXPECT_EQ(differ.front(), 8u);
    // Another type leaves the type byte erased, as type 0 does.
    Bytes other(128, 0xFF);
    pm->MakeSpareData(main.data(), other.data(), 7);
    EXPECT_EQ(other, status);
    h.Finish();
}

// ---- Initialize -------------------------------------------------------------------------

TEST(PocketMoryScheme, DebugLinesAndSelection) {
    SchemeHarness h(PmSetup());
    ASSERT_TRUE(h.Initialize());
    // The destructor lines are written while the harness finishes, so the lines may only be read
    // after this call.
    const SchemeRunResult& r = h.Finish();
    const auto& d = r.debugLines;
    // Gives the position of a line, or the number of lines when it is absent. An absent line
    // therefore compares as last, which is why the final check that dtor lies below the size is
    // needed: it proves the line exists, and through it the Initialize line too.
    const auto at = [&](const std::string& line) { return std::find(d.begin(), d.end(), line) - d.begin(); };
    EXPECT_LT(at("BBMgr_SAMSUNG_Pocketmory: ctor"), at("BBMgr_SAMSUNG_Pocketmory: Initialize"));
    EXPECT_TRUE(Has(d, "m_dwTotBankNum = 1"));
    EXPECT_TRUE(Has(d, "dwBankCnt = 0, dwStart = 0, m_dwPad[6] = 8"));
    EXPECT_TRUE(Has(d, "dwBankCnt = 0, dwStart = 0, m_dwPad[5] = 8"));
    EXPECT_TRUE(Has(d, "dwBankCnt = 0, dwStart = 0, m_dwPad[0] = 0"));
    const auto dtor = at("BBMgr_SAMSUNG_Pocketmory: dtor");
    EXPECT_LT(dtor, at("BadBlockMgr: dtor"));
    EXPECT_LT(at("BBMgr_SAMSUNG_Pocketmory: Initialize"), dtor);
    EXPECT_LT(dtor, std::ptrdiff_t(d.size()));
}

TEST(PocketMoryScheme, MemoryRefusals) {
    // Collects the messages of the refused host requests that this scheme reports itself; refusals
    // raised by other code are left out. Four maps plus two records for each of four sockets make
    // 4 + 8 = 12.
    std::vector<std::string> host;
    for (const bbtest::InitRefusal& r : bbtest::InitializeRefusals(PmSetup(kJ, kTwoBanks)))
        if (r.error.file == kFile) {
            EXPECT_EQ(r.error.code, 553u);
            host.push_back(r.error.message);
        }
    // Four maps and two records a socket.
    EXPECT_EQ(host, std::vector<std::string>(12, "Malloc is not successful."));
    // The kernel heap: four page buffers and the blank page.
    u32 heap = 0;
    // Refuses the first heap request, then the second, and so on. The range runs past the five
    // expected ones so that additional requests by the scheme would raise the count and fail the
    // test.
    for (u64 n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        SchemeHarness h(PmSetup());
        ose::heap_refuse_request(n);
        const bool initialized = h.Initialize();
        // The refusal is lifted before Finish so that winding down and the checks can allocate
        // again.
        ose::heap_refuse_request(0);
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        // Rounds in which nothing was refused, or in which other code reported the failure, do not
        // count, but the memory check above has already covered them.
        if (initialized || !r.error || r.error->file != kFile)
            continue;
        EXPECT_EQ(r.error->message, "Malloc is not successful.");
        ++heap;
    }
    EXPECT_EQ(heap, 5u);
}

} // namespace
