/*
 * Operates NAND devices in up to four sockets through the ports and registers of an FPGA. After
 * CreateObj, Initialize fetches the register addresses and identifies the FPGA, and InitPins and
 * SM_InitNandParameters prepare the strobes and the state machine. Data then moves word by word
 * through the ports or, on accelerated FPGAs, through block RAM: copy the page, set the address,
 * start the machine, then poll its result. Streaming FPGAs add the SB and SD methods, which fill
 * that RAM from mass storage. Version, revision and data width, stored during set-up, decide which
 * addresses and bits the later calls use.
 */
#include "NANDAPI.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstdlib>
#include <new>

using platform::Modify16;
using platform::Modify32;
using platform::Read16;
using platform::Read32;
using platform::Write16;
using platform::Write32;

namespace {

const char kFile[] = "..\\NANDAPI";

// Offsets inside the FPGA window D (the 64 KiB page of the control register).
constexpr u32 kSmCtrl = 0x80;
constexpr u32 kSmCount = 0x84;
constexpr u32 kSmStartAddr = 0x88;
constexpr u32 kSmCompQ = 0x8C;
constexpr u32 kSmSwitchMask1 = 0x90;
constexpr u32 kPinRouting = 0xA0;
constexpr u32 kSmBitErrCount = 0xA4;
constexpr u32 kExtPins = 0xA8;
constexpr u32 kSmBusyWait = 0xAC;
constexpr u32 kSbBufOffset = 0xB0;
constexpr u32 kSbAddr = 0x250;
constexpr u32 kBram = 0x10000;
constexpr u32 kAddrSlots = 0x12000;
constexpr u32 kBram3 = 0x14000;
constexpr u32 kBitErrRecords = 0x16000;
constexpr u32 kSbBram = 0x18000;
constexpr u32 kSbBram3 = 0x1A400;
// The second address slot starts this far behind the first; a slot uses five of its eight words.
constexpr u32 kAddrSlotBytes = 0x20;
// Accelerated FPGAs before revision 4 keep the second page in page buffer 1's upper part.
constexpr u32 kOneBufferSecondPage = 0x1000;
// Start word: the second page buffer and address slot.
constexpr u32 kStartSecondBuffer = 0x20000000;
// Status polls of a program and of a compare before the result is taken as it stands.
constexpr u32 kProgPolls = 1000000;
constexpr u32 kVerPolls = 100000;
// Bit-error records walked at most for one compare.
constexpr u32 kMaxBitErrRecords = 255;

// SM configuration bits.
constexpr u32 kSmAddrBytesMask = 0x7;
constexpr u32 kSmTwoByteRead = 0x10;
constexpr u32 kSmInterleavedVerify = 0x20;
constexpr u32 kSmBus8 = 0x300;
constexpr u32 kSmBus16 = 0x400;
constexpr u32 kSmWaitStatesMask = 0x7000;
// SM control bits.
constexpr u32 kSmStatusMask = 0xFF;
constexpr u32 kSmBusy = 0x1;
constexpr u32 kSmDutTimeouts = 0xF0;
constexpr u32 kSmStartProgram = 0x100;
constexpr u32 kSmStartCompareRead = 0x200;
constexpr u32 kSmStartCompare = 0x400;
constexpr u32 kSmReset = 0x10000;
constexpr u32 kSmDataInputSel = 0x20000;
// Streamer control bits and its waits.
constexpr u32 kSbMuxMask = 0xC0000000;
constexpr u32 kSbMux2 = 0x80000000;
constexpr u32 kSbBusy = 0x400;
constexpr u32 kSbErrorBits[3] = {0x800, 0x1000, 0x2000};
constexpr u32 kSbSecondBuffer = 0x4000;
constexpr u32 kSbStart = 0x20000;
constexpr u32 kSbAddrWrap = 0x800000;
constexpr u32 kSbPagesShift = 24;
constexpr u32 kSbPagesMask = 0x3Fu << kSbPagesShift;
constexpr u32 kSbDefaultPages = 16;
constexpr u32 kSbWaitPolls = 750000;
// After a new address the streamer must stay idle and keep it: checked this often.
constexpr u32 kSbAddrBusyChecks = 10;
constexpr u32 kSbAddrReadBacks = 10000;
// The streamer address register's low bits are not stored.
constexpr u32 kSbAddrFreeBits = 0x7;

// The field holds the page count less one in six bits: 16 pages give 0x0F000000 and 64 give
// 0x3F000000. The usable range is 1 to 64, as larger counts are cut by the mask.
u32 SbPagesField(int pages) {
    return (u32(pages - 1) << kSbPagesShift) & kSbPagesMask;
}

bool SbBusy() {
    return (Read32(SB_CTRL_REG) & kSbBusy) != 0;
}

// Control register bits.
constexpr u32 kCtrlChipEnables = 0x0F;
constexpr u32 kCtrlDataPins = 0x40;
constexpr u32 kReg8DataPins = 0x40;
constexpr u16 kNandModeOn = 0x100;
constexpr u16 kModeExtPinsOn = 0x4000;

unsigned PopCount(u32 v) {
    unsigned n = 0;
    // Each round clears the lowest set bit, so 0b1100 takes two rounds and zero takes none.
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// The register self test walks this table and advances it after every pass, so each
// run of the test, for the module's lifetime, uses other values.
u16 g_regTestPatterns[12] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                             0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF, 0x0000};

// Repeated every eight words to fill the buffer of the block RAM test.
const u32 kBramPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                             0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};

} // namespace

// Touches no hardware. The null host and the zero control register address are what
// RestoreDefaults looks at to see that there is nothing to undo.
NANDHardwareAPI::NANDHardwareAPI()
    : m_pSingleSktPort(0), m_pGangPort(0), m_pComparePort(0), m_pCtrlReg(0), m_pLaneReg{}, m_pReadBackReg{},
      m_pLaneEnableReg(0), m_pNandModeReg(0), m_pHwReg21(0), m_pHwReg8(0), m_pHwReg9(0), m_pModeReg(0),
      m_pExtPinReg(0), m_SM_CTRL_REG(0), m_SM_COUNT_REG(0), m_SM_START_ADDR_REG(0),
      m_SM_COMP_Q_REG(0), m_SM_SWITCH_MASK_REG{}, m_pPinRoutingReg(0), m_SM_BITERR_COUNT_REG(0),
      m_SM_BUSYWAIT_REG(0), m_SB_BUF_OFFSET_REG(0), m_SB_ADDR_REG(0), m_FPGA_BRAM_p(0), m_FPGA_ADDR_SLOT_p(0),
      m_FPGA_BRAM3_p(0), m_pBitErrRecords(0), m_dwSecondBufOffset(0), m_dwDataMask(0), m_dwPinSwitchFlags(0),
      m_dwPinSwitchFlags2(0), m_dwALEBit(0), m_dwCLEBit(0), m_dwSecondBufCode(0), m_pFlashApi(nullptr),
      m_ePinCE(PIN_NAME_E(0)), m_ePinWE(PIN_NAME_E(0)), m_ePinRE(PIN_NAME_E(0)), m_ePinALE(PIN_NAME_E(0)),
      m_ePinCLE(PIN_NAME_E(0)), m_wFPGAVersion(12), m_byFPGARevision(0), m_bySBRevision(0), m_byDataWidth(8),
      m_bLegacyMode(false), m_bSpeedUp(false), m_ErrBitsPerSector(0), m_bySectorStructure(0) {}

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    void* p = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    // Built in place inside an aligned buffer, so the object must be given back with DeleteObj and
    // not with delete. With no buffer left, the null is passed on.
    return p ? new (p) NANDHardwareAPI() : nullptr;
}

