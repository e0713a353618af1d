// The engine's first job step: the bad-block maps, the controller interface, every
// engine host parameter, the bad-block scheme and the options the job steps use; and
// the queries that need the controller interface or the scheme.
//
// The maps, the controller object and the scheme are made once; every option is read
// again at each Initialize, so a job sees exactly the parameters it was given. Only the
// decision against the streaming road outlives a job: once taken it holds for the
// module's lifetime.
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kBuildTime[] = __DATE__ " " __TIME__;

// Lines of the refusals that are ours: host buffers the job cannot do without.
constexpr u16 kLineMarkData = 1797;
constexpr u16 kLinePreProgFlags = 1952;

constexpr u16 kDefaultReadyMask = 0x40;
constexpr u32 kBusyPollUnitUs = 50;
constexpr u32 kMaxErrBitsPerPage = 14;
constexpr u32 kMaxErrBitsPerPageRecorded = 254;
constexpr u32 kHostRegReadBack0 = 13;
constexpr u32 kInfoString19 = 19;
constexpr u32 kProgramJob = 1;
constexpr u32 kMaxExtraIDs = 10;

// "Verify Level" is the share of pages verified; the engine keeps every n-th page.
struct VerifyLevel {
    u32 percent;
    u8 step;
};
const VerifyLevel kVerifyLevels[] = {{100, 1}, {50, 2}, {25, 4}, {10, 10}};

u32 Refuse(FlashProgAPI* host, u32 code, u16 line, const char* msg) {
    host->ExceptionThrow(code, line, STDNAND_FILE, msg);
    return code;
}

__attribute__((format(printf, 2, 3))) void Event(FlashProgAPI* host, const char* format, ...) {
    char line[128];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    host->EventLogPost(line);
}

bool Value(FlashProgAPI* host, const char* name, u32* value) {
    return host->SFValueGet(name, value);
}

// A parameter that counts only when present and non-zero.
bool Flag(FlashProgAPI* host, const char* name) {
    u32 v = 0;
    return Value(host, name, &v) && v != 0;
}

u32 DiesOf(const DEVPARMS& parms) {
    return ((parms.alg_flags & ALGF_DIES_MINUS_1) >> 8) + 1;
}

} // namespace

void* StdNand::HostAlloc(u32 bytes, u16 line, const char* msg) {
    void* p = m_pFlashProgApi->Malloc(bytes);
    if (!p)
        Refuse(m_pFlashProgApi, ALG_ERR_CONFIG_E, line, msg);
    return p;
}

