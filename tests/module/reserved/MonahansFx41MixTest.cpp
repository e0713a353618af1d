// "Monahans_FX41_MIX" on the scheme bench: "Monahans BBM" on the first A blocks with its
// pool at the end, "Datalight FlashFX Pro 4.1" on the blocks between, each built by its
// id; which part sees each bad block and translation, the map pages with the pattern in
// their first spare bytes against the FlashFX scheme run alone on its share of the
// device, the refusals, the refused memory and a second initialisation.
#include "MonahansModel.h"
#include "badblock/reserved/BBMgr_Monahans_FX41_MIX.h"
#include "module/BBTestSupport.h"
#include "module/filesystem/FlashFxHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace montest;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kScheme = 236;
constexpr u32 kPages = 32;
constexpr u32 kFront = 6, kPool = 5; // A (its default), R
const char kFile[] = "..\\BBMgr_Monahans_FX41_MIX";
const Bytes kPattern = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
const char kFrontName[] = "MONFX41_MIX: Monahans blocks";

using Values = std::map<std::string, u32>;

// R 5, codes on; an image of `imageBlocks`, sockets failed and going on.
SchemeSetup MixSetup(u32 blocks, u32 imageBlocks, Values extra = {}) {
    Values v = {{kR, kPool}, {kSpare, 1}};
    for (const auto& [k, value] : extra)
        v[k] = value;
    SchemeSetup s = PoolSetup(kScheme, v, Geo(blocks, kPages), imageBlocks);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

BBMgr_Monahans_FX41_MIX* Composite(SchemeHarness& h) {
    return static_cast<BBMgr_Monahans_FX41_MIX*>(h.Scheme());
}

TEST(MonahansFx41MixTest, DivisionOfAWholeDevice) {
    SchemeHarness h(MixSetup(2048, 8));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp({}));
    ASSERT_TRUE(h.Translate());
    EXPECT_EQ(Composite(h)->m_pFX41BBM->m_dev_blocks, 2037u);
    EXPECT_EQ(Composite(h)->m_pFX41BBM->m_img_blocks, 2037u);
    EXPECT_EQ(Composite(h)->m_pMonahansBBM->m_dev_blocks, 2048u);
    const SchemeRunResult& r = h.Finish();
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 1998u);
    EXPECT_EQ(r.readBlocks, 1998u);
    EXPECT_TRUE(r.programSelection[1996] && r.programSelection[1997]);
    EXPECT_TRUE(r.programSelection[2042]);
    for (u32 b = 2043; b < 2048; ++b)
        EXPECT_FALSE(r.programSelection[b]) << b;
    const auto& p = r.sockets[0].placement;
    EXPECT_EQ(p[5], 5u);
    EXPECT_EQ(p[6], 6u);
    EXPECT_EQ(p[1995], 1995u);
    EXPECT_EQ(p[1996], 2041u);
    EXPECT_EQ(p[1997], 2042u);
    auto line =
        std::find(r.eventLog.begin(), r.eventLog.end(),
                  "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks "
                  "for BB(at the end of the chip)\n");
    ASSERT_NE(line, r.eventLog.end());
    ASSERT_GE(r.eventLog.end() - line, 3);
    EXPECT_EQ(line[1], "Bad blocking scheme = Monahans BBM");
    EXPECT_EQ(line[2], "Bad blocking scheme = Datalight FlashFX Pro 4.1");
}

// 256 blocks: the FlashFX scheme on 245 blocks at 6-250 (its reserve 5 blocks, its map
// blocks its 240/241, composite 246/247), count 248. Only the first blocks, the FlashFX
// scheme's own two selections and the map blocks are programmed.
constexpr u32 kD = 256, kT = 246, kCount = 248, kFxBlocks = 245;

SchemeSetup SmallSetup() {
    SchemeSetup s = MixSetup(kD, kT + 2);
    ffxtest::Narrow(s, {0, 1, 2, 3, 4, 5, 6, 7, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255});
    return s;
}

