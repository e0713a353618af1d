// The GBBM version 2.2 schemes with partition and EPIA pages on the scheme bench: "GBBM
// v2.2 for SMD Image Format" (95) and "AMAX GBBM v2.2" (112). Layout L (user area from block
// 0, unlocked part from block 20, RBA 40-2047) with the three example partitions numbered by
// "NumOfPartEntry"; every socket's six control blocks and pages against the model written
// from the page layouts; the four-sub-page maps and their limits; the EPIA texts; 112's
// pages built again from block 0; the refused settings and memory.
#include "platform/ose.h"
#include "support/Gbbm22Model.h"
#include "support/HeapSweep.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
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
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;
using gbbm22model::Epia;
using gbbmmodel::Layout;
using xsrmodel::PartiMain;

constexpr u32 kSmd = 95, kAmax = 112;
const char kSmdFile[] = "..\\BBMgr_GBBM22_SMDImageFormat";
const char kAmaxFile[] = "..\\BBMgr_GBBM22_AMAX";

SchemeSetup Gbbm22Setup(u32 id, const SchemeGeometry& g, const Layout& l = {}, const Epia& e = {}) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    gbbm22model::Gbbm22Values(l, e, s.values, s.texts);
    // The image covers the control blocks' logical numbers too, as the engine programs no block past it.
    s.image = bbtest::PatternImage(g, g.blocks - l.uba - l.rbaBlocks + 6);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

using BadSets = std::array<std::vector<u32>, 4>;
const BadSets kBad = {std::vector<u32>{}, {5, 25, 42}, {2047}, {3, 4, 30}};

SchemeDevices Devices(const BadSets& bad) {
    SchemeDevices d;
    d.badBlocks = bad;
    return d;
}

// Every socket's placement and control pages against the model.
void ExpectSockets(const SchemeRunResult& r, const SchemeSetup& s, const Layout& l, const BadSets& bad,
                   const Bytes& parti, const Epia& e, bool exchange) {
    const SchemeGeometry& g = s.geometry;
    const u32 user = g.blocks - l.uba - l.rbaBlocks;
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE("socket index " + std::to_string(i));
        const auto& sock = r.sockets[i];
        if (!sock.active)
            continue;
        const std::set<u32> set(bad[i].begin(), bad[i].end());
        const xsrmodel::Choice6 c = xsrmodel::Choose6(set, l, g.blocks);
        for (u32 k = 0; k < user; ++k) {
            const auto it = c.pages.remap.find(l.uba + k);
            EXPECT_EQ(sock.placement[k], it == c.pages.remap.end() ? l.uba + k : it->second) << k;
        }
        for (u32 d = 0; d < 6; ++d) {
            EXPECT_EQ(sock.placement[user + d], c.control[d]) << d;
            for (u32 page = 0; page < g.pagesPerBlock; ++page)
                EXPECT_EQ(sock.Received(user + d, page),
                          gbbm22model::ControlPage(d, page, g, l, bad[i], parti, e, exchange))
                    << "control " << d << " page " << page;
        }
        EXPECT_THAT(sock.writesToBadBlocks, IsEmpty());
    }
}

struct GeometryCase {
    const char* what;
    SchemeGeometry g;
};
const GeometryCase kGeometries[] = {
    {"2048 words x8: the EPIA page beside both UPCBs, sector codes", Geometry(2048, 64, 8, 4)},
    {"512 words x8: LPCB pages 2-3 the partition page, its spare erased", Geometry(512, 16, 8, 8)},
    {"512 words x16: doubled pages, exchanged", Geometry(512, 16, 16, 8)},
    {"1024 words x16: composed without the EPIA page, exchanged", Geometry(1024, 32, 16, 4)},
};

TEST(Gbbm22Scheme, LayoutLOnEachPageSizeAndBusForBothSchemes) {
    for (u32 id : {kSmd, kAmax}) {
        for (const GeometryCase& c : kGeometries) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.what);
            const SchemeSetup s = Gbbm22Setup(id, c.g);
            const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
            ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
            EXPECT_THAT(r.misCompares, IsEmpty());
            EXPECT_THAT(r.caught, IsEmpty()); // the numbered groups are required reads
            EXPECT_EQ(r.progBlocks, 46u);
            EXPECT_EQ(r.readBlocks, 40u);
            EXPECT_THAT(r.eventLog, Contains("m_usRBAStartNo=40, m_usRBABlkAmount=2008"));
            EXPECT_THAT(r.eventLog, Contains("m_usUBAStartNo=0"));
            EXPECT_THAT(r.eventLog, Contains("m_UnlockedAreaStartBlk=20"));
            const std::string cls = id == kSmd ? "BBMgr_GBBM22_SMDImageFormat" : "BBMgr_GBBM22_AMAX";
            EXPECT_THAT(r.debugLines, Contains(cls + "::ctor"));
            EXPECT_THAT(r.debugLines, Contains(cls + ": dtor"));
            EXPECT_THAT(r.debugLines, Contains(" m_first_UPCB_blk[1] = 43 m_first_LPCB_blk[1] = 2047"));
            for (u32 b = 40; b < 46; ++b) {
                EXPECT_TRUE(r.programSelection[b]) << b;
                EXPECT_TRUE(r.eraseSelection[b]) << b;
            }
            ExpectSockets(r, s, Layout{}, kBad, PartiMain(c.g.MainBytes()), Epia{}, c.g.widthBits == 16);
        }
    }
}

