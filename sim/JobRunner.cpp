/*
 * Drives a module's algorithm object through the steps of a programming job. Attach obtains the
 * object by exchanging handshake signals with the module's process, Run executes one step on it,
 * and RunJob works through a list. Program, verify and read are cut into windows of blocks that go
 * to the algorithm's paged interface one by one. A HostException raised in an algorithm call ends
 * up in the step's result instead of reaching the caller. Attach must succeed first, steps must
 * run on the thread that called it, and Destroy ends the use of the object.
 */
#include "JobRunner.h"

#include "Signals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

std::string Pid(ose::PROCESS pid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(pid));
    return buf;
}

// Operation codes the host keeps for CurOperationGet.
constexpr u32 kCurOpProgram = 3;
constexpr u32 kCurOpVerifyAfterProgram = 10;

} // namespace

const char* JobRunner::StepName(Step step) {
    switch (step) {
    case Step::Initialize:
        return "Initialize";
    case Step::PowerUp:
        return "PowerUp";
    case Step::IDCheck:
        return "IDCheck";
    case Step::Erase:
        return "Erase";
    case Step::BlankCheck:
        return "BlankCheck";
    case Step::Program:
        return "Program";
    case Step::Verify:
        return "Verify";
    case Step::Read:
        return "Read";
    case Step::PowerDown:
        return "PowerDown";
    }
    return "?";
}

std::string JobRunner::StepResult::Describe() const {
    std::string text = std::string(StepName(step)) + ": ";
    switch (outcome) {
    case Outcome::Done:
        text += "done, code " + std::to_string(code);
        break;
    case Outcome::Aborted:
        text += "aborted: " + exception.Describe();
        break;
    case Outcome::Skipped:
        text += "skipped";
        break;
    case Outcome::Unavailable:
        text += "not run: " + note;
        break;
    }
    // The count appears only when windows were run, as in "Program: done, code 0 (3 windows)".
    if (windows)
        text += " (" + std::to_string(windows) + " window" + (windows == 1 ? ")" : "s)");
    return text;
}

JobRunner::JobRunner(Host& host) : m_host(host) {}

// The module's process id is stored before the exchange, so Destroy can still address that process
// after a failed handshake. m_alg is set only once the answer has passed every check.
bool JobRunner::Attach(ose::PROCESS module, ose::OSTIME timeoutMs) {
    m_error.clear();
    if (m_alg) {
        m_error = "already attached to an algorithm";
        return false;
    }
    m_self = ose::current_process();
    m_module = module;

    union SIGNAL* sig = ose::alloc(sizeof(HandshakeRequest), SIG_HANDSHAKE);
    sig->handshake.progApi = static_cast<FlashProgAPI*>(&m_host);
    ose::send(&sig, module);

    // The first entry of an OSE selection list is the number of signal numbers that follow.
    // Signals of other kinds stay queued.
    static const ose::SIGSELECT handshakeOnly[] = {1, SIG_HANDSHAKE};
    union SIGNAL* reply = ose::receive_w_tmo(timeoutMs, handshakeOnly);
    if (!reply) {
        m_error = "no handshake answer from process " + Pid(module) + " within " + std::to_string(timeoutMs) +
                  " ms";
        return false;
    }
    // Sender, size and object pointer are read out before free_buf, because the buffer may not be
    // touched afterwards. The size test keeps a short answer from being read past its end.
    ose::PROCESS from = ose::sender(&reply);
    ose::OSBUFSIZE size = ose::sigsize(&reply);
    QVAlgorithm* alg = size >= sizeof(HandshakeReply) ? reply->reply.algorithm : nullptr;
    ose::free_buf(&reply);
    if (from != module)
        m_error = "handshake answer from process " + Pid(from) + ", not from " + Pid(module);
    else if (size < sizeof(HandshakeReply))
        m_error = "handshake answer of " + std::to_string(size) + " bytes";
    else if (!alg)
        m_error = "handshake answer without an algorithm object";
    if (!m_error.empty())
        return false;
    m_alg = alg;
    m_lastWasProgram = false;
    return true;
}

// The runner is detached even when no answer comes: later steps return only a note until Attach
// succeeds again.
bool JobRunner::Destroy(ose::OSTIME timeoutMs) {
    m_error.clear();
    if (!m_module) {
        m_error = "no module process to ask";
        return false;
    }
    // From here on the object may be gone: it is never called again.
    m_alg = nullptr;
    union SIGNAL* sig = ose::alloc(sizeof(ose::SIGSELECT), SIG_DESTROY);
    ose::send(&sig, m_module);
    static const ose::SIGSELECT destroyOnly[] = {1, SIG_DESTROY};
    union SIGNAL* reply = ose::receive_w_tmo(timeoutMs, destroyOnly);
    if (!reply) {
        m_error = "no answer to the destroy request from process " + Pid(m_module) + " within " +
                  std::to_string(timeoutMs) + " ms";
        return false;
    }
    ose::OSBUFSIZE size = ose::sigsize(&reply);
    ose::free_buf(&reply);
    // The expected answer is a bare signal number with no data behind it.
    if (size != sizeof(ose::SIGSELECT)) {
        m_error = "destroy answer of " + std::to_string(size) + " bytes";
        return false;
    }
    return true;
}

