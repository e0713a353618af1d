// Dies, sockets and block translation: the primitives every job step is built from.
// Each socket may need another physical block for the same image block and a device
// may hold several dies on chip enables of their own, so translation, die switching,
// taking single sockets out of the run, a command and address phase with a different
// row per socket, the status wait, the resets, the data phase and the socket failure
// report all live here.
#include "stdnand.h"
#include "NandCommands.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

namespace {



// Socket index i is DUT i + 1 and host socket 4 - i.
u16 HostSocketOf(int index) {
    return StdNand::GetSocketEnumFromWord(BadBlockMgr::SocketNumChange(u32(index) + 1));
}

} // namespace

// ---- Small building blocks ----

u16 StdNand::GetSocketEnumFromWord(u32 n) {
    static const u16 kSocketEnum[5] = {0, 1, 2, 3, 4};
    return n <= 4 ? kSocketEnum[n] : 0;
}

u32 StdNand::DieCount() const {
    return ((m_pDevParms->alg_flags & ALGF_DIES_MINUS_1) >> 8) + 1;
}

bool StdNand::LargePage() const {
    return (m_pDevParms->dev_flags & (DEVF_LARGE_PAGE | DEVF_LARGE_PAGE_X)) != 0;
}

void StdNand::ChipEnable(PIN_LEVEL_E level) {
    m_pNandAPI->PinSet(m_pinCE, level);
}

void StdNand::ChipEnablePulse() {
    ChipEnable(PIN_LEVEL_HIGH);
    ChipEnable(PIN_LEVEL_LOW);
}

void StdNand::CommandWrite(u8 command) {
    m_pNandAPI->SetCLE(true);
    platform::Write16(m_pNandAPI->m_pGangPort, command);
    m_pNandAPI->SetCLE(false);
}

void StdNand::CommonAddressWrite(u8 address) {
    m_pNandAPI->SetALE(true);
    platform::Write16(m_pNandAPI->m_pGangPort, address);
    m_pNandAPI->SetALE(false);
}

void StdNand::CompareValueSet(u16 value) {
    platform::Write16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE], value);
}

void StdNand::CompareMaskSet(u16 value) {
    platform::Write16(m_dwHostAddr[HOST_ADDR_COMPARE_MASK], value);
}

u16 StdNand::CompareMaskGet() {
    return platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_MASK]);
}

u16 StdNand::GangRead() {
    return platform::Read16(m_pNandAPI->m_pGangPort);
}

// ---- Translation and dies ----

u32 StdNand::BlockNumTranslate(u32 block, u32* phys, u32* dieBlock, u32* dieIndex) {
    const bool inRange =
        m_bb_mgr_p && (block < m_bb_mgr_p->NumBlocksProgGet() || block < m_bb_mgr_p->NumBlocksReadGet());
    u32 value[MAX_SOCKET_NUM];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        value[i] = phys && !inRange ? phys[i] : block;
        dieBlock[i] = value[i];
        if (dieIndex)
            dieIndex[i] = 0;
    }
    // Without a physical list the block already is one: the scheme has no say.
    if (phys && inRange)
        m_bb_mgr_p->BlockNumTranslate(block, value);

    const u32 dies = DieCount();
    const bool subtract = (m_pDevParms->alg_flags & SUBTRACT_STARTBLK) != 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (phys)
            phys[i] = value[i];
        // A block no die holds (a scheme's unmapped block, or one beyond the device)
        // would reach the device as a row that wraps onto another block: the socket
        // is kept out of it instead.
        u32 held = kNoDie;
        if (!m_pDieInfo && value[i] < m_DevBlocks)
            held = 0;
        for (u32 d = 0; m_pDieInfo && d < dies; ++d) {
            const NandDieInfo& die = m_pDieInfo[d];
            if (die.first_block <= value[i] && value[i] <= die.last_block) {
                held = d;
                dieBlock[i] = subtract ? value[i] - die.first_block : value[i];
                break;
            }
        }
        if (dieIndex)
            dieIndex[i] = held;
    }
    return 1;
}

