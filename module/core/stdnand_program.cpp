// The program job step: the first program's one-time actions, the choice of road, the
// standard road that writes every command, address and data word through the
// controller's registers, and two checks the other roads share: that the image puts no
// bad-block mark into a good block, and which pages the image leaves erased.
#include "NandCommands.h"
#include "stdnand.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

// Bit 0 of the first-step flags: the next Program is the first since power-up.
constexpr u8 kFirstProgram = 0x01;
// Status bits a passing page shows beside the ready bit: not write protected (bit 7)
// and, left in the compare, pass (bit 0 clear).
constexpr u16 kStatusNotProtected = 0x80;
constexpr u16 kStatusFailBit = 0x01;
// The host's option telling that the image holds 16-bit words low byte first.
constexpr u32 OPTION_IMAGE_LOW_BYTE_FIRST = 8;
// The scheme that marks its own list of blocks bad on the first program.
constexpr u32 kMarkBadSchemeType = 88;
// The engine's descriptor only covers small-page 16-bit pages.
constexpr u32 kSmallPageWords = 1024;

bool Erased(const u8* word, u32 bytes) {
    for (u32 k = 0; k < bytes; ++k)
        if (word[k] != 0xFF)
            return false;
    return true;
}

} // namespace

// ---- Which road ----

bool StdNand::StandardRoad() const {
    return (m_pDevParms->alg_flags & ALGF_FORCE_STD_PATH) || !m_pNandAPI->SpeedUpInstalled();
}

u32 StdNand::SMProgramResult(u32 blk, u32 page) {
    const u8 failed = m_pNandAPI->SM_ProgData_GetResult();
    if (failed == 0)
        return 0;
    ose::dbgprintf("Program fail, log_blk %d, page %d\n", int(blk), int(page));
    const u16 expected = platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE]);
    return MisCompare(AlgorithmTypes::PROGRAM, failed, DeviceAddrCompute(blk, page), expected) == 0 ? 6 : 0;
}

// ---- The job step ----

u32 StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    const bool first = (m_FirstStepFlags & kFirstProgram) != 0;
    if (first && m_MarkBadResult == 0)
        WriteNewBadBlocks();
    // Leaving here keeps the flag set: the first program's actions are still to do.
    if (ResetDevice())
        return 6;
    ChipEnable(PIN_LEVEL_LOW);

    if (first) {
        u32 fill = 0;
        if (!m_pFlashProgApi->SFValueGet("Fill bad block with zero", &fill))
            fill = 0;
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1)
            fill = 1;
        if (fill == 1)
            FillBadBlock();
        u32 type = 0;
        if (m_pFlashProgApi->SFValueGet("Bad block handling type", &type) && type == kMarkBadSchemeType)
            MarkBadBlock();
        const u32 pre = PreProgVeriBlocks();
        if (pre != 0)
            return pre;
    }

    u32 r;
    if (StandardRoad())
        r = Program_Std(info);
    else if (IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr) &&
             info.buf_type == ImagePageInfo::IMAGE_BUF_STREAM)
        r = PV_SB(info, AlgorithmTypes::PROGRAM);
    else
        r = Program_SM(info);

    if (r == 0) {
        if (m_pOTPInfo)
            r = ProgramOTP(info);
        if (r == 0 && ResetDevice())
            r = 6;
    }
    m_FirstStepFlags &= u8(~kFirstProgram);
    return r;
}

// ---- The standard road ----

u32 StdNand::Program_Std(ImagePageInfo& info) {
    ose::dbgprintf("StdNand::Program() blk %d to %d (same as paging end block)\n", int(info.beg_sector),
                   int(info.beg_sector + info.num_sectors - 1));
    const u32 windowEnd = info.beg_sector + info.num_sectors;
    const u32 progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    const u32 end = windowEnd < progBlocks ? windowEnd : progBlocks;

    u32 r = ResetDevice() ? 6 : 0;
    ChipEnable(PIN_LEVEL_LOW);
    m_bProgramPassDone = false;

    const u32 dies = DieCount();
    for (u32 blk = info.beg_sector; blk < end && r == 0; ++blk) {
        if (m_pFlashProgApi->SysEvtChk()) {
            r = 1;
            break;
        }
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, blk + u32(m_BlockOffset)))
            continue;
        u32 phys[MAX_SOCKET_NUM];
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        // A socket this block leaves out would take the status of the last page it was
        // given out of the run unread: it is collected while the socket is still in.
        if (SocketsWithoutBlock(dieIdx) & ~m_BlockOutMask)
            r = GetProgResult(blk, dieBlk, 0);
        SetChipECC(QueryExpOnChipECCState(int(blk)));
        for (u32 d = 0; d < dies && r == 0; ++d)
            if (CheckDieExist(d, dieIdx) && SwitchToDie(d, dieIdx) &&
                ProgramBlock_Std(info, blk, dieBlk) != 0)
                r = 6;
    }
    // The last page started is still to be checked.
    if (r == 0)
        r = ProgStatusCheck();
    if (ResetDevice())
        r = 6;
    if (r == 0)
        m_bProgramPassDone = true;
    return r;
}

