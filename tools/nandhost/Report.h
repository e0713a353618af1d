// The job's report, as text for people (report.txt, and what `run` prints) and as
// JSON for programs (report.json, `run --json`). Both say the same: each step's
// result and cost, each socket's result, failure reports and the bad blocks its
// scheme received, the event log and the exit status.
#pragma once

#include "JobRun.h"
#include "JobSpec.h"

#include <cstdint>
#include <string>

namespace nandhost {

std::string TextReport(const JobSpec& job, const JobOutcome& out);
std::string JsonReport(const JobSpec& job, const JobOutcome& out);

} // namespace nandhost
