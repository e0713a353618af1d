// The module's start-up and its signal handshake with a simulated host process, and
// the two load-module blocks.
#include "DeviceRecords.h"
#include "LM_Phapi.h"
#include "Signals.h"
#include "main/lm_alg.h"
#include "main/main.h"
#include "platform/ose.h"
#include "sim/Fpga.h"
#include "sim/Host.h"
#include "sim/JobRunner.h"
#include "sim/Processor.h"
#include "stdnand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using sim::JobRunner;
using Step = JobRunner::Step;

// The tests compare these texts with whole debug lines, so each must match the module's output to
// the character, down to the two spaces after some colons.
const std::string kReceived = "LmAlgInit():  Received ptr to ProgAPI";
const std::string kSent = "LmAlgInit():  Sent ptr to QVAlgorithm.";
const std::string kUnable = "LmAlgInit():  Unable to create algorithm.";
const std::string kUnknown = "LmAlgInit(): Received unknown signal";
const std::string kDestruct = "QVAlg Destruct: manual delete from LM_Phapi buffer";
const std::string kDtor = "StdNand dtor";

// A wait for something the module's process does, in real time.
constexpr ose::OSTIME kNoAnswerMs = 300;

// Counts exact matches in the log so far. A line the module's process has yet to write is not
// waited for, so callers first get an answer to a signal served after it.
int CountLine(const std::string& line) {
    auto lines = ose::debug_lines();
    return int(std::count(lines.begin(), lines.end(), line));
}

