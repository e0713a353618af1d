// Four sockets driven through the module's controller interface alone, on the whole
// simulated programmer: reset, read ID, a page programmed at a different row on each
// socket, compared, read back socket by socket, erased. What the sockets answer is
// what real devices would answer, and the devices hold exactly what was written.
#include "NANDAPI.h"

#include "platform/mmio.h"
#include "support/ControllerRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Config {
    const char* name;
    u16 version;
    u8 revision;
    bool legacy;
    PIN_NAME_E re, we;
    u32 ale, cle; // where the adapter wires the strobes
};

void PrintTo(const Config& c, std::ostream* os) {
    *os << c.name;
}

const Config kConfigs[] = {
    {"LegacyStandard", 0x0010, 0, true, PIN_RE, PIN_WE, 0xA5, 0xA4},
    {"HostChipEnableStandard", 0x0010, 0, false, PIN_NAME_E(5), PIN_NAME_E(6), 0xA5, 0xA4},
    {"HostChipEnableAccelerated", 0xF116, 5, false, PIN_NAME_E(9), PIN_NAME_E(10), 178, 177},
};

constexpr u32 kPageBytes = 2176;
const std::vector<u8> kId = {0x01, 0xDA, 0x90, 0x95, 0x46};
// Socket index 2 holds a part of another maker.
const std::vector<u8> kOtherId = {0x2C, 0xDA, 0x90, 0x95, 0x46};

constexpr u32 Block(unsigned s) {
    return 100 + 3 * s;
}
constexpr u32 Page(unsigned s) {
    return 5 + s;
}
constexpr u32 Row(unsigned s) {
    return Block(s) * 64 + Page(s);
}
// Socket index 1 reads this bit of this byte inverted: a weak cell.
constexpr u32 kWeakColumn = 1000;
constexpr unsigned kWeakBit = 3;

std::vector<u8> PageData() {
    std::vector<u8> page(kPageBytes);
    for (u32 i = 0; i < kPageBytes; ++i)
        page[i] = u8(i * 13 + (i >> 8) + 7);
    return page;
}

class ControllerE2ETest : public ::testing::TestWithParam<Config> {
protected:
    void SetUp() override {
        const Config& c = GetParam();
        sim::ProgrammerSettings settings;
        settings.fpga.version = c.version;
        settings.fpga.revision = c.revision;
        settings.fpga.alePin = c.ale;
        settings.fpga.clePin = c.cle;
        settings.sockets[2].dies[0].device.id = kOtherId;
        settings.sockets[1].dies[0].device.faults.bitFlips.push_back(
            {Block(1), Page(1), kWeakColumn, kWeakBit});
        rig.Build(settings);
        rig.Start(c.legacy, c.re, c.we);
    }

    void Report(const char* step, const sim::StepReport& r) {
        std::cout << "[" << GetParam().name << "] " << step << ":\n" << r.Describe();
    }

    ControllerRig rig;
    const std::array<u32, 4> rows = {Row(0), Row(1), Row(2), Row(3)};
};