void NANDHardwareAPI::DeleteObj() {
    // The destructor is called by hand because the memory is not from the heap. It has to run
    // before the buffer goes back, as it still reads the members.
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);
}

NANDHardwareAPI::~NANDHardwareAPI() {
    // A report raised here would leave the destructor through the host's exception;
    // a faulty state machine is what the self tests and the job steps report.
    RestoreDefaults(false);
}

void NANDHardwareAPI::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    // Before Initialize has stored a host, reports take the route of the common layer.
    if (m_pFlashApi)
        m_pFlashApi->ExceptionThrow(code, line, file, msg);
    else
        LM_Phapi::ExceptionThrow(code, line, file, msg);
}

void NANDHardwareAPI::FetchRegisters() {
    FlashProgAPI* h = m_pFlashApi;
    m_pSingleSktPort = h->SingleSktBaseAddrGet();
    m_pGangPort = h->GangSktBaseAddrGet();
    m_pComparePort = h->CompareValuePortGet();
    m_pCtrlReg = h->HWRegisterAddrGet(4);
    for (u32 i = 0; i < 4; ++i)
        m_pLaneReg[i] = h->HWRegisterAddrGet(i);
    // Host registers 13 to 16 return what each of the four sockets delivered; CompareCounting
    // counts wrong bits from them.
    for (u32 i = 0; i < 4; ++i)
        m_pReadBackReg[i] = h->HWRegisterAddrGet(13 + i);
    m_pLaneEnableReg = h->HWRegisterAddrGet(7);
    m_pNandModeReg = h->HWRegisterAddrGet(26);
    m_pHwReg21 = h->HWRegisterAddrGet(21);
    m_pHwReg8 = h->HWRegisterAddrGet(8);
    m_pHwReg9 = h->HWRegisterAddrGet(9);
    m_pModeReg = h->HWRegisterAddrGet(5);

    // The other registers lie at fixed offsets in the control register's 64 KiB page: a control
    // register at 0xFA430010 gives page 0xFA430000 and SM control at 0xFA430080.
    const BusAddr d = m_pCtrlReg & 0xFFFF0000u;
    m_SM_CTRL_REG = d + kSmCtrl;
    m_SM_COUNT_REG = d + kSmCount;
    m_SM_START_ADDR_REG = d + kSmStartAddr;
    m_SM_COMP_Q_REG = d + kSmCompQ;
    for (u32 i = 0; i < 3; ++i)
        m_SM_SWITCH_MASK_REG[i] = d + kSmSwitchMask1 + 4 * i;
    m_pPinRoutingReg = d + kPinRouting;
    m_SM_BITERR_COUNT_REG = d + kSmBitErrCount;
    m_pExtPinReg = d + kExtPins;
    m_SM_BUSYWAIT_REG = d + kSmBusyWait;
    m_SB_BUF_OFFSET_REG = d + kSbBufOffset;
    m_SB_ADDR_REG = d + kSbAddr;
    // The page buffers of the non-streaming layout; DispatchVersion moves both for the streaming
    // FPGAs.
    m_FPGA_BRAM_p = d + kBram;
    m_FPGA_ADDR_SLOT_p = d + kAddrSlots;
    m_FPGA_BRAM3_p = d + kBram3;
    // Zero until DispatchVersion finds a version that keeps bit-error records.
    m_pBitErrRecords = 0;
}