// The lines appear in this order, others in between allowed.
::testing::AssertionResult InOrder(std::initializer_list<std::string> expected) {
    auto lines = ose::debug_lines();
    auto at = lines.begin();
    for (const std::string& e : expected) {
        // The search goes on from the last match, not from the top, which is what makes this a
        // check of order.
        at = std::find(at, lines.end(), e);
        if (at == lines.end())
            return ::testing::AssertionFailure() << "\"" << e << "\" missing or out of order in:\n"
                                                 << ose::debug_text();
        // Steps past the match, so a text listed twice needs two separate lines in the log.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Sends signal `no` from the calling process. `api` goes into the signal only for a handshake
// request and is ignored for other numbers.
void SendSignal(ose::PROCESS to, ose::SIGSELECT no, ProgAPI* api = nullptr) {
    union SIGNAL* sig =
        ose::alloc(no == SIG_HANDSHAKE ? sizeof(HandshakeRequest) : sizeof(ose::SIGSELECT), no);
    if (no == SIG_HANDSHAKE)
        sig->handshake.progApi = api;
    // A sent buffer belongs to the receiver, so there is no free_buf here.
    ose::send(&sig, to);
}

// True when a signal 3 is waiting for the calling process (and takes it).
bool HandshakeReplyPending() {
    // An OSE selection list starts with its count: one number follows, signal 3. Other signals
    // stay in the queue.
    static const ose::SIGSELECT only3[] = {1, SIG_HANDSHAKE};
    // Timeout 0 only polls. A false result means "no reply yet", so it proves something only after
    // the module has answered a later signal.
    union SIGNAL* sig = ose::receive_w_tmo(0, only3);
    const bool pending = sig != nullptr;
    ose::free_buf(&sig);
    return pending;
}

// Polls `done` about every millisecond and gives up after ten seconds. The condition is tested
// before the deadline, so it runs at least once, and callers use it to store a result such as a
// process id.
bool WaitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A programmer without sockets: host, processor and FPGA, enough for the hardware
// layer to initialise when the handshake registers the host. The test's thread is
// both the module's main process (LmStartModule) and the host's process.
class HandshakeTest : public ::testing::Test {
protected:
    // The module keeps its state in statics (the buffer count, the registered host, alg_params),
    // so each test starts from a reset. The log is cleared because CountLine expects exact totals.
    void SetUp() override {
        LmResetForTest();
        ose::debug_clear();
        cpu.Install();
    }
    // The kernel goes down first, so that the module's statics are not reset under a process that
    // may still use them.
    void TearDown() override {
        ose::shutdown();
        LmResetForTest();
        // The SEPinNotA9 case overwrites this global; without the restore the later tests would
        // inherit its pin.
        alg_params.pin_se = PIN_SE;
    }

    // The runner keeps to this host, so the host is declared first: it is then built before the
    // runner and destroyed after it.
    sim::Host host;
    sim::Processor cpu;
    sim::Fpga fpga;
    JobRunner runner{host};
};

// One whole life of the module's object: start, handshake, inspection of what the host received,
// then destruction with every buffer, host allocation and signal accounted for.
TEST_F(HandshakeTest, HostReceivesTheEngineWithItsServiceObjectRegistered) {
    const ose::PROCESS pid = LmStartModule();
    ose::ProcessInfo info = ose::process_info(pid);
    EXPECT_EQ(info.name, "lm_alg_main");
    EXPECT_EQ(info.priority, 13u);
    EXPECT_EQ(info.stackSize, 4000u);
    EXPECT_TRUE(info.started);

    ASSERT_TRUE(runner.Attach(pid)) << runner.Error();
    QVAlgorithm* alg = runner.Algorithm();
    EXPECT_EQ(alg, LmAlgObjectGet());
    // The reply carries the engine's FlashAlg part; the engine is the first aligned buffer.
    StdNand* engine = static_cast<StdNand*>(static_cast<FlashAlg*>(alg));
    // Addresses are compared only after the casts down to StdNand, since a base part of the object
    // need not start where the object does.
    EXPECT_EQ(static_cast<void*>(engine), static_cast<void*>(LM_Phapi::PsHeapBuff));
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
    EXPECT_EQ(alg->GetDevParms(), &_parms);
    EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_NAND);
    EXPECT_EQ(alg->APITypeGet(), PROG_API_FLASH);
    ASSERT_NE(runner.Paging(), nullptr);
    EXPECT_TRUE(runner.Paging()->IsSupported(AlgorithmTypes::SUPPORT_IMAGE_PAGING, nullptr));

    // Registered before the reply: the hardware layer knows the host and its board.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_nBoardType, 1);
    // The reply goes out before its debug line, so the line is only sure to be there
    // once the process has served a later signal.
    EXPECT_TRUE(InOrder({"QVAlgorithm Constructed", "StdNand CtorInit", kReceived}));

    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    EXPECT_EQ(LmAlgObjectGet(), nullptr);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    // From here on the checks are for leaks: nothing may remain in the host's memory, the aligned
    // buffers or the kernel's signal heap.
    EXPECT_TRUE(host.LiveAllocations().empty());
    EXPECT_EQ(host.MemoryProblems(), "");
    EXPECT_EQ(ose::heap_stats().liveBlocks, 0u);
    // The "Sent" line can be asked for now: the answer to signal 4 shows that the process has
    // moved on past the reply.
    EXPECT_TRUE(InOrder({kReceived, kSent, kDestruct, kDtor}));
}

// The service loop outlives the object. A signal 4 that finds no object is still answered, or the
// second Destroy would fail, but the destructor's lines appear once.
TEST_F(HandshakeTest, EverySignal4IsAnsweredButTheObjectIsDestroyedOnce) {
    const ose::PROCESS pid = LmStartModule();
    ASSERT_TRUE(runner.Attach(pid)) << runner.Error();
    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    EXPECT_EQ(CountLine(kDestruct), 1);
    EXPECT_EQ(CountLine(kDtor), 1);

    // A second handshake request is nobody's business now: logged, never answered.
    SendSignal(pid, SIG_HANDSHAKE, &host);
    ASSERT_TRUE(runner.Destroy()) << runner.Error(); // served after it
    // The answer to the later signal 4 has arrived, so signal 3 has been dealt with and a reply to
    // it would already be in the queue.
    EXPECT_FALSE(HandshakeReplyPending());
    EXPECT_EQ(CountLine(kUnknown), 1);
    EXPECT_EQ(CountLine(kReceived), 1);
    EXPECT_EQ(CountLine("StdNand CtorInit"), 1);
    EXPECT_EQ(LmAlgObjectGet(), nullptr);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

// Signals 7 and 4 are queued ahead of the handshake request. The handshake waits for signal 3
// alone, so both stay in the queue until the service loop takes them, and their lines come after
// "Sent".
TEST_F(HandshakeTest, SignalSentBeforeTheHandshakeWaitsForTheServiceLoop) {
    const ose::PROCESS pid = LmStartModule();
    SendSignal(pid, 7);
    SendSignal(pid, SIG_DESTROY); // neither comes before signal 3
    ASSERT_TRUE(runner.Attach(pid)) << runner.Error();
    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    // The early signal 4 destroyed the object; the runner's own one found it gone.
    EXPECT_TRUE(InOrder({kReceived, kSent, kUnknown, kDestruct, kDtor}));
    EXPECT_EQ(CountLine(kDtor), 1);
    // Both signals 4 are answered; the runner took the first answer.
    static const ose::SIGSELECT only4[] = {1, SIG_DESTROY};
    // Two signals 4 went out, the early one and the runner's, so one answer is left over.
    // Receiving it here shows that both were answered.
    union SIGNAL* ack = ose::receive_w_tmo(JobRunner::kDefaultTimeoutMs, only4);
    EXPECT_NE(ack, nullptr);
    ose::free_buf(&ack);
}

// ---- A creation that fails ----

struct CreateFailure {
    // Also the suffix of the generated test's name, so it must be unique and hold only characters
    // that GoogleTest accepts in names.
    const char* name;
    // Runs before the module starts, because the engine is created ahead of the handshake.
    std::function<void()> prepare;
    std::string errorLine;
    u32 buffersLeft; // aligned buffers still live afterwards (the test's own)
};

// GoogleTest finds this overload by argument lookup and prints the case's name; otherwise it would
// dump the struct's raw bytes.
void PrintTo(const CreateFailure& f, std::ostream* os) {
    *os << f.name;
}

class HandshakeCreateFailureTest : public HandshakeTest,
                                   public ::testing::WithParamInterface<CreateFailure> {};

// The object is never created, so the process goes straight to its service loop. The runner's
// signal 3 arrives there as an unknown signal, hence the missing reply and the "unknown" line,
// while signal 4 gets its answer as usual.
TEST_P(HandshakeCreateFailureTest, HandshakeGoesUnansweredButSignal4IsServed) {
    GetParam().prepare();
    const ose::PROCESS pid = LmStartModule();
    EXPECT_FALSE(runner.Attach(pid, kNoAnswerMs));
    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    EXPECT_TRUE(InOrder({GetParam().errorLine, kUnable, kUnknown}));
    EXPECT_EQ(CountLine(kReceived), 0);
    EXPECT_EQ(LmAlgObjectGet(), nullptr);
    // Only the buffers taken by prepare() may be live: 13, 1 or 0. One more would mean that the
    // failed creation kept its own.
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, GetParam().buffersLeft);
    EXPECT_EQ(ose::heap_stats().liveBlocks, 0u);
    EXPECT_TRUE(host.Exceptions().empty());
}

// Three ways to fail. With 13 small buffers live, the engine's would be the fourteenth, and the
// count is refused. One buffer that leaves at most 64 bytes of the area makes the engine's size
// the reason. A wrong SE pin stops the creation itself. The expected texts include the module's
// source line numbers, so they have to move with that source.
INSTANTIATE_TEST_SUITE_P(
    Causes, HandshakeCreateFailureTest,
    ::testing::Values(CreateFailure{"ThirteenBuffersLive",
                                    [] {
                                        for (int i = 0; i < 13; ++i)
                                            LM_Phapi::AlignedBufGet(8);
                                    },
                                    "Error at ..\\LM_Phapi line 136: too many elements allocated", 13},
                      CreateFailure{"AreaTooSmall",
                                    [] { LM_Phapi::AlignedBufGet(LM_Phapi::kAlignedBufAreaSize - 64); },
                                    "Error at ..\\LM_Phapi line 153: unable to alloc " +
                                        std::to_string(sizeof(StdNand)) + " bytes",
                                    1},
                      CreateFailure{"SEPinNotA9", [] { alg_params.pin_se = PIN_NAME_E(0xA8); },
                                    "Error at ..\\stdnand line 940: SE pin must be A9 on this adapter", 0}),
    [](const ::testing::TestParamInfo<CreateFailure>& info) { return std::string(info.param.name); });

// ---- An error report inside the algorithm process ----

// The handshake registers the host, the hardware layer finds no board it knows and
// reports it; the host's report unwinds lm_alg_main, where no caller waits for it.
// The kernel ends the process, and the start-up code ends the module.
TEST_F(HandshakeTest, ReportDuringRegistrationEndsTheAlgorithmProcessAndTheModule) {
    // Board type 0 is one the hardware layer does not know; the default board of the other tests
    // gives type 1. It is set before the handshake, because registering the host is what reads it.
    sim::Processor::Config board;
    board.boardType = 0;
    cpu.Configure(board);
    const ose::PROCESS pid = LmStartModule();
    EXPECT_FALSE(runner.Attach(pid, kNoAnswerMs));
    // The process ends on its own thread, some time after the runner's wait has run out, so its
    // end is awaited and not read once.
    ASSERT_TRUE(WaitUntil([&] { return ose::process_info(pid).ended; }));
    EXPECT_FALSE(ose::process_info(pid).endReason.empty());

    ASSERT_EQ(host.Exceptions().size(), 1u);
    EXPECT_EQ(host.Exceptions()[0].code, 37u);
    EXPECT_EQ(host.Exceptions()[0].line, 240);
    EXPECT_EQ(host.Exceptions()[0].file, "..\\LM_Phapi");
    EXPECT_EQ(host.Exceptions()[0].message, "unable to determine Controller Board type");
    auto lines = ose::debug_lines();
    // rfind with position 0 tests for a prefix. What follows it is the exception's own text, which
    // is left open here.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("ose: process ended by an uncaught exception: ", 0) == 0;
    })) << ose::debug_text();
    // Registration lies between these two lines: the request was taken, but the report struck
    // before the reply was sent.
    EXPECT_EQ(CountLine(kReceived), 1);
    EXPECT_EQ(CountLine(kSent), 0);

    // The kernel's report is waiting for the start-up code, which returns on it.
    LmAwaitModuleEnd(pid);
}