bool StdNand::FreePageSkipped(u32 blk, u32 page) const {
    // The records cover the programmable area only; a block outside it has no entries.
    if (blk >= m_AreaBlocks)
        return false;
    if (m_bSkipFreePages) {
        const u32 n = blk * m_PagesPerBlock + page;
        return m_pPageFreeStatus && (m_pPageFreeStatus[n / 8] >> (n % 8) & 1);
    }
    if (m_bSkipLastFreeSpace)
        return m_pBlockLastFreeSpaceBgnPage && page >= m_pBlockLastFreeSpaceBgnPage[blk];
    return false;
}

bool StdNand::IsMarkPage(u32 blk, u32 page) {
    const int pages = GetBBMarkPages(int(blk));
    for (int k = 0; k < pages; ++k)
        if (GetRealBBMarkPage(int(blk), k) == int(page))
            return true;
    return false;
}

bool StdNand::TakePageData(ImagePageInfo& info, u32 blk, u32 page, u32& words, BadBlockMgr::DATA_MODE_E& mode,
                           u8* data[MAX_SOCKET_NUM], bool& switched) {
    words = m_bb_mgr_p->NumWordsProgPerPageGet(blk, page);
    m_bb_mgr_p->PageDataGet(blk, page, mode, data, info);
    const u8 sockets = CheckDutlife(mode, const_cast<const u8**>(data)) & 0x0F;
    if (sockets == 0)
        return false;
    switched = sockets != 0x0F;
    if (switched)
        SetDutsState(sockets);
    return true;
}

bool StdNand::PrepareProgramPage(ImagePageInfo& info, u32 blk, u32 page, u32& words,
                                 BadBlockMgr::DATA_MODE_E& mode, u8* data[MAX_SOCKET_NUM], bool& switched) {
    // A page the image leaves erased costs neither transfer nor program time.
    if (FreePageSkipped(blk, page))
        return false;
    if (!TakePageData(info, blk, page, words, mode, data, switched))
        return false;
    if (m_bCheckBBInDataFile && !m_bProgramPassDone && IsMarkPage(blk, page)) {
        u16* descriptor = nullptr;
        if (m_bb_mgr_p->HasSpecialBBmark())
            descriptor = m_bb_mgr_p->GetSpecialBBmark();
        else if (m_DataWidth == 16 && words < kSmallPageWords)
            descriptor = default_BBmark_16bitsmallpage;
        CheckImageBadBlkmark(words, data, mode, blk, page, descriptor);
    }
    return true;
}

u32 StdNand::ProgramBlock_Std(ImagePageInfo& info, u32 blk, u32* dieBlk) {
    CheckBlockFreePages(info, blk);
    const bool waitEachPage = (m_pDevParms->dev_flags & DEVF_WAIT_EACH_PAGE) != 0;
    u32 r = 0;
    for (u32 page = 0; page < m_PagesPerBlock && r == 0; ++page) {
        u32 words = 0;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        bool switched = false;
        if (!PrepareProgramPage(info, blk, page, words, mode, data, switched))
            continue;

        // The previous page's status: the devices program it while this one is set up.
        r = GetProgResult(blk, dieBlk, page);
        if (r == 0 && BlkAddSet(CMD_PROGRAM, false, blk, dieBlk, page, m_pDevParms->prog_timeout, false))
            r = 2;
        if (r == 0) {
            if (mode == BadBlockMgr::DATA_MODE_SHARED)
                PageProgramGang(data[0], words);
            else if (mode == BadBlockMgr::DATA_MODE_PER_DUT)
                PageProgramSet(data, words);
            CommandWrite(CMD_PROGRAM_CONFIRM);
            platform::SpinDelay(kCommandPause);
            if (waitEachPage)
                r = GetProgResult(blk, dieBlk, page);
        }
        if (switched)
            RestoreBlockSockets();
    }
    return r;
}

