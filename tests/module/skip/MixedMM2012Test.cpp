// The typed-partition scheme with boot headers and a table page, on the scheme bench with
// 2048 + 64-byte pages and four pages a block: the identity placement with its RAW window,
// RSC and ARM DSP areas, the boot pages of blocks 1-3, each socket's table page, the
// sockets refused at power-up, and the tables refused at initialisation.
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"
#include "badblock/skip/BBMgr_Mixed_MM2012.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

constexpr u32 kMm = 287;
constexpr u32 kBlocks = 320;
constexpr u32 kPages = 4;
constexpr u32 kMain = 2048;
constexpr u32 kPageBytes = 2112;
constexpr u32 kBlockMain = kPages * kMain; // main-area bytes of a block
constexpr u32 kNone = 0xFFFFFFFF;

struct MmPart {
    u32 attribute, startBlk, startPage, sizeByte;
};

// Bootloaders 0-2 at blocks 1-3 (3, 1 and 5 pages), RAW at 10, RSC 0 at 20 (10 blocks of
// data) with its companion, RSC 1 at the device's end (not on the flash) with its
// companion, ARM DSP instances at 100 and 200 with their sub-partitions.
std::vector<MmPart> MmTable() {
    return {
        {0x20000000, 1, 0, 5000},
        {0x21000000, 2, 0, 2048},
        {0x22000000, 3, 0, 8193},
        {0x30000000, 10, 0, 0},
        {0x40ABCDEF, 20, 2, 10 * kBlockMain},
        {0x70000000, 60, 3, 4444},
        {0x41000011, kBlocks, 0, 2048},
        {0x71000000, 61, 0, 100},
        {0xA0000000, 100, 0, 20 * kBlockMain},
        {0xB0000000, 110, 1, 5 * kBlockMain},
        {0xA1000000, 200, 5, 4096},
        {0xB1000000, 210, 0, 2048},
    };
}

std::string PartName(std::size_t n, const char* field) {
    return "MM2012 Partition " + std::to_string(n) + " " + field;
}

SchemeGeometry MmGeometry() {
    SchemeGeometry g;
    g.blocks = kBlocks;
    g.pagesPerBlock = kPages;
    g.spareWords = 64;
    return g;
}

SchemeSetup MmSetup(const std::vector<MmPart>& table = MmTable(), u32 imageBlocks = 24) {
    SchemeSetup s;
    s.uniqueId = kMm;
    s.geometry = MmGeometry();
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    for (std::size_t n = 1; n <= 256; ++n)
        s.values[PartName(n, "Attribute")] = n <= table.size() ? table[n - 1].attribute : kNone;
    for (std::size_t n = 1; n <= table.size(); ++n) {
        s.values[PartName(n, "StartBlk")] = table[n - 1].startBlk;
        s.values[PartName(n, "StartPage")] = table[n - 1].startPage;
        s.values[PartName(n, "SizeByte")] = table[n - 1].sizeByte;
    }
    s.values["MON: Number of Reserved blocks"] = 8;
    s.values["StartBootAddr"] = 0x40008000;
    s.values["ARMDSP Checksum 0 "] = 0x13579BDF;
    s.values["ARMDSP Checksum 1 "] = 0x2468ACE0;
    return s;
}

