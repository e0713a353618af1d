// The skips that write a page of their own into the device: the list block in front of the
// image (53, 72), the table page with its CRC in logical block 0 (39), the EFFS list page
// (166) and the block table (247). On the scheme bench: the page bytes against references
// written here from the codes' definitions, the placements, the selections, the sockets
// that are failed and the refusals of limits, settings and memory.
#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"
#include "support/TableSkipCodes.h"

#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using skiptest::Geometry;
using skiptest::MakeSetup;
using skiptest::Range;

using bbtest::EffsCrc;
using bbtest::EffsEcc;
using bbtest::PalmOneCrc;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using Policy = sim::Host::MisComparePolicy;
using Bytes = std::vector<u8>;

constexpr u32 kPalmOne = 39, kMode4 = 53, kMode5 = 72, kEffs = 166, kBbt = 247;

// A page as handed out: main then spare bytes.
// The main bytes of an image page.
Bytes ImageMain(const SchemeSetup& s, u32 blk, u32 page) {
    Bytes b = bbtest::ImagePage(s.image, s.geometry, blk, page);
    b.resize(s.geometry.MainBytes());
    return b;
}

u32 Le32(const Bytes& b, std::size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

bool AllFF(const Bytes& b, std::size_t from, std::size_t to) {
    return to <= b.size() && std::all_of(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to),
                                         [](u8 v) { return v == 0xFF; });
}

