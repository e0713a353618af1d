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

} // namespace fuzzing