u32 Le32(const Bytes& b, std::size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

std::vector<u32> Words(const Bytes& b, std::size_t at, std::size_t n) {
    std::vector<u32> w;
    for (std::size_t k = 0; k < n; ++k)
        w.push_back(Le32(b, at + 4 * k));
    return w;
}

u32 Place(const SchemeHarness& h, unsigned socket, u32 logBlk) {
    u32 phys[4] = {};
    h.Scheme()->BlockNumTranslate(logBlk, phys);
    return phys[socket];
}

// The header the boot page of a bootloader with these pages and start block starts with.
std::vector<u32> BootHeader(u32 version, u32 pages, u32 startBlk) {
    std::vector<u32> h(128, 0);
    const u32 common[14] = {0xA1ACED00, 0x40008000, pages, startBlk, 1,    0x40900000, 0x12345678,
                            0xA1ACEDEF, 0,          0,     0x800000, 0x80, 0x12923252, 0x000A0006};
    std::copy(std::begin(common), std::end(common), h.begin());
    const u32 own[3][8] = {
        {0x0104886C, 0x700, 0x1F20011F, 0x02F25F13, 0x0000C621, 0x759, 0x10912A0A, 0x00090005},
        {0x0104886C, 0x700, 0x1F300016, 0x03F27F13, 0x0001C621, 0x7DF, 0x10912A0A, 0x00090005},
        {0x01080840, 0x200, 0x1F200119, 0x02F24F22, 0x0000C621, 0x759, 0x0A492189, 0x00070004},
    };
    h[8] = own[version][0];
    h[9] = own[version][1];
    for (u32 w = 0; w < 6; ++w)
        h[14 + w] = own[version][2 + w];
    return h;
}

// Bytes of a table page outside its fields are all 0xFF.
bool FfOutside(const Bytes& t, const std::vector<std::pair<u32, u32>>& fields) {
    for (u32 at = 0; at < t.size(); ++at) {
        const bool inField = std::any_of(fields.begin(), fields.end(), [at](const auto& f) {
            return at >= f.first && at < f.first + f.second;
        });
        if (!inField && t[at] != 0xFF)
            return false;
    }
    return true;
}

// ---- The layout ----

// Without bad blocks: block 0's last page and the RAW block's page 0 carry the table page,
// blocks 1-3 a boot page each before the block's image pages moved one page down, and
// every other page is the image's. The table names every partition where it lies.
TEST(MixedMM2012Test, LayoutWithoutBadBlocks) {
    const SchemeSetup s = MmSetup();
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(r.disturbBlankCheck, 1);
    EXPECT_EQ(r.progBlocks, kBlocks - 8) << "the device less the reserve: the image area is the device";
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_THAT(r.debugLines, Contains("Number of Reserved blocks=#8"));
    EXPECT_THAT(r.debugLines, Contains("Not Flash RSC data!!!!"));
    for (u32 b = 0; b < kBlocks; ++b)
        EXPECT_EQ(r.programSelection[b], b < kBlocks - 8) << b;

    const Bytes table = r.sockets[0].Received(0, kPages - 1);
    ASSERT_EQ(table.size(), kPageBytes);
    EXPECT_EQ(Words(table, 0, 4), (std::vector<u32>{100, 80, 20 * kBlockMain, 0x13579BDF}));
    EXPECT_EQ(Words(table, 100, 6), (std::vector<u32>{110, 0, 20, 5 * kBlockMain, 1, 1}));
    EXPECT_EQ(Words(table, 200, 4), (std::vector<u32>{200, 2, 4096, 0x2468ACE0}));
    EXPECT_EQ(Words(table, 300, 6), (std::vector<u32>{210, 0, 1, 2048, 1, 1}));
    EXPECT_EQ(Words(table, 400, 5), (std::vector<u32>{10, 12, 280, kBlocks - 1, 2}));
    EXPECT_EQ(Words(table, 420, 8), (std::vector<u32>{0xABCDEF, 60, 3, 4444, 20, 2, 40, 10 * kBlockMain}));
    EXPECT_EQ(Words(table, 452, 8), (std::vector<u32>{0x11, 61, 0, 100, kNone, 0, 1, 2048}));
    EXPECT_EQ(Bytes(table.begin() + 2044, table.begin() + 2048), (Bytes{0x34, 0x12, 0x55, 0xAA}));
    EXPECT_TRUE(
        FfOutside(table, {{0, 16}, {100, 24}, {200, 16}, {300, 24}, {400, 20}, {420, 64}, {2044, 4}}));

    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(r.sockets[k].Received(0, kPages - 1), table) << k;
        EXPECT_EQ(r.sockets[k].Received(10, 0), table) << k;
        for (u32 p = 0; p + 1 < kPages; ++p)
            EXPECT_EQ(r.sockets[k].Received(0, p), bbtest::ImagePage(s.image, s.geometry, 0, p))
                << k << " " << p;
        for (u32 p = 1; p < kPages; ++p) {
            EXPECT_EQ(r.sockets[k].Received(10, p), bbtest::ImagePage(s.image, s.geometry, 10, p)) << k;
            EXPECT_EQ(r.sockets[k].Received(2, p), bbtest::ImagePage(s.image, s.geometry, 2, p - 1))
                << k << " " << p;
        }
        for (u32 b : {4u, 11u, 21u})
            EXPECT_EQ(r.sockets[k].Received(b, 0), bbtest::ImagePage(s.image, s.geometry, b, 0))
                << k << " " << b;
    }
    // Boot pages: the header (version 0 when none is given), 0xFF after it, spare too.
    const u32 pages[3] = {3, 1, 5};
    for (u32 i = 0; i < 3; ++i) {
        const Bytes boot = r.sockets[2].Received(1 + i, 0);
        ASSERT_EQ(boot.size(), kPageBytes);
        EXPECT_EQ(Words(boot, 0, 128), BootHeader(0, pages[i], 1 + i)) << i;
        EXPECT_TRUE(std::all_of(boot.begin() + 512, boot.end(), [](u8 v) { return v == 0xFF; })) << i;
    }
    for (u32 b = 0; b < 24; ++b)
        EXPECT_EQ(r.sockets[3].placement.at(b), b) << b;
    h.Finish();
}

