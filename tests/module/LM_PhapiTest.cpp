/*
 * Exercises the LM_Phapi layer against a mocked host, a simulated processor and a byte-array model
 * of the FPGA registers. Two fixtures carry the cases: the base one has no host, so reports come
 * back as debug console lines, and the derived one registers a host whose reports surface as
 * MockHostError. The layer's state is static and shared, so both ends of a case reset it. Host
 * cases follow one order: adjust the mock's defaults, call Register(), then drive the layer and
 * compare register contents, posted lines or the caught report. Report line numbers are part of
 * the expected values, since they tell which check refused.
 */
#include "LM_Phapi.h"

#include "platform/mmio.h"
#include "platform/ose.h"
#include "platform/simtime.h"
#include "sim/AddressMap.h"
#include "sim/Processor.h"
#include "support/MockFlashProgAPI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::NiceMock;
using ::testing::Return;

const char kFile[] = "..\\LM_Phapi";

// The FPGA's first page as plain big-endian registers, enough for the layer's bit helpers.
class FakeFpgaRegs : public platform::BusDevice {
public:
    // Every register address used through this device must fall below this size: m_mem.at() throws
    // for an offset at or past it instead of touching other memory.
    static constexpr std::uint32_t kSize = 0x200;
    // The device is on the bus from construction to destruction. For a fixture member the
    // destructor runs after TearDown has called UnmapAll, so UnmapDevice gets a device that is
    // already off the bus.
    FakeFpgaRegs() : m_mem(kSize, 0) { platform::MapDevice(sim::kFpgaBase, kSize, this); }
    ~FakeFpgaRegs() override { platform::UnmapDevice(this); }

    // Builds the value most significant byte first: bytes 0x12, 0x34 read with width 2 give
    // 0x1234. A 16-bit read at a 32-bit register's address therefore returns its upper half.
    std::uint32_t BusRead(platform::BusAddr addr, unsigned width) override {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v = (v << 8) | m_mem.at(addr - sim::kFpgaBase + i);
        return v;
    }
    // Stores the top byte at the lowest address, mirroring BusRead. For width 2 and value 0xBD55,
    // i = 0 shifts by 8 and stores 0xBD, then i = 1 stores 0x55; bits above the width are dropped.
    void BusWrite(platform::BusAddr addr, unsigned width, std::uint32_t value) override {
        for (unsigned i = 0; i < width; ++i)
            m_mem.at(addr - sim::kFpgaBase + i) = std::uint8_t(value >> (8 * (width - 1 - i)));
    }

    // These accessors take a register id, not an offset, and call the device directly rather than
    // going through the platform bus functions.
    u16 Reg16(unsigned id) { return u16(BusRead(sim::FpgaRegAddr(id), 2)); }
    void SetReg16(unsigned id, u16 v) { BusWrite(sim::FpgaRegAddr(id), 2, v); }
    u32 Reg32(unsigned id) { return BusRead(sim::FpgaRegAddr(id), 4); }
    void SetReg32(unsigned id, u32 v) { BusWrite(sim::FpgaRegAddr(id), 4, v); }

private:
    // Starts as zeros, so a register that no case has preset reads as 0 during initialisation.
    std::vector<std::uint8_t> m_mem;
};

std::vector<std::string> DebugLines() {
    return ose::debug_lines();
}

// Matches a whole line exactly; a line that merely contains the text does not count.
bool HasDebugLine(const std::string &line) {
    auto lines = DebugLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every case starts from the layer as the module load leaves it, and leaves it so.
class LM_PhapiTest : public ::testing::Test {
protected:
    // The log is cleared last, so lines printed during the reset cannot reach the exact
    // ElementsAre comparisons.
    void SetUp() override {
        LM_Phapi::ResetForTest();
        ose::debug_clear();
    }
    void TearDown() override {
        LM_Phapi::ResetForTest();
        platform::UnmapAll();
    }
};

// A registered host on a programmer with a processor and the FPGA's registers.
class LM_PhapiHostTest : public LM_PhapiTest {
protected:
    // These defaults must exist before Register(), because the first registration already asks for
    // the addresses. A case can override one with a later ON_CALL, since gmock prefers the newest
    // matching one.
    void SetUp() override {
        LM_PhapiTest::SetUp();
        ON_CALL(host, HWRegisterAddrGet(_)).WillByDefault([](u32 id) { return sim::FpgaRegAddr(id); });
        ON_CALL(host, SingleSktBaseAddrGet()).WillByDefault(Return(sim::kSingleSktPort));
        ON_CALL(host, GangSktBaseAddrGet()).WillByDefault(Return(sim::kGangPort));
        ON_CALL(host, CompareValuePortGet()).WillByDefault(Return(sim::kCompareValuePort));
        ON_CALL(host, CompareMaskPortGet()).WillByDefault(Return(sim::kCompareMaskPort));
        ON_CALL(host, EventLogPost(_)).WillByDefault([this](const char *line) { posted.push_back(line); });
    }

    // The processor has to be configured and installed before the host is registered: the first
    // registration works out the board type and the default wait states from it.
    void Register(const sim::Processor::Config &board = {}) {
        cpu.Configure(board);
        cpu.Install();
        LM_Phapi::LMRegisterAPI(&host);
    }

    NiceMock<MockFlashProgAPI> host;
    sim::Processor cpu;
    FakeFpgaRegs regs;
    std::vector<std::string> posted;
};

// --- Aligned buffers ---

TEST_F(LM_PhapiTest, FourteenthBufferIsRefusedAndTheTableKept) {
    // Thirteen buffers may be live at once. The first starts at PsHeapBuff and each further one 8
    // bytes on, so no header or padding lies between them.
    u8 *first = static_cast<u8 *>(LM_Phapi::AlignedBufGet(8));
    ASSERT_EQ(first, LM_Phapi::PsHeapBuff);
    u8 *last = first;
    for (int i = 1; i < 13; ++i) {
        u8 *p = static_cast<u8 *>(LM_Phapi::AlignedBufGet(8));
        ASSERT_EQ(p, last + 8);
        last = p;
    }
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 13u);
    // Fourteen entries: the starts of the 13 buffers plus the next free address. Comparing the
    // copy after the refusal shows that neither the buffers nor the free position moved.
    std::vector<u8 *> table(LM_Phapi::pPsElements, LM_Phapi::pPsElements + 14);

    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), nullptr);
    EXPECT_THAT(DebugLines(), ElementsAre("Error at ..\\LM_Phapi line 136: too many elements allocated"));
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 13u);
    EXPECT_THAT(std::vector<u8 *>(LM_Phapi::pPsElements, LM_Phapi::pPsElements + 14),
                ElementsAreArray(table));

    // The 13th buffer can be given back and taken again at the same place.
    LM_Phapi::AlignedBufFree(last);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), last);
}

