// The GBBM2 reserved-area schemes on the scheme bench: "Samsung GBBM2" (33) and "Samsung
// GBBM2_UPCB" (28). Layout L throughout unless a case says otherwise: user area from block
// 0, unlocked part from block 20, RBA 40-2047. Every socket's control blocks, replacements
// and pages are checked against a model written here from the page layouts (PCB and map
// pages, the spare bytes by page size, the byte exchange of a 16-bit bus, the composed
// large pages); the refused settings and page sizes; the sockets the maps cannot hold.
#include "platform/ose.h"
#include "support/GbbmModel.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;
using gbbmmodel::Choice;
using gbbmmodel::Choose;
using gbbmmodel::Kind;
using gbbmmodel::kLbmpPage;
using gbbmmodel::kLpcbPage;
using gbbmmodel::kUbmpPage;
using gbbmmodel::kUpcbPage;
using gbbmmodel::Layout;
using gbbmmodel::MapComposed;
using gbbmmodel::ModelPage;
using gbbmmodel::PcbOver;
using gbbmmodel::UpcbControlPage;

// Each case builds a setup for one scheme, runs it on four sockets with different bad blocks, and
// compares block placement and received pages with what gbbmmodel computes. Most go from Geometry
// and GbbmSetup through SchemeHarness::Run to ExpectSockets, which takes the scheme's control-page
// builder as a function pointer so both schemes share one loop. The bad-block sets passed to
// Devices must be the ones passed to ExpectSockets, or model and run describe different sockets.
// Cases that call the scheme directly, or stop early, drive the harness step by step and close it
// with Finish.
constexpr u32 kGbbm2 = 33, kUpcb = 28;

// Page sizes count bus words, not bytes: 512 + 16 words on an 8-bit bus make a 528-byte page, and
// 1024 words on a 16-bit bus give a 2048-byte main area. The default of 2048 blocks fits layout L,
// whose 2008 reserved blocks then begin at block 40.
SchemeGeometry Geometry(u32 mainWords, u32 spareWords, u8 width, u32 pages = 32, u32 blocks = 2048) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = pages;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    g.widthBits = width;
    return g;
}

// The default of 43 image blocks covers the 40 user blocks of layout L and the three control
// positions 40, 41 and 42. A layout with another user area, or an LPCB taken from elsewhere in the
// image, needs its own count.
SchemeSetup GbbmSetup(u32 id, const SchemeGeometry& g, const Layout& l = {}, u32 imageBlocks = 43) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.values = gbbmmodel::Gbbm2Values(id == kUpcb, l);
    s.image = bbtest::PatternImage(g, imageBlocks);
    // Mis-compares are collected in the result instead of ending the job. A test that assigns its
    // own configureHost replaces this one and must set the policy again if it relies on it.
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

Bytes Blank(const SchemeGeometry& g) {
    return Bytes(g.PageBytes(), 0xFF);
}

