// "Skip with Partition style" with a boot area (scheme 120): up to 16 partitions given in
// pages, each partition's data on that partition's good blocks. The first partition is the
// boot area: every block of it but the last is programmed with a copy of image block 0,
// read once into the host's work space, so the boot ROM finds a good copy whichever block
// is bad. The reserve behind the data of partitions 2 and up leaves the program selection;
// blocks outside every partition stay selected and are placed nowhere.
#pragma once

#include "SmpSchemeBase.h"

class BBMgr_SkipMPF_OMAP : public SmpSchemeBase<16> {
public:
    using SmpSchemeBase::SmpSchemeBase;
    ~BBMgr_SkipMPF_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    void MapBlocks() override;

protected:
    u8* m_pBootBlockBuf = nullptr; // the host's work space: image block 0

private:
    void ReadBootBlock();
};