// Spelled out on the device's geometry: the UPCBs name each other, the LPCB its second, the
// EPIA page's fields and the slices with the sector codes.
TEST(Gbbm22Scheme, ControlPagesSpelledOut) {
    const SchemeGeometry g = Geometry(2048, 128, 8, 4);
    const SchemeRunResult r = SchemeHarness::Run(Gbbm22Setup(kSmd, g), Devices(kBad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const Bytes upcb = r.sockets[0].Received(42, 0);
    EXPECT_EQ(Bytes(upcb.begin(), upcb.begin() + 12),
              (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 43, 0}));
    const Bytes epia = {0x78, 0x56, 0x34, 0x12, 0x00, 0x02, 0x00, 0x00, 'E',
                        'P',  'I',  'A',  '-',  'O',  'N',  'E',  0x00};
    EXPECT_EQ(Bytes(upcb.begin() + 1024, upcb.begin() + 1024 + epia.size()), epia);
    EXPECT_EQ(std::count(upcb.begin() + 1024 + epia.size(), upcb.begin() + 1536, 0xFF),
              512 - long(epia.size()));
    const Bytes upcb2 = r.sockets[0].Received(43, 0);
    EXPECT_EQ(Bytes(upcb2.begin() + 8, upcb2.begin() + 12), (Bytes{1, 0, 42, 0}));
    EXPECT_EQ(Bytes(upcb2.begin() + 1024, upcb2.begin() + 1024 + epia.size()), epia);
    // Every slice FF FF FF FF FF FE FF FF, then the sector's code; the spare past the slices erased.
    for (const Bytes* p : {&upcb, &upcb2})
        for (u32 s = 0; s < 4; ++s) {
            EXPECT_EQ(Bytes(p->begin() + 2048 + 16 * s, p->begin() + 2056 + 16 * s),
                      (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}));
            u8 code[3];
            EccGen_S(p->data() + 512 * s, code);
            EXPECT_EQ(Bytes(p->begin() + 2056 + 16 * s, p->begin() + 2059 + 16 * s), Bytes(code, code + 3))
                << s;
        }
    EXPECT_EQ(std::count(upcb.begin() + 2112, upcb.end(), 0xFF), 64);
    const Bytes lpcb = r.sockets[2].Received(44, 0);
    EXPECT_EQ(r.sockets[2].placement[44], 2046u);
    EXPECT_EQ(Bytes(lpcb.begin() + 10, lpcb.begin() + 12), (Bytes{0xFD, 0x07}));
    EXPECT_EQ(Bytes(lpcb.begin() + 1024, lpcb.begin() + 1536), PartiMain(512));
    // Blocks 0, 1 and 5 of the six and pages 2 up are erased.
    for (u32 d : {40u, 41u, 45u})
        EXPECT_EQ(r.sockets[0].Received(d, 0), Bytes(g.PageBytes(), 0xFF)) << d;
    EXPECT_EQ(r.sockets[0].Received(42, 2), Bytes(g.PageBytes(), 0xFF));
}

