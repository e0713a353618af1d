// "L5000 Multiple Partition style" on the scheme bench, on a device of 1024 blocks of
// 2048 + 64 bytes: the controller's chunk code against a reference division, the signature
// page and each socket's table page in the table block, the table block moved down past
// bad blocks at the top, the sockets refused for four bad blocks in a row or no table
// block, data placed on the table block, the refused layouts and host memory.
#include "module/partition/PartitionFixtures.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;
using parttest::Part;

constexpr u32 kL5000 = 117;
constexpr u32 kBlocks = 1024, kTop = kBlocks - 1;
constexpr u32 kPageBytes = 2112;

SchemeGeometry Geometry(u8 width = 8) {
    SchemeGeometry g;
    g.blocks = kBlocks;
    g.pagesPerBlock = 2;
    g.mainWords = 2048;
    g.spareWords = 64;
    g.widthBits = width;
    if (width == 16) {
        g.mainWords = 1024;
        g.spareWords = 32;
    }
    g.maxBad = 20;
    return g;
}

SchemeSetup L5000Setup(const std::vector<Part>& parts, const SchemeGeometry& g = Geometry()) {
    SchemeSetup s;
    s.uniqueId = kL5000;
    s.geometry = g;
    parttest::SetParts(s, parts, 16, 1, "SMP Partition");
    s.image = bbtest::PatternImage(g, g.blocks);
    return s;
}

const std::vector<Part> kParts = {{0, 9, 6}, {10, 29, 8}};

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The code from its definition: the remainder of D(x) x^52 divided by g(x) = x^52 +
// 0x4523043AB86AB, bit 7 of the first byte the highest coefficient, 52 bits most
// significant first and four zero bits.
Bytes ReferenceChecks(const u8* data, size_t len) {
    const u64 g = 0x4523043AB86ABull, mask = (u64(1) << 52) - 1;
    u64 reg = 0;
    for (size_t i = 0; i < len; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const u64 feedback = (u64(data[i] >> bit) ^ (reg >> 51)) & 1;
            reg = ((reg << 1) & mask) ^ (feedback * g);
        }
    Bytes out(7);
    const u64 word = reg << 4;
    for (int k = 0; k < 7; ++k)
        out[size_t(k)] = u8(word >> (8 * (6 - k)));
    return out;
}

Bytes Checks(const Bytes& page, u32 at, u32 len) {
    return ReferenceChecks(page.data() + at, len);
}

// The page the controller expects: 0xFF with the given bytes set, then every chunk's and
// the spare's check bytes.
Bytes ControllerPage(std::initializer_list<std::pair<u32, u8>> set) {
    Bytes page(kPageBytes, 0xFF);
    for (const auto& [at, v] : set)
        page[at] = v;
    for (u32 c = 0; c < 4; ++c) {
        const Bytes ck = Checks(page, 519 * c, 512);
        std::copy(ck.begin(), ck.end(), page.begin() + 519 * c + 512);
    }
    const Bytes ck = Checks(page, 2076, 29);
    std::copy(ck.begin(), ck.end(), page.begin() + 2105);
    return page;
}

Bytes SignaturePage() {
    return ControllerPage({{3, 0x00}, {28, 0xBB}, {29, 0xBB}, {30, 0xAC}, {31, 0xAC}});
}

