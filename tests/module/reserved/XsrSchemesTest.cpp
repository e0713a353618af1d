// The XSR schemes of the GBBM family on the scheme bench: "Samsung GBBM2.2 For PIA File"
// (77). Layout L (user area from block 0, unlocked part from block 20, RBA 40-2047) with
// the three example partitions (the fourth group missing: its report caught). Every
// socket's six control blocks, replacements and pages are checked against a model
// written here from the page layouts; the refused settings.
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"
#include "platform/ose.h"
#include "support/GbbmModel.h"
#include "support/HeapSweep.h"
#include "support/SchemeHarness.h"
#include "support/XsrModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using xsrmodel::Geometry;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;
using gbbmmodel::Choice;
using gbbmmodel::Layout;
using gbbmmodel::ModelPage;
using xsrmodel::Blank;
using xsrmodel::Choice6;
using xsrmodel::Choose6;
using xsrmodel::Doubled;
using xsrmodel::Pair;
using xsrmodel::PartiMain;
using xsrmodel::PiaControlPage;
using xsrmodel::Swap;

constexpr u32 kPia = 77;
const char kPiaFile[] = "..\\BBMgr_GBBM2_PIA_RFS121";

// The default of 46 image blocks is the 40 user blocks of the default layout plus the six control
// blocks, which take image positions 40 to 45.
SchemeSetup PiaSetup(const SchemeGeometry& g, const Layout& l = {}, u32 imageBlocks = 46) {
    SchemeSetup s;
    s.uniqueId = kPia;
    s.geometry = g;
    s.values = xsrmodel::PiaValues(l);
    s.image = bbtest::PatternImage(g, imageBlocks);
    // Mis-compares do not stop the run, so that a test can look at the whole list of them
    // afterwards.
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

// One set for each socket: no bad block; one bad block on each side of the unlocked start at 20
// and one among the bottom control blocks; the last block of the device; two neighbours and a
// single one. The sets go both to the simulated devices and to the model, so the two work from the
// same blocks.
const std::array<std::set<u32>, 4> kBad = {std::set<u32>{}, {5, 25, 42}, {2047}, {3, 4, 30}};

SchemeDevices Devices(const std::array<std::set<u32>, 4>& bad) {
    SchemeDevices d;
    for (unsigned i = 0; i < 4; ++i)
        d.badBlocks[i] = std::vector<u32>(bad[i].begin(), bad[i].end());
    return d;
}

// Compares each socket with the model in two steps: first where the user blocks went, then where
// the control blocks went and what each of their pages holds. The exchange flag says whether the
// model's control pages have their bytes exchanged.
void ExpectSockets(const SchemeRunResult& r, const SchemeSetup& s, const Layout& l,
                   const std::array<std::set<u32>, 4>& bad, bool exchange) {
    const SchemeGeometry& g = s.geometry;
    // The user part lies between the start of the UBA and the RBA. With the default layout that is
    // 2048 - 0 - 2008 = 40 blocks, so the control blocks start at image position 40.
    const u32 user = g.blocks - l.uba - l.rbaBlocks;
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE("socket index " + std::to_string(i));
        const auto& sock = r.sockets[i];
        const Choice6 c = Choose6(bad[i], l, g.blocks);
        for (u32 k = 0; k < user; ++k) {
            // A block the model does not remap must stay where it is. On the second socket image
            // block 5 is bad and is expected at its replacement, 2045.
            const auto it = c.pages.remap.find(l.uba + k);
            EXPECT_EQ(sock.placement[k], it == c.pages.remap.end() ? l.uba + k : it->second) << k;
        }
        EXPECT_EQ(sock.Received(0, 0), bbtest::ImagePage(s.image, g, 0, 0));
        for (u32 d = 0; d < 6; ++d) {
            EXPECT_EQ(sock.placement[user + d], c.control[d]) << d;
            // Every page of the block is compared, including those the model leaves blank, so a
            // stray write to an unused page fails as well.
            for (u32 page = 0; page < g.pagesPerBlock; ++page)
                EXPECT_EQ(sock.Received(user + d, page), PiaControlPage(d, page, g, l, bad[i], exchange))
                    << "control " << d << " page " << page;
        }
        EXPECT_THAT(sock.writesToBadBlocks, IsEmpty());
    }
}

