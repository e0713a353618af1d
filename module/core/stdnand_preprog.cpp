// The blocks a scheme wants written before the image (its tables). The first program
// after power-up writes and verifies each of them from a block-sized copy of the
// image, or from erased bytes where the image does not reach, and takes the block out
// of the host's program map so that the image pass leaves it alone. The next power-up
// gives the host's map back what the engine took out, so the next first program writes
// them again.
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

// The host's image size text: unsigned decimal.
u64 DecimalValue(const char* text) {
    u64 v = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text)
        v = v * 10 + u64(*text - '0');
    return v;
}

} // namespace

u32 StdNand::PreProgVeriBlocks() {
    if (m_bb_mgr_p->GetNumBlocksPreProg() <= 0)
        return 0;
    ose::dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    FlashProgAPI* host = m_pFlashProgApi;
    const u32 blockBytes = m_PageBytes * m_PagesPerBlock;
    const u64 imageSize = DecimalValue(host->InfoStringGet(18));

    u8* buffer = static_cast<u8*>(host->Malloc(blockBytes));
    if (!buffer)
        host->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "No Enough Memory!");
    // A window over exactly the buffer: its end is the buffer's last byte.
    ImagePageInfo window{};
    window.beg_data_p = buffer;
    window.end_data_p = buffer + blockBytes - 1;
    window.num_sectors = 1;
    window.buf_type = 0;
    window.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;

    const u32 dies = DieCount();
    u32 result = 0;
    for (int i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && result == 0; ++i) {
        // The flags were counted when the scheme was set up; a scheme that asks for
        // more now has no flag to remember its block by.
        if (!m_pPreProgFlags || u32(i) >= m_PreProgFlagCount) {
            host->Free(buffer);
            host->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, STDNAND_FILE,
                                 "More blocks to pre-program than at initialisation");
        }
        u32 phys[MAX_SOCKET_NUM] = {0, 0, 0, 0};
        const u32 blk = u32(m_bb_mgr_p->GetPreProgBlock(u32(i), phys));
        char line[80];
        std::snprintf(line, sizeof line, "PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", int(blk),
                      unsigned(imageSize));
        host->EventLogPost(line);

        // The block's place in the image is its block number times the block's bytes.
        const u64 start = u64(blk) * blockBytes;
        if (start + blockBytes > imageSize) {
            std::memset(buffer, 0xFF, blockBytes);
        } else if (host->SectorSelectGet(SELECT_MAP_PROGRAM, blk)) {
            if (m_DataWidth % 8 != 0)
                ose::dbgprintf(
                    "STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
            u8* dest = buffer;
            if (host->ImageBufGet(u32(start), &dest, blockBytes) < blockBytes) {
                host->Free(buffer);
                host->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, STDNAND_FILE, "ImageBufGet Failed");
            }
            // Committed at once: the image pass, and a later entry naming the same
            // block, see it deselected.
            host->SectorSelectSet(SELECT_MAP_PROGRAM, blk, false);
            host->SectorSelectCommit();
            m_pPreProgFlags[i] = 1;
        } else {
            continue; // deselected by the user: neither read nor programmed
        }
        if (host->SysEvtChk()) {
            result = 1;
            break;
        }

        window.beg_addr = u32(start);
        window.beg_sector = blk;
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(0xFFFFFFFF, phys, dieBlk, dieIdx);
        SetChipECC(QueryExpOnChipECCState(int(blk)));
        for (u32 d = 0; d < dies && result == 0; ++d) {
            if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx))
                continue;
            if (ProgramBlock_Std(window, blk, dieBlk))
                result = 6;
            else if (VerifyBlock_Std(window, blk, dieBlk))
                result = 11;
        }
    }
    host->Free(buffer);
    if (result)
        return result;
    if (const u32 r = ProgStatusCheck())
        return r;
    SwitchToDie(0, nullptr);
    if (ResetDevice())
        return 6;
    ChipEnable(PIN_LEVEL_LOW);
    return 0;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (!m_bb_mgr_p || !m_pPreProgFlags)
        return;
    bool changed = false;
    const int n = m_bb_mgr_p->GetNumBlocksPreProg();
    for (int i = 0; i < n && u32(i) < m_PreProgFlagCount; ++i) {
        u32 phys[MAX_SOCKET_NUM] = {0, 0, 0, 0};
        const u32 blk = u32(m_bb_mgr_p->GetPreProgBlock(u32(i), phys));
        if (blk < m_AreaBlocks && m_pPreProgFlags[i] == 1) {
            m_pFlashProgApi->SectorSelectSet(SELECT_MAP_PROGRAM, blk, true);
            m_pPreProgFlags[i] = 0;
            changed = true;
        }
    }
    if (changed)
        m_pFlashProgApi->SectorSelectCommit();
}
