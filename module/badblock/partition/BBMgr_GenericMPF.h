// "Generic Multiple Partition": the sixteen partitions, parameters and placement of the
// Qualcomm partition scheme, with the program selection built anew: every block out,
// then exactly each used partition's data blocks in. Its mark descriptor (positions 0
// and 5) is offered on small pages only. Base of "X-Loader Skip", "NFC MPF" and schemes
// of other families that call its operations.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "QmpPartitionMembers.h"

class BBMgr_GenericMPF : public BBMgr_Qualcomm, public QmpPartitionMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_GenericMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return m_page_size <= 512 ? 1 : 0; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    void MapBlocks();
};
