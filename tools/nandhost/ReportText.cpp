/*
 * Builds the report for people as one string, in the order a reader follows a job: image and
 * parameters, steps, host figures, sockets, then the event log and the exit status. TextReport
 * appends each section in turn and leaves out those that do not apply; StepLine returns the
 * finished lines of one step. Fixed layouts go through the printf-like Add, other text is joined
 * as strings. The phrases for codes and outcomes are shared with the JSON report, so wording
 * changed there changes in both.
 */
#include "Failures.h"
#include "Meanings.h"
#include "Report.h"

#include <cstdarg>
#include <cstdio>

namespace nandhost {

namespace {

using Outcome = sim::JobRunner::StepResult::Outcome;

// Appends formatted text to out. One call adds at most 511 characters, as vsnprintf cuts what does
// not fit the buffer. The attribute lets the compiler check the arguments against the format,
// which is parameter 2, with its values from parameter 3 on.
__attribute__((format(printf, 2, 3))) void Add(std::string& out, const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    out += buf;
}

// Works in whole numbers and cuts off what is below a microsecond: 12345678 ns gives 12 and 12345
// % 1000 = 345, so "12.345 ms".
std::string Ms(std::uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%03llu ms", static_cast<unsigned long long>(ns / 1000000),
                  static_cast<unsigned long long>(ns / 1000 % 1000));
    return buf;
}

std::string List(const std::vector<std::uint32_t>& blocks) {
    if (blocks.empty())
        return "none";
    std::string text;
    // The text is still empty only at the first block, so that one gets no comma: 3 and 17 give
    // "3, 17".
    for (std::uint32_t b : blocks)
        text += (text.empty() ? "" : ", ") + std::to_string(b);
    return text;
}

// Returns one or more lines, each with its newline: the result first, then cost and device work
// unless the step was skipped, then the reports the module went on from.
std::string StepLine(const JobSpec& job, const StepOutcome& s, std::size_t reports) {
    const sim::JobRunner::StepResult& r = s.result;
    std::string result;
    switch (r.outcome) {
    case Outcome::Done:
        result = "code " + std::to_string(r.code) + ": " + StepCodeMeaning(r.step, r.code);
        break;
    case Outcome::Aborted:
        // The code comes from the error report here, not from r.code, and is looked up in the
        // other table of meanings.
        result = "code " + std::to_string(r.exception.code) + ": " + ErrorCodeMeaning(r.exception.code) +
                 " (error report at " + r.exception.file + " line " + std::to_string(r.exception.line) +
                 (r.exception.hasMessage ? ": \"" + r.exception.message + "\")" : ")");
        break;
    case Outcome::Skipped:
        result = "an earlier step failed";
        break;
    case Outcome::Unavailable:
        result = r.note;
        break;
    }
    std::string line;
    // The fixed widths keep the outcome and the result in columns from step to step.
    Add(line, "  %-11s %-8s %s", sim::JobRunner::StepName(r.step), OutcomeName(r.outcome), result.c_str());
    if (r.windows)
        line += ", " + std::to_string(r.windows) + (r.windows == 1 ? " window" : " windows");
    if (reports)
        line += ", " + std::to_string(reports) + (reports == 1 ? " failure report" : " failure reports");
    line += "\n";
    if (r.outcome != Outcome::Skipped) {
        // Stays empty when there is no device bound, since a ratio to zero would mean nothing.
        char ratio[32] = "";
        if (s.cost.boundNs)
            std::snprintf(ratio, sizeof ratio, " (%.3f x the bound)", s.cost.OverBound());
        line += "              simulated " + Ms(s.cost.simulatedNs) + ", device bound " + Ms(s.cost.boundNs) +
                ratio + "\n";
        for (unsigned n = 1; n <= kSockets; ++n) {
            if (!job.Socket(n).present)
                continue;
            const DeviceWork& w = s.work[SocketIndex(n)];
            Add(line, "              socket %u: %llu pages programmed, %llu pages read, %llu blocks erased\n",
                n, static_cast<unsigned long long>(w.pagesProgrammed),
                static_cast<unsigned long long>(w.pagesRead),
                static_cast<unsigned long long>(w.blocksErased));
        }
    }
    if (!s.caught.empty()) {
        line += "              reports the module went on from:\n";
        for (const sim::ExceptionRecord& c : s.caught)
            line += "                code " + std::to_string(c.code) + " at " + c.file + " line " +
                    std::to_string(c.line) + (c.hasMessage ? ": \"" + c.message + "\"" : "") + "\n";
    }
    return line;
}

// The wording for people; the JSON report has its own names, so a new SocketResult needs a case in
// both.
const char* ResultText(SocketResult r) {
    switch (r) {
    case SocketResult::Pass:
        return "PASS";
    case SocketResult::Fail:
        return "FAIL";
    case SocketResult::NotDone:
        return "not done (a step of the job failed)";
    case SocketResult::Empty:
        break;
    }
    return "empty";
}

} // namespace

