// Power up, identification and the bad-block hand-over, and power down.
//
// Power-up switches supplies and pins on in a fixed order, resets every die of every
// socket, checks the ID many times over, scans the bad-block marks and hands them to
// the scheme, which builds its block maps from them and may refuse sockets. Power-down
// scans the marks again to catch blocks that changed during the job, then switches
// everything off.
#include "stdnand.h"
#include "NandCommands.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {


constexpr PIN_NAME_E PIN_179 = PIN_NAME_E(179);
// The two adapters on which pin 179 carries something else and is left alone.
constexpr u32 kPin179Adapters[2] = {0x00006880, 0x000068A0};

// Pauses: supplies settling before the first cycle, and before they go off.
constexpr u32 kPowerUpPause = 10000;
constexpr u32 kPowerDownPause = 1000;
constexpr ose::OSTIME kSignalsSettleMs = 10;

} // namespace

namespace {

bool Pin179Driven(u32 adapter) {
    return adapter != kPin179Adapters[0] && adapter != kPin179Adapters[1];
}

} // namespace

// ---- Power up ----

u32 StdNand::PowerUp() {
    ose::dbgprintf("StdNand::PowerUp()\n");
    SetUpPrePowerUp();
    const DEVPARMS& p = *m_pDevParms;
    if (p.alg_flags & ALGF_SUPPLY3_FIRST) {
        m_pFlashProgApi->SupplySet3(p.supply3, false);
        m_pFlashProgApi->SupplySet1(p.supply1, false);
    } else {
        m_pFlashProgApi->SupplySet1(p.supply1, false);
        m_pFlashProgApi->SupplySet3(p.supply3, false);
    }
    m_pFlashProgApi->SupplySet2(p.supply2, true);
    SetUpPostPowerUp();
    // The next streaming window counts as a first pass.
    m_SBStreamPos = ~u64(0);
    return 0;
}

void StdNand::SetUpPrePowerUp() {
    ose::dbgprintf("StdNand::SetUpPrePowerUp\n");
    m_FirstStepFlags = 0xFF;
    m_DisabledDutMask = 0;
    m_ChipECCState = 0xF0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        m_pdwErrorBitsAllowLeftInBlock[i] = 0xFFFFFFFF;
        m_pErrorBitsAllowLeftPerChip[i] = int(m_ErrBitsPerChip);
    }
    if (m_PrimaryBadBlockInfo_p)
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p)
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    SetUpController();
    if (m_pFlashProgApi->PinConnectedGet(m_pinSE))
        m_pFlashProgApi->PinLevelSet(m_pinSE, PIN_LEVEL_LOW, 0, 0);
    m_pFlashProgApi->PinLevelSet(PIN_WP, PIN_LEVEL_LOW, 0, 0);
    if (Pin179Driven(m_pDevParms->adapter_id))
        m_pFlashProgApi->PinLevelSet(PIN_179, PIN_LEVEL_LOW, 0, 0);
    ChipEnable(PIN_LEVEL_HIGH);
}

void StdNand::SetUpPostPowerUp() {
    ose::dbgprintf("StdNand::SetUpPostPowerUp\n");
    platform::SpinDelay(kPowerUpPause);
    SwitchToDie(0, nullptr);
    m_pFlashProgApi->PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
    if (Pin179Driven(m_pDevParms->adapter_id))
        m_pFlashProgApi->PinLevelSet(PIN_179, PIN_LEVEL_LOW, 0, 0);
    ChipEnable(PIN_LEVEL_HIGH);
    m_pFlashProgApi->DutSignalsEnable(true);
    ose::delay(kSignalsSettleMs);

    if (ResetDevice())
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 4034, STDNAND_FILE,
                                        "Unknown error calling ResetDie");
    // Failing sockets are reported as the loop finds them; the scan below sees who is left.
    if (!m_bSafetyIDCheckOff)
        (void)IDCheckLoop(256);
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p))
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 4043, STDNAND_FILE,
                                        "Unknown error calling BadBlockMemUpdate");

    m_MarkBadResult = m_bb_mgr_p->GetBlocksToMarkBad(reinterpret_cast<int*>(m_pMarkBadCounts),
                                                     m_pMarkBadLists, m_pMarkData, &m_MarkNumPages);
    if (m_MarkBadResult != 2) {
        if (m_pMarkBadMapCopy)
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 4059, STDNAND_FILE, "Memory Leak Detected");
        m_pMarkBadMapCopy = static_cast<u8*>(ose::heap_alloc(m_DevBlocks));
        if (!m_pMarkBadMapCopy)
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE,
                                            "No enough memory m_pMarkBadMapCopy");
        std::memcpy(m_pMarkBadMapCopy, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    m_bb_mgr_p->NewDevicesNotify();
    for (u32 block = 0; block < m_DevBlocks; ++block) {
        const u8 sockets = m_PrimaryBadBlockInfo_p[block];
        if (sockets && m_bb_mgr_p->ReportBadBlock(sockets, block) != 0)
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 4074, STDNAND_FILE,
                                            "Unknown error calling ReportBadBlock");
    }
    (void)m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify() != 0)
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 4089, STDNAND_FILE,
                                        "unexpected number or position of bad blocks see eventlog");
    if (ResetDevice())
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 4093, STDNAND_FILE,
                                        "Unknown error calling ResetDie");
    PreProgVeriBlocksFlagRestore();
}

// ---- Identification ----

