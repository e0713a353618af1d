// The bad-block mark scan: before anything is written, and again at power-down, the
// engine finds the bad blocks of every device in every socket and records them in a
// byte map, one byte per block and one bit per socket. It reads the factory marks
// itself, or lets the scheme drive the reading (page checks or an on-flash table)
// when the job asks for it; the scheme's special-mark descriptor says which spare
// words carry the mark and how several marks combine.
#include "stdnand.h"
#include "NandCommands.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstdio>

namespace {



// The host's option: image words stored low byte first.
constexpr u32 OPTION_IMAGE_LOW_BYTE_FIRST = 8;

// Compare mask of a descriptor code: the bits it leaves out of the compare.
u16 CodeMask(u16 code) {
    // A set bit is left out of the compare, so the LOW codes give 0xFF00 and judge only the low
    // byte, and the HIGH codes the reverse. A word of 0x00FF therefore passes as erased under a
    // LOW code and differs under a HIGH one. Any other code compares the full word.
    switch (code) {
    case BadBlockMgr::SPECIAL_BBMARK_LOW_ALL:
    case BadBlockMgr::SPECIAL_BBMARK_LOW_ANY:
        return 0xFF00;
    case BadBlockMgr::SPECIAL_BBMARK_HIGH_ALL:
    case BadBlockMgr::SPECIAL_BBMARK_HIGH_ANY:
        return 0x00FF;
    default:
        return 0x0000;
    }
}

// This range test needs the compare codes to stay contiguous in the enum, from WORD_ALL to
// HIGH_ANY. A code outside the range that is not the end mark stands for a spare word to read
// past.
bool IsCompareCode(u16 code) {
    return code >= BadBlockMgr::SPECIAL_BBMARK_WORD_ALL && code <= BadBlockMgr::SPECIAL_BBMARK_HIGH_ANY;
}

} // namespace

// ---- The byte map ----

void StdNand::AddNewBadBlocksToTable(u8* map) {
    const u16 active = ActiveDUTMaskGet();
    for (int j = 0; j < MAX_SOCKET_NUM; ++j) {
        if (!(active & (1u << j)) || !m_pMarkBadLists[j])
            continue;
        // Bits are only ORed in, so duplicates in a list do no harm and marks already in the map
        // survive. Block 5 in the list of socket 2 sets bit 0x04 of map[5].
        for (u32 k = 0; k < m_pMarkBadCounts[j]; ++k) {
            const u32 block = m_pMarkBadLists[j][k];
            // The lists are the scheme's; a block beyond the device has no byte.
            if (block < m_DevBlocks)
                map[block] |= u8(1u << j);
        }
    }
}

// The answer comes from the primary map, not from the device, so it is only as fresh as the last
// update of that map. A block out of range is reported as an internal error and then answered as
// not bad.
bool StdNand::IsBlockBad(int socket, u32 block) {
    if (block >= m_DevBlocks) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 7717, STDNAND_FILE, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    return (m_PrimaryBadBlockInfo_p[block] >> socket) & 1;
}

// ---- The special-mark descriptor ----

