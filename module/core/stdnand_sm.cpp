// Program, verify and blank check through the controller's page state machine: the
// engine puts a page into one of the two page buffers and the address cycles of every
// socket into an address slot, and the machine runs the command, address, data and
// status cycles on all enabled sockets at once. While it works on one page the engine
// prepares the next in the other buffer, so each page's result is collected when the
// next page is started, and the last one at the end of the block.
//
// Pages whose data differ per socket cannot go through the one buffer: they take the
// word-by-word road inside the same loop, with the machine switched off the bus.
#include "NandCommands.h"
#include "stdnand.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstring>

namespace {

constexpr u32 kCurOpVerifyAfterProgram = 10;
constexpr u16 kErased = 0xFFFF;
constexpr u32 kNotBlank = 3;
// The state machine takes the enabled sockets' data lines and strobes.
constexpr int kSmMux = 2;
constexpr int kSmInput = 1;
// Program status of a passing page, as GetProgResult holds it.
constexpr u16 kStatusNotProtected = 0x80;
constexpr u16 kStatusFailBit = 0x01;
// Extra bytes of the blank-check page kept past the page's own words.
constexpr u32 kBlankPagePad = 10;
// The compare result's socket bits (the upper nibble marks timeouts).
constexpr u16 kSocketBits = 0x0F;
// While set, a gang-port read compares each socket with its own lane register.
constexpr u16 kNandModeLaneCompare = 0x8;

} // namespace

// ---- Address words ----

void StdNand::DiscardPortRead() {
    // Whatever the port still holds from before goes; the reset left the chip enables
    // high, so the devices see no cycle of it.
    GangRead();
}

void StdNand::GenerateDevAddr(u32 dieBlk[MAX_SOCKET_NUM], u32 page, u32 addr[5]) {
    // One column cycle for styles 0 and 1, two for 2 to 7; others are not this
    // machine's to address.
    u32 firstRow;
    if (m_AleStyle <= 1)
        firstRow = 1;
    else if (m_AleStyle <= 7)
        firstRow = 2;
    else
        return;
    for (u32 k = 0; k < 5; ++k)
        addr[k] = 0;
    for (u32 i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 row = dieBlk[i] * m_PagesPerBlock + page;
        for (u32 b = 0; b < 3; ++b)
            addr[firstRow + b] |= ((row >> (8 * b)) & 0xFF) << (8 * i);
    }
}

// ---- Program ----

u32 StdNand::Program_SM(ImagePageInfo& info) {
    const u32 first = info.beg_sector;
    const u32 windowEnd = first + info.num_sectors;
    const u32 progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    const u32 end = windowEnd < progBlocks ? windowEnd : progBlocks;
    ose::dbgprintf("StdNand::Program_SM() blk %d to %d (paging end block is %d)\n", int(first), int(end - 1),
                   int(windowEnd - 1));
    if (end <= first)
        return 0;

    NANDHardwareAPI& api = *m_pNandAPI;
    u32 r = ResetDevice() ? 6 : 0;
    DiscardPortRead();
    ChipEnable(PIN_LEVEL_LOW);
    if (m_pFlashProgApi->SysEvtChk())
        r = 1;
    api.SM_Clear();
    api.SM_SetInterleavedVerify(m_bVerifyAfterProg);
    CompareMaskSet(m_DefBBMarkCompMask);

    const u32 dies = DieCount();
    for (u32 blk = first; blk < end && r == 0; ++blk) {
        if (m_pFlashProgApi->SysEvtChk()) {
            r = 1;
            break;
        }
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, blk))
            continue;
        u32 phys[MAX_SOCKET_NUM];
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        api.SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(int(blk)));
        for (u32 d = 0; d < dies && r == 0; ++d)
            if (CheckDieExist(d, dieIdx) && SwitchToDie(d, dieIdx) && ProgramBlock_SM(info, blk, dieBlk) != 0)
                r = 6;
    }
    api.SM_ResetSwitchMask();
    if (r == 0)
        r = ProgStatusCheck();
    if (ResetDevice())
        r = 6;
    return r;
}

