/*
 * Stores the host object, caches the bus addresses it hands out, and drives sockets, wait states
 * and controller modes through masked register updates at those addresses. LMRegisterAPI starts
 * Initialize, which finds the board type, marks the layer ready and then runs the queued
 * callbacks. The global wrappers go through EnsureInitialized; the member functions use the cached
 * addresses directly, so they need a finished Initialize. The aligned buffers, the clock wrap
 * count and the allocation list are static state outside the instance, and ResetForTest clears
 * them separately.
 */
#include "LM_Phapi.h"

#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef GANGNAND_FUZZ
#include <sanitizer/asan_interface.h>
#define GANGNAND_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define GANGNAND_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// Outside the fuzz build the arguments are still named, so callers need no conditional code and
// get no warnings about unused variables.
#define GANGNAND_POISON(p, n) ((void)(p), (void)(n))
#define GANGNAND_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

const char kFile[] = "..\\LM_Phapi";

// Host register ids.
constexpr u32 kRegMode = 5;
constexpr u32 kRegDut = 6;
constexpr u32 kRegOscCtrl = 8;
constexpr u32 kRegFpgaVer = 12;
constexpr u32 kRegOscFreq = 21;
constexpr u32 kRegNandMode = 26;

// Register 6.
constexpr u16 kDutMaskShift = 12;
// Bits 12 to 15 enable one DUT each: 0x1000 is the first, 0x8000 the fourth.
constexpr u16 kDutMask = 0xF000;
constexpr u16 kReadDutShift = 8;
// A two-bit number counted from zero; ActiveReadDUTGet adds 1, so 0x0200 means DUT 3.
constexpr u16 kReadDutMask = 0x0300;
constexpr u16 kHwByteSwap = 0x0800;
// Register 5.
constexpr u16 kSingleSktMode = 0x0200;
constexpr u16 kGngWsBit = 0x0080;
constexpr u16 kOscEnable = 0x1000;
// Register 8 and 21.
constexpr u32 kOscOff = 0x80000000u;
constexpr u32 kOscFreqShift = 16;
constexpr u32 kOscFreqMask = 0x00FF0000u;
// Register 26.
constexpr u16 kNandLegacyMode = 0x0010;
constexpr u16 kAddressShift = 0x0002;
constexpr u16 kAddressShift32 = 0x0400;
// Scope register bit.
constexpr u16 kScopePin = 0x0080;

// Memory controller of the processor, relative to the internal-register base.
constexpr u32 kBr0 = 0x100;
constexpr u32 kOr0 = 0x104;
constexpr u32 kBr3 = 0x118;
constexpr u32 kOr3 = 0x11C;
// Compares the top 12 bits, so the flags in the low part of a base register do not matter:
// 0xFA400801 still matches 0xFA400000.
constexpr u32 kChipSelectBaseMask = 0xFFF00000u;
constexpr u32 kFpgaChipSelectBase = 0xFA400000u;
constexpr u32 kWaitStateShift = 4;
constexpr u32 kWaitStateMask = 0x000000F0u;
constexpr u32 kOr3PatchBit = 0x00008000u;

// The largest value the four-bit field at bits 4 to 7 can hold.
constexpr int kMaxWaitStates = 15;

// Event-log lines are posted in pieces no longer than this.
constexpr std::size_t kEvtLogPiece = 85;
constexpr std::size_t kFcPrintfBuf = 1000;

// ClockMS state: the kernel clock counts microseconds in 32 bits and wraps after
// 4294967296 us, i.e. 4294967 ms (the odd 296 us are lost at each wrap).
u32 g_lastClockUs = 0;
// Multiplied by 4294967 in ClockMS, and counted up there when the clock is seen to run backwards.
u32 g_clockWraps = 0;

