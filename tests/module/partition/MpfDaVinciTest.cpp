// The DaVinci boot layout on the MPF partitions: partitions 1 and 2 block for block, the
// later ones skipped, the boot area's pages withheld from a socket where their block is
// bad, and the boot signature of image block 1.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::kUnused;
using parttest::Part;
using parttest::PartSetup;
using parttest::Placement;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr u32 kDaVinci = 284;

// Bytes 1-4 of page 0 of image block 1.
void SetSignature(SchemeSetup& s, std::vector<u8> bytes) {
    const std::size_t at = std::size_t(s.geometry.BlockBytes()) + 1;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        s.image[at + i] = bytes[i];
}

std::vector<std::string> LinesStarting(const SchemeRunResult& r, const std::string& head) {
    std::vector<std::string> out;
    for (const std::string& l : r.eventLog)
        if (l.rfind(head, 0) == 0)
            out.push_back(l);
    return out;
}

bool Received(const SchemeRunResult& r, unsigned s, u32 logBlk, u32 page = 0) {
    return r.sockets[s].Page(logBlk, page) != nullptr;
}

TEST(MpfDaVinciTest, BootSignatureOfImageBlockOne) {
    struct Case {
        const char* name;
        std::vector<u8> bytes; // 1-4
        u32 kernelBlock;       // 0: absent (50)
        const char* line;      // the refusal's line, or null when programmed
    };
    const Case cases[] = {
        {"signed", {0xED, 0xAC, 0xA1, 0x55}, 0, nullptr},
        {"zero-third", {0xED, 0xAC, 0x00, 0x55}, 0, nullptr},
        {"zero-second", {0xED, 0x00, 0x00, 0x55}, 0, nullptr},
        {"erased", {0xFF, 0xFF, 0xFF, 0xFF}, 0, "Image does not have proper Signature- FF FF FF FF!"},
        {"last-differs", {0xED, 0xAC, 0xA2, 0x07}, 0, "Image does not have proper Signature- ED AC A2  7!"},
        {"boot-area-empty", {0xFF, 0xFF, 0xFF, 0xFF}, 1, nullptr},
        {"block-1-in-area",
         {0xFF, 0xFF, 0xFF, 0xFF},
         2,
         "Image does not have proper Signature- FF FF FF FF!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 19, 8}});
        if (c.kernelBlock)
            setup.values["Kernel Block #"] = c.kernelBlock;
        SetSignature(setup, c.bytes);
        const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
        const std::vector<std::string> lines = LinesStarting(r, "Image does not have proper Signature-");
        if (!c.line) {
            ASSERT_FALSE(r.error) << r.error->Describe();
            EXPECT_THAT(lines, IsEmpty());
            EXPECT_EQ(r.sockets[0].Received(1, 0), bbtest::ImagePage(setup.image, setup.geometry, 1, 0));
            continue;
        }
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Program");
        EXPECT_EQ(r.error->code, 552u);
        EXPECT_EQ(r.error->message, "Signature missing in image.");
        EXPECT_EQ(r.error->file, "..\\BBMgr_MPF_DaVinci");
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        // Block 0 went out before the refusal, block 1 never did.
        EXPECT_TRUE(Received(r, 0, 0));
        EXPECT_FALSE(Received(r, 0, 1));
    }
}

// The blank check asks for page 0 of each block through a window of erased bytes of its
// own: block 1 of a well-signed image must not be refused there, and the sockets whose
// block is bad still come back without a pointer.
TEST(MpfDaVinciTest, BlankCheckProbeIsNotSignatureChecked) {
    SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 19, 8}});
    SetSignature(setup, {0xED, 0xAC, 0xA1});
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    SchemeDevices devices;
    devices.badBlocks[2] = {1};
    ASSERT_TRUE(h.PowerUp(devices));

    const SchemeGeometry& g = setup.geometry;
    std::vector<u8> probe(2 * g.PageBytes(), 0xFF);
    ImagePageInfo window{};
    window.beg_data_p = probe.data();
    window.end_data_p = probe.data() + probe.size() - 1;
    window.beg_addr = u32(g.BlockBytes());
    window.beg_sector = 1;
    window.num_sectors = 1;
    window.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    h.Scheme()->PageDataGet(1, 0, mode, data, window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(data[0], probe.data());
    EXPECT_EQ(data[1], probe.data());
    EXPECT_EQ(data[2], nullptr);
    EXPECT_EQ(data[3], probe.data());

    ASSERT_TRUE(h.Program());
    const SchemeRunResult& r = h.Finish();
    EXPECT_THAT(LinesStarting(r, "Image does not have proper Signature-"), IsEmpty());
    EXPECT_FALSE(Received(r, 2, 1));
    EXPECT_TRUE(Received(r, 1, 1));
}