// ---- scheme 77 ---------------------------------------------------------------------

struct GeometryCase {
    const char* what;
    SchemeGeometry g;
    bool option8;
};

TEST(PiaScheme, LayoutLOnEachPageSizeAndBus) {
    const GeometryCase cases[] = {
        {"2048 words x8: composed pages, the 4-byte code", Geometry(2048, 64, 8, 4), false},
        {"512 words x8: LPCB pages 2-3 the partition page, spare erased", Geometry(512, 16, 8, 8), false},
        {"512 words x16: doubled pages, exchanged", Geometry(512, 16, 16, 8), false},
        {"512 words x16, option 8", Geometry(512, 16, 16, 8), true},
        {"1024 words x16: composed, exchanged", Geometry(1024, 32, 16, 4), false},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = PiaSetup(c.g);
        // This replaces the function PiaSetup installed, so the mis-compare policy has to be set
        // again along with option 8.
        s.configureHost = [&c](sim::Host& h) {
            h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
            h.SetOption(8, c.option8);
        };
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_THAT(r.misCompares, IsEmpty());
        // 40 user blocks and six control blocks are programmed, and this scheme reads all 46 back.
        EXPECT_EQ(r.progBlocks, 46u);
        EXPECT_EQ(r.readBlocks, 46u);
        // The power-up's reads went on from the missing fourth group's report.
        ASSERT_EQ(r.caught.size(), 1u);
        EXPECT_EQ(r.caught[0].step, "Initialize");
        EXPECT_EQ(r.caught[0].report.code, 553u);
        EXPECT_EQ(r.caught[0].report.file, kPiaFile);
        EXPECT_EQ(r.caught[0].report.message, "Missing parameter: Partition 4 ID");
        EXPECT_THAT(r.eventLog, Contains("Partition info number is 3 \n"));
        // The log prints in hexadecimal: start 258 is block 600 and length 320 is 800 blocks.
        EXPECT_THAT(r.eventLog,
                    Contains("Last partition info = 3, ID =   55, Attribute =   66, Start =  258, m_Length =  320, \n"));
        // The RBA starts at 40 and 40 + 2008 = 2048, so it reaches exactly to the end of the
        // device, as the scheme demands.
        EXPECT_THAT(r.eventLog, Contains("m_usRBAStartNo=40, m_usRBABlkAmount=2008"));
        EXPECT_THAT(r.eventLog, Contains("m_UnlockedAreaStartBlk=20"));
        EXPECT_THAT(r.debugLines, Contains("BBMgr_GBBM2_PIA_RFS121::ctor"));
        EXPECT_THAT(r.debugLines, Contains("BBMgr_GBBM2_PIA_RFS121: dtor"));
        // Block 42 is bad in the second set, so the first UPCB there stands at 43. Block 2047 is
        // good, so the first LPCB keeps it.
        EXPECT_THAT(r.debugLines, Contains(" m_first_UPCB_blk[1] = 43 m_first_LPCB_blk[1] = 2047"));
        // Image positions 40 to 45 hold the control blocks. They must be selected for both
        // programming and erasing, or they would be left out of the run.
        for (u32 b = 40; b < 46; ++b) {
            EXPECT_TRUE(r.programSelection[b]) << b;
            EXPECT_TRUE(r.eraseSelection[b]) << b;
        }
        // Bytes are exchanged only on a 16-bit bus, and option 8 turns that off; the third and
        // fourth cases differ in nothing else.
        ExpectSockets(r, s, Layout{}, kBad, c.g.widthBits == 16 && !c.option8);
    }
}