// The header words of each version; a version beyond 2 is refused when the pages are built.
TEST(MixedMM2012Test, BootHeaderWordsPerVersion) {
    for (u32 version : {0u, 1u, 2u}) {
        SchemeSetup s = MmSetup();
        s.values["bootHeaderVersion"] = version;
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(Words(r.sockets[0].Received(1, 0), 0, 128), BootHeader(version, 3, 1)) << version;
        EXPECT_EQ(Words(r.sockets[0].Received(3, 0), 0, 128), BootHeader(version, 5, 3)) << version;
    }
    SchemeSetup s = MmSetup();
    s.values["bootHeaderVersion"] = 3;
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Not valid bootloader header version \n");
}

// Fewer bootloaders leave the other boot pages erased.
TEST(MixedMM2012Test, ABootBlockWithoutBootloaderGetsAnErasedPage) {
    std::vector<MmPart> t = MmTable();
    t.erase(t.begin() + 1, t.begin() + 3);
    const SchemeRunResult r = SchemeHarness::Run(MmSetup(t), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Words(r.sockets[0].Received(1, 0), 0, 128), BootHeader(0, 3, 1));
    EXPECT_EQ(r.sockets[0].Received(2, 0), Bytes(kPageBytes, 0xFF));
    EXPECT_EQ(r.sockets[0].Received(3, 0), Bytes(kPageBytes, 0xFF));
}

// Bad block 2 on one socket: that socket leaves block 2 out entirely; the others write boot
// page 1 into it.
TEST(MixedMM2012Test, ABadBootBlockIsLeftOut) {
    SchemeDevices devices;
    devices.badBlocks[1] = {2};
    const SchemeRunResult r = SchemeHarness::Run(MmSetup(), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.sockets[1].placement.at(2), kNone);
    EXPECT_THAT(r.sockets[1].writesToBadBlocks, IsEmpty());
    for (u32 p = 0; p < kPages; ++p)
        EXPECT_EQ(r.sockets[1].Page(2, p), nullptr) << p;
    EXPECT_EQ(r.sockets[1].placement.at(3), 3u);
    for (unsigned k : {0u, 2u, 3u})
        EXPECT_EQ(Words(r.sockets[k].Received(2, 0), 0, 128), BootHeader(0, 1, 2)) << k;
}

// ---- The RAW window ----

struct RawCase {
    const char* name;
    std::vector<u32> bad;
    u32 start;                 // the window's first block on the socket
    std::vector<u32> unplaced; // identity blocks the moved window took
};

class MixedMM2012RawTest : public ::testing::TestWithParam<RawCase> {};