TEST(MpfDaVinciTest, SchemeAnswersAndBuildLine) {
    struct Case {
        const char* name;
        std::map<std::string, u32> values;
        const char* lineEnd;
    };
    const Case cases[] = {
        {"defaults", {}, "    Bbt-P?:50 dbg:1"},
        {"set", {{"Kernel Block #", 12}, {"Debug Messages in Eventlog", 3}}, "    Bbt-P?:12 dbg:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 8}, {10, 19, 8}, {20, 29, 4}});
        for (const auto& [name, value] : c.values)
            setup.values[name] = value;
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize());
        BadBlockMgr* scheme = h.Scheme();
        EXPECT_EQ(scheme->BBMDisturbBlankCheck(), 1);
        EXPECT_EQ(scheme->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(scheme->BB_TableGetNumPages(), 0);
        int blk = 7, page = 7;
        EXPECT_EQ(scheme->BB_TableQueryPage(0, blk, page), 0);
        EXPECT_EQ(scheme->GetNumBlocksPreProg(), 0);
        EXPECT_EQ(scheme->QueryExpOnChipECCState(30), 0);
        EXPECT_EQ(scheme->HasSpecialBBmark(), 1);
        const SchemeRunResult& r = h.Finish();
        // Every used partition's Length blocks from its Start, nothing kept for a table.
        EXPECT_EQ(parttest::Ranges(r.programSelection), "0-7, 10-17, 20-23");
        const std::vector<std::string> lines = LinesStarting(r, "BBMgr_MPF_DaVinci was built on ");
        ASSERT_EQ(lines.size(), 1u);
        const std::string end = c.lineEnd;
        ASSERT_GE(lines[0].size(), end.size());
        EXPECT_EQ(lines[0].substr(lines[0].size() - end.size()), end) << lines[0];
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        std::vector<std::string> dtors;
        for (const std::string& l : r.debugLines)
            if (l.find(": dtor") != std::string::npos)
                dtors.push_back(l);
        EXPECT_EQ(dtors, (std::vector<std::string>{"BBMgr_MPF_DaVinci: dtor", "BBMgr_Qualcomm: dtor",
                                                   "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
    }
}

// Partitions 1 and 2 keep every block on itself; a bad one's data is left out on its
// socket only, and the partition is short only when none of its blocks is good. From
// partition 3 on bad blocks are skipped.
TEST(MpfDaVinciTest, InPlaceThenSkippedPartitions) {
    SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 13, 3}, {14, 23, 6}});
    setup.values["Debug Messages in Eventlog"] = 2;
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 7, 14, 15};
    devices.badBlocks[1] = {10, 11, 12, 13};
    devices.badBlocks[2] = {14, 15, 16, 17, 18};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();

    EXPECT_EQ(Placement(r, 0, 0, 13), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(Placement(r, 0, 14, 19), (std::vector<u32>{16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(Placement(r, 1, 10, 13), (std::vector<u32>{10, 11, 12, 13}));
    for (u32 page = 0; page < setup.geometry.pagesPerBlock; ++page) {
        EXPECT_FALSE(Received(r, 0, 3, page)) << page;
        EXPECT_FALSE(Received(r, 0, 7, page)) << page;
        EXPECT_TRUE(Received(r, 3, 7, page)) << page;
    }
    EXPECT_THAT(r.sockets[0].writesToBadBlocks, IsEmpty());

    // Socket index 1 has every block of partition 2 bad; socket index 2 has five bad
    // blocks in partition 3, which spares only four.
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x2);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].value, 1);
    EXPECT_EQ(r.misCompares[1].socketMask, 0x4);
    EXPECT_THAT(r.eventLog, Contains("Not enough good blocks in partition 1 on DUT3 \n"));
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 2 on DUT2 \n"));
    EXPECT_THAT(r.eventLog, Not(Contains(HasSubstr("partition 0 on DUT4"))));

    EXPECT_EQ(LinesStarting(r, "BB found & ignored for Skt: 4"),
              (std::vector<std::string>{
                  "BB found & ignored for Skt: 4 P: 0 i:1 LogB:    3 Map2:    3 EndP:    9",
                  "BB found & ignored for Skt: 4 P: 0 i:2 LogB:    7 Map2:    7 EndP:    9"}));
    // Debug level 2: a block left on itself is "Not used", a skipped one names its block.
    EXPECT_EQ(LinesStarting(r, "SKT:4, Blocks mapped"),
              (std::vector<std::string>{"SKT:4, Blocks mapped 3 --> Not used",
                                        "SKT:4, Blocks mapped 7 --> Not used",
                                        "SKT:4, Blocks mapped 14 --> 16", "SKT:4, Blocks mapped 15 --> 17"}));
    EXPECT_EQ(LinesStarting(r, "Device bad block igored DUT 4"),
              (std::vector<std::string>{"Device bad block igored DUT 4 block#: 3",
                                        "Device bad block igored DUT 4 block#: 7"}));
}

// Debug level 1: no "ignored" lines and no "Not used" lines; the skipped blocks' lines
// stay. Level 0 drops the withheld-block lines as well.
TEST(MpfDaVinciTest, DebugLevelsChooseTheLines) {
    for (const u32 level : {0u, 1u}) {
        SCOPED_TRACE(level);
        SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 19, 8}, {20, 29, 8}});
        setup.values["Debug Messages in Eventlog"] = level;
        SchemeDevices devices;
        devices.badBlocks[0] = {3, 20};
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(LinesStarting(r, "BB found & ignored"), IsEmpty());
        EXPECT_EQ(LinesStarting(r, "SKT:4, Blocks mapped"),
                  std::vector<std::string>{"SKT:4, Blocks mapped 20 --> 21"});
        EXPECT_EQ(LinesStarting(r, "Device bad block igored").size(), level ? 1u : 0u);
        EXPECT_FALSE(Received(r, 0, 3));
    }
}