u32 StdNand::ProgramBlock_SM(ImagePageInfo& info, u32 blk, u32* dieBlk) {
    NANDHardwareAPI& api = *m_pNandAPI;
    CheckBlockFreePages(info, blk);
    api.SM_SetSwitchMask(kSmMux, kSmInput);
    bool second = false;
    u32 r = 0;
    for (u32 page = 0; page < m_PagesPerBlock && r == 0; ++page) {
        u32 words = 0;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        bool switched = false;
        if (!PrepareProgramPage(info, blk, page, words, mode, data, switched))
            continue;

        u32 addr[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(dieBlk, page, addr);
        api.SM_SetNandAddr(addr, second);
        if (mode == BadBlockMgr::DATA_MODE_SHARED)
            api.CopyData2BRAM(data[0], second, words * m_DataWidth / 8);

        // The page started before; this page still goes out when that one failed.
        r = GetProgResult(blk, dieBlk, page);
        if (mode == BadBlockMgr::DATA_MODE_SHARED) {
            api.SM_DataWriteBuff8(words, second);
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            api.SM_ResetSwitchMask();
            const u32 checked = ProgramPageWordByWord(blk, dieBlk, page, data, words, m_bVerifyAfterProg);
            if (r == 0)
                r = checked;
            api.SM_SetSwitchMask(kSmMux, kSmInput);
        }
        second = !second;
        if (switched)
            RestoreBlockSockets();
    }
    // The block's last page: its report names the page after it.
    if (r == 0)
        r = GetProgResult(blk, dieBlk, m_PagesPerBlock);
    api.SM_ResetSwitchMask();
    return r;
}

u32 StdNand::ProgramPageWordByWord(u32 blk, u32* dieBlk, u32 page, u8* data[MAX_SOCKET_NUM], u32 words,
                                   bool readBack) {
    const u32 address = DeviceAddrCompute(blk, page);
    // A failed setup has been reported as a read failure; the page goes nowhere.
    if (BlkAddSet(CMD_PROGRAM, false, blk, dieBlk, page, m_pDevParms->prog_timeout, false))
        return 0;
    PageProgramSet(data, words);
    CommandWrite(CMD_PROGRAM_CONFIRM);
    platform::SpinDelay(kCommandPause);
    if (BusyWait(int(m_pDevParms->prog_timeout), AlgorithmTypes::PROGRAM, address, true))
        return 0;

    // The state machine checks the status of every page it programs; this page gets
    // the same check, at its own address. A socket still busy was reported by the
    // wait already.
    const u16 busy = GangRead();
    CompareValueSet(u16(m_ReadyMask | kStatusNotProtected));
    CompareMaskSet(u16(~(m_ReadyMask | kStatusNotProtected | kStatusFailBit)));
    const u16 failed = u16(GangRead() & ~busy & kSocketBits);
    u32 r = 0;
    if (failed) {
        ose::dbgprintf("Program fail, log_blk %d, page %d\n", int(blk), int(page));
        const u16 expected = platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE]);
        if (MisCompare(AlgorithmTypes::PROGRAM, u8(failed), address, expected) == 0)
            r = 6;
    }
    // With the machine verifying what it programs, this page is read back too.
    if (r == 0 && readBack)
        r = VerifyPageWordByWord(blk, dieBlk, page, data, words);
    CompareMaskSet(m_DefBBMarkCompMask);
    return r;
}

u32 StdNand::VerifyPageWordByWord(u32 blk, u32* dieBlk, u32 page, u8* data[MAX_SOCKET_NUM], u32 words) {
    if (PageReadCommand(blk, dieBlk, page, (m_pDevParms->alg_flags & ALGF_VERIFY_ADDR_IRQ_OFF) != 0))
        return 6;
    // Devices that correct their own data keep the code in the spare area.
    u32 n = words;
    if (QueryExpOnChipECCState(int(blk)) != 0 && n > m_MainWords)
        n = n - m_SpareWords > m_MainWords ? n - m_SpareWords : m_MainWords;
    // As the machine's own check after programming: no bit error is tolerated, and no
    // budget is charged.
    NANDHardwareAPI& api = *m_pNandAPI;
    const bool wide = m_DataWidth != 8;
    const u32 address = DeviceAddrCompute(blk, page);
    CompareMaskSet(m_DefBBMarkCompMask);
    for (u32 j = 0; j < n; ++j) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            u16 expected = 0;
            if (data[i])
                expected = wide ? LoadBE16(data[i] + 2 * j) : data[i][j];
            platform::Write16(api.m_pLaneReg[i], expected);
        }
        const u16 nandMode = platform::Read16(api.m_pNandModeReg);
        platform::Write16(api.m_pNandModeReg, u16(nandMode | kNandModeLaneCompare));
        const u16 differ = GangRead();
        platform::Write16(api.m_pNandModeReg, nandMode);
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            platform::Write16(api.m_pLaneReg[i], 0);
        if (differ == 0)
            continue;
        if (MisCompare(AlgorithmTypes::VERIFY, u8(differ), address + j, 0) == 0)
            return 6;
    }
    return 0;
}

// ---- Verify ----

