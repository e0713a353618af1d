// The engine's construction in an aligned buffer, its five constructor forms with the
// checks that follow them, and its destruction.
#include "stdnand.h"

#include "DeviceRecords.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"

#include <cstring>
#include <new>

// Builds StdNand engines with placement new in an aligned buffer and takes them apart again. Each
// CreateObj overload hands Create a lambda for its own constructor; Create gets the storage, runs
// the lambda and returns the engine, or null when there is no storage or a check refused the
// arguments. The constructors copy the record, pin and die values into members before they call
// CtorInit, which derives page sizes and bad-block mark settings from them. A refusal travels
// through the file-wide g_ctorRefused, so two constructions must not overlap.
const char STDNAND_FILE[] = "..\\stdnand";

// The array size is fixed by NUM_PINS_CAPABLE_ADAPTERS. Raising that count without adding an id
// would zero-fill the tail, and PinsCapable would then accept adapter id 0.
const u32 PINS_CAPABLE_ADAPTERS[NUM_PINS_CAPABLE_ADAPTERS] = {
    0x00000880, 0x000008A0,        0x00000C80, 0x00000CA0, 0x00001880, 0x000018A0, 0x00002080, 0x000020A0,
    0x00002880, 0x000028A0,        0x00003080, 0x000030A0, 0x00003880, 0x000038A0, 0x00004080, 0x000040A0,
    0x00004880, DEVICE_ADAPTER_ID, 0x00005080, 0x000050A0, 0x00005880, 0x000058A0, 0x00006080, 0x000060A0,
};

// These three are shared by all engines in the process and outlive each of them; ResetForTest puts
// them back to the values given here.
bool StdNand::bDisable_SB = false;
u32 StdNand::s_LastFreeCheckBlock = 0;
u16 StdNand::default_BBmark_16bitsmallpage[kDefaultBBmarkCodes] = {2, 0, 0, 0, 0, 0, 15};

namespace {

// The constructor checks run before any host exists: their reports go to the debug
// console and return. The factory then throws the half-made engine away instead of
// handing out an object built from arguments it refused.
bool g_ctorRefused = false;

// Refusing does not leave the constructor: its remaining statements still run, and Create looks at
// the flag only after the constructor has returned.
void RefuseCtor(u16 line, const char* msg) {
    g_ctorRefused = true;
    LM_Phapi::ExceptionThrow(ALG_ERR_INVALID_REQ_E, line, STDNAND_FILE, msg);
}

// Compares the whole id for equality, with no masking of bits: 0x00000880 is found, 0x00000881 is
// not.
bool PinsCapable(u32 adapter) {
    for (u32 id : PINS_CAPABLE_ADAPTERS)
        if (id == adapter)
            return true;
    return false;
}

// Takes the engine's aligned buffer and runs `build` on it; no constructor runs
// without storage, and a refused construction gives its buffer back.
template <class Build> StdNand* Create(Build build) {
    void* p = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (!p)
        return nullptr;
    // Cleared before each build, so that a refusal left over from elsewhere cannot condemn a sound
    // engine.
    g_ctorRefused = false;
    StdNand* engine = build(p);
    if (g_ctorRefused) {
        g_ctorRefused = false;
        // An object made by placement new has no delete to end it, so the destructor is called by
        // hand, and before the free, while its members still lie in valid memory.
        engine->~StdNand();
        LM_Phapi::AlignedBufFree(p);
        return nullptr;
    }
    return engine;
}

} // namespace