TEST(TableSkipReferenceTest, ReferencesGiveTheKnownValues) {
    const u8 abcdefgh[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(PalmOneCrc(abcdefgh, 8), 0x582A5423u);
    EXPECT_EQ(EffsCrc(abcdefgh, 3), 0x03794644u);
    EXPECT_EQ(EffsCrc(abcdefgh, 0), 1u);
    const Bytes zeros(2048, 0);
    EXPECT_EQ(EffsEcc(zeros.data(), 2048), 0u);
}

// ---- Lists that cannot fit their page ----

// A limit above the entries the page holds is refused at Initialize; the limit that fits
// passes. 254 is the MODE4 count byte's range (N + 1 up to 255).
TEST(TableSkipLimitTest, ALimitAboveThePagesEntriesIsRefused) {
    struct Case {
        u32 id;
        u32 entries;
        const char* file;
    };
    for (const Case c :
         {Case{kMode4, 254, "..\\BBMgr_MODE4"}, Case{kMode5, 1078, "..\\BBMgr_MODE5"},
          Case{kPalmOne, 509, "..\\BBMgr_Skip_PalmOne"}, Case{kEffs, 1019, "..\\BBMgr_Skip_HCC_EFFS"}}) {
        SCOPED_TRACE(c.id);
        {
            SchemeHarness h(MakeSetup(c.id, Geometry(2048, 1, c.entries), 2));
            EXPECT_TRUE(h.Initialize());
            EXPECT_FALSE(h.Finish().error);
        }
        SchemeHarness h(MakeSetup(c.id, Geometry(2048, 1, c.entries + 1), 2));
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, c.file);
        EXPECT_EQ(r.error->message, "Bad block limit " + std::to_string(c.entries + 1) + " exceeds the " +
                                        std::to_string(c.entries) + " entries of the table page");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

// Every host memory request the scheme makes at Initialize, refused in turn: 553 "Malloc
// is not successful." in the scheme's file for each of its own (the engine's and the base's
// requests report their own texts), and nothing kept.
TEST(TableSkipMemoryTest, EveryRefusedHostRequestIsReported) {
    struct Case {
        u32 id;
        const char* file;
        int requests; // the scheme's own: per socket its buffers
    };
    for (const Case c : {Case{kPalmOne, "..\\BBMgr_Skip_PalmOne", 16},
                         Case{kEffs, "..\\BBMgr_Skip_HCC_EFFS", 4}, Case{kBbt, "..\\BBMgr_Skip_BBT", 8}}) {
        u64 last = 0;
        {
            SchemeHarness h(MakeSetup(c.id, Geometry(64, 16, 4), 2));
            ASSERT_TRUE(h.Initialize());
            last = h.host().Memory().MallocCalls();
            h.Finish();
        }
        int reported = 0;
        for (u64 n = 1; n <= last; ++n) {
            SchemeSetup s = MakeSetup(c.id, Geometry(64, 16, 4), 2);
            s.configureHost = [n](sim::Host& h) { h.Memory().FailMallocCall(n); };
            SchemeHarness h(s);
            h.Initialize();
            const SchemeRunResult& r = h.Finish();
            EXPECT_THAT(r.memoryProblems, IsEmpty()) << c.id << " call " << n;
            if (!r.error || r.error->file != c.file)
                continue;
            ++reported;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << c.id << " call " << n;
        }
        EXPECT_EQ(reported, c.requests) << c.id;
    }
}

// The list pages come from the kernel heap: each refusal is 553 too.
TEST(TableSkipMemoryTest, ARefusedListPageIsReported) {
    for (u32 id : {kMode4, kMode5}) {
        int reported = 0;
        for (u64 n = 1; n <= 12; ++n) {
            SchemeHarness h(MakeSetup(id, Geometry(64, 4, 4), 2));
            ose::heap_refuse_request(n);
            h.Initialize();
            ose::heap_refuse_request(0);
            const SchemeRunResult& r = h.Finish();
            if (!r.error || r.error->file != (id == kMode4 ? "..\\BBMgr_MODE4" : "..\\BBMgr_MODE5"))
                continue;
            ++reported;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.");
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
        EXPECT_EQ(reported, 4) << id;
    }
}

// ---- Mode4 and Mode5 ----

Bytes ListHead(u32 id, const std::vector<u16>& entries) {
    const bool mode5 = id == kMode5;
    const char* text = mode5 ? "NAND002GMODE5" : "NAND128MMODE4";
    Bytes b(text, text + 13);
    b.insert(b.end(), {0x00, 0xFF, 0xFF, u8(entries.size() + 1)});
    if (mode5)
        b.push_back(u8((entries.size() + 1) >> 8));
    b.insert(b.end(), {0x00, 0x00});
    for (u16 e : entries)
        b.insert(b.end(), {u8(e), u8(e >> 8)});
    return b;
}

// 100 image blocks, offset 0: 101 logical blocks programmed, 100 read; image block k on good
// block k + 1, the list last on good block 0, the same page in every page of the block.
TEST(ListBlockTest, ListBlockInFrontOfTheImage) {
    for (u32 id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        SchemeGeometry g = Geometry(128, 2, 8);
        g.areaBlocks = 100;
        SchemeSetup s = MakeSetup(id, g, 100);
        s.values["device blocks offset"] = 0;
        // The host's windows reach the list block only when they cover one block more than
        // the image.
        s.walkBlocks = 101;
        SchemeDevices devices;
        devices.badBlocks[0] = {3};
        devices.badBlocks[2] = {1, 50};
        const SchemeRunResult r = SchemeHarness::Run(s, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_EQ(r.progBlocks, 101u);
        EXPECT_EQ(r.readBlocks, 100u);
        EXPECT_EQ(r.sockets[0].placement[0], 1u);
        EXPECT_EQ(r.sockets[0].placement[2], 4u);
        EXPECT_EQ(r.sockets[0].placement[100], 0u);
        EXPECT_EQ(r.sockets[2].placement[0], 2u);
        EXPECT_EQ(r.sockets[2].placement[100], 0u);
        // The list is programmed after the image.
        EXPECT_EQ(r.sockets[0].pages.back().logBlk, 100u);
        const std::vector<std::vector<u16>> lists = {{3}, {}, {1, 50}, {}};
        for (unsigned k = 0; k < 4; ++k) {
            for (u32 p = 0; p < 2; ++p) {
                const Bytes page = r.sockets[k].Page(100, p)->Whole();
                const Bytes head = ListHead(id, lists[k]);
                ASSERT_EQ(page.size(), 2176u);
                EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin())) << k << " page " << p;
                EXPECT_TRUE(AllFF(page, head.size(), page.size())) << k;
            }
        }
        // The image's pages where the image holds them; the read-back leaves the list out.
        EXPECT_EQ(r.sockets[0].Page(2, 1)->main, ImageMain(s, 2, 1));
        ASSERT_EQ(r.sockets[0].readBack.size(), s.image.size() + s.geometry.BlockBytes());
        EXPECT_TRUE(std::equal(s.image.begin(), s.image.end(), r.sockets[0].readBack.begin()));
        EXPECT_TRUE(AllFF(r.sockets[0].readBack, s.image.size(), r.sockets[0].readBack.size()));
        // Only MODE5 selects the list block in both maps; here it lies inside the image
        // area, which the host selected anyway.
        EXPECT_TRUE(r.programSelection[100]);
    }
}

// Offset 2: image block 0 in good block 3, no list, as many blocks programmed as read;
// MODE5 selects logical block ProgGet - 1 in both maps all the same.
TEST(ListBlockTest, AnOffsetShiftsTheImageAndLeavesTheListOut) {
    for (u32 id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        SchemeGeometry g = Geometry(64, 1, 4);
        g.areaBlocks = 10;
        SchemeSetup s = MakeSetup(id, g, 10);
        s.values["device blocks offset"] = 2;
        s.configureHost = [](sim::Host& h) {
            for (u32 b = 0; b < 64; ++b) {
                h.SectorSelectSet(SELECT_MAP_PROGRAM, b, b != 9);
                h.SectorSelectSet(SELECT_MAP_ERASE, b, b != 9);
            }
            h.SectorSelectCommit();
        };
        SchemeDevices devices;
        devices.badBlocks[1] = {2};
        const SchemeRunResult r = SchemeHarness::Run(s, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.progBlocks, 10u);
        EXPECT_EQ(r.readBlocks, 10u);
        EXPECT_EQ(r.sockets[0].placement[0], 3u);
        EXPECT_EQ(r.sockets[1].placement[0], 4u);
        for (const auto& page : r.sockets[0].pages)
            EXPECT_EQ(page.main, ImageMain(s, page.logBlk, page.page));
        EXPECT_EQ(bool(r.programSelection[9]), id == kMode5);
        EXPECT_EQ(bool(r.eraseSelection[9]), id == kMode5);
    }
}

// An image larger than the device can take: D - offset - M image blocks, the list one more.
// With the whole device's image, a socket with the limit's bad blocks has no good block for
// the last image block: failed at the hand-over with its need, the others finish.
TEST(ListBlockTest, ASocketShortOfTheLastImageBlockIsFailedAtTheHandOver) {
    struct Case {
        u32 id;
        u32 offset;
        u32 prog, read;
        const char* line;
    };
    for (const Case c : {Case{kMode4, 0, 2009, 2008, "Not enough good blocks on Skt4, need:2009 blocks"},
                         Case{kMode5, 0, 2009, 2008, "Not enough good blocks on Skt4, need:2009 blocks"},
                         Case{kMode4, 2, 2006, 2006, "Not enough good blocks on Skt4, need:2009 blocks"}}) {
        SCOPED_TRACE(c.id * 10 + c.offset);
        SchemeSetup s = MakeSetup(c.id, Geometry(2048, 1, 40), 2048);
        s.values["device blocks offset"] = c.offset;
        SchemeDevices devices;
        devices.badBlocks[0] = Range(1, 40);
        devices.badBlocks[1] = {3};
        const SchemeRunResult r = SchemeHarness::Run(s, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.progBlocks, c.prog);
        EXPECT_EQ(r.readBlocks, c.read);
        EXPECT_THAT(r.eventLog, Contains(std::string(c.line)));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, 1u);
        EXPECT_FALSE(r.sockets[0].active);
        EXPECT_TRUE(r.sockets[1].active);
        // The list block (logical 2008) on good block 0, image block 2 on block 4.
        if (c.offset == 0) {
            EXPECT_EQ(r.sockets[1].placement[2008], 0u);
            EXPECT_EQ(r.sockets[1].placement[2], 4u);
            EXPECT_EQ(r.sockets[1].placement[2007], 2009u);
            const Bytes head = ListHead(c.id, {3});
            EXPECT_TRUE(std::equal(head.begin(), head.end(), r.sockets[1].Page(2008, 0)->main.begin()));
            // A clean socket: count 1, no entries.
            const Bytes clean = r.sockets[2].Page(2008, 0)->Whole();
            const Bytes cleanHead = ListHead(c.id, {});
            EXPECT_TRUE(std::equal(cleanHead.begin(), cleanHead.end(), clean.begin()));
            EXPECT_TRUE(AllFF(clean, cleanHead.size(), 2176));
            EXPECT_EQ(r.sockets[1].readBack.size(), u64(2048) * s.geometry.BlockBytes());
        } else {
            EXPECT_EQ(r.sockets[1].placement[0], 4u);
            EXPECT_EQ(r.sockets[1].placement[2005], 2009u);
        }
    }
}

// The host's 0 to the failure is the hand-over's 1; a socket the host keeps in the run ends
// the job with the skip translation's error 40 when its block comes, one taken out does not.
TEST(ListBlockTest, TheHostsAnswerDecidesTheJob) {
    SchemeDevices devices;
    devices.badBlocks[0] = Range(1, 40);
    SchemeSetup stop = MakeSetup(kMode4, Geometry(2048, 1, 40), 2048);
    stop.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::FailStep); };
    {
        SchemeHarness h(stop);
        ASSERT_TRUE(h.Initialize());
        EXPECT_FALSE(h.PowerUp(devices));
        EXPECT_EQ(h.Result().badBlocksReadNotify, 1);
        h.Finish();
    }
    SchemeSetup kept = MakeSetup(kMode5, Geometry(2048, 1, 40), 2048);
    kept.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::Continue); };
    const SchemeRunResult r = SchemeHarness::Run(kept, devices);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 40u);
    EXPECT_EQ(r.error->line, 209u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_Skip");
    // An image short of the last block asks no block beyond the device: nobody is failed.
    // (The bench's translation step would walk every logical block; the engine walks the
    // image's.)
    SchemeHarness h(MakeSetup(kMode4, Geometry(2048, 1, 40), 2007));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& ok = h.Finish();
    ASSERT_FALSE(ok.error) << ok.error->Describe();
    EXPECT_THAT(ok.misCompares, IsEmpty());
    EXPECT_EQ(ok.sockets[0].Page(2006, 0)->physBlk, 2047u);
}

