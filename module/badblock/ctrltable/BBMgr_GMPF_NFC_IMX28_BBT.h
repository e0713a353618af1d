// "Generic MPF NFC IMX28 BBT": up to sixteen partitions on an i.MX28 boot device. Blocks
// below "iMX FW Starting Block #" are the boot ROM's: the FCB blocks, taken from the image
// once block 0 page 0 passed its checksum and parity, and the DBBT blocks, whose header
// and table pages are built per socket from the image's DBBT page and the socket's bad
// blocks. The first partition (and the second while the DBBT is built) keeps its bad
// blocks in place, as the boot ROM expects; the others skip them. A chip-ID page with the
// host's signature may go to "ChipID-Sector". At power-up the DBBT blocks are searched for
// a previously written table, which then replaces the mark scan.
#pragma once

#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/partition/QmpPartitionMembers.h"

class BBMgr_GMPF_NFC_IMX28_BBT : public BBMgr_Qualcomm, public QmpPartitionMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_GMPF_NFC_IMX28_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int GetNumBlocksPreProg() override { return 0; }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }
    int BBMDisturbBlankCheck() override { return 1; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return kSearchPages; }
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_GetBadBlockInfo(u8* map) override;

    void MapBlocks();
    void CreateDBBTPage();
    // The complemented byte sum of count bytes from first into out, low byte first.
    void ComputeCheckSum_IMX28(const u8* page, u8* out, u32 first, u32 count);

    static constexpr int kSearchPages = 25;
    // Entries a table page holds before the first piece's parity.
    static constexpr u32 kMaxDbbtEntries = 126;

private:
    void Refuse(u16 line, const char* msg);
    void ReadParameters();
    void ReadSignature();
    void TakeBuffers();
    void LoadImageDbbtPage();
    void ReadPartitions();
    void FailPartition(u16 line, const char* format, u32 n, u32 c, u32 d, const char* msg);
    bool CheckFcb(u32 blk, u32 page, const u8* data);
    void BuildSocketPages(int s, u32 count);
    void BuildChipIdPage(int s, const u8* host);
    u32 DbbtCount(int s) const;
    void PrintMappedBlocks();
    void Post();

    u8* m_pSocketPage[MAX_SOCKET_NUM] = {};
    u8* m_pDbbtHeaderPage[MAX_SOCKET_NUM] = {};
    u8* m_pDbbtTablePage[MAX_SOCKET_NUM] = {};
    u8* m_pImageDbbtPage = nullptr;
    int m_iDbbtFoundCount = -1;
    u8* m_pBadBlockMap = nullptr;
    u32 m_dwDbbtCount[MAX_SOCKET_NUM] = {};
    bool m_dbbtFound[MAX_SOCKET_NUM] = {};
    u32 m_dwNumPartitions = 0;
    u32 m_dwFwStartBlock = 8;
    u32 m_dwFcbCopies = 4;
    u32 m_dwDbbtCreate = 0;
    u32 m_dwDbbtCopies = 4;
    u32 m_dwDbbtLastPartition = 0;
    u32 m_dwDbbtLastBlock = 0;
    u32 m_dwChipIdProgramming = 0;
    u32 m_dwChipIdSector = 4096;
    u8 m_byChipIdSignature[32] = {};
    u32 m_dwDebugLevel = 1;
    bool m_programming = false; // block 0 page 0 passed its checksum since the last maps
    bool m_once = false;        // the DBBT summary line is posted
    char m_szMsg[100] = {};
};
