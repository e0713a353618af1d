// "Datalight FlashFX Pro 3.0" on the scheme bench, on this device: the reserve 2000-2047,
// the map copies behind the image, the replacements of bad user blocks and both map
// pages byte for byte against the page written from its definition; the sockets the
// reserve cannot serve; the refused settings; the 16-bit bus.
#include "FlashFxHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace ffxtest;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kScheme = 76;
constexpr u32 kM = 2000; // this device's image blocks below the reserve of 48

struct SocketCase {
    std::vector<u32> bad;
    u32 copy0;                    // block of map copy 0 (copy 1 above it)
    std::map<u32, u32> replaced;  // user block -> replacement
    std::map<u32, u32> entries;   // entry index -> value, besides the replacements' own
    std::vector<std::string> log; // event-log lines of this socket
};

// Job A's sockets (host sockets 4, 3, 2, 1 are socket indexes 0-3).
std::vector<SocketCase> JobASockets() {
    SocketCase s2{{}, 2046, {}, {{0, ffxref::kMap}, {1, ffxref::kMap}}, {}};
    for (u32 k = 0; k < 46; ++k) {
        s2.bad.push_back(100 + k);
        s2.replaced[100 + k] = 2045 - k;
    }
    return {
        {{5, 9, 2047},
         2045,
         {{5, 2044}, {9, 2043}},
         {{0, ffxref::kBad}, {1, ffxref::kMap}, {2, ffxref::kMap}},
         {"RBA area bad blocks - Skt:0 Index:0"}},
        {{5, 2030},
         2046,
         {{5, 2045}},
         {{17, ffxref::kBad}, {0, ffxref::kMap}, {1, ffxref::kMap}},
         {"RBA area bad blocks - Skt:1 Index:11"}},
        s2,
        {{}, 2046, {}, {{0, ffxref::kMap}, {1, ffxref::kMap}}, {}},
    };
}

ffxref::MapPage Model(const SocketCase& c, u32 d = 2048, u32 reserve = 48) {
    ffxref::MapPage m = ffxref::Ffx30(d, reserve);
    m.entries = c.entries;
    for (const auto& [user, repl] : c.replaced)
        m.entries[d - 1 - repl] = 0x80000000u + user;
    return m;
}

// Every socket's map copies, replacements and pages; the image blocks elsewhere in place.
void ExpectSockets(const SchemeRunResult& r, const std::vector<SocketCase>& cases, const SchemeGeometry& g) {
    for (unsigned s = 0; s < cases.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "socket index " << s);
        const SocketCase& c = cases[s];
        EXPECT_EQ(r.sockets[s].placement[kM], c.copy0);
        EXPECT_EQ(r.sockets[s].placement[kM + 1], c.copy0 + 1);
        for (const auto& [user, repl] : c.replaced)
            EXPECT_EQ(r.sockets[s].placement[user], repl) << user;
        for (u32 l : {0u, 1u, 6u, 99u, 1999u}) {
            if (!c.replaced.count(l)) {
                EXPECT_EQ(r.sockets[s].placement[l], l);
            }
        }
        for (int copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(PhysOf(r, s, kM + u32(copy)), c.copy0 + u32(copy));
            EXPECT_EQ(Received(r, s, kM + u32(copy)),
                      ffxref::Page(Model(c), g.MainBytes(), g.SpareBytes(), copy));
            EXPECT_EQ(Received(r, s, kM + u32(copy), 1), Bytes(g.PageBytes(), 0xFF));
            EXPECT_EQ(Received(r, s, kM + u32(copy), 63), Bytes(g.PageBytes(), 0xFF));
        }
        for (const std::string& line : c.log)
            EXPECT_THAT(r.eventLog, Contains(line));
        EXPECT_THAT(r.sockets[s].writesToBadBlocks, IsEmpty());
    }
}

