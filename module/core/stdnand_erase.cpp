// The erase job step.
//
// By default every block of every die is erased: the blocks of the scheme's program
// area only when the host selected them for erase, every block above it always. A
// block that is bad on a socket is kept from that socket's erase by taking the socket
// out of the run for that one block, so its factory mark survives; the scheme "None"
// keeps no marks and erases bad blocks like any other. A device or scheme that places
// its blocks itself has the translated blocks of each logical block erased instead.
#include "NandCommands.h"
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

namespace {

// Idle rounds between two status reads of an erase.
constexpr u32 kEraseStatusPause = 100;

constexpr u32 kEraseFailed = 10;

u16 HostSocketOf(int index) {
    return StdNand::GetSocketEnumFromWord(BadBlockMgr::SocketNumChange(u32(index) + 1));
}

} // namespace

u32 StdNand::Erase() {
    SwitchToDie(0, nullptr);
    if ((m_pDevParms->alg_flags & ALGF_ERASE_VIA_BBM) || m_bb_mgr_p->NeedBBMStyleErase() != 0)
        return EraseUsingBBM();
    return EraseFullDevice();
}

u32 StdNand::EraseFullDevice() {
    ose::dbgprintf("StdNand::EraseFullDevice()\n");
    const u32 progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    ChipEnable(PIN_LEVEL_HIGH);
    u32 result = 0;
    const u32 dies = DieCount();
    for (u32 d = 0; d < dies && result == 0; ++d) {
        SwitchToDie(d, nullptr);
        const NandDieInfo& die = m_pDieInfo[d];
        for (u32 blk = die.first_block; blk <= die.last_block && result == 0; ++blk) {
            if (blk < progBlocks &&
                !m_pFlashProgApi->SectorSelectGet(SELECT_MAP_ERASE, blk + u32(m_BlockOffset)))
                continue;
            if (m_pFlashProgApi->SysEvtChk()) {
                result = 1;
                break;
            }
            // A socket the host has taken out already is neither taken out nor put
            // back here.
            u8 takenOut = 0;
            if (m_BBMType != 0) {
                for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
                    if (!IsBlockBad(k, blk))
                        continue;
                    if (m_pFlashProgApi->DutStateGet(HostSocketOf(k)) == DUT_STATE_ACTIVE) {
                        m_pFlashProgApi->DutStateSet(DUT_STATE_DISABLED, HostSocketOf(k));
                        takenOut |= u8(1u << k);
                    }
                }
            }
            u32 dieBlk[MAX_SOCKET_NUM];
            BlockNumTranslate(blk, nullptr, dieBlk, nullptr);
            u32 phys[MAX_SOCKET_NUM] = {blk, blk, blk, blk};
            // A block protected on one socket is not worth ending the step for: the
            // other sockets' failure is reported all the same.
            if (EraseBlock(blk, dieBlk, phys) == kEraseFailed && !takenOut)
                result = kEraseFailed;
            for (int k = 0; k < MAX_SOCKET_NUM; ++k)
                if (takenOut & (1u << k))
                    m_pFlashProgApi->DutStateSet(DUT_STATE_ACTIVE, HostSocketOf(k));
        }
    }
    if ((m_pDevParms->seq_flags & SEQF_ERASE_NO_DIE_RESET) && ResetDevice())
        result = kEraseFailed;
    SwitchToDie(0, nullptr);
    return result;
}

u32 StdNand::EraseUsingBBM() {
    ose::dbgprintf("StdNand::EraseUsingBBM()\n");
    const u32 count = m_bb_mgr_p->NumBlocksProgGet();
    ChipEnable(PIN_LEVEL_LOW);
    u32 result = 0;
    const u32 dies = DieCount();
    for (u32 i = 0; i < count && result == 0; ++i) {
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_ERASE, i + u32(m_BlockOffset)))
            continue;
        if (m_pFlashProgApi->SysEvtChk()) {
            result = 1;
            break;
        }
        u32 phys[MAX_SOCKET_NUM] = {0, 0, 0, 0};
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        for (u32 d = 0; d < dies && result == 0; ++d)
            if (CheckDieExist(d, dieIdx) && SwitchToDie(d, dieIdx) && EraseBlock(i, dieBlk, phys))
                result = kEraseFailed;
    }
    if ((m_pDevParms->seq_flags & SEQF_ERASE_NO_DIE_RESET) && ResetDevice())
        result = kEraseFailed;
    // Sockets left out of the last blocks come back before the step ends.
    SwitchToDie(0, nullptr);
    return result;
}

u32 StdNand::EraseBlock(u32 blk, u32* dieBlk, u32*) {
    ChipEnable(PIN_LEVEL_HIGH);
    ChipEnable(PIN_LEVEL_LOW);
    if (BlkAddSet(CMD_ERASE, false, blk, dieBlk, 0, m_read_timeout, true))
        return kEraseFailed;
    CommandWrite(CMD_ERASE_CONFIRM);
    platform::SpinDelay(kCommandPause);
    CommandWrite(CMD_READ_STATUS);
    // Ready, not write protected and passed; the status command stays in force for
    // every read, whatever the device asks of other waits.
    CompareValueSet(u16(m_ReadyMask | 0x80));
    CompareMaskSet(u16(~(m_ReadyMask | 0x81)));
    const u32 polls = m_pDevParms->erase_timeout ? m_pDevParms->erase_timeout : 1;
    u16 status = 0;
    for (u32 n = 0; n < polls; ++n) {
        if (n)
            platform::SpinDelay(kEraseStatusPause);
        status = GangRead();
        if (status == 0)
            break;
    }
    if (status) {
        ose::dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, "
                       "DUT2=#%d, DUT3=#%d, DUT4=#%d\n",
                       int(blk), int(dieBlk[0]), int(dieBlk[1]), int(dieBlk[2]), int(dieBlk[3]));
        const u16 expected = platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE]);
        if (MisCompare(AlgorithmTypes::ERASE, u8(status), DeviceAddrCompute(blk, 0), expected) == 0)
            return kEraseFailed;
    }
    if (!(m_pDevParms->seq_flags & SEQF_ERASE_NO_DIE_RESET) && ResetDie())
        return kEraseFailed;
    return 0;
}
