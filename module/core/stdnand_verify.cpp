// The verify job step: every page the program step wrote is read back on all sockets
// at once and compared with what the scheme gives for it, either one buffer for every
// socket through the controller's compare logic or one buffer per socket word by word.
// A few bit errors per page, per block and per device may be tolerated; the budgets
// are applied in one place, ProcessVerifyBitFail, which the faster roads share.
#include "NandCommands.h"
#include "stdnand.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Budgets at or above this are no budget at all.
constexpr u32 kNoBudget = 0x0FFFFFFF;
// While set, a gang-port read compares each socket with its own lane register.
constexpr u16 kNandModeLaneCompare = 0x8;
constexpr u32 kSectorBytes = 512;
constexpr u32 kMaxSectors = 16;
constexpr u32 kCurOpReadBack = 13;

__attribute__((format(printf, 2, 3))) void Event(FlashProgAPI* host, const char* format, ...) {
    char line[192];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    host->EventLogPost(line);
}

unsigned BitCount(u32 v) {
    unsigned n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// Host socket number of socket index i, as the allowance messages print it.
int HostSocket(int i) {
    return 4 - i;
}

} // namespace

u32 StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    u32 r;
    if ((m_pDevParms->alg_flags & ALGF_FORCE_STD_PATH) || !m_pNandAPI->SpeedUpInstalled())
        r = Verify_Std(info);
    else if (IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr) &&
             info.buf_type == ImagePageInfo::IMAGE_BUF_STREAM)
        r = PV_SB(info, AlgorithmTypes::VERIFY);
    else
        r = Verify_SM(info);
    if (r == 0 && m_pOTPInfo)
        r = VerifyOTP(info);
    if (r == 0 && ResetDevice())
        r = 11;
    return r;
}

u32 StdNand::CompareWindowEnd(const ImagePageInfo& info) {
    // A read-back job verifies what it reads, which may reach beyond what is programmed.
    const u32 blocks = *m_pFlashProgApi->CurOperationGet() == kCurOpReadBack ? m_bb_mgr_p->NumBlocksReadGet()
                                                                             : m_bb_mgr_p->NumBlocksProgGet();
    const u32 windowEnd = info.beg_sector + info.num_sectors;
    return windowEnd < blocks ? windowEnd : blocks;
}

u32 StdNand::Verify_Std(ImagePageInfo& info) {
    const u32 first = info.beg_sector;
    ose::dbgprintf("StdNand::Verify() blk %d to %d (same as paging end block)\n", int(first),
                   int(first + info.num_sectors - 1));
    const u32 end = CompareWindowEnd(info);
    ChipEnable(PIN_LEVEL_LOW);

    // The device budget is kept by the controller's page state machine only.
    if (m_ErrBitsPerChip > 0 && m_ErrBitsPerChip < kNoBudget) {
        ose::dbgprintf("Error bits allowed per chip needs to run with FPGA.\n");
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, STDNAND_FILE,
                                        "Error bits allowed per chip not supported on FCI");
        return 11;
    }

    u32 r = 0;
    for (u32 blk = first; blk < end && r == 0; ++blk) {
        if (!m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, blk + u32(m_BlockOffset)))
            continue;
        if (m_pFlashProgApi->SysEvtChk()) {
            r = 1;
            break;
        }
        u32 phys[MAX_SOCKET_NUM];
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        SetChipECC(QueryExpOnChipECCState(int(blk)));
        const u32 dies = DieCount();
        for (u32 d = 0; d < dies && r == 0; ++d)
            if (CheckDieExist(d, dieIdx) && SwitchToDie(d, dieIdx))
                r = VerifyBlock_Std(info, blk, dieBlk);
    }
    if (ResetDevice())
        r = 11;
    return r;
}

u32 StdNand::VerifyBlock_Std(ImagePageInfo& info, u32 blk, u32* dieBlk) {
    BadBlockMgr* scheme = m_bb_mgr_p;
    const u32 schemeAllowance = u32(scheme->ErrorBitsAllowedPerPage(int(blk)));
    m_ErrBitsPerPageInUse = schemeAllowance <= m_ErrBitsPerPage ? schemeAllowance : m_ErrBitsPerPage;
    if (u32(scheme->TotallyErrorBitsAllowedInBlock(int(blk))) < kNoBudget) {
        ose::dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        m_pFlashProgApi->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, STDNAND_FILE,
                                        "TotallyErrorBitsAllowedInBlock not supported on FCI");
        return 11;
    }
    // Devices that correct their own data keep the code in the spare area, which
    // therefore does not read back as written.
    const bool spareLeftOut = QueryExpOnChipECCState(int(blk)) != 0;

    u32 r = 0;
    for (u32 page = 0; page < m_PagesPerBlock && r == 0; ++page) {
        u32 n = 0;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        bool partial = false;
        if (!TakePageData(info, blk, page, n, mode, data, partial))
            continue;

        if (PageReadCommand(blk, dieBlk, page, (m_pDevParms->alg_flags & ALGF_VERIFY_ADDR_IRQ_OFF) != 0)) {
            r = 2;
        } else {
            // Only the words that lie in the spare area are left out: a page that does
            // not reach it is compared whole.
            u32 words = n;
            if (spareLeftOut && n > m_MainWords)
                words = n - m_SpareWords > m_MainWords ? n - m_SpareWords : m_MainWords;
            if (mode == BadBlockMgr::DATA_MODE_SHARED)
                r = PageVerifyGang(blk, page, data[0], words);
            else if (mode == BadBlockMgr::DATA_MODE_PER_DUT)
                r = PageVerifySet(blk, page, data, words);
        }
        if (partial)
            RestoreBlockSockets();
    }
    if ((m_pDevParms->seq_flags & SEQF_RESET_AFTER_VERIFY) && ResetDie() && r == 0)
        r = 11;
    return r;
}