// ---- Program status ----

bool StdNand::ProgStatusPolled(u16& lastRead) {
    const u32 polls = m_pDevParms->prog_timeout;
    const bool statusEachPoll = (m_pDevParms->alg_flags & ALGF_STATUS_CMD) != 0;
    lastRead = 0;
    for (u32 n = 0; n < polls; ++n) {
        lastRead = GangRead();
        if (lastRead == 0)
            return true;
        if (statusEachPoll)
            CommandWrite(CMD_READ_STATUS);
        platform::SpinDelay(kCommandPause);
    }
    return polls == 0;
}

u32 StdNand::GetProgResult(u32 blk, u32*, u32 page) {
    CompareValueSet(u16(m_ReadyMask | kStatusNotProtected));
    CompareMaskSet(u16(~(m_ReadyMask | kStatusNotProtected | kStatusFailBit)));
    // Whichever road wrote the page, the status is taken where this job's road keeps it.
    if (!StandardRoad())
        return SMProgramResult(blk, page);
    if (m_uSdelayBusyPoll != 0)
        platform::SpinDelay(m_uSdelayBusyPoll * kCommandPause);
    CommandWrite(CMD_READ_STATUS);
    u16 lastRead = 0;
    if (ProgStatusPolled(lastRead))
        return 0;
    ose::dbgprintf("Program fail, log_blk %d, page %d\n", int(blk), int(page));
    const u16 expected = platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE]);
    return MisCompare(AlgorithmTypes::PROGRAM, u8(lastRead), DeviceAddrCompute(blk, page), expected) == 0 ? 6
                                                                                                          : 0;
}

u32 StdNand::ProgStatusCheck() {
    CommandWrite(CMD_READ_STATUS);
    CompareValueSet(u16(m_ReadyMask | kStatusNotProtected));
    CompareMaskSet(u16(~(m_ReadyMask | kStatusNotProtected | kStatusFailBit)));
    u16 lastRead = 0;
    if (ProgStatusPolled(lastRead))
        return 0;
    const u16 expected = platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE]);
    return MisCompare(AlgorithmTypes::PROGRAM, u8(lastRead), 0, expected) == 0 ? 6 : 0;
}

// ---- The sockets a page goes to ----

u8 StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, const u8* data[MAX_SOCKET_NUM]) {
    if (mode == BadBlockMgr::DATA_MODE_SHARED)
        return data[0] ? 0xFF : 0;
    u8 present = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (data[i])
            present |= u8(1u << i);
    if (present == 0x0F)
        return 0xFF;
    if (present == 0)
        return 0;
    // Only the sockets still in the run matter: a socket already out needs no data.
    const u16 active = ActiveDUTMaskGet();
    const u16 kept = u16(active & present);
    return kept == active ? 0xFF : u8(kept);
}

// ---- Pages the image leaves erased ----

u32 StdNand::CheckBlockFreePages(ImagePageInfo& info, u32 blk) {
    // A block below the highest one analysed keeps the bits it has (none after
    // Initialize), so all its pages are programmed.
    if (blk < s_LastFreeCheckBlock) {
        ++s_LastFreeCheckBlock;
        return 1;
    }
    s_LastFreeCheckBlock = blk;
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace)
        return 1;
    if (!m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage || blk >= m_AreaBlocks)
        return 1;

    for (u32 page = 0; page < m_PagesPerBlock; ++page) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(blk, page);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(blk, page, mode, data, info);
        if (mode != BadBlockMgr::DATA_MODE_SHARED || !data[0])
            continue;
        const u16 bytes = u16(words * m_DataWidth / 8);
        if (Erased(data[0], bytes)) {
            const u32 n = blk * m_PagesPerBlock + page;
            m_pPageFreeStatus[n / 8] |= u8(1u << (n % 8));
        }
    }
    if (m_bSkipLastFreeSpace) {
        for (u32 page = m_PagesPerBlock; page-- > 0;) {
            const u32 n = blk * m_PagesPerBlock + page;
            if (!(m_pPageFreeStatus[n / 8] >> (n % 8) & 1))
                break;
            m_pBlockLastFreeSpaceBgnPage[blk] = u16(page);
        }
    }
    return 1;
}

// ---- Bad-block marks in the image ----

