// The boot-loader page scheme on the scheme bench: the SmartMedia chunk code, each
// socket's block table in page 0 of logical block 0 with the code over the main area, and
// every other page the image's.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"
#include "badblock/codes/CodeSets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::IsEmpty;

using parttest::Part;
using parttest::PartSetup;
using parttest::Small;

constexpr u32 kSkipEccBl = 261;

std::vector<u8> Code3(u32 code) {
    return {u8(code), u8(code >> 8), u8(code >> 16)};
}

TEST(SmartMediaEccTest, KnownChunksAndBothForms) {
    struct Case {
        const char* name;
        u32 at;
        u8 value;
        u8 fill;
        std::vector<u8> code;
    };
    const Case cases[] = {
        {"zeros", 0, 0x00, 0x00, {0xFF, 0xFF, 0xFF}},
        {"ones", 0, 0xFF, 0xFF, {0xFF, 0xFF, 0xFF}},
        {"firstBitOfFirstByte", 0, 0x01, 0x00, {0xAA, 0xAA, 0xAB}},
        {"lastBitOfLastByte", 255, 0x80, 0x00, {0x55, 0x55, 0x57}},
    };
    for (const Case& c : cases) {
        std::vector<u8> chunk(256, c.fill);
        chunk[c.at] = c.value;
        EXPECT_EQ(Code3(SmartMediaEcc21(chunk.data())), c.code) << c.name;
        EXPECT_EQ(Code3(SmartMediaEcc21(chunk.data(), CODE_FORM_BIT_SERIAL)), c.code) << c.name;
    }
    std::mt19937 rng(261);
    for (int n = 0; n < 20; ++n) {
        std::vector<u8> chunk(256);
        for (u8& b : chunk)
            b = u8(rng());
        EXPECT_EQ(SmartMediaEcc21(chunk.data()), SmartMediaEcc21(chunk.data(), CODE_FORM_BIT_SERIAL));
        // One flipped bit changes the code.
        const u32 before = SmartMediaEcc21(chunk.data());
        chunk[rng() % 256] ^= u8(1u << (rng() % 8));
        EXPECT_NE(SmartMediaEcc21(chunk.data()), before);
    }
}

// The boot page as the test models it: the image's main area, the socket's table bytes
// at 8-39, the code of each chunk, everything else of the spare 0xFF.
std::vector<u8> BootPage(const SchemeSetup& setup, const std::vector<u8>& table) {
    const SchemeGeometry& g = setup.geometry;
    std::vector<u8> page = bbtest::ImagePage(setup.image, g, 0, 0);
    std::fill(page.begin() + g.MainBytes(), page.end(), 0xFF);
    std::copy(table.begin(), table.end(), page.begin() + 8);
    for (u32 j = 0; j < 8; ++j) {
        const std::vector<u8> code = Code3(SmartMediaEcc21(page.data() + 256 * j, CODE_FORM_BIT_SERIAL));
        std::copy(code.begin(), code.end(), page.begin() + g.MainBytes() + 4 * j);
    }
    return page;
}

std::vector<u8> Joined(const bbtest::SchemePage& p) {
    std::vector<u8> out = p.main;
    out.insert(out.end(), p.spare.begin(), p.spare.end());
    return out;
}