u32 StdNand::Verify_SM(ImagePageInfo& info) {
    const u32 step = m_VerifyStep ? m_VerifyStep : 1;
    const u32 pages = m_PagesPerBlock / step;
    const u32 first = info.beg_sector;
    const u32 windowEnd = first + info.num_sectors;
    const u32 curOp = *m_pFlashProgApi->CurOperationGet();
    const u32 end = CompareWindowEnd(info);
    ose::dbgprintf("StdNand::Verify_SM() blk %d to %d (paging end block is %d)\n", int(first), int(end - 1),
                   int(windowEnd - 1));
    if (pages != m_PagesPerBlock)
        ose::dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", int(pages));
    if (end <= first)
        return 0;
    if (m_bVerifyAfterProg && curOp == kCurOpVerifyAfterProgram) {
        ose::dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
        return 0;
    }

    NANDHardwareAPI& api = *m_pNandAPI;
    u32 r = ResetDevice() ? 6 : 0;
    if (m_pFlashProgApi->SysEvtChk())
        r = 1;
    DiscardPortRead();
    ChipEnable(PIN_LEVEL_LOW);
    api.SM_Clear();
    api.SM_SetSwitchMask(kSmMux, kSmInput);
    CompareMaskSet(m_DefBBMarkCompMask);

    const u32 dies = DieCount();
    for (u32 blk = first; blk < end && r == 0; ++blk) {
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, blk))
            continue;
        if (m_pFlashProgApi->SysEvtChk()) {
            r = 1;
            break;
        }
        u32 phys[MAX_SOCKET_NUM];
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        api.SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(int(blk)));
        api.SM_SetSwitchMask(kSmMux, kSmInput);
        for (u32 d = 0; d < dies && r == 0; ++d)
            if (CheckDieExist(d, dieIdx) && SwitchToDie(d, dieIdx) && VerifyBlock_SM(info, blk, dieBlk) != 0)
                r = 11;
    }
    api.SM_ResetSwitchMask();
    if (ResetDevice())
        r = 11;
    return r;
}

u32 StdNand::JudgeSMCompare(u32 blk, u32 page, u16 result) {
    if (result == 0)
        return 0;
    const u16 failing = ProcessVerifyBitFail(blk, page, result, nullptr);
    if (failing == 0)
        return 0;
    ose::dbgprintf("Verify fail, blk %d, page %d\n", int(blk), int(page));
    const u16 expected = platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE]);
    return MisCompare(AlgorithmTypes::VERIFY, u8(failing), DeviceAddrCompute(blk, page), expected) == 0 ? 11
                                                                                                        : 0;
}

void StdNand::LoadBlockAllowances(u32 blk) {
    BadBlockMgr* scheme = m_bb_mgr_p;
    const u32 schemeAllowance = u32(scheme->ErrorBitsAllowedPerPage(int(blk)));
    m_ErrBitsPerPageInUse = schemeAllowance <= m_ErrBitsPerPage ? schemeAllowance : m_ErrBitsPerPage;
    const u32 blockBudget = u32(scheme->TotallyErrorBitsAllowedInBlock(int(blk)));
    for (u32& left : m_pdwErrorBitsAllowLeftInBlock)
        left = blockBudget;
}

