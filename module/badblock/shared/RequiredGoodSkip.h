// "Skip Bad Blocks" with an area of blocks that must be good: a bad block inside it is not
// taken into the socket's list but fails that socket the moment the engine reports it, so
// the other sockets go on. The schemes built on it differ in where the area comes from
// (fixed, or the two "Required good block area" parameters) and in the mark descriptor they
// keep; they run on devices with 64 spare words only.
#pragma once

#include "SkipWalk.h"
#include "badblock/BadBlockMgr.h"

class RequiredGoodSkip : public BadBlockMgr {
public:
    // What one scheme of the family is.
    struct Rules {
        const char* file;      // error reports name the scheme's file
        const char* rejection; // debug line of a refused block: block, area's first and last block
        bool areaFromHost;     // true: the two "Required good block area" parameters, both required
        u32 fixedStart;        // otherwise this area
        u32 fixedBlocks;
        u16 byteWideCode;         // the descriptor's code on a byte-wide bus ...
        const u32* bytePositions; // ... at these spare bytes
        u32 bytePositionCount;
    };

    RequiredGoodSkip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset,
                     const Rules& rules);
    ~RequiredGoodSkip() override; // gives the descriptor back

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // Blocks outside the area are listed as the base lists them; one inside fails each
    // socket it is bad on, in socket-index order; 1 when the host answered 0 to a failure.
    int ReportBadBlock(u16 socketMask, u32 blk) override;
    // The descriptor is kept but not handed to the engine: its own mark position is read.
    int HasSpecialBBmark() override { return 0; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);

    u32 m_dwRequiredGoodStart;
    u32 m_dwRequiredGoodBlocks; // the area is [start, start + blocks)
    u16* m_pwSpecialBBmark;     // host memory, m_spare_sz_words codes; null until Initialize

private:
    bool InArea(u32 blk) const;
    // A required parameter of the area; absent is 553 "Missed Special Feature '<name>'".
    u32 AreaParam(const char* name, u16 line);
    void BuildDescriptor();

    const Rules& m_rules;
    SkipWalkSite m_site;
};