// Scheme 210 alone on the FlashFX part: the composite's bad blocks there, less A.
bbtest::SchemeRunResult FlashFxAlone(const SchemeDevices& mixed) {
    SchemeSetup s = ffxtest::FfxSetup(210, Geo(kFxBlocks, kPages));
    ffxtest::Narrow(s, {});
    SchemeDevices d;
    for (std::size_t k = 0; k < 4; ++k)
        for (u32 b : mixed.badBlocks[k])
            if (b >= kFront && b < kD - kPool)
                d.badBlocks[k].push_back(b - kFront);
    return ffxtest::RunToProgram(s, d);
}

TEST(MonahansFx41MixTest, PartsPlaceTheirBlocksAndTheMapPagesCarryThePattern) {
    const SchemeSetup s = SmallSetup();
    SchemeDevices d;
    d.badBlocks = {{{}, {3, 100, 252}, {6}, {247, 249}}};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(d));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    for (u32 b = 0; b < kD - kPool; ++b)
        ASSERT_EQ(h.Scheme()->QueryExpOnChipECCState(int(b)), b < kFront ? 0 : 0xF) << b;
    BadBlockMgr* mon = Composite(h)->m_pMonahansBBM;
    BadBlockMgr* fx = Composite(h)->m_pFX41BBM;
    EXPECT_TRUE(mon->IsListedBad(1, 100) && mon->IsListedBad(1, 252) && mon->IsListedBad(3, 249));
    EXPECT_TRUE(fx->IsListedBad(1, 94) && fx->IsListedBad(2, 0) && fx->IsListedBad(3, 243));
    EXPECT_FALSE(fx->IsListedBad(1, 3 - kFront) || fx->IsListedBad(1, 252 - kFront));
    const SchemeRunResult r = h.Finish();
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, kCount);
    std::vector<u32> selected;
    for (u32 b = 0; b < kD; ++b)
        if (r.programSelection[b])
            selected.push_back(b);
    EXPECT_EQ(selected, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 240, 241, 246, 247, 248, 249, 250}));

    // Socket index 2's FlashFX block 0 is bad; index 3's FlashFX reserve has no pair.
    EXPECT_THAT(r.eventLog, Contains("Block 0 is bad on Skt2"));
    EXPECT_THAT(r.eventLog, Contains("No map block pair in the reserved area on DUT4 \n"));
    EXPECT_TRUE(Failed(r, 2) && Failed(r, 3));
    EXPECT_EQ(r.misCompares.size(), 2u);

    // The Monahans tables list every bad block of the device.
    const std::vector<std::vector<Entry>> tables = {
        {}, {{3, 255}, {100, 254}, {252, kHidden}}, {{6, 255}}, {{247, 255}, {249, 254}}};
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(r.sockets[k].Received(0, kPages - 1), TablePage(s, kPool, tables[k], Code::SIX_BYTE)) << k;
    EXPECT_EQ(r.sockets[1].placement[3], 255u);
    EXPECT_EQ(r.sockets[1].placement[100], 248u);
    // Unmapped map blocks stay unmapped: shifted they would land on block 5.
    EXPECT_EQ(r.sockets[3].placement[kT], ffxtest::kUnmapped);
    EXPECT_EQ(r.sockets[3].placement[kT + 1], ffxtest::kUnmapped);
    EXPECT_EQ(r.sockets[3].Page(kT, 0), nullptr);

    // The FlashFX part is scheme 210 on its share: its translations plus A, its map pages
    // with the pattern over spare bytes 0-7; the map blocks' other pages the image's.
    const SchemeRunResult alone = FlashFxAlone(d);
    ASSERT_FALSE(alone.error) << alone.error->Describe();
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const auto& so = r.sockets[k];
        for (u32 b = kFront; b < kCount; ++b) {
            const u32 own = alone.sockets[k].placement[b - kFront];
            ASSERT_EQ(so.placement[b], own == ffxtest::kUnmapped ? own : own + kFront) << b;
        }
        for (u32 copy = 0; copy < 2; ++copy) {
            Bytes want = alone.sockets[k].Received(kT - kFront + copy, 0);
            if (!want.empty())
                std::copy(kPattern.begin(), kPattern.end(), want.begin() + 2048);
            EXPECT_EQ(so.Received(kT + copy, 0), want) << copy;
        }
        for (const auto& p : so.pages) {
            if ((p.logBlk == 0 && p.page == kPages - 1) || (p.logBlk >= kT && p.page == 0))
                continue;
            ASSERT_EQ(p.Whole(), bbtest::ImagePage(s.image, s.geometry, p.logBlk, p.page))
                << p.logBlk << "/" << p.page;
        }
    }
    EXPECT_FALSE(r.sockets[0].Received(kT, 0).empty());
    EXPECT_EQ(r.sockets[0].Received(kT, 1), bbtest::ImagePage(s.image, s.geometry, kT, 1));
}