AlgImagePaging* JobRunner::Paging() const {
    return m_alg ? dynamic_cast<AlgImagePaging*>(m_alg) : nullptr;
}

// Zero is replaced by 1 to keep the block size, which ImageBlocks divides by, above zero.
void JobRunner::SetBlockGeometry(u32 pagesPerBlock, u32 pageBytes) {
    m_pagesPerBlock = pagesPerBlock ? pagesPerBlock : 1;
    m_pageBytes = pageBytes ? pageBytes : 1;
}

// Rounds up, so a partly filled last block counts: with 4096-byte blocks, 4097 image bytes make 2
// blocks. An empty image makes 0.
u32 JobRunner::ImageBlocks() const {
    u64 bb = BlockBytes();
    return u32((m_host.ImageSize() + bb - 1) / bb);
}

// The end pointer addresses the last byte, not the one after it, so blocks must be at least 1. The
// 64-bit offset is split into halves: block 40000 of 131072 bytes starts at 0x138800000, giving
// beg_addr_hi 1 and beg_addr 0x38800000.
ImagePageInfo JobRunner::MakeWindow(u32 firstBlock, u32 blocks, u8* buffer) const {
    ImagePageInfo w{};
    u64 offset = u64(firstBlock) * BlockBytes();
    w.beg_data_p = buffer;
    w.end_data_p = buffer + (u64(blocks) * BlockBytes() - 1);
    w.beg_addr = u32(offset);
    w.beg_addr_hi = u32(offset >> 32);
    w.beg_sector = firstBlock;
    w.num_sectors = blocks;
    w.buf_type = 0;
    w.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
    return w;
}

// An empty note means the step may run; Run returns this result unchanged otherwise.
JobRunner::StepResult JobRunner::CheckCaller(Step step) const {
    StepResult r;
    r.step = step;
    if (!m_alg)
        r.note = "no algorithm object (handshake not done)";
    else if (ose::current_process() != m_self)
        r.note = "job steps run on the thread that did the handshake";
    return r;
}

// A call that returns counts as Done whatever its code; Aborted is kept for a HostException.
// Exceptions of other types pass through to the caller.
JobRunner::StepResult JobRunner::RunCall(Step step, const std::function<u32()>& call) {
    StepResult r;
    r.step = step;
    try {
        r.code = call();
        r.outcome = StepResult::Outcome::Done;
    } catch (const HostException& e) {
        r.outcome = StepResult::Outcome::Aborted;
        r.exception = e.Record();
    }
    return r;
}

JobRunner::StepResult JobRunner::Run(Step step) {
    StepResult check = CheckCaller(step);
    if (!check.note.empty())
        return check;

    // Only program and the verify right after it are operations the runner names; any
    // other step finds the current operation the test set.
    if (step != Step::Program && !(step == Step::Verify && m_lastWasProgram))
        RestoreCurOperation();

    StepResult r;
    FlashAlg* flash = dynamic_cast<FlashAlg*>(m_alg);
    auto needFlash = [&]() {
        StepResult u;
        u.step = step;
        u.note = "the algorithm has no classic flash interface";
        return u;
    };
    switch (step) {
    case Step::Initialize:
        r = RunCall(step, [&] { return m_alg->Initialize(); });
        break;
    case Step::PowerUp:
        r = RunCall(step, [&] { return m_alg->PowerUp(); });
        break;
    case Step::PowerDown:
        r = RunCall(step, [&] { return m_alg->PowerDown(); });
        break;
    case Step::IDCheck:
        if (!flash)
            return needFlash();
        // The yes/no answer is turned into a step code, 0 for a match and 1 for none.
        r = RunCall(step, [&] { return flash->IDCheck() ? 0u : 1u; });
        break;
    case Step::Erase:
        if (!flash)
            return needFlash();
        r = RunCall(step, [&] { return flash->Erase(); });
        break;
    case Step::BlankCheck:
        if (!flash)
            return needFlash();
        r = RunCall(step, [&] { return flash->BlankCheck(); });
        break;
    case Step::Program:
        SetOwnCurOperation(kCurOpProgram);
        r = RunWindows(step, WindowOp::Program);
        break;
    case Step::Verify:
        if (m_lastWasProgram)
            SetOwnCurOperation(kCurOpVerifyAfterProgram);
        r = RunWindows(step, WindowOp::Verify);
        break;
    case Step::Read:
        r = RunWindows(step, WindowOp::Read);
        break;
    }
    // Set after the switch because Verify needs the value left by the step before it. In Program,
    // Verify, Verify only the first verify runs as verify-after-program; the second finds the
    // test's own operation restored.
    m_lastWasProgram = step == Step::Program;
    return r;
}

