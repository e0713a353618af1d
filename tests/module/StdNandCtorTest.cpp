// The engine object: its members after construction, the five factory forms, the
// constructor checks, the factory's use of the aligned buffers, what the destructor
// gives back, and the operations whose job steps come later.
#include "DeviceRecords.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "main/main.h"
#include "platform/ose.h"
#include "sim/Host.h"
#include "sim/Processor.h"
#include "stdnand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The engine's source name as its host reports carry it. The escape makes one backslash, and the
// IsSupported case compares the whole string, so the prefix counts as well as the name.
const std::string kStdNand = "..\\stdnand";

std::vector<std::string> DebugLines() {
    return ose::debug_lines();
}

// Counts lines equal to the whole text, not lines that merely contain it. Comparing the result
// with 1 therefore catches both a missing report and a doubled one, while unrelated lines are
// ignored. The list is held in a local so that begin and end belong to the same vector.
int CountLine(const std::string& line) {
    auto lines = DebugLines();
    return int(std::count(lines.begin(), lines.end(), line));
}

// Goes down the class chain in two unchecked steps, so the argument must really be a StdNand. A
// null pointer stays null, which lets a caller test the result instead of the argument.
StdNand* EngineOf(QVAlgorithm* alg) {
    return static_cast<StdNand*>(static_cast<FlashAlg*>(alg));
}

// Puts the global engine storage, the debug log and the heap back to a known start for every case,
// because the cases compare absolute counts and complete logs. Factory calls take the address of
// the copied records, so a case changes a copy first and then constructs.
class StdNandCtorTest : public ::testing::Test {
protected:
    void SetUp() override {
        LmResetForTest();
        ose::debug_clear();
        ose::heap_init();
        // Whatever an earlier object left in the buffer area must not show through.
        std::memset(LM_Phapi::PsHeapBuff, 0xA5, sizeof LM_Phapi::PsHeapBuff);
        // Copied anew for every case, so an edit made by one case cannot reach the next or alter
        // the global records that AlgoCreate is checked against.
        parms = _parms;
        params = alg_params;
    }
    // Runs after a failed ASSERT too, when a case has returned before destroying its engine and
    // the aligned buffer is still taken.
    void TearDown() override { LmResetForTest(); }

    // Registers the simulated host with the engine and the hardware layer.
    void Register(StdNand* engine) {
        // Needed before an engine reports through the host or hands host memory back. Once
        // registered, a report arrives as a sim::HostException, whereas the refused constructions
        // below run without a host and are looked for in the debug log.
        cpu.Install();
        engine->ProgApiPtrSet(&host);
    }

    // Counts the ose heap only. The engine lies in the aligned buffer area and host.Malloc keeps
    // its own list, so neither shows up in this number.
    u64 HeapBlocks() const { return ose::heap_stats().liveBlocks; }

    // Copies of the device records the cases may change.
    DEVPARMS parms;
    StdNandParamsPins params;
    sim::Host host;
    sim::Processor cpu;
};

// ---- AlgoCreate and the members after construction ----

