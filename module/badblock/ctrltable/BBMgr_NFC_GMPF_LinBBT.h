// "Multi-Partition w NFC an BBT": the sixteen QMP partitions, each filled by skipping its
// own bad blocks, only their image blocks programmed; page 0 of every block of the last
// used partition carries the socket's two-bit bad-block table under the NFC Reed-Solomon
// code of chunk 0. The table is never read back: power-up is the engine's mark scan with
// a fixed descriptor.
#pragma once

#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/partition/QmpPartitionMembers.h"

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_Qualcomm, public QmpPartitionMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_NFC_GMPF_LinBBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int FillBadBlocksWithZeros() override { return 1; }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    void MapBlocks();

private:
    void BuildDescriptor();
    void BuildTablePage(int s);

    u32 m_dwBBTStartBlock = 0;
    u8* m_pbBBTPage[MAX_SOCKET_NUM] = {};
    u32* m_pdwRSSymbols[MAX_SOCKET_NUM] = {};
};
