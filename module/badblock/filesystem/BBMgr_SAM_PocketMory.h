// "Samsung PocketMory Filesystem": the device is cut into 1, 2 or 4 banks, each repeating
// one layout of seven host-parameter partitions. Per bank, 2 holds the TOC on its first
// good block, 3 pairs of good blocks, 4 and 7 pairs whose bad members are replaced by the
// blocks of 6 (the VFS reserve), 5 the four slots of the VFL context. Each socket and bank
// gets a VFL context record (the bad blocks, the reserve usage, the chosen slot) in page 0
// of the chosen slot block, and the four slot-status bytes in page 126 of the bank's first
// block (the system block); both pages carry the PocketMory spare code.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    static constexpr u32 kPartitions = 7;
    static constexpr u32 kMaxBanks = 4;
    static constexpr u32 kCxtBytes = 2012; // the VFL context record

    BBMgr_SAMSUNG_Pocketmory(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset);
    ~BBMgr_SAMSUNG_Pocketmory() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // 0 when blk is listed bad on the socket, else 1.
    u32 CheckInitialBad(u32 blk, u32 socket) const;
    // Every socket's and bank's context record; the mask of the sockets whose record list
    // overflowed.
    u8 MakeVFLCxtLs();
    // The records, then every socket's map; 1 when the host answered 0 to a failure.
    int MapBlocks();
    // The spare bytes of a scheme page over its main area: type 0 the slot-status page,
    // type 1 the context page.
    void MakeSpareData(const u8* page, u8* spare, u8 type) const;

    u32 m_dwPad[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    SocketPages m_pPageBuf;     // kernel heap, main plus spare bytes
    u8* m_pBlankPage = nullptr; // kernel heap
    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionOption[kPartitions] = {};
    u8* m_pVFLCxt[MAX_SOCKET_NUM][kMaxBanks] = {}; // host memory, stored little-endian
    u32 m_dwBankStartBlk[kMaxBanks] = {};
    u32 m_dwBankLogStart[kMaxBanks] = {};
    u32 m_dwTotBankNum = 1;

private:
    u32 BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }
    bool BankBad(int s, u32 b, u32 x) const { return CheckInitialBad(m_dwBankStartBlk[b] + x, u32(s)) == 0; }
    void ReadLayout();
    void CheckLayout();
    void SelectLayout();
    void Allocate();
    void MakeRecord(int s, u32 b, bool& overflow);
    // Posts `format` with the socket's host number and fails it; 1 when the host answered 0.
    int FailSocket(int s, const char* format);
    void MapToc(int s, u32 b);
    int MapPairs(int s);
    bool MapReserved(int s, u32 p);
    void MapContext(int s, u32 b);

    u32 m_dwPartitionSize[kPartitions] = {}; // End - Start + 1, for the layout checks
    u32 m_dwPlanes = 1;
};
