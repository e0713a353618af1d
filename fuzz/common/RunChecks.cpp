#include "common/RunChecks.h"

#include "common/FuzzCheck.h"

#include "support/SchemeHarness.h"

#include "badblock/BBRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>

namespace fuzzing {

bool IsRefusal(const sim::ExceptionRecord& e) {
    switch (e.code) {
    case 552:
    case 553:
    case 545:
    case 40:
    case 41:
    case 37:
        return true;
    default:
        return false;
    }
}

bool IsKeptAssert(const sim::ExceptionRecord& e) {
    // The partition schemes' mapping walk asserts on a used partition's End on or past the
    // device and on a negative Start: the parameter checks before it let an End on the
    // block count (and all ones) through, and the schemes' own rules answer it so.
    static const char* const kept[] = {"assert failed: endPart<m_dev_blocks",
                                       "assert failed: endPart < m_dev_blocks", "assert failed: logBlock>=0",
                                       "assert failed: logBlock >= 0"};
    return e.code == 32 && std::find(std::begin(kept), std::end(kept), e.message) != std::end(kept);
}

HarnessRun RunHarness(bbtest::SchemeSetup setup, const bbtest::SchemeDevices& devices, bool programOnly) {
    // The checks below stand for the harness's own expectations.
    setup.expectCleanMemory = false;
    setup.expectNoFindings = false;
    // A socket the scheme fails leaves the job (the host's usual answer): what a failed
    // socket would still be sent after its placement broke off is not the scheme's to answer for.
    auto base = setup.configureHost;
    setup.configureHost = [base](sim::Host& host) {
        if (base)
            base(host);
        host.SetMisComparePolicy(sim::Host::MisComparePolicy::ContinueAndTakeOut);
    };
    HarnessRun out;
    // Each input is a module load of its own: what a scheme keeps for the module's life
    // must not carry one input's answer into the next.
    BBSchemesResetForTest();
    bbtest::SchemeHarness h(std::move(setup));
    const bool initialized = h.Initialize();
    out.initSelection = h.Result().programSelection;
    if (initialized && h.PowerUp(devices)) {
        if (!programOnly)
            h.Translate();
        h.Erase();
        h.Program();
        if (!programOnly)
            for (unsigned s = 0; s < 4; ++s)
                if (h.Result().sockets[s].active)
                    h.Read(s);
    }
    h.PowerDown();
    for (const auto& l : h.host().Params().Lookups())
        if (std::find(out.lookups.begin(), out.lookups.end(), l.name) == out.lookups.end())
            out.lookups.push_back(l.name);
    out.result = h.Finish();
    return out;
}

void CheckRun(const HarnessRun& run) {
    const bbtest::SchemeRunResult& r = run.result;
    // FUZZ_VERBOSE=1: one line per input, to see what the seeds and regressions do.
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::size_t pages = 0;
        for (const auto& so : r.sockets)
            pages += so.pages.size();
        std::fprintf(stderr, "run: %s, %zu pages handed out\n",
                     r.error ? ("in " + r.errorStep + ": " + r.error->Describe()).c_str() : "no error",
                     pages);
    }
    if (!r.findings.empty())
        Finding("harness: " + r.findings.front());
    if (!r.memoryProblems.empty())
        Finding("memory: " + r.memoryProblems.front());
    if (r.error)
        Require(IsRefusal(*r.error) || IsKeptAssert(*r.error),
                "in " + r.errorStep + ": " + r.error->Describe());
    for (unsigned s = 0; s < 4; ++s) {
        const bbtest::SchemeSocket& so = r.sockets[s];
        std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
        for (const bbtest::SchemePage& p : so.pages) {
            const std::string at = "socket " + std::to_string(s) + " logical block " +
                                   std::to_string(p.logBlk) + " page " + std::to_string(p.page);
            if (!p.preProgrammed) {
                Require(p.logBlk < run.initSelection.size() && run.initSelection[p.logBlk],
                        at + ": not in the program selection");
                if (p.logBlk < so.placement.size())
                    Require(so.placement[p.logBlk] == p.physBlk,
                            at + ": on block " + std::to_string(p.physBlk) + ", translated to " +
                                std::to_string(so.placement[p.logBlk]));
            }
            Require(seen.insert({p.physBlk, p.page}).second, at + ": its block and page received twice");
        }
    }
}

} // namespace fuzzing