u32 StdNand::Initialize() {
    FlashProgAPI* host = m_pFlashProgApi;
    ose::dbgprintf("*******StdNand was built at %s*******************\n", kBuildTime);

    if (!m_PrimaryBadBlockInfo_p) {
        m_PrimaryBadBlockInfo_p =
            static_cast<u8*>(HostAlloc(m_DevBlocks, 1483, "No enough memory m_PrimaryBadBlockInfo_p"));
        if (!m_PrimaryBadBlockInfo_p)
            return ALG_ERR_CONFIG_E;
    }
    if (!m_SecondaryBadBlockInfo_p) {
        m_SecondaryBadBlockInfo_p =
            static_cast<u8*>(HostAlloc(m_DevBlocks, 1492, "No enough memory m_SecondaryBadBlockInfo_p"));
        if (!m_SecondaryBadBlockInfo_p)
            return ALG_ERR_CONFIG_E;
    }

    QVAlgorithm::Initialize();

    if (!m_pNandAPI)
        m_pNandAPI = NANDHardwareAPI::CreateObj();
    // The self tests of an accelerated controller run at every initialisation.
    if (!m_pNandAPI || m_pNandAPI->Initialize(host, m_bPinsCapable) != 0)
        return Refuse(host, ALG_ERR_INVALID_REQ_E, 1504, "NandAPI initialize failed");

    ReadMarkParameters();

    const u32 n = (m_pDevParms->seq_flags & SEQF_BUSY_POLL_DELAY) >> 8;
    m_uSdelayBusyPoll = n == 0 ? 0 : kBusyPollUnitUs * ((1u << n) - 1);
    ose::dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", int(m_uSdelayBusyPoll));

    SetUpController();

    BadBlockMgr::GetAllBBSchemes();
    // A scheme whose own Initialize refused the last job is of no use to this one:
    // it is built again from this job's parameters rather than kept half made.
    if (m_bb_mgr_p && !m_bInitialized) {
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }
    if (!m_bb_mgr_p) {
        BadBlockMgr::BB_SCHEME_PARAMS params{};
        params.dev_blocks = m_DevBlocks;
        params.img_blocks = m_AreaBlocks;
        params.blk_sz_pages = m_PagesPerBlock;
        params.blk_bad_max = m_BlkBadMax;
        params.page_size = m_MainWords;
        params.spare_sz_words = m_SpareWords;
        params.prog_api_p = host;
        params.dev_width_bits = m_pDevParms->data_width;
        params.die_area_start = u32(m_DieAreaStart);
        params.die_data_start = u32(m_DieDataStart);
        params.die_area_end = u32(m_DieAreaEnd);
        params.die_data_end = u32(m_DieDataEnd);
        params.dev_max_data_size = u32(m_DevMaxDataSize);
        // The registry reports what it cannot build; a scheme is ours from here on, so
        // the destructor deletes it even when its own Initialize refuses the job.
        m_bb_mgr_p = BadBlockMgr::Construct(&params, const_cast<char*>(m_pBBMParamName));
        if (m_bb_mgr_p) {
            const u32 offset = m_bb_mgr_p->GetBadBlockMarkOffset();
            if (offset != 0)
                m_BadBlkmarkOffset = offset & 0xFF;
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_bInitialized = true;
        }
    }
    if (!m_bInitialized)
        return Refuse(host, ALG_ERR_CONFIG_E, 1663, "Initialization failed");

    host->InfoStringGet(kInfoString19);
    if (!ReadCheckParameters())
        return ALG_ERR_CONFIG_E;

    for (u32 i = 0; i < MAX_SOCKET_NUM; ++i)
        m_pDutReadBackReg[i] = host->HWRegisterAddrGet(kHostRegReadBack0 + i);

    const u32 devFlags = m_pDevParms->dev_flags;
    m_ReadyMask = kDefaultReadyMask;
    if (devFlags & DEVF_READY_BIT_VALID) {
        m_ReadyMask = u16(1u << ((devFlags & DEVF_READY_BIT_SEL) >> 20));
        ose::dbgprintf("Ready Bit status is 0x%X\n", unsigned(m_ReadyMask));
    }

    if (!ReadVerifyParameters())
        return ALG_ERR_CONFIG_E;

    // The mark page image is kept from job to job; power-down fills it with 0xFF again.
    if (!m_pMarkData) {
        m_pMarkData = static_cast<u8*>(HostAlloc(m_PageBytes, kLineMarkData, "No enough memory m_pMarkData"));
        if (!m_pMarkData)
            return ALG_ERR_CONFIG_E;
    }
    std::memset(m_pMarkData, 0xFF, m_PageBytes);

    if (!ReadFreePageParameters() || !ReadDetectionParameter() || !SetUpDies())
        return ALG_ERR_CONFIG_E;

    const u32 algFlags = m_pDevParms->alg_flags;
    ose::dbgprintf("bad block detection is #%d\n", int(m_BBDetection));
    ose::dbgprintf("StdNand::Initialize DieNumber = #%d\n", int(DiesOf(*m_pDevParms)));
    if (algFlags & SUBTRACT_STARTBLK)
        ose::dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (algFlags & ALGF_FORCE_STD_PATH)
        ose::dbgprintf("Force FCII to use std mode\n");
    if (m_PageBytes % 4 != 0)
        ose::dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", int(m_PageBytes));

    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        ose::dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while "
                       "multi-die supportted!\n");

    const int preProg = m_bb_mgr_p->GetNumBlocksPreProg();
    if (preProg > 0) {
        if (m_pPreProgFlags) {
            host->Free(m_pPreProgFlags);
            m_pPreProgFlags = nullptr;
            m_PreProgFlagCount = 0;
        }
        const u32 bytes = u32(preProg) + 5;
        m_pPreProgFlags =
            static_cast<u8*>(HostAlloc(bytes, kLinePreProgFlags, "No enough memory m_pPreProgFlags"));
        if (!m_pPreProgFlags)
            return ALG_ERR_CONFIG_E;
        std::memset(m_pPreProgFlags, 0, bytes);
        m_PreProgFlagCount = bytes;
        ose::dbgprintf("#%d blocks needs to be pre-programmed!\n", preProg);
    }

    host->EventLogPost("While an addressed error report, The address is formatted as:\n");
    host->EventLogPost("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    m_bSafetyIDCheckOff = Flag(host, "forcely close safety ID check");
    if (m_bSafetyIDCheckOff)
        host->EventLogPost("safety ID check(what is designed to make sure the chip is properly working while "
                           "detect BB) had been forcely closed, NOT recommend!\n");
    u32 v = 0;
    m_bHardwareECC = Value(host, "Hardware ECC", &v) && v == 1;

    DecideStreaming();
    ReadExtraIDs();
    return 0;
}