TEST_P(ControllerE2ETest, FourSocketsThroughTheControllerInterface) {
    NANDHardwareAPI& api = *rig.api;
    sim::StepMeter whole = rig.prog->StartStep();
    const std::vector<u8> page = PageData();

    // Reset: every socket busy for a while, then ready.
    rig.Command(0xFF);
    ASSERT_EQ(rig.WaitReady(), 0);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.prog->device(s).Counters().resets, 1u);

    // Read ID: the compare flags the one socket whose maker differs, the read-back
    // registers show what each socket said.
    rig.Command(0x90);
    rig.Address(0x00);
    rig.CompareMask(0xFF00);
    for (unsigned k = 0; k < kId.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(api.DataCompareBuff8(&kId[k], 1), k == 0 ? 0x4 : 0);
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_EQ(platform::Read16(api.m_pReadBackReg[s]) & 0xFF, (s == 2 ? kOtherId : kId)[k]) << s;
    }

    // Program one page, each socket at its own row.
    sim::StepMeter program = rig.prog->StartStep();
    rig.Command(0x80);
    rig.PageAddress(rows);
    api.DataWriteBuff8(page.data(), kPageBytes);
    rig.Command(0x10);
    ASSERT_EQ(rig.WaitReady(), 0); // ready, not protected, no fail bit
    const sim::StepReport programmed = program.Report();
    Report("program", programmed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const sim::NandDevice& d = rig.prog->device(s);
        EXPECT_EQ(d.RowsHeld(), std::vector<u32>{Row(s)});
        EXPECT_EQ(d.ReadPageBytes(Block(s), Page(s)), page);
        EXPECT_EQ(d.ProgramCount(Block(s), Page(s)), 1u);
        EXPECT_EQ(d.Counters().sequenceErrors, 0u);
        EXPECT_EQ(d.Counters().addressErrors, 0u);
        const sim::SocketStepCounts& c = programmed.sockets[s];
        EXPECT_EQ(c.cycles.address, 5u);
        EXPECT_EQ(c.cycles.dataIn, kPageBytes);
        EXPECT_EQ(c.pagesProgrammed, 1u);
        EXPECT_EQ(c.boundNs, 300'000u + kPageBytes * 25u);
    }
    EXPECT_EQ(programmed.boundNs, 300'000u + kPageBytes * 25u);
    EXPECT_EQ(programmed.simulatedNs, programmed.busNs + 300'000u);
    EXPECT_EQ(programmed.busNs, programmed.busCycles * 25u);
    // One gang-port write a byte, and little else around it.
    EXPECT_GE(programmed.accesses.Total(), kPageBytes);
    EXPECT_LT(programmed.accesses.Total(), kPageBytes + 200u);

    // Compare it back: the weak cell of socket index 1 shows, and only there.
    ASSERT_EQ(rig.ReadPage(rows), 0);
    EXPECT_EQ(api.DataCompareBuff8(page.data(), kPageBytes), 0x2);
    ASSERT_EQ(rig.ReadPage(rows), 0);
    u32 firstOver[4] = {0, 0, 0, 0};
    EXPECT_EQ(api.DataCompareBuff8(page.data(), kPageBytes, 0, firstOver), 0x2);
    EXPECT_EQ(firstOver[1], kWeakColumn | (1u << 24));
    ASSERT_EQ(rig.ReadPage(rows), 0);
    EXPECT_EQ(api.DataCompareBuff8(page.data(), kPageBytes, 1, firstOver), 0);

    // Read each socket alone through the single-socket port.
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        theLM_Phapi.SetSingleSktMode(u16(s + 1));
        ASSERT_EQ(rig.fpga().RegisterValue(sim::Fpga::kRegDut) & 0x0300, s << 8);
        ASSERT_EQ(rig.ReadPage(rows), 0);
        std::vector<u8> got(kPageBytes);
        for (u8& b : got)
            b = u8(platform::Read16(api.m_pSingleSktPort));
        std::vector<u8> want = page;
        if (s == 1)
            want[kWeakColumn] ^= u8(1u << kWeakBit);
        EXPECT_EQ(got, want);
    }
    theLM_Phapi.SetGangSktMode(0xF);

    // Erase every socket's block; the page reads erased again.
    sim::StepMeter erase = rig.prog->StartStep();
    rig.Command(0x60);
    rig.PageAddress(rows, false);
    rig.Command(0xD0);
    ASSERT_EQ(rig.WaitReady(), 0);
    const sim::StepReport erased = erase.Report();
    EXPECT_EQ(erased.deviceBusyNs, 3'500'000u);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_FALSE(rig.prog->device(s).PageHeld(Block(s), Page(s))) << s;
        EXPECT_EQ(rig.prog->device(s).Counters().blocksErased, 1u) << s;
        EXPECT_EQ(erased.sockets[s].cycles.address, 3u) << s;
    }
    ASSERT_EQ(rig.ReadPage(rows), 0);
    const std::vector<u8> blank(kPageBytes, 0xFF);
    // The weak cell reads wrong erased as well.
    EXPECT_EQ(api.DataCompareBuff8(blank.data(), kPageBytes), 0x2);
    ASSERT_EQ(rig.ReadPage(rows), 0);
    EXPECT_EQ(api.DataCompareBuff8(blank.data(), kWeakColumn), 0);

    const sim::StepReport all = whole.Report();
    Report("whole run", all);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(all.sockets[s].pagesRead, 6u) << s;
        EXPECT_EQ(rig.prog->device(s).Counters().unknownCommands, 0u) << s;
        EXPECT_EQ(rig.prog->device(s).Counters().dataWhileBusy, 0u) << s;
    }
    EXPECT_EQ(rig.host().UnknownRequests(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Configs, ControllerE2ETest, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
