#include "badblock/skip/BBMgr_None_IgnoreBB.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkOffsetParam.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_None_IgnoreBB";
const ErrorSite kMapSite = {142, kFile};
// The factory mark inside the main area, as "None" reads it.
constexpr u32 kMainAreaMarkOffset = 48;

} // namespace

BB_SCHEME_FILE(BBMgr_None_IgnoreBB_Register, "None_IgnoreBB", 273, kFile, BBMgr_None_IgnoreBB::Construct)

BBMgr_None_IgnoreBB::BBMgr_None_IgnoreBB(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                         u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                         u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwBlockMap{} {
    MarkOffsetParamApply(*this, kMainAreaMarkOffset, ErrorSite{108, kFile});
}

BBMgr_None_IgnoreBB::~BBMgr_None_IgnoreBB() {
    ose::dbgprintf("BBMgr_None: dtor\n");
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
}

BadBlockMgr* BBMgr_None_IgnoreBB::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_None_IgnoreBB>(p);
}

// Until a power-up reports bad blocks every block is in place on every socket.
void BBMgr_None_IgnoreBB::Initialize() {
    BadBlockMgr::Initialize();
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, kMapSite);
    for (u32* map : m_dwBlockMap)
        for (u32 b = 0; b < m_dev_blocks; ++b)
            map[b] = b;
}

// A block beyond the device (the read count is the image's) is unmapped: the engine
// leaves every socket out of it.
void BBMgr_None_IgnoreBB::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

u32 BBMgr_None_IgnoreBB::NumBlocksProgGet() {
    return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
}

u32 BBMgr_None_IgnoreBB::NumBlocksReadGet() {
    return m_img_blocks;
}

void BBMgr_None_IgnoreBB::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk == 0 || blk >= m_dev_blocks)
        return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_dwBlockMap[i] || m_dwBlockMap[i][blk] != 0)
            continue;
        mode = DATA_MODE_PER_DUT;
        data[i] = nullptr;
        if (page == 0)
            ose::dbgprintf("   Drop Block %d, Skt %d\n", int(blk), int(SocketNumChange(u32(i) + 1)));
    }
}

// The engine's byte map holds every block found bad (bit i: bad on socket index i), not
// only as many as the lists keep.
int BBMgr_None_IgnoreBB::ReportBackBadBlock(u8* blockMap) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!m_dwBlockMap[i])
            continue;
        for (u32 b = 0; b < m_dev_blocks; ++b)
            m_dwBlockMap[i][b] = blockMap && (blockMap[b] & (1u << i)) ? 0 : b;
    }
    return 0;
}

// Bad blocks are left out, never a reason to fail a socket.
int BBMgr_None_IgnoreBB::BadBlocksReadNotify() {
    return 0;
}
