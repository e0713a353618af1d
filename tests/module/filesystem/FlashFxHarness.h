// The FlashFX schemes on the scheme bench: the device as the engine describes it, the
// host's program selection narrowed to the blocks a case looks at (every other block of
// the 2002 the schemes program would only repeat the image), and the run up to the
// programmed pages, with no read-back.
#pragma once

#include "platform/ose.h"
#include "support/FlashFxReference.h"
#include "support/SchemeHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ffxtest {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;

constexpr u32 kUnmapped = 0xFFFFFFFF;

// Image blocks 0-15 carry the pattern; the walk reaches the map copies behind the image.
inline SchemeSetup FfxSetup(u32 id, SchemeGeometry g = {}, u32 walkBlocks = 0) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, 16);
    s.walkBlocks = walkBlocks ? walkBlocks : g.AreaBlocks();
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

// Only `selected` (besides the map copies the scheme selects itself) is programmed.
inline void Narrow(SchemeSetup& s, std::set<u32> selected) {
    auto before = s.configureHost;
    const u32 blocks = s.geometry.blocks;
    s.configureHost = [before, selected, blocks](sim::Host& h) {
        if (before)
            before(h);
        for (u32 b = 0; b < blocks; ++b)
            h.Selection().Preset(SELECT_MAP_PROGRAM, b, selected.count(b) != 0);
    };
}

// Initialize, power-up, the translation of every logical block, program; then finished.
inline SchemeRunResult RunToProgram(const SchemeSetup& s, const SchemeDevices& d) {
    SchemeHarness h(s);
    if (h.Initialize() && h.PowerUp(d) && h.Translate())
        h.Program();
    return h.Finish();
}

inline SchemeDevices Devices(std::vector<std::vector<u32>> bad) {
    SchemeDevices d;
    for (std::size_t s = 0; s < bad.size() && s < 4; ++s)
        d.badBlocks[s] = bad[s];
    return d;
}

// The page a socket received for logical block l, page p, and the block it went to.
inline Bytes Received(const SchemeRunResult& r, unsigned s, u32 l, u32 p = 0) {
    return r.sockets[s].Received(l, p);
}
inline u32 PhysOf(const SchemeRunResult& r, unsigned s, u32 l, u32 p = 0) {
    const bbtest::SchemePage* page = r.sockets[s].Page(l, p);
    return page ? page->physBlk : kUnmapped;
}

// The scheme's refusals when each of Initialize's host requests, then each of its
// kernel-heap requests, is refused in turn: every one 553 "Malloc is not successful." in
// `file`, nothing left behind. Returns how many of each named the scheme's file.
struct Refusals {
    int host = 0, heap = 0;
};
inline Refusals InitializeRefusalsIn(const SchemeSetup& base, const std::string& file) {
    Refusals out;
    for (const auto& refusal : bbtest::InitializeRefusals(base))
        if (refusal.error.file == file) {
            ++out.host;
            EXPECT_EQ(refusal.error.code, 553u);
            EXPECT_EQ(refusal.error.message, "Malloc is not successful.");
        }
    for (u64 n = 1; n <= 24; ++n) {
        SchemeHarness h(base);
        ose::heap_refuse_request(n);
        h.Initialize();
        ose::heap_refuse_request(0);
        const SchemeRunResult& r = h.Finish();
        EXPECT_TRUE(r.memoryProblems.empty()) << n << ": " << r.memoryProblems.front();
        if (r.error && r.error->file == file) {
            ++out.heap;
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << n;
        }
    }
    return out;
}

// The power-up's scratch map refused (the request after the engine's own at power-up:
// `heap` from the kernel heap, else from the host): the scheme's 553, nothing left behind.
inline void ExpectScratchRefusal(const SchemeSetup& base, const std::string& file, bool heap) {
    SchemeHarness h(base);
    ASSERT_TRUE(h.Initialize());
    if (heap)
        ose::heap_refuse_request(2);
    else
        h.host().Memory().FailMallocCall(h.host().Memory().MallocCalls() + 1);
    EXPECT_FALSE(h.PowerUp({}));
    ose::heap_refuse_request(0);
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->file, file);
    EXPECT_EQ(r.error->message, "Malloc is not successful.");
    EXPECT_TRUE(r.memoryProblems.empty());
}

} // namespace ffxtest
