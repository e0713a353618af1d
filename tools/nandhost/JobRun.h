// Runs a checked job on the simulated programmer the way the host firmware runs one:
// the module started and its handshake answered, Initialize, the job's steps (after a
// failing step only the power-down still runs), the algorithm object destroyed. What
// every step returned and cost, the failure reports it raised, the bad blocks the
// scheme received, the event log and the read-back image are kept for the report;
// the devices stay for the dumps until the run is dropped.
#pragma once

#include "JobSpec.h"
#include "Progress.h"
#include "SchemeLists.h"
#include "sim/Programmer.h"

#include <memory>
#include <string>
#include <vector>

namespace nandhost {

struct StepOutcome {
    sim::JobRunner::StepResult result;
    sim::StepReport cost; // zero for a step that did not run
};

struct FailureReport {
    std::size_t step = 0; // index into JobOutcome::steps
    sim::Host::MisCompareCall call;
};

enum class SocketResult {
    Pass,    // no failure report names it and every step succeeded
    Fail,    // a failure report names it
    NotDone, // no failure report names it, but a step of the job failed
    Empty,   // nothing in the socket
};

struct JobOutcome {
    std::string startError;       // the module could not be started: nothing ran
    std::uint64_t imageBytes = 0; // the image as the host held it, pages with their spare bytes
    std::vector<StepOutcome> steps;
    std::vector<FailureReport> failures;
    SchemeLists scheme;
    std::vector<std::string> eventLog;
    bool readRan = false;
    std::vector<std::uint8_t> readBack;
    std::vector<std::string> hostNotes; // requests the host could not serve, memory left over
    int exitStatus = 0;

    bool StepsOk() const;
    // By host socket number 1-4.
    SocketResult Socket(const JobSpec& job, unsigned hostSocket) const;
};

// Host socket numbers a failure report names, lowest first.
std::vector<unsigned> HostSockets(std::uint8_t indexMask);

class JobRun {
public:
    JobRun(const JobSpec& job, std::vector<std::uint8_t> image);
    ~JobRun();
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Runs the job once. With a progress line, the long steps draw it.
    JobOutcome Run(Progress* progress);

    const sim::Programmer& Programmer() const { return *m_programmer; }

private:
    void BeginProgress(Progress& progress, sim::JobRunner::Step step);

    const JobSpec& m_job;
    std::unique_ptr<sim::Programmer> m_programmer;
};

} // namespace nandhost
