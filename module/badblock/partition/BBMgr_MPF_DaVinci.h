// "MPF - Davinci": the MPF partitions without a table for boot layouts whose boot loader
// finds its blocks at fixed places. Partitions 1 and 2 keep every block on itself (a bad
// block is not skipped; its data is not written on that socket), later partitions skip
// their bad blocks. Below "Kernel Block #" (the boot area) a page is withheld from every
// socket on which its block is bad, and block 1 of the image must carry the boot
// signature.
#pragma once

#include "MpfNoTableScheme.h"

class BBMgr_MPF_DaVinci : public MpfNoTableScheme {
public:
    using MpfNoTableScheme::MpfNoTableScheme;
    ~BBMgr_MPF_DaVinci() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The blank check asks PageDataGet which sockets get page 0 of each block: a boot-area
    // block that is bad on a socket is not blank-checked there.
    int BBMDisturbBlankCheck() override { return 1; }
    void MapBlocks() override;

protected:
    const FrameRules& Rules() const override;
    void ReadFrameParameters() override;
    bool PostsUnmovedBadBlocks() const override { return m_dwDebugLevel > 1; }

private:
    // Partitions 1 and 2: every logical block on the physical block of its number.
    static constexpr u32 kInPlacePartitions = 2;

    void CheckShort(int s, u32 j, u32 count);
    void PostIgnoredBadBlocks(int s, u32 j);
    // False after the signature error was raised.
    bool CheckSignature(const u8* page);
    bool HoldsImageBlock(const ImagePageInfo& window) const;

    u32 m_dwKernelBlock = 50;
};
