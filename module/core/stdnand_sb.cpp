// Program and verify from the host's image stream. The FPGA's streamer loads the
// window, 512-byte sectors at a time, into its streaming block RAM, and the page state
// machine programs or compares each page where it lies there: the page data never pass
// through the processor. The engine keeps the stream's fill level one page ahead of
// the page it starts, still asks the scheme for every page (whose shared page must then
// be the window's own bytes), and collects each page's result when it starts the next.
//
// The stream of a window is consumed once, whole: on the first pass over a window the
// blocks the loop did not reach are drained through the RAM, and a block the host did
// not select is streamed past, so every later page is taken from its own place in the
// stream. A second pass over the same window (a verify right after its program) seeks
// the stream back to the window's start.
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"

#include <cstring>

namespace {

constexpr int kSectorBytes = 512;
// The stream keeps one half of the block RAM loaded ahead between windows.
constexpr int kHalfBytes = 8192;
// The host's mass-storage commands and the one state it can stream in.
constexpr u32 kStreamQuery = 1;
constexpr u32 kStreamProgress = 2;
constexpr u32 kStreamSeek = 3;
constexpr u64 kStreamReady = 1;
// While the machine works on streamed pages it takes the block RAM, with the input
// select left off.
constexpr int kSbMux = 2;
constexpr int kSbInput = 0;
// The probe window's fill, and the run of it at either end of a page that shows the
// scheme built the page from the window's bytes.
constexpr u8 kProbeFill = 0xDE;
constexpr u32 kProbeRun = 8;

bool Runs(const u8* p, u32 n, u8 value) {
    for (u32 k = 0; k < n; ++k)
        if (p[k] != value)
            return false;
    return true;
}

} // namespace

// ---- The stream's fill level ----

u32 StdNand::SB_Seek(u32 /*op: the seek is the same for every operation*/, u32 hi, u32 lo, int& filled,
                     int& required, int& loaded, u32& bramAddr) {
    NANDHardwareAPI& api = *m_pNandAPI;
    api.SD_MassStorageWaitDone();
    u64 state = 0;
    u64 position = 0;
    u64 extra = 0;
    m_pFlashProgApi->MassStorageCtrl(kStreamQuery, &state, &position, &extra);
    if (state != kStreamReady) {
        ExcErrorMsg(ALG_ERR_INVALID_REQ_E, __LINE__, STDNAND_FILE, nullptr);
        return 1;
    }
    const u64 wanted = u64(hi) << 32 | lo;
    if (position != wanted) {
        ose::dbgprintf("StdNand::PV_SB: runnning Seek\n");
        state = kStreamReady;
        position = wanted;
        extra = 0;
        if (!m_pFlashProgApi->MassStorageCtrl(kStreamSeek, &state, &position, &extra)) {
            ExcErrorMsg(ALG_ERR_STREAM_SEEK_E, __LINE__, STDNAND_FILE, nullptr);
            return 1;
        }
    }
    // The host loaded the window's first sectors into the current half.
    filled = kHalfBytes;
    required = 0;
    bramAddr = 0;
    loaded = 0;
    if (api.SB_MassStorageGetCurrentBRAMBuffer() == 1) {
        filled += kHalfBytes;
        required += kHalfBytes;
        bramAddr += kHalfBytes;
    }
    api.SD_MassStorageWaitDone();
    api.SB_MassStorageSetAddrWrapMode(1);
    api.SB_MassStorageSetBRAMAddr(u32(filled));
    return 1;
}

void StdNand::SB_TopUp(SBFill& fill) {
    fill.required += int(m_PageBytes);
    if (fill.filled >= fill.required)
        return;
    const int sectors = (fill.required - fill.filled + kSectorBytes - 1) / kSectorBytes;
    if (sectors <= 0) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, __LINE__, STDNAND_FILE, "assert failed: nNumPages_MS > 0");
        return;
    }
    NANDHardwareAPI& api = *m_pNandAPI;
    api.SD_MassStorageWaitDone();
    api.SD_MassStorageLoad(sectors);
    fill.filled += kSectorBytes * sectors;
    fill.loaded += sectors;
}