// A bad block inside the window moves it past; a second one in the moved window moves it
// again. The RAW blocks follow the window, its first block gets the table page, and the
// identity blocks it covers are placed nowhere on that socket.
TEST_P(MixedMM2012RawTest, WindowMovesPastBadBlocks) {
    const RawCase& c = GetParam();
    SchemeDevices devices;
    devices.badBlocks[2] = c.bad;
    SchemeHarness h(MmSetup());
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(Place(h, 2, 10 + k), c.start + k) << k;
        EXPECT_EQ(Place(h, 0, 10 + k), 10 + k) << k;
    }
    for (u32 b : c.unplaced)
        EXPECT_EQ(Place(h, 2, b), kNone) << b;
    EXPECT_EQ(Place(h, 2, c.start + 3), c.start + 3);
    const Bytes table = r.sockets[2].Received(10, 0);
    EXPECT_EQ(r.sockets[2].Page(10, 0)->physBlk, c.start);
    EXPECT_EQ(Words(table, 400, 2), (std::vector<u32>{c.start, c.start + 2}));
    EXPECT_EQ(r.sockets[2].Received(0, kPages - 1), table);
    EXPECT_EQ(Words(r.sockets[0].Received(10, 0), 400, 2), (std::vector<u32>{10, 12}));
    h.Finish();
}

