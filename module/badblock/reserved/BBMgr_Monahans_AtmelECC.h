// "Monahans with AtmelECC": the reserve pool and relocation table of "Monahans BBM", the
// table page checked by two 256-byte Hamming codes a sector where 108 puts its six-byte
// code; on a 16-bit bus "ECC Byte Swap Enable" keeps the codes' own byte order.
#pragma once

#include "MonahansScheme.h"

struct BBMgr_Monahans_AtmelECC_Record : MonahansRecord {
    static constexpr const char* kClassName = "BBMgr_Monahans_AtmelECC";
    static constexpr const char* kFile = "..\\BBMgr_Monahans_AtmelECC";
    struct Own {
        bool m_bECCByteSwap = false;
    };
    static constexpr const char* kFlagName = "ECC Byte Swap Enable";
    static bool* Flag(Own& own) { return &own.m_bECCByteSwap; }
    static void Code(const BadBlockMgr& m, const Own& own, u8* page) {
        MonahansPool::PutHammingCodes(m, page, own.m_bECCByteSwap);
    }
};

using BBMgr_Monahans_AtmelECC = MonahansScheme<BBMgr_Monahans_AtmelECC_Record>;
