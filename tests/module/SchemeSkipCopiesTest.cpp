// The schemes that place the image as "Skip Bad Blocks" does, under names of their own:
// three that only register that scheme's factory again, four with classes of their own
// that call the shared skip walk with their own error site, one of them ("Magellan
// Navigation large blocks") judging bad blocks by a special mark in spare byte 5. On the
// scheme harness each must give scheme 1's result for the same devices; what differs is
// where a placement beyond the device is reported, the destructor lines and the mark.
#include "support/SchemeHarness.h"

#include "badblock/BBMgr_Skip.h"
#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/skip/BBMgr_Skip_Monahans_ECC.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bbtest::PatternImage;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Phys = std::array<u32, 4>;

struct Copy {
    u32 id;
    const char* name;
    const char* file;      // the registered file
    u16 rangeLine;         // where a placement beyond the device is reported ...
    const char* rangeFile; // ... and in which file
    std::vector<std::string> dtorLines;
};

void PrintTo(const Copy& c, std::ostream* os) {
    *os << c.id << " " << c.name;
}

const char kSkipFile[] = "..\\BBMgr_Skip";

const std::vector<Copy>& Copies() {
    static const std::vector<Copy> copies = {
        {23,
         "Thales Navigation Skip",
         "..\\BBMgr_Thales_Nav_Skip",
         250,
         "..\\BBMgr_Thales_Nav_Skip",
         {"BBMgr_Thales_Nav_Skip: dtor", "BadBlockMgr: dtor"}},
        {150,
         "Magellan Navigation large blocks",
         "..\\BBMgr_Magellan_Nav_Skip",
         291,
         "..\\BBMgr_Magellan_Nav_Skip",
         {"BBMgr_Magellan_Nav_Skip: dtor", "BadBlockMgr: dtor"}},
        {181,
         "Skip with Atmel BBM Largepage",
         "..\\BBMgr_Skip_Atmel_Largepage",
         209,
         kSkipFile,
         {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {192,
         "Skip With Monahans ECC",
         "..\\BBMgr_Skip_Monahans_ECC",
         239,
         "..\\BBMgr_Skip_Monahans_ECC",
         {"BBMgr_Skip_Monahans_ECC: dtor", "BadBlockMgr: dtor"}},
        {251,
         "Skip BCH24-EC",
         "..\\BBMgr_Skip_BCH24EC",
         209,
         kSkipFile,
         {"BBMgr_Skip_BCH24EC: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {278,
         "Skip With 3 ByteECC",
         "..\\BBMgr_Skip_With_3ByteECC",
         209,
         kSkipFile,
         {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {299,
         "Skip Bad Blocks with ECC",
         "..\\BBMgr_SkipWithECC",
         209,
         kSkipFile,
         {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    };
    return copies;
}

// A small device: 64 blocks of 4 pages of 64 + 8 bytes, at most 4 bad blocks a socket.
SchemeGeometry Small() {
    SchemeGeometry g;
    g.blocks = 64;
    g.pagesPerBlock = 4;
    g.mainWords = 64;
    g.spareWords = 8;
    g.maxBad = 4;
    return g;
}

constexpr u32 kMarkByte = 5; // the spare byte that carries Magellan's mark

// The image every case programs: its spare byte 5 stays erased in every page, as an image
// for a device marked there must leave it (the power-down re-scan reads it).
std::vector<u8> Image(const SchemeGeometry& g, u32 blocks) {
    std::vector<u8> image = PatternImage(g, blocks);
    for (std::size_t at = g.MainBytes() + kMarkByte; at < image.size(); at += g.PageBytes())
        image[at] = 0xFF;
    return image;
}

SchemeSetup CopySetup(u32 id, const SchemeGeometry& g = Small()) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = Image(g, 6);
    return s;
}

std::string SchemeLine(const char* name) {
    return std::string("Bad blocking scheme = ") + name;
}

// Everything the job shows of a scheme, scheme 1's name put in for its own.
void ExpectSameAsSkip(const SchemeRunResult& got, const SchemeRunResult& want, const char* name) {
    if (want.error) {
        ASSERT_TRUE(got.error);
        EXPECT_EQ(got.errorStep, want.errorStep);
        EXPECT_EQ(got.error->Describe(), want.error->Describe());
    } else {
        ASSERT_FALSE(got.error) << got.error->Describe();
    }
    EXPECT_EQ(got.progBlocks, want.progBlocks);
    EXPECT_EQ(got.readBlocks, want.readBlocks);
    EXPECT_EQ(got.badBlockMap, want.badBlockMap);
    EXPECT_EQ(got.badBlocksReadNotify, want.badBlocksReadNotify);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket index " << s);
        const bbtest::SchemeSocket& a = got.sockets[s];
        const bbtest::SchemeSocket& b = want.sockets[s];
        EXPECT_EQ(a.active, b.active);
        EXPECT_EQ(a.listed, b.listed);
        EXPECT_EQ(a.found, b.found);
        EXPECT_EQ(a.placement, b.placement);
        EXPECT_EQ(a.erased, b.erased);
        EXPECT_EQ(a.readBack, b.readBack);
        ASSERT_EQ(a.pages.size(), b.pages.size());
        for (std::size_t k = 0; k < a.pages.size(); ++k) {
            EXPECT_EQ(a.pages[k].logBlk, b.pages[k].logBlk);
            EXPECT_EQ(a.pages[k].physBlk, b.pages[k].physBlk);
            EXPECT_EQ(a.pages[k].page, b.pages[k].page);
            EXPECT_EQ(a.pages[k].words, b.pages[k].words);
            EXPECT_EQ(a.pages[k].main, b.pages[k].main);
            EXPECT_EQ(a.pages[k].spare, b.pages[k].spare);
        }
    }
    ASSERT_EQ(got.misCompares.size(), want.misCompares.size());
    for (std::size_t k = 0; k < got.misCompares.size(); ++k) {
        EXPECT_EQ(got.misCompares[k].op, want.misCompares[k].op);
        EXPECT_EQ(got.misCompares[k].socketMask, want.misCompares[k].socketMask);
        EXPECT_EQ(got.misCompares[k].address, want.misCompares[k].address);
        EXPECT_EQ(got.misCompares[k].value, want.misCompares[k].value);
    }
    std::vector<std::string> log = got.eventLog;
    const auto line = std::find(log.begin(), log.end(), SchemeLine(name));
    ASSERT_NE(line, log.end()) << "no line naming the scheme";
    *line = SchemeLine("Skip Bad Blocks");
    EXPECT_THAT(log, ElementsAreArray(want.eventLog));
}

// ---- The family against scheme 1 ----

struct DevicesCase {
    const char* name;
    std::array<std::vector<u32>, 4> bad;
    u32 maxAllowed = 0; // "BB: max allowed"; 0 = the geometry's limit
};

void PrintTo(const DevicesCase& c, std::ostream* os) {
    *os << c.name;
}

class SkipCopiesTest : public ::testing::TestWithParam<DevicesCase> {};

TEST_P(SkipCopiesTest, EachCopyGivesTheResultOfSkipBadBlocks) {
    const DevicesCase& c = GetParam();
    SchemeDevices devices;
    devices.badBlocks = c.bad;
    auto run = [&](u32 id) {
        SchemeSetup setup = CopySetup(id);
        if (c.maxAllowed)
            setup.values["BB: max allowed"] = c.maxAllowed;
        return SchemeHarness::Run(setup, devices);
    };
    const SchemeRunResult skip = run(1);
    for (const Copy& copy : Copies()) {
        SCOPED_TRACE(copy.name);
        ExpectSameAsSkip(run(copy.id), skip, copy.name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SkipCopiesTest,
    ::testing::Values(DevicesCase{"EverySocketItsOwn", {std::vector<u32>{3, 5}, {1, 2, 10}, {}, {4, 63}}},
                      DevicesCase{"FullListUpToTheReserve", {std::vector<u32>{}, {56, 57, 58, 59}, {59}, {}}},
                      // Too many bad blocks on one socket, block 0 bad on another: both refused by the
                      // acceptance check, the others programmed.
                      DevicesCase{"SocketsRefused", {std::vector<u32>{1, 2, 3, 4, 5}, {}, {0}, {7}}},
                      // The host's limit below the device size replaces the engine's.
                      DevicesCase{"HostLimit", {std::vector<u32>{2}, {2, 3}, {}, {}}, 1}),
    [](const ::testing::TestParamInfo<DevicesCase>& info) { return std::string(info.param.name); });

// Socket index 0 with bad blocks 3 and 5: logical 3 on block 4, logical 4 on block 6;
// the other sockets, without bad blocks, keep every block where it is.
TEST(SkipCopiesPlacementTest, LogicalBlocksStepOverTheSocketsOwnBadBlocks) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 5};
    for (u32 id : {23u, 150u, 181u, 192u, 251u, 278u, 299u}) {
        SCOPED_TRACE(id);
        const SchemeRunResult r = SchemeHarness::Run(CopySetup(id), devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.progBlocks, 60u);
        for (const auto& [logical, phys] : std::map<u32, Phys>{
                 {2, {2, 2, 2, 2}}, {3, {4, 3, 3, 3}}, {4, {6, 4, 4, 4}}, {59, {61, 59, 59, 59}}})
            for (unsigned s = 0; s < 4; ++s)
                EXPECT_EQ(r.sockets[s].placement.at(logical), phys[s]) << "logical " << logical;
    }
}

// ---- Placements beyond the device ----

// What a translation reports, if anything.
std::optional<sim::ExceptionRecord> TranslateReport(BadBlockMgr& scheme, u32 logBlk) {
    u32 phys[4] = {};
    try {
        scheme.BlockNumTranslate(logBlk, phys);
    } catch (const sim::HostException& e) {
        return e.Record();
    }
    return std::nullopt;
}

class SkipCopiesRangeTest : public ::testing::TestWithParam<Copy> {};

// Logical block 63 lands on block 64 of a socket with one bad block: error 40 with no
// message, at the class's own line and file; and with no socket in the run at all,
// logical block 64 is still refused: the check covers every socket index.
TEST_P(SkipCopiesRangeTest, ATranslationBeyondTheDeviceIsError40AtTheClassesSite) {
    const Copy& c = GetParam();
    struct Run {
        u8 present;
        u32 bad; // on socket index 2
        u32 logical;
    };
    for (const Run run : {Run{0x0F, 60, 62}, Run{0x0F, 60, 63}, Run{0x00, 60, 64}}) {
        SCOPED_TRACE(testing::Message() << "present 0x" << std::hex << unsigned(run.present) << std::dec
                                        << ", logical " << run.logical);
        SchemeHarness h(CopySetup(c.id));
        SchemeDevices devices;
        devices.present = run.present;
        devices.badBlocks[2] = {run.bad};
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(devices));
        const std::optional<sim::ExceptionRecord> report = TranslateReport(*h.Scheme(), run.logical);
        if (run.logical == 62) {
            EXPECT_FALSE(report) << report->Describe();
            continue;
        }
        ASSERT_TRUE(report);
        EXPECT_EQ(report->code, 40u);
        EXPECT_EQ(report->line, c.rangeLine);
        EXPECT_EQ(report->file, c.rangeFile);
        EXPECT_FALSE(report->hasMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SkipCopiesRangeTest, ::testing::ValuesIn(Copies()),
                         [](const ::testing::TestParamInfo<Copy>& info) {
                             return "Id" + std::to_string(info.param.id);
                         });

// The Monahans class keeps the start-block form of "Skip Bad Blocks" for itself: the same
// placements from any start block. (One harness at a time: the bench is process-wide.)
TEST(SkipCopiesStartBlockTest, MonahansSkipsFromAStartBlockAsSkipBadBlocksDoes) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 12};
    devices.badBlocks[1] = {10, 11};
    const std::vector<u32> logical = {3, 10, 11, 12};
    auto placements = [&](u32 id, auto translate) {
        std::vector<Phys> out;
        SchemeHarness h(CopySetup(id));
        EXPECT_TRUE(h.Initialize());
        EXPECT_TRUE(h.PowerUp(devices));
        for (u32 l : logical) {
            Phys p = {};
            translate(*h.Scheme(), l, p.data());
            out.push_back(p);
        }
        return out;
    };
    const std::vector<Phys> monahans = placements(192, [](BadBlockMgr& s, u32 l, u32* p) {
        dynamic_cast<BBMgr_Skip_Monahans_ECC&>(s).BlockNumTranslate(l, p, 10);
    });
    const std::vector<Phys> skip = placements(
        1, [](BadBlockMgr& s, u32 l, u32* p) { dynamic_cast<BBMgr_Skip&>(s).BlockNumTranslate(l, p, 10); });
    EXPECT_EQ(monahans,
              (std::vector<Phys>{{3, 3, 3, 3}, {10, 12, 10, 10}, {11, 13, 11, 11}, {13, 14, 12, 12}}));
    EXPECT_EQ(monahans, skip);
}

// ---- Magellan's mark ----

// A page whose spare bytes are all erased but the ones given.
std::vector<u8> MarkPage(const SchemeGeometry& g, std::map<u32, u8> spare) {
    std::vector<u8> page(g.PageBytes(), 0xFF);
    for (const auto& [k, v] : spare)
        page[g.MainBytes() + k] = v;
    return page;
}

// Spare byte 5 of the mark pages (pages 0 and 1) alone decides: a factory mark in byte 0
// is not one, any bit cleared in byte 5 of either page is; byte 5 of a later page is
// not looked at.
TEST(MagellanMarkTest, SpareByteFiveAloneDecidesABlocksState) {
    const SchemeGeometry g = Small();
    SchemeDevices devices;
    const auto at = [&](unsigned s, u32 blk, u32 page, std::map<u32, u8> spare) {
        devices.pages[s][{blk, page}] = MarkPage(g, std::move(spare));
    };
    at(0, 7, 0, {{0, 0x00}});
    at(0, 7, 1, {{0, 0x00}});
    at(0, 9, 0, {{kMarkByte, 0x00}});
    at(1, 9, 1, {{kMarkByte, 0x7F}});
    at(2, 11, 2, {{kMarkByte, 0x00}});
    at(3, 13, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 0}});
    at(3, 20, 0, {{kMarkByte, 0x00}});
    at(3, 20, 1, {{kMarkByte, 0x00}});

    const SchemeRunResult r = SchemeHarness::Run(CopySetup(150), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const std::vector<std::vector<u32>> bad = {{9}, {9}, {}, {20}};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(r.sockets[s].badBlocks, bad[s]);
        EXPECT_EQ(r.sockets[s].listed, bad[s]);
        EXPECT_THAT(r.sockets[s].writesToBadBlocks, IsEmpty());
    }
    EXPECT_EQ(r.sockets[0].placement[7], 7u);
    EXPECT_EQ(r.sockets[0].placement[9], 10u);
    EXPECT_EQ(r.sockets[2].placement[9], 9u);
    // The power-down re-scan finds the same marks: the bad blocks kept theirs, the image
    // leaves byte 5 erased.
    EXPECT_THAT(r.misCompares, IsEmpty());

    // "Skip Bad Blocks" reads the engine's own mark position: these devices have no bad block.
    const SchemeRunResult skip = SchemeHarness::Run(CopySetup(1), devices);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_THAT(skip.sockets[s].listed, IsEmpty());
}

TEST(MagellanMarkTest, ASixteenBitDeviceIsRefused) {
    SchemeGeometry g = Small();
    g.widthBits = 16;
    SchemeHarness h(CopySetup(150, g));
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish(); // and nothing of the descriptor is left behind
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_Magellan_Nav_Skip");
    EXPECT_EQ(r.error->message, "device data width specified niether 16 nor 8!?");
}

// The descriptor's 128 bytes refused by the host: the scheme stops with 553 and never
// claims a special mark it does not have.
TEST(MagellanMarkTest, ARefusedDescriptorIsError553) {
    // Which host request is the descriptor's: the 128-byte block a first Initialize takes.
    u64 descriptorCall = 0;
    {
        SchemeHarness h(CopySetup(150));
        ASSERT_TRUE(h.Initialize());
        for (const sim::MemoryAccount::Block& b : h.host().LiveAllocations())
            if (static_cast<const void*>(h.Scheme()->GetSpecialBBmark()) == b.address)
                descriptorCall = b.callNo;
    }
    ASSERT_NE(descriptorCall, 0u);

    SchemeSetup setup = CopySetup(150);
    setup.configureHost = [descriptorCall](sim::Host& host) { host.Memory().FailMallocCall(descriptorCall); };
    SchemeHarness h(setup);
    EXPECT_FALSE(h.Initialize());
    ASSERT_TRUE(h.Result().error);
    EXPECT_EQ(h.Result().error->code, 553u);
    EXPECT_EQ(h.Result().error->file, "..\\BBMgr_Magellan_Nav_Skip");
    EXPECT_EQ(h.Result().error->message, "Malloc is not successful.");
    ASSERT_NE(h.Scheme(), nullptr);
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), nullptr);
}