const RawCase kRawCases[] = {
    {"None", {}, 10, {}},
    {"OneInside", {11}, 12, {13, 14}},
    {"TwoInARow", {11, 12}, 13, {13, 14, 15}},
    {"OneMovedIntoAnother", {10, 13}, 14, {14, 15, 16}},
    {"BelowTheWindow", {9}, 10, {}},
};
INSTANTIATE_TEST_SUITE_P(Raw, MixedMM2012RawTest, ::testing::ValuesIn(kRawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A window moved up to the first RSC partition's start block is refused.
TEST(MixedMM2012Test, AWindowReachingTheRscPartitionIsRefused) {
    SchemeDevices devices;
    devices.badBlocks[3] = {12, 15, 18};
    ose::debug_clear();
    const SchemeRunResult r = SchemeHarness::Run(MmSetup(), devices);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Too many bad blocks in RAW Persitence Partition\n");
    EXPECT_THAT(ose::debug_text(), HasSubstr("m_endRaw[socket]=21,m_dwRSCStartBlk[0]=20"));
    devices.badBlocks[3] = {12, 15};
    const SchemeRunResult fits = SchemeHarness::Run(MmSetup(), devices);
    EXPECT_FALSE(fits.error) << fits.error->Describe();
}

// With the RSC partitions below it the window is bounded by the device only: it moves
// freely, and one that would reach past the device is refused.
TEST(MixedMM2012Test, AWindowAboveTheRscPartitionsStopsAtTheDevice) {
    for (auto [raw, bad, refused] : {std::tuple<u32, u32, bool>{290, 291, false}, {316, 318, true}}) {
        std::vector<MmPart> t = MmTable();
        t[3].startBlk = raw;
        SchemeDevices devices;
        devices.badBlocks[0] = {bad};
        SchemeHarness h(MmSetup(t));
        ASSERT_TRUE(h.Initialize());
        const bool up = h.PowerUp(devices);
        const SchemeRunResult& r = h.Result();
        if (!refused) {
            ASSERT_TRUE(up) << r.error->Describe();
            EXPECT_EQ(Place(h, 0, raw), bad + 1);
            EXPECT_EQ(Place(h, 0, raw + 2), bad + 3);
        } else {
            ASSERT_TRUE(r.error) << raw;
            EXPECT_EQ(r.error->message, "Too many bad blocks in RAW Persitence Partition\n");
        }
        h.Finish();
    }
}

// ---- Skipping areas ----

// A bad block in the RSC area moves the area's later blocks one up; the last one would land
// past the area and is placed nowhere instead of on the identity block after it. Its pages
// are the image's wherever they land.
TEST(MixedMM2012Test, TheRscAreaSkipsItsBadBlocks) {
    SchemeDevices devices;
    devices.badBlocks[2] = {22};
    devices.badBlocks[1] = {150};
    devices.badBlocks[0] = {50};
    SchemeHarness h(MmSetup());
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(Place(h, 2, 21), 21u);
    EXPECT_EQ(Place(h, 2, 22), 23u);
    EXPECT_EQ(Place(h, 2, 43), 44u);
    EXPECT_EQ(Place(h, 2, 44), kNone);
    EXPECT_EQ(Place(h, 2, 45), 45u);
    EXPECT_EQ(Place(h, 0, 44), 44u);
    EXPECT_EQ(r.sockets[2].Page(22, 0)->physBlk, 23u);
    EXPECT_EQ(r.sockets[2].Received(22, 0), bbtest::ImagePage(h.Setup().image, h.Setup().geometry, 22, 0));
    // The ARM DSP area the same: 150 bad on socket 1.
    EXPECT_EQ(Place(h, 1, 149), 149u);
    EXPECT_EQ(Place(h, 1, 150), 151u);
    EXPECT_EQ(Place(h, 1, 179), kNone);
    EXPECT_EQ(Place(h, 1, 180), 180u);
    // Outside the areas a bad block stays where it is (50 on socket 0).
    EXPECT_EQ(Place(h, 0, 50), 50u);
    EXPECT_EQ(Place(h, 0, 51), 51u);
    EXPECT_EQ(Words(r.sockets[2].Received(0, kPages - 1), 436, 1), std::vector<u32>{20});
    h.Finish();
}

// Where the block a partition's end maps to lies past its area, the socket's bad blocks
// are too many for it.
TEST(MixedMM2012Test, TooManyBadBlocksForAnAreaAreRefused) {
    struct Case {
        u32 part;
        u32 sizeByte;
        u32 bad;
        const char* message;
    } cases[] = {
        {4, 24 * kBlockMain, 30, "Too many bad blocks in RSC Partition\n"},
        {9, 69 * kBlockMain, 150, "Too many bad blocks in ARM DSP instance 0 Partition\n"},
    };
    for (const Case& c : cases) {
        std::vector<MmPart> t = MmTable();
        t[c.part].sizeByte = c.sizeByte;
        SchemeDevices devices;
        devices.badBlocks[1] = {c.bad};
        ose::debug_clear();
        const SchemeRunResult r = SchemeHarness::Run(MmSetup(t), devices);
        ASSERT_TRUE(r.error) << c.message;
        EXPECT_EQ(r.errorStep, "PowerUp");
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, c.message);
        const SchemeRunResult clean = SchemeHarness::Run(MmSetup(t), SchemeDevices{});
        EXPECT_FALSE(clean.error) << clean.error->Describe();
    }
    std::vector<MmPart> t = MmTable();
    t[4].sizeByte = 24 * kBlockMain;
    SchemeDevices devices;
    devices.badBlocks[1] = {30};
    ose::debug_clear();
    SchemeHarness::Run(MmSetup(t), devices);
    EXPECT_THAT(ose::debug_text(), HasSubstr("m_dwRSCEndBlk[0] = 44, m_dwBlockMap[socket] = -1\n"));
}

// ---- Sockets refused at power-up ----

// Blocks 1-3 all bad, or more bad blocks than the reserve: the socket is reported (READ,
// its bit, address 0, value 1) and taken out; the others go on. The refused bootloaders'
// socket keeps an erased table page.
TEST(MixedMM2012Test, SocketsTheSchemeCannotServeAreFailed) {
    SchemeSetup s = MmSetup();
    s.values["MON: Number of Reserved blocks"] = 3;
    SchemeDevices devices;
    devices.badBlocks[1] = {1, 2, 3};
    devices.badBlocks[2] = {40, 41, 42, 43};
    devices.badBlocks[3] = {1, 3, 40};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(r.badBlocksReadNotify, 0);
    EXPECT_THAT(r.eventLog, Contains("All three bootloader block are bad. Bad device \n"));
    EXPECT_THAT(r.eventLog, Contains("Found too many bad blocks: 4, on DUT2, max allowed is 3 \n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(r.misCompares[n].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[n].socketMask, n == 0 ? 0x02 : 0x04);
        EXPECT_EQ(r.misCompares[n].address, 0u);
        EXPECT_EQ(r.misCompares[n].value, 1u);
    }
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_FALSE(r.sockets[2].active);
    EXPECT_TRUE(r.sockets[3].active);
    const auto* scheme = static_cast<const BBMgr_Mixed_MM2012*>(h.Scheme());
    EXPECT_EQ(Bytes(scheme->TablePage(1), scheme->TablePage(1) + kPageBytes), Bytes(kPageBytes, 0xFF));
    EXPECT_EQ(Le32(Bytes(scheme->TablePage(3), scheme->TablePage(3) + kPageBytes), 400), 10u);
    EXPECT_EQ(Place(h, 3, 1), kNone);
    EXPECT_EQ(Place(h, 3, 2), 2u);
    h.Finish();
}

// A host that stops at a failure marks the notification failed.
TEST(MixedMM2012Test, AStopAtAFailedSocketFailsTheNotification) {
    SchemeSetup s = MmSetup();
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep); };
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 2, 3};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    h.PowerUp(devices);
    EXPECT_EQ(h.Result().badBlocksReadNotify, 1);
    h.Finish();
}