TEST_F(StdNandCtorTest, AlgoCreateBuildsTheEngineInTheFirstAlignedBuffer) {
    QVAlgorithm* alg = AlgoCreate();
    ASSERT_NE(alg, nullptr);
    StdNand* e = EngineOf(alg);
    // The engine part must start at the first byte of the area. The buffer count of 1 below adds
    // that construction took no second buffer.
    EXPECT_EQ(static_cast<void*>(e), static_cast<void*>(LM_Phapi::PsHeapBuff));
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
    // The complete log in order: the base class reports first, then the engine's own
    // initialisation, and any further line, such as an error, fails the comparison.
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"QVAlgorithm Constructed", "StdNand CtorInit"}));

    EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_NAND);
    EXPECT_EQ(alg->APITypeGet(), PROG_API_FLASH);
    EXPECT_EQ(alg->GetDevParms(), &_parms);
    EXPECT_EQ(alg->GetDevPins(), _pins);
    EXPECT_EQ(e->GetDevSectors(), _sects);
    EXPECT_EQ(e->GetNumSectors(), 2048u);
    EXPECT_EQ(e->GetDevSectorGroups(), nullptr);
    EXPECT_EQ(e->GetDevParms64(), nullptr);

    // Widens every member to one type so that a single loop can compare them. Pointers go in as 0
    // for null and 1 for set, and the name identifies the failing row.
    struct Member {
        const char* name;
        u64 actual;
        u64 expected;
    };
    // The area was filled with 0xA5 beforehand, so a row expecting 0 proves that the member was
    // written: an untouched 32-bit member would read 0xA5A5A5A5. The page rows follow from the
    // record: 2048 main and 128 spare words make 2176 words, and at 8 bits each that is also 2176
    // bytes.
    const Member members[] = {
        {"m_bb_mgr_p", e->m_bb_mgr_p != nullptr, 0},
        {"m_pNandAPI", e->m_pNandAPI != nullptr, 0},
        {"m_AleStyle", e->m_AleStyle, 5},
        {"m_DevBlocks", e->m_DevBlocks, 2048},
        {"m_AreaBlocks", e->m_AreaBlocks, 2048},
        {"m_BlkBadMax", e->m_BlkBadMax, 40},
        {"m_DieAreaStart", e->m_DieAreaStart, 0},
        {"m_DieDataStart", e->m_DieDataStart, 0},
        {"m_DevMaxDataSize", e->m_DevMaxDataSize, 0},
        {"m_DieAreaEnd", e->m_DieAreaEnd, 0},
        {"m_DieDataEnd", e->m_DieDataEnd, 0},
        {"m_BlockOffset", e->m_BlockOffset, 0},
        {"m_pOTPInfo", e->m_pOTPInfo != nullptr, 0},
        {"m_PagesPerBlock", e->m_PagesPerBlock, 64},
        {"m_MainWords", e->m_MainWords, 2048},
        {"m_SpareWords", e->m_SpareWords, 128},
        {"m_PageWords", e->m_PageWords, 2176},
        {"m_PageBytes", e->m_PageBytes, 2176},
        {"m_read_timeout", e->m_read_timeout, 30},
        {"m_reset_timeout", e->m_reset_timeout, 500},
        {"m_WaitStates", e->m_WaitStates, 0},
        {"m_ErrBitsPerPage", e->m_ErrBitsPerPage, 0},
        {"m_ErrBitsPerPageInUse", e->m_ErrBitsPerPageInUse, 0},
        {"m_ErrBitsPerChip", e->m_ErrBitsPerChip, 0x0FFFFFFF},
        {"m_pinCE", e->m_pinCE, 0x08},
        {"m_pinWE", e->m_pinWE, 0xA6},
        {"m_pinRE", e->m_pinRE, 0xA7},
        {"m_pinALE", e->m_pinALE, 0xA5},
        {"m_pinCLE", e->m_pinCLE, 0xA4},
        {"m_pinSE", e->m_pinSE, 0xA9},
        {"m_pBBMParamName", e->m_pBBMParamName != nullptr, 0},
        {"m_DefBBMarkCompMask", e->m_DefBBMarkCompMask, 0xFF00},
        {"m_DataWidth", e->m_DataWidth, 8},
        {"m_BadBlkmarkOffset", e->m_BadBlkmarkOffset, 0},
        {"m_VerifyStep", e->m_VerifyStep, 1},
        {"m_bUse8BitBadBlockMarking", e->m_bUse8BitBadBlockMarking, 0},
        {"m_bPinsCapable", e->m_bPinsCapable, 1},
        {"m_bInitialized", e->m_bInitialized, 0},
        {"m_bVerifyAfterProg", e->m_bVerifyAfterProg, 0},
        {"m_bResetBeforeProg", e->m_bResetBeforeProg, 0},
        {"m_bResetBeforeRead", e->m_bResetBeforeRead, 0},
        {"m_bSkipSeparateVerify", e->m_bSkipSeparateVerify, 0},
        {"m_bReadRan", e->m_bReadRan, 0},
        {"m_bProgramPassDone", e->m_bProgramPassDone, 0},
        {"m_PrimaryBadBlockInfo_p", e->m_PrimaryBadBlockInfo_p != nullptr, 0},
        {"m_SecondaryBadBlockInfo_p", e->m_SecondaryBadBlockInfo_p != nullptr, 0},
        {"m_pMarkBadCounts", e->m_pMarkBadCounts != nullptr, 1},
        {"m_pMarkBadLists", e->m_pMarkBadLists != nullptr, 1},
        {"m_pMarkData", e->m_pMarkData != nullptr, 0},
        {"m_pMarkBadMapCopy", e->m_pMarkBadMapCopy != nullptr, 0},
        {"m_pDieInfo", e->m_pDieInfo != nullptr, 0},
        {"m_BBMType", e->m_BBMType, 0},
        {"m_bFill00InitialBB", e->m_bFill00InitialBB, 0},
        {"m_pPageFreeStatus", e->m_pPageFreeStatus != nullptr, 0},
        {"m_pBlockLastFreeSpaceBgnPage", e->m_pBlockLastFreeSpaceBgnPage != nullptr, 0},
        {"m_uSdelayBusyPoll", e->m_uSdelayBusyPoll, 0},
        {"m_BBMarkStyle", e->m_BBMarkStyle, 0},
        {"m_BBDetection", e->m_BBDetection, 0},
        {"m_pPreProgFlags", e->m_pPreProgFlags != nullptr, 0},
        {"m_ChipECCState", e->m_ChipECCState, 0xF0},
        {"m_bSafetyIDCheckOff", e->m_bSafetyIDCheckOff, 0},
        {"m_NumExtraIDs", u64(e->m_NumExtraIDs), 0},
        // Set later by the job steps, and nothing of the buffer's old bytes before.
        {"m_SBStreamPos", e->m_SBStreamPos, 0},
        {"m_ReadyMask", e->m_ReadyMask, 0},
        {"m_BBMarkCompMask", e->m_BBMarkCompMask, 0},
        {"m_DisabledDutMask", e->m_DisabledDutMask, 0},
        {"m_FirstStepFlags", e->m_FirstStepFlags, 0},
        {"m_MarkNumPages", u64(e->m_MarkNumPages), 0},
    };
    // EXPECT rather than ASSERT, so one run lists every member that differs.
    for (const Member& m : members)
        EXPECT_EQ(m.actual, m.expected) << m.name;
    // The rows above only show that the two arrays exist. Their entries must start cleared as
    // well, one per socket.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        EXPECT_EQ(e->m_pMarkBadCounts[i], 0u) << i;
        EXPECT_EQ(e->m_pMarkBadLists[i], nullptr) << i;
    }
    EXPECT_EQ(HeapBlocks(), 2u); // the two per-socket arrays

    // The object was built inside a static buffer, so destruction has to run the destructor and
    // release the buffer slot without handing the address to the heap. The counts and the two log
    // lines below check both halves.
    QVAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    EXPECT_EQ(HeapBlocks(), 0u);
    EXPECT_EQ(CountLine("QVAlg Destruct: manual delete from LM_Phapi buffer"), 1);
    EXPECT_EQ(CountLine("StdNand dtor"), 1);
}

