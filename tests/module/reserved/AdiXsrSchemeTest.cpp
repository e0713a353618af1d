// "XSR with ADI solution" (172) on the scheme bench: boot area 0-7 with "BootCode SizeBlock"
// 3, image blocks at their own numbers up to the RBA 40-2047, unlocked part from block 20,
// the three example partitions (the fourth group missing: its report caught). Every socket's
// boot placement, replacements, six control blocks and pages against the model in
// support/XsrModel.h; the boot-area refusal; the refused settings and memory.
#include "platform/ose.h"
#include "support/HeapSweep.h"
#include "support/SchemeHarness.h"
#include "support/XsrModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using xsrmodel::Geometry;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;
using gbbmmodel::Layout;

constexpr u32 kAdi = 172;
const char kAdiFile[] = "..\\BBMgr_ADI_XSR";

SchemeSetup AdiSetup(const SchemeGeometry& g, u32 boot = 3) {
    SchemeSetup s;
    s.uniqueId = kAdi;
    s.geometry = g;
    s.values = xsrmodel::AdiValues(boot);
    s.image = bbtest::PatternImage(g, 46);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

// Socket indexes 0-3: boot bad blocks skipped, a locked and an unlocked replacement with
// an RBA block bad, the boot area at its limit with the top block bad, none.
const std::array<std::set<u32>, 4> kBad = {std::set<u32>{2, 5}, {12, 30, 40}, {1, 3, 4, 6, 7, 2047}, {}};

SchemeDevices Devices(const std::array<std::set<u32>, 4>& bad) {
    SchemeDevices d;
    for (unsigned i = 0; i < 4; ++i)
        d.badBlocks[i] = std::vector<u32>(bad[i].begin(), bad[i].end());
    return d;
}

// The boot code's k-th block: the k-th good block from block 0 (which always counts).
u32 BootBlock(const std::set<u32>& bad, u32 k) {
    u32 b = 0;
    for (u32 n = 0; n < k; ++n)
        do
            ++b;
        while (bad.count(b));
    return b;
}

struct GeometryCase {
    const char* what;
    SchemeGeometry g;
};

TEST(AdiXsrScheme, BootAreaImageAndControlBlocksOnEachPageSizeAndBus) {
    const GeometryCase cases[] = {
        {"2048 words x8: composed pages, the rotated code, the empty map", Geometry(2048, 64, 8, 4)},
        {"512 words x8: LPCB pages 2-3 the partition page", Geometry(512, 16, 8, 8)},
        {"512 words x16: doubled pages, exchanged", Geometry(512, 16, 16, 8)},
        {"1024 words x16: composed, the 16-bit code, exchanged", Geometry(1024, 32, 16, 4)},
    };
    const Layout l;
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SchemeSetup s = AdiSetup(c.g);
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_EQ(r.progBlocks, 46u);
        EXPECT_EQ(r.readBlocks, 46u);
        ASSERT_EQ(r.caught.size(), 1u);
        EXPECT_EQ(r.caught[0].report.file, kAdiFile);
        EXPECT_EQ(r.caught[0].report.message, "Missing parameter: Partition 4 ID");
        EXPECT_THAT(r.eventLog, Contains("m_usRBAStartNo=40, m_usRBABlkAmount=2008 m_dwBootLoaderBlks = 3"));
        EXPECT_THAT(r.eventLog, Contains("m_UnlockedAreaStartBlk=20"));
        EXPECT_THAT(r.debugLines, Contains("BBMgr_ADI_XSR::Initialize"));
        EXPECT_THAT(r.debugLines, Contains("m_partition_num = 3"));
        EXPECT_THAT(r.debugLines, Contains("BBMgr_ADI_XSR: dtor"));
        EXPECT_THAT(r.debugLines, ::testing::Not(Contains("BBMgr_ADI_XSR::ctor")));
        // Program map: the boot code, the image, the six control blocks.
        for (u32 b = 0; b < 60; ++b)
            EXPECT_EQ(r.programSelection[b], b < 3 || (b >= 8 && b < 46)) << b;
        const bool exchange = c.g.widthBits == 16;
        for (unsigned i = 0; i < 4; ++i) {
            SCOPED_TRACE("socket index " + std::to_string(i));
            const auto& sock = r.sockets[i];
            const std::set<u32> mapped = xsrmodel::PastBootArea(kBad[i]);
            const xsrmodel::Choice6 ch = xsrmodel::Choose6(mapped, l, c.g.blocks);
            for (u32 k = 0; k < 3; ++k)
                EXPECT_EQ(sock.placement[k], BootBlock(kBad[i], k)) << k;
            for (u32 k = 8; k < 40; ++k) {
                const auto it = ch.pages.remap.find(k);
                EXPECT_EQ(sock.placement[k], it == ch.pages.remap.end() ? k : it->second) << k;
            }
            for (u32 d = 0; d < 6; ++d) {
                EXPECT_EQ(sock.placement[40 + d], ch.control[d]) << d;
                for (u32 page = 0; page < c.g.pagesPerBlock; ++page)
                    EXPECT_EQ(sock.Received(40 + d, page),
                              xsrmodel::AdiControlPage(d, page, c.g, l, kBad[i], exchange))
                        << "control " << d << " page " << page;
            }
            EXPECT_THAT(sock.writesToBadBlocks, IsEmpty());
        }
    }
}