// With a host the report leaves AlignedBufGet as a C++ exception, so the buffer count must be
// right at the moment of the report; nothing after it in that call runs.
TEST_F(LM_PhapiHostTest, FourteenthBufferIsReportedToTheHost) {
    Register();
    for (int i = 0; i < 13; ++i)
        ASSERT_NE(LM_Phapi::AlignedBufGet(16), nullptr);
    // FAIL() is reached only if the call returns normally, which makes a missing report a failure
    // rather than a silent pass.
    try {
        LM_Phapi::AlignedBufGet(16);
        FAIL() << "no report";
    } catch (const MockHostError &e) {
        EXPECT_EQ(e.code, 31u);
        EXPECT_EQ(e.line, 136);
        EXPECT_EQ(e.file, kFile);
        EXPECT_EQ(e.msg, "too many elements allocated");
    }
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 13u);
}

struct AreaCase {
    std::vector<u32> before; // granted first
    u32 size;
    const char *refusal; // null when the request fits
};

// gtest picks this up to print the parameter, for example "after_4_get_14333" instead of a dump of
// raw bytes.
void PrintTo(const AreaCase &c, std::ostream *os) {
    *os << "after";
    for (u32 s : c.before)
        *os << "_" << s;
    *os << "_get_" << c.size;
}

class AlignedBufAreaTest : public LM_PhapiTest, public ::testing::WithParamInterface<AreaCase> {};

// Grants the earlier buffers, then makes one request that either ends exactly at the end of the
// area or does not fit. Each accepted case fills the area completely, which is why the next free
// address is compared with the area's end.
TEST_P(AlignedBufAreaTest, RequestsUpToTheAreaEnd) {
    const AreaCase &c = GetParam();
    for (u32 s : c.before)
        ASSERT_NE(LM_Phapi::AlignedBufGet(s), nullptr);
    // With nothing granted the start is taken from PsHeapBuff itself, so the case does not depend
    // on the table's first entry being filled in before the first request.
    u8 *expectedStart =
        c.before.empty() ? LM_Phapi::PsHeapBuff : LM_Phapi::pPsElements[LM_Phapi::pPSCurPtrNum];
    void *p = LM_Phapi::AlignedBufGet(c.size);
    if (!c.refusal) {
        EXPECT_EQ(p, expectedStart);
        EXPECT_EQ(LM_Phapi::pPsElements[LM_Phapi::pPSCurPtrNum],
                  LM_Phapi::PsHeapBuff + LM_Phapi::kAlignedBufAreaSize);
        EXPECT_THAT(DebugLines(), ElementsAre());
    } else {
        EXPECT_EQ(p, nullptr);
        // A refused request must not take a table slot.
        EXPECT_EQ(LM_Phapi::pPSCurPtrNum, c.before.size());
        EXPECT_THAT(DebugLines(), ElementsAre(std::string("Error at ..\\LM_Phapi line 153: ") + c.refusal));
    }
}

// Sizes count after rounding: 1, 2 and 3 bytes take 4 each, leaving 14336 - 12 = 14324. A request
// for 0 counts as 1 byte, so it is refused when the area is full and reported as 1. The message
// shows the size before rounding, as a signed number, so 0xFFFFFFFF appears as -1. Rounding that
// size up to a multiple of four in 32 bits would give 0 and seem to fit.
INSTANTIATE_TEST_SUITE_P(
    Limits, AlignedBufAreaTest,
    ::testing::Values(AreaCase{{}, 14336, nullptr}, AreaCase{{}, 14337, "unable to alloc 14337 bytes"},
                      AreaCase{{4}, 14332, nullptr}, AreaCase{{4}, 14333, "unable to alloc 14333 bytes"},
                      AreaCase{{1, 2, 3}, 14324, nullptr}, AreaCase{{14336}, 0, "unable to alloc 1 bytes"},
                      // Sizes near 4 GiB must not wrap around the area's end.
                      AreaCase{{4}, 0xFFFFFFFFu, "unable to alloc -1 bytes"},
                      AreaCase{{8}, 0xFFFFFFF8u, "unable to alloc -8 bytes"}));

// A request for 0 still takes 4 bytes, so two buffers never share an address. A request for 5
// takes 8. Entry 4 of the table is the free position behind the fourth buffer.
TEST_F(LM_PhapiTest, BufferSizesRoundUpToFourBytes) {
    u8 *a = static_cast<u8 *>(LM_Phapi::AlignedBufGet(0));
    u8 *b = static_cast<u8 *>(LM_Phapi::AlignedBufGet(1));
    u8 *c = static_cast<u8 *>(LM_Phapi::AlignedBufGet(5));
    u8 *d = static_cast<u8 *>(LM_Phapi::AlignedBufGet(4));
    EXPECT_EQ(b - a, 4);
    EXPECT_EQ(c - b, 4);
    EXPECT_EQ(d - c, 8);
    EXPECT_EQ(LM_Phapi::pPsElements[4] - d, 4);
}

