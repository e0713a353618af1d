// The bad-block writers of the first program after power-up: the scheme's mark pages
// in the blocks it declared bad, zeros over the blocks that were bad already, and the
// spare-area marks one scheme family writes into every page of its bad blocks.
//
// Each page goes to one socket alone, the others out of the run meanwhile: a block
// bad on one socket may be a good block with the same number on another.
#include "NandCommands.h"
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/ose.h"

#include <cstring>

namespace {

// Idle rounds after the erase confirm of a block about to be zero-filled; the program
// that follows waits for ready before its command.
constexpr u32 kFillErasePause = 100;
// The pages of a bad block that the zero fill overwrites.
constexpr u32 kFillPages = 2;
// Where the one scheme family whose marks the engine writes itself keeps them: bytes
// 5, 21, 37 and 53 of the spare area of a 2048-byte main area.
constexpr u32 kMarkMainWords = 2048;
constexpr u32 kMarkBytes[] = {2053, 2069, 2085, 2101};

u16 HostSocketOf(int index) {
    return StdNand::GetSocketEnumFromWord(BadBlockMgr::SocketNumChange(u32(index) + 1));
}

// Every block that the power-up scan found bad on some socket, die by die, translated
// to its die blocks, with the sockets it is bad on.
template <class Visit> void ForEachBadBlock(StdNand& e, Visit visit) {
    const u32 dies = e.DieCount();
    for (u32 d = 0; d < dies; ++d) {
        e.SwitchToDie(d, nullptr);
        const NandDieInfo& die = e.m_pDieInfo[d];
        for (u32 blk = die.first_block; blk <= die.last_block && blk < e.m_DevBlocks; ++blk) {
            const u8 bad = e.m_PrimaryBadBlockInfo_p[blk];
            if (!bad)
                continue;
            u32 dieBlk[MAX_SOCKET_NUM];
            e.BlockNumTranslate(blk, nullptr, dieBlk, nullptr);
            visit(blk, dieBlk, bad);
        }
    }
}

} // namespace

void StdNand::WriteNewBadBlocks() {
    ose::dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice())
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE,
                                        "Unknown error calling ResetDie");
    const u32 dies = DieCount();
    const u32 progTimeout = m_pDevParms->prog_timeout;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 bit = 1u << i;
        if (!(ActiveDUTMaskGet() & bit) || !m_pMarkBadLists[i])
            continue;
        for (u32 k = 0; k < m_pMarkBadCounts[i]; ++k) {
            const u32 blk = m_pMarkBadLists[i][k];
            // The lists are the scheme's; a block beyond the device has no byte and no
            // place to write to.
            if (blk >= m_DevBlocks || !m_pMarkBadMapCopy || (m_pMarkBadMapCopy[blk] & bit))
                continue;
            ose::dbgprintf("DUT%d-%d, ", i, int(blk));
            u32 dieBlk[MAX_SOCKET_NUM];
            u32 dieIdx[MAX_SOCKET_NUM];
            BlockNumTranslate(blk, nullptr, dieBlk, dieIdx);
            for (u32 d = 0; d < dies; ++d) {
                if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx))
                    continue;
                for (int p = 0; p < m_MarkNumPages; ++p) {
                    bool wasOn[MAX_SOCKET_NUM];
                    ChipEnable(PIN_LEVEL_HIGH);
                    DisableAllDutsExcept(i, wasOn);
                    ChipEnable(PIN_LEVEL_LOW);
                    if (BlkAddSet(CMD_PROGRAM, false, blk, dieBlk, u32(p), progTimeout, false) == 0) {
                        PageProgramGang(m_pMarkData, m_PageWords);
                        CommandWrite(CMD_PROGRAM_CONFIRM);
                        platform::SpinDelay(kCommandPause);
                        BusyWait(int(progTimeout), AlgorithmTypes::PROGRAM, DeviceAddrCompute(blk, u32(p)),
                                 true);
                    }
                    ChipEnable(PIN_LEVEL_HIGH);
                    for (int o = 0; o < MAX_SOCKET_NUM; ++o)
                        if (o != i && wasOn[o])
                            m_pFlashProgApi->DutStateSet(DUT_STATE_ACTIVE, HostSocketOf(o));
                    ChipEnable(PIN_LEVEL_LOW);
                }
            }
        }
    }
    ose::dbgprintf("\n");
    if (ResetDevice())
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE,
                                        "Unknown error calling ResetDie");
}

void StdNand::FillBadBlock() {
    u8* zeros = static_cast<u8*>(m_pFlashProgApi->Malloc(m_PageBytes));
    if (!zeros)
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "No Enough Memory!");
    std::memset(zeros, 0x00, m_PageBytes);
    const bool eraseFirst = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1;
    ForEachBadBlock(*this, [&](u32 blk, u32* dieBlk, u8 bad) {
        if (eraseFirst && BlkAddSet(CMD_ERASE, false, blk, dieBlk, 0, m_read_timeout, true) == 0) {
            CommandWrite(CMD_ERASE_CONFIRM);
            platform::SpinDelay(kFillErasePause);
        }
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            if (!(bad & (1u << k)))
                continue;
            for (u32 page = 0; page < kFillPages; ++page) {
                PageProgramDut(k, blk, dieBlk, page, zeros, m_PageWords);
                ChipEnablePulse();
            }
        }
    });
    m_pFlashProgApi->Free(zeros);
}

void StdNand::MarkBadBlock() {
    if (m_MainWords != kMarkMainWords)
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, STDNAND_FILE,
                                        "MarkBadBlock() can only run with large page device!");
    u8* page = static_cast<u8*>(m_pFlashProgApi->Malloc(m_PageBytes));
    if (!page)
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "No Enough Memory!");
    std::memset(page, 0xFF, m_PageBytes);
    for (u32 at : kMarkBytes)
        if (at < m_PageBytes)
            page[at] = 0x00;
    ForEachBadBlock(*this, [&](u32 blk, u32* dieBlk, u8 bad) {
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            if (!(bad & (1u << k)))
                continue;
            for (u32 p = 0; p < m_PagesPerBlock; ++p) {
                PageProgramDut(k, blk, dieBlk, p, page, m_PageWords);
                ChipEnable(PIN_LEVEL_LOW);
            }
        }
    });
    m_pFlashProgApi->Free(page);
    (void)ResetDevice();
    ChipEnable(PIN_LEVEL_LOW);
}