// Spelled out on the device's geometry: the LPCB page names itself, the UPCB its second.
TEST(PiaScheme, ControlPagesSpelledOut) {
    const SchemeGeometry g = Geometry(2048, 64, 8, 4);
    const SchemeRunResult r = SchemeHarness::Run(PiaSetup(g), Devices(kBad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const Bytes upcb = r.sockets[0].Received(42, 0);
    // The last two bytes are a block number, low byte first: 43, the block of the second UPCB on a
    // device without bad blocks.
    EXPECT_EQ(Bytes(upcb.begin(), upcb.begin() + 12), (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 43, 0}));
    EXPECT_EQ(Bytes(upcb.begin() + 2048, upcb.begin() + 2056), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}));
    // The third socket is used because its block 2047 is bad: the first LPCB has to move down to
    // 2046, and its page must name the new block.
    const Bytes lpcb = r.sockets[2].Received(44, 0);
    EXPECT_EQ(r.sockets[2].placement[44], 2046u);
    // FE 07, low byte first, is 0x07FE = 2046, the same block as the placement above.
    EXPECT_EQ(Bytes(lpcb.begin() + 10, lpcb.begin() + 12), (Bytes{0xFE, 0x07}));
    // The partition page shares the LPCB's page on this geometry. It starts at byte 1024 of the
    // main area, behind the LPCB's own part.
    EXPECT_EQ(Bytes(lpcb.begin() + 1024, lpcb.begin() + 1536), PartiMain(512));
    // Bad 5 goes down from below the two LPCBs, 25 up above the four bottom blocks.
    EXPECT_EQ(r.sockets[1].placement[5], 2045u);
    EXPECT_EQ(r.sockets[1].placement[25], 45u);
    const Bytes lbmp = r.sockets[1].Received(44, 1);
    // The last four bytes are the pair for bad block 5. D5 07 is 0x07D5 = 2005, which is the
    // replacement counted from the start of the RBA: 2005 + 40 = 2045.
    EXPECT_EQ(Bytes(lbmp.begin(), lbmp.begin() + 8), (Bytes{0xFE, 0xFC, 1, 0, 5, 0, 0xD5, 0x07}));
    // Read-back puts the control blocks at their image positions.
    const std::size_t block = std::size_t(4) * g.PageBytes();
    ASSERT_EQ(r.sockets[0].readBack.size(), 46 * block);
    EXPECT_EQ(Bytes(r.sockets[0].readBack.begin() + 42 * block, r.sockets[0].readBack.begin() + 42 * block + 12),
              Bytes(upcb.begin(), upcb.begin() + 12));
}

// Each case changes one or two values of a setup that otherwise runs, so the message can be traced
// to that change. Most values sit right at a limit: with 2008 RBA blocks, start 41 ends at 2049,
// past the 2048 blocks, and start 39 ends at 2047, one short of the end.
TEST(PiaScheme, RefusedSettings) {
    struct Case {
        const char* what;
        std::map<std::string, u32> values;
        u32 code;
        const char* message;
    };
    const Case cases[] = {
        {"RBA of 5", {{"RBA area: Number of blocks", 5}}, 553, "Invalid setting for \"RBA area: Number of blocks\""},
        {"RBA above the device", {{"RBA area: Number of blocks", 2049}}, 553,
         "Invalid setting for \"RBA area: Number of blocks\""},
        {"RBA start past the device", {{"RBA area: Start block", 41}}, 553, "RBA area exceeds device size."},
        {"RBA not at the end", {{"RBA area: Start block", 39}}, 553, "RBA area is not at the end of the device"},
        {"UBA beyond the device", {{"UBA area: Start block", 2048}}, 553, "UBA area exceeds device size."},
        {"UBA in the RBA", {{"UBA area: Start block", 40}}, 553, "UBA start block is in RBA area."},
        {"unlocked below the UBA", {{"UBA area: Start block", 10}, {"Unlocked area: Start block", 5}}, 553,
         "Start of second partition is below UBA start"},
        {"unlocked in the RBA", {{"Unlocked area: Start block", 40}}, 553,
         "Start of second partition overlaps with RBA area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = PiaSetup(Geometry(2048, 64, 8, 4));
        // Assigning replaces just the named values; the rest of the layout stays valid.
        for (const auto& [name, value] : c.values)
            s.values[name] = value;
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, c.code);
        EXPECT_EQ(r.error->file, kPiaFile);
        EXPECT_EQ(r.error->message, c.message);
        // The settings are refused before programming, so no socket may have received a page.
        for (const auto& sock : r.sockets)
            EXPECT_THAT(sock.pages, IsEmpty());
    }
    // Without the unit-size parameter the power-up ends.
    SchemeSetup s = PiaSetup(Geometry(2048, 64, 8, 4));
    // The layout itself is valid here, so Initialize passes, and the missing value is met only at
    // power-up.
    s.values.erase("Partition Table Format start size");
    const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->message, "Missing parameter: Partition Table Format start size");
}

