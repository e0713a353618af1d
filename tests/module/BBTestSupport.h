// Shared pieces of the bad-block framework tests: the scheme bench (a programmer with
// a processor, the FPGA's registers and the simulated host registered with the
// hardware layer); a minimal scheme of the tests' own; and the checks that every case
// returns what it took (host memory, kernel heap, aligned buffers) and leaves the
// registry as it was.
#pragma once

#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"
#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"
#include "sim/Fpga.h"
#include "sim/Host.h"
#include "sim/HostException.h"
#include "sim/Processor.h"
#include "support/SchemeBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bbtest {

// Identity translation over a chosen number of blocks; enough to exercise the base.
class TestScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~TestScheme() override { ose::dbgprintf("TestScheme: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF)
            TestScheme(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                       p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                       p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
    }

    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        for (int i = 0; i < 4; ++i)
            phys[i] = logBlk;
    }
    u32 NumBlocksProgGet() override { return progBlocks; }
    u32 NumBlocksReadGet() override {
        ++readCountCalls;
        return readBlocks;
    }

    u32 progBlocks = 2048;
    u32 readBlocks = 2048;
    int readCountCalls = 0;
};

inline BadBlockMgr::BB_SCHEME_PARAMS DefaultParams(FlashProgAPI* host) {
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = 2048;
    p.img_blocks = 2048;
    p.blk_sz_pages = 64;
    p.blk_bad_max = 40;
    p.page_size = 2048;
    p.spare_sz_words = 128;
    p.prog_api_p = host;
    p.dev_width_bits = 8;
    return p;
}

// The report the host received when fn unwound, or nothing when fn returned.
inline std::optional<sim::ExceptionRecord> Report(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const sim::HostException& e) {
        return e.Record();
    }
    return std::nullopt;
}

inline bool HasDebugLine(const std::string& line) {
    auto lines = ose::debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class BBFixture : public ::testing::Test {
protected:
    void SetUp() override {}

    void TearDown() override {
        if (scheme)
            scheme->DeleteObj();
        scheme = nullptr;
        for (const std::string& problem : m_bench.Leftovers())
            ADD_FAILURE() << problem;
    }

    // A test scheme, built in an aligned buffer and initialised; the fixture deletes it.
    TestScheme* Make(const BadBlockMgr::BB_SCHEME_PARAMS& params) {
        BadBlockMgr::BB_SCHEME_PARAMS p = params;
        scheme = static_cast<TestScheme*>(TestScheme::Construct(&p));
        scheme->Initialize();
        return scheme;
    }
    TestScheme* Make(u32 maxBad = 40) {
        BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
        p.blk_bad_max = maxBad;
        return Make(p);
    }

    // Event-log lines posted from index `from` on.
    std::vector<std::string> LogFrom(std::size_t from) const {
        const auto& log = host.EventLog();
        return std::vector<std::string>(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end());
    }

private:
    SchemeBench m_bench; // first: the references below point into it

protected:
    sim::Processor& cpu = m_bench.cpu();
    sim::Fpga& fpga = m_bench.fpga();
    sim::Host& host = m_bench.host();
    TestScheme* scheme = nullptr;
};

// A registry entry whose factory answers no object, registered under `Id`.
inline BadBlockMgr* NoObject(BadBlockMgr::BB_SCHEME_PARAMS*) {
    return nullptr;
}
template <u32 Id> bool NoObjectEntry(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "No object", Id, "..\\NoObject", NoObject);
}

// Runs `fn` with the registry entry of scheme `id` replaced by `entry` (a composite's
// part missing or refusing), then puts the registered entry back.
inline void WithRegistryEntry(u32 id, BadBlockMgr::BBQ_Ptr entry, const std::function<void()>& fn) {
    BadBlockMgr::BBQ_Ptr registered = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(id), &registered));
    BadBlockMgr::BBQ_Ptr* slot = std::find(BBQ_Ptrs, BBQ_Ptrs + iNumBBQEntries, registered);
    ASSERT_NE(slot, BBQ_Ptrs + iNumBBQEntries);
    const BadBlockMgr::BBQ_Ptr saved = *slot;
    *slot = entry;
    fn();
    *slot = saved;
}

} // namespace bbtest
