// Plays the host firmware's part in a job: the signal handshake with the module's
// algorithm process, then the job steps, each one a direct call on the algorithm
// object from the host's own thread, and the image windows that program, verify and
// read work on. An error report raised inside a step ends only that step; the job
// goes on to power down.
#pragma once

#include "Host.h"
#include "HostException.h"

#include "AlgImagePaging.h"
#include "FlashAlg.h"
#include "ImagePageInfo.h"
#include "QVAlgorithm.h"
#include "platform/ose.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class JobRunner {
public:
    enum class Step { Initialize, PowerUp, IDCheck, Erase, BlankCheck, Program, Verify, Read, PowerDown };

    struct StepResult {
        enum class Outcome {
            Done,        // the step returned; code is its result
            Aborted,     // the step ended with an error report (exception)
            Skipped,     // an earlier step of the job failed
            Unavailable, // no algorithm, the interface is missing, or nothing to work on
        };
        Step step = Step::Initialize;
        Outcome outcome = Outcome::Unavailable;
        u32 code = 0;         // IDCheck: 0 when every die answered with the expected ID, else 1
        unsigned windows = 0; // windows handed over (program, verify, read)
        ExceptionRecord exception;
        std::string note;

        bool Ok() const { return outcome == Outcome::Done && code == 0; }
        std::string Describe() const; // "Program: aborted: code 40 at ..\BadBlockMgr line 1003"
    };

    explicit JobRunner(Host& host);
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // ---- Handshake ----
    // Makes the calling thread the host's process, sends signal 3 with the host's
    // service object to the module process and waits (real time) for the answer. False
    // with Error() set when no answer or a null algorithm comes back.
    bool Attach(ose::PROCESS module, ose::OSTIME timeoutMs = kDefaultTimeoutMs);
    // Signal 4: the module destroys its algorithm object and answers with signal 4.
    bool Destroy(ose::OSTIME timeoutMs = kDefaultTimeoutMs);
    const std::string& Error() const { return m_error; }
    QVAlgorithm* Algorithm() const { return m_alg; }
    AlgImagePaging* Paging() const; // the paged interface of the same object, or null
    ose::PROCESS HostProcess() const { return m_self; }

    // ---- Geometry of the image and windows ----
    // An image block is pages per block x (main + spare) bytes, as the image stores them.
    void SetBlockGeometry(u32 pagesPerBlock, u32 pageBytes);
    u64 BlockBytes() const { return u64(m_pagesPerBlock) * m_pageBytes; }
    void SetWindowBlocks(u32 blocks) { m_windowBlocks = blocks ? blocks : 1; }
    u32 WindowBlocks() const { return m_windowBlocks; }
    // Image blocks; a partial last block counts (its window is padded with 0xFF).
    u32 ImageBlocks() const;
    // Blocks a read job reads back; 0 = as many as the image holds.
    void SetReadBlocks(u32 blocks) { m_readBlocks = blocks; }
    const std::vector<u8>& ReadBack() const { return m_readBack; }

    // Builds the window over blocks [first, first + count) on a buffer the caller owns
    // (count x BlockBytes() bytes).
    ImagePageInfo MakeWindow(u32 firstBlock, u32 blocks, u8* buffer) const;
    // Program and verify windows marked as streaming windows (their data may come
    // through the mass-storage stream), when the algorithm says it can stream. The
    // window buffer still holds the window, for a road that does not stream.
    void SetStreamWindows(bool on) { m_streamWindows = on; }
    // The program step verifies each window right after programming it (current
    // operation 10), as the host does with "verify after each window"; the step ends
    // at the first window that fails either.
    void SetVerifyEachWindow(bool on) { m_verifyEachWindow = on; }

    // ---- Job steps ----
    // Program runs with the host's current operation 3, a Verify right after it with 10;
    // every other step sees the value the test set. Program and verify hand over the
    // image window by window, read fills ReadBack() window by window; the first window
    // that fails or aborts ends the step.
    StepResult Run(Step step);
    // Runs the steps in order. After a step that fails or aborts the remaining steps
    // are skipped, except PowerDown, which always runs so the sockets lose power.
    std::vector<StepResult> RunJob(const std::vector<Step>& steps);
    // Runs one call on the host's thread as a step: catches the host's error report.
    StepResult RunCall(Step step, const std::function<u32()>& call);

    static const char* StepName(Step step);
    static constexpr ose::OSTIME kDefaultTimeoutMs = 10000;

private:
    enum class WindowOp { Program, Verify, Read };
    StepResult RunWindows(Step step, WindowOp op);
    StepResult CheckCaller(Step step) const;
    void SetOwnCurOperation(u32 op);
    void RestoreCurOperation();

    Host& m_host;
    ose::PROCESS m_self = 0;
    ose::PROCESS m_module = 0;
    QVAlgorithm* m_alg = nullptr;
    std::string m_error;

    u32 m_pagesPerBlock = 64;
    u32 m_pageBytes = 2176;
    u32 m_windowBlocks = 16;
    u32 m_readBlocks = 0;
    std::vector<u8> m_window; // the host's copy of the current window
    std::vector<u8> m_readBack;
    bool m_lastWasProgram = false;
    bool m_streamWindows = false;
    bool m_verifyEachWindow = false;
    bool m_ownCurOp = false; // the host's current operation is one the runner set
    u32 m_savedCurOp = 0;    // what it was before
    u32 m_lastOwnCurOp = 0;
};

} // namespace sim
