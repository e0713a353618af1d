// The host-facing algorithm interfaces: default bodies, destruction by type, the
// registration rule and the records handed to the host.
#include "DeviceRecords.h"
#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "platform/ose.h"
#include "sim/Processor.h"
#include "support/MockFlashProgAPI.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

using ::testing::_;
using ::testing::InSequence;
using ::testing::IsNull;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;

namespace {

// The smallest concrete algorithm: every operation keeps its interface default.
class TestAlg : public FlashAlg64 {
public:
    // The base gets the shared device record tables, while the type word is written afterwards, in
    // the body, so a test can build an object with whatever type value it wants AlgorithmDestruct
    // to act on. Pass null for destroyed when the test does not watch destruction.
    TestAlg(bool* destroyed, u32 typeWord) : FlashAlg64(&_parms, _pins, _sects, nullptr, nullptr), m_destroyed(destroyed) {
        m_dwAlgoType = typeWord;
    }
    // Writes through the caller's pointer, so the flag has to outlive the object; tests declare it
    // before the algorithm for that reason.
    ~TestAlg() override {
        if (m_destroyed)
            *m_destroyed = true;
    }
    const BusAddr* HostAddr() const { return m_dwHostAddr; }
    // The default bodies report through this pointer; set it without registering.
    void SetHost(FlashProgAPI* host) { m_pFlashProgApi = host; }

private:
    // Not owned, may be null.
    bool* m_destroyed;
};

// LM_Phapi keeps its state in statics, so it is reset both before and after each test and nothing
// leaks into the next one. The debug console is cleared on entry, so debug_lines().back() can only
// be a line written during the current test.
class AlgorithmInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::ResetForTest();
        ose::debug_clear();
    }
    void TearDown() override { LM_Phapi::ResetForTest(); }
};

// One default body and the report it must make: line and file are the exact arguments expected in
// ExceptionThrow, so a changed number or path in a default body fails its case.
struct DefaultCase {
    const char* name;
    std::function<void(TestAlg&)> call;
    u16 line;
    const char* file;
};

// The doubled backslashes are escapes; the reported text has single ones and carries no file
// extension.
const char kFlashAlg[] = "..\\include\\FlashAlg";
const char kFlashAlg64[] = "..\\include\\FlashAlg64";

// Passed by the three window cases. It sits at namespace scope so that the lambdas can reach it
// without capturing anything.
ImagePageInfo g_window{};

const DefaultCase kDefaults[] = {
    {"PowerUp", [](TestAlg& a) { a.PowerUp(); }, 27, kFlashAlg64},
    {"PowerDown", [](TestAlg& a) { a.PowerDown(); }, 33, kFlashAlg64},
    {"IDCheck", [](TestAlg& a) { a.IDCheck(); }, 39, kFlashAlg64},
    {"BlankCheck", [](TestAlg& a) { a.BlankCheck(); }, 46, kFlashAlg64},
    {"Erase", [](TestAlg& a) { a.Erase(); }, 53, kFlashAlg64},
    {"ProgramWindow", [](TestAlg& a) { a.Program(g_window); }, 60, kFlashAlg64},
    {"Protect", [](TestAlg& a) { a.Protect(); }, 67, kFlashAlg64},
    {"VerifyWindow", [](TestAlg& a) { a.Verify(g_window); }, 74, kFlashAlg64},
    {"ReadWindow", [](TestAlg& a) { a.Read(g_window); }, 81, kFlashAlg64},
    {"VerifySecProt", [](TestAlg& a) { a.VerifySecProt(); }, 90, kFlashAlg64},
    {"ReadSecProt", [](TestAlg& a) { a.ReadSecProt(); }, 96, kFlashAlg64},
    {"EraseBlock", [](TestAlg& a) { a.EraseBlock(1); }, 108, kFlashAlg64},
    {"ProgramBlock", [](TestAlg& a) { a.ProgramBlock(1); }, 116, kFlashAlg64},
    {"ProtectBlock", [](TestAlg& a) { a.ProtectBlock(1); }, 124, kFlashAlg64},
    {"Function1", [](TestAlg& a) { a.Function1(nullptr, 0); }, 133, kFlashAlg64},
    {"Function2", [](TestAlg& a) { a.Function2(nullptr, 0); }, 142, kFlashAlg64},
    {"Function3", [](TestAlg& a) { a.Function3(nullptr, 0); }, 151, kFlashAlg64},
    {"Op1", [](TestAlg& a) { a.Op1(nullptr, 0); }, 160, kFlashAlg64},
    {"Op2", [](TestAlg& a) { a.Op2(nullptr, 0); }, 169, kFlashAlg64},
    {"Op3", [](TestAlg& a) { a.Op3(nullptr, 0); }, 178, kFlashAlg64},
    // The whole-device forms keep the classic interface's bodies.
    {"Program", [](TestAlg& a) { static_cast<FlashAlg&>(a).Program(); }, 61, kFlashAlg},
    {"Verify", [](TestAlg& a) { static_cast<FlashAlg&>(a).Verify(); }, 75, kFlashAlg},
    {"Read", [](TestAlg& a) { static_cast<FlashAlg&>(a).Read(); }, 82, kFlashAlg},
};

