// "BBM Mixed MM2012": the image goes block for block onto the device, except in typed
// partitions given by the "MM2012 Partition n ..." parameters: a three-block RAW
// persistence window that moves past bad blocks, RSC areas of 25 blocks and ARM DSP areas
// of 80 blocks in which bad blocks are skipped, and bootloader blocks 1-3 whose page 0
// carries a generated boot header (the block's image pages follow it one page later).
// Each socket gets a table page, the last page of block 0 and page 0 of the RAW start
// block, that tells a loader where that socket holds the RAW window and the RSC and ARM
// DSP partitions. The last "MON: Number of Reserved blocks" blocks are never programmed.
// Only 2048 + 64-byte pages are served.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Mixed_MM2012 : public BadBlockMgr {
public:
    static constexpr u32 kAttributes = 256;
    static constexpr u32 kHeaderWords = 128;
    static constexpr u32 kBootPages = 3;   // bootloaders 0-2, on blocks 1-3
    static constexpr u32 kArmDspMax = 2;   // instances the table page has room for
    static constexpr u32 kCompanions = 50; // companion records, whatever the table holds
    static constexpr u32 kRawBlocks = 3;
    static constexpr u32 kNoBlock = 0xFFFFFFFF;

    // The partition kinds, by the attribute's high byte.
    enum KIND_E : u32 {
        KIND_BOOT = 0,      // 0x20-0x2F
        KIND_RAW = 1,       // 0x30
        KIND_RSC = 2,       // 0x40-0x6F
        KIND_COMPANION = 3, // 0x70-0x9F, one per RSC partition
        KIND_ARMDSP = 4,    // 0xA0-0xAF
        KIND_SUB = 5,       // 0xB0-0xBF, one per ARM DSP instance
        KIND_COUNT = 6,
    };

    // One typed partition as its parameters give it; every field 0xFFFFFFFF until read.
    struct Partition {
        u32 number; // n of "MM2012 Partition n ..."
        u32 attribute;
        u32 startBlk;
        u32 startPage;
        u32 sizeByte;
        u32 pages; // SizeByte in main areas, rounded up
        u32 end;   // StartBlk + Pages in blocks, rounded up
        u32 extra; // RSC: the attribute's low 24 bits; ARM DSP instance: its checksum
    };

    BBMgr_Mixed_MM2012(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Mixed_MM2012() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return 1; }

    // Which kind and index an attribute names; false for a high byte no kind has.
    static bool AttributeKind(u32 attribute, KIND_E& kind, u32& index);

    u32 Count(KIND_E kind) const { return m_dwCount[kind]; }
    const Partition* Record(KIND_E kind, u32 index) const {
        return m_pPart[kind] && index < Records(kind) ? &m_pPart[kind][index] : nullptr;
    }
    const u8* BootPage(u32 i) const { return i < kBootPages ? m_pBootPage[i] : nullptr; }
    const u8* TablePage(int socket) const { return m_tablePages.Page(socket); }

    u32 m_dwReservedBlks;
    u32* m_pdwAttribute; // kernel heap
    Partition* m_pPart[KIND_COUNT];
    u32 m_dwCount[KIND_COUNT]; // partitions of each kind before the table's end
    u32 m_dwRawStartBlk;       // kNoBlock without a RAW partition
    u32 m_startRaw[MAX_SOCKET_NUM];
    u32 m_endRaw[MAX_SOCKET_NUM];
    u32* m_dwBlockMap[MAX_SOCKET_NUM];
    u32 m_dwBootHeaderVersion;
    u32 m_dwStartBootAddr;
    u32* m_pBootHeader[kBootPages];
    u8* m_pBootPage[kBootPages];
    SocketPages m_tablePages;
    u32 m_dwRSCAreaBlks;
    u32 m_dwArmDspAreaBlks;

private:
    u32 Records(KIND_E kind) const { return kind == KIND_COMPANION ? kCompanions : m_dwCount[kind]; }
    void NotEnoughMemory(u16 line);
    void ReleasePartitions();
    void ReadAttributes();
    void TakePartitions();
    void ReadPartitions();
    void RefuseAttribute(u16 line, u32 number, u32 attribute);
    void ReadPartition(u32 number, u32 attribute, KIND_E kind, u32 index);
    void ReadReservedBlocks();
    void CheckTable();
    void ReadBootParameters();
    void TakeMapsAndBootPages();
    void MapBlocks();
    void MapRawWindow(int socket);
    // Logical blocks first .. first + blocks - 1 on the good blocks from first; a block
    // whose skip lands past the area is not placed.
    void MapArea(int socket, u32 first, u32 blocks);
    void BuildBootPages();
    void FillTablePage(int socket);

    bool m_bTableKept[MAX_SOCKET_NUM]; // set to 0xFF by the bootloader check: not filled
};