// Here the module's main code runs as a process of its own and not on the test's thread, so its
// end can be observed.
TEST_F(HandshakeTest, ModuleMainProcessEndsWhenTheAlgorithmProcessEnds) {
    sim::Processor::Config board;
    board.boardType = 0;
    cpu.Configure(board);
    // Priority 20 and stack 0x1000 are the values that the configuration block gives for the main
    // process.
    const ose::PROCESS mainPid = ose::create_process("4E414E44", LmModuleMain, 20, 0x1000);
    ose::start(mainPid);
    ose::PROCESS alg = 0;
    // find_process gives 0 until the main process has created the algorithm process. The
    // assignment inside the condition keeps the id for the steps below.
    ASSERT_TRUE(WaitUntil([&] { return (alg = ose::find_process("lm_alg_main")) != 0; }));
    EXPECT_FALSE(ose::process_info(mainPid).ended);

    EXPECT_FALSE(runner.Attach(alg, kNoAnswerMs));
    ASSERT_TRUE(WaitUntil([&] { return ose::process_info(mainPid).ended; }));
    EXPECT_TRUE(ose::process_info(alg).ended);
    // An empty reason means that the main process returned normally; the algorithm process, ended
    // by an exception, has a reason, as the test above checks.
    EXPECT_EQ(ose::process_info(mainPid).endReason, "");
}