// Unlocked bad blocks 100-227 (128): sub-page 0 holds 127 entries, sub-page 1 the last one.
// 254 listed fit the maps, 255 fail the socket; on 512-word pages 128 fail it.
TEST(Gbbm22Scheme, FourSubPageMapsAndTheirLimits) {
    const Layout l{0, 10, 300, 1748};
    const SchemeGeometry g = Geometry(2048, 64, 8, 4);
    std::vector<u32> many(128);
    std::iota(many.begin(), many.end(), 100u);
    {
        const SchemeSetup s = Gbbm22Setup(kSmd, g, l);
        const SchemeRunResult r = SchemeHarness::Run(s, Devices({many, {}, {}, {}}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        const Bytes map = r.sockets[0].Received(300 + 2, 1);
        EXPECT_EQ(Bytes(map.begin(), map.begin() + 8), (Bytes{0xFE, 0xFC, 1, 0, 100, 0, 4, 0}));
        EXPECT_EQ(Bytes(map.begin() + 4 + 126 * 4, map.begin() + 4 + 127 * 4), (Bytes{226, 0, 130, 0}));
        // Sub-page 0 is full with 127 entries: sector 1 repeats it, sectors 2-3 are sub-page 1.
        EXPECT_EQ(Bytes(map.begin() + 512, map.begin() + 1024), Bytes(map.begin(), map.begin() + 512));
        EXPECT_EQ(Bytes(map.begin() + 1024, map.begin() + 1032), (Bytes{0xFE, 0xFC, 1, 0, 0xE3, 0, 0x83, 0}));
        EXPECT_EQ(map[1032], 0xFF);
        ExpectSockets(r, s, l, {many, {}, {}, {}}, PartiMain(2048), Epia{}, false);
    }
    struct Case {
        const char* what;
        SchemeGeometry g;
        u32 listed;
        bool fails;
    };
    const Case cases[] = {
        {"254 listed on 2048 words", g, 254, false},
        {"255 listed on 2048 words", g, 255, true},
        {"127 listed on 512 words", Geometry(512, 16, 8, 8), 127, false},
        {"128 listed on 512 words", Geometry(512, 16, 8, 8), 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> bad(c.listed);
        std::iota(bad.begin(), bad.end(), 20u);
        const SchemeRunResult r = SchemeHarness::Run(Gbbm22Setup(kSmd, c.g, l), Devices({bad, {}, {}, {}}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        const std::string line =
            "Map table is too small for " + std::to_string(c.listed) + " blocks on DUT1 \n";
        if (c.fails) {
            EXPECT_THAT(r.eventLog, Contains(line));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
        } else {
            EXPECT_THAT(r.misCompares, IsEmpty());
        }
    }
}

// "NumOfPartEntry" 0 is the header alone; the EPIA texts are cut at 252 bytes without an end
// byte, a shorter one ends with 00, an absent one leaves its field erased.
TEST(Gbbm22Scheme, PartitionCountAndEpiaTexts) {
    const SchemeGeometry g = Geometry(2048, 64, 8, 4);
    {
        SchemeSetup s = Gbbm22Setup(kSmd, g);
        s.values["NumOfPartEntry"] = 0;
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        Bytes parti = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 0, 0, 0, 0};
        parti.resize(2048, 0xFF);
        ExpectSockets(r, s, Layout{}, kBad, parti, Epia{}, false);
    }
    Epia e;
    e.inf1 = std::string(300, 'a');
    e.hasInf2 = true;
    e.inf2 = "two";
    const SchemeSetup s = Gbbm22Setup(kSmd, g, Layout{}, e);
    const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const Bytes upcb = r.sockets[0].Received(42, 0);
    EXPECT_EQ(std::count(upcb.begin() + 1024 + 8, upcb.begin() + 1024 + 260, 'a'), 252);
    EXPECT_EQ(Bytes(upcb.begin() + 1024 + 260, upcb.begin() + 1024 + 265),
              (Bytes{'t', 'w', 'o', 0x00, 0xFF}));
    ExpectSockets(r, s, Layout{}, kBad, PartiMain(2048), e, false);
}

// The pages live in the host's work space. 112 builds them again when a pass starts at block
// 0, so work space written over after the hand-over still programs the right pages; 95 serves
// what lies there.
TEST(Gbbm22Scheme, WorkSpaceOverwrittenAfterTheHandOver) {
    const SchemeGeometry g = Geometry(2048, 64, 8, 4);
    for (u32 id : {kAmax, kSmd}) {
        SCOPED_TRACE(id);
        const SchemeSetup s = Gbbm22Setup(id, g);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(Devices(kBad)));
        u8* space = nullptr;
        const u32 size = h.host().WorkSpaceGet(&space);
        std::memset(space, 0x5A, std::min<u32>(size, 28 * g.PageBytes()));
        h.Translate();
        h.Erase();
        h.Program();
        h.PowerDown();
        const SchemeRunResult& r = h.Finish();
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        const Bytes upcb = r.sockets[1].Received(42, 0);
        if (id == kAmax)
            ExpectSockets(r, s, Layout{}, kBad, PartiMain(2048), Epia{}, false);
        else
            EXPECT_EQ(upcb[0], 0x5A);
    }
}

// With the image area past the UBA start the six selected logical numbers are the control
// blocks' own, whatever the host selected.
TEST(Gbbm22Scheme, ControlBlocksSelectedByTheirOwnNumbers) {
    const Layout l{10, 20, 40, 2008};
    SchemeSetup s = Gbbm22Setup(kSmd, Geometry(2048, 64, 8, 4), l);
    s.configureHost = [](sim::Host& h) {
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
        for (u32 b = 0; b < 2048; ++b) {
            h.SectorSelectSet(SELECT_MAP_PROGRAM, b, b < 30);
            h.SectorSelectSet(SELECT_MAP_ERASE, b, b < 30);
        }
        h.SectorSelectCommit();
    };
    const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 36u);
    for (u32 b = 30; b < 36; ++b) {
        EXPECT_TRUE(r.programSelection[b]) << b;
        EXPECT_TRUE(r.eraseSelection[b]) << b;
    }
    EXPECT_FALSE(r.programSelection[40]);
    EXPECT_EQ(r.sockets[0].placement[32], 42u);
}

TEST(Gbbm22Scheme, RefusedSettings) {
    struct Case {
        const char* what;
        std::map<std::string, u32> values;
        u32 code;
        const char* message;
    };
    const char kRba[] = "Invalid setting for \"RBA area: Number of blocks\"";
    const Case cases[] = {
        {"32 partitions", {{"NumOfPartEntry", 32}}, 553, "Invalid setting for \"NumOfPartEntry\""},
        {"RBA of 5", {{"RBA area: Number of blocks", 5}}, 553, kRba},
        {"RBA above the device", {{"RBA area: Number of blocks", 2049}}, 553, kRba},
        {"RBA start past the device", {{"RBA area: Start block", 41}}, 553, "RBA area exceeds device size."},
        {"RBA not at the end",
         {{"RBA area: Start block", 39}},
         553,
         "RBA area is not at the end of the device"},
        {"UBA beyond the device", {{"UBA area: Start block", 2048}}, 553, "UBA area exceeds device size."},
        {"UBA in the RBA", {{"UBA area: Start block", 40}}, 553, "UBA start block is in RBA area."},
        {"unlocked below the UBA",
         {{"UBA area: Start block", 10}, {"Unlocked area: Start block", 5}},
         553,
         "Start of second partition is below UBA start"},
        {"unlocked in the RBA",
         {{"Unlocked area: Start block", 40}},
         553,
         "Start of second partition overlaps with RBA area"},
    };
    for (u32 id : {kSmd, kAmax}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.what);
            SchemeSetup s = Gbbm22Setup(id, Geometry(2048, 64, 8, 4));
            for (const auto& [name, value] : c.values)
                s.values[name] = value;
            const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.errorStep, "Initialize");
            EXPECT_EQ(r.error->code, c.code);
            EXPECT_EQ(r.error->file, id == kSmd ? kSmdFile : kAmaxFile);
            EXPECT_EQ(r.error->message, c.message);
            for (const auto& sock : r.sockets)
                EXPECT_THAT(sock.pages, IsEmpty());
        }
    }
    // The numbered groups are required: none is caught.
    SchemeSetup s = Gbbm22Setup(kSmd, Geometry(2048, 64, 8, 4));
    s.values.erase("Partition 3 Length");
    const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "Missing parameter: Partition 3 Length");
    EXPECT_EQ(r.error->file, kSmdFile);
}