void StdNand::SB_CheckFill(const SBFill& fill) {
    if (fill.filled != fill.required)
        ExcErrorMsg(ALG_ERR_INTERNAL_E, __LINE__, STDNAND_FILE,
                    "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
}

void StdNand::SB_DrainPages(ImagePageInfo& info, SBFill& fill, u32 firstPage) {
    // Each page passes through the window's buffer on its way out of the RAM; the
    // streamer is told its length, as for a page the machine takes.
    for (u32 page = firstPage; page < m_PagesPerBlock; ++page) {
        m_pNandAPI->SB_CopyBRAMBuffer(info.beg_data_p, m_PageBytes, fill.bramAddr, true);
        fill.bramAddr += m_PageBytes;
        if (page + 1 < m_PagesPerBlock)
            SB_TopUp(fill);
    }
}

void StdNand::SB_DrainBlock(ImagePageInfo& info, SBFill& fill) {
    SB_TopUp(fill);
    SB_DrainPages(info, fill, 0);
    SB_CheckFill(fill);
}

// ---- The probe window ----

u32 StdNand::CreatePseudoImagePageInfo(ImagePageInfo& win, int blk, int page) {
    std::memset(&win, 0, sizeof win);
    win.beg_data_p = static_cast<u8*>(m_pFlashProgApi->Malloc(m_PageBytes));
    if (!win.beg_data_p) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, __LINE__, STDNAND_FILE, "assert failed: impi.beg_data_p != NULL");
        return 1;
    }
    std::memset(win.beg_data_p, kProbeFill, m_PageBytes);
    win.end_data_p = win.beg_data_p + m_PageBytes - 1;
    const u64 offset = (u64(u32(blk)) * m_PagesPerBlock + u32(page)) * m_PageBytes;
    win.beg_addr = u32(offset);
    win.beg_addr_hi = u32(offset >> 32);
    win.beg_sector = u32(blk);
    win.num_sectors = 1;
    win.reserved20 = 0;
    win.reserved21 = 1;
    win.reserved22 = 1;
    win.reserved24 = 1;
    win.reserved26 = 0;
    win.buf_type = 1;
    win.stream_addr = offset;
    ose::dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", blk, page, unsigned(u32(offset)));
    return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& win) {
    if (win.beg_data_p)
        m_pFlashProgApi->Free(win.beg_data_p);
    win.beg_data_p = nullptr;
    win.end_data_p = nullptr;
}

BadBlockMgr::DATA_MODE_E StdNand::SB_ProbePerSocketPage(u32 blk, u32 page) {
    ImagePageInfo probe;
    CreatePseudoImagePageInfo(probe, int(blk), int(page));
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(blk, page, mode, data, probe);
    // A page that starts or ends with the probe's fill was made of the window's bytes,
    // which the stream, not the window buffer, holds.
    bool fromWindow = false;
    const int pointers = mode == BadBlockMgr::DATA_MODE_SHARED ? 1 : MAX_SOCKET_NUM;
    for (int i = 0; i < pointers; ++i)
        if (data[i] && (Runs(data[i], kProbeRun, kProbeFill) ||
                        Runs(data[i] + m_PageBytes - kProbeRun, kProbeRun, kProbeFill)))
            fromWindow = true;
    DestroyPseudoImagePageInfo(probe);
    if (fromWindow)
        ExcErrorMsg(ALG_ERR_INVALID_REQ_E, __LINE__, STDNAND_FILE, "SB not compatible with this BBM\n");
    return mode;
}

// ---- The road ----

u32 StdNand::SB_Judge(AlgorithmTypes::DEV_OP_E op, u32 failCode, u32 blk, u32 page, u16 result, bool last) {
    if (op == AlgorithmTypes::VERIFY)
        result = ProcessVerifyBitFail(blk, page, result, nullptr);
    if (result == 0)
        return 0;
    ose::dbgprintf(last ? "Final Prog/Verify fail @ blk %d, page %d\n"
                        : "Prog/Verify fail @ blk %d, page %d\n",
                   int(blk), int(page));
    return MisCompare(op, u8(result), DeviceAddrCompute(blk, page), 0) == 0 ? failCode : 0;
}

