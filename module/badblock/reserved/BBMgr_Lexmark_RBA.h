// "Lexmark RBA style": a reserve of replacement blocks at the device's top, kept out of the
// image, and block 0 of every socket carrying what the target's boot code reads: page 0 the
// device's identity and geometry, the table page (page 30 of 512-byte pages, 63 of
// 2048-byte ones) the socket's (bad block, replacement) pairs, each under a 16-byte code
// (a Hamming word and a CRC byte over 512 bytes). Image blocks reach their data through the
// pairs, a replacement that is itself bad through its own. With "bad block detection" on
// the bad blocks come from the table page read back instead of the marks, so a device
// programmed before keeps its list; a table page whose code bytes are erased holds none.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    BBMgrLexmarkRBA(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrLexmarkRBA() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int index, u16** data) override;
    int BB_TableGetNumPages() override { return 1; }
    int BB_GetBadBlockInfo(u8* map) override;
    int ErrorBitsAllowedPerSector(int blk) override;
    int TotallyErrorBitsAllowedInBlock(int) override { return int(m_dwMaxErrorBits); }

    // The chained look-up: while the block is listed on the socket, its replacement.
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);

    // Where the table page lies and where its entries start in the main area.
    u32 TablePage() const { return m_mainarea_sz_bytes == 512 ? 30 : 63; }
    u32 EntryOffset() const { return m_mainarea_sz_bytes == 512 ? 0 : 1024; }
    // The most pairs a socket's table takes: the reserve, but no more than the read-back
    // looks at.
    u32 TableLimit() const;

    // A word in the job's swap mode; the bad-block half of a table entry read back in it.
    void StoreWord(u8* p, u32 word) const;
    u32 EntryBadBlock(const u8* entry) const;
    // The 16 code bytes of a page's 512 bytes from `at`, into `code`.
    static void SectorCode(const u8* at, u8* code);

    static constexpr u32 kHeaderEnd = 176;  // the table page's entries start here
    static constexpr u32 kReadEntries = 64; // entries the read-back looks at
    static constexpr u32 kCodeBytes = 16;

    u32 m_dwManufactoryID = 0;
    u32 m_dwDeviceID = 0;
    u32 m_dwReservedBlocks;
    u32 m_dwNextReservedBlock;
    u32 m_dwSwapMode = 2;
    u32 m_dwMaxErrorBits = 0xFFFFFFFF;
    u32 m_dwNoErrorStart = 0;
    u32 m_dwNoErrorBlocks = 0;
    u32 m_dwTableOffset = 0;
    u8* m_pTablePage[MAX_SOCKET_NUM] = {};
    u32* m_pReplacement[MAX_SOCKET_NUM] = {};
    u8* m_pPageBuffer[MAX_SOCKET_NUM] = {};
    int m_nReadBack[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
    u8* m_BadBlockInfo_p = nullptr;

private:
    // Per socket: its table built (false: no pairs, translated in place); its table page
    // read back with an erased code (a fresh device).
    bool m_bTable[MAX_SOCKET_NUM] = {};
    bool m_bFresh[MAX_SOCKET_NUM] = {};

    u8* Take(u32 bytes, u16 line, const char* refusal);
    bool BuildSocket(int s, bool& failedAnswer);
    void FailSocket(int s, const char* line, bool& failedAnswer);
};
