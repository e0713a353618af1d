// The scheme table of the image and read-back targets: per row a scheme's valid setup
// from its tests (image, host parameters, geometry), the devices its tests use, and the
// image pages that hold its tables (those an input replaces).
#pragma once

#include "support/SchemeHarnessTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

struct ImageRow {
    const char* name;
    std::uint32_t scheme;
    // The geometries the row runs on: this device first, then its x16 twin or a smaller one.
    std::vector<bbtest::SchemeGeometry> geometries;
    std::function<bbtest::SchemeSetup(const bbtest::SchemeGeometry&)> setup;
    std::function<bbtest::SchemeDevices()> devices;
    // Block and page of every table page, in the order the input's pages replace them.
    std::function<std::vector<std::pair<std::uint32_t, std::uint32_t>>(const bbtest::SchemeGeometry&)> tablePages;
    bool runProgram = false; // RunProgram, as the scheme's tests run it, instead of Run
    // The read-back target's geometries when they differ: a scheme whose page checks are
    // asked of every block reads back on a smaller device, or each input takes seconds.
    std::vector<bbtest::SchemeGeometry> readbackGeometries = {};
    // The read-back target's rule: a socket's result depends on its own device only.
    bool independent = true;
};

const std::vector<ImageRow>& ImageRows();

} // namespace fuzzing