// Where the mark sits and which half of the word it is compared in, by bus width and
// the device's mark position; the two reset flags follow the sequence flags.
TEST_F(StdNandCtorTest, CtorInitDerivesMarkPositionPageSizeAndResetFlags) {
    // The first four members are inputs and the rest are expectations. The mark position, bus
    // width and 8-bit choice decide the offset and mask, and the sequence flags decide the two
    // reset members.
    struct Case {
        u32 bbMarkPos;
        u8 width;
        bool use8Bit;
        u32 seqFlags;
        u32 offset;
        u16 mask;
        bool resetProg, resetRead;
    };
    // With 0x8000 set, the remaining bits are the offset at either width: 0x8000 | 0x123 gives
    // 0x123. Without it, an x8 device gets 5 whether or not 8-bit marking is chosen, and an x16
    // device gets 2 with 8-bit marking and 0 without. The mask depends on the width alone, 0xFF00
    // for x8 and 0 for x16. The ~0u row shows that other sequence bits do not disturb the two
    // reset flags.
    const Case cases[] = {
        {0x8000 | 3, 8, false, 0, 3, 0xFF00, false, false},
        {0x8000 | 0x123, 16, false, 0, 0x123, 0, false, false},
        {0x8000 | 7, 16, true, 0, 7, 0, false, false},
        {0, 8, false, SEQF_RESET_BEFORE_PROG, 5, 0xFF00, true, false},
        {0, 8, true, SEQF_RESET_BEFORE_READ, 5, 0xFF00, false, true},
        {0, 16, true, SEQF_RESET_BEFORE_PROG | SEQF_RESET_BEFORE_READ, 2, 0, true, true},
        {0, 16, false, ~0u, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bb_mark_pos " + std::to_string(c.bbMarkPos) + ", x" + std::to_string(c.width) +
                     (c.use8Bit ? ", 8-bit marking" : ""));
        parms.bb_mark_pos = c.bbMarkPos;
        parms.data_width = c.width;
        parms.seq_flags = c.seqFlags;
        // Differs from the 128 of the device record, so the page sizes checked below must come
        // from the record passed in.
        params.spare_bytes = 64;
        StdNand* e = StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, c.use8Bit);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_BadBlkmarkOffset, c.offset);
        EXPECT_EQ(e->m_DefBBMarkCompMask, c.mask);
        EXPECT_EQ(e->m_bResetBeforeProg, c.resetProg);
        EXPECT_EQ(e->m_bResetBeforeRead, c.resetRead);
        EXPECT_EQ(e->m_DataWidth, c.width);
        EXPECT_EQ(e->m_bUse8BitBadBlockMarking, c.use8Bit);
        EXPECT_EQ(e->m_PageWords, 2048u + 64u);
        // The record's sizes count bus words at both widths, despite the field's name. 2048 + 64
        // gives 2112 words, which is 2112 bytes on x8 and 4224 bytes on x16.
        EXPECT_EQ(e->m_PageBytes, (2048u + 64u) * c.width / 8);
        // Destroyed within the round so that the next engine reuses the first buffer. An object
        // left behind in any round would show in the two counts after the loop.
        QVAlgorithm::AlgorithmDestruct(e);
    }
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    EXPECT_EQ(HeapBlocks(), 0u);
}

