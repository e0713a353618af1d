// "Qualcomm V2.1 FlashFXPro 4" on the scheme bench: the v2.1 partitions below the last
// partition's Start, the FlashFX Pro 4.1 volume from there, each built by its id; which
// part sees each bad block and each translation, the two map blocks with the pattern in
// their spare bytes, the selections the FlashFX scheme makes in its own numbering put
// back, the refusals and the refused memory.
#include "../filesystem/FlashFxHarness.h"
#include "badblock/BBRegistry.h"
#include "badblock/filesystem/FlashFx30Map.h"
#include "badblock/partition/BBMgr_QualcommMPF_21_FlashFX_Pro_4.h"
#include "module/BBTestSupport.h"
#include "sim/HostException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ffxtest;
using ::testing::Contains;

// The scheme under test. The two schemes it is composed of have ids of their own, 115 and 210,
// which the last tests replace in the registry.
constexpr u32 kScheme = 279;
// Errors carry the source name of the scheme that raised them, so comparing with this one
// separates the composite's own refusals from those passed up by a sub-scheme.
const char kFile[] = "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4";
const Bytes kPattern = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

using Values = std::map<std::string, u32>;

using ffxref::QmpThreeParts;

// The given table replaces every value FfxSetup put in, so a caller passing its own must supply
// all the parameters the scheme reads.
SchemeSetup Fx4Setup(Values values = QmpThreeParts(), SchemeGeometry g = {}) {
    SchemeSetup s = FfxSetup(kScheme, g, g.blocks);
    s.values = std::move(values);
    return s;
}

// The cast is unchecked: it holds only for a harness set up with kScheme, and only once Initialize
// has built the scheme.
BBMgr_QualcommMPF_21_FX4* Composite(SchemeHarness& h) {
    return static_cast<BBMgr_QualcommMPF_21_FX4*>(h.Scheme());
}

// Block numbers come out in ascending order, so an expected list must be ascending too.
std::vector<u32> Selected(const SchemeRunResult& r) {
    std::vector<u32> out;
    for (u32 b = 0; b < r.programSelection.size(); ++b)
        if (r.programSelection[b])
            out.push_back(b);
    return out;
}

// Both ends are included: Range(2043, 2044) gives two blocks. A last of 0xFFFFFFFF would never end
// the loop.
std::vector<u32> Range(u32 first, u32 last) {
    std::vector<u32> out;
    for (u32 b = first; b <= last; ++b)
        out.push_back(b);
    return out;
}

