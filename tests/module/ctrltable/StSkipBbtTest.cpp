// "ST Skip Bad Blocks" (285) on the scheme bench with the device's geometry: the main and
// mirror table blocks and their pages, the fixed signature pages, the pre-programmed main
// block, the eight-page read-back that accepts only the main signature, the mix of fresh
// and re-programmed devices, the last-four-blocks limit and the 16-bit swaps.
#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/CodeSets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using skiptest::Geometry;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

constexpr u32 kSt = 285;

Bytes Parity(const u8* piece) {
    Bytes p(32);
    Ecc_bch_1kIn_Out32Byte(piece, p.data());
    return p;
}

// The signature page from its description: fields, text, parities with the fixed nibbles.
Bytes Signature(bool main) {
    Bytes p(2176, 0xFF);
    const char* sig = main ? "Bbt0" : "1tbB";
    std::copy(sig, sig + 4, p.begin());
    p[4] = 0x01;
    std::fill(p.begin() + 8, p.begin() + 16, u8(0x10));
    const std::string text = "    STMicroelectronics U-Boot (stm24_0120)";
    EXPECT_EQ(text.size(), 42u);
    std::copy(text.begin(), text.end(), p.begin() + 16);
    p[58] = 0x00;
    const Bytes first = Parity(p.data());
    std::copy(first.begin(), first.end(), p.begin() + 1024);
    const Bytes ones(1024, 0xFF);
    const Bytes second = Parity(ones.data());
    std::copy(second.begin(), second.end(), p.begin() + 2080);
    p[1055] = u8((p[1055] & 0x0F) | (main ? 0x50 : 0x00));
    p[2111] = u8((p[2111] & 0x0F) | 0x30);
    return p;
}

Bytes TablePage(const std::vector<u32>& bad) {
    Bytes p(2176, 0xFF);
    for (u32 b : bad)
        p[b / 4] = u8(p[b / 4] & ~(3u << (2 * (b % 4))));
    const Bytes par = Parity(p.data());
    std::copy(par.begin(), par.end(), p.begin() + 1024);
    const Bytes ones(1024, 0xFF);
    const Bytes par2 = Parity(ones.data());
    std::copy(par2.begin(), par2.end(), p.begin() + 2080);
    return p;
}

// The image reaches the main table's logical block.
SchemeSetup StSetup(u32 blocks = 2048, u32 maxBad = 40, u32 pages = 8) {
    return skiptest::MakeSetup(kSt, Geometry(blocks, pages, maxBad), blocks - maxBad + 2);
}