// ---- Factories ----

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                            bool use8BitBBMarking) {
    // Capturing by reference is enough, because Create runs the lambda before it returns and does
    // not keep it.
    return Create([&](void* p) { return new (p) StdNand(parms, pins, sects, params, use8BitBBMarking); });
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                            u32 devMaxDataSize, bool use8BitBBMarking) {
    return Create([&](void* p) {
        return new (p) StdNand(parms, pins, sects, params, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd,
                               devMaxDataSize, use8BitBBMarking);
    });
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                            u32 dieDataEnd, u32 devMaxDataSize, bool use8BitBBMarking) {
    return Create([&](void* p) {
        return new (p) StdNand(parms, pins, sects, params, otp, dieAreaStart, dieDataStart, dieAreaEnd,
                               dieDataEnd, devMaxDataSize, use8BitBBMarking);
    });
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieDataStart,
                            u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, bool use8BitBBMarking) {
    return Create([&](void* p) {
        return new (p) StdNand(parms, pins, sects, params, otp, dies, dieAreaStart, dieDataStart, dieAreaEnd,
                               dieDataEnd, devMaxDataSize, use8BitBBMarking);
    });
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                            StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                            DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type, u64 dieAreaStart,
                            u64 dieDataStart, u64 dieAreaEnd, u64 dieDataEnd, u64 devMaxDataSize,
                            bool use8BitBBMarking) {
    return Create([&](void* p) {
        return new (p) StdNand(parms, pins, groups, params, otp, dies, parms64, type, dieAreaStart,
                               dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, use8BitBBMarking);
    });
}

// ---- Constructors ----

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                 bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr) {
    // Assigned before CtorInit, which ORs the aligned-buffer flag into the same member; assigning
    // it later would wipe that flag out.
    m_dwAlgoType = AlgorithmTypes::ALGO_TYPE_NAND;
    m_dwApiType = PROG_API_FLASH;
    SetRecordFields(*params);
    // This form has neither OTP nor die data, so both pointers are null and the die limits zero.
    // The marking flag must still be stored before CtorInit, which reads it to place the bad-block
    // mark.
    SetDieValues(nullptr, nullptr, 0, 0, 0, 0, 0, use8BitBBMarking);
    m_pinCE = PIN_CE_ALT;
    CtorInit();
    // This form names no pins: only an adapter with separate control pins has them
    // where the engine expects them.
    if (m_bPinsCapable) {
        // m_bPinsCapable is valid only from CtorInit onwards, so the pins are chosen after that
        // call.
        m_pinALE = PIN_ALE;
        m_pinCLE = PIN_CLE;
        m_pinSE = PIN_SE;
        m_pinWE = PIN_WE;
        m_pinRE = PIN_RE;
    } else {
        RefuseCtor(865, "Obsolete ctor used; please use Parameterset with Pins");
    }
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                 bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr) {
    // The trailing number serves only as the line in a refusal report. It differs for each
    // constructor form, so the console message shows which one was used.
    InitWithPins(AlgorithmTypes::ALGO_TYPE_NAND, *params, nullptr, nullptr, dieAreaStart, dieDataStart,
                 dieAreaEnd, dieDataEnd, devMaxDataSize, use8BitBBMarking, 940);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                 u32 devMaxDataSize, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr) {
    InitWithPins(AlgorithmTypes::ALGO_TYPE_NAND, *params, otp, nullptr, dieAreaStart, dieDataStart,
                 dieAreaEnd, dieDataEnd, devMaxDataSize, use8BitBBMarking, 1015);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr) {
    InitWithPins(AlgorithmTypes::ALGO_TYPE_NAND, *params, otp, dies, dieAreaStart, dieDataStart, dieAreaEnd,
                 dieDataEnd, devMaxDataSize, use8BitBBMarking, 1091);
}

// Only this form gives the base class sector groups and 64-bit parameters in place of a sector
// list, and lets the caller choose the algorithm type. The other forms fix the type, and their
// 32-bit die limits widen to u64 in InitWithPins.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                 AlgorithmTypes::ALGO_TYPE_E type, u64 dieAreaStart, u64 dieDataStart, u64 dieAreaEnd,
                 u64 dieDataEnd, u64 devMaxDataSize, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, nullptr, groups, parms64) {
    InitWithPins(type, *params, otp, dies, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                 use8BitBBMarking, 1169);
}

void StdNand::InitWithPins(u32 algoType, const StdNandParamsPins& params, NAND_OTP_Info* otp,
                           NandDieInfo* dies, u64 dieAreaStart, u64 dieDataStart, u64 dieAreaEnd,
                           u64 dieDataEnd, u64 devMaxDataSize, bool use8BitBBMarking, u16 seLine) {
    m_dwAlgoType = algoType;
    m_dwApiType = PROG_API_FLASH;
    SetRecordFields(params);
    SetPins(params);
    SetDieValues(otp, dies, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                 use8BitBBMarking);
    CtorInit();
    CheckSEPin(seLine);
}

