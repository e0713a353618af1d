// Kernel-heap refusals on the scheme bench: Initialize run again with each heap request
// refused in turn, and the order of the destructor lines. For schemes that keep their pages on
// the kernel heap (the host's own requests are swept by InitializeRefusals).
#pragma once

#include "platform/ose.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace bbtest {

// Initialize with heap request n refused, for n = 1..requests: every run gives back what it
// took; a refusal reported from the scheme's `file` is 553 "Malloc is not successful.". The
// number of such refusals (the scheme's own heap requests).
inline unsigned SchemeHeapRefusals(const SchemeSetup& s, const std::string& file, u64 requests = 40) {
    unsigned own = 0;
    for (u64 n = 1; n <= requests; ++n) {
        SchemeHarness h(s);
        ose::heap_refuse_request(n);
        const bool ok = h.Initialize();
        ose::heap_refuse_request(0);
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, ::testing::IsEmpty()) << n;
        if (ok || !r.error || r.error->file != file)
            continue;
        ++own;
        EXPECT_EQ(r.error->code, 553u) << n;
        EXPECT_EQ(r.error->message, "Malloc is not successful.") << n;
    }
    return own;
}

// After an Initialize, the scheme's destructor line `dtor` comes right before the base's.
inline void ExpectDestructorBeforeBase(const SchemeSetup& s, const std::string& dtor) {
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    const auto at = std::find(r.debugLines.begin(), r.debugLines.end(), dtor);
    ASSERT_NE(at, r.debugLines.end());
    ASSERT_NE(at + 1, r.debugLines.end());
    EXPECT_EQ(*(at + 1), "BadBlockMgr: dtor");
}

} // namespace bbtest
