/*
 * Registers scheme 210 and adds spare-area bytes to page 0 of the map blocks, which the 3.0 base
 * class has already filled. Initialize has to run first, since it turns the host's settings into
 * the byte positions and flags that the page code reads. PageDataGet lets the base build the page,
 * then passes every socket's buffer to AddSpareBytes, which edits it in place and skips what does
 * not fit in the spare area.
 */
#include "BBMgr_Datalight_v41.h"

#include "badblock/BBSchemeList.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_Datalight_v41";
constexpr u16 kDefaultEcc1 = 12, kDefaultEcc2 = 8, kHwEccStatus = 3;
constexpr u8 kStatus = 0x0F;
constexpr u32 kSector = 512, kCodeBytes = 3;
constexpr u32 kMsg = 128;

} // namespace

BB_SCHEME_FILE(BBMgr_Datalight_v41_Register, "Datalight FlashFX Pro 4.1", 210, kFile,
               BBMgrDatalight_v41::Construct)

BBMgrDatalight_v41::BBMgrDatalight_v41(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgrDatalight_v3(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                        dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgrDatalight_v41 construct\n");
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() {
    ose::dbgprintf("BBMgrDatalight_v41 Destruct()\n");
}

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v41>(p);
}

void BBMgrDatalight_v41::Initialize() {
    ose::dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    // A copy's three bytes must end inside the spare area; a position beyond is ignored.
    const s64 last = s64(m_spare_sz_bytes) - s64(kCodeBytes);
    m_wECC1Pos = kDefaultEcc1;
    m_wECC2Pos = kDefaultEcc2;
    u32 value = 0;
    // The limit is signed, so with fewer than three spare bytes it is negative and the default
    // stays. With 64 spare bytes the highest position accepted is 61.
    if (api->SFValueGet("ECC1 store from", &value) && s64(value) <= last)
        m_wECC1Pos = u16(value);
    if (api->SFValueGet("ECC2 store from", &value) && s64(value) <= last)
        m_wECC2Pos = u16(value);
    // With the defaults the status byte stands at 7, right before the second copy at 8.
    m_wBlkStatusPos = u16(m_wECC2Pos - 1);
    if (api->SFValueGet("Hardware ECC", &value) && value == 1) {
        m_bHWECC = 1;
        m_wBlkStatusPos = kHwEccStatus;
    }
    // Read last, so that an explicit position wins over both derived ones. It is not checked here;
    // the users compare it with the spare size before writing.
    if (api->SFValueGet("Block Status Position", &value))
        m_wBlkStatusPos = u16(value);
    char line[kMsg];
    if (m_bHWECC == 1)
        std::snprintf(line, sizeof line, "HW ECC will be used for the header.");
    else
        std::snprintf(line, sizeof line,
                      "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                      int(m_wECC1Pos), int(m_wECC2Pos));
    api->EventLogPost(line);
    if (m_wBlkStatusPos < m_spare_sz_bytes) {
        std::snprintf(line, sizeof line,
                      "Block Status is stored at #%dth byte of spare area, 0 based. will be updated",
                      int(m_wBlkStatusPos));
        api->EventLogPost(line);
    }
    // Only an explicit 0 switches the additions off.
    if (api->SFValueGet("FlashFX: Header ECC", &value) && value == 0)
        m_bHeaderECC = 0;
}

void BBMgrDatalight_v41::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    // The first of these blocks holds copy 0. The test blk >= m has to come before the
    // subtraction, which is unsigned and would wrap.
    const u32 m = m_rba.m_dwMapLogBlk;
    if (blk >= m && page == 0 && blk - m >= 2)
        m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                     "assert failed: bmp_copy<2 && bmp_copy>=0");
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, window);
    if (blk < m || page != 0 || m_bHeaderECC != 1)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        AddSpareBytes(data[s]);
}

// The status byte stands in the buffer's own byte order; the codes are computed over, and
// placed into, the page as the target reads it (byte pairs exchanged on a 16-bit bus).
void BBMgrDatalight_v41::AddSpareBytes(u8* page) {
    u8* spare = page + m_mainarea_sz_bytes;
    const u32 spareBytes = m_spare_sz_bytes;
    if (m_wBlkStatusPos < spareBytes)
        spare[m_wBlkStatusPos] = kStatus;
    if (m_bHWECC != 0)
        return;
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    // The gap between the copies limits the codes per copy, so the lower copy never runs into the
    // higher one. With 12 and 8 the gap is 4: n = 0 needs 3 bytes and fits, n = 1 needs 6 and ends
    // the loop.
    const u32 distance = m_wECC1Pos > m_wECC2Pos ? m_wECC1Pos - m_wECC2Pos : m_wECC2Pos - m_wECC1Pos;
    for (u32 n = 0; kSector * n < m_mainarea_sz_bytes && kCodeBytes * n + kCodeBytes <= distance; ++n) {
        const u32 e = DclEccGenerate(page + kSector * n, kSector);
        // The low 22 bits of e go out most significant first, with the last two bits set: 0x012345
        // becomes 04 8D 17.
        const u8 code[kCodeBytes] = {u8(e >> 14), u8(e >> 6), u8((e << 2) | 3)};
        for (const u32 at : {u32(m_wECC1Pos) + kCodeBytes * n, u32(m_wECC2Pos) + kCodeBytes * n})
            if (at + kCodeBytes <= spareBytes)
                for (u32 k = 0; k < kCodeBytes; ++k)
                    spare[at + k] = code[k];
    }
    // Undoes the first exchange for the page data. The hardware ECC return stands before both
    // calls, so the pair stays balanced.
    BBMgr_SwapEndian(page, 0, nullptr, 0);
}