// A template because the records with and without pins are separate types that share these field
// names; a field read here must exist in both.
template <class Record> void StdNand::SetRecordFields(const Record& params) {
    m_AleStyle = params.ale_style;
    m_DevBlocks = params.dev_blocks;
    m_AreaBlocks = params.area_blocks;
    m_BlkBadMax = params.max_bad_blocks;
    m_PagesPerBlock = params.pages_per_block;
    // Both sizes are taken over unscaled and count bus words from here on; CtorInit converts them
    // to bytes.
    m_MainWords = params.main_bytes;
    m_SpareWords = params.spare_bytes;
    m_read_timeout = params.read_timeout;
    m_reset_timeout = params.reset_timeout;
    // The width comes from the device parameters, not from the record, and CtorInit depends on it
    // for the mark position and the page size.
    m_DataWidth = m_pDevParms->data_width;
    m_VerifyStep = 1;
}

void StdNand::SetPins(const StdNandParamsPins& params) {
    m_pinCE = params.pin_ce;
    m_pinWE = params.pin_we;
    m_pinRE = params.pin_re;
    m_pinALE = params.pin_ale;
    m_pinCLE = params.pin_cle;
    m_pinSE = params.pin_se;
    m_pBBMParamName = params.bbm_param_name;
    m_BlockOffset = params.block_offset;
    m_WaitStates = params.wait_states;
}

void StdNand::SetDieValues(NAND_OTP_Info* otp, NandDieInfo* dies, u64 dieAreaStart, u64 dieDataStart,
                           u64 dieAreaEnd, u64 dieDataEnd, u64 devMaxDataSize, bool use8BitBBMarking) {
    // Both pointers are kept as given and the destructor does not free them, so the tables must
    // outlive the engine. Without a die table, BlockNumTranslate puts each block below m_DevBlocks
    // on die 0; a device with several dies needs the table, because SwitchToDie takes the chip
    // enable from it.
    m_pOTPInfo = otp;
    m_pDieInfo = dies;
    m_DieAreaStart = dieAreaStart;
    m_DieDataStart = dieDataStart;
    m_DieAreaEnd = dieAreaEnd;
    m_DieDataEnd = dieDataEnd;
    m_DevMaxDataSize = devMaxDataSize;
    m_bUse8BitBadBlockMarking = use8BitBBMarking;
}

void StdNand::CtorInit() {
    ose::dbgprintf("StdNand CtorInit\n");
    m_dwAlgoType |= AlgorithmTypes::ALGO_TYPE_IN_ALIGNED_BUF;

    m_BBMType = 0;
    m_bFill00InitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_BBMarkStyle = 0;
    m_BBDetection = 0;
    m_pPreProgFlags = nullptr;
    m_ChipECCState = 0xF0;
    m_bSafetyIDCheckOff = false;

    // Where the factory's bad-block mark sits in the spare area, and which half of a
    // bus word it occupies.
    const DEVPARMS& parms = *m_pDevParms;
    // Bit 15 says that a position is given, which keeps an explicit 0 apart from no entry. On an
    // 8-bit bus 0x8000 yields offset 0, while 0x0000 falls through to the default of 5; 0x8003
    // yields 3.
    if (parms.bb_mark_pos & 0x8000) {
        m_BadBlkmarkOffset = parms.bb_mark_pos & 0x7FFF;
        // BlankCheck_Std loads this as the compare mask, where set bits are left out of the
        // comparison, just as BusyWait masks with the inverse of m_ReadyMask. 0xFF00 therefore
        // drops the upper byte that an 8-bit device does not drive.
        m_DefBBMarkCompMask = m_DataWidth == 8 ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_BadBlkmarkOffset = 5;
        m_DefBBMarkCompMask = 0xFF00;
    } else if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) {
        // The 8-bit marking flag matters only here, on a 16-bit bus without an explicit position.
        m_BadBlkmarkOffset = 2;
        m_DefBBMarkCompMask = 0;
    } else {
        m_BadBlkmarkOffset = 0;
        m_DefBBMarkCompMask = 0;
    }

    // BlkAddSet reads these two flags and sends a reset ahead of the program or read command when
    // they are set.
    m_bResetBeforeProg = (parms.seq_flags & SEQF_RESET_BEFORE_PROG) != 0;
    m_bResetBeforeRead = (parms.seq_flags & SEQF_RESET_BEFORE_READ) != 0;
    m_bPinsCapable = PinsCapable(parms.adapter_id);

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ErrBitsPerPage = 0;
    m_ErrBitsPerPageInUse = 0;
    m_ErrBitsPerChip = 0x0FFFFFFF;
    // Taken from the ose heap because no host is attached yet; the destructor must return both
    // arrays there and not through the host's Free.
    m_pMarkBadCounts = static_cast<u32*>(ose::heap_alloc(MAX_SOCKET_NUM * sizeof(u32)));
    m_pMarkBadLists = static_cast<u32**>(ose::heap_alloc(MAX_SOCKET_NUM * sizeof(u32*)));
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        m_pMarkBadCounts[i] = 0;
        m_pMarkBadLists[i] = nullptr;
    }
    m_PageWords = m_MainWords + m_SpareWords;
    // With 1024 + 32 words on a 16-bit bus this gives 1056 * 16 / 8 = 2112 bytes; on an 8-bit bus
    // words and bytes are equal.
    m_PageBytes = m_PageWords * m_DataWidth / 8;
    m_bReadRan = false;
    m_pMarkBadMapCopy = nullptr;
    m_uSdelayBusyPoll = 0;
    m_NumExtraIDs = 0;
}