u32 StdNand::SB_Block(ImagePageInfo& info, const SBPass& pass, SBFill& fill, u32 blk, u32* dieBlk,
                      u32 eccWords, u32& nextPage) {
    NANDHardwareAPI& api = *m_pNandAPI;
    const u64 windowOffset = u64(info.beg_addr_hi) << 32 | info.beg_addr;
    api.SM_SetSwitchMask(kSbMux, kSbInput);
    CompareMaskSet(m_DefBBMarkCompMask);
    SB_TopUp(fill);
    const bool readFirst = true;

    u32 r = 0;
    nextPage = 0;
    for (u32 page = 0; page < m_PagesPerBlock && r == 0; ++page) {
        const u32 n = m_bb_mgr_p->NumWordsProgPerPageGet(blk, page);
        if (n != m_PageWords) {
            ExcErrorMsg(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "SB des not support  partial page yet\n");
            return pass.failCode;
        }
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(blk, page, mode, data, info);
        BadBlockMgr::DATA_MODE_E road = mode;
        if (mode == BadBlockMgr::DATA_MODE_SHARED) {
            // The machine takes the page from the stream: the scheme's page must be the
            // window's bytes there, unchanged.
            const u64 pageOffset = (u64(blk) * m_PagesPerBlock + page) * m_PageBytes;
            if (pageOffset < windowOffset || data[0] != info.beg_data_p + (pageOffset - windowOffset)) {
                ose::dbgprintf("This special BBM might can't run with SB\n");
                ExcErrorMsg(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "buf_p != data_pp[0]");
                return pass.failCode;
            }
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            road = SB_ProbePerSocketPage(blk, page);
        } else {
            ExcErrorMsg(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, nullptr);
            return pass.failCode;
        }

        u32 addr[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(dieBlk, page, addr);
        api.SM_SetNandAddr(addr, fill.second);

        // The page started before this one.
        const u16 result = api.SM_VerData_GetResult();
        if (result != 0 && page > 0)
            r = SB_Judge(pass.op, pass.failCode, blk, page - 1, result, false);
        if (r != 0)
            break; // nothing more goes to the sockets once the host ended the step

        api.SD_MassStorageWaitDone();
        if (road == BadBlockMgr::DATA_MODE_SHARED) {
            api.SB_StartOp(pass.op, n - eccWords, fill.bramAddr, readFirst, pass.firstPass, fill.second);
        } else {
            api.SM_ResetSwitchMask();
            if (pass.op == AlgorithmTypes::PROGRAM) {
                r = ProgramPageWordByWord(blk, dieBlk, page, data, n, false);
            } else if (pass.op == AlgorithmTypes::VERIFY) {
                if (PageReadCommand(blk, dieBlk, page,
                                    (m_pDevParms->alg_flags & ALGF_VERIFY_ADDR_IRQ_OFF) != 0))
                    r = 2;
                else
                    r = PageVerifySet(blk, page, data, n - eccWords);
            }
            api.SM_SetSwitchMask(kSbMux, kSbInput);
        }
        if (page + 1 < m_PagesPerBlock)
            SB_TopUp(fill);
        fill.bramAddr += m_PageBytes;
        fill.second = !fill.second;
        nextPage = page + 1;
    }
    if (r == 0) {
        const u16 result = api.SM_VerData_GetResult();
        if (result != 0)
            r = SB_Judge(pass.op, pass.failCode, blk, m_PagesPerBlock - 1, result, true);
    }
    // A block cut short keeps its stream: the caller drains what is left of it.
    if (nextPage == m_PagesPerBlock)
        SB_CheckFill(fill);
    api.SM_ResetSwitchMask();
    return r;
}

u32 StdNand::PV_SB(ImagePageInfo& info, AlgorithmTypes::DEV_OP_E op) {
    SBPass pass;
    pass.op = op;
    switch (op) {
    case AlgorithmTypes::PROGRAM:
        pass.name = "Program";
        pass.failCode = 6;
        break;
    case AlgorithmTypes::VERIFY:
        pass.name = "Verify ";
        pass.failCode = 11;
        break;
    case AlgorithmTypes::BLANKCHECK:
        pass.name = "Blank  ";
        pass.failCode = 11;
        break;
    default:
        ExcErrorMsg(ALG_ERR_INTERNAL_E, __LINE__, STDNAND_FILE, nullptr);
        return ALG_ERR_INTERNAL_E;
    }

    const u32 first = info.beg_sector;
    const u32 limit = first + info.num_sectors;
    const u32 end = CompareWindowEnd(info);
    ose::dbgprintf("StdNand::PV_SB runs blk %d to %d (paging end block is %d)\n", int(first), int(end - 1),
                   int(limit - 1));

    const u64 offset = info.stream_addr != ImagePageInfo::STREAM_ADDR_FROM_BEG
                           ? info.stream_addr
                           : u64(info.beg_addr_hi) << 32 | info.beg_addr;
    pass.firstPass = offset != m_SBStreamPos;
    SBFill fill;
    SB_Seek(op, u32(offset >> 32), u32(offset), fill.filled, fill.required, fill.loaded, fill.bramAddr);

    NANDHardwareAPI& api = *m_pNandAPI;
    u32 r = ResetDevice() ? 6 : 0;
    DiscardPortRead();
    ChipEnable(PIN_LEVEL_LOW);
    if (r == 0 && m_pFlashProgApi->SysEvtChk())
        r = 1;
    if (first < end)
        ose::dbgprintf("StdNand::%s_SB() blk %d to %d\n", pass.name, int(first), int(end - 1));
    api.SM_Clear();

    const u32 dies = DieCount();
    u32 blk = first;
    for (; blk < end && r == 0; ++blk) {
        if (m_pFlashProgApi->SysEvtChk()) {
            r = 1;
            break;
        }
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, blk)) {
            SB_DrainBlock(info, fill);
            continue;
        }
        u32 eccWords = 0;
        if (op == AlgorithmTypes::VERIFY) {
            LoadBlockAllowances(blk);
            if (m_bb_mgr_p->QueryExpOnChipECCState(int(blk)) != 0)
                eccWords = m_SpareWords;
        }
        u32 phys[MAX_SOCKET_NUM];
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        SetChipECC(QueryExpOnChipECCState(int(blk)));
        bool streamed = false;
        for (u32 d = 0; d < dies && r == 0 && !streamed; ++d) {
            if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx))
                continue;
            u32 nextPage = 0;
            r = SB_Block(info, pass, fill, blk, dieBlk, eccWords, nextPage);
            streamed = true;
            if (nextPage < m_PagesPerBlock && pass.firstPass) {
                // Cut short by a failure: the rest of the block's stream goes too.
                SB_DrainPages(info, fill, nextPage);
                SB_CheckFill(fill);
            }
        }
        if (!streamed)
            SB_DrainBlock(info, fill);
    }

    // The first pass consumes the window's whole stream, whatever ended the loop.
    if (pass.firstPass && blk < limit) {
        ose::dbgprintf("StdNand::%s_SB() blk %d to %d - Calc CRC\n", pass.name, int(blk), int(limit - 1));
        for (; blk < limit; ++blk)
            SB_DrainBlock(info, fill);
    }

    api.SD_MassStorageWaitDone();
    api.SB_MassStorageSetAddrWrapMode(0);
    api.SD_MassStorageSetNumPages(16);
    api.SM_ResetSwitchMask();
    m_SBStreamPos = offset;
    if (fill.loaded > 0) {
        u64 state = kStreamReady;
        u64 position = offset + u64(kSectorBytes) * u32(fill.loaded);
        u64 extra = 0;
        m_pFlashProgApi->MassStorageCtrl(kStreamProgress, &state, &position, &extra);
    }
    if (r == 0)
        r = ProgStatusCheck();
    if (ResetDevice())
        r = 6;
    return r;
}