TEST_F(StdNandCtorTest, OnlyTheListedAdaptersArePinsCapable) {
    // Takes both ends of the list, where a search that is off by one would fail, then the device's
    // own adapter, zero, and the number next to the device's.
    for (u32 adapter : {PINS_CAPABLE_ADAPTERS[0], PINS_CAPABLE_ADAPTERS[NUM_PINS_CAPABLE_ADAPTERS - 1],
                        DEVICE_ADAPTER_ID, 0u, DEVICE_ADAPTER_ID + 1}) {
        parms.adapter_id = adapter;
        StdNand* e = StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false);
        ASSERT_NE(e, nullptr) << adapter;
        // The expectation is looked up in the same list instead of being written out, so it stays
        // right if the list grows, even if a neighbouring number is added. A search that returns
        // the end pointer means not listed.
        const bool listed =
            std::find(PINS_CAPABLE_ADAPTERS, PINS_CAPABLE_ADAPTERS + NUM_PINS_CAPABLE_ADAPTERS, adapter) !=
            PINS_CAPABLE_ADAPTERS + NUM_PINS_CAPABLE_ADAPTERS;
        EXPECT_EQ(e->m_bPinsCapable, listed) << adapter;
        QVAlgorithm::AlgorithmDestruct(e);
    }
    // The device's own adapter must be listed, and only once. The default construction above
    // relies on this when it expects m_bPinsCapable to be 1.
    EXPECT_TRUE(std::count(PINS_CAPABLE_ADAPTERS, PINS_CAPABLE_ADAPTERS + NUM_PINS_CAPABLE_ADAPTERS,
                           DEVICE_ADAPTER_ID) == 1);
}