u32 StdNand::PageReadCommand(u32 blk, u32* dieBlk, u32 page, bool maskInterrupts) {
    if (!LargePage())
        return BlkAddSet(CMD_READ_MAIN_ARRAY, true, blk, dieBlk, page, m_read_timeout, false);
    u32 failed;
    if (maskInterrupts) {
        platform::ExternalInterruptGuard guard;
        failed = BlkAddSet(CMD_READ_MAIN_ARRAY, false, blk, dieBlk, page, m_read_timeout, false);
        if (!failed)
            CommandWrite(CMD_READ_CONFIRM);
    } else {
        failed = BlkAddSet(CMD_READ_MAIN_ARRAY, false, blk, dieBlk, page, m_read_timeout, false);
        if (!failed)
            CommandWrite(CMD_READ_CONFIRM);
    }
    if (failed)
        return 1;
    if (BusyWait(int(m_read_timeout), AlgorithmTypes::READ, DeviceAddrCompute(blk, page), true))
        return 1;
    // The status command left the devices showing status: back to the page data.
    CommandWrite(CMD_READ_MAIN_ARRAY);
    if (m_pDevParms->dev_flags & DEVF_LARGE_PAGE_X)
        CommandWrite(CMD_READ_CONFIRM);
    platform::SpinDelay(kCommandPause);
    return 0;
}

u32 StdNand::PageVerifyGang(u32 blk, u32 page, u8* data, u32 numWords) {
    CompareMaskSet(m_DefBBMarkCompMask);
    const bool wide = m_DataWidth != 8;
    const u32 allowed = m_ErrBitsPerPageInUse;
    u32 firstOver[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    u16 mask;
    if (allowed == 0) {
        mask = wide ? m_pNandAPI->DataCompareBuffBE16(data, numWords)
                    : m_pNandAPI->DataCompareBuff8(data, numWords);
    } else {
        mask = wide ? m_pNandAPI->DataCompareBuffBE16(data, numWords, int(allowed), firstOver)
                    : m_pNandAPI->DataCompareBuff8(data, numWords, int(allowed), firstOver);
        int counts[MAX_SOCKET_NUM];
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            counts[i] = int(firstOver[i] >> 24);
        // For its messages and budgets: the compare has already judged the page.
        ProcessVerifyBitFail(blk, page, 0, counts);
    }
    if (mask == 0)
        return 0;

    u32 r = 0;
    const u16 expected = platform::Read16(m_dwHostAddr[HOST_ADDR_COMPARE_VALUE]);
    if (MisCompare(AlgorithmTypes::VERIFY, u8(mask), DeviceAddrCompute(blk, page), expected) == 0)
        r = 11;
    if (allowed != 0)
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            if (mask & (1u << i))
                Event(m_pFlashProgApi,
                      "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", i,
                      int(firstOver[i] >> 24), int(firstOver[i] & 0xFFFFFF), int(blk), int(page));
    return r;
}

u32 StdNand::PageVerifySet(u32 blk, u32 page, u8* data[MAX_SOCKET_NUM], u32 numWords) {
    const bool wide = m_DataWidth != 8;
    const u32 wordMask = wide ? 0xFFFF : 0xFF;
    const u32 allowed = m_ErrBitsPerPageInUse;
    NANDHardwareAPI& api = *m_pNandAPI;
    int counts[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    CompareMaskSet(m_DefBBMarkCompMask);

    for (u32 j = 0; j < numWords; ++j) {
        u16 expected[MAX_SOCKET_NUM];
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            // A socket without data is out of the run for this page: its lane is not compared.
            expected[i] = 0;
            if (data[i])
                expected[i] = wide ? LoadBE16(data[i] + 2 * j) : data[i][j];
            platform::Write16(api.m_pLaneReg[i], expected[i]);
        }
        const u16 nandMode = platform::Read16(api.m_pNandModeReg);
        platform::Write16(api.m_pNandModeReg, u16(nandMode | kNandModeLaneCompare));
        const u16 differ = GangRead();
        platform::Write16(api.m_pNandModeReg, nandMode);
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            platform::Write16(api.m_pLaneReg[i], 0);
        if (differ == 0)
            continue;

        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (!(differ & (1u << i)) || u32(counts[i]) > allowed)
                continue;
            const u16 got = platform::Read16(m_pDutReadBackReg[i]);
            counts[i] += int(BitCount((u32(expected[i]) ^ got) & wordMask));
        }
        const u16 failing = ProcessVerifyBitFail(blk, page, 0, counts);
        if (failing == 0)
            continue;
        if (allowed != 0)
            for (int i = 0; i < MAX_SOCKET_NUM; ++i)
                if (failing & (1u << i))
                    Event(m_pFlashProgApi,
                          "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", i,
                          counts[i], int(j), int(blk), int(page));
        if (MisCompare(AlgorithmTypes::VERIFY, u8(failing), DeviceAddrCompute(blk, page) + j, 0) == 0)
            return 11;
    }
    return 0;
}

