// "Generic MPF NFC BBT ECC" for the i.MX35 controller: the MPF table partitions with the
// table in the chunk layout, every chunk of the page under its Reed-Solomon parity; with
// "BBT Enabled" 0 each socket's main table is pre-programmed into its table block and the
// mirror goes to the logical block before it (on itself); the main table read back at
// power-up. The debug level is at least 1.
#pragma once

#include "MpfTableScheme.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public MpfTableScheme {
public:
    using MpfTableScheme::MpfTableScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;

protected:
    const FrameRules& Rules() const override;
    void CheckDevice() override;

private:
    void BuildTablePage(int s, u32 blk, u8* page);
    void PostParity(const char* format, u32 blk, const u8* parity);
};