TEST_F(AlgorithmInterfaceTest, DefaultBodiesReportNotSupportedWithFileAndLine) {
    // Host and algorithm are built anew for each entry, so an expectation is checked when its own
    // case ends and cannot be met by a later one.
    for (const DefaultCase& c : kDefaults) {
        SCOPED_TRACE(c.name);
        NiceMock<MockFlashProgAPI> host;
        TestAlg alg(nullptr, AlgorithmTypes::ALGO_TYPE_NAND);
        alg.SetHost(&host);
        // No action is given here, so the MockHostError expected below has to come from the mock's
        // own default for ExceptionThrow.
        EXPECT_CALL(host, ExceptionThrow(33, c.line, StrEq(c.file), IsNull()));
        EXPECT_THROW(c.call(alg), MockHostError);
    }
}

TEST_F(AlgorithmInterfaceTest, ClassicDefaultsThroughTheirOwnInterface) {
    // A FlashAlg that is not a FlashAlg64 reports under the classic header's name.
    struct Classic : FlashAlg {
        Classic(FlashProgAPI* host) : FlashAlg(&_parms, _pins, _sects) { m_pFlashProgApi = host; }
    };
    NiceMock<MockFlashProgAPI> host;
    Classic alg(&host);
    EXPECT_CALL(host, ExceptionThrow(33, 28, StrEq(kFlashAlg), IsNull()));
    EXPECT_THROW(alg.PowerUp(), MockHostError);
    EXPECT_CALL(host, ExceptionThrow(33, 160, StrEq(kFlashAlg), IsNull()));
    EXPECT_THROW(alg.Op3(nullptr, 0), MockHostError);
    EXPECT_EQ(alg.GetNumSectors(), 2048u);
    // Compares pointers: the interface must hand out the record table itself, not a copy.
    EXPECT_EQ(alg.GetDevSectors(), _sects);
}

TEST_F(AlgorithmInterfaceTest, DefaultBodyBeforeTheHandshakeGoesToTheDebugConsole) {
    TestAlg alg(nullptr, AlgorithmTypes::ALGO_TYPE_NAND);
    // With no host set the default body returns 0 instead of throwing, so the debug line is the
    // sole sign of the error.
    EXPECT_EQ(alg.Erase(), 0u);
    EXPECT_EQ(ose::debug_lines().back(), "Error at ..\\include\\FlashAlg64 line 53");
}

TEST_F(AlgorithmInterfaceTest, IsSupportedAnswersImagePagingOnly) {
    TestAlg alg(nullptr, AlgorithmTypes::ALGO_TYPE_NAND);
    // Starts non-null, so the null seen afterwards proves that IsSupported cleared it. It is set
    // again before the unsupported query for the same reason.
    void* out = &alg;
    EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    out = &alg;
    EXPECT_FALSE(alg.IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::SUPPORT_IMAGE_PAGING, nullptr));
}