// A second power-up with new devices starts the window at the RAW start again and maps
// and tables from those devices alone.
TEST(MixedMM2012Test, ASecondPowerUpMapsTheNewDevices) {
    SchemeHarness h(MmSetup());
    ASSERT_TRUE(h.Initialize());
    SchemeDevices first;
    first.badBlocks[0] = {11};
    first.badBlocks[1] = {2};
    ASSERT_TRUE(h.PowerUp(first));
    EXPECT_EQ(Place(h, 0, 10), 12u);
    ASSERT_TRUE(h.PowerDown());
    // Block 13 lies inside the first devices' window, not inside the RAW start's.
    SchemeDevices second;
    second.badBlocks[0] = {13};
    ASSERT_TRUE(h.PowerUp(second));
    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Result();
    for (u32 b = 10; b < 16; ++b)
        EXPECT_EQ(Place(h, 0, b), b) << b;
    EXPECT_EQ(Place(h, 1, 2), 2u);
    EXPECT_EQ(Words(r.sockets[0].Received(10, 0), 400, 2), (std::vector<u32>{10, 12}));
    EXPECT_EQ(Words(r.sockets[1].Received(2, 0), 0, 4), (std::vector<u32>{0xA1ACED00, 0x40008000, 1, 2}));
    h.Finish();
}

// ---- Requests and tables refused ----

TEST(MixedMM2012Test, PagesBeyondTheProgrammedRangeAreError40) {
    for (auto [blk, page] : {std::pair<u32, u32>{24, 0}, {0, kPages}}) {
        SchemeHarness h(MmSetup());
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[4] = {};
        ImagePageInfo window{};
        EXPECT_THROW(h.Scheme()->PageDataGet(blk, page, mode, data, window), sim::HostException);
        ASSERT_FALSE(h.host().Exceptions().empty());
        EXPECT_EQ(h.host().Exceptions().back().code, 40u);
        EXPECT_FALSE(h.host().Exceptions().back().hasMessage);
        h.Finish();
    }
}

struct TableCase {
    const char* name;
    std::function<void(std::vector<MmPart>&, SchemeSetup&)> edit;
    const char* message;
};

class MixedMM2012TableTest : public ::testing::TestWithParam<TableCase> {};