// "BB: max allowed" 0 leaves the image every block: with the list block in front, the
// scheme counts one logical block past the device, and a socket whose good blocks run out
// before the image's end stops the walk with the skip's error 40, as any skip's does. The
// list block then has no entry in the host's maps: MODE5 selects nothing there. When every
// socket is failed for its bad blocks, nothing is walked (fuzz regressions in fuzz_params:
// mode4-no-reserve-list-block-past-the-device, mode4-no-reserve-every-socket-failed,
// list-block-no-reserve-every-socket-failed-2).
TEST(ListBlockTest, NoReserveCountsOnePastTheDevice) {
    struct Case {
        const char* name;
        u8 present;
        std::array<std::vector<u32>, 4> bad;
        bool error40;
    } cases[] = {
        {"one socket without bad blocks", 0x0B, {{{}, {27}, {}, {433, 795, 1819}}}, true},
        {"no bad blocks", 0x0F, {}, true},
        {"every socket failed", 0x0A, {{{}, {27}, {}, {5}}}, false},
    };
    for (u32 id : {kMode4, kMode5})
        for (const Case& c : cases) {
            SchemeSetup s = MakeSetup(id, Geometry(2048, 64, 40), 16, {{"BB: max allowed", 0}});
            s.expectNoFindings = false;
            SchemeDevices devices;
            devices.present = c.present;
            devices.badBlocks = c.bad;
            SchemeHarness h(s);
            ASSERT_TRUE(h.Initialize()) << id << " " << c.name;
            EXPECT_EQ(h.Scheme()->NumBlocksProgGet(), 2049u) << id << " " << c.name;
            ASSERT_TRUE(h.PowerUp(devices)) << id << " " << c.name;
            EXPECT_EQ(h.Translate(), !c.error40) << id << " " << c.name;
            const SchemeRunResult& r = h.Finish();
            EXPECT_THAT(r.unknownRequests, IsEmpty()) << id << " " << c.name;
            EXPECT_THAT(r.findings, Contains("the scheme counts 2049 logical blocks on a device of 2048"))
                << id << " " << c.name;
            if (c.error40) {
                ASSERT_TRUE(r.error) << id << " " << c.name;
                EXPECT_EQ(r.error->code, 40u) << id << " " << c.name;
                EXPECT_EQ(r.error->file, "..\\BBMgr_Skip") << id << " " << c.name;
            } else {
                EXPECT_FALSE(r.error) << id << " " << c.name;
                for (const auto& so : r.sockets)
                    EXPECT_FALSE(so.active) << id << " " << c.name;
            }
        }
}