// The image lies one block above the device here: with no bad block in the way, image block 1701
// goes to device block 1700. The devices' bad blocks are device numbers, the selections and
// placement indexes image numbers.
TEST(QmpFlashFx4Scheme, PartsPlaceTheirBlocksAndTheMapPagesCarryThePattern) {
    // Socket indexes 0-2: host sockets 4, 3 and 2 of the nandhost job.
    const SchemeRunResult r = RunToProgram(Fx4Setup(), Devices({{1705, 1810}, {1760, 2047}, {1850, 2044}}));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    // The reserve index counts down from the last block: bad block 2047 on socket 1 is index 0,
    // and 2044 on socket 2 is index 3.
    for (const char* line : {"Bad blocking scheme = Qualcomm Multiple Partition v2.1",
                             "Bad blocking scheme = Datalight FlashFX Pro 4.1", "m_FXstartBlock= #1800 \n",
                             "RBA area bad blocks - Skt:1 Index:0", "RBA area bad blocks - Skt:2 Index:3"})
        EXPECT_THAT(r.eventLog, Contains(line));
    // One more than the last selected image block, 2044, which is the second map block.
    EXPECT_EQ(r.progBlocks, 2045u);
    EXPECT_EQ(r.readBlocks, 2045u);
    // Only data blocks and the two map blocks are selected; the padding between the partitions'
    // data is not. The parts are appended in ascending order to match Selected.
    std::vector<u32> want = Range(1701, 1720);
    for (const auto& part : {Range(1751, 1780), Range(1801, 1900), Range(2043, 2044)})
        want.insert(want.end(), part.begin(), part.end());
    EXPECT_EQ(Selected(r), want);

    struct Place {
        unsigned socket;
        u32 logical, physical;
    };
    // The two parts treat a bad block differently. In a partition the data slide: with 1705 bad on
    // socket 0, image block 1705 is still on 1704 but 1706 moves on to 1706. In the FlashFX volume
    // only the hit block moves: with 1810 bad, image block 1811 goes to reserve block 2045 while
    // 1812 stays on 1811. The map pair takes 2046 and 2047, or 2045 and 2046 on socket 1, where
    // 2047 is bad. On socket 2 the bad 2044 leaves 2045 free as the replacement.
    const Place places[] = {
        {0, 1701, 1700}, {0, 1705, 1704}, {0, 1706, 1706}, {0, 1801, 1800}, {0, 1811, 2045},
        {0, 1812, 1811}, {0, 2043, 2046}, {0, 2044, 2047}, {1, 1760, 1759}, {1, 1761, 1761},
        {1, 2043, 2045}, {1, 2044, 2046}, {2, 1851, 2045}, {2, 1852, 1851}, {2, 2043, 2046},
        {3, 1801, 1800}, {3, 1900, 1899}, {3, 2043, 2046}, {3, 2044, 2047},
    };
    for (const Place& p : places)
        EXPECT_EQ(r.sockets[p.socket].placement[p.logical], p.physical) << p.socket << ": " << p.logical;
    for (unsigned s = 0; s < 4; ++s)
        for (u32 copy = 0; copy < 2; ++copy) {
            // Page 0 of each map copy: 2048 main bytes, then 128 spare bytes that begin with the
            // pattern.
            const Bytes page = Received(r, s, 2043 + copy);
            ASSERT_EQ(page.size(), 2176u);
            EXPECT_EQ(Bytes(page.begin() + 2048, page.begin() + 2056), kPattern) << s;
            EXPECT_EQ(Bytes(page.begin(), page.begin() + 8),
                      (Bytes{0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C}));
        }
    // Entries from byte 32, block 2047 first: socket 0's replacement of FlashFX block 10
    // at entry 2, socket 1's bad reserve block at entry 0.
    const Bytes s0 = Received(r, 0, 2043), s1 = Received(r, 1, 2043);
    // Entries are four bytes wide, so entry 2 starts at 32 + 2 * 4 = 40. Its low byte is the
    // replaced block in the volume's numbering, 1810 - 1800 = 10.
    EXPECT_EQ(Bytes(s0.begin() + 40, s0.begin() + 44), (Bytes{0x0A, 0x00, 0x00, 0x80}));
    EXPECT_EQ(Bytes(s1.begin() + 32, s1.begin() + 36), (Bytes{0xFE, 0xFF, 0xFF, 0x7F}));
    // Pages 1-63 of the map blocks are the image's.
    EXPECT_EQ(Received(r, 3, 2043, 1), Bytes(2176, 0xFF));
}

// Each sub-scheme lists only the bad blocks of its own area, the FlashFX one counting from its
// start: device block 1805 is its block 1805 - 1800 = 5. The composite is asked with device
// numbers throughout.
TEST(QmpFlashFx4Scheme, BadBlocksGoToThePartThatOwnsThem) {
    SchemeSetup s = Fx4Setup();
    Narrow(s, {});
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(Devices({{}, {1730, 1805}})));
    BadBlockMgr* qmp = Composite(h)->m_pQMPScheme;
    BadBlockMgr* fx = Composite(h)->m_pFXScheme;
    EXPECT_TRUE(fx->IsListedBad(1, 5));
    EXPECT_EQ(fx->ListedBadBlocks(1), 1u);
    EXPECT_TRUE(qmp->IsListedBad(1, 1730));
    EXPECT_FALSE(qmp->IsListedBad(1, 1805));
    EXPECT_EQ(qmp->ListedBadBlocks(1), 1u);
    EXPECT_TRUE(Composite(h)->IsListedBad(1, 1805));

    u32 phys[4];
    // 2048 is the first number past the device's blocks 0 to 2047.
    EXPECT_THROW(h.Scheme()->BlockNumTranslate(2048, phys), sim::HostException);
    EXPECT_EQ(h.host().Exceptions().back().code, 553u);
    EXPECT_EQ(h.host().Exceptions().back().message, "BlockNumTranslate() blk over range!");
    // Each pair is just one step out of range: block 2045 follows the last image block, and page
    // 64 follows the last page, 63. Unlike the translation, this refusal carries no message.
    for (const auto& [blk, page] : {std::pair<u32, u32>{2045, 0}, {1701, 64}}) {
        BadBlockMgr::DATA_MODE_E mode;
        u8* data[4] = {};
        ImagePageInfo window{};
        EXPECT_THROW(h.Scheme()->PageDataGet(blk, page, mode, data, window), sim::HostException);
        EXPECT_EQ(h.host().Exceptions().back().code, 40u);
        EXPECT_FALSE(h.host().Exceptions().back().hasMessage);
    }
    const SchemeRunResult& r = h.Finish();
    // The composite's line, the sub-schemes' in the order built, the base's last.
    auto it = r.debugLines.begin();
    // Each search starts at the previous hit, so other lines may come between but the order must
    // hold.
    for (const char* line : {"BBMgr_QualcommMPF_21_FX4: dtor", "BBMgr_QualcommMPF_21: dtor",
                             "BBMgrDatalight_v41 Destruct()", "BadBlockMgr: dtor"}) {
        it = std::find(it, r.debugLines.end(), line);
        ASSERT_NE(it, r.debugLines.end()) << line << " in order";
    }
    // The search above can already be satisfied by a sub-scheme's own base destructor, so the very
    // last line is checked separately.
    EXPECT_EQ(r.debugLines.back(), "BadBlockMgr: dtor");
}

