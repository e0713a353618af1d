// The skips that write a spare-area code or a head page of their own, on the scheme bench:
// the SNS pages' BCH-12 chunks (ranges, blank pages, partitions off), refused geometries,
// missing parameters and refused allocations.
#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/skip/BBMgr_PantechH9_Skip.h"
#include "badblock/skip/BBMgr_Skip_Avaya.h"
#include "badblock/skip/BBMgr_Skip_SNS.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

using skiptest::kSns;
using skiptest::SnsGeometry;
using skiptest::SnsSetup;

// The BCH-12 parity of a chunk of 1024 zero data bytes and 9 spare bytes of 0xFF.
const Bytes kZeroChunkParity = {0x14, 0x9E, 0x3E, 0x5C, 0x77, 0x4E, 0x20, 0x95, 0x0B, 0xFC, 0xD4,
                                0x21, 0x62, 0xD5, 0xC6, 0x31, 0xA2, 0x22, 0xD1, 0xF4, 0x58};

// The page after the code of both chunks has been written over an image page.
Bytes WithChunkCode(Bytes page, const Bytes& parity0, const Bytes& parity1) {
    for (u32 c = 0; c < 2; ++c) {
        const u32 spare = 1056 * c + 1024;
        std::fill(page.begin() + spare, page.begin() + spare + 32, 0xFF);
        std::copy((c ? parity1 : parity0).begin(), (c ? parity1 : parity0).end(), page.begin() + spare + 9);
    }
    return page;
}

using skiptest::kB;
using skiptest::kS;

// A one-page partition at (3,5) covers pages 5 and 6 (the end page counts): a page of zeros
// there gets both chunks' code and every socket the same page, wherever its skip puts it;
// a blank page in the range and the pages outside it are the image's.
TEST(SkipSnsTest, NonBlankPagesInTheRangeGetTheChunkCode) {
    const SchemeSetup s = skiptest::SnsRangeSetup();
    SchemeDevices devices;
    devices.badBlocks[1] = {2};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    const Bytes expected = WithChunkCode(Bytes(2176, 0x00), kZeroChunkParity, kZeroChunkParity);
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(r.sockets[k].Received(3, 5), expected) << k;
        EXPECT_EQ(r.sockets[k].Page(3, 5)->physBlk, k == 1 ? 4u : 3u);
        EXPECT_EQ(r.sockets[k].Received(3, 6), Bytes(2176, 0xFF)) << k;
        for (u32 p : {0u, 4u, 7u})
            EXPECT_EQ(r.sockets[k].Received(3, p), bbtest::ImagePage(s.image, s.geometry, 3, p))
                << k << " " << p;
        EXPECT_EQ(r.sockets[k].Received(4, 5), bbtest::ImagePage(s.image, s.geometry, 4, 5)) << k;
    }
    EXPECT_THAT(r.debugLines, Contains("update ECC : block = 3, page = 5"));
    EXPECT_THAT(r.debugLines, Contains("SN Data is blank : block = 3, page = 6"));
}

// The code comes from the page's own data: chunk 1's data includes image spare bytes 0-31,
// and bytes past 2112 stay as the image has them.
TEST(SkipSnsTest, ThePatternPageKeepsItsDataAndItsTail) {
    SchemeSetup s = SnsSetup(1 * kB + 2 * kS, 0);
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes image = bbtest::ImagePage(s.image, s.geometry, 1, 2);
    const Bytes got = r.sockets[0].Received(1, 2);
    ASSERT_EQ(got.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1024, got.begin()));
    EXPECT_TRUE(std::equal(image.begin() + 1056, image.begin() + 2080, got.begin() + 1056));
    EXPECT_TRUE(std::equal(image.begin() + 2112, image.end(), got.begin() + 2112));
    EXPECT_TRUE(std::all_of(got.begin() + 1024, got.begin() + 1033, [](u8 v) { return v == 0xFF; }));
    EXPECT_NE(Bytes(got.begin() + 1033, got.begin() + 1054), Bytes(got.begin() + 2089, got.begin() + 2110))
        << "different data, different parity";
    EXPECT_EQ(r.sockets[0].Received(1, 3), bbtest::ImagePage(s.image, s.geometry, 1, 3))
        << "size 0: one page";
}

struct OffCase {
    const char* name;
    u32 start;
    u32 size;
};

class SkipSnsOffTest : public ::testing::TestWithParam<OffCase> {};