// Buffers behave as a stack: freeing the newest moves the free position back to its start, and the
// next request gets that address even when it is larger, here 300 bytes after 200.
TEST_F(LM_PhapiTest, BuffersComeBackLastInFirstOut) {
    void *a = LM_Phapi::AlignedBufGet(100);
    void *b = LM_Phapi::AlignedBufGet(200);
    LM_Phapi::AlignedBufFree(b);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(300), b);
    LM_Phapi::AlignedBufFree(b);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    // A free with nothing live forgets nothing that is not there.
    LM_Phapi::AlignedBufFree(a);
    // The count is unsigned, so a decrement at zero would wrap to a huge value; the two requests
    // that follow show the table still starts at the first buffer.
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), a);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), static_cast<u8 *>(a) + 8);
}

// --- Error reports ---

TEST_F(LM_PhapiTest, ReportsBeforeRegistrationGoToTheDebugConsole) {
    // Both entry points print the same form. The error code is not part of the text, and a null
    // message drops the colon as well as the message.
    LM_Phapi::ExceptionThrow(31, 136, kFile, "too many elements allocated");
    LM_Phapi::ExceptionThrow(39, 298, kFile, nullptr);
    ExcErrorMsg(32, 880, kFile, "assert failed: nDUT>=0");
    ExcErrorMsg(553, 7, "..\\NANDAPI", nullptr);
    EXPECT_THAT(DebugLines(), ElementsAre("Error at ..\\LM_Phapi line 136: too many elements allocated",
                                          "Error at ..\\LM_Phapi line 298",
                                          "Error at ..\\LM_Phapi line 880: assert failed: nDUT>=0",
                                          "Error at ..\\NANDAPI line 7"));
}

TEST_F(LM_PhapiHostTest, ReportsGoToTheHostWithTheSameArguments) {
    Register();
    const char *file = "..\\BadBlockMgr";
    const char *msg = "assert failed: endPart<m_dev_blocks";
    // The string arguments are matched as pointers, not by their text, so the layer has to hand
    // the caller's own pointers on. WillOnce(Return()) lets these reports return instead of
    // throwing, so both can be made in one case.
    EXPECT_CALL(host, ExceptionThrow(32u, u16(627), file, msg)).WillOnce(Return());
    EXPECT_CALL(host, ExceptionThrow(39u, u16(402), kFile, nullptr)).WillOnce(Return());
    ExcErrorMsg(32, 627, file, msg);
    LM_Phapi::ExceptionThrow(39, 402, kFile, nullptr);
    EXPECT_THAT(DebugLines(), ElementsAre());
}

// --- Registration and initialisation ---

TEST_F(LM_PhapiHostTest, NullRegistrationIsIgnored) {
    // A null host must not trigger initialisation either, as that needs a host to ask for
    // addresses.
    LM_Phapi::LMRegisterAPI(nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_FALSE(LM_Phapi::m_initialized);
}

// Pins the exact sequence of host queries at the first registration, then checks that the answers
// were stored and that a second host does not cause them to be asked again.
TEST_F(LM_PhapiHostTest, FirstRegistrationInitialisesOnceAndCachesAddresses) {
    {
        // Registers 6, 5, 26 and 12, the four ports, then registers 8 and 21.
        ::testing::InSequence order;
        // Once a method has expectations, gmock fails a call that matches none of them, so this
        // also shows that no other register id is requested.
        for (u32 id : {6u, 5u, 26u, 12u})
            EXPECT_CALL(host, HWRegisterAddrGet(id)).Times(1);
        EXPECT_CALL(host, SingleSktBaseAddrGet()).Times(1);
        EXPECT_CALL(host, GangSktBaseAddrGet()).Times(1);
        EXPECT_CALL(host, CompareValuePortGet()).Times(1);
        EXPECT_CALL(host, CompareMaskPortGet()).Times(1);
        for (u32 id : {8u, 21u})
            EXPECT_CALL(host, HWRegisterAddrGet(id)).Times(1);
    }
    Register();
    ASSERT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_pDutReg, sim::FpgaRegAddr(6));
    EXPECT_EQ(theLM_Phapi.m_pModeReg, sim::FpgaRegAddr(5));
    EXPECT_EQ(theLM_Phapi.m_pOscCtrlReg, sim::FpgaRegAddr(8));
    EXPECT_EQ(theLM_Phapi.m_pOscFreqReg, sim::FpgaRegAddr(21));
    EXPECT_EQ(theLM_Phapi.m_pNandModeReg, sim::FpgaRegAddr(26));
    EXPECT_EQ(theLM_Phapi.m_pFPGAVerReg, sim::FpgaRegAddr(12));
    // No host call supplies this address; it is derived from the DUT register's address.
    EXPECT_EQ(theLM_Phapi.m_pScopeReg, sim::kScopeReg);
    EXPECT_EQ(theLM_Phapi.m_CompareValueAddr, sim::kCompareValuePort);
    EXPECT_EQ(theLM_Phapi.m_CompareMaskAddr, sim::kCompareMaskPort);
    // The single expected host call for each port has been used up by registration, so these must
    // answer from the stored values; asking the host again would exceed Times(1).
    EXPECT_EQ(SingleSktBaseAddrGet(), sim::kSingleSktPort);
    EXPECT_EQ(GangSktBaseAddrGet(), sim::kGangPort);

    // A later registration only replaces the host.
    NiceMock<MockFlashProgAPI> other;
    EXPECT_CALL(other, HWRegisterAddrGet(_)).Times(0);
    LM_Phapi::LMRegisterAPI(&other);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &other);
    // The free function has to reach the new host, which shows that the pointer was replaced
    // although initialisation was skipped.
    EXPECT_CALL(other, SysEvtChk()).WillOnce(Return(1));
    EXPECT_EQ(SysEvtChk(), 1);
}

// The page is 64 KiB: the low 16 bits of the DUT register's address are dropped and offset 0x000C
// is put in their place, so 0xFA41ABCE gives 0xFA41000C.
TEST_F(LM_PhapiHostTest, ScopeRegisterLiesInTheDutRegistersPage) {
    ON_CALL(host, HWRegisterAddrGet(6u)).WillByDefault(Return(0xFA41ABCEu));
    Register();
    EXPECT_EQ(theLM_Phapi.m_pScopeReg, 0xFA41000Cu);
}

