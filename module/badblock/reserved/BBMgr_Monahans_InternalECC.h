// "Monahans with InternalECC": the reserve pool and relocation table of "Monahans BBM" for
// devices whose on-chip ECC protects every page: the engine is told the ECC is on for
// every block, and with "Spare area" set the table page leaves the spare bytes of the
// on-chip code erased instead of carrying the six-byte code.
#pragma once

#include "MonahansScheme.h"

struct BBMgr_Monahans_InternalECC_Record : MonahansRecord {
    static constexpr const char* kClassName = "BBMgr_Monahans_InternalECC";
    static constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC";
    static u8 OnChipEcc(const Own&, int) { return 0xF; }
    static void Code(const BadBlockMgr& m, const Own&, u8* page) {
        MonahansPool::EraseOnChipCodeArea(m, page);
    }
};

using BBMgr_Monahans_InternalECC = MonahansScheme<BBMgr_Monahans_InternalECC_Record>;