struct MallocInfo {
    void *p;
    int line;
    // A copy of the name, so the caller's string need not outlive the entry.
    char file[100];
};
std::vector<MallocInfo> &MallocList() {
    // Built on first use, so an allocation tracked from another file's static initialiser finds a
    // constructed list.
    static std::vector<MallocInfo> list;
    return list;
}

} // namespace

LM_Phapi theLM_Phapi;

bool LM_Phapi::m_initialized = false;
FlashProgAPI *LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr *LM_Phapi::m_BBMgr_p = nullptr;
LM_Phapi::InitCallback LM_Phapi::m_InitCallbacks[kMaxInitCallbacks] = {};
int LM_Phapi::m_nInitCallbacks = 0;

// Eight-byte alignment: objects with 64-bit members or pointers are built here, and
// whole objects keep every later buffer on that alignment.
alignas(8) u8 LM_Phapi::PsHeapBuff[kAlignedBufAreaBytes];
// One entry more than there are buffers: with 13 live, entry 13 still has to hold the end of the
// last one.
u8 *LM_Phapi::pPsElements[kMaxAlignedBufs + 1] = {};
// Both the number of live buffers and the index of the entry where the next one starts.
u32 LM_Phapi::pPSCurPtrNum = 0;

// --- Registration and start-up ---

void LM_Phapi::LMRegisterAPI(FlashProgAPI *api) {
    // A null host is ignored, so one registered earlier stays in place.
    if (!api)
        return;
    m_flashapi_p = api;
    // A second host replaces the pointer but does not repeat the start-up: the cached addresses
    // remain those learnt from the first one.
    if (!m_initialized)
        theLM_Phapi.Initialize();
}

void LM_Phapi::Initialize() {
    FlashProgAPI *api = m_flashapi_p;
    // Nothing can be learnt about the programmer before the host is known; the layer
    // stays uninitialised and its wrappers keep answering 0.
    if (!api)
        return;

    m_pDutReg = api->HWRegisterAddrGet(kRegDut);
    m_pModeReg = api->HWRegisterAddrGet(kRegMode);
    m_pNandModeReg = api->HWRegisterAddrGet(kRegNandMode);
    m_pFPGAVerReg = api->HWRegisterAddrGet(kRegFpgaVer);
    // Keeps the 64 KiB page of register 6 and replaces the offset: with register 6 at 0xFA430018
    // the scope register is 0xFA43000C.
    m_pScopeReg = (m_pDutReg & 0xFFFF0000u) | 0xC;
    m_SingleSktBaseAddr = api->SingleSktBaseAddrGet();
    m_GangSktBaseAddr = api->GangSktBaseAddrGet();
    m_CompareValueAddr = api->CompareValuePortGet();
    m_CompareMaskAddr = api->CompareMaskPortGet();
    m_pOscCtrlReg = api->HWRegisterAddrGet(kRegOscCtrl);
    m_pOscFreqReg = api->HWRegisterAddrGet(kRegOscFreq);

    // The FPGA sits on whichever chip select is based at its address; that chip
    // select's option register holds the wait states the board came up with.
    BusAddr immr = ImmrBase();
    if ((platform::Read32(immr + kBr3) & kChipSelectBaseMask) == kFpgaChipSelectBase) {
        m_nBoardType = 1;
        // An option register ending in 0xF80 gives 0x80 >> 4 = 8 wait states. SetFPGAAccessWS(-1)
        // returns to this value.
        m_nDefaultWS = int((platform::Read32(immr + kOr3) & kWaitStateMask) >> kWaitStateShift);
    } else if ((platform::Read32(immr + kBr0) & kChipSelectBaseMask) == kFpgaChipSelectBase) {
        m_nBoardType = 2;
        m_nDefaultWS = int((platform::Read32(immr + kOr0) & kWaitStateMask) >> kWaitStateShift);
    } else {
        // If the host's report throws, m_initialized stays false and the next EnsureInitialized
        // tries again. If it returns, start-up goes on with type 0 and SetFPGAAccessWS refuses to
        // work.
        m_nBoardType = 0;
        ExceptionThrow(ALG_ERR_BOARD_TYPE_E, 240, kFile, "unable to determine Controller Board type");
    }

    u32 value = 0;
    // The flag changes only when the host knows the setting; otherwise its earlier value stands.
    if (api->SFValueGet("Debug Messages in Eventlog", &value))
        m_bDebugMsgInEvtLog = value != 0;

    SocketFailStatusClear();
    // Set before the callbacks run: a callback that uses one of the global wrappers would
    // otherwise enter Initialize again.
    m_initialized = true;

    // The count is read afresh on every round, so a callback registered by another callback is run
    // in this same loop.
    for (int i = 0; i < m_nInitCallbacks; ++i) {
        ose::dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
        if (m_InitCallbacks[i])
            m_InitCallbacks[i]();
    }
}