void NANDHardwareAPI::DispatchVersion() {
    char line[128];
    const BusAddr d = m_pCtrlReg & 0xFFFF0000u;
    const u16 v = m_wFPGAVersion;
    // Versions below 0x1000 are standard FPGAs and leave m_bSpeedUp off. Higher ones are matched
    // by their exact number.
    if (v < 0x1000) {
        if (v < 8) {
            std::snprintf(line, sizeof line,
                          "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                          unsigned(v));
            m_pFlashApi->EventLogPost(line);
            ExceptionThrow(ALG_ERR_CONFIG_E, 218, kFile, "wrong FPGA version");
            return;
        }
        std::snprintf(line, sizeof line, "Using standard FPGA (0x%X)\n", unsigned(v));
        m_pFlashApi->EventLogPost(line);
        return;
    }
    switch (v) {
    case 0xF019:
        std::snprintf(line, sizeof line, "Using Nandx16 TSOP FPGA (0x%X)\n", unsigned(v));
        m_pFlashApi->EventLogPost(line);
        return;
    case 0xF110:
    case 0xF111:
    case 0xF116:
        std::snprintf(line, sizeof line, "Using Nand accelerated FPGA (0x%X; revision %d)\n", unsigned(v),
                      int(m_byFPGARevision));
        m_pFlashApi->EventLogPost(line);
        m_bSpeedUp = true;
        // 0xF116 is accepted at any revision, while 0xF110 and 0xF111 need at least 3.
        if (v != 0xF116 && m_byFPGARevision < 3) {
            std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", unsigned(m_byFPGARevision));
            ose::dbgprintf("%s\n", line);
            // Cleared before the report, which may leave by an exception: with the flag off,
            // RestoreDefaults does not touch the state machine later.
            m_bSpeedUp = false;
            ExceptionThrow(ALG_ERR_INTERNAL_E, 247, kFile, line);
            return;
        }
        if (v == 0xF116)
            m_pBitErrRecords = d + kBitErrRecords;
        return;
    case 0xF112:
    case 0xF117:
        // On the streaming FPGAs the top byte is the streamer's revision. Zeroing the ordinary one
        // makes the later "revision 4 or higher" tests fail, so code that needs the second page
        // buffer there must ask IsStreamingFpga as well.
        m_bySBRevision = m_byFPGARevision;
        m_byFPGARevision = 0;
        std::snprintf(line, sizeof line, "Using Nand-SB FPGA (0x%X; revision %d)\n", unsigned(v),
                      int(m_bySBRevision));
        m_pFlashApi->EventLogPost(line);
        m_bSpeedUp = true;
        if (v == 0xF112 && m_bySBRevision < 2) {
            std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", unsigned(m_bySBRevision));
            ose::dbgprintf("%s\n", line);
            m_bSpeedUp = false; // an obsolete streaming FPGA is not used as accelerated either
            ExceptionThrow(ALG_ERR_INTERNAL_E, 268, kFile, line);
            return;
        }
        if (v == 0xF117)
            m_pBitErrRecords = d + kBitErrRecords;
        m_FPGA_BRAM_p = d + kSbBram;
        m_FPGA_BRAM3_p = d + kSbBram3;
        // The second page has to start exactly halfway, 0x1A400 - 0x18000 = 0x2400 bytes in,
        // because SmStart reaches it through m_dwSecondBufOffset, which is set on its own.
        if (m_FPGA_BRAM3_p - m_FPGA_BRAM_p != SB_PAGE_RAM_SIZE / 2)
            ExcErrorMsg(ALG_ERR_INTERNAL_E, 280, kFile,
                        "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == SB_PAGE_RAM_SIZE/2");
        return;
    // An unknown version is not reported here; it simply runs without acceleration.
    default:
        return;
    }
}

int NANDHardwareAPI::Initialize(FlashProgAPI* host, bool legacy) {
    m_bLegacyMode = legacy;
    m_pFlashApi = host;
    // The one case that returns 1. Problems found later go out as reports, and the function still
    // returns 0 if those return.
    if (!host)
        return 1;
    FetchRegisters();

    const u32 verReg = Read32(host->HWRegisterAddrGet(12));
    // The low half is the version and the top byte the revision: 0x0600F111 is version 0xF111,
    // revision 6.
    m_wFPGAVersion = u16(verReg);
    m_byFPGARevision = u8(verReg >> 24);
    // Reset here because DispatchVersion sets these two only for some versions, and the object may
    // be initialised again.
    m_bySBRevision = 0;
    m_bSpeedUp = false;
    char line[96];
    std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", unsigned(m_wFPGAVersion),
                  int(m_byFPGARevision));
    ose::dbgprintf("%s", line);
    host->EventLogPost(line);
    DispatchVersion();

    // The board's own wait states must be back before the self test starts hammering the FPGA's
    // registers.
    theLM_Phapi.SetFPGAAccessWS(-1);
    if (m_bSpeedUp)
        FPGARegisterTest();

    u32 value = 0;
    // A setting the host does not know counts as 0, which turns the bit-error check off. Only the
    // low eight bits of the value are kept.
    m_ErrBitsPerSector = host->SFValueGet("Error bits allowed per sector", &value) ? u8(value) : 0;
    if (m_ErrBitsPerSector != 0 && !HasBitErrorRecords()) {
        // Switched off before the report, so the object is consistent even if the report does not
        // return.
        m_ErrBitsPerSector = 0;
        ExceptionThrow(
            ALG_ERR_CONFIG_E, 303, kFile,
            "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    }
    if (m_ErrBitsPerSector != 0)
        ose::dbgprintf("ErrBitsAllowedPerSector = #%d \n", int(m_ErrBitsPerSector));
    else
        ose::dbgprintf("Error Bits Checking for Sector Disabled\n");

    value = 0;
    // 0 means sectors of 528 bytes in one run; GetBitErrStatus treats any other value as 512 main
    // bytes plus 16 spare bytes.
    m_bySectorStructure = host->SFValueGet("sector structure for error bits", &value) ? u8(value) : 0;
    if (m_ErrBitsPerSector != 0) {
        if (m_bySectorStructure == 0)
            ose::dbgprintf(
                "Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
        else if (m_bySectorStructure == 1)
            ose::dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
    }
    return 0;
}

void NANDHardwareAPI::InitStrobePins(PIN_NAME_E ale, PIN_NAME_E cle) {
    // Accelerated FPGAs accept only the listed pins. The bit is still 1 << (pin - 160), for
    // example 178 gives 0x40000, but pins 188, 189 and 190 also need bits in the routing register.
    if (m_bSpeedUp) {
        switch (u32(ale)) {
        case 178:
            m_dwALEBit = 0x40000;
            break;
        case 188:
            m_dwALEBit = 0x10000000;
            Modify32(m_pPinRoutingReg, 0, 0x2000000);
            break;
        case 190:
            m_dwALEBit = 0x40000000;
            Modify32(m_pPinRoutingReg, 0, 0x20000000);
            break;
        default:
            ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, 702, kFile, "unsupported setting for ALE pin");
            return;
        }
        switch (u32(cle)) {
        case 177:
            m_dwCLEBit = 0x20000;
            break;
        case 189:
            m_dwCLEBit = 0x20000000;
            Modify32(m_pPinRoutingReg, 0, 0xC000000);
            break;
        default:
            ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, 720, kFile, "unsupported setting for CLE pin");
            return;
        }
        // Collected for SM_SetSwitchMask, which later passes these flags to the FPGA.
        m_dwPinSwitchFlags |= m_dwALEBit | m_dwCLEBit;
        return;
    }
    // Standard FPGA: pins 160-191 each have their own control-register strobe bit.
    if (u32(ale) < 160 || u32(ale) > 191) {
        ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, 670, kFile, "unsupported setting for ALE pin");
        return;
    }
    // Pin 178 gives 1 << 18. The range check above keeps the shift within 0 to 31.
    m_dwALEBit = 1u << (u32(ale) - 160);
    if (u32(cle) < 160 || u32(cle) > 191) {
        ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, 676, kFile, "unsupported setting for CLE pin");
        return;
    }
    m_dwCLEBit = 1u << (u32(cle) - 160);
}

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E re, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_ePinCE = ce;
    m_ePinWE = we;
    m_ePinRE = re;
    m_ePinALE = ale;
    m_ePinCLE = cle;
    // Flags and routing start from zero because the code below only adds bits; those of an earlier
    // pin choice would otherwise remain.
    m_dwPinSwitchFlags = 0;
    m_dwPinSwitchFlags2 = 0;
    Write32(m_pPinRoutingReg, 0);
    m_pFlashApi->PinConfigBegin(16);

    if (m_bLegacyMode) {
        theLM_Phapi.SetNandLegacyMode(true);
        Modify32(m_pHwReg8, 0xC0, 0x0F | 0x30);
        Modify16(m_pHwReg9, 0x3, 0);
        // Legacy mode has fixed strobe bits, 0x10 for CLE and 0x20 for ALE, whatever pins are
        // passed in.
        m_dwCLEBit = 0x10;
        m_dwALEBit = 0x20;
        Modify16(m_pNandModeReg, 0, kNandModeOn);
        m_dwPinSwitchFlags = 0xF0;
        // Since the strobes are fixed, any other pin choice is reported. The chip enable is not
        // part of this test.
        if (we != PIN_WE || re != PIN_RE || ale != PIN_ALE || cle != PIN_CLE) {
            ExceptionThrow(ALG_ERR_INTERNAL_E, 615, kFile, nullptr);
            return;
        }
    } else {
        switch (u32(re)) {
        case 5:
        case 9:
            m_dwPinSwitchFlags2 |= 0x1;
            break;
        case 187:
            // Keeps bits 12 to 15 and sets bit 11, and everything else becomes zero. That includes
            // the oscillator frequency in bits 16 to 23, so OSC_Control_A31 has to come after
            // this.
            Write32(m_pHwReg21, (Read32(m_pHwReg21) & 0xF000) | 0x800);
            m_dwPinSwitchFlags |= 0x8000000;
            Modify32(m_pPinRoutingReg, 0, 0x400000);
            break;
        default:
            ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, 640, kFile, "unsupported setting for OE pin");
            return;
        }
        switch (u32(we)) {
        case 6:
        case 10:
            m_dwPinSwitchFlags2 |= 0x2;
            break;
        case 186:
            // Keeps bits 10 to 15 and thus the 0x800 just set for pin 187. The order matters: the
            // mask used for that pin would wipe out the 0x100 written here.
            Write32(m_pHwReg21, (Read32(m_pHwReg21) & 0xFC00) | 0x100);
            m_dwPinSwitchFlags |= 0x4000000;
            break;
        default:
            ExceptionThrow(ALG_ERR_NOT_SUPPORTED_E, 660, kFile, "unsupported setting for WE pin");
            return;
        }
        InitStrobePins(ale, cle);
        m_pFlashApi->PinModeSet(ale, 1, false);
        m_pFlashApi->PinModeSet(cle, 1, false);
        m_pFlashApi->PinModeSet(ce, 1, true);
        m_pFlashApi->PinModeSet(we, 4, true);
        m_pFlashApi->PinModeSet(re, 4, true);
    }
    // Both strobes start low, so the first bus cycle is not taken as an address or a command.
    Modify32(m_pCtrlReg, m_dwALEBit | m_dwCLEBit, 0);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    // Low selects just the active DUTs, whereas high releases all four, including any left
    // selected after the active mask changed.
    if (m_bLegacyMode && u32(pin) == PIN_CE_ALT) {
        // Chip enables are active low, one control-register bit per socket.
        if (level == PIN_LEVEL_LOW)
            Modify32(m_pCtrlReg, ActiveDUTMaskGet() & kCtrlChipEnables, 0);
        else if (level == PIN_LEVEL_HIGH)
            Modify32(m_pCtrlReg, 0, kCtrlChipEnables);
        else
            ExceptionThrow(ALG_ERR_CONFIG_E, 474, kFile, nullptr);
        return;
    }
    m_pFlashApi->PinLevelSet(pin, level, 0, 0);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 socketMask) {
    if (!IsDUTSpecificCESupported()) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 512, kFile, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    int shift;
    // Each pin owns one nibble of the register with one bit per socket. Pins 4 and 8 share a
    // nibble.
    switch (u32(pin)) {
    case 225:
        shift = 0;
        break;
    case 226:
        shift = 4;
        break;
    case 227:
        shift = 8;
        break;
    case 228:
        shift = 12;
        break;
    case 4:
    case 8:
        shift = 16;
        break;
    case 26:
        shift = 20;
        break;
    default:
        ExceptionThrow(ALG_ERR_ARG_RANGE_E, 530, kFile, nullptr);
        return;
    }
    // Sockets 0x5 on pin 226 give 0x50. Mask bits above the fourth are dropped so that they cannot
    // reach the next pin's nibble.
    const u32 bits = u32(socketMask & 0xF) << shift;
    if (level == PIN_LEVEL_LOW)
        Modify32(m_pExtPinReg, bits, 0);
    else if (level == PIN_LEVEL_HIGH)
        Modify32(m_pExtPinReg, 0, bits);
    else
        ExceptionThrow(ALG_ERR_ARG_RANGE_E, 540, kFile, nullptr);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported()) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 552, kFile, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    // Switching off clears the mode bit alone; the levels in the pin register stay as they are.
    if (!on) {
        Modify16(m_pModeReg, kModeExtPinsOn, 0);
        return;
    }
    // Mode register bits telling which external pins exist, nibble by nibble.
    static const u16 kPinExists[6] = {0x8, 0x10, 0x20, 0x40, 0x4, 0x8000};
    const u16 mode = Read16(m_pModeReg);
    u32 value = 0;
    // A mode register with bits 0x8 and 0x40 set yields 0xF00F: the first and the fourth nibble
    // high, the others low.
    for (int n = 0; n < 6; ++n)
        if (mode & kPinExists[n])
            value |= 0xFu << (4 * n);
    Write32(m_pExtPinReg, value);
    // Enabled after the levels are written, so existing pins come up high instead of with whatever
    // the register held before.
    Modify16(m_pModeReg, 0, kModeExtPinsOn);
}

