/*
 * Turns faults into process aborts and keeps per-process counts of what happened to the inputs.
 * Failed GoogleTest checks reach Finding through a listener, while Tally fills a map that an exit
 * handler writes out.
 */
#include "common/FuzzCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace fuzzing {

void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    // abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

namespace {

class AbortingListener : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        // GoogleTest gives a null file name when the location is unknown.
        if (r.failed())
            Finding(std::string("check failed in the support code: ") + (r.file_name() ? r.file_name() : "?") +
                    ":" + std::to_string(r.line_number()) + ": " + r.summary());
    }
};

} // namespace

void AbortOnTestFailures() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    ::testing::UnitTest::GetInstance()->listeners().Append(new AbortingListener);
}

namespace {

std::map<std::string, unsigned long>& Tallies() {
    // Never destroyed: the counts are written by an exit handler.
    static auto* counts = new std::map<std::string, unsigned long>;
    return *counts;
}

void WriteTallies() {
    // Without the variable, or if the file won't open, the counts are silently dropped.
    const char* path = std::getenv("FUZZ_STATS");
    std::FILE* f = path ? std::fopen(path, "a") : nullptr;
    if (!f)
        return;
    std::fprintf(f, "pid %ld", long(getpid()));
    for (const auto& [what, n] : Tallies())
        std::fprintf(f, " %s=%lu", what.c_str(), n);
    std::fprintf(f, "\n");
    std::fclose(f);
}

} // namespace

void Tally(const char* what) {
    // Registers the handler on the first call only. abort skips exit handlers, so a process ended
    // by Finding leaves no line.
    static const bool registered = std::atexit(WriteTallies) == 0;
    (void)registered;
    ++Tallies()[what];
}

} // namespace fuzzing