std::string TextReport(const JobSpec& job, const JobOutcome& out) {
    const std::uint64_t imageBytes = out.imageBytes;
    std::string t;
    t += "nandhost job " + job.jobFile.string() + "\n";
    if (job.image)
        Add(t, "image: %s (%s), %llu blocks, %llu bytes with spare\n", job.image->string().c_str(),
            LayoutName(job.layout),
            static_cast<unsigned long long>((imageBytes + kBlockBytes - 1) / kBlockBytes),
            static_cast<unsigned long long>(imageBytes));
    if (!job.parameters.empty()) {
        t += "parameters:\n";
        // Texts are put in quotes and numbers are not, so the text "5" and the number 5 look
        // different.
        for (const ParameterSpec& p : job.parameters)
            t += "  \"" + p.name + "\" = " + (p.isText ? "\"" + p.text + "\"" : std::to_string(p.value)) +
                 "\n";
    }
    if (!out.startError.empty())
        t += "not started: " + out.startError + "\n";

    t += "steps:\n";
    for (std::size_t i = 0; i < out.steps.size(); ++i) {
        std::size_t reports = 0;
        // Failures hold the index of their step, and each match adds 1.
        for (const FailureReport& f : out.failures)
            reports += f.step == i;
        t += StepLine(job, out.steps[i], reports);
    }

    if (out.selection.known)
        t += "selection after Initialize: program " + RangesText(out.selection.program) + "; erase " +
             RangesText(out.selection.erase) + "\n";
    // These figures are shown only for a job that started.
    if (out.startError.empty()) {
        Add(t, "work space: %llu bytes, asked for %llu %s\n", static_cast<unsigned long long>(out.workSpace),
            static_cast<unsigned long long>(out.workSpaceRequests),
            out.workSpaceRequests == 1 ? "time" : "times");
        Add(t, "memory requests: %llu", static_cast<unsigned long long>(out.memoryRequests));
        // fail_malloc is the number of the request to refuse, counted from 1, and 0 means none.
        // With 5 set, 7 requests give "request 5 answered null" and 3 requests give "not reached".
        if (job.failMalloc && job.failMalloc <= out.memoryRequests)
            Add(t, ", request %u answered null (fail_malloc)", unsigned(job.failMalloc));
        else if (job.failMalloc)
            Add(t, ", fail_malloc = %u not reached", unsigned(job.failMalloc));
        t += "\n";
    }

    t += "sockets:\n";
    for (unsigned n = 1; n <= kSockets; ++n) {
        const SocketSpec& s = job.Socket(n);
        Add(t, "  socket %u: %s\n", n, ResultText(out.Socket(job, n)));
        // An empty socket gets only its result line.
        if (!s.present)
            continue;
        const unsigned index = SocketIndex(n);
        if (s.contents)
            t += "    contents: " + s.contents->string() + "\n";
        t += "    factory bad blocks: " + List(s.badBlocks) + "\n";
        if (out.scheme.known) {
            const auto& listed = out.scheme.listed[index];
            t += "    bad blocks the scheme received: " + List(listed);
            // The count reported can exceed the entries kept: 12 reported with 8 listed adds "(12
            // reported, the list cut at 8)".
            if (out.scheme.reported[index] > listed.size())
                t += " (" + std::to_string(out.scheme.reported[index]) + " reported, the list cut at " +
                     std::to_string(listed.size()) + ")";
            t += "\n";
        }
        for (const FailureReport& f : out.failures) {
            // A call that covers several sockets has several bits set and is printed under each of
            // them.
            if (!(f.call.socketMask & (1u << index)))
                continue;
            const auto& c = f.call;
            // No newline yet, because the description of the address, if there is one, goes on the
            // same line.
            Add(t, "    failure in %s: %s (%u) at 0x%08X, value 0x%04X, answer %u",
                sim::JobRunner::StepName(out.steps.at(f.step).result.step), OperationName(c.op).c_str(),
                unsigned(c.op), unsigned(c.address), unsigned(c.value), unsigned(c.answer));
            const std::string where = DescribeAddress(DecodeAddress(c.op, c.address, c.value), c.address);
            t += where.empty() ? "\n" : ": " + where + "\n";
        }
        Add(t, "    address errors (rows beyond the device): %llu\n",
            static_cast<unsigned long long>(out.addressErrors[index]));
    }
    // Gives the size only; WriteOutputs puts the bytes themselves in readback.bin.
    if (out.readRan)
        Add(t, "read back from socket %u: %llu bytes\n", job.readSocket,
            static_cast<unsigned long long>(out.readBack.size()));

    Add(t, "event log (%zu lines):\n", out.eventLog.size());
    for (const std::string& line : out.eventLog) {
        t += line;
        // A line may bring its own newline, so one is added only where it is missing. The test for
        // an empty line must come first, as back() needs at least one character.
        if (line.empty() || line.back() != '\n')
            t += '\n';
    }
    for (const std::string& n : out.hostNotes)
        t += "host: " + n + "\n";
    Add(t, "exit status %d\n", out.exitStatus);
    return t;
}

} // namespace nandhost
