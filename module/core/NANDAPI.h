// The module's only view of the FPGA NAND controller: bus cycles to all four
// sockets through the gang data port, one address byte per socket through the lane
// registers, per-socket compares, pin configuration and, on accelerated FPGAs, the
// page state machine and the mass-storage streamer. Registers are bus addresses.
#pragma once

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "Types.h"

// What the page state machine is told about the device (filled by the engine).
struct NAND_API_PARMS {
    u32 PageSize;        // main + spare area of one page
    u32 NumAddrBytes;    // address cycles of a page operation
    u32 DataWidth;       // bus width in bits, 8 or 16
    u32 WaitStates;      // controller wait states
    bool TwoByteReadCmd; // reads take a second command cycle (0x30)
    u32 uSdelayBusyPoll; // delay before the first busy check, microseconds
};
static_assert(sizeof(NAND_API_PARMS) == 24, "NAND_API_PARMS is six words");

class NANDHardwareAPI {
public:
    static NANDHardwareAPI* CreateObj();
    void DeleteObj();
    virtual ~NANDHardwareAPI();

    int Initialize(FlashProgAPI* host, bool legacy);
    bool SpeedUpInstalled() const { return m_bSpeedUp; }
    bool IsSBSupported() const { return m_bySBRevision > 1 || m_wFPGAVersion == 0xF117; }
    bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_byFPGARevision > 4; }
    bool HasBitErrorRecords() const { return m_pBitErrRecords != 0; }

    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E re, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 socketMask);
    void ExtPinEnable(bool on);
    void SetDataPins(u16 value, bool write);

    // One address cycle that gives each socket its own byte.
    void AddrWriteSet(const u16 lanes[4]);
    void SetCLE(bool on) { SetStrobe(m_dwCLEBit, on); }
    void SetALE(bool on) { SetStrobe(m_dwALEBit, on); }

    void DataWriteBuff8(const u8* data, u32 count);
    void DataWriteBuff16(const u16* data, u32 count);
    u16 DataCompareBuff8(const u8* data, u32 count);
    u16 DataCompareBuff16(const u16* data, u32 count);
    u16 DataCompareBuff8(const u8* data, u32 count, int allowed, u32* firstOver);
    u16 DataCompareBuff16(const u16* data, u32 count, int allowed, u32* firstOver);
    // The 16-bit compares over page data as it lies in memory: words big-endian,
    // whatever the processor's order.
    u16 DataCompareBuffBE16(const u8* data, u32 count);
    u16 DataCompareBuffBE16(const u8* data, u32 count, int allowed, u32* firstOver);

    // Per-sector bit errors of the last compare added into counts (SM_MAX_ERR_SECTORS
    // rows of one count per socket index, zeroed by the caller); the packed per-socket
    // counts word (byte i: socket index i).
    u32 GetBitErrStatus(u8 counts[][4], u16 mainBytes);

    // The controller as the module found it; a state machine that does not come out
    // of its reset clean is reported (error 32).
    void RestoreHWDefaults();
    void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);

    // The page state machine. Every operation is a start followed by exactly one
    // result: SM_DataWriteBuff8 by SM_ProgData_GetResult, SM_DataCompareBuff8 by
    // SM_VerData_GetResult. Results are socket masks (bit i: socket index i failed);
    // a result from a state machine that timed out also has bit i + 4 set.
    void SetFPGADefaults();
    void SM_InitNandParameters(NAND_API_PARMS* parms);
    void SM_Clear();
    // The same reset without a report, for paths that must not raise one (the
    // destructor); false when the machine did not come out of it clean.
    bool SM_ClearQuiet();
    void SM_SetInterleavedVerify(bool on);
    // The engine uses (2, 1): the state machine drives the enabled sockets.
    void SM_SetSwitchMask(int mux, int input);
    void SM_ResetSwitchMask();
    // The five address words of the next operation, one address cycle each (socket
    // index i's byte in bits 8i to 8i + 7), into address slot 1 or 2.
    void SM_SetNandAddr(const u32 addr[5], bool second);
    // Page data into page buffer 1 or 2, as whole 32-bit words.
    void CopyData2BRAM(const u8* data, bool second, u32 nBytes);
    // Start a program of count bus words from page buffer 1 or 2.
    void SM_DataWriteBuff8(u32 count, bool second);
    // Start a compare of count bus words against page buffer 1 or 2; readFirst makes
    // the state machine read the page first. 0.
    u16 SM_DataCompareBuff8(u32 count, bool second, bool readFirst);
    u8 SM_ProgData_GetResult();
    u8 SM_VerData_GetResult();
    // The mass-storage streamer (streaming FPGAs): it loads the host's image stream,
    // 512-byte sectors at a time, into the streaming block RAM, where the state machine
    // takes its pages. Its faults are configuration errors (553).
    void SB_SetBRAM_Mux(int mux);
    void SB_DataInputSel(int input);
    // Load `pages` sectors at the streamer address (wrap mode) or into the current half.
    void SD_MassStorageLoad(int pages);
    // Select half 1 or 2 and load the set number of sectors into it.
    void SD_MassStorageLoad(bool second);
    void SD_MassStorageSetNumPages(int pages);
    void SD_MassStorageWaitDone();
    void SB_MassStorageSetBRAMAddr(u32 byteAddr);
    void SB_MassStorageSetAddrWrapMode(int on);
    int SB_MassStorageGetCurrentBRAMBuffer();
    // Wrap off, switch masks reset, 16 sectors a load: as the host expects it.
    void SB_Reset();
    // Start a program or compare of count bus words on the page at byte `offset` of
    // the streaming block RAM; setLength also tells the streamer the page's length.
    void SB_StartOp(AlgorithmTypes::DEV_OP_E op, u32 count, u32 offset, bool readFirst, bool setLength,
                    bool second);
    // nBytes of the streaming block RAM from byteAddr (wrapping inside it) into dst.
    void SB_CopyBRAMBuffer(u8* dst, u32 nBytes, u32 byteAddr, bool setLength);
    void FPGARegisterTest();
    void FPGATest_BRAM();

    // Registers and ports (bus addresses), in the order they are kept.
    BusAddr m_pSingleSktPort;  // u16
    BusAddr m_pGangPort;       // u16
    BusAddr m_pComparePort;    // u16
    BusAddr m_pCtrlReg;        // u32, host register 4
    BusAddr m_pLaneReg[4];     // u16, host registers 0-3
    BusAddr m_pReadBackReg[4]; // u16, host registers 13-16
    BusAddr m_pLaneEnableReg;  // u16, host register 7
    BusAddr m_pNandModeReg;    // u16, host register 26
    BusAddr m_pHwReg21;        // u32
    BusAddr m_pHwReg8;         // u32
    BusAddr m_pHwReg9;         // u16
    BusAddr m_pModeReg;        // u16, host register 5
    BusAddr m_pExtPinReg;      // u32, D + 0xA8
    // The state machine's part of the FPGA window D.
    BusAddr m_SM_CTRL_REG;
    BusAddr m_SM_COUNT_REG;
    BusAddr m_SM_START_ADDR_REG;
    BusAddr m_SM_COMP_Q_REG;
    BusAddr m_SM_SWITCH_MASK_REG[3];
    BusAddr m_pPinRoutingReg;
    BusAddr m_SM_BITERR_COUNT_REG;
    BusAddr m_SM_BUSYWAIT_REG;
    BusAddr m_SB_BUF_OFFSET_REG;
    BusAddr m_SB_ADDR_REG;
    BusAddr m_FPGA_BRAM_p;
    BusAddr m_FPGA_ADDR_SLOT_p;
    BusAddr m_FPGA_BRAM3_p;
    BusAddr m_pBitErrRecords; // 0 when the FPGA keeps none

    u32 m_dwSecondBufOffset;
    u32 m_dwDataMask;
    u32 m_dwPinSwitchFlags;
    u32 m_dwPinSwitchFlags2;
    u32 m_dwALEBit;
    u32 m_dwCLEBit;
    u32 m_dwSecondBufCode;
    FlashProgAPI* m_pFlashApi;
    PIN_NAME_E m_ePinCE;
    PIN_NAME_E m_ePinWE;
    PIN_NAME_E m_ePinRE;
    PIN_NAME_E m_ePinALE;
    PIN_NAME_E m_ePinCLE;
    u16 m_wFPGAVersion;
    u8 m_byFPGARevision;
    u8 m_bySBRevision;
    u8 m_byDataWidth;
    bool m_bLegacyMode;
    bool m_bSpeedUp;
    u8 m_ErrBitsPerSector;
    u8 m_bySectorStructure;