// ---- The five factory forms ----

TEST_F(StdNandCtorTest, EachFactoryFormStoresWhatItIsGiven) {
    // These three values differ from what the plain record gives (0, 0 and null), so a form that
    // ignores its parameter record is noticed.
    params.block_offset = 7;
    params.wait_states = 3;
    params.bbm_param_name = "BBM select";
    params.pin_ce = PIN_CE;
    NAND_OTP_Info otp{};
    otp.num_otp_sectors = 1;
    NandDieInfo dies[2] = {};
    DEVSECTORGROUPS groups[2] = {{0, 0, 0x22000, 2048}, {}};
    DEVPARMS_64 parms64{};
    // One above the largest 32-bit number. If a die limit passed through a 32-bit variable on its
    // way, big + 1 would arrive as 1 and the comparison would fail.
    const u64 big = u64(1) << 32;

    // The five die values of a form are all different and in argument order, so two swapped
    // arguments show up. The sectors member tells whether the form takes a sector array or sector
    // groups with a 64-bit record, and the other kind must then read null.
    struct Form {
        const char* name;
        std::function<StdNand*()> make;
        NAND_OTP_Info* otp;
        NandDieInfo* dies;
        u64 die[5]; // area start, data start, area end, data end, max data size
        bool sectors;
        u32 type;
    };
    // Four of the forms; the obsolete one takes a different record and has its own case. Each row
    // adds arguments to the one before, and whatever a form cannot be given is expected to be
    // null. The first three have no type argument and must report 5, while the 64-bit form must
    // keep the 8 it is handed. The lambdas refer to the locals above, which outlive the loop.
    const Form forms[] = {
        {"pins",
         [&] { return StdNand::CreateObj(&parms, _pins, _sects, &params, 1, 2, 3, 4, 5, true); },
         nullptr,
         nullptr,
         {1, 2, 3, 4, 5},
         true,
         5},
        {"pins + OTP",
         [&] { return StdNand::CreateObj(&parms, _pins, _sects, &params, &otp, 11, 12, 13, 14, 15, true); },
         &otp,
         nullptr,
         {11, 12, 13, 14, 15},
         true,
         5},
        {"pins + OTP + dies",
         [&] {
             return StdNand::CreateObj(&parms, _pins, _sects, &params, &otp, dies, 21, 22, 23, 24, 25, true);
         },
         &otp,
         dies,
         {21, 22, 23, 24, 25},
         true,
         5},
        {"64-bit",
         [&] {
             return StdNand::CreateObj(&parms, _pins, groups, &params, &otp, dies, &parms64,
                                       AlgorithmTypes::ALGO_TYPE_E(8), big + 1, big + 2, big + 3, big + 4,
                                       big + 5, true);
         },
         &otp,
         dies,
         {big + 1, big + 2, big + 3, big + 4, big + 5},
         false,
         8},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        StdNand* e = f.make();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_pOTPInfo, f.otp);
        EXPECT_EQ(e->m_pDieInfo, f.dies);
        EXPECT_EQ(e->m_DieAreaStart, f.die[0]);
        EXPECT_EQ(e->m_DieDataStart, f.die[1]);
        EXPECT_EQ(e->m_DieAreaEnd, f.die[2]);
        EXPECT_EQ(e->m_DieDataEnd, f.die[3]);
        EXPECT_EQ(e->m_DevMaxDataSize, f.die[4]);
        EXPECT_EQ(e->GetDevSectors(), f.sectors ? _sects : nullptr);
        EXPECT_EQ(e->GetDevSectorGroups(), f.sectors ? nullptr : groups);
        EXPECT_EQ(e->GetDevParms64(), f.sectors ? nullptr : &parms64);
        EXPECT_EQ(u32(e->AlgoTypeGet()), f.type);
        EXPECT_EQ(e->APITypeGet(), PROG_API_FLASH);
        EXPECT_EQ(e->m_pinCE, PIN_CE);
        EXPECT_EQ(e->m_pinSE, PIN_SE);
        EXPECT_STREQ(e->m_pBBMParamName, "BBM select");
        EXPECT_EQ(e->m_BlockOffset, 7u);
        EXPECT_EQ(e->m_WaitStates, 3u);
        EXPECT_TRUE(e->m_bUse8BitBadBlockMarking);
        QVAlgorithm::AlgorithmDestruct(e);
        // Destruction through the type word works for every type the engine is given.
        EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    }
    EXPECT_EQ(HeapBlocks(), 0u);
}