TEST(Datalight30Scheme, ReserveMapCopiesAndReplacementsOnJobASockets) {
    const std::vector<SocketCase> cases = JobASockets();
    SchemeSetup s = FfxSetup(kScheme);
    Narrow(s, {5, 6, 9});
    std::vector<std::vector<u32>> bad;
    for (const SocketCase& c : cases)
        bad.push_back(c.bad);
    const SchemeRunResult r = RunToProgram(s, Devices(bad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2002u);
    EXPECT_EQ(r.readBlocks, 2000u);
    EXPECT_THAT(r.eventLog, Contains("Max user data size = 278528000 bytes"));
    EXPECT_TRUE(r.programSelection[kM] && r.programSelection[kM + 1]);
    ExpectSockets(r, cases, s.geometry);
    // The image's block 5 went to the replacement on sockets 0 and 1 only.
    const Bytes image5 = bbtest::ImagePage(s.image, s.geometry, 5, 0);
    EXPECT_EQ(Received(r, 0, 5), image5);
    EXPECT_EQ(PhysOf(r, 0, 5), 2044u);
    EXPECT_EQ(PhysOf(r, 1, 5), 2045u);
    EXPECT_EQ(PhysOf(r, 2, 5), 5u);
    // The clean socket's header, spelled out.
    const Bytes p = Received(r, 3, kM);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 40),
              (Bytes{0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80,
                     0x00, 0x00, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x30, 0x80,
                     0x30, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(Received(r, 3, kM + 1)[14], 0xFF);
    EXPECT_EQ(Received(r, 3, kM + 1)[15], 0xFF);
}

// Every other reserve block bad: no two neighbouring good blocks for the maps. The socket
// is failed and its map blocks are not programmed anywhere; the others go on.
TEST(Datalight30Scheme, NoGoodPairInTheReserveFailsTheSocket) {
    std::vector<u32> alternate;
    for (u32 b = 2001; b < 2048; b += 2)
        alternate.push_back(b);
    SchemeSetup s = FfxSetup(kScheme);
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, Devices({alternate, {}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("No map block pair in the reserved area on DUT1 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x1);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_EQ(r.sockets[0].placement[kM], kUnmapped);
    EXPECT_EQ(r.sockets[0].placement[kM + 1], kUnmapped);
    EXPECT_EQ(r.sockets[0].Page(kM, 0), nullptr);
    EXPECT_THAT(r.sockets[0].writesToBadBlocks, IsEmpty());
    EXPECT_EQ(PhysOf(r, 1, kM), 2046u);
}

// 47 bad user blocks with a reserve of 48: the socket is failed, then the replacements
// run out and the error report ends the power-up for every socket.
TEST(Datalight30Scheme, TooManyUserBadBlocksFailTheSocketThenEndThePowerUp) {
    std::vector<u32> bad;
    for (u32 b = 1; b <= 47; ++b)
        bad.push_back(b * 3);
    SchemeSetup s = FfxSetup(kScheme);
    const SchemeRunResult r = RunToProgram(s, Devices({{}, {}, bad}));
    EXPECT_THAT(r.eventLog, Contains("Reserved block array too small, need:47 blocks on DUT3 \n"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_Datalight_v3");
    EXPECT_EQ(r.error->message, "BlockMapGenerate found too many blocks!\n");
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x4);
}

// The settings a map page cannot describe, refused in Initialize with nothing programmed.
TEST(Datalight30Scheme, RefusedGeometries) {
    struct Case {
        u32 blocks, areaBlocks, mainWords, spareWords;
        const char* message;
    };
    const Case cases[] = {
        {2048, 2049, 2048, 128, "Image blks exceed device blks"},
        {2048, 40, 2048, 128, "Image blks less than RBA blks"},
        {85, 85, 2048, 128, "RBA area too small for the map blocks."},     // R = 1
        {127, 127, 2048, 128, "RBA area too small for the map blocks."},   // R = 2
        {6000, 6000, 512, 16, "Map table is too small for the RBA area."}, // R 140 > 120 entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeGeometry g;
        g.blocks = c.blocks;
        g.areaBlocks = c.areaBlocks;
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        g.pagesPerBlock = 4;
        SchemeSetup s = FfxSetup(kScheme, g, 4);
        const SchemeRunResult r = RunToProgram(s, {});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_Datalight_v3");
        EXPECT_EQ(r.error->message, c.message);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_THAT(r.sockets[k].pages, IsEmpty());
    }
    // 128 blocks hold R = 3, enough for the pair: accepted.
    SchemeGeometry g;
    g.blocks = 128;
    g.pagesPerBlock = 4;
    EXPECT_FALSE(RunToProgram(FfxSetup(kScheme, g, 4), {}).error);
}

// The 16-bit bus: the same page with every byte pair exchanged, and the mark descriptor
// that reads the low bytes of spare words 0 and 2.
TEST(Datalight30Scheme, SixteenBitBusExchangesThePairsAndHasADescriptor) {
    SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    SchemeSetup s = FfxSetup(kScheme, g);
    Narrow(s, {});
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.Scheme()->HasSpecialBBmark());
    const u16* codes = h.Scheme()->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(std::vector<u16>(codes, codes + 7), (std::vector<u16>{3, 0, 3, 0, 0, 0, 15}));
    ASSERT_TRUE(h.PowerUp(Devices({{2047}})));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Finish();
    SocketCase c{{2047}, 2045, {}, {{0, ffxref::kBad}, {1, ffxref::kMap}, {2, ffxref::kMap}}, {}};
    for (int copy = 0; copy < 2; ++copy)
        EXPECT_EQ(Received(r, 0, kM + u32(copy)), ffxref::Page(Model(c), 2048, 128, copy, true));
    const Bytes p = Received(r, 0, kM);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 8), (Bytes{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7}));
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 12), (Bytes{0x07, 0xD0, 0x80, 0x00}));
}

// 512-byte pages of 32 a block: 16 KiB blocks are written as the byte count, the sector
// field says 512, and the page holds 120 entries.
TEST(Datalight30Scheme, SmallPagesWriteTheBlockSizeAsItsByteCount) {
    SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 256;
    g.spareWords = 8;
    g.pagesPerBlock = 32;
    SchemeSetup s = FfxSetup(kScheme, g);
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    ffxref::MapPage m = ffxref::Ffx30(2048, 48, 0x4000);
    m.entries = {{0, ffxref::kMap}, {1, ffxref::kMap}};
    const Bytes p = Received(r, 3, kM);
    EXPECT_EQ(p, ffxref::Page(m, 512, 16, 0, true));
    EXPECT_EQ(p.size(), 528u);
    EXPECT_EQ(Bytes(p.begin() + 12, p.begin() + 14), (Bytes{0x40, 0x00})); // 0x4000, exchanged
    EXPECT_EQ(Bytes(p.begin() + 22, p.begin() + 24), (Bytes{0x02, 0x00})); // 512, exchanged
}

// Every host and kernel-heap request of Initialize and the power-up refused in turn: the
// scheme's own refusals are 553 "Malloc is not successful.", and everything comes back.
TEST(Datalight30Scheme, RefusedMemoryIsAConfigurationError) {
    SchemeSetup base = FfxSetup(kScheme);
    Narrow(base, {});
    base.geometry.widthBits = 16;
    base.geometry.mainWords = 1024;
    base.geometry.spareWords = 64;
    const Refusals r = InitializeRefusalsIn(base, "..\\BBMgr_Datalight_v3");
    EXPECT_EQ(r.host, 1); // the descriptor
    EXPECT_EQ(r.heap, 9); // the pages
    ExpectScratchRefusal(base, "..\\BBMgr_Datalight_v3", false);
    // A second Initialize takes nothing new.
    {
        SchemeHarness h(base);
        ASSERT_TRUE(h.Initialize());
        const u64 calls = h.host().Memory().MallocCalls();
        h.Scheme()->Initialize();
        EXPECT_EQ(h.host().Memory().MallocCalls(), calls);
        EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
    }
}

} // namespace
