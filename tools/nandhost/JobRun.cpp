/*
 * Takes a checked job from construction to a finished JobOutcome. The constructor builds the
 * programmer, loads the sockets' contents and sets up the host; Run then attaches the module and
 * works through the steps. Device counters and the host's report lists grow over the whole job, so
 * Run notes them before a step and credits only the difference to it. JobOutcome's methods judge
 * sockets from the collected reports, and Run uses them for the exit status. JobRun stores a
 * reference to the JobSpec, which must therefore outlive it.
 */
#include "JobRun.h"

#include "Contents.h"
#include "JobSettings.h"
#include "main/main.h"

#include <algorithm>

namespace nandhost {

namespace {

using Step = sim::JobRunner::Step;
using Outcome = sim::JobRunner::StepResult::Outcome;

} // namespace

// all_of is true for an empty list, so the startError test is what keeps a job that never started
// from counting as a success.
bool JobOutcome::StepsOk() const {
    return startError.empty() &&
           std::all_of(steps.begin(), steps.end(), [](const StepOutcome& s) { return s.result.Ok(); });
}

SocketResult JobOutcome::Socket(const JobSpec& job, unsigned hostSocket) const {
    if (!job.Socket(hostSocket).present)
        return SocketResult::Empty;
    // Report masks go by socket index, which runs against the host numbers: host socket 1 is index
    // 3, bit 0x08, and socket 4 is index 0, bit 0x01.
    const u8 bit = u8(1u << SocketIndex(hostSocket));
    for (const FailureReport& f : failures)
        if (f.call.socketMask & bit)
            return SocketResult::Fail;
    // A report against the socket has already decided for Fail, even if the steps went on
    // successfully; only unnamed sockets get this far.
    return StepsOk() ? SocketResult::Pass : SocketResult::NotDone;
}

std::vector<BlockRange> SelectedRanges(const sim::SelectionMaps& maps, std::uint32_t map) {
    std::vector<BlockRange> ranges;
    for (std::uint32_t b = 0; b < maps.Sectors(); ++b) {
        if (!maps.Committed(map, b))
            continue;
        // Blocks come in ascending order, so only the last run can grow: 0, 1, 2, 5 become 0-2 and
        // 5-5.
        if (!ranges.empty() && ranges.back().last + 1 == b)
            ranges.back().last = b;
        else
            ranges.push_back(BlockRange{b, b});
    }
    return ranges;
}

Selection SelectionOf(const sim::SelectionMaps& maps) {
    Selection s;
    s.known = true;
    s.program = SelectedRanges(maps, SELECT_MAP_PROGRAM);
    s.erase = SelectedRanges(maps, SELECT_MAP_ERASE);
    return s;
}

std::string RangesText(const std::vector<BlockRange>& ranges) {
    if (ranges.empty())
        return "none";
    std::string text;
    for (const BlockRange& r : ranges) {
        text += text.empty() ? "" : ", ";
        text += std::to_string(r.first);
        if (r.last != r.first) {
            // Two appends, not `"-" + ...`: GCC 12 at -O3 takes that prepend for an
            // overlapping copy (-Wrestrict).
            text += '-';
            text += std::to_string(r.last);
        }
    }
    return text;
}

// Walks host numbers rather than bits to get them lowest first: mask 0x09 has index bits 0 and 3
// set and gives 1, 4.
std::vector<unsigned> HostSockets(std::uint8_t indexMask) {
    std::vector<unsigned> sockets;
    for (unsigned n = 1; n <= kSockets; ++n)
        if (indexMask & (1u << SocketIndex(n)))
            sockets.push_back(n);
    return sockets;
}

JobRun::JobRun(const JobSpec& job, std::unique_ptr<sim::ImageSource> image) : m_job(job) {
    m_programmer = std::make_unique<sim::Programmer>(ProgrammerSettingsOf(job));
    for (unsigned n = 1; n <= kSockets; ++n)
        if (job.Socket(n).present)
            LoadSocketContents(job, n, m_programmer->device(SocketIndex(n)));
    SetUpHost(job, *m_programmer, std::move(image));
}

JobRun::~JobRun() = default;

// Sums over the socket's dies and over the whole life of the devices; a single step's share is the
// difference of two calls.
DeviceWork JobRun::Work(unsigned s) const {
    DeviceWork w;
    for (unsigned d = 0; d < m_programmer->Dies(s); ++d) {
        const sim::NandCounters& c = m_programmer->device(s, d).Counters();
        w.pagesProgrammed += c.pagesProgrammed;
        w.pagesRead += c.pagesRead;
        w.blocksErased += c.blocksErased;
    }
    return w;
}

// Steps without a page or block count return before Begin and draw nothing, though Run still calls
// End after them.
void JobRun::BeginProgress(Progress& progress, Step step) {
    const sim::Programmer& p = *m_programmer;
    std::uint32_t total = kBlocks;
    if (step == Step::Program || step == Step::Verify || step == Step::Read)
        total = m_programmer->runner().ImageBlocks();
    else if (step != Step::Erase && step != Step::BlankCheck)
        return;
    // How far the furthest socket has come, from what its device has done since the
    // step began.
    auto count = [&p, step](unsigned s) -> std::uint64_t {
        std::uint64_t n = 0;
        for (unsigned d = 0; d < p.Dies(s); ++d) {
            const sim::NandCounters& c = p.device(s, d).Counters();
            // Counts in pages for every step; an erased block weighs 64 pages so that the division
            // below turns each kind of step into blocks.
            n += step == Step::Erase     ? c.blocksErased * kPagesPerBlock
                 : step == Step::Program ? c.pagesProgrammed
                                         : c.pagesRead;
        }
        return n;
    };
    // The baseline is needed because counters carry over: a verify would otherwise start with the
    // pages the blank check had read.
    std::array<std::uint64_t, kSockets> start{};
    for (unsigned s = 0; s < kSockets; ++s)
        start[s] = count(s);
    // `count` and `start` are copied because Progress may call this after the function has
    // returned; the reference inside `count` is bound to the programmer itself, not to a local.
    // 130 pages show as 2 blocks, the part block being dropped.
    progress.Begin(sim::JobRunner::StepName(step), total, [count, start]() {
        std::uint64_t most = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            most = std::max(most, count(s) - start[s]);
        return most / kPagesPerBlock;
    });
}

JobOutcome JobRun::Run(Progress* progress) {
    JobOutcome out;
    sim::Programmer& p = *m_programmer;
    sim::Host& host = p.host();
    sim::JobRunner& runner = p.runner();
    out.imageBytes = host.ImageSize();
    if (progress)
        host.OnSysEvtChk([progress] { progress->Tick(); });

    if (!runner.Attach(LmStartModule())) {
        out.startError = "the module did not answer the handshake: " + runner.Error();
        out.exitStatus = 1;
        return out;
    }

    std::vector<Step> steps{Step::Initialize};
    steps.insert(steps.end(), m_job.steps.begin(), m_job.steps.end());
    bool failed = false;
    for (Step step : steps) {
        StepOutcome s;
        // If erase fails, blank check, program and verify are recorded as skipped with zero cost
        // and work, and power-down still runs. Skipped steps stay in the list, so step indexes
        // match the order of the job.
        if (failed && step != Step::PowerDown) {
            s.result.step = step;
            s.result.outcome = Outcome::Skipped;
            out.steps.push_back(s);
            continue;
        }
        // The host names the socket whose data the single-socket port returns; the
        // read step points the port at it.
        if (step == Step::Read)
            host.SetReadSocket(SocketIndex(m_job.readSocket));
        if (progress)
            BeginProgress(*progress, step);
        // The sizes of the host's lists mark where this step's own reports begin.
        const std::size_t reportsBefore = host.MisCompares().size();
        std::array<DeviceWork, kSockets> before;
        for (unsigned k = 0; k < kSockets; ++k)
            before[k] = Work(k);
        const std::size_t errorsBefore = host.Exceptions().size();
        sim::StepMeter meter = p.StartStep();
        s.result = runner.Run(step);
        s.cost = meter.Report();
        for (unsigned k = 0; k < kSockets; ++k) {
            const DeviceWork now = Work(k);
            s.work[k] = {now.pagesProgrammed - before[k].pagesProgrammed, now.pagesRead - before[k].pagesRead,
                         now.blocksErased - before[k].blocksErased};
        }
        if (progress)
            progress->End();
        // Every error report of the step but the one that ended it: the module caught it.
        std::size_t errorsEnd = host.Exceptions().size();
        // With 2 records before the step and 5 after an abort, records 2 and 3 were caught and 4
        // ended the step. An abort may add no record; the size test then keeps an end of 0 from
        // wrapping.
        if (s.result.outcome == Outcome::Aborted && errorsEnd > errorsBefore)
            --errorsEnd;
        for (std::size_t k = errorsBefore; k < errorsEnd; ++k)
            s.caught.push_back(host.Exceptions()[k]);
        // The step is pushed only at the end of the loop body, so the current list size is already
        // its index.
        for (std::size_t k = reportsBefore; k < host.MisCompares().size(); ++k)
            out.failures.push_back(FailureReport{out.steps.size(), host.MisCompares()[k]});
        if (step == Step::Read) {
            out.readRan = s.result.outcome != Outcome::Unavailable;
            out.readBack = runner.ReadBack();
        }
        // Taken right after Initialize, whether it succeeded or not, before later steps run.
        if (step == Step::Initialize)
            out.selection = SelectionOf(host.Selection());
        failed = failed || !s.result.Ok();
        out.steps.push_back(s);
    }
    // The callback holds the caller's raw Progress pointer, so it is removed before the module is
    // called again in Destroy.
    host.OnSysEvtChk(nullptr);

    // The scheme keeps its lists until the algorithm object goes.
    out.scheme = ReadSchemeLists(runner.Algorithm());
    out.eventLog = host.EventLog();
    for (unsigned s = 0; s < kSockets; ++s)
        for (unsigned d = 0; d < p.Dies(s); ++d)
            out.addressErrors[s] += p.device(s, d).Counters().addressErrors;
    // Read before Destroy, so requests made while the object is being destroyed are not in the
    // number.
    out.memoryRequests = host.Memory().MallocCalls();
    out.workSpace = host.WorkSpaceSize();
    out.workSpaceRequests = host.WorkSpaceRequests();
    if (!runner.Destroy())
        out.hostNotes.push_back("destroying the algorithm object: " + runner.Error());
    for (const std::string& u : host.UnknownRequests())
        out.hostNotes.push_back("request the host could not serve: " + u);
    // Asked only after Destroy, so that memory released there is not reported as left over.
    if (!host.MemoryProblems().empty())
        out.hostNotes.push_back("host memory: " + host.MemoryProblems());

    bool socketFailed = false;
    for (unsigned n = 1; n <= kSockets; ++n)
        socketFailed = socketFailed || out.Socket(m_job, n) == SocketResult::Fail;
    // A failure report need not fail its step, so sockets are checked as well as steps. Host
    // notes, a failed Destroy among them, leave the status alone.
    out.exitStatus = out.StepsOk() && !socketFailed ? 0 : 1;
    return out;
}

} // namespace nandhost