Bytes TablePage(const std::vector<u32>& bad) {
    Bytes page(kPageBytes, 0xFF);
    for (u32 b : bad)
        page[519 * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
    std::copy_n(std::initializer_list<u8>{0xBB, 0xBB, 0xAC, 0xAC}.begin(), 4, page.begin() + 2084);
    for (u32 c = 0; c < 4; ++c) {
        const Bytes ck = Checks(page, 519 * c, 512);
        std::copy(ck.begin(), ck.end(), page.begin() + 519 * c + 512);
    }
    const Bytes ck = Checks(page, 2076, 29);
    std::copy(ck.begin(), ck.end(), page.begin() + 2105);
    return page;
}

TEST(L5000Test, ChunkCodeVectorsAndReference) {
    u8 out[7];
    const Bytes ff(512, 0xFF);
    ASSERT_TRUE(L5000ChunkChecks(ff.data(), 512, out));
    EXPECT_EQ(Bytes(out, out + 7), Bytes({0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    ASSERT_TRUE(L5000ChunkChecks(ff.data(), 29, out));
    EXPECT_EQ(Bytes(out, out + 7), Bytes({0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0}));
    Bytes spare(29, 0xFF);
    std::copy_n(std::initializer_list<u8>{0xBB, 0xBB, 0xAC, 0xAC}.begin(), 4, spare.begin() + 8);
    ASSERT_TRUE(L5000ChunkChecks(spare.data(), 29, out));
    EXPECT_EQ(Bytes(out, out + 7), Bytes({0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90}));
    Bytes sig(512, 0xFF);
    sig[3] = 0;
    std::copy_n(std::initializer_list<u8>{0xBB, 0xBB, 0xAC, 0xAC}.begin(), 4, sig.begin() + 28);
    ASSERT_TRUE(L5000ChunkChecks(sig.data(), 512, out));
    EXPECT_EQ(Bytes(out, out + 7), Bytes({0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0}));

    std::mt19937 rng(117);
    for (u32 len : {1u, 29u, 512u, 1017u}) {
        Bytes data(len);
        for (u8& b : data)
            b = u8(rng());
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            ASSERT_TRUE(L5000ChunkChecks(data.data(), len, out, form)) << len;
            EXPECT_EQ(Bytes(out, out + 7), ReferenceChecks(data.data(), len)) << len;
        }
    }
    EXPECT_FALSE(L5000ChunkChecks(ff.data(), 1018, out));
}

// Page 0 of the table block is the same signature page on every socket, page 1 the socket's
// own table: 0x3F for each bad block below 1024 in its chunk's entry, the check bytes over
// the result. The table block is the top block while it is good, else the next good below.
TEST(L5000Test, SignatureAndTablePagesInTheTableBlock) {
    SchemeSetup s = L5000Setup(kParts);
    SchemeDevices d;
    d.badBlocks = {std::vector<u32>{}, {1, 255, 256, 700}, {100, 101, 102, 1023}, {5, 1021, 1022, 1023}};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "0-5, 10-17, 1023");
    const u32 tableAt[4] = {1023, 1023, 1022, 1020};
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "socket " << k);
        EXPECT_TRUE(r.sockets[k].active);
        const bbtest::SchemePage* p0 = r.sockets[k].Page(kTop, 0);
        const bbtest::SchemePage* p1 = r.sockets[k].Page(kTop, 1);
        ASSERT_TRUE(p0);
        ASSERT_TRUE(p1);
        EXPECT_EQ(p0->physBlk, tableAt[k]);
        EXPECT_EQ(p0->Whole(), SignaturePage());
        EXPECT_EQ(p1->Whole(), TablePage(d.badBlocks[k]));
        EXPECT_TRUE(r.sockets[k].writesToBadBlocks.empty());
    }
    const Bytes sig = r.sockets[0].Received(kTop, 0);
    EXPECT_EQ(Bytes(sig.begin() + 512, sig.begin() + 519), Bytes({0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0}));
    EXPECT_EQ(Bytes(sig.begin() + 2105, sig.end()), Bytes({0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0}));
    const Bytes clean = r.sockets[0].Received(kTop, 1);
    EXPECT_EQ(Bytes(clean.begin() + 2105, clean.end()), Bytes({0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90}));
    const Bytes one = r.sockets[1].Received(kTop, 1);
    for (u32 at : {3u, 511u, 520u, 1415u})
        EXPECT_EQ(one[at], 0x3F) << at;
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NE(Bytes(one.begin() + 519 * c + 512, one.begin() + 519 * c + 519),
                  Bytes(clean.begin() + 519 * c + 512, clean.begin() + 519 * c + 519))
            << c;
}

// The table holds blocks 0 to 1023: on a device of 2048 blocks the bad blocks from 1024 on
// have no entry, and the page is never written past its end.
TEST(L5000Test, BadBlocksFromTheTableLimitHaveNoEntry) {
    SchemeGeometry g = Geometry();
    g.blocks = 2048;
    SchemeSetup s = L5000Setup(kParts, g);
    SchemeDevices d;
    d.present = 0x1;
    d.badBlocks[0] = {1023, 1024, 1500};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    const bbtest::SchemePage* p = r.sockets[0].Page(2047, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->physBlk, 2047u);
    EXPECT_EQ(p->Whole(), TablePage({1023}));
    EXPECT_EQ(r.sockets[0].Received(2047, 0), SignaturePage());
}

TEST(L5000Test, FourBadBlocksInARowFailTheSocket) {
    struct Case {
        std::vector<u32> bad;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{100, 101, 102}, {}},
        {{100, 101, 102, 104}, {}},
        {{100, 101, 102, 103}, {"There are 4 bad blocks straight on SKT 3 \n"}},
        {{50, 700, 701, 702, 703, 704}, {"There are 4 bad blocks straight on SKT 3 \n"}},
        {{1020, 1021, 1022, 1023},
         {"There are 4 bad blocks straight on SKT 3 \n",
          "There is no block for the bad block table on SKT 3. \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bad.back());
        SchemeDevices d;
        d.present = 0x3;
        d.badBlocks[1] = c.bad;
        const SchemeRunResult r = SchemeHarness::RunProgram(L5000Setup(kParts), d);
        ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
        EXPECT_TRUE(r.sockets[0].active);
        EXPECT_EQ(r.sockets[1].active, c.lines.empty());
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Has(r.eventLog, line)) << line;
        ASSERT_EQ(r.misCompares.size(), c.lines.size());
        for (const auto& m : r.misCompares) {
            EXPECT_EQ(m.op, AlgorithmTypes::READ);
            EXPECT_EQ(m.socketMask, 0x2);
            EXPECT_EQ(m.address, 0u);
            EXPECT_EQ(m.value, 1u);
        }
        if (c.lines.empty()) {
            EXPECT_EQ(r.sockets[1].Received(kTop, 1), TablePage(c.bad));
        }
    }
}