// An offset beyond the blocks the reserve leaves would wrap the image's length: refused.
TEST(ListBlockTest, AnOffsetBeyondTheDeviceIsRefused) {
    for (u32 id : {kMode4, kMode5}) {
        SchemeSetup s = MakeSetup(id, Geometry(64, 1, 4), 2);
        s.values["device blocks offset"] = 61;
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << id;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Invalid setting for \"device blocks offset\"");
        EXPECT_THAT(r.memoryProblems, IsEmpty());

        s.values["device blocks offset"] = 60;
        SchemeHarness edge(s);
        EXPECT_TRUE(edge.Initialize());
        EXPECT_EQ(edge.Scheme()->NumBlocksProgGet(), 0u);
        EXPECT_THAT(edge.Finish().unknownRequests, IsEmpty());
    }
}

// A page beyond the programmed blocks or the block's pages: error 40, no message, at the
// scheme's own line; the destructor's line.
TEST(ListBlockTest, APageRequestBeyondTheBlocksIsError40) {
    struct Case {
        u32 id;
        u16 line;
        const char* file;
        const char* dtor;
    };
    for (const Case c : {Case{kMode4, 132, "..\\BBMgr_MODE4", "BBMgr_MODE4: dtor"},
                         Case{kMode5, 189, "..\\BBMgr_MODE5", "BBMgr_MODE5: dtor"}}) {
        for (const auto& [blk, page] : {std::pair<u32, u32>{3, 0}, std::pair<u32, u32>{0, 4}}) {
            ose::debug_clear();
            SchemeGeometry g = Geometry(64, 4, 4);
            g.areaBlocks = 2;
            SchemeHarness h(MakeSetup(c.id, g, 2));
            ASSERT_TRUE(h.Initialize());
            ASSERT_EQ(h.Scheme()->NumBlocksProgGet(), 3u);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
            u8* data[4] = {};
            ImagePageInfo window{};
            EXPECT_THROW(h.Scheme()->PageDataGet(blk, page, mode, data, window), sim::HostException);
            const SchemeRunResult& r = h.Finish();
            const auto& thrown = h.host().Exceptions();
            ASSERT_FALSE(thrown.empty());
            EXPECT_EQ(thrown.back().code, 40u);
            EXPECT_EQ(thrown.back().line, c.line);
            EXPECT_EQ(thrown.back().file, c.file);
            EXPECT_FALSE(thrown.back().hasMessage);
            EXPECT_THAT(r.debugLines, Contains(std::string(c.dtor)));
        }
    }
}

