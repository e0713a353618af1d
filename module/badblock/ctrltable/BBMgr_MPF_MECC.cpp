/*
 * Serves the bad-block table pages from memory and describes to the shared analyzer how to find
 * them on a device. PageDataGet takes the image page from the base class, then for page 0 of the
 * last two logical blocks switches to per-socket buffers that BuildTablePage fills. The build is
 * ordered: signature, entries, byte swap on a 16-bit bus, then the codes, which are computed over
 * the finished bytes. CheckDevice refuses a device the layout cannot hold, and CheckCode tests the
 * code routine before each build.
 */
#include "BBMgr_MPF_MECC.h"

#include "LM_Phapi.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MPF_MECC";

// Bytes 512-527 before the entries and codes: signature, version, two 0xFF, then bytes
// the codes partly overwrite (519-522).
const u8 kMainTemplate[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                              0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const u8 kMirrorTemplate[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// A chunk is 528 bytes with its code at offset 519, so the second code sits at 528 + 519 = 1047
// and two chunks end at 1056. At four blocks a byte, 4096 blocks need 1024 entry bytes, which is
// exactly the data area of two chunks.
constexpr u32 kCode0 = 519, kChunk1 = 528, kCode1 = 1047, kLayoutBytes = 1056, kLayoutBlocks = 4096;

} // namespace

BB_SCHEME_FILE(BBMgr_MPF_MECC_Register, "MPF MECC", 234, kFile, BBMgr_MPF_MECC::Construct)

BadBlockMgr* BBMgr_MPF_MECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MPF_MECC>(p);
}

const MpfTableScheme::FrameRules& BBMgr_MPF_MECC::Rules() const {
    static const FrameRules rules{kFile, "BBMgr_MPF_MECC", 1, 0, false};
    return rules;
}

void BBMgr_MPF_MECC::CheckDevice() {
    // The layout holds two chunks' entries and their codes, nothing more.
    if (m_page_sz_bytes < kLayoutBytes) {
        // Returning here keeps a device that breaks both limits from being refused twice.
        Refuse(__LINE__, "Page size is too small for the table page.");
        return;
    }
    if (m_dev_blocks > kLayoutBlocks)
        Refuse(__LINE__, "Device has more blocks than the table page holds.");
}

// The code against its own known answers: an erased chunk and one with a single set bit.
void BBMgr_MPF_MECC::CheckCode() {
    struct Known {
        u8 first;
        u8 code[4];
    };
    static const Known known[] = {{0xFF, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x01, {0xFF, 0xFF, 0xF0, 0x00}}};
    u8 chunk[512];
    for (const Known& k : known) {
        // The first byte also picks the fill: 0xFF gives the erased chunk, and 0x01 gives a chunk
        // of zeros whose one set bit is bit 0 of byte 0.
        std::memset(chunk, k.first == 0xFF ? 0xFF : 0x00, sizeof chunk);
        chunk[0] = k.first;
        u8 code[4];
        ComputeECC_V1(chunk, code, 0);
        if (k.first == 0xFF && m_dwDebugLevel) {
            std::snprintf(m_szMsg, sizeof m_szMsg, "ecc-SanityChk %X %X %X %X %X %X %X %X %X", code[0],
                          code[1], code[2], code[3], kMainTemplate[11], kMainTemplate[12], kMainTemplate[13],
                          kMainTemplate[14], kMainTemplate[15]);
            m_prog_api_p->EventLogPost(m_szMsg);
        }
        for (u32 q = 0; q < 4; ++q) {
            if (code[q] == k.code[q])
                continue;
            std::snprintf(m_szMsg, sizeof m_szMsg, "BB-TABLE ECC Calculation Error! %X %X %X ", unsigned(q),
                          unsigned(k.code[q]), unsigned(code[q]));
            m_prog_api_p->EventLogPost(m_szMsg);
            m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile,
                                         "Bbt0 Signature has wrong ECC value.");
            return;
        }
    }
}

