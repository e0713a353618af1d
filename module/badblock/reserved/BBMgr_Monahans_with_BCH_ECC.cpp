/*
 * Adds the boot ROM's parity to the table pages of a Monahans reserve pool. The pool work itself
 * is passed to MonahansPool together with this object's fields: Initialize prepares them,
 * BadBlocksReadNotify builds the tables from the bad-block list, and translation and page data
 * then read them. PageDataGet is where the parity comes in, after the pool code has supplied the
 * page.
 */
#include "BBMgr_Monahans_with_BCH_ECC.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_Monahans_with_BCH_ECC";
}

BB_SCHEME_FILE(BBMgr_Monahans_with_BCH_ECC_Register, "Monahans with BCH ECC", 248, kFile,
               BBMgr_Monahans_with_BCH_ECC::Construct)

// Exchanges the two bytes of every 16-bit word of the first n bytes.
void SwapHLBytes_0(u8* buf, u32 n) {
    // The bound i + 1 < n leaves an odd last byte alone: with n = 5, bytes 0-1 and 2-3 are
    // exchanged and byte 4 stays. A second call with the same n restores the buffer.
    for (u32 i = 0; i + 1 < n; i += 2) {
        const u8 t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

BBMgr_Monahans_with_BCH_ECC::BBMgr_Monahans_with_BCH_ECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                         u32 maxBad, u32 mainWords, u32 spareWords,
                                                         FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                         u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwReservedBlks(16), m_dwNextRsvBlk(devBlocks), m_bUpdateECC(false),
      m_bForceFillFF(false), m_pRelocTable{}, m_tableSockets(0) {}

BBMgr_Monahans_with_BCH_ECC::~BBMgr_Monahans_with_BCH_ECC() {
    MonahansPool::Release(m_prog_api_p, m_pRelocTable, m_pPageBuf);
    // The target's own texts are those of "Monahans BBM".
    ose::dbgprintf("BBMgr_Monahans: dtor\n");
}

BadBlockMgr* BBMgr_Monahans_with_BCH_ECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Monahans_with_BCH_ECC>(p);
}

void BBMgr_Monahans_with_BCH_ECC::Initialize() {
    ose::dbgprintf("BBMgr_Monahans::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
    BadBlockMgr::Initialize();
    // Pool() makes its Area from the fields at each call, so later calls work with the values the
    // fields hold after this step.
    MonahansPool::InitializeMon(
        *this, MonahansPool::GEOMETRY_BOOT_ROM_CODE | MonahansPool::GEOMETRY_FILL_PAGES, m_dwReservedBlks,
        m_dwNextRsvBlk, m_bUpdateECC, m_bForceFillFF, m_pRelocTable, m_pPageBuf, ErrorSite{__LINE__, kFile});
}

// m_tableSockets is passed on from here to Translate and PageDataGet, so this must run before
// either can use a relocation table.
int BBMgr_Monahans_with_BCH_ECC::BadBlocksReadNotify() {
    return MonahansPool::ReadNotify(*this, Pool(), m_pRelocTable, m_pPageBuf, m_tableSockets);
}

void BBMgr_Monahans_with_BCH_ECC::BlockNumTranslate(u32 logBlk, u32 phys[4], u32) {
    MonahansPool::Translate(*this, m_pRelocTable, m_tableSockets, logBlk, phys, ErrorSite{__LINE__, kFile});
}

// The code protects the bytes in the device's order: on a 16-bit bus over a copy with
// every word's bytes exchanged back.
void BBMgr_Monahans_with_BCH_ECC::AddBootRomParity(u8* page) {
    u8 ecc[kBootRomParityBytes];
    // The exchange is done on a copy because page itself must keep the order in which it is handed
    // out. CalBootRomEcc is given no length, so the copy has to hold the full 2080 bytes the code
    // covers.
    if (m_dev_word_size == 2) {
        const u32 bytes = m_pPageBuf.PageBytes();
        u8* copy = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
        // With no memory for the copy there is no parity to store, so the page is left as it was.
        if (!copy) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, MonahansPool::kMemoryRefusal);
            return;
        }
        std::memcpy(copy, page, bytes);
        SwapHLBytes_0(copy, bytes);
        CalBootRomEcc(copy, ecc);
        m_prog_api_p->Free(copy);
    } else {
        CalBootRomEcc(page, ecc);
    }
    MonahansPool::PutBootRomParity(*this, page, ecc);
}

void BBMgr_Monahans_with_BCH_ECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                              ImagePageInfo& window) {
    // The pool call runs whatever the flag says; parity follows only if it returns true and
    // m_bUpdateECC is set.
    if (!MonahansPool::PageDataGet(*this, Pool(), m_pPageBuf, m_tableSockets, m_bForceFillFF, blk, page, mode,
                                   data, window, ErrorSite{__LINE__, kFile}) ||
        !m_bUpdateECC)
        return;
    // Each socket's page gets its own parity, since relocation tables can differ between devices;
    // sockets without a page are skipped.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (data[s])
            AddBootRomParity(data[s]);
}