void NANDHardwareAPI::SetDataPins(u16 value, bool write) {
    // Outside legacy mode the call does nothing.
    if (!m_bLegacyMode)
        return;
    Modify32(m_pCtrlReg, 0, kCtrlDataPins);
    Modify32(m_pHwReg8, 0, kReg8DataPins);
    // The port access must fall between setting and clearing the register 8 bit. In the read case
    // the value is thrown away; the bus cycle itself is what counts.
    if (write)
        Write16(m_pGangPort, value);
    else
        (void)Read16(m_pGangPort);
    Modify32(m_pHwReg8, kReg8DataPins, 0);
}

void NANDHardwareAPI::SetStrobe(u32 bit, bool on) {
    Modify32(m_pCtrlReg, on ? 0 : bit, on ? bit : 0);
}

void NANDHardwareAPI::AddrWriteSet(const u16 lanes[4]) {
    // Loads one value per socket, so that a single address cycle can give every device a different
    // address byte.
    for (int i = 0; i < 4; ++i)
        Write16(m_pLaneReg[i], lanes[i]);
    // Saved because the cycle needs all lanes enabled, and restored afterwards so that data writes
    // work as before.
    const u16 saved = Read16(m_pLaneEnableReg);
    Write16(m_pLaneEnableReg, 0xFFFF);
    SetALE(true);
    Write16(m_pGangPort, 0); // each socket receives its own lane byte
    SetALE(false);
    Write16(m_pLaneEnableReg, saved);
    // Clears the lane values so that this address byte does not linger for a later cycle.
    for (int i = 0; i < 4; ++i)
        Write16(m_pLaneReg[i], 0);
}

namespace {

// The port loops move their words in pieces of this many, widened to bus words.
constexpr u32 kRunWords = 256;

} // namespace

void NANDHardwareAPI::DataWriteBuff8(const u8* data, u32 count) {
    u16 words[kRunWords];
    for (u32 done = 0; done < count;) {
        // The last run is shorter: 600 bytes go out as 256, 256 and 88.
        const u32 n = count - done < kRunWords ? count - done : kRunWords;
        for (u32 k = 0; k < n; ++k)
            words[k] = data[done + k];
        // Each byte takes a bus word of its own with a zero upper half.
        platform::Write16Run(m_pGangPort, words, n);
        done += n;
    }
}

void NANDHardwareAPI::DataWriteBuff16(const u16* data, u32 count) {
    // The data already has bus width, so it needs no copy. The count is in words, not bytes.
    platform::Write16Run(m_pGangPort, data, count);
}

namespace {

// Words as the caller holds them: in the processor's order, or big-endian page bytes.
template <class Word> struct Native {
    const Word* p;
    u16 operator[](u32 k) const { return p[k]; }
};

struct BigEndianWords {
    const u8* p;
    // Builds the word from page bytes: 0x12 followed by 0x34 is 0x1234 in either processor order.
    u16 operator[](u32 k) const { return LoadBE16(p + 2 * k); }
};

// Each word: the expected value to the compare port, then the gang port's flags.
template <class Words> u16 ComparePlain(const NANDHardwareAPI& api, Words data, u32 count) {
    u16 flags = 0;
    u16 words[kRunWords];
    for (u32 done = 0; done < count;) {
        const u32 n = count - done < kRunWords ? count - done : kRunWords;
        for (u32 k = 0; k < n; ++k)
            words[k] = data[done + k];
        // Flags are gathered over all runs without an early end, so one wrong word anywhere marks
        // its socket. A count of zero gives 0, no mismatch.
        flags |= platform::WriteRead16Run(api.m_pComparePort, api.m_pGangPort, words, n);
        done += n;
    }
    return flags;
}

// Shared by both widths: counts the differing bits per socket until a socket goes
// over the allowance, and notes where that happened.
template <class Words>
u16 CompareCounting(const NANDHardwareAPI& api, Words data, u32 count, int allowed, u32* firstOver,
                    u32 wordMask) {
    int bits[4] = {0, 0, 0, 0};
    for (u32 k = 0; k < count; ++k) {
        const u16 expected = data[k];
        Write16(api.m_pComparePort, expected);
        const u16 flags = Read16(api.m_pGangPort);
        for (int i = 0; i < 4; ++i) {
            // A socket that matches or is already over its allowance is skipped, which saves the
            // extra read and freezes its count where it went over.
            if (!(flags & (1u << i)) || bits[i] > allowed)
                continue;
            // The flag says only that the word differs; the socket's own read-back register is
            // needed to see by how many bits.
            const u16 got = Read16(api.m_pReadBackReg[i]);
            // Expected 0xF0 and read 0xF3 differ in two bits. On an 8-bit bus the mask leaves the
            // upper byte out.
            bits[i] += int(PopCount((u32(expected) ^ got) & wordMask));
            // Packs the word index into the low 24 bits and the count above it: word 5 with 3
            // wrong bits is 0x03000005. Entries of sockets within the allowance are not written,
            // so the caller has to preset them.
            if (bits[i] > allowed && firstOver)
                firstOver[i] = k | (u32(bits[i]) << 24);
        }
    }
    u16 over = 0;
    for (int i = 0; i < 4; ++i)
        if (bits[i] > allowed)
            over |= u16(1u << i);
    return over;
}

} // namespace

u16 NANDHardwareAPI::DataCompareBuff8(const u8* data, u32 count) {
    return ComparePlain(*this, Native<u8>{data}, count);
}

u16 NANDHardwareAPI::DataCompareBuff16(const u16* data, u32 count) {
    return ComparePlain(*this, Native<u16>{data}, count);
}

u16 NANDHardwareAPI::DataCompareBuffBE16(const u8* data, u32 count) {
    // The count is in words, so twice as many bytes are read from data.
    return ComparePlain(*this, BigEndianWords{data}, count);
}