TEST_F(StdNandCtorTest, ObsoleteFormFixesThePinsOnAPinsCapableAdapter) {
    // Area blocks, bad block limit, address style and both timeouts differ from the device
    // record's 2048, 40, 5, 30 and 500, so the checks below cannot pass on values taken from
    // there.
    StdNandParams old = {2048, 1024, 64, 20, 2048, 64, 3, 31, 501};
    StdNand* e = StdNand::CreateObj(&parms, _pins, _sects, &old, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_AreaBlocks, 1024u);
    EXPECT_EQ(e->m_BlkBadMax, 20u);
    EXPECT_EQ(e->m_AleStyle, 3u);
    EXPECT_EQ(e->m_read_timeout, 31u);
    EXPECT_EQ(e->m_reset_timeout, 501u);
    // This record has no pin fields, so the constructor supplies the pins itself. Chip enable is
    // the alternate pin here, whereas the other forms take it from the parameters.
    EXPECT_EQ(e->m_pinCE, PIN_CE_ALT);
    EXPECT_EQ(e->m_pinALE, PIN_ALE);
    EXPECT_EQ(e->m_pinCLE, PIN_CLE);
    EXPECT_EQ(e->m_pinSE, PIN_SE);
    EXPECT_EQ(e->m_pinWE, PIN_WE);
    EXPECT_EQ(e->m_pinRE, PIN_RE);
    EXPECT_EQ(e->m_pBBMParamName, nullptr);
    EXPECT_EQ(e->m_BlockOffset, 0u);
    EXPECT_EQ(e->m_WaitStates, 0u);
    // One sum stands for five zero checks: the members are unsigned, so small leftovers cannot
    // cancel each other out.
    EXPECT_EQ(e->m_DieAreaStart + e->m_DieDataStart + e->m_DieAreaEnd + e->m_DieDataEnd + e->m_DevMaxDataSize,
              0u);
    EXPECT_EQ(e->m_pOTPInfo, nullptr);
    EXPECT_EQ(e->m_pDieInfo, nullptr);
    QVAlgorithm::AlgorithmDestruct(e);
}

// ---- Refused constructions and missing storage ----