bool StdNand::IDCheckNoDieSwitch(char* prefix) {
    const DEVPARMS& p = *m_pDevParms;
    const bool maskHigh = (p.dev_flags & DEVF_ID_MASK_HIGH) != 0;
    ChipEnable(PIN_LEVEL_LOW);
    bool passed = true;
    u8 failing = 0;

    if (p.alg_flags & ALGF_STATUS_CMD) {
        CommandWrite(CMD_READ_ID);
        CommonAddressWrite(0x00);
    }
    CommandWrite(CMD_READ_ID);
    CommonAddressWrite(0x00);
    CompareValueSet(p.maker_id);
    CompareMaskSet(maskHigh ? 0xFF00 : m_DefBBMarkCompMask);

    // Each ID word read once: the sockets that differ fail, and the check goes on with
    // the others unless the host says stop.
    bool valueSet = true; // the maker's ID is in place already
    auto check = [&](u16 expected, u32 address) {
        if (!valueSet)
            CompareValueSet(expected);
        valueSet = false;
        const u8 differ = u8(GangRead() & 0x0F);
        if (!differ)
            return true;
        failing |= differ;
        return MisCompare(AlgorithmTypes::IDCHECK, differ, address, expected) != 0;
    };
    passed = check(p.maker_id, 0) && check(p.device_id, 1);
    if (passed && !prefix)
        for (int k = 0; k < m_NumExtraIDs && passed; ++k)
            passed = check(m_ExtraIDs[k], 0xED00 + u32(k));

    if (prefix && failing) {
        char line[256];
        int n = std::snprintf(line, sizeof line, "%s", prefix);
        for (int i = MAX_SOCKET_NUM - 1; i >= 0; --i)
            if (failing & (1u << i) && n >= 0 && n < int(sizeof line))
                n += std::snprintf(line + n, sizeof line - size_t(n), "%d, ", 4 - i);
        m_pFlashProgApi->EventLogPost(line);
    }
    if (maskHigh)
        CompareMaskSet(m_DefBBMarkCompMask);
    return passed;
}

bool StdNand::IDCheckLoop(int count) {
    static char prefix[] = "StdNand::IDCheckLoop(): failed on socket(s): ";
    SwitchToDie(0, nullptr);
    CompareMaskSet(m_DefBBMarkCompMask);
    bool passed = true;
    const u32 dies = DieCount();
    for (u32 die = 0; die < dies && passed; ++die) {
        SwitchToDie(die, nullptr);
        for (int n = 0; n < count && passed; ++n) {
            passed = IDCheckNoDieSwitch(prefix);
            ChipEnable(PIN_LEVEL_HIGH);
        }
        if (passed && (m_pDevParms->seq_flags & SEQF_RESET_AFTER_IDCHECK))
            passed = ResetDie() == 0;
    }
    ChipEnable(PIN_LEVEL_HIGH);
    const bool resetOk = ResetDevice() == 0;
    return passed && resetOk;
}

bool StdNand::IDCheck() {
    ose::dbgprintf("StdNand::IDCheck()\n");
    SwitchToDie(0, nullptr);
    const u32 dies = DieCount();
    for (u32 die = 0; die < dies; ++die) {
        SwitchToDie(die, nullptr);
        if (!IDCheckNoDieSwitch(nullptr))
            return false;
    }
    return ResetDevice() == 0;
}

// ---- Power down ----

u32 StdNand::PowerDown() {
    ose::dbgprintf("StdNand::PowerDown()\n");
    // The host powers down after every job, also after an Initialize that was refused
    // before the controller interface, the scheme, the maps or the die table existed;
    // then there is nothing on the bus to reset or scan, only the power to switch off.
    if (m_pNandAPI && m_bb_mgr_p && m_pDieInfo && m_PrimaryBadBlockInfo_p && m_SecondaryBadBlockInfo_p)
        PowerDownDevices();
    m_pFlashProgApi->PinLevelSet(PIN_WP, PIN_LEVEL_LOW, 0, 0);
    platform::SpinDelay(kPowerDownPause);
    m_pFlashProgApi->DutSignalsEnable(false);
    m_pFlashProgApi->SupplySet1(0, false);
    m_pFlashProgApi->SupplySet2(0, false);
    m_pFlashProgApi->SupplySet3(0, true);
    // The streamer goes back to the host's way of loading: whole halves, no wrap.
    if (m_pNandAPI && m_pNandAPI->SpeedUpInstalled())
        m_pNandAPI->SB_Reset();
    return 0;
}

void StdNand::PowerDownDevices() {
    SwitchToDie(0, nullptr);
    (void)ResetDevice();

    u8 changedSockets = 0;
    if (m_bCheckBBInDataFile && m_pFlashProgApi->SysEvtChk() == 0 &&
        BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
        // Blocks the scheme had marked (or only declared) bad since power-up are bad
        // in the power-up map as well; they are no change.
        if (m_MarkBadResult == 1 || (m_MarkBadResult != 2 && m_bReadRan))
            AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
        m_bReadRan = false;
        const u8 active = u8(ActiveDUTMaskGet());
        for (u32 block = 0; block < m_DevBlocks; ++block) {
            const u8 was = m_PrimaryBadBlockInfo_p[block];
            const u8 now = m_SecondaryBadBlockInfo_p[block];
            const u8 changed = active & (was ^ now);
            if (!changed)
                continue;
            char line[96];
            std::snprintf(line, sizeof line,
                          "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", int(block),
                          unsigned(was), unsigned(now));
            m_pFlashProgApi->EventLogPost(line);
            changedSockets |= changed;
        }
    }
    if (changedSockets)
        MisCompare(AlgorithmTypes::READ, changedSockets, 0, 0);

    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    ose::heap_free(m_pMarkBadMapCopy);
    m_pMarkBadMapCopy = nullptr;
    if (m_pMarkData)
        std::memset(m_pMarkData, 0xFF, m_PageBytes);
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(reinterpret_cast<int*>(m_pMarkBadCounts), m_pMarkBadLists);

    ChipEnable(PIN_LEVEL_HIGH);
}
