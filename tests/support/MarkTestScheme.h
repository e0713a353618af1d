// A bad-block scheme of the tests' own for what a scheme may ask of the first program,
// the erase and the blank check: blocks to be given its mark pages (with mark data of
// its own), zero fill of the initial bad blocks with or without an erase first, table
// blocks it wants written before the image, its own erase through its translation, and
// a blank check limited to the sockets it would give page 0 of a block.
//
// Everything the scan test scheme does stays as it is; the settings below only add.
#pragma once

#include "ScanTestScheme.h"

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace marktest {

class MarkTestScheme : public scantest::ScanTestScheme {
public:
    using ScanTestScheme::ScanTestScheme;

    static scantest::ScanTestScheme* Make(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF)
            MarkTestScheme(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                           p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                           p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
    }

    // The scheme's mark: spare bytes 0 and 1 of each marked page.
    static constexpr u8 kMark[2] = {0x00, 0x4D};

    struct TableBlock {
        u32 logical;                 // its place in the image
        std::array<u32, 4> physical; // where it goes on each socket
        // Pages from the scheme's own table rather than from the image.
        bool ownData = false;
    };
    // A table page: main byte j of page p of logical block b is (b + p + j) & 0xFF; the
    // spare area erased.
    static u8 TableByte(u32 logical, u32 page, u32 j) { return u8(logical + page + j); }

    int GetBlocksToMarkBad(int counts[4], u32* lists[4], u8* markData, int* numPages) override {
        const int r = ScanTestScheme::GetBlocksToMarkBad(counts, lists, markData, numPages);
        if (r != 2) {
            markData[m_mainarea_sz_bytes] = kMark[0];
            markData[m_mainarea_sz_bytes + 1] = kMark[1];
            *numPages = markPages;
        }
        return r;
    }
    int FillBadBlocksWithZeros() override { return fillZeros; }
    int EraseBadBlockBeforeFillWithZeros() override { return eraseBeforeFill; }
    int NeedBBMStyleErase() override { return bbmErase; }
    int BBMDisturbBlankCheck() override { return disturbBlankCheck; }

    int GetNumBlocksPreProg() override { return int(tables.size()) + extraPreProgCount; }
    int GetPreProgBlock(u32 i, u32* phys) override {
        preProgAsked.push_back(i);
        if (i >= tables.size())
            return 0;
        for (int s = 0; s < 4; ++s)
            phys[s] = tables[i].physical[s];
        return int(tables[i].logical);
    }

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        ++pageDataCalls;
        for (const TableBlock& t : tables) {
            if (t.logical != blk || !t.ownData)
                continue;
            m_tablePage.assign(m_page_sz_bytes, 0xFF);
            for (u32 j = 0; j < m_mainarea_sz_bytes; ++j)
                m_tablePage[j] = TableByte(blk, page, j);
            mode = DATA_MODE_SHARED;
            for (int s = 0; s < 4; ++s)
                data[s] = m_tablePage.data();
            return;
        }
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        probeEnds.push_back(window.end_data_p - window.beg_data_p);
        auto it = pageZeroSockets.find(blk);
        if (page != 0 || it == pageZeroSockets.end())
            return;
        // Data only for the sockets of the mask, one pointer each.
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < 4; ++s)
            if (!(it->second & (1u << s)))
                data[s] = nullptr;
    }

    // ---- Settings and what the tests read back ----
    int markPages = 2;
    int fillZeros = 0;
    int eraseBeforeFill = 0;
    int bbmErase = 0;
    int disturbBlankCheck = 0;
    std::vector<TableBlock> tables;
    int extraPreProgCount = 0;         // more blocks than the tables list
    std::map<u32, u8> pageZeroSockets; // blocks whose page 0 only some sockets get
    std::vector<u32> preProgAsked;
    std::vector<std::ptrdiff_t> probeEnds; // end - begin of every window handed to the base
    int pageDataCalls = 0;

private:
    std::vector<u8> m_tablePage;
};

} // namespace marktest
