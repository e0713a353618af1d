// "QMP v21 En with BB Limitation": the v2.1 partition placement with, for each of the first
// sixteen partitions, a block range ("Special Area") and the number of bad blocks it may
// hold; a socket with more bad blocks there is failed, as is one short of good blocks.
#pragma once

#include "BBMgr_QualcommMPF_21.h"

class BBMgr_QMP_v21_En_with_BB_Limitation : public BBMgr_QualcommMPF_21 {
public:
    static constexpr u32 kLimitedAreas = 16;

    BBMgr_QMP_v21_En_with_BB_Limitation(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                        u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                        u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                        u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_QMP_v21_En_with_BB_Limitation() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void MapBlocks() override;

    // Partition p has a limited area: all three of its parameters were given.
    bool HasLimitedArea(u32 p) const { return p < kLimitedAreas && m_bBBLGiven[p]; }

    u32 m_dwBBLStart[kLimitedAreas] = {};
    u32 m_dwBBLEnd[kLimitedAreas] = {};
    u32 m_dwBBLMaxBB[kLimitedAreas] = {};
    u32 m_dwBBLSize[kLimitedAreas] = {};
    // Per socket index: the bad blocks found inside each limited area at the last hand-over.
    u32 m_pdwBBLBadBlks[MAX_SOCKET_NUM][kLimitedAreas] = {};
    const char* m_pszBBLMaxBBName[kLimitedAreas] = {};
    const char* m_pszBBLStartName[kLimitedAreas] = {};
    const char* m_pszBBLEndName[kLimitedAreas] = {};

private:
    bool ReadLimitedAreas();
    static void CheckArea(BadBlockMgr& mgr, int socket, u32 p);

    bool m_bBBLGiven[kLimitedAreas] = {};
};
