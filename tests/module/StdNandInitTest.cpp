// The engine's initialisation job step on the whole simulated programmer: the host
// parameters and their rules, the controller interface and the scheme made once, the
// options read again at every Initialize, the streaming road's refusals, and what the
// engine gives back when it is destroyed.
#include "DeviceRecords.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BBRegistry.h"
#include "badblock/BadBlockMgr.h"
#include "main/lm_alg.h"
#include "main/main.h"
#include "platform/mmio.h"
#include "platform/ose.h"
#include "sim/AddressMap.h"
#include "sim/Programmer.h"
#include "stdnand.h"
#include "support/ControllerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using sim::ExceptionRecord;

// The file text that reports raised by the engine itself carry. It is the default in
// ExpectRefusal; reports from the registry or from the scheme's base class carry "..\\BadBlockMgr"
// and must name it explicitly.
const std::string kStdNand = "..\\stdnand";
// Build writes this id to the host's "Bad block handling type", so it must differ from 0, under
// which the same scheme is registered a second time, and from 2, which a test uses as an
// unregistered id.
constexpr u32 kTestId = 0x5A;
const char kTestName[] = "Init Test Scheme";

// What the tests' scheme answers, and what the engine asked of it.
struct SchemeScript {
    // Passed to the base constructor by Construct, so it is read when the scheme is made. Changing
    // it once the engine has a scheme does nothing until a new scheme is constructed.
    u32 markOffset = 0;
    // A count above 0 makes Initialize take one more host buffer, the pre-programming flags. Tests
    // that count live allocations depend on it: with 3 here and the free-page tables in use, the
    // count is six.
    int preProgBlocks = 0;
    int disturbBlankCheck = 0;
    // Kept as a plain u32 rather than the enum, so that a test can also script the value 3, which
    // the engine refuses as an unknown style.
    u32 style = BadBlockMgr::BBMARK_DEFAULT;
    // Answers both the program and the read block count. The default covers the whole 2048-block
    // device; the streaming tests lower it to place a block with on-chip ECC outside the
    // programmed range.
    u32 progBlocks = 2048;
    std::map<int, u8> onChipEcc; // block -> sockets
    bool noScheme = false;       // the factory builds nothing

    // The counters below show how often the engine called the scheme. This one counts calls of the
    // factory, including those that built nothing, so a refused job followed by a good one gives
    // 2.
    int constructs = 0;
    int initializes = 0;
    int imageNotifies = 0;
    int eccQueries = 0;
    // The block of the latest ECC query, with -1 standing for no query yet. Together with
    // eccQueries it shows where the engine's search over the blocks stopped.
    int lastEccBlock = -1;
    BadBlockMgr::BB_SCHEME_PARAMS params{};
};
// Global because the registry calls the factory through a plain function, which has no access to
// the fixture. SetUp resets it for each test, but Build does not, so answers and counters carry
// over when one test builds several engines.
SchemeScript g_script;

// A scheme whose answers come from g_script at the moment of the call. A test can therefore change
// most answers between two Initialize calls on the same engine. The mark offset and noScheme are
// the exceptions, as they take effect in Construct.
class InitTestScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    // The tests count this line to prove that each scheme is deleted exactly once, and look at its
    // position to prove that the engine's destructor runs before the scheme's.
    ~InitTestScheme() override { ose::dbgprintf("InitTestScheme: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        ++g_script.constructs;
        // Copied before the noScheme check, so the script holds what the engine passed even when
        // no scheme results. The copy can be examined after the call has returned.
        g_script.params = *p;
        if (g_script.noScheme)
            return nullptr;
        // Placed in an aligned buffer, which raises LM_Phapi::pPSCurPtrNum by one. The scheme is
        // therefore the third buffer next to the engine and the controller interface, and a leaked
        // scheme shows up as a count that is too high.
        return new (ALIGNED_BUF) InitTestScheme(
            p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size, p->spare_sz_words,
            p->prog_api_p, p->dev_width_bits, p->die_area_start, p->die_data_start, p->die_area_end,
            p->die_data_end, p->dev_max_data_size, g_script.markOffset);
    }

    void Initialize() override {
        // Counted before the base class runs, because the base may refuse the job by raising a
        // report and then never return here. The base call is needed for that refusal: it checks
        // the required good block area.
        ++g_script.initializes;
        BadBlockMgr::Initialize();
    }
    void NewImageDataNotify() override { ++g_script.imageNotifies; }
    // Logical and physical block numbers are the same on all four sockets, so block numbers in
    // these tests need no conversion.
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        for (int i = 0; i < 4; ++i)
            phys[i] = logBlk;
    }
    u32 NumBlocksProgGet() override { return g_script.progBlocks; }
    u32 NumBlocksReadGet() override { return g_script.progBlocks; }
    int GetNumBlocksPreProg() override { return g_script.preProgBlocks; }
    int BBMDisturbBlankCheck() override { return g_script.disturbBlankCheck; }
    // The cast lets values through that are no enumerator, which the unknown-style case needs.
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_STYLE_E(g_script.style); }
    // Answers the set of sockets whose block is expected to have on-chip ECC. A block missing from
    // the map answers 0, and find is used instead of operator[] so that a query leaves the
    // script's map unchanged.
    u8 QueryExpOnChipECCState(int blk) override {
        ++g_script.eccQueries;
        g_script.lastEccBlock = blk;
        auto it = g_script.onChipEcc.find(blk);
        return it == g_script.onChipEcc.end() ? 0 : it->second;
    }
};

bool QueryTestScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, kTestName, kTestId, "..\\InitTestScheme", InitTestScheme::Construct);
}
// The same scheme under the id of "None", for what the engine does with that id.
bool QueryTestNone(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Shares the factory with QueryTestScheme, so the counters in g_script also cover a scheme
    // chosen under id 0.
    return BBSchemeQueryAnswer(q, out, "Test None", 0, "..\\InitTestScheme", InitTestScheme::Construct);
}

std::vector<std::string> DebugLines() {
    return ose::debug_lines();
}

