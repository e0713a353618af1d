// Host parameter sets of the params target: schemes whose parameters are read only when
// the ones before them are valid (a layout, a partition table, a record size), so a run
// with none of them set stops at the first refusal. Each is a scheme's valid set from its
// tests; the target's seeds set it entry by entry on the pattern image, and its names are
// among the scheme's own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fuzzing {

struct ParamRow {
    const char* name;
    std::uint32_t scheme;
    std::map<std::string, std::uint32_t> values;
    std::map<std::string, std::string> texts;
};

const std::vector<ParamRow>& ParamRows();

} // namespace fuzzing
