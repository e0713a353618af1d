// The verify job step on the simulated programmer's standard FPGA: the cycles of a page
// read-back, shared and per-socket compares on byte-wide and 16-bit devices, the page
// allowances with their reports and lines, the spare area of devices with on-chip ECC,
// the budgets the standard road refuses, the window and its end, the ways the step
// ends, and the bit-error budgets applied on their own.
#include "support/VerifyTestScheme.h"

#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::BusTap;
using enginetest::EngineRig;
using enginetest::RaisedBy;
using verifytest::InstallVerifyScheme;
using verifytest::PatternWords;
using verifytest::PresetPage;
using verifytest::VerifyTestScheme;
using Policy = sim::Host::MisComparePolicy;
using Strings = std::vector<std::string>;

// Tests that want no page with data name block 99, which lies outside these 16 blocks and so never
// matches a page the step asks for.
constexpr u32 kBlocks = 16;
constexpr u32 kBlk = 1;
constexpr u32 kPage = 5;
constexpr u32 kAddr = kBlk << 12 | kPage;

// The engine's device shrunk to kBlocks blocks, on a byte-wide or a 16-bit bus.
void Geometry(EngineRig& rig, unsigned width) {
    // The small device is set for both widths; the 16-bit settings below are laid over it, so this
    // call has to come first.
    enginetest::SmallDevice(rig, kBlocks);
    if (width != 16)
        return;
    // The engine's view and the simulated dies must change together. The page stays the same size:
    // 1024 + 64 = 1088 bus words of two bytes, or 2176 bytes, as on the byte-wide device.
    rig.parms.data_width = 16;
    rig.params.main_bytes = 1024; // bus words
    rig.params.spare_bytes = 64;
    for (auto& s : rig.settings.sockets)
        for (auto& d : s.dies)
            d.device.geometry = sim::NandGeometry::X16(d.device.geometry);
}

// The non-data cycles of a tap up to the step's first reset, and how many data words
// were read after the last of them.
struct PageCycles {
    // Each entry is one cycle as the tap spells it: C or A for a command or address cycle, then
    // the byte in hex.
    Strings written;
    // Counts "R" entries since the last written cycle, so a status poll earlier in the page does
    // not add to it.
    size_t dataReads = 0;
};

// Splits the tap's list at the first CFF. The read count starts again at each written cycle: in
// C70, R, C00 and then 2176 times R, the status read is dropped and 2176 is left, the length of
// the page transfer alone.
PageCycles BeforeReset(const BusTap& tap) {
    PageCycles out;
    for (const auto& c : tap.cycles) {
        if (c == "CFF")
            break;
        if (c == "R") {
            ++out.dataReads;
            continue;
        }
        out.written.push_back(c);
        out.dataReads = 0;
    }
    return out;
}

// Puts a host report into the text the tables use, "op:mask:address". The mask has bit n for
// socket n and the address is block << 12 | page, so "5:0x4:0x1005" is operation 5, socket 2,
// block 1, page 5. The longest text takes 33 bytes with its end mark, so 48 are enough.
std::string Report(const sim::Host::MisCompareCall& m) {
    char b[48];
    std::snprintf(b, sizeof b, "%u:0x%X:0x%X", unsigned(m.op), unsigned(m.socketMask), unsigned(m.address));
    return b;
}

// Shared bench of these tests. A test first changes the rig's parameters, then calls Build, then
// sets the scheme, presets pages and plants faults, and last runs the step. The engine and scheme
// pointers are null until Build has run, so helpers that use them must not be called earlier.
class VerifyTest : public ::testing::Test {
protected:
    // The hook runs after Geometry, so a test can replace the dies set there, and before
    // rig.Build, which takes the settings. The pointers are fetched anew each time, because a test
    // may build more than once.
    void Build(unsigned width = 8) {
        Geometry(rig, width);
        if (beforeBuild)
            beforeBuild(rig);
        rig.Build();
        e = rig.e;
        s = InstallVerifyScheme(rig);
        rig.Power();
        // Continue is the default, so a mis-compare is reported without ending the step. Tests
        // that want another policy must set it after Build, or this line overwrites it.
        rig.host().SetMisComparePolicy(Policy::Continue);
    }

    // The image fields are called sectors, but here they carry blocks: Verify(2, 3) covers blocks
    // 2, 3 and 4. The remaining fields stay zero.
    u32 Verify(u32 first, u32 count) {
        ImagePageInfo info{};
        info.beg_sector = first;
        info.num_sectors = count;
        return e->Verify(info);
    }

    // One page with data, preset on every socket.
    void OnePage(u32 blk = kBlk, u32 page = kPage) {
        // This replaces the scheme's list of pages with data, so a second call would leave the
        // first page preset on the devices but no longer verified.
        s->dataPages = {{blk, page}};
        PresetPage(rig, *s, blk, page);
    }

    // Plants a wrong bit in one socket's device while the scheme's data stays right. The column
    // counts bus words, so on a 16-bit device bit may go up to 15. Calls add up: several flips on
    // one page give several bit errors.
    void Flip(unsigned socket, u32 column, unsigned bit, u32 blk = kBlk, u32 page = kPage) {
        rig.device(socket).Faults().bitFlips.push_back(sim::NandBitFlip{blk, page, column, bit});
    }

    // Takes the host's reports in the order they were made, so the comparisons with the tables
    // check order and number as well as content.
    Strings Reports() const {
        Strings out;
        for (const auto& m : rig.prog->host().MisCompares())
            out.push_back(Report(m));
        return out;
    }