// The page of a boot-area block is withheld where the block it lands on is bad, not
// where its number is: in a skipping partition logical 21 lands on 22 when 21 is bad,
// and is written there.
TEST(MpfDaVinciTest, BootAreaWithholdsByTheTranslatedBlock) {
    SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 19, 8}, {20, 29, 8}}, parttest::Small(), 28);
    SchemeDevices devices;
    devices.badBlocks[0] = {21};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Placement(r, 0, 20, 22), (std::vector<u32>{20, 22, 23}));
    const bbtest::SchemePage* page = r.sockets[0].Page(21, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->physBlk, 22u);
    EXPECT_EQ(page->Whole(), bbtest::ImagePage(setup.image, setup.geometry, 21, 0));
    EXPECT_EQ(parttest::ProgrammedBlocks(r, 0),
              (std::vector<u32>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 14, 15, 16, 17, 20, 22, 23, 24, 25, 26, 27, 28}));
    EXPECT_THAT(LinesStarting(r, "Device bad block igored"), IsEmpty());
}

// At and above "Kernel Block #" nothing is withheld: a bad block of partition 1 there is
// programmed on its own socket, as the layout has it.
TEST(MpfDaVinciTest, BadInPlaceBlocksAboveTheKernelBlockAreProgrammed) {
    SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 19, 8}});
    setup.values["Kernel Block #"] = 5;
    setup.expectNoFindings = false; // the writes to a bad block are the point
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 7};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_FALSE(Received(r, 0, 3));
    EXPECT_TRUE(Received(r, 0, 7));
    EXPECT_EQ(r.sockets[0].writesToBadBlocks, std::vector<u32>{7});
}

