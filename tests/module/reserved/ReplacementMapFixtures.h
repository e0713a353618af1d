// Set-ups the replacement-map scheme tests share: a small image whose size the host may
// give as larger, so a scheme's table blocks count as covered without the harness walking
// to them, and the devices of a case by their bad blocks.
#pragma once

#include "support/SchemeHarness.h"

#include <array>
#include <string>
#include <vector>

namespace repltest {

// `blocks` pattern blocks, the size told as `sizeBlocks` blocks (0: the image's own); failed
// sockets stay in the run.
inline bbtest::SchemeSetup SizedSetup(u32 id, const bbtest::SchemeGeometry& g, u32 blocks,
                                      u32 sizeBlocks = 0) {
    bbtest::SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, blocks);
    const u64 size = u64(sizeBlocks) * g.BlockBytes();
    s.configureHost = [size](sim::Host& h) {
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
        if (size)
            h.SetInfoString(18, std::to_string(size));
    };
    return s;
}

inline bbtest::SchemeDevices BadOn(const std::array<std::vector<u32>, 4>& bad) {
    bbtest::SchemeDevices d;
    d.badBlocks = bad;
    return d;
}

} // namespace repltest