bool LM_Phapi::EnsureInitialized() {
    if (!m_initialized)
        theLM_Phapi.Initialize();
    // Read again after the attempt, because Initialize returns without setting it when there is no
    // host.
    return m_initialized;
}

void LM_Phapi::InitCallbackSet(InitCallback callback) {
    // The eleventh callback is dropped with a debug line, not an error. A callback added after
    // start-up is stored, but nothing here calls it then.
    if (m_nInitCallbacks >= kMaxInitCallbacks) {
        ose::dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    m_InitCallbacks[m_nInitCallbacks++] = callback;
}

// --- Aligned buffers ---

void *LM_Phapi::AlignedBufGet(u32 size) {
    // Buffers are cut one after another from a fixed area: the new one starts where the newest
    // live one ended, and its own end is recorded for the next. A null result means that the table
    // or the area is full.
    u8 *const areaStart = PsHeapBuff;
    if (pPSCurPtrNum == 0) {
        std::uintptr_t a = reinterpret_cast<std::uintptr_t>(areaStart);
        // Rounds the start up to 4 bytes: an address ending in 1 gets 3 added. The outer & 3 turns
        // the 4 of an already aligned address into 0.
        pPsElements[0] = areaStart + ((4 - (a & 3)) & 3);
        GANGNAND_POISON(areaStart, sizeof PsHeapBuff);
    }
    if (pPSCurPtrNum >= kMaxAlignedBufs) {
        ExceptionThrow(ALG_ERR_ALIGNED_BUF_E, 136, kFile, "too many elements allocated");
        return nullptr;
    }
    // An empty request still uses up 4 bytes, so the next buffer does not get the same address.
    if (size == 0)
        size = 1;
    u8 *start = pPsElements[pPSCurPtrNum];
    // Offsets in 64 bits: a size near 4 GiB must not wrap past the area on a 32-bit
    // processor and look as if it fitted.
    u64 startOff = u64(start - areaStart);
    // Rounds the end up to 4 bytes: offset 8 with size 10 gives 21, rounded down to 20, where the
    // next buffer starts.
    u64 endOff = (startOff + size + 3) & ~u64(3);
    u64 limit = kAlignedBufAreaSize;
    if (kAlignedBufGapBytes) {
        // Buffers on 8 bytes (the poisoning's granule), each followed by its gap.
        endOff = ((startOff + size + 7) & ~u64(7)) + kAlignedBufGapBytes;
        // The array is larger here by 24 bytes for each of 13 buffers, 14336 + 312 = 14648: 16 for
        // the gap and up to 8 for the coarser rounding.
        limit = sizeof PsHeapBuff;
    }
    if (endOff > limit) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "unable to alloc %d bytes", int(size));
        ExceptionThrow(ALG_ERR_ALIGNED_BUF_E, 153, kFile, msg);
        return nullptr;
    }
    // Counted only after both checks, so a refused request leaves the table as it was.
    pPsElements[++pPSCurPtrNum] = areaStart + endOff;
    // Just the requested bytes become accessible; the rounding and the gap behind them stay
    // poisoned.
    GANGNAND_UNPOISON(start, size);
    return start;
}