// A partition that is off leaves every page as the image has it.
TEST_P(SkipSnsOffTest, PagesStayAsTheImage) {
    SchemeSetup s = SnsSetup(GetParam().start, GetParam().size);
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 p = 0; p < 8; ++p)
        EXPECT_EQ(r.sockets[0].Received(3, p), bbtest::ImagePage(s.image, s.geometry, 3, p)) << p;
    EXPECT_THAT(r.debugLines, Contains("SnUpdateinfo[0].StartBlock = FFFFFFFF"));
}

const OffCase kOffCases[] = {
    {"NoStart", 0xFFFFFFFFu, 16},
    {"LongerThanAPage", 3 * kB + 5 * kS, kS + 1},
};
INSTANTIATE_TEST_SUITE_P(Sns, SkipSnsOffTest, ::testing::ValuesIn(kOffCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A range on a block's last page runs into the next block's page 0.
TEST(SkipSnsTest, ARangeOnTheLastPageEndsInTheNextBlock) {
    SchemeSetup s = SnsSetup(2 * kB + 7 * kS, kS);
    ose::debug_clear();
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.debugLines, Contains("SnUpdateinfo[0].EndBlock = 3"));
    EXPECT_THAT(r.debugLines, Contains("SnUpdateinfo[0].EndPage = 0"));
    EXPECT_THAT(r.debugLines, Contains("PROGRAM_SECTOR_OP = 3"));
    EXPECT_NE(r.sockets[0].Received(2, 7), bbtest::ImagePage(s.image, s.geometry, 2, 7));
    EXPECT_NE(r.sockets[0].Received(3, 0), bbtest::ImagePage(s.image, s.geometry, 3, 0));
    EXPECT_EQ(r.sockets[0].Received(3, 1), bbtest::ImagePage(s.image, s.geometry, 3, 1));
    EXPECT_EQ(r.sockets[0].Received(2, 6), bbtest::ImagePage(s.image, s.geometry, 2, 6));
}

// Each of the sixteen parameters is required.
TEST(SkipSnsTest, AMissingParameterIsNamed) {
    for (const char* name : {"SNS Partition 1 Start", "SNS Partition 8 Size"}) {
        SchemeSetup s = SnsSetup(0, 0);
        s.values.erase(name);
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_TRUE(r.error) << name;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_Skip_SNS");
        EXPECT_EQ(r.error->message, std::string("Missing parameter: ") + name);
    }
}

// A main area below one chunk, or chunks that reach past the page, are refused before any
// page is built.
TEST(SkipSnsTest, PagesTheChunksDoNotFitAreRefused) {
    for (auto [mainBytes, spareBytes] : {std::pair<u32, u32>{512, 16}, {2048, 32}}) {
        SchemeGeometry g = SnsGeometry();
        g.mainWords = mainBytes;
        g.spareWords = spareBytes;
        const SchemeRunResult r = SchemeHarness::Run(SnsSetup(0, 0, g), SchemeDevices{});
        ASSERT_TRUE(r.error) << mainBytes;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Page Size is not supported");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

// Either page buffer refused: 553, and what was taken comes back.
TEST(SkipSnsTest, ARefusedBufferIsError553) {
    std::vector<u64> calls;
    {
        SchemeHarness h(SnsSetup(0, 0));
        ASSERT_TRUE(h.Initialize());
        const auto* scheme = static_cast<const BBMgr_Skip_SNS*>(h.Scheme());
        for (const sim::MemoryAccount::Block& b : h.host().LiveAllocations())
            if (b.address == scheme->m_pSNPage || b.address == scheme->m_pBlankPage)
                calls.push_back(b.callNo);
    }
    ASSERT_EQ(calls.size(), 2u);
    for (u64 call : calls) {
        SchemeSetup s = SnsSetup(0, 0);
        s.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << call;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Malloc is not successful.");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

} // namespace

namespace {

// ---- Partition head ----

constexpr u32 kAvaya = 267;
constexpr u32 kAvayaBlock = 64 * 2048; // bytes of main area in a block

// The all-0xFF quarter's BCH-8 parity.
const Bytes kFfQuarterParity = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};

struct Part {
    u32 start, end, length;
};

// Partitions 1-9 at 0-9, 10-99, 100-199 .. 700-799, each full of data.
std::vector<Part> AvayaTable() {
    std::vector<Part> t = {{0, 9, 10}, {10, 99, 90}};
    for (u32 s = 100; s < 800; s += 100)
        t.push_back({s, s + 99, 100});
    return t;
}

SchemeSetup AvayaSetup(const std::vector<Part>& table, u32 blocks = 1024) {
    SchemeSetup s;
    s.uniqueId = kAvaya;
    s.geometry.blocks = blocks;
    s.geometry.maxBad = 8;
    s.image = bbtest::PatternImage(s.geometry, 2);
    for (std::size_t p = 0; p < table.size(); ++p) {
        const std::string n = "QMP Partition " + std::to_string(p + 1);
        s.values[n + " Start"] = table[p].start;
        s.values[n + " End"] = table[p].end;
        s.values[n + " Length"] = table[p].length;
    }
    return s;
}

u32 Le32(const Bytes& b, std::size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

// Entry j of a head page: address, data size, physical size.
struct Entry {
    u32 address, data, size;
    bool operator==(const Entry& o) const { return address == o.address && data == o.data && size == o.size; }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.address << ", " << e.data << ", " << e.size << "}";
}

Entry HeadEntry(const Bytes& page, u32 j) {
    return {Le32(page, 8 + 28 * j), Le32(page, 12 + 28 * j), Le32(page, 16 + 28 * j)};
}

// Without bad blocks each entry names its partition's blocks; the page holds the head,
// 0xFF after it, the mark bytes 85 19 and each quarter's parity, the all-0xFF quarters
// the known one. Page 1 is the image's.
TEST(SkipAvayaTest, HeadWithoutBadBlocksNamesThePartitionsBlocks) {
    const std::vector<Part> t = AvayaTable();
    const SchemeSetup s = AvayaSetup(t);
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.debugLines, Contains("m_blocksize = 0x20000"));
    const char* names[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
    for (unsigned k = 0; k < 4; ++k) {
        const Bytes page = r.sockets[k].Received(0, 0);
        ASSERT_EQ(page.size(), 2176u);
        EXPECT_EQ(Bytes(page.begin(), page.begin() + 8), (Bytes{0xAD, 0xF1, 0x05, 0xB0, 9, 0, 0, 0}));
        for (u32 j = 0; j < 9; ++j) {
            const u32 blocks = t[j].end - t[j].start + 1;
            EXPECT_EQ(HeadEntry(page, j),
                      (Entry{kAvayaBlock * t[j].start, kAvayaBlock * blocks, kAvayaBlock * blocks}))
                << k << " " << j;
            const std::string name(reinterpret_cast<const char*>(&page[20 + 28 * j]));
            EXPECT_EQ(name, names[j]);
            EXPECT_TRUE(std::all_of(page.begin() + 20 + 28 * j + std::ptrdiff_t(name.size()),
                                    page.begin() + 36 + 28 * j, [](u8 v) { return v == 0; }));
        }
        EXPECT_TRUE(std::all_of(page.begin() + 428, page.begin() + 2048, [](u8 v) { return v == 0xFF; }));
        EXPECT_EQ(page[2048], 0xFF);
        EXPECT_EQ(page[2049], 0x85);
        EXPECT_EQ(page[2050], 0x19);
        Bytes parity0(13);
        ASSERT_EQ(bch_ecc(page.data(), 512, parity0.data(), 13, 8), 0);
        EXPECT_EQ(Bytes(page.begin() + 2048 + 3, page.begin() + 2048 + 16), parity0);
        for (u32 q = 1; q < 4; ++q)
            EXPECT_EQ(Bytes(page.begin() + 2048 + 32 * q + 3, page.begin() + 2048 + 32 * q + 16),
                      kFfQuarterParity)
                << q;
        EXPECT_EQ(r.sockets[k].Received(0, 1), bbtest::ImagePage(s.image, s.geometry, 0, 1));
    }
}

// A bad block inside partition 2 on one socket: that partition grows by a block there and
// the later ones start a block later; the other sockets' heads are unchanged.
TEST(SkipAvayaTest, ABadBlockMovesOnlyItsSocketsEntries) {
    const std::vector<Part> t = AvayaTable();
    SchemeDevices devices;
    devices.badBlocks[2] = {50};
    const SchemeRunResult r = SchemeHarness::Run(AvayaSetup(t), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const Bytes moved = r.sockets[2].Received(0, 0);
    EXPECT_EQ(HeadEntry(moved, 0), (Entry{0, 10 * kAvayaBlock, 10 * kAvayaBlock}));
    EXPECT_EQ(HeadEntry(moved, 1), (Entry{10 * kAvayaBlock, 90 * kAvayaBlock, 91 * kAvayaBlock}));
    for (u32 j = 2; j < 9; ++j)
        EXPECT_EQ(HeadEntry(moved, j),
                  (Entry{(t[j].start + 1) * kAvayaBlock, 100 * kAvayaBlock, 100 * kAvayaBlock}))
            << j;
    for (unsigned k : {0u, 1u, 3u})
        EXPECT_EQ(r.sockets[k].Received(0, 0), r.sockets[0].Received(0, 0)) << k;
    EXPECT_NE(r.sockets[0].Received(0, 0), moved);
}

// Only each partition's data and block 0 stay selected: the blocks after partition 2's
// data and after the last partition's are taken out.
TEST(SkipAvayaTest, BlocksBeyondThePartitionsDataAreDeselected) {
    std::vector<Part> t = AvayaTable();
    t[1].length = 50;
    t[8].length = 0;
    SchemeHarness h(AvayaSetup(t));
    ASSERT_TRUE(h.Initialize());
    const SchemeRunResult& r = h.Result();
    ASSERT_EQ(r.programSelection.size(), 1024u);
    for (u32 b = 0; b < 1024; ++b) {
        const bool data = b < 60 || (b >= 100 && b < 700);
        EXPECT_EQ(r.programSelection[b], data) << b;
    }
}

// A partition after an unused one keeps its data selected: the gaps are taken over the
// used partitions in index order.
TEST(SkipAvayaTest, APartitionAfterAnUnusedOneKeepsItsData) {
    std::vector<Part> t = AvayaTable();
    t.push_back({0xFFFFFFFFu, 0xFFFFFFFFu, 0});
    t.push_back({900, 949, 50});
    SchemeSetup s = AvayaSetup(t);
    s.values.erase("QMP Partition 10 Start");
    s.values.erase("QMP Partition 10 End");
    s.values.erase("QMP Partition 10 Length");
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    const std::vector<bool>& sel = h.Result().programSelection;
    for (u32 b = 790; b < 1024; ++b)
        EXPECT_EQ(sel[b], b < 800 || (b >= 900 && b < 950)) << b;
}

// Partition 3 one block late: the two event-log lines and error 40, slots counted from 0.
TEST(SkipAvayaTest, APartitionNotFollowingTheLastIsError40) {
    std::vector<Part> t = AvayaTable();
    t[2].start = 101;
    t[2].length = 99;
    const SchemeRunResult r = SchemeHarness::Run(AvayaSetup(t), SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, 40u);
    EXPECT_THAT(r.eventLog, Contains("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!"));
    EXPECT_THAT(r.eventLog, Contains("Partition 2 start 101 not contiguous with Parition 1 end 99\n"));
}

struct TableCase {
    const char* name;
    std::function<void(SchemeSetup&)> edit;
    const char* message;
};

class SkipAvayaTableTest : public ::testing::TestWithParam<TableCase> {};

// A table the head or the gaps cannot be built from is refused before the selection
// changes.
TEST_P(SkipAvayaTableTest, IsRefusedBeforeAnySelectionChange) {
    SchemeSetup s = AvayaSetup(AvayaTable());
    GetParam().edit(s);
    SchemeHarness h(s);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Result();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, GetParam().message);
    EXPECT_TRUE(std::all_of(r.programSelectionPending.begin(), r.programSelectionPending.end(),
                            [](bool v) { return v; }));
}

const TableCase kTableCases[] = {
    {"NoPartition5", [](SchemeSetup& s) { s.values.erase("QMP Partition 5 Start"); },
     "Partition Start Address is invalid value."},
    {"StartAfterEnd", [](SchemeSetup& s) { s.values["QMP Partition 9 End"] = 699; },
     "Partition Start Address is invalid value."},
    {"EndBeyondDevice",
     [](SchemeSetup& s) {
         s.values["QMP Partition 10 Start"] = 800;
         s.values["QMP Partition 10 End"] = 1024;
     },
     "Partition End Address exceeds device size."},
    {"LongerThanItsBlocks", [](SchemeSetup& s) { s.values["QMP Partition 2 Length"] = 91; },
     "Partition Length is invalid value."},
};
INSTANTIATE_TEST_SUITE_P(Avaya, SkipAvayaTableTest, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four 512-byte quarters and their parities need 2048 main and at least 64 spare bytes; 64
// is enough, the last parity ending at the page's end.
TEST(SkipAvayaTest, OnlyTheLargePageWithEnoughSpareIsSupported) {
    for (auto [mainBytes, spareBytes, ok] : {std::tuple<u32, u32, bool>{512, 16, false},
                                             {2048, 32, false},
                                             {4096, 128, false},
                                             {2048, 64, true}}) {
        SchemeSetup s = AvayaSetup(AvayaTable());
        s.geometry.mainWords = mainBytes;
        s.geometry.spareWords = spareBytes;
        s.image = bbtest::PatternImage(s.geometry, 1);
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        if (ok) {
            ASSERT_FALSE(r.error) << r.error->Describe();
            const Bytes page = r.sockets[0].Received(0, 0);
            EXPECT_EQ(Bytes(page.end() - 13, page.end()), kFfQuarterParity);
            continue;
        }
        ASSERT_TRUE(r.error) << mainBytes << "+" << spareBytes;
        EXPECT_EQ(r.error->message, "Page Size is not supported");
    }
}

} // namespace

namespace {

// ---- Three areas and the system block ----

constexpr u32 kPantech = 118;

// A 2048-block device with short blocks: the areas are fixed block numbers, the system
// block needs 8 pages and the test the pages after it.
SchemeSetup PantechSetup(u32 boot, u32 data1, u32 data2, u32 imageBlocks = 3) {
    SchemeSetup s;
    s.uniqueId = kPantech;
    s.geometry.pagesPerBlock = 12;
    s.geometry.maxBad = 8;
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    s.values["Pantech_Skip: Boot and DMSS Size (in blocks)"] = boot;
    s.values["Pantech_Skip: Data 1 Size (in blocks)"] = data1;
    s.values["Pantech_Skip: Data 2 Size (in blocks)"] = data2;
    return s;
}

// The parameter block a socket's pages 0-7 carry, each sector's groups of four put back.
Bytes SystemParameters(const SchemeRunResult& r, unsigned socket) {
    Bytes param(0x4000, 0);
    for (u32 p = 0; p < 8; ++p) {
        const Bytes page = r.sockets[socket].Received(0, p);
        if (page.size() < 2112)
            return {};
        for (u32 c = 0; c < 4; ++c)
            for (u32 b = 0; b < 512; ++b)
                param[2048 * p + 512 * c + b] = page[528 * c + (b & ~3u) + 3 - (b & 3u)];
    }
    return param;
}

std::vector<u32> AreaList(const Bytes& param, u32 area) {
    const u32 at = 0x0A00 + 0x800 * area;
    EXPECT_EQ(std::string(param.begin() + at, param.begin() + at + 8), "OKNFS1S0");
    EXPECT_EQ(std::string(param.begin() + 0x11F8 + 0x800 * area, param.begin() + 0x1200 + 0x800 * area),
              "OKNFS1S0");
    std::vector<u32> list;
    for (u32 n = 0; n < Le32(param, at + 8); ++n)
        list.push_back(Le32(param, at + 12 + 4 * n));
    return list;
}

// A socket bad at 5 and 384 skips them in their areas and lists them as block x 16 in the
// Boot and Data 1 lists; a clean socket's lists are empty. The fixed parameters are in
// place, all-0xFF sectors carry the known parity, and pages 8 on are the image's.
TEST(PantechTest, SystemBlockListsEachAreasBadBlocks) {
    const SchemeSetup s = PantechSetup(100, 200, 500);
    SchemeDevices devices;
    devices.badBlocks[1] = {5, 384};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    const Bytes bad = SystemParameters(r, 1), clean = SystemParameters(r, 0);
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(AreaList(bad, 0), std::vector<u32>{80});
    EXPECT_EQ(AreaList(bad, 1), std::vector<u32>{6144});
    EXPECT_THAT(AreaList(bad, 2), IsEmpty());
    for (u32 a = 0; a < 3; ++a)
        EXPECT_THAT(AreaList(clean, a), IsEmpty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&clean[0])), "OKNFS_SYS_FAT_100S");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&clean[0x3E00])), "OKNFS_SYS_FAT_100S");
    for (auto [at, v] : {std::pair<u32, u32>{0x200, 3},
                         {0x204, 13},
                         {0x208, 11},
                         {0x210, 0x00010001},
                         {0x214, 16},
                         {0x218, 6128},
                         {0x2B4, 0x00010001},
                         {0x2B8, 6144},
                         {0x2BC, 10240},
                         {0x358, 0x00010001},
                         {0x35C, 16384},
                         {0x360, 16384}})
        EXPECT_EQ(Le32(clean, at), v) << std::hex << at;
    const Bytes ffParity = {0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB};
    for (u32 p : {5u, 6u}) {
        const Bytes page = r.sockets[0].Received(0, p);
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_TRUE(std::all_of(page.begin() + 528 * c, page.begin() + 528 * c + 520,
                                    [](u8 v) { return v == 0xFF; }));
            EXPECT_EQ(Bytes(page.begin() + 528 * c + 520, page.begin() + 528 * c + 528), ffParity)
                << p << " " << c;
        }
        EXPECT_TRUE(std::all_of(page.begin() + 2112, page.end(), [](u8 v) { return v == 0xFF; }));
    }
    // Sector 0 of page 0 carries parameter bytes 2000-2003 after its 512, reversed.
    const Bytes page0 = r.sockets[0].Received(0, 0);
    EXPECT_EQ(Bytes(page0.begin() + 512, page0.begin() + 520),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    for (unsigned k = 0; k < 4; ++k)
        for (u32 p = 8; p < 12; ++p)
            EXPECT_EQ(r.sockets[k].Received(0, p), bbtest::ImagePage(s.image, s.geometry, 0, p))
                << k << " " << p;
    EXPECT_EQ(r.sockets[1].placement.at(5), 6u);
    EXPECT_EQ(r.sockets[1].placement.at(384), 385u);
    EXPECT_EQ(r.sockets[1].placement.at(1024), 1024u);
    EXPECT_EQ(r.sockets[0].placement.at(99), 99u);
    EXPECT_EQ(r.sockets[0].placement.at(100), 0xFFFFFFFFu) << "the Boot area's tail is not placed";
    EXPECT_EQ(r.sockets[0].placement.at(584), 0xFFFFFFFFu);
}

// Only each area's used part and block 0 stay selected.
TEST(PantechTest, AreaTailsAreDeselected) {
    SchemeHarness h(PantechSetup(100, 200, 500));
    ASSERT_TRUE(h.Initialize());
    const std::vector<bool>& sel = h.Result().programSelection;
    ASSERT_EQ(sel.size(), 2048u);
    for (u32 b = 0; b < 2048; ++b) {
        const bool used = b < 100 || (b >= 384 && b < 584) || (b >= 1024 && b < 1524) || b == 2047;
        EXPECT_EQ(sel[b], used) << b;
    }
}

// An image reaching past the Boot area's size programs and reads back: the blocks of the
// tail are sent nowhere rather than ending the job.
TEST(PantechTest, AnImagePastTheBootSizeReadsBack) {
    const SchemeSetup s = PantechSetup(2, 0, 0, 4);
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(r.sockets[k].Page(2, 0), nullptr);
        const u64 block = u64(12) * 2176;
        ASSERT_GE(r.sockets[k].readBack.size(), 4 * block);
        EXPECT_TRUE(std::equal(s.image.begin() + std::ptrdiff_t(12 * 2176),
                               s.image.begin() + std::ptrdiff_t(block),
                               r.sockets[k].readBack.begin() + std::ptrdiff_t(12 * 2176)))
            << "pages 8 on of block 0 read back";
        EXPECT_TRUE(std::all_of(r.sockets[k].readBack.begin() + std::ptrdiff_t(2 * block),
                                r.sockets[k].readBack.begin() + std::ptrdiff_t(4 * block),
                                [](u8 v) { return v == 0xFF; }));
    }
}

