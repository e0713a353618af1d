// "MPF MECC": the MPF table partitions with the table in the chunk layout, each of the
// first two chunks under a 4-byte Hamming code of its own; with "BBT Enabled" 0 each
// socket's main table is pre-programmed into its table block and the mirror goes to the
// logical block before it; the main table read back at power-up.
#pragma once

#include "MpfTableScheme.h"

class BBMgr_MPF_MECC : public MpfTableScheme {
public:
    using MpfTableScheme::MpfTableScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;

protected:
    const FrameRules& Rules() const override;
    void CheckDevice() override;

private:
    void CheckCode();
    void BuildTablePage(int s, u32 blk, u8* page);
};
