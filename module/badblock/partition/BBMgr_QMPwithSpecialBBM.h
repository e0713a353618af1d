// "QMP with Special BB Mark": the sixteen-partition scheme for devices that carry their
// bad-block mark in the main area rather than the factory's spare byte (devices coming
// back for re-programming, marked by the system that used them). With the host's
// "bad block detection" on, the engine reads a run of pages of every block and the scheme
// calls a block bad on a socket when a run of bytes at a given main-area position is not
// all 0xFF on any of them; the verdicts are kept here and handed to the engine whole.
// Placement, selection and the spare-area mark descriptor are those of the base.
#pragma once

#include "BBMgr_QualcommMPF.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_QMP_spBBM() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int check, int blk, int& page, u16* cmpValues, u16* cmpMasks) override;
    u16 BB_MarkAnalyzePageResult(int check, int blk, u16* results) override;
    int BB_MarkGetNumPages(int) override { return m_wBBMPages; }
    int BB_GetBadBlockInfo(u8* map) override;

protected:
    u8* m_BBTable = nullptr; // one byte a device block, bit s: bad on socket index s; kernel heap
    u16 m_wBBMPage = 0;      // first page of a block read for the mark
    u16 m_wBBMPages = 2;     // pages read
    u16 m_wBBMOffset = 0;    // the mark's first main-area bus word
    u16 m_wBBMBytes = 0;     // the mark's length in bytes

private:
    void ReadMarkParameters();
    // The bus words the mark covers: first, count, and the compare mask of each (a word
    // of which only the low byte belongs to the mark on x16). False for a width the
    // compare cannot express, reported.
    bool MarkWords(u32& first, u32& count, bool& lastLowByteOnly);
};