// The pointer is not looked at: a call drops the newest table entry, whichever buffer was meant.
// After frees out of order, ask for new buffers only when the rest of that group is back too, or a
// request may start inside a buffer still in use.
void LM_Phapi::AlignedBufFree(void *) {
    // Only the count is kept; a free with nothing live has nothing to forget.
    // Frees need not come in the reverse order of the requests (the engine gives its
    // controller back before the scheme), so the fuzz build poisons the area again only
    // once every buffer is back.
    if (pPSCurPtrNum > 0 && --pPSCurPtrNum == 0)
        GANGNAND_POISON(PsHeapBuff, sizeof PsHeapBuff);
}

// --- Error reports ---

void LM_Phapi::ExceptionThrow(u32 code, u16 line, const char *file, const char *msg) {
    // Tests the host pointer and not m_initialized, because Initialize itself reports through here
    // before it has finished.
    if (m_flashapi_p) {
        m_flashapi_p->ExceptionThrow(code, line, file, msg);
        return;
    }
    // A null message gets its own format, since %s must not receive a null pointer.
    if (msg)
        ose::dbgprintf("Error at %s line %d: %s\n", file, int(line), msg);
    else
        ose::dbgprintf("Error at %s line %d\n", file, int(line));
}

void ExcErrorMsg(u32 code, u16 line, const char *file, const char *msg) {
    // The result does not matter: the report needs the host pointer alone, and the call merely
    // gives the start-up its chance first.
    LM_Phapi::EnsureInitialized();
    // Without a host the report can only go to the debug console, the same line the
    // layer writes for its own errors.
    LM_Phapi::ExceptionThrow(code, line, file, msg);
}

// --- Sockets ---

u16 LM_Phapi::ActiveDUTMaskGet() {
    // A register value of 0x5000 gives 0x5, the first and the third DUT.
    return u16((platform::Read16(m_pDutReg) & kDutMask) >> kDutMaskShift);
}

u16 LM_Phapi::ActiveSocketMaskGet() {
    u16 dut = ActiveDUTMaskGet();
    u16 socket = 0;
    // Sockets are numbered against the DUTs, so the mask is mirrored: with four sockets, DUT mask
    // 0x1 becomes 0x8 and 0x3 becomes 0xC.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (dut & (1u << i))
            socket |= u16(1u << (MAX_SOCKET_NUM - 1 - i));
    return socket;
}

// Stores the DUT number, 1 to 4, in either mode; the return value tells whether single-socket mode
// is on. The pointer must be valid.
bool LM_Phapi::ActiveReadDUTGet(u16 *dut) {
    *dut = u16(((platform::Read16(m_pDutReg) & kReadDutMask) >> kReadDutShift) + 1);
    return (platform::Read16(m_pModeReg) & kSingleSktMode) != 0;
}

u16 LM_Phapi::ActiveReadSocketGet() {
    u16 dut = 0;
    ActiveReadDUTGet(&dut);
    // The same mirroring as in ActiveSocketMaskGet, for numbers counted from 1: DUT 1 is socket 4
    // and DUT 4 is socket 1.
    return u16(5 - dut);
}

void LM_Phapi::SetGangSktMode(u16 mask) {
    // Without this check a mask of 16 would be shifted out of the 16-bit register value and
    // silently switch off every DUT.
    if (mask >= 16) {
        ExceptionThrow(ALG_ERR_ARG_RANGE_E, 438, kFile, nullptr);
        return;
    }
    platform::Modify16(m_pModeReg, kSingleSktMode, 0);
    // The read DUT field is left alone. Mask 0x5 is stored as 0x5000.
    platform::Modify16(m_pDutReg, kDutMask, u16(mask << kDutMaskShift));
}

