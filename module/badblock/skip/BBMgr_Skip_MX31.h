// "Skip_MX31": a full-device image whose programmed range skips bad blocks from the bottom
// and whose last four blocks hold a boot-table area that goes, per socket, into the four
// topmost good blocks. The area is read from the image once; each socket gets a copy whose
// block numbers are its own physical blocks, with the Hamming code of its first pages
// recomputed. The blocks between the range and the top four are the reserve, never
// programmed.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Skip_MX31 : public BBMgr_Skip {
public:
    BBMgr_Skip_MX31(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_MX31() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;

    struct BootEntry {
        u32 type; // 255: an empty entry
        u32 block;
    };

    // Bytes of the boot-table area and of each socket's copy: eight whole pages.
    u32 AreaBytes() const { return 8 * m_dwPageBytes; }

    u32 m_dwMainBytes;
    u32 m_dwSpareBytes;
    u32 m_dwPageBytes;
    u32 m_dwBlockBytes;
    u32* m_pdwBlockMap[MAX_SOCKET_NUM];
    u32 m_dwPhysTmp[MAX_SOCKET_NUM];
    BootEntry m_BootEntry[16];
    u8* m_pWorkspace; // the area as read, then one copy per socket

private:
    u8* Copy(int socket) const { return m_pWorkspace + AreaBytes() * u32(socket + 1); }
    void PatchCopy(int socket);
};
