// "MTK File Trans format": a code area of up to sixteen partitions placed as one skip run
// from block 0, and a file-system area of 256-block regions, each with a table block on
// its first good block and 244 data slots; the image appends a table of 32-bit slot
// numbers that sends each file-system block into its region. Per socket the scheme
// generates the pages the platform reads its layout from: the boot header (block 0 page
// 0), the partition list page, the partitions' block-table pages and each region's table
// page, all with the Ver1 spare codes. Every other page is the image's, spare included.
#pragma once

#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_MTK : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    // Blocks of a file-system region, and the data slots it offers.
    static constexpr u32 kRegionBlocks = 256;
    static constexpr u32 kRegionSlots = 244;

    BBMgr_MTK(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
              FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
              u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MTK() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Builds every socket's map; 1 when the host answered 0 to a socket's failure.
    int MapBlocks();

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionCodeFlag[kPartitions] = {};
    u32 m_dwPartitionMFlag[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    SocketPages m_pPageBuf;
    u32 m_Codepart_num = 0;
    u32 m_FS_Start = 0;
    u32 m_region_num = 0;
    u32 m_logical_blk_num = 0;
    u32* m_BadBlksInRegion[MAX_SOCKET_NUM] = {};
    bool m_bFSArea = false;

protected:
    // For schemes built on this one's layout: name goes into the ctor/dtor lines, file into
    // the error reports; debugLines false keeps the placement's debug lines out.
    BBMgr_MTK(const char* name, const char* file, bool debugLines, u32 devBlocks, u32 imgBlocks,
              u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
              u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
              u32 bbMarkOffset);

    // The generated pages of the code area and the file system.
    enum PageKind : u32 { PAGE_NONE, PAGE_HEADER, PAGE_LIST, PAGE_TABLE, PAGE_REGION, PAGE_OWN };

    // Reads the partition parameters and sets the file-system members.
    virtual void ReadPartitions();
    // The file-system members from the first partition with CodeFlag 0, its block count
    // from logicalBlocks.
    void SetFileSystem(const u32* logicalBlocks);
    virtual void CheckLayout();
    // Called by the selection before its commit, with a file-system area.
    virtual void DeselectCodeGaps() {}
    // Places socket s's code area; false when the host answered 0 to a socket failure.
    virtual bool MapCodeArea(int s);
    // What page of block blk below m_FS_Start is generated; k = the block-table partition.
    virtual u32 CodePageKind(u32 blk, u32 page, u32& k) const;
    // The block-table page kind for page of block blk, or PAGE_NONE.
    u32 BlockTableKind(u32 blk, u32 page, u32& k) const;
    // Builds a page of kind PAGE_OWN or above.
    virtual void OwnPage(int s, u8* page, u32 kind, u32 blk, u32 pageNum) const;
    virtual void ListPage(int s, u8* page) const;
    // The spare codes of a generated page.
    virtual void SetSpare(u8* page, bool tablePage, int value) const;
    // Code block b of socket s placed onto p: mapped below m_FS_Start; a programmed block
    // at or past it fails the socket. result is false when the host answered 0; the
    // return value is false when the socket's placement stops.
    bool PlaceCodeBlock(int s, u32 b, u32 p, bool& result);
    // Fails socket s with an event-log line; false when the host answered 0.
    bool FailSocket(int s, const char* line);
    u32 Phys(int s, u32 logBlk) const;
    void Refuse(u32 code, u16 line, const char* text);
    bool Failed(int s) const { return (m_failedSockets >> s) & 1u; }

    const char* m_file;
    const char* m_name;
    bool m_debugLines;
    u32 m_dwMainBytes;
    u32 m_dwSpareBytes;

private:
    void Allocate();
    void Select();
    // The slot table from the image, in host memory the caller frees; null when L is 0.
    u32* ReadSlots();
    bool MapFileSystem(int s, const u32* slots);
    // The generated pages, built into socket s's page over the image page.
    void BootHeader(int s, u8* page) const;
    void BlockTablePage(int s, u8* page, u32 k, u32 p) const;
    void RegionPage(int s, u8* page, u32 r) const;
    // The code partition whose first block is blk and which carries a block table, or
    // kPartitions.
    u32 BlockTablePartition(u32 blk) const;
    void Debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // Sockets failed by this power-up's checks: the map still gets built, but a fault
    // found on the way is not reported a second time.
    u8 m_failedSockets = 0;
};
