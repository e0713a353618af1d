// The whole simulated programmer driven as the host firmware drives a job, for the
// end-to-end fixtures: the module started and attached, the host's parameters and
// image set, Initialize and PowerUp run; at the end PowerDown, the module destroyed,
// and nothing of its memory left behind.
#pragma once

#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"
#include "badblock/BadBlockMgr.h"
#include "main/main.h"
#include "sim/Programmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Strings = std::vector<std::string>;

// A failure report as "op:mask:address".
inline std::string Failure(const sim::Host::MisCompareCall& c) {
    char b[64];
    std::snprintf(b, sizeof b, "%u:0x%X:0x%X", unsigned(c.op), unsigned(c.socketMask), unsigned(c.address));
    return b;
}

// What a job starts with.
struct Launch {
    sim::ProgrammerSettings settings;                // the FPGA and the sockets
    std::vector<std::vector<u32>> badBlocks;         // factory bad blocks, per socket index
    u32 scheme = 1;                                  // "Bad block handling type"
    std::vector<std::pair<const char*, u32>> params; // further host parameters
    std::vector<u8> image;
    u32 windowBlocks = 0;
    bool streamWindows = false;
    BadBlockMgr::BBQ_Ptr addScheme = nullptr; // a scheme of the test's own, registered once attached
};

template <class Base = ::testing::Test> class ProgrammerE2E : public Base {
protected:
    void StartProgrammer(Launch job) {
        LmResetForTest();
        for (unsigned s = 0; s < 4 && s < job.badBlocks.size(); ++s)
            job.settings.sockets[s].dies[0].device.faults.factoryBadBlocks = job.badBlocks[s];
        prog = std::make_unique<sim::Programmer>(job.settings);
        host().Params().SetValue("Bad block handling type", job.scheme);
        host().Params().SetValue("BB: max allowed", 20);
        for (const auto& [name, value] : job.params)
            host().Params().SetValue(name, value);
        image = std::move(job.image);
        host().SetImage(image);
        runner().SetWindowBlocks(job.windowBlocks);
        if (job.streamWindows)
            runner().SetStreamWindows(true);
        ASSERT_TRUE(runner().Attach(LmStartModule())) << runner().Error();
        if (job.addScheme) {
            ASSERT_NO_FATAL_FAILURE(AddScheme(job.addScheme));
        }
        for (sim::JobRunner::Step s : {sim::JobRunner::Step::Initialize, sim::JobRunner::Step::PowerUp}) {
            const sim::JobRunner::StepResult r = runner().Run(s);
            ASSERT_TRUE(r.Ok()) << r.Describe();
        }
        events = host().EventLog().size();
    }
    void TearDown() override {
        if (prog) {
            EXPECT_TRUE(runner().Run(sim::JobRunner::Step::PowerDown).Ok());
            EXPECT_TRUE(runner().Destroy()) << runner().Error();
            EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
            EXPECT_EQ(host().MemoryProblems(), "");
            EXPECT_TRUE(host().LiveAllocations().empty());
        }
        prog.reset();
        LmResetForTest();
        if (replacedAt >= 0)
            BBQ_Ptrs[replacedAt] = replaced;
        replacedAt = -1;
        // The schemes a case registered go again: the registry is the module's list for
        // the tests that follow in the same process.
        std::fill(BBQ_Ptrs + registered, BBQ_Ptrs + iNumBBQEntries, nullptr);
        iNumBBQEntries = registered;
    }
    void Run(sim::JobRunner::Step s) {
        const sim::JobRunner::StepResult r = runner().Run(s);
        ASSERT_TRUE(r.Ok()) << r.Describe();
    }

    sim::Host& host() { return prog->host(); }
    sim::JobRunner& runner() { return prog->runner(); }
    sim::NandDevice& device(unsigned s) { return prog->device(s); }

    // How Failures() writes each report; a fixture that checks more of it says so here.
    virtual std::string FailureText(const sim::Host::MisCompareCall& c) const { return Failure(c); }
    Strings Failures() {
        Strings out;
        for (const auto& c : host().MisCompares())
            out.push_back(FailureText(c));
        return out;
    }
    // The event log since Initialize and PowerUp.
    Strings Events() { return Strings(host().EventLog().begin() + long(events), host().EventLog().end()); }

    // The test's scheme joins the registry; under the id of a module scheme it stands in for
    // that one for the case (the engine treats some ids specially).
    void AddScheme(BadBlockMgr::BBQ_Ptr entry) {
        void* id = nullptr;
        ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id));
        BadBlockMgr::BBQ_Ptr existing = nullptr;
        if (BadBlockMgr::GetBBSchemeCallBack(int(reinterpret_cast<std::uintptr_t>(id)), &existing)) {
            for (int i = 0; i < iNumBBQEntries; ++i)
                if (BBQ_Ptrs[i] == existing) {
                    replacedAt = i;
                    replaced = existing;
                    BBQ_Ptrs[i] = entry;
                    return;
                }
        }
        ASSERT_GE(BadBlockMgr::AddBBScheme(entry), 0);
    }

    std::unique_ptr<sim::Programmer> prog;
    std::vector<u8> image;
    std::size_t events = 0;
    int registered = iNumBBQEntries; // the registry's schemes before the case
    int replacedAt = -1;             // the module's entry a test scheme stands in for
    BadBlockMgr::BBQ_Ptr replaced = nullptr;
};

} // namespace e2e