// ---- PalmOne ----

// Bad 1 and 3: page 15 of the first good block holds head, count 2, the entries and tail,
// its CRC at spare 1-4; the other pages of block 0 and page 15 elsewhere are the image's.
TEST(PalmOneTest, TablePageOfEachSocket) {
    SchemeGeometry g = Geometry(64, 16, 4);
    g.areaBlocks = 3;
    SchemeSetup s = MakeSetup(kPalmOne, g, 3);
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 3};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 3u);
    EXPECT_EQ(r.sockets[0].placement[1], 2u);
    EXPECT_EQ(r.sockets[0].placement[2], 4u);
    const std::vector<std::vector<u8>> heads = {
        {0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA},
        {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}};
    for (unsigned k = 0; k < 2; ++k) {
        const Bytes page = r.sockets[k].Page(0, 15)->Whole();
        const Bytes& head = heads[k];
        EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin())) << k;
        EXPECT_TRUE(AllFF(page, head.size(), 2048)) << k;
        EXPECT_EQ(page[2048], 0xFF);
        EXPECT_EQ(Le32(page, 2049), PalmOneCrc(page.data(), 2048)) << k;
        EXPECT_TRUE(AllFF(page, 2053, 2176)) << k;
    }
    EXPECT_EQ(r.sockets[0].Page(0, 14)->main, ImageMain(s, 0, 14));
    EXPECT_EQ(r.sockets[0].Page(1, 15)->main, ImageMain(s, 1, 15));
    EXPECT_EQ(r.markOffset, 0u);
}

