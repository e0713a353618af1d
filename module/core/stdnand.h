// The standard NAND engine: the algorithm object the host drives. It runs every job
// step over up to four sockets and several dies, through the FPGA controller interface
// and the bad-block scheme chosen in the job settings.
//
// The one engine object lives in an aligned buffer of the hardware layer
// (StdNand::CreateObj) and is removed by QVAlgorithm::AlgorithmDestruct. The engine is
// split by job step over the stdnand*.cpp files.
#pragma once

#include "DevRecords.h"
#include "FlashAlg64.h"
#include "ImagePageInfo.h"
#include "badblock/BadBlockMgr.h"

class BadBlockMgr;
class NANDHardwareAPI;
struct NAND_API_PARMS;

// The adapters that carry the control pins as separate signals; the engine drives
// chip enables and the spare-area pin itself only on these.
constexpr int NUM_PINS_CAPABLE_ADAPTERS = 24;
extern const u32 PINS_CAPABLE_ADAPTERS[NUM_PINS_CAPABLE_ADAPTERS];

// The file name every report of the engine carries, whichever stdnand file it is in.
extern const char STDNAND_FILE[];

class StdNand : public FlashAlg64 {
public:
    // ---- Construction ----
    // Each factory takes an aligned buffer and builds the engine in it; null when no
    // buffer is left or the constructor refused its arguments. The five die values are
    // the die's area start, data start, area end, data end and the device's maximum
    // data size, in bytes.
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                              bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                              u32 devMaxDataSize, bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                              u32 dieDataEnd, u32 devMaxDataSize, bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAreaStart, u32 dieDataStart,
                              u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                              StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                              DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type, u64 dieAreaStart,
                              u64 dieDataStart, u64 dieAreaEnd, u64 dieDataEnd, u64 devMaxDataSize,
                              bool use8BitBBMarking);

    // The obsolete form: fixed control pins, only on a pins-capable adapter.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, u32 dieAreaStart,
            u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
            u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
            bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
            u32 devMaxDataSize, bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type,
            u64 dieAreaStart, u64 dieDataStart, u64 dieAreaEnd, u64 dieDataEnd, u64 devMaxDataSize,
            bool use8BitBBMarking);

    // ---- Primary table, in slot order ----
    ~StdNand() override;
    u32 Program(ImagePageInfo& info) override;
    u32 Verify(ImagePageInfo& info) override;
    u32 VerifySecProt() override;
    u32 Read(ImagePageInfo& info) override;
    bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
    u32 ReadSecProt() override;
    // The engine's own operations.
    virtual bool IDCheckNoDieSwitch(char* prefix);
    virtual void SetUpPrePowerUp();
    virtual void SetUpPostPowerUp();
    virtual u32 ProgStatusCheck();
    virtual u32 GetProgResult(u32 blk, u32* dieBlk, u32 page);
    virtual u32 EraseBlock(u32 blk, u32* dieBlk, u32* phys);
    virtual u32 ProgramBlock_Std(ImagePageInfo& info, u32 blk, u32* dieBlk);
    virtual u32 ProgramBlock_SM(ImagePageInfo& info, u32 blk, u32* dieBlk);
    virtual u32 VerifyBlock_Std(ImagePageInfo& info, u32 blk, u32* dieBlk);
    virtual u32 VerifyBlock_SM(ImagePageInfo& info, u32 blk, u32* dieBlk);
    virtual u32 PreProgVeriBlocks();
    virtual void PreProgVeriBlocksFlagRestore();
    virtual u32 BlankCheckOTP();
    virtual u32 ProgramOTP(ImagePageInfo& info);
    virtual u32 VerifyOTP(ImagePageInfo& info);
    virtual u32 ReadOTP(ImagePageInfo& info);
    virtual u32 BlockNumTranslate(u32 block, u32* phys, u32* dieBlock, u32* dieIndex);
    virtual u8 MisCompare(AlgorithmTypes::DEV_OP_E op, u8 mask, u32 address, u16 value);
    virtual bool CheckDieExist(u32 die, u32* dieOfSocket);
    virtual bool SwitchToDie(u32 die, u32* dieOfSocket);
    virtual int GetBBMarkPages(int blk);
    virtual int GetRealBBMarkPage(int blk, int index);

    // ---- Classic interface ----
    // Declared after the engine's own operations so that those keep their slots in
    // the primary table.
    u32 Initialize() override;
    AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override;
    u32 PowerUp() override;
    u32 PowerDown() override;
    bool IDCheck() override;
    u32 BlankCheck() override;
    u32 Erase() override;
    u32 Protect() override;
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;
    using FlashAlg64::EraseBlock;

    // ---- Dies, sockets and the device primitives every job step is built from ----
    // The address word of socket failure reports: block in bits 12-31, page in 0-11.
    static u32 DeviceAddrCompute(u32 block, u32 page) { return block << 12 | page; }
    // The host's socket designator for host socket number n (0 above 4).
    static u16 GetSocketEnumFromWord(u32 n);
    u32 DieCount() const;
    // The die a translation gives a socket whose physical block no die holds (unmapped,
    // or beyond the device): that socket takes no part in the block.
    static constexpr u32 kNoDie = 0xFFFFFFFF;
    // The sockets of a die list that no die holds a block for.
    static u32 SocketsWithoutBlock(const u32* dieOfSocket);
    // Switches the sockets outside mask out of the run and the ones it switched out
    // before back in; true when a socket of mask is active afterwards.
    bool SetDutsState(u32 mask);
    // After a page that went to fewer sockets: back to the sockets of the die switch.
    void RestoreBlockSockets();
    void DisableAllDutsExcept(int keep, bool state[MAX_SOCKET_NUM]);
    void EnableDutsExcept(int keep, bool state[MAX_SOCKET_NUM]);
    // Command and address phase, each socket at its own die block; 0 ok, 1 failed.
    u32 BlkAddSet(u8 command, bool waitAndRepeat, u32 block, u32* dieBlock, u32 page, u32 polls,
                  bool rowOnly);
    u32 BlkAddSet(u8 command, bool waitAndRepeat, u32 block, u32 page, u32 polls, bool rowOnly);
    // Status wait over all enabled sockets: 0 ready (or the host lets the rest go on).
    u32 BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, u32 address, bool report);
    u32 ResetDie();
    u32 ResetDevice();
    void PageProgramGang(u8* data, u32 words);
    void PageProgramSet(u8* data[MAX_SOCKET_NUM], u32 words);
    // 0 programmed, 1 stop requested by the host, 2 address phase failed.
    u32 PageProgramDut(int entry, u32 block, u32* dieBlock, u32 page, u8* data, u32 words);

    // ---- Program ----
    // The passes of the three roads; 0, 1 (stopped by the host) or 6.
    u32 Program_Std(ImagePageInfo& info);
    u32 Program_SM(ImagePageInfo& info);
    // The five address cycles of a page operation on the page state machine, each word
    // one cycle for all sockets (socket index i's byte in bits 8i to 8i + 7).
    void GenerateDevAddr(u32 dieBlk[MAX_SOCKET_NUM], u32 page, u32 addr[5]);
    // The sockets that receive a page: 0xFF all, 0 none, else the active ones with data.
    u8 CheckDutlife(BadBlockMgr::DATA_MODE_E mode, const u8* data[MAX_SOCKET_NUM]);
    // Records which of the block's pages the image leaves erased; always 1.
    u32 CheckBlockFreePages(ImagePageInfo& info, u32 blk);
    // Ends the step with 553 when the page data put a bad-block mark into a good block.
    void CheckImageBadBlkmark(u32 numWords, u8* data[MAX_SOCKET_NUM], BadBlockMgr::DATA_MODE_E mode, u32 blk,
                              u32 page, u16* descriptor);
    // The highest block whose free pages were analysed, for the module's life.
    static u32 s_LastFreeCheckBlock;

    // ---- Verify ----
    // The end (exclusive) of the window's blocks a verify or streamed pass works on:
    // the scheme's read-back count bounds it when the host reads back (operation 13),
    // else its programmed count.
    u32 CompareWindowEnd(const ImagePageInfo& info);
    u32 Verify_Std(ImagePageInfo& info);
    u32 Verify_SM(ImagePageInfo& info);
    // 0 or 11: one shared buffer against every socket, or one buffer per socket.
    u32 PageVerifyGang(u32 blk, u32 page, u8* data, u32 numWords);
    u32 PageVerifySet(u32 blk, u32 page, u8* data[MAX_SOCKET_NUM], u32 numWords);
    // Applies the page, block and device bit-error allowances; the failing sockets.
    u16 ProcessVerifyBitFail(u32 blk, u32 page, u16 failMask, int* counts);
    // The read command of one page on every enabled socket, up to its first data word;
    // 0, or 1 when a ready wait failed and the host stopped the step. With
    // maskInterrupts nothing may come between the address cycles and the confirm.
    u32 PageReadCommand(u32 blk, u32* dieBlk, u32 page, bool maskInterrupts);

    // ---- Read ----
    // The bit of the socket whose data the host reads (its single-socket mode).
    u32 ReadSocketBit();
    // A block the read socket has none of reads back erased, with no device access.
    void ErasedReadBack(ImagePageInfo& info, u32 blk);

    // ---- The streaming road (program and verify from the host's stream) ----
    // 0, 1 (stopped by the host), 2 (a read's ready wait refused), 6 or 11.
    u32 PV_SB(ImagePageInfo& info, AlgorithmTypes::DEV_OP_E op);
    // Puts the stream at hi:lo (seeking only when it stands elsewhere) and starts the
    // fill accounting there; always 1.
    u32 SB_Seek(u32 op, u32 hi, u32 lo, int& filled, int& required, int& loaded, u32& bramAddr);
    // A one-page window over a page of 0xDE fill at the image offset of blk/page; 1.
    u32 CreatePseudoImagePageInfo(ImagePageInfo& win, int blk, int page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& win);

    // ---- Erase, blank check and the first program's bad-block writers ----
    u32 EraseFullDevice();
    u32 EraseUsingBBM();
    u32 BlankCheck_Std();
    // The blank check's probe, after the die switch: the sockets the scheme gives page 0
    // of blk to in the probe window stay in the run (switched tells whether others went
    // out); false skips blk there.
    bool SelectProbedSockets(ImagePageInfo& window, u32 blk, bool& switched);
    u32 BlankCheck_SM();
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();

    // ---- Identification and the bad-block mark scan ----
    bool IDCheckLoop(int count);
    // 0 done, 1 failed.
    u32 BadBlockMemUpdate(u8* map);
    u16 SpecialBBmarkCompare(u16* descriptor);
    void AddNewBadBlocksToTable(u8* map);
    bool IsBlockBad(int socket, u32 block);

    // The cycles and compares the primitives are written in.
    void ChipEnable(PIN_LEVEL_E level);
    void ChipEnablePulse();
    void CommandWrite(u8 command);
    // One address cycle with the same byte on every socket.
    void CommonAddressWrite(u8 address);
    // The address bytes of the engine's address style; column bytes first unless rowOnly.
    void AddressWrite(const u32 row[MAX_SOCKET_NUM], u32 column, bool rowOnly);
    u32 AddressCycles(bool rowOnly) const;
    void CompareValueSet(u16 value);
    void CompareMaskSet(u16 value);
    u16 CompareMaskGet();
    u16 GangRead();
    bool LargePage() const;
    // The scan's parts: 0 go on, 1 the scan fails.
    u32 DefaultMarkScan(u8* map, u32 markOffset, bool lowByteFirst, bool& readFailed);
    void TableStyleRead();
    void PageCheckStyleRead();
    // Page read of the table and page-check styles; 0 ok.
    u32 StylePageRead(u32 block, u32* dieBlock, u32 page, bool tableStyle);
    void Fill00MarkPages(u32 block, u32* dieBlock, u8 badSockets);
    // Power-down's part on the bus: reset, the re-scan and its comparison.
    void PowerDownDevices();
    // ---- Class-wide data ----
    // Set by Initialize when the streaming road cannot be used; never cleared.
    static bool bDisable_SB;
    // The special bad-block-mark descriptor of 16-bit small-page devices.
    static constexpr int kDefaultBBmarkCodes = 33;
    static u16 default_BBmark_16bitsmallpage[kDefaultBBmarkCodes];

    // For the simulated programmer and the tests only: the class-wide data as the
    // module load leaves it.
    static void ResetForTest();

    // ---- Members, in declared order ----
    // Every member starts at zero (the aligned buffer may hold an earlier object's
    // bytes); the constructors set what the parameter records and CtorInit give.
    BadBlockMgr* m_bb_mgr_p = nullptr;
    NANDHardwareAPI* m_pNandAPI = nullptr;
    u32 m_AleStyle = 0;
    u32 m_DevBlocks = 0;
    u32 m_AreaBlocks = 0;
    u32 m_BlkBadMax = 0;
    u64 m_DieAreaStart = 0;
    u64 m_DieDataStart = 0;
    u64 m_DevMaxDataSize = 0;
    u64 m_DieAreaEnd = 0;
    u64 m_DieDataEnd = 0;
    u64 m_BlockOffset = 0; // low word used
    u64 m_SBStreamPos = 0;
    NAND_OTP_Info* m_pOTPInfo = nullptr;
    u32 m_PagesPerBlock = 0;
    u32 m_MainWords = 0;  // bus words
    u32 m_SpareWords = 0; // bus words
    u32 m_PageWords = 0;
    u32 m_PageBytes = 0;
    u32 m_read_timeout = 0;
    u32 m_reset_timeout = 0;
    u32 m_WaitStates = 0;
    u32 m_ErrBitsPerPage = 0;
    u32 m_ErrBitsPerPageInUse = 0;
    u32 m_pdwErrorBitsAllowLeftInBlock[MAX_SOCKET_NUM]{};
    u32 m_ErrBitsPerChip = 0;
    int m_pErrorBitsAllowLeftPerChip[MAX_SOCKET_NUM]{};
    PIN_NAME_E m_pinCE = PIN_NAME_E(0);
    PIN_NAME_E m_pinWE = PIN_NAME_E(0);
    PIN_NAME_E m_pinRE = PIN_NAME_E(0);
    PIN_NAME_E m_pinALE = PIN_NAME_E(0);
    PIN_NAME_E m_pinCLE = PIN_NAME_E(0);
    PIN_NAME_E m_pinSE = PIN_NAME_E(0);
    const char* m_pBBMParamName = nullptr;
    u16 m_DefBBMarkCompMask = 0;
    u16 m_ReadyMask = 0;
    u8 m_DataWidth = 0;
    u32 m_BadBlkmarkOffset = 0;
    u16 m_BBMarkCompMask = 0;
    u8 m_VerifyStep = 0;
    bool m_bUse8BitBadBlockMarking = false;
    bool m_bPinsCapable = false;
    bool m_bCheckBBInDataFile = false;
    bool m_bInitialized = false;
    bool m_bVerifyAfterProg = false;
    bool m_bResetBeforeProg = false;
    bool m_bResetBeforeRead = false;
    bool m_bForceOTPBlankCheck = false;
    bool m_bSkipSeparateVerify = false;
    bool m_bReadRan = false;
    bool m_bProgramPassDone = false;
    u8* m_PrimaryBadBlockInfo_p = nullptr;
    u8* m_SecondaryBadBlockInfo_p = nullptr;
    BusAddr m_pDutReadBackReg[MAX_SOCKET_NUM]{}; // u16 registers 13-16
    int m_MarkBadResult = 0;
    u32* m_pMarkBadCounts = nullptr; // kernel heap, MAX_SOCKET_NUM entries
    u32** m_pMarkBadLists = nullptr; // kernel heap, MAX_SOCKET_NUM entries
    u8* m_pMarkData = nullptr;
    int m_MarkNumPages = 0;
    u8* m_pMarkBadMapCopy = nullptr; // kernel heap
    u32 m_DisabledDutMask = 0;
    NandDieInfo* m_pDieInfo = nullptr;
    u8 m_FirstStepFlags = 0;
    u32 m_BBMType = 0;
    bool m_bFill00InitialBB = false;
    u8* m_pPageFreeStatus = nullptr;
    u16* m_pBlockLastFreeSpaceBgnPage = nullptr;
    bool m_bSkipFreePages = false;
    bool m_bSkipLastFreeSpace = false;
    u32 m_uSdelayBusyPoll = 0;
    u32 m_BBMarkStyle = 0;
    u32 m_BBDetection = 0;
    u8* m_pPreProgFlags = nullptr;
    u32 m_PreProgFlagCount = 0; // entries of m_pPreProgFlags
    u8 m_ChipECCState = 0;
    bool m_bHardwareECC = false;
    bool m_bSafetyIDCheckOff = false;
    int m_NumExtraIDs = 0;
    u16 m_ExtraIDs[10]{};
    // The sockets the last die switch left out of the block: on another die, or no die
    // holds their block. Pages that switch sockets out come back to the rest of them.
    u32 m_BlockOutMask = 0;

    // ---- Initialisation: the operations that need the controller or the scheme ----
    // Sockets whose device is to run with its on-chip ECC on for a logical block: the
    // scheme's answer, all four when "Hardware ECC" is on.
    u8 QueryExpOnChipECCState(int blk);
    void SetChipECC(u8 state);
    // What the page state machine needs to know of this device.
    void InitAPIParams(NAND_API_PARMS* parms);
    // Device set-up of the controller: state-machine parameters when it has one, pins.
    void SetUpController();
    // The die table Initialize builds for a one-die device given none.
    NandDieInfo m_DefaultDieInfo{};

