// The SG controller's bad-block table, shared by the SG schemes: two copies, BBT0 on the
// highest and BBT1 on the second-highest good block of every socket (logical blocks
// m_dev_blocks - 1 and - 2), each a header page ("BBT", copy, length, bad-block count)
// and a page of two-bit block states (11 good, 00 bad). Each socket's four pages are
// built in the host's work space after every scan. What differs between the schemes is
// data (SgTableLayout): the zeroed header bytes, the length field, the page code and how
// many pages of a table block carry the copy; where the image goes is the scheme's.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/shared/ErrorSite.h"

enum SG_TABLE_CODE_E : u32 {
    SG_CODE_ECC_WORDS = 0, // the 16-bit words of each 256-byte chunk in spare bytes 0-15 ("Hardware ECC" 0)
    SG_CODE_BCH18 = 1,     // every page laid out with its 1 KiB BCH parities
};

struct SgTableLayout {
    u32 zeroHeaderBytes;   // header bytes cleared before the fields are written
    bool lengthFromBlocks; // length field m_dev_blocks * 2 / 8 (else 512)
    SG_TABLE_CODE_E code;
    u32 copyPages; // pages 0 .. copyPages - 1 of a table block carry the copy (header, table, ...)
    bool x8Only;   // the page code covers one byte a bus word: 16-bit devices refused
    u32 maxBlocks; // the table must fit the first 1024-byte half; 0 = no limit
};

class SgTableScheme : public BBMgr_Skip {
public:
    SgTableScheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset, const SgTableLayout& layout,
                  const char* file);
    ~SgTableScheme() override;

    void NewDevicesNotify() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    // Work-space page k (0 BBT0 header, 1 BBT0 table, 2 BBT1 header, 3 BBT1 table) of
    // socket s; null before the work space is taken.
    u8* WorkPage(int s, u32 k) const {
        return m_pWorkSpace ? m_pWorkSpace + (4 * u32(s) + k) * m_dwPageBytes : nullptr;
    }

    static constexpr u32 kWorkPages = 16;

    u32 m_dwMainBytes;
    u32 m_dwSpareBytes;
    u32 m_dwPageBytes;
    u32 m_dwBlockBytes;
    char m_szMsg[100];
    u32* m_dwBlockMap[MAX_SOCKET_NUM];
    u32 m_dwTempBlock[MAX_SOCKET_NUM];
    u8* m_pWorkSpace;
    u32 m_dwHardwareECC; // 0: the scheme writes the ECC words (SG_CODE_ECC_WORDS only)

protected:
    // Maps of m_dev_blocks entries for every socket that has none; a refusal is 553
    // "Malloc is not successful." or, given, missingText with code 545.
    void TakeMaps(u16 line, const char* missingText = nullptr);
    // The two table blocks put into the program selection (no commit).
    void SelectTableBlocks();
    // The work space; below the 16 pages the tables need it is 545 with prefix (may be
    // empty) followed by "Work Space not large enough, check Database !!!".
    void TakeWorkSpace(u16 line, const char* prefix);
    // Logical blocks m_dev_blocks - 1 and - 2 onto each socket's highest and second-
    // highest good block.
    void PlaceTableBlocks();
    // A logical block of data that lands on one of its socket's table blocks would have
    // two blocks' pages programmed into one: that socket is failed.
    void CheckDataOverlap();
    // Whether logical block k carries image data (is selected and placed by the scheme).
    virtual bool IsDataBlock(u32 k) const = 0;
    // Both copies of every socket from its listed bad blocks, then the layout's code.
    void BuildPages();
    // The socket's table block from the top: the first (rank 0) or second (rank 1) good
    // block counted down from the last block.
    u32 TopGoodBlock(int s, u32 rank) const;
    void Refuse(u32 code, u16 line, const char* text);

    SgTableLayout m_layout;
    const char* m_file;
    u32 m_dwWorkSpaceSize;

private:
    void ResetPages();
    void BuildHeader(int s, u32 copy, u8* page) const;
    void BuildTable(int s, u8* page) const;
    void AddEccWords(u8* page) const;
};
