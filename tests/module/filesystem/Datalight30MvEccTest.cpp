// "FlashFX Pro 3.0 with MarvelECC" on the scheme bench, on this device: the map pair
// walked from the top, the replacements walked down from below it, the six-byte code of
// every sector in spare bytes 40-63 of both copies; the sockets whose map blocks or
// replacements would leave the reserve; the 16-bit bus; the refused settings.
#include "FlashFxHarness.h"
#include "badblock/codes/ReservedAreaCodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace ffxtest;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kScheme = 142;
constexpr u32 kM = 2000;

// The map page with each sector's code from spare byte 40 on (pairs exchanged on x16).
Bytes MvPage(const ffxref::MapPage& m, const SchemeGeometry& g, int copy) {
    const bool wide = g.widthBits == 16;
    Bytes p = ffxref::Page(m, g.MainBytes(), g.SpareBytes(), copy, wide);
    for (u32 n = 0; n < g.MainBytes() / 512; ++n) {
        u8 e[6];
        ECC_Monahans_6BYTE(p.data() + 512 * n, e, u8(g.WordBytes()));
        for (u32 k = 0; k < 6; ++k)
            p[g.MainBytes() + 40 + 6 * n + k] = e[wide ? k ^ 1 : k];
    }
    return p;
}

struct Case {
    const char* name;
    std::vector<u32> bad;
    u32 copy0;                   // kUnmapped: the socket has no map blocks
    std::map<u32, u32> replaced; // user block -> replacement (kUnmapped: none)
    std::map<u32, u32> entries;  // entry index -> value, the replacements' included
    bool fails;
};

std::vector<Case> Cases() {
    const u32 kBad = ffxref::kBad, kMap = ffxref::kMap;
    std::vector<Case> cases = {
        {"clean", {}, 2046, {}, {{0, kMap}, {1, kMap}}, false},
        {"2046 bad gives up 2047", {2046}, 2044, {}, {{0, kBad}, {1, kBad}, {2, kMap}, {3, kMap}}, false},
        {"2047 bad", {2047}, 2045, {}, {{0, kBad}, {1, kMap}, {2, kMap}}, false},
        {"candidate met in the list",
         {5, 2045},
         2046,
         {{5, 2044}},
         {{0, kMap}, {1, kMap}, {2, kBad}, {3, 0x80000005}},
         false},
        {"reserve block no walk meets", {2010}, 2046, {}, {{0, kMap}, {1, kMap}}, false},
    };
    // Every other block from 2000 up bad: the pair walks down to 1999/1998.
    Case out{"pair leaving the reserve", {}, kUnmapped, {{5, kUnmapped}}, {}, true};
    out.bad.push_back(5);
    for (u32 b = 2000; b <= 2046; b += 2)
        out.bad.push_back(b);
    for (u32 k = 0; k < 48; ++k)
        out.entries[k] = kBad;
    cases.push_back(out);
    // Ten bad at 2046, 2044, ..., 2028 give up twenty blocks: the pair is 2026/2027 and
    // 26 blocks are left, so the 27th of 30 user bad blocks has none.
    Case full{"replacements leaving the reserve", {}, 2026, {}, {}, true};
    for (u32 k = 0; k < 30; ++k)
        full.bad.push_back(10 + 3 * k);
    for (u32 b = 2028; b <= 2046; b += 2)
        full.bad.push_back(b);
    for (u32 k = 0; k < 20; ++k)
        full.entries[k] = kBad;
    full.entries[20] = full.entries[21] = kMap;
    for (u32 k = 0; k < 30; ++k) {
        const u32 user = 10 + 3 * k;
        full.replaced[user] = k < 26 ? 2025 - k : kUnmapped;
        if (k < 26)
            full.entries[2047 - (2025 - k)] = 0x80000000u + user;
    }
    cases.push_back(full);
    return cases;
}

TEST(Datalight30MvEccScheme, MapPairsReplacementsAndCodes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = FfxSetup(kScheme);
        std::set<u32> selected;
        for (const auto& [user, repl] : c.replaced)
            selected.insert(user);
        Narrow(s, selected);
        const SchemeRunResult r = RunToProgram(s, Devices({{}, c.bad}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        const auto& sock = r.sockets[1];
        if (c.fails) {
            EXPECT_THAT(r.eventLog, Contains("Reserved block array too small, need:" +
                                             std::to_string(c.bad.size()) + " blocks on DUT2 \n"));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x2);
        } else {
            EXPECT_THAT(r.misCompares, IsEmpty());
        }
        for (const auto& [user, repl] : c.replaced)
            EXPECT_EQ(sock.placement[user], repl) << user;
        EXPECT_EQ(sock.placement[kM], c.copy0);
        EXPECT_THAT(sock.writesToBadBlocks, IsEmpty());
        if (c.copy0 == kUnmapped) {
            EXPECT_EQ(sock.Page(kM, 0), nullptr);
            continue;
        }
        EXPECT_EQ(sock.placement[kM + 1], c.copy0 + 1);
        ffxref::MapPage m = ffxref::Ffx30(2048, 48);
        m.entries = c.entries;
        for (int copy = 0; copy < 2; ++copy)
            EXPECT_EQ(Received(r, 1, kM + u32(copy)), MvPage(m, s.geometry, copy)) << copy;
        // The other sockets are clean.
        EXPECT_EQ(r.sockets[0].placement[kM], 2046u);
    }
}

