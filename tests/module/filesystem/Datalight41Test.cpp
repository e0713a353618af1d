// "Datalight FlashFX Pro 4.1" on the scheme bench: the 3.0 layout with the status byte and
// the two copies of each sector's code in the spare area of the map pages, by its
// settings; the header on other device sizes; the scheme built by its id on a part of a
// device, as the composite schemes build it; the 16-bit bus.
#include "FlashFxHarness.h"
#include "badblock/codes/FileSystemCodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace ffxtest;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr u32 kScheme = 210;

struct Spare41 {
    int status = 7; // spare byte of 0x0F, -1: none
    int ecc1 = 12, ecc2 = 8;
    u32 sectors = 1; // sectors with both copies
    bool hw = false;
};

// The 3.0 page with the 4.1 spare bytes: the status in the buffer's order, the codes over
// and into the page as the target reads it.
Bytes Page41(const ffxref::MapPage& m, const SchemeGeometry& g, int copy, const Spare41& sp) {
    const bool wide = g.widthBits == 16;
    const u32 main = g.MainBytes(), spare = g.SpareBytes();
    Bytes p = ffxref::Page(m, main, spare, copy, wide);
    if (sp.status >= 0)
        p[main + u32(sp.status)] = 0x0F;
    if (sp.hw)
        return p;
    auto swap = [&] {
        if (wide)
            for (std::size_t k = 0; k + 1 < p.size(); k += 2)
                std::swap(p[k], p[k + 1]);
    };
    swap();
    for (u32 n = 0; n < sp.sectors; ++n) {
        const u32 e = DclEccGenerate(p.data() + 512 * n, 512);
        const u8 code[3] = {u8(e >> 14), u8(e >> 6), u8((e << 2) | 3)};
        for (int at : {sp.ecc1, sp.ecc2})
            for (u32 k = 0; k < 3; ++k)
                p[main + u32(at) + 3 * n + k] = code[k];
    }
    swap();
    return p;
}

ffxref::MapPage Clean(u32 d, u32 reserve) {
    ffxref::MapPage m = ffxref::Ffx30(d, reserve);
    m.entries = {{0, ffxref::kMap}, {1, ffxref::kMap}};
    return m;
}