u16 StdNand::SpecialBBmarkCompare(u16* descriptor) {
    // The caller must already have the devices putting out spare data. Each descriptor entry then
    // uses up exactly one word from the bus, compared or not, which keeps the codes in step with
    // the columns.
    const u16 savedMask = CompareMaskGet();
    u32 flagType = 0;
    const bool inverted = m_pFlashProgApi->SFValueGet("Bad Block Flag Type", &flagType) && flagType != 0;
    if (inverted) {
        u32 flag = 0;
        if (!m_pFlashProgApi->SFValueGet("Special BB flag", &flag)) {
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_INVALID_REQ_E, 7553, STDNAND_FILE,
                                            "Cannot find Special BB mark");
            return 0;
        }
        CompareValueSet(u16(flag));
    }
    // The sockets whose word carries the mark: a word that differs from the erased
    // value, or in the inverted sense a word equal to the flag (on active sockets).
    auto marked = [&](u16 code) {
        // The mask has to be in place before the read, because the compare happens during the gang
        // read itself.
        CompareMaskSet(CodeMask(code));
        const u16 differ = GangRead() & 0x0F;
        if (!inverted)
            return differ;
        // A matching socket shows as a clear bit, hence the complement. An empty socket could look
        // like a match too, so the active mask removes it: differ 0x0D with active 0x07 gives
        // 0x02, a mark on socket 1 only.
        return u16(~differ & 0x0F & ActiveDUTMaskGet());
    };

    // One code per spare word; a descriptor cannot describe more words than that.
    const u32 maxCodes = m_SpareWords;
    u32 k = 0;
    // Entries ahead of the first compare code are read and dropped, so that the first compare
    // meets its own word.
    while (k < maxCodes && descriptor[k] != BadBlockMgr::SPECIAL_BBMARK_END &&
           !IsCompareCode(descriptor[k])) {
        (void)GangRead();
        ++k;
    }
    u16 result = 0;
    if (k < maxCodes && IsCompareCode(descriptor[k])) {
        // The lowest bit of a code chooses how it combines: odd codes AND with the result so far,
        // even codes OR. The first code has nothing to combine with and sets the result directly.
        u16 code = descriptor[k++];
        result = marked(code);
        if ((code & 1) && result == 0) {
            // Good on every socket at the first AND position: nothing further to read.
            CompareMaskSet(savedMask);
            return 0;
        }
        // Evaluation runs strictly from left to right and ends once an AND position has left no
        // socket marked. Two odd codes finding 0x03 and then 0x06 give 0x02, so only socket 1
        // showed both marks.
        while (((code & 1) == 0 || result != 0) && k < maxCodes &&
               descriptor[k] != BadBlockMgr::SPECIAL_BBMARK_END) {
            code = descriptor[k++];
            if (IsCompareCode(code)) {
                const u16 bits = marked(code);
                result = (code & 1) ? u16(result & bits) : u16(result | bits);
            } else {
                (void)GangRead();
            }
        }
    }
    CompareMaskSet(savedMask);
    // The inverted sense loaded the flag as compare value, so the erased value is put back for the
    // reads that follow.
    CompareValueSet(0xFFFF);
    return result;
}

// ---- The scan ----

u32 StdNand::BadBlockMemUpdate(u8* map) {
    // Returns 0 when the map is complete and 1 when the scan failed. On failure the map may be
    // filled only in part.
    const u32 markOffset = m_BadBlkmarkOffset;
    const bool lowByteFirst = m_pFlashProgApi->OptionGet(OPTION_IMAGE_LOW_BYTE_FIRST);
    m_pFlashProgApi->ScanStateSet(false);
    platform::SpinDelay(kScanPause);

    // Every way out from here on restores the compare mask and the host's scan state.
    auto finish = [&](u32 result) {
        CompareMaskSet(m_DefBBMarkCompMask);
        m_pFlashProgApi->ScanStateSet(true);
        return result;
    };

    if (ResetDevice())
        return finish(1);
    // The chip's own ECC is turned off so that the mark pages are read as they are stored.
    SetChipECC(0);
    (void)m_bb_mgr_p->BB_InitialHandleBBMark();

    // With detection 0, or a style that is neither table nor page check, the factory marks are
    // read directly. With detection 1 the scheme's style has to succeed; other nonzero values fall
    // back to the factory marks when it fails.
    bool schemeFilledMap = false;
    if (m_BBDetection != 0) {
        ChipEnable(PIN_LEVEL_LOW);
        const bool styled =
            m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE || m_BBMarkStyle == BadBlockMgr::BBMARK_PAGECHECK;
        if (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE)
            TableStyleRead();
        else if (m_BBMarkStyle == BadBlockMgr::BBMARK_PAGECHECK)
            PageCheckStyleRead();
        if (styled) {
            // The mask is taken after the style read, so a socket lost during it no longer counts.
            const u8 active = u8(ActiveDUTMaskGet());
            if (!active) {
                ose::dbgprintf("No active sockets left!\n");
                return finish(1);
            }
            // The style reads return nothing, even when they stop early. Whether they gathered
            // enough is decided here alone, by the scheme agreeing to fill the map.
            if (m_bb_mgr_p->BB_GetBadBlockInfo(map)) {
                ose::dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
                schemeFilledMap = true;
            } else if (m_BBDetection == 1) {
                m_pFlashProgApi->EventLogPost("BB mark style As error met\n");
                MisCompare(AlgorithmTypes::BBCHECK, active, 0, 0);
                return finish(1);
            } else {
                m_pFlashProgApi->EventLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
                // The style read may have stopped in the middle of a page, so the devices are
                // reset before the default scan sends its own commands.
                if (ResetDevice())
                    return finish(1);
            }
        }
    }

    // A read timeout is only remembered here: the scan goes on through the remaining blocks and
    // the update fails at the end. A nonzero return from the scan ends the update at once.
    bool readFailed = false;
    if (!schemeFilledMap && DefaultMarkScan(map, markOffset, lowByteFirst, readFailed))
        return finish(1);
    const bool resetFailed = ResetDevice() != 0;
    return finish(resetFailed || readFailed ? 1 : 0);
}