// "BB: max allowed", "BB: mark position" and "BB: mark mask". A limit at or beyond the
// device is no limit and is left as the device records have it.
void StdNand::ReadMarkParameters() {
    FlashProgAPI* host = m_pFlashProgApi;
    // On a 16-bit small-page device the mark is found through the descriptor, which
    // reads the spare area one word per code.
    const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    u32 v = 0;
    if (Value(host, "BB: max allowed", &v) && v < m_DevBlocks)
        m_BlkBadMax = v;
    if (Value(host, "BB: mark position", &v) && v < m_SpareWords) {
        m_BadBlkmarkOffset = v;
        if (smallPage16) {
            const int end = kDefaultBBmarkCodes - 1;
            for (int k = 0; k < end; ++k)
                default_BBmark_16bitsmallpage[k] = BadBlockMgr::SPECIAL_BBMARK_SKIP;
            // The descriptor holds 32 words; a spare area that is larger keeps its mark
            // out of the descriptor rather than beyond its end.
            if (v < u32(end))
                default_BBmark_16bitsmallpage[v] = BadBlockMgr::SPECIAL_BBMARK_WORD_ANY;
            default_BBmark_16bitsmallpage[end] = BadBlockMgr::SPECIAL_BBMARK_END;
        }
    }
    m_BBMarkCompMask = m_DefBBMarkCompMask;
    if (Value(host, "BB: mark mask", &v) && v != 0xFFFF && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = u16(v);
        // The descriptor compares the half of the word the mask leaves in; each code
        // keeps how it combines (odd: all, even: any).
        int half = -1;
        switch (m_BBMarkCompMask) {
        case 0x0000:
            half = 0; // the whole word: codes 1 and 2
            break;
        case 0xFF00:
            half = 2; // the low byte: codes 3 and 4
            break;
        case 0x00FF:
            half = 4; // the high byte: codes 5 and 6
            break;
        default:
            break;
        }
        if (smallPage16 && half >= 0) {
            for (u16& code : default_BBmark_16bitsmallpage) {
                if (code == BadBlockMgr::SPECIAL_BBMARK_END)
                    break;
                if (code == 2 || code == 4 || code == 6)
                    code = u16(2 + half);
                else if (code == 1 || code == 3 || code == 5)
                    code = u16(1 + half);
            }
        }
    }
    ose::dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", int(m_BlkBadMax),
                   int(m_BadBlkmarkOffset), unsigned(m_BBMarkCompMask));
}