// Needs the pins from SetPins, so it runs last in InitWithPins. On other adapters any SE pin
// passes.
void StdNand::CheckSEPin(u16 line) {
    if (m_pDevParms->adapter_id == DEVICE_ADAPTER_ID && m_pinSE != PIN_SE)
        RefuseCtor(line, "SE pin must be A9 on this adapter");
}

// ---- Destruction ----

StdNand::~StdNand() {
    ose::dbgprintf("StdNand dtor\n");
    // The controller interface first, then the scheme: both live in aligned buffers
    // taken after the engine's own.
    if (m_pNandAPI) {
        m_pNandAPI->DeleteObj();
        m_pNandAPI = nullptr;
    }
    if (m_bb_mgr_p) {
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }

    // Takes the pointer by reference so that the member itself is cleared. A refused engine is
    // destroyed before it has a host; the pointer is then only cleared, with no Free call.
    auto hostFree = [this](auto*& p) {
        if (p && m_pFlashProgApi)
            m_pFlashProgApi->Free(p);
        p = nullptr;
    };
    hostFree(m_PrimaryBadBlockInfo_p);
    hostFree(m_SecondaryBadBlockInfo_p);
    hostFree(m_pMarkData);
    ose::heap_free(m_pMarkBadCounts);
    m_pMarkBadCounts = nullptr;
    ose::heap_free(m_pMarkBadLists);
    m_pMarkBadLists = nullptr;
    // Power-down normally drops this copy; an engine destroyed between power-up and
    // power-down still holds it.
    ose::heap_free(m_pMarkBadMapCopy);
    m_pMarkBadMapCopy = nullptr;
    hostFree(m_pPageFreeStatus);
    hostFree(m_pBlockLastFreeSpaceBgnPage);
    hostFree(m_pPreProgFlags);
}

// ---- Type queries and class-wide data ----

AlgorithmTypes::ALGO_TYPE_E StdNand::AlgoTypeGet() {
    // Drops everything above the low 16 bits of m_dwAlgoType: 0x00010002 would come back as 2.
    return AlgorithmTypes::ALGO_TYPE_E(m_dwAlgoType & 0xFFFF);
}

void StdNand::ResetForTest() {
    bDisable_SB = false;
    s_LastFreeCheckBlock = 0;
    // A second copy of the initial values of default_BBmark_16bitsmallpage; change both together,
    // or a reset will leave a different table from the one present at program start.
    static const u16 atLoad[kDefaultBBmarkCodes] = {2, 0, 0, 0, 0, 0, 15};
    std::memcpy(default_BBmark_16bitsmallpage, atLoad, sizeof atLoad);
    g_ctorRefused = false;
}