TEST_F(AlgorithmInterfaceTest, DestructFromAlignedBufferRunsDestructorAndFreesBuffer) {
    bool destroyed = false;
    void* buf = LM_Phapi::AlignedBufGet(sizeof(TestAlg));
    ASSERT_NE(buf, nullptr);
    // The object lives in the aligned buffer and its type word says so through the extra bit.
    // AlgorithmDestruct then has to run the destructor and return the buffer, taking the count
    // from 1 to 0; an ordinary delete must not be used on it.
    auto* alg = new (buf) TestAlg(&destroyed, AlgorithmTypes::ALGO_TYPE_NAND | AlgorithmTypes::ALGO_TYPE_IN_ALIGNED_BUF);
    ASSERT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
    QVAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(alg));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
    EXPECT_EQ(ose::debug_lines().back(), "QVAlg Destruct: manual delete from LM_Phapi buffer");
}

TEST_F(AlgorithmInterfaceTest, DestructWithoutAlignedBitDeletesThroughVirtualDestructor) {
    bool destroyed = false;
    auto* alg = new TestAlg(&destroyed, AlgorithmTypes::ALGO_TYPE_NAND);
    QVAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(alg));
    EXPECT_TRUE(destroyed); // ASan reports a leak should the storage not be freed
}

TEST_F(AlgorithmInterfaceTest, DestructLeavesUnknownTypesAndNullAlone) {
    QVAlgorithm::AlgorithmDestruct(nullptr);
    for (u32 type : {1u, 2u, 7u, 0x1234u}) {
        bool destroyed = false;
        // The object is on the stack, so destroying it through AlgorithmDestruct would be an
        // error. The flag is read before the iteration ends, because the normal end of scope sets
        // it too.
        TestAlg alg(&destroyed, type);
        QVAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(&alg));
        EXPECT_FALSE(destroyed) << type;
    }
}

TEST_F(AlgorithmInterfaceTest, ProgApiPtrSetRegistersOnlyAFlashHost) {
    NiceMock<MockFlashProgAPI> host;
    struct Basic : QVAlgorithm {
        Basic() : QVAlgorithm(&_parms, _pins) {}
    } basic;
    EXPECT_EQ(basic.APITypeGet(), PROG_API_BASIC);
    EXPECT_EQ(basic.AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_BASE);
    // A basic algorithm takes the same host pointer, but neither the registered pointer nor the
    // initialized flag may change.
    basic.ProgApiPtrSet(&host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);

    EXPECT_FALSE(LM_Phapi::m_initialized);

    // A flash host is registered, and the hardware layer initialises on the board.
    sim::Processor cpu;
    // Has to be in place before ProgApiPtrSet below, which starts the hardware layer, and is taken
    // out again at the end of the test.
    cpu.Install();
    ON_CALL(host, HWRegisterAddrGet(_)).WillByDefault(Return(0));
    TestAlg alg(nullptr, AlgorithmTypes::ALGO_TYPE_NAND);
    EXPECT_EQ(alg.APITypeGet(), PROG_API_FLASH);
    static_cast<FlashAlg&>(alg).ProgApiPtrSet(&host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_nBoardType, 1);
    cpu.Uninstall();
}