TEST(QmpFlashFx4Scheme, SocketCases) {
    {
        SCOPED_TRACE("a bad first FlashFX block fails its socket");
        SchemeSetup s = Fx4Setup();
        Narrow(s, {});
        // Device block 1800 is the volume's block 0, and socket index 0 is reported as Skt4.
        const SchemeRunResult r = RunToProgram(s, Devices({{1800}}));
        EXPECT_THAT(r.eventLog, Contains("Block 0 is bad on Skt4"));
        ASSERT_EQ(r.misCompares.size(), 1u);
    }
    {
        SCOPED_TRACE("no map pair: the map blocks unmapped on that socket, nothing in the partitions");
        SchemeSetup s = Fx4Setup();
        s.expectNoFindings = false;
        Narrow(s, {});
        // With 2044 and 2046 bad, the good blocks 2045 and 2047 have no good neighbour to form a
        // pair with. The report counts sockets from one, so index 2 is DUT3.
        const SchemeRunResult r = RunToProgram(s, Devices({{}, {}, {2044, 2046}}));
        EXPECT_THAT(r.eventLog, Contains("No map block pair in the reserved area on DUT3 \n"));
        EXPECT_EQ(r.sockets[2].placement[2043], kUnmapped);
        EXPECT_EQ(r.sockets[2].placement[2044], kUnmapped);
        EXPECT_EQ(r.sockets[0].placement[2043], 2046u);
        // An all-ones "unmapped" answer with the volume's start added would wrap round: 0xFFFFFFFF
        // + 1800 gives 1799, a block below the volume. No page may land there.
        for (unsigned k = 0; k < 4; ++k)
            for (const bbtest::SchemePage& p : r.sockets[k].pages)
                EXPECT_NE(p.physBlk, 1799u) << k << ": " << p.logBlk;
    }
    {
        SCOPED_TRACE("the FlashFX scheme's own map numbers in a partition's padding stay deselected");
        // The volume starts at 1500, so its map blocks 2036 and 2037 are 536 and 537 in its own
        // numbering. As device numbers those fall in partition 0, whose data end at 519 and whose
        // padding runs to 599. A selection made in the volume's numbering and not put back would
        // program that padding.
        Values v = {{"QMP Max Partitions", 2},      {"QMP Data Offset", 0},
                    {"QMP Partition 0 Start", 500}, {"QMP Partition 0 End", 599},
                    {"QMP Partition 0 Length", 20}, {"QMP Partition 1 Start", 1500},
                    {"QMP Partition 1 End", 2047},  {"QMP Partition 1 Length", 100}};
        const SchemeRunResult r = RunToProgram(Fx4Setup(v), {});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_FALSE(r.programSelection[536]);
        EXPECT_FALSE(r.programSelection[537]);
        EXPECT_TRUE(r.programSelection[519]);
        EXPECT_TRUE(r.programSelection[2036]);
        EXPECT_TRUE(r.programSelection[2037]);
        for (unsigned k = 0; k < 4; ++k)
            for (u32 l : {536u, 537u})
                EXPECT_EQ(r.sockets[k].Page(l, 0), nullptr) << l;
    }
}

// One change to the three-part table: the values in change are written first, then the names in
// remove are erased.
struct Refusal {
    const char* name;
    Values change;
    std::vector<std::string> remove;
    std::string file, message;
    u32 mainWords = 2048;
};