u16 StdNand::ProcessVerifyBitFail(u32 blk, u32 page, u16 failMask, int* counts) {
    const bool recordsKept = m_pNandAPI->HasBitErrorRecords();
    const u32 mainBytes = m_MainWords * m_DataWidth / 8;
    // Per-sector counts of the state machine's last compare, byte [sector][socket].
    u8 sectorBits[kMaxSectors][MAX_SOCKET_NUM] = {};

    u32 e[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    u16 examined = 0;
    u16 result;
    if (counts) {
        result = 0;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (counts[i] > 0) {
                e[i] = u32(counts[i]);
                examined |= u16(1u << i);
            }
        }
    } else {
        const u32 packed = m_pNandAPI->GetBitErrStatus(sectorBits, u16(mainBytes));
        if (packed == 0)
            return failMask;
        result = failMask;
        // The counts register keeps a byte per socket on every family with the state
        // machine, whether or not it also keeps records; read as nibbles, a socket's
        // count would be another socket's, and a failing socket could pass.
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            // A socket the state machine gave up on has no count worth judging.
            if ((failMask & (1u << i)) && !(failMask & (1u << (i + 4)))) {
                e[i] = (packed >> (8 * unsigned(i))) & 0xFF;
                examined |= u16(1u << i);
            }
        }
    }

    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!(examined & (1u << i)))
            continue;
        const u32 bits = e[i];
        const bool overPage = bits > m_ErrBitsPerPageInUse;
        const bool overBlock = bits > m_pdwErrorBitsAllowLeftInBlock[i];
        const bool overChip = int(bits) > m_pErrorBitsAllowLeftPerChip[i];
        if (!overPage && !overBlock && !overChip) {
            result &= u16(~(1u << i));
            ose::dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", int(blk), int(page),
                           HostSocket(i), int(bits));
        } else {
            if (counts)
                result |= u16(1u << i);
            if (overPage)
                Event(m_pFlashProgApi,
                      "Verify blk %d page %d - fail Skt%d (%d bit-errors) - PageErrorBitsAllowed %d\n",
                      int(blk), int(page), HostSocket(i), int(bits), int(m_ErrBitsPerPage));
            if (overBlock)
                Event(m_pFlashProgApi,
                      "Verify blk %d page %d - fail Skt%d (%d bit-errors) - m_pdwErrorBitsAllowLeftInBlock "
                      "left "
                      "#%d\n",
                      int(blk), int(page), HostSocket(i), int(bits), int(m_pdwErrorBitsAllowLeftInBlock[i]));
            if (overChip)
                Event(
                    m_pFlashProgApi,
                    "Verify blk %d page %d - fail Skt%d (%d bit-errors) - m_pErrorBitsAllowLeftPerChip left "
                    "#%d\n",
                    int(blk), int(page), HostSocket(i), int(bits), m_pErrorBitsAllowLeftPerChip[i]);
        }
        if (m_pdwErrorBitsAllowLeftInBlock[i] >= bits) {
            m_pdwErrorBitsAllowLeftInBlock[i] -= bits;
        } else {
            Event(
                m_pFlashProgApi,
                "Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this "
                "block)\n",
                int(blk), int(page), HostSocket(i), int(bits), int(m_pdwErrorBitsAllowLeftInBlock[i]));
            m_pdwErrorBitsAllowLeftInBlock[i] = 0;
        }
        m_pErrorBitsAllowLeftPerChip[i] -= int(bits);
    }

    const u32 limit = m_pNandAPI->m_ErrBitsPerSector;
    if (recordsKept && limit > 0) {
        u32 sectors = mainBytes / kSectorBytes;
        if (sectors > kMaxSectors)
            sectors = kMaxSectors;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            for (u32 s = 0; s < sectors; ++s) {
                if (sectorBits[s][i] > limit) {
                    result |= u16(1u << i);
                    Event(m_pFlashProgApi,
                          "Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)- "
                          "ErrBitsAllowedPerSector "
                          "%d\n",
                          int(blk), int(page), int(s), HostSocket(i), int(sectorBits[s][i]), int(limit));
                    break;
                }
            }
        }
    }
    return result;
}
