#include "badblock/skip/BBMgr_Skip_With_ReedSolomonECC.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <algorithm>
#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_Skip_With_ReedSolomonECC";
// The last logical block lies one beyond the reserve a socket with the most accepted bad
// blocks needs; such a socket is failed before placement, so a placement beyond the
// device is an error only for a socket still in the run.
const SkipWalkSite kSkipSite = {209, kFile, SKIP_CHECK_ACTIVE_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_With_ReedSolomonECC_Register, "Skip With ReedSolomonECC", 242, kFile,
               BBMgr_Skip_With_ReedSolomonECC::Construct)

BBMgr_Skip_With_ReedSolomonECC::BBMgr_Skip_With_ReedSolomonECC(
    u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
    FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
    u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_bSetBBTable(false) {}

BBMgr_Skip_With_ReedSolomonECC::~BBMgr_Skip_With_ReedSolomonECC() {
    ose::dbgprintf("BBMgr_MTK6516: dtor\n");
}

BadBlockMgr* BBMgr_Skip_With_ReedSolomonECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_With_ReedSolomonECC>(p);
}

void BBMgr_Skip_With_ReedSolomonECC::Initialize() {
    BadBlockMgr::Initialize();
    ose::dbgprintf("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
}

// One block beyond the reserve, but never beyond the device: with no bad block accepted
// ("BB: max allowed" 0) the reserve is empty and the block after it does not exist.
u32 BBMgr_Skip_With_ReedSolomonECC::NumBlocksProgGet() {
    return std::min(SkipWalkProgBlocks(*this) + 1, m_dev_blocks);
}

u32 BBMgr_Skip_With_ReedSolomonECC::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

// After the acceptance check: a socket it let pass that cannot place the image's last
// logical block inside the device is failed, rather than ending every socket's program
// when that block comes. A socket the check failed for too many bad blocks is not
// reported twice.
int BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
    bool overList[MAX_SOCKET_NUM];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        overList[i] = m_blk_bad_listed[i] > m_blk_bad_max;
    int result = BadBlockMgr::BadBlocksReadNotify();
    const u32 blocks = NumBlocksProgGet();
    if (ImageBlocksFromSize(*this) >= blocks) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (overList[i] || SkipWalkSocket(*this, i, blocks - 1, 0) < m_dev_blocks)
                continue;
            char msg[80];
            std::snprintf(msg, sizeof msg, "Not enough good blocks on Skt%d, need:%d blocks",
                          int(SocketNumChange(u32(i) + 1)), int(blocks));
            m_prog_api_p->EventLogPost(msg);
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) == 0)
                result = 1;
        }
    }
    m_bSetBBTable = true;
    ose::dbgprintf("m_bSetBBTable = %d\n", int(m_bSetBBTable));
    return result;
}

void BBMgr_Skip_With_ReedSolomonECC::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
}

// An odd last byte has no partner and stays.
void BBMgr_Skip_With_ReedSolomonECC::SwapBuff(u8* buf, u32 count) {
    for (u32 k = 0; k + 1 < count; k += 2) {
        const u8 t = buf[k];
        buf[k] = buf[k + 1];
        buf[k + 1] = t;
    }
}