// The table style with no table pages: "bad block detection" 1 finds no table and fails
// every socket; 2 falls back to the marks and maps by them.
TEST(MpfDaVinciTest, DetectionWithoutTablePages) {
    for (const u32 detection : {1u, 2u}) {
        SCOPED_TRACE(detection);
        SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 19, 8}, {20, 29, 8}});
        setup.values["bad block detection"] = detection;
        SchemeDevices devices;
        devices.badBlocks[0] = {20};
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize());
        const bool up = h.PowerUp(devices);
        const SchemeRunResult& r = h.Result();
        EXPECT_EQ(r.style, BadBlockMgr::BBMARK_TABLE);
        if (detection == 1) {
            EXPECT_FALSE(up);
            EXPECT_THAT(r.eventLog, Contains("BB mark style As error met\n"));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::BBCHECK);
            EXPECT_EQ(r.misCompares[0].socketMask, 0xF);
            continue;
        }
        ASSERT_TRUE(up);
        ASSERT_TRUE(h.Translate());
        EXPECT_THAT(h.Result().eventLog, Contains("Use BBMARK_DEFAULT BB mark style As error met\n"));
        EXPECT_EQ(Placement(h.Result(), 0, 20, 21), (std::vector<u32>{21, 22}));
        EXPECT_THAT(h.Result().misCompares, IsEmpty());
    }
}

TEST(MpfDaVinciTest, PartitionTableRefusals) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        const char* message;
    };
    const Case cases[] = {
        {"after-unused", {{kUnused, kUnused, 0}, {10, 19, 8}}, "Partition overlap."},
        {"too-long", {{0, 9, 11}}, "Partition length exceeds partition size."},
        {"backwards", {{9, 0, 1}}, "Partition Start address exceeds end address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SchemeRunResult r = SchemeHarness::Run(PartSetup(kDaVinci, c.parts), SchemeDevices{});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->file, "..\\BBMgr_MPF_DaVinci");
    }
}

// An End on the device's block count passes the parameter checks and meets the mapping
// walk's assert at the first power-up (fuzz regression
// fuzz_params/284-partition-end-on-the-block-count).
TEST(MpfDaVinciTest, AnEndOnTheBlockCountAssertsAtPowerUp) {
    SchemeSetup s = PartSetup(kDaVinci, {{0, 9, 10}, {10, 19, 8}});
    s.values["QMP Partition 2 End"] = s.geometry.blocks;
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "PowerUp");
    EXPECT_EQ(r.error->code, 32u);
    EXPECT_EQ(r.error->message, "assert failed: endPart<m_dev_blocks");
    EXPECT_EQ(r.error->file, "..\\BBMgr_MPF_DaVinci");
}

// The device's own geometry: partition 1 0..9 with block 3 bad keeps logical 3 on 3, and
// partition 3 100..199 with block 100 bad starts on 101.
TEST(MpfDaVinciTest, WholeDeviceGeometryPlacement) {
    SchemeGeometry g;
    SchemeSetup setup = PartSetup(kDaVinci, {{0, 9, 10}, {10, 99, 4}, {100, 199, 4}}, g, 104);
    SetSignature(setup, {0xED, 0xAC, 0xA1});
    SchemeDevices devices;
    devices.badBlocks[1] = {3, 100};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2048u);
    EXPECT_EQ(Placement(r, 1, 0, 9), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Placement(r, 1, 100, 103), (std::vector<u32>{101, 102, 103, 104}));
    EXPECT_EQ(Placement(r, 0, 100, 103), (std::vector<u32>{100, 101, 102, 103}));
    EXPECT_EQ(r.sockets[1].placement[2047], 2047u);
    EXPECT_FALSE(Received(r, 1, 3));
    EXPECT_TRUE(Received(r, 0, 3));
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_THAT(r.eventLog, Contains("SKT:3, Blocks mapped 100 --> 101"));
}

} // namespace
