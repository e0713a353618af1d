// The Humax and Marvell sixteen-partition schemes on the scheme bench: the gaps each table
// leaves out of the program selection, the per-partition placement with its shortage
// reports, the End at the device's block count that only the first power-up refuses, the
// tables refused before anything is selected, the mark descriptors, and the page sizes.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::Codes;
using parttest::kUnused;
using parttest::Part;
using parttest::Placement;
using parttest::Ranges;
using parttest::Small;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These ids go into the setup as the scheme to run, and the helpers below switch on them to pick
// file and parameter names. Looping over kBoth puts one case through both schemes, so an
// expectation inside such a loop holds for each unless it tests the id.
constexpr u32 kHumax = 154, kMarvell = 283;
const std::vector<u32> kBoth = {kHumax, kMarvell};

// Gives the file name an error record is expected to carry. Whatever is not kHumax gets the
// Marvell name, so a third id would need a branch of its own.
const char* FileOf(u32 id) {
    return id == kHumax ? "..\\BBMgr_HumaxHDRMPF" : "..\\BBMgr_MarvellMPF";
}

// The scheme's table under its own parameter names.
SchemeSetup MpfSetup(u32 id, const std::vector<Part>& parts, SchemeGeometry g = Small(),
                     u32 imageBlocks = 24) {
    // The setup starts with an empty table and its parameter values are cleared before SetParts
    // writes the real ones. Clearing later would wipe the partitions too, which is also why tests
    // add their extra parameters only after this helper returns. The sixteen names are numbered
    // from 1, as in "MMP Partition 1 Start".
    SchemeSetup s = parttest::PartSetup(id, {}, g, imageBlocks);
    s.values.clear();
    parttest::SetParts(s, parts, 16, 1, id == kMarvell ? "MMP Partition" : "QMP Partition");
    return s;
}

// The event log's shortage lines, in order.
std::vector<std::string> NotEnoughLines(const SchemeRunResult& r) {
    std::vector<std::string> lines;
    // A search limited to position 0 can match only at the start of the line, so this is a prefix
    // test. Log order is kept, and the tests compare that order.
    for (const std::string& line : r.eventLog)
        if (line.rfind("Not enough blocks", 0) == 0)
            lines.push_back(line);
    return lines;
}

// ---- Selection ----

struct GapCase {
    // The expected selection is a borrowed pointer. For the sixteen-partition case it points into
    // a local string, which has to outlive the case list and stay unchanged while the list is in
    // use.
    const char* name;
    std::vector<Part> parts;
    const char* selection;
};

TEST(HumaxMarvellGapTest, OnlyEachPartitionsDataStaysSelected) {
    // Sixteen partitions of four blocks fill the 64-block device exactly: number 0 is 0-3 and
    // number 15 is 60-63. Each has two data blocks, so the expected text runs "0-1, 4-5" and so on
    // up to "60-61".
    std::vector<Part> sixteen;
    for (u32 p = 0; p < 16; ++p)
        sixteen.push_back({4 * p, 4 * p + 3, 2});
    std::string sixteenSelection;
    for (u32 p = 0; p < 16; ++p)
        sixteenSelection += (p ? ", " : "") + std::to_string(4 * p) + "-" + std::to_string(4 * p + 1);
    // The data of a partition is Start to Start + Length - 1. For {10, 19, 8} that is 10-17, and
    // the spare blocks 18 and 19 drop out of the selection.
    const std::vector<GapCase> cases = {
        {"start0", {{0, 9, 8}, {10, 19, 8}}, "0-7, 10-17"},
        {"start10", {{10, 19, 8}}, "10-17"},
        {"three", {{0, 9, 8}, {10, 19, 8}, {20, 29, 5}}, "0-7, 10-17, 20-24"},
        // Partition 16 in use: the blocks after its data go too.
        {"sixteen", sixteen, sixteenSelection.c_str()},
        // No partition in use: nothing is mapped, so nothing may stay selected.
        {"none", {}, ""},
    };
    for (u32 id : kBoth) {
        for (const GapCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "scheme " << id << " " << c.name);
            const SchemeRunResult r = SchemeHarness::Run(MpfSetup(id, c.parts), SchemeDevices{});
            // The text after the stream operator is evaluated only when the assertion fails, so
            // the error is not dereferenced on a run that has none.
            ASSERT_FALSE(r.error) << r.error->Describe();
            EXPECT_EQ(Ranges(r.programSelection), c.selection);
            EXPECT_EQ(r.programSelectionPending, r.programSelection) << "every edit committed";
            EXPECT_EQ(Ranges(r.eraseSelection), "0-63") << "the erase selection is not touched";
            // The block counts stay at the full device size even though fewer blocks are selected,
            // so a gap shows up in the selection and not in these numbers.
            EXPECT_EQ(r.progBlocks, 64u);
            EXPECT_EQ(r.readBlocks, 64u);
            // With no partition in use, all 64 logical blocks must be unplaced on all four
            // sockets, not just left out of the selection.
            if (c.parts.empty()) {
                for (int s = 0; s < 4; ++s)
                    for (u32 b = 0; b < 64; ++b)
                        ASSERT_EQ(r.sockets[s].placement[b], kUnused) << "socket " << s << " block " << b;
            }
        }
    }
}

