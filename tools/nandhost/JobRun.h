// Runs a checked job on the simulated programmer the way the host firmware runs one:
// the module started and its handshake answered, Initialize, the job's steps (after a
// failing step only the power-down still runs), the algorithm object destroyed. What
// every step returned and cost, the failure reports it raised, the selections after
// Initialize, the bad blocks the scheme received, the rows beyond the device each
// socket was sent, the host memory and work space the module asked for, the event log
// and the read-back image are kept for the report; the devices stay for the dumps
// until the run is dropped.
#pragma once

#include "JobSpec.h"
#include "Progress.h"
#include "SchemeLists.h"
#include "sim/ImageSource.h"
#include "sim/Programmer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nandhost {

// What one socket's device did in a step: pages it programmed and read, blocks it erased
// (every operation that reached its array, failing ones included). It shows pages a scheme
// leaves out where the bytes cannot: a page left erased looks like one never handed out.
struct DeviceWork {
    std::uint64_t pagesProgrammed = 0;
    std::uint64_t pagesRead = 0;
    std::uint64_t blocksErased = 0;
};

struct StepOutcome {
    sim::JobRunner::StepResult result;
    sim::StepReport cost;                    // zero for a step that did not run
    std::array<DeviceWork, kSockets> work{}; // by socket index; zero for a step that did not run
    // Error reports the module made during the step and went on from (it caught their
    // unwinding itself); they fail nothing, the report only lists them.
    std::vector<sim::ExceptionRecord> caught;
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

// Blocks first..last, both selected.
struct BlockRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The host's selection maps as the module left them committed after Initialize.
struct Selection {
    bool known = false;              // true once Initialize ran
    std::vector<BlockRange> program; // map 1: program, verify and blank check
    std::vector<BlockRange> erase;   // map 0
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
    Selection selection;
    std::array<std::uint64_t, kSockets> addressErrors{}; // by socket index: rows beyond the device
    std::uint64_t memoryRequests = 0;                    // the module's Malloc calls
    std::uint32_t workSpace = 0;                         // bytes, as the host holds it
    std::uint64_t workSpaceRequests = 0;
    int exitStatus = 0;

    bool StepsOk() const;
    // By host socket number 1-4.
    SocketResult Socket(const JobSpec& job, unsigned hostSocket) const;
};

// The selected blocks of one map in ascending runs.
std::vector<BlockRange> SelectedRanges(const sim::SelectionMaps& maps, std::uint32_t map);
Selection SelectionOf(const sim::SelectionMaps& maps);
// "0-7, 10-17", a lone block as "5"; "none" for no block.
std::string RangesText(const std::vector<BlockRange>& ranges);

// Host socket numbers a failure report names, lowest first.
std::vector<unsigned> HostSockets(std::uint8_t indexMask);

class JobRun {
public:
    // Builds the programmer and puts each socket's starting pages into its device;
    // throws JobError for a contents file that cannot be used (nothing has run).
    // image: null for a job without one.
    JobRun(const JobSpec& job, std::unique_ptr<sim::ImageSource> image);
    ~JobRun();
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Runs the job once. With a progress line, the long steps draw it.
    JobOutcome Run(Progress* progress);

    const sim::Programmer& Programmer() const { return *m_programmer; }

private:
    // What socket index s's devices have done so far.
    DeviceWork Work(unsigned s) const;
    void BeginProgress(Progress& progress, sim::JobRunner::Step step);

    const JobSpec& m_job;
    std::unique_ptr<sim::Programmer> m_programmer;
};

} // namespace nandhost
