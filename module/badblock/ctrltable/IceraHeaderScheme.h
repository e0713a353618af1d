// The modem boot layout with header copies: the first H blocks stay in place, each with a
// checksummed header record in page 0 pointing at the boot-code copies and the socket's
// bad-block bitmap in page 1; the boot-code copies are skipped from block H, up to five
// file-system partitions each from its own start. Every generated page carries a spare
// code per 528-byte fragment (the 16-bit fragment code or the 4-bit BCH, by variant). At
// power-up the bitmaps are read back from all header copies and, when every copy checks,
// give the bad-block map in place of the mark scan.
#pragma once

#include "badblock/BadBlockMgr.h"

class IceraHeaderScheme : public BadBlockMgr {
public:
    // What the two registrations differ in.
    struct Variant {
        const char* className; // in the debug lines
        const char* file;      // in the error reports
        bool bch4;             // the 4-bit BCH spare code and the last boot block in the header
    };

    static constexpr u32 kMaxFsPartitions = 5;

    IceraHeaderScheme(const Variant& variant, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                      u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                      u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~IceraHeaderScheme() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return int(m_dwNumHeaderCpy); }
    int BB_GetBadBlockInfo(u8* map) override;

    // Index of the first used partition holding blk, or -1.
    int FindFSPartition(u32 blk) const;
    // Over len / 4 groups d0 d1 d2 d3: the sum of d1 * 65536 + d0 * 256 + d2, folded to 16
    // bits, complemented.
    static u32 CalculateChecksumI4(const u8* data, u32 len);
    // The spare codes of a page in natural byte order, fragment by fragment.
    void WriteSpareCodes(u8* page) const;

    u32 m_dwNumHeaderCpy;
    u32 m_dwMaxBBallowedWithinHeaderArea;
    u32 m_dwBootCodeBlocks;
    u32 m_dwBootCodeCopies;
    u32 m_dwImageFSStartBlock;
    u32 m_dwFSPartStart[kMaxFsPartitions];
    u32 m_dwFSPartBlocks[kMaxFsPartitions];
    u32 m_dwFSPartMaxBB[kMaxFsPartitions];
    u32 m_dwBootAreaMaxBB;
    u8* m_BadBlockInfo_p;
    int m_iLastTablePage;
    u8* m_pHeaderPage[MAX_SOCKET_NUM];
    u8* m_pBitmapPage[MAX_SOCKET_NUM];
    u8* m_pEccPage[MAX_SOCKET_NUM];
    u32 m_dwRBAStartNo;
    u32 m_dwRBABlkAmount;
    u32 m_dwUBAStartNo;
    u32 m_dwUserBlkAmount;

private:
    void Fail(u16 line, const char* msg);
    bool Used(u32 k) const;
    u32 ProgBlocks() const;
    void ReadPartitions();
    void BuildHeader(int socket, u32 h, const u8* image, u8* out);
    void BuildBitmap(int socket, u8* out);
    // The page in bus order as the engine read it into the socket's ECC buffer, in natural
    // byte order; true when every fragment's code checks. The 4-bit code keeps the spare as
    // read in `spare` (m_spare_sz_bytes).
    bool CodesMatch(int socket, int i, u16* slots, u8* spare);
    void MergeBitmap(int socket, u16* slots);

    Variant m_variant;
};