TEST_F(HandshakeTest, ModuleStaysLoadedAfterTheObjectIsDestroyed) {
    const ose::PROCESS mainPid = ose::create_process("4E414E44", LmModuleMain, 20, 0x1000);
    ose::start(mainPid);
    ose::PROCESS alg = 0;
    ASSERT_TRUE(WaitUntil([&] { return (alg = ose::find_process("lm_alg_main")) != 0; }));
    ASSERT_TRUE(runner.Attach(alg)) << runner.Error();
    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    // The answer to this second signal 4 shows the process still serving after the object has
    // gone, so the two checks below do not merely read the state too early.
    ASSERT_TRUE(runner.Destroy()) << runner.Error();
    EXPECT_FALSE(ose::process_info(alg).ended);
    EXPECT_FALSE(ose::process_info(mainPid).ended);
}

// ---- Load-module blocks ----

// key=value lines from `text`, split at line feeds.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // `nl` is declared in the loop header so that the step can use it: the next line starts one
    // past the line feed.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // Text after the last line feed is a line too, but a final line feed adds no empty one: "a\nb"
    // and "a\nb\n" both give two lines.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// True for n = 0, so a field that its text fills completely passes as well.
bool AllZero(const unsigned char* p, size_t n) {
    return std::all_of(p, p + n, [](unsigned char b) { return b == 0; });
}