// What scheme 33 hands a socket for page `page` of control block d (0 UPCB1, 1 UPCB2, 2 LPCB).
Bytes Gbbm2ControlPage(u32 d, u32 page, const SchemeSetup& s, const Layout& l, const std::set<u32>& bad,
                       bool exchange) {
    const SchemeGeometry& g = s.geometry;
    // The model makes its own choice of control blocks and replacements from the bad set, so a
    // page that names a block is checked against an independent result and not against the
    // scheme's.
    const Choice c = Choose(bad, l, g.blocks);
    auto model = [&](Kind k) { return ModelPage(k, g, l, bad, c, exchange, true); };
    // The position of control block d in the image. The 40 is the user area of layout L, so this
    // builder fits only layouts with 40 user blocks.
    const u32 logical = 40 + d;
    // With 512 main words the parts sit on separate pages: 0 and 1 carry the PCB, 4 onward the
    // map. Pages 2 and 3 are erased in UPCB1 but keep the image's data in the LPCB.
    if (g.mainWords == 512) {
        if (d == 0)
            return page < 2 ? model(kUpcbPage) : page < 4 ? Blank(g) : model(kUbmpPage);
        if (d == 2)
            return page < 2   ? model(kLpcbPage)
                   : page < 4 ? bbtest::ImagePage(s.image, g, logical, page)
                              : model(kLbmpPage);
        // Only UPCB2 reaches this line: the whole block is expected erased.
        return Blank(g);
    }
    // On larger pages the PCB is laid over a base page. For the UPCB that base is erased; for the
    // LPCB it is the image's page 0, so image data shows wherever the PCB does not cover it.
    if (d == 0 && page == 0)
        return PcbOver(model(kUpcbPage), Blank(g), g);
    if (d == 0 && page == 1)
        return MapComposed(model(kUbmpPage), g);
    if (d == 2 && page == 0)
        return PcbOver(model(kLpcbPage), bbtest::ImagePage(s.image, g, logical, 0), g);
    if (d == 2 && page == 1)
        return MapComposed(model(kLbmpPage), g);
    // UPCB2, and pages 2 onward of the other two blocks. Unlike with 512-word pages, nothing of
    // the image's LPCB block survives past page 0.
    return Blank(g);
}

// Every socket: image blocks on their blocks or replacements, control blocks where the
// model puts them, each control page as the model builds it.
void ExpectSockets(const SchemeRunResult& r, const SchemeSetup& s, const Layout& l,
                   const std::array<std::set<u32>, 4>& bad, bool exchange,
                   Bytes (*control)(u32, u32, const SchemeSetup&, const Layout&, const std::set<u32>&,
                                    bool)) {
    const SchemeGeometry& g = s.geometry;
    // Logical positions 0 to user - 1 are user blocks and the next three are control blocks. For
    // layout L that is 2048 - 0 - 2008 = 40, so UPCB1, UPCB2 and LPCB are positions 40, 41 and 42.
    const u32 user = g.blocks - l.uba - l.rbaBlocks;
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE("socket index " + std::to_string(i));
        const auto& sock = r.sockets[i];
        const Choice c = Choose(bad[i], l, g.blocks);
        for (u32 k = 0; k < user; ++k) {
            const u32 b = l.uba + k;
            // A block missing from the remap must stay where it is. In socket index 1, block 5 is
            // bad and must be found on its replacement, while block 6 must be on block 6.
            const auto it = c.remap.find(b);
            EXPECT_EQ(sock.placement[k], it == c.remap.end() ? b : it->second) << k;
            // Only the first 43 positions have image data to compare. One page per user block is
            // enough to show that the right block's data arrived, while the control blocks below
            // are compared page by page.
            if (k < 43) {
                EXPECT_EQ(sock.Received(k, 0), bbtest::ImagePage(s.image, g, k, 0)) << k;
            }
        }
        EXPECT_EQ(sock.placement[user], c.upcb1);
        EXPECT_EQ(sock.placement[user + 1], c.upcb2);
        EXPECT_EQ(sock.placement[user + 2], c.lpcb);
        EXPECT_THAT(sock.writesToBadBlocks, IsEmpty());
        for (u32 d = 0; d < 3; ++d)
            for (u32 page = 0; page < g.pagesPerBlock; ++page)
                EXPECT_EQ(sock.Received(user + d, page), control(d, page, s, l, bad[i], exchange))
                    << "control " << d << " page " << page;
    }
}

// Each set exercises a different path: no bad block; one locked (5), one unlocked (25) and the
// first reserved block (40), which pushes the UPCBs up; the last block of the device, where the
// LPCB otherwise goes; and two locked blocks with one unlocked.
const std::array<std::set<u32>, 4> kBad = {std::set<u32>{}, {5, 25, 40}, {2047}, {3, 4, 30}};