private:
    NANDHardwareAPI();
    void SetStrobe(u32 bit, bool on);
    bool IsStreamingFpga() const { return m_wFPGAVersion == 0xF112 || m_wFPGAVersion == 0xF117; }
    u32 SmStartWord(u32 count, bool second) const;
    void SmStart(u32 count, bool second, u32 startBit);
    u8 SmFailure(u32 status, const char* who);
    void SmPulseReset();
    // SM_Clear's reset and checks: 0, or the report's line with its message.
    u16 SmClearFault(const char*& msg);
    void RestoreDefaults(bool report);
    void FetchRegisters();
    void DispatchVersion();
    void InitStrobePins(PIN_NAME_E ale, PIN_NAME_E cle);
};

// Rows of the per-sector table GetBitErrStatus fills: sectors of 512 or 528 bytes
// of a page with its spare area.
constexpr u32 SM_MAX_ERR_SECTORS = 16;

// Fixed addresses of the streamer and the processor timer used as a one-tick delay.
constexpr BusAddr SB_CTRL_REG = 0xFA800218;
constexpr BusAddr SB_LENGTH_REG1 = 0xFA800228;
constexpr BusAddr SB_LENGTH_REG2 = 0xFA800240;
constexpr BusAddr SB_PAGE_RAM = 0xFA824000;
constexpr u32 SB_PAGE_RAM_SIZE = 0x4800;
constexpr BusAddr TIMER1_COUNTER = 0xFA20099C;
