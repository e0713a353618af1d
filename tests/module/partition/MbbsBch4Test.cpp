// "Multi bad block scheme multi partition style" with the BCH-4 bad-block table (249) on
// the scheme bench: boot partitions in groups, skipping partitions, the must-be-good list,
// each socket's table and mirror (two-bit marks, check bytes, magic, version) on the top
// good blocks, the read-back at the next power-up, the 16-bit swap and the refusals.
#include "PartitionFixtures.h"

#include "badblock/codes/MbbsCodes.h"
#include "badblock/partition/BBMgr_MBBS_MPF_BCH4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Bytes = std::vector<u8>;

// The placement value of a logical block that has no physical block. The block count below is the
// size of the device most tests here use.
constexpr u32 kU = 0xFFFFFFFF;
constexpr u32 kBlocks = 64;

using parttest::Bch4Setup;
using parttest::MbbsName;

// The table page as the device holds it, built from its description: marks two bits a
// block (00 bad), each 512-byte chunk followed by its check bytes, magic and version.
Bytes DevicePage(const std::set<u32>& bad, const char* magic, u8 version, u32 blocks = kBlocks) {
    // Marks start as all ones, so a block not in the set reads 11. Block 5 is in byte 5 / 4 = 1 at
    // bits 2 and 3, which turns 0xFF into 0xF3. Numbers beyond the device are ignored.
    Bytes logical(2176, 0xFF);
    for (u32 b : bad)
        if (b < blocks)
            logical[b / 4] &= u8(~(3u << (2 * (b % 4))));
    // The page is 2048 main bytes followed by 128 spare bytes. The magic sits at 2104 and the
    // version behind it at 2108, the offset the tests below read.
    std::memcpy(logical.data() + 2048 + 56, magic, 4);
    logical[2048 + 60] = version;
    Bytes device(2176, 0xFF);
    // Four chunks of 512 data and 8 check bytes take 4 * 520 = 2080 bytes, so chunk 1 starts at
    // 520 and not at 512.
    for (u32 i = 0; i < 4; ++i) {
        std::copy_n(logical.begin() + 512 * i, 512, device.begin() + 520 * i);
        // The call inside the expectation does real work: it writes the eight check bytes behind
        // the chunk. It cannot be dropped as a mere check.
        EXPECT_EQ(BCH_4bits_m13(logical.data() + 512 * i, device.data() + 520 * i + 512, 512, 8), 0);
    }
    // The 32 check bytes take up what the spare area's first 32 bytes would add to the main data,
    // so from 2080 on both layouts agree. That is why magic and version keep their offsets.
    std::copy(logical.begin() + 2080, logical.end(), device.begin() + 2080);
    return device;
}

// Pages a socket received for a logical block.
std::vector<const bbtest::SchemePage*> PagesOf(const SchemeRunResult& r, unsigned s, u32 logBlk) {
    // The pointers refer into the result's own page list, so the result has to outlive them. Pages
    // come back in the order they are stored there.
    std::vector<const bbtest::SchemePage*> out;
    for (const auto& p : r.sockets[s].pages)
        if (p.logBlk == logBlk)
            out.push_back(&p);
    return out;
}

