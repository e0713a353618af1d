// "L5000 Multiple Partition style": the sixteen-partition map read from "SMP Partition 1
// Start" .. "SMP Partition 16 Length", each partition's data on its own good blocks, and
// the device's last logical block kept for the L5000 controller's bad-block table: page 0
// a fixed signature page, page 1 each socket's table of two bytes a block. Both pages are
// in the controller's layout of four 519-byte chunks (512 data bytes, 7 check bytes) and
// 29 spare bytes with their 7 check bytes, under a 4-bit BCH code. The table block is the
// device's highest good block and must lie among its last four; four bad blocks in a row
// anywhere fail the socket. Only 2048-byte main areas with at least 64 spare bytes fit.
#pragma once

#include "badblock/partition/QmpSchemeBase.h"

class BBMgr_L5000_MPF_BBT : public QmpSchemeBase {
public:
    BBMgr_L5000_MPF_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                        u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                        u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_L5000_MPF_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    void MapBlocks();

protected:
    const SchemeRules& Rules() const override;
    void SelectionApplied() override;

private:
    bool AllocatePages();
    // The check bytes of the four data chunks and of the spare bytes, over the page's
    // content as it stands.
    static void MakeSpare(u8* page);
    void BuildTablePage(int s);
    // Four listed bad blocks in a row.
    bool FourInARow(int s) const;
    // Moves the socket's table block down past its bad blocks at the device's top; false
    // (the socket failed) when none of the last four is good.
    bool PlaceTableBlock(int s);
    // A data block placed on the socket's table block fails the socket.
    void CheckOverlap(int s);
    u32 PageBytes() const { return m_page_sz_words * m_dev_word_size; }

    u8* m_pbSignaturePage = nullptr;
    u8* m_pbBBTPage[MAX_SOCKET_NUM] = {};
};
