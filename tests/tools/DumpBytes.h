// Device dumps and images compared byte for byte, with the first difference named by the
// block, page and column it lies in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hosttest {

constexpr std::size_t kDumpPageBytes = 2176;
constexpr std::size_t kDumpBlockBytes = 64 * kDumpPageBytes;

inline ::testing::AssertionResult SameBytes(const std::vector<std::uint8_t>& have,
                                            const std::vector<std::uint8_t>& want) {
    if (have == want)
        return ::testing::AssertionSuccess();
    std::size_t k = 0;
    while (k < have.size() && k < want.size() && have[k] == want[k])
        ++k;
    auto r = ::testing::AssertionFailure();
    r << have.size() << " bytes, want " << want.size();
    if (k < have.size() && k < want.size())
        r << "; first difference at block " << k / kDumpBlockBytes << " page "
          << k % kDumpBlockBytes / kDumpPageBytes << " column " << k % kDumpPageBytes << ": " << int(have[k])
          << ", want " << int(want[k]);
    return r;
}

} // namespace hosttest