TEST(Datalight41Scheme, SpareBytesOfTheMapPagesBySetting) {
    struct Case {
        const char* name;
        std::map<std::string, u32> values;
        Spare41 spare;
        std::vector<std::string> lines;
        bool headerEcc = true;
    };
    const std::string two = "Two copies of ECC result stored from #";
    const Case cases[] = {
        {"defaults",
         {},
         {},
         {two + "12 and #8 of spare area, 0 based.",
          "Block Status is stored at #7th byte of spare area, 0 based. will be updated"}},
        {"four sectors",
         {{"ECC1 store from", 20}, {"ECC2 store from", 8}},
         {7, 20, 8, 4, false},
         {two + "20 and #8 of spare area, 0 based."}},
        {"positions beyond the spare ignored",
         {{"ECC1 store from", 126}, {"ECC2 store from", 126}},
         {},
         {two + "12 and #8 of spare area, 0 based."}},
        {"hardware ECC",
         {{"Hardware ECC", 1}},
         {3, 12, 8, 0, true},
         {"HW ECC will be used for the header.",
          "Block Status is stored at #3th byte of spare area, 0 based. will be updated"}},
        {"status beyond the spare", {{"Block Status Position", 128}}, {-1, 12, 8, 1, false}, {}},
        {"no header ECC", {{"FlashFX: Header ECC", 0}}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = FfxSetup(kScheme);
        s.values = c.values;
        Narrow(s, {});
        const SchemeRunResult r = RunToProgram(s, Devices({{}, {5, 9, 2047}}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        for (const std::string& line : c.lines)
            EXPECT_THAT(r.eventLog, Contains(line));
        if (c.spare.status < 0) {
            for (const std::string& line : r.eventLog)
                EXPECT_EQ(line.find("Block Status is stored"), std::string::npos);
        }
        ffxref::MapPage bad = ffxref::Ffx30(2048, 48);
        bad.entries = {
            {0, ffxref::kBad}, {1, ffxref::kMap}, {2, ffxref::kMap}, {3, 0x80000005}, {4, 0x80000009}};
        for (int copy = 0; copy < 2; ++copy) {
            if (c.headerEcc) {
                EXPECT_EQ(Received(r, 0, 2000 + u32(copy)),
                          Page41(Clean(2048, 48), s.geometry, copy, c.spare));
                EXPECT_EQ(Received(r, 1, 2000 + u32(copy)), Page41(bad, s.geometry, copy, c.spare));
            } else {
                EXPECT_EQ(Received(r, 0, 2000 + u32(copy)), ffxref::Page(Clean(2048, 48), 2048, 128, copy));
            }
            EXPECT_EQ(Received(r, 0, 2000 + u32(copy), 1), Bytes(2176, 0xFF));
        }
        EXPECT_THAT(r.debugLines, Contains("BBMgrDatalight_v41 construct"));
        EXPECT_THAT(r.debugLines, Contains("BBMgrDatalight_v41 Initialize()"));
        EXPECT_THAT(r.debugLines, Contains("BBMgrDatalight_v41 Destruct()"));
    }
}

// The map page of a part of a device, as a composite scheme hands it: D and the image as
// given, nothing offset, every block below D.
TEST(Datalight41Scheme, OtherDeviceSizesAndAPartOfADevice) {
    struct Case {
        u32 blocks, areaBlocks, reserve;
        Bytes area, reserveField; // offsets 8-11 and 26-27
    };
    const Case cases[] = {
        {1048, 1048, 24, {0x00, 0x04, 0x00, 0x00}, {0x18, 0x80}},
        {2037, 2037, 47, {0xC6, 0x07, 0x00, 0x00}, {0x2F, 0x00}},
        {1048, 1000, 24, {0x00, 0x04, 0x00, 0x00}, {0x18, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocks << " blocks, image " << c.areaBlocks);
        SchemeGeometry g;
        g.blocks = c.blocks;
        g.areaBlocks = c.areaBlocks;
        g.maxBad = 40;
        SchemeSetup s = FfxSetup(kScheme, g);
        Narrow(s, {});
        const u32 m = c.areaBlocks - c.reserve;
        const SchemeRunResult r = RunToProgram(s, Devices({{c.blocks - 1}}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_EQ(r.progBlocks, m + 2);
        for (u32 b = 0; b < c.blocks; ++b)
            EXPECT_EQ(r.programSelection[b], b == m || b == m + 1) << b;
        EXPECT_EQ(r.sockets[0].placement[m], c.blocks - 3);
        EXPECT_EQ(r.sockets[1].placement[m + 1], c.blocks - 1);
        for (unsigned k = 0; k < 4; ++k)
            for (u32 p : r.sockets[k].placement)
                EXPECT_LT(p, c.blocks);
        ffxref::MapPage model = ffxref::Ffx30(c.blocks, c.reserve);
        model.entries = {{0, ffxref::kMap}, {1, ffxref::kMap}};
        const Bytes p = Received(r, 1, m);
        EXPECT_EQ(p, Page41(model, g, 0, {}));
        EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 12), c.area);
        EXPECT_EQ(Bytes(p.begin() + 26, p.begin() + 28), c.reserveField);
    }
}

TEST(Datalight41Scheme, SixteenBitBusPutsStatusAndCodesInTheirPairs) {
    SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    SchemeSetup s = FfxSetup(kScheme, g);
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes p = Received(r, 0, 2000);
    EXPECT_EQ(p, Page41(Clean(2048, 48), g, 0, {}));
    // The status in the buffer's byte 7; the first code byte, placed at 8 in the page as
    // the target reads it, is the buffer's byte 9.
    EXPECT_EQ(p[2048 + 7], 0x0F);
    Bytes read = p;
    for (std::size_t k = 0; k + 1 < read.size(); k += 2)
        std::swap(read[k], read[k + 1]);
    const u32 e = DclEccGenerate(read.data(), 512);
    EXPECT_EQ(p[2048 + 9], u8(e >> 14));
    EXPECT_EQ(p[2048 + 13], u8(e >> 14));
}

} // namespace