// Every refused kernel-heap page is 553 "Malloc is not successful." and leaves nothing
// behind; the destructor's line comes before the base's.
TEST(PiaScheme, RefusedMemoryAndTheDestructor) {
    const SchemeSetup s = PiaSetup(Geometry(2048, 64, 8, 4));
    for (const auto& [n, e] : bbtest::InitializeRefusals(s))
        EXPECT_NE(e.file, kPiaFile) << n; // the scheme takes no host memory
    // Four pages of each of the five kinds, the four composition pages, the erased page.
    EXPECT_EQ(bbtest::SchemeHeapRefusals(s, kPiaFile, 40), 25u);
    bbtest::ExpectDestructorBeforeBase(s, "BBMgr_GBBM2_PIA_RFS121: dtor");
}

} // namespace

// ---- scheme 262 --------------------------------------------------------------------

namespace {

constexpr u32 kXsr = 262;
const char kXsrFile[] = "..\\BBMgr_Samsung_GBBM2_XSR";
// As for scheme 77, except that the second socket has 40 bad instead of 42. The control blocks at
// the bottom start at 40 here, so the first UPCB itself has to move.
const std::array<std::set<u32>, 4> kBad3 = {std::set<u32>{}, {5, 25, 40}, {2047}, {3, 4, 30}};

// The setup of scheme 77 with 43 image blocks: the 40 user blocks and this scheme's three control
// blocks, the two UPCBs and the LPCB.
SchemeSetup XsrSetup(const SchemeGeometry& g) {
    SchemeSetup s = PiaSetup(g, Layout{}, 43);
    s.uniqueId = kXsr;
    return s;
}

// The "PARTI" page: zeros after the records.
Bytes XsrPartiMain(u32 mainBytes) {
    Bytes p = PartiMain(mainBytes);
    // Only the 8-byte signature is replaced. The four bytes after it, the count and the records
    // stay as the shared model wrote them.
    std::memcpy(p.data(), "PARTI\0\0\0", 8);
    // The records end at 12 + 4 + 3 * 16 = 64, and from there this form has zeros.
    std::fill(p.begin() + 64, p.end(), 0x00);
    return p;
}

// Builds one page of the model before it is doubled or composed. Kind 0 is the UPCB, 1 the
// partition page, 2 the LPCB, 3 the upper map and 4 the lower map; XsrControlPage picks by these
// numbers.
Bytes XsrPage(int kind, const SchemeGeometry& g, const std::set<u32>& bad, bool exchange) {
    const Layout l;
    const Choice c = gbbmmodel::Choose(bad, l, g.blocks);
    const u32 main = g.MainBytes();
    Bytes p;
    if (kind == 1) {
        p = XsrPartiMain(main);
        p.resize(g.PageBytes(), 0xFF);
        if (g.mainWords != 512)
            p[main + 5] = 0xFE;
    } else {
        const gbbmmodel::Kind k = kind == 0   ? gbbmmodel::kUpcbPage
                                  : kind == 2 ? gbbmmodel::kLpcbPage
                                  : kind == 3 ? gbbmmodel::kUbmpPage
                                              : gbbmmodel::kLbmpPage;
        p = ModelPage(k, g, l, bad, c, false, true, 0x00);
    }
    // A 512-word page on a 16-bit bus carries the mark in both 16-byte halves of its spare area,
    // at bytes 5 and 21.
    if (g.mainWords == 512 && g.widthBits == 16) {
        p[main + 5] = 0xFE;
        p[main + 21] = 0xFE;
    }
    // The exchange comes last so that it covers the main area, the spare area and the marks just
    // set alike.
    if (exchange)
        Swap(p);
    return p;
}

// The XSR layer's sector codes over a composed 1024-word page: the 16-bit layout over each
// sector taken as big-endian words, slice bytes 9, 8, 11; byte 10 the former byte 11.
Bytes WithSectorCodes(Bytes p, const SchemeGeometry& g) {
    // Sector q takes bytes q * 512 to q * 512 + 511 of the main area, and its 16-byte slice of the
    // spare area starts q * 16 after it.
    for (u32 q = 0; q < 4; ++q) {
        // The code is computed over an exchanged copy; the page itself keeps its byte order.
        Bytes sector(p.begin() + q * 512, p.begin() + (q + 1) * 512);
        Swap(sector);
        const u32 code = make_ecc_256word(sector.data());
        u8* slice = p.data() + g.MainBytes() + q * 16;
        // Byte 11 must be saved first, because the code's third byte overwrites it before its old
        // value goes to byte 10. A code of 0x123456 leaves 56 in byte 9, 34 in byte 8 and 12 in
        // byte 11.
        const u8 former11 = slice[11];
        slice[9] = u8(code);
        slice[8] = u8(code >> 8);
        slice[11] = u8(code >> 16);
        slice[10] = former11;
    }
    return p;
}

// Gives the expected page of control block d: 0 is the first UPCB, 1 the second and 2 the LPCB.
// The second UPCB stays blank on every geometry. The three page layouts are tried in turn, and a
// page no branch claims is blank.
Bytes XsrControlPage(u32 d, u32 page, const SchemeGeometry& g, const std::set<u32>& bad, bool exchange) {
    auto model = [&](int k) { return XsrPage(k, g, bad, exchange); };
    // On the 8-bit bus each page is written singly: the block's own page on 0 and 1, the partition
    // page or blanks on 2 and 3, and the map on all pages from 4 on.
    if (g.mainWords == 512 && g.widthBits == 8) {
        if (d == 0)
            return page < 2 ? model(0) : page < 4 ? Blank(g) : model(3);
        if (d == 2)
            return page < 2 ? model(2) : page < 4 ? model(1) : model(4);
        return Blank(g);
    }
    if (g.mainWords == 512) {
        // A doubled page holds its content twice, so page 0 does the work of two. Page 1 of the
        // UPCB stays blank where the LPCB has the partition page, and the map follows on pages 2
        // and 3.
        if (d == 0)
            return page == 0 ? Doubled(model(0)) : page == 2 || page == 3 ? Doubled(model(3)) : Blank(g);
        if (d == 2)
            return page == 0   ? Doubled(model(2))
                   : page == 1 ? Doubled(model(1))
                   : page < 4  ? Doubled(model(4))
                               : Blank(g);
        return Blank(g);
    }
    if (d == 0 && page == 0) {
        Bytes p = Pair(model(0), nullptr, g);
        // The UPCB has no partition page to pair with, so the last two sectors are blank apart
        // from these marks. They are written after the model's exchange and sit at the same bytes
        // with or without option 8.
        for (u32 s = 2; s < 4; ++s) {
            std::copy_n(Bytes{0x01, 0xF8, 0x00, 0x00}.begin(), 4, p.begin() + s * 512 + 4);
            p[g.MainBytes() + s * 16 + 4] = 0xFE;
        }
        // The codes are added last because they must cover the bytes just set in sectors 2 and 3.
        return WithSectorCodes(p, g);
    }
    if (d == 0 && page == 1)
        return WithSectorCodes(gbbmmodel::MapComposed(model(3), g), g);
    if (d == 2 && page == 0) {
        // Pair takes the second page by address, so it needs a named object.
        const Bytes parti = model(1);
        return WithSectorCodes(Pair(model(2), &parti, g), g);
    }
    if (d == 2 && page == 1)
        return WithSectorCodes(gbbmmodel::MapComposed(model(4), g), g);
    return Blank(g);
}

} // namespace