u32 StdNand::SocketsWithoutBlock(const u32* dieOfSocket) {
    u32 mask = 0;
    for (int i = 0; dieOfSocket && i < MAX_SOCKET_NUM; ++i)
        if (dieOfSocket[i] == kNoDie)
            mask |= 1u << i;
    return mask;
}

bool StdNand::SwitchToDie(u32 die, u32* dieOfSocket) {
    const bool oneDie = DieCount() == 1;
    // One die holds every block a socket has, whatever number the list gives it.
    u32 mask = 0xFF;
    if (dieOfSocket) {
        mask = 0;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            if (oneDie ? dieOfSocket[i] != kNoDie : dieOfSocket[i] == die)
                mask |= 1u << i;
    }
    const u32 wasOut = m_BlockOutMask;
    m_BlockOutMask = ~mask & 0x0F;
    if (oneDie) {
        // No chip enable to move: the run changes only for sockets without a block,
        // and when they come back.
        if (m_BlockOutMask == 0 && wasOut == 0)
            return true;
        return SetDutsState(mask);
    }
    ChipEnable(PIN_LEVEL_HIGH);
    const bool anyActive = SetDutsState(mask);
    // Switching sockets out pulses the chip enable; on a die whose chip enable is one
    // pin for every socket that pulse ends low and would leave the old die selected
    // beside the new one.
    ChipEnable(PIN_LEVEL_HIGH);
    if (!anyActive)
        return false;
    m_pinCE = m_pDieInfo[die].ce_pin;
    ChipEnable(PIN_LEVEL_LOW);
    m_pDevParms->device_id = u16(m_pDieInfo[die].id_word);
    return true;
}

bool StdNand::CheckDieExist(u32 die, u32* dieOfSocket) {
    if (!dieOfSocket)
        return true;
    // With one die only a block no socket has is passed over.
    if (DieCount() == 1)
        return SocketsWithoutBlock(dieOfSocket) != 0x0F;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (dieOfSocket[i] == die)
            return true;
    return false;
}

// ---- Sockets in and out of the run ----

bool StdNand::SetDutsState(u32 mask) {
    if (m_pDevParms->seq_flags & SEQF_FF_BEFORE_DUT_SWITCH)
        platform::Write16(m_pNandAPI->m_pGangPort, 0xFF);
    const u16 active = ActiveDUTMaskGet();
    bool anyActive = false;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 bit = 1u << i;
        const bool isActive = (active & bit) != 0;
        if (!(mask & bit)) {
            if (isActive) {
                m_pFlashProgApi->DutStateSet(DUT_STATE_DISABLED, HostSocketOf(i));
                m_DisabledDutMask |= bit;
                if (m_bPinsCapable)
                    ChipEnablePulse();
            }
            continue;
        }
        if (isActive) {
            anyActive = true;
        } else if (m_DisabledDutMask & bit) {
            m_pFlashProgApi->DutStateSet(DUT_STATE_ACTIVE, HostSocketOf(i));
            m_DisabledDutMask &= ~bit;
            if (m_bPinsCapable)
                ChipEnable(PIN_LEVEL_LOW);
            anyActive = true;
        }
    }
    return anyActive;
}

void StdNand::RestoreBlockSockets() {
    SetDutsState(~m_BlockOutMask & 0xFF);
}

void StdNand::DisableAllDutsExcept(int keep, bool state[MAX_SOCKET_NUM]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        state[i] = false;
        const DUT_STATE_E s = m_pFlashProgApi->DutStateGet(HostSocketOf(i));
        if (i != keep && s == DUT_STATE_ACTIVE) {
            m_pFlashProgApi->DutStateSet(DUT_STATE_DISABLED, HostSocketOf(i));
            state[i] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int keep, bool state[MAX_SOCKET_NUM]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        (void)m_pFlashProgApi->DutStateGet(HostSocketOf(i));
        if (i != keep && state[i])
            m_pFlashProgApi->DutStateSet(DUT_STATE_ACTIVE, HostSocketOf(i));
    }
}

// ---- Command and address phase ----