// The reports come before any host exists: a debug line each, and the factory gives
// no object, keeps no buffer and leaves nothing on the heap.
TEST_F(StdNandCtorTest, RefusedConstructionsReturnNullAndGiveEverythingBack) {
    StdNandParams old = {2048, 2048, 64, 40, 2048, 128, 5, 30, 500};
    NAND_OTP_Info otp{};
    NandDieInfo dies[1] = {};
    // Adapter and SE pin are the two inputs that decide whether a construction is refused. The
    // expected line is compared as a whole, including the number inside it.
    struct Case {
        const char* name;
        u32 adapter;
        PIN_NAME_E se;
        std::function<StdNand*()> make;
        std::string line; // empty: the construction is accepted
    };
    const std::string se = "SE pin must be A9 on this adapter";
    // The lambdas capture by reference and read parms and params only when called. The loop can
    // therefore set the adapter and pin per case and still share one lambda between rows.
    auto pins = [&] { return StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false); };
    auto otpForm = [&] {
        return StdNand::CreateObj(&parms, _pins, _sects, &params, &otp, 0, 0, 0, 0, 0, false);
    };
    auto dieForm = [&] {
        return StdNand::CreateObj(&parms, _pins, _sects, &params, &otp, dies, 0, 0, 0, 0, 0, false);
    };
    auto wide = [&] {
        // Passes null for the sector groups and the 64-bit record. The only row using this form is
        // refused for its SE pin.
        return StdNand::CreateObj(&parms, _pins, nullptr, &params, &otp, dies, nullptr,
                                  AlgorithmTypes::ALGO_TYPE_NAND, 0, 0, 0, 0, 0, false);
    };
    auto obsolete = [&] { return StdNand::CreateObj(&parms, _pins, _sects, &old, false); };
    // The obsolete row keeps a valid SE pin, so only its adapter can be the cause. The other
    // refusals use the device's own adapter with pin A8. Their texts differ only in the number,
    // which shows that each form carries out the check itself.
    const Case cases[] = {
        {"obsolete form, adapter without pins", 0x1234, PIN_SE, obsolete,
         "Error at ..\\stdnand line 865: Obsolete ctor used; please use Parameterset with Pins"},
        {"pins form, SE A8", DEVICE_ADAPTER_ID, PIN_NAME_E(0xA8), pins,
         "Error at ..\\stdnand line 940: " + se},
        {"OTP form, SE A8", DEVICE_ADAPTER_ID, PIN_NAME_E(0xA8), otpForm,
         "Error at ..\\stdnand line 1015: " + se},
        {"die form, SE A8", DEVICE_ADAPTER_ID, PIN_NAME_E(0xA8), dieForm,
         "Error at ..\\stdnand line 1091: " + se},
        {"64-bit form, SE A8", DEVICE_ADAPTER_ID, PIN_NAME_E(0xA8), wide,
         "Error at ..\\stdnand line 1169: " + se},
        // The SE pin is this adapter's rule only.
        {"pins form, SE A8 on another adapter", PINS_CAPABLE_ADAPTERS[0], PIN_NAME_E(0xA8), pins, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, since a line left from an earlier round would otherwise be counted
        // again.
        ose::debug_clear();
        parms.adapter_id = c.adapter;
        params.pin_se = c.se;
        StdNand* e = c.make();
        if (c.line.empty()) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->m_pinSE, c.se);
            QVAlgorithm::AlgorithmDestruct(e);
        } else {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(CountLine(c.line), 1);
        }
        // Checked on both branches: an accepted engine gives its storage back through
        // AlgorithmDestruct, a refused one must have had it returned by the factory, as the caller
        // has no pointer to release.
        EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
        EXPECT_EQ(HeapBlocks(), 0u);
    }
}

TEST_F(StdNandCtorTest, NoStorageNoConstructor) {
    // Thirteen small requests use up the number of buffers while leaving plenty of bytes, so the
    // next request can only fail on the count.
    for (int i = 0; i < 13; ++i)
        ASSERT_NE(LM_Phapi::AlignedBufGet(8), nullptr);
    EXPECT_EQ(AlgoCreate(), nullptr);
    // The error is the entire log. Had a constructor run, its own lines would be here too, and the
    // unchanged count of 13 and empty heap agree with that.
    EXPECT_EQ(DebugLines(),
              (std::vector<std::string>{"Error at ..\\LM_Phapi line 136: too many elements allocated"}));
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 13u);
    EXPECT_EQ(HeapBlocks(), 0u);

    // Room left, but less than an engine needs.
    LM_Phapi::ResetForTest();
    ose::debug_clear();
    // Leaves sizeof(StdNand) - 4 bytes, four too few. Only one buffer is in use, so this time the
    // size is what fails and not the count.
    ASSERT_NE(LM_Phapi::AlignedBufGet(LM_Phapi::kAlignedBufAreaSize - sizeof(StdNand) + 4), nullptr);
    EXPECT_EQ(AlgoCreate(), nullptr);
    // The size is taken from the class, so adding a member to the engine does not break the
    // expected text.
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Error at ..\\LM_Phapi line 153: unable to alloc " +
                                                      std::to_string(sizeof(StdNand)) + " bytes"}));
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
}