    // The scheme notes each page it is asked for as a block and page pair. The set folds the 64
    // pages of a block into one entry; tests that care about the number of pages look at dataAsked
    // itself.
    std::set<u32> BlocksAsked() const {
        std::set<u32> out;
        for (const auto& p : s->dataAsked)
            out.insert(p.first);
        return out;
    }

    EngineRig rig;
    // Optional; when set, Build calls it for changes that Geometry would otherwise overwrite.
    std::function<void(EngineRig&)> beforeBuild;
    StdNand* e = nullptr;
    VerifyTestScheme* s = nullptr;
};

// ---- The read-back of one page: the same command on every road of the device ----

struct CommandCase {
    const char* name;
    u32 devFlags;
    u32 algFlags;
    bool smallPage;
    // The row is block * pages per block + page: 1 * 64 + 5 = 69 = 0x45. It is sent low byte first
    // after the column, which gives A00 A00 for the column and A45 A00 A00 for the row.
    Strings cycles;  // block 1, page 5
    // Expected for the whole step, and since a single page has data, also the number for one page:
    // 1 when the address cycles are masked, otherwise 0.
    u64 verifyMasks; // interrupt maskings during the verify
};

// GoogleTest finds this by the argument's type and prints the case name in failure messages
// instead of the raw bytes of the struct. The other case types have the same helper.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// In these lists C70 polls the status after the wait for the array, and the C00 that follows
// switches the device from status back to data output. Without that C00 the reads would return the
// status byte and not the page.
const CommandCase kCommands[] = {
    {"LargePage",
     DEVF_LARGE_PAGE,
     0,
     false,
     {"C70", "C00", "A00", "A00", "A45", "A00", "A00", "C30", "C70", "C00"},
     0},
    {"LargePageConfirmsAgain",
     DEVF_LARGE_PAGE_X,
     0,
     false,
     {"C70", "C00", "A00", "A00", "A45", "A00", "A00", "C30", "C70", "C00", "C30"},
     0},
    {"AddressWithInterruptsMasked",
     DEVF_LARGE_PAGE,
     ALGF_VERIFY_ADDR_IRQ_OFF,
     false,
     {"C70", "C00", "A00", "A00", "A45", "A00", "A00", "C30", "C70", "C00"},
     1},
    // 32 pages a block: row 37; the read starts on the last address cycle and the
    // repeated command brings the device back from status to data.
    {"SmallPage", 0, 0, true, {"C70", "C00", "A00", "A25", "A00", "C70", "C00"}, 0},
};

class PageCommandTest : public VerifyTest, public ::testing::WithParamInterface<CommandCase> {};

// Runs the verify step and then the read step over the same page and holds both against one cycle
// list, so a change to the page command in one of them alone shows up here.
TEST_P(PageCommandTest, VerifyAndReadSendTheSameCyclesAndTakeTheWholePage) {
    const CommandCase& c = GetParam();
    rig.parms.dev_flags = c.devFlags;
    rig.parms.alg_flags = c.algFlags;
    if (c.smallPage) {
        rig.params.ale_style = 0;
        rig.params.pages_per_block = 32;
        rig.params.main_bytes = 512;
        rig.params.spare_bytes = 16;
        for (auto& sk : rig.settings.sockets)
            sk.dies[0].device.geometry = sim::NandGeometry::SmallPage512(kBlocks);
    }
    Build();
    // The whole page in bus words: 512 + 16 on the small page, 2048 + 128 on the large one.
    const u32 pageWords = c.smallPage ? 528 : 2176;
    BusTap& tap = rig.Tap(0);
    OnePage();

    // The counter keeps running across the program, so only its growth during the step is
    // compared.
    const u64 masksBefore = platform::ExternalInterruptMaskCount();
    EXPECT_EQ(Verify(kBlk, 1), 0u);
    EXPECT_EQ(platform::ExternalInterruptMaskCount() - masksBefore, c.verifyMasks);
    PageCycles verify = BeforeReset(tap);
    // The exact match also shows that the 63 or 31 pages of the block without data put no command
    // on the bus.
    EXPECT_EQ(verify.written, c.cycles);
    EXPECT_EQ(verify.dataReads, pageWords);
    EXPECT_TRUE(rig.host().MisCompares().empty());
    // The step ends with the devices reset.
    EXPECT_NE(std::find(tap.cycles.begin(), tap.cycles.end(), "CFF"), tap.cycles.end());

    // Room for 64 pages of one byte per word, a full large-page block and twice a small-page one.
    // The 0xA5 filling keeps memory the read did not touch from passing for data.
    std::vector<u8> buffer(size_t(pageWords) * 32 * 2, 0xA5);
    s->readBuffer = buffer.data();
    s->readFirst = kBlk;
    s->readPageBytes = pageWords;
    s->readPages = {{kBlk, kPage}};
    // The verify left its closing CFF in the list; without clearing, BeforeReset would stop there
    // and return the verify's cycles a second time.
    tap.cycles.clear();
    ImagePageInfo info{};
    info.beg_sector = kBlk;
    info.num_sectors = 1;
    EXPECT_EQ(e->Read(info), 0u);
    PageCycles read = BeforeReset(tap);
    EXPECT_EQ(read.written, c.cycles);
    EXPECT_EQ(read.dataReads, pageWords);
    const auto want = PatternWords(kBlk, kPage, 0, pageWords, 8);
    // Pages lie in the buffer at page * page size from the block's start: page 5 begins at 5 *
    // 2176 = 10880, or at 5 * 528 = 2640 for the small page.
    const u8* got = buffer.data() + size_t(kPage) * pageWords;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
}