SchemeDevices Devices(const std::array<std::set<u32>, 4>& bad) {
    SchemeDevices d;
    for (unsigned i = 0; i < 4; ++i)
        d.badBlocks[i] = std::vector<u32>(bad[i].begin(), bad[i].end());
    return d;
}

// ---- scheme 33 ---------------------------------------------------------------------

TEST(Gbbm2Scheme, LayoutLOnSmallPages) {
    const SchemeSetup s = GbbmSetup(kGbbm2, Geometry(512, 16, 8));
    const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    // Programming covers 40 user blocks plus three control blocks, while this scheme's read stops
    // after the user blocks. Scheme 28 reads all 43.
    EXPECT_EQ(r.progBlocks, 43u);
    EXPECT_EQ(r.readBlocks, 40u);
    EXPECT_THAT(r.eventLog, Contains("m_usRBAStartNo=40, m_usRBABlkAmount=2008"));
    EXPECT_THAT(r.eventLog, Contains("m_usUBAStartNo=0"));
    EXPECT_THAT(r.eventLog, Contains("m_UnlockedAreaStartBlk=20"));
    for (u32 b : {40u, 41u, 42u}) {
        EXPECT_TRUE(r.programSelection[b]) << b;
        EXPECT_TRUE(r.eraseSelection[b]) << b;
    }
    ExpectSockets(r, s, Layout{}, kBad, false, Gbbm2ControlPage);
    // Spelled out: the UPCB spare of a clean socket, the LPCB address, a UBMP entry.
    const Bytes upcb = r.sockets[0].Received(40, 0);
    // The three bytes are a page address, low byte first: block 40 times 32 pages is 1280, or
    // 0x0500. The LPCB's E0 FF 00 below is 0xFFE0 = 65504 = 2047 * 32, the last block of the
    // device.
    EXPECT_EQ(Bytes(upcb.begin() + 512, upcb.begin() + 515), (Bytes{0x00, 0x05, 0x00}));
    EXPECT_EQ(Bytes(upcb.begin() + 515, upcb.begin() + 518), (Bytes{0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(upcb.begin() + 521, upcb.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    const Bytes lpcb = r.sockets[0].Received(42, 0);
    EXPECT_EQ(Bytes(lpcb.begin() + 512, lpcb.begin() + 515), (Bytes{0xE0, 0xFF, 0x00}));
    const Bytes ubmp0 = r.sockets[0].Received(40, 4);
    EXPECT_EQ(Bytes(ubmp0.begin() + 512, ubmp0.begin() + 515), (Bytes{0x02, 0x05, 0x00}));
    const Bytes lbmp = r.sockets[0].Received(42, 4);
    EXPECT_EQ(Bytes(lbmp.begin() + 512, lbmp.begin() + 515), (Bytes{0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(lbmp.begin() + 525, lbmp.end()), (Bytes{0xFF, 0xFF, 0xFF}));
    // Bad {5, 25, 40}: UPCBs on 41 and 42, the UPCB page names 42, its address still the RBA's start.
    const Bytes moved = r.sockets[1].Received(40, 0);
    EXPECT_EQ(r.sockets[1].placement[40], 41u);
    EXPECT_EQ(Bytes(moved.begin() + 10, moved.begin() + 12), (Bytes{42, 0}));
    EXPECT_EQ(Bytes(moved.begin() + 512, moved.begin() + 515), (Bytes{0x00, 0x05, 0x00}));
    const Bytes ubmp = r.sockets[1].Received(40, 4);
    // After four leading bytes each map entry is a pair of 16-bit numbers, low byte first: the bad
    // block, then its replacement counted from the start of the RBA. Block 25 goes to 40 + 3 = 43,
    // the first good block after the UPCBs on 41 and 42. Unused entries stay 0xFF.
    EXPECT_EQ(Bytes(ubmp.begin(), ubmp.begin() + 12),
              (Bytes{0xFE, 0xFC, 1, 0, 25, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Read-back covers the image blocks only: block 40's position is not read.
    const std::size_t block = std::size_t(32) * 528;
    ASSERT_EQ(r.sockets[3].readBack.size(), 43 * block);
    EXPECT_EQ(
        Bytes(r.sockets[3].readBack.begin() + 39 * block, r.sockets[3].readBack.begin() + 39 * block + 528),
        bbtest::ImagePage(s.image, s.geometry, 39, 0));
    EXPECT_EQ(Bytes(r.sockets[3].readBack.begin() + 40 * block, r.sockets[3].readBack.begin() + 41 * block),
              Bytes(block, 0xFF));
}

// Other geometries of scheme 33: each case a page size and bus, the option, and what comes of it.
struct GeometryCase {
    const char* what;
    SchemeGeometry g;
    // Matters to the expected pages only on a 16-bit bus, where setting it turns the byte exchange
    // off.
    bool option8;
    const char* step;    // the step an error report ends, "" when the job passes
    const char* message; // its message
};

TEST(Gbbm2Scheme, PageSizesAndBusWidths) {
    const GeometryCase cases[] = {
        {"512 words x16: spare erased, pairs exchanged", Geometry(512, 16, 16), false, "", ""},
        {"512 words x16, option 8: not exchanged", Geometry(512, 16, 16), true, "", ""},
        {"1024 words x16: composed and exchanged", Geometry(1024, 32, 16), false, "", ""},
        {"1024 words x16, option 8: composed", Geometry(1024, 32, 16), true, "", ""},
        {"256 words", Geometry(256, 8, 8), false, "PowerUp", "Under development."},
        {"4096 words", Geometry(4096, 128, 8, 4, 2048), false, "PowerUp", "Not defined spare area."},
        {"1024 words x8: no 2048-byte main area to compose", Geometry(1024, 32, 8), false, "Program",
         "Not defined spare area."},
        {"2048 words x8: the image, then the first control page", Geometry(2048, 64, 8, 4), false, "Program",
         "Under development."},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = GbbmSetup(kGbbm2, c.g);
        // This replaces the hook from GbbmSetup, so the mis-compare policy is repeated. Capturing
        // c by reference is fine because the run ends within the same pass of the loop.
        s.configureHost = [&c](sim::Host& h) {
            h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
            h.SetOption(8, c.option8);
        };
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        if (*c.step) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.errorStep, c.step);
            EXPECT_EQ(r.error->code, 552u);
            EXPECT_EQ(r.error->file, "..\\BBMgr_GBBM2");
            EXPECT_EQ(r.error->message, c.message);
            if (std::string(c.message) == "Not defined spare area.") {
                // The logged page size is in words, the same unit as mainWords.
                EXPECT_THAT(r.debugLines, Contains("m_page_size = " + std::to_string(c.g.mainWords)));
            }
            if (std::string(c.step) == "Program") {
                // The image went out first; the first control page stopped the job.
                EXPECT_EQ(r.sockets[0].Received(39, 0), bbtest::ImagePage(s.image, c.g, 39, 0));
                // Empty means that no page reached the position at all, which is stricter than
                // finding it erased.
                EXPECT_TRUE(r.sockets[0].Received(40, 0).empty());
            }
            continue;
        }
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        ExpectSockets(r, s, Layout{}, kBad, c.g.widthBits == 16 && !c.option8, Gbbm2ControlPage);
    }
}

// The map pages hold 127 entries: 127 listed bad blocks pass, 128 fail the socket (DUT =
// index + 1) while the others go on.
TEST(Gbbm2Scheme, MapPagesHoldAHundredAndTwentySevenBlocks) {
    const Layout l;
    // A 512-byte main area less four leading bytes leaves 508, and at four bytes an entry that is
    // 127. The two counts sit on either side of the limit.
    for (u32 listed : {127u, 128u}) {
        SCOPED_TRACE(listed);
        SchemeSetup s = GbbmSetup(kGbbm2, Geometry(512, 16, 8));
        std::array<std::set<u32>, 4> bad = kBad;
        bad[0].clear();
        // Blocks 1 to 19 stay as they are and 20 to 127 become 120 to 227: 19 + 108 = 127. The
        // 128th is block 228. Blocks 20 to 119 remain good, so no unlocked user block needs
        // replacing.
        for (u32 b = 1; b <= listed; ++b)
            bad[0].insert(b < 20 ? b : 100 + b); // locked 1-19, the rest inside the RBA
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(bad));
        // A full map is not an exception: the job runs to its end and the overflow shows as one
        // mis-compare for the socket. Mask 1 is socket index 0, which the log calls DUT1.
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        if (listed == 127) {
            EXPECT_THAT(r.misCompares, IsEmpty());
            ExpectSockets(r, s, l, bad, false, Gbbm2ControlPage);
            continue;
        }
        EXPECT_THAT(r.eventLog, Contains("Map table is too small for 128 blocks on DUT1 \n"));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].socketMask, 1u);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, 1u);
        EXPECT_EQ(r.sockets[1].Received(42, 4), Gbbm2ControlPage(2, 4, s, l, bad[1], false));
    }
}

TEST(Gbbm2Scheme, UserAreaFromBlockTen) {
    Layout l;
    // The reserved area still starts at 40, so the user area shrinks to 2048 - 10 - 2008 = 30
    // blocks. Positions 0 to 29 lie on blocks 10 to 39, the control blocks are positions 30 to 32,
    // and 33 blocks are programmed.
    l.uba = 10;
    SchemeSetup s = GbbmSetup(kGbbm2, Geometry(512, 16, 8), l);
    std::array<std::set<u32>, 4> bad = {std::set<u32>{3}, {}, {}, {}};
    // The harness is stepped by hand because the scheme has to be asked directly, after
    // translation has set up its pages and before Finish.
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(Devices(bad)));
    ASSERT_TRUE(h.Translate());
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(r.progBlocks, 33u);
    for (u32 k = 0; k < 30; ++k)
        EXPECT_EQ(r.sockets[0].placement[k], 10 + k) << k;
    // Block 3 lies below the user area and counts as locked: replaced from the top, in the LBMP.
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4];
    ImagePageInfo window{};
    // Position 32 is the LPCB and page 4 is its first map page at this page size. The mode must be
    // per DUT because each socket's map depends on its own bad blocks.
    h.Scheme()->PageDataGet(32, 4, mode, data, window);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    // 0xD6, 0x07 is 0x07D6 = 2006, and 40 + 2006 = 2046: the block just below the LPCB on 2047.
    EXPECT_EQ(Bytes(data[0], data[0] + 12),
              (Bytes{0xFE, 0xFC, 1, 0, 3, 0, 0xD6, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}));
    // One past the control blocks is out of range.
    u32 phys[4];
    EXPECT_THROW(h.Scheme()->BlockNumTranslate(33, phys), sim::HostException);
    EXPECT_EQ(h.host().Exceptions().back().code, 40u);
    EXPECT_THROW(h.Scheme()->PageDataGet(33, 0, mode, data, window), sim::HostException);
    EXPECT_EQ(h.host().Exceptions().back().code, 40u);
    h.Finish();
}

// ---- scheme 28 ---------------------------------------------------------------------

Bytes UpcbLocation0(u32 d, u32 page, const SchemeSetup& s, const Layout& l, const std::set<u32>& bad,
                    bool exchange) {
    // The last argument is the image block that supplies the LPCB's data. Here it is the position
    // right after UPCB2, 2048 - 2008 - 0 + 2 = 42. This wrapper fixes it so that the signature
    // matches what ExpectSockets calls.
    return UpcbControlPage(d, page, s.geometry, s.image, l, bad, exchange,
                           s.geometry.blocks - l.rbaBlocks - l.uba + 2);
}

struct UpcbCase {
    const char* what;
    SchemeGeometry g;
    // Where the image keeps the LPCB: 0 is the block after UPCB2, 1 and 2 are the image's last
    // block. Larger values are logged as an error and then handled as 0.
    u32 location;
    bool option8;
    const char* step;
    const char* message;
};

TEST(Gbbm2UpcbScheme, PageSizesBusWidthsAndLocations) {
    const UpcbCase cases[] = {
        {"this device, location 0", Geometry(2048, 64, 8, 64), 0, false, "", ""},
        {"512 words x16: the 8-bit spare pattern, exchanged", Geometry(512, 16, 16), 0, false, "", ""},
        {"512 words x16, option 8", Geometry(512, 16, 16), 0, true, "", ""},
        {"1024 words x16, exchanged", Geometry(1024, 32, 16), 0, false, "", ""},
        {"1024 words x16, option 8", Geometry(1024, 32, 16), 0, true, "", ""},
        {"location 3 posts its line and works as 0", Geometry(2048, 64, 8, 8), 3, false, "", ""},
        {"256 words", Geometry(256, 8, 8), 0, false, "PowerUp", "Under development."},
        {"4096 words", Geometry(4096, 128, 8, 4), 0, false, "PowerUp", "Not defined spare area."},
        {"2048 words x16: slices would land in the main area", Geometry(2048, 64, 16, 4), 0, false, "Program",
         "Not defined spare area."},
        {"1024 words x8", Geometry(1024, 32, 8), 0, false, "Program", "Not defined spare area."},
    };
    for (const UpcbCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = GbbmSetup(kUpcb, c.g);
        s.values["LPCB location in image file"] = c.location;
        s.configureHost = [&c](sim::Host& h) {
            h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
            h.SetOption(8, c.option8);
        };
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        if (*c.step) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.errorStep, c.step);
            EXPECT_EQ(r.error->code, 552u);
            EXPECT_EQ(r.error->file, "..\\BBMgr_GBBM2_UPCB");
            EXPECT_EQ(r.error->message, c.message);
            continue;
        }
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_EQ(r.readBlocks, 43u);
        if (c.location == 3) {
            EXPECT_THAT(r.eventLog, Contains("Error: m_LPCB_Location = 3 is larger than 2"));
            // rfind with position 0 matches only at the start of a line, so this demands that no
            // line begins with the normal location message. The error line does not count, as it
            // begins with "Error:".
            for (const std::string& line : r.eventLog)
                EXPECT_EQ(line.rfind("m_LPCB_Location=", 0), std::string::npos) << line;
        } else {
            EXPECT_THAT(r.eventLog, Contains("m_LPCB_Location=0, Next block after UPCB#2"));
        }
        ExpectSockets(r, s, Layout{}, kBad, c.g.widthBits == 16 && !c.option8, UpcbLocation0);
        // The read returns the control blocks at their image positions.
        const SchemeGeometry& g = c.g;
        const std::size_t block = std::size_t(g.BlockBytes());
        // Position 42 is the LPCB's place in the image, whichever physical block it was written to
        // in this socket.
        EXPECT_EQ(Bytes(r.sockets[1].readBack.begin() + 42 * block,
                        r.sockets[1].readBack.begin() + 42 * block + g.PageBytes()),
                  UpcbLocation0(2, 0, s, Layout{}, kBad[1], c.g.widthBits == 16 && !c.option8));
    }
}