// Fills one map byte per block from the mark pages. It returns 1 for a failed ID check or a reset
// that timed out; a page read that timed out is passed back through readFailed instead.
u32 StdNand::DefaultMarkScan(u8* map, u32 markOffset, bool lowByteFirst, bool& readFailed) {
    const DEVPARMS& p = *m_pDevParms;
    const bool large = LargePage();
    const bool special = m_bb_mgr_p->HasSpecialBBmark() != 0;
    // With a descriptor, several spare words are read for each mark page; with none, a single word
    // at the mark offset decides.
    u16* descriptor = nullptr;
    if (special)
        descriptor = m_bb_mgr_p->GetSpecialBBmark();
    else if (m_DataWidth == 16 && m_MainWords < 1024)
        descriptor = default_BBmark_16bitsmallpage;
    // A scheme's descriptor counts from the first spare word, so the mark offset is dropped for
    // it. Large pages address main and spare as one row, hence the added main words: 1024 main
    // words and offset 5 give column 1029, or 1024 for a special mark. Small pages reach the spare
    // area by their own command and need no such base.
    const u32 column = (special ? 0 : markOffset) + (large ? m_MainWords : 0);
    // Set bits are ignored. With 8-bit marking on a 16-bit device only one byte counts, and the
    // image's byte order decides which: 0xFF00 leaves the low byte, 0x00FF the high one.
    u16 markMask = m_BBMarkCompMask;
    if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking)
        markMask = lowByteFirst ? 0xFF00 : 0x00FF;
    const bool only00 = (p.alg_flags & ALGF_MARK_00_ONLY) != 0;

    ChipEnable(PIN_LEVEL_LOW);
    u32 findings = 0;
    const u32 dies = DieCount();
    for (u32 die = 0; die < dies; ++die) {
        SwitchToDie(die, nullptr);
        for (u32 block = m_pDieInfo[die].first_block; block <= m_pDieInfo[die].last_block; ++block) {
            // Is the device still the one we expect? A socket that stopped answering
            // would otherwise read as a run of bad blocks.
            if ((p.alg_flags & ALGF_STATUS_CMD) && findings) {
                // After a block with a finding, the next block goes without the ID check. Clearing
                // the count brings the check back for the block after that, unless a new finding
                // comes in between.
                findings = 0;
            } else if (!m_bSafetyIDCheckOff) {
                char prefix[96];
                std::snprintf(
                    prefix, sizeof prefix,
                    "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ", int(block));
                if (!IDCheckNoDieSwitch(prefix))
                    return 1;
            }
            const u8 active = u8(ActiveDUTMaskGet());
            u32 dieBlock[MAX_SOCKET_NUM];
            BlockNumTranslate(block, nullptr, dieBlock, nullptr);

            // The marks of all the block's mark pages are ORed together, so one marked page is
            // enough to make the block bad on that socket.
            u8 blockMask = 0;
            const int markPages = GetBBMarkPages(int(block));
            for (int j = 0; j < markPages; ++j) {
                const u32 page = u32(GetRealBBMarkPage(int(block), j));
                if (p.seq_flags & SEQF_RESET_BEFORE_MARK) {
                    ChipEnablePulse();
                    CommandWrite(CMD_RESET);
                    // Unlike a read timeout, a device that does not come back from reset ends the
                    // whole scan.
                    if (BusyWait(int(m_reset_timeout), AlgorithmTypes::READ, 0, true))
                        return 1;
                }
                // Each socket gets its own row, since the same logical block may sit at a
                // different place in each device. Block 3 of a die with 64 pages per block, page
                // 1, is row 193.
                u32 row[MAX_SOCKET_NUM];
                for (int i = 0; i < MAX_SOCKET_NUM; ++i)
                    row[i] = dieBlock[i] * m_PagesPerBlock + page;
                CommandWrite(large ? CMD_READ_MAIN_ARRAY : CMD_READ_SPARE);
                AddressWrite(row, column, false);
                if (large)
                    CommandWrite(CMD_READ_CONFIRM);
                const u32 address = DeviceAddrCompute(dieBlock[0], page) + column;
                if (BusyWait(int(m_read_timeout), AlgorithmTypes::READ, address, true)) {
                    // The block keeps what its earlier mark pages showed.
                    readFailed = true;
                    break;
                }
                platform::SpinDelay(kCommandPause);
                // The read command is repeated without an address so that the devices put out page
                // data, even if the wait left them showing their status.
                if (large) {
                    CommandWrite(CMD_READ_MAIN_ARRAY);
                    if (p.dev_flags & DEVF_LARGE_PAGE_X)
                        CommandWrite(CMD_READ_CONFIRM);
                } else {
                    CommandWrite(CMD_READ_SPARE);
                }

                CompareMaskSet(m_DefBBMarkCompMask);
                CompareMaskSet(markMask);
                // Normally any difference from the erased value is a mark. Where only zero counts,
                // the compare is made against zero and its sense is turned round after the read.
                CompareValueSet(only00 ? 0x0000 : 0xFFFF);
                m_pNandAPI->SetDataPins(0xFFFF, true);
                u16 result = descriptor ? SpecialBBmarkCompare(descriptor) : u16(GangRead() & 0x0F);
                if (only00)
                    result = u16(active & ~result & 0x0F);

                // This loop only logs the words of the marked sockets; the verdict in result is
                // already settled.
                for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
                    if (!(result & (1u << i)))
                        continue;
                    u16 got = platform::Read16(m_pDutReadBackReg[i]);
                    if (m_DataWidth == 8)
                        got &= 0xFF;
                    if (got)
                        ose::dbgprintf(
                            "StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                            unsigned(got), int(block), int(page), i + 1);
                }
                if (result)
                    ++findings;
                blockMask |= u8(result);
            }
            if (m_bFill00InitialBB && blockMask)
                Fill00MarkPages(block, dieBlock, blockMask);
            // The byte is assigned, not ORed, so whatever the map held for this block before is
            // replaced.
            map[block] = blockMask;
        }
        SetDutsState(0xFF);
    }
    return 0;
}