// Compares whole lines, not parts of them. A test that knows just the start of a line has to
// search with rfind(prefix, 0) instead.
bool HasDebugLine(const std::string& line) {
    auto lines = DebugLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int CountDebugLine(const std::string& line) {
    auto lines = DebugLines();
    return int(std::count(lines.begin(), lines.end(), line));
}

// The lines appear in this order, others in between allowed.
::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                   std::initializer_list<std::string> expected) {
    // One forward pass: each expected line is searched from just behind the previous match. For
    // the lines a, b, a the expectation {a, a} holds, while {b, a, b} fails at its last entry.
    auto at = lines.begin();
    for (const std::string& e : expected) {
        at = std::find(at, lines.end(), e);
        if (at == lines.end())
            return ::testing::AssertionFailure() << "\"" << e << "\" missing or out of order";
        // Steps past the match, so that one line in the log cannot satisfy two equal entries of
        // the expectation.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Checks that a step was refused with exactly this report. An empty optional means that nothing
// was raised. The line number is compared exactly too, which tells apart refusals that share a
// code and a similar text.
void ExpectRefusal(const std::optional<ExceptionRecord>& r, u32 code, u16 line, const std::string& message,
                   const std::string& file = kStdNand) {
    // The assertion leaves this helper but not the calling test, so a missing report is recorded
    // as a failure and the caller goes on with its other checks.
    ASSERT_TRUE(r) << "no report";
    EXPECT_EQ(r->code, code);
    EXPECT_EQ(r->line, line);
    EXPECT_EQ(r->file, file);
    EXPECT_TRUE(r->hasMessage);
    EXPECT_EQ(r->message, message);
}

// The descriptor of 16-bit small-page devices as the module load leaves it.
std::vector<u16> DescriptorAtLoad() {
    std::vector<u16> d(StdNand::kDefaultBBmarkCodes, 0);
    // Word 0 is the one word with a code. Words 1 to 5 hold 0 and are skipped, and the 15 at index
    // 6 ends the descriptor.
    d[0] = 2;
    d[6] = 15;
    return d;
}
// Every word skipped but one, ended after the 32nd.
std::vector<u16> DescriptorWith(int position, u16 code) {
    std::vector<u16> d(StdNand::kDefaultBBmarkCodes, 0);
    // A negative position leaves every word skipped. That is the expected table when the mark
    // position, such as 40, lies beyond the 32 words the descriptor covers. With position 5 and
    // code 2, by contrast, the result is d[5] = 2 and d[32] = 15.
    if (position >= 0)
        d[position] = code;
    d[32] = 15;
    return d;
}
// A copy of the engine's static table, which Initialize may rewrite. Being static, it outlives a
// single engine, which is why Build resets the engine's statics before it creates the next one.
std::vector<u16> Descriptor() {
    return std::vector<u16>(StdNand::default_BBmark_16bitsmallpage,
                            StdNand::default_BBmark_16bitsmallpage + StdNand::kDefaultBBmarkCodes);
}

// ---- The fixture: a programmer, the engine, the scheme registry of the tests ----

class StdNandInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        LmResetForTest();
        g_script = SchemeScript();
        // The registry is global to the test program, so the schemes registered by the module are
        // saved here and put back in TearDown. Both the table and its count have to be emptied
        // before the two test schemes are added.
        std::copy(BBQ_Ptrs, BBQ_Ptrs + BadBlockMgr::kMaxBBQEntries, m_savedTable);
        m_savedCount = iNumBBQEntries;
        std::fill(BBQ_Ptrs, BBQ_Ptrs + BadBlockMgr::kMaxBBQEntries, nullptr);
        iNumBBQEntries = 0;
        BadBlockMgr::AddBBScheme(QueryTestNone);
        BadBlockMgr::AddBBScheme(QueryTestScheme);
        // Working copies, so a test can change a field without touching the device's global
        // records. The engine receives the address of parms, so a flag changed after Build is seen
        // by the next Initialize without building a new engine.
        parms = _parms;
        params = alg_params;
    }

    void TearDown() override {
        // The engine goes first, while the programmer still exists: destroying it returns memory
        // to the host, and Destroy then asks that host whether everything came back. The registry
        // is restored when no engine can use it any more.
        Destroy();
        prog.reset();
        std::copy(m_savedTable, m_savedTable + BadBlockMgr::kMaxBBQEntries, BBQ_Ptrs);
        iNumBBQEntries = m_savedCount;
        LmResetForTest();
    }

    // A fresh programmer and an engine built from the fixture's records, registered
    // with the host as the handshake registers it.
    void Build(const sim::ProgrammerSettings& settings = sim::ProgrammerSettings(),
               const std::function<StdNand*()>& make = nullptr) {
        // An engine left from an earlier Build is destroyed and checked for leaks against its own
        // host before that host is replaced. Calling Build repeatedly within a test is therefore
        // allowed.
        Destroy();
        prog.reset();
        // Static engine state, such as the switch that turns the streaming road off, would
        // otherwise carry over from the previous engine into the new one.
        StdNand::ResetForTest();
        prog = std::make_unique<sim::Programmer>(settings);
        // Selects the scripted scheme. The parameter is not read until Initialize, so a test can
        // still choose another id with Set after Build.
        host().Params().SetValue("Bad block handling type", kTestId);
        // A test passes its own make function when it needs other creation arguments, for instance
        // 8-bit marking or a die table. Without one, the engine is built from the fixture's
        // records.
        engine = make ? make() : StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false);
        ASSERT_NE(engine, nullptr);
        engine->ProgApiPtrSet(&host());
    }

    std::optional<ExceptionRecord> Init() {
        // A marker that is neither success nor an error code in use here. If Initialize raises a
        // report the assignment never happens, and the marker keeps an earlier 0 from passing as
        // this run's result.
        result = 0xDEAD;
        return Raised([&] { result = engine->Initialize(); });
    }

    // Destroys the engine as signal 4 would; everything it took must be back.
    void Destroy() {
        // Makes repeated calls harmless. Many tests destroy the engine themselves, and Build and
        // TearDown call this again afterwards.
        if (!engine)
            return;
        QVAlgorithm::AlgorithmDestruct(engine);
        engine = nullptr;
        // The leak checks for every test: aligned buffers, host memory and kernel heap must all be
        // back to nothing. They need the programmer alive, as the host keeps the record of its
        // allocations.
        EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u) << "aligned buffers not returned";
        EXPECT_EQ(host().MemoryProblems(), "");
        EXPECT_TRUE(host().LiveAllocations().empty());
        EXPECT_EQ(ose::heap_stats().liveBlocks, 0u) << "kernel heap blocks not returned";
    }

    sim::Host& host() { return prog->host(); }
    void Set(const std::string& name, u32 value) { host().Params().SetValue(name, value); }
    void Unset(const std::string& name) { host().Params().Remove(name); }

    std::vector<std::string> EventsFrom(std::size_t from) {
        const auto& log = host().EventLog();
        // The start is limited to the size of the log, so a mark beyond its end gives an empty
        // list instead of an invalid range.
        return std::vector<std::string>(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end());
    }
    // The events of one Initialize that start with the prefix.
    std::vector<std::string> EventsStarting(std::size_t from, const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& e : EventsFrom(from))
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    // Taken just before an Initialize, so that EventsFrom and EventsStarting see the events of
    // that step and none from earlier ones.
    std::size_t EventMark() { return host().EventLog().size(); }

    // The registry as the module start left it, in place of the tests' schemes.
    void UseModuleSchemes() {
        // Has to run before the first Initialize of an engine, because the scheme is chosen there
        // and then kept. TearDown restores the same saved table, so nothing needs undoing.
        std::copy(m_savedTable, m_savedTable + BadBlockMgr::kMaxBBQEntries, BBQ_Ptrs);
        iNumBBQEntries = m_savedCount;
    }

    // Matches the start address of live allocations. A null or already returned pointer gives 0,
    // so comparing with the expected size also proves that the buffer is still held.
    u32 LiveSize(const void* p) {
        for (const auto& b : host().LiveAllocations())
            if (b.address == p)
                return b.size;
        return 0;
    }

    // Lives in the fixture because the engine reads it through a pointer for as long as it exists.
    DEVPARMS parms;
    StdNandParamsPins params;
    std::unique_ptr<sim::Programmer> prog;
    StdNand* engine = nullptr;
    u32 result = 0;

private:
    BadBlockMgr::BBQ_Ptr m_savedTable[BadBlockMgr::kMaxBBQEntries] = {};
    int m_savedCount = 0;
};

bool AllBytes(const u8* p, u32 n, u8 value) {
    return std::all_of(p, p + n, [value](u8 b) { return b == value; });
}

// ---- The whole step ----

TEST_F(StdNandInitTest, InitializeRunsEveryStepInOrder) {
    Build();
    ASSERT_FALSE(Init());
    EXPECT_EQ(result, 0u);

    // The step starts with the build time.
    const auto lines = DebugLines();
    // The build time differs from one build to the next, so the line is found by its fixed
    // beginning. The text actually found is then used as the first entry of the expected order
    // below.
    auto built = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("*******StdNand was built at ", 0) == 0;
    });
    ASSERT_NE(built, lines.end());
    const std::string first = *built;
    // The last 19 characters must be the closing row of asterisks. The fixed beginning alone is 28
    // characters long, so the subtraction cannot go below zero.
    EXPECT_EQ(first.substr(first.size() - 19), "*******************");
    // The constructor's line stands directly before the build line, which shows that Initialize
    // writes nothing ahead of its build time.
    EXPECT_EQ(*(built - 1), "StdNand CtorInit");
    EXPECT_TRUE(InOrder(lines, {
                                   first,
                                   "QVAlgorithm Initialized",
                                   "FPGA version (0x10; revision 0)",
                                   "m_BlkBadMax = #40, m_BadBlkmarkOffset = #0, m_BBMarkCompMask = 0xFF00",
                                   "m_uSdelayBusyPoll = #0(uS)",
                                   "Registered Bad Blocking schemes are:",
                                   "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled",
                                   "bad block detection is #0",
                                   "StdNand::Initialize DieNumber = #1",
                               }));
    // Nothing else goes to the event log with the default parameters.
    EXPECT_EQ(host().EventLog(),
              (std::vector<std::string>{
                  "FPGA version (0x10; revision 0)\n",
                  "Using standard FPGA (0x10)\n",
                  "Bad blocking scheme = Init Test Scheme",
                  "While an addressed error report, The address is formatted as:\n",
                  "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n",
              }));

    // The engine's parameters, each read once and in the order of the steps.
    const std::vector<std::string> engineParams = {
        "BB: max allowed",
        "BB: mark position",
        "BB: mark mask",
        "Bad block handling type", // the registry's, choosing the scheme
        "Check BB Marker In DataFile",
        "Error bits allowed in one page",
        "Error bits allowed per chip",
        "Force OTP Blank Check",
        "Bad block handling type",
        "Fill00 to Initial BB",
        "Verify After Programming",
        "Verify Level",
        "Skip Free Pages",
        "Skip Last Free Space",
        "bad block detection",
        "forcely close safety ID check",
        "Hardware ECC",
        "Disable Zovoz-Evari",
        "extra ID: check extra IDs",
    };
    std::vector<std::string> read;
    // Lookups of other names are dropped, but order and repeats are kept. This is why "Bad block
    // handling type" is expected twice: once from the registry that picks the scheme and once from
    // the engine that stores the id.
    for (const auto& l : host().Params().Lookups())
        if (std::find(engineParams.begin(), engineParams.end(), l.name) != engineParams.end())
            read.push_back(l.name);
    EXPECT_EQ(read, engineParams);

    // The scheme, from the engine's geometry.
    EXPECT_EQ(g_script.constructs, 1);
    EXPECT_EQ(g_script.initializes, 1);
    EXPECT_EQ(g_script.imageNotifies, 1);
    const BadBlockMgr::BB_SCHEME_PARAMS& p = g_script.params;
    EXPECT_EQ(p.dev_blocks, 2048u);
    EXPECT_EQ(p.img_blocks, 2048u);
    EXPECT_EQ(p.blk_sz_pages, 64u);
    EXPECT_EQ(p.blk_bad_max, 40u);
    EXPECT_EQ(p.page_size, 2048u);
    EXPECT_EQ(p.spare_sz_words, 128u);
    EXPECT_EQ(p.prog_api_p, &host());
    EXPECT_EQ(p.dev_width_bits, 8u);
    EXPECT_EQ(p.die_area_start + p.die_data_start + p.die_area_end + p.die_data_end + p.dev_max_data_size,
              0u);
    ASSERT_NE(engine->m_bb_mgr_p, nullptr);
    ASSERT_NE(engine->m_pNandAPI, nullptr);
    EXPECT_TRUE(engine->m_bInitialized);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u); // engine, controller, scheme

    // Host memory: the two maps and the mark page, nothing else.
    EXPECT_EQ(host().LiveAllocations().size(), 3u);
    // Both maps hold one byte per block, 2048 in all. The mark page holds one whole page on the
    // 8-bit bus, 2048 main plus 128 spare bytes, which gives 2176.
    EXPECT_EQ(LiveSize(engine->m_PrimaryBadBlockInfo_p), 2048u);
    EXPECT_EQ(LiveSize(engine->m_SecondaryBadBlockInfo_p), 2048u);
    EXPECT_EQ(LiveSize(engine->m_pMarkData), 2176u);
    EXPECT_TRUE(AllBytes(engine->m_pMarkData, 2176, 0xFF));

    // One read-back register for each socket, at consecutive register numbers: 13 for socket 0 up
    // to 16 for socket 3.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(engine->m_pDutReadBackReg[i], sim::FpgaRegAddr(13 + i)) << i;
    EXPECT_EQ(engine->m_ReadyMask, 0x40);
    ASSERT_EQ(engine->m_pDieInfo, &engine->m_DefaultDieInfo);
    EXPECT_EQ(engine->m_pDieInfo->id_word, 0xDAu);
    EXPECT_EQ(engine->m_pDieInfo->ce_pin, PIN_CE_ALT);
    EXPECT_EQ(engine->m_pDieInfo->first_block, 0u);
    EXPECT_EQ(engine->m_pDieInfo->last_block, 2047u);

    // From here on come the values the options take when the host sets none of them. 0x0FFFFFFF
    // errors per chip stands for no limit, and a verify step of 1 is what level 100 also gives.
    EXPECT_TRUE(engine->m_bCheckBBInDataFile);
    EXPECT_EQ(engine->m_ErrBitsPerPage, 0u);
    EXPECT_EQ(engine->m_ErrBitsPerChip, 0x0FFFFFFFu);
    EXPECT_FALSE(engine->m_bForceOTPBlankCheck);
    EXPECT_EQ(engine->m_BBMType, kTestId);
    EXPECT_FALSE(engine->m_bFill00InitialBB);
    EXPECT_FALSE(engine->m_bVerifyAfterProg);
    EXPECT_EQ(engine->m_VerifyStep, 1);
    EXPECT_FALSE(engine->m_bSkipFreePages);
    EXPECT_FALSE(engine->m_bSkipLastFreeSpace);
    EXPECT_EQ(engine->m_pPageFreeStatus, nullptr);
    EXPECT_EQ(engine->m_pPreProgFlags, nullptr);
    EXPECT_EQ(engine->m_BBDetection, 0u);
    EXPECT_FALSE(engine->m_bSafetyIDCheckOff);
    EXPECT_FALSE(engine->m_bHardwareECC);
    EXPECT_EQ(engine->m_NumExtraIDs, 0);
    EXPECT_FALSE(StdNand::bDisable_SB);
    // A standard FPGA has no streaming road.
    EXPECT_FALSE(engine->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr));
    EXPECT_TRUE(host().UnknownRequests().empty());

    // Destroyed here instead of in TearDown so that the destructor lines can still be checked. The
    // engine's line comes first, then the scheme's own, then that of its base class.
    Destroy();
    EXPECT_TRUE(InOrder(DebugLines(), {"StdNand dtor", "InitTestScheme: dtor", "BadBlockMgr: dtor"}));
}