// Location 1 and 2 on a 64-block device of this page size, RBA 40-63: the LPCB page 0 over
// image block 63's page 0, from the window or fetched from the host.
struct LocationCase {
    const char* what;
    u32 location;
    // With 64 blocks the whole image is in one window. With 16, position 42 falls in the window of
    // blocks 32 to 47 while block 63 is in 48 to 63, so the LPCB data must be fetched separately.
    u32 windowBlocks;
    u32 readAt; // where the read puts the LPCB block
    bool shortImage;
};

TEST(Gbbm2UpcbScheme, LpcbFromTheImagesLastBlock) {
    const LocationCase cases[] = {
        {"location 1, one window: read at block 63", 1, 64, 63, false},
        {"location 2, one window: read at its own block", 2, 64, 42, false},
        {"location 1, 16-block windows: fetched; the read lands at its own block", 1, 16, 42, false},
        {"location 1, the image ends inside block 63's page 0", 1, 16, 0, true},
    };
    Layout l;
    // On a 64-block device 24 reserved blocks put the RBA start at 64 - 24 = 40 again, so the
    // control blocks keep positions 40 to 42.
    l.rbaBlocks = 24;
    const SchemeGeometry g = Geometry(2048, 64, 8, 64, 64);
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = GbbmSetup(kUpcb, g, l, 64);
        s.values["LPCB location in image file"] = c.location;
        s.windowBlocks = c.windowBlocks;
        if (c.shortImage) {
            // Cuts the image halfway through page 0 of block 63, so the fetch for the LPCB cannot
            // be satisfied. walkBlocks is then given outright, since the image no longer holds 64
            // whole blocks.
            s.image.resize(std::size_t(63 * g.BlockBytes() + g.PageBytes() / 2));
            s.walkBlocks = 64;
        }
        // As kBad, but the third socket loses block 63, the last one of this smaller device.
        std::array<std::set<u32>, 4> bad = {std::set<u32>{}, {5, 25, 40}, {63}, {3, 4, 30}};
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(bad));
        if (c.shortImage) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.errorStep, "Program");
            EXPECT_EQ(r.error->code, 40u);
            EXPECT_EQ(r.error->file, "..\\BBMgr_GBBM2_UPCB");
            continue;
        }
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        const std::size_t block = std::size_t(g.BlockBytes());
        for (unsigned i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // The final 63 makes the model take the base data from the image's last block.
            // Exchange is false because the bus is 8 bits wide.
            const Bytes lpcb0 = UpcbControlPage(2, 0, g, s.image, l, bad[i], false, 63);
            EXPECT_EQ(r.sockets[i].Received(42, 0), lpcb0);
            // Sectors 2-3 and spare 32-127 are block 63's.
            const Bytes img = bbtest::ImagePage(s.image, g, 63, 0);
            EXPECT_TRUE(std::equal(img.begin() + 1024, img.begin() + 2048, lpcb0.begin() + 1024));
            for (u32 page : {0u, 1u, 2u}) {
                const Bytes want = UpcbControlPage(2, page, g, s.image, l, bad[i], false, 63);
                // Both ends of the slice are offsets into one buffer for the whole socket: the
                // block position times the block size, plus whole pages, spare included.
                EXPECT_EQ(
                    Bytes(r.sockets[i].readBack.begin() + c.readAt * block + page * g.PageBytes(),
                          r.sockets[i].readBack.begin() + c.readAt * block + (page + 1) * g.PageBytes()),
                    want)
                    << page;
            }
        }
    }
}

