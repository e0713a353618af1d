/*
 * Writes the JSON form of a job's report by walking the job and its outcome once and passing each
 * item to a JsonWriter. JsonReport lays out the top level; Step, Failure and Blocks each write one
 * complete value at the writer's current place, so they are called inside an array or straight
 * after a Key. Some facts that are not known are written as null, while others leave their key
 * out, so a reader of the JSON must allow for both.
 */
#include "Failures.h"
#include "JsonWriter.h"
#include "Meanings.h"
#include "Report.h"

#include <cstdio>

namespace nandhost {

namespace {

using Outcome = sim::JobRunner::StepResult::Outcome;

// Pads with zeros to the given number of digits: 0x1F with 8 digits gives "0x0000001F".
std::string Hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

const char* ResultName(SocketResult r) {
    switch (r) {
    case SocketResult::Pass:
        return "pass";
    case SocketResult::Fail:
        return "fail";
    case SocketResult::NotDone:
        return "not done";
    case SocketResult::Empty:
        break;
    }
    return "empty";
}

// An empty list gives [], which callers keep apart from null for a list that is not known.
void Blocks(JsonWriter& w, const std::vector<std::uint32_t>& blocks) {
    w.BeginArray(true);
    for (std::uint32_t b : blocks)
        w.Number(b);
    w.EndArray();
}

// The keys depend on the outcome: a finished step has the code it returned, an aborted one the
// code of its error report, an unavailable one a note, and a skipped one none of these. The
// argument reports is the number of failure reports, counted by the caller.
void Step(JsonWriter& w, const JobSpec& job, const StepOutcome& s, std::size_t reports) {
    const sim::JobRunner::StepResult& r = s.result;
    w.BeginObject();
    w.Member("step", sim::JobRunner::StepName(r.step));
    w.Member("outcome", OutcomeName(r.outcome));
    if (r.outcome == Outcome::Done) {
        w.Member("code", r.code);
        w.Member("meaning", StepCodeMeaning(r.step, r.code));
    } else if (r.outcome == Outcome::Aborted) {
        w.Member("code", r.exception.code);
        w.Member("meaning", ErrorCodeMeaning(r.exception.code));
        w.Key("error_report");
        w.BeginObject();
        w.Member("code", r.exception.code);
        w.Member("file", r.exception.file);
        w.Member("line", r.exception.line);
        // The key is written first, so both branches must give a value; null tells a report
        // without a message from one with an empty message.
        w.Key("message");
        if (r.exception.hasMessage)
            w.String(r.exception.message);
        else
            w.Null();
        w.EndObject();
    } else if (r.outcome == Outcome::Unavailable) {
        w.Member("note", r.note);
    }
    // Left out when zero.
    if (r.windows)
        w.Member("windows", r.windows);
    w.Member("failure_reports", reports);
    // Reports the module made and went on from: they failed nothing.
    w.Key("caught_reports");
    w.BeginArray();
    for (const sim::ExceptionRecord& c : s.caught) {
        w.BeginObject();
        w.Member("code", c.code);
        w.Member("line", c.line);
        w.Member("file", c.file);
        w.Key("message");
        if (c.hasMessage)
            w.String(c.message);
        else
            w.Null();
        w.EndObject();
    }
    w.EndArray();
    // A skipped step has no cost or device work to show.
    if (r.outcome != Outcome::Skipped) {
        w.Member("simulated_ns", s.cost.simulatedNs);
        w.Member("bound_ns", s.cost.boundNs);
        w.Member("bus_and_processor_ns", s.cost.busNs);
        w.Member("device_busy_ns", s.cost.deviceBusyNs);
        w.Member("over_bound", s.cost.OverBound());
        w.Key("devices");
        w.BeginArray();
        // Empty sockets are passed over, so a place in this array does not give the socket; its
        // "socket" member does.
        for (unsigned n = 1; n <= kSockets; ++n) {
            if (!job.Socket(n).present)
                continue;
            const DeviceWork& d = s.work[SocketIndex(n)];
            w.BeginObject();
            w.Member("socket", n);
            w.Member("pages_programmed", d.pagesProgrammed);
            w.Member("pages_read", d.pagesRead);
            w.Member("blocks_erased", d.blocksErased);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
}

// Writes one failure with the raw call and its decoded address side by side, so the raw numbers
// remain even where decoding finds no block or page.
void Failure(JsonWriter& w, const JobOutcome& out, const FailureReport& f) {
    const auto& c = f.call;
    w.BeginObject();
    // f.step is an index into out.steps, and at() throws if it lies beyond the end.
    w.Member("step", sim::JobRunner::StepName(out.steps.at(f.step).result.step));
    w.Member("operation", OperationName(c.op));
    // Member chooses the JSON form from the C++ type, so the cast makes this a plain number beside
    // the name.
    w.Member("operation_code", unsigned(c.op));
    w.Key("sockets");
    w.BeginArray(true);
    for (unsigned n : HostSockets(c.socketMask))
        w.Number(n);
    w.EndArray();
    w.Member("address", c.address);
    w.Member("address_hex", Hex(c.address, 8));
    w.Member("value", unsigned(c.value));
    w.Member("answer", unsigned(c.answer));
    const DecodedAddress d = DecodeAddress(c.op, c.address, c.value);
    w.Member("form", FormName(d.form));
    // Block and page are optional results and appear only when the decoding found them. The low
    // part stands in for the page, and only for the two forms named here.
    if (d.block)
        w.Member("block", *d.block);
    if (d.page)
        w.Member("page", *d.page);
    else if (d.form == AddressForm::PagePlusWord || d.form == AddressForm::PagePlusColumn)
        w.Member("low", d.low);
    w.EndObject();
}

} // namespace

std::string JsonReport(const JobSpec& job, const JobOutcome& out) {
    const std::uint64_t imageBytes = out.imageBytes;
    JsonWriter w;
    w.BeginObject();
    w.Member("job", job.jobFile.string());
    w.Key("image");
    if (job.image) {
        w.BeginObject();
        w.Member("file", job.image->string());
        w.Member("layout", LayoutName(job.layout));
        w.Member("host_bytes", imageBytes);
        // Rounded up, so a last block that is only partly filled counts as one: three full blocks
        // and one byte give 4, and an empty image gives 0.
        w.Member("blocks", (imageBytes + kBlockBytes - 1) / kBlockBytes);
        w.EndObject();
    } else {
        w.Null();
    }
    if (!out.startError.empty())
        w.Member("start_error", out.startError);
    w.Key("dump_blocks");
    // The first and last block of the range, not a list of the blocks dumped.
    Blocks(w, {job.dumpFirst, job.dumpLast});
    if (out.readRan) {
        w.Key("readback");
        w.BeginObject();
        w.Member("socket", job.readSocket);
        w.Member("bytes", out.readBack.size());
        w.EndObject();
    }

    w.Key("selection");
    if (out.selection.known) {
        w.BeginObject();
        w.Member("program", RangesText(out.selection.program));
        w.Member("erase", RangesText(out.selection.erase));
        w.EndObject();
    } else {
        w.Null();
    }
    // A job that did not start has no host figures, so the whole key is left out.
    if (out.startError.empty()) {
        w.Key("host");
        w.BeginObject();
        w.Member("work_space", out.workSpace);
        w.Member("work_space_requests", out.workSpaceRequests);
        w.Member("memory_requests", out.memoryRequests);
        w.Key("fail_malloc");
        // Zero means that no request was set to fail, and is written as null.
        if (job.failMalloc)
            w.Number(job.failMalloc);
        else
            w.Null();
        w.EndObject();
    }

    w.Key("steps");
    w.BeginArray();
    for (std::size_t i = 0; i < out.steps.size(); ++i) {
        std::size_t reports = 0;
        for (const FailureReport& f : out.failures)
            reports += f.step == i;
        Step(w, job, out.steps[i], reports);
    }
    w.EndArray();

    w.Key("sockets");
    w.BeginArray();
    for (unsigned n = 1; n <= kSockets; ++n) {
        const SocketSpec& s = job.Socket(n);
        w.BeginObject();
        w.Member("socket", n);
        w.Member("present", s.present);
        w.Member("result", ResultName(out.Socket(job, n)));
        // An empty socket ends after its result; the keys below exist only for a present one.
        if (s.present) {
            w.Key("contents");
            if (s.contents)
                w.String(s.contents->string());
            else
                w.Null();
            w.Key("factory_bad_blocks");
            Blocks(w, s.badBlocks);
            const unsigned index = SocketIndex(n);
            w.Key("scheme_bad_blocks");
            // Null means that the scheme's list is not known, [] that it is known and empty.
            if (out.scheme.known)
                Blocks(w, out.scheme.listed[index]);
            else
                w.Null();
            if (out.scheme.known)
                w.Member("scheme_bad_blocks_reported", out.scheme.reported[index]);
            w.Key("failures");
            w.BeginArray();
            for (const FailureReport& f : out.failures)
                if (f.call.socketMask & (1u << index))
                    Failure(w, out, f);
            w.EndArray();
            w.Member("address_errors", out.addressErrors[index]);
        }
        w.EndObject();
    }
    w.EndArray();

    w.Key("event_log");
    w.BeginArray();
    for (const std::string& line : out.eventLog)
        w.String(line);
    w.EndArray();
    if (!out.hostNotes.empty()) {
        w.Key("host_notes");
        w.BeginArray();
        for (const std::string& n : out.hostNotes)
            w.String(n);
        w.EndArray();
    }
    w.Member("exit_status", out.exitStatus);
    // Closing the outermost object also ends the text with a newline.
    w.EndObject();
    return w.Text();
}

} // namespace nandhost