// From "Check BB Marker In DataFile" to "Fill00 to Initial BB".
bool StdNand::ReadCheckParameters() {
    FlashProgAPI* host = m_pFlashProgApi;
    u32 v = 0;
    m_bCheckBBInDataFile = !(Value(host, "Check BB Marker In DataFile", &v) && v == 0);

    m_ErrBitsPerPage = 0;
    m_ErrBitsPerPageInUse = 0;
    if (Value(host, "Error bits allowed in one page", &v)) {
        m_ErrBitsPerPage = v;
        m_ErrBitsPerPageInUse = v;
        Event(host, "Error bits allowed in one page=#%d", int(v));
    }
    m_ErrBitsPerChip = 0x0FFFFFFF;
    if (Value(host, "Error bits allowed per chip", &v) && v != 0) {
        m_ErrBitsPerChip = v;
        Event(host, "Error bits allowed per chip=#%d", int(v));
    }
    // Counting more bit errors than 14 in a page needs the controller that records
    // where they are; beyond 254 only its per-sector check can judge a page.
    if (m_ErrBitsPerPage > kMaxErrBitsPerPage) {
        const u16 version = m_pNandAPI->m_wFPGAVersion;
        if (version != 0xF116 && version != 0xF117) {
            Refuse(host, ALG_ERR_CONFIG_E, 1695, "Error bits allowed per page exceeds maximum of 14");
            return false;
        }
        if (m_ErrBitsPerPage > kMaxErrBitsPerPageRecorded) {
            if (m_pNandAPI->m_ErrBitsPerSector == 0) {
                Refuse(host, ALG_ERR_CONFIG_E, 1700, "Error bits allowed per page exceeds maximum of 254");
                return false;
            }
            host->EventLogPost("We don't check SF <Error bits allowed in one page>");
        }
    }

    m_bForceOTPBlankCheck = Flag(host, "Force OTP Blank Check");
    if (m_bForceOTPBlankCheck)
        ose::dbgprintf("Force OTP Blank Check Enabled \n");

    m_BBMType = Value(host, "Bad block handling type", &v) ? v : 1;
    if (m_BBMType == 0)
        ose::dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

    m_bFill00InitialBB = false;
    if (Flag(host, "Fill00 to Initial BB")) {
        // Only a program job writes the zeros; any other job would leave the option
        // half done.
        if (host->JobTypeGet() != kProgramJob) {
            Refuse(host, ALG_ERR_CONFIG_E, 1731, "\"Fill00 to Initial BB\" can only be used in Program Job");
            return false;
        }
        m_bFill00InitialBB = true;
        ose::dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }
    return true;
}

// "Verify After Programming" and "Verify Level"; a value the engine has no meaning for
// is refused rather than guessed.
bool StdNand::ReadVerifyParameters() {
    FlashProgAPI* host = m_pFlashProgApi;
    char msg[64];
    u32 v = 0;

    const char* afterProg = "Verify After Programming";
    m_bVerifyAfterProg = false;
    if (Value(host, afterProg, &v)) {
        Event(host, "%s=%d", afterProg, int(v));
        if (v > 1) {
            std::snprintf(msg, sizeof msg, "Unexpected setting for %s", afterProg);
            Refuse(host, ALG_ERR_CONFIG_E, 1773, msg);
            return false;
        }
        m_bVerifyAfterProg = v == 1;
    }

    const char* level = "Verify Level";
    m_VerifyStep = 1;
    if (Value(host, level, &v)) {
        Event(host, "%s=%d", level, int(v));
        bool known = false;
        for (const VerifyLevel& l : kVerifyLevels) {
            if (l.percent == v) {
                m_VerifyStep = l.step;
                known = true;
            }
        }
        if (!known) {
            std::snprintf(msg, sizeof msg, "Unexpected setting for %s", level);
            Refuse(host, ALG_ERR_CONFIG_E, 1790, msg);
            return false;
        }
    }
    return true;
}

