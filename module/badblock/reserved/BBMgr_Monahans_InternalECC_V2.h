// "Monahans with InternalECC V2": "Monahans with InternalECC" with the on-chip ECC off
// for the first "OMAP ECC Block Cnt" blocks (1 when absent): while block 0, the table
// block, is among them its table page gets the six-byte code of "Monahans BBM", else
// the erased on-chip code area.
#pragma once

#include "MonahansScheme.h"

struct BBMgr_Monahans_InternalECC_V2_Record : MonahansRecord {
    static constexpr const char* kClassName = "BBMgr_Monahans_InternalECC_V2";
    static constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC_V2";
    struct Own {
        s32 m_dwOMAPECCBlkCnt = 1; // compared as a signed number
    };
    static void ReadOwn(BadBlockMgr& m, Own& own) {
        own.m_dwOMAPECCBlkCnt = 1;
        u32 count = 0;
        if (m.m_prog_api_p->SFValueGet("OMAP ECC Block Cnt", &count))
            own.m_dwOMAPECCBlkCnt = s32(count);
    }
    static u8 OnChipEcc(const Own& own, int blk) { return blk < own.m_dwOMAPECCBlkCnt ? 0 : 0xF; }
    static void Code(const BadBlockMgr& m, const Own& own, u8* page) {
        if (own.m_dwOMAPECCBlkCnt > 0)
            MonahansPool::PutSixByteCodes(m, page);
        else
            MonahansPool::EraseOnChipCodeArea(m, page);
    }
};

using BBMgr_Monahans_InternalECC_V2 = MonahansScheme<BBMgr_Monahans_InternalECC_V2_Record>;