INSTANTIATE_TEST_SUITE_P(Roads, PageCommandTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Compares and the page allowance ----

struct FlipAt {
    unsigned socket;
    // In bus words, not bytes: column 2175 is the last word of a byte-wide page, while a 16-bit
    // page ends at 1087.
    u32 column;
    unsigned bit;
};

struct CompareCase {
    const char* name;
    BadBlockMgr::DATA_MODE_E mode;
    unsigned width;
    // The smaller of this and the scheme's allowance counts, so 0 here lets no bit pass even when
    // the scheme would allow 5.
    u32 configured; // "Error bits allowed in one page"
    // With -1 the scheme sets no limit of its own and the configured number applies unchanged: 4
    // and -1 let four flipped bits pass.
    int scheme;     // the scheme's page allowance
    std::vector<FlipAt> flips;
    Policy policy;
    // A socket beyond its allowance gives 11 when the host fails the step, but 0 when the host
    // continues, so with Continue the reports are what shows the failure.
    u32 result;
    // A shared compare reports the page once, with the failing sockets joined in one mask: sockets
    // 0 and 3 give 0x9. A per-socket compare adds the column to the address: 0x1005 + 12 = 0x1011.
    Strings reports; // "op:mask:address"
    // The lines number the sockets in two ways: Dut counts from 0 like the mask bits, Skt runs the
    // other way from 4, so Dut#1 is Skt3 and Dut#3 is Skt1.
    Strings events;  // every event-log line of the step
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr auto kShared = BadBlockMgr::DATA_MODE_SHARED;
constexpr auto kPerDut = BadBlockMgr::DATA_MODE_PER_DUT;

// Errors are counted in bits, not words: flips at column 10 bits 0 and 1 and at column 30 bit 7
// make 3, beyond an allowance of 2. In the per-socket case with flips at 3, 8, 12 and 20 the third
// bit breaks the allowance at column 12, so the step ends there and the flip at 20 is never
// counted.
const CompareCase kCompares[] = {
    {"SharedCleanPasses", kShared, 8, 0, -1, {}, Policy::FailStep, 0, {}, {}},
    {"PerSocketCleanPasses", kPerDut, 8, 0, -1, {}, Policy::FailStep, 0, {}, {}},
    {"X16SharedCleanPasses", kShared, 16, 0, -1, {}, Policy::FailStep, 0, {}, {}},
    {"X16PerSocketCleanPasses", kPerDut, 16, 0, -1, {}, Policy::FailStep, 0, {}, {}},
    // Without any allowance a single bit fails the socket, silently but for the report.
    {"SharedOneBitFails", kShared, 8, 0, -1, {{2, 100, 3}}, Policy::FailStep, 11, {"5:0x4:0x1005"}, {}},
    {"SchemeAllowanceButNoneConfigured",
     kShared,
     8,
     0,
     5,
     {{2, 100, 3}},
     Policy::FailStep,
     11,
     {"5:0x4:0x1005"},
     {}},
    {"SparePartCompared", kShared, 8, 0, -1, {{0, 2175, 0}}, Policy::FailStep, 11, {"5:0x1:0x1005"}, {}},
    {"SharedTwoSocketsOneReport",
     kShared,
     8,
     0,
     -1,
     {{0, 7, 0}, {3, 9, 1}},
     Policy::Continue,
     0,
     {"5:0x9:0x1005"},
     {}},
    {"SharedWithinAllowancePasses",
     kShared,
     8,
     4,
     -1,
     {{1, 10, 0}, {1, 20, 1}, {1, 30, 2}, {1, 40, 3}},
     Policy::FailStep,
     0,
     {},
     {}},
    {"SharedAboveAllowanceFails",
     kShared,
     8,
     4,
     -1,
     {{1, 10, 0}, {1, 20, 1}, {1, 30, 2}, {1, 40, 3}, {1, 50, 4}},
     Policy::FailStep,
     11,
     {"5:0x2:0x1005"},
     {"Verify blk 1 page 5 - fail Skt3 (5 bit-errors) - PageErrorBitsAllowed 4\n",
      "Dut#1 found ErrorBits#5 till byte#50 (in one page), block=#1, page=#5\n"}},
    // The smaller allowance is used; the line names the configured one.
    {"SchemeAllowanceSmaller",
     kShared,
     8,
     4,
     2,
     {{1, 10, 0}, {1, 10, 1}, {1, 30, 7}},
     Policy::FailStep,
     11,
     {"5:0x2:0x1005"},
     {"Verify blk 1 page 5 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 4\n",
      "Dut#1 found ErrorBits#3 till byte#30 (in one page), block=#1, page=#5\n"}},
    {"ConfiguredAllowanceSmaller",
     kShared,
     8,
     2,
     6,
     {{1, 10, 0}, {1, 10, 1}, {1, 30, 7}},
     Policy::FailStep,
     11,
     {"5:0x2:0x1005"},
     {"Verify blk 1 page 5 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n",
      "Dut#1 found ErrorBits#3 till byte#30 (in one page), block=#1, page=#5\n"}},
    {"SchemeAllowanceSmallerPasses",
     kShared,
     8,
     4,
     3,
     {{1, 10, 0}, {1, 10, 1}, {1, 30, 7}},
     Policy::FailStep,
     0,
     {},
     {}},
    {"X16SharedHighByteBitFails",
     kShared,
     16,
     0,
     -1,
     {{3, 40, 12}},
     Policy::FailStep,
     11,
     {"5:0x8:0x1005"},
     {}},
    {"X16SharedCountsWholeWords",
     kShared,
     16,
     1,
     -1,
     {{0, 40, 0}, {0, 40, 15}},
     Policy::Continue,
     0,
     {"5:0x1:0x1005"},
     {"Verify blk 1 page 5 - fail Skt4 (2 bit-errors) - PageErrorBitsAllowed 1\n",
      "Dut#0 found ErrorBits#2 till byte#40 (in one page), block=#1, page=#5\n"}},
    // Per socket, every differing word is its own report, at its own address; a socket
    // that has failed is judged again at every later differing word.
    {"PerSocketEveryWordReported",
     kPerDut,
     8,
     0,
     -1,
     {{3, 7, 0}, {3, 9, 5}},
     Policy::Continue,
     0,
     {"5:0x8:0x100C", "5:0x8:0x100E"},
     {"Verify blk 1 page 5 - fail Skt1 (1 bit-errors) - PageErrorBitsAllowed 0\n",
      "Verify blk 1 page 5 - fail Skt1 (1 bit-errors) - PageErrorBitsAllowed 0\n"}},
    {"PerSocketWithinAllowancePasses",
     kPerDut,
     8,
     2,
     -1,
     {{0, 3, 0}, {0, 8, 1}},
     Policy::FailStep,
     0,
     {},
     {}},
    {"PerSocketAboveAllowanceStopsAtTheWord",
     kPerDut,
     8,
     2,
     -1,
     {{0, 3, 0}, {0, 8, 1}, {0, 12, 2}, {0, 20, 2}},
     Policy::FailStep,
     11,
     {"5:0x1:0x1011"},
     {"Verify blk 1 page 5 - fail Skt4 (3 bit-errors) - PageErrorBitsAllowed 2\n",
      "Dut#0 found ErrorBits#3 till byte#12 (in one page), block=#1, page =#5\n"}},
    {"X16PerSocketCountsWholeWords",
     kPerDut,
     16,
     1,
     -1,
     {{2, 33, 1}, {2, 33, 14}},
     Policy::FailStep,
     11,
     {"5:0x4:0x1026"},
     {"Verify blk 1 page 5 - fail Skt2 (2 bit-errors) - PageErrorBitsAllowed 1\n",
      "Dut#2 found ErrorBits#2 till byte#33 (in one page), block=#1, page =#5\n"}},
    {"X16PerSocketWithinAllowance", kPerDut, 16, 1, -1, {{2, 33, 14}}, Policy::FailStep, 0, {}, {}},
};

class CompareTest : public VerifyTest, public ::testing::WithParamInterface<CompareCase> {};

// Each case changes one page and checks three outputs side by side: the return code, the host's
// reports and the event log. An empty list in the table is a demand too: nothing may be reported
// or logged.
TEST_P(CompareTest, ReportsSocketsBeyondTheAllowance) {
    const CompareCase& c = GetParam();
    Build(c.width);
    // The allowances go straight into the engine and the scheme, so this has to follow Build,
    // which provides both.
    e->m_ErrBitsPerPage = c.configured;
    s->mode = c.mode;
    s->pageAllowance = c.scheme;
    OnePage();
    for (const FlipAt& f : c.flips)
        Flip(f.socket, f.column, f.bit);
    // Takes the place of the Continue that Build has set.
    rig.host().SetMisComparePolicy(c.policy);

    EXPECT_EQ(Verify(kBlk, 1), c.result);
    EXPECT_EQ(Reports(), c.reports);
    EXPECT_EQ(rig.Events(), c.events);
    // A shared compare names the last word it compared, a per-socket one 0.
    const u32 words = c.width == 16 ? 1088 : 2176;
    // The pattern depends on the bus width, so the expected last word is made for 2176 words of 8
    // bits or 1088 words of 16 bits.
    const u16 last = PatternWords(kBlk, kPage, 0, words, c.width).back();
    for (const auto& m : rig.host().MisCompares())
        EXPECT_EQ(m.value, c.mode == kShared ? last : 0);
    // Every socket takes part again after the page.
    EXPECT_EQ(rig.host().ActiveMask(), 0x0F);
}

INSTANTIATE_TEST_SUITE_P(Pages, CompareTest, ::testing::ValuesIn(kCompares),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Devices that correct their own data ----

struct EccCase {
    const char* name;
    BadBlockMgr::DATA_MODE_E mode;
    // With 0 the page has 2048 + 128 = 2176 words. The spare area begins at word 2048, so columns
    // up to 2047 belong to the main area.
    u32 words; // page words the scheme gives; 0: main + spare
    bool ecc;
    u32 column; // of the one flipped bit
    // No bit errors are allowed in these cases, so a compared flip must give a report; no report
    // means the word was left out.
    bool fails;
};

void PrintTo(const EccCase& c, std::ostream* os) {
    *os << c.name;
}

// The compare is cut at the end of the main area, not shortened by the size of the spare. With
// 2100 words, 2048 to 2099 drop out and the flip at 2060 goes unseen. Taking off 128 words would
// be wrong for a 2048-word page, where it would hide column 2047, and impossible for one of 100
// words.
const EccCase kEcc[] = {
    {"SpareLeftOut", kShared, 0, true, 2053, false},
    {"SpareLeftOutPerSocket", kPerDut, 0, true, 2175, false},
    {"SpareComparedWithoutEcc", kShared, 0, false, 2053, true},
    {"MainStillCompared", kShared, 0, true, 2047, true},
    // A page that does not reach the spare area keeps every word it has.
    {"MainOnlyPageComparedWhole", kShared, 2048, true, 2047, true},
    {"ShortPageComparedWhole", kShared, 100, true, 99, true},
    {"PartOfTheSpareLeftOut", kShared, 2100, true, 2060, false},
};

class EccTest : public VerifyTest, public ::testing::WithParamInterface<EccCase> {};

TEST_P(EccTest, OnlyTheSpareAreaIsLeftOut) {
    const EccCase& c = GetParam();
    Build();
    s->mode = c.mode;
    s->words = c.words;
    if (c.ecc)
        s->eccBlocks = {kBlk};
    OnePage();
    Flip(1, c.column, 6);
    // The result is 0 even when the flip is found, because Build left the policy at Continue; the
    // report is what tells the cases apart.
    EXPECT_EQ(Verify(kBlk, 1), 0u);
    EXPECT_EQ(Reports(), c.fails ? Strings{"5:0x2:0x1005"} : Strings{}) << "flip at " << c.column;
}

INSTANTIATE_TEST_SUITE_P(OnChipEcc, EccTest, ::testing::ValuesIn(kEcc),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Budgets the standard road does not keep ----

struct RefusalCase {
    const char* name;
    // 0 and 0x0FFFFFFF both mean that no budget is set; any other value tried here, even 1, is
    // refused.
    u32 perChip;
    // Unlike the per-chip number, 0 is a real budget here and is refused. Only -1, where the
    // scheme gives none, and 0x0FFFFFFF get through; one less, 0x0FFFFFFE, is refused again.
    int blockBudget;
    const char* message; // null: not refused
    const char* debugLine;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

const RefusalCase kRefusals[] = {
    {"PerChipBudget", 100, -1, "Error bits allowed per chip not supported on FCI",
     "Error bits allowed per chip needs to run with FPGA."},
    {"PerChipBudgetOfOne", 1, -1, "Error bits allowed per chip not supported on FCI",
     "Error bits allowed per chip needs to run with FPGA."},
    {"PerChipUnlimited", 0x0FFFFFFF, -1, nullptr, nullptr},
    {"PerChipZero", 0, -1, nullptr, nullptr},
    {"BlockBudget", 0x0FFFFFFF, 1000, "TotallyErrorBitsAllowedInBlock not supported on FCI",
     "TotallyErrorBitsAllowedInBlock needs to run with FPGA."},
    {"BlockBudgetZero", 0x0FFFFFFF, 0, "TotallyErrorBitsAllowedInBlock not supported on FCI",
     "TotallyErrorBitsAllowedInBlock needs to run with FPGA."},
    {"BlockBudgetJustBelowUnlimited", 0x0FFFFFFF, 0x0FFFFFFE,
     "TotallyErrorBitsAllowedInBlock not supported on FCI",
     "TotallyErrorBitsAllowedInBlock needs to run with FPGA."},
    {"BlockBudgetUnlimited", 0x0FFFFFFF, 0x0FFFFFFF, nullptr, nullptr},
};

class RefusalTest : public VerifyTest, public ::testing::WithParamInterface<RefusalCase> {};

// Covers both outcomes: a refused budget must raise the error before the scheme has been asked for
// a page, and an accepted one must let the step run over all four blocks.
TEST_P(RefusalTest, RefusedWith552BeforeAnyPage) {
    const RefusalCase& c = GetParam();
    Build();
    e->m_ErrBitsPerChip = c.perChip;
    s->blockBudget = c.blockBudget;
    s->dataPages = {{0, 0}};
    PresetPage(rig, *s, 0, 0);
    // Drops lines left from building the rig, so the search at the end can only find what the step
    // itself wrote.
    ose::debug_clear();
    auto raised = RaisedBy([&] { EXPECT_EQ(Verify(0, 4), 0u); });
    if (!c.message) {
        EXPECT_FALSE(raised);
        EXPECT_EQ(BlocksAsked(), (std::set<u32>{0, 1, 2, 3}));
        return;
    }
    // This must be an ASSERT: the checks below reach into the raised error, which is not there
    // when nothing was raised.
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->code, 552u);
    EXPECT_EQ(raised->file, "..\\stdnand");
    EXPECT_EQ(raised->message, c.message);
    // An empty list shows that the budgets are judged ahead of the page loop.
    EXPECT_TRUE(s->dataAsked.empty());
    const auto lines = ose::debug_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.debugLine), lines.end());
}

INSTANTIATE_TEST_SUITE_P(StandardRoad, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The window ----

struct WindowCase {
    const char* name;
    // Picks the count that bounds the window: operation 13 ends at the blocks the scheme reads, 10
    // and 3 at the blocks it programs.
    u32 curOp;
    // Asked for as first and count, then cut at the scheme's count: 2 and 10 ask for blocks 2 to
    // 11 and leave 2 and 3 when the limit is 4. A window that starts beyond the limit verifies
    // nothing and still returns 0.
    u32 first, count;
    // Taken out through the programming selection map, which the step follows for the read-back
    // operation as well.
    std::set<u32> deselected;
    std::set<u32> verified;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

// The scheme programs 4 blocks and reads 8.
const WindowCase kWindows[] = {
    {"EndsAtTheProgramCount", 10, 2, 10, {}, {2, 3}},
    {"ReadBackEndsAtTheReadCount", 13, 2, 10, {}, {2, 3, 4, 5, 6, 7}},
    {"ReadBackInsideTheWindow", 13, 2, 3, {}, {2, 3, 4}},
    {"ProgrammingVerify", 3, 0, 16, {}, {0, 1, 2, 3}},
    {"BeyondTheCount", 10, 5, 2, {}, {}},
    {"DeselectedBlocksLeftOut", 13, 0, 8, {1, 4, 7}, {0, 2, 3, 5, 6}},
};

class WindowTest : public VerifyTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowTest, VerifiesTheSelectedBlocksUpToTheSchemesCount) {
    const WindowCase& c = GetParam();
    Build();
    s->progBlocks = 4;
    s->readBlocks = 8;
    s->dataPages = {{99, 0}}; // no page has data: only the pages asked are seen
    rig.host().SetCurOperation(c.curOp);
    for (u32 b : c.deselected)
        rig.host().Selection().Preset(SELECT_MAP_PROGRAM, b, false);
    // Earlier calls are already in this counter, so the test compares the difference.
    const auto stopChecks = rig.host().SysEvtChkCalls();
    EXPECT_EQ(Verify(c.first, c.count), 0u);
    EXPECT_EQ(BlocksAsked(), c.verified);
    // Each selected block is asked for its 64 pages exactly once, even though none of them has
    // data.
    EXPECT_EQ(s->dataAsked.size(), c.verified.size() * 64);
    // The stop request is asked once per selected block only.
    EXPECT_EQ(rig.host().SysEvtChkCalls() - stopChecks, c.verified.size());
}

INSTANTIATE_TEST_SUITE_P(Blocks, WindowTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- How the step ends ----

struct EndCase {
    const char* name;
    // Called once the rig is built and the pages are preset, just before the step, so it can count
    // from the host's present state and plant faults that would disturb Build.
    std::function<void(VerifyTest&, EngineRig&, BusTap&)> setup;
    Policy policy;
    // 0 is a full run, 1 a stop by the host, 2 a read wait that timed out, and 11 a final reset
    // that failed.
    u32 result;
    Strings reports;
    std::set<u32> verified;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

// The stop is asked for once per block, so the second request from now falls on block 2 and only
// block 1 is verified. The stuck row 2 * 64 + 5 = 133 is page 5 of block 2, which is why the
// timeout is reported at 0x2005, by socket 0, whose tap is held.
const EndCase kEnds[] = {
    {"HostStops",
     [](VerifyTest&, EngineRig& r, BusTap&) { r.host().StopAtCall(r.host().SysEvtChkCalls() + 2); },
     Policy::FailStep,
     1,
     {},
     {1}},
    {"ReadWaitTimesOut",
     [](VerifyTest&, EngineRig&, BusTap& t) { t.stuckRow = 2 * 64 + 5; },
     Policy::FailStep,
     2,
     {"6:0x1:0x2005"},
     {1, 2}},
    // The host lets the others go on: the page is compared after all.
    {"ReadWaitTimesOutHostGoesOn",
     [](VerifyTest&, EngineRig&, BusTap& t) { t.stuckRow = 2 * 64 + 5; },
     Policy::Continue,
     0,
     {"6:0x1:0x2005"},
     {1, 2, 3}},
    {"FinalResetFails",
     [](VerifyTest&, EngineRig& r, BusTap&) {
         // With the three blocks deselected no page is read, so the device that never gets ready
         // is first met by the closing reset, and the report carries address 0.
         for (u32 b = 1; b <= 3; ++b)
             r.host().Selection().Preset(SELECT_MAP_PROGRAM, b, false);
         r.device(0).Faults().neverReady = true;
     },
     Policy::FailStep,
     11,
     {"6:0x1:0x0"},
     {}},
};

class EndTest : public VerifyTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, ResultAndReports) {
    const EndCase& c = GetParam();
    Build();
    BusTap& tap = rig.Tap(0);
    s->dataPages = {{1, 5}, {2, 5}, {3, 5}};
    for (u32 b = 1; b <= 3; ++b)
        PresetPage(rig, *s, b, 5);
    // The policy is set after the setup, so a case cannot change it from its own setup function.
    c.setup(*this, rig, tap);
    rig.host().SetMisComparePolicy(c.policy);
    EXPECT_EQ(Verify(1, 3), c.result);
    EXPECT_EQ(Reports(), c.reports);
    EXPECT_EQ(BlocksAsked(), c.verified);
    // Whatever the end, the devices are reset.
    EXPECT_NE(std::find(tap.cycles.begin(), tap.cycles.end(), "CFF"), tap.cycles.end());
}

INSTANTIATE_TEST_SUITE_P(Verify, EndTest, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, ResetAfterEachBlockWhenAsked) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        // Set ahead of Build, so that the engine of this pass is built with the flag.
        rig.parms.seq_flags = asked ? SEQF_RESET_AFTER_VERIFY : 0;
        Build();
        s->dataPages = {{99, 0}};
        // Fetched again in each pass, since Build has renewed the rig; the expected 2 and 5 do not
        // include resets of the pass before.
        BusTap& tap = rig.Tap(0);
        EXPECT_EQ(Verify(0, 3), 0u);
        // The step's own two resets, and one after every block when asked.
        EXPECT_EQ(std::count(tap.cycles.begin(), tap.cycles.end(), "CFF"), asked ? 5 : 2);
    }
}

// ---- A socket without data for a page ----

TEST_F(VerifyTest, SocketWithoutDataSitsOutThePage) {
    Build();
    // Data per socket is what allows one socket to be without data while the others still compare
    // theirs.
    s->mode = kPerDut;
    s->dataPages = {{kBlk, 4}, {kBlk, 5}};
    // Mask 0x4 takes the data of block 1, page 5 away from socket 2; its page 4 stays.
    s->nullEntries = {{{kBlk, 5}, 0x4}};
    PresetPage(rig, *s, kBlk, 4);
    PresetPage(rig, *s, kBlk, 5);
    // Its device would fail the compare if it took part.
    Flip(2, 0, 0);
    BusTap& tap = rig.Tap(2);
    rig.host().SetMisComparePolicy(Policy::FailStep);
    // Building the rig may have changed socket states already, so only calls from this index on
    // belong to the step.
    const size_t mark = rig.host().DutStateCalls().size();
    EXPECT_EQ(Verify(kBlk, 1), 0u);
    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_EQ(std::count(tap.cycles.begin(), tap.cycles.end(), "C30"), 1); // page 4 only
    const auto& calls = rig.host().DutStateCalls();
    // Exactly one pair of calls: the socket is switched off for page 5 and on again afterwards.
    // The ASSERT also guards the two indexed reads below.
    ASSERT_EQ(calls.size() - mark, 2u);
    EXPECT_EQ(calls[mark].state, DUT_STATE_DISABLED);
    EXPECT_EQ(calls[mark].hostSocket, 2);
    EXPECT_EQ(calls[mark + 1].state, DUT_STATE_ACTIVE);
    EXPECT_EQ(calls[mark + 1].hostSocket, 2);
    EXPECT_EQ(rig.host().ActiveMask(), 0x0F);
    // The host's mask and the engine's own mask are both checked, since a bit left in either would
    // keep the socket out of later pages.
    EXPECT_EQ(e->m_DisabledDutMask, 0u);
}

// ---- Dies ----

// Block 7 lies on die 0 for sockets 0 and 1 and, one block further on, at the start of
// die 1 for sockets 2 and 3: each die is verified and read with its own sockets.
TEST_F(VerifyTest, BlockSpreadOverTwoDies) {
    constexpr u32 kDie1Pin = 26;
    beforeBuild = [](EngineRig& r) {
        r.parms.alg_flags |= 0x100 | SUBTRACT_STARTBLK;
        // Two dies of 8 blocks each, 0 to 7 and 8 to 15, on separate chip-enable pins. The
        // simulated dies must agree with this table in size and pin, or the engine would select a
        // die that is not there.
        r.dies = {NandDieInfo{0xDA, PIN_CE_ALT, 0, 7, {}},
                  NandDieInfo{0xDC, PIN_NAME_E(kDie1Pin), 8, 15, {}}};
        for (auto& sk : r.settings.sockets) {
            sim::DieSettings d0, d1;
            d0.device.geometry.blocks = 8;
            d1.device.geometry.blocks = 8;
            d1.device.id = {0x01, 0xDC, 0x90, 0x95, 0x46};
            d1.cePin = kDie1Pin;
            sk.dies = {d0, d1};
        }
    };
    Build();
    // Sockets 2 and 3 are moved one block on: 7 + 1 = 8, the first block of die 1, which is block
    // 0 counted within that die.
    s->shift[2] = s->shift[3] = 1;
    s->dataPages = {{7, 2}};
    // The pattern is made for block 7 as the step numbers it, and the same words go to both
    // places, because the four sockets are compared with the same data.
    const auto words = PatternWords(7, 2, 0, 2176, 8);
    for (unsigned i = 0; i < 4; ++i)
        rig.prog->device(i, i < 2 ? 0 : 1).PresetPage(i < 2 ? 7 : 0, 2, words);
    // Addressed within the die: block 0, page 2 of die 1 on socket 3.
    rig.prog->device(3, 1).Faults().bitFlips.push_back(sim::NandBitFlip{0, 2, 9, 0});
    rig.host().SetMisComparePolicy(Policy::FailStep);

    // While the other die's sockets sit out, a failing socket never stops the step.
    EXPECT_EQ(Verify(7, 1), 0u);
    // The report names the block the step was asked for, 7, and not the block on the die: 7 << 12
    // | 2 = 0x7002.
    EXPECT_EQ(Reports(), Strings{"5:0x8:0x7002"});
    EXPECT_EQ(rig.host().ActiveMask(), 0x0F);
    EXPECT_EQ(e->m_DisabledDutMask, 0u);

    std::vector<u8> buffer(size_t(64) * 2176, 0xA5);
    s->readBuffer = buffer.data();
    s->readFirst = 7;
    s->readPageBytes = 2176;
    s->readPages = {{7, 2}};
    // Socket 2 has the block on die 1, so the read has to apply the shift and select the second
    // die to find the data.
    rig.host().SetReadSocket(2);
    ImagePageInfo info{};
    info.beg_sector = 7;
    info.num_sectors = 1;
    EXPECT_EQ(e->Read(info), 0u);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), buffer.begin() + 2 * 2176));
    EXPECT_EQ(rig.host().ActiveMask(), 0x0F);
}