// A full Boot area with a bad block in it cannot hold its blocks.
TEST(PantechTest, AFullAreaWithABadBlockIsRefused) {
    SchemeDevices devices;
    devices.badBlocks[3] = {200};
    const SchemeRunResult r = SchemeHarness::Run(PantechSetup(384, 0, 0), devices);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Device Block in block map exceeds device FS start.");
    const SchemeRunResult clean = SchemeHarness::Run(PantechSetup(384, 640, 0), SchemeDevices{});
    EXPECT_FALSE(clean.error) << clean.error->Describe();
}

struct SizeCase {
    const char* name;
    u32 boot, data1, data2;
    const char* message;
};

class PantechSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PantechSizeTest, IsRefused) {
    const SizeCase& c = GetParam();
    const SchemeRunResult r = SchemeHarness::Run(PantechSetup(c.boot, c.data1, c.data2), SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_PantechH9_Skip");
    EXPECT_EQ(r.error->message, c.message);
}

const SizeCase kSizeCases[] = {
    {"Boot385", 385, 0, 0, "Too many bytes in Boot and DMSS Code"},
    {"Data1Is641", 1, 641, 0, "Data 1 Size too large"},
    {"Data2Is1024", 1, 0, 1024, "Data 2 Size too large"},
};
INSTANTIATE_TEST_SUITE_P(Pantech, PantechSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PantechTest, AMissingSizeAndASmallPageAreRefused) {
    SchemeSetup s = PantechSetup(1, 0, 0);
    s.values.erase("Pantech_Skip: Data 1 Size (in blocks)");
    SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "Missing parameter: Pantech_Skip: Data 1 Size (in blocks)");
    s = PantechSetup(1, 0, 0);
    s.geometry.spareWords = 32;
    s.image = bbtest::PatternImage(s.geometry, 1);
    r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "Page Size is not supported");
}

