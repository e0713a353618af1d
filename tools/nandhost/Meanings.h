// What the codes a job step ends with mean: the step's own result codes, and the
// codes of the module's error reports.
#pragma once

#include "sim/JobRunner.h"

#include <cstdint>
#include <string>

namespace nandhost {

// The meaning of a code the step returned ("program failure", ...).
std::string StepCodeMeaning(sim::JobRunner::Step step, std::uint32_t code);
// The meaning of an error report's code ("not supported", ...).
std::string ErrorCodeMeaning(std::uint32_t code);
// "done", "aborted", "skipped", "not run".
const char* OutcomeName(sim::JobRunner::StepResult::Outcome outcome);

} // namespace nandhost