// Data landing on the socket's table block fail the socket: a partition reaching the top
// block, or one whose bad blocks push its data onto the moved table block.
TEST(L5000Test, DataOnTheTableBlockFailTheSocket) {
    struct Case {
        std::vector<Part> parts;
        std::vector<u32> bad;
        const char* line;
    };
    const Case cases[] = {
        {{{0, 9, 6}, {1000, 1023, 24}}, {}, "Data block 1023 overlaps BBT block 1023 on SKT 4 \n"},
        {{{0, 9, 6}, {1000, 1022, 22}}, {1005, 1023}, "Data block 1021 overlaps BBT block 1022 on SKT 4 \n"},
        {{{0, 9, 6}, {1000, 1022, 21}}, {1005, 1023}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "none");
        SchemeDevices d;
        d.present = 0x1;
        d.badBlocks[0] = c.bad;
        const SchemeRunResult r = SchemeHarness::RunProgram(L5000Setup(c.parts), d);
        ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
        if (!c.line) {
            EXPECT_TRUE(r.misCompares.empty());
            EXPECT_TRUE(r.sockets[0].active);
            continue;
        }
        EXPECT_TRUE(Has(r.eventLog, c.line));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].value, 1u);
        EXPECT_FALSE(r.sockets[0].active);
    }
}

// On a 16-bit bus both pages are the byte-wide ones with each pair of bytes exchanged, the
// check bytes computed before.
TEST(L5000Test, X16PagesSwappedAfterTheirCodes) {
    SchemeSetup s = L5000Setup(kParts, Geometry(16));
    SchemeDevices d;
    d.present = 0x1;
    d.badBlocks[0] = {7, 300};
    const SchemeRunResult r = SchemeHarness::RunProgram(s, d);
    ASSERT_FALSE(r.error) << r.error->message << " in " << r.errorStep;
    auto swapped = [](Bytes b) {
        for (size_t k = 0; k + 1 < b.size(); k += 2)
            std::swap(b[k], b[k + 1]);
        return b;
    };
    EXPECT_EQ(r.sockets[0].Received(kTop, 0), swapped(SignaturePage()));
    EXPECT_EQ(r.sockets[0].Received(kTop, 1), swapped(TablePage({7, 300})));
}

TEST(L5000Test, RefusedLayoutsAndPartitions) {
    struct Case {
        SchemeGeometry g;
        std::vector<Part> parts;
        const char* message;
    };
    SchemeGeometry small = Geometry();
    small.mainWords = 512;
    small.spareWords = 16;
    SchemeGeometry shortSpare = Geometry();
    shortSpare.spareWords = 32;
    SchemeGeometry big = Geometry();
    big.mainWords = 4096;
    big.spareWords = 128;
    const Case cases[] = {
        {small, kParts, "Page Size is not supported"},
        {shortSpare, kParts, "Page Size is not supported"},
        {big, kParts, "Page Size is not supported"},
        {Geometry(), {{0, 9, 6}, {10, 1025, 8}}, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SchemeSetup s = L5000Setup(c.parts, c.g);
        s.image.clear();
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize()) << c.message;
        ASSERT_TRUE(h.Result().error) << c.message;
        EXPECT_EQ(h.Result().error->code, 553u);
        EXPECT_EQ(h.Result().error->message, c.message);
        h.Finish();
    }
    // The names are the "SMP" ones: a table given under "QMP" names is missing.
    SchemeSetup q;
    q.uniqueId = kL5000;
    q.geometry = Geometry();
    parttest::SetParts(q, kParts);
    SchemeHarness h(q);
    EXPECT_FALSE(h.Initialize());
    ASSERT_TRUE(h.Result().error);
    EXPECT_EQ(h.Result().error->message, "Missing parameter: SMP Partition 1 Start");
    h.Finish();
}

TEST(L5000Test, RefusedHostMemory) {
    SchemeSetup s = L5000Setup(kParts);
    s.image.clear();
    for (const auto& [n, e] : bbtest::InitializeRefusals(s)) {
        EXPECT_EQ(e.code, 553u) << n;
        // The engine's own requests are refused along the way with texts of its own.
        if (e.file == "..\\BBMgr_L5000_MPF_BBT") {
            EXPECT_EQ(e.message, "Malloc is not successful.") << n;
        }
    }
}

} // namespace
