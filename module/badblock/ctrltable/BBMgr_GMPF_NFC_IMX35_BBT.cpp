/*
 * Supplies the bad-block table pages for the last two logical blocks of the device, one page per
 * socket. PageDataGet replaces page 0 of those blocks with a page from BuildTablePage, which
 * writes a descriptor, checks the parity code against it, clears the entries of the listed bad
 * blocks and then adds each chunk's parity. Reading back takes the other path:
 * BB_TableAnalyzeResult passes each page found to AnalyzeTablePage with this layout's rules. The
 * log lines built here share the buffer m_szMsg, so each must be posted before the next is
 * formatted.
 */
#include "BBMgr_GMPF_NFC_IMX35_BBT.h"

#include "LM_Phapi.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_GMPF_NFC_IMX35_BBT";

// Bytes 512-527 before the entries: signature, version, two 0xFF, and the parity such a
// chunk of erased data has, which checks the code before a table is written.
const u8 kMainTemplate[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                              0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
// The mirror has its own signature bytes and therefore its own nine parity bytes, so the two
// templates cannot share one parity.
const u8 kMirrorTemplate[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

using NfcTablePages::kChunkBytes;
using NfcTablePages::kChunkParityOffset;
// Seven descriptor bytes and these nine parity bytes make up the 16 bytes of a template.
constexpr u32 kChunks = 4, kParityBytes = 9;

const char* const kParityFormats[kChunks] = {
    "ecc-tbl0Check blk:%d  %X %X %X %X %X %X %X %X %X", "ecc-tbl1Check blk:%d  %X %X %X %X %X %X %X %X %X",
    "ecc-tbl2Check blk:%d  %X %X %X %X %X %X %X %X %X", "ecc-tbl3Check blk:%d  %X %X %X %X %X %X %X %X %X"};

} // namespace

BB_SCHEME_FILE(BBMgr_GMPF_NFC_IMX35_BBT_Register, "Generic MPF NFC BBT ECC", 220, kFile,
               BBMgr_GMPF_NFC_IMX35_BBT::Construct)

BadBlockMgr* BBMgr_GMPF_NFC_IMX35_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(p);
}

const MpfTableScheme::FrameRules& BBMgr_GMPF_NFC_IMX35_BBT::Rules() const {
    static const FrameRules rules{kFile, "BBMgr_GMPF_NFC_BBT_ECC", 1, 1, true};
    return rules;
}

// BuildTablePage writes bytes 512 to 527 with no bounds check of its own and relies on the first
// test here.
void BBMgr_GMPF_NFC_IMX35_BBT::CheckDevice() {
    // An entry past the chunks' table bytes would overwrite a descriptor or a parity.
    if (m_page_sz_bytes < kChunkBytes) {
        Refuse(__LINE__, "Page size is too small for the table page.");
        return;
    }
    if (!NfcTablePages::HoldsDevice(NFC_LAYOUT_CHUNKS, *this))
        Refuse(__LINE__, "Device has more blocks than the table page holds.");
}

// The format must take one %d for the block and nine %X, and p must point at nine parity bytes.
void BBMgr_GMPF_NFC_IMX35_BBT::PostParity(const char* format, u32 blk, const u8* p) {
    std::snprintf(m_szMsg, sizeof m_szMsg, format, int(blk), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                  p[8]);
    m_prog_api_p->EventLogPost(m_szMsg);
}

