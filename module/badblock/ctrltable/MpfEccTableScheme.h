// The MPF table partitions with a main and a mirror table page in page 0 of the last two
// logical blocks, written with the image when "BBT Enabled" is 0: two bits a block from
// byte 0, a descriptor pattern in the spare area and a 3-byte code of every 512-byte
// chunk, placed as the controller expects. Nothing is pre-programmed and no table is read
// back at power-up.
#pragma once

#include "MpfTableScheme.h"
#include "badblock/codes/CodeTypes.h"

class MpfEccTableScheme : public MpfTableScheme {
public:
    using MpfTableScheme::MpfTableScheme;

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The controller keeps its own table: the engine stops at the first page and keeps
    // its mark scan.
    int BB_TableAnalyzeResult(int, u16**) override { return 0; }

protected:
    struct PageLayout {
        u32 patternAt; // "Bbt0"/"1tbB", version 0x01, then patternTail 0xFF bytes
        u32 patternTail;
        u32 codeAt;    // chunk k's code at codeAt + 3k
        u32 maxBlocks; // entries before the spare
        void (*code)(const u8* data, u8* code, int offset, CODE_FORM_E form);
    };
    virtual const PageLayout& Layout() const = 0;
    // The page the layout needs, with "BBT Enabled" 0 only.
    virtual bool PageFits() const = 0;

    void CheckDevice() override;
    u32 TableLogicalBlocks() const override { return 2; }

    void BuildTablePage(int s, u32 blk, u8* page);
};