void LM_Phapi::SetSingleSktMode(u16 n) {
    if (n > MAX_SOCKET_NUM) {
        ExceptionThrow(ALG_ERR_ARG_RANGE_E, 402, kFile, nullptr);
        return;
    }
    platform::Modify16(m_pModeReg, 0, kSingleSktMode);
    // n = 0 leaves this at zero: single-socket mode with no DUT enabled. n = 3 gives read field 2
    // << 8 and enable bit 1 << 14, together 0x4200.
    u16 set = 0;
    if (n > 0)
        set = u16(((n - 1) << kReadDutShift) | (1u << (kDutMaskShift + n - 1)));
    // Both fields change in one update, so the read DUT and the enabled DUT do not disagree in
    // between.
    platform::Modify16(m_pDutReg, kReadDutMask | kDutMask, set);
}

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u64 address) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        // Bit i selects record i. A newer failure overwrites the older one, and bits beyond the
        // last socket are ignored.
        if (dutMask & (1u << i)) {
            m_SocketFailStatus[i].op = op;
            m_SocketFailStatus[i].address = address;
        }
    }
}

void LM_Phapi::SocketFailStatusClear() {
    for (SocketFailRecord &r : m_SocketFailStatus) {
        r.op = AlgorithmTypes::NONE;
        r.address = 0;
    }
}

void LM_Phapi::SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E &op, u64 &address) {
    // A refused index leaves op and address untouched, so a caller has to preset them if the
    // report can return.
    if (nDUT < 0) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 880, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (nDUT >= MAX_SOCKET_NUM) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 881, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = m_SocketFailStatus[nDUT].op;
    address = m_SocketFailStatus[nDUT].address;
}

// --- FPGA access and controller modes ---

void LM_Phapi::SetFPGAAccessWS(int n) {
    // Without a known board type there is no telling which option register belongs to the FPGA.
    if (m_nBoardType == 0) {
        ExceptionThrow(ALG_ERR_BOARD_TYPE_E, 291, kFile, "unknown Controller Board type");
        return;
    }
    if (n != -1 && (n < 0 || n > kMaxWaitStates)) {
        ExceptionThrow(ALG_ERR_ARG_RANGE_E, 298, kFile, nullptr);
        return;
    }
    if (n == -1) {
        n = m_nDefaultWS;
        // m_nDefaultWS is a public member, so it is checked like an argument; Initialize itself
        // can store nothing outside 0 to 15.
        if (n < 0 || n > kMaxWaitStates) {
            ExceptionThrow(ALG_ERR_ARG_RANGE_E, 320, kFile, nullptr);
            return;
        }
    }
    BusAddr optionReg = ImmrBase() + (m_nBoardType == 1 ? kOr3 : kOr0);
    // Replaces the wait-state digit and keeps the rest: with n = 3, a value ending in 0xF80
    // becomes 0xF30.
    u32 value = (platform::Read32(optionReg) & ~kWaitStateMask) | (u32(n) << kWaitStateShift);
    platform::Write32(optionReg, value);
    // On board type 1 the patch bit is removed by a second write, which carries the new wait
    // states as well.
    if (m_nBoardType == 1 && (value & kOr3PatchBit)) {
        ose::dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        platform::Write32(optionReg, value & ~kOr3PatchBit);
    }
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    platform::Modify16(m_pNandModeReg, on ? 0 : kNandLegacyMode, on ? kNandLegacyMode : 0);
}

void LM_Phapi::SetGNGWSBit(bool on) {
    platform::Modify16(m_pModeReg, on ? 0 : kGngWsBit, on ? kGngWsBit : 0);
}

