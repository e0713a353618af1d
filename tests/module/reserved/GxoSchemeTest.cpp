// "BBM GXO" (300) on the scheme bench: the partition roles, the selection, the loader
// check, the replacements of the low device and each socket's table page against a model
// written here from the page layout (the sector codes from the framework's EccGen_S).
#include "ByteOrder.h"
#include "badblock/EccGen.h"
#include "badblock/reserved/BBMgr_BBM_GXO.h"
#include "support/GxoPage.h"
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
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

// The id the harness is given to pick the scheme; it also makes the cast to BBMgr_BBM_GXO in
// PartitionRoles valid.
constexpr u32 kScheme = 300;
// Each partition ID is its two letters as ASCII, first letter in the high byte: 'M' 0x4D and 'B'
// 0x42 give 0x4D42. kUnused marks the Start and End of a partition slot that holds nothing.
constexpr u32 kMB = 0x4D42, kSO = 0x534F, kRO = 0x524F, kUnused = 0xFFFFFFFF;

// The range start to end includes both ends, while size counts the blocks that carry data from
// start on. {8, 23, 12} selects blocks 8-19 and leaves 20-23 as room for bad blocks.
struct Part {
    u32 start, end, size, id;
};
using Layout = std::vector<Part>; // partitions 1.. in order, the rest unused

// The job's layout: MB, the loader, SO, RO, the spare-block area, one more.
const Layout kSmall = {{0, 3, 2, kMB},   {4, 7, 2, 0},   {8, 23, 12, kSO},
                       {24, 27, 2, kRO}, {28, 35, 0, 0}, {36, 47, 8, 0}};
// The low device's replaced range 30-299, its spare-block area 300-339.
const Layout kWide = {{0, 3, 2, kMB}, {4, 7, 2, 0}, {30, 279, 10, kSO}, {280, 299, 2, kRO}, {300, 339, 0, 0}};
// The same with an area of 336-339: three candidates (its End is never one).
const Layout kNarrow = {
    {0, 3, 2, kMB}, {4, 7, 2, 0}, {30, 279, 10, kSO}, {280, 335, 2, kRO}, {336, 339, 0, 0}};

// Builds the job's settings from a layout. The image has to be made with the same geometry as the
// device, and its default 48 blocks reach exactly to the last block of kSmall, 47.
SchemeSetup GxoSetup(const Layout& layout, SchemeGeometry g = SchemeGeometry{}, u32 imageBlocks = 48) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    // The setting names count from 1 and the layout from 0, hence n - 1. All 16 slots are written,
    // so a short layout leaves no slot without a value.
    for (u32 n = 1; n <= 16; ++n) {
        const Part p = n <= layout.size() ? layout[n - 1] : Part{kUnused, kUnused, 0, 0};
        const std::string base = "GXO Partition " + std::to_string(n) + " ";
        s.values[base + "Start"] = p.start;
        s.values[base + "End"] = p.end;
        s.values[base + "Size"] = p.size;
        s.values[base + "ID"] = p.id;
    }
    s.image = bbtest::PatternImage(g, imageBlocks);
    // The host goes on after a reported mis-compare, so a test can look at the report and still
    // program the remaining sockets. LoaderBlocksMustBeGood swaps the policy to see the other
    // answer.
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

// The array index is the socket index; sockets left out of the braces get an empty list, that is,
// no bad blocks.
SchemeDevices Devices(const std::array<std::vector<u32>, 4>& bad) {
    SchemeDevices d;
    d.badBlocks = bad;
    return d;
}

// The job with the translation of every logical block, without the read-back.
SchemeRunResult RunJob(const SchemeSetup& setup, const SchemeDevices& devices) {
    SchemeHarness h(setup);
    // The steps run in this order and the first that fails skips the rest. Finish still runs and
    // returns the result, so callers check r.error before they look at pages.
    if (h.Initialize() && h.PowerUp(devices) && h.Translate() && h.Erase() && h.Program())
        h.PowerDown();
    return h.Finish();
}

// In bbt, 0x01 marks a bad block that got a replacement and 0x00 one that did not. In sbt a
// replaced pair appears in both directions, and a bad block of the spare area maps to 0. Blocks
// left out of the maps stay erased.
Bytes ModelPage(const SchemeGeometry& g, const std::map<u32, u8>& bbt, const std::map<u32, u16>& sbt) {
    return gxotest::ModelPage(g.MainBytes(), g.SpareBytes(), bbt, sbt);
}

