// "MTK WCT/SE2/CS5 Style V310": an IM file whose own tables say where everything goes. The
// header names a boot image table, an image table (code images, then file-system images
// from the first one flagged 0x04) and the control information's order of usable physical
// blocks. Per socket: the dummy re-mark block on the last good block (logical block 0),
// boot image 0 in physical order, every later image along that block order, the CBR image
// with its own replacement area, file-system regions placed through their entry lists.
// Every page goes out in the controller's sector format; the pages that describe a
// socket's placement are generated for it and get fresh 4-bit BCH sector parity. At
// power-up the indicator in page 0 of the top blocks tells a fresh device from one this
// scheme programmed before.
#pragma once

#include "badblock/partition/BBMgr_Qualcomm.h"

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    struct tImHeader {
        u16 pageSize;  // main bytes per page
        u16 blockSize; // main KiB per block
        u8 ioWidth;
        u32 FeatureSet; // 24 bits
        u16 FDMVer;
        u16 ECCVer;
        u32 IMEXVer;
        u32 bootTableOffset;
        u32 imageTableOffset;
        u32 ctrlInfoOffset;
        u16 bootImageCount;
        u16 imageCount;
    };
    struct tImage {
        u32 start;
        u32 blocks;
        u32 flags;
        u32 limit; // 0 = no block budget
    };
    struct tRemapRange {
        u32 firstPage;
        u32 endPage;
        u32 lastUsedPage;
    };
    // The words of a region header that are read, and where the region lies.
    struct tFsRegion {
        u32 leadBlocks;
        u32 groupCount;
        u32 entryCount;
        u32 tableBlocks;
        u32 firstCursor;
        u32 dataBytes;
        u32 headerBlock; // logical block of the header
        u32 dataBlocks;  // ceil(dataBytes / block data bytes)
    };
    struct tCtrlInfo {
        u32 size;
        u32* phyBlkIdx;
    };

    static constexpr u32 kImageFlagMapTable = 0x01;
    static constexpr u32 kImageFlagFirstFs = 0x04;
    static constexpr u32 kImageFlagUImage = 0x10;
    static constexpr u32 kImageFlagTableAtPage1 = 0x20;
    static constexpr u32 kImageFlagRotate = 0x40;
    static constexpr u32 kImageFlagBImage = 0x80;

    BBMgr_MTK_WCT_V310(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MTK_WCT_V310() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkQueryPage(int check, int blk, int& page, u16* values, u16* masks) override;
    u16 BB_MarkAnalyzePageResult(int check, int blk, u16* results) override;
    int BB_MarkGetNumPages(int) override { return 2; }
    int BB_GetBadBlockInfo(u8* map) override;

    // Image bytes from `offset` into dst: main areas only (the offset counting raw pages),
    // or raw; byte pairs exchanged on 16-bit devices when swap16 is set. The caller reads
    // multi-byte fields little-endian from the result.
    void GetImageData(u32 offset, u8* dst, u32 size, bool mainOnly, bool swap16);

    u8* m_biCheckMap[2] = {};
    char* m_remarkPattern = nullptr;
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    u32* m_blockIdxMap[MAX_SOCKET_NUM] = {};
    u8* m_badMap[MAX_SOCKET_NUM] = {};
    u8* m_pageBuf[MAX_SOCKET_NUM] = {};
    u8* m_workPage = nullptr;
    tImHeader m_imHeader = {};
    tImage* m_bootImage = nullptr;
    tImage* mImage = nullptr;
    tImage* m_fsImage = nullptr;
    u32 m_codeImageCnt = 0;
    s32 m_dwUImageIdx = -1;
    u32 m_fsImageCnt = 0;
    tCtrlInfo m_ctrlInfo = {0, nullptr};
    tRemapRange* m_bootRange[MAX_SOCKET_NUM] = {};
    tRemapRange* m_codeRange[MAX_SOCKET_NUM] = {};
    u32 m_bootRegionStart[MAX_SOCKET_NUM] = {};
    u32 m_bootRegionEnd[MAX_SOCKET_NUM] = {};
    u32 m_cbrPrevBlk[MAX_SOCKET_NUM] = {};
    u32 m_codeAreaStart[MAX_SOCKET_NUM] = {};
    u32 m_cbrLastBlk[MAX_SOCKET_NUM] = {};
    u32 m_normalCBRBlockCount = 0;
    tFsRegion** m_fsRegionHdr = nullptr;
    u32*** m_fsRegionEntries = nullptr;
    u8*** m_fsRegionData[MAX_SOCKET_NUM] = {};
    u32* m_fsRegionCnt = nullptr;
    u32* m_fsDataBytes[MAX_SOCKET_NUM] = {};
    // {0xFFFF, re-mark value}: per instance, so a job's "MTK: Rmark pattern BI" ends with it.
    u16 GOOD_BI[2] = {0xFFFF, 0x1234};
    static const u32 BI_OFFSET[2];
    static const char REMARK_PATTERN[15];

private:
    void Refuse(u16 line, const char* text) const;
    void* Take(u32 bytes, u16 line);
    void ReleaseAll();
    void ReadHeader();
    void ReadImageTable(u32 offset, u32 count, tImage*& table);
    void ReadCtrlInfo();
    void InitCodeData(u32 count);
    void InitFSData(u32 count);
    // Walks file-system image f's region chain; stores the headers when `store` is set.
    u32 WalkRegions(u32 f, bool store);
    void CheckRanges();
    void ReadRemarkParameters();
    void DisableBlocks(u32 first, u32 end);
    void EnableBlocks(u32 first, u32 end);

    // The map builders: nonzero for success, else the host's answer to the failure.
    int FailSocket(int s, bool notEnough);
    int MakeLastGoodBlockTable(int s);
    int BadBlockOverNum(int s, const tImage& image, bool& failed);
    int MakeBootRemapTable(int s);
    int MakeCodeRemapTable(int s);
    int MakeFSRemapTable(int s);
    // Refuses a socket's map that puts two logical blocks on one block.
    void CheckBlocksPlacedOnce(int s);
    bool Bad(int s, u32 phys) const { return phys >= m_dev_blocks || m_badMap[s][phys] != 0; }

    // The generated page of socket s into m_workPage; false when the socket's page is the
    // image's.
    bool BuildPage(int s, u32 blk, u32 page, const u8* image);
    u32 Sectors() const;
    void ConvertFormat(const u8* page, u8* out) const;
    void Put32(u8* page, u32 offset, u32 v) const;
    u32 Get32(const u8* page, u32 offset) const;
    void Put16(u8* data, u32 offset, u16 v) const;
    void MakeSpacePage(int s, u8* page) const;
    void MakeListPage(int s, u8* page) const;
    void SectorCode(u8* buf) const;
    void DummyPage(u32 page, u8* buf) const;

    u32 m_blockDataBytes; // main bytes of one block
    bool m_rangeHasBlock0 = false;
};