void LM_Phapi::OSC_Control_A31(bool on, OSC_FREQ_E freq) {
    if (on) {
        platform::Modify32(m_pOscCtrlReg, kOscOff, 0);
        // The code goes to bits 16 to 23, and the mask cuts off anything wider: 0x12 becomes
        // 0x00120000.
        platform::Modify32(m_pOscFreqReg, kOscFreqMask, (u32(freq) << kOscFreqShift) & kOscFreqMask);
        // The enable bit comes last when switching on and goes first when switching off, so the
        // frequency is in place before the output is enabled.
        platform::Modify16(m_pModeReg, 0, kOscEnable);
    } else {
        platform::Modify16(m_pModeReg, kOscEnable, 0);
        platform::Modify32(m_pOscCtrlReg, 0, kOscOff);
    }
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    platform::Modify16(m_pDutReg, on ? 0 : kHwByteSwap, on ? kHwByteSwap : 0);
}

void LM_Phapi::EnableAddressShift(bool on) {
    bool byteSwap = (platform::Read16(m_pDutReg) & kHwByteSwap) != 0;
    // The shift bit is set when the request equals the byte-swap state: swap on and on = true, or
    // swap off and on = false. It is worked out from the current swap bit, so call
    // EnableHWByteSwap first and this again after the swap changes.
    bool shift = byteSwap == on;
    platform::Modify16(m_pNandModeReg, shift ? 0 : kAddressShift, shift ? kAddressShift : 0);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
    // Mode 1 selects the 32-bit shift, mode 0 the ordinary one, and other values leave neither.
    // Both bits are cleared in the same update, so they exclude each other, and the byte-swap
    // state plays no part here.
    u16 set = 0;
    if (mode == 1)
        set = kAddressShift32;
    else if (mode == 0)
        set = kAddressShift;
    platform::Modify16(m_pNandModeReg, kAddressShift | kAddressShift32, set);
}

u16 LM_Phapi::FPGAVerGet() {
    // Drops the upper half, whose top byte NANDHardwareAPI reads as the FPGA revision.
    return u16(platform::Read32(m_pFPGAVerReg) & 0xFFFF);
}

void LM_Phapi::ScopePinSet(bool on) {
    platform::Modify16(m_pScopeReg, on ? 0 : kScopePin, on ? kScopePin : 0);
}

// --- Host and time ---

int LM_Phapi::SysEvtChk() {
    return m_flashapi_p ? m_flashapi_p->SysEvtChk() : 0;
}

u32 LM_Phapi::ClockMS() {
    u32 now = ose::clock();
    // A wrap is noticed by the clock going backwards, so this must be called at least once in each
    // wrap period of about 71 minutes, or the time falls behind.
    if (now < g_lastClockUs)
        ++g_clockWraps;
    g_lastClockUs = now;
    // With one wrap and the clock at 5000000 us the result is 5000 + 4294967 = 4299967 ms.
    return now / 1000 + g_clockWraps * 4294967u;
}

// --- Helpers ---

BusAddr LM_Phapi::ImmrBase() {
    return platform::ReadImmr() & 0xFFFF0000u;
}

void LM_Phapi::ResetForTest() {
    // Resets the instance members only; the static ones have to be put back one by one below.
    theLM_Phapi = LM_Phapi();
    m_initialized = false;
    m_flashapi_p = nullptr;
    m_BBMgr_p = nullptr;
    for (InitCallback &cb : m_InitCallbacks)
        cb = nullptr;
    m_nInitCallbacks = 0;
    // Must come before the memset, which AddressSanitizer would otherwise report as a write to
    // poisoned memory.
    GANGNAND_UNPOISON(PsHeapBuff, sizeof PsHeapBuff);
    std::memset(PsHeapBuff, 0, sizeof PsHeapBuff);
    for (u8 *&e : pPsElements)
        e = nullptr;
    pPSCurPtrNum = 0;
    g_lastClockUs = 0;
    g_clockWraps = 0;
    MallocList().clear();
}

// --- Global wrappers ---

u16 ActiveDUTMaskGet() {
    return LM_Phapi::EnsureInitialized() ? theLM_Phapi.ActiveDUTMaskGet() : 0;
}

u16 ActiveSocketMaskGet() {
    return LM_Phapi::EnsureInitialized() ? theLM_Phapi.ActiveSocketMaskGet() : 0;
}

