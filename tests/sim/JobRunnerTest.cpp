#include "sim/JobRunner.h"

#include "FlashAlg64.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using sim::Host;
using sim::JobRunner;
using Step = JobRunner::Step;
using Outcome = JobRunner::StepResult::Outcome;

// A stand-in for the module's algorithm object: records what the host hands it and
// answers as each test asks.
class FakeAlg : public FlashAlg64 {
public:
    struct Call {
        const char *what;
        ImagePageInfo info;
        std::vector<u8> data; // the window's bytes as the call saw them
        u32 curOperation;
    };

    FakeAlg() : FlashAlg64(nullptr, nullptr, nullptr, nullptr, nullptr) {}

    // Only stores the host: the hardware layer is not part of these tests.
    void ProgApiPtrSet(ProgAPI *api) override {
        m_pProgApi = api;
        m_pFlashProgApi = static_cast<FlashProgAPI *>(api);
    }
    FlashProgAPI *Api() const { return m_pFlashProgApi; }

    u32 Initialize() override { return Note("Initialize"); }
    u32 PowerUp() override { return Note("PowerUp"); }
    u32 PowerDown() override { return Note("PowerDown"); }
    bool IDCheck() override { return Note("IDCheck") == 0; }
    u32 Erase() override { return Note("Erase"); }
    // BlankCheck keeps the interface's default body.
    u32 Program(ImagePageInfo &info) override { return Window("Program", info); }
    u32 Verify(ImagePageInfo &info) override { return Window("Verify", info); }
    u32 Read(ImagePageInfo &info) override {
        u32 r = Window("Read", info);
        // Fill every page but page 1 of each block with its own image offset's low byte + 1.
        for (u32 b = info.beg_sector; b < info.beg_sector + info.num_sectors; ++b)
            for (u32 p = 0; p < m_pagesPerBlock; ++p) {
                if (p == 1)
                    continue;
                u32 off = (b * m_pagesPerBlock + p) * m_pageBytes;
                u8 *page = info.beg_data_p + off - info.beg_addr;
                for (u32 i = 0; i < m_pageBytes; ++i)
                    page[i] = u8(off + i + 1);
            }
        return r;
    }

    std::vector<Call> calls;
    // Calls (1-based, over all calls) that answer a code or raise an error report.
    u32 failCall = 0, failCode = 0;
    u32 abortCall = 0;
    u32 m_pagesPerBlock = 4, m_pageBytes = 16;

private:
    u32 Note(const char *what) {
        calls.push_back(Call{what, {}, {}, *m_pFlashProgApi->CurOperationGet()});
        return Answer();
    }
    u32 Window(const char *what, ImagePageInfo &info) {
        calls.push_back(Call{what, info, std::vector<u8>(info.beg_data_p, info.end_data_p + 1),
                             *m_pFlashProgApi->CurOperationGet()});
        return Answer();
    }
    u32 Answer() {
        if (calls.size() == abortCall)
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 1003, "..\\BadBlockMgr", nullptr);
        return calls.size() == failCall ? failCode : 0;
    }
};

// The module's side of the handshake, as a process of its own.
FakeAlg *g_alg = nullptr;
ProgAPI *g_receivedApi = nullptr;
int g_destroyed = 0;

void FakeModule() {
    static const ose::SIGSELECT any[] = {0};
    for (;;) {
        union SIGNAL *s = ose::receive(any);
        ose::PROCESS from = ose::sender(&s);
        ose::SIGSELECT no = s->sigNo;
        if (no == SIG_HANDSHAKE) {
            g_receivedApi = s->handshake.progApi;
            g_alg->ProgApiPtrSet(g_receivedApi);
        }
        ose::free_buf(&s);
        if (no == SIG_HANDSHAKE) {
            union SIGNAL *r = ose::alloc(sizeof(HandshakeReply), SIG_HANDSHAKE);
            r->reply.algorithm = g_alg;
            ose::send(&r, from);
        } else if (no == SIG_DESTROY) {
            ++g_destroyed;
            union SIGNAL *r = ose::alloc(sizeof(ose::SIGSELECT), SIG_DESTROY);
            ose::send(&r, from);
        }
    }
}

// A module that takes every signal and never answers.
void SilentModule() {
    static const ose::SIGSELECT any[] = {0};
    for (;;) {
        union SIGNAL *s = ose::receive(any);
        ose::free_buf(&s);
    }
}

class JobRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_alg = &m_alg;
        g_receivedApi = nullptr;
        g_destroyed = 0;
    }
    void TearDown() override { ose::shutdown(); }

    ose::PROCESS StartModule(ose::OSENTRYPOINT entry) {
        ose::PROCESS pid = ose::create_process("lm_alg_main", entry, 13, 4000);
        ose::start(pid);
        return pid;
    }
    // Attached runner over a small image: blocks of 4 pages of 16 bytes.
    void Attach() {
        ASSERT_TRUE(m_runner.Attach(StartModule(FakeModule))) << m_runner.Error();
        m_runner.SetBlockGeometry(4, 16);
    }
    static std::vector<u8> Image(size_t bytes) {
        std::vector<u8> image(bytes);
        for (size_t i = 0; i < bytes; ++i)
            image[i] = u8(i * 7 + 3);
        return image;
    }

    FakeAlg m_alg;
    Host m_host;
    JobRunner m_runner{m_host};
};

