// "Pantech Bad Block Management": three fixed areas, Boot and DMSS (blocks 0-383), Data 1
// (384-1023) and Data 2 (1024 up), each filled from its first block by skipping bad blocks,
// only as far as its size; the rest of each area is left unprogrammed. Pages 0-7 of
// logical block 0 carry each socket's system block: fixed file-system parameters and one
// bad-block list per area, in 528-byte sectors with a Reed-Solomon code.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_PantechH9_Skip : public BadBlockMgr {
public:
    static constexpr u32 kSysParamBytes = 0x4000;
    static constexpr u32 kSysPages = 8;
    static constexpr u32 kSysPageBytes = 2112; // four sectors of 528 bytes
    static constexpr u32 kListMax = 507;

    static const char* const m_sBootDMSSSize;
    static const char* const m_sData1Size;
    static const char* const m_sData2Size;

    BBMgr_PantechH9_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                         u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                         u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_PantechH9_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // The socket's map entry; a block of an area's unused tail is sent nowhere, except
    // logical block 0, which must carry the system block.
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Builds every socket's parameters, map, lists and system block image.
    void BMPBufferGenerate();
    // The area of a physical block: 0 Boot and DMSS, 1 Data 1, 2 Data 2.
    u32 getLogicalPartion(u32 blk) const;

    // Page p of socket k's system block image, a device page long (the bytes after its
    // 2112 are 0xFF); null before the first build.
    const u8* SysImagePage(int socket, u32 page) const {
        return m_pSysImage[socket] ? m_pSysImage[socket] + m_full_page_sz_bytes * page : nullptr;
    }

    u32 m_dwData1Start;
    u32 m_dwData2Start;
    u32 m_dwData2End;
    u32 m_dwBootDMSSBlocks;
    u32 m_dwData1Blocks;
    u32 m_dwData2Blocks;
    u32* m_pdwBlockMap[MAX_SOCKET_NUM];
    u8* m_pSysParam[MAX_SOCKET_NUM];
    u8* m_pSysImage[MAX_SOCKET_NUM];
    u8* m_pCurSysParam;

private:
    void init_system_block(int socket);
    void fill_h9_system_parameters();
    void add_bad_block(u32 area, u32 blk);
    void MapBlocks(int socket);
    void gen_nand_system_block_image(int socket);
    // Maps `count` logical blocks from `first` onto the good blocks from `first`; answers
    // the next physical block after the last one used.
    u32 MapArea(int socket, u32 first, u32 count);
};