struct EvtLogFlagCase {
    bool present;
    u32 value;
    bool expected;
};

void PrintTo(const EvtLogFlagCase &c, std::ostream *os) {
    if (c.present)
        *os << "value_" << c.value;
    else
        *os << "absent";
}

class DebugMsgInEvtLogTest : public LM_PhapiHostTest, public ::testing::WithParamInterface<EvtLogFlagCase> {};

// The setting is read during registration and kept, so the mock's answer has to be in place before
// Register().
TEST_P(DebugMsgInEvtLogTest, FlagRoutesFcPrintf) {
    const EvtLogFlagCase &c = GetParam();
    ON_CALL(host, SFValueGet(::testing::StrEq("Debug Messages in Eventlog"), _))
        .WillByDefault([c](const char *, u32 *v) {
            // When the setting is absent the output is left unwritten and false is returned, so
            // the result must not depend on a value the host never supplied.
            if (c.present)
                *v = c.value;
            return c.present;
        });
    Register();
    EXPECT_EQ(theLM_Phapi.m_bDebugMsgInEvtLog, c.expected);
    // The trailing line feed must not reach the event log: the posted text is expected without it.
    // Each message goes to one destination, never to both.
    fc_printf("socket %d: %s\n", 2, "ok");
    if (c.expected) {
        EXPECT_THAT(posted, ElementsAre("socket 2: ok"));
        EXPECT_FALSE(HasDebugLine("socket 2: ok"));
    } else {
        EXPECT_THAT(posted, ElementsAre());
        EXPECT_TRUE(HasDebugLine("socket 2: ok"));
    }
}

// Any nonzero value switches the flag on. 0x100 catches a test of the low byte or of bit 0 alone,
// either of which would read it as off.
INSTANTIATE_TEST_SUITE_P(Values, DebugMsgInEvtLogTest,
                         ::testing::Values(EvtLogFlagCase{false, 0, false}, EvtLogFlagCase{true, 0, false},
                                           EvtLogFlagCase{true, 1, true}, EvtLogFlagCase{true, 0x100, true}));

// A text of 1500 characters is cut to 999 instead of running past the buffer. The whole console
// text is compared, so an added line feed would show too.
TEST_F(LM_PhapiTest, FcPrintfIsBoundedAndUsesTheConsoleBeforeRegistration) {
    std::string longText(1500, 'x');
    fc_printf("%s", longText.c_str());
    // 999 characters and the terminator fit the buffer.
    EXPECT_EQ(ose::debug_text(), std::string(999, 'x'));
}

// Init callbacks are plain functions without an argument, so they can only record their order in
// globals. The array has three places, so a case that runs them must zero the count first and
// cause at most three calls.
int g_callbackOrder[3];
int g_callbackCount;
void CallbackA() {
    g_callbackOrder[g_callbackCount++] = 1;
}
void CallbackB() {
    g_callbackOrder[g_callbackCount++] = 2;
}

// Setting a callback only stores it; the calls come at registration, in the order set. A null
// entry still takes a slot: index 1 is logged but nothing is called for it, hence three lines and
// two calls.
TEST_F(LM_PhapiHostTest, InitCallbacksRunAtInitialisation) {
    g_callbackCount = 0;
    LM_Phapi::InitCallbackSet(CallbackA);
    LM_Phapi::InitCallbackSet(nullptr);
    LM_Phapi::InitCallbackSet(CallbackB);
    EXPECT_EQ(g_callbackCount, 0);
    Register();
    ASSERT_EQ(g_callbackCount, 2);
    EXPECT_EQ(g_callbackOrder[0], 1);
    EXPECT_EQ(g_callbackOrder[1], 2);
    EXPECT_THAT(DebugLines(), ElementsAre("LM_Phapi: InitializeCallBack_0", "LM_Phapi: InitializeCallBack_1",
                                          "LM_Phapi: InitializeCallBack_2"));
}

// Ten slots exist. The refusal is a plain console line, not an error report, and leaves the count
// at 10. No host is registered here, so the callbacks never run.
TEST_F(LM_PhapiTest, EleventhInitCallbackIsRefused) {
    for (int i = 0; i < 10; ++i)
        LM_Phapi::InitCallbackSet(CallbackA);
    EXPECT_THAT(DebugLines(), ElementsAre());
    LM_Phapi::InitCallbackSet(CallbackB);
    EXPECT_THAT(DebugLines(), ElementsAre("LM_Phapi::InitCallbackSet: Max exceeded"));
    EXPECT_EQ(LM_Phapi::m_nInitCallbacks, 10);
}

// --- Board type and wait states ---

struct BoardCase {
    int boardType;
    unsigned waitStates;
    u32 optionOffset; // the FPGA's option register
    u32 otherOffset;  // the other chip select's, never touched
};

void PrintTo(const BoardCase &c, std::ostream *os) {
    *os << "type" << c.boardType << "_ws" << c.waitStates;
}

class BoardTypeTest : public LM_PhapiHostTest, public ::testing::WithParamInterface<BoardCase> {};