// Another main-area size: the mark moves to spare byte 5 and the CRC to spare 0-3.
TEST(PalmOneTest, OtherPageSizesTakeTheCrcAtSpareZero) {
    SchemeGeometry g = Geometry(64, 16, 4);
    g.mainWords = 512;
    g.spareWords = 16;
    SchemeDevices devices;
    devices.badBlocks[0] = {2};
    SchemeHarness h(MakeSetup(kPalmOne, g, 2));
    ASSERT_TRUE(h.Initialize());
    // Set by Initialize, after the engine has asked.
    EXPECT_EQ(h.Scheme()->GetBadBlockMarkOffset(), 5u);
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes page = r.sockets[0].Page(0, 15)->Whole();
    EXPECT_EQ(Le32(page, 512), PalmOneCrc(page.data(), 512));
    EXPECT_TRUE(AllFF(page, 516, 528));
}

// A 16-bit device (fuzz_params, regression palmone-x16-table-page): the engine takes the
// whole page of 1024 + 64 words, 2176 bytes; the table stays in the first bytes as the
// scheme lays it out, and the rest of the page is erased rather than read past the
// scheme's buffer.
TEST(PalmOneTest, A16BitDeviceGetsAWholeErasedTablePage) {
    const SchemeGeometry g = Geometry(64, 16, 4, 64, 16);
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 3};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kPalmOne, g, 3), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.memoryProblems, IsEmpty());
    const Bytes page = r.sockets[0].Page(0, 15)->Whole();
    ASSERT_EQ(page.size(), 2176u);
    const Bytes head = {0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin()));
    EXPECT_TRUE(AllFF(page, 1088, 2176));
}

// Bad blocks among blocks 0-3 beyond the second: one report for each, with the socket index;
// block 0 bad is also the base check's; the others finish; the host's 0 stops the job.
TEST(PalmOneTest, EarlyBadBlocksFailTheSocketOncePerBlockBeyondTheSecond) {
    SchemeDevices devices;
    devices.badBlocks[1] = {1, 2, 3};
    devices.badBlocks[2] = {0, 1, 2, 3};
    devices.badBlocks[3] = {1, 3, 9};
    SchemeSetup s = MakeSetup(kPalmOne, Geometry(64, 16, 8), 2);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::Continue); };
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), "Too many early bad blocks on Skt1"), 1);
    EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), "Too many early bad blocks on Skt2"), 2);
    EXPECT_THAT(r.eventLog, Not(Contains("Too many early bad blocks on Skt3")));
    EXPECT_THAT(r.eventLog, Contains("Block 0 is bad on Skt2"));
    std::vector<u8> masks;
    for (const auto& m : r.misCompares) {
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
        EXPECT_EQ(m.address, 0u);
        EXPECT_EQ(m.value, 1u);
        masks.push_back(m.socketMask);
    }
    EXPECT_THAT(masks, ElementsAreArray({u8(0x04), u8(0x02), u8(0x04), u8(0x04)}));
    EXPECT_EQ(r.badBlocksReadNotify, 0);

    SchemeSetup stop = MakeSetup(kPalmOne, Geometry(64, 16, 8), 2);
    stop.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::FailStep); };
    SchemeDevices one;
    one.badBlocks[0] = {1, 2, 3};
    SchemeHarness h(stop);
    ASSERT_TRUE(h.Initialize());
    EXPECT_FALSE(h.PowerUp(one));
    EXPECT_EQ(h.Result().badBlocksReadNotify, 1);
    h.Finish();
}

