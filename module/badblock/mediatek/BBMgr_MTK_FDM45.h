// "MTK NAND FDM 4.5": the file-transfer layout for the FDM 4.5 flash driver. Each
// partition also names the physical blocks reserved for it ("Max blocks"), its mark in the
// partition list may be ENFB (with a block table) or RESB, and "Version" 2 protects the
// generated pages with the Ver2 spare codes. With bit 0 of "Feature set" clear (the FOTA
// style) partitions from the first one with a reservation on are placed from the end of
// the previous partition's reservation, and partition 2's first block carries a super-block
// header, a partition table and a partition list in its pages 0-2.
#pragma once

#include "badblock/mediatek/BBMgr_MTK.h"

class BBMgr_MTK_FDM45 : public BBMgr_MTK {
public:
    BBMgr_MTK_FDM45(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // 1: ENFB and a block table in the partition's first block; 2: RESB; other values no
    // mark. Shares the storage the file-transfer layout reads its marks from.
    u32 (&m_dwPartitionMRFlag)[kPartitions] = m_dwPartitionMFlag;
    u32 m_dwPartitionMaxBlocks[kPartitions] = {};
    u32 m_dwVersion = 0;
    u32 m_dwFeature = 0;

    bool Fota() const { return !(m_dwFeature & 1u); }

protected:
    void ReadPartitions() override;
    void CheckLayout() override;
    void DeselectCodeGaps() override;
    bool MapCodeArea(int s) override;
    u32 CodePageKind(u32 blk, u32 page, u32& k) const override;
    void OwnPage(int s, u8* page, u32 kind, u32 blk, u32 pageNum) const override;
    void ListPage(int s, u8* page) const override;
    void SetSpare(u8* page, bool tablePage, int value) const override;

private:
    enum : u32 { PAGE_SUPER = PAGE_OWN, PAGE_FOTA_TABLE, PAGE_FOTA_LIST };

    // The FOTA code area: partitions t .. e - 1 placed from the reservations (t == e: one
    // skip run).
    void FotaRange(u32& t, u32& e) const;
    // Partition k's blocks from cursor c on; false when the socket's placement stops.
    bool PlaceReserved(int s, u32 k, u32& c, bool& result);
    bool Overrun(int s, u32 k, bool& result);
    // The list fields for partitions first .. first + 9 from byte 8, the count at 88-91.
    void ListFields(int s, u8* page, u32 first) const;
    void FotaTable(int s, u8* page) const;
};