// ---- The budgets, applied on their own ----

struct BudgetCase {
    const char* name;
    // The first number is the one the count is judged by, the second the one printed in the
    // failure line: 5 bits fail against 4 although the line says 6.
    u32 inUse, configured;
    u32 block[4];
    // Signed, because this budget may go below zero, while the block budget stops at 0.
    int chip[4];
    int counts[4];
    u16 result;
    Strings events;
    // Sockets that pass with errors are written to the debug output and not to the event log;
    // sockets without errors leave no line.
    Strings passLines;
    u32 blockAfter[4];
    int chipAfter[4];
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.name;
}

// Large enough never to be exceeded here, but not treated specially: five errors still leave kAll
// - 5.
constexpr u32 kAll = 0xFFFFFFFF;
constexpr int kChip = 0x0FFFFFFF;

// A count equal to the budget still passes: 2 bits against an allowance of 2. The budgets are
// judged separately, so 9 errors against 4 per page, 5 per block and 6 per device log each excess.
// The block is then left at 0 and the device at 6 - 9 = -3.
const BudgetCase kBudgets[] = {
    {"NoErrorsNothingCharged",
     4,
     4,
     {kAll, kAll, kAll, kAll},
     {kChip, kChip, kChip, kChip},
     {0, 0, 0, 0},
     0,
     {},
     {},
     {kAll, kAll, kAll, kAll},
     {kChip, kChip, kChip, kChip}},
    {"WithinEveryBudgetPasses",
     4,
     4,
     {kAll, 10, kAll, kAll},
     {kChip, 20, kChip, kChip},
     {0, 3, 0, 0},
     0,
     {},
     {"Verify blk 7 page 2 - pass Skt3 (3 bit-errors)"},
     {kAll, 7, kAll, kAll},
     {kChip, 17, kChip, kChip}},
    {"OverThePageNamesTheConfiguredAllowance",
     4,
     6,
     {kAll, kAll, kAll, kAll},
     {kChip, kChip, kChip, kChip},
     {5, 0, 0, 0},
     0x1,
     {"Verify blk 7 page 2 - fail Skt4 (5 bit-errors) - PageErrorBitsAllowed 6\n"},
     {},
     {kAll - 5, kAll, kAll, kAll},
     {kChip - 5, kChip, kChip, kChip}},
    {"OverTheBlockBudget",
     10,
     10,
     {kAll, kAll, 2, kAll},
     {kChip, kChip, kChip, kChip},
     {0, 0, 3, 0},
     0x4,
     {"Verify blk 7 page 2 - fail Skt2 (3 bit-errors) - m_pdwErrorBitsAllowLeftInBlock left #2\n",
      "Verify blk 7 page 2 - fail Skt2 (3 bit-errors, only 2 bit-errors left allowed in this block)\n"},
     {},
     {kAll, kAll, 0, kAll},
     {kChip, kChip, kChip - 3, kChip}},
    {"OverTheDeviceBudgetGoesNegative",
     10,
     10,
     {kAll, kAll, kAll, kAll},
     {kChip, kChip, kChip, 1},
     {0, 0, 0, 2},
     0x8,
     {"Verify blk 7 page 2 - fail Skt1 (2 bit-errors) - m_pErrorBitsAllowLeftPerChip left #1\n"},
     {},
     {kAll, kAll, kAll, kAll - 2},
     {kChip, kChip, kChip, -1}},
    {"DeviceBudgetAlreadySpent",
     10,
     10,
     {kAll, kAll, kAll, kAll},
     {-1, kChip, kChip, kChip},
     {1, 0, 0, 0},
     0x1,
     {"Verify blk 7 page 2 - fail Skt4 (1 bit-errors) - m_pErrorBitsAllowLeftPerChip left #-1\n"},
     {},
     {kAll - 1, kAll, kAll, kAll},
     {-2, kChip, kChip, kChip}},
    {"EveryBudgetExceeded",
     4,
     4,
     {5, kAll, kAll, kAll},
     {6, kChip, kChip, kChip},
     {9, 0, 0, 0},
     0x1,
     {"Verify blk 7 page 2 - fail Skt4 (9 bit-errors) - PageErrorBitsAllowed 4\n",
      "Verify blk 7 page 2 - fail Skt4 (9 bit-errors) - m_pdwErrorBitsAllowLeftInBlock left #5\n",
      "Verify blk 7 page 2 - fail Skt4 (9 bit-errors) - m_pErrorBitsAllowLeftPerChip left #6\n",
      "Verify blk 7 page 2 - fail Skt4 (9 bit-errors, only 5 bit-errors left allowed in this block)\n"},
     {},
     {0, kAll, kAll, kAll},
     {-3, kChip, kChip, kChip}},
    {"EachSocketOnItsOwn",
     2,
     2,
     {kAll, kAll, kAll, kAll},
     {kChip, kChip, kChip, kChip},
     {2, 0, 3, 1},
     0x4,
     {"Verify blk 7 page 2 - fail Skt2 (3 bit-errors) - PageErrorBitsAllowed 2\n"},
     {"Verify blk 7 page 2 - pass Skt4 (2 bit-errors)", "Verify blk 7 page 2 - pass Skt1 (1 bit-errors)"},
     {kAll - 2, kAll, kAll - 3, kAll - 1},
     {kChip - 2, kChip, kChip - 3, kChip - 1}},
};