TEST(GxoScheme, TablePagesOnTheMbBlocks) {
    const SchemeSetup s = GxoSetup(kSmall);
    const SchemeRunResult r = RunJob(s, Devices({{{}, {10, 29}, {1, 25, 40}, {}}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2048u);
    EXPECT_EQ(r.readBlocks, 2048u);
    // Going on to 63 also covers the blocks behind the last partition, which must stay unselected.
    for (u32 b = 0; b < 64; ++b) {
        const bool data = b <= 1 || (b >= 4 && b <= 5) || (b >= 8 && b <= 19) || (b >= 24 && b <= 25) ||
                          (b >= 36 && b <= 43);
        EXPECT_EQ(r.programSelection[b], data) << b;
    }
    const SchemeGeometry& g = s.geometry;
    const Bytes clean = ModelPage(g, {}, {});
    // Literal bytes pin the model itself, which could otherwise share a mistake with the scheme.
    // The first two words are little-endian byte sums of the erased tables: 340 * 0xFF = 86700 =
    // 0x152AC, and twice that for the two-byte entries, 0x2A558.
    EXPECT_EQ(Bytes(clean.begin() + 20, clean.begin() + 32),
              (Bytes{0xAC, 0x52, 0x01, 0x00, 0x58, 0xA5, 0x02, 0x00, 0x2C, 0x04, 0x00, 0x00}));
    EXPECT_EQ(r.sockets[0].Received(0, 0), clean);
    EXPECT_EQ(r.sockets[0].Received(1, 0), clean);
    EXPECT_EQ(r.sockets[0].Page(0, 1), nullptr);
    EXPECT_EQ(r.sockets[0].Received(4, 0), bbtest::ImagePage(s.image, g, 4, 0));
    // Block 10 lies in SO and takes 28, the first good block of the area 28-35. Block 29 is itself
    // in the area, so it is marked bad without a partner. The first sum drops by 254 + 255 to
    // 0x150AF.
    const Bytes t1 = ModelPage(g, {{10, 0x01}, {29, 0x00}}, {{10, 28}, {28, 10}, {29, 0}});
    EXPECT_EQ(r.sockets[1].Received(0, 0), t1);
    EXPECT_EQ(Bytes(t1.begin() + 20, t1.begin() + 28),
              (Bytes{0xAF, 0x50, 0x01, 0x00, 0x84, 0x9F, 0x02, 0x00}));
    // Only block 25 lies in the replaced range from SO to RO, so only it gets a pair. Blocks 1 and
    // 40 are marked 0x00 and are passed over inside their own partitions.
    const Bytes t2 = ModelPage(g, {{1, 0x00}, {25, 0x01}, {40, 0x00}}, {{25, 28}, {28, 25}});
    EXPECT_EQ(r.sockets[2].Received(0, 0), t2);
    // Block 1 is bad on this socket and lands on block 2, yet the table page sent for it is the
    // same as for block 0.
    EXPECT_EQ(r.sockets[2].Received(1, 0), t2);
    EXPECT_EQ(Bytes(t2.begin() + 20, t2.begin() + 28),
              (Bytes{0xB0, 0x4F, 0x01, 0x00, 0x91, 0xA1, 0x02, 0x00}));
    EXPECT_EQ(r.sockets[1].placement[10], 28u);
    EXPECT_EQ(r.sockets[1].placement[11], 11u);
    // Two ways of placement meet here: 1 and 40 move on to the next good block of their partition,
    // while 25 goes to the spare area.
    EXPECT_EQ(r.sockets[2].placement[1], 2u);
    EXPECT_EQ(r.sockets[2].placement[25], 28u);
    EXPECT_EQ(r.sockets[2].placement[40], 41u);
    EXPECT_EQ(r.sockets[0].placement[48], 0xFFFFFFFFu); // outside every partition
    for (int i = 0; i < 4; ++i)
        EXPECT_THAT(r.sockets[i].writesToBadBlocks, IsEmpty()) << i;
    // The destructor lines must follow one another from the derived class down to the base. The
    // length check comes first because building the vector from dtor to dtor + 4 would otherwise
    // run past the end of the log.
    const auto dtor = std::find(r.debugLines.begin(), r.debugLines.end(), "BBMgr_BBM_GXO: dtor");
    ASSERT_GE(r.debugLines.end() - dtor, 4);
    EXPECT_EQ(std::vector<std::string>(dtor, dtor + 4),
              (std::vector<std::string>{"BBMgr_BBM_GXO: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
                                        "BadBlockMgr: dtor"}));
}

// 2048 + 64: four sectors at a stride of 16 (codes at 2, 18, 34, 50), the sum at 62.
TEST(GxoScheme, SpareLayoutFollowsTheSpareSize) {
    SchemeGeometry g;
    g.spareWords = 64;
    const SchemeSetup s = GxoSetup(kSmall, g);
    const SchemeRunResult r = SchemeHarness::RunProgram(s, Devices({}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const Bytes page = r.sockets[0].Received(0, 0);
    EXPECT_EQ(page, ModelPage(g, {}, {}));
    u8 ecc[3];
    // Main bytes 512-1023 are the second sector, so its three code bytes sit at spare 2 + 16 = 18.
    EccGen_S(&page[512], ecc);
    EXPECT_EQ(Bytes(page.begin() + 2048 + 18, page.begin() + 2048 + 21), Bytes(ecc, ecc + 3));
    // The sum covers spare bytes 0-61, sector codes included, so the codes must be in place before
    // it is taken. At most 62 * 255 = 15810, it fits the 16 bits.
    EXPECT_EQ(LoadLE16(&page[2048 + 62]), u16(gxotest::ByteSum(&page[2048], 62)));
}

TEST(GxoScheme, PartitionRoles) {
    struct Case {
        const char* what;
        Layout layout;
        // Expected roles as zero-based partition indexes, so partition 1 of the settings is 0
        // here.
        u32 mb, ipl, so, sbt;
        std::vector<std::string> lines;
    };
    // In kSmall the area is the partition right behind RO, index 4 after index 3. With RO in the
    // sixteenth slot nothing follows it, so the area role stays kNone although 28-35 is still laid
    // out with size 0.
    const Case cases[] = {
        {"MB, loader, SO, RO, area", kSmall, 0, 1, 2, 4, {}},
        {"RO only at 16",
         {{0, 3, 2, kMB},
          {4, 7, 2, 0},
          {8, 23, 12, kSO},
          {24, 27, 2, 0},
          {28, 35, 0, 0},
          {36, 47, 8, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, 0},
          {kUnused, kUnused, 0, kRO}},
         0,
         1,
         2,
         BBMgr_BBM_GXO::kNone,
         {"Please Add SBT area\n", "Error : at least One of partition is incorrect\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeHarness h(GxoSetup(c.layout));
        ASSERT_TRUE(h.Initialize());
        const auto* m = static_cast<const BBMgr_BBM_GXO*>(h.Scheme());
        EXPECT_EQ(m->m_dwMBPart, c.mb);
        EXPECT_EQ(m->m_dwIPLPart, c.ipl);
        EXPECT_EQ(m->m_dwSOPart, c.so);
        EXPECT_EQ(m->m_dwSBTPart, c.sbt);
        std::vector<std::string> lines;
        // Keeps just the lines about the roles, in log order, so the comparison also proves that a
        // complete layout posts none of them.
        for (const std::string& l : h.Result().eventLog)
            if (l.find("SBT") != std::string::npos || l.find("partition is incorrect") != std::string::npos)
                lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        h.Finish();
    }
}

// The loader starting at 27: block 28 bad fails the socket (host socket 4, mask 1), 29 not.
// A socket without its roles still gets its tables (no replaced range, no loader check).
TEST(GxoScheme, LoaderBlocksMustBeGood) {
    // The loader has five data blocks, 27-31, but the check covers its first two only; 29 is the
    // nearest block that must pass.
    const Layout layout = {
        {0, 26, 2, kMB}, {27, 40, 5, 0}, {41, 60, 2, kSO}, {61, 70, 2, kRO}, {71, 80, 0, 0}};
    for (u32 bad : {28u, 29u}) {
        SCOPED_TRACE(bad);
        SchemeHarness h(GxoSetup(layout));
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(Devices({{{bad}}})));
        const SchemeRunResult& r = h.Result();
        const bool failed = bad == 28;
        EXPECT_EQ(bbtest::Has(r.eventLog, "4 socket at least one of blk 27 or 28 is bad!!!\n"), failed);
        ASSERT_EQ(r.misCompares.size(), failed ? 1u : 0u);
        if (failed) {
            EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
            EXPECT_EQ(r.misCompares[0].address, 0u);
            EXPECT_EQ(r.misCompares[0].value, 1u);
        }
        h.Finish();
    }
    // A 0 answer to the report fails the hand-over.
    SchemeSetup stop = GxoSetup(layout);
    stop.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep); };
    SchemeHarness h(stop);
    ASSERT_TRUE(h.Initialize());
    EXPECT_FALSE(h.PowerUp(Devices({{{28}}})));
    EXPECT_EQ(h.Result().badBlocksReadNotify, 1);
    h.Finish();
}

// No partition has an ID here, so the selection must follow from start and size alone: 0-1 and
// 27-31, with nothing chosen in the gap 10-26.
TEST(GxoScheme, GapRuleSelection) {
    const Layout layout = {{0, 9, 2, 0}, {27, 40, 5, 0}};
    SchemeHarness h(GxoSetup(layout));
    ASSERT_TRUE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 b = 0; b < 2048; ++b)
        EXPECT_EQ(r.programSelection[b], b <= 1 || (b >= 27 && b <= 31)) << b;
}

// The low device's replacements: the n-th bad block of the range takes the n-th good block
// of the area below its End; blocks from 340 on are not recorded.
TEST(GxoScheme, ReplacementsInTheLowDevice) {
    // One row gives the bad blocks of socket 0 and what must come of them. Empty sums skip the
    // literal check and leave the page to the model; non-empty lines also mean that one
    // mis-compare is expected.
    struct Case {
        const char* what;
        Layout layout;
        std::vector<u32> bad;
        std::map<u32, u8> bbt;
        std::map<u32, u16> sbt;
        std::map<u32, u32> placement;
        Bytes sums; // page bytes 20-27
        std::vector<std::string> lines;
    };
    // In the second row 35 takes 300 and 40 would take 301, but that is bad, so it gets 302; 400
    // is beyond the tables and leaves no trace. In the third, 336-338 go to 35-37 and 40 finds
    // nothing: marked 0x00, no pair, translated to 0xFFFF.
    const Case cases[] = {
        {"35 and 301",
         kWide,
         {35, 301},
         {{35, 0x01}, {301, 0x00}},
         {{35, 300}, {300, 35}, {301, 0}},
         {{35, 300}, {36, 36}},
         {0xAF, 0x50, 0x01, 0x00, 0xAE, 0x9F, 0x02, 0x00},
         {}},
        {"40 takes the second good candidate",
         kWide,
         {35, 40, 301, 400},
         {{35, 0x01}, {40, 0x01}, {301, 0x00}},
         {{35, 300}, {300, 35}, {40, 302}, {302, 40}, {301, 0}},
         {{35, 300}, {40, 302}},
         {},
         {}},
        {"three candidates, 339 never one",
         kNarrow,
         {35, 36, 37, 40},
         {{35, 0x01}, {36, 0x01}, {37, 0x01}, {40, 0x00}},
         {{35, 336}, {336, 35}, {36, 337}, {337, 36}, {37, 338}, {338, 37}},
         {{35, 336}, {37, 338}, {40, 0xFFFF}},
         {},
         {"Fetal error, unable find replacment for block: Dut 0 blk 40 => \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeSetup s = GxoSetup(c.layout);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(Devices({{c.bad}})));
        ASSERT_TRUE(h.Program());
        const SchemeRunResult& r = h.Result();
        const Bytes page = r.sockets[0].Received(0, 0);
        EXPECT_EQ(page, ModelPage(s.geometry, c.bbt, c.sbt));
        if (!c.sums.empty()) {
            // The second sum adds bytes, not entries: 300 is 0x012C and counts 1 + 44. For 35 and
            // 301 that makes 173400 - 6 * 255 + 45 + 35 = 171950 = 0x29FAE.
            EXPECT_EQ(Bytes(page.begin() + 20, page.begin() + 28), c.sums);
        }
        // The translation fills one physical block per socket; the bad blocks were given to socket
        // 0, so phys[0] is read.
        u32 phys[4];
        for (const auto& [log, want] : c.placement) {
            h.Scheme()->BlockNumTranslate(log, phys);
            EXPECT_EQ(phys[0], want) << log;
        }
        for (const std::string& line : c.lines)
            EXPECT_TRUE(bbtest::Has(r.eventLog, line)) << line;
        if (!c.lines.empty()) {
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
            EXPECT_EQ(r.misCompares[0].address, 0xDEADu);
            EXPECT_EQ(r.misCompares[0].value, 17u);
        } else {
            EXPECT_THAT(r.misCompares, IsEmpty());
        }
        h.Finish();
    }
}

// A main area that cannot hold header and tables (512 + 16) refused; a second Initialize
// takes nothing more.
TEST(GxoScheme, PageSizesAndInitializeAgain) {
    // The tables alone need 340 + 680 bytes, more than the 512 of this main area, so Initialize
    // has to refuse before any device is powered.
    SchemeGeometry small;
    small.mainWords = 512;
    small.spareWords = 16;
    small.pagesPerBlock = 32;
    SchemeHarness h(GxoSetup(kSmall, small));
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_BBM_GXO");
    EXPECT_EQ(r.error->message, "Page Size is not supported");

    SchemeHarness again(GxoSetup(kSmall));
    ASSERT_TRUE(again.Initialize());
    // Counted while the first Initialize still holds its memory; an equal count afterwards shows
    // that the repeated call left no additional block allocated.
    const size_t taken = again.host().LiveAllocations().size();
    again.Scheme()->Initialize();
    EXPECT_EQ(again.host().LiveAllocations().size(), taken);
    again.Finish();
}

} // namespace