// Programs zeros over the mark pages, one socket at a time and only on sockets where the block is
// bad. Program failures are ignored, as a bad block may well refuse the data. Without memory the
// fill is skipped, while the caller still records the block.
void StdNand::Fill00MarkPages(u32 block, u32* dieBlock, u8 badSockets) {
    u8* zeros = static_cast<u8*>(m_pFlashProgApi->Malloc(m_PageBytes));
    if (!zeros) {
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE,
                                        "No enough memory for the page of zeros\n");
        return;
    }
    for (u32 k = 0; k < m_PageBytes; ++k)
        zeros[k] = 0;
    const int markPages = GetBBMarkPages(int(block));
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!(badSockets & (1u << i)))
            continue;
        for (int j = 0; j < markPages; ++j)
            (void)PageProgramDut(i, block, dieBlock, u32(GetRealBBMarkPage(int(block), j)), zeros,
                                 m_PageWords);
    }
    m_pFlashProgApi->Free(zeros);
}

// ---- The scheme's styles ----

u32 StdNand::StylePageRead(u32 block, u32* dieBlock, u32 page, bool tableStyle) {
    // On success the page can be read word by word from its start. Large pages need the confirm
    // command and the wait here; for small pages the address setup is the only step. The
    // tableStyle flag changes nothing but the log text.
    if (LargePage()) {
        if (BlkAddSet(CMD_READ_MAIN_ARRAY, false, block, dieBlock, page, m_read_timeout, false)) {
            ose::dbgprintf(tableStyle
                               ? "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, "
                                 "checkpageindex, m_read_timeout) != 0\n"
                               : "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                                 "m_read_timeout) != 0\n");
            return 1;
        }
        CommandWrite(CMD_READ_CONFIRM);
        if (BusyWait(int(m_read_timeout), AlgorithmTypes::READ, DeviceAddrCompute(block, page), true)) {
            ose::dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return 1;
        }
        CommandWrite(CMD_READ_MAIN_ARRAY);
        platform::SpinDelay(kCommandPause);
        return 0;
    }
    if (BlkAddSet(CMD_READ_MAIN_ARRAY, true, block, dieBlock, page, m_read_timeout, false)) {
        ose::dbgprintf(tableStyle ? "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, "
                                    "m_read_timeout) != 0\n"
                                  : "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, "
                                    "m_read_timeout) != 0\n");
        return 1;
    }
    return 0;
}

