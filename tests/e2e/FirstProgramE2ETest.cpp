// The first Program after power-up on the whole simulated programmer, driven as the
// host firmware drives a job: the module started, a bad-block scheme of the tests' own
// registered beside the module's, "Bad block handling type" naming it, Initialize,
// PowerUp, the image handed over window by window. The scheme asks for new bad blocks
// with mark pages of its own, zero fill of the bad blocks and two table blocks (one
// inside the image, one beyond it); the handling type asks for the family's spare-area
// marks in every page of the bad blocks. Every byte each socket holds, main and spare,
// and how often each page was programmed, are checked exactly, over two power-ups.
#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"
#include "badblock/BadBlockMgr.h"
#include "main/main.h"
#include "sim/Programmer.h"
#include "stdnand.h"
#include "support/MarkTestScheme.h"
#include "support/ProgrammerE2E.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using marktest::MarkTestScheme;
using sim::JobRunner;
using Step = JobRunner::Step;
using Strings = std::vector<std::string>;

constexpr u32 kPages = 64;
constexpr u32 kMainBytes = 2048;
constexpr u32 kPageBytes = 2176;
constexpr u32 kBlockBytes = kPages * kPageBytes;
constexpr u32 kImageBlocks = 8;
constexpr u32 kWindowBlocks = 3; // windows of 3, 3 and 2 blocks
// The handling type whose family writes its own marks into the bad blocks; the tests'
// scheme is registered under it.
constexpr u32 kMarkFamily = 88;
constexpr u32 kMarkPages = 3;

// Where each socket's blocks are.
const std::array<std::vector<u32>, 4> kFactoryBad = {{{100}, {100, 777}, {}, {2047}}};
// What the scheme asks to be marked; socket index 1's block 100 is bad already.
const std::array<std::vector<u32>, 4> kToMark = {{{300}, {100, 500}, {}, {400}}};
// Table block inside the image (logical 2): socket index 0 keeps it where the image
// pass would put it. Table block beyond the image (logical 40): the scheme's own pages.
const std::array<u32, 4> kInsideTable = {2, 1501, 1502, 1503};
constexpr u32 kInsideLogical = 2;
const std::array<u32, 4> kBeyondTable = {1600, 1610, 1620, 1630};
constexpr u32 kBeyondLogical = 40;

BadBlockMgr* MakeScheme(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    auto* s = static_cast<MarkTestScheme*>(MarkTestScheme::Make(p));
    s->markResult = 0;
    for (unsigned k = 0; k < 4; ++k)
        s->markLists[k] = kToMark[k];
    s->markPages = int(kMarkPages);
    s->fillZeros = 1;
    s->tables = {MarkTestScheme::TableBlock{kInsideLogical, kInsideTable},
                 MarkTestScheme::TableBlock{kBeyondLogical, kBeyondTable, true}};
    return s;
}

bool QueryMarkScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Mark test scheme", kMarkFamily, "..\\tests", MakeScheme);
}

// An image whose every page differs; spare byte 0 (the mark position) stays erased.
std::vector<u8> ImagePage(u32 block, u32 page) {
    std::vector<u8> out(kPageBytes);
    for (u32 j = 0; j < kPageBytes; ++j)
        out[j] = j == kMainBytes ? 0xFF : u8((block * 64 + page) * 37 + j * 5 + (j >> 7));
    return out;
}

std::vector<u8> TablePage(u32 logical, u32 page) {
    std::vector<u8> out(kPageBytes, 0xFF);
    for (u32 j = 0; j < kMainBytes; ++j)
        out[j] = MarkTestScheme::TableByte(logical, page, j);
    return out;
}

// The family's marks: 0x00 at spare bytes 5, 21, 37 and 53 of every page.
std::vector<u8> FamilyMarks(std::vector<u8> page) {
    for (u32 b : {2053u, 2069u, 2085u, 2101u})
        page[b] = 0x00;
    return page;
}

const std::vector<u8> kErased(kPageBytes, 0xFF);
const std::vector<u8> kZeros(kPageBytes, 0x00);