// ---- Placement and shortage ----

TEST(HumaxMarvellPlacementTest, EachSocketSkipsItsOwnBadBlocksInsideThePartition) {
    // Four sockets run in one job with different bad blocks, so the test shows that each map is
    // built from its own socket's list.
    for (u32 id : kBoth) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeDevices devices;
        // Partition {0, 9, 8} has ten blocks and eight of data, which leaves room for two bad
        // ones.
        devices.badBlocks[0] = {3, 4};       // exactly Size - Length: fits
        // Partition {10, 19, 7} can spare three. This run begins at Start itself, so even the
        // first data block has to move.
        devices.badBlocks[1] = {10, 11, 12}; // a run at Start, exactly Size - Length
        devices.badBlocks[2] = {3, 4, 5};    // one more than fits
        devices.badBlocks[3] = {2, 5, 6};    // one more than fits, named SKT 1
        SchemeSetup setup = MpfSetup(id, {{0, 9, 8}, {10, 19, 7}});
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        // Data blocks 0-7 land on 0, 1, 2 and 5-9, which uses the partition up to its last block.
        // Logical 8 and 9 run on to 10 and 11, but they lie past the data and are not selected for
        // programming.
        EXPECT_EQ(Placement(r, 0, 0, 9), (std::vector<u32>{0, 1, 2, 5, 6, 7, 8, 9, 10, 11}));
        // Each block moves up by three: the seven data blocks 10-16 land on 13-19, and the entries
        // behind them run past the partition's end.
        EXPECT_EQ(Placement(r, 1, 10, 19), (std::vector<u32>{13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
        // Bad blocks in the second partition leave the first one's placement as it was.
        EXPECT_EQ(Placement(r, 1, 0, 3), (std::vector<u32>{0, 1, 2, 3}));
        // The short sockets' maps are built all the same.
        EXPECT_EQ(Placement(r, 2, 0, 2), (std::vector<u32>{0, 1, 2}));
        // With 3, 4 and 5 bad, logical 3 goes to the next good block, 6, although this socket is
        // reported as short.
        EXPECT_EQ(Placement(r, 2, 3, 3), (std::vector<u32>{6}));
        EXPECT_EQ(Placement(r, 0, 20, 63), std::vector<u32>(44, kUnused)) << "outside every partition";
        // The log names a socket as 4 minus its index, so index 2 is "SKT 2" and index 3 is "SKT
        // 1". The reports come in index order, which makes the printed numbers fall.
        EXPECT_EQ(NotEnoughLines(r),
                  (std::vector<std::string>{"Not enough blocks in partition 0 on SKT 2 \n",
                                            "Not enough blocks in partition 0 on SKT 1 \n"}));
        // Each shortage gives one miscompare of its own. The size is asserted first because the
        // loop below indexes both entries.
        ASSERT_EQ(r.misCompares.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(r.misCompares[k].op, AlgorithmTypes::READ);
            EXPECT_EQ(r.misCompares[k].address, 0u);
            EXPECT_EQ(r.misCompares[k].value, 1u);
        }
        // The mask is one bit at the socket index, not at the number printed in the log: index 2
        // gives 1 << 2 = 0x04, and index 3 gives 0x08.
        EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
        EXPECT_EQ(r.misCompares[1].socketMask, 0x08);
    }
}

// Index 0 tells the two numberings apart most clearly: the log says SKT 4 while the mask is bit 0.
// Three bad blocks against two spare ones cause the report.
TEST(HumaxMarvellPlacementTest, SocketIndexZeroIsSocketFour) {
    SchemeDevices devices;
    devices.badBlocks[0] = {1, 2, 3};
    const SchemeRunResult r = SchemeHarness::Run(MpfSetup(kHumax, {{0, 9, 8}, {10, 19, 8}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(NotEnoughLines(r), std::vector<std::string>{"Not enough blocks in partition 0 on SKT 4 \n"});
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
}

// The harness is driven step by step here because the translation is called directly on the
// scheme, which needs the maps of a finished power-up and has to happen before Finish.
TEST(HumaxMarvellPlacementTest, TranslationOutsideEveryPartitionIsUnmappedOnAllSockets) {
    for (u32 id : kBoth) {
        SchemeHarness h(MpfSetup(id, {{10, 19, 8}}));
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
        // For partition 10-19 these are the device's first block, the last one before Start, the
        // first one after End and the device's last block.
        for (u32 blk : {0u, 9u, 20u, 63u}) {
            // The array is preset with values other than kUnused, so an entry the call left
            // untouched would fail the comparison.
            u32 phys[4] = {1, 2, 3, 4};
            h.Scheme()->BlockNumTranslate(blk, phys);
            EXPECT_THAT(phys, ElementsAre(kUnused, kUnused, kUnused, kUnused)) << id << " block " << blk;
        }
        h.Finish();
    }
}

// The whole device's layout: partition 1 0..99 with 90 data blocks, partition 2 100..1999
// with 1800. Socket index 0 has bad 5, index 1 the run 100-101 at partition 2's Start,
// index 2 eleven bad blocks in partition 1, which can spare ten: it alone is reported.
TEST(HumaxMarvellPlacementTest, WholeDeviceLayout) {
    // The block count keeps the geometry's default, which the erase selection below shows as
    // 0-2047.
    SchemeGeometry g;
    g.maxBad = 40;
    for (u32 id : kBoth) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeDevices devices;
        devices.badBlocks[0] = {5};
        devices.badBlocks[1] = {100, 101};
        for (u32 b = 10; b <= 20; ++b)
            devices.badBlocks[2].push_back(b);
        // The image covers only eight blocks although the table spans 2000. Selection and maps are
        // checked over the whole layout, written pages only at block 5, inside those eight.
        const SchemeRunResult r =
            SchemeHarness::Run(MpfSetup(id, {{0, 99, 90}, {100, 1999, 1800}}, g, 8), devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(Ranges(r.programSelection), "0-89, 100-1899");
        EXPECT_EQ(Ranges(r.eraseSelection), "0-2047");
        EXPECT_EQ(NotEnoughLines(r),
                  std::vector<std::string>{"Not enough blocks in partition 0 on SKT 2 \n"});
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, 1u);
        // Builds the expected placement for a range that moves as a whole: shifted(5, 89, 1) is 6
        // to 90. Both ends are included.
        const auto shifted = [](u32 first, u32 last, u32 by) {
            std::vector<u32> v;
            for (u32 b = first; b <= last; ++b)
                v.push_back(b + by);
            return v;
        };
        EXPECT_EQ(Placement(r, 0, 0, 4), shifted(0, 4, 0));
        // Bad block 5 moves the blocks from 5 on by one, while the second partition starts afresh
        // at 100 with no shift carried over.
        EXPECT_EQ(Placement(r, 0, 5, 89), shifted(5, 89, 1));
        EXPECT_EQ(Placement(r, 0, 100, 1899), shifted(100, 1899, 0));
        EXPECT_EQ(Placement(r, 1, 0, 89), shifted(0, 89, 0));
        // The run at Start moves the whole partition by two, so its last data block 1899 goes to
        // 1901, still inside End 1999.
        EXPECT_EQ(Placement(r, 1, 100, 1899), shifted(100, 1899, 2));
        EXPECT_EQ(Placement(r, 3, 100, 1899), shifted(100, 1899, 0));
        // Outside every partition: nowhere on every socket.
        for (unsigned s = 0; s < 4; ++s)
            for (u32 b : {2000u, 2047u})
                EXPECT_EQ(r.sockets[s].placement[b], kUnused) << "socket " << s << " block " << b;
        // The image's first blocks went where the maps say, on no bad block.
        for (unsigned s : {0u, 1u, 3u}) {
            // Socket 2, the one reported short, is left out of these write checks.
            EXPECT_TRUE(r.sockets[s].writesToBadBlocks.empty()) << s;
            ASSERT_NE(r.sockets[s].Page(5, 0), nullptr);
            // On socket 0 block 5 is bad, so the page for logical block 5 must have gone to
            // physical 6. Sockets 1 and 3 keep it at 5.
            EXPECT_EQ(r.sockets[s].Page(5, 0)->physBlk, s == 0 ? 6u : 5u);
        }
    }
}

// ---- The table's bounds ----

struct TableCase {
    // A refused table is described by the step that stops, the code and the message. The file name
    // is not part of a case, since it depends on the scheme.
    const char* name;
    std::vector<Part> parts;
    const char* step; // where the job stops; empty: it does not
    u32 code;
    const char* message;
};

TEST(HumaxMarvellTableTest, RefusedTables) {
    // Size here is End - Start + 1, so Start 0 and End 9 make ten blocks: Length 11 is refused and
    // 10 is accepted with nothing to spare. "startHigh" uses End 64, a value that "endAtDevice"
    // shows getting through Initialize, so the message concerns the Start. "overlap" shares just
    // block 9.
    const std::vector<TableCase> cases = {
        // The device's block count as End passes the table and stops the first mapping.
        {"endAtDevice", {{0, 9, 8}, {10, 64, 8}}, "PowerUp", 32, "assert failed: endPart<m_dev_blocks"},
        {"endBeyond", {{0, 65, 8}}, "Initialize", 553, "Partition End Address exceeds device size."},
        {"startHigh", {{0x80000000u, 64, 1}}, "Initialize", 553, "Partition Start Address is invalid value."},
        {"startAfterEnd", {{9, 5, 1}}, "Initialize", 553, "Partition Start Address is invalid value."},
        {"lengthBeyondSize", {{0, 9, 11}}, "Initialize", 553, "Partition Length is invalid value."},
        {"overlap", {{0, 9, 8}, {9, 19, 8}}, "Initialize", 553, "Partitions overlap or are out of order."},
        {"outOfOrder",
         {{10, 19, 8}, {0, 9, 8}},
         "Initialize",
         553,
         "Partitions overlap or are out of order."},
        {"lengthIsSize", {{0, 9, 10}}, "", 0, ""},
    };
    for (u32 id : kBoth) {
        for (const TableCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "scheme " << id << " " << c.name);
            const SchemeRunResult r = SchemeHarness::Run(MpfSetup(id, c.parts), SchemeDevices{});
            // An empty step marks a table that must run through. The loop goes on from here,
            // because the checks below need an error record.
            if (!*c.step) {
                EXPECT_FALSE(r.error) << r.error->Describe();
                continue;
            }
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.errorStep, c.step);
            EXPECT_EQ(r.error->code, c.code);
            EXPECT_EQ(r.error->message, c.message);
            EXPECT_EQ(r.error->file, FileOf(id));
        }
    }
}

// The table is written under the names with "QMP" and the id is switched afterwards. Scheme 283
// then finds none of its own parameters and stops at the first one it looks up.
TEST(HumaxMarvellTableTest, MarvellReadsItsOwnNames) {
    SchemeSetup setup = MpfSetup(kHumax, {{0, 9, 8}});
    setup.uniqueId = kMarvell;
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Missing parameter: MMP Partition 1 Start");
    EXPECT_EQ(r.error->file, "..\\BBMgr_MarvellMPF");
}

// ---- Mark descriptors and page sizes ----

struct DescriptorCase {
    // Page sizes are in words of widthBits: 1024 words of 16 bits hold as many bytes as 2048 words
    // of 8 bits. The values are parameters added on top of the partition table.
    const char* name;
    u32 id;
    u32 mainWords, spareWords;
    u8 widthBits;
    std::map<std::string, u32> values;
    std::vector<u16> codes; // up to and including the end code
};

TEST(HumaxMarvellDescriptorTest, CodesTheEngineReads) {
    // The same mask setting appears with and without "Special BB Mark Valid". Alone it leaves the
    // second number of a pair at 1, as in the other 16-bit case without it. With the extra
    // position valid, that number is 5 in all three pairs.
    const std::map<std::string, u32> masks2 = {{"Bad Block Mark Masks", 2}};
    const std::map<std::string, u32> extra7Masks2 = {
        {"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}};
    const std::map<std::string, u32> extra9 = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}};
    // The end codes of the Humax cases agree with the last spare byte: 128 bytes give 127, and 8
    // words of 16 bits are 16 bytes and give 15. The Marvell cases end at 224 and 112 and ignore
    // the extra offset 9.
    const std::vector<DescriptorCase> cases = {
        {"humaxSmallX8", kHumax, 512, 16, 8, {}, Codes({{0, 3}, {5, 3}}, 15)},
        {"humaxLargeX8", kHumax, 2048, 128, 8, {}, Codes({{0, 3}}, 127)},
        {"humaxExtraX8", kHumax, 2048, 128, 8, extra9, Codes({{0, 3}, {9, 3}}, 127)},
        // The masks need the extra position to count.
        {"humaxMasksWithoutValid", kHumax, 1024, 64, 16, masks2, Codes({{0, 1}}, 127)},
        {"humaxHighBytes", kHumax, 256, 8, 16, extra7Masks2, Codes({{0, 5}, {5, 5}, {7, 5}}, 15)},
        // Whatever the spare size and the mark parameters.
        {"marvellX8", kMarvell, 2048, 128, 8, extra9, Codes({{0, 3}, {90, 3}}, 224)},
        {"marvellX16", kMarvell, 1024, 64, 16, {}, Codes({{0, 1}, {45, 1}}, 112)},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeGeometry g = Small();
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        g.widthBits = c.widthBits;
        SchemeSetup setup = MpfSetup(c.id, {{0, 9, 8}}, g, 1);
        // The extra parameters are added after MpfSetup, which clears the values it starts from.
        for (const auto& [name, value] : c.values)
            setup.values[name] = value;
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
        EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
        const u16* codes = h.Scheme()->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        // The comparison covers exactly as many codes as the case lists, the end code included.
        // What follows the end code in memory is not looked at.
        EXPECT_EQ(std::vector<u16>(codes, codes + c.codes.size()), c.codes);
        // A second initialisation keeps the descriptor and the maps.
        u32 before[4];
        h.Scheme()->BlockNumTranslate(0, before);
        ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
        // The count is taken after the power-up, so only requests made by the second Initialize
        // could change it.
        const u64 mallocs = h.host().Memory().MallocCalls();
        // Turning the parameter off would remove the pair at 9 or 7 from a descriptor built anew,
        // so the unchanged codes below show that the first one was kept.
        h.host().Params().SetValue("Special BB Mark Valid", 0);
        h.Scheme()->Initialize();
        EXPECT_EQ(h.host().Memory().MallocCalls(), mallocs) << "nothing allocated again";
        EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), codes);
        EXPECT_EQ(std::vector<u16>(codes, codes + c.codes.size()), c.codes);
        u32 phys[4];
        // Block 3 lies inside partition 0-9 and the devices have no bad blocks, so it translates
        // to itself on each socket.
        h.Scheme()->BlockNumTranslate(3, phys);
        EXPECT_THAT(phys, ElementsAre(3u, 3u, 3u, 3u)) << "the power-up's maps are kept";
        h.Finish();
    }
}

