// The WCT/SE2/CS5 scheme with "FMD Version" 0x500 on the scheme bench, four pages a block:
// the code partitions after partition 0 placed through the image's map table (bad entries
// passed, reservations, the five entries before partition 3), the self-describing
// file-system regions (header blocks left out, data blocks from the entry table, bad ones
// replaced from their group's reserve, the map block from the top of the table), the
// mapping-table pages with the replacement records, and the image values it refuses.
#include "support/MtkSpareReference.h"
#include "support/MtkWctImage.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using Bytes = std::vector<u8>;

using mtkwct::Fmd5Setup;
using mtkwct::kNone;
using mtkwct::Region;

std::vector<u32> Slice(const std::vector<u32>& v, u32 from, u32 to) {
    return std::vector<u32>(v.begin() + from, v.begin() + to);
}

// The map table's example, mode 3: partition 0 (0, 3) a skip run, partition 1 (3, 2) from the
// table entry after partition 0's last block, bad entries passed; the list page names the
// entries, the boot header the blocks.
TEST(MtkWctFmd5Test, CodePartitionsFromTheMapTable) {
    Fmd5Setup f({{0, 3}, {3, 2}}, 3);
    SchemeDevices d;
    d.badBlocks[1] = {1, 5};
    d.badBlocks[2] = {4};
    const SchemeRunResult r = SchemeHarness::Run(f.s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    struct Case {
        unsigned socket;
        std::vector<u32> blocks;
        u32 listValue;
    } cases[] = {
        {0, {0, 1, 2, 3, 4}, 3},
        {1, {0, 2, 3, 4, 6}, 4}, // entry 5 is bad
        {2, {0, 1, 2, 3, 5}, 3},
    };
    for (const Case& c : cases) {
        const auto& sock = r.sockets[c.socket];
        EXPECT_EQ(Slice(sock.placement, 0, 5), c.blocks) << c.socket;
        EXPECT_EQ(sock.placement[5], kNone) << c.socket;
        Bytes want = bbtest::ImagePage(f.s.image, f.s.geometry, 3, 3);
        for (u32 rec = 0; rec < 10; ++rec)
            mtkref::PutLE32(want.data() + 16 * rec + 8, rec == 0 ? c.listValue : 0);
        mtkref::PutLE32(want.data() + 160, 1);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(sock.Received(3, 3), want) << c.socket;
        EXPECT_THAT(sock.writesToBadBlocks, IsEmpty()) << c.socket;
    }
    // The boot header keeps naming blocks: partition 0's 1 and 2 on socket 1 are 2 and 3.
    const Bytes header = r.sockets[1].Received(0, 0);
    ASSERT_FALSE(header.empty());
    for (u32 c = 0; c < 512; c += 64) {
        EXPECT_EQ(header[c + 50], 2) << c;
        EXPECT_EQ(header[c + 52], 3) << c;
        EXPECT_EQ(header[c + 54], 0) << c;
    }
}

// A reservation counts from the previous partition's first entry, and five entries are
// left out before the partition that starts at S[3]; mode 0 maps the code area too.
TEST(MtkWctFmd5Test, ReservationsAndTheFiveEntriesBeforePartition3) {
    Fmd5Setup f({{0, 3}, {3, 2}, {5, 2, 0, 4}, {7, 2}, {9, 1}}, 0);
    std::vector<u32> table(300);
    for (u32 e = 0; e < 300; ++e)
        table[e] = (20 + e) % 300;
    table[0] = 2;
    f.Table(table);
    SchemeDevices d;
    d.badBlocks[1] = {23};
    const SchemeRunResult r = SchemeHarness::Run(f.s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    // Socket 0: 1-2 for partition 1, 3-4 for 2, then 3 + 4 + 5 = 12.
    EXPECT_EQ(Slice(r.sockets[0].placement, 0, 10), (std::vector<u32>{0, 1, 2, 21, 22, 23, 24, 32, 33, 34}));
    // Socket 1: entry 3 is bad, partition 2 starts at entry 4, partition 3 at 4 + 4 + 5.
    EXPECT_EQ(Slice(r.sockets[1].placement, 0, 10), (std::vector<u32>{0, 1, 2, 21, 22, 24, 25, 33, 34, 35}));
}

// Mode 2's space page under FMD 5: the slots name table entries, a reservation counted
// from its first entry.
TEST(MtkWctFmd5Test, Mode2SpacePageNamesTableEntries) {
    Fmd5Setup f({{0, 3}, {3, 1}, {4, 2, 0, 4}, {6, 1}}, 2);
    SchemeDevices d;
    d.badBlocks[2] = {4};
    const SchemeRunResult r = SchemeHarness::Run(f.s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    struct Case {
        unsigned socket;
        u32 slots[6];
    } cases[] = {
        // Partition 2 on entries 4-5 (4 + 4 - 1 = 7), partition 3 at 4 + 4 + 5 = 13.
        {0, {4, 5, 7, 13, 13, 13}},
        // Entry 4 bad: partition 2 on 5-6, partition 3 at 5 + 4 + 5 = 14.
        {2, {5, 6, 8, 14, 14, 14}},
    };
    for (const Case& c : cases) {
        Bytes want = bbtest::ImagePage(f.s.image, f.s.geometry, 3, 1);
        std::fill(want.begin() + 4, want.begin() + 272, 0);
        mtkref::PutLE32(want.data() + 4, 2);
        for (u32 k = 0; k < 6; ++k)
            mtkref::PutLE32(want.data() + 8 + 4 * k, c.slots[k]);
        std::fill(want.begin() + 128, want.begin() + 144, 0xFF);
        u32 sum = 0;
        for (u32 w = 0; w < 268; w += 4)
            sum += u32(want[w]) | u32(want[w + 1]) << 8 | u32(want[w + 2]) << 16 | u32(want[w + 3]) << 24;
        mtkref::PutLE32(want.data() + 268, sum);
        mtkref::Ver1(want.data(), 2048, 128, false, 0);
        EXPECT_EQ(r.sockets[c.socket].Received(3, 1), want) << c.socket;
        EXPECT_EQ(r.sockets[c.socket].placement[6], c.slots[3]) << c.socket;
    }
}

struct Refusal {
    const char* name;
    SchemeSetup setup;
    u32 code;
    std::string message;
    SchemeDevices devices{};
};

void ExpectRefusals(std::vector<Refusal>& cases) {
    for (Refusal& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(c.setup, c.devices);
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->code, c.code) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_WCT") << c.name;
    }
}

const char kTablesBad[] = "Image Error: file system tables are not valid.";

TEST(MtkWctFmd5Test, MapTablesRefused) {
    auto code = [](u32 size0, u32 max1, std::vector<u32> table) {
        Fmd5Setup f({{0, size0}, {3, 2}, {5, 2}}, 3);
        f.s.values["MTK Partition 1 Max Blks"] = max1;
        if (!table.empty())
            f.Table(table);
        return f.s;
    };
    std::vector<u32> noLast(300, 7); // partition 0's last block (2) is not in the table
    std::vector<u32> beyond(300, 2); // the entry after it names block 300
    beyond[1] = 300;
    // Partition 1's first entry names partition 0's block 1: two code blocks on it (the
    // fuzz regression fuzz_image/178-fmd5-map-table-names-a-code-block).
    std::vector<u32> onCode(300);
    for (u32 e = 0; e < 300; ++e)
        onCode[e] = e;
    onCode[3] = 1;
    std::vector<Refusal> cases = {
        {"last block not in the table", code(3, 0, noLast), 552, kTablesBad},
        {"entry beyond the device", code(3, 0, beyond), 552, kTablesBad},
        {"reservation past the table", code(3, 400, {}), 552, kTablesBad},
        {"entry naming a code block", code(3, 0, onCode), 552, kTablesBad},
        {"empty partition 0", code(0, 0, {}), 553, "Invalid setting for \"MTK Partition 0 Size\""},
    };
    ExpectRefusals(cases);
}

// The file system of the cases below (mtkwct::Fmd5FsCase), from image block 10: region 0
// (header block 10, map block 11, data 40-49, reserve entries from 12) and region 1 at 22.
Region Region0() {
    return mtkwct::Fmd5Region0();
}

Region Region1() {
    return mtkwct::Fmd5Region1();
}

Fmd5Setup FsCase(u32 physStart = 10) {
    return mtkwct::Fmd5FsCase(physStart);
}

TEST(MtkWctFmd5Test, RegionsPlacedFromTheirEntryTables) {
    const Fmd5Setup f = FsCase();
    // Socket 1: data 2 (group 2) and region 0's top entry bad; socket 2: data 3 (group 0),
    // its first reserve, region 1's top entry.
    const SchemeRunResult r = SchemeHarness::Run(f.s, mtkwct::Fmd5FsDevices());
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    // Header block 10 is left out, the map blocks 11 and 22 are programmed.
    EXPECT_FALSE(r.programSelection[10]);
    EXPECT_TRUE(r.programSelection[11]);
    EXPECT_TRUE(r.programSelection[22]);
    const std::vector<u32> data0 = {40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
    struct Case {
        unsigned socket;
        u32 map0;
        std::vector<u32> data;
        u32 map1;
    } cases[] = {
        {0, 67, data0, 213},
        // Data 2 takes the first group-2 reserve (entry 14); entry 19 bad: 18.
        {1, 66, {40, 41, 62, 43, 44, 45, 46, 47, 48, 49}, 213},
        // Data 3 takes entry 12, bad, then 15; entry 255 bad, 254 is group 1: 253.
        {2, 67, {40, 41, 42, 63, 44, 45, 46, 47, 48, 49}, 211},
    };
    for (const Case& c : cases) {
        const auto& m = r.sockets[c.socket].placement;
        EXPECT_EQ(m[10], kNone) << c.socket;
        EXPECT_EQ(m[11], c.map0) << c.socket;
        EXPECT_EQ(Slice(m, 12, 22), c.data) << c.socket;
        EXPECT_EQ(m[22], c.map1) << c.socket;
        EXPECT_EQ(Slice(m, 23, 25), (std::vector<u32>{100, 101})) << c.socket;
        EXPECT_THAT(r.sockets[c.socket].writesToBadBlocks, IsEmpty()) << c.socket;
    }
}

// Codes of all four sectors at 8 + 16 s; under FMD 5 no value at 4-7.
void Fmd5TableSpare(Bytes& page) {
    u8* sp = page.data() + 2048;
    for (u32 s = 0; s < 4; ++s) {
        const Bytes c = mtkref::EccVal(page.data() + 512 * s);
        std::copy(c.begin(), c.end(), sp + 8 + 16 * s);
    }
}

void Put16(Bytes& b, u32 at, u32 v) {
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
}

// Region 0's 4096-byte mapping table spans pages 0 and 1 of its map block: the ordinals
// at twice the data index in page 0, the groups' next ordinals at 4080 + 2 g in page 1.
TEST(MtkWctFmd5Test, MappingTablePagesCarryTheRecords) {
    const Fmd5Setup f = FsCase();
    SchemeDevices d;
    d.badBlocks[1] = {42};
    d.badBlocks[2] = {43, 60};
    const SchemeRunResult r = SchemeHarness::Run(f.s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    auto image = [&](u32 blk, u32 page) { return bbtest::ImagePage(f.s.image, f.s.geometry, blk, page); };
    struct Field {
        u32 page, at, value;
    };
    struct Case {
        unsigned socket;
        std::vector<Field> fields;
    } cases[] = {
        {0, {}},
        // Entry 14 of three groups: ordinal 4, next ordinal 5 in group 2's field.
        {1, {{0, 4, 4}, {1, 2032 + 4, 5}}},
        // Two records for data 3 (entries 12 then 15): the later one stays.
        {2, {{0, 6, 5}, {1, 2032, 6}}},
    };
    for (const Case& c : cases)
        for (u32 page = 0; page < 4; ++page) {
            Bytes want = image(11, page);
            if (page < 2) {
                for (const Field& fl : c.fields)
                    if (fl.page == page)
                        Put16(want, fl.at, fl.value);
                Fmd5TableSpare(want);
            }
            EXPECT_EQ(r.sockets[c.socket].Received(11, page), want) << c.socket << " page " << page;
        }
    // Region 1's 2048-byte table is page 0 of its map block only; the data pages are the
    // image's (no FMD 4 region page either).
    Bytes want = image(22, 0);
    Fmd5TableSpare(want);
    EXPECT_EQ(r.sockets[0].Received(22, 0), want);
    EXPECT_EQ(r.sockets[0].Received(22, 1), image(22, 1));
    EXPECT_EQ(r.sockets[0].Received(12, 0), image(12, 0));
    EXPECT_EQ(r.sockets[0].Received(24, 0), image(24, 0));
}

TEST(MtkWctFmd5Test, SocketsWithoutReserveBlocksFail) {
    const Fmd5Setup base = FsCase();
    struct Case {
        const char* name;
        std::vector<u32> bad;
        u32 maxBad;
    } cases[] = {
        // Data 3 and every group-0 reserve up to entry 18 bad: the cursor passes 19, the
        // map block's search finds nothing above it.
        {"group 0 exhausted", {43, 60, 63, 66}, 40},
        // Data 1 (group 1) and both group-1 reserves bad: the cursor runs off the table.
        {"group cursor past the table", {41, 61, 64}, 40},
        // The map block's downward skip over bad entries reaches the group-0 cursor.
        {"downward skip reaches the cursor", {43, 60, 67, 66, 65}, 40},
    };
    for (const Case& c : cases) {
        Fmd5Setup f = base;
        f.s.geometry.maxBad = c.maxBad;
        SchemeDevices d;
        d.badBlocks[3] = c.bad;
        const SchemeRunResult r = SchemeHarness::Run(f.s, d);
        ASSERT_FALSE(r.error) << c.name << ": " << r.error->Describe();
        EXPECT_THAT(r.eventLog,
                    Contains("Found too many bad blocks on DUT1, Can not allocate FS remap block \n"))
            << c.name;
        ASSERT_EQ(r.misCompares.size(), 1u) << c.name;
        EXPECT_EQ(r.misCompares[0].socketMask, 0x08) << c.name;
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ) << c.name;
        EXPECT_TRUE(r.sockets[0].active && r.sockets[1].active && r.sockets[2].active) << c.name;
        EXPECT_FALSE(r.sockets[3].active) << c.name;
        EXPECT_EQ(r.sockets[0].placement[11], 67u) << c.name;
    }
}

// Entry tables that would put two logical blocks on one block: within a region, across
// regions, on a code block, or through a reserve block once a socket's bad block takes it.
TEST(MtkWctFmd5Test, BlocksNamedTwiceRefused) {
    auto with = [](auto change) {
        Fmd5Setup f({{0, 2}, {2, 2}}, 3);
        Region r0 = Region0(), r1 = Region1();
        change(r0, r1);
        f.FileSystem(10, 15, 10, {r0, r1});
        return f.s;
    };
    SchemeDevices bad40;
    bad40.badBlocks[2] = {40};
    std::vector<Refusal> cases = {
        // (fuzz regression fuzz_image/178-fmd5-region-names-a-block-twice: data 1 on data 0's block)
        {"one block for two data blocks", with([](Region& r, Region&) { r.entries[3].block = 40; }), 552,
         kTablesBad},
        // Data 1 on code block 3, below the file system's physical start: not a socket's doing.
        {"a data block on a code block", with([](Region& r, Region&) { r.entries[1].block = 3; }), 552,
         kTablesBad},
        {"two regions' data on one block", with([](Region&, Region& r) { r.entries[0].block = 45; }), 552,
         kTablesBad},
        // Data 0 (group 0) bad on one socket: its first reserve names data 1's block.
        {"a reserve on another data block", with([](Region& r, Region&) { r.entries[12].block = 41; }), 552,
         kTablesBad, bad40},
    };
    ExpectRefusals(cases);
    // The same table with more replacements than the socket's one record: that socket is
    // failed, the others still refuse the table.
    {
        Fmd5Setup f({{0, 2}, {2, 2}}, 3);
        Region r;
        r.h = 10;
        r.dataBlks = 2;
        r.rvdStart = 2;
        r.entries = {{40, 0}, {40, 0}, {60, 0}, {61, 0}, {62, 0}, {63, 0}};
        f.FileSystem(10, 4, 10, {r});
        f.s.geometry.maxBad = 1;
        SchemeDevices d;
        d.badBlocks[0] = {40};
        const SchemeRunResult res = SchemeHarness::Run(f.s, d);
        ASSERT_TRUE(res.error);
        EXPECT_EQ(res.error->code, 552u);
        EXPECT_EQ(res.error->message, kTablesBad);
        EXPECT_THAT(res.eventLog,
                    Contains("Found too many bad blocks on DUT4, Can not allocate FS remap block \n"));
        ASSERT_EQ(res.misCompares.size(), 1u);
        EXPECT_EQ(res.misCompares[0].socketMask, 0x01);
    }
    // A socket the mapping already failed is not checked: here every socket fails the
    // file-system start check, and the one whose reserve lands on data 1's block with them.
    {
        Fmd5Setup f({{0, 2}, {2, 2}}, 3);
        Region r0 = Region0();
        r0.entries[12].block = 41;
        f.FileSystem(10, 15, 45, {r0, Region1()});
        const SchemeRunResult res = SchemeHarness::Run(f.s, bad40);
        EXPECT_FALSE(res.error) << res.error->Describe();
        EXPECT_EQ(res.misCompares.size(), 4u);
    }
    // A reserve entry repeated but taken once is no fault: region 1 repeats its reserve.
    const SchemeRunResult r = SchemeHarness::Run(FsCase().s, mtkwct::Fmd5FsDevices());
    EXPECT_FALSE(r.error) << r.error->Describe();
}

// A socket whose bad blocks push a code partition onto blocks another logical block holds
// is short of blocks: it fails alone, the others are programmed. Into the file system:
// partition 0 walks past bad blocks 1-7 to 0 and 8, partition 1 follows in the table on 9-10,
// and the file system's data start at 10. Past its reserved entries: partition 1 ("Max
// Blks" 2) skips bad entry 3 and takes entry 4, where partition 2 starts.
TEST(MtkWctFmd5Test, CodeRunningPastItsBlocksFailsTheSocket) {
    struct Case {
        const char* name;
        Fmd5Setup setup;
        std::vector<u32> bad;
    };
    Fmd5Setup intoFs({{0, 2}, {2, 2}}, 3);
    Region r0 = Region0();
    for (u32 k = 0; k < 10; ++k)
        r0.entries[k].block = 10 + k;
    intoFs.FileSystem(10, 15, 10, {r0, Region1()});
    Fmd5Setup pastEntries({{0, 2}, {3, 2}, {5, 2}}, 3);
    pastEntries.s.values["MTK Partition 1 Max Blks"] = 2;
    const Case cases[] = {
        {"into the file system", intoFs, {1, 2, 3, 4, 5, 6, 7}},
        {"past its reserved entries", pastEntries, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fmd5Setup f = c.setup;
        f.s.geometry.maxBad = 40;
        SchemeDevices d;
        d.badBlocks[1] = c.bad;
        const SchemeRunResult r = SchemeHarness::Run(f.s, d);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.eventLog, Contains("Partition 1 overruns its reserved blocks on DUT3 \n"));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
        EXPECT_FALSE(r.sockets[1].active);
        EXPECT_TRUE(r.sockets[0].active && r.sockets[2].active && r.sockets[3].active);
        EXPECT_THAT(r.findings, IsEmpty());
    }
}

// Data below the file system's physical start: every socket is reported, the mapping goes on.
TEST(MtkWctFmd5Test, DataBelowTheFileSystemStartFailsTheSocket) {
    const Fmd5Setup f = FsCase(45);
    const SchemeRunResult r = SchemeHarness::Run(f.s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("FS Image start after 45, on DUT1, currently 40 \n"));
    EXPECT_EQ(r.misCompares.size(), 4u);
    // Region 1's data (100) lies above the start but only a disk's first region's is checked.
    EXPECT_THAT(r.eventLog, Not(Contains("FS Image start after 45, on DUT1, currently 100 \n")));
}

TEST(MtkWctFmd5Test, FileSystemTablesRefused) {
    auto with = [](auto change) {
        Fmd5Setup f({{0, 2}, {2, 2}}, 3);
        Region r = Region0();
        u32 blocks = 12;
        change(r, blocks);
        f.FileSystem(10, blocks, 10, {r});
        return f.s;
    };
    std::vector<Refusal> cases = {
        {"no groups", with([](Region& r, u32&) { r.groups = 0; }), 552, kTablesBad},
        {"nine groups", with([](Region& r, u32&) { r.groups = 9; }), 552, kTablesBad},
        {"entry of a group beyond", with([](Region& r, u32&) { r.entries[5].group = 3; }), 552, kTablesBad},
        {"entry beyond the device", with([](Region& r, u32&) { r.entries[15].block = 300; }), 552,
         kTablesBad},
        {"no entries", with([](Region& r, u32&) { r.physBlks = 0; }), 552, kTablesBad},
        {"fewer entries than data", with([](Region& r, u32&) { r.physBlks = 9; }), 552, kTablesBad},
        {"reserve beyond the table", with([](Region& r, u32&) { r.rvdStart = 20; }), 552, kTablesBad},
        // A replacement from there would take another data block's physical block.
        {"reserve among the data entries", with([](Region& r, u32&) { r.rvdStart = 9; }), 552, kTablesBad},
        {"more entries than the device has blocks", with([](Region& r, u32&) { r.physBlks = 301; }), 552,
         kTablesBad},
        // Ten data blocks' ordinals need 20 bytes before the 16 group bytes.
        {"ordinals past the table", with([](Region& r, u32&) { r.mapTableSize = 32; }), 552, kTablesBad},
        {"region past its disk", with([](Region&, u32& b) { b = 11; }), 552, kTablesBad},
        {"disk past the device", with([](Region&, u32& b) { b = 291; }), 552, kTablesBad},
        {"group fields across a page", with([](Region& r, u32&) { r.mapTableSize = 2050; }), 552, kTablesBad},
        {"table beyond its block", with([](Region& r, u32&) { r.mapTableSize = 4 * 2048 + 2; }), 552,
         kTablesBad},
        {"entry table beyond the device", with([](Region& r, u32&) { r.physBlks = 0x40000000; }), 552,
         kTablesBad},
    };
    // 256 one-block regions: the records have a byte for the region.
    {
        Fmd5Setup f({{0, 2}, {2, 2}}, 3, 300, 270);
        std::vector<Region> many;
        for (u32 q = 0; q < 256; ++q) {
            Region r;
            r.h = 10 + q;
            r.headerBlks = 0;
            r.mapTableSize = 16;
            r.entries = {{40, 0}, {10 + q, 0}};
            many.push_back(r);
        }
        f.FileSystem(10, 256, 10, many);
        cases.push_back({"256 regions", f.s, 552, kTablesBad});
        f.FileSystem(10, 255, 10, {});
        const SchemeRunResult r = SchemeHarness::Run(f.s, SchemeDevices{});
        EXPECT_FALSE(r.error) << "255 regions: " << r.error->Describe();
    }
    ExpectRefusals(cases);
}

// On a 16-bit device the image's values are word-swapped and so is the page around the
// mapping-table fields.
TEST(MtkWctFmd5Test, X16MappingTablePage) {
    const Fmd5Setup f = mtkwct::Fmd5FsCase(10, true);
    SchemeDevices d;
    d.badBlocks[1] = {42};
    const SchemeRunResult r = SchemeHarness::Run(f.s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.sockets[1].placement[14], 62u);
    EXPECT_EQ(r.sockets[1].placement[11], 67u);
    auto swap = [](Bytes& b) {
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            std::swap(b[i], b[i + 1]);
    };
    for (u32 page = 0; page < 2; ++page) {
        Bytes want = bbtest::ImagePage(f.s.image, f.s.geometry, 11, page);
        swap(want);
        if (page == 0)
            Put16(want, 4, 4);
        else
            Put16(want, 2032 + 4, 5);
        Fmd5TableSpare(want);
        swap(want);
        EXPECT_EQ(r.sockets[1].Received(11, page), want) << page;
    }
}

TEST(MtkWctFmd5Test, HostMemoryRefused) {
    const SchemeSetup base = FsCase().s;
    unsigned mine = 0;
    for (const auto& [n, e] : bbtest::InitializeRefusals(base)) {
        if (e.file == "..\\BBMgr_MTK_WCT") {
            EXPECT_EQ(e.code, 553u) << n;
            EXPECT_EQ(e.message, "Malloc is not successful.") << n;
            ++mine;
        }
    }
    // Four block maps, four pages, four remap indexes, the placement check's scratch, four
    // record tables, the regions.
    EXPECT_EQ(mine, 18u);
}

// Feature mode 1: the file system is its partitions (from the first with attribute bit 2),
// each a disk of regions; "FielSystem Start …" are not read and no start check is made.
// The regions are placed as in the other modes, the map block carries its mapping table.
TEST(MtkWctFmd5Test, Mode1FileSystemPartitionsAreTheDisks) {
    Fmd5Setup f({{0, 2}, {2, 2}, {4, 2}, {10, 15, 0x04}}, 1);
    f.s.values["Ex-Header Block"] = 2 | 3u << 16;
    f.s.values["Ex-Header Addr"] = 0;
    // Below any region's data: outside mode 1 every socket would fail the start check.
    f.s.values["FielSystem Start Physical Block"] = 200;
    f.PutRegion(Region0());
    f.PutRegion(Region1());
    SchemeDevices d;
    d.badBlocks[1] = {42, 67};
    const SchemeRunResult r = SchemeHarness::Run(f.s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_FALSE(r.programSelection[10]);
    EXPECT_TRUE(r.programSelection[11]);
    EXPECT_TRUE(r.programSelection[22]);
    const std::vector<u32> data0 = {40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
    const auto& m0 = r.sockets[0].placement;
    EXPECT_EQ(m0[11], 67u);
    EXPECT_EQ(Slice(m0, 12, 22), data0);
    EXPECT_EQ(m0[22], 213u);
    const auto& m1 = r.sockets[1].placement;
    EXPECT_EQ(m1[11], 66u);
    EXPECT_EQ(Slice(m1, 12, 22), (std::vector<u32>{40, 41, 62, 43, 44, 45, 46, 47, 48, 49}));
    // Socket 1's replacement of data 2 (entry 14: ordinal 4) in its map block's table.
    Bytes want = bbtest::ImagePage(f.s.image, f.s.geometry, 11, 0);
    Put16(want, 4, 4);
    Fmd5TableSpare(want);
    EXPECT_EQ(r.sockets[1].Received(11, 0), want);
    for (unsigned k = 0; k < 2; ++k)
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty()) << k;
}

// Feature mode 1 with two code partitions: partition 2 starts the file system, so there is
// no super block; partition 1 (3, 3) comes from the map table, the region from block 20.
TEST(MtkWctFmd5Test, Mode1TwoCodePartitions) {
    Fmd5Setup f({{0, 3}, {3, 3}, {20, 12, 0x04}}, 1);
    f.s.values["Ex-Header Block"] = 3 | 4u << 16;
    f.s.values["Ex-Header Addr"] = 0;
    Region region;
    region.h = 20;
    region.dataBlks = 10;
    region.rvdStart = 10;
    // Ten data entries, two reserve entries, the map block on the top one.
    for (u32 e = 0; e < 13; ++e)
        region.entries.push_back({40 + e, 0});
    f.PutRegion(region);
    SchemeDevices d;
    d.badBlocks[1] = {4, 42};
    const SchemeRunResult r = SchemeHarness::Run(f.s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    for (u32 b = 0; b < 32; ++b)
        EXPECT_EQ(r.programSelection[b], b < 6 || b > 20) << b;
    EXPECT_EQ(Slice(r.sockets[0].placement, 0, 6), (std::vector<u32>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Slice(r.sockets[1].placement, 0, 6), (std::vector<u32>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(r.sockets[0].placement[21], 52u);
    EXPECT_EQ(r.sockets[1].placement[21], 52u);
    EXPECT_EQ(Slice(r.sockets[0].placement, 22, 32),
              (std::vector<u32>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49}));
    EXPECT_EQ(Slice(r.sockets[1].placement, 22, 32),
              (std::vector<u32>{40, 41, 50, 43, 44, 45, 46, 47, 48, 49}));
    // Socket 1's replacement of data 2 (entry 10: ordinal 10) in its map block's table.
    Bytes want = bbtest::ImagePage(f.s.image, f.s.geometry, 21, 0);
    Put16(want, 4, 10);
    Put16(want, 2048 - 16, 11);
    Fmd5TableSpare(want);
    EXPECT_EQ(r.sockets[1].Received(21, 0), want);
    for (unsigned k = 0; k < 2; ++k)
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty()) << k;
}

} // namespace