// ---- Handshake ----

TEST_F(JobRunnerTest, HandshakeExchangesServiceAndAlgorithmObjects) {
    ose::PROCESS module = StartModule(FakeModule);
    ASSERT_TRUE(m_runner.Attach(module)) << m_runner.Error();
    EXPECT_EQ(g_receivedApi, static_cast<ProgAPI *>(&m_host));
    EXPECT_EQ(m_alg.Api(), static_cast<FlashProgAPI *>(&m_host));
    EXPECT_EQ(m_runner.Algorithm(), static_cast<QVAlgorithm *>(&m_alg));
    EXPECT_EQ(m_runner.Paging(), static_cast<AlgImagePaging *>(&m_alg));
    EXPECT_EQ(m_runner.HostProcess(), ose::current_process());
    EXPECT_FALSE(m_runner.Attach(module)); // one algorithm at a time

    EXPECT_TRUE(m_runner.Destroy()) << m_runner.Error();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(m_runner.Algorithm(), nullptr);
    EXPECT_EQ(m_runner.Run(Step::PowerUp).outcome, Outcome::Unavailable);
    EXPECT_TRUE(m_alg.calls.empty());
}

TEST_F(JobRunnerTest, MissingAnswersAreErrorsNotHangs) {
    ose::PROCESS module = StartModule(SilentModule);
    EXPECT_FALSE(m_runner.Attach(module, 200));
    EXPECT_NE(m_runner.Error().find("no handshake answer"), std::string::npos) << m_runner.Error();
    EXPECT_EQ(m_runner.Algorithm(), nullptr);
    JobRunner::StepResult r = m_runner.Run(Step::Initialize);
    EXPECT_EQ(r.outcome, Outcome::Unavailable);
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(m_runner.Destroy(200));
    EXPECT_NE(m_runner.Error().find("destroy"), std::string::npos) << m_runner.Error();

    // No module process at all: the request is lost, the answer never comes.
    JobRunner other(m_host);
    EXPECT_FALSE(other.Attach(0x7FFFFFFF, 100));
}

TEST_F(JobRunnerTest, StepsRunOnlyOnTheHandshakeThread) {
    Attach();
    JobRunner::StepResult r;
    std::thread([&] { r = m_runner.Run(Step::PowerUp); }).join();
    EXPECT_EQ(r.outcome, Outcome::Unavailable);
    EXPECT_TRUE(m_alg.calls.empty());
    EXPECT_TRUE(m_runner.Run(Step::PowerUp).Ok());
}

// ---- Windows ----

TEST_F(JobRunnerTest, ProgramWindowsCoverTheImage) {
    Attach();
    m_runner.SetWindowBlocks(2);
    const std::vector<u8> image = Image(5 * 64 + 40); // five blocks and part of a sixth
    m_host.SetImage(image);
    EXPECT_EQ(m_runner.ImageBlocks(), 6u);

    JobRunner::StepResult r = m_runner.Run(Step::Program);
    EXPECT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.windows, 3u);
    ASSERT_EQ(m_alg.calls.size(), 3u);
    for (u32 w = 0; w < 3; ++w) {
        const FakeAlg::Call &c = m_alg.calls[w];
        const ImagePageInfo &info = c.info;
        SCOPED_TRACE(w);
        EXPECT_STREQ(c.what, "Program");
        EXPECT_EQ(info.beg_sector, 2 * w);
        EXPECT_EQ(info.num_sectors, 2u);
        EXPECT_EQ(info.beg_addr, 2 * w * 64);
        EXPECT_EQ(info.beg_addr_hi, 0u);
        EXPECT_EQ(info.end_data_p - info.beg_data_p + 1, 2 * 64);
        EXPECT_EQ(info.buf_type, 0u);
        EXPECT_EQ(info.stream_addr, ~u64(0));
        // Every byte of the window is the image's byte at the same offset; past the image, erased.
        for (u32 i = 0; i < c.data.size(); ++i) {
            u32 off = info.beg_addr + i;
            ASSERT_EQ(c.data[i], off < image.size() ? image[off] : 0xFF) << off;
        }
    }
}

TEST_F(JobRunnerTest, WindowAddressesPagesByImageOffset) {
    // A window of blocks 3 and 4 laid over a buffer: page p of block b sits at
    // beg_data_p + (b x pages + p) x page bytes - beg_addr, its last byte at end_data_p.
    m_runner.SetBlockGeometry(64, 2176);
    EXPECT_EQ(m_runner.BlockBytes(), 64u * 2176u);
    std::vector<u8> buf(2 * m_runner.BlockBytes());
    ImagePageInfo w = m_runner.MakeWindow(3, 2, buf.data());
    EXPECT_EQ(w.beg_addr, 3u * 64u * 2176u);
    EXPECT_EQ(w.beg_data_p + (3 * 64 + 0) * 2176 - w.beg_addr, buf.data());
    EXPECT_EQ(w.beg_data_p + (4 * 64 + 63) * 2176 - w.beg_addr + 2175, w.end_data_p);

    // Offsets above 4 GiB go to the high word.
    ImagePageInfo hi = m_runner.MakeWindow(20000, 1, buf.data());
    u64 off = 20000ull * 64 * 2176;
    EXPECT_EQ(hi.beg_addr, u32(off));
    EXPECT_EQ(hi.beg_addr_hi, u32(off >> 32));
}

