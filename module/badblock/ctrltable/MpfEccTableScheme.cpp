/*
 * Puts a bad-block table into the page stream while the engine programs the image. PageDataGet
 * takes each page from the base class, then replaces page 0 of the last two blocks with one buffer
 * per active socket, which BuildTablePage fills from that socket's own bad-block list. CheckDevice
 * has to accept the page size and block count first, because the builder relies on the entries
 * ending before the spare area.
 */
#include "MpfEccTableScheme.h"

#include "LM_Phapi.h"
#include "badblock/shared/TableSlotCopy.h"

#include <cstdio>
#include <cstring>

namespace {

const u8 kMainPattern[4] = {0x42, 0x62, 0x74, 0x30};
const u8 kMirrorPattern[4] = {0x31, 0x74, 0x62, 0x42};
constexpr u32 kChunkBytes = 512;

} // namespace

void MpfEccTableScheme::CheckDevice() {
    if (!TableWritten())
        return;
    if (!PageFits()) {
        Refuse(__LINE__, "Page Size is not supported");
        return;
    }
    // At two bits a block, 4096 blocks take 1024 bytes; a device above the limit would run its
    // entries into the spare area.
    if (m_dev_blocks > Layout().maxBlocks)
        Refuse(__LINE__, "Device has more blocks than the bad block table holds.");
}

void MpfEccTableScheme::BuildTablePage(int s, u32 blk, u8* page) {
    const PageLayout& layout = Layout();
    u8* pattern = page + layout.patternAt;
    std::memcpy(pattern, blk == m_dev_blocks - 1 ? kMainPattern : kMirrorPattern, 4);
    pattern[4] = 0x01;
    for (u32 k = 0; k < layout.patternTail; ++k)
        pattern[5 + k] = 0xFF;
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        // A listed block past the device has no entry (the device fits the table).
        if (b >= m_dev_blocks)
            continue;
        // Entries are only ever cleared, so the buffer must arrive filled with 0xFF: unlisted
        // blocks stay 11, listed ones become 00. Block 6 uses bits 4 and 5 of byte 1, turning 0xFF
        // into 0xCF.
        page[b / 4] &= u8(~(3u << (2 * (b % 4))));
        if (m_dwDebugLevel > 1) {
            std::snprintf(m_szMsg, sizeof m_szMsg, "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                          unsigned(4 - s), unsigned(m_dev_blocks - blk), int(b), unsigned(b / 4),
                          unsigned(page[b / 4]), unsigned(b % 4));
            m_prog_api_p->EventLogPost(m_szMsg);
        }
    }
    // The codes cover the page as the device receives it.
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, m_page_sz_bytes);
    const u32 chunks = m_page_sz_bytes / kChunkBytes;
    // The codes are stored after the swap, so their own bytes are not exchanged. A 2112-byte page
    // gives 4 chunks, and the 64 bytes left over get no code.
    for (u32 k = 0; k < chunks; ++k) {
        u8* code = page + layout.codeAt + 3 * k;
        layout.code(page, code, int(kChunkBytes * k), CODE_FORM_TABLE);
        if (m_dwDebugLevel) {
            std::snprintf(m_szMsg, sizeof m_szMsg, "ecc-tbl0Check %X %X %X %X   %X %X %X", page[0], page[1],
                          page[2], page[3], code[0], code[1], code[2]);
            m_prog_api_p->EventLogPost(m_szMsg);
        }
    }
}

void MpfEccTableScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (page != 0 || (blk != m_dev_blocks - 1 && blk != m_dev_blocks - 2))
        return;
    std::snprintf(m_szMsg, sizeof m_szMsg, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", int(blk),
                  int(page), int(m_page_sz_bytes), unsigned(m_dwBbtEnabled));
    m_prog_api_p->EventLogPost(m_szMsg);
    if (!TableWritten())
        return;
    // Bad-block lists differ between sockets, so one shared buffer cannot serve here.
    mode = DATA_MODE_PER_DUT;
    for (u8* buf : m_pbPageBuf)
        std::memset(buf, 0xFF, m_page_sz_bytes);
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)))
            continue;
        BuildTablePage(s, blk, m_pbPageBuf[s]);
        data[s] = m_pbPageBuf[s];
    }
    if (m_dwDebugLevel && data[0]) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "Added BB-TABLE in image.bin %d %d %x %x", int(blk), int(page),
                      unsigned(data[0][512]), unsigned(data[0][513]));
        m_prog_api_p->EventLogPost(m_szMsg);
    }
}