u16 NANDHardwareAPI::DataCompareBuff8(const u8* data, u32 count, int allowed, u32* firstOver) {
    return CompareCounting(*this, Native<u8>{data}, count, allowed, firstOver, 0xFF);
}

u16 NANDHardwareAPI::DataCompareBuff16(const u16* data, u32 count, int allowed, u32* firstOver) {
    return CompareCounting(*this, Native<u16>{data}, count, allowed, firstOver, 0xFFFF);
}

u16 NANDHardwareAPI::DataCompareBuffBE16(const u8* data, u32 count, int allowed, u32* firstOver) {
    return CompareCounting(*this, BigEndianWords{data}, count, allowed, firstOver, 0xFFFF);
}

void NANDHardwareAPI::RestoreHWDefaults() {
    RestoreDefaults(true);
}

void NANDHardwareAPI::RestoreDefaults(bool report) {
    // Nothing was set up on an object that never met its host.
    if (!m_pFlashApi || !m_pCtrlReg)
        return;
    theLM_Phapi.SetNandLegacyMode(false);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_pFlashApi->HWModeSet(0);
    Modify16(m_pNandModeReg, kNandModeOn, 0);
    // The state machine and switch mask registers are used only on accelerated FPGAs. The switch
    // mask goes first, so SM_Clear then finds the data input bit of the control register already
    // cleared.
    if (m_bSpeedUp) {
        SM_ResetSwitchMask();
        if (report)
            SM_Clear();
        else
            SM_ClearQuiet();
    }
}

void NANDHardwareAPI::SetFPGADefaults() {
    Write32(m_SM_COUNT_REG, 0);
    Write32(m_SM_START_ADDR_REG, 0);
    for (BusAddr reg : m_SM_SWITCH_MASK_REG)
        Write32(reg, 0);
    Write32(m_pPinRoutingReg, 0);
    SM_Clear();
    // Asked first because ExtPinEnable reports an error on FPGAs without these pins.
    if (IsDUTSpecificCESupported())
        ExtPinEnable(false);
    const BusAddr regs[6] = {m_SM_COUNT_REG,          m_SM_START_ADDR_REG,     m_SM_SWITCH_MASK_REG[0],
                             m_SM_SWITCH_MASK_REG[1], m_SM_SWITCH_MASK_REG[2], m_pPinRoutingReg};
    // Reads back what was zeroed above. The control register is not in the list because SM_Clear
    // has checked it itself.
    for (BusAddr reg : regs) {
        if (Read32(reg) != 0) {
            ExceptionThrow(ALG_ERR_INTERNAL_E, 962, kFile, "SetFPGADefaults: Register reset fail");
            return;
        }
    }
}

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p) {
    // The parts occupy separate bits, so adding equals combining: 5 address bytes, two-byte read,
    // 8-bit bus and 2 wait states give 0x5 + 0x10 + 0x300 + 0x2000 = 0x2315.
    u32 config = p->NumAddrBytes & kSmAddrBytesMask;
    if (p->TwoByteReadCmd)
        config += kSmTwoByteRead;
    m_byDataWidth = u8(p->DataWidth);
    // Which half of the bus the state machine drives, and where the second page of a
    // pair starts: in the second page buffer from revision 4 on, else in the first one's
    // upper half.
    if (p->DataWidth == 8) {
        config += kSmBus8;
        m_dwDataMask = 0xFF;
        m_dwSecondBufCode = m_byFPGARevision >= 4 ? 0x4000 : 0x1000;
        m_dwSecondBufOffset = 0x2400;
    } else if (p->DataWidth == 16) {
        config += kSmBus16;
        m_dwDataMask = 0xFFFF;
        m_dwSecondBufCode = m_byFPGARevision >= 4 ? 0x1000 : 0x800;
        // The same place as the 0x2400 of the 8-bit case, counted in 16-bit words: 0x2400 / 2.
        m_dwSecondBufOffset = 0x1200;
    } else {
        ExceptionThrow(ALG_ERR_INTERNAL_E, 873, kFile, "unsupported data width");
        return;
    }
    // Only three bits are kept, so wait states above 7 wrap: 8 would be stored as 0.
    config += (p->WaitStates << 12) & kSmWaitStatesMask;

    // The dummy write to the page buffer puts other data on the bus between the write
    // and its read-back, so a register that only echoes the bus does not pass.
    Write32(m_SM_COUNT_REG, config);
    Write32(m_FPGA_BRAM_p, 0);
    const u32 configRead = Read32(m_SM_COUNT_REG);
    if (configRead != config) {
        ExceptionThrow(ALG_ERR_INTERNAL_E, 884, kFile, "SM_COUNT_REG verify fail");
        return;
    }
    // The page length goes into the low 16 bits, and the start calls later overwrite this register
    // with their own count.
    const u32 start = p->PageSize & 0xFFFF;
    Write32(m_SM_START_ADDR_REG, start);
    Write32(m_FPGA_BRAM_p, 0);
    const u32 startRead = Read32(m_SM_START_ADDR_REG);
    if (startRead != start) {
        ExceptionThrow(ALG_ERR_INTERNAL_E, 892, kFile, "m_SM_START_ADDR_REG verify fail");
        return;
    }
    ose::dbgprintf("NandAPI params: PageSize=%d NumAddrBytes=%d TwoByteReadCmd=%d WaitStates=%d\n",
                   int(startRead & 0xFFFF), int(configRead & kSmAddrBytesMask),
                   (configRead & kSmTwoByteRead) ? 1 : 0, int((configRead & kSmWaitStatesMask) >> 12));

    // Only these controllers can hold off the first busy check themselves.
    const bool busyWait = m_wFPGAVersion == 0xF116 ||
                          ((m_wFPGAVersion == 0xF110 || m_wFPGAVersion == 0xF111) && m_byFPGARevision >= 6);
    if (busyWait) {
        // The register counts 48 MHz clocks, 48 to a microsecond: 10 us become 480.
        const u32 clocks = p->uSdelayBusyPoll * 48;
        Write32(m_SM_BUSYWAIT_REG, clocks);
        ose::dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(clocks));
    } else if (p->uSdelayBusyPoll != 0) {
        // Other FPGAs ignore the delay. This is a debug line and not an error, so the caller's job
        // goes on without it.
        ose::dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                       int(p->uSdelayBusyPoll));
    }
}

void NANDHardwareAPI::SM_Clear() {
    const char* msg = nullptr;
    const u16 line = SmClearFault(msg);
    // The fault comes back as the line number to report, with 0 for success.
    if (line != 0)
        ExceptionThrow(ALG_ERR_INTERNAL_E, line, kFile, msg);
}

bool NANDHardwareAPI::SM_ClearQuiet() {
    const char* msg = nullptr;
    // The same reset and checks without a report, for the destructor, out of which no exception
    // may come.
    return SmClearFault(msg) == 0;
}

u16 NANDHardwareAPI::SmClearFault(const char*& msg) {
    Modify32(m_SM_CTRL_REG, 0, kSmReset);
    // One tick of the processor timer is long enough for the reset to take.
    const u16 start = Read16(TIMER1_COUNTER);
    // Ends as soon as the counter differs from the first reading, so timer 1 must be running.
    while (Read16(TIMER1_COUNTER) == start) {
    }
    // Writes the whole register, releasing the reset and also clearing the start bits and the data
    // input selection.
    Write32(m_SM_CTRL_REG, 0);
    Write32(m_SM_START_ADDR_REG, 0);
    const u32 ctrl = Read32(m_SM_CTRL_REG);
    // Tested ahead of the general check below, which a busy machine would fail too, so that the
    // message names the real cause.
    if (ctrl & kSmBusy) {
        msg = "Clear: SM busy fail";
        return 1010;
    }
    if (ctrl != 0) {
        msg = "Clear: SM reset failed";
        return 1013;
    }
    // The reset must also have emptied the result registers, or old mismatches would count against
    // the next page.
    if (Read32(m_SM_COMP_Q_REG) != 0) {
        msg = "Clear: Compare result reset failed";
        return 1016;
    }
    if (Read32(m_SM_BITERR_COUNT_REG) != 0) {
        msg = "Clear: BitError result reset failed";
        return 1019;
    }
    return 0;
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    // Takes back everything SM_SetSwitchMask sets up: the three masks, the data input and the RAM
    // multiplexer.
    for (BusAddr reg : m_SM_SWITCH_MASK_REG)
        Write32(reg, 0);
    SB_DataInputSel(0);
    SB_SetBRAM_Mux(0);
}