TEST_F(JobRunnerTest, ReadFillsTheReadBackImage) {
    Attach();
    m_runner.SetWindowBlocks(2);
    m_runner.SetReadBlocks(3);
    JobRunner::StepResult r = m_runner.Run(Step::Read);
    EXPECT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.windows, 2u);
    ASSERT_EQ(m_alg.calls.size(), 2u);
    EXPECT_EQ(m_alg.calls[1].info.num_sectors, 1u); // the last window holds what is left
    // The window the module got starts erased.
    for (u8 b : m_alg.calls[0].data)
        ASSERT_EQ(b, 0xFF);
    const std::vector<u8> &back = m_runner.ReadBack();
    ASSERT_EQ(back.size(), 3u * 64u);
    for (u32 off = 0; off < back.size(); ++off) {
        bool skipped = (off / 16) % 4 == 1; // page 1 of each block is never read
        ASSERT_EQ(back[off], skipped ? 0xFF : u8(off + 1)) << off;
    }
}

// ---- Steps and jobs ----

TEST_F(JobRunnerTest, AbortedStepCarriesTheRecordAndPowerDownStillRuns) {
    Attach();
    m_runner.SetWindowBlocks(1);
    m_host.SetImage(Image(3 * 64));
    m_alg.abortCall = 3; // PowerUp, first Program window, second Program window

    auto results = m_runner.RunJob({Step::PowerUp, Step::Program, Step::Verify, Step::PowerDown});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0].Ok());
    EXPECT_EQ(results[1].outcome, Outcome::Aborted);
    EXPECT_EQ(results[1].windows, 2u);
    EXPECT_EQ(results[1].exception.code, 40u);
    EXPECT_EQ(results[1].exception.line, 1003u);
    EXPECT_EQ(results[1].exception.file, "..\\BadBlockMgr");
    EXPECT_FALSE(results[1].exception.hasMessage);
    EXPECT_EQ(results[1].Describe(), "Program: aborted: code 40 at ..\\BadBlockMgr line 1003 (2 windows)");
    EXPECT_EQ(results[2].outcome, Outcome::Skipped);
    EXPECT_TRUE(results[3].Ok());
    ASSERT_EQ(m_alg.calls.size(), 4u);
    EXPECT_STREQ(m_alg.calls.back().what, "PowerDown");
    EXPECT_EQ(m_host.Exceptions().size(), 1u);
}

TEST_F(JobRunnerTest, FailingWindowEndsTheStepWithItsCode) {
    Attach();
    m_runner.SetWindowBlocks(1);
    m_host.SetImage(Image(4 * 64));
    m_alg.failCall = 2;
    m_alg.failCode = 11;
    JobRunner::StepResult r = m_runner.Run(Step::Verify);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.code, 11u);
    EXPECT_EQ(r.windows, 2u);
    EXPECT_FALSE(r.Ok());

    // A failed ID check (false) fails the job the same way.
    m_alg.calls.clear();
    m_alg.failCall = 1;
    m_alg.failCode = 1;
    auto results = m_runner.RunJob({Step::IDCheck, Step::Erase, Step::PowerDown});
    EXPECT_EQ(results[0].code, 1u);
    EXPECT_EQ(results[1].outcome, Outcome::Skipped);
    EXPECT_TRUE(results[2].Ok());
}

TEST_F(JobRunnerTest, ModuleDefaultBodyAbortsThroughTheHost) {
    Attach();
    // BlankCheck is not provided by the fake: the interface's own body reports it.
    JobRunner::StepResult r = m_runner.Run(Step::BlankCheck);
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    EXPECT_EQ(r.exception.code, 33u);
    EXPECT_EQ(r.exception.file, "..\\include\\FlashAlg64");
}

TEST_F(JobRunnerTest, ProgramAndItsVerifyNameTheCurrentOperation) {
    Attach();
    m_host.SetImage(Image(64));
    m_host.SetCurOperation(13);
    m_runner.RunJob({Step::PowerUp, Step::Program, Step::Verify, Step::PowerDown, Step::Verify});
    std::vector<u32> ops;
    for (auto &c : m_alg.calls)
        ops.push_back(c.curOperation);
    EXPECT_EQ(ops, (std::vector<u32>{13, 3, 10, 13, 13}));
}

TEST_F(JobRunnerTest, EmptyImageHasNothingToProgram) {
    Attach();
    JobRunner::StepResult r = m_runner.Run(Step::Program);
    EXPECT_EQ(r.outcome, Outcome::Unavailable);
    EXPECT_TRUE(m_alg.calls.empty());
}

} // namespace
