// "File System style": a reserve of m_blk_bad_max blocks at the device's top; every image
// block on its own number, each listed bad block (the reserve's own included) replaced by
// the lowest good reserve block left. Each socket's (bad, replacement) pairs follow the
// image's first 8 bytes in page 0 of block 0.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgrFS : public BadBlockMgr {
public:
    BBMgrFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
            FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
            u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // The replacements and map pages of every socket; 1 when the host answered 0 to a
    // failure report.
    int BMPBufferGenerate();

    u32 m_usRBAStartNo;
    u32 m_usRBABlkAmount;
    u32 m_dwPageBytes;
    u8* m_pMapPage[MAX_SOCKET_NUM];
    u8* m_pPage0Buf[MAX_SOCKET_NUM];

private:
    // The socket's replacements by the skip count; false when one falls past the device.
    bool ChooseReplacements(int socket);
    void WriteMap(int socket);
    // Fails socket index s with the host; false when the host answered 0.
    bool FailSocket(int s, u16 value);
};