// ---- HCC EFFS ----

// Bad 3 and 100: signature, CRC of 8-2047, count and entries; spare 0-3 erased, the code
// of the main area, the spare signature. A clean socket's list is empty.
TEST(EffsTest, ListPageOfEachSocket) {
    SchemeSetup s = MakeSetup(kEffs, Geometry(128, 4, 8), 3);
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 100};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const std::vector<std::vector<u8>> lists = {{2, 0, 3, 0, 100, 0}, {0, 0}};
    for (unsigned k = 0; k < 2; ++k) {
        const Bytes page = r.sockets[k].Page(0, 3)->Whole();
        EXPECT_THAT(Bytes(page.begin(), page.begin() + 4), ElementsAreArray({0x42, 0x23, 0x1A, 0xBB}));
        EXPECT_EQ(Le32(page, 4), EffsCrc(page.data() + 8, 2040)) << k;
        EXPECT_TRUE(std::equal(lists[k].begin(), lists[k].end(), page.begin() + 8)) << k;
        EXPECT_TRUE(AllFF(page, 8 + lists[k].size(), 2052)) << k;
        EXPECT_EQ(Le32(page, 2052), EffsEcc(page.data(), 2048)) << k;
        EXPECT_THAT(Bytes(page.begin() + 2056, page.begin() + 2060),
                    ElementsAreArray({0x53, 0x74, 0x98, 0x78}));
        EXPECT_TRUE(AllFF(page, 2060, 2176)) << k;
    }
    EXPECT_EQ(r.sockets[0].Page(0, 2)->main, ImageMain(s, 0, 2));
    EXPECT_EQ(r.sockets[0].Page(1, 3)->main, ImageMain(s, 1, 3));
}

// A socket the base check fails (block 0 bad) does not keep the others from their pages, and
// the pages are rebuilt at the next power-up's lists.
TEST(EffsTest, ListPagesBuiltAfterABaseFailureAndAtEveryPowerUp) {
    SchemeSetup s = MakeSetup(kEffs, Geometry(64, 4, 8), 2);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::Continue); };
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    SchemeDevices first;
    first.badBlocks[0] = {0, 7};
    first.badBlocks[1] = {9};
    ASSERT_TRUE(h.PowerUp(first));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    EXPECT_THAT(r.eventLog, Contains("Block 0 is bad on Skt4"));
    EXPECT_THAT(Bytes(r.sockets[1].Page(0, 3)->main.begin() + 8, r.sockets[1].Page(0, 3)->main.begin() + 12),
                ElementsAreArray({1, 0, 9, 0}));
    EXPECT_THAT(Bytes(r.sockets[0].Page(0, 3)->main.begin() + 8, r.sockets[0].Page(0, 3)->main.begin() + 14),
                ElementsAreArray({2, 0, 0, 0, 7, 0}));
    ASSERT_TRUE(h.PowerDown());
    ASSERT_TRUE(h.Erase());
    SchemeDevices second;
    second.badBlocks[1] = {9, 12};
    ASSERT_TRUE(h.PowerUp(second));
    ASSERT_TRUE(h.Program());
    const auto* again = h.Result().sockets[1].Page(0, 3);
    EXPECT_THAT(Bytes(again->main.begin() + 8, again->main.begin() + 14),
                ElementsAreArray({2, 0, 9, 0, 12, 0}));
    EXPECT_THAT(h.Finish().debugLines, Contains("BBMgr_Skip_HCC_EFFS: dtor"));
}

// ---- Skip BBT ----