// No device carries a table here, so the scheme falls back to the factory marks, as the log line
// shows, and then writes fresh tables.
TEST(MbbsBch4Test, FreshDevicesGetTableAndMirrorOnTheTopGoodBlocks) {
    SchemeDevices d;
    d.badBlocks = {{{}, {63}, {2, 12}, {61, 62}}};
    const SchemeRunResult r = SchemeHarness::Run(Bch4Setup(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.style, BadBlockMgr::BBMARK_TABLE);
    EXPECT_THAT(r.eventLog, Contains("Use BBMARK_DEFAULT BB mark style As error met\n"));
    // The boot partition gives 1-6, the skipping partition 10-17, and the logical blocks 62 and 63
    // stand for mirror and table.
    EXPECT_EQ(bbtest::Ranges(r.programSelection), "1-6, 10-17, 62-63");
    EXPECT_THAT(r.eventLog, Contains("Good block information start"));
    EXPECT_THAT(r.eventLog, Contains("Good block information end"));
    EXPECT_THAT(r.eventLog, Not(Contains(::testing::HasSubstr("must be good"))));
    // The table takes the highest good block and the mirror the next one down. Socket 1 has 63 bad
    // and gets 62 and 61; socket 3 has 61 and 62 bad and gets 63 and 60.
    const u32 mainAt[4] = {63, 62, 63, 63}, mirrorAt[4] = {62, 61, 62, 60};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const auto& so = r.sockets[s];
        // The logical numbers are fixed, 63 for the table and 62 for the mirror; only the physical
        // blocks differ from socket to socket.
        EXPECT_EQ(so.placement[63], mainAt[s]);
        EXPECT_EQ(so.placement[62], mirrorAt[s]);
        const std::set<u32> bad(d.badBlocks[s].begin(), d.badBlocks[s].end());
        // Table and mirror hold the same marks and differ in the magic. A table made from scratch
        // carries version 0xFF.
        for (u32 j = 0; j < 2; ++j) {
            const auto pages = PagesOf(r, s, 63 - j);
            ASSERT_EQ(pages.size(), 1u) << "page 0 only";
            EXPECT_EQ(pages[0]->page, 0u);
            EXPECT_EQ((pages[0])->Whole(), DevicePage(bad, j == 0 ? "Bbt0" : "1tbB", 0xFF));
        }
        EXPECT_THAT(so.writesToBadBlocks, IsEmpty());
    }
    // An all-0xFF chunk's check bytes.
    const Bytes page = (PagesOf(r, 0, 63)[0])->Whole();
    // The marks of 64 blocks fill only the first 16 bytes, so the fourth chunk is all 0xFF. Its
    // check bytes are compared with literal values, because DevicePage gets its own from a
    // function call.
    EXPECT_EQ(Bytes(page.begin() + 520 * 3 + 512, page.begin() + 520 * 4),
              Bytes({0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00}));
    // Socket 2: block 2 of the group 1-3 left out, 12 skipped.
    EXPECT_THAT(bbtest::Placement(r, 2, 1, 6), ElementsAre(1u, kU, 3u, 4u, 5u, 6u));
    // A bad block moves the later ones up here, so eight data blocks reach 18. In the boot
    // partition above, the blocks after the bad one stay where they are.
    EXPECT_THAT(bbtest::Placement(r, 2, 10, 17), ElementsAre(10u, 11u, 13u, 14u, 15u, 16u, 17u, 18u));
}

