// A bad-block scheme of the tests' own for the power-up hand-over and the mark scan:
// identity translation, every scheme operation the engine calls at power-up and
// power-down written to a call log, and settings for what the scan asks of a scheme
// (a special-mark descriptor, blocks to be marked bad, and the page-check and table
// styles, whose on-flash layout is the tests' own).
//
// Page-check style: one check of page 0 per block, comparing spare byte 0 with 0xFF
// (every other word left out of the compare); a socket whose byte differs has the
// block bad. Table style: the table pages are pages 0, 1, ... of block kTableBlock;
// each holds little-endian 16-bit block numbers from byte 0, ended by 0xFFFF.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"

#include <cstdio>
#include <string>
#include <vector>

namespace scantest {

class ScanTestScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~ScanTestScheme() override { ose::dbgprintf("ScanTestScheme: dtor\n"); }

    static constexpr u32 kTableBlock = 3;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        auto* s = new (ALIGNED_BUF)
            ScanTestScheme(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                           p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                           p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
        s->style = nextStyle;
        s->tablePages = nextTablePages;
        return s;
    }
    // What a scheme built by the registry starts with.
    static inline BBMARK_STYLE_E nextStyle = BBMARK_DEFAULT;
    static inline int nextTablePages = 0;

    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        for (int i = 0; i < 4; ++i)
            phys[i] = logBlk + shift[i];
    }
    u32 NumBlocksProgGet() override { return progBlocks; }
    u32 NumBlocksReadGet() override { return readBlocks; }

    int ReportBadBlock(u16 mask, u32 blk) override {
        Log("ReportBadBlock(" + Hex(mask) + "," + std::to_string(blk) + ")");
        BadBlockMgr::ReportBadBlock(mask, blk);
        return reportAnswer;
    }
    int ReportBackBadBlock(u8*) override {
        Log("ReportBackBadBlock");
        return 0;
    }
    void NewDevicesNotify() override {
        Log("NewDevicesNotify");
        BadBlockMgr::NewDevicesNotify();
    }
    int BadBlocksReadNotify() override {
        Log("BadBlocksReadNotify");
        return readNotifyAnswer;
    }
    void PostBadBlockInfo() override { Log("PostBadBlockInfo"); }
    int GetBlocksToMarkBad(int counts[4], u32* lists[4], u8*, int* numPages) override {
        Log("GetBlocksToMarkBad");
        if (markResult == 2)
            return 2;
        for (int i = 0; i < 4; ++i) {
            counts[i] = int(markLists[i].size());
            lists[i] = markLists[i].empty() ? nullptr : markLists[i].data();
        }
        *numPages = 1;
        return markResult;
    }
    void CleanUpGetBlocksToMarkBad(int counts[4], u32* lists[4]) override {
        Log("CleanUpGetBlocksToMarkBad");
        for (int i = 0; i < 4; ++i) {
            counts[i] = 0;
            lists[i] = nullptr;
        }
    }
    int HasSpecialBBmark() override { return descriptor.empty() ? 0 : 1; }
    u16* GetSpecialBBmark() override { return descriptor.empty() ? nullptr : descriptor.data(); }
    int BB_InitialHandleBBMark() override {
        Log("BB_InitialHandleBBMark");
        return 1;
    }
    BBMARK_STYLE_E BB_QueryStyle() override { return style; }

    // ---- Page-check style ----
    int BB_MarkGetNumPages(int) override { return checksPerBlock; }
    int BB_MarkQueryPage(int, int, int& page, u16* values, u16* masks) override {
        page = 0;
        for (u32 w = 0; w < m_page_sz_words; ++w) {
            values[w] = 0xFFFF;
            masks[w] = 0xFFFF; // left out of the compare
        }
        values[m_page_size] = 0xFF;
        masks[m_page_size] = 0xFF00;
        return 0;
    }
    u16 BB_MarkAnalyzePageResult(int, int blk, u16* results) override {
        ++pagesChecked;
        const u8 bad = u8(results[m_page_size] & 0x0F);
        if (u32(blk) < found.size())
            found[blk] |= bad;
        return u16(bad | (stopAtBlock == blk ? 0x0F00 : 0));
    }

    // ---- Table style ----
    int BB_TableGetNumPages() override { return tablePages; }
    int BB_TableQueryPage(int i, int& blk, int& page) override {
        blk = int(kTableBlock);
        page = i;
        return 0;
    }
    int BB_TableAnalyzeResult(int, u16** perSocket) override {
        ++tablePagesRead;
        for (int s = 0; s < 4; ++s) {
            // The page as a table scheme sees it through the framework's conversion.
            tableBytes[s].assign(m_page_sz_bytes, 0xEE);
            BBTable_Flexmemcpy(tableBytes[s].data(), reinterpret_cast<u8*>(perSocket[s]), 0, 0);
            // An x8 device drives the low byte of each word only.
            for (u32 w = 0; w + 1 < m_page_sz_words; w += 2) {
                const u32 blk = u32(perSocket[s][w] & 0xFF) | (u32(perSocket[s][w + 1] & 0xFF) << 8);
                if (blk == 0xFFFF)
                    break;
                if (blk < found.size())
                    found[blk] |= u8(1u << s);
            }
        }
        return 1;
    }
    int BB_GetBadBlockInfo(u8* map) override {
        Log("BB_GetBadBlockInfo");
        if (!mapAnswer)
            return 0;
        for (u32 b = 0; b < found.size() && b < m_dev_blocks; ++b)
            map[b] = found[b];
        return 1;
    }

    // ---- Settings and what the tests read back ----
    u32 progBlocks = 2048;
    u32 readBlocks = 2048;
    u32 shift[4] = {0, 0, 0, 0};
    int reportAnswer = 0;
    int readNotifyAnswer = 0;
    int markResult = 2;
    std::vector<u32> markLists[4];
    std::vector<u16> descriptor;
    BBMARK_STYLE_E style = BBMARK_DEFAULT;
    int checksPerBlock = 1;
    int stopAtBlock = -1;
    int tablePages = 0;
    bool mapAnswer = true;
    std::vector<u8> found = std::vector<u8>(2048, 0);
    std::vector<u8> tableBytes[4]; // the last table page of each socket, through BBTable_Flexmemcpy
    int pagesChecked = 0;
    int tablePagesRead = 0;
    std::vector<std::string> calls;

private:
    void Log(const std::string& s) { calls.push_back(s); }
    static std::string Hex(unsigned v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%X", v);
        return b;
    }
};

} // namespace scantest