u32 StdNand::AddressCycles(bool rowOnly) const {
    static const u8 kCycles[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    if (m_AleStyle > 7)
        return 0;
    const u32 columnBytes = m_AleStyle <= 1 ? 1 : 2;
    return rowOnly ? kCycles[m_AleStyle] - columnBytes : kCycles[m_AleStyle];
}

void StdNand::AddressWrite(const u32 row[MAX_SOCKET_NUM], u32 column, bool rowOnly) {
    const u32 cycles = AddressCycles(rowOnly);
    const u32 columnBytes = rowOnly ? 0 : (m_AleStyle <= 1 ? 1 : 2);
    const bool irqOff = (m_pDevParms->dev_flags & DEVF_ADDR_IRQ_OFF) != 0;
    for (u32 c = 0; c < cycles; ++c) {
        u16 lanes[MAX_SOCKET_NUM];
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            const u32 value = c < columnBytes ? column : row[i];
            const u32 byte = c < columnBytes ? c : c - columnBytes;
            lanes[i] = u16((value >> (8 * byte)) & 0xFF);
        }
        if (irqOff) {
            // The four lane bytes must reach the sockets in one strobe, with nothing
            // between the lane writes and the cycle.
            platform::ExternalInterruptGuard guard;
            m_pNandAPI->AddrWriteSet(lanes);
        } else {
            m_pNandAPI->AddrWriteSet(lanes);
        }
    }
}

u32 StdNand::BlkAddSet(u8 command, bool waitAndRepeat, u32 block, u32* dieBlock, u32 page, u32 polls,
                       bool rowOnly) {
    const u32 address = DeviceAddrCompute(block, page);
    if (BusyWait(int(polls), AlgorithmTypes::READ, address, true))
        return 1;
    if ((m_bResetBeforeProg && command == CMD_PROGRAM) ||
        (m_bResetBeforeRead && (command == CMD_READ_MAIN_ARRAY || command == CMD_READ_CONFIRM))) {
        ChipEnablePulse();
        CommandWrite(CMD_RESET);
        if (BusyWait(int(m_reset_timeout), AlgorithmTypes::READ, 0, true))
            return 1;
    }
    if (m_AleStyle > 7)
        return 0;

    u32 row[MAX_SOCKET_NUM];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        row[i] = dieBlock[i] * m_PagesPerBlock + (page & 0xFFFF);
    CommandWrite(command);
    if (m_pDevParms->dev_flags & DEVF_CE_PULSE_AFTER_CMD)
        ChipEnablePulse();
    AddressWrite(row, 0, rowOnly);
    if (waitAndRepeat) {
        if (BusyWait(int(polls), AlgorithmTypes::READ, address, true))
            return 1;
        CommandWrite(command);
    }
    return 0;
}

u32 StdNand::BlkAddSet(u8 command, bool waitAndRepeat, u32 block, u32 page, u32 polls, bool rowOnly) {
    u32 phys[MAX_SOCKET_NUM];
    u32 dieBlock[MAX_SOCKET_NUM];
    BlockNumTranslate(block, phys, dieBlock, nullptr);
    return BlkAddSet(command, waitAndRepeat, block, dieBlock, page, polls, rowOnly);
}

// ---- Status wait and resets ----

u32 StdNand::BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, u32 address, bool report) {
    CompareValueSet(m_ReadyMask);
    CompareMaskSet(u16(~m_ReadyMask));
    CommandWrite(CMD_READ_STATUS);
    if (polls <= 0)
        return 0;
    const bool statusEachPoll = (m_pDevParms->alg_flags & ALGF_STATUS_CMD) != 0;
    u16 busy = 0;
    for (int n = 0; n < polls; ++n) {
        busy = GangRead();
        if (busy == 0)
            return 0;
        if (statusEachPoll)
            CommandWrite(CMD_READ_STATUS);
        platform::SpinDelay(kCommandPause);
    }
    if (report && MisCompare(op, u8(busy), address, 0) == 0)
        return 1;
    return 0;
}