// Tables on the devices: the bad blocks come from them (01 and 10 entries good, a factory
// mark the table does not list unseen), the version goes up by one, or to the init version.
TEST(MbbsBch4Test, TablesReadBackGiveTheBadBlocksAndTheNextVersion) {
    // Each case adds parameters to the standard setup and names the version expected in the
    // rewritten table.
    struct Case {
        const char* name;
        std::map<std::string, u32> extra;
        u8 written;
    };
    // The stored version is 7. It becomes 8 without an init version, 3 when that is the init
    // version, and again 8 when the parameter is 0.
    for (const Case& c :
         {Case{"version up", {}, 8}, Case{"reset", {{"MBBS BCH4: BB-Table Init Version", 3}}, 3},
          Case{"init version 0 is no reset", {{"MBBS BCH4: BB-Table Init Version", 0}}, 8}}) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = Bch4Setup();
        for (const auto& [k, v] : c.extra)
            s.values[k] = v;
        SchemeDevices d;
        for (unsigned k = 0; k < 4; ++k) {
            // DevicePage fills in the check bytes for mark byte 0xF3, and the byte is changed only
            // afterwards. The test expects 0x63 to be read and written back as it stands.
            Bytes table = DevicePage({5}, "Bbt0", 7);
            table[1] = 0x63; // blocks 4-7: 11, 00 (5 bad), 10, 01
            // Socket 1 has a blank table block and a valid mirror, so its bad blocks can come only
            // from block 62. The mirror also lists block 20, which shows which page was read.
            d.pages[k][{63, 0}] = k == 1 ? Bytes(2176, 0xFF) : table;
            if (k == 1)
                d.pages[k][{62, 0}] = DevicePage({5, 20}, "1tbB", 7);
        }
        d.badBlocks[0] = {30}; // a factory mark only: the table does not know it
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->Describe();
        // The fallback line must be missing: all four sockets supplied a table, one of them
        // through its mirror.
        EXPECT_THAT(r.eventLog, Not(Contains("Use BBMARK_DEFAULT BB mark style As error met\n")));
        EXPECT_THAT(r.sockets[0].listed, ElementsAre(5u));
        EXPECT_THAT(r.sockets[1].listed, ElementsAre(5u, 20u));
        // The read tables are written again with their marks, the version changed.
        for (unsigned k = 0; k < 4; ++k) {
            const auto pages = PagesOf(r, k, 63);
            ASSERT_EQ(pages.size(), 1u);
            const Bytes page = (pages[0])->Whole();
            // The written version sits at 2048 + 60 = 2108, in the part of the page that both
            // layouts share.
            EXPECT_EQ(page[2108], c.written) << k;
            // Socket 1 gets the mirror's byte, 0xF3 for block 5 alone, since block 20 is in byte
            // 5. The other sockets keep the 01 and 10 entries.
            EXPECT_EQ(page[1], k == 1 ? 0xF3 : 0x63) << k;
        }
    }
}

