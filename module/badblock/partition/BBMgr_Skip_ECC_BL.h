// "Skip ECC BL": the sixteen-partition QMP map, and a boot loader page of its own. Page 0
// of logical block 0 carries, per socket, where logical blocks 1 to 32 really lie on that
// socket (the low byte of each physical block, at main bytes 8-39), and the main area is
// protected by a SmartMedia code per 256 bytes in the spare area, as the boot ROM reads
// it. The engine's own mark check applies (no mark descriptor). 2048-byte main areas only.
#pragma once

#include "QmpSchemeBase.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Skip_ECC_BL : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_Skip_ECC_BL() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
    u16* GetSpecialBBmark() override { return nullptr; }

    static constexpr u32 kTableBytes = 34;   // logical blocks 1..33, one byte spare
    static constexpr u32 kTableOffset = 8;   // in the boot page's main area
    static constexpr u32 kTableEntries = 32; // the ones the boot page carries

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override {}

private:
    SocketPages m_pbBootBlockTable;
    SocketPages m_pbBootPage;
};
