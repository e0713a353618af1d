#include "common/FuzzCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

class AbortingListener : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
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

} // namespace fuzzing
