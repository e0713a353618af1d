// "MTK WCT/SE2/CS5 Style": up to sixteen code partitions (numbered from 0) and an optional
// file system of 256-block regions (FMD 4: each region's first good block carries its
// table page, 244 data slots, a slot table in the image sends every file-system block to
// its slot). The feature mode (bits 0-1 of "Feature set") chooses the code placement:
// mode 3 one skip run; mode 2 a skip run up to the first partition (from index 2) with
// reserved blocks, that partition and the later ones placed from the end of the previous
// reservation; mode 0 leaves the code area unmapped. Per socket the scheme generates the
// boot header, the super block (mode 2) or the list page (mode 3), the partitions' block
// tables and the region table pages, with the MediaTek spare codes.
//
// Feature mode 1 is mode 2 with partitions from index 4 placed from reservations, five good
// blocks left out before partition 3, the super block in partition 2's first block, and a
// 128-byte extended header record in two image blocks naming each socket's partition-1
// blocks; its file-system partitions (from the first with attribute bit 2) need FMD 5.
//
// FMD 5 ("FMD Version" 0x500, MtkWctFmd5.cpp): partition 0 is a skip run, the later code
// partitions take their blocks from a map table in the image, and the file system is a
// run of regions the image describes itself (header, entry table with reserve groups, a
// map block whose mapping-table pages record each socket's replacements).
//
#pragma once