TEST(QmpFlashFx4Scheme, RefusedSettings) {
    const std::string qmp = "..\\BBMgr_QualcommMPF_21";
    // Some limits in numbers: the volume's data start at image block 1801, so a length of 243 ends
    // at 1801 + 243 - 1 = 2043, the first map block. A start of 1950 leaves only 98 blocks, and
    // there the refusal comes from the FlashFX scheme's base source. A partition 1 at 1950 lies
    // above the volume's start at 1800, which breaks the rule that the volume is the last part.
    const Refusal cases[] = {
        {"4096-byte pages", {}, {}, kFile, "Only 2048 page devices supportted by this BBM now", 4096},
        {"no partition count", {}, {"QMP Max Partitions"}, kFile, "Missing parameter: QMP Max Partitions"},
        {"no FlashFX start",
         {},
         {"QMP Partition 2 Start"},
         kFile,
         "Missing parameter: QMP Partition 2 Start"},
        {"no offset", {}, {"QMP Data Offset"}, kFile, "Missing parameter: QMP Data Offset"},
        {"no partitions",
         {{"QMP Max Partitions", 0}},
         {},
         kFile,
         "Image Error: Number of Partitions set to 0."},
        {"FlashFX start unused",
         {{"QMP Partition 2 Start", 0xFFFFFFFF}},
         {},
         kFile,
         "Invalid setting for \"QMP Partition 2 Start\""},
        {"FlashFX start beyond the device",
         {{"QMP Partition 2 Start", 2048}},
         {},
         kFile,
         "Invalid setting for \"QMP Partition 2 Start\""},
        {"a partition above the FlashFX area",
         {{"QMP Partition 1 Start", 1950},
          {"QMP Partition 1 End", 1999},
          {"QMP Partition 2 End", 1899},
          {"QMP Partition 2 Length", 90}},
         {},
         kFile,
         "Partitions overlap or are out of order."},
        {"FlashFX data reaching the map blocks",
         {{"QMP Partition 2 Length", 243}},
         {},
         kFile,
         "FlashFX data overlap the map blocks."},
        {"FlashFX area too small",
         {{"QMP Partition 2 Start", 1950}},
         {},
         "..\\BBMgr_Datalight_v3",
         "RBA area too small for the map blocks."},
        {"offset not whole blocks",
         {{"QMP Data Offset", 1000}},
         {},
         qmp,
         "This algorithm only supports data beginning at a block offset."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Values v = QmpThreeParts();
        for (const auto& [k, value] : c.change)
            v[k] = value;
        for (const std::string& k : c.remove)
            v.erase(k);
        SchemeGeometry g;
        g.mainWords = c.mainWords;
        SchemeSetup s = Fx4Setup(v, g);
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, c.file);
        EXPECT_EQ(r.error->message, c.message);
        // A refusal of the composite's parameters must come before either scheme line is logged.
        // Messages beginning with "Partitions" or "FlashFX" are left out, so nothing is claimed
        // about the log for them. "Image Error: Number of Partitions..." does not begin that way
        // and is still checked.
        if (c.file == kFile && c.message.rfind("Partitions", 0) != 0 && c.message.rfind("FlashFX", 0) != 0) {
            for (const char* line : {"Bad blocking scheme = Qualcomm Multiple Partition v2.1",
                                     "Bad blocking scheme = Datalight FlashFX Pro 4.1"}) {
                EXPECT_FALSE(bbtest::Has(r.eventLog, line)) << line;
            }
        }
    }
}

// The sub-schemes' factories answering no object: the composite's own refusals.
TEST(QmpFlashFx4Scheme, SubSchemeWithoutAnObject) {
    // One entry is replaced at a time, so each case meets the refusal for that sub-scheme alone.
    struct Case {
        u32 id;
        BadBlockMgr::BBQ_Ptr entry;
        const char* message;
    } cases[] = {{115, bbtest::NoObjectEntry<115>, "QualcommMPF V2.1 not contructed"},
                 {210, bbtest::NoObjectEntry<210>, "FX41 not contructed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeRunResult r;
        // The harness lives and dies inside the callback, while the replaced entry is in force;
        // the result is copied to r so that it outlasts the harness.
        bbtest::WithRegistryEntry(c.id, c.entry, [&] {
            SchemeHarness h(Fx4Setup());
            EXPECT_FALSE(h.Initialize());
            r = h.Finish();
        }); // the bench puts its copy of the table back
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->file, kFile);
        EXPECT_EQ(r.error->message, c.message);
    }
}

TEST(QmpFlashFx4Scheme, RefusedMemoryLeavesNothingBehind) {
    SchemeSetup s = Fx4Setup();
    Narrow(s, {});
    // The composite's own request (the selection it puts back), and the sub-schemes'.
    const Refusals own = InitializeRefusalsIn(s, kFile);
    // The count is exact, so a second host request by the composite fails here and has to be
    // accounted for. For the sub-scheme, one refusal of either kind is enough.
    EXPECT_EQ(own.host, 1);
    const Refusals qmp = InitializeRefusalsIn(s, "..\\BBMgr_QualcommMPF_21");
    EXPECT_GE(qmp.heap + qmp.host, 1);
}

} // namespace