void NANDHardwareAPI::SB_SetBRAM_Mux(int mux) {
    // Only settings 0 and 2 are accepted, and anything else leaves the multiplexer as it was.
    if (mux != 0 && mux != 2) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1460, kFile, "assert failed: false");
        return;
    }
    Modify32(SB_CTRL_REG, kSbMuxMask, mux == 2 ? kSbMux2 : 0);
}

void NANDHardwareAPI::SB_DataInputSel(int input) {
    if (input != 0 && input != 1) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1480, kFile, "assert failed: false");
        return;
    }
    Modify32(m_SM_CTRL_REG, input ? 0 : kSmDataInputSel, input ? kSmDataInputSel : 0);
}

// ---- Mass-storage streamer ----

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
    if (SbBusy()) {
        ExcErrorMsg(ALG_ERR_CONFIG_E, 1502, kFile, nullptr);
        return;
    }
    // The page count and the start bit go out in one update, so the transfer begins with the new
    // count.
    Modify32(SB_CTRL_REG, kSbPagesMask, SbPagesField(pages) | kSbStart);
}

void NANDHardwareAPI::SD_MassStorageLoad(bool second) {
    // The buffer must be chosen before the start bit is set, hence two updates. The page count is
    // whatever was set last, and this overload does not check for a running transfer.
    Modify32(SB_CTRL_REG, kSbSecondBuffer, second ? kSbSecondBuffer : 0);
    Modify32(SB_CTRL_REG, 0, kSbStart);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) {
    Modify32(SB_CTRL_REG, kSbPagesMask, SbPagesField(pages));
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    u32 ctrl = Read32(SB_CTRL_REG);
    // The read above counts as the first poll, so there are at most 750000 in all.
    for (u32 n = 1; (ctrl & kSbBusy) && n < kSbWaitPolls; ++n)
        ctrl = Read32(SB_CTRL_REG);
    if (ctrl & kSbBusy) {
        ExcErrorMsg(ALG_ERR_CONFIG_E, 1531, kFile, nullptr);
        return;
    }
    static const u16 kErrorLines[3] = {1536, 1541, 1546};
    // Tests the status from the last poll. Each error bit has its own line number, and several can
    // be reported in turn if the report returns.
    for (int k = 0; k < 3; ++k)
        if (ctrl & kSbErrorBits[k])
            ExcErrorMsg(ALG_ERR_CONFIG_E, kErrorLines[k], kFile, nullptr);
}

void NANDHardwareAPI::SB_MassStorageSetBRAMAddr(u32 byteAddr) {
    if (SbBusy()) {
        ExcErrorMsg(ALG_ERR_CONFIG_E, 1560, kFile, "SM_BUSY\n");
        return;
    }
    // The register takes twice the byte address: 0x2400 is written as 0x4800. The three low bits
    // it does not store amount to steps of 4 bytes.
    const u32 value = 2 * byteAddr;
    Write32(m_SB_ADDR_REG, value);
    char msg[24];
    for (u32 i = 0; i < kSbAddrBusyChecks; ++i) {
        if (SbBusy()) {
            std::snprintf(msg, sizeof msg, "SM_BUSY: i=%03d\n", int(i));
            ExcErrorMsg(ALG_ERR_CONFIG_E, 1568, kFile, msg);
            return;
        }
    }
    for (u32 i = 0; i < kSbAddrReadBacks; ++i) {
        // All 10000 read-backs must agree; a single difference is reported with the number of the
        // read that showed it.
        if ((Read32(m_SB_ADDR_REG) & ~kSbAddrFreeBits) != (value & ~kSbAddrFreeBits)) {
            std::snprintf(msg, sizeof msg, "i=%03d\n", int(i));
            ExcErrorMsg(ALG_ERR_CONFIG_E, 1575, kFile, msg);
            return;
        }
    }
}

void NANDHardwareAPI::SB_MassStorageSetAddrWrapMode(int on) {
    Modify32(SB_CTRL_REG, kSbAddrWrap, on ? kSbAddrWrap : 0);
}

int NANDHardwareAPI::SB_MassStorageGetCurrentBRAMBuffer() {
    // The same bit that SD_MassStorageLoad(bool) sets to choose the buffer.
    return (Read32(SB_CTRL_REG) & kSbSecondBuffer) ? 1 : 0;
}

void NANDHardwareAPI::SB_Reset() {
    SB_MassStorageSetAddrWrapMode(0);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(kSbDefaultPages);
}

void NANDHardwareAPI::SB_StartOp(AlgorithmTypes::DEV_OP_E op, u32 count, u32 offset, bool readFirst,
                                 bool setLength, bool second) {
    // Checked first because the length, start and offset registers written below belong to an
    // operation that may still be running.
    if (Read32(m_SM_CTRL_REG) & kSmBusy) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1610, kFile, "SB_StartOp: SM is busy!");
        return;
    }
    // The block RAM is addressed in bytes; the machine counts bus words.
    const u32 bytesPerWord = m_byDataWidth == 16 ? 2 : 1;
    if (setLength) {
        // Lengths are in bytes while count is in bus words: 2048 words on a 16-bit bus make 4096.
        Write32(SB_LENGTH_REG1, count * bytesPerWord);
        Write32(SB_LENGTH_REG2, count * bytesPerWord);
    }
    // Only the second address slot is chosen here. Unlike in SmStartWord no buffer code is added,
    // since the data position comes from the offset register.
    Write32(m_SM_START_ADDR_REG, (count & 0xFFFF) | (second ? kStartSecondBuffer : 0));
    // Evaluated from left to right: the byte offset wraps at the end of the page RAM first and is
    // then turned into bus words.
    Write32(m_SB_BUF_OFFSET_REG, offset % SB_PAGE_RAM_SIZE / bytesPerWord);
    switch (op) {
    case AlgorithmTypes::PROGRAM:
        Modify32(m_SM_CTRL_REG, 0, kSmStartProgram);
        break;
    case AlgorithmTypes::BLANKCHECK:
    case AlgorithmTypes::VERIFY:
        Modify32(m_SM_CTRL_REG, 0, readFirst ? kSmStartCompareRead : kSmStartCompare);
        break;
    // For other operations the registers are set up, but nothing is started.
    default:
        break;
    }
}