// Tables, parameters and pages the scheme cannot serve stop initialisation with 553 from
// the scheme's file, before the reserve is deselected; what was taken comes back.
TEST_P(MixedMM2012TableTest, IsRefusedAtInitialisation) {
    std::vector<MmPart> t = MmTable();
    SchemeSetup probe;
    probe.geometry = MmGeometry();
    GetParam().edit(t, probe);
    SchemeSetup s = MmSetup(t);
    for (const auto& [name, value] : probe.values)
        s.values[name] = value;
    for (const auto& [name, value] : probe.texts)
        if (value == "erase")
            s.values.erase(name);
    const SchemeGeometry g = probe.geometry;
    if (g.blocks != kBlocks || g.mainWords != kMain || g.spareWords != 64) {
        s.geometry = g;
        s.image = bbtest::PatternImage(g, 4);
    }
    SchemeHarness h(s);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_Mixed_MM2012");
    EXPECT_EQ(r.error->message, GetParam().message);
    EXPECT_TRUE(std::all_of(r.programSelectionPending.begin(), r.programSelectionPending.end(),
                            [](bool v) { return v; }));
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

void Erase(SchemeSetup& probe, const std::string& name) {
    probe.texts[name] = "erase";
}

const TableCase kTableCases[] = {
    {"SpareOf128", [](auto&, SchemeSetup& p) { p.geometry.spareWords = 128; },
     "Only Large page devices supportted by this BBM now"},
    {"SmallPage",
     [](auto&, SchemeSetup& p) {
         p.geometry.mainWords = 512;
         p.geometry.spareWords = 16;
     },
     "Only Large page devices supportted by this BBM now"},
    {"MainOf4096", [](auto&, SchemeSetup& p) { p.geometry.mainWords = 4096; },
     "Only Large page devices supportted by this BBM now"},
    {"FourthBootloader",
     [](auto& t, auto&) {
         t.insert(t.begin() + 3, {0x23000000, 4, 0, 1});
     },
     "MM2012 Partition 4 Attribute 0x23000000 not supported\n"},
    {"ThirdArmDspInstance",
     [](auto& t, auto&) {
         t.push_back({0xA2000000, 120, 0, 1});
         t.push_back({0xB2000000, 121, 0, 1});
     },
     "MM2012 Partition 13 Attribute 0xA2000000 not supported\n"},
    {"IndexBeyondItsKind", [](auto& t, auto&) { t[6].attribute = 0x42000011; },
     "MM2012 Partition 7 Attribute 0x42000011 not supported\n"},
    {"IndexTwice", [](auto& t, auto&) { t[7].attribute = 0x70000000; },
     "MM2012 Partition 8 Attribute 0x70000000 not supported\n"},
    {"UnknownKind",
     [](auto& t, auto&) {
         t.insert(t.begin(), {0xC0000000, 5, 0, 1});
     },
     "MM2012 Partition 1 Attribute 0xC0000000 not supported\n"},
    {"InstanceWithoutSubPartition", [](auto& t, auto&) { t.pop_back(); },
     "MM2012 Partition 11 Attribute 0xA1000000 not supported\n"},
    {"NoRsc",
     [](auto& t, auto&) {
         t.erase(t.begin() + 4, t.begin() + 8);
         t.push_back({0x70000000, 1, 1, 1});
     },
     "MM2012 table has no RSC or ARM DSP partition\n"},
    {"NoArmDsp", [](auto& t, auto&) { t.resize(8); }, "MM2012 table has no RSC or ARM DSP partition\n"},
    {"BootloaderPastTheDevice", [](auto& t, auto&) { t[0].startBlk = kBlocks + 1; },
     "Partition start block over the device size\n"},
    {"RawWindowPastTheDevice", [](auto& t, auto&) { t[3].startBlk = kBlocks - 2; },
     "Partition RAW start block over the device size\n"},
    {"RscAreaPastTheDevice",
     [](auto& t, auto&) {
         t[4] = {0x40ABCDEF, kBlocks - 24, 0, 1};
     },
     "Partition RSC start block over the device size\n"},
    {"RscEndPastTheDevice",
     [](auto& t, auto&) {
         t[4] = {0x40ABCDEF, kBlocks - 30, 0, 30 * kBlockMain};
     },
     "Partition RSC start block over the device size\n"},
    {"RscBeyondTheDeviceEnd", [](auto& t, auto&) { t[6].startBlk = kBlocks + 1; },
     "Partition RSC start block over the device size\n"},
    {"ArmDspAreaPastTheDevice", [](auto& t, auto&) { t[10].startBlk = kBlocks - 79; },
     "Partition start block over the device size\n"},
    {"SubPartitionAtTheDevice", [](auto& t, auto&) { t[11].startBlk = kBlocks; },
     "Partition start block over the device size\n"},
    {"SubPartitionEndPastTheDevice",
     [](auto& t, auto&) {
         t[11] = {0xB1000000, kBlocks - 2, 0, 2 * kBlockMain};
     },
     "Partition start block over the device size\n"},
    {"NoReserve", [](auto&, SchemeSetup& p) { Erase(p, "MON: Number of Reserved blocks"); },
     "Missed Special Feature 'MON: Number of Reserved blocks'"},
    {"ReserveOverTheDevice",
     [](auto&, SchemeSetup& p) { p.values["MON: Number of Reserved blocks"] = kBlocks + 1; },
     "the value of 'MON: Number of Reserved blocks' is over range!"},
    {"ReserveTooLargeForTheTable",
     [](auto&, SchemeSetup& p) {
         p.geometry.blocks = 600;
         p.values["MON: Number of Reserved blocks"] = 511;
     },
     "No Enough space for the BB table\n"},
    {"NoStartBootAddr", [](auto&, SchemeSetup& p) { Erase(p, "StartBootAddr"); },
     "Missing parameter: StartBootAddr"},
    {"NoChecksum", [](auto&, SchemeSetup& p) { Erase(p, "ARMDSP Checksum 1 "); },
     "Missing parameter: ARMDSP Checksum 1 "},
    {"NoLastAttribute", [](auto&, SchemeSetup& p) { Erase(p, "MM2012 Partition 256 Attribute"); },
     "Missing parameter: MM2012 Partition 256 Attribute"},
    {"NoSizeByte", [](auto&, SchemeSetup& p) { Erase(p, "MM2012 Partition 5 SizeByte"); },
     "Missing parameter: MM2012 Partition 5 SizeByte"},
};
INSTANTIATE_TEST_SUITE_P(Mm2012, MixedMM2012TableTest, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits just inside: a reserve of 510 leaves room for the table and shortens what is
// programmed; without bootloaders "StartBootAddr" may be absent.
TEST(MixedMM2012Test, TablesJustInsideTheLimitsAreTaken) {
    SchemeSetup s = MmSetup();
    s.geometry.blocks = 600;
    s.values["MON: Number of Reserved blocks"] = 510;
    s.values[PartName(7, "StartBlk")] = 600;
    SchemeHarness h(s);
    EXPECT_TRUE(h.Initialize());
    EXPECT_EQ(h.Scheme()->NumBlocksProgGet(), 90u);
    h.Finish();
    s = MmSetup();
    s.values["MON: Number of Reserved blocks"] = 310;
    SchemeHarness k(s);
    EXPECT_TRUE(k.Initialize());
    EXPECT_EQ(k.Scheme()->NumBlocksProgGet(), 10u);
    k.Finish();
    std::vector<MmPart> t = MmTable();
    t.erase(t.begin(), t.begin() + 3);
    s = MmSetup(t);
    s.values.erase("StartBootAddr");
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    EXPECT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.sockets[0].Received(1, 0), Bytes(kPageBytes, 0xFF));
}

// Every host memory request refused in turn: 553 "No Enough memory allocated\n", and what
// was taken comes back.
TEST(MixedMM2012Test, ARefusedAllocationIsError553) {
    std::vector<u64> calls;
    {
        SchemeHarness h(MmSetup());
        const u64 before = h.host().Memory().MallocCalls();
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
        const auto* m = static_cast<const BBMgr_Mixed_MM2012*>(h.Scheme());
        std::vector<const void*> mine;
        for (const auto* p : m->m_pPart)
            mine.push_back(p);
        for (int k = 0; k < 4; ++k) {
            mine.push_back(m->m_dwBlockMap[k]);
            mine.push_back(m->TablePage(k));
        }
        for (u32 i = 0; i < 3; ++i) {
            mine.push_back(m->m_pBootHeader[i]);
            mine.push_back(m->BootPage(i));
        }
        for (const sim::MemoryAccount::Block& b : h.host().LiveAllocations())
            if (std::find(mine.begin(), mine.end(), b.address) != mine.end() && b.callNo > before)
                calls.push_back(b.callNo);
        h.Finish();
    }
    EXPECT_EQ(calls.size(), 6u + 4u + 4u + 6u) << "partition records, maps, table pages, boot pages";
    for (u64 call : calls) {
        SchemeSetup s = MmSetup();
        s.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
        SchemeHarness h(s);
        if (h.Initialize())
            h.PowerUp(SchemeDevices{});
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << call;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "No Enough memory allocated\n");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

} // namespace