void ScopePinSet(bool on) {
    if (LM_Phapi::EnsureInitialized())
        theLM_Phapi.ScopePinSet(on);
}

int SysEvtChk() {
    return LM_Phapi::EnsureInitialized() ? theLM_Phapi.SysEvtChk() : 0;
}

BusAddr SingleSktBaseAddrGet() {
    return LM_Phapi::EnsureInitialized() ? theLM_Phapi.SingleSktBaseAddrGet() : 0;
}

BusAddr GangSktBaseAddrGet() {
    return LM_Phapi::EnsureInitialized() ? theLM_Phapi.GangSktBaseAddrGet() : 0;
}

// --- Event log and debug output ---

void Post2EvtLog(const char *text) {
    // Read directly, without EnsureInitialized, so that lines can be logged before and during
    // start-up.
    FlashProgAPI *api = LM_Phapi::m_flashapi_p;
    // Each piece is copied into its own bounded buffer, so text of any length is
    // split without a working copy of it.
    char piece[kEvtLogPiece + 1];
    const char *p = text;
    while (*p) {
        // Line feeds take precedence over the whole remaining text: "a\rb\nc" is split into "a\rb"
        // and "c". A carriage return separates only when no line feed follows.
        const char *sep = std::strchr(p, '\n');
        if (!sep)
            sep = std::strchr(p, '\r');
        const char *lineEnd = sep ? sep : p + std::strlen(p);
        const char *next = lineEnd;
        // The whole run of carriage returns and line feeds around the separator goes.
        if (sep) {
            while (lineEnd > p && (lineEnd[-1] == '\r' || lineEnd[-1] == '\n'))
                --lineEnd;
            // Swallowing the whole run means that empty lines are not posted: "a\n\nb" gives "a"
            // and "b".
            while (*next == '\r' || *next == '\n')
                ++next;
        }
        // A line of 200 characters goes out as 85, 85 and 30. An empty line does not enter the
        // loop.
        for (const char *q = p; q < lineEnd;) {
            std::size_t n = std::size_t(lineEnd - q);
            if (n > kEvtLogPiece)
                n = kEvtLogPiece;
            std::memcpy(piece, q, n);
            piece[n] = '\0';
            if (api)
                api->EventLogPost(piece);
            else
                ose::dbgprintf("%s\n", piece);
            q += n;
        }
        p = next;
    }
}

void fc_printf(const char *format, ...) {
    char buf[kFcPrintfBuf];
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to 999 characters and a terminator.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // The event log is used only once the layer is ready and the host has asked for it. That path
    // splits the text into lines, while the console gets it unchanged.
    if (LM_Phapi::m_initialized && theLM_Phapi.m_bDebugMsgInEvtLog)
        Post2EvtLog(buf);
    else
        ose::dbgprintf("%s", buf);
}

// --- Allocation tracker ---

void AddMallocInfo(void *p, int line, const char *file) {
    MallocInfo info;
    info.p = p;
    info.line = line;
    // A null name becomes an empty one, and a long name is cut to 99 characters.
    std::snprintf(info.file, sizeof info.file, "%s", file ? file : "");
    MallocList().push_back(info);
}

void RemoveMallocInfo(void *p) {
    std::vector<MallocInfo> &list = MallocList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Removes the first match alone, so a pointer recorded twice needs two removals.
        if (list[i].p == p) {
            list.erase(list.begin() + std::ptrdiff_t(i));
            return;
        }
    }
    ose::dbgprintf("DynPtrArray::Remove: element not in list\n");
}

void DumpMallocInfo() {
    ose::dbgprintf("DumpMallocInfo:\n");
    for (const MallocInfo &info : MallocList())
        ose::dbgprintf("MALLOC: p=0x%X, %s line %d\n", unsigned(reinterpret_cast<std::uintptr_t>(info.p)),
                       info.file, info.line);
}
