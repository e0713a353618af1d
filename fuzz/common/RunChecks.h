// The checks every scheme-harness input must pass, whatever its bytes: no finding of the
// harness, all memory back, an error only as one of the refusals. (A request over 16 MiB,
// of the host or the kernel heap, is libFuzzer's -malloc_limit_mb, which ./do gives the
// harness targets.)
#pragma once

#include "support/SchemeHarnessTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

// Whether an error report that ended a job is one of the refusals an outside input may
// lead to (552/553, 545, 40, 41, 37).
bool IsRefusal(const sim::ExceptionRecord& e);
// Whether it is one of the asserts (error 32) the schemes make on outside input by their own
// rules: the partition walk's on a used partition's End and Start.
bool IsKeptAssert(const sim::ExceptionRecord& e);

// A job on the scheme harness as SchemeHarness::Run (or RunProgram) runs it, with what
// the checks need beside its result.
struct HarnessRun {
    bbtest::SchemeRunResult result;
    std::vector<bool> initSelection;  // the program selection as Initialize committed it
    std::vector<std::string> lookups; // host parameter names the module asked for, in first-asked order
};
HarnessRun RunHarness(bbtest::SchemeSetup setup, const bbtest::SchemeDevices& devices, bool programOnly);

void CheckRun(const HarnessRun& run);

} // namespace fuzzing