TEST(Datalight30MvEccScheme, CodeBytesOfEverySectorOfBothCopies) {
    SchemeSetup s = FfxSetup(kScheme);
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes c0 = Received(r, 0, kM), c1 = Received(r, 0, kM + 1);
    // Sectors 1-3 are all 0xFF (free entries): their code is zero; sector 0's is not.
    for (u32 n = 1; n < 4; ++n)
        EXPECT_EQ(Bytes(c0.begin() + 2048 + 40 + 6 * n, c0.begin() + 2048 + 46 + 6 * n), Bytes(6, 0)) << n;
    EXPECT_NE(Bytes(c0.begin() + 2088, c0.begin() + 2094), Bytes(6, 0));
    // The copies differ only in the 16 bits of one word, which the code does not see.
    EXPECT_EQ(Bytes(c0.begin() + 2088, c0.begin() + 2094), Bytes(c1.begin() + 2088, c1.begin() + 2094));
    EXPECT_EQ(Bytes(c0.begin() + 2048, c0.begin() + 2088), Bytes(40, 0xFF));
    EXPECT_EQ(Bytes(c0.begin() + 2112, c0.end()), Bytes(64, 0xFF));
    EXPECT_THAT(r.eventLog, Contains("Max user data size = 278528000 bytes"));
}

TEST(Datalight30MvEccScheme, SixteenBitBusStoresTheCodeBytePairsExchanged) {
    SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    SchemeSetup s = FfxSetup(kScheme, g);
    Narrow(s, {});
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    const u16* codes = h.Scheme()->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(std::vector<u16>(codes, codes + 7), (std::vector<u16>{3, 0, 3, 0, 0, 0, 15}));
    ASSERT_TRUE(h.PowerUp({}));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Finish();
    ffxref::MapPage m = ffxref::Ffx30(2048, 48);
    m.entries = {{0, ffxref::kMap}, {1, ffxref::kMap}};
    const Bytes p = Received(r, 0, kM);
    EXPECT_EQ(p, MvPage(m, g, 0));
    u8 e[6];
    ECC_Monahans_6BYTE(p.data(), e, 2);
    EXPECT_EQ(Bytes(p.begin() + 2088, p.begin() + 2094), (Bytes{e[1], e[0], e[3], e[2], e[5], e[4]}));
}

TEST(Datalight30MvEccScheme, RefusedSettings) {
    struct Case {
        SchemeGeometry g;
        const char* message;
    };
    SchemeGeometry small; // 512 + 16 bytes: no room for the code
    small.widthBits = 16;
    small.mainWords = 256;
    small.spareWords = 8;
    small.pagesPerBlock = 32;
    SchemeGeometry tiny; // 85 blocks: R = 1
    tiny.blocks = 85;
    SchemeGeometry area; // the image smaller than the reserve
    area.areaBlocks = 47;
    for (const Case& c : {Case{small, "Spare area too small for the map page ECC"},
                          Case{tiny, "RBA area too small for the map blocks."},
                          Case{area, "Image blks less than RBA blks"}}) {
        SCOPED_TRACE(c.message);
        SchemeGeometry g = c.g;
        g.pagesPerBlock = 4;
        const SchemeRunResult r = RunToProgram(FfxSetup(kScheme, g, 4), {});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_Datalight_v3_MVECC");
        EXPECT_EQ(r.error->message, c.message);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_THAT(r.sockets[k].pages, IsEmpty());
    }
}

TEST(Datalight30MvEccScheme, RefusedMemoryIsAConfigurationError) {
    SchemeSetup base = FfxSetup(kScheme);
    Narrow(base, {});
    base.geometry.widthBits = 16;
    base.geometry.mainWords = 1024;
    base.geometry.spareWords = 64;
    const Refusals r = InitializeRefusalsIn(base, "..\\BBMgr_Datalight_v3_MVECC");
    EXPECT_EQ(r.host, 1); // the descriptor
    EXPECT_EQ(r.heap, 9); // the pages
    ExpectScratchRefusal(base, "..\\BBMgr_Datalight_v3_MVECC", true);
}

} // namespace