// 126 is the last offset accepted and 127 the first refused; 500 stands for values far beyond the
// limit.
TEST(HumaxMarvellDescriptorTest, MarkerOffsetMustStandBeforeTheEndCode) {
    for (u32 offset : {126u, 127u, 500u}) {
        SchemeSetup setup = MpfSetup(kHumax, {{0, 9, 8}});
        setup.values["Special BB Mark Valid"] = 1;
        setup.values["Bad Block Marker Offset"] = offset;
        const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
        if (offset == 126) {
            EXPECT_FALSE(r.error) << r.error->Describe();
            continue;
        }
        ASSERT_TRUE(r.error) << offset;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Invalid setting for \"Bad Block Marker Offset\"");
        EXPECT_EQ(r.error->file, "..\\BBMgr_HumaxHDRMPF");
    }
}

// 154 refuses 8192-byte main areas once the table, the selection and the maps are done;
// 283 takes them.
TEST(HumaxMarvellDescriptorTest, EightKPagesRefusedByHumaxOnly) {
    // The device keeps its 64 blocks and only the page grows, so the expected selection is the
    // same as in the gap test.
    SchemeGeometry g = Small();
    g.mainWords = 8192;
    g.spareWords = 448;
    for (u32 id : kBoth) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeSetup setup = MpfSetup(id, {{10, 19, 8}}, g, 1);
        SchemeHarness h(setup);
        // The result is kept instead of asserted, because the two schemes are expected to differ
        // here.
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Result();
        // This is checked for both schemes before the branch: the refusal comes late enough that
        // the selection has already been cut to 10-17.
        EXPECT_EQ(Ranges(r.programSelection), "10-17");
        if (id == kMarvell) {
            EXPECT_TRUE(ok) << r.error->Describe();
        } else {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Page Size is not supported");
            EXPECT_EQ(r.error->file, "..\\BBMgr_HumaxHDRMPF");
            // The four maps, and no descriptor.
            std::vector<u32> sizes;
            for (const auto& block : h.host().Memory().LiveAllocations())
                sizes.push_back(block.size);
            // One map is 64 entries of four bytes, 256 bytes in all, and there is one for each of
            // the four sockets. The allocations have to be read before Finish, while the scheme
            // still exists.
            EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 64u * 4u), 4);
            EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), nullptr);
        }
        h.Finish();
    }
}

TEST(HumaxMarvellDescriptorTest, DestructorLines) {
    for (u32 id : kBoth) {
        const SchemeRunResult r = SchemeHarness::Run(MpfSetup(id, {{0, 9, 8}}), SchemeDevices{});
        // The Marvell line lacks the "BBMgr_" prefix, unlike the file name in that scheme's
        // errors, so the text cannot be derived from FileOf.
        EXPECT_THAT(r.debugLines, Contains(id == kHumax ? "BBMgr_HumaxHDRMPF: dtor" : "MarvellMPF: dtor"));
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

} // namespace
