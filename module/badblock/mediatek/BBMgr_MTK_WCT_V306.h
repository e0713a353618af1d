// "MTK WCT/SE2/CS5 Style V306": the WCT/SE2/CS5 layout for images whose last code partition
// may be a B-Image (attribute bit 7) with a U-Image (bit 4) before it. In feature mode 1 the
// super block gives both their own records in place of slots, attribute bit 6 also asks for
// a block table, and the extended header record is rebuilt wherever it is written: in the
// boot header from the first block's record, in each of the two blocks from that block's own
// bytes. Writes nothing to the debug output.
#pragma once

#include "badblock/mediatek/BBMgr_MTK_WCT.h"

class BBMgr_MTK_WCT_V306 : public BBMgr_MTK_WCT {
public:
    static constexpr u32 kAttrTableMode1 = 0x40;
    static constexpr u32 kAttrBImage = 0x80;

    BBMgr_MTK_WCT_V306(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MTK_WCT_V306() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // New devices: under FMD 5 with a file system, every socket's replacement records
    // refilled (the mapping leaves them as they are).
    void NewDevicesNotify() override;
    // The U-Image index is found again for every set of parameters.
    void Initialize() override;

    // The U-Image partition before a B-Image, -1 when there is none.
    int m_dwUImageIdx = -1;
    // One record buffer for every socket and use, 0xFF-filled when allocated.
    u8* m_pExRecord = nullptr;

protected:
    const char* SourceFile() const override;
    u16 SourceLine(u16 line) const override;
    bool HasBlockTable(u32 attr) const override;
    void ExHeaderParamsRead() override;
    void FinishMode1() override;
    void BuildExHeaders() override {}
    const u8* BootRecord(int s) override;
    void ExHeaderPage(int s, u8* buf, u32 blk, u32 page) override;
    bool ExHeaderKind(u32 blk, u32 page) const override;
    SuperLayout SpaceLayout() const override;
    SuperLayout ListLayout() const override;
    bool RefillRecordsOnMapping() const override { return false; }

private:
    // The U-Image's index when it counts for the super block (above 0, below bound), else -1.
    int UImageBelow(u32 bound) const;
    bool BImageLast() const;
};
