// Reading a partition scheme's harness result: the committed selection as block ranges,
// a socket's placement of a run of logical blocks, the physical blocks that got pages.
#pragma once

#include "support/SchemeHarnessTypes.h"

#include <string>
#include <vector>

namespace bbtest {

// The selection as block ranges "a-b, c-d" (empty for no block).
inline std::string Ranges(const std::vector<bool>& selected) {
    std::string out;
    for (std::size_t b = 0; b < selected.size();) {
        if (!selected[b]) {
            ++b;
            continue;
        }
        std::size_t e = b;
        while (e + 1 < selected.size() && selected[e + 1])
            ++e;
        if (!out.empty())
            out += ", ";
        out += std::to_string(b) + (e > b ? "-" + std::to_string(e) : "");
        b = e + 1;
    }
    return out;
}

// Physical blocks of logical blocks first..last on socket index s.
inline std::vector<u32> Placement(const SchemeRunResult& r, unsigned s, u32 first, u32 last) {
    return std::vector<u32>(r.sockets[s].placement.begin() + first,
                            r.sockets[s].placement.begin() + last + 1);
}

// The physical blocks that received image pages on a socket, in order, one per block.
inline std::vector<u32> ProgrammedBlocks(const SchemeRunResult& r, unsigned s) {
    std::vector<u32> blocks;
    for (const auto& p : r.sockets[s].pages)
        if (blocks.empty() || blocks.back() != p.physBlk)
            blocks.push_back(p.physBlk);
    return blocks;
}

} // namespace bbtest