// No bad blocks; the last block bad; the block below the main bad; two of the last four.
TEST(StSkipBbtTest, MainAndMirrorOnTheTopGoodBlocks) {
    const SchemeSetup s = StSetup(2048, 40, 2);
    SchemeDevices d;
    d.badBlocks = {{{}, {2047}, {7, 2046}, {2044, 2047}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.numPreProg, 1);
    EXPECT_EQ(r.progBlocks, 2010u);
    const u32 mainLog = 2009, mirrorLog = 2008;
    const u32 want[4][2] = {{2047, 2046}, {2046, 2045}, {2047, 2045}, {2046, 2045}};
    for (int sk = 0; sk < 4; ++sk) {
        SCOPED_TRACE(sk);
        const auto& so = r.sockets[std::size_t(sk)];
        EXPECT_EQ(so.placement[mainLog], want[sk][0]);
        EXPECT_EQ(so.placement[mirrorLog], want[sk][1]);
        const Bytes table = TablePage(so.listed);
        for (u32 log : {mainLog, mirrorLog}) {
            const bbtest::SchemePage* first = nullptr;
            const bbtest::SchemePage* last = nullptr;
            u32 pages = 0;
            for (const auto& p : so.pages)
                if (p.logBlk == log) {
                    ++pages;
                    if (p.page == 0)
                        first = &p;
                    if (p.page == 1)
                        last = &p;
                }
            ASSERT_TRUE(first && last);
            EXPECT_EQ(pages, 2u) << "only the table and the signature page";
            EXPECT_EQ(first->preProgrammed, log == mainLog);
            EXPECT_EQ(first->Whole(), table);
            EXPECT_EQ(last->Whole(), Signature(log == mainLog));
        }
        EXPECT_EQ(so.placement[7], sk == 2 ? 8u : 7u);
    }
    EXPECT_THAT(r.eventLog, Contains("PreProgram (BB-table) Block # 2047 "));
}

TEST(StSkipBbtTest, ThreeBadInTheLastFourFailTheSocket) {
    const SchemeSetup s = StSetup(64, 8);
    SchemeDevices d;
    d.badBlocks[1] = {60, 62, 63};
    d.badBlocks[2] = {61, 63};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog,
                Contains("Can't find the block for bad block table in the last 4 blocks on SKT 3. \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
}

// Program fresh devices, then power up again on what they hold: the tables give the bad
// blocks; a socket whose device is fresh next to re-programmed ones fails those (PROGRAM).
struct Runs {
    SchemeRunResult a, b;
};

Runs ProgramThenReadBack(const SchemeDevices& first, SchemeDevices second, u8 freshSockets) {
    Runs out;
    const SchemeSetup sa = StSetup(64, 8);
    {
        SchemeHarness h(sa);
        EXPECT_TRUE(h.Initialize() && h.PowerUp(first) && h.Translate() && h.Erase() && h.Program());
        for (u32 sk = 0; sk < 4; ++sk) {
            if ((freshSockets >> sk) & 1)
                continue;
            for (u32 blk = 56; blk < 64; ++blk)
                for (u32 page : {0u, 7u})
                    second.pages[sk][{blk, page}] = h.DevicePage(sk, blk, page);
        }
        out.a = h.Finish();
    }
    SchemeSetup sb = StSetup(64, 8);
    sb.values["bad block detection"] = 2;
    out.b = SchemeHarness::Run(sb, second);
    return out;
}

TEST(StSkipBbtTest, ReadBackTakesOnlyTheTables) {
    SchemeDevices first;
    first.badBlocks = {{{}, {5}, {63}, {3, 62}}};
    const Runs r = ProgramThenReadBack(first, SchemeDevices{}, 0);
    ASSERT_FALSE(r.b.error) << r.b.error->Describe();
    EXPECT_THAT(r.b.misCompares, IsEmpty());
    for (u32 sk = 0; sk < 4; ++sk) {
        EXPECT_EQ(r.b.sockets[sk].listed, first.badBlocks[sk]) << sk;
        EXPECT_EQ(r.b.sockets[sk].placement, r.a.sockets[sk].placement) << sk;
    }
}

TEST(StSkipBbtTest, AMixFailsTheReprogrammedSockets) {
    SchemeDevices first;
    first.badBlocks[0] = {5};
    const Runs r = ProgramThenReadBack(first, SchemeDevices{}, 0x04);
    ASSERT_FALSE(r.b.error) << r.b.error->Describe();
    EXPECT_THAT(r.b.eventLog, Contains("BYTE 11 will to disable re-program ones\n"));
    ASSERT_GE(r.b.misCompares.size(), 1u);
    EXPECT_EQ(r.b.misCompares[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(r.b.misCompares[0].socketMask, 0x0B);
}

// A table page in the last block without its signature: that socket's bits are dropped
// and the next block down is tried; a mirror signature never qualifies.
TEST(StSkipBbtTest, OnlyTheMainSignatureCounts) {
    const SchemeSetup base = StSetup(64, 8);
    SchemeSetup s = base;
    s.values["bad block detection"] = 2;
    SchemeDevices d;
    d.present = 0x03;
    d.pages[0][{63, 0}] = TablePage({9});
    d.pages[0][{62, 0}] = TablePage({10});
    d.pages[0][{62, 7}] = Signature(true);
    d.pages[1][{63, 0}] = TablePage({11});
    d.pages[1][{63, 7}] = Signature(false);
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("BYTE 1 will to disable re-program ones\n"));
}

// x16: the generated pages have each byte pair exchanged.
TEST(StSkipBbtTest, SixteenBitDevicesSwapTheGeneratedPages) {
    SchemeGeometry g = Geometry(64, 8, 8, 64, 16);
    SchemeSetup s = skiptest::MakeSetup(kSt, g, 58);
    SchemeDevices d;
    d.badBlocks[0] = {9};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const auto& so = r.sockets[0];
    Bytes sig, table;
    for (const auto& p : so.pages) {
        if (p.logBlk == 57 && p.page == 7)
            sig = (&p)->Whole();
        if (p.logBlk == 57 && p.page == 0)
            table = (&p)->Whole();
    }
    ASSERT_EQ(sig.size(), 2176u);
    Bytes want = Signature(true);
    for (std::size_t k = 0; k < want.size(); k += 2)
        std::swap(want[k], want[k + 1]);
    EXPECT_EQ(sig, want);
    EXPECT_EQ(table[3], 0xF3) << "block 9 in byte 2, which the swap puts at byte 3";
    EXPECT_EQ(table[2], 0xFF);
    // One piece per 1024 main-area words: the parity behind the first 1024 bytes, then blank.
    Bytes unswapped = table;
    for (std::size_t k = 0; k < unswapped.size(); k += 2)
        std::swap(unswapped[k], unswapped[k + 1]);
    EXPECT_EQ(Bytes(unswapped.begin() + 1024, unswapped.begin() + 1056), Parity(unswapped.data()));
    EXPECT_TRUE(std::all_of(unswapped.begin() + 1056, unswapped.end(), [](u8 v) { return v == 0xFF; }));
}

} // namespace