u32 StdNand::ResetDie() {
    ChipEnable(PIN_LEVEL_HIGH);
    ChipEnable(PIN_LEVEL_LOW);
    CommandWrite(CMD_RESET);
    if (BusyWait(int(m_reset_timeout), AlgorithmTypes::READ, 0, true))
        return 1;
    u32 zero[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    const u32 failed = BlkAddSet(CMD_READ_MAIN_ARRAY, true, 0, zero, 0, m_read_timeout, false);
    ChipEnable(PIN_LEVEL_HIGH);
    return failed ? 1 : 0;
}

u32 StdNand::ResetDevice() {
    u32 failed = 0;
    const u32 dies = DieCount();
    for (u32 die = 0; die < dies && !failed; ++die) {
        SwitchToDie(die, nullptr);
        failed = ResetDie();
    }
    SwitchToDie(0, nullptr);
    ChipEnable(PIN_LEVEL_HIGH);
    return failed;
}

// ---- Data phase ----

void StdNand::PageProgramGang(u8* data, u32 words) {
    if (m_DataWidth == 16) {
        // Page data are big-endian words in memory, whatever the processor's order.
        u16 chunk[64];
        for (u32 k = 0; k < words;) {
            const u32 n = words - k < 64 ? words - k : 64;
            for (u32 j = 0; j < n; ++j)
                chunk[j] = LoadBE16(data + 2 * (k + j));
            m_pNandAPI->DataWriteBuff16(chunk, n);
            k += n;
        }
        return;
    }
    if (m_pDevParms->dev_flags & DEVF_LARGE_PAGE_X) {
        platform::ExternalInterruptGuard guard;
        m_pNandAPI->DataWriteBuff8(data, words);
    } else {
        m_pNandAPI->DataWriteBuff8(data, words);
    }
}

void StdNand::PageProgramSet(u8* data[MAX_SOCKET_NUM], u32 words) {
    const bool wide = m_DataWidth == 16;
    for (u32 k = 0; k < words; ++k) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            // A socket without data takes the erased value, which programs nothing.
            u16 value = wide ? 0xFFFF : 0xFF;
            if (data[i])
                value = wide ? LoadBE16(data[i] + 2 * k) : data[i][k];
            platform::Write16(m_pNandAPI->m_pLaneReg[i], value);
        }
        const u16 saved = platform::Read16(m_pNandAPI->m_pLaneEnableReg);
        platform::Write16(m_pNandAPI->m_pLaneEnableReg, 0xFFFF);
        platform::Write16(m_pNandAPI->m_pGangPort, 0);
        platform::Write16(m_pNandAPI->m_pLaneEnableReg, saved);
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            platform::Write16(m_pNandAPI->m_pLaneReg[i], 0);
    }
}

u32 StdNand::PageProgramDut(int entry, u32 block, u32* dieBlock, u32 page, u8* data, u32 words) {
    bool state[MAX_SOCKET_NUM];
    ChipEnable(PIN_LEVEL_HIGH);
    DisableAllDutsExcept(entry, state);
    ChipEnablePulse();

    u32 result = 0;
    if (BlkAddSet(CMD_PROGRAM, false, block, dieBlock, page, m_pDevParms->prog_timeout, false)) {
        result = 2;
    } else if (m_pFlashProgApi->SysEvtChk()) {
        result = 1;
    } else {
        PageProgramGang(data, words);
        CommandWrite(CMD_PROGRAM_CONFIRM);
        platform::SpinDelay(kCommandPause);
        BusyWait(int(m_pDevParms->prog_timeout), AlgorithmTypes::PROGRAM, DeviceAddrCompute(block, page),
                 false);
    }

    EnableDutsExcept(entry, state);
    ChipEnablePulse();
    return result;
}

// ---- Socket failure report ----

u8 StdNand::MisCompare(AlgorithmTypes::DEV_OP_E op, u8 mask, u32 address, u16 value) {
    // While sockets are switched off the job goes on with the others whatever the
    // host says; with no socket named there is nothing to report.
    if (mask == 0)
        return m_DisabledDutMask ? 1 : 0;
    theLM_Phapi.SocketFailStatusSet(op, mask, address);
    const u8 answer = m_pFlashProgApi->MisCompare(op, mask, address, value);
    return m_DisabledDutMask ? 1 : answer;
}

// ---- Protection: nothing to protect on this device ----

u32 StdNand::Protect() {
    ose::dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

u32 StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

u32 StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}
