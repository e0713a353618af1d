// "BBM_Reserve_BBT": "Monahans BBM" that also fails every socket whose block 4015 is bad
// (a fixed block number: devices of 4015 blocks or fewer never meet the rule); such a
// socket still gets its relocation table.
#pragma once

#include "MonahansScheme.h"

struct BBMgr_Reserve_BBT_Record : MonahansRecord {
    // The target's own texts are those of "Monahans with AtmelECC".
    static constexpr const char* kClassName = "BBMgr_Monahans_AtmelECC";
    static constexpr const char* kFile = "..\\BBMgr_Reserve_BBT";
    static int Accept(BadBlockMgr& m);
};

using BBMgr_Reserve_BBT = MonahansScheme<BBMgr_Reserve_BBT_Record>;
