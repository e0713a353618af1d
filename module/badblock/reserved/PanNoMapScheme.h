// The "PAN No Map" schemes: a boot area at the device's bottom, its size and its reserve
// (the area's top blocks) by the page geometry; each listed bad block below the reserve
// takes a good reserve block counted down from the area's top, by a rule the target's
// boot code follows too, so nothing records it. Everything from the reserve up is left
// out of programming. A scheme gives its bad-block limit rule and its destructor line.
#pragma once

#include "badblock/BadBlockMgr.h"

class PanNoMapScheme : public BadBlockMgr {
public:
    // One row of the boot-area table: main-area words a page, pages a block, the boot
    // area's blocks and its reserve.
    struct BootRow {
        u32 mainWords, pagesPerBlock, bootBlocks, reserveBlocks;
    };
    static const BootRow findNumBootBlocks[3];

    // The scheme's file names the reports of the constructor.
    PanNoMapScheme(const char* file, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                   u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~PanNoMapScheme() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    int BadBlocksReadNotify() override;

    u32 m_dwBootAreaBlocks;
    u32 m_dwReserveBlocks;
    u32* m_dwBlockMap[MAX_SOCKET_NUM];

protected:
    // Whether socket index s has more bad blocks than the scheme allows; posts its line
    // when it has.
    virtual bool OverLimit(int s) = 0;
    u32 ImageBlocks() const { return m_dwBootAreaBlocks - m_dwReserveBlocks; }
    // Takes the reserve and everything above the boot area out of the program selection.
    void DeselectFromReserve();

private:
    void BuildMap(int s);
    const char* m_file;
};
