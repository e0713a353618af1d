// A whole job on the simulated programmer with a scheme that gives some sockets no
// block for some image blocks: one socket unmapped (0xFFFFFFFF), one at the first block
// past the device (2048), one at 0x40005, whose row in the device's three row bytes
// would be block 5. Erase (the scheme's own), blank check, program, verify and read run
// on the standard road, the page state machine's and the streaming road. A socket
// without the block is left out of it: nothing is written, erased or compared there,
// nothing is reported, the others are programmed and verified as usual, and a read
// socket without the block reads it back erased.
#include "LM_Phapi.h"
#include "main/main.h"
#include "sim/Programmer.h"
#include "support/ProgrammerE2E.h"
#include "support/RoadImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sim::JobRunner;
using Step = JobRunner::Step;
using e2e::Strings;
using roadimage::kBlockBytes;
using roadimage::kPageBytes;
using roadimage::kPages;

constexpr u32 kImageBlocks = 5; // windows of 3 and 2 blocks
constexpr u32 kWindowBlocks = 3;
constexpr u32 kSchemeId = 0x7E57;
constexpr u32 kPresetPage = 3;

// Image block -> each socket index's physical block; a block not listed is where it
// is. Block 2 (the end of the first window) no socket has.
const std::map<u32, std::array<u32, 4>> kPlaced = {
    {1, {0xFFFFFFFF, 2048, 0x40005, 1}},
    {2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    {3, {0xFFFFFFFF, 3, 3, 3}},
};

bool Held(u32 blk, unsigned s) {
    const auto at = kPlaced.find(blk);
    return blk < kImageBlocks && (at == kPlaced.end() || at->second[s] == blk);
}

// Every page from the image, the blocks placed as above, erased by the scheme.
class PlacedScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF)
            PlacedScheme(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                         p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                         p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
    }
    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        for (unsigned s = 0; s < 4; ++s)
            phys[s] = kPlaced.count(blk) ? kPlaced.at(blk)[s] : blk;
    }
    u32 NumBlocksProgGet() override { return kImageBlocks; }
    u32 NumBlocksReadGet() override { return kImageBlocks; }
    int NeedBBMStyleErase() override { return 1; }
};

bool QueryPlaced(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Placed blocks", kSchemeId, "..\\e2e", PlacedScheme::Construct);
}

struct Road {
    const char* name;
    u16 version;
    u8 revision;
    bool stream;
};

void PrintTo(const Road& r, std::ostream* os) {
    *os << r.name;
}

const Road kRoads[] = {
    {"Standard", 0x0010, 0, false},
    {"StateMachine", 0xF110, 3, false},
    {"Streaming", 0xF117, 1, true},
};

class BlockLeftOutE2ETest : public e2e::ProgrammerE2E<::testing::TestWithParam<Road>> {
protected:
    void SetUp() override {
        e2e::Launch job;
        job.settings.fpga.version = GetParam().version;
        job.settings.fpga.revision = GetParam().revision;
        job.scheme = kSchemeId;
        job.image = roadimage::MakeImage(kImageBlocks);
        job.windowBlocks = kWindowBlocks;
        job.streamWindows = GetParam().stream;
        job.addScheme = QueryPlaced;
        StartProgrammer(std::move(job));
    }
    // What socket index s must hold at (blk, page): the image where it has the block,
    // else what the device held before the job.
    std::vector<u8> Expected(unsigned s, u32 blk, u32 page) {
        if (Held(blk, s)) {
            const u8* from = image.data() + std::size_t(blk) * kBlockBytes + std::size_t(page) * kPageBytes;
            return std::vector<u8>(from, from + kPageBytes);
        }
        if (page == kPresetPage && blk <= kImageBlocks)
            return preset;
        return {};
    }
    void ExpectDevices() {
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket index " + std::to_string(s));
            std::vector<u32> rows;
            for (u32 b = 0; b <= kImageBlocks; ++b)
                for (u32 p = 0; p < kPages; ++p)
                    if (!Expected(s, b, p).empty())
                        rows.push_back(b * kPages + p);
            EXPECT_EQ(device(s).RowsHeld(), rows);
            for (u32 row : rows)
                EXPECT_EQ(device(s).ReadPageBytes(row / kPages, row % kPages),
                          Expected(s, row / kPages, row % kPages))
                    << row;
            EXPECT_EQ(device(s).Counters().addressErrors, 0u);
            EXPECT_EQ(device(s).Counters().sequenceErrors, 0u);
        }
    }

    std::vector<u8> preset;
};

TEST_P(BlockLeftOutE2ETest, SocketsWithoutABlockAreLeftOutOfItInEveryStep) {
    // Blocks 0 to 5 of every socket hold a page already: what the erase leaves shows.
    for (unsigned s = 0; s < 4; ++s)
        for (u32 b = 0; b <= kImageBlocks; ++b)
            device(s).PresetPage(b, kPresetPage, std::vector<u16>{0x00, 0x5A});
    preset = device(0).ReadPageBytes(0, kPresetPage);
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);

    for (Step step : {Step::Erase, Step::BlankCheck, Step::Program, Step::Verify}) {
        const JobRunner::StepResult r = runner().Run(step);
        EXPECT_TRUE(r.Ok()) << r.Describe();
        EXPECT_EQ(host().ActiveMask(), 0xF);
    }
    EXPECT_EQ(Failures(), Strings{});
    // The road the case names took the pages.
    EXPECT_EQ(prog->fpga().Counters().smPrograms > 0, GetParam().version != 0x0010);
    EXPECT_EQ(prog->fpga().Streamer().SectorsLoaded() > 0, GetParam().stream);
    ExpectDevices();

    // The read socket's blocks come back as the image; a block it has none of, erased.
    for (unsigned reader : {0u, 2u, 3u}) {
        SCOPED_TRACE("read socket index " + std::to_string(reader));
        host().SetReadSocket(reader);
        const JobRunner::StepResult r = runner().Run(Step::Read);
        ASSERT_TRUE(r.Ok()) << r.Describe();
        const std::vector<u8>& back = runner().ReadBack();
        ASSERT_EQ(back.size(), image.size());
        for (u32 b = 0; b < kImageBlocks; ++b) {
            const auto from = std::size_t(b) * kBlockBytes;
            const bool same = std::equal(back.begin() + long(from), back.begin() + long(from + kBlockBytes),
                                         image.begin() + long(from));
            const bool erased =
                std::all_of(back.begin() + long(from), back.begin() + long(from + kBlockBytes),
                            [](u8 v) { return v == 0xFF; });
            EXPECT_EQ(same, Held(b, reader)) << b;
            EXPECT_EQ(erased, !Held(b, reader)) << b;
        }
    }
    EXPECT_EQ(Failures(), Strings{});
    ExpectDevices();
}

INSTANTIATE_TEST_SUITE_P(Roads, BlockLeftOutE2ETest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