// Reads candidate table pages in the order the scheme gives and hands each to it for analysis.
// Every socket has its own buffer, because each device holds its own table.
void StdNand::TableStyleRead() {
    u16* pages[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        pages[s] = static_cast<u16*>(m_pFlashProgApi->Malloc(m_PageWords * 2));
        if (!pages[s]) {
            // Only the buffers obtained so far are given back: a failure at socket 2 frees those
            // of 0 and 1.
            for (int t = 0; t < s; ++t)
                m_pFlashProgApi->Free(pages[t]);
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 3112, STDNAND_FILE,
                                            "No enough memory allocated\n");
            return;
        }
    }
    // The device's total page count bounds the search, however many pages the scheme asks for.
    const u32 limit = m_PagesPerBlock * m_DevBlocks;
    const int tablePages = m_bb_mgr_p->BB_TableGetNumPages();
    for (int i = 0; u32(i) < limit && i < tablePages; ++i) {
        int block = 0;
        int page = 0;
        m_bb_mgr_p->BB_TableQueryPage(i, block, page);
        u32 dieBlock[MAX_SOCKET_NUM];
        u32 dieIndex[MAX_SOCKET_NUM];
        BlockNumTranslate(u32(block), nullptr, dieBlock, dieIndex);
        // A table page in a block no die holds is looked for on die 0.
        const u32 die = dieIndex[0] == kNoDie ? 0 : dieIndex[0];
        SwitchToDie(die, nullptr);
        if (!m_bSafetyIDCheckOff) {
            char prefix[112];
            std::snprintf(
                prefix, sizeof prefix,
                "StdNand::BadBlockMemUpdate() BBMARK_TABLE : ID read failed at pageindex=%d on socket(s): ",
                i);
            if (!IDCheckNoDieSwitch(prefix))
                break;
        }
        SwitchToDie(die, nullptr);
        if (StylePageRead(u32(block), dieBlock, u32(page), true))
            break;
        for (u32 w = 0; w < m_PageWords; ++w) {
            // One gang read clocks a word out of all sockets together. The individual values are
            // then fetched from the read-back registers, which must happen before the next gang
            // read replaces them.
            m_pNandAPI->SetDataPins(0xFFFF, true);
            (void)GangRead();
            for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                pages[s][w] = platform::Read16(m_pDutReadBackReg[s]);
        }
        // Zero from the scheme ends the search; any other answer moves on to its next candidate
        // page.
        if (m_bb_mgr_p->BB_TableAnalyzeResult(i, pages) == 0)
            break;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        m_pFlashProgApi->Free(pages[s]);
}

