// The blank-check job step: every page of every selected block of the scheme's
// program area, spare area included, must read erased on every socket. The FPGA
// compares each word of all sockets at once against the erased value, so a socket
// with a word that is not erased is reported at that word's own address.
//
// A scheme that leaves data of its own in some sockets' blocks can have each block
// checked only on the sockets for which it would program page 0.
#include "NandCommands.h"
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/ose.h"

#include <cstring>

namespace {

constexpr u16 kErased = 0xFFFF;
constexpr u32 kNotBlank = 3;
constexpr u32 kFinalResetFailed = 12;

} // namespace

u32 StdNand::BlankCheck() {
    SwitchToDie(0, nullptr);
    u32 result = ((m_pDevParms->alg_flags & ALGF_FORCE_STD_PATH) || !m_pNandAPI->SpeedUpInstalled())
                     ? BlankCheck_Std()
                     : BlankCheck_SM();
    if (result == 0 && m_pOTPInfo)
        result = BlankCheckOTP();
    if (result == 0 && ResetDevice())
        result = kNotBlank;
    return result;
}

bool StdNand::SelectProbedSockets(ImagePageInfo& window, u32 blk, bool& switched) {
    window.beg_addr = blk * m_PagesPerBlock * m_PageBytes;
    window.beg_sector = blk;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(blk, 0, mode, data, window);
    const u8* given[MAX_SOCKET_NUM] = {data[0], data[1], data[2], data[3]};
    const u8 sockets = CheckDutlife(mode, given) & 0x0F;
    if (sockets == 0)
        return false;
    if (sockets != 0x0F) {
        switched = true;
        if (!SetDutsState(sockets)) {
            RestoreBlockSockets();
            return false;
        }
    }
    return true;
}

u32 StdNand::BlankCheck_Std() {
    ose::dbgprintf("StdNand::BlankCheck_Std()\n");
    // The probe asks the scheme for page 0 of each block only to learn which sockets
    // get data there; its two pages are erased bytes and its end is where the buffer
    // really ends, so no scheme can be handed memory beyond it.
    const bool probe = m_bb_mgr_p->BBMDisturbBlankCheck() != 0;
    u8* probeBuf = nullptr;
    ImagePageInfo window{};
    if (probe) {
        const u32 bytes = 2 * m_PageBytes;
        probeBuf = static_cast<u8*>(m_pFlashProgApi->Malloc(bytes));
        if (!probeBuf)
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "No Enough Memory!");
        std::memset(probeBuf, 0xFF, bytes);
        window.beg_data_p = probeBuf;
        window.end_data_p = probeBuf + bytes - 1;
        window.num_sectors = 1;
        window.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
    }

    const u32 count = m_bb_mgr_p->NumBlocksProgGet();
    const u32 pageWords = m_MainWords + m_SpareWords;
    const u32 dies = DieCount();
    SwitchToDie(0, nullptr);
    ChipEnable(PIN_LEVEL_LOW);
    u32 result = 0;
    for (u32 blk = 0; blk < count && result == 0; ++blk) {
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, blk + u32(m_BlockOffset)))
            continue;
        if (m_pFlashProgApi->SysEvtChk()) {
            result = 1;
            break;
        }
        u32 phys[MAX_SOCKET_NUM] = {0, 0, 0, 0};
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        for (u32 d = 0; d < dies && result == 0; ++d) {
            // Probed in the block's own run: which sockets are in it decides which
            // of them the probe can leave out.
            bool switched = false;
            if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx) ||
                (probe && !SelectProbedSockets(window, blk, switched)))
                continue;
            for (u32 page = 0; page < m_PagesPerBlock && result == 0; ++page) {
                const u32 address = DeviceAddrCompute(blk, page);
                if (LargePage()) {
                    if (BlkAddSet(CMD_READ_MAIN_ARRAY, false, blk, dieBlk, page, m_read_timeout, false)) {
                        result = kNotBlank;
                        break;
                    }
                    CommandWrite(CMD_READ_CONFIRM);
                    if (BusyWait(int(m_read_timeout), AlgorithmTypes::READ, address, true)) {
                        result = kNotBlank;
                        break;
                    }
                    CommandWrite(CMD_READ_MAIN_ARRAY);
                    platform::SpinDelay(kCommandPause);
                } else if (BlkAddSet(CMD_READ_MAIN_ARRAY, true, blk, dieBlk, page, m_read_timeout, false)) {
                    result = kNotBlank;
                    break;
                }
                CompareMaskSet(m_DefBBMarkCompMask);
                CompareValueSet(kErased);
                for (u32 w = 0; w < pageWords; ++w) {
                    const u16 differ = GangRead();
                    if (differ &&
                        MisCompare(AlgorithmTypes::BLANKCHECK, u8(differ), address + w, kErased) == 0) {
                        result = kNotBlank;
                        break;
                    }
                }
            }
            if (switched)
                RestoreBlockSockets();
        }
    }
    if (ResetDevice())
        result = kFinalResetFailed;
    if (probeBuf)
        m_pFlashProgApi->Free(probeBuf);
    return result;
}
