// Rows of the read-back target that have no image row: schemes whose tables or page checks
// need their own host parameters (partitions, table places) to be read back at all, so the
// registry's pattern-image row does not reach them. Each row is a scheme's valid setup from
// its tests; the target's first run writes the devices the input then changes.
#pragma once

#include "support/SchemeHarnessTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace fuzzing {

struct ReadbackOnlyRow {
    const char* name;
    std::uint32_t scheme;
    std::vector<bbtest::SchemeGeometry> geometries;
    std::function<bbtest::SchemeSetup(const bbtest::SchemeGeometry&)> setup;
    bool independent; // a socket's result depends on its own device only
};

const std::vector<ReadbackOnlyRow>& ReadbackOnlyRows();

} // namespace fuzzing