void NANDHardwareAPI::SB_CopyBRAMBuffer(u8* dst, u32 nBytes, u32 byteAddr, bool setLength) {
    // The RAM is read in 32-bit words, so both the length and the address must be multiples of 4.
    if (nBytes % 4 != 0) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1640, kFile, "assert failed: (nBytes%4)==0");
        return;
    }
    if (byteAddr % 4 != 0) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1641, kFile, "assert failed: (byte_addr%4)==0");
        return;
    }
    if (setLength) {
        Write32(SB_LENGTH_REG1, nBytes);
        Write32(SB_LENGTH_REG2, nBytes);
    }
    // The source wraps at the end of the page RAM: 16 bytes from 8 before the end take two words
    // there and two from the beginning. Storing the high byte first keeps the page's byte order.
    for (u32 k = 0; k < nBytes / 4; ++k)
        StoreBE32(dst + 4 * k, Read32(SB_PAGE_RAM + (byteAddr + 4 * k) % SB_PAGE_RAM_SIZE));
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    // SM_InitNandParameters rewrites this whole register, so the choice has to be made after it.
    Modify32(m_SM_COUNT_REG, on ? 0 : kSmInterleavedVerify, on ? kSmInterleavedVerify : 0);
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
    // These values come from SM_InitNandParameters and InitPins, so both must have run before.
    Write32(m_SM_SWITCH_MASK_REG[0], m_dwDataMask);
    Write32(m_SM_SWITCH_MASK_REG[1], m_dwPinSwitchFlags);
    Write32(m_SM_SWITCH_MASK_REG[2], m_dwPinSwitchFlags2);
    SB_DataInputSel(input);
    SB_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_SetNandAddr(const u32 addr[5], bool second) {
    // The slot must match the buffer passed to the start call, because both use the same notion of
    // second.
    const BusAddr slot = m_FPGA_ADDR_SLOT_p + (second ? kAddrSlotBytes : 0);
    for (u32 k = 0; k < 5; ++k)
        Write32(slot + 4 * k, addr[k]);
}

