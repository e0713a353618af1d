// The module's own layer over the programmer: the registered host service object, the
// cached addresses of the FPGA's registers and ports, the controller board type and the
// FPGA access wait states, the active sockets, the last failure per socket, the aligned
// buffers the long-lived objects are built in, and the error reports of the whole module.
//
// There is one instance, theLM_Phapi. Registers are kept as bus addresses and reached
// through platform/mmio.h only.
#pragma once

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "Types.h"

class BadBlockMgr;

// The last failure recorded for one DUT.
struct SocketFailRecord {
    AlgorithmTypes::DEV_OP_E op;
    u32 reserved; // not used
    u64 address;
};

class LM_Phapi {
public:
    // Frequency code of the programmable oscillator, as register 21 takes it in bits 16-23.
    enum OSC_FREQ_E : u32 {};

    typedef void (*InitCallback)();

    static constexpr int kMaxInitCallbacks = 10;
    static constexpr u32 kAlignedBufAreaSize = 14336;
    static constexpr u32 kMaxAlignedBufs = 13;
#ifdef GANGNAND_FUZZ
    // The fuzz build keeps a poisoned gap after every buffer (the area grows by them), so
    // that AddressSanitizer sees a scheme object or buffer overrun into its neighbour.
    static constexpr u32 kAlignedBufGapBytes = 16;
#else
    static constexpr u32 kAlignedBufGapBytes = 0;
#endif
    static constexpr u32 kAlignedBufAreaBytes =
        kAlignedBufAreaSize + (kAlignedBufGapBytes ? kMaxAlignedBufs * (kAlignedBufGapBytes + 8) : 0);

    // Constant so that theLM_Phapi is ready before any other static initialiser of the
    // module runs (the scheme registrations run in link order and may reach the layer).
    constexpr LM_Phapi()
        : m_nDefaultWS(8), m_nBoardType(0), m_pDutReg(0), m_pModeReg(0), m_pOscCtrlReg(0), m_pOscFreqReg(0),
          m_pNandModeReg(0), m_pFPGAVerReg(0), m_pScopeReg(0), m_SingleSktBaseAddr(0), m_GangSktBaseAddr(0),
          m_CompareValueAddr(0), m_CompareMaskAddr(0), m_bDebugMsgInEvtLog(false), m_SocketFailStatus() {}

    // Registration and start-up.
    static void LMRegisterAPI(FlashProgAPI *api);
    void Initialize();
    // Runs Initialize when the layer is not yet initialised and a host is registered;
    // true when the layer is usable afterwards.
    static bool EnsureInitialized();
    static void InitCallbackSet(InitCallback callback);

    // Aligned buffers, handed out and taken back last in, first out.
    static void *AlignedBufGet(u32 size);
    static void AlignedBufFree(void *p);

    // Error reports: to the host when one is registered, else to the debug console.
    static void ExceptionThrow(u32 code, u16 line, const char *file, const char *msg);

    // Sockets.
    u16 ActiveDUTMaskGet();
    u16 ActiveSocketMaskGet();
    bool ActiveReadDUTGet(u16 *dut);
    u16 ActiveReadSocketGet();
    void SetGangSktMode(u16 mask);
    void SetSingleSktMode(u16 n);
    void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u64 address);
    void SocketFailStatusClear();
    void SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E &op, u64 &address);

    // FPGA access and controller modes.
    void SetFPGAAccessWS(int n);
    void SetNandLegacyMode(bool on);
    void SetGNGWSBit(bool on);
    void OSC_Control_A31(bool on, OSC_FREQ_E freq);
    void EnableHWByteSwap(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    u16 FPGAVerGet();
    void ScopePinSet(bool on);

    // Host and cached addresses.
    int SysEvtChk();
    BusAddr SingleSktBaseAddrGet() const { return m_SingleSktBaseAddr; }
    BusAddr GangSktBaseAddrGet() const { return m_GangSktBaseAddr; }
    static u32 ClockMS();

    // For the simulated programmer and the tests only: returns the layer, the aligned
    // buffers, the callbacks and the allocation tracker to their state at module load,
    // so one test process can run several cases. A real module is loaded once.
    static void ResetForTest();

    int m_nDefaultWS;
    int m_nBoardType;       // 0 unknown, 1 FPGA on chip select 3, 2 FPGA on chip select 0
    BusAddr m_pDutReg;      // u16, host register 6
    BusAddr m_pModeReg;     // u16, host register 5
    BusAddr m_pOscCtrlReg;  // u32, host register 8
    BusAddr m_pOscFreqReg;  // u32, host register 21
    BusAddr m_pNandModeReg; // u16, host register 26
    BusAddr m_pFPGAVerReg;  // u32, host register 12
    BusAddr m_pScopeReg;    // u16, register 6's 64 KiB page + 0xC
    u32 m_SingleSktBaseAddr;
    u32 m_GangSktBaseAddr;
    u32 m_CompareValueAddr;
    u32 m_CompareMaskAddr;
    bool m_bDebugMsgInEvtLog;
    SocketFailRecord m_SocketFailStatus[MAX_SOCKET_NUM];

    static bool m_initialized;
    static FlashProgAPI *m_flashapi_p;
    static BadBlockMgr *m_BBMgr_p;
    static InitCallback m_InitCallbacks[kMaxInitCallbacks];
    static int m_nInitCallbacks;

    // The aligned-buffer area: table entry 0 is the area's start, entry i the end of
    // live buffer i.
    alignas(8) static u8 PsHeapBuff[kAlignedBufAreaBytes];
    static u8 *pPsElements[kMaxAlignedBufs + 1];
    static u32 pPSCurPtrNum;

private:
    static BusAddr ImmrBase();
};

extern LM_Phapi theLM_Phapi;

// Global wrappers: each initialises the layer first when needed. Before a host is
// registered they do nothing and answer 0.
u16 ActiveDUTMaskGet();
u16 ActiveSocketMaskGet();
void ScopePinSet(bool on);
int SysEvtChk();
BusAddr SingleSktBaseAddrGet();
BusAddr GangSktBaseAddrGet();

// The error and assertion report of every file of the module.
void ExcErrorMsg(u32 code, u16 line, const char *file, const char *msg);

// Event-log output: lines split at line feeds (or carriage returns), posted in pieces
// of at most 85 characters.
void Post2EvtLog(const char *text);
void fc_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Allocation tracker for hunting leaks during development.
void AddMallocInfo(void *p, int line, const char *file);
void RemoveMallocInfo(void *p);
void DumpMallocInfo();