u32 StdNand::VerifyBlock_SM(ImagePageInfo& info, u32 blk, u32* dieBlk) {
    NANDHardwareAPI& api = *m_pNandAPI;
    LoadBlockAllowances(blk);
    const u32 eccWords = QueryExpOnChipECCState(int(blk)) != 0 ? m_SpareWords : 0;
    const u32 step = m_VerifyStep ? m_VerifyStep : 1;
    const u32 pages = m_PagesPerBlock / step;

    bool second = false;
    bool readFirst = true;
    // The page whose compare the machine is running; its result is collected when the
    // next page starts, so a skipped or word-by-word page between them does not shift
    // the address of a failure.
    u32 pending = 0;
    bool anyPending = false;
    u32 r = 0;
    for (u32 page = 0; page < pages && r == 0; ++page) {
        u32 n = 0;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        bool switched = false;
        if (!TakePageData(info, blk, page, n, mode, data, switched))
            continue;

        u32 addr[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(dieBlk, page, addr);
        api.SM_SetNandAddr(addr, second);
        if (mode == BadBlockMgr::DATA_MODE_SHARED)
            api.CopyData2BRAM(data[0], second, n * m_DataWidth / 8);

        const u16 result = api.SM_VerData_GetResult();
        if (anyPending)
            r = JudgeSMCompare(blk, pending, result);
        anyPending = false;

        if (mode == BadBlockMgr::DATA_MODE_SHARED) {
            api.SM_DataCompareBuff8(n > eccWords ? n - eccWords : n, second, readFirst);
            pending = page;
            anyPending = true;
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            api.SM_ResetSwitchMask();
            if (PageReadCommand(blk, dieBlk, page,
                                (m_pDevParms->alg_flags & ALGF_VERIFY_ADDR_IRQ_OFF) != 0)) {
                r = 2;
            } else {
                u32 words = n;
                if (eccWords && n > m_MainWords)
                    words = n - eccWords > m_MainWords ? n - eccWords : m_MainWords;
                const u32 v = PageVerifySet(blk, page, data, words);
                if (r == 0)
                    r = v;
            }
            api.SM_SetSwitchMask(kSmMux, kSmInput);
        }
        second = !second;
        if (m_bSkipSeparateVerify)
            readFirst = false;
        if (switched)
            RestoreBlockSockets();
    }
    if (r == 0) {
        const u16 result = api.SM_VerData_GetResult();
        if (anyPending)
            r = JudgeSMCompare(blk, pending, result);
    }
    return r;
}

// ---- Blank check ----

u32 StdNand::BlankCheck_SM() {
    ose::dbgprintf("StdNand::BlankCheck_SM()\n");
    const u32 count = m_bb_mgr_p->NumBlocksProgGet();
    // The probe asks the scheme for page 0 of each block only to learn which sockets
    // get data there, as on the standard road.
    const bool probe = m_bb_mgr_p->BBMDisturbBlankCheck() != 0;
    u8* probeBuf = nullptr;
    ImagePageInfo window{};
    if (probe) {
        const u32 bytes = 2 * m_PageBytes;
        probeBuf = static_cast<u8*>(m_pFlashProgApi->Malloc(bytes));
        if (!probeBuf) {
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "No Enough Memory!");
            return kNotBlank;
        }
        std::memset(probeBuf, 0xFF, bytes);
        window.beg_data_p = probeBuf;
        window.end_data_p = probeBuf + bytes - 1;
        window.num_sectors = 1;
        window.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
    }

    const u32 step = m_VerifyStep ? m_VerifyStep : 1;
    const u32 pages = m_PagesPerBlock / step;
    if (pages != m_PagesPerBlock)
        ose::dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", int(pages));
    const u32 pageWords = m_MainWords + m_SpareWords;

    u32 r = ResetDevice() ? kNotBlank : 0;
    if (m_pFlashProgApi->SysEvtChk())
        r = 1;
    if (r != 0) {
        if (probeBuf)
            m_pFlashProgApi->Free(probeBuf);
        return r;
    }

    NANDHardwareAPI& api = *m_pNandAPI;
    DiscardPortRead();
    ChipEnable(PIN_LEVEL_LOW);
    api.SM_Clear();
    api.SM_SetSwitchMask(kSmMux, kSmInput);
    CompareMaskSet(m_DefBBMarkCompMask);
    // The erased page every page is compared against: page buffer 1 for the whole pass.
    const u32 bytes = pageWords * (m_DataWidth / 8);
    u8* erased = static_cast<u8*>(m_pFlashProgApi->Malloc(bytes + kBlankPagePad));
    if (!erased) {
        if (probeBuf)
            m_pFlashProgApi->Free(probeBuf);
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, STDNAND_FILE, "No Enough Memory!");
        return kNotBlank;
    }
    std::memset(erased, 0xFF, bytes + kBlankPagePad);
    api.CopyData2BRAM(erased, false, bytes);
    m_pFlashProgApi->Free(erased);
    ChipEnable(PIN_LEVEL_LOW);
    api.SM_Clear();
    api.SM_SetSwitchMask(kSmMux, kSmInput);
    CompareMaskSet(m_DefBBMarkCompMask);

    const u32 dies = DieCount();
    for (u32 blk = 0; blk < count && r == 0; ++blk) {
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, blk))
            continue;
        if (m_pFlashProgApi->SysEvtChk()) {
            r = 1;
            break;
        }
        u32 phys[MAX_SOCKET_NUM] = {0, 0, 0, 0};
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        for (u32 d = 0; d < dies && r == 0; ++d) {
            bool switched = false;
            if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx) ||
                (probe && !SelectProbedSockets(window, blk, switched)))
                continue;
            bool readFirst = true;
            for (u32 page = 0; page < pages && r == 0; ++page) {
                u32 addr[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(dieBlk, page, addr);
                api.SM_SetNandAddr(addr, false);
                api.SM_DataCompareBuff8(pageWords, false, readFirst);
                if (m_bSkipSeparateVerify)
                    readFirst = false;
                const u16 differ = api.SM_VerData_GetResult();
                if (differ == 0)
                    continue;
                ose::dbgprintf("BlankCheck fail, blk %d, page %d\n", int(blk), int(page));
                if (MisCompare(AlgorithmTypes::BLANKCHECK, u8(differ), DeviceAddrCompute(blk, page),
                               kErased) == 0)
                    r = kNotBlank;
            }
            if (switched)
                RestoreBlockSockets();
        }
    }
    api.SM_ResetSwitchMask();
    if (ResetDevice())
        r = kNotBlank;
    if (probeBuf)
        m_pFlashProgApi->Free(probeBuf);
    return r;
}