void NANDHardwareAPI::CopyData2BRAM(const u8* data, bool second, u32 nBytes) {
    BusAddr dst = m_FPGA_BRAM_p;
    // Streaming FPGAs have to be asked for by name, as DispatchVersion sets their ordinary
    // revision to 0. Older accelerated ones keep the second page 0x1000 bytes into buffer 1.
    if (second)
        dst = m_byFPGARevision >= 4 || IsStreamingFpga() ? m_FPGA_BRAM3_p
                                                         : m_FPGA_BRAM_p + kOneBufferSecondPage;
    const u32 words = nBytes / 4;
    platform::WriteBlock(dst, data, 4 * words); // word by word, big-endian
    // The buffer takes whole words; the bytes past the caller's data are not the
    // caller's to give, so the last word is filled up with erased bytes.
    if (const u32 tail = nBytes % 4) {
        // With 6 bytes, one full word goes out above and this one becomes data[4], data[5], 0xFF,
        // 0xFF. Nothing past the caller's data is read.
        u8 last[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        for (u32 b = 0; b < tail; ++b)
            last[b] = data[4 * words + b];
        Write32(dst + 4 * words, LoadBE32(last));
    }
}

u32 NANDHardwareAPI::SmStartWord(u32 count, bool second) const {
    u32 word = count & 0xFFFF;
    // On an 8-bit bus with revision 4, a count of 0x840 for the second page gives 0x840 +
    // 0x20000000 + (0x4000 << 16) = 0x60000840.
    if (second)
        word |= kStartSecondBuffer | (m_dwSecondBufCode << 16);
    return word;
}

void NANDHardwareAPI::SmStart(u32 count, bool second, u32 startBit) {
    Write32(m_SM_START_ADDR_REG, SmStartWord(count, second));
    // The streaming FPGAs take the page where this offset says in their block RAM.
    if (IsStreamingFpga())
        Write32(m_SB_BUF_OFFSET_REG, second ? m_dwSecondBufOffset : 0);
    // The start bit goes last, because the machine takes its count and position from the registers
    // written just before.
    Modify32(m_SM_CTRL_REG, 0, startBit);
}

void NANDHardwareAPI::SM_DataWriteBuff8(u32 count, bool second) {
    SmStart(count, second, kSmStartProgram);
}

u16 NANDHardwareAPI::SM_DataCompareBuff8(u32 count, bool second, bool readFirst) {
    SmStart(count, second, readFirst ? kSmStartCompareRead : kSmStartCompare);
    // The 0 is no verdict: the compare has only been started, and SM_VerData_GetResult delivers
    // its outcome.
    return 0;
}

// The result of a state machine that did not end idle: every socket when the machine
// itself timed out (or says nothing more), else the sockets that timed out, in both
// nibbles.
u8 NANDHardwareAPI::SmFailure(u32 status, const char* who) {
    if (status & kSmBusy) {
        ose::dbgprintf("%s: SM timeout\n", who);
        return 0xFF;
    }
    if (status & kSmDutTimeouts) {
        const u32 mask = (status & kSmDutTimeouts) >> 4;
        ose::dbgprintf("%s: DUT timeout, mask 0x%X\n", who, unsigned(mask));
        // Times 17 copies the nibble into both halves: mask 0x5 becomes 0x55.
        return u8(mask * 17);
    }
    ose::dbgprintf("%s: unexpected failure \n", who);
    return 0xFF;
}

void NANDHardwareAPI::SmPulseReset() {
    // Pulses the reset bit alone, so the data input selection survives, unlike in SmClearFault,
    // which writes the whole register.
    Modify32(m_SM_CTRL_REG, 0, kSmReset);
    Modify32(m_SM_CTRL_REG, kSmReset, 0);
}

u8 NANDHardwareAPI::SM_ProgData_GetResult() {
    u32 status = 0;
    for (u32 n = 0; n < kProgPolls; ++n) {
        status = Read32(m_SM_CTRL_REG) & kSmStatusMask;
        // Zero means idle without any timeout. Any other status keeps the loop going, so a DUT
        // timeout is judged only after the last poll.
        if (status == 0)
            return 0;
    }
    // Works on the status already read, since the reset that follows would change the register.
    const u8 result = SmFailure(status, "ProgData_GetResult");
    SmPulseReset();
    return result;
}

u8 NANDHardwareAPI::SM_VerData_GetResult() {
    u32 status = 0;
    for (u32 n = 0; n < kVerPolls; ++n) {
        status = Read32(m_SM_CTRL_REG) & kSmStatusMask;
        if (status == 0)
            break;
    }
    u32 result;
    if (status == 0) {
        result = Read32(m_SM_COMP_Q_REG);
    } else {
        result = SmFailure(status, "VerData_GetResult");
        // The compare register is read before and after the reset and combined, so that a socket
        // flagged at either moment is included.
        result |= Read32(m_SM_COMP_Q_REG);
        SmPulseReset();
        result |= Read32(m_SM_COMP_Q_REG);
    }
    // Valid results fit in eight bits. If the report returns, the caller still gets the low byte.
    if (result > 0xFF) {
        ose::dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", unsigned(result));
        ExceptionThrow(ALG_ERR_INTERNAL_E, 1068, kFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return u8(result);
}

u32 NANDHardwareAPI::GetBitErrStatus(u8 counts[][4], u16 mainBytes) {
    const u32 v = Read32(m_SM_BITERR_COUNT_REG);
    // The raw register is the return value in every case; the table is filled only when records
    // exist, the check is on and something was counted.
    if (!HasBitErrorRecords() || v == 0 || m_ErrBitsPerSector == 0 || !counts)
        return v;
    const u16 active = ActiveDUTMaskGet();
    u32 sum = 0;
    // One byte per DUT: 0x00020003 means 3 bits on the first DUT and 2 on the third, a sum of 5 if
    // both are active. Inactive DUTs are left out.
    for (u32 i = 0; i < 4; ++i)
        if (active & (1u << i))
            sum += (v >> (8 * i)) & 0xFF;
    if (sum == 0)
        return v;
    ose::dbgprintf("dwErrBRegValue = 0x%X\n", unsigned(v));

    const u32 bytesPerWord = m_byDataWidth / 8;
    u32 total = 0;
    // Stops when the records account for the whole sum, or after 255 of them if they do not add
    // up.
    for (u32 r = 0; r < kMaxBitErrRecords && total < sum; ++r) {
        const u32 record = Read32(m_pBitErrRecords + 4 * r);
        ose::dbgprintf("ErrBRecord = 0x%X\n", unsigned(record));
        // The upper half is the position in bus words, so it is turned into bytes for the sector
        // sums.
        const u32 q = record >> 16;
        const u32 b = q * bytesPerWord;
        // 528-byte sectors run on from the main area into the spare area; otherwise
        // sector s is 512 main bytes and the s-th 16 bytes of the spare area.
        u32 sector;
        // With 2048 main bytes, position 2070 lies in sector 2070 / 528 = 3 for continuous
        // sectors, but in sector (2070 - 2048) / 16 = 1 for split ones.
        if (m_bySectorStructure == 0)
            sector = b / 528;
        else
            sector = b < mainBytes ? b / 512 : (b - mainBytes) / 16;
        for (u32 i = 0; i < 4; ++i) {
            // The low half holds four bits of count per DUT, the first DUT lowest.
            const u32 n = (record >> (4 * i)) & 0xF;
            if (!(active & (1u << i)) || n == 0)
                continue;
            // The position is the FPGA's word: a sector beyond the caller's table is
            // refused, never written.
            if (sector >= SM_MAX_ERR_SECTORS) {
                char msg[80];
                std::snprintf(msg, sizeof msg, "GetBitErrStatus: sector %u of record 0x%X out of range",
                              unsigned(sector), unsigned(record));
                ExceptionThrow(ALG_ERR_INTERNAL_E, 1236, kFile, msg);
                return v;
            }
            total += n;
            // Adds to what is there, so the caller has to clear the table before the first call
            // for a page.
            counts[sector][i] = u8(counts[sector][i] + n);
        }
    }
    return v;
}

void NANDHardwareAPI::FPGARegisterTest() {
    ose::dbgprintf("FPGARegisterTest\n");
    const BusAddr regs[7] = {m_pComparePort, m_pLaneReg[0],    m_pLaneReg[1], m_pLaneReg[2],
                             m_pLaneReg[3],  m_pLaneEnableReg, m_pHwReg9};
    // The test overwrites registers in normal use, so their contents are kept and put back at the
    // end.
    u16 saved[7];
    for (int r = 0; r < 7; ++r)
        saved[r] = Read16(regs[r]);

    int code = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        for (int k = 0; k < 4; ++k) {
            // All seven are written before any is read, so that two registers answering to the
            // same address show up as a mismatch.
            for (int r = 0; r < 7; ++r)
                Write16(regs[r], g_regTestPatterns[k + r]);
            for (int r = 0; r < 7; ++r) {
                // Shifting by k gives each register four different values in a pass; the highest
                // index used is 3 + 6 = 9.
                const u16 want = g_regTestPatterns[k + r];
                const u16 got = Read16(regs[r]);
                // Register 9 holds only its low byte.
                const bool same = r == 6 ? (got & 0xFF) == (want & 0xFF) : got == want;
                // The test runs on after a mismatch, so the code names the last failing register,
                // counted from 1.
                if (!same)
                    code = r + 1;
            }
        }
        for (int e = 0; e < 11; ++e)
            ++g_regTestPatterns[e];
    }
    // Restored before the result is judged, since the report may not return.
    for (int r = 0; r < 7; ++r)
        Write16(regs[r], saved[r]);
    if (code != 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "FPGARegisterTest failed - code %d\n", code);
        ExceptionThrow(ALG_ERR_INTERNAL_E, 1120, kFile, msg);
        return;
    }
    // Reached only with working registers; a register fault is reported without trying the RAM.
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    ose::dbgprintf("FPGATest_BRAM\n");
    const bool sb = IsStreamingFpga();
    const bool twoBuffers = !sb && m_byFPGARevision >= 4;
    // A streaming FPGA is tested as one block of 4608 words, which is both of its 0x2400-byte
    // halves. Otherwise the buffer holds 2048 words for each of two page buffers.
    const u32 words = sb ? 4608 : 4096;
    const u32 bufWords = sb ? 4608 : 2048; // words of page buffer 1 under test
    u32* buf = static_cast<u32*>(m_pFlashApi->Malloc(words * 4));
    if (!buf) {
        ExceptionThrow(ALG_ERR_CONFIG_E, 1150, kFile, "FPGATest_BRAM: no memory");
        return;
    }
    for (u32 j = 0; j < words; ++j)
        buf[j] = kBramPattern[j % 8];

    // Turns a word index into a bus address, four bytes to a word.
    auto bram = [](BusAddr base, u32 j) { return base + 4 * j; };
    int code = 0;
    for (u32 i = 0; i < 1000 && code == 0; ++i) {
        for (u32 j = 0; j < bufWords; ++j)
            Write32(bram(m_FPGA_BRAM_p, j), j * i);
        // The second buffer gets a different multiple, so that two buffers sharing the same memory
        // are noticed: in round 3, word 5 holds 15 in the first and 20 in the second.
        if (twoBuffers)
            for (u32 j = 0; j < 2048; ++j)
                Write32(bram(m_FPGA_BRAM3_p, j), j * (i + 1));
        // Read back only after everything is written, so an address fault that overwrites another
        // word is caught.
        for (u32 j = 0; j < bufWords && code == 0; ++j)
            if (Read32(bram(m_FPGA_BRAM_p, j)) != j * i)
                code = sb ? 2 : 1;
        if (twoBuffers)
            for (u32 j = 0; j < 2048 && code == 0; ++j)
                if (Read32(bram(m_FPGA_BRAM3_p, j)) != j * (i + 1))
                    code = 2;
    }
    for (int pass = 0; pass < 100 && code == 0; ++pass) {
        for (u32 j = 0; j < bufWords; ++j)
            Write32(bram(m_FPGA_BRAM_p, j), buf[j]);
        if (!sb) {
            // Sixteen words cover both address slots of 0x20 bytes.
            for (u32 j = 0; j < 16; ++j)
                Write32(bram(m_FPGA_ADDR_SLOT_p, j), buf[j]);
            // The second half of the test data goes to the second buffer, so the two hold
            // different random values from the second pass on.
            if (twoBuffers)
                for (u32 j = 0; j < 2048; ++j)
                    Write32(bram(m_FPGA_BRAM3_p, j), buf[2048 + j]);
        }
        for (u32 j = 0; j < bufWords && code == 0; ++j)
            if (Read32(bram(m_FPGA_BRAM_p, j)) != buf[j])
                code = sb ? 3 : 50;
        if (!sb) {
            for (u32 j = 0; j < 16 && code == 0; ++j)
                if (Read32(bram(m_FPGA_ADDR_SLOT_p, j)) != buf[j])
                    code = 51;
            if (twoBuffers)
                for (u32 j = 0; j < 2048 && code == 0; ++j)
                    if (Read32(bram(m_FPGA_BRAM3_p, j)) != buf[2048 + j])
                        code = 52;
        }
        // Changes every word by a random amount, so the next pass does not repeat the same data.
        for (u32 j = 0; j < words; ++j)
            buf[j] += u32(std::rand());
    }

    // Cleared after a failure as well, so that test values are not left behind as page data or
    // addresses.
    for (u32 j = 0; j < bufWords; ++j)
        Write32(bram(m_FPGA_BRAM_p, j), 0);
    if (!sb) {
        for (u32 j = 0; j < 16; ++j)
            Write32(bram(m_FPGA_ADDR_SLOT_p, j), 0);
        if (twoBuffers)
            for (u32 j = 0; j < 2048; ++j)
                Write32(bram(m_FPGA_BRAM3_p, j), 0);
    }
    // Released before the report, which may leave by an exception and would then leak the buffer.
    m_pFlashApi->Free(buf);
    if (code != 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Reset to solve: BRAM failed - code %d", code);
        ExceptionThrow(ALG_ERR_INTERNAL_E, 1190, kFile, msg);
    }
}