#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_MTK_WCT : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kRegionBlocks = 256;
    static constexpr u32 kRegionSlots = 244;
    static constexpr u32 kFmd5 = 0x500;

    // Partition attribute bits.
    static constexpr u32 kAttrBlockTable = 0x01;
    static constexpr u32 kAttrResb = 0x02;
    static constexpr u32 kAttrFirstValue = 0x08;
    static constexpr u32 kAttrUImage = 0x10;

    // debug false: the variant writes nothing to the debug output.
    BBMgr_MTK_WCT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset, bool debug = true);
    ~BBMgr_MTK_WCT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Builds every socket's map; 1 when the host answered 0 to a socket's failure.
    int FMD4MapBlocks();

    u32 m_dwPartitionStartBlock[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionAttribute[kPartitions] = {};
    u32 m_dwPartitionMaxblocks[kPartitions] = {};
    u32 m_dwECCVersion = 0;
    u32 m_dwFMDVersion = 0;
    u32 m_Feature = 0;
    u32 m_num_code_partitions = 0;
    u32 m_num_fs_partitions = 0;
    u32 m_dwMapTableOffset = 0;
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    SocketPages m_pPageBuf;
    u8* m_pattern_data = nullptr;
    u32 m_FS_Start_L = 0;
    u32 m_FS_Start_P = 0;
    u32 m_dwFSPhysBlocks = 0;
    u16 m_region_num = 0;
    u32 m_logical_blk_num = 0;
    u32* m_BadBlksInRegion[MAX_SOCKET_NUM] = {};
    bool m_bFSArea = false;

    u32 Mode() const { return m_Feature & 3u; }

private:
    void ReadParameters();
    void ReadPartitions();
    void Allocate();
    void Select();
    // A 32-bit little-endian image value at raw offset `offset`.
    u32 ImageValue(u32 offset);
    void ReadSlots();

    bool MapCodeArea(int s, bool& result, bool& placed);
    bool PlaceFromCursor(int s, u32 p, u32& c, bool& result);
    bool Overrun(int s, u32 p, bool& result);
    bool MapFileSystem(int s, bool& result);
    bool FailSocket(int s, const char* line);
    u32 Value(int s, u32 logBlk) const;

    enum PageKind : u32 {
        PAGE_NONE,
        PAGE_HEADER,
        PAGE_SUPER,
        PAGE_SPACE,
        PAGE_LIST,
        PAGE_TABLE,
        PAGE_REGION,
        PAGE_MAPPING
    };
    u32 CodePageKind(u32 blk, u32 page, u32& k) const;
    void BootHeader(int s, u8* page) const;
    void MakeSpacePage(u8* page, int s) const;
    void MakeListPage(u8* page, int s) const;
    void BlockTablePage(int s, u8* page, u32 k, u32 p) const;
    void RegionPage(int s, u8* page, u32 r) const;
    void SetSpare(u8* page, bool tablePage, int value) const;
    void SwapBuff(u8* buf, u32 bytes) const;

    u32* m_slots = nullptr; // the FMD 4 slot table, m_logical_blk_num entries
    u32 m_dwMainBytes;
    u8 m_failedSockets = 0;

public:
    static constexpr u32 kAttrFileSystem = 0x04;
    static constexpr u32 kAttrTableInPage1 = 0x20;
    static constexpr u32 kExHeaderBytes = 128;

    // Feature mode 1: "Ex-Header Block" halves (the record's two image blocks) and the
    // record's offset in main-area bytes of its block.
    u16 m_ex_header0 = 0;
    u16 m_ex_header1 = 0;
    u32 m_ex_addr = 0;
    // Feature mode 1: each socket's record, built after every mapping.
    u8* m_pExHeader[MAX_SOCKET_NUM] = {};

    // The record's place: page p0 of its block, offset o in that page's main area; true when
    // it runs on into page p0 + 1.
    bool ExHeaderPlace(u32& p0, u32& o) const;
    // The image's record from block m_ex_header0 (its second piece from the next page when it
    // crosses the main area's end), 16-bit words swapped on x16 devices.
    void GetExtBlkData(u8* record);
    // Socket s's partition-1 blocks into record bytes 32-75.
    void MakeExHeaderPage(u8* record, int s) const;

protected:
    // What the variant changes; the defaults are this scheme's.
    virtual const char* SourceFile() const;
    virtual u16 SourceLine(u16 line) const { return line; }
    virtual bool HasBlockTable(u32 attr) const;
    // Right after the extended header parameters are read.
    virtual void ExHeaderParamsRead() {}
    // End of Initialize in feature mode 1: the records and the code-image checks.
    virtual void FinishMode1();
    // After a successful mapping in feature mode 1.
    virtual void BuildExHeaders();
    // The record folded into the boot header's chunks.
    virtual const u8* BootRecord(int s);
    // Page `page` of an extended-header block (blk) for socket s, the image page in `buf`.
    virtual void ExHeaderPage(int s, u8* buf, u32 blk, u32 page);
    // Whether page `page` of an extended-header block is built.
    virtual bool ExHeaderKind(u32 blk, u32 page) const;

    // The space and list pages: partitions first .. (records), those below bound carry
    // values, `count` the page's count; `skip` names a partition whose slot is zero (space)
    // or whose record keeps the image's bytes (list); the space page's records at 128 and
    // 136 carry partitions record[0], record[1] (kPartitions: none, 0xFF bytes).
    struct SuperLayout {
        u32 first, bound, count, skip, record[2];
    };
    virtual SuperLayout SpaceLayout() const;
    virtual SuperLayout ListLayout() const;

    void Refuse(u32 code, u16 line, const char* text);
    void Debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool m_debug = true;

private:
    void ReadExHeader();
    void CheckUImage();
    void FoldExHeader(int s, u8* page);
    // 1 when partition k's block table starts in page 1 (mode 1, attribute bit 5), else 0.
    u32 TableShift(u32 k) const;

    // FMD 5, in MtkWctFmd5.cpp.
public:
    static constexpr u32 kFmd5Groups = 8;    // the mapping table's group fields
    static constexpr u32 kFmd5Regions = 255; // the replacement record's region byte

    struct FSRemapRec {
        u8 region;
        u16 data_idx;
        u8 group;
        u16 ordinal;
        u16 next_ordinal;
    };
    struct LogicalRemapBlk {
        u32 log_blk_num;
        u32 mapping_table_size;
    };

    u32* m_dwRemapIdx[MAX_SOCKET_NUM] = {};
    FSRemapRec* m_pFSRemapRec[MAX_SOCKET_NUM] = {};
    u32 m_fsRemapCount[MAX_SOCKET_NUM] = {}; // records written at the last mapping
    LogicalRemapBlk* m_logical_remap_blk = nullptr;

    int FMD5MapBlocks();
    void MakeFSData();
    // Map-table entry e (a physical block), read over the main areas of the image.
    u32 GetBlkDataInFile(u32 e);

protected:
    // Every replacement record of socket s to 0xFF bytes.
    void FillRemapRecords(int s);
    // 178 refills a socket's records at each mapping; the V306 variant for new devices.
    virtual bool RefillRecordsOnMapping() const { return true; }

private:
    struct RegionHeader {
        u32 h, headerBlks, groups, physBlks, dataBlks, rvdStart, mapTableSize;
    };
    void ReadFmd5Parameters();
    void CheckFmd5Partitions();
    void AllocateFmd5();
    void ReleaseFmd5();
    // Reads and bounds the header of the region at image block h of a disk ending at end.
    RegionHeader ReadRegion(u32 h, u64 end);
    u32 RegionEntry(const RegionHeader& r, u32 e);
    void MapCodeFmd5(int s, bool& refused);
    // The code partition holding logical block b, or -1.
    int CodePartitionOf(u32 b) const;
    // Fails socket s for code partition p running past its blocks.
    void FailOverrun(int s, int p, bool& refused);
    // After socket s's mapping: two logical blocks on one block.
    void CheckPlacedOnce(int s, bool& refused);
    bool MapFileSystemFmd5(int s, bool& result);
    bool MapRegion(int s, const RegionHeader& r, u32 q, u32& n, bool firstDisk, bool& result);
    u32 MappingPageKind(u32 blk, u32 page, u32& r) const;
    void MakeMappingTablePage(u8* buf, int s, u32 page, u32 r) const;
    u32 m_remapCapacity = 0; // entries m_logical_remap_blk holds
    u8* m_placed = nullptr;   // scratch of a byte a block for the placement check
};