// The host's own way: module start, handshake, then the job step from the host's thread.
TEST_F(StdNandInitTest, HandshakeThenInitializeFromTheHost) {
    Build();
    // Leaves the programmer, its parameters and the test schemes in place but no engine, so that
    // the module started next makes its own.
    Destroy();
    const ose::PROCESS pid = LmStartModule();
    sim::JobRunner& runner = prog->runner();
    ASSERT_TRUE(runner.Attach(pid)) << runner.Error();
    const sim::JobRunner::StepResult r = runner.Run(sim::JobRunner::Step::Initialize);
    EXPECT_TRUE(r.Ok()) << r.Describe();
    StdNand* e = static_cast<StdNand*>(static_cast<FlashAlg*>(LmAlgObjectGet()));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->m_bInitialized);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);
    // The runner destroys the module's engine. The fixture's pointer is null in this test, so
    // Destroy would skip its leak checks, and they are repeated here by hand.
    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    EXPECT_EQ(host().MemoryProblems(), "");
    EXPECT_TRUE(host().LiveAllocations().empty());
    EXPECT_EQ(CountDebugLine("InitTestScheme: dtor"), 1);
}

// Each job may bring other parameters: the objects stay, every option is read again,
// and nothing is taken a second time.
TEST_F(StdNandInitTest, SecondInitializeKeepsTheObjectsAndReadsEveryOptionAgain) {
    Build();
    // Each option gets a value different from its default. Otherwise the second Initialize could
    // not show whether it had read the option again or simply left it alone.
    Set("BB: max allowed", 30);
    Set("Verify Level", 50);
    Set("Verify After Programming", 1);
    Set("Error bits allowed in one page", 3);
    Set("Error bits allowed per chip", 77);
    Set("Hardware ECC", 1);
    Set("Skip Free Pages", 1);
    Set("Force OTP Blank Check", 1);
    Set("forcely close safety ID check", 1);
    Set("bad block detection", 1);
    Set("extra ID: check extra IDs", 2);
    g_script.preProgBlocks = 3;
    ASSERT_FALSE(Init());
    BadBlockMgr* scheme = engine->m_bb_mgr_p;
    NANDHardwareAPI* api = engine->m_pNandAPI;
    u8* primary = engine->m_PrimaryBadBlockInfo_p;
    u8* secondary = engine->m_SecondaryBadBlockInfo_p;
    u8* mark = engine->m_pMarkData;
    u8* pageFree = engine->m_pPageFreeStatus;
    u16* lastFree = engine->m_pBlockLastFreeSpaceBgnPage;
    const std::size_t live = host().LiveAllocations().size();
    // The two maps, the mark page, the two free-page tables and the pre-programming flags.
    EXPECT_EQ(live, 6u);
    EXPECT_EQ(engine->m_VerifyStep, 2);
    EXPECT_TRUE(engine->m_bHardwareECC);
    EXPECT_EQ(engine->m_NumExtraIDs, 2);
    EXPECT_EQ(engine->m_BlkBadMax, 30u);
    std::memset(mark, 0x00, 2176); // as a first program leaves it

    // The parameters are removed, not set to their defaults, because the rule under test is what
    // an absent parameter does after a job that had set it.
    for (const char* name :
         {"BB: max allowed", "Verify Level", "Verify After Programming", "Error bits allowed in one page",
          "Error bits allowed per chip", "Hardware ECC", "Skip Free Pages", "Force OTP Blank Check",
          "forcely close safety ID check", "bad block detection", "extra ID: check extra IDs"})
        Unset(name);
    ASSERT_FALSE(Init());
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(engine->m_bb_mgr_p, scheme);
    EXPECT_EQ(engine->m_pNandAPI, api);
    EXPECT_EQ(engine->m_PrimaryBadBlockInfo_p, primary);
    EXPECT_EQ(engine->m_SecondaryBadBlockInfo_p, secondary);
    EXPECT_EQ(engine->m_pMarkData, mark);
    EXPECT_EQ(engine->m_pPageFreeStatus, pageFree);
    EXPECT_EQ(engine->m_pBlockLastFreeSpaceBgnPage, lastFree);
    EXPECT_EQ(host().LiveAllocations().size(), live);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);
    EXPECT_EQ(g_script.constructs, 1);
    EXPECT_EQ(g_script.initializes, 1);
    EXPECT_EQ(g_script.imageNotifies, 1);
    // The list of schemes is printed by both Initialize calls although the factory ran once, so
    // this line is no sign that a scheme was built.
    EXPECT_EQ(CountDebugLine("Registered Bad Blocking schemes are:"), 2);
    // The mark page was overwritten with zeros above. Keeping the buffer is not enough: each
    // Initialize has to fill it with 0xFF again.
    EXPECT_TRUE(AllBytes(mark, 2176, 0xFF));

    // An absent limit keeps what the last job set; every other option is back at its
    // default.
    EXPECT_EQ(engine->m_BlkBadMax, 30u);
    EXPECT_EQ(engine->m_VerifyStep, 1);
    EXPECT_FALSE(engine->m_bVerifyAfterProg);
    EXPECT_EQ(engine->m_ErrBitsPerPage, 0u);
    EXPECT_EQ(engine->m_ErrBitsPerPageInUse, 0u);
    EXPECT_EQ(engine->m_ErrBitsPerChip, 0x0FFFFFFFu);
    EXPECT_FALSE(engine->m_bHardwareECC);
    EXPECT_FALSE(engine->m_bSkipFreePages);
    EXPECT_FALSE(engine->m_bForceOTPBlankCheck);
    EXPECT_FALSE(engine->m_bSafetyIDCheckOff);
    EXPECT_EQ(engine->m_BBDetection, 0u);
    EXPECT_EQ(engine->m_NumExtraIDs, 0);
    // The streaming road stays off once a job turned it off.
    EXPECT_TRUE(StdNand::bDisable_SB);

    Destroy();
}

// ---- Host parameters ----