// Most significant byte first, whatever the machine's own order: 00 00 10 44 gives 0x1044 = 4164.
// Each shifted byte is widened to u32 first, since a byte of 0x80 or more shifted by 24 would not
// fit an int.
u32 BE32(const unsigned char* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

TEST(LoadModuleBlocks, ConfigurationBlockHoldsTheKernelKeys) {
    const unsigned char* b = lm_configuration.bytes;
    // Everything below reads at fixed offsets, so a wrong size stops the test here. The block also
    // states its own size at byte 8.
    ASSERT_EQ(sizeof lm_configuration, 4164u);
    EXPECT_EQ(BE32(b), LM_CONFIG_MAGIC);
    EXPECT_EQ(BE32(b + 4), LM_CONFIG_VERSION);
    EXPECT_EQ(BE32(b + 8), 4164u);
    EXPECT_EQ(BE32(b + 12), LM_CONFIG_TEXT_OFFSET);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + LM_CONFIG_NAME_OFFSET), "OSE load module");

    // Reads up to the first zero byte. The check at the end, that all after the text is zero, thus
    // also shows that no second text follows.
    const std::string text(reinterpret_cast<const char*>(b + LM_CONFIG_TEXT_OFFSET));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n'); // every line ends with a line feed
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 8u) << text;
    // The identity's value is not fixed here: it is taken from the block, checked for its form (8
    // hex digits after the 16 characters of the key) and then expected again as the main process's
    // name.
    const std::string idLine = lines[0];
    ASSERT_EQ(idLine.rfind("OSE_LM_IDENTITY=", 0), 0u);
    const std::string id = idLine.substr(16);
    EXPECT_EQ(id.size(), 8u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit((unsigned char)c); }))
        << id;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         idLine,
                         "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000",
                         "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000",
                         "OSE_LM_POOL_SIZE=0x8000",
                         "OSE_LM_SUPERVISOR_MODE=YES",
                         "OSE_LM_MAIN_NAME=" + id,
                         "OSE_LM_MAIN_STACK_SIZE=0x1000",
                         "OSE_LM_MAIN_PRIORITY=20",
                     }));
    const size_t end = LM_CONFIG_TEXT_OFFSET + text.size();
    EXPECT_TRUE(AllZero(b + LM_CONFIG_NAME_OFFSET + 15, LM_CONFIG_TEXT_OFFSET - LM_CONFIG_NAME_OFFSET - 15));
    EXPECT_TRUE(AllZero(b + end, sizeof lm_configuration - end));
}

TEST(LoadModuleBlocks, AlgorithmHeaderHoldsTitleAndBuildKeys) {
    const unsigned char* b = algo_signature.bytes;
    ASSERT_EQ(sizeof algo_signature, 1040u);
    // The title has 30 characters in a field of 40, so 10 zero bytes must follow before the keys
    // begin at offset 40.
    const std::string title = "Velumbra Corporation Algorithm";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b)), title);
    EXPECT_TRUE(AllZero(b + title.size(), 40 - title.size()));

    const std::string text(reinterpret_cast<const char*>(b + 40));
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_NE(text.back(), '\n'); // lines are separated, not ended
    EXPECT_EQ(lines[0], "OS=OSE 4.3.1");
    // The compiler's version text is that of the compiler building this test, so the block has to
    // be built with the same one.
    EXPECT_EQ(lines[1], std::string("Compiler=") + __VERSION__);
    ASSERT_EQ(lines[2].rfind("Builddate=", 0), 0u);
    const std::string date = lines[2].substr(10);
    ASSERT_EQ(date.size(), 26u) << date;
    // A 'd' stands for any digit and every other character for itself: 10 for the date, a space, 8
    // for the time and 7 for the fraction make 26. The fraction is always zeros.
    const std::string shape = "dddd-dd-dd dd:dd:dd.000000";
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit((unsigned char)date[i]) != 0 : date[i] == shape[i])
            << date << " at " << i;
    const int month = std::stoi(date.substr(5, 2)), day = std::stoi(date.substr(8, 2));
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << date;
    EXPECT_EQ(lines[3], "Encryption=1");
    ASSERT_EQ(lines[4].rfind("Signature=", 0), 0u);
    const std::string sig = lines[4].substr(10);
    // An even number of upper-case hex digits, 58 for 29 bytes; lower case is refused below.
    EXPECT_EQ(sig.size(), 58u);
    EXPECT_TRUE(std::all_of(sig.begin(), sig.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    })) << sig;
    const size_t end = 40 + text.size();
    EXPECT_TRUE(AllZero(b + end, sizeof algo_signature - end));
}