bool Contains(const std::vector<u32>& v, u32 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

class FirstProgramE2ETest : public e2e::ProgrammerE2E<> {
protected:
    void SetUp() override {
        e2e::Launch job; // standard FPGA
        job.badBlocks.assign(kFactoryBad.begin(), kFactoryBad.end());
        job.scheme = kMarkFamily;
        for (u32 b = 0; b < kImageBlocks; ++b)
            for (u32 p = 0; p < kPages; ++p) {
                const auto page = ImagePage(b, p);
                job.image.insert(job.image.end(), page.begin(), page.end());
            }
        job.windowBlocks = kWindowBlocks;
        job.addScheme = QueryMarkScheme;
        StartProgrammer(std::move(job));
    }

    // What socket s holds after `programs` first programs, each after its own
    // power-up, with an erase between them: every page that holds anything, the bytes
    // it holds and how often it was programmed since it was last erased.
    void ExpectSocket(unsigned s, u32 programs) {
        SCOPED_TRACE("socket index " + std::to_string(s) + ", program " + std::to_string(programs));
        std::set<u32> rows;
        auto expect = [&](u32 block, u32 page, const std::vector<u8>& bytes, u32 count) {
            ASSERT_EQ(device(s).ReadPageBytes(block, page), bytes) << "block " << block << " page " << page;
            ASSERT_EQ(device(s).ProgramCount(block, page), count) << "block " << block << " page " << page;
            rows.insert(block * kPages + page);
        };
        // The image, but for the table block, which the image pass leaves alone.
        for (u32 b = 0; b < kImageBlocks; ++b)
            for (u32 p = 0; b != kInsideLogical && p < kPages; ++p)
                expect(b, p, ImagePage(b, p), 1);
        for (u32 p = 0; p < kPages; ++p) {
            expect(kInsideTable[s], p, ImagePage(kInsideLogical, p), 1);
            expect(kBeyondTable[s], p, TablePage(kBeyondLogical, p), 1);
        }
        // Bad blocks keep what every power-up's writers left: no erase reaches them.
        // The scheme's mark pages are written once, by the first program that finds the
        // block good; the zero fill (pages 0 and 1) and the family's marks (every page)
        // by every first program.
        std::vector<u32> bad = kFactoryBad[s];
        for (u32 b : kToMark[s])
            if (!Contains(bad, b))
                bad.push_back(b);
        for (u32 b : bad) {
            const bool factory = Contains(kFactoryBad[s], b);
            for (u32 p = 0; p < kPages; ++p) {
                const u32 markWrites = !factory && p < kMarkPages ? 1 : 0;
                const u32 fills = p < 2 ? programs : 0;
                std::vector<u8> bytes = kErased;
                if (p < 2)
                    bytes = kZeros;
                else if (markWrites) {
                    bytes[kMainBytes] = MarkTestScheme::kMark[0];
                    bytes[kMainBytes + 1] = MarkTestScheme::kMark[1];
                }
                expect(b, p, FamilyMarks(bytes), markWrites + fills + programs);
            }
        }
        // Nothing else, on this socket or at another socket's blocks.
        const std::vector<u32> held = device(s).RowsHeld();
        EXPECT_EQ(std::set<u32>(held.begin(), held.end()), rows);
        const sim::NandCounters& n = device(s).Counters();
        EXPECT_EQ(n.sequenceErrors, 0u);
        EXPECT_EQ(n.commandsWhileBusy, 0u);
        EXPECT_EQ(n.dataWhileBusy, 0u);
        EXPECT_EQ(n.unknownCommands, 0u);
    }
};

TEST_F(FirstProgramE2ETest, MarksFillsAndTableBlocksLandOncePerPowerUp) {
    const std::size_t before = host().EventLog().size();
    const JobRunner::StepResult r = runner().Run(Step::Program);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.windows, 3u);
    const Strings tableLines = {"PreProgVeriBlocks() LogicBlock 2, ImageSize 0x110000",
                                "PreProgVeriBlocks() LogicBlock 40, ImageSize 0x110000"};
    EXPECT_EQ(Strings(host().EventLog().begin() + long(before), host().EventLog().end()), tableLines);
    for (unsigned s = 0; s < 4; ++s)
        ExpectSocket(s, 1);
    // The image's table block stays out of the program map for the rest of this
    // power-up: the verify pass leaves it alone too, and a second program writes
    // nothing of the first program's again.
    EXPECT_FALSE(host().Selection().Committed(SELECT_MAP_PROGRAM, kInsideLogical));
    Run(Step::Verify);
    const std::size_t second = host().EventLog().size();
    Run(Step::Program);
    EXPECT_EQ(host().EventLog().size(), second);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(device(s).ProgramCount(kInsideTable[s], 0), 1u) << s;
        EXPECT_EQ(device(s).ProgramCount(kBeyondTable[s], 0), 1u) << s;
    }
    EXPECT_EQ(Failures(), Strings{});

    // The next power-up: the blocks the scheme marked are bad from the scan on, the
    // table block is selected again, and after an erase the first program writes the
    // tables, the fill and the family's marks again, but no mark page a second time.
    Run(Step::PowerDown);
    Run(Step::PowerUp);
    EXPECT_TRUE(host().Selection().Committed(SELECT_MAP_PROGRAM, kInsideLogical));
    Run(Step::Erase);
    const std::size_t third = host().EventLog().size();
    Run(Step::Program);
    EXPECT_EQ(Strings(host().EventLog().begin() + long(third), host().EventLog().end()), tableLines);
    Run(Step::Verify);
    for (unsigned s = 0; s < 4; ++s)
        ExpectSocket(s, 2);
    EXPECT_EQ(Failures(), Strings{});
}

} // namespace