TEST_F(StdNandInitTest, MarkParameterRules) {
    struct Case {
        const char* name;
        u8 width;
        // Page sizes in bus words, not bytes: a 16-bit device with 2048 + 64 bytes would be given
        // as 1024 + 32. They go into main_bytes and spare_bytes of the parameter record as they
        // stand.
        u32 mainWords, spareWords;
        bool use8Bit;
        std::vector<std::pair<std::string, u32>> set;
        std::vector<u16> descriptorBefore; // empty: as loaded
        u32 blkBadMax, offset;
        u16 mask;
        std::vector<u16> descriptor;
    };
    const std::vector<u16> load = DescriptorAtLoad();
    // Limits are exclusive. With 2048 blocks a maximum of 2047 is taken and 2048 falls back to 40;
    // with 128 spare words position 127 is taken and 128 leaves 0. The mask counts on a word bus
    // without 8-bit marking: there 0x00FF is kept and 0xFFFF becomes 0. On a byte bus it stays
    // 0xFF00. For 16-bit small pages, position and mask also change the descriptor.
    const Case cases[] = {
        {"max allowed below the device",
         8,
         2048,
         128,
         false,
         {{"BB: max allowed", 2047}},
         {},
         2047,
         0,
         0xFF00,
         load},
        {"max allowed 0", 8, 2048, 128, false, {{"BB: max allowed", 0}}, {}, 0, 0, 0xFF00, load},
        {"max allowed at the device size",
         8,
         2048,
         128,
         false,
         {{"BB: max allowed", 2048}},
         {},
         40,
         0,
         0xFF00,
         load},
        {"max allowed above it", 8, 2048, 128, false, {{"BB: max allowed", 5000}}, {}, 40, 0, 0xFF00, load},
        {"mark position in the spare area",
         8,
         2048,
         128,
         false,
         {{"BB: mark position", 127}},
         {},
         40,
         127,
         0xFF00,
         load},
        {"mark position at the spare size",
         8,
         2048,
         128,
         false,
         {{"BB: mark position", 128}},
         {},
         40,
         0,
         0xFF00,
         load},
        {"mark mask on a byte bus",
         8,
         2048,
         128,
         false,
         {{"BB: mark mask", 0x00FF}},
         {},
         40,
         0,
         0xFF00,
         load},
        {"mark mask on a word bus",
         16,
         2048,
         64,
         false,
         {{"BB: mark mask", 0x00FF}},
         {},
         40,
         0,
         0x00FF,
         load},
        {"mark mask 0xFFFF", 16, 2048, 64, false, {{"BB: mark mask", 0xFFFF}}, {}, 40, 0, 0, load},
        {"mark mask with 8-bit marking", 16, 2048, 64, true, {{"BB: mark mask", 0x00FF}}, {}, 40, 0, 0, load},
        {"small page: position rewrites the descriptor",
         16,
         256,
         8,
         false,
         {{"BB: mark position", 5}},
         {},
         40,
         5,
         0,
         DescriptorWith(5, 2)},
        {"small page: position and low-byte mask",
         16,
         256,
         8,
         false,
         {{"BB: mark position", 3}, {"BB: mark mask", 0xFF00}},
         {},
         40,
         3,
         0xFF00,
         DescriptorWith(3, 4)},
        {"small page: high-byte mask",
         16,
         256,
         8,
         false,
         {{"BB: mark mask", 0x00FF}},
         {},
         40,
         0,
         0x00FF,
         [] {
             auto d = DescriptorAtLoad();
             // Mask 0x00FF turns the loaded code 2 of word 0 into 6, while 0xFF00 turns a 2 into
             // 4, as in the case before this one.
             d[0] = 6;
             return d;
         }()},
        {"small page: whole-word mask", 16, 256, 8, false, {{"BB: mark mask", 0}}, {}, 40, 0, 0, load},
        {"small page: other mask leaves the codes",
         16,
         256,
         8,
         false,
         {{"BB: mark mask", 0x0F0F}},
         {},
         40,
         0,
         0x0F0F,
         load},
        {"small page: odd codes keep combining by AND",
         16,
         256,
         8,
         false,
         {{"BB: mark mask", 0xFF00}},
         {1, 4, 5, 6, 15, 2},
         40,
         0,
         0xFF00,
         [] {
             std::vector<u16> d(StdNand::kDefaultBBmarkCodes, 0);
             // With mask 0xFF00 the odd codes 1 and 5 both become 3, and the even codes 4 and 6
             // both become 4. The 2 behind the end code 15 stays as it was.
             const u16 head[] = {3, 4, 3, 4, 15, 2}; // after the end code nothing changes
             std::copy(std::begin(head), std::end(head), d.begin());
             return d;
         }()},
        {"small page with a spare area wider than the descriptor",
         16,
         512,
         64,
         false,
         {{"BB: mark position", 40}},
         {},
         40,
         40,
         0,
         DescriptorWith(-1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bus width and page sizes are set before Build because the engine is created from them.
        parms.data_width = c.width;
        params.main_bytes = c.mainWords;
        params.spare_bytes = c.spareWords;
        Build(sim::ProgrammerSettings(),
              [&] { return StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, c.use8Bit); });
        // Done after Build, which resets the engine's static state and would undo the change. The
        // table is cleared first, so that the words behind the given codes are 0, as the expected
        // descriptor has them.
        if (!c.descriptorBefore.empty()) {
            std::fill(std::begin(StdNand::default_BBmark_16bitsmallpage),
                      std::end(StdNand::default_BBmark_16bitsmallpage), 0);
            std::copy(c.descriptorBefore.begin(), c.descriptorBefore.end(),
                      StdNand::default_BBmark_16bitsmallpage);
        }
        for (const auto& [name, value] : c.set)
            Set(name, value);
        ASSERT_FALSE(Init());
        EXPECT_EQ(engine->m_BlkBadMax, c.blkBadMax);
        EXPECT_EQ(engine->m_BadBlkmarkOffset, c.offset);
        EXPECT_EQ(engine->m_BBMarkCompMask, c.mask);
        EXPECT_EQ(Descriptor(), c.descriptor);
        EXPECT_EQ(g_script.params.blk_bad_max, c.blkBadMax); // the scheme sizes its lists from it
        char line[128];
        // The engine's summary line is rebuilt from the expected numbers, so it is checked along
        // with the members for each case.
        std::snprintf(line, sizeof line,
                      "m_BlkBadMax = #%u, m_BadBlkmarkOffset = #%u, m_BBMarkCompMask = 0x%X",
                      unsigned(c.blkBadMax), unsigned(c.offset), unsigned(c.mask));
        EXPECT_TRUE(HasDebugLine(line)) << line;
        // Destroying inside the loop runs the leak checks while the trace still names this case.
        Destroy();
    }
}

// The scheme's mark offset replaces the engine's, its low byte only; 0 leaves it.
TEST_F(StdNandInitTest, SchemeMarkOffsetReplacesTheEnginesLowByte) {
    struct Case {
        u32 schemeOffset;
        std::optional<u32> position;
        u32 offset;
    };
    // The whole value decides whether the scheme's offset applies, but just its low byte is
    // stored. So 0x123 gives 0x23, and 0x100 replaces position 7 by 0, whereas a plain 0 leaves
    // the 7 in place.
    const Case cases[] = {
        {0x123, std::nullopt, 0x23}, {0x100, 7, 0}, {0, std::nullopt, 0}, {0, 7, 7}, {0x45, 7, 0x45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schemeOffset);
        Build();
        // Set between Build and Init, as the scheme is constructed during the first Initialize of
        // the new engine.
        g_script.markOffset = c.schemeOffset;
        if (c.position)
            Set("BB: mark position", *c.position);
        ASSERT_FALSE(Init());
        EXPECT_EQ(engine->m_BadBlkmarkOffset, c.offset);
        Destroy();
    }
    // The scheme is asked when it is made; a later job's position parameter wins.
    Build();
    g_script.markOffset = 0x123;
    ASSERT_FALSE(Init());
    EXPECT_EQ(engine->m_BadBlkmarkOffset, 0x23u);
    Set("BB: mark position", 9);
    ASSERT_FALSE(Init());
    EXPECT_EQ(engine->m_BadBlkmarkOffset, 9u);
}

TEST_F(StdNandInitTest, BusyPollDelayDoublesWithEachStep) {
    Build();
    // The delay follows 50 * (2^n - 1) microseconds: n = 2 gives 50 * 3 = 150, n = 4 gives 50 * 15
    // = 750, and n = 15 gives 50 * 32767 = 1638350.
    const std::pair<u32, u32> cases[] = {{0, 0}, {1, 50}, {2, 150}, {4, 750}, {15, 1638350}};
    for (const auto& [n, us] : cases) {
        SCOPED_TRACE(n);
        // The step count sits from bit 8 upwards in the sequence flags. No new engine is needed,
        // since it reads these flags through its pointer to parms.
        parms.seq_flags = (n << 8) | SEQF_RESET_BEFORE_PROG; // the other flags do not count
        // Emptied for each case, so that the line found below was written by this Initialize.
        ose::debug_clear();
        ASSERT_FALSE(Init());
        EXPECT_EQ(engine->m_uSdelayBusyPoll, us);
        EXPECT_TRUE(HasDebugLine("m_uSdelayBusyPoll = #" + std::to_string(us) + "(uS)"));
    }
}

TEST_F(StdNandInitTest, ErrorBitAllowancesOnAStandardController) {
    Build();
    struct Case {
        const char* name;
        std::optional<u32> perPage, perChip;
        u32 page, chip;
        std::vector<std::string> events;
        u16 refusedLine; // 0: accepted
    };
    // 14 a page is accepted and 15 is the first value refused. A chip allowance of 0 becomes
    // 0x0FFFFFFF and posts no event of its own, while a page allowance of 0 is posted as given.
    const Case cases[] = {
        {"none given", std::nullopt, std::nullopt, 0, 0x0FFFFFFF, {}, 0},
        {"14 a page and 500 a chip",
         14,
         500,
         14,
         500,
         {"Error bits allowed in one page=#14", "Error bits allowed per chip=#500"},
         0},
        {"0 a chip is no limit", 0, 0, 0, 0x0FFFFFFF, {"Error bits allowed in one page=#0"}, 0},
        {"15 a page needs bit-error records",
         15,
         std::nullopt,
         15,
         0x0FFFFFFF,
         {"Error bits allowed in one page=#15"},
         1695},
        {"300 a page, on this controller",
         300,
         std::nullopt,
         300,
         0x0FFFFFFF,
         {"Error bits allowed in one page=#300"},
         1695},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one engine and one host, so whatever the previous case set has to be
        // removed before the next.
        Unset("Error bits allowed in one page");
        Unset("Error bits allowed per chip");
        if (c.perPage)
            Set("Error bits allowed in one page", *c.perPage);
        if (c.perChip)
            Set("Error bits allowed per chip", *c.perChip);
        const std::size_t mark = EventMark();
        auto r = Init();
        if (c.refusedLine)
            ExpectRefusal(r, 553, c.refusedLine, "Error bits allowed per page exceeds maximum of 14");
        else
            EXPECT_FALSE(r);
        // Checked for refused cases too: the allowance is stored before it is judged, so a refused
        // 15 can still be read from the engine afterwards.
        EXPECT_EQ(engine->m_ErrBitsPerPage, c.page);
        EXPECT_EQ(engine->m_ErrBitsPerPageInUse, c.page);
        EXPECT_EQ(engine->m_ErrBitsPerChip, c.chip);
        EXPECT_EQ(EventsStarting(mark, "Error bits allowed"), c.events);
    }
}

// The controller that records bit errors counts up to 254 in a page; beyond that only
// its per-sector check can judge a page.
TEST_F(StdNandInitTest, ErrorBitAllowancesOnTheControllerWithBitErrorRecords) {
    sim::ProgrammerSettings s;
    s.fpga.version = 0xF116;
    s.fpga.revision = 5;
    Build(s);
    Set("Error bits allowed in one page", 254);
    ASSERT_FALSE(Init());
    EXPECT_EQ(engine->m_ErrBitsPerPage, 254u);

    // The first value above this controller's range. The refusal has its own line number and names
    // 254, so it cannot be mistaken for the one with the limit of 14.
    Set("Error bits allowed in one page", 255);
    ExpectRefusal(Init(), 553, 1700, "Error bits allowed per page exceeds maximum of 254");

    // With a per-sector allowance given, the same 255 is no longer refused. It is stored as it is,
    // and an event tells the user that the page allowance is not checked.
    Set("Error bits allowed per sector", 4);
    const std::size_t mark = EventMark();
    ASSERT_FALSE(Init());
    EXPECT_EQ(engine->m_ErrBitsPerPage, 255u);
    EXPECT_EQ(EventsStarting(mark, "We don't"),
              std::vector<std::string>{"We don't check SF <Error bits allowed in one page>"});
}

TEST_F(StdNandInitTest, FillZerosIntoInitialBadBlocksOnlyInAProgramJob) {
    Build();
    Set("Fill00 to Initial BB", 1);
    host().SetJobType(1);
    ASSERT_FALSE(Init());
    EXPECT_TRUE(engine->m_bFill00InitialBB);
    EXPECT_TRUE(
        HasDebugLine("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00"));

    // The same parameter value, now in a job of another type. The refusal must also leave the
    // option off, although the job before had turned it on.
    host().SetJobType(2);
    ExpectRefusal(Init(), 553, 1731, "\"Fill00 to Initial BB\" can only be used in Program Job");
    EXPECT_FALSE(engine->m_bFill00InitialBB);

    // The job type is still 2 here: with the value 0 the parameter is accepted in such a job as
    // well.
    Set("Fill00 to Initial BB", 0);
    EXPECT_FALSE(Init());
    EXPECT_FALSE(engine->m_bFill00InitialBB);
}

TEST_F(StdNandInitTest, VerifyParameterRules) {
    Build();
    struct Case {
        std::optional<u32> afterProg, level;
        bool verifyAfterProg;
        std::optional<u8> step; // none: not read before the refusal
        std::vector<std::string> events;
        u16 refusedLine;
        const char* refused;
    };
    // The step is 100 divided by the level: 50 gives 2, 25 gives 4 and 10 gives 10. Levels 75 and
    // 0 are refused and leave the step at 1. A wrong "Verify After Programming" is refused before
    // the level is read, so no step is expected there.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, 1, {}, 0, nullptr},
        {1, 100, true, 1, {"Verify After Programming=1", "Verify Level=100"}, 0, nullptr},
        {0, 50, false, 2, {"Verify After Programming=0", "Verify Level=50"}, 0, nullptr},
        {std::nullopt, 25, false, 4, {"Verify Level=25"}, 0, nullptr},
        {std::nullopt, 10, false, 10, {"Verify Level=10"}, 0, nullptr},
        {2,
         std::nullopt,
         false,
         std::nullopt,
         {"Verify After Programming=2"},
         1773,
         "Unexpected setting for Verify After Programming"},
        {1,
         75,
         true,
         1,
         {"Verify After Programming=1", "Verify Level=75"},
         1790,
         "Unexpected setting for Verify Level"},
        {std::nullopt, 0, false, 1, {"Verify Level=0"}, 1790, "Unexpected setting for Verify Level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events.empty() ? std::string("none") : c.events.back());
        Unset("Verify After Programming");
        Unset("Verify Level");
        if (c.afterProg)
            Set("Verify After Programming", *c.afterProg);
        if (c.level)
            Set("Verify Level", *c.level);
        const std::size_t mark = EventMark();
        auto r = Init();
        if (c.refused)
            ExpectRefusal(r, 553, c.refusedLine, c.refused);
        else
            EXPECT_FALSE(r);
        EXPECT_EQ(engine->m_bVerifyAfterProg, c.verifyAfterProg);
        // Without an expected step, the member still holds what an earlier case left in it, and
        // that says nothing about this one.
        if (c.step) {
            EXPECT_EQ(engine->m_VerifyStep, *c.step);
        }
        EXPECT_EQ(EventsStarting(mark, "Verify "), c.events);
    }
}

TEST_F(StdNandInitTest, OptionParameters) {
    Build();
    struct Case {
        const char* name;
        std::optional<u32> value;
        // A function instead of a value, because the member has to be read after Initialize has
        // run for the case.
        std::function<bool()> member;
        bool expected;
        std::string debug; // a line that comes with the option on
        std::string event;
    };
    const std::string safety = "safety ID check(what is designed to make sure the chip is properly working "
                               "while detect BB) had been forcely closed, NOT recommend!\n";
    auto checkBB = [&] { return engine->m_bCheckBBInDataFile; };
    auto otp = [&] { return engine->m_bForceOTPBlankCheck; };
    auto safetyOff = [&] { return engine->m_bSafetyIDCheckOff; };
    auto hwEcc = [&] { return engine->m_bHardwareECC; };
    // The options treat odd values differently. "Check BB Marker In DataFile" is on when absent
    // and for the nonzero 5, and the blank check is on with 2, but "Hardware ECC" is on with 1 and
    // off with 2.
    const Case cases[] = {
        {"Check BB Marker In DataFile", std::nullopt, checkBB, true, "", ""},
        {"Check BB Marker In DataFile", 0, checkBB, false, "", ""},
        {"Check BB Marker In DataFile", 5, checkBB, true, "", ""},
        {"Force OTP Blank Check", std::nullopt, otp, false, "", ""},
        {"Force OTP Blank Check", 2, otp, true, "Force OTP Blank Check Enabled ", ""},
        {"forcely close safety ID check", 0, safetyOff, false, "", ""},
        {"forcely close safety ID check", 1, safetyOff, true, "", safety},
        {"Hardware ECC", 1, hwEcc, true, "", ""},
        {"Hardware ECC", 2, hwEcc, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + (c.value ? std::to_string(*c.value) : "absent"));
        // Every option of the table is removed, not just the one under test, so each case starts
        // from the defaults.
        for (const Case& other : cases)
            Unset(other.name);
        if (c.value)
            Set(c.name, *c.value);
        ose::debug_clear();
        const std::size_t mark = EventMark();
        ASSERT_FALSE(Init());
        EXPECT_EQ(c.member(), c.expected);
        if (!c.debug.empty()) {
            EXPECT_TRUE(HasDebugLine(c.debug));
        }
        const auto events = EventsFrom(mark);
        // The expected event is used as a yes or no: the safety warning must appear once in the
        // case that closes the check and not at all in the others.
        EXPECT_EQ(std::count(events.begin(), events.end(), safety), c.event.empty() ? 0 : 1);
    }
}

// Id 0 is "None": the erase of the whole device may then erase bad blocks too.
TEST_F(StdNandInitTest, BadBlockHandlingTypeIsKept) {
    Build();
    Set("Bad block handling type", 0);
    ASSERT_FALSE(Init());
    EXPECT_EQ(engine->m_BBMType, 0u);
    EXPECT_TRUE(HasDebugLine("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected."));
    // The first two events come from the controller's setup, so on a fresh programmer the scheme's
    // name is the third.
    EXPECT_EQ(host().EventLog()[2], "Bad blocking scheme = Test None");
}

TEST_F(StdNandInitTest, WithTheModulesSchemes) {
    UseModuleSchemes();
    Build();
    Set("Bad block handling type", 0);
    Set("Bad Block Marker Offset", 1); // "None" moves the mark into the main area
    ASSERT_FALSE(Init());
    EXPECT_EQ(host().EventLog()[2], "Bad blocking scheme = None");
    EXPECT_EQ(engine->m_BBMType, 0u);
    EXPECT_EQ(engine->m_BadBlkmarkOffset, 48u);
    Destroy();
    EXPECT_TRUE(InOrder(DebugLines(), {"StdNand dtor", "BBMgr_None: dtor", "BadBlockMgr: dtor"}));

    // A new engine is needed to change the scheme. A second Initialize on the old one would keep
    // the scheme it has.
    Build();
    Set("Bad block handling type", 1);
    ASSERT_FALSE(Init());
    EXPECT_EQ(host().EventLog()[2], "Bad blocking scheme = Skip Bad Blocks");
    EXPECT_EQ(engine->m_BadBlkmarkOffset, 0u);
    Destroy();
    EXPECT_EQ(CountDebugLine("BBMgr_Skip: dtor"), 1);
}

// A registry that builds nothing: the engine refuses the job, and builds the scheme
// at the next job instead of going on without one.
TEST_F(StdNandInitTest, NoSchemeNoJob) {
    Build();
    g_script.noScheme = true;
    // Without a scheme the engine must not count as initialized. The null pointer and the unset
    // flag together are what make the next job call the factory again.
    ExpectRefusal(Init(), 553, 1663, "Initialization failed");
    EXPECT_EQ(engine->m_bb_mgr_p, nullptr);
    EXPECT_FALSE(engine->m_bInitialized);

    g_script.noScheme = false;
    ASSERT_FALSE(Init());
    EXPECT_NE(engine->m_bb_mgr_p, nullptr);
    EXPECT_EQ(g_script.constructs, 2);

    // The registry's own refusal reaches the host unchanged.
    Build();
    // Neither test scheme answers to id 2. The registry raises this report itself, which is why it
    // carries another file than the engine's own.
    Set("Bad block handling type", 2);
    ExpectRefusal(Init(), 553, 404, "Unsupported Bad block handling type ID=0x 2", "..\\BadBlockMgr");
}

// A scheme whose own Initialize refuses the job is still the engine's to delete, and
// the next job builds one from its own parameters.
TEST_F(StdNandInitTest, SchemeThatRefusesItsInitializeIsBuiltAgain) {
    Build();
    // Start 2040 with 9 blocks ends at 2049, one beyond the 2048 blocks of the device. With the 8
    // blocks set further down, the area ends exactly at the device's end and is accepted.
    Set("Required good block area: Start block", 2040);
    Set("Required good block area: Number of blocks", 9);
    ExpectRefusal(Init(), 553, 560, "NeededGoodBlock area exceeds device size.", "..\\BadBlockMgr");
    // The scheme exists but its Initialize did not finish. The pointer is kept so that the engine
    // can delete the object later, and the unset flag records that it is not usable.
    EXPECT_NE(engine->m_bb_mgr_p, nullptr);
    EXPECT_FALSE(engine->m_bInitialized);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);

    // The same parameters again: the same refusal, and no buffer left behind.
    ExpectRefusal(Init(), 553, 560, "NeededGoodBlock area exceeds device size.", "..\\BadBlockMgr");
    // The second job deleted the refused scheme before it built another: two constructions, one
    // destructor line, and still three aligned buffers.
    EXPECT_EQ(g_script.constructs, 2);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);
    EXPECT_EQ(CountDebugLine("InitTestScheme: dtor"), 1);

    Set("Required good block area: Number of blocks", 8);
    ASSERT_FALSE(Init());
    EXPECT_TRUE(engine->m_bInitialized);
    EXPECT_EQ(g_script.constructs, 3);
    // The scheme is told about new image data after its Initialize has succeeded, so the two
    // refused attempts do not count.
    EXPECT_EQ(g_script.imageNotifies, 1);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);
    ASSERT_FALSE(Init());
    EXPECT_EQ(g_script.constructs, 3);
    Destroy();
    // One destructor line for each of the three constructions, so no scheme was lost or deleted
    // twice.
    EXPECT_EQ(CountDebugLine("InitTestScheme: dtor"), 3);
}