// The wait states sit in bits 4 to 7 of the option register. Setting 6 must give the old value
// with 0xF0 cleared and 0x60 added, all other bits unchanged.
TEST_P(BoardTypeTest, BoardAndWaitStatesFromTheMemoryController) {
    const BoardCase &c = GetParam();
    // The IMMR's lower half (part number) is not part of the base.
    Register({.boardType = c.boardType, .fpgaWaitStates = c.waitStates, .immrLowBits = 0x0021});
    EXPECT_EQ(theLM_Phapi.m_nBoardType, c.boardType);
    EXPECT_EQ(theLM_Phapi.m_nDefaultWS, int(c.waitStates));

    const u32 other = cpu.Register32(c.otherOffset);
    const u32 fpgaOr = cpu.Register32(c.optionOffset);
    for (int n : {0, 15, 6}) {
        theLM_Phapi.SetFPGAAccessWS(n);
        EXPECT_EQ(cpu.Register32(c.optionOffset), (fpgaOr & ~0xF0u) | u32(n) << 4) << n;
    }
    // -1 brings back the wait states found at registration. The loop above ends on 6, a value none
    // of the boards has as its default, so a call that did nothing would be noticed.
    theLM_Phapi.SetFPGAAccessWS(-1);
    EXPECT_EQ(cpu.Register32(c.optionOffset), fpgaOr);
    EXPECT_EQ(cpu.Register32(c.otherOffset), other);
    EXPECT_FALSE(HasDebugLine("LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
}

// Type 1 boards have the FPGA on OR3 and type 2 boards on OR0. The wait states include 0 and 15,
// the two ends of the four-bit field.
INSTANTIATE_TEST_SUITE_P(Boards, BoardTypeTest,
                         ::testing::Values(BoardCase{1, 5, sim::kOr3Offset, sim::kOr0Offset},
                                           BoardCase{1, 0, sim::kOr3Offset, sim::kOr0Offset},
                                           BoardCase{2, 11, sim::kOr0Offset, sim::kOr3Offset},
                                           BoardCase{2, 15, sim::kOr0Offset, sim::kOr3Offset}));

// The report reaches the host, so the host pointer is set before the board is examined. The
// exception cuts initialisation short, and m_initialized must still be false.
TEST_F(LM_PhapiHostTest, UnknownBoardIsReportedAtRegistration) {
    try {
        Register({.boardType = 0});
        FAIL() << "no report";
    } catch (const MockHostError &e) {
        EXPECT_EQ(e.code, 37u);
        EXPECT_EQ(e.line, 240);
        EXPECT_EQ(e.file, kFile);
        EXPECT_EQ(e.msg, "unable to determine Controller Board type");
    }
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_nBoardType, 0);
}

TEST_F(LM_PhapiTest, WaitStatesWithoutABoardAreReportedToTheConsole) {
    // No processor on the bus: the report must come before any memory-controller access.
    theLM_Phapi.SetFPGAAccessWS(3);
    // On the console a report returns to its caller, so SetFPGAAccessWS has to stop by itself
    // afterwards; exactly one line shows that no later check was reached.
    EXPECT_THAT(DebugLines(), ElementsAre("Error at ..\\LM_Phapi line 291: unknown Controller Board type"));
}

// The expected line tells the two checks apart: 298 refuses the argument, 320 refuses a stored
// default that -1 would bring back.
struct WsRangeCase {
    int n;
    int defaultWS;
    u16 line;
};

void PrintTo(const WsRangeCase &c, std::ostream *os) {
    *os << "n" << c.n << "_default" << c.defaultWS;
}

class WaitStateRangeTest : public LM_PhapiHostTest, public ::testing::WithParamInterface<WsRangeCase> {};

TEST_P(WaitStateRangeTest, OutOfRangeIsRefusedAndLeavesTheRegister) {
    const WsRangeCase &c = GetParam();
    Register({.boardType = 1, .fpgaWaitStates = 9});
    // Overwritten after registration because the value read from the four-bit field can never be
    // out of range by itself.
    theLM_Phapi.m_nDefaultWS = c.defaultWS;
    const u32 or3 = cpu.Register32(sim::kOr3Offset);
    try {
        theLM_Phapi.SetFPGAAccessWS(c.n);
        FAIL() << "no report";
    } catch (const MockHostError &e) {
        EXPECT_EQ(e.code, 39u);
        EXPECT_EQ(e.line, c.line);
        EXPECT_FALSE(e.hasMsg);
    }
    EXPECT_EQ(cpu.Register32(sim::kOr3Offset), or3);
}

// -1 is the one negative argument with a meaning, so -2 is refused as an argument, while -1 passes
// that check and fails on a default of 16 or -3.
INSTANTIATE_TEST_SUITE_P(Ranges, WaitStateRangeTest,
                         ::testing::Values(WsRangeCase{16, 9, 298}, WsRangeCase{-2, 9, 298},
                                           WsRangeCase{1000, 9, 298}, WsRangeCase{-1, 16, 320},
                                           WsRangeCase{-1, -3, 320}));

// Bit 15 of OR3 is cleared and the wait states are set in the same call. The second call finds the
// bit already clear and must print nothing.
TEST_F(LM_PhapiHostTest, Or3Bit15IsPatchedOnChipSelect3Boards) {
    Register({.boardType = 1, .fpgaWaitStates = 2, .or3Bit15 = true});
    theLM_Phapi.SetFPGAAccessWS(7);
    EXPECT_TRUE(HasDebugLine("LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
    EXPECT_EQ(cpu.Register32(sim::kOr3Offset) & 0x8000u, 0u);
    EXPECT_EQ((cpu.Register32(sim::kOr3Offset) >> 4) & 0xFu, 7u);
    ose::debug_clear();
    theLM_Phapi.SetFPGAAccessWS(7);
    EXPECT_THAT(DebugLines(), ElementsAre());
}

// On type 2 boards the FPGA does not use OR3, so its bit 15 stays set and no patching is logged.
TEST_F(LM_PhapiHostTest, Or3Bit15IsLeftAloneOnChipSelect0Boards) {
    Register({.boardType = 2, .fpgaWaitStates = 2, .or3Bit15 = true});
    theLM_Phapi.SetFPGAAccessWS(7);
    EXPECT_EQ(cpu.Register32(sim::kOr3Offset) & 0x8000u, 0x8000u);
    EXPECT_FALSE(HasDebugLine("LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
}

// --- Socket fail records ---

TEST_F(LM_PhapiHostTest, SocketFailRecordsPerDut) {
    Register();
    for (const SocketFailRecord &r : theLM_Phapi.m_SocketFailStatus) {
        EXPECT_EQ(r.op, AlgorithmTypes::NONE);
        EXPECT_EQ(r.address, 0u);
    }
    // The second argument is a mask of DUTs: 0x5 records the failure for DUTs 0 and 2, then 0x4
    // replaces the record of DUT 2 only. The first address needs more than 32 bits, so a narrowed
    // copy would be noticed.
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0x5, 0x123456789ull);
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::VERIFY, 0x4, 0x2001);
    AlgorithmTypes::DEV_OP_E op;
    u64 address;
    const AlgorithmTypes::DEV_OP_E ops[] = {AlgorithmTypes::PROGRAM, AlgorithmTypes::NONE,
                                            AlgorithmTypes::VERIFY, AlgorithmTypes::NONE};
    const u64 addresses[] = {0x123456789ull, 0, 0x2001, 0};
    for (int dut = 0; dut < 4; ++dut) {
        theLM_Phapi.SocketFailStatusGet(dut, op, address);
        EXPECT_EQ(op, ops[dut]) << dut;
        EXPECT_EQ(address, addresses[dut]) << dut;
    }
    theLM_Phapi.SocketFailStatusClear();
    theLM_Phapi.SocketFailStatusGet(0, op, address);
    EXPECT_EQ(op, AlgorithmTypes::NONE);
    EXPECT_EQ(address, 0u);
}

TEST_F(LM_PhapiHostTest, SocketFailRecordOutsideTheDutsIsAnAssertion) {
    Register();
    AlgorithmTypes::DEV_OP_E op;
    u64 address;
    struct {
        int dut;
        u16 line;
        const char *msg;
    } cases[] = {{-1, 880, "assert failed: nDUT>=0"}, {4, 881, "assert failed: nDUT<MAX_SOCKET_NUM"}};
    // ADD_FAILURE lets the loop go on, where FAIL would leave the test before the other bound is
    // tried.
    for (const auto &c : cases) {
        try {
            theLM_Phapi.SocketFailStatusGet(c.dut, op, address);
            ADD_FAILURE() << "no report for " << c.dut;
        } catch (const MockHostError &e) {
            EXPECT_EQ(e.code, 32u);
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.file, kFile);
            EXPECT_EQ(e.msg, c.msg);
        }
    }
}

// Without a host the failed assertion returns, so the function must leave before indexing the
// records. ERASE and 77 are marker values that show both outputs stay untouched.
TEST_F(LM_PhapiTest, SocketFailRecordOutsideTheDutsWithoutHostReadsNothing) {
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::ERASE;
    u64 address = 77;
    theLM_Phapi.SocketFailStatusGet(4, op, address);
    theLM_Phapi.SocketFailStatusGet(-1, op, address);
    EXPECT_EQ(op, AlgorithmTypes::ERASE);
    EXPECT_EQ(address, 77u);
    EXPECT_THAT(DebugLines(),
                ElementsAre("Error at ..\\LM_Phapi line 881: assert failed: nDUT<MAX_SOCKET_NUM",
                            "Error at ..\\LM_Phapi line 880: assert failed: nDUT>=0"));
}

// --- Register bits ---

TEST_F(LM_PhapiHostTest, ActiveMasksFromTheDutRegister) {
    Register();
    // The DUT mask is the top four bits of the register, and the socket mask is the same four bits
    // in reverse order: 0xA000 gives 1010 for the DUTs and 0101, or 0x5, for the sockets. 0x0FFF
    // shows the lower bits are ignored.
    struct {
        u16 reg;
        u16 dut;
        u16 socket;
    } cases[] = {
        {0x1000, 0x1, 0x8}, {0x3000, 0x3, 0xC}, {0xA000, 0xA, 0x5}, {0x0FFF, 0x0, 0x0}, {0xFB00, 0xF, 0xF}};
    for (const auto &c : cases) {
        regs.SetReg16(6, c.reg);
        EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), c.dut) << std::hex << c.reg;
        EXPECT_EQ(ActiveDUTMaskGet(), c.dut) << std::hex << c.reg;
        EXPECT_EQ(ActiveSocketMaskGet(), c.socket) << std::hex << c.reg;
    }
}

