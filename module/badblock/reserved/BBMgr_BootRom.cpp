#include "BBMgr_BootRom.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_BootRom";
const u32 kSpareInTable = 32; // the table may run on into spare bytes 0-31, under the code

// The area's default: the top 2 % of the device.
u32 DefaultReserve(u32 devBlocks) {
    return 2 * devBlocks / 100;
}
} // namespace

BB_SCHEME_FILE(BBMgr_BootRom_Register, "Boot Rom", 225, kFile, BBMgr_BootRom::Construct)

BBMgr_BootRom::BBMgr_BootRom(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwReservedBlks(DefaultReserve(devBlocks)), m_dwNextRsvBlk(devBlocks),
      m_dwRBAStartNo(devBlocks - DefaultReserve(devBlocks)), m_bUpdateECC(true),
      m_bRsvTopDown(true), m_pRelocTable{}, m_tableSockets(0) {}

BBMgr_BootRom::~BBMgr_BootRom() {
    MonahansPool::Release(m_prog_api_p, m_pRelocTable, m_pPageBuf);
    ose::dbgprintf("BBMgr_BootRom: dtor\n");
}

BadBlockMgr* BBMgr_BootRom::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_BootRom>(p);
}

void BBMgr_BootRom::Initialize() {
    ose::dbgprintf("BBMgr_BootRom::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
    BadBlockMgr::Initialize();
    MonahansPool::CheckGeometry(*this, MonahansPool::GEOMETRY_BOOT_ROM_CODE, ErrorSite{__LINE__, kFile});
    const u32 d = m_dev_blocks;
    m_dwReservedBlks =
        MonahansPool::ReadReservedCount(*this, m_spec_func_RBA_size, ErrorSite{__LINE__, kFile});
    // Slots beyond the main area run on into spare bytes 0-31 (under the code); beyond
    // those they would meet the parity.
    if (4 * u64(m_dwReservedBlks) + 4 > m_page_size * m_dev_word_size + kSpareInTable) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "No Enough space for the BB table\n");
        return;
    }
    ose::dbgprintf("Number of Reserved blocks=#%d\n", int(m_dwReservedBlks));

    u32 v = 1;
    m_prog_api_p->SFValueGet("Reserved block direction", &v);
    m_bRsvTopDown = v == 1;
    m_dwNextRsvBlk = d;
    if (m_prog_api_p->SFValueGet(m_spec_func_RBA_start, &v)) {
        // Block 0 is the table's; from D on the area would lie beyond the device.
        if (v == 0 || v >= d)
            MonahansPool::OverRange(*this, m_spec_func_RBA_start, ErrorSite{__LINE__, kFile});
        m_dwRBAStartNo = v;
        if (v + m_dwReservedBlks < d)
            m_dwNextRsvBlk = v + m_dwReservedBlks;
    } else {
        // The default start lies among the image blocks when R is below it: the walk up
        // then starts at the pool.
        const u32 start = d - DefaultReserve(d);
        m_dwRBAStartNo = start > d - m_dwReservedBlks ? start : d - m_dwReservedBlks;
    }
    MonahansPool::SetUp(*this, Pool(), m_pRelocTable, m_pPageBuf, ErrorSite{__LINE__, kFile});
}

int BBMgr_BootRom::BadBlocksReadNotify() {
    return MonahansPool::ReadNotify(*this, Pool(), m_pRelocTable, m_pPageBuf, m_tableSockets);
}

void BBMgr_BootRom::BlockNumTranslate(u32 logBlk, u32 phys[4], u32) {
    MonahansPool::Translate(*this, m_pRelocTable, m_tableSockets, logBlk, phys, ErrorSite{__LINE__, kFile});
}

void BBMgr_BootRom::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (!MonahansPool::PageDataGet(*this, Pool(), m_pPageBuf, m_tableSockets, false, blk, page, mode, data,
                                   window, ErrorSite{__LINE__, kFile}))
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!data[s])
            continue;
        u8 ecc[kBootRomParityBytes];
        CalBootRomEcc(data[s], ecc);
        MonahansPool::PutBootRomParity(*this, data[s], ecc);
    }
}