private:
    // Initialize's parts, in the order it runs them; false when the job was refused.
    void ReadMarkParameters();
    bool ReadCheckParameters();
    bool ReadVerifyParameters();
    bool ReadFreePageParameters();
    bool ReadDetectionParameter();
    bool SetUpDies();
    void DecideStreaming();
    void ReadExtraIDs();
    // A buffer of the host's memory; a refusal is reported under the line and message.
    void* HostAlloc(u32 bytes, u16 line, const char* msg);

    // The fields the pins record shares with the older record, then the rest of the
    // members every form sets the same way.
    template <class Record> void SetRecordFields(const Record& params);
    void SetDieValues(NAND_OTP_Info* otp, NandDieInfo* dies, u64 dieAreaStart, u64 dieDataStart,
                      u64 dieAreaEnd, u64 dieDataEnd, u64 devMaxDataSize, bool use8BitBBMarking);
    void SetPins(const StdNandParamsPins& params);
    void CtorInit();
    // The SE pin check of every form with pins; the line names the form.
    void CheckSEPin(u16 line);
    // The common body of the forms that name their pins; seLine is where the form
    // reports a wrong spare-enable pin.
    void InitWithPins(u32 algoType, const StdNandParamsPins& params, NAND_OTP_Info* otp, NandDieInfo* dies,
                      u64 dieAreaStart, u64 dieDataStart, u64 dieAreaEnd, u64 dieDataEnd, u64 devMaxDataSize,
                      bool use8BitBBMarking, u16 seLine);

    // The program step's helpers. The road of program and verify: every word through the
    // controller's registers, or the controller's page state machine.
    bool StandardRoad() const;
    // The program result the page state machine holds for the last page it started,
    // reported under the page about to be started; 0, or 6 when the host stops the step.
    u32 SMProgramResult(u32 blk, u32 page);
    // A per-socket page on the state-machine road, programmed word by word with its
    // status checked (and read back when the machine verifies what it programs); 0 or 6.
    u32 ProgramPageWordByWord(u32 blk, u32* dieBlk, u32 page, u8* data[MAX_SOCKET_NUM], u32 words,
                              bool readBack);
    u32 VerifyPageWordByWord(u32 blk, u32* dieBlk, u32 page, u8* data[MAX_SOCKET_NUM], u32 words);
    // The gang-port read each state-machine road starts with, its value dropped.
    void DiscardPortRead();
    // The verify allowances of one block: the page allowance in use and every
    // socket's block budget.
    void LoadBlockAllowances(u32 blk);
    // A compare result of the state machine judged against the bit-error allowances; 0 or 11.
    u32 JudgeSMCompare(u32 blk, u32 page, u16 result);
    // The streaming road's fill accounting, in bytes of the stream since the seek:
    // loaded into the block RAM, needed by the pages taken so far, the RAM address of
    // the current page, sectors this pass loaded, and the buffer of the next page.
    struct SBFill {
        int filled = 0;
        int required = 0;
        int loaded = 0;
        u32 bramAddr = 0;
        bool second = false;
    };
    struct SBPass {
        AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::PROGRAM;
        const char* name = "";
        u32 failCode = 6;
        bool firstPass = false;
    };
    // One more page needed: loads whole sectors until it is there.
    void SB_TopUp(SBFill& fill);
    // A block's pages are a whole number of sectors: at its end nothing is left over.
    void SB_CheckFill(const SBFill& fill);
    // The stream of a block's pages from firstPage on taken out of the RAM unused.
    void SB_DrainPages(ImagePageInfo& info, SBFill& fill, u32 firstPage);
    void SB_DrainBlock(ImagePageInfo& info, SBFill& fill);
    // A per-socket page asked again through the probe window; the probe's mode.
    BadBlockMgr::DATA_MODE_E SB_ProbePerSocketPage(u32 blk, u32 page);
    u32 SB_Judge(AlgorithmTypes::DEV_OP_E op, u32 failCode, u32 blk, u32 page, u16 result, bool last);
    // One block of the window from the stream; nextPage is the first page whose stream
    // it did not take (m_PagesPerBlock when it ran to the end).
    u32 SB_Block(ImagePageInfo& info, const SBPass& pass, SBFill& fill, u32 blk, u32* dieBlk, u32 eccWords,
                 u32& nextPage);
    // Polls the status under the compare already set up; true when every socket passed
    // (or no polls are allowed), else the last read's failing sockets in lastRead.
    bool ProgStatusPolled(u16& lastRead);
    bool FreePageSkipped(u32 blk, u32 page) const;
    // A page's words and data from the scheme, the sockets without data switched off
    // (switched); false when no socket takes the page.
    bool TakePageData(ImagePageInfo& info, u32 blk, u32 page, u32& words, BadBlockMgr::DATA_MODE_E& mode,
                      u8* data[MAX_SOCKET_NUM], bool& switched);
    // One page as both program roads prepare it: its words and data, the sockets without
    // data switched off (switched), the image's mark checked; false skips the page (left
    // erased by the image, or no socket takes it).
    bool PrepareProgramPage(ImagePageInfo& info, u32 blk, u32 page, u32& words,
                            BadBlockMgr::DATA_MODE_E& mode, u8* data[MAX_SOCKET_NUM], bool& switched);
    bool IsMarkPage(u32 blk, u32 page);
    // The OTP operations are one walk over the OTP entries; op picks the member.
    enum class OtpOp { Read, Program, Verify, BlankCheck };
    u32 OtpPass(OtpOp op, ImagePageInfo* info);
    // Start and size in bus words of a host sector, from the sector description the
    // engine was built with; false when the description does not reach the sector.
    bool SectorExtent(u32 sector, u64& start, u32& words);
};
