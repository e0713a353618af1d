// A bad-block scheme of the tests' own for the program step: everything the scan
// scheme does (identity translation plus a shift per socket, counts, descriptor), and
// page data that a case steers: the page count, the data mode, a buffer of its own per
// socket laid out like the host's window, entries left null, a hook that runs before
// each page's data are handed out, and a log of what the engine asked.
//
// Install swaps it in for the scheme an EngineRig built.
#pragma once

#include "EngineRig.h"
#include "ScanTestScheme.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace programtest {

class ProgramTestScheme : public scantest::ScanTestScheme {
public:
    ProgramTestScheme(const BB_SCHEME_PARAMS& p)
        : ScanTestScheme(p.dev_blocks, p.img_blocks, p.blk_sz_pages, p.blk_bad_max, p.page_size,
                         p.spare_sz_words, p.prog_api_p, p.dev_width_bits, p.die_area_start, p.die_data_start,
                         p.die_area_end, p.die_data_end, p.dev_max_data_size, 0) {}
    ~ProgramTestScheme() override { ose::dbgprintf("ProgramTestScheme: dtor\n"); }

    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override {
        return wordsPerPage ? wordsPerPage : BadBlockMgr::NumWordsProgPerPageGet(blk, page);
    }

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        pageDataCalls.emplace_back(blk, page);
        if (onPageData)
            onPageData(blk, page);
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        mode = dataMode;
        const std::size_t offset = std::size_t(data[0] - window.beg_data_p);
        for (int i = 0; i < 4; ++i) {
            if (socketImages[i])
                data[i] = socketImages[i]->data() + offset;
            if (withoutData && withoutData(blk, page, i))
                data[i] = nullptr;
        }
    }

    int FillBadBlocksWithZeros() override {
        ++fillAsked;
        return fillAnswer;
    }
    int GetNumBlocksPreProg() override {
        ++preProgAsked;
        return 0;
    }
    u8 QueryExpOnChipECCState(int blk) override {
        eccAsked.push_back(blk);
        return 0;
    }

    // ---- Settings ----
    u32 wordsPerPage = 0; // 0: the base count (main and spare area)
    DATA_MODE_E dataMode = DATA_MODE_SHARED;
    // A socket's own page data, laid out like the window the engine passes.
    std::array<std::vector<u8>*, 4> socketImages{};
    // Entries handed out as null.
    std::function<bool(u32 blk, u32 page, int socket)> withoutData;
    std::function<void(u32 blk, u32 page)> onPageData;
    int fillAnswer = 0;

    // ---- What the engine asked ----
    std::vector<std::pair<u32, u32>> pageDataCalls;
    std::vector<int> eccAsked;
    int fillAsked = 0;
    int preProgAsked = 0;
};

// Replaces the rig's scheme by a program test scheme built from the same geometry.
inline ProgramTestScheme* Install(enginetest::EngineRig& rig) {
    StdNand& e = *rig.e;
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = e.m_DevBlocks;
    p.img_blocks = e.m_AreaBlocks;
    p.blk_sz_pages = e.m_PagesPerBlock;
    p.blk_bad_max = e.m_BlkBadMax;
    p.page_size = e.m_MainWords;
    p.spare_sz_words = e.m_SpareWords;
    p.prog_api_p = &rig.host();
    p.dev_width_bits = rig.parms.data_width;
    e.m_bb_mgr_p->DeleteObj();
    auto* s = new (BadBlockMgr::ALIGNED_BUF) ProgramTestScheme(p);
    s->Initialize();
    e.m_bb_mgr_p = s;
    rig.scheme = s;
    return s;
}

} // namespace programtest