TEST(MonahansFx41MixTest, TooManyBadBlocksEndTheOperation) {
    SchemeDevices d;
    d.badBlocks[1] = Range(10, 15);
    SchemeHarness h(SmallSetup());
    ASSERT_TRUE(h.Initialize());
    EXPECT_FALSE(h.PowerUp(d));
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(r.eventLog, Contains("Found too many bad blocks: 6, on DUT3, max allowed is 5 \n"));
    // The FlashFX part's lists hold as many blocks as its reserve: its base check cuts
    // the socket's list to 5 first.
    EXPECT_THAT(r.eventLog, Contains("To many bad blocks on Skt3, need:7 blocks"));
    EXPECT_THAT(r.eventLog, Contains("Reserved block array too small, need:5 blocks on DUT2 \n"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_Datalight_v3");
    EXPECT_EQ(r.error->message, "BlockMapGenerate found too many blocks!\n");
}

TEST(MonahansFx41MixTest, BlocksBeyondTheFlashFxAreaAndTheCount) {
    SchemeHarness h(SmallSetup());
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp({}));
    u32 phys[4];
    EXPECT_NO_THROW(h.Scheme()->BlockNumTranslate(kD - kPool - 1, phys));
    EXPECT_THROW(h.Scheme()->BlockNumTranslate(kD - kPool, phys), sim::HostException);
    EXPECT_EQ(h.host().Exceptions().back().code, 553u);
    EXPECT_EQ(h.host().Exceptions().back().message, "BlockNumTranslate() blk over range!");
    for (const auto& [blk, page] : {std::pair<u32, u32>{kCount, 0}, {7, kPages}}) {
        BadBlockMgr::DATA_MODE_E mode;
        u8* data[4] = {};
        ImagePageInfo window{};
        EXPECT_THROW(h.Scheme()->PageDataGet(blk, page, mode, data, window), sim::HostException);
        EXPECT_EQ(h.host().Exceptions().back().code, 40u);
        EXPECT_FALSE(h.host().Exceptions().back().hasMessage);
    }
    const SchemeRunResult& r = h.Finish();
    // The composite's line, the sub-schemes' in the order built, the base's last.
    auto it = r.debugLines.begin();
    for (const char* line : {"BBMgr_Monahans_FX41_MIX: dtor", "BBMgr_Monahans: dtor",
                             "BBMgrDatalight_v41 Destruct()", "BadBlockMgr: dtor"}) {
        it = std::find(it, r.debugLines.end(), line);
        ASSERT_NE(it, r.debugLines.end()) << line << " in order";
    }
    EXPECT_EQ(r.debugLines.back(), "BadBlockMgr: dtor");
}

TEST(MonahansFx41MixTest, RefusedSettings) {
    struct Case {
        const char* name;
        Values change;
        std::vector<std::string> remove;
        std::string file, message;
        u32 mainWords = 2048, areaBlocks = 0;
    };
    const std::string over = "the value of 'MONFX41_MIX: Monahans blocks' is over range!";
    const Case cases[] = {
        {"4096-byte pages", {}, {}, kFile, "Only 2048 page devices supportted by this BBM now", 4096},
        {"no R", {}, {kR}, "..\\BBMgr_Monahans", "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"no front area", {{kFrontName, 0}}, {}, kFile, over},
        {"front and pool fill the device", {{kFrontName, 251}}, {}, kFile, over},
        {"front and pool wrap", {{kFrontName, 0xFFFFFFFE}, {kR, 2}}, {}, kFile, over},
        {"front and pool fill the image", {{kFrontName, 195}}, {}, kFile, over, 2048, 200},
        {"next block below the end",
         {{kX, 250}},
         {},
         kFile,
         "the value of 'MON: Next Block of Reserved Area' is over range!"},
        {"a FlashFX area of one block",
         {{kFrontName, 250}},
         {},
         "..\\BBMgr_Datalight_v3",
         "RBA area too small for the map blocks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = MixSetup(kD, 1);
        for (const auto& [k, value] : c.change)
            s.values[k] = value;
        for (const std::string& k : c.remove)
            s.values.erase(k);
        s.geometry.mainWords = c.mainWords;
        s.geometry.areaBlocks = c.areaBlocks;
        s.image = bbtest::PatternImage(s.geometry, 1);
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, c.file);
        EXPECT_EQ(r.error->message, c.message);
        if (c.file == kFile) {
            EXPECT_FALSE(bbtest::Has(r.eventLog, "Bad blocking scheme = Monahans BBM"));
        }
    }
    // The device's own end as the next block is accepted.
    SchemeSetup s = MixSetup(kD, 1, {{kX, kD}});
    SchemeHarness h(s);
    EXPECT_TRUE(h.Initialize());
}

// Registry entries standing in for 108's or 210's while a case runs: one under another
// id (no scheme registered under the id), one whose factory answers no object.
TEST(MonahansFx41MixTest, SubSchemesMissingFromTheRegistry) {
    struct Case {
        u32 id;
        BadBlockMgr::BBQ_Ptr entry;
        const char* message;
        bool monahansBuilt;
    } cases[] = {{108, bbtest::NoObjectEntry<0xFFF0>, "Unsupported  ID=0x6C", false},
                 {210, bbtest::NoObjectEntry<0xFFF1>, "Unsupported  ID=0xD2", true},
                 {108, bbtest::NoObjectEntry<108>, "Monahans not contructed", false},
                 {210, bbtest::NoObjectEntry<210>, "FX41 not contructed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeRunResult r;
        bbtest::WithRegistryEntry(c.id, c.entry, [&] {
            SchemeHarness h(MixSetup(kD, 1));
            EXPECT_FALSE(h.Initialize());
            r = h.Finish();
        }); // the bench puts its copy of the table back
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, kFile);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(bbtest::Has(r.eventLog, "Bad blocking scheme = Monahans BBM"), c.monahansBuilt);
    }
}

TEST(MonahansFx41MixTest, RefusedMemoryOfTheMonahansPart) {
    int refused = 0;
    for (const auto& [n, e] : bbtest::InitializeRefusals(MixSetup(kD, 1))) {
        if (e.file != "..\\BBMgr_Monahans")
            continue;
        EXPECT_EQ(e.code, 553u) << n;
        EXPECT_EQ(e.message, "No Enough memory allocated\n") << n;
        ++refused;
    }
    EXPECT_EQ(refused, 8);
}

// The engine initialises its scheme for every job: the same sub-schemes initialised
// again, nothing lost, and the job runs as the first would.
TEST(MonahansFx41MixTest, SecondInitializeKeepsTheSubSchemes) {
    SchemeHarness h(SmallSetup());
    ASSERT_TRUE(h.Initialize());
    BadBlockMgr* mon = Composite(h)->m_pMonahansBBM;
    BadBlockMgr* fx = Composite(h)->m_pFX41BBM;
    h.Scheme()->Initialize();
    EXPECT_EQ(Composite(h)->m_pMonahansBBM, mon);
    EXPECT_EQ(Composite(h)->m_pFX41BBM, fx);
    SchemeDevices d;
    d.badBlocks[0] = {3};
    ASSERT_TRUE(h.PowerUp(d));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Finish();
    EXPECT_EQ(r.sockets[0].Received(0, kPages - 1), TablePage(h.Setup(), kPool, {{3, 255}}, Code::SIX_BYTE));
    EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), "Bad blocking scheme = Monahans BBM"), 1);
}

} // namespace