TEST_F(StdNandInitTest, ExtraIDs) {
    Build();
    struct Case {
        std::optional<u32> count;
        std::map<int, u32> values;
        int expected;
        std::vector<u16> ids;
        std::string line; // empty: none posted
    };
    // Counts up to 10 are accepted; 11 is treated as no extra IDs, even though a value is present.
    // An ID without a value of its own reads as 0xFFFF, as the second of three does here.
    const Case cases[] = {
        {std::nullopt, {}, 0, {}, ""},
        {0, {}, 0, {}, ""},
        {11, {{1, 0x98}}, 0, {}, ""},
        {3, {{1, 0x98}, {3, 0x1234}}, 3, {0x98, 0xFFFF, 0x1234}, "check #3 extra IDs: _0x98_0xFFFF_0x1234"},
        {10,
         {{1, 0x10},
          {2, 0x11},
          {3, 0x12},
          {4, 0x13},
          {5, 0x14},
          {6, 0x15},
          {7, 0x16},
          {8, 0x17},
          {9, 0x18},
          {10, 0x19}},
         10,
         {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19},
         "check #10 extra IDs: _0x10_0x11_0x12_0x13_0x14_0x15_0x16_0x17_0x18_0x19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count ? std::to_string(*c.count) : "absent");
        Unset("extra ID: check extra IDs");
        // The host's names count from 1 while the engine's array counts from 0, so "1th ID value"
        // ends up in m_ExtraIDs[0].
        for (int k = 1; k <= 11; ++k)
            Unset("extra ID: " + std::to_string(k) + "th ID value");
        if (c.count)
            Set("extra ID: check extra IDs", *c.count);
        for (const auto& [k, v] : c.values)
            Set("extra ID: " + std::to_string(k) + "th ID value", v);
        const std::size_t mark = EventMark();
        ASSERT_FALSE(Init());
        EXPECT_EQ(engine->m_NumExtraIDs, c.expected);
        EXPECT_EQ(std::vector<u16>(engine->m_ExtraIDs, engine->m_ExtraIDs + engine->m_NumExtraIDs), c.ids);
        EXPECT_EQ(EventsStarting(mark, "check #"),
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
}

TEST_F(StdNandInitTest, ReadyBitFromTheDeviceFlags) {
    Build();
    struct Case {
        u32 devFlags;
        u16 mask;
        const char* line;
    };
    // Bits 20 and up give the number of the ready bit, and they count only with the valid flag: 5
    // gives 1 << 5 = 0x20 and 0 gives 0x01. Without the flag the 7 is ignored and the mask stays
    // 0x40.
    const Case cases[] = {
        {0, 0x40, nullptr},
        {DEVF_READY_BIT_VALID, 0x01, "Ready Bit status is 0x1"},
        {DEVF_READY_BIT_VALID | (5u << 20), 0x20, "Ready Bit status is 0x20"},
        {7u << 20, 0x40, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devFlags);
        parms.dev_flags = c.devFlags;
        ose::debug_clear();
        ASSERT_FALSE(Init());
        EXPECT_EQ(engine->m_ReadyMask, c.mask);
        // Searches for the beginning of the line, so that a case without an expected line also
        // rejects one that shows some other mask.
        bool any = false;
        for (const auto& l : DebugLines())
            any = any || l.rfind("Ready Bit status", 0) == 0;
        if (c.line)
            EXPECT_TRUE(HasDebugLine(c.line));
        else
            EXPECT_FALSE(any);
    }
}

TEST_F(StdNandInitTest, FreePageTablesAreTakenOnceAndRefilled) {
    Build();
    const std::string freePages =
        "Within a block, Free Pages which is filled with all 0xFF will skip programming";
    const std::string lastFree =
        "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip programming";
    Set("Skip Free Pages", 1);
    ASSERT_FALSE(Init());
    EXPECT_TRUE(engine->m_bSkipFreePages);
    EXPECT_FALSE(engine->m_bSkipLastFreeSpace);
    EXPECT_TRUE(HasDebugLine(freePages));
    EXPECT_FALSE(HasDebugLine(lastFree));
    u8* status = engine->m_pPageFreeStatus;
    u8* last = reinterpret_cast<u8*>(engine->m_pBlockLastFreeSpaceBgnPage);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(last, nullptr);
    // The free-page table has one bit per page: 2048 blocks of 64 pages, divided by 8, make 16384
    // bytes. The other table has one 16-bit entry per block, 4096 bytes. Either option alone is
    // enough for both tables to be taken.
    EXPECT_EQ(LiveSize(status), 2048u * 64 / 8);
    EXPECT_EQ(LiveSize(last), 2048u * 2);
    EXPECT_TRUE(AllBytes(status, 16384, 0x00));
    EXPECT_TRUE(AllBytes(last, 4096, 0xFF));

    // What a program job leaves in them.
    std::memset(status, 0x5A, 16384);
    std::memset(last, 0x12, 4096);
    Unset("Skip Free Pages");
    Set("Skip Last Free Space", 1);
    ose::debug_clear();
    ASSERT_FALSE(Init());
    EXPECT_FALSE(engine->m_bSkipFreePages);
    EXPECT_TRUE(engine->m_bSkipLastFreeSpace);
    EXPECT_FALSE(HasDebugLine(freePages));
    EXPECT_TRUE(HasDebugLine(lastFree));
    EXPECT_EQ(engine->m_pPageFreeStatus, status);
    EXPECT_EQ(reinterpret_cast<u8*>(engine->m_pBlockLastFreeSpaceBgnPage), last);
    EXPECT_TRUE(AllBytes(status, 16384, 0x00));
    EXPECT_TRUE(AllBytes(last, 4096, 0xFF));
    EXPECT_EQ(host().LiveAllocations().size(), 5u);
}

TEST_F(StdNandInitTest, BadBlockDetectionTakesTheSchemesStyle) {
    Build();
    const std::string warn =
        "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n";
    const std::string mix = "Please NOT insert programmed chips and blank chips together!\n";
    struct Case {
        const char* name;
        u32 detection;
        u32 style;
        u32 algFlags;
        std::vector<std::string> events; // between the controller's lines and the address format
        bool refused;
    };
    // Nonzero values such as 1 and 3 switch the scheme's style on. The 0x00-only flag adds its
    // line with the default style but not with the table style. The unknown style is refused after
    // both warnings have been posted.
    const Case cases[] = {
        {"off", 0, BadBlockMgr::BBMARK_TABLE, 0, {}, false},
        {"default style",
         1,
         BadBlockMgr::BBMARK_DEFAULT,
         0,
         {warn, mix, "BBM Use BBMARK_DEFAULT BB mark style\n"},
         false},
        {"default style, only 0x00 marks",
         3,
         BadBlockMgr::BBMARK_DEFAULT,
         ALGF_MARK_00_ONLY,
         {warn, mix, "BBM Use BBMARK_DEFAULT BB mark style\n",
          "value 0x00 of BB mark means bad block, otherwise good block\n"},
         false},
        {"page checks",
         1,
         BadBlockMgr::BBMARK_PAGECHECK,
         0,
         {warn, mix, "BBM Use BBMARK_PAGECHECK BB mark style\n"},
         false},
        {"table",
         1,
         BadBlockMgr::BBMARK_TABLE,
         ALGF_MARK_00_ONLY,
         {warn, mix, "BBM Use BBMARK_TABLE BB mark style\n"},
         false},
        {"unknown style", 1, 3, 0, {warn, mix}, true},
    };
    ASSERT_FALSE(Init()); // the scheme is made: its event is not the cases' business
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("bad block detection", c.detection);
        g_script.style = c.style;
        parms.alg_flags = c.algFlags;
        const std::size_t mark = EventMark();
        auto r = Init();
        EXPECT_EQ(engine->m_BBDetection, c.detection);
        if (c.refused) {
            ExpectRefusal(r, 553, 1867, "Error: Unknown BB MARK STYLE");
        } else {
            EXPECT_FALSE(r);
            // With detection off the scheme's style must not get through: the first case scripts
            // the table style and still expects 0.
            EXPECT_EQ(engine->m_BBMarkStyle, c.detection ? c.style : 0u);
            EXPECT_TRUE(HasDebugLine("bad block detection is #" + std::to_string(c.detection)));
        }
        std::vector<std::string> events = EventsFrom(mark);
        // The range between these two events belongs to the detection step. If a refusal comes
        // before the address lines, the second search gives the end of the list and the range
        // simply runs to the end.
        auto from = std::find(events.begin(), events.end(), "Using standard FPGA (0x10)\n");
        auto to = std::find(events.begin(), events.end(),
                            "While an addressed error report, The address is formatted as:\n");
        ASSERT_NE(from, events.end());
        EXPECT_EQ(std::vector<std::string>(from + 1, to), c.events);
    }
}

TEST_F(StdNandInitTest, DieTable) {
    // Several dies and no table: nothing to switch them by.
    parms.alg_flags = 0x100;
    Build();
    ExpectRefusal(Init(), 553, 1914, "Error: No die info while die numbers > 1");
    EXPECT_EQ(engine->m_pDieInfo, nullptr);

    // Two dies described by the device.
    NandDieInfo dies[2] = {};
    // The two entries split the 2048 blocks without a gap or an overlap, and each names its own
    // chip enable pin.
    dies[0] = {0xDA, PIN_CE_ALT, 0, 1023, {}};
    dies[1] = {0xDA, PIN_NAME_E(0xC0), 1024, 2047, {}};
    // Uses the form of CreateObj that takes the die table as its sixth argument. The several-dies
    // flag set above is still in parms.
    Build(sim::ProgrammerSettings(), [&] {
        return StdNand::CreateObj(&parms, _pins, _sects, &params, nullptr, dies, 0, 0, 0, 0, 0, false);
    });
    const std::size_t mark = EventMark();
    ASSERT_FALSE(Init());
    EXPECT_EQ(engine->m_pDieInfo, dies);
    EXPECT_TRUE(HasDebugLine("StdNand::Initialize DieNumber = #2"));
    EXPECT_EQ(EventsStarting(mark, "Disable SB"),
              std::vector<std::string>{"Disable SB as Multi-Dies not supported yet\n"});
    EXPECT_TRUE(StdNand::bDisable_SB);
}

TEST_F(StdNandInitTest, DeviceAndSchemeNotes) {
    parms.alg_flags = SUBTRACT_STARTBLK | ALGF_FORCE_STD_PATH;
    // 2048 + 126 gives 2174 bytes, which leaves a remainder of 2 when divided by 4 and so brings
    // up the alignment warning.
    params.spare_bytes = 126; // 2174-byte pages
    Build();
    g_script.disturbBlankCheck = 1;
    g_script.preProgBlocks = 4;
    ASSERT_FALSE(Init());
    for (const char* line : {"SUBTRACT_STARTBLK for die block translate = true", "Force FCII to use std mode",
                             "Warnning, pagesize = #2174B not 4bytes aligned!",
                             "BBMDisturbBlankCheck return true, Please note it might not work properly while "
                             "multi-die supportted!",
                             "#4 blocks needs to be pre-programmed!"})
        EXPECT_TRUE(HasDebugLine(line)) << line;
    u8* flags = engine->m_pPreProgFlags;
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(LiveSize(flags), 9u);
    EXPECT_TRUE(AllBytes(flags, 9, 0));

    // Each job starts its pre-programmed blocks afresh, without keeping the old flags.
    flags[1] = 1;
    const std::size_t live = host().LiveAllocations().size();
    ASSERT_FALSE(Init());
    EXPECT_EQ(host().LiveAllocations().size(), live);
    EXPECT_TRUE(AllBytes(engine->m_pPreProgFlags, 9, 0));
    EXPECT_TRUE(host().BadFrees().empty());

    // None of the notes on a plain device.
    parms.alg_flags = 0;
    params.spare_bytes = 128;
    g_script.disturbBlankCheck = 0;
    g_script.preProgBlocks = 0;
    // A new engine is required this time, as the changed spare size is taken over when the engine
    // is created.
    Build();
    ASSERT_FALSE(Init());
    for (const char* prefix : {"SUBTRACT", "Force FCII", "Warnning", "BBMDisturb", "#"}) {
        for (const auto& l : DebugLines())
            EXPECT_NE(l.rfind(prefix, 0), 0u) << l;
    }
    EXPECT_EQ(engine->m_pPreProgFlags, nullptr);
}

// Every buffer Initialize takes from the host: a refusal is a report naming the
// buffer, the engine stays whole, and the next job gets its buffers.
TEST_F(StdNandInitTest, HostMemoryRefusals) {
    // Turns on every option that needs a buffer, so one Initialize makes all six host allocations
    // and each of them can be made to fail.
    auto withEverything = [&] {
        Build();
        Set("Skip Free Pages", 1);
        Set("Skip Last Free Space", 1);
        g_script.preProgBlocks = 4;
    };
    // The order the buffers are taken in.
    withEverything();
    ASSERT_FALSE(Init());
    // Keyed by the number of the host's allocation call. This fixes which call belongs to which
    // buffer, and the cases below rely on these numbers.
    std::map<u64, u32> sizeOfCall;
    for (const auto& b : host().LiveAllocations())
        sizeOfCall[b.callNo] = b.size;
    EXPECT_EQ(sizeOfCall,
              (std::map<u64, u32>{{1, 2048}, {2, 2048}, {3, 2176}, {4, 16384}, {5, 4096}, {6, 9}}));

    struct Case {
        u64 call;
        u16 line;
        const char* message;
        // Read through a function, because withEverything builds a new engine for each case and
        // the pointer changes between the two Initialize calls.
        std::function<void*()> buffer;
    };
    const Case cases[] = {
        {1, 1483, "No enough memory m_PrimaryBadBlockInfo_p",
         [&] { return engine->m_PrimaryBadBlockInfo_p; }},
        {2, 1492, "No enough memory m_SecondaryBadBlockInfo_p",
         [&] { return engine->m_SecondaryBadBlockInfo_p; }},
        {3, 1797, "No enough memory m_pMarkData", [&] { return engine->m_pMarkData; }},
        {4, 1830, "No enough space for m_pPageFreeStatus", [&] { return engine->m_pPageFreeStatus; }},
        {5, 1834, "No enough space for m_pBlockLastFreeSpaceBgnPage",
         [&] { return engine->m_pBlockLastFreeSpaceBgnPage; }},
        {6, 1952, "No enough memory m_pPreProgFlags", [&] { return engine->m_pPreProgFlags; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh programmer for each case, so that the numbering of the allocation calls starts
        // at 1 again.
        withEverything();
        host().Memory().FailMallocCall(c.call);
        ExpectRefusal(Init(), 553, c.line, c.message);
        // The failed buffer's pointer must be null, since that is how the next Initialize knows
        // that it still has to be taken. Buffers taken before the failure stay, and Destroy checks
        // at the end that none was lost.
        EXPECT_EQ(c.buffer(), nullptr);
        ASSERT_FALSE(Init());
        EXPECT_NE(c.buffer(), nullptr);
        Destroy();
    }
    // Refused before the scheme was made: destroying the engine gives back what it has.
    withEverything();
    host().Memory().FailMallocCall(2);
    ExpectRefusal(Init(), 553, 1492, "No enough memory m_SecondaryBadBlockInfo_p");
    // The checks inside Destroy are the point here: the first map has been taken, the second was
    // refused, and there is no scheme yet.
    Destroy();
}

// ---- The streaming road ----

TEST_F(StdNandInitTest, JobOptionsThatTurnTheStreamingRoadOff) {
    Build();
    struct Case {
        const char* name;
        // Runs after the loop has put back all defaults, so each case states just its difference
        // from a job that leaves the road on.
        std::function<void()> setUp;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"nothing", [] {}, {}},
        {"skip free pages", [&] { Set("Skip Free Pages", 1); }, {"Disable SB as Skip Free Pages enabled.\n"}},
        {"skip last free space",
         [&] { Set("Skip Last Free Space", 1); },
         {"Disable SB as Skip Free Pages enabled.\n"}},
        {"on-chip ECC on a selected block",
         [&] {
             g_script.onChipEcc = {{10, 0x2}, {20, 0x1}};
         },
         {"Disable SB as On-Chip ECC enabled.\n"}},
        {"on-chip ECC only where nothing is programmed",
         [&] {
             // Neither block with ECC is programmed: block 10 is deselected by the host, and block
             // 300 is the first one past the range 0 to 299.
             g_script.progBlocks = 300;
             g_script.onChipEcc = {{10, 0x2}, {300, 0x1}};
             host().Selection().Preset(SELECT_MAP_PROGRAM, 10, false);
         },
         {}},
        {"host selections count with the block offset",
         [&] {
             // The host's selection is looked up at block + offset, so deselecting 15 covers the
             // scheme's block 10. With 2048 - 5 blocks the last lookup is 2042 + 5 = 2047, still
             // inside the device.
             g_script.onChipEcc = {{10, 0x2}};
             g_script.progBlocks = 2048 - 5;
             engine->m_BlockOffset = 5;
             host().Selection().Preset(SELECT_MAP_PROGRAM, 15, false);
         },
         {}},
        {"hardware ECC", [&] { Set("Hardware ECC", 1); }, {"Disable SB as On-Chip ECC enabled.\n"}},
        {"special feature",
         [&] { Set("Disable Zovoz-Evari", 1); },
         {"Disable SB as special feature disabled it\n"}},
        {"all at once",
         [&] {
             // Several reasons at once each post their own event, in the order in which Initialize
             // comes to them, not just the first.
             Set("Skip Free Pages", 1);
             Set("Hardware ECC", 1);
             Set("Disable Zovoz-Evari", 1);
         },
         {"Disable SB as Skip Free Pages enabled.\n", "Disable SB as On-Chip ECC enabled.\n",
          "Disable SB as special feature disabled it\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name :
             {"Skip Free Pages", "Skip Last Free Space", "Hardware ECC", "Disable Zovoz-Evari"})
            Unset(name);
        g_script.onChipEcc.clear();
        g_script.progBlocks = 2048;
        g_script.eccQueries = 0;
        g_script.lastEccBlock = -1;
        engine->m_BlockOffset = 0;
        host().Selection().PresetAll(SELECT_MAP_PROGRAM, true);
        // Initialize never turns the road back on by itself, so the switch is cleared by hand.
        // Without this, the first case that sets it would decide the result for the cases after
        // it.
        StdNand::bDisable_SB = false;
        c.setUp();
        const std::size_t mark = EventMark();
        ASSERT_FALSE(Init());
        EXPECT_EQ(EventsStarting(mark, "Disable SB"), c.events);
        EXPECT_EQ(StdNand::bDisable_SB, !c.events.empty());
    }
    EXPECT_TRUE(host().UnknownRequests().empty());
}

TEST_F(StdNandInitTest, OnChipECCSearchEndsAtTheFirstBlock) {
    Build();
    g_script.onChipEcc = {{10, 0x2}, {20, 0x1}};
    ASSERT_FALSE(Init());
    EXPECT_EQ(g_script.lastEccBlock, 10);
    // Blocks 0 to 10 make eleven queries. The search ends at the first block with ECC, so block 20
    // is never asked about.
    EXPECT_EQ(g_script.eccQueries, 11);

    // Blocks the host does not program are not asked about.
    StdNand::bDisable_SB = false;
    g_script.eccQueries = 0;
    // Leaves blocks 2000 to 2047 selected, which are 48. With no ECC block to stop at, the search
    // asks about each of them and no others.
    for (u32 b = 0; b < 2048; ++b)
        host().Selection().Preset(SELECT_MAP_PROGRAM, b, b >= 2000);
    g_script.onChipEcc.clear();
    ASSERT_FALSE(Init());
    EXPECT_EQ(g_script.eccQueries, 48);
    EXPECT_FALSE(StdNand::bDisable_SB);
}

// On a streaming FPGA: the state machine is set up for the device, the road is offered
// with its warnings, and a job that turns it off turns it off for good.
TEST_F(StdNandInitTest, StreamingFpga) {
    sim::ProgrammerSettings s;
    s.fpga.version = 0xF117;
    s.fpga.revision = 2;
    Build(s);
    std::size_t mark = EventMark();
    ASSERT_FALSE(Init());
    EXPECT_EQ(platform::Read32(sim::kFpgaBase + sim::kSmConfigOffset),
              0x315u); // 5 address bytes, 0x30 reads, x8
    // The whole page in bytes, 2048 main plus 128 spare.
    EXPECT_EQ(platform::Read32(sim::kFpgaBase + sim::kSmStartOffset), 2176u);
    EXPECT_TRUE(HasDebugLine("NandAPI params: PageSize=2176 NumAddrBytes=5 TwoByteReadCmd=1 WaitStates=0"));
    EXPECT_TRUE(engine->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr));
    const std::vector<std::string> warnings = {
        "WARNNING: Zovoz-Evari can't fully support checking BB mark within data file\n",
        "Zovoz-Evari can be disabled via speical feature [Disable Zovoz-Evari]\n"};
    EXPECT_EQ(EventsStarting(mark, "WARNNING: Zovoz"), std::vector<std::string>{warnings[0]});
    EXPECT_EQ(EventsStarting(mark, "Zovoz-Evari can be"), std::vector<std::string>{warnings[1]});
    // The warnings close the step: nothing is posted after the hint on how to disable the road.
    EXPECT_EQ(EventsFrom(mark).back(), warnings[1]);

    Set("Disable Zovoz-Evari", 1);
    mark = EventMark();
    ASSERT_FALSE(Init());
    EXPECT_FALSE(engine->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr));
    EXPECT_TRUE(EventsStarting(mark, "WARNNING: Zovoz").empty());

    // The option is gone, but the static switch stays set. So the road is not offered, the
    // warnings stay away, and no new "Disable SB" event appears because this job gave no reason
    // for one.
    Unset("Disable Zovoz-Evari");
    mark = EventMark();
    ASSERT_FALSE(Init());
    EXPECT_TRUE(StdNand::bDisable_SB);
    EXPECT_FALSE(engine->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr));
    EXPECT_TRUE(EventsStarting(mark, "WARNNING: Zovoz").empty());
    EXPECT_TRUE(EventsStarting(mark, "Disable SB").empty());
}

// ---- Queries ----

TEST_F(StdNandInitTest, OnChipECCStateIsTheSchemesOrEverySocketWithHardwareECC) {
    Build();
    g_script.onChipEcc = {{7, 0x30}};
    ASSERT_FALSE(Init());
    EXPECT_EQ(engine->QueryExpOnChipECCState(7), 0x30);
    EXPECT_EQ(engine->QueryExpOnChipECCState(8), 0x00);
    Set("Hardware ECC", 1);
    ASSERT_FALSE(Init());
    // Hardware ECC adds the four socket bits 0x0F to the scheme's answer and does not replace it:
    // 0x30 becomes 0x3F for block 7, and 0 becomes 0x0F for block 8.
    EXPECT_EQ(engine->QueryExpOnChipECCState(7), 0x3F);
    EXPECT_EQ(engine->QueryExpOnChipECCState(8), 0x0F);
    engine->SetChipECC(0x5A);
    EXPECT_EQ(engine->m_ChipECCState, 0x5A);
}

TEST_F(StdNandInitTest, APIParamsPerAddressStyle) {
    params.wait_states = 3;
    Build();
    // The number of address bytes for each of the address styles 0 to 7. The style is written
    // straight into the engine and InitAPIParams is called directly, so this test needs no
    // Initialize.
    const u32 addrBytes[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    for (u32 ale = 0; ale < 8; ++ale) {
        SCOPED_TRACE(ale);
        engine->m_AleStyle = ale;
        NAND_API_PARMS p;
        // Filled with a pattern beforehand, so that a field InitAPIParams forgets to set shows up
        // as a wrong value and not as an accidental 0.
        std::memset(&p, 0xAB, sizeof p);
        engine->InitAPIParams(&p);
        EXPECT_EQ(p.NumAddrBytes, addrBytes[ale]);
        EXPECT_EQ(p.PageSize, 2176u);
        EXPECT_EQ(p.DataWidth, 8u);
        EXPECT_EQ(p.WaitStates, 3u);
        EXPECT_TRUE(p.TwoByteReadCmd);
        EXPECT_EQ(p.uSdelayBusyPoll, 0u);
    }
    // The first value past the table. It has to be refused with a report, since there is no byte
    // count for it.
    engine->m_AleStyle = 8;
    NAND_API_PARMS p;
    ExpectRefusal(Raised([&] { engine->InitAPIParams(&p); }), 552, 3928, "m_AleStyle invalid");

    // A valid style again, as the 8 from the refusal check would stop every call below.
    engine->m_AleStyle = 5;
    // The page size is passed on in bus words: 1024 + 32 gives 1056 on the 16-bit bus.
    engine->m_MainWords = 1024;
    engine->m_SpareWords = 32;
    engine->m_DataWidth = 16;
    engine->m_uSdelayBusyPoll = 150;
    // Either of the two large-page flags asks for the two-byte read command. No flags, or an
    // unrelated one such as 0x100, leave it off.
    for (const auto& [flags, twoByte] : {std::pair<u32, bool>{0, false},
                                         {DEVF_LARGE_PAGE, true},
                                         {DEVF_LARGE_PAGE_X, true},
                                         {0x100, false}}) {
        parms.dev_flags = flags;
        std::memset(&p, 0xAB, sizeof p);
        engine->InitAPIParams(&p);
        EXPECT_EQ(p.TwoByteReadCmd, twoByte) << flags;
        EXPECT_EQ(p.PageSize, 1056u);
        EXPECT_EQ(p.DataWidth, 16u);
        EXPECT_EQ(p.uSdelayBusyPoll, 150u);
    }
}

} // namespace