TEST_F(LM_PhapiTest, WrappersBeforeRegistrationAnswerZeroWithoutBusAccess) {
    // Nothing is mapped on the bus: any register access would fault.
    platform::ResetAccesses();
    // The free functions have to check for a host before they use an address, because no register
    // address has been obtained yet.
    EXPECT_EQ(ActiveDUTMaskGet(), 0);
    EXPECT_EQ(ActiveSocketMaskGet(), 0);
    EXPECT_EQ(SysEvtChk(), 0);
    EXPECT_EQ(SingleSktBaseAddrGet(), 0u);
    EXPECT_EQ(GangSktBaseAddrGet(), 0u);
    ScopePinSet(true);
    EXPECT_EQ(platform::Accesses().Total(), 0u);
    EXPECT_FALSE(LM_Phapi::m_initialized);
}

TEST_F(LM_PhapiHostTest, GangAndSingleSocketModes) {
    Register();
    // Gang mode clears bit 0x0200 of the mode register and puts the DUT mask in bits 12 to 15 of
    // the DUT register, so 0x0D55 becomes 0xBD55.
    regs.SetReg16(5, 0x0200 | 0x0081);
    regs.SetReg16(6, 0x0D55);
    theLM_Phapi.SetGangSktMode(0xB);
    EXPECT_EQ(regs.Reg16(5), 0x0081);
    EXPECT_EQ(regs.Reg16(6), 0xBD55);

    // DUTs are numbered from 1 here. DUT 3 has index 2, which goes into bits 8-9, and active bit
    // 0x4 in the top four bits; bits 10 and 11 are kept, so 0xBD55 becomes 0x4E55. The socket
    // order is reversed, so DUT 3 is socket 2.
    theLM_Phapi.SetSingleSktMode(3);
    EXPECT_EQ(regs.Reg16(5), 0x0281);
    EXPECT_EQ(regs.Reg16(6), 0x4E55); // read DUT 2 in bits 8-9, only its active bit
    u16 dut = 0;
    EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
    EXPECT_EQ(dut, 3);
    EXPECT_EQ(theLM_Phapi.ActiveReadSocketGet(), 2);

    // 0 selects no DUT: the active bits and the read index are both cleared, turning 0x4E55 into
    // 0x0C55.
    theLM_Phapi.SetSingleSktMode(0);
    EXPECT_EQ(regs.Reg16(6), 0x0C55);
    theLM_Phapi.SetGangSktMode(0);
    EXPECT_FALSE(theLM_Phapi.ActiveReadDUTGet(&dut));
    // The number is written even when the call returns false; read index 0 comes back as DUT 1, so
    // callers have to look at the return value.
    EXPECT_EQ(dut, 1);
}