TEST(Gbbm2UpcbScheme, ASelectionWithoutTheControlBlocksGetsThem) {
    SchemeSetup s = GbbmSetup(kUpcb, Geometry(512, 16, 8));
    // Takes the three control blocks out of both selections before the scheme starts. Only
    // Initialize runs afterwards, so finding them selected again shows that this step put them
    // back.
    s.configureHost = [](sim::Host& h) {
        for (u32 b = 40; b < 43; ++b) {
            h.SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
            h.SectorSelectSet(SELECT_MAP_ERASE, b, false);
        }
        h.SectorSelectCommit();
    };
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    const SchemeRunResult& r = h.Result();
    for (u32 b = 40; b < 43; ++b) {
        EXPECT_TRUE(r.programSelection[b]) << b;
        EXPECT_TRUE(r.eraseSelection[b]) << b;
    }
    h.Finish();
}

// ---- both schemes ------------------------------------------------------------------

const char* FileOf(u32 id) {
    // The file name each scheme puts in its exceptions. The memory test also uses it to tell the
    // scheme's own failures from those raised elsewhere during the same Initialize.
    return id == kGbbm2 ? "..\\BBMgr_GBBM2" : "..\\BBMgr_GBBM2_UPCB";
}

// The image area larger than the device (a geometry the bench can give, nandhost cannot).
TEST(Gbbm2Schemes, AnImageAreaBeyondTheDeviceIsRefused) {
    for (u32 id : {kGbbm2, kUpcb}) {
        SchemeGeometry g = Geometry(512, 16, 8);
        // One block more than the device's 2048, the smallest excess that must be refused.
        g.areaBlocks = 2049;
        SchemeHarness h(GbbmSetup(id, g));
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, FileOf(id));
        EXPECT_EQ(r.error->message, "Image blks exceed device blks");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

// Every refused allocation, host memory (28's image page) and kernel heap (the page
// buffers), is 553 "Malloc is not successful." and leaves nothing behind; a second
// Initialize takes nothing more; the destructors' lines come in order.
TEST(Gbbm2Schemes, RefusedMemoryAndTheDestructors) {
    for (u32 id : {kGbbm2, kUpcb}) {
        SCOPED_TRACE(id);
        const SchemeSetup s = GbbmSetup(id, Geometry(512, 16, 8));
        unsigned mine = 0;
        for (const auto& [n, e] : bbtest::InitializeRefusals(s)) {
            // The list also covers refusals that hit other code, so only errors carrying this
            // scheme's file name are judged and counted.
            if (e.file != FileOf(id))
                continue;
            EXPECT_EQ(e.code, 553u) << n;
            EXPECT_EQ(e.message, "Malloc is not successful.") << n;
            ++mine;
        }
        EXPECT_EQ(mine, id == kUpcb ? 1u : 0u);
        unsigned heap = 0;
        for (u64 n = 1; n <= 40; ++n) {
            SchemeHarness h(s);
            // Armed after the harness is built, so its construction is not counted, and disarmed
            // before Finish so that teardown gets its memory. Request n fails on pass n, which
            // walks the refusal through Initialize one allocation at a time.
            ose::heap_refuse_request(n);
            const bool ok = h.Initialize();
            ose::heap_refuse_request(0);
            const SchemeRunResult& r = h.Finish();
            EXPECT_THAT(r.memoryProblems, IsEmpty()) << n;
            // Skips passes in which Initialize succeeded or another file reported the failure. The
            // leak check above still applies to them.
            if (ok || !r.error || r.error->file != FileOf(id))
                continue;
            ++heap;
            EXPECT_EQ(r.error->code, 553u) << n;
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << n;
        }
        // 4 * 5 + 1 = 21. The bound of 40 must stay above the last of the scheme's requests; if
        // Initialize comes to allocate more, raise both numbers together.
        EXPECT_EQ(heap, 21u); // four pages of five kinds, one blank page
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        h.Scheme()->Initialize();
        // The lines are searched only after Finish, since the destructors have to have run.
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        const std::string own = id == kGbbm2 ? "BBMgr_GBBM2: dtor" : "BBMgr_GBBM2_UPCB: dtor";
        const auto at = std::find(r.debugLines.begin(), r.debugLines.end(), own);
        ASSERT_NE(at, r.debugLines.end());
        // Guards the dereference below, which expects the base class line directly after the
        // scheme's own: C++ runs the derived destructor body first.
        ASSERT_NE(at + 1, r.debugLines.end());
        EXPECT_EQ(*(at + 1), "BadBlockMgr: dtor");
    }
}

} // namespace