// A stop the host asks for in the base check comes back from the notification, and no
// system block is built then.
TEST(PantechTest, TheBaseChecksStopIsReturned) {
    SchemeSetup s = PantechSetup(4, 0, 0);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep); };
    SchemeDevices devices;
    devices.badBlocks[0] = {0};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    EXPECT_FALSE(h.PowerUp(devices));
    EXPECT_EQ(h.Result().badBlocksReadNotify, 1);
    const auto* scheme = static_cast<const BBMgr_PantechH9_Skip*>(h.Scheme());
    EXPECT_EQ(scheme->SysImagePage(0, 0), nullptr);
    h.Finish();
}

} // namespace

namespace {

// ---- Refused allocations ----

// The host memory a scheme holds after power-up, by the call that took it.
std::vector<u64>
SchemeAllocations(const SchemeSetup& s,
                  const std::function<std::vector<const void*>(const BadBlockMgr*)>& pointers) {
    std::vector<u64> calls;
    SchemeHarness h(s);
    const bool initialized = h.Initialize();
    EXPECT_TRUE(initialized);
    const SchemeDevices devices;
    const bool poweredUp = initialized && h.PowerUp(devices);
    EXPECT_TRUE(poweredUp);
    const std::vector<const void*> mine = pointers(h.Scheme());
    for (const sim::MemoryAccount::Block& b : h.host().LiveAllocations())
        if (std::find(mine.begin(), mine.end(), b.address) != mine.end())
            calls.push_back(b.callNo);
    return calls;
}

void ExpectEachRefusalIs553(const SchemeSetup& setup, const std::vector<u64>& calls) {
    for (u64 call : calls) {
        SchemeSetup s = setup;
        s.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
        SchemeHarness h(s);
        if (h.Initialize())
            h.PowerUp(SchemeDevices{});
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << call;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Malloc is not successful.");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

TEST(SpareEccAllocationTest, AvayaHeadAndPagesRefused) {
    const SchemeSetup s = AvayaSetup(AvayaTable());
    const std::vector<u64> calls = SchemeAllocations(s, [](const BadBlockMgr* m) {
        const auto& a = *static_cast<const BBMgr_Skip_Avaya*>(m);
        std::vector<const void*> v = {a.m_pPartHead};
        for (int k = 0; k < 4; ++k)
            v.push_back(a.m_headPages.Page(k));
        return v;
    });
    ASSERT_EQ(calls.size(), 5u);
    ExpectEachRefusalIs553(s, calls);
}

TEST(SpareEccAllocationTest, PantechMapsAndSystemBuffersRefused) {
    const SchemeSetup s = PantechSetup(4, 0, 0);
    const std::vector<u64> calls = SchemeAllocations(s, [](const BadBlockMgr* m) {
        const auto& p = *static_cast<const BBMgr_PantechH9_Skip*>(m);
        std::vector<const void*> v;
        for (int k = 0; k < 4; ++k) {
            v.push_back(p.m_pdwBlockMap[k]);
            v.push_back(p.m_pSysParam[k]);
            v.push_back(p.m_pSysImage[k]);
        }
        return v;
    });
    ASSERT_EQ(calls.size(), 12u);
    ExpectEachRefusalIs553(s, calls);
}

} // namespace