// The argument has to be checked before the first register write: after each refusal both
// registers must still hold their preset values. The gang argument is a four-bit mask, and the
// single-socket argument a DUT number, where 5 is already too large.
TEST_F(LM_PhapiHostTest, SocketModeArgumentsOutOfRange) {
    Register();
    regs.SetReg16(5, 0x1234);
    regs.SetReg16(6, 0x5678);
    struct {
        bool gang;
        u16 arg;
        u16 line;
    } cases[] = {{true, 16, 438}, {true, 0xFFFF, 438}, {false, 5, 402}, {false, 0x8000, 402}};
    for (const auto &c : cases) {
        try {
            if (c.gang)
                theLM_Phapi.SetGangSktMode(c.arg);
            else
                theLM_Phapi.SetSingleSktMode(c.arg);
            ADD_FAILURE() << "no report for " << c.arg;
        } catch (const MockHostError &e) {
            EXPECT_EQ(e.code, 39u);
            EXPECT_EQ(e.line, c.line);
            EXPECT_FALSE(e.hasMsg);
        }
    }
    EXPECT_EQ(regs.Reg16(5), 0x1234);
    EXPECT_EQ(regs.Reg16(6), 0x5678);
}

TEST_F(LM_PhapiHostTest, SingleBitHelpersKeepTheOtherBits) {
    Register();
    // Plain function pointers suffice: the lambdas capture nothing, since theLM_Phapi is a global.
    struct {
        void (*set)(bool);
        unsigned reg;
        u16 bit;
        bool scope;
    } cases[] = {
        {[](bool on) { theLM_Phapi.SetNandLegacyMode(on); }, 26, 0x0010, false},
        {[](bool on) { theLM_Phapi.SetGNGWSBit(on); }, 5, 0x0080, false},
        {[](bool on) { theLM_Phapi.EnableHWByteSwap(on); }, 6, 0x0800, false},
        {[](bool on) { theLM_Phapi.ScopePinSet(on); }, 0, 0x0080, true},
        {[](bool on) { ScopePinSet(on); }, 0, 0x0080, true},
    };
    // 0xA5A5 and 0x5A5A are complements, so across the two steps every neighbouring bit is seen
    // both as 0 and as 1. The bit under test is preset to the opposite state each time, so a call
    // that writes nothing fails.
    for (const auto &c : cases) {
        const platform::BusAddr addr = c.scope ? sim::kScopeReg : sim::FpgaRegAddr(c.reg);
        platform::Write16(addr, 0xA5A5 & ~c.bit);
        c.set(true);
        EXPECT_EQ(platform::Read16(addr), (0xA5A5 & ~c.bit) | c.bit) << std::hex << addr;
        platform::Write16(addr, 0x5A5A | c.bit);
        c.set(false);
        EXPECT_EQ(platform::Read16(addr), 0x5A5A & ~c.bit) << std::hex << addr;
    }
}

// Bit 0x0002 of register 26 ends up set exactly when the flag equals the byte-swap setting.
// EnableAddressShift depends on that setting, so EnableHWByteSwap has to come first. The bit is
// preset to the wrong state to prove it is written.
TEST_F(LM_PhapiHostTest, AddressShiftFollowsByteSwap) {
    Register();
    struct {
        bool byteSwap;
        bool flag;
        bool shift;
    } cases[] = {{true, true, true}, {false, false, true}, {true, false, false}, {false, true, false}};
    for (const auto &c : cases) {
        theLM_Phapi.EnableHWByteSwap(c.byteSwap);
        regs.SetReg16(26, c.shift ? 0x8400 : 0x8402);
        theLM_Phapi.EnableAddressShift(c.flag);
        EXPECT_EQ(regs.Reg16(26), c.shift ? 0x8402 : 0x8400) << c.byteSwap << c.flag;
    }
}

// Starting with both 0x0400 and 0x0002 set, mode 1 leaves only 0x0400, mode 0 leaves only 0x0002,
// and any other tested value clears both. Bit 15 stays set throughout.
TEST_F(LM_PhapiHostTest, ThirtyTwoBitAddressShift) {
    Register();
    struct {
        int mode;
        u16 result;
    } cases[] = {{1, 0x8400}, {0, 0x8002}, {2, 0x8000}, {-1, 0x8000}};
    for (const auto &c : cases) {
        regs.SetReg16(26, 0x8402);
        theLM_Phapi.Set32BitAddressShift(c.mode);
        EXPECT_EQ(regs.Reg16(26), c.result) << c.mode;
    }
}

TEST_F(LM_PhapiHostTest, OscillatorOnAndOff) {
    Register();
    regs.SetReg32(8, 0x80000001);
    regs.SetReg32(21, 0x12FF3456);
    regs.SetReg16(5, 0x0004);
    // Switching on clears bit 31 of register 8, puts the frequency code in bits 16 to 23 of
    // register 21 and sets bit 0x1000 of the mode register: 0x12FF3456 becomes 0x125A3456.
    theLM_Phapi.OSC_Control_A31(true, LM_Phapi::OSC_FREQ_E(0x5A));
    EXPECT_EQ(regs.Reg32(8), 0x00000001u);
    EXPECT_EQ(regs.Reg32(21), 0x125A3456u);
    EXPECT_EQ(regs.Reg16(5), 0x1004);
    // Switching off reverses both enable bits but ignores the frequency argument, so 0x5A stays in
    // register 21 although 0 is passed.
    theLM_Phapi.OSC_Control_A31(false, LM_Phapi::OSC_FREQ_E(0));
    EXPECT_EQ(regs.Reg32(8), 0x80000001u);
    EXPECT_EQ(regs.Reg32(21), 0x125A3456u);
    EXPECT_EQ(regs.Reg16(5), 0x0004);
}

