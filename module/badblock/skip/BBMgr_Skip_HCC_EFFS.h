// "Skip HCC EFFS": "Skip Bad Blocks" whose logical block 0 carries, in its last page, each
// socket's list of bad blocks in the form the EFFS file system reads: signatures in the
// main and spare areas, the list, a CRC of the list and a check code of the main area.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    BBMgr_Skip_HCC_EFFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                        u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                        u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_HCC_EFFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    u32 m_dwPageBytes; // main + spare bytes of one page
    SocketPages m_pBBPage;

private:
    void BuildListPage(int socket);
};