// ---- Destruction ----

TEST_F(StdNandCtorTest, DestructorReturnsControllerHostMemoryAndHeap) {
    StdNand* e = EngineOf(AlgoCreate());
    ASSERT_NE(e, nullptr);
    Register(e);
    // The controller takes the second aligned buffer, which is why the count below is 2. The
    // destructor has to release it along with the engine's own.
    e->m_pNandAPI = NANDHardwareAPI::CreateObj();
    ASSERT_NE(e->m_pNandAPI, nullptr);
    // Six members are filled from the host's memory, as later job steps may leave them, and the
    // destructor must return each to the host.
    e->m_PrimaryBadBlockInfo_p = static_cast<u8*>(host.Malloc(2048));
    e->m_SecondaryBadBlockInfo_p = static_cast<u8*>(host.Malloc(2048));
    e->m_pMarkData = static_cast<u8*>(host.Malloc(2176));
    e->m_pPageFreeStatus = static_cast<u8*>(host.Malloc(16384));
    e->m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(host.Malloc(4096));
    e->m_pPreProgFlags = static_cast<u8*>(host.Malloc(9));
    // This one comes from the ose heap, unlike its neighbours. Returning it to the host, or a host
    // block to the heap, would upset the problem and bad-free checks below.
    e->m_pMarkBadMapCopy = static_cast<u8*>(ose::heap_alloc(2048));
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 2u);
    EXPECT_EQ(host.LiveAllocations().size(), 6u);

    QVAlgorithm::AlgorithmDestruct(e);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    EXPECT_TRUE(host.LiveAllocations().empty());
    EXPECT_EQ(host.MemoryProblems(), "");
    // Covers three heap blocks: the map copy made here and the two per-socket arrays from the
    // constructor.
    EXPECT_EQ(HeapBlocks(), 0u);
    EXPECT_EQ(ose::heap_stats().badFrees, 0u);
    EXPECT_EQ(CountLine("StdNand dtor"), 1);
}

// ---- Queries and the operations of later job steps ----

TEST_F(StdNandCtorTest, IsSupportedAsksTheControllerOnlyForStreaming) {
    StdNand* e = EngineOf(AlgoCreate());
    ASSERT_NE(e, nullptr);
    Register(e);
    // Starts as a non-null pointer, so finding null afterwards proves that the query wrote to it.
    // The same query must also accept having no output pointer.
    void* out = &host;
    EXPECT_TRUE(e->IsSupported(AlgorithmTypes::SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(e->IsSupported(AlgorithmTypes::SUPPORT_IMAGE_PAGING, nullptr));
    EXPECT_FALSE(e->IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E(1), nullptr));
    try {
        // No controller has been created, so this query must end in a report that the registered
        // host throws. Reaching the next statement means that nothing was reported.
        e->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr);
        ADD_FAILURE() << "no report without a controller";
    } catch (const sim::HostException& ex) {
        EXPECT_EQ(ex.Record().code, 552u);
        EXPECT_EQ(ex.Record().line, 1436);
        EXPECT_EQ(ex.Record().file, kStdNand);
        EXPECT_FALSE(ex.Record().hasMessage);
    }
    // With this flag set, the answer is no before the controller is needed. The flag is static and
    // so applies to every engine, not just this one.
    StdNand::bDisable_SB = true;
    EXPECT_FALSE(e->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr));
    // Still only the report from the first streaming query, so the second was answered without
    // raising another.
    EXPECT_EQ(host.Exceptions().size(), 1u);
    QVAlgorithm::AlgorithmDestruct(e);
}

} // namespace