// "Skip Free Pages" and "Skip Last Free Space", and the tables program fills for them.
bool StdNand::ReadFreePageParameters() {
    FlashProgAPI* host = m_pFlashProgApi;
    m_bSkipFreePages = Flag(host, "Skip Free Pages");
    m_bSkipLastFreeSpace = Flag(host, "Skip Last Free Space");
    if (m_bSkipFreePages)
        ose::dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
        ose::dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will "
                       "skip programming\n");
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace)
        return true;

    // One bit per page of the area (a last partial byte included), one page number per block.
    const u32 statusBytes = (m_AreaBlocks * m_PagesPerBlock + 7) / 8;
    const u32 lastFreeBytes = m_AreaBlocks * u32(sizeof(u16));
    if (!m_pPageFreeStatus) {
        m_pPageFreeStatus =
            static_cast<u8*>(HostAlloc(statusBytes, 1830, "No enough space for m_pPageFreeStatus"));
        if (!m_pPageFreeStatus)
            return false;
    }
    if (!m_pBlockLastFreeSpaceBgnPage) {
        m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(
            HostAlloc(lastFreeBytes, 1834, "No enough space for m_pBlockLastFreeSpaceBgnPage"));
        if (!m_pBlockLastFreeSpaceBgnPage)
            return false;
    }
    std::memset(m_pPageFreeStatus, 0, statusBytes);
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, lastFreeBytes);
    return true;
}

// "bad block detection": how the power-up scan finds the initial bad blocks.
bool StdNand::ReadDetectionParameter() {
    FlashProgAPI* host = m_pFlashProgApi;
    u32 v = 0;
    m_BBDetection = Value(host, "bad block detection", &v) ? v : 0;
    m_BBMarkStyle = BadBlockMgr::BBMARK_DEFAULT;
    if (m_BBDetection == 0)
        return true;

    m_BBMarkStyle = m_bb_mgr_p->BB_QueryStyle();
    host->EventLogPost("WARNNING! Use BBM specified BB mark style, this should normally only be for "
                       "RE-PROGRAMMING!\n");
    host->EventLogPost("Please NOT insert programmed chips and blank chips together!\n");
    switch (m_BBMarkStyle) {
    case BadBlockMgr::BBMARK_TABLE:
        host->EventLogPost("BBM Use BBMARK_TABLE BB mark style\n");
        break;
    case BadBlockMgr::BBMARK_PAGECHECK:
        host->EventLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n");
        break;
    case BadBlockMgr::BBMARK_DEFAULT:
        host->EventLogPost("BBM Use BBMARK_DEFAULT BB mark style\n");
        if (m_pDevParms->alg_flags & ALGF_MARK_00_ONLY)
            host->EventLogPost("value 0x00 of BB mark means bad block, otherwise good block\n");
        break;
    default:
        Refuse(host, ALG_ERR_CONFIG_E, 1867, "Error: Unknown BB MARK STYLE");
        return false;
    }
    return true;
}

// A device of several dies must describe them; one die is the whole device on the
// engine's chip enable.
bool StdNand::SetUpDies() {
    if (m_pDieInfo)
        return true;
    if (DiesOf(*m_pDevParms) > 1) {
        Refuse(m_pFlashProgApi, ALG_ERR_CONFIG_E, 1914, "Error: No die info while die numbers > 1");
        return false;
    }
    m_DefaultDieInfo = NandDieInfo{};
    m_DefaultDieInfo.id_word = m_pDevParms->device_id;
    m_DefaultDieInfo.ce_pin = m_pinCE;
    m_DefaultDieInfo.first_block = 0;
    m_DefaultDieInfo.last_block = m_DevBlocks - 1;
    m_pDieInfo = &m_DefaultDieInfo;
    return true;
}

// The streaming road cannot skip pages, switch dies or run a device with its on-chip
// ECC on: a job that needs any of these turns the road off for the module's lifetime.
void StdNand::DecideStreaming() {
    FlashProgAPI* host = m_pFlashProgApi;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_SB = true;
        host->EventLogPost("Disable SB as Skip Free Pages enabled.\n");
    }
    const u32 blocks = m_bb_mgr_p->NumBlocksProgGet();
    for (u32 blk = 0; blk < blocks; ++blk) {
        if (host->SectorSelectGet(SELECT_MAP_PROGRAM, blk + u32(m_BlockOffset)) &&
            QueryExpOnChipECCState(int(blk)) != 0) {
            bDisable_SB = true;
            host->EventLogPost("Disable SB as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (DiesOf(*m_pDevParms) > 1) {
        bDisable_SB = true;
        host->EventLogPost("Disable SB as Multi-Dies not supported yet\n");
    }
    if (Flag(host, "Disable Zovoz-Evari")) {
        bDisable_SB = true;
        host->EventLogPost("Disable SB as special feature disabled it\n");
    }
    if (IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr)) {
        host->EventLogPost("WARNNING: Zovoz-Evari can't fully support checking BB mark within data file\n");
        host->EventLogPost("Zovoz-Evari can be disabled via speical feature [Disable Zovoz-Evari]\n");
    }
}

