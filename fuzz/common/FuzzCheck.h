// What a fuzz target does when an input shows a fault: the message on standard error,
// then abort, so that libFuzzer keeps the input as a crash.
#pragma once

#include <string>

namespace fuzzing {

[[noreturn]] void Finding(const std::string& what);
inline void Require(bool ok, const std::string& what) {
    if (!ok)
        Finding(what);
}

// GoogleTest checks inside the support code (the scheme harness) stop the run at once
// instead of being counted: a failed check there is a finding as well.
void AbortOnTestFailures();

// Counts what became of the inputs (how many a target ran whole, say). With FUZZ_STATS
// naming a file, each process appends its counts there when it exits: a long run's
// workers are processes of their own.
void Tally(const char* what);

} // namespace fuzzing