// A second Initialize keeps the descriptor it built first and takes no more host memory
// for it; the marks are read as before.
TEST(MagellanMarkTest, ASecondInitializeKeepsTheDescriptor) {
    SchemeHarness h(CopySetup(150));
    ASSERT_TRUE(h.Initialize());
    const u16* first = h.Scheme()->GetSpecialBBmark();
    ASSERT_NE(first, nullptr);
    const std::size_t live = h.host().LiveAllocations().size();
    h.Scheme()->Initialize();
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), first);
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
    EXPECT_EQ(h.host().LiveAllocations().size(), live);

    SchemeDevices devices;
    devices.pages[1][{6, 0}] = MarkPage(Small(), {{kMarkByte, 0x00}});
    ASSERT_TRUE(h.PowerUp(devices));
    EXPECT_EQ(h.Result().sockets[1].listed, std::vector<u32>{6});
    ASSERT_TRUE(h.PowerDown());
    EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
}

// ---- Destruction and registration ----

class SkipCopiesEntryTest : public ::testing::TestWithParam<Copy> {};

// The destructor lines, the class's own first, then its bases' in order.
TEST_P(SkipCopiesEntryTest, DestructorLinesInOrder) {
    const Copy& c = GetParam();
    SchemeHarness h(CopySetup(c.id));
    ASSERT_TRUE(h.Initialize());
    ose::debug_clear();
    const SchemeRunResult& r = h.Finish();
    std::vector<std::string> dtors;
    for (const std::string& line : r.debugLines)
        if (line.size() > 6 && line.compare(line.size() - 6, 6, ": dtor") == 0)
            dtors.push_back(line);
    EXPECT_EQ(dtors, c.dtorLines);
}