TEST(XsrScheme, LayoutLOnEachPageSizeAndBus) {
    const GeometryCase cases[] = {
        {"512 words x8: \"PARTI\" on LPCB pages 2-3, zeros after the records", Geometry(512, 16, 8, 8), false},
        {"512 words x16: doubled pages, exchanged", Geometry(512, 16, 16, 8), false},
        {"1024 words x16: marked blanks and sector codes, exchanged", Geometry(1024, 32, 16, 4), false},
        {"1024 words x16, option 8", Geometry(1024, 32, 16, 4), true},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = XsrSetup(c.g);
        s.configureHost = [&c](sim::Host& h) {
            h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
            h.SetOption(8, c.option8);
        };
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad3));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_EQ(r.progBlocks, 43u);
        // Only the 40 user blocks are read back; the three control blocks are programmed but not
        // read, unlike scheme 77.
        EXPECT_EQ(r.readBlocks, 40u);
        ASSERT_EQ(r.caught.size(), 1u);
        EXPECT_EQ(r.caught[0].report.file, kXsrFile);
        EXPECT_EQ(r.caught[0].report.message, "Missing parameter: Partition 4 ID");
        EXPECT_THAT(r.debugLines, Contains("OK1"));
        // The index counts from 0, so 2 is the third partition. Start 258 and length 320 are
        // hexadecimal for 600 and 800.
        EXPECT_THAT(r.debugLines, Contains("m_Partition = 2, m_dwDevicePartitionID =   55, "
                                           "m_dwDevicePartitionAttribute =   66, m_dwDevicePartitionStart =  "
                                           "258, m_dwDevicePartitionLength =  320, "));
        EXPECT_THAT(r.debugLines, Contains("BBMgr_Samsung_GBBM2_XSR::ctor"));
        const bool exchange = c.g.widthBits == 16 && !c.option8;
        for (unsigned i = 0; i < 4; ++i) {
            SCOPED_TRACE("socket index " + std::to_string(i));
            const auto& sock = r.sockets[i];
            const Choice ch = gbbmmodel::Choose(kBad3[i], Layout{}, 2048);
            for (u32 k = 0; k < 40; ++k) {
                const auto it = ch.remap.find(k);
                EXPECT_EQ(sock.placement[k], it == ch.remap.end() ? k : it->second) << k;
            }
            // The order of image positions 40, 41 and 42, which is also the order of d in
            // XsrControlPage.
            const u32 blocks[3] = {ch.upcb1, ch.upcb2, ch.lpcb};
            for (u32 d = 0; d < 3; ++d) {
                EXPECT_EQ(sock.placement[40 + d], blocks[d]);
                for (u32 page = 0; page < c.g.pagesPerBlock; ++page)
                    EXPECT_EQ(sock.Received(40 + d, page), XsrControlPage(d, page, c.g, kBad3[i], exchange))
                        << "control " << d << " page " << page;
            }
        }
    }
}

