// "WSP NAND Training": the platform's boot code keeps a reserved area at the top of the
// device, "Bad Block Table Size" replacement blocks and two table blocks. Every bad block
// of the user area below it is replaced by the next good block of the reserved area; the
// two highest good blocks carry, per socket, the next free replacement block, a bit mask
// of the replaced blocks and the list of bad blocks, over the image's last two blocks,
// which are their templates. The image covers the whole device.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MTK_WSP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Replacements, table blocks and both tables of every socket from its list; 1 when the
    // host answered 0 to a socket's failure.
    virtual int CalculateReplacementBlks();

    u32 m_dwRBAStartNo = 0;
    u32 m_dwRBABlkAmount = 0;
    u32 m_dwUBAStartNo = 0;
    u32 m_usBitMaskSize = 0;
    u32 m_usBBTSize = 0;
    u32 m_dwPageBytes = 0;
    u32 m_dwNextReplBlk[MAX_SOCKET_NUM] = {};
    u32 m_dwUserBlkAmount = 0;
    u8* m_pBBTable[MAX_SOCKET_NUM] = {};
    u8* m_pBitMaskTable[MAX_SOCKET_NUM] = {};
    SocketPages m_pPageBuf;
    u32 m_dwTableBlk[MAX_SOCKET_NUM][2] = {};

private:
    // Fails socket i with its event-log line; false when the host answered 0.
    bool FailSocket(int i, const char* format, u32 count);
    void CheckSettings();
    void Allocate();
    void CheckImageReach();
    // Socket i's table-block page over the image page src; false for a page that is the
    // image's own.
    bool BuildTablePage(int i, u32 blk, u32 page, const u8* src);
    void Refuse(u32 code, u16 line, const char* text);

    // Sockets the framework's limit check failed at this power-up.
    u8 m_overLimit = 0;
};