// 28 pages of work space (60928 bytes here) or none is 545; every refused kernel-heap page
// 553 with nothing left behind; the destructor's line before the base's.
TEST(Gbbm22Scheme, WorkSpaceMemoryAndTheDestructor) {
    const SchemeGeometry g = Geometry(2048, 128, 8, 4);
    for (u32 size : {60927u, 0u}) {
        SCOPED_TRACE(size);
        SchemeSetup s = Gbbm22Setup(kSmd, g);
        s.configureHost = [size](sim::Host& h) { h.SetWorkSpaceSize(size); };
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, 545u);
        EXPECT_EQ(r.error->file, kSmdFile);
        EXPECT_EQ(r.error->message, "Not enough work space.");
    }
    {
        SchemeSetup s = Gbbm22Setup(kSmd, g);
        s.configureHost = [](sim::Host& h) { h.SetWorkSpaceSize(60928); };
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        EXPECT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    }
    const SchemeSetup s = Gbbm22Setup(kAmax, g);
    for (const auto& [n, e] : bbtest::InitializeRefusals(s))
        EXPECT_NE(e.file, kAmaxFile) << n; // no host memory of its own
    // The four composition pages and the erased page (the rest lie in the work space).
    EXPECT_EQ(bbtest::SchemeHeapRefusals(s, kAmaxFile, 20), 5u);
    bbtest::ExpectDestructorBeforeBase(s, "BBMgr_GBBM22_AMAX: dtor");
}

} // namespace
