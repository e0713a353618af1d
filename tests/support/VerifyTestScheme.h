// A bad-block scheme of the tests' own for verify and read, on top of the scan tests'
// scheme (its translation by a per-socket shift and its block counts): page data made
// from a pattern that differs per block, page, socket and byte, in either data mode;
// the page allowance, block budget and on-chip ECC answers a case sets; and read
// destinations in a buffer of the test's. Every page the engine asks for is written down.
#pragma once

#include "EngineRig.h"
#include "ScanTestScheme.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace verifytest {

// Byte k of the data of page (blk, page) for socket s.
inline u8 PatternByte(u32 blk, u32 page, unsigned s, u32 k) {
    return u8(k * 7 + (k >> 8) + blk * 29 + page * 13 + s * 0x41 + 1);
}

// The same data as the device's bus words: a byte each on a byte-wide bus, two bytes
// (the first one high) on a 16-bit bus.
inline std::vector<u16> PatternWords(u32 blk, u32 page, unsigned s, u32 words, unsigned width) {
    std::vector<u16> out(words);
    for (u32 w = 0; w < words; ++w)
        out[w] = width == 16
                     ? u16(PatternByte(blk, page, s, 2 * w) << 8 | PatternByte(blk, page, s, 2 * w + 1))
                     : PatternByte(blk, page, s, w);
    return out;
}

class VerifyTestScheme : public scantest::ScanTestScheme {
public:
    using ScanTestScheme::ScanTestScheme;
    using Page = std::pair<u32, u32>;

    // ---- Page data for program and verify ----
    u32 NumWordsProgPerPageGet(u32, u32) override { return words ? words : m_page_sz_words; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& m, u8* data[4], ImagePageInfo&) override {
        dataAsked.push_back({blk, page});
        m = mode;
        for (int i = 0; i < 4; ++i)
            data[i] = nullptr;
        if (!dataPages.empty() && !dataPages.count({blk, page}))
            return;
        const u32 bytes = NumWordsProgPerPageGet(blk, page) * m_dev_word_size;
        const auto nulls = nullEntries.find({blk, page});
        for (unsigned s = 0; s < 4; ++s) {
            if (mode == DATA_MODE_SHARED && s > 0) {
                data[s] = data[0];
                continue;
            }
            if (nulls != nullEntries.end() && (nulls->second & (1u << s)))
                continue;
            buffers[s].resize(bytes);
            for (u32 k = 0; k < bytes; ++k)
                buffers[s][k] = PatternByte(blk, page, DataSocket(s), k);
            data[s] = buffers[s].data();
        }
    }
    int ErrorBitsAllowedPerPage(int) override { return pageAllowance; }
    int TotallyErrorBitsAllowedInBlock(int) override { return blockBudget; }
    u8 QueryExpOnChipECCState(int blk) override { return eccBlocks.count(u32(blk)) ? 0x0F : 0; }

    // Whose pattern socket s is given: its own in per-socket mode, socket 0's otherwise.
    unsigned DataSocket(unsigned s) const { return mode == DATA_MODE_PER_DUT ? s : 0; }

    // ---- Read destinations ----
    u32 NumWordsReadPerPageGet(u32, u32) override { return readWords ? readWords : m_page_sz_words; }
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo&) override {
        readAsked.push_back({blk, page});
        dest = nullptr;
        if (!readBuffer || (!readPages.empty() && !readPages.count({blk, page})))
            return;
        dest = readBuffer + (u64(blk - readFirst) * m_blk_sz_pages + page) * readPageBytes;
    }
    void NewImageDataNotify() override { ++imageNotices; }

    // ---- Settings ----
    DATA_MODE_E mode = DATA_MODE_SHARED;
    u32 words = 0;                  // words per page; 0: main + spare
    std::set<Page> dataPages;       // the pages that have data; empty: every page
    std::map<Page, u8> nullEntries; // per-socket mode: bit i set, socket i has no data
    int pageAllowance = -1;
    int blockBudget = -1;
    std::set<u32> eccBlocks; // blocks whose devices correct their own data

    u8* readBuffer = nullptr; // page (blk, page) lands at ((blk - readFirst) x pages + page) x readPageBytes
    u32 readFirst = 0;
    u32 readPageBytes = 0;
    u32 readWords = 0;        // words read per page; 0: main + spare
    std::set<Page> readPages; // the pages given a destination; empty: every page

    // ---- What the engine asked ----
    std::vector<Page> dataAsked;
    std::vector<Page> readAsked;
    int imageNotices = 0;

private:
    std::vector<u8> buffers[4];
};

// Replaces the rig's scan scheme with a verify scheme (or one derived from it) of the
// same geometry and leaves the bit-error budgets as power-up leaves them.
template <class Scheme = VerifyTestScheme> Scheme* InstallVerifyScheme(enginetest::EngineRig& rig) {
    StdNand* e = rig.e;
    e->m_bb_mgr_p->DeleteObj();
    auto* s = new (BadBlockMgr::ALIGNED_BUF)
        Scheme(e->m_DevBlocks, e->m_AreaBlocks, e->m_PagesPerBlock, e->m_BlkBadMax, e->m_MainWords,
               e->m_SpareWords, &rig.host(), u8(rig.parms.data_width), 0, 0, 0, 0, 0, 0);
    s->Initialize();
    s->progBlocks = e->m_DevBlocks;
    s->readBlocks = e->m_DevBlocks;
    e->m_bb_mgr_p = s;
    rig.scheme = s;
    for (int i = 0; i < 4; ++i) {
        e->m_pdwErrorBitsAllowLeftInBlock[i] = 0xFFFFFFFF;
        e->m_pErrorBitsAllowLeftPerChip[i] = int(e->m_ErrBitsPerChip);
    }
    return s;
}

// Writes the scheme's data of page (blk, page) into every socket's device, at the
// block the scheme places it on that socket.
inline void PresetPage(enginetest::EngineRig& rig, const VerifyTestScheme& s, u32 blk, u32 page) {
    for (unsigned i = 0; i < 4; ++i) {
        sim::NandDevice& d = rig.device(i);
        const u32 words = d.Geometry().PageWords();
        const auto w = PatternWords(blk, page, s.DataSocket(i), words, d.Geometry().busWidth);
        d.PresetPage(blk + s.shift[i], page, w);
    }
}

} // namespace verifytest
