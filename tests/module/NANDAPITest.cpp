/*
 * Exercises the controller interface on a simulated programmer, from its creation and the choice
 * of FPGA family through pins, bus cycles, compares and the state machine to the restore on
 * delete. A test builds the rig with chosen settings, initialises or starts the module, calls it
 * through rig.api and then reads the effect from the simulated registers, devices and host.
 * Settings, including stuck register bits, have to be in place before the build. Reports raised by
 * the module come back from Init or Raised as optional records, which ExpectReport checks. Several
 * tests run a table of cases, and those that change the simulated hardware build it anew for each
 * case.
 */
#include "NANDAPI.h"

#include "platform/mmio.h"
#include "platform/ose.h"
#include "sim/AddressMap.h"
#include "support/ControllerRig.h"
#include "support/MockFlashProgAPI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Read16;
using platform::Read32;
using platform::Write16;
using platform::Write32;
using sim::Fpga;
using sim::FpgaRegAddr;
using sim::kFpgaBase;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

const char kFile[] = "..\\NANDAPI";

// Looks for the whole line, not a part of it, so the text has to be passed without its newline.
bool HasDebugLine(const std::string& line) {
    auto lines = ose::debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Version and revision together decide how the module treats the board; everything else keeps the
// simulator's defaults.
sim::ProgrammerSettings Family(u16 version, u8 revision) {
    sim::ProgrammerSettings s;
    s.fpga.version = version;
    s.fpga.revision = revision;
    return s;
}

// The accelerated FPGAs' strobe pins (ALE 178, CLE 177) and revision 5, which has
// per-socket pins.
sim::ProgrammerSettings Accelerated(u8 revision = 5) {
    sim::ProgrammerSettings s = Family(0xF116, revision);
    s.fpga.alePin = 178;
    s.fpga.clePin = 177;
    return s;
}

// A null message requires a report without one. The ASSERT returns from this helper alone, so the
// calling test goes on after a failure.
void ExpectReport(const std::optional<sim::ExceptionRecord>& r, u32 code, u16 line, const char* message) {
    ASSERT_TRUE(r) << "no report";
    EXPECT_EQ(r->code, code);
    if (line) { // 0: a line of the file's own choosing
        EXPECT_EQ(r->line, line);
    }
    EXPECT_EQ(r->file, kFile);
    if (message) {
        EXPECT_TRUE(r->hasMessage);
        EXPECT_EQ(r->message, message);
    } else {
        EXPECT_FALSE(r->hasMessage) << r->message;
    }
}

// Takes the value from the simulated FPGA by register id. The tests write the same registers on
// the bus through FpgaRegAddr with that id.
u32 Reg(ControllerRig& rig, unsigned id) {
    return rig.fpga().RegisterValue(id);
}

// Holds just the rig. The build is left to the tests, because the FPGA's version, pins and faults
// must be chosen before it.
class NANDAPITest : public ::testing::Test {
protected:
    ControllerRig rig;
};

// ---- creation and initialisation ---------------------------------------------------

TEST_F(NANDAPITest, LivesInAnAlignedBufferAndStartsPlain) {
    rig.Build();
    NANDHardwareAPI* api = rig.api;
    // The object is constructed in the first of the static element buffers, and pPSCurPtrNum
    // counts the buffers in use: 1 while it lives and 0 after the release.
    EXPECT_EQ(static_cast<void*>(api), static_cast<void*>(LM_Phapi::pPsElements[0]));
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
    EXPECT_EQ(api->m_wFPGAVersion, 12);
    EXPECT_EQ(api->m_byDataWidth, 8);
    EXPECT_FALSE(api->SpeedUpInstalled());
    EXPECT_FALSE(api->m_bLegacyMode);

    // Without a host nothing is touched, and the object can still go.
    const auto before = platform::Accesses().Total();
    // A null host gives the return value 1. The legacy flag is still taken over, but the access
    // count shows that no register was read or written.
    EXPECT_EQ(api->Initialize(nullptr, true), 1);
    EXPECT_TRUE(api->m_bLegacyMode);
    EXPECT_EQ(platform::Accesses().Total(), before);
    EXPECT_FALSE(rig.Release());
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

// The ports first, then the registers in the order the controller's set-up expects;
// the state-machine addresses come from the control register's 64 KiB page.
TEST_F(NANDAPITest, InitializeFetchesPortsAndRegistersInOrder) {
    rig.Build(Family(0xF116, 2));
    // The mock answers with the simulator's real addresses, because initialisation goes on to use
    // them. Memory requests pass to the rig's host, since this family runs its self tests and they
    // need a buffer.
    NiceMock<MockFlashProgAPI> host;
    ON_CALL(host, HWRegisterAddrGet(_)).WillByDefault([](u32 id) { return FpgaRegAddr(id); });
    ON_CALL(host, SingleSktBaseAddrGet()).WillByDefault(Return(sim::kSingleSktPort));
    ON_CALL(host, GangSktBaseAddrGet()).WillByDefault(Return(sim::kGangPort));
    ON_CALL(host, CompareValuePortGet()).WillByDefault(Return(sim::kCompareValuePort));
    ON_CALL(host, Malloc(_)).WillByDefault([&](u32 n) { return rig.host().Malloc(n); });
    ON_CALL(host, Free(_)).WillByDefault([&](void* p) { rig.host().Free(p); });
    {
        // Expectations made while this object lives must be met in the order they are written.
        // They name no action, so the defaults set above still supply the return values.
        InSequence order;
        EXPECT_CALL(host, SingleSktBaseAddrGet());
        EXPECT_CALL(host, GangSktBaseAddrGet());
        EXPECT_CALL(host, CompareValuePortGet());
        // The list is exact: each id is expected once, and a call with an id outside it fails the
        // test. The control register, id 4, comes first.
        for (u32 id : {4u, 0u, 1u, 2u, 3u, 13u, 14u, 15u, 16u, 7u, 26u, 21u, 8u, 9u, 5u, 12u})
            EXPECT_CALL(host, HWRegisterAddrGet(id));
    }
    ASSERT_EQ(rig.api->Initialize(&host, false), 0);

    NANDHardwareAPI& a = *rig.api;
    EXPECT_EQ(a.m_pCtrlReg, FpgaRegAddr(4));
    EXPECT_EQ(a.m_SM_CTRL_REG, kFpgaBase + 0x80);
    EXPECT_EQ(a.m_SM_COUNT_REG, kFpgaBase + 0x84);
    EXPECT_EQ(a.m_SM_COMP_Q_REG, kFpgaBase + 0x8C);
    EXPECT_EQ(a.m_pPinRoutingReg, kFpgaBase + 0xA0);
    EXPECT_EQ(a.m_SM_BITERR_COUNT_REG, kFpgaBase + 0xA4);
    EXPECT_EQ(a.m_pExtPinReg, kFpgaBase + 0xA8);
    EXPECT_EQ(a.m_SB_ADDR_REG, kFpgaBase + 0x250);
    EXPECT_EQ(a.m_FPGA_BRAM_p, kFpgaBase + 0x10000);
    EXPECT_EQ(a.m_FPGA_ADDR_SLOT_p, kFpgaBase + 0x12000);
    EXPECT_EQ(a.m_FPGA_BRAM3_p, kFpgaBase + 0x14000);
    EXPECT_EQ(a.m_pBitErrRecords, kFpgaBase + 0x16000);
    // The mock is local to this test while the rig belongs to the fixture and is destroyed later,
    // so the object must let go of its host here.
    rig.Release(); // before the mock host goes
}

// Every family the version names, what the module says about it and what it makes of it.
TEST_F(NANDAPITest, VersionDispatch) {
    // One row gives the version and revision, the report expected for them, and the state the
    // module should be left in.
    struct Case {
        const char* what;
        u16 version;
        u8 revision;
        u32 code; // 0: accepted
        u16 line;
        const char* message;
        const char* dispatchLine; // the event-log line after the version line, null for none
        bool speedUp;
        bool records;
        bool sb;
    };
    // The boundaries are covered from both sides: 7 is refused and 8 accepted, and 0xFFF is still
    // standard. The lowest accepted revision depends on the version: revision 2 is obsolete on
    // 0xF110 but good on 0xF116. Too old a version is reported with code 553, an obsolete revision
    // with 32.
    const Case cases[] = {
        {"7 is too old", 7, 0, 553, 218, "wrong FPGA version",
         "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n", false, false,
         false},
        {"8 is the first standard", 8, 0, 0, 0, nullptr, "Using standard FPGA (0x8)\n", false, false, false},
        {"0xFFF is the last standard", 0xFFF, 3, 0, 0, nullptr, "Using standard FPGA (0xFFF)\n", false, false,
         false},
        {"x16 TSOP", 0xF019, 0, 0, 0, nullptr, "Using Nandx16 TSOP FPGA (0xF019)\n", false, false, false},
        {"another version: plain, silent", 0x2000, 9, 0, 0, nullptr, nullptr, false, false, false},
        {"0xF110 revision 2 is obsolete", 0xF110, 2, 32, 247, "obsolete FPGA revision 0x2",
         "Using Nand accelerated FPGA (0xF110; revision 2)\n", false, false, false},
        {"0xF111 revision 0 is obsolete", 0xF111, 0, 32, 247, "obsolete FPGA revision 0x0",
         "Using Nand accelerated FPGA (0xF111; revision 0)\n", false, false, false},
        {"0xF116 revision 2 is accepted", 0xF116, 2, 0, 0, nullptr,
         "Using Nand accelerated FPGA (0xF116; revision 2)\n", true, true, false},
        {"0xF112 revision 1 is obsolete", 0xF112, 1, 32, 268, "obsolete FPGA revision 0x1",
         "Using Nand-SB FPGA (0xF112; revision 1)\n", true, false, true},
        {"0xF117 revision 1 is accepted", 0xF117, 1, 0, 0, nullptr,
         "Using Nand-SB FPGA (0xF117; revision 1)\n", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.Build(Family(c.version, c.revision));
        auto raised = rig.Init(false);
        if (c.code)
            ExpectReport(raised, c.code, c.line, c.message);
        else {
            EXPECT_FALSE(raised) << raised->Describe();
        }

        // The event log begins with this line for refused versions too, so it must be written
        // before the version is judged.
        char versionLine[64];
        std::snprintf(versionLine, sizeof versionLine, "FPGA version (0x%X; revision %d)\n", c.version,
                      c.revision);
        std::vector<std::string> log = {versionLine};
        if (c.dispatchLine)
            log.push_back(c.dispatchLine);
        // The logs are compared whole, so a line too many fails as well; version 0x2000 must leave
        // the version line alone.
        EXPECT_EQ(rig.host().EventLog(), log);
        // Drops the final newline, because the debug log is searched by lines without one.
        versionLine[std::strlen(versionLine) - 1] = 0;
        EXPECT_TRUE(HasDebugLine(versionLine));
        if (c.code == 32) {
            EXPECT_TRUE(HasDebugLine(c.message));
        }

        NANDHardwareAPI& a = *rig.api;
        EXPECT_EQ(a.m_wFPGAVersion, c.version);
        // Whether a refused streaming FPGA still counts as accelerated is left open:
        // its report ends the job either way.
        if (!(c.sb && c.code)) {
            EXPECT_EQ(a.SpeedUpInstalled(), c.speedUp);
        }
        EXPECT_EQ(a.HasBitErrorRecords(), c.records);
        // The revision is kept in one of two fields and the other stays 0: 0xF117 revision 1 gives
        // m_byFPGARevision 0 and m_bySBRevision 1. Code that reads the wrong field sees revision
        // 0.
        EXPECT_EQ(a.m_byFPGARevision, c.sb ? 0 : c.revision);
        EXPECT_EQ(a.m_bySBRevision, c.sb ? c.revision : 0);
        if (c.sb && !c.code) {
            EXPECT_TRUE(a.IsSBSupported());
            // On the streaming family the page buffers move to the streaming RAM, and the second
            // begins 0x2400 bytes after the first, halfway through its 0x4800 bytes.
            EXPECT_EQ(a.m_FPGA_BRAM_p, kFpgaBase + 0x18000);
            EXPECT_EQ(a.m_FPGA_BRAM3_p, kFpgaBase + 0x1A400);
        }
        // The self tests ran on the accepted accelerated families only, and left the
        // memories clear and the host's memory returned.
        const bool selfTested = c.speedUp && !c.code;
        EXPECT_EQ(HasDebugLine("FPGARegisterTest"), selfTested);
        EXPECT_EQ(HasDebugLine("FPGATest_BRAM"), selfTested);
        if (selfTested) {
            // The self tests write patterns into the page buffer, so its first word and word 2047
            // are checked for having been cleared afterwards.
            EXPECT_EQ(Read32(a.m_FPGA_BRAM_p), 0u);
            EXPECT_EQ(Read32(a.m_FPGA_BRAM_p + 4 * 2047), 0u);
            EXPECT_EQ(rig.host().MemoryProblems(), "");
            EXPECT_TRUE(rig.host().LiveAllocations().empty());
        }
        if (!c.code) {
            EXPECT_TRUE(HasDebugLine("Error Bits Checking for Sector Disabled"));
        }
        rig.Release();
    }
}

TEST_F(NANDAPITest, ErrorBitsPerSectorNeedTheRecords) {
    // Without records the setting is switched off and refused.
    rig.Build(Family(0xF110, 3));
    // The parameter has to be set between Build and Init, since Init is where it is read and
    // judged.
    rig.host().Params().SetValue("Error bits allowed per sector", 4);
    ExpectReport(rig.Init(false), 553, 303,
                 "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    EXPECT_EQ(rig.api->m_ErrBitsPerSector, 0);
    // The report concerns the setting alone: the FPGA is still accepted as accelerated, with the
    // error allowance put back to 0.
    EXPECT_TRUE(rig.api->SpeedUpInstalled());

    // With them the setting stays, with its sector structure.
    ose::debug_clear();
    rig.Build(Family(0xF116, 3));
    rig.host().Params().SetValue("Error bits allowed per sector", 4);
    rig.host().Params().SetValue("sector structure for error bits", 1);
    EXPECT_FALSE(rig.Init(false));
    EXPECT_EQ(rig.api->m_ErrBitsPerSector, 4);
    EXPECT_EQ(rig.api->m_bySectorStructure, 1);
    EXPECT_TRUE(HasDebugLine("ErrBitsAllowedPerSector = #4 "));
    EXPECT_TRUE(HasDebugLine("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)"));
}

// ---- pins ----------------------------------------------------------------------------

TEST_F(NANDAPITest, LegacyPinsSetUpTheControllerAndNeedTheAdapterPins) {
    rig.Build();
    ASSERT_FALSE(rig.Init(true));
    // The registers start with values that the set-up has to change in both directions. Register
    // 8, for instance, goes from 0xC0 to 0x3F, so its two upper bits must be cleared and its six
    // lower ones set.
    Write32(FpgaRegAddr(8), 0xC0);
    Write16(FpgaRegAddr(9), 0xFF);
    Write32(FpgaRegAddr(4), 0x30 | 0xF);
    Write32(kFpgaBase + 0xA0, 0x1234);
    rig.api->InitPins(PIN_CE_ALT, PIN_WE, PIN_RE, PIN_ALE, PIN_CLE);
    NANDHardwareAPI& a = *rig.api;
    EXPECT_EQ(Reg(rig, 8), 0x3Fu);
    EXPECT_EQ(Reg(rig, 9), 0xFCu);
    EXPECT_EQ(Reg(rig, 26), 0x110u); // legacy mode and NAND mode
    // From 0x3F only the strobe bits 0x30 may go. The low four bits are the chip enables, which
    // are active low, so they have to stay at 1 here.
    EXPECT_EQ(Reg(rig, 4), 0xFu);    // strobes cleared, chip enables untouched
    EXPECT_EQ(Read32(kFpgaBase + 0xA0), 0u);
    EXPECT_EQ(a.m_dwCLEBit, 0x10u);
    EXPECT_EQ(a.m_dwALEBit, 0x20u);
    // A strobe's bit is its pin number less 160. CLE 0xA4 and ALE 0xA5 give 0x10 and 0x20, and WE
    // 0xA6 and RE 0xA7 give 0x40 and 0x80, together 0xF0.
    EXPECT_EQ(a.m_dwPinSwitchFlags, 0xF0u);
    EXPECT_EQ(a.m_dwPinSwitchFlags2, 0u);
    EXPECT_EQ(rig.host().PinConfigBegins(), std::vector<u32>{16});
    EXPECT_TRUE(rig.host().PinModeCalls().empty());

    // Pin 5 is accepted as RE outside legacy mode but is not an adapter pin. Each row puts it in
    // one of the four places, to show that legacy mode checks every strobe.
    const PIN_NAME_E wrong = PIN_NAME_E(5);
    const std::array<std::array<PIN_NAME_E, 4>, 4> bad = {{{wrong, PIN_RE, PIN_ALE, PIN_CLE},
                                                           {PIN_WE, wrong, PIN_ALE, PIN_CLE},
                                                           {PIN_WE, PIN_RE, wrong, PIN_CLE},
                                                           {PIN_WE, PIN_RE, PIN_ALE, wrong}}};
    for (const auto& p : bad)
        ExpectReport(Raised([&] { rig.api->InitPins(PIN_CE_ALT, p[0], p[1], p[2], p[3]); }), 32, 615,
                     nullptr);
}

TEST_F(NANDAPITest, PinsOnAStandardFpga) {
    struct Case {
        const char* what;
        u32 re, we, ale, cle;
        u32 code; // 0: accepted
        u16 line;
        const char* message;
        u32 aleBit, cleBit, flags, flags2, reg21, routing;
    };
    // ALE and CLE become bit (pin - 160), so the range runs from pin 160, bit 0, to pin 191, bit
    // 31. The alternative pins 187 and 186 follow the same rule, bits 27 and 26, which makes
    // 0xC000000. The adapter's own RE and WE pins are valid in legacy mode only and are refused
    // here.
    const Case cases[] = {
        {"RE 5, WE 6", 5, 6, 0xA5, 0xA4, 0, 0, nullptr, 0x20, 0x10, 0, 0x3, 0xABCD, 0},
        {"RE 9, WE 10", 9, 10, 0xA5, 0xA4, 0, 0, nullptr, 0x20, 0x10, 0, 0x3, 0xABCD, 0},
        {"alternative RE 187 and WE 186", 187, 186, 0xA5, 0xA4, 0, 0, nullptr, 0x20, 0x10, 0xC000000, 0,
         0xA900, 0x400000},
        {"strobes at both ends of the range", 5, 6, 160, 191, 0, 0, nullptr, 0x1, 0x80000000u, 0, 0x3, 0xABCD,
         0},
        {"RE the adapter's RE pin", 0xA7, 6, 0xA5, 0xA4, 33, 640, "unsupported setting for OE pin", 0, 0, 0,
         0, 0, 0},
        {"WE the adapter's WE pin", 5, 0xA6, 0xA5, 0xA4, 33, 660, "unsupported setting for WE pin", 0, 0, 0,
         0, 0, 0},
        {"ALE below the range", 5, 6, 159, 0xA4, 33, 670, "unsupported setting for ALE pin", 0, 0, 0, 0, 0,
         0},
        {"CLE above the range", 5, 6, 0xA5, 192, 33, 676, "unsupported setting for CLE pin", 0, 0, 0, 0, 0,
         0},
    };
    rig.Build();
    ASSERT_FALSE(rig.Init(false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, because the alternative pins change this register: 0xABCD
        // becomes 0xA900 there and must stay as it is for the other pins.
        Write32(FpgaRegAddr(21), 0xABCD);
        // The host's record of calls grows over the cases, so the start of this case's five has to
        // be remembered.
        auto modesBefore = rig.host().PinModeCalls().size();
        auto raised = Raised([&] {
            // InitPins takes WE before RE, the reverse of their order in the table.
            rig.api->InitPins(PIN_CE_ALT, PIN_NAME_E(c.we), PIN_NAME_E(c.re), PIN_NAME_E(c.ale),
                              PIN_NAME_E(c.cle));
        });
        if (c.code) {
            ExpectReport(raised, c.code, c.line, c.message);
            continue;
        }
        // The ASSERT also protects the checks below, which only make sense if the pins were
        // accepted.
        ASSERT_FALSE(raised) << raised->Describe();
        NANDHardwareAPI& a = *rig.api;
        EXPECT_EQ(a.m_dwALEBit, c.aleBit);
        EXPECT_EQ(a.m_dwCLEBit, c.cleBit);
        EXPECT_EQ(a.m_dwPinSwitchFlags, c.flags);
        EXPECT_EQ(a.m_dwPinSwitchFlags2, c.flags2);
        EXPECT_EQ(Reg(rig, 21), c.reg21);
        EXPECT_EQ(Read32(kFpgaBase + 0xA0), c.routing);
        EXPECT_EQ(Reg(rig, 26) & 0x110, 0u); // neither legacy nor NAND mode
        // The pin drivers: strobes as outputs, the others as the host's pin types.
        auto& calls = rig.host().PinModeCalls();
        ASSERT_EQ(calls.size(), modesBefore + 5);
        // The order counts, as the calls are compared by position: ALE, CLE, chip enable, WE, RE.
        const sim::Host::PinModeCall want[5] = {{PIN_NAME_E(c.ale), 1, false},
                                                {PIN_NAME_E(c.cle), 1, false},
                                                {PIN_CE_ALT, 1, true},
                                                {PIN_NAME_E(c.we), 4, true},
                                                {PIN_NAME_E(c.re), 4, true}};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(calls[modesBefore + k].pin, want[k].pin) << k;
            EXPECT_EQ(calls[modesBefore + k].pinType, want[k].pinType) << k;
            EXPECT_EQ(calls[modesBefore + k].on, want[k].on) << k;
        }
    }
}

// One accelerated initialisation for everything that needs the state machine's
// family: its strobe pins, the per-socket pins of revision 5, and the restore on delete.
TEST_F(NANDAPITest, AcceleratedPinsExternalPinsAndRestore) {
    sim::ProgrammerSettings settings = Accelerated(5);
    settings.fpga.externalPins = 0x8000 | 0x8 | 0x4; // pins 26, 225 and 4/8
    rig.Build(settings);
    ASSERT_FALSE(rig.Init(false));
    ASSERT_TRUE(rig.api->IsDUTSpecificCESupported());

    struct Case {
        u32 ale, cle;
        u32 code;
        u16 line;
        const char* message;
        u32 aleBit, cleBit, routing;
    };
    // The strobe bits again follow pin - 160, so 178 is 0x40000 and 177 is 0x20000. These two need
    // no routing, while the alternatives 188, 189 and 190 set bits in the routing register. Pins
    // 0xA5 and 0xA4, which a standard FPGA accepts, are refused on this family.
    const Case cases[] = {
        {178, 177, 0, 0, nullptr, 0x40000, 0x20000, 0},
        {188, 189, 0, 0, nullptr, 0x10000000, 0x20000000, 0x2000000 | 0xC000000},
        {190, 177, 0, 0, nullptr, 0x40000000, 0x20000, 0x20000000},
        {0xA5, 177, 33, 702, "unsupported setting for ALE pin", 0, 0, 0},
        {178, 0xA4, 33, 720, "unsupported setting for CLE pin", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ale);
        auto raised = Raised([&] {
            rig.api->InitPins(PIN_CE_ALT, PIN_NAME_E(6), PIN_NAME_E(5), PIN_NAME_E(c.ale), PIN_NAME_E(c.cle));
        });
        if (c.code) {
            ExpectReport(raised, c.code, c.line, c.message);
            continue;
        }
        ASSERT_FALSE(raised);
        EXPECT_EQ(rig.api->m_dwALEBit, c.aleBit);
        EXPECT_EQ(rig.api->m_dwCLEBit, c.cleBit);
        // On the accelerated family the switch flags hold just the ALE and CLE bits; a WE and RE
        // on pins 6 and 5 add nothing to them.
        EXPECT_EQ(rig.api->m_dwPinSwitchFlags, c.aleBit | c.cleBit);
        EXPECT_EQ(Read32(kFpgaBase + 0xA0), c.routing);
    }

    // External pins: every existing pin's nibble high, then per-socket levels.
    rig.api->ExtPinEnable(true);
    // Enabling sets the four bits of each pin that the settings say exists. Pin 228 is not among
    // them, so its nibble, bits 12 to 15, is still 0.
    EXPECT_EQ(Read32(kFpgaBase + 0xA8), 0xF0000Fu | 0xF0000u);
    EXPECT_TRUE(Reg(rig, 5) & 0x4000);
    rig.api->ExtPinSet(PIN_CE_ALT, PIN_LEVEL_LOW, 0x5);
    rig.api->ExtPinSet(PIN_NAME_E(225), PIN_LEVEL_LOW, 0x2);
    rig.api->ExtPinSet(PIN_NAME_E(228), PIN_LEVEL_HIGH, 0x9);
    // One nibble belongs to one pin and one bit of it to a socket. Chip enable low for mask 0x5
    // turns F into A, pin 225 low for 0x2 turns F into D, and pin 228 high for 0x9 turns 0 into 9,
    // which makes 0xFA900D. Sockets outside a mask keep their level.
    EXPECT_EQ(Read32(kFpgaBase + 0xA8), 0xFA000Du | 0x9000u);
    // Pin 8 is the devices' chip enable, now per socket.
    EXPECT_TRUE(rig.fpga().ChipEnableAsserted(0, 8));
    // Mask 0x5 selected socket indices 0 and 2, so index 1 still sees its chip enable high.
    EXPECT_FALSE(rig.fpga().ChipEnableAsserted(1, 8));
    // A pin without a nibble in the register and a level that is neither low nor high both end in
    // code 39.
    ExpectReport(Raised([&] { rig.api->ExtPinSet(PIN_NAME_E(229), PIN_LEVEL_LOW, 1); }), 39, 0, nullptr);
    ExpectReport(Raised([&] { rig.api->ExtPinSet(PIN_NAME_E(26), PIN_LEVEL_E(2), 1); }), 39, 0, nullptr);
    // Disabling clears the enable bit 0x4000 alone; the levels stay in the register and are not
    // reset.
    rig.api->ExtPinEnable(false);
    EXPECT_FALSE(Reg(rig, 5) & 0x4000);
    EXPECT_EQ(Read32(kFpgaBase + 0xA8), 0xFA900Du); // left as it was

    // Delete restores the defaults, the state machine's included.
    rig.api->InitPins(PIN_CE_ALT, PIN_NAME_E(6), PIN_NAME_E(5), PIN_NAME_E(178), PIN_NAME_E(177));
    // From here to the delete, each piece of hardware state that should be restored is moved off
    // its default, so that the checks after the delete cannot pass by chance.
    theLM_Phapi.SetNandLegacyMode(true);
    Write16(FpgaRegAddr(26), u16(Reg(rig, 26) | 0x100));
    theLM_Phapi.SetFPGAAccessWS(3);
    for (u32 k = 0; k < 3; ++k)
        Write32(kFpgaBase + 0x90 + 4 * k, 0x55 + k);
    rig.api->SB_SetBRAM_Mux(2);
    rig.api->SB_DataInputSel(1);
    Write32(kFpgaBase + 0x88, 0x800);
    rig.api->DeleteObj();
    // The object is gone after DeleteObj, so the rig must not keep a pointer to it.
    rig.api = nullptr;
    EXPECT_EQ(Reg(rig, 26) & 0x110, 0u);
    // The access wait states sit in bits 4 to 7 of this register. They were set to 3 above, and
    // the delete brings them back to 8.
    EXPECT_EQ((rig.prog->processor().Register32(sim::kOr3Offset) >> 4) & 0xF, 8u);
    EXPECT_EQ(rig.host().HWModes().back(), 0u);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_EQ(Read32(kFpgaBase + 0x90 + 4 * k), 0u) << k;
    EXPECT_EQ(Read32(sim::kStreamCtrl) & 0xC0000000u, 0u);
    EXPECT_EQ(Read32(kFpgaBase + 0x80), 0u); // data input off, reset released
    EXPECT_EQ(Read32(kFpgaBase + 0x88), 0u);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

TEST_F(NANDAPITest, ExternalPinsNeedARevisionWithThem) {
    rig.Build(); // standard FPGA
    ASSERT_FALSE(rig.Init(false));
    // Both calls check for the support before anything else, and each does so on a line of its
    // own.
    ExpectReport(Raised([&] { rig.api->ExtPinEnable(true); }), 32, 552,
                 "assert failed: IsDUTSpecificCESupported()==true");
    ExpectReport(Raised([&] { rig.api->ExtPinSet(PIN_CE_ALT, PIN_LEVEL_LOW, 1); }), 32, 512,
                 "assert failed: IsDUTSpecificCESupported()==true");
}

TEST_F(NANDAPITest, ChipEnableInLegacyModeIsTheControlRegister) {
    rig.Build();
    rig.Start(true);
    // Start drove it low for every active socket; take socket index 2 out and raise it.
    rig.host().DutStateSet(DUT_STATE_DISABLED, sim::Host::HostSocketOfIndex(2));
    rig.api->PinSet(PIN_CE_ALT, PIN_LEVEL_HIGH);
    // Raising the pin releases all four sockets, the disabled one included, so no device is left
    // selected.
    EXPECT_EQ(Reg(rig, 4) & 0xF, 0xFu);
    rig.api->PinSet(PIN_CE_ALT, PIN_LEVEL_LOW);
    // The bits are active low. Indices 0, 1 and 3 are driven to 0, while the disabled index 2
    // keeps its 1, which leaves 0x4.
    EXPECT_EQ(Reg(rig, 4) & 0xF, 0x4u); // only the active sockets selected
    EXPECT_TRUE(rig.fpga().ChipEnableAsserted(0, 8));
    EXPECT_FALSE(rig.fpga().ChipEnableAsserted(2, 8));
    ExpectReport(Raised([&] { rig.api->PinSet(PIN_CE_ALT, PIN_LEVEL_E(2)); }), 553, 474, nullptr);
    // Chip enable went nowhere near the host; every other pin goes there.
    for (const auto& call : rig.host().PinLevelCalls())
        EXPECT_NE(call.pin, PIN_CE_ALT);
    rig.api->PinSet(PIN_WP, PIN_LEVEL_LOW);
    ASSERT_FALSE(rig.host().PinLevelCalls().empty());
    const auto& last = rig.host().PinLevelCalls().back();
    EXPECT_EQ(last.pin, PIN_WP);
    EXPECT_EQ(last.level, PIN_LEVEL_LOW);
    EXPECT_EQ(last.arg3, 0u);
    EXPECT_EQ(last.arg4, 0u);
    EXPECT_TRUE(rig.prog->device(0).WriteProtected());
}

TEST_F(NANDAPITest, ChipEnableOutsideLegacyModeIsTheHostsPin) {
    rig.Build();
    rig.Start(false, PIN_NAME_E(5), PIN_NAME_E(6));
    EXPECT_EQ(rig.host().PinLevel(PIN_CE_ALT), PIN_LEVEL_LOW);
    // Outside legacy mode chip enable is driven as a pin of the host, so the control register's
    // four enables must stay at 1.
    EXPECT_EQ(Reg(rig, 4) & 0xF, 0xFu); // the legacy chip enables stay released
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_TRUE(rig.fpga().SocketEnabled(s));
    rig.api->PinSet(PIN_CE_ALT, PIN_LEVEL_HIGH);
    EXPECT_FALSE(rig.fpga().ChipEnableAsserted(0, PIN_CE_ALT));
}

TEST_F(NANDAPITest, DataPinsOnlyInLegacyMode) {
    rig.Build();
    rig.Start(true);
    rig.api->SetDataPins(0x5AA5, true);
    EXPECT_EQ(rig.fpga().DataPins(), 0x5AA5);
    // The value is put on the pins without a write strobe: the simulator counts one latch of the
    // data pins and no bus cycle, so the devices take nothing in.
    EXPECT_EQ(rig.fpga().Counters().dataPinLatches, 1u);
    EXPECT_EQ(rig.fpga().Counters().busCycles, 0u);
    EXPECT_TRUE(Reg(rig, 4) & 0x40);
    EXPECT_FALSE(Reg(rig, 8) & 0x40);

    rig.Build();
    rig.Start(false, PIN_NAME_E(5), PIN_NAME_E(6));
    // The access count covers reads and writes, so equal totals mean that the call returns without
    // touching the hardware in either form.
    const auto before = platform::Accesses().Total();
    rig.api->SetDataPins(0x1234, true);
    rig.api->SetDataPins(0x1234, false);
    EXPECT_EQ(platform::Accesses().Total(), before);
}

// ---- cycles --------------------------------------------------------------------------

TEST_F(NANDAPITest, AddrWriteSetGivesEachSocketItsByteAndCleansUp) {
    rig.Build();
    rig.Start(true);
    // A recognisable value in the lane-enable register, which the call has to use for its own
    // purpose and then put back.
    Write16(FpgaRegAddr(7), 0x1234);
    // After the ID command the next address byte decides what a device answers, which lets the
    // compare below reveal the byte each socket received.
    rig.Command(0x90);
    const auto cyclesBefore = rig.fpga().Counters().busCycles;
    // ID address 0 answers the ID; any other address answers 0xFF.
    const u16 lanes[4] = {0x00, 0x20, 0x00, 0x20};
    rig.api->AddrWriteSet(lanes);
    // The four different bytes go out in a single cycle, one in each socket's lane.
    EXPECT_EQ(rig.fpga().Counters().busCycles, cyclesBefore + 1);
    for (unsigned i = 0; i < 4; ++i) {
        // The lanes must be back at 0, or a later address cycle could carry leftovers. One address
        // byte per socket is counted.
        EXPECT_EQ(Reg(rig, i), 0u);
        EXPECT_EQ(rig.fpga().Counters().socket[i].address, 1u);
    }
    EXPECT_EQ(Reg(rig, 7), 0x1234u);
    EXPECT_EQ(Reg(rig, 4) & 0x30, 0u);

    Write16(FpgaRegAddr(7), 0);
    // Leaves the upper byte out of the compare, because these devices have an 8-bit bus.
    rig.CompareMask(0xFF00);
    const u8 maker = 0x01;
    // Socket indices 1 and 3 were sent 0x20 and answer 0xFF instead of 0x01, which sets bits 1 and
    // 3: 0xA.
    EXPECT_EQ(rig.api->DataCompareBuff8(&maker, 1), 0xA);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(Read16(FpgaRegAddr(13 + i)) & 0xFF, (i & 1) ? 0xFF : 0x01) << i;
}

TEST_F(NANDAPITest, DataWritesAreOneCycleAWord) {
    rig.Build();
    rig.Start(true);
    rig.Command(0x80);
    rig.PageAddress({64, 64, 64, 64});
    // Counted as a snapshot so that the cost of the data write alone can be told: one bus write
    // for a byte and no read between them.
    const auto before = platform::Accesses();
    const u8 three[3] = {0xA5, 0x5A, 0x3C};
    rig.api->DataWriteBuff8(three, 3);
    EXPECT_EQ(platform::Accesses().writes - before.writes, 3u);
    EXPECT_EQ(platform::Accesses().reads, before.reads);
    // Four-byte aligned runs give the port the same sequence.
    alignas(4) const u8 eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    rig.api->DataWriteBuff8(eight, 8);
    rig.Command(0x10);
    ASSERT_EQ(rig.WaitReady(), 0);
    for (unsigned s = 0; s < 4; ++s) {
        // Three bytes from the first call and eight from the second. A run written in larger units
        // must still give the device one cycle for a byte.
        EXPECT_EQ(rig.fpga().Counters().socket[s].dataIn, 11u);
        auto page = rig.prog->device(s).ReadPageBytes(1, 0);
        // The twelfth byte was never written, so it still reads as erased, 0xFF; a surplus cycle
        // would have changed it. Row 64 is page 0 of block 1.
        EXPECT_EQ(std::vector<u8>(page.begin(), page.begin() + 12),
                  (std::vector<u8>{0xA5, 0x5A, 0x3C, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF}));
    }
}

// Plain compares OR the socket flags; the counting compares count differing bits per
// socket and note where a socket first went over its allowance.
TEST_F(NANDAPITest, ComparesFlagAndCountPerSocket) {
    rig.Build();
    rig.Start(true);
    // Socket 1 reads 0x0F in every byte; socket 3 has one bit wrong in byte 5.
    std::vector<u16> zeros(16, 0x00);
    std::vector<u16> ofs(16, 0x0F);
    for (unsigned s = 0; s < 4; ++s)
        rig.prog->device(s).PresetPage(2, 0, s == 1 ? ofs : zeros);
    // A single wrong bit, to tell "differs" from "over the allowance"; socket 1, by contrast,
    // collects four wrong bits with each byte.
    rig.prog->device(3).SetWord(2, 0, 5, 0x40);
    // Row 128 is page 0 of block 2, at 64 pages a block, which is where the data was preset.
    const std::array<u32, 4> rows = {128, 128, 128, 128};

    const u8 expected[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(rig.ReadPage(rows), 0);
    // Socket indices 1 and 3 differ somewhere in the eight bytes, so their bits are set: 0xA.
    EXPECT_EQ(rig.api->DataCompareBuff8(expected, 8), 0xA);
    // With nothing to compare no socket can be flagged, whatever the previous compare found.
    EXPECT_EQ(rig.api->DataCompareBuff8(expected, 0), 0);

    // A compare reads the data out of the devices and moves their column on, so the page is read
    // anew before the next one.
    ASSERT_EQ(rig.ReadPage(rows), 0);
    // The marker shows which entries the call wrote: sockets that stay within the allowance must
    // keep it.
    u32 firstOver[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
    EXPECT_EQ(rig.api->DataCompareBuff8(expected, 8, 5, firstOver), 0x2);
    // An entry holds the position in its low bits and the error count in the top byte. Socket 1
    // has 4 wrong bits after byte 0, still within 5, and 8 after byte 1, so position 1 is noted
    // with count 8.
    EXPECT_EQ(firstOver[1], 1u | (8u << 24));
    EXPECT_EQ(firstOver[0], 0xDEADu);
    EXPECT_EQ(firstOver[3], 0xDEADu); // one bit is within the allowance

    ASSERT_EQ(rig.ReadPage(rows), 0);
    EXPECT_EQ(rig.api->DataCompareBuff8(expected, 8, 0, firstOver), 0xA);
    // With an allowance of 0 the first wrong bit is enough: socket 3 goes over at byte 5 with
    // count 1, and socket 1 already at byte 0 with count 4.
    EXPECT_EQ(firstOver[3], 5u | (1u << 24));
    EXPECT_EQ(firstOver[1], 0u | (4u << 24));
    // Reaching the allowance is not going over it.
    ASSERT_EQ(rig.ReadPage(rows), 0);
    u32 atLimit[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
    EXPECT_EQ(rig.api->DataCompareBuff8(expected, 8, 1, atLimit), 0x2);
    EXPECT_EQ(atLimit[3], 0xDEADu);
    EXPECT_EQ(atLimit[1], 0u | (4u << 24));
    // Without a place for the positions only the mask comes back.
    ASSERT_EQ(rig.ReadPage(rows), 0);
    // An allowance of 3 is passed by socket 1 with its first byte and not by socket 3, so the mask
    // is 0x2 even though no positions are kept.
    EXPECT_EQ(rig.api->DataCompareBuff8(expected, 8, 3, nullptr), 0x2);
}

TEST_F(NANDAPITest, SixteenBitWritesAndComparesUseTheWholeWord) {
    sim::ProgrammerSettings settings;
    // The geometry has to be changed before the build, as the devices are made from these
    // settings.
    for (auto& socket : settings.sockets)
        socket.dies[0].device.geometry = sim::NandGeometry::X16(sim::NandGeometry::Default());
    rig.Build(settings);
    rig.Start(true);
    rig.Command(0x80);
    rig.PageAddress({0, 0, 0, 0});
    const u16 words[3] = {0x1234, 0xFFFF, 0x0F0F};
    rig.api->DataWriteBuff16(words, 3);
    rig.Command(0x10);
    ASSERT_EQ(rig.WaitReady(), 0);
    EXPECT_EQ(rig.prog->device(2).Word(0, 0, 0), 0x1234);
    EXPECT_EQ(rig.prog->device(2).Word(0, 0, 2), 0x0F0F);

    // Word 1 was written as 0xFFFF, so 0x00FF differs in the upper byte only. A compare that
    // looked at the low byte alone would miss it.
    rig.prog->device(0).SetWord(0, 0, 1, 0x00FF);
    ASSERT_EQ(rig.ReadPage({0, 0, 0, 0}), 0);
    // A mask of 0 leaves all 16 bits in the compare. It is set after the page read and directly
    // before each compare.
    rig.CompareMask(0);
    EXPECT_EQ(rig.api->DataCompareBuff16(words, 3), 0x1);
    ASSERT_EQ(rig.ReadPage({0, 0, 0, 0}), 0);
    rig.CompareMask(0);
    u32 firstOver[4] = {};
    // Eight bits of the upper byte differ: over an allowance of 5 at word 1.
    EXPECT_EQ(rig.api->DataCompareBuff16(words, 3, 5, firstOver), 0x1);
    // Word 0 agrees and word 1 has eight wrong bits, more than 5, so the entry is position 1 with
    // count 8.
    EXPECT_EQ(firstOver[0], 1u | (8u << 24));
}

// ---- state machine and streamer set-up ----------------------------------------------

TEST_F(NANDAPITest, StateMachineClearChecksWhatItReset) {
    struct Case {
        const char* what;
        u32 address, stuckHigh;
        const char* message; // null: passes
    };
    // The faults are bits stuck at 1, so a register that was just cleared still reads other than
    // 0. Bit 0 of the control register means busy and has a message of its own; another bit left
    // there counts as a failed reset.
    const Case cases[] = {
        {"a good state machine", 0, 0, nullptr},
        {"still busy", kFpgaBase + 0x80, 0x1, "Clear: SM busy fail"},
        {"control not cleared", kFpgaBase + 0x80, 0x10000, "Clear: SM reset failed"},
        {"compare result kept", kFpgaBase + 0x8C, 0x4, "Clear: Compare result reset failed"},
        {"bit-error counts kept", kFpgaBase + 0xA4, 0x100, "Clear: BitError result reset failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ProgrammerSettings settings;
        if (c.address)
            settings.fpga.stuckBits.push_back({c.address, 0, c.stuckHigh});
        rig.Build(settings);
        // The default board is a standard FPGA, which runs no self tests, so the planted fault
        // first shows in SM_Clear.
        ASSERT_FALSE(rig.Init(false));
        Write32(kFpgaBase + 0x88, 0x1234);
        const auto ticks = rig.prog->processor().Timer1Reads();
        auto raised = Raised([&] { rig.api->SM_Clear(); });
        // Seeing the timer change takes at least two reads, one for the start value and one that
        // differs from it.
        EXPECT_GE(rig.prog->processor().Timer1Reads(), ticks + 2); // waited for the timer to move
        // Checked in the failing cases too: the start register is cleared before a failure is
        // reported.
        EXPECT_EQ(Read32(kFpgaBase + 0x88), 0u);
        if (c.message) {
            ASSERT_TRUE(raised);
            EXPECT_EQ(raised->code, 32u);
            EXPECT_EQ(raised->file, kFile);
            EXPECT_EQ(raised->message, c.message);
        } else {
            EXPECT_FALSE(raised);
            EXPECT_EQ(Read32(kFpgaBase + 0x80), 0u);
        }
    }
}

TEST_F(NANDAPITest, StreamerMultiplexerAndDataInput) {
    rig.Build();
    ASSERT_FALSE(rig.Init(false));
    // The old multiplexer value is 1 and a bit outside the field is set. The field must be
    // replaced, since combining 1 and 2 would give 0xC0004000, and bit 0x4000 has to survive.
    Write32(sim::kStreamCtrl, 0x40000000 | 0x4000);
    rig.api->SB_SetBRAM_Mux(2);
    EXPECT_EQ(Read32(sim::kStreamCtrl), 0x80004000u);
    rig.api->SB_SetBRAM_Mux(0);
    EXPECT_EQ(Read32(sim::kStreamCtrl), 0x4000u);
    rig.api->SB_DataInputSel(1);
    EXPECT_EQ(Read32(kFpgaBase + 0x80), 0x20000u);
    rig.api->SB_DataInputSel(0);
    EXPECT_EQ(Read32(kFpgaBase + 0x80), 0u);
    // The multiplexer takes 0 and 2; 1 and 3 are refused although they would fit its two bits.
    for (int bad : {1, 3}) {
        auto raised = Raised([&] { rig.api->SB_SetBRAM_Mux(bad); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->code, 32u);
        EXPECT_EQ(raised->message, "assert failed: false");
    }
    auto raised = Raised([&] { rig.api->SB_DataInputSel(2); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->message, "assert failed: false");

    Write32(kFpgaBase + 0x94, 7);
    // Both settings are switched on before the call, because resetting the switch mask must also
    // bring the multiplexer and the data input back to 0.
    rig.api->SB_SetBRAM_Mux(2);
    rig.api->SB_DataInputSel(1);
    rig.api->SM_ResetSwitchMask();
    EXPECT_EQ(Read32(kFpgaBase + 0x94), 0u);
    EXPECT_EQ(Read32(kFpgaBase + 0x80), 0u);
    EXPECT_EQ(Read32(sim::kStreamCtrl), 0x4000u);
}

// ---- state machine set-up for the device ---------------------------------------------

TEST_F(NANDAPITest, FpgaDefaultsClearTheStateMachineAndSwitchTheExternalPinsOff) {
    rig.Build(Accelerated(5));
    ASSERT_FALSE(rig.Init(false));
    // The registers that SetFPGADefaults must leave at 0, as offsets from the FPGA's base. Each
    // gets a value first, so that one the call skips is noticed.
    const u32 cleared[] = {0x84, 0x88, 0x90, 0x94, 0x98, 0xA0};
    for (u32 off : cleared)
        Write32(kFpgaBase + off, 0x1234);
    rig.api->ExtPinEnable(true);
    ASSERT_NE(Reg(rig, 5) & 0x4000, 0u);
    const auto ticks = rig.prog->processor().Timer1Reads();
    EXPECT_FALSE(Raised([&] { rig.api->SetFPGADefaults(); }));
    for (u32 off : cleared)
        EXPECT_EQ(Read32(kFpgaBase + off), 0u) << std::hex << off;
    EXPECT_EQ(Reg(rig, 5) & 0x4000, 0u);
    // Two timer reads are the sign of the wait in the state machine's reset, which leaves no other
    // trace in these registers.
    EXPECT_GE(rig.prog->processor().Timer1Reads(), ticks + 2); // the state machine was reset

    // A revision without per-socket pins has none to switch off.
    rig.api->m_byFPGARevision = 4;
    // The module decides by its own copy of the revision, so changing that field is enough and no
    // new build is needed.
    EXPECT_FALSE(Raised([&] { rig.api->SetFPGADefaults(); }));
}

TEST_F(NANDAPITest, StateMachineLearnsTheDevice) {
    rig.Build(Accelerated(5));
    ASSERT_FALSE(rig.Init(false));
    struct Case {
        const char* what;
        u16 version;
        u8 revision;
        NAND_API_PARMS parms;
        u32 config, dataMask, secondCode, secondOffset, start;
        std::optional<u32> busyWait; // none: the register is left alone
        std::string line;            // what the busy-wait set-up says
    };
    // The config word holds the address bytes in bits 0 to 2, 0x10 for the two-byte read, 0x300
    // for x8 or 0x400 for x16, and the wait states from bit 12. So 5 bytes, two-byte read, x8 and
    // 3 waits make 0x3315. Larger values are cut to their field: 11 address bytes become 3, 9 wait
    // states become 1, and page size 0x12176 becomes 0x2176.
    const Case cases[] = {
        {"x8 on the newest accelerated FPGA",
         0xF116,
         5,
         {0x12176, 5, 8, 3, true, 150},
         0x3315,
         0xFF,
         0x4000,
         0x2400,
         0x2176,
         7200,
         "*m_SM_BUSYWAIT_REG = #7200(clks at 48Mhz)"},
        {"x8 before revision 4",
         0xF110,
         3,
         {2176, 4, 8, 0, false, 0},
         0x304,
         0xFF,
         0x1000,
         0x2400,
         2176,
         std::nullopt,
         ""},
        {"x16 before revision 4, a delay it cannot keep",
         0xF111,
         3,
         {1056, 5, 16, 9, false, 50},
         0x1405,
         0xFFFF,
         0x800,
         0x1200,
         1056,
         std::nullopt,
         "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #50!!!!!"},
        {"x16 from revision 6",
         0xF110,
         6,
         {1056, 11, 16, 1, true, 10},
         0x1413,
         0xFFFF,
         0x1000,
         0x1200,
         1056,
         480,
         "*m_SM_BUSYWAIT_REG = #480(clks at 48Mhz)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Version and revision are set in the object rather than by a new build, so one
        // initialised rig serves the whole table.
        rig.api->m_wFPGAVersion = c.version;
        rig.api->m_byFPGARevision = c.revision;
        // A marker for cases that must leave the busy-wait register alone. Where the register
        // exists, from revision 4 on, it gets the delay in microseconds times 48, so 150 gives
        // 7200.
        Write32(kFpgaBase + 0xAC, 0x77);
        Write32(kFpgaBase + 0x10000, 0xFFFFFFFF);
        ose::debug_clear();
        NAND_API_PARMS p = c.parms;
        EXPECT_FALSE(Raised([&] { rig.api->SM_InitNandParameters(&p); }));
        EXPECT_EQ(Read32(kFpgaBase + 0x84), c.config);
        EXPECT_EQ(Read32(kFpgaBase + 0x88), c.start);
        EXPECT_EQ(Read32(kFpgaBase + 0x10000), 0u); // the write between write and read-back
        EXPECT_EQ(Read32(kFpgaBase + 0xAC), c.busyWait.value_or(0x77));
        EXPECT_EQ(rig.api->m_byDataWidth, c.parms.DataWidth);
        EXPECT_EQ(rig.api->m_dwDataMask, c.dataMask);
        EXPECT_EQ(rig.api->m_dwSecondBufCode, c.secondCode);
        EXPECT_EQ(rig.api->m_dwSecondBufOffset, c.secondOffset);
        char params[96];
        // The line prints the values as they fit the registers, not as they were passed, so the
        // expected text is taken from the expected register contents.
        std::snprintf(params, sizeof params,
                      "NandAPI params: PageSize=%u NumAddrBytes=%u TwoByteReadCmd=%d WaitStates=%u",
                      unsigned(c.start), unsigned(c.config & 7), c.parms.TwoByteReadCmd ? 1 : 0,
                      unsigned((c.config >> 12) & 7));
        std::vector<std::string> expected = {params};
        if (!c.line.empty())
            expected.push_back(c.line);
        // The whole debug output is compared, so a warning where none is due fails as well.
        EXPECT_EQ(ose::debug_lines(), expected);
    }

    // A known value, to show that an unsupported width is refused before the count register is
    // written.
    Write32(kFpgaBase + 0x84, 0x1405);
    NAND_API_PARMS wide = {2176, 5, 32, 0, false, 0};
    ExpectReport(Raised([&] { rig.api->SM_InitNandParameters(&wide); }), 32, 0, "unsupported data width");
    EXPECT_EQ(Read32(kFpgaBase + 0x84), 0x1405u);
}

// Registers that do not keep what is written are found before the state machine runs.
TEST_F(NANDAPITest, StateMachineSetUpFindsRegistersThatDoNotHold) {
    sim::ProgrammerSettings s = Accelerated(5);
    s.fpga.stuckBits.push_back({kFpgaBase + 0x84, 0x100, 0}); // the byte-bus bit reads 0
    s.fpga.stuckBits.push_back({kFpgaBase + 0x88, 0x80, 0});
    s.fpga.stuckBits.push_back({kFpgaBase + 0x98, 0, 0x1});
    rig.Build(s);
    // The self tests of this family do not cover the three registers with faults, so
    // initialisation succeeds and the later set-up calls have to find them.
    ASSERT_FALSE(rig.Init(false));
    // Register 0x98 has bit 0 stuck at 1, so it reads 1 after it was cleared.
    ExpectReport(Raised([&] { rig.api->SetFPGADefaults(); }), 32, 0, "SetFPGADefaults: Register reset fail");
    NAND_API_PARMS x8 = {2176, 5, 8, 0, true, 0};
    // An x8 set-up needs bit 0x100 in the count register, and that bit is stuck at 0.
    ExpectReport(Raised([&] { rig.api->SM_InitNandParameters(&x8); }), 32, 0, "SM_COUNT_REG verify fail");
    NAND_API_PARMS x16 = {2176, 5, 16, 0, true, 0};
    // An x16 set-up uses 0x400 instead of 0x100, so the count register now passes and the check
    // reaches the start register. There 2176 is 0x880, and with bit 0x80 stuck at 0 it reads back
    // as 0x800.
    ExpectReport(Raised([&] { rig.api->SM_InitNandParameters(&x16); }), 32, 0,
                 "m_SM_START_ADDR_REG verify fail");
}

TEST_F(NANDAPITest, DeleteRestoresTheHardwareDefaults) {
    rig.Build();
    rig.Start(true);
    theLM_Phapi.SetFPGAAccessWS(3);
    // Makes sure that the wait states really left their default; otherwise the 8 expected after
    // the delete would prove nothing.
    ASSERT_EQ((rig.prog->processor().Register32(sim::kOr3Offset) >> 4) & 0xF, 3u);
    Write32(kFpgaBase + 0x94, 7); // the state machine is not this family's: left alone
    rig.api->DeleteObj();
    rig.api = nullptr;
    EXPECT_EQ(Reg(rig, 26) & 0x110, 0u);
    EXPECT_EQ((rig.prog->processor().Register32(sim::kOr3Offset) >> 4) & 0xF, 8u);
    EXPECT_EQ(rig.host().HWModes(), std::vector<u32>{0});
    EXPECT_EQ(Read32(kFpgaBase + 0x94), 7u);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

// ---- self tests ----------------------------------------------------------------------

// A cell that does not hold what is written: each self test names where it failed.
TEST_F(NANDAPITest, SelfTestsFindBrokenCells) {
    // A case names a cell by its address, the bits held at 0 and the bits held at 1. Its version
    // and revision must be an accepted accelerated FPGA, because the others run no self tests.
    struct Case {
        const char* what;
        u16 version;
        u8 revision;
        u32 address;
        u32 stuckLow, stuckHigh;
        const char* message;
    };
    // The codes follow the kind of cell: 1 to 7 for the registers in the order they are listed
    // here, the others for the memories. The streaming buffer's word 4607 is the last of its
    // 0x4800 bytes, so the test has to reach the very end.
    const Case cases[] = {
        {"compare-value port", 0xF110, 3, sim::kCompareValuePort, 0, 0x00010000,
         "FPGARegisterTest failed - code 1\n"},
        {"lane register of socket index 0", 0xF116, 2, FpgaRegAddr(0), 0, 0x00400000,
         "FPGARegisterTest failed - code 2\n"},
        {"lane register of socket index 1", 0xF111, 3, FpgaRegAddr(1), 0x00080000, 0,
         "FPGARegisterTest failed - code 3\n"},
        {"lane register of socket index 2", 0xF110, 3, FpgaRegAddr(2), 0x80000000u, 0,
         "FPGARegisterTest failed - code 4\n"},
        {"lane register of socket index 3", 0xF117, 1, FpgaRegAddr(3), 0, 0x10000000,
         "FPGARegisterTest failed - code 5\n"},
        {"lane enable", 0xF111, 4, FpgaRegAddr(7), 0, 0x01000000, "FPGARegisterTest failed - code 6\n"},
        {"register 9's low byte", 0xF110, 3, FpgaRegAddr(9), 0x00010000, 0,
         "FPGARegisterTest failed - code 7\n"},
        {"page buffer 1", 0xF110, 3, kFpgaBase + 0x10000 + 4 * 300, 0x10, 0,
         "Reset to solve: BRAM failed - code 1"},
        {"page buffer 2", 0xF110, 4, kFpgaBase + 0x14000 + 4 * 1, 0, 0x100,
         "Reset to solve: BRAM failed - code 2"},
        {"streaming page buffer", 0xF117, 2, kFpgaBase + 0x18000 + 4 * 4607, 0x1, 0,
         "Reset to solve: BRAM failed - code 2"},
        {"address slot", 0xF116, 5, kFpgaBase + 0x12000 + 4 * 9, 0, 0x80000000u,
         "Reset to solve: BRAM failed - code 51"},
        // Word 0 is 0 in every counting pass: a bit stuck low there shows only when the
        // copy test's pattern lands on it.
        {"page buffer 1, word 0", 0xF110, 3, kFpgaBase + 0x10000, 0x10000000, 0,
         "Reset to solve: BRAM failed - code 50"},
        {"page buffer 2, word 0", 0xF116, 4, kFpgaBase + 0x14000, 0x10000000, 0,
         "Reset to solve: BRAM failed - code 52"},
        {"streaming page buffer, word 0", 0xF112, 2, kFpgaBase + 0x18000, 0x10000000, 0,
         "Reset to solve: BRAM failed - code 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ProgrammerSettings settings = Family(c.version, c.revision);
        settings.fpga.stuckBits.push_back({c.address, c.stuckLow, c.stuckHigh});
        rig.Build(settings);
        // The register test writes over this lane register, so a marker in it shows whether the
        // old contents are put back even when the test fails.
        Write16(FpgaRegAddr(1), 0x77);
        auto raised = rig.Init(false);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->code, 32u);
        EXPECT_EQ(raised->file, kFile);
        EXPECT_EQ(raised->message, c.message);
        // Registers are restored and the host's buffer returned either way.
        EXPECT_EQ(Reg(rig, 1), 0x77u);
        EXPECT_EQ(rig.host().MemoryProblems(), "");
        EXPECT_TRUE(rig.host().LiveAllocations().empty());
        // The object is released before the next build replaces the simulated hardware under it.
        rig.Release();
    }
}

} // namespace