// Logical block 1 on physical 3 on one socket and on 1 on another: the boot pages differ
// in byte 8 and chunk 0's code; main bytes 256 on all 0xFF give FF FF FF; the table has
// 0xFF for logical blocks outside every partition; every other page is the image's.
TEST(SkipEccBlTest, BootPagePerSocket) {
    SchemeSetup setup = PartSetup(kSkipEccBl, {{0, 9, 8}, {10, 19, 8}});
    const SchemeGeometry& g = setup.geometry;
    const u32 pageBytes = g.MainBytes() + g.SpareBytes();
    std::fill_n(setup.image.begin() + 256, g.MainBytes() - 256, 0xFF);
    setup.values["Check BB Marker In DataFile"] = 0;
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 2};
    devices.badBlocks[2] = {12};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.progBlocks, 64u);

    for (unsigned s : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        std::vector<u8> table(32, 0xFF);
        for (u32 i = 0; i < 19; ++i)
            table[i] = u8(r.sockets[s].placement[i + 1]);
        const bbtest::SchemePage* p = r.sockets[s].Page(0, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Joined(*p), BootPage(setup, table));
        for (u32 j = 1; j < 8; ++j)
            EXPECT_EQ(std::vector<u8>(p->spare.begin() + 4 * j, p->spare.begin() + 4 * j + 3),
                      (std::vector<u8>{0xFF, 0xFF, 0xFF}));
        // Every other page unchanged, spare area included.
        for (const auto& [blk, page] : {std::pair<u32, u32>{0, 1}, {0, 3}, {1, 0}, {11, 2}}) {
            const bbtest::SchemePage* q = r.sockets[s].Page(blk, page);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(Joined(*q), bbtest::ImagePage(setup.image, g, blk, page)) << blk << "/" << page;
        }
    }
    const std::vector<u8> a = Joined(*r.sockets[0].Page(0, 0));
    const std::vector<u8> b = Joined(*r.sockets[1].Page(0, 0));
    EXPECT_EQ(a[8], 3);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(a[9], 4);
    EXPECT_EQ(b[8 + 19], 0xFF) << "logical 20: outside every partition";
    std::vector<u32> differ;
    for (u32 i = 0; i < pageBytes; ++i)
        if (a[i] != b[i])
            differ.push_back(i);
    ASSERT_FALSE(differ.empty());
    EXPECT_EQ(differ.front(), 8u);
    EXPECT_NE(std::vector<u8>(a.begin() + 2048, a.begin() + 2051),
              std::vector<u8>(b.begin() + 2048, b.begin() + 2051));
    EXPECT_EQ(r.sockets[2].Page(0, 0)->main[8 + 11], 13) << "logical 12 past bad 12";
}

// A physical block above 255 is stored as its low byte.
TEST(SkipEccBlTest, TableKeepsTheLowByte) {
    SchemeGeometry g = Small();
    g.blocks = 400;
    g.pagesPerBlock = 2;
    g.maxBad = 320;
    SchemeSetup setup = PartSetup(kSkipEccBl, {{0, 399, 40}}, g, 4);
    setup.values["Check BB Marker In DataFile"] = 0;
    SchemeDevices devices;
    for (u32 b = 1; b < 300; ++b)
        devices.badBlocks[2].push_back(b);
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    std::vector<u8> image = setup.image;
    ImagePageInfo window{};
    window.beg_data_p = image.data();
    window.end_data_p = image.data() + image.size() - 1;
    window.num_sectors = 4;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {};
    h.Scheme()->PageDataGet(0, 0, mode, data, window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    ASSERT_NE(data[2], nullptr);
    EXPECT_EQ(data[2][8], 0x2C);
    EXPECT_EQ(data[2][9], 0x2D);
    EXPECT_EQ(data[1][8], 0x01);
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    h.Scheme()->PageDataGet(0, 1, mode, data, window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(r.memoryProblems, IsEmpty());
    EXPECT_THAT(r.debugLines, Contains(std::string("BBMgr_Skip_ECC_BL: dtor")));
}

// Main areas other than 2048 bytes are refused (the boot page is eight 256-byte chunks);
// no mark descriptor, so the engine's own check applies.
TEST(SkipEccBlTest, PageSizesAndNoDescriptor) {
    for (const auto& [mainWords, spareWords] : {std::pair<u32, u32>{512, 16}, {4096, 224}, {8192, 448}}) {
        SchemeGeometry g = Small();
        g.mainWords = mainWords;
        g.spareWords = spareWords;
        SchemeHarness h(PartSetup(kSkipEccBl, {{0, 9, 8}}, g, 4));
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << mainWords;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Page Size is not supported");
        EXPECT_EQ(r.error->file, "..\\BBMgr_Skip_ECC_BL");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
    SchemeHarness h(PartSetup(kSkipEccBl, {{0, 9, 8}}));
    ASSERT_TRUE(h.Initialize());
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), nullptr);
    h.Finish();
}

// Every host memory request of the scheme refused in turn: maps, tables and boot pages.
TEST(SkipEccBlTest, EveryRefusedAllocationIsReported) {
    std::uint64_t calls = 0;
    {
        SchemeHarness h(PartSetup(kSkipEccBl, {{0, 9, 8}}));
        ASSERT_TRUE(h.Initialize());
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    ASSERT_EQ(calls, 15u); // the engine's two maps, four maps, four tables, four pages, the engine's page
    for (std::uint64_t n = 3; n < calls; ++n) {
        SchemeSetup setup = PartSetup(kSkipEccBl, {{0, 9, 8}});
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << "call " << n;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Malloc is not successful.") << "call " << n;
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

} // namespace