void JobRunner::SetOwnCurOperation(u32 op) {
    // Saves the test's value only on the first takeover. Saving again when going from program to
    // verify would store the runner's own code as if the test had set it.
    if (!m_ownCurOp)
        m_savedCurOp = *m_host.CurOperationGet();
    m_ownCurOp = true;
    m_host.SetCurOperation(op);
    m_lastOwnCurOp = op;
}

void JobRunner::RestoreCurOperation() {
    // A value the test changed meanwhile stays.
    if (m_ownCurOp && *m_host.CurOperationGet() == m_lastOwnCurOp)
        m_host.SetCurOperation(m_savedCurOp);
    // Cleared in either case, so the next takeover saves whatever value is current then.
    m_ownCurOp = false;
}

JobRunner::StepResult JobRunner::RunWindows(Step step, WindowOp op) {
    StepResult r;
    r.step = step;
    AlgImagePaging* paging = Paging();
    if (!paging) {
        r.note = "the algorithm has no paged interface";
        return r;
    }
    // A block count set for reading applies to Read alone; when it is 0, and for the other
    // operations, the image size decides.
    u32 blocks = op == WindowOp::Read && m_readBlocks ? m_readBlocks : ImageBlocks();
    if (blocks == 0) {
        r.note = "no image blocks to work on";
        return r;
    }
    const u64 bb = BlockBytes();
    // Sized for the whole range up front, so blocks not reached after a failure stay 0xFF and the
    // copies below fit.
    if (op == WindowOp::Read)
        m_readBack.assign(size_t(u64(blocks) * bb), 0xFF);

    // The host streams only to an algorithm that says it can.
    bool streaming = false;
    if (m_streamWindows && op != WindowOp::Read) {
        // Asking through RunCall means that an exception raised by the query just turns streaming
        // off and does not end the step.
        StepResult asked = RunCall(step, [&]() -> u32 {
            return paging->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr) ? 1 : 0;
        });
        streaming = asked.outcome == StepResult::Outcome::Done && asked.code == 1;
    }

    unsigned windows = 0;
    // The last window may be shorter: 10 blocks in windows of 4 run as 4, 4 and 2. m_windowBlocks
    // must be above zero for the loop to advance.
    for (u32 first = 0; first < blocks; first += m_windowBlocks) {
        u32 n = std::min(m_windowBlocks, blocks - first);
        u64 begin = u64(first) * bb;
        u64 length = u64(n) * bb;
        // The host's copy of the window; the part past the image's end reads as erased.
        m_window.assign(size_t(length), 0xFF);
        // ReadImage needs a range inside the image, so the length is cut where the image ends
        // within the window.
        if (op != WindowOp::Read && begin < m_host.ImageSize())
            m_host.ReadImage(begin, m_window.data(), size_t(std::min<u64>(length, m_host.ImageSize() - begin)));
        ImagePageInfo info = MakeWindow(first, n, m_window.data());
        if (streaming)
            info.buf_type = ImagePageInfo::IMAGE_BUF_STREAM;
        r = RunCall(step, [&]() -> u32 {
            switch (op) {
            case WindowOp::Program:
                if (!m_verifyEachWindow)
                    return paging->Program(info);
                // The previous window's verify left the verify code in place, so the program code
                // has to be set again for each window.
                SetOwnCurOperation(kCurOpProgram);
                // A non-zero program code becomes the window's result, and its verify is left out.
                if (const u32 p = paging->Program(info))
                    return p;
                SetOwnCurOperation(kCurOpVerifyAfterProgram);
                return paging->Verify(info);
            case WindowOp::Verify:
                return paging->Verify(info);
            case WindowOp::Read:
                return paging->Read(info);
            }
            return 0;
        });
        ++windows;
        // Copied before the result is checked, so whatever a failing read put into the window is
        // kept too.
        if (op == WindowOp::Read)
            std::memcpy(m_readBack.data() + begin, m_window.data(), size_t(length));
        if (!r.Ok())
            break;
    }
    // r was replaced by every window's call, so the count is filled in last; it includes the
    // window that failed.
    r.windows = windows;
    return r;
}

// Gives one result per requested step, in order. After a failure the remaining steps are marked
// skipped, except PowerDown, which still runs so the device is not left powered: if Erase fails in
// Erase, Program, PowerDown, only Program is skipped.
std::vector<JobRunner::StepResult> JobRunner::RunJob(const std::vector<Step>& steps) {
    std::vector<StepResult> results;
    bool failed = false;
    for (Step step : steps) {
        if (failed && step != Step::PowerDown) {
            StepResult s;
            s.step = step;
            s.outcome = StepResult::Outcome::Skipped;
            results.push_back(s);
            continue;
        }
        results.push_back(Run(step));
        failed = failed || !results.back().Ok();
    }
    return results;
}

} // namespace sim