TEST_F(AlgorithmInterfaceTest, InitializeCachesHostAddressesInOrder) {
    NiceMock<MockFlashProgAPI> host;
    TestAlg alg(nullptr, AlgorithmTypes::ALGO_TYPE_NAND);
    EXPECT_EQ(static_cast<QVAlgorithm&>(alg).Initialize(), 0u); // no host: nothing asked
    EXPECT_EQ(alg.HostAddr()[0], 0u);

    struct Basic : QVAlgorithm {
        Basic() : QVAlgorithm(&_parms, _pins) {}
        const BusAddr* Addr() const { return m_dwHostAddr; }
    } basic;
    basic.ProgApiPtrSet(&host);
    // WillOnce allows a single call, so each address must be asked for once and then reused for
    // the repeated entries.
    EXPECT_CALL(host, AuxBaseAddrGet()).WillOnce(Return(0xA0));
    EXPECT_CALL(host, GangSktBaseAddrGet()).WillOnce(Return(0xB0));
    EXPECT_CALL(host, CompareValuePortGet()).WillOnce(Return(0xC0));
    EXPECT_CALL(host, CompareMaskPortGet()).WillOnce(Return(0xD0));
    basic.Initialize();
    // The first two addresses alternate over entries 0 to 5, then the compare value and compare
    // mask ports fill 6 and 7.
    const BusAddr want[8] = {0xA0, 0xB0, 0xA0, 0xB0, 0xA0, 0xB0, 0xC0, 0xD0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(basic.Addr()[i], want[i]) << i;
    EXPECT_EQ(ose::debug_lines().back(), "QVAlgorithm Initialized");
}

TEST_F(AlgorithmInterfaceTest, PowerUpAndDownSetTheThreeSuppliesInOrder) {
    NiceMock<MockFlashProgAPI> host;
    struct Basic : QVAlgorithm {
        Basic() : QVAlgorithm(&_parms, _pins) {}
    } basic;
    basic.ProgApiPtrSet(&host);
    {
        // Orders the expectations created while it is in scope. Power down therefore clears
        // supplies 1, 2 and 3 in the same order as power up sets them, not in reverse.
        InSequence order;
        EXPECT_CALL(host, SupplySet1(330, true));
        EXPECT_CALL(host, SupplySet2(800, true));
        EXPECT_CALL(host, SupplySet3(300, true));
        EXPECT_CALL(host, SupplySet1(0, true));
        EXPECT_CALL(host, SupplySet2(0, true));
        EXPECT_CALL(host, SupplySet3(0, true));
    }
    basic.PowerUp();
    basic.PowerDown();
}

TEST(DeviceRecordsTest, SectorTableCoversFirstAndLastBlockOfTheGeometry) {
    // The literals below fix the geometry: 0x11000000 - 0x10FDE000 gives 0x22000 (139264) bytes
    // per block, and 0x11000000 / 0x22000 gives 2048 blocks. End addresses are inclusive, hence
    // the - 1.
    const u32 blockBytes = alg_params.pages_per_block * (alg_params.main_bytes + alg_params.spare_bytes);
    EXPECT_EQ(_sects[0].beg_addr, 0u);
    EXPECT_EQ(_sects[0].end_addr, blockBytes - 1);
    EXPECT_EQ(_sects[1].beg_addr, (alg_params.dev_blocks - 1) * blockBytes);
    EXPECT_EQ(_sects[1].end_addr, alg_params.dev_blocks * blockBytes - 1);
    EXPECT_EQ(_sects[1].beg_addr, 0x10FDE000u);
    EXPECT_EQ(_sects[1].end_addr, 0x10FFFFFFu);
}

TEST(DeviceRecordsTest, PinTableAndParameters) {
    EXPECT_EQ(_parms.maker_id, 0x01);
    EXPECT_EQ(_parms.device_id, 0xDA);
    EXPECT_EQ(_parms.num_sectors, alg_params.dev_blocks);
    EXPECT_EQ(_parms.bb_mark_pos, 0x8000u);
    struct PinCase {
        int pin;
        u32 code;
        u32 type;
    };
    const PinCase pins[] = {{7, 0x0F, 1},  {8, 0xA7, 4},  {9, 0x100A0, 1}, {12, 0x01, 10}, {37, 0x01, 10},
                            {13, 0x03, 11}, {36, 0x03, 11}, {16, 0xA4, 1},   {17, 0xA5, 1},   {18, 0xA6, 4},
                            {19, 0x0C, 1},  {29, 0x20, 4},  {32, 0x23, 4},   {41, 0x24, 4},   {44, 0x27, 4},
                            {1, 0x1F, 0},   {48, 0x1F, 0},  {20, 0x1F, 0}};
    for (const PinCase& p : pins) {
        // Pin numbers start at 1 and the table at 0, so pin 7 is entry 6.
        EXPECT_EQ(_pins[p.pin - 1].sig_code, p.code) << "pin " << p.pin;
        EXPECT_EQ(_pins[p.pin - 1].pin_type, p.type) << "pin " << p.pin;
    }
    // Counts over the whole table, with code 0x1F taken as unconnected. The list above names 15
    // connected pins, so the total of 19 also covers four that are not listed.
    int connected = 0;
    for (const DEVPINS& p : _pins)
        connected += p.sig_code != 0x1F;
    EXPECT_EQ(connected, 19);
}

} // namespace