namespace {

// The descriptor's verdict on one page's mark area: true when good. stop is the index
// of the code the walk ended at. Only the words the page carries are looked at.
bool DescriptorGood(const u8* area, u32 areaWords, u32 wordBytes, const u16* descriptor, u32& stop) {
    bool orCodes = false;
    u32 k = 0;
    for (; k < areaWords && descriptor[k] != BadBlockMgr::SPECIAL_BBMARK_END; ++k) {
        const u8* word = area + k * wordBytes;
        bool erased;
        switch (descriptor[k]) {
        case BadBlockMgr::SPECIAL_BBMARK_WORD_ALL:
        case BadBlockMgr::SPECIAL_BBMARK_WORD_ANY:
            erased = Erased(word, wordBytes);
            break;
        case BadBlockMgr::SPECIAL_BBMARK_LOW_ALL:
        case BadBlockMgr::SPECIAL_BBMARK_LOW_ANY:
            // Page data hold 16-bit words high byte first.
            erased = word[wordBytes - 1] == 0xFF;
            break;
        case BadBlockMgr::SPECIAL_BBMARK_HIGH_ALL:
        case BadBlockMgr::SPECIAL_BBMARK_HIGH_ANY:
            erased = word[0] == 0xFF;
            break;
        default:
            continue;
        }
        if (descriptor[k] & 1) {
            if (erased) {
                stop = k;
                return true;
            }
        } else {
            orCodes = true;
            if (!erased) {
                stop = k;
                return false;
            }
        }
    }
    stop = k;
    return orCodes;
}

} // namespace

void StdNand::CheckImageBadBlkmark(u32 numWords, u8* data[MAX_SOCKET_NUM], BadBlockMgr::DATA_MODE_E mode,
                                   u32 blk, u32 page, u16* descriptor) {
    if (m_bProgramPassDone || numWords <= m_MainWords)
        return;
    const u32 wordBytes = m_DataWidth / 8;
    const u32 markArea = m_MainWords * wordBytes;
    const u32 areaWords = numWords - m_MainWords; // spare words the page data carry
    const bool shared = mode == BadBlockMgr::DATA_MODE_SHARED;
    char line[160];

    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        // With one buffer for all sockets only the first pointer is defined.
        const u8* buf = shared ? (i == 0 ? data[0] : nullptr) : data[i];
        if (!buf)
            continue;
        const u8* area = buf + markArea;

        if (descriptor) {
            if (wordBytes == 0)
                return;
            u32 stop = 0;
            if (DescriptorGood(area, areaWords, wordBytes, descriptor, stop))
                continue;
            if (shared)
                std::snprintf(line, sizeof line,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                              int(blk), int(page), int(stop));
            else
                std::snprintf(
                    line, sizeof line,
                    "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                    int(blk), int(page), i, int(stop));
            m_pFlashProgApi->EventLogPost(line);
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, line);
            return;
        }

        bool good = true;
        u32 adjusted = 0;
        if (m_DataWidth == 8) {
            if (m_BadBlkmarkOffset < areaWords)
                good = area[m_BadBlkmarkOffset] == 0xFF;
        } else if (m_DataWidth == 16 && !m_bUse8BitBadBlockMarking) {
            // The mark position counts bus words, as the scan reads it.
            if (m_BadBlkmarkOffset < areaWords) {
                const u16 keep = u16(~m_BBMarkCompMask);
                good = (LoadBE16(area + 2 * m_BadBlkmarkOffset) & keep) == keep;
            }
        } else if (m_DataWidth == 16) {
            const bool lowByteFirst = m_pFlashProgApi->OptionGet(OPTION_IMAGE_LOW_BYTE_FIRST);
            adjusted = 2 * m_BadBlkmarkOffset + (lowByteFirst ? 1 : 0);
            if (adjusted < 2 * areaWords)
                good = area[adjusted] == 0xFF;
        }
        if (good)
            continue;
        std::snprintf(line, sizeof line, "Datafile has invalid bad block mark: blk=%d, page=%d\n", int(blk),
                      int(page));
        m_pFlashProgApi->EventLogPost(line);
        std::snprintf(line, sizeof line,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                      "m_BadBlkmarkOffset = %d\n",
                      int(m_DataWidth), int(m_bUse8BitBadBlockMarking), int(adjusted),
                      int(m_BadBlkmarkOffset));
        m_pFlashProgApi->EventLogPost(line);
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, line);
        return;
    }
}