class BudgetTest : public VerifyTest, public ::testing::WithParamInterface<BudgetCase> {};

// Calls the judging function directly with ready counts, without any device access, so the budgets
// can take values that the step itself refuses.
TEST_P(BudgetTest, CountsAreJudgedAndCharged) {
    const BudgetCase& c = GetParam();
    Build();
    e->m_ErrBitsPerPageInUse = c.inUse;
    e->m_ErrBitsPerPage = c.configured;
    for (int i = 0; i < 4; ++i) {
        e->m_pdwErrorBitsAllowLeftInBlock[i] = c.block[i];
        e->m_pErrorBitsAllowLeftPerChip[i] = c.chip[i];
    }
    ose::debug_clear();
    // A copy that can be written to, since the function takes a plain int pointer and the case is
    // const.
    int counts[4] = {c.counts[0], c.counts[1], c.counts[2], c.counts[3]};
    EXPECT_EQ(e->ProcessVerifyBitFail(7, 2, 0, counts), c.result);
    EXPECT_EQ(rig.Events(), c.events);
    Strings pass;
    // Keeps the lines that begin with "Verify blk"; rfind with position 0 matches at the start of
    // the line only. Other debug output of the call is ignored.
    for (const auto& l : ose::debug_lines())
        if (l.rfind("Verify blk", 0) == 0)
            pass.push_back(l);
    EXPECT_EQ(pass, c.passLines);
    // Errors are charged whether or not the socket passed, so the budgets are compared for all
    // four sockets in failing cases as well.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->m_pdwErrorBitsAllowLeftInBlock[i], c.blockAfter[i]) << i;
        EXPECT_EQ(e->m_pErrorBitsAllowLeftPerChip[i], c.chipAfter[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, BudgetTest, ::testing::ValuesIn(kBudgets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