// The IDs the devices give after the maker and device codes, checked at ID check.
void StdNand::ReadExtraIDs() {
    FlashProgAPI* host = m_pFlashProgApi;
    u32 v = 0;
    m_NumExtraIDs = 0;
    if (Value(host, "extra ID: check extra IDs", &v) && v >= 1 && v <= kMaxExtraIDs)
        m_NumExtraIDs = int(v);
    if (m_NumExtraIDs == 0)
        return;

    char line[128];
    int used = std::snprintf(line, sizeof line, "check #%d extra IDs: ", m_NumExtraIDs);
    for (int k = 1; k <= m_NumExtraIDs; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "extra ID: %dth ID value", k);
        u32 id = 0xFFFF;
        Value(host, name, &id);
        m_ExtraIDs[k - 1] = u16(id);
        used +=
            std::snprintf(line + used, sizeof line - std::size_t(used), "_0x%X", unsigned(m_ExtraIDs[k - 1]));
    }
    host->EventLogPost(line);
}

bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out)
        *out = nullptr;
    if (query == AlgorithmTypes::SUPPORT_IMAGE_PAGING)
        return true;
    if (query != AlgorithmTypes::SUPPORT_SUPER_BOOST || bDisable_SB)
        return false;
    // Whether the streaming road exists is the controller's to say; before Initialize
    // has built it there is nobody to ask.
    if (!m_pNandAPI) {
        ExcErrorMsg(ALG_ERR_INVALID_REQ_E, 1436, STDNAND_FILE, nullptr);
        return false;
    }
    return m_pNandAPI->IsSBSupported();
}

u8 StdNand::QueryExpOnChipECCState(int blk) {
    u8 state = m_bb_mgr_p ? m_bb_mgr_p->QueryExpOnChipECCState(blk) : 0;
    if (m_bHardwareECC)
        state |= 0x0F;
    return state;
}

void StdNand::SetChipECC(u8 state) {
    m_ChipECCState = state;
}

void StdNand::SetUpController() {
    // The state machine learns the device's page and address format, then the pins
    // are routed; both at every initialisation and every power-up.
    if (m_pNandAPI->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_pNandAPI->SetFPGADefaults();
        m_pNandAPI->SM_InitNandParameters(&parms);
    }
    m_pNandAPI->InitPins(m_pinCE, m_pinWE, m_pinRE, m_pinALE, m_pinCLE);
}

void StdNand::InitAPIParams(NAND_API_PARMS* parms) {
    std::memset(parms, 0, sizeof *parms);
    parms->PageSize = m_MainWords + m_SpareWords;
    switch (m_AleStyle) {
    case 0:
        parms->NumAddrBytes = 3;
        break;
    case 1:
    case 2:
    case 4:
        parms->NumAddrBytes = 4;
        break;
    case 3:
    case 5:
    case 6:
    case 7:
        parms->NumAddrBytes = 5;
        break;
    default:
        Refuse(m_pFlashProgApi, ALG_ERR_INVALID_REQ_E, 3928, "m_AleStyle invalid");
        return;
    }
    parms->DataWidth = m_DataWidth;
    parms->WaitStates = m_WaitStates;
    parms->TwoByteReadCmd = (m_pDevParms->dev_flags & (DEVF_LARGE_PAGE | DEVF_LARGE_PAGE_X)) != 0;
    parms->uSdelayBusyPoll = m_uSdelayBusyPoll;
}