// Spelled out on the device's geometry: boot 0, 1, 3 past bad 2; 12 replaced from the top
// and in the locked map, 30 from the bottom; boot bad blocks in no map; the LPCB page naming
// the second LPCB.
TEST(AdiXsrScheme, PlacementsAndPagesSpelledOut) {
    const SchemeRunResult r = SchemeHarness::Run(AdiSetup(Geometry(2048, 64, 8, 4)), Devices(kBad));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.sockets[0].placement[2], 3u);
    EXPECT_EQ(r.sockets[2].placement[1], 2u);
    EXPECT_EQ(r.sockets[2].placement[2], 5u);
    EXPECT_EQ(r.sockets[1].placement[42], 43u);
    EXPECT_EQ(r.sockets[1].placement[43], 44u);
    EXPECT_EQ(r.sockets[1].placement[12], 2045u);
    EXPECT_EQ(r.sockets[1].placement[30], 45u);
    const Bytes lbmp = r.sockets[1].Received(44, 1);
    EXPECT_EQ(Bytes(lbmp.begin(), lbmp.begin() + 8), (Bytes{0xFE, 0xFC, 1, 0, 0x0C, 0, 0xD5, 0x07}));
    EXPECT_EQ(Bytes(lbmp.begin() + 1024, lbmp.begin() + 1028), (Bytes{0xFE, 0xFC, 1, 0}));
    EXPECT_EQ(lbmp[1028], 0xFF);
    const Bytes ubmp = r.sockets[1].Received(42, 1);
    EXPECT_EQ(Bytes(ubmp.begin(), ubmp.begin() + 8), (Bytes{0xFE, 0xFC, 1, 0, 0x1E, 0, 0x05, 0}));
    const Bytes lpcb = r.sockets[2].Received(44, 0);
    EXPECT_EQ(r.sockets[2].placement[44], 2046u);
    EXPECT_EQ(Bytes(lpcb.begin(), lpcb.begin() + 12),
              (Bytes{'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 0xFD, 0x07}));
    EXPECT_EQ(Bytes(lpcb.begin() + 1024, lpcb.begin() + 1040),
              (Bytes{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x00, 0x01, 0x00, 3, 0, 0, 0}));
    // Socket index 2's boot bad blocks are in no map.
    const Bytes lbmp2 = r.sockets[2].Received(44, 1);
    EXPECT_EQ(lbmp2[4], 0xFF);
}

// More bad blocks below 8 than the boot area spares: the line with the constant 2 and the
// host socket, a READ failure; the other sockets go on.
TEST(AdiXsrScheme, TooManyBadBlocksInTheBootArea) {
    // The host takes the failed socket out (its boot code would reach block 8).
    SchemeSetup s = AdiSetup(Geometry(2048, 64, 8, 4), 7);
    s.configureHost = {};
    const SchemeRunResult r = SchemeHarness::Run(s, Devices({std::set<u32>{2, 4}, {3}, {}, {}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.eventLog,
                Contains("There are too many bad blocks in BootLoader Area on the device need:2 blocks "
                         "of padding on DUT4 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_FALSE(r.sockets[0].active);
    EXPECT_TRUE(r.sockets[1].active); // one bad block below 8 fits 8 - 7
}

TEST(AdiXsrScheme, RefusedSettings) {
    struct Case {
        const char* what;
        std::map<std::string, u32> values;
        const char* message;
    };
    const char kRba[] = "Invalid setting for \"RBA area: Number of blocks\"";
    const Case cases[] = {
        {"RBA of 5", {{"RBA area: Number of blocks", 5}}, kRba},
        {"RBA above the device", {{"RBA area: Number of blocks", 2049}}, kRba},
        {"RBA past the device", {{"RBA area: Start block", 41}}, "RBA area exceeds device size."},
        {"unlocked in the boot area",
         {{"Unlocked area: Start block", 7}},
         "Start of second partition is below UBA start"},
        {"unlocked in the RBA",
         {{"Unlocked area: Start block", 40}},
         "Start of second partition overlaps with RBA area"},
        {"boot code of 8", {{"BootCode SizeBlock", 8}}, "bootloader block size overlaps with XSR area"},
        {"RBA ending below the image area",
         {{"RBA area: Start block", 39}},
         "RBA area is not at the end of the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeSetup s = AdiSetup(Geometry(2048, 64, 8, 4));
        for (const auto& [name, value] : c.values)
            s.values[name] = value;
        const SchemeRunResult r = SchemeHarness::Run(s, Devices(kBad));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, kAdiFile);
        EXPECT_EQ(r.error->message, c.message);
        for (const auto& sock : r.sockets)
            EXPECT_THAT(sock.pages, IsEmpty());
    }
}

// Every refused kernel-heap page is 553 "Malloc is not successful." and leaves nothing
// behind; the destructor's line comes before the base's.
TEST(AdiXsrScheme, RefusedMemoryAndTheDestructor) {
    const SchemeSetup s = AdiSetup(Geometry(2048, 64, 8, 4));
    for (const auto& [n, e] : bbtest::InitializeRefusals(s))
        EXPECT_NE(e.file, kAdiFile) << n; // the scheme takes no host memory
    // Four pages of each of the six kinds, the four composition pages, the erased page.
    EXPECT_EQ(bbtest::SchemeHeapRefusals(s, kAdiFile, 40), 29u);
    bbtest::ExpectDestructorBeforeBase(s, "BBMgr_ADI_XSR: dtor");
}

} // namespace