TEST(MbbsBch4Test, AnInactiveSocketCountsAsHavingItsTable) {
    SchemeDevices d;
    // 0x0B is binary 1011, so bit 2 is clear. Socket 2 gets no table page either, and that must
    // not trigger the fallback.
    d.present = 0x0B; // socket index 2 not in the run
    for (unsigned k : {0u, 1u, 3u})
        d.pages[k][{63, 0}] = DevicePage({9}, "Bbt0", 1);
    const SchemeRunResult r = SchemeHarness::Run(Bch4Setup(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Not(Contains("Use BBMARK_DEFAULT BB mark style As error met\n")));
    for (unsigned k : {0u, 1u, 3u})
        EXPECT_THAT(r.sockets[k].listed, ElementsAre(9u)) << k;
    // One active socket without a table: the marks are scanned on all.
    SchemeDevices e = d;
    // The same devices with socket 2 now present. Its missing table sends all sockets to the mark
    // scan.
    e.present = 0x0F;
    const SchemeRunResult r2 = SchemeHarness::Run(Bch4Setup(), e);
    ASSERT_FALSE(r2.error) << r2.error->Describe();
    EXPECT_THAT(r2.eventLog, Contains("Use BBMARK_DEFAULT BB mark style As error met\n"));
    // Block 9 was bad only according to the tables. These devices have no factory marks, so after
    // the scan the list of socket 0 is empty.
    EXPECT_THAT(r2.sockets[0].listed, IsEmpty());
}

TEST(MbbsBch4Test, MustBeGoodBlocksListedAndChecked) {
    SchemeSetup s = Bch4Setup();
    // Entries 0 to 24 name blocks 30 to 54, five more than the log will list.
    for (u32 i = 0; i < 25; ++i)
        s.values["Good Block " + std::to_string(i) + " number"] = 30 + i;
    s.values["Good Block 25 number"] = 64; // beyond the device: ignored
    // The policy is set to continue after a miscompare. Without it, the boot group test below ends
    // with its failing socket inactive.
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    SchemeDevices d;
    d.badBlocks = {{{}, {33, 40}, {}, {54}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    std::vector<std::string> want = {"Good block information start"};
    // Only the first twenty entries are printed, blocks 30 to 49, but the check covers the rest:
    // block 54 is entry 24 and is still reported further down.
    for (u32 i = 0; i < 20; ++i)
        want.push_back(std::to_string(i) + ". block " + std::to_string(30 + i) + " must be good");
    want.push_back("Only 20 items listed");
    want.push_back("Good block information end");
    const auto from = std::find(r.eventLog.begin(), r.eventLog.end(), want[0]);
    ASSERT_LE(std::size_t(r.eventLog.end() - from), r.eventLog.size());
    // This keeps the range built next within the log. If the start line were missing, the distance
    // would be 0 and the test would stop here.
    ASSERT_GE(std::size_t(r.eventLog.end() - from), want.size());
    EXPECT_EQ(std::vector<std::string>(from, from + std::ptrdiff_t(want.size())), want);
    // The socket index, not the host's number; one report for both sockets.
    EXPECT_THAT(r.eventLog, Contains("Dut 1 found bad block at 33"));
    EXPECT_THAT(r.eventLog, Contains("Dut 3 found bad block at 54"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    // Sockets 1 and 3 share one report, so their bits are combined: 0x02 | 0x08 = 0x0A.
    EXPECT_EQ(r.misCompares[0].socketMask, 0x0A);
    EXPECT_EQ(r.misCompares[0].value, 255u);
}

// The boot groups are 1-3 and 4-6. Socket 0 still has block 3 in its first group and passes;
// socket 1 has lost the whole second group.
TEST(MbbsBch4Test, AGroupWithoutAGoodBlockFailsItsSocket) {
    SchemeDevices d;
    d.badBlocks = {{{1, 2}, {4, 5, 6}, {}, {}}};
    const SchemeRunResult r = SchemeHarness::Run(Bch4Setup(), d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(bbtest::Placement(r, 0, 1, 6), ElementsAre(kU, kU, 3u, 4u, 5u, 6u));
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 0 on SKT 3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    // Socket index 1 is bit 1 in the mask but SKT 3 in the log, which prints 4 minus the index.
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_FALSE(r.sockets[1].active);
}

// A skip partition running into the table's candidates: the socket is failed, and no
// block gets both a data block and the table.
TEST(MbbsBch4Test, DataOnATableBlockFailsTheSocket) {
    SchemeSetup s = Bch4Setup();
    // Data now covers 50-61 and the partition's room reaches 63, into the blocks the tables use.
    // With no bad block the data just ends below the mirror at 62.
    s.values[MbbsName(1, "Start")] = 50;
    s.values[MbbsName(1, "Length")] = 12;
    s.values[MbbsName(1, "Size")] = 14;
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    SchemeDevices d;
    // One bad block moves the data from 55 on up by one, so logical 61 would land on 62, where
    // this socket's mirror lies.
    d.badBlocks[2] = {55};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_THAT(r.eventLog, Contains("Data block 61 overlaps BBT block 62 on SKT 2 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    // The table side wins: logical 61 loses its block, and 62 keeps the mirror.
    EXPECT_EQ(r.sockets[2].placement[61], kU);
    EXPECT_EQ(r.sockets[2].placement[62], 62u);
}

// On a 16-bit bus the table page goes out with the bytes of every word exchanged, and is
// found again at the next power-up.
TEST(MbbsBch4Test, SixteenBitDevicesSwapTheTableWords) {
    SchemeSetup s = Bch4Setup();
    // 1024 and 64 words of 16 bits are the same 2048 and 128 bytes as before, so DevicePage's
    // layout still applies. The image has to be rebuilt after the geometry changes.
    s.geometry.widthBits = 16;
    s.geometry.mainWords = 1024;
    s.geometry.spareWords = 64;
    s.image = bbtest::PatternImage(s.geometry, kBlocks);
    SchemeDevices d;
    d.badBlocks[0] = {7};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    Bytes want = DevicePage({7}, "Bbt0", 0xFF);
    // Each pair of bytes is exchanged over the whole page, check bytes, magic and version
    // included.
    for (std::size_t i = 0; i + 1 < want.size(); i += 2)
        std::swap(want[i], want[i + 1]);
    const auto pages = PagesOf(r, 0, 63);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ((pages[0])->Whole(), want);

    // The second run gets only the written table pages and no factory marks, so block 7 can be
    // listed only if the swapped table was understood.
    SchemeDevices again;
    for (unsigned k = 0; k < 4; ++k)
        again.pages[k][{63, 0}] = (PagesOf(r, k, 63)[0])->Whole();
    const SchemeRunResult r2 = SchemeHarness::Run(s, again);
    ASSERT_FALSE(r2.error) << r2.error->Describe();
    EXPECT_THAT(r2.eventLog, Not(Contains("Use BBMARK_DEFAULT BB mark style As error met\n")));
    EXPECT_THAT(r2.sockets[0].listed, ElementsAre(7u));
    // After the swap the version is at 2108 ^ 1 = 2109. It was 0xFF, and one more wraps round to
    // 0x00 in a byte.
    EXPECT_EQ((PagesOf(r2, 0, 63)[0])->Whole()[2108 ^ 1], 0x00);
}

TEST(MbbsBch4Test, ConvertersRefuseNullPages) {
    SchemeHarness h(Bch4Setup());
    ASSERT_TRUE(h.Initialize());
    // The converters belong to this class and are not reached through the pointer the harness
    // returns. The cast relies on Bch4Setup selecting this scheme.
    auto* scheme = static_cast<BBMgr_MBBS_MPF_BCH4*>(h.Scheme());
    Bytes page(2176, 0xFF);
    // Runs the call and returns the text of the host error it raises, or "no error", so a call
    // that is wrongly accepted shows up as a text mismatch.
    const auto message = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.Record().code, 553u);
            return e.Record().message;
        }
        return "no error";
    };
    // The destination comes first and the source second, so the two calls cover a null destination
    // in one direction and a null source in the other.
    EXPECT_EQ(message([&] { scheme->ConvertLogicPageToPhysicalPage(nullptr, page.data()); }),
              "ConvertLogicPageToPhysicalPage() Parameter error");
    EXPECT_EQ(message([&] { scheme->ConvertPhysicalPageToLogicPage(page.data(), nullptr); }),
              "ConvertPhysicalPageToLogicPage() Parameter error");
    // The two layouts are each other's inverse.
    Bytes logical(2176), physical(2176), back(2176);
    // i * 7 alone repeats every 256 bytes. Adding i / 256 makes equal positions in different
    // 256-byte stretches differ, so a chunk copied from the wrong one would show.
    for (std::size_t i = 0; i < logical.size(); ++i)
        logical[i] = u8(i * 7 + i / 256);
    scheme->ConvertLogicPageToPhysicalPage(physical.data(), logical.data());
    EXPECT_EQ(physical[520], logical[512]);
    // The converter moves the spare bytes from 2048 on into the check byte slots. It carries what
    // the logical page holds there, which makes the way back possible.
    EXPECT_EQ(physical[512], logical[2048]);
    EXPECT_EQ(physical[2104], logical[2104]);
    scheme->ConvertPhysicalPageToLogicPage(back.data(), physical.data());
    EXPECT_EQ(back, logical);
}

// Extra values are set and dropped names removed from a setup that otherwise works. A mainWords of
// 2048 leaves the geometry alone.
struct RefusalCase {
    const char* name;
    std::map<std::string, u32> extra;
    std::vector<std::string> drop;
    u32 mainWords;
    const char* message;
};

TEST(MbbsBch4Test, SettingsTheSchemeCannotUseAreRefused) {
    // The boot length 4 is no multiple of the group size 3. Table and mirror need two reserved
    // blocks, so one is refused, and four reserved blocks at location 2 would reach below block 0.
    // Partition 0 must be present, while leaving out partition 1's Start brings no
    // missing-parameter error.
    const std::vector<RefusalCase> cases = {
        {"small pages", {}, {}, 512, "This BBM only support large page device."},
        {"group 0",
         {{"MBBS BCH4: Blocks Group for U-Boot", 0}},
         {},
         2048,
         "Invalid setting for \"MBBS BCH4: Blocks Group for U-Boot\""},
        {"boot length not whole groups",
         {{MbbsName(0, "Length"), 4}},
         {},
         2048,
         "U-Boot Size must be multiple of Blocks Group."},
        {"location on the device end",
         {{"BB-Table location", 64}},
         {},
         2048,
         "BB-Table location or reserved block number error."},
        {"one reserved block",
         {{"BB-Table reserved block number", 1}},
         {},
         2048,
         "BB-Table location or reserved block number error."},
        {"candidates below block 0",
         {{"BB-Table location", 2}, {"BB-Table reserved block number", 4}},
         {},
         2048,
         "BB-Table location or reserved block number error."},
        {"boot partition absent",
         {},
         {MbbsName(0, "Size")},
         2048,
         "Missing parameter: ALG_MBBS: Partition 0 Size"},
        {"boundary above 15",
         {{"ALG_MBBS: BBS 0 partition", 16}},
         {},
         2048,
         "Invalid setting for \"ALG_MBBS: BBS 0 partition\""},
        {"last group past the device",
         {{MbbsName(0, "Start"), 60}, {MbbsName(0, "Length"), 3}, {MbbsName(0, "Size"), 4}},
         {MbbsName(1, "Start")},
         2048,
         "Partition End Address exceeds device size."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = Bch4Setup();
        // A small page also needs a smaller spare area and an image made for the new geometry.
        if (c.mainWords != 2048) {
            s.geometry.mainWords = c.mainWords;
            s.geometry.spareWords = 16;
            s.image = bbtest::PatternImage(s.geometry, 4);
        }
        for (const auto& [k, v] : c.extra)
            s.values[k] = v;
        for (const std::string& k : c.drop)
            s.values.erase(k);
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        // Finish runs even after a refused Initialize, so the memory check below also covers the
        // release of whatever had been allocated before the refusal.
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_MBBS_MPF_BCH4");
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
    SchemeSetup big = Bch4Setup();
    // At two bits a block, 8200 blocks need 2050 bytes of marks, two more than the 2048 main bytes
    // of the page.
    big.geometry.blocks = 8200;
    big.image = bbtest::PatternImage(big.geometry, 2);
    SchemeHarness h(big);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "BBTable format is wrong.");
}

// Each round refuses one host memory request, the first, then the second and so on, in a new
// harness. The scheme has to report the refusal and leave no memory problem, however far it had
// got.
TEST(MbbsBch4Test, RefusedHostMemoryIsAConfigurationError) {
    // Counts the refusals that hit the scheme's own requests. Without the check at the end, the
    // test would pass even if none of them did.
    int refused = 0;
    for (u64 call = 1; call <= 40; ++call) {
        SchemeSetup s = Bch4Setup();
        s.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
        SchemeHarness h(s);
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        // This is checked before the filter, so it holds for rounds that hit the engine's requests
        // as well.
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << call;
        // Only the scheme's own requests; the engine's come first.
        if (ok || !r.error || r.error->file != "..\\BBMgr_MBBS_MPF_BCH4")
            continue;
        EXPECT_EQ(r.error->code, 553u) << call;
        EXPECT_EQ(r.error->message, "Malloc is not successful.") << call;
        ++refused;
    }
    EXPECT_GE(refused, 13); // four maps, four flag arrays, eight pages, the list: some of them
}

} // namespace