TEST_P(SkipCopiesEntryTest, RegisteredUnderItsIdNameAndFile) {
    const Copy& c = GetParam();
    BadBlockMgr::GetAllBBSchemes();
    BadBlockMgr::BBQ_Ptr entry = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &entry));
    void* out = nullptr;
    ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_NAME, &out));
    EXPECT_STREQ(static_cast<const char*>(out), c.name);
    ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(static_cast<const char*>(out), c.file);
    // The event log names the registered display name.
    const SchemeRunResult r = SchemeHarness::Run(CopySetup(c.id), SchemeDevices{});
    EXPECT_THAT(r.eventLog, ::testing::Contains(SchemeLine(c.name)));
}

INSTANTIATE_TEST_SUITE_P(Schemes, SkipCopiesEntryTest, ::testing::ValuesIn(Copies()),
                         [](const ::testing::TestParamInfo<Copy>& info) {
                             return "Id" + std::to_string(info.param.id);
                         });

// The module's list: "None" and "Skip Bad Blocks" first, then ascending unique ids.
TEST(SchemeListOrderTest, AscendingUniqueIdsAfterTheTwoBasicSchemes) {
    BadBlockMgr::GetAllBBSchemes();
    std::vector<std::uintptr_t> ids;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        void* out = nullptr;
        ASSERT_TRUE(BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &out));
        ids.push_back(reinterpret_cast<std::uintptr_t>(out));
    }
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 1u);
    for (std::size_t k = 2; k < ids.size(); ++k)
        EXPECT_LT(ids[k - 1], ids[k]) << "entry " << k;
    for (const Copy& c : Copies())
        EXPECT_NE(std::find(ids.begin(), ids.end(), c.id), ids.end()) << c.id;
}

} // namespace