TEST_F(LM_PhapiHostTest, FpgaVersionIsTheLowHalfOfRegister12) {
    Register();
    regs.SetReg32(12, 0xBEEF0123);
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0x0123);
}

// --- Event log ---

struct Post2EvtLogCase {
    std::string text;
    std::vector<std::string> posts;
};

// Spells out line ends so the printed name stays on one line, and adds the length because the long
// texts share their first 16 characters.
void PrintTo(const Post2EvtLogCase &c, std::ostream *os) {
    for (char ch : c.text.substr(0, 16))
        *os << (ch == '\r' ? "CR" : ch == '\n' ? "LF" : std::string(1, ch));
    *os << "_len" << c.text.size();
}

class Post2EvtLogTest : public LM_PhapiHostTest, public ::testing::WithParamInterface<Post2EvtLogCase> {};

TEST_P(Post2EvtLogTest, SplitsLinesAndLongLines) {
    Register();
    Post2EvtLog(GetParam().text.c_str());
    EXPECT_EQ(posted, GetParam().posts);
}

// 85 characters is the longest piece posted at once. Two different letters show that the cut falls
// exactly between them.
const std::string k85a(85, 'a');
const std::string k85b(85, 'b');

// A text of exactly 170 characters gives two posts and no empty third one. Empty lines are
// dropped, and carriage returns directly before a line feed are trimmed, however many there are.
// Splitting a long line does not disturb the line ends after it: 85 letters plus "12345" give two
// posts, then "678" follows.
INSTANTIATE_TEST_SUITE_P(Texts, Post2EvtLogTest,
                         ::testing::Values(Post2EvtLogCase{k85a + k85b, {k85a, k85b}},
                                           Post2EvtLogCase{k85a + k85b + "c", {k85a, k85b, "c"}},
                                           Post2EvtLogCase{k85a, {k85a}}, Post2EvtLogCase{"", {}},
                                           Post2EvtLogCase{"one\r\ntwo\n\n\nthree", {"one", "two", "three"}},
                                           Post2EvtLogCase{"one\r\r\ntwo\n", {"one", "two"}},
                                           Post2EvtLogCase{"\n\r\nx\r\n\r\n", {"x"}},
                                           // Without a line feed the carriage return separates.
                                           Post2EvtLogCase{"a\rb", {"a", "b"}},
                                           // With one, a lone carriage return before it stays in the line.
                                           Post2EvtLogCase{"a\rb\nc", {"a\rb", "c"}},
                                           Post2EvtLogCase{k85a + "12345\n678", {k85a, "12345", "678"}}));

// The splitting rules are the same without a host; only the destination changes.
TEST_F(LM_PhapiTest, Post2EvtLogWithoutHostUsesTheConsole) {
    Post2EvtLog((k85a + "xy\nz").c_str());
    EXPECT_THAT(DebugLines(), ElementsAre(k85a, "xy", "z"));
}

// --- Clock and allocation tracker ---

TEST_F(LM_PhapiTest, ClockMsCarriesOverTheMicrosecondWrap) {
    // The microsecond clock is 32 bits wide and each step is shorter than its full range, so a
    // wrap can be told from one reading to the next. The total after the last step is 4294972298
    // us, or 4294972 ms; without the carry it would be 5 ms.
    platform::SimTimeReset();
    EXPECT_EQ(LM_Phapi::ClockMS(), 0u);
    platform::SimTimeAdvanceNs(4294967295ull * 1000); // clock at 0xFFFFFFFF us
    EXPECT_EQ(LM_Phapi::ClockMS(), 4294967u);
    platform::SimTimeAdvanceNs(3000); // wrapped to 2 us
    EXPECT_EQ(LM_Phapi::ClockMS(), 4294967u);
    platform::SimTimeAdvanceNs(5000000); // 5 ms on
    EXPECT_EQ(LM_Phapi::ClockMS(), 4294972u);
}

TEST_F(LM_PhapiTest, AllocationTracker) {
    int a = 0, b = 0, c = 0;
    AddMallocInfo(&a, 10, "..\\stdnand");
    // The temporary string is gone once this statement ends, so the tracker has to keep its own
    // copy of the name. The dump is expected to show 99 of the 150 characters.
    AddMallocInfo(&b, 20, std::string(150, 'f').c_str());
    RemoveMallocInfo(&a);
    RemoveMallocInfo(&c);
    // Removing &c, which was never added, prints a line of its own; clearing here leaves just the
    // dump to compare.
    ose::debug_clear();
    DumpMallocInfo();
    auto lines = DebugLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DumpMallocInfo:");
    char expected[200];
    // The dump shows the pointer as a 32-bit number, so the address is narrowed in the same way
    // here and matches on a 64-bit build too.
    std::snprintf(expected, sizeof expected, "MALLOC: p=0x%X, %s line %d",
                  unsigned(reinterpret_cast<std::uintptr_t>(&b)), std::string(99, 'f').c_str(), 20);
    EXPECT_EQ(lines[1], expected);
}

// The message is a plain console line without the "Error at" prefix, so an unknown pointer is not
// raised as an error report.
TEST_F(LM_PhapiTest, RemovingAnUnknownAllocationIsReported) {
    int a = 0;
    RemoveMallocInfo(&a);
    EXPECT_THAT(DebugLines(), ElementsAre("DynPtrArray::Remove: element not in list"));
}

} // namespace