// The page must arrive filled with 0xFF, because entries are made by clearing bits and bytes not
// written here go to the device as they are.
void BBMgr_MPF_MECC::BuildTablePage(int s, u32 blk, u8* page) {
    const bool mainPage = blk == m_dev_blocks - 1;
    std::memcpy(page + 512, mainPage ? kMainTemplate : kMirrorTemplate, 16);
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        if (b >= kLayoutBlocks)
            continue;
        // b / 4 is the index in a table without gaps; TableBytePos turns it into a page offset
        // that allows for the chunk layout.
        const u32 at = NfcTablePages::TableBytePos(NFC_LAYOUT_CHUNKS, b / 4);
        // Clears the block's two bits and leaves its three neighbours alone. Block 6 has index 1
        // and slot 2, so the mask 0x30 turns 0xFF into 0xCF. A block listed twice gives the same
        // result.
        page[at] &= u8(~(3u << (2 * (b % 4))));
        if (m_dwDebugLevel > 1) {
            std::snprintf(m_szMsg, sizeof m_szMsg, "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                          unsigned(4 - s), unsigned(m_dev_blocks - blk), int(b), unsigned(at),
                          unsigned(page[at]), unsigned(b % 4));
            m_prog_api_p->EventLogPost(m_szMsg);
        }
    }
    // The codes cover the page as the device receives it.
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, m_page_sz_bytes);
    // Replaces template bytes 7-10 (page bytes 519-522). It has to follow the swap above, or the
    // code would cover bytes in another order than the device receives and would itself be
    // swapped.
    ComputeECC_V1(page, page + kCode0, 0);
    if (m_dwDebugLevel > 1) {
        // Nine bytes are logged: the four of the code and the five template bytes behind it.
        const u8* c = page + kCode0;
        std::snprintf(m_szMsg, sizeof m_szMsg, "ecc-tbl0Check %X %X %X %X %X %X %X %X %X", c[0], c[1], c[2],
                      c[3], c[4], c[5], c[6], c[7], c[8]);
        m_prog_api_p->EventLogPost(m_szMsg);
    }
    ComputeECC_V1(page, page + kCode1, int(kChunk1));
    if (m_dwDebugLevel) {
        const u8* c = page + kCode1;
        std::snprintf(m_szMsg, sizeof m_szMsg, "ecc-tbl1Check %X %X %X %X %X %X %X %X %X", c[0], c[1], c[2],
                      c[3], c[4], c[5], c[6], c[7], c[8]);
        m_prog_api_p->EventLogPost(m_szMsg);
    }
}

void BBMgr_MPF_MECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // Shared mode is the answer for every page that is not a table page; the early return below
    // relies on it being set first.
    mode = DATA_MODE_SHARED;
    if (!TableWritten() || page != 0 || (blk != m_dev_blocks - 1 && blk != m_dev_blocks - 2))
        return;
    std::snprintf(m_szMsg, sizeof m_szMsg, "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", int(blk),
                  int(page), int(m_page_sz_bytes), unsigned(m_dwBbtEnabled));
    m_prog_api_p->EventLogPost(m_szMsg);
    mode = DATA_MODE_PER_DUT;
    // Erases what the previous request left, since BuildTablePage can clear bits but not set them
    // again.
    for (u8* buf : m_pbPageBuf)
        std::memset(buf, 0xFF, m_page_sz_bytes);
    // A socket that is not active keeps the data pointer the base class call left in place.
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)))
            continue;
        CheckCode();
        BuildTablePage(s, blk, m_pbPageBuf[s]);
        data[s] = m_pbPageBuf[s];
    }
    if (m_dwDebugLevel && data[0]) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "Added BB-TABLE in image.bin %d %d %x %x", int(blk), int(page),
                      unsigned(data[0][512]), unsigned(data[0][513]));
        m_prog_api_p->EventLogPost(m_szMsg);
    }
}

// Index i counts upwards through the last kTablePages blocks, so i = 0 is block m_dev_blocks -
// kTablePages. The decision about the page is left to AnalyzeTablePage; this method adds logging
// and the rules.
int BBMgr_MPF_MECC::BB_TableAnalyzeResult(int i, u16** data) {
    if ((m_dwDebugLevel && i == 0) || (m_dwDebugLevel > 2 && i < 10)) {
        std::snprintf(m_szMsg, sizeof m_szMsg,
                      "BBMgr_MPF_MECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i,
                      unsigned(m_dev_blocks - kTablePages + u32(i)), unsigned(m_page_size));
        if (m_dwDebugLevel && i == 0)
            m_prog_api_p->EventLogPost(m_szMsg);
        if (m_dwDebugLevel > 2 && i < 10)
            m_prog_api_p->EventLogPost(m_szMsg);
    }
    // Initialised once and shared by every instance, so nothing that depends on the device or the
    // socket may go in here; such values travel as arguments of the call below.
    static const NfcReadRules rules{
        NFC_LAYOUT_CHUNKS,
        false,
        false,
        NFC_OWN_ENTRY_ENABLE_FROM_LEVEL_1,
        "BB-Signature found in device: %d  block: %d  index: %d",
        ErrorSite{__LINE__, kFile},
        1,
        "BBMgr_MPF_MECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
        false};
    return AnalyzeTablePage(*this, rules, i, data, m_dwDebugLevel);
}