// The page must arrive filled with 0xFF, because entries are made only by clearing bits. Entries
// come before the chunk parity that covers them, and the byte swap comes last because it has to
// move data and parity together.
void BBMgr_GMPF_NFC_IMX35_BBT::BuildTablePage(int s, u32 blk, u8* page) {
    std::memcpy(page + 512, blk == m_dev_blocks - 1 ? kMainTemplate : kMirrorTemplate, 16);
    // The code against the known parity of the erased chunk with this descriptor.
    const u8 saved = page[kChunkParityOffset];
    // The parity is computed with this byte erased, the state it also has in the final pass. The
    // template's value is then put back so that all nine bytes can be compared.
    page[kChunkParityOffset] = 0xFF;
    u8 ecc[kParityBytes];
    ComputeNFC_ECC_IMX35(page, ecc, 0);
    page[kChunkParityOffset] = saved;
    PostParity("ecc-SanityChk blk:%d  %X %X %X %X %X %X %X %X %X", blk, ecc);
    for (u32 j = 0; j < kParityBytes; ++j) {
        if (ecc[j] != page[kChunkParityOffset + j]) {
            std::snprintf(m_szMsg, sizeof m_szMsg, "BB-TABLE ECC Calculation Error! %X %X %X ", unsigned(j),
                          unsigned(page[kChunkParityOffset + j]), unsigned(ecc[j]));
            m_prog_api_p->EventLogPost(m_szMsg);
            m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile,
                                         "Bbt0 Signature has wrong ECC value.");
            return;
        }
        // Each template parity byte is erased once it has matched, so the final pass starts from
        // an erased parity field.
        page[kChunkParityOffset + j] = 0xFF;
    }
    const u32 tableBytes = NfcTablePages::TableBytes(NFC_LAYOUT_CHUNKS, *this);
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        // A block whose entry lies past the table bytes is left out rather than written over other
        // data.
        if (b / 4 >= tableBytes)
            continue;
        const u32 at = NfcTablePages::TableBytePos(NFC_LAYOUT_CHUNKS, b / 4);
        // Four blocks share a byte, two bits each, and 00 marks a bad one. Block 1234 uses table
        // byte 308 and shift 4, so 0xFF becomes 0xCF.
        page[at] &= u8(~(3u << (2 * (b % 4))));
        if (m_dwDebugLevel > 1) {
            // Socket index 0 is shown as Dut 4 and index 3 as Dut 1; Tbl is 1 for the last block
            // and 2 for the one before it.
            std::snprintf(m_szMsg, sizeof m_szMsg, "Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x",
                          unsigned(4 - s), unsigned(m_dev_blocks - blk), int(b), unsigned(at),
                          unsigned(page[at]), unsigned(b % 4));
            m_prog_api_p->EventLogPost(m_szMsg);
        }
    }
    // Every chunk that lies inside the page; chunk byte 519 is still 0xFF in each.
    for (u32 c = 0; c < kChunks && (c + 1) * kChunkBytes <= m_page_sz_bytes; ++c) {
        const u32 offset = c * kChunkBytes;
        ComputeNFC_ECC_IMX35(page, page + offset + kChunkParityOffset, int(offset));
        // Level 1 logs chunk 0, level 2 adds chunk 1, and level 3 logs every chunk.
        if (c == 0 || (c == 1 && m_dwDebugLevel > 1) || (c > 1 && m_dwDebugLevel > 2))
            PostParity(kParityFormats[c], blk, page + offset + kChunkParityOffset);
    }
    // An image that stores 16-bit words low byte first is programmed as it stands.
    if (m_dev_word_size == 2 && !m_prog_api_p->OptionGet(8))
        TableSlotCopy::SwapEndianBuff(page, m_page_sz_bytes);
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                           ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // Set before the early return, so pages that are not table pages leave here as shared data
    // from the base class.
    mode = DATA_MODE_SHARED;
    if (!TableWritten() || page != 0 || blk < m_dev_blocks - 2)
        return;
    mode = DATA_MODE_PER_DUT;
    // All four buffers are erased and handed out, so a socket outside the active mask gets a blank
    // page and data[0] can be read for the log line below.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_pbPageBuf[s], 0xFF, m_page_sz_bytes);
        data[s] = m_pbPageBuf[s];
    }
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (active & (1u << s))
            BuildTablePage(s, blk, m_pbPageBuf[s]);
    std::snprintf(m_szMsg, sizeof m_szMsg, "Added BB-TABLE in image.bin %d %d %x %x", int(blk), int(page),
                  unsigned(data[0][512]), unsigned(data[0][513]));
    m_prog_api_p->EventLogPost(m_szMsg);
}

int BBMgr_GMPF_NFC_IMX35_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    std::snprintf(m_szMsg, sizeof m_szMsg,
                  "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i,
                  unsigned(m_dev_blocks - kTablePages + u32(i)), unsigned(m_page_size));
    if (i == 0)
        m_prog_api_p->EventLogPost(m_szMsg);
    if (m_dwDebugLevel > 2 && i < 10)
        m_prog_api_p->EventLogPost(m_szMsg);
    // One static rule set serves every call, while the page index, the data and the debug level
    // are passed separately.
    static const NfcReadRules rules{
        NFC_LAYOUT_CHUNKS,
        false,
        false,
        NFC_OWN_ENTRY_BY_LEVEL,
        "BB-Signature found in device: %d  block: %d  index: %d",
        ErrorSite{__LINE__, kFile},
        1,
        "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
        true};
    return AnalyzeTablePage(*this, rules, i, data, m_dwDebugLevel);
}