// W - L entries in big-endian pages of H: 2048 blocks, limit 40, end block 40, bad 5 and 17:
// page 0 the translations of 0-1023, page 1 of 1024-2005, then 0xFF; logical blocks from
// the end block on are out of the program selection, block 0 is in.
TEST(SkipBbtTest, TableOfTheTranslationsInBlockZero) {
    SchemeSetup s = MakeSetup(kBbt, Geometry(2048, 4, 40), 64);
    s.values["Special partition end block"] = 40;
    s.configureHost = [](sim::Host& h) {
        h.SectorSelectSet(SELECT_MAP_PROGRAM, 0, false);
        h.SectorSelectCommit();
    };
    SchemeDevices devices;
    devices.badBlocks[0] = {5, 17};
    ose::debug_clear();
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2008u);
    EXPECT_TRUE(r.programSelection[0]);
    EXPECT_TRUE(r.programSelection[39]);
    EXPECT_FALSE(r.programSelection[40]);
    EXPECT_FALSE(r.programSelection[2047]);
    auto entry = [](u32 i, u32 listedBefore) { return i + listedBefore; };
    for (unsigned k = 0; k < 2; ++k) {
        const Bytes p0 = r.sockets[k].Page(0, 0)->main;
        const Bytes p1 = r.sockets[k].Page(0, 1)->main;
        const u32 kept = k == 0 ? 2006 : 2008;
        for (u32 i = 0; i < 2048; ++i) {
            const Bytes& page = i < 1024 ? p0 : p1;
            const u32 at = 2 * (i % 1024);
            if (i >= kept) {
                EXPECT_EQ(page[at], 0xFF) << k << " entry " << i;
                EXPECT_EQ(page[at + 1], 0xFF);
                continue;
            }
            const u32 want = k == 1 ? i : entry(i, i >= 16 ? 2 : i >= 5 ? 1 : 0);
            ASSERT_EQ(u32(page[at] << 8 | page[at + 1]), want) << k << " entry " << i;
        }
        EXPECT_TRUE(AllFF(r.sockets[k].Page(0, 0)->Whole(), 2048, 2176));
        EXPECT_TRUE(AllFF(r.sockets[k].Page(0, 2)->Whole(), 0, 2176));
        EXPECT_TRUE(AllFF(r.sockets[k].Page(0, 3)->Whole(), 0, 2176));
    }
    EXPECT_EQ(r.sockets[0].placement[5], 6u);
    EXPECT_EQ(r.sockets[0].Page(40, 0), nullptr);
    // Its own line before the skip's.
    EXPECT_EQ(std::count(r.debugLines.begin(), r.debugLines.end(), "BBMgr_Skip: dtor"), 2);
}

// The last table page when the listed blocks reach what it holds (W mod H): exactly the
// first W - L entries, the rest 0xFF, never a wrapped count.
TEST(SkipBbtTest, ExactlyTheFirstEntriesWhenTheListReachesTheLastPage) {
    struct Case {
        u32 mainWords; // H = main / 2
        u32 listed;
    };
    // 64 blocks, limit 8: W = 56. H 16: W mod H = 8 = L. H 28: W mod H = 0 < L = 2.
    for (const Case c : {Case{32, 8}, Case{56, 2}, Case{32, 3}}) {
        SCOPED_TRACE(c.mainWords * 100 + c.listed);
        SchemeGeometry g = Geometry(64, 8, 8);
        g.mainWords = c.mainWords;
        g.spareWords = 8;
        SchemeDevices devices;
        devices.badBlocks[0] = Range(20, c.listed);
        const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kBbt, g, 4), devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        const u32 h = c.mainWords / 2, kept = 56 - c.listed;
        for (u32 p = 0; p < 8; ++p) {
            const Bytes page = r.sockets[0].Page(0, p)->main;
            for (u32 e = 0; e < h; ++e) {
                const u32 i = p * h + e;
                const u32 v = u32(page[2 * e] << 8 | page[2 * e + 1]);
                if (i < kept) {
                    EXPECT_EQ(v, i < 20 ? i : i + c.listed) << "entry " << i;
                } else {
                    EXPECT_EQ(v, 0xFFFFu) << "entry " << i;
                }
            }
        }
    }
}

// The end block is read in 32 bits: 65536 + 10 deselects nothing rather than blocks 10 on.
TEST(SkipBbtTest, TheEndBlockIsNotCutTo16Bits) {
    SchemeSetup s = MakeSetup(kBbt, Geometry(64, 2, 4), 2);
    s.values["Special partition end block"] = 65536 + 10;
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(std::count(r.programSelection.begin(), r.programSelection.end(), true), 64);
    h.Finish();
}

} // namespace