// The loaders find the blocks by section name: each block is its section's content.
struct Section {
    // Stays false when the data is no ELF image or has no section of that name.
    bool found = false;
    std::uint64_t offset = 0, size = 0;
};

// Walks the ELF section headers and compares each name with `wanted`. It handles 32-bit and 64-bit
// images in either byte order, so the test does not depend on the machine it is built for.
Section FindSection(const std::vector<unsigned char>& elf, const std::string& wanted) {
    Section s;
    // 64 bytes is the length of the 64-bit ELF header, the longer of the two. The magic is split
    // into two literals because 'E' is a hex digit and would otherwise be read as part of the \x7F
    // escape.
    if (elf.size() < 64 || std::memcmp(elf.data(),
                                       "\x7F"
                                       "ELF",
                                       4) != 0)
        return s;
    // Byte 4 of the header is the class, 2 for 64-bit; byte 5 is the byte order, 2 for big-endian.
    const bool wide = elf[4] == 2, big = elf[5] == 2;
    // Assembles n bytes in the image's order. For n = 4 the first byte is shifted by 24 if
    // big-endian and by 0 if little-endian. at() throws when an offset lies beyond the image.
    auto get = [&](std::uint64_t at, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint64_t(elf.at(at + i)) << (8 * (big ? n - 1 - i : i));
        return v;
    };
    const std::uint64_t shoff = wide ? get(0x28, 8) : get(0x20, 4);
    const std::uint64_t shentsize = get(wide ? 0x3A : 0x2E, 2);
    const std::uint64_t shnum = get(wide ? 0x3C : 0x30, 2);
    const std::uint64_t shstrndx = get(wide ? 0x3E : 0x32, 2);
    // Reads an address-sized field of section header `idx`. Its place differs between the classes
    // because the fields before it differ in width, so both offsets are passed.
    auto field = [&](std::uint64_t idx, int off64, int off32) {
        const std::uint64_t base = shoff + idx * shentsize;
        return wide ? get(base + off64, 8) : get(base + off32, 4);
    };
    // Section names are kept in a string table that is a section itself; shstrndx is its index,
    // and this is its file offset.
    const std::uint64_t strtab = field(shstrndx, 0x18, 0x10);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        // The name field is an offset into that table. It comes first in the header and has 4
        // bytes in both classes, so it needs no `field`.
        const std::uint64_t name = get(shoff + i * shentsize, 4);
        const char* n = reinterpret_cast<const char*>(elf.data() + strtab + name);
        if (wanted == n) {
            s.found = true;
            s.offset = field(i, 0x18, 0x10);
            s.size = field(i, 0x20, 0x14);
        }
    }
    return s;
}

TEST(LoadModuleBlocks, EachBlockIsTheContentOfItsOwnSection) {
    // Linux gives the running program's own file under this path, so the bytes on disk can be
    // compared with the same blocks in memory.
    std::ifstream exe("/proc/self/exe", std::ios::binary);
    ASSERT_TRUE(exe.good());
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::vector<unsigned char> elf((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
    struct Block {
        const char* section;
        const unsigned char* bytes;
        size_t size;
    };
    for (const Block& blk : {Block{".lmcon", lm_configuration.bytes, sizeof lm_configuration},
                             Block{".algo_sig", algo_signature.bytes, sizeof algo_signature}}) {
        SCOPED_TRACE(blk.section);
        Section s = FindSection(elf, blk.section);
        ASSERT_TRUE(s.found);
        // The section may be longer than the block, but the block must start at the section's
        // first byte.
        ASSERT_GE(s.size, blk.size);
        // Keeps the comparison below within the bytes that were read.
        ASSERT_LE(s.offset + blk.size, elf.size());
        EXPECT_EQ(std::memcmp(elf.data() + s.offset, blk.bytes, blk.size), 0);
    }
}

} // namespace
