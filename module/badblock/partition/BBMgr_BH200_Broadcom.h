// "BroadCom XOR Remapping": the sixteen-partition placement seen through the controller's
// address window, in which the main-area byte address is XORed with 0x1FC00000 and moved
// down by an offset that depends on the device's size. Partitions, image blocks and the
// skip walk are numbered in that remapped space; each socket's bad blocks are converted
// into it (and sorted) before the walk, and each placement is converted back to a device
// block. The scheme reads the factory mark where the engine does (no descriptor).
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_BH200_Broadcom : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_BH200_Broadcom() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 0; }
    u16* GetSpecialBBmark() override { return nullptr; }

    void MapBlocks();

    // The remapped block of device block p, and the device block of remapped block l.
    u32 Remapped(u32 p) const;
    u32 DeviceBlock(u32 l) const;

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override {}

private:
    u32 BlockBytes() const { return m_page_size * m_dev_word_size * m_blk_sz_pages; }
    void SetStartOffset();
    void MapSocket(int s);

    u32* m_pdwRemappedBadBlks[MAX_SOCKET_NUM] = {};
    u32 m_dwStartOffset = 0;
};