// The device's own 2048-word pages: the image goes out, the first control page is 552;
// 1024 words on an 8-bit bus have no 2048-byte main area to compose.
TEST(XsrScheme, PageSizesNotServed) {
    struct Case {
        const char* what;
        SchemeGeometry g;
        const char* step;
        const char* message;
    };
    const Case cases[] = {
        {"2048 words x8", Geometry(2048, 64, 8, 4), "Program", "Under development."},
        {"1024 words x8", Geometry(1024, 32, 8, 4), "Program", "Not defined spare area."},
        {"256 words", Geometry(256, 8, 8, 8), "PowerUp", "Under development."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeSetup s = XsrSetup(c.g);
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad3));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, c.step);
        EXPECT_EQ(r.error->code, 552u);
        EXPECT_EQ(r.error->file, kXsrFile);
        EXPECT_EQ(r.error->message, c.message);
        // Only these cases get as far as programming. The last user block, 39, must have arrived
        // and the first control block must be empty, so the error came between the two.
        if (std::string(c.step) == "Program") {
            EXPECT_EQ(r.sockets[0].Received(39, 0), bbtest::ImagePage(s.image, c.g, 39, 0));
            EXPECT_TRUE(r.sockets[0].Received(40, 0).empty());
        }
    }
}

TEST(XsrScheme, RefusedRbaAndMemory) {
    // One below the three control blocks the RBA has to hold, and one above the 2048 blocks of the
    // device.
    for (u32 rba : {2u, 2049u}) {
        SchemeSetup s = XsrSetup(Geometry(512, 16, 8, 8));
        s.values["RBA area: Number of blocks"] = rba;
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad3));
        ASSERT_TRUE(r.error) << rba;
        EXPECT_EQ(r.error->message, "Invalid setting for \"RBA area: Number of blocks\"") << rba;
    }
    const SchemeSetup s = XsrSetup(Geometry(512, 16, 8, 8));
    EXPECT_EQ(bbtest::SchemeHeapRefusals(s, kXsrFile, 40), 25u);
    bbtest::ExpectDestructorBeforeBase(s, "BBMgr_Samsung_GBBM2_XSR: dtor");
}
