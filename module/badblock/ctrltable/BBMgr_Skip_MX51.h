// "Skip_MX51": 4096 + 224-byte pages for a boot ROM that reads a boot control block near
// the end of the device and a bad-block table page in a block the control block names.
// The image skips bad blocks from the bottom; the top four logical blocks go to each
// socket's four highest good blocks. Per socket the control block's own block numbers and
// bad-block count are patched and the table page ("BADT") gets the socket's bad blocks,
// each re-protected with the controller's 14-byte BCH code.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Skip_MX51 : public BBMgr_Skip {
public:
    static constexpr u32 kEntries = 16;
    static constexpr u32 kControlPages = 4;

    struct BootEntry {
        u32 value; // 255: not used
        u32 block;
    };

    BBMgr_Skip_MX51(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_MX51() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_specialMark; }

    // Raw page offset of data offset d among the first 1024 data bytes: sector 0's 512
    // data bytes, then sector 1's after sector 0's 26 further bytes.
    static u32 RawOffset(u32 d) { return d < 512 ? d : d + 26; }
    // The control block's bytes: the image's, then one copy per socket index.
    u8* ControlBlock(int copy) const { return m_workSpace + ControlBytes() * u32(copy + 1); }
    u32 ControlBytes() const { return kControlPages * m_pageBytes; }

    u32 m_mainBytes, m_spareBytes, m_pageBytes, m_blockBytes;
    u16* m_specialMark;
    u32* m_dwBlockMap[MAX_SOCKET_NUM];
    BootEntry m_bootEntry[kEntries];
    u8* m_workSpace;
    u32 m_badtBlk;
    SocketPages m_tablePage;

private:
    void PatchControlBlock(int socket);
    int CheckSocket(int socket);
};