// For each check page the scheme supplies the expected words and masks, and judges the compare
// results itself. This method writes no map; the findings stay with the scheme until the map is
// asked for.
void StdNand::PageCheckStyleRead() {
    // All three arrays hold one 16-bit entry per page word, also on 8-bit devices: 1056 words take
    // 2112 bytes.
    const u32 bytes = m_PageWords * 2;
    u16* values = static_cast<u16*>(m_pFlashProgApi->Malloc(bytes));
    if (!values)
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 3222, STDNAND_FILE,
                                        "NO enough memory for pcompdata\n");
    u16* masks = static_cast<u16*>(m_pFlashProgApi->Malloc(bytes));
    if (!masks) {
        m_pFlashProgApi->Free(values);
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 3225, STDNAND_FILE,
                                        "NO enough memory for pcompmask\n");
    }
    u16* results = static_cast<u16*>(m_pFlashProgApi->Malloc(bytes));
    if (!results) {
        m_pFlashProgApi->Free(masks);
        m_pFlashProgApi->Free(values);
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, 3228, STDNAND_FILE,
                                        "NO enough memory for pcompresult\n");
    }

    const DEVPARMS& p = *m_pDevParms;
    // One flag ends all three loops, so that every early stop still reaches the frees at the
    // bottom.
    bool stop = false;
    u32 findings = 0;
    const u32 dies = DieCount();
    for (u32 die = 0; die < dies && !stop; ++die) {
        SwitchToDie(die, nullptr);
        for (u32 block = m_pDieInfo[die].first_block; block <= m_pDieInfo[die].last_block && !stop; ++block) {
            if (p.dev_flags & DEVF_CE_PULSE_SCAN)
                ChipEnablePulse();
            if ((p.alg_flags & ALGF_STATUS_CMD) && findings) {
                findings = 0;
            } else if (!m_bSafetyIDCheckOff) {
                char prefix[112];
                std::snprintf(
                    prefix, sizeof prefix,
                    "StdNand::BadBlockMemUpdate() BBMARK_PAGECHECK: ID read failed at blk=%d on socket(s): ",
                    int(block));
                if (!IDCheckNoDieSwitch(prefix)) {
                    stop = true;
                    break;
                }
            }
            u32 dieBlock[MAX_SOCKET_NUM];
            BlockNumTranslate(block, nullptr, dieBlock, nullptr);
            const int checks = m_bb_mgr_p->BB_MarkGetNumPages(int(block));
            for (int j = 0; u32(j) < m_PagesPerBlock && j < checks; ++j) {
                int page = 0;
                m_bb_mgr_p->BB_MarkQueryPage(j, int(block), page, values, masks);
                if (StylePageRead(block, dieBlock, u32(page), false)) {
                    stop = true;
                    break;
                }
                for (u32 w = 0; w < m_PageWords; ++w) {
                    // Mask and value can change from word to word, so both are loaded before each
                    // read. The stored result is the set of sockets that differed at that word,
                    // not the data read.
                    CompareMaskSet(masks[w]);
                    CompareValueSet(values[w]);
                    m_pNandAPI->SetDataPins(0xFFFF, true);
                    results[w] = GangRead();
                }
                // The answer has two halves: a nonzero low byte counts as a finding, and the high
                // byte names sockets that end the scan. With 0x0201 a finding is counted, and the
                // scan stops only if socket 1 is still active.
                const u16 r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, int(block), results);
                if (r & 0xFF)
                    ++findings;
                if ((r >> 8) & ActiveDUTMaskGet()) {
                    stop = true;
                    break;
                }
            }
        }
    }
    m_pFlashProgApi->Free(results);
    m_pFlashProgApi->Free(masks);
    m_pFlashProgApi->Free(values);
}
