#include "sim/Programmer.h"

#include "LM_Phapi.h"
#include "platform/mmio.h"
#include "platform/simtime.h"
#include "support/GangBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sim::Fpga;
using sim::Programmer;
using sim::ProgrammerSettings;

std::vector<std::uint8_t> PageData(std::uint32_t seed) {
    std::vector<std::uint8_t> page(2176);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = std::uint8_t(i * 7 + seed);
    return page;
}

u16 DutActiveBits(const Programmer& p) {
    return u16((p.fpga().RegisterValue(Fpga::kRegDut) >> 12) & 0xF);
}

TEST(ProgrammerTest, HostSwitchesReachTheHardware) {
    Programmer p;
    // The devices follow supply 1, and start without it.
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_FALSE(p.device(s).Powered());
    p.host().SupplySet1(33, true);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_TRUE(p.device(s).Powered());
    p.host().SupplySet1(0, false);
    EXPECT_FALSE(p.device(2).Powered());

    p.host().PinLevelSet(PIN_WP, PIN_LEVEL_LOW, 0, 0);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_TRUE(p.device(s).WriteProtected());
    p.host().PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
    EXPECT_FALSE(p.device(1).WriteProtected());

    EXPECT_FALSE(p.fpga().DutSignals());
    p.host().DutSignalsEnable(true);
    EXPECT_TRUE(p.fpga().DutSignals());

    // Every pin the host drives is the FPGA's: pin 8 outside legacy mode selects the dies.
    EXPECT_FALSE(p.fpga().ChipEnableAsserted(0, 8));
    p.host().PinLevelSet(PIN_CE_ALT, PIN_LEVEL_LOW, 0, 0);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_TRUE(p.fpga().ChipEnableAsserted(s, 8));
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_TRUE(p.fpga().SocketEnabled(s));
}

TEST(ProgrammerTest, ActiveSocketsAreTheDutBits) {
    ProgrammerSettings settings;
    settings.sockets[1] = sim::SocketSettings::Empty();
    Programmer p(settings);
    // Only sockets with a die start active; bit 12 is socket index 0.
    EXPECT_EQ(p.host().ActiveMask(), 0xD);
    EXPECT_EQ(DutActiveBits(p), 0xD);
    EXPECT_EQ(p.Dies(1), 0u);
    EXPECT_THROW(p.device(1), std::out_of_range);

    // Taking a socket out (host socket 4 - index) clears its bit, other register bits kept.
    p.fpga().SetRegisterValue(Fpga::kRegDut, p.fpga().RegisterValue(Fpga::kRegDut) | 0x0100);
    p.host().DutStateSet(DUT_STATE_DISABLED, sim::Host::HostSocketOfIndex(2));
    EXPECT_EQ(DutActiveBits(p), 0x9);
    EXPECT_EQ(p.fpga().RegisterValue(Fpga::kRegDut) & 0x0FFF, 0x0100u);
    p.host().DutStateSet(DUT_STATE_ACTIVE, sim::Host::HostSocketOfIndex(1));
    EXPECT_EQ(DutActiveBits(p), 0xB);
}

// Single-socket access points the single-socket data port at the host's read socket,
// by default the first active one; the access to all sockets leaves it, and the active
// sockets, as they are.
TEST(ProgrammerTest, SingleSocketAccessReadsTheChosenSocket) {
    Programmer p;
    auto readBits = [&] { return (p.fpga().RegisterValue(Fpga::kRegDut) >> 8) & 3u; };
    p.host().DutStateSet(DUT_STATE_DISABLED, sim::Host::HostSocketOfIndex(0));
    p.host().SocketAccessModeSet(2);
    EXPECT_EQ(readBits(), 1u);
    p.host().DutStateSet(DUT_STATE_ACTIVE, sim::Host::HostSocketOfIndex(0));
    for (unsigned socket : {2u, 3u, 0u}) {
        p.host().SetReadSocket(socket);
        const unsigned before = readBits();
        p.host().SocketAccessModeSet(1);
        EXPECT_EQ(readBits(), before);
        p.host().SocketAccessModeSet(2);
        EXPECT_EQ(readBits(), socket);
        EXPECT_EQ(DutActiveBits(p), 0xF);
    }
    // A chosen socket stays chosen when it leaves the run.
    p.host().DutStateSet(DUT_STATE_DISABLED, sim::Host::HostSocketOfIndex(0));
    p.host().SocketAccessModeSet(2);
    EXPECT_EQ(readBits(), 0u);
    p.host().SocketAccessModeSet(3);
    EXPECT_EQ(p.host().UnknownRequests(), std::vector<std::string>{"SocketAccessModeSet(3)"});
}

TEST(ProgrammerTest, ChosenSocketsStartActive) {
    ProgrammerSettings settings;
    settings.presentSockets = 0x6;
    Programmer p(settings);
    EXPECT_EQ(p.host().ActiveMask(), 0x6);
    EXPECT_EQ(DutActiveBits(p), 0x6);
}

// Several dies share a socket, each on its own chip enable; the host's pin levels pick them.
TEST(ProgrammerTest, DiesOnSeparateChipEnables) {
    ProgrammerSettings settings;
    sim::DieSettings second;
    second.cePin = 0x11;
    second.device.id = {0x01, 0xDC, 0x90, 0x95, 0x54};
    settings.sockets[3].dies.push_back(second);
    Programmer p(settings);
    ASSERT_EQ(p.Dies(3), 2u);
    p.host().SupplySet1(33, true);
    p.host().DutSignalsEnable(true);

    auto readId = [] {
        gangbus::Command(0x90);
        gangbus::Address({0, 0, 0, 0});
        platform::Write16(sim::kCompareValuePort, 0);
        platform::Write16(sim::kCompareMaskPort, 0xFF00);
        std::array<std::uint16_t, 4> second{};
        platform::Read16(sim::kGangPort);
        platform::Read16(sim::kGangPort);
        for (unsigned i = 0; i < 4; ++i)
            second[i] = platform::Read16(sim::FpgaRegAddr(Fpga::kRegReadBack0 + i)) & 0xFF;
        return second;
    };
    // Outside legacy mode the host drives pin 8 for every socket at once.
    p.host().PinLevelSet(PIN_CE_ALT, PIN_LEVEL_LOW, 0, 0);
    EXPECT_EQ(readId(), (std::array<std::uint16_t, 4>{0xDA, 0xDA, 0xDA, 0xDA}));
    p.host().PinLevelSet(PIN_CE_ALT, PIN_LEVEL_HIGH, 0, 0);
    p.host().PinLevelSet(PIN_NAME_E(0x11), PIN_LEVEL_LOW, 0, 0);
    auto id = readId();
    EXPECT_EQ(id[3], 0xDC);
    EXPECT_EQ(p.fpga().Counters().socket[0].command, 1u); // not selected the second time
}

TEST(ProgrammerTest, EndingLeavesNothingBehind) {
    {
        Programmer p;
        LM_Phapi::LMRegisterAPI(&p.host());
        ASSERT_TRUE(LM_Phapi::m_initialized);
        platform::SimTimeAdvanceNs(5);
    }
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_THROW(platform::Read16(sim::kGangPort), platform::BusFault);
    EXPECT_THROW(platform::Read32(sim::kImmrBase + sim::kBr3Offset), platform::BusFault);
    // A second programmer maps the same bus and starts its clock from zero.
    Programmer q;
    EXPECT_EQ(platform::SimTimeNs(), 0u);
    EXPECT_EQ(platform::Accesses().Total(), 0u);
}

// One page programmed on every socket: the report's figures are the devices' and the bus's own.
TEST(ProgrammerTest, StepMeterAddsBusTimeAndTheSlowestSocket) {
    ProgrammerSettings settings;
    settings.sockets[2].dies[0].device.busyTimes.programNs = 200'000;
    settings.sockets[1].dies[0].device.busyTimes.programNs = 320'000;
    Programmer p(settings);
    p.host().SupplySet1(33, true);
    p.host().DutSignalsEnable(true);
    gangbus::Select();

    sim::StepMeter meter = p.StartStep();
    ASSERT_EQ(gangbus::ProgramPage({64, 65, 66, 67}, PageData(1)), 0);
    sim::StepReport r = meter.Report();

    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(r.sockets[s].pagesProgrammed, 1u);
        EXPECT_EQ(r.sockets[s].cycles.dataIn, 2176u);
        EXPECT_EQ(r.sockets[s].cycles.address, 5u);
        EXPECT_EQ(r.sockets[s].cycles.command, 3u); // 0x80, 0x10, 0x70
    }
    EXPECT_EQ(r.sockets[2].busyNs, 200'000u);
    EXPECT_EQ(r.deviceBusyNs, 320'000u);
    EXPECT_EQ(r.boundNs, 320'000u + 2176u * 25u);
    EXPECT_EQ(r.sockets[0].boundNs, 300'000u + 2176u * 25u);
    // Nothing but bus cycles costs time here.
    EXPECT_EQ(r.busNs, r.busCycles * 25u);
    EXPECT_EQ(r.simulatedNs, r.busNs + 320'000u);
    EXPECT_GT(r.OverBound(), 1.0);
    EXPECT_EQ(r.Pages(), 1u);
    EXPECT_EQ(r.fpgaRegisterAccesses, r.accesses.Total()); // every access went to the FPGA's registers
    EXPECT_EQ(r.fpgaMemoryAccesses, 0u);

    // A restarted meter sees only what follows.
    meter.Restart();
    EXPECT_EQ(meter.Report().accesses.Total(), 0u);
    EXPECT_EQ(meter.Report().simulatedNs, 0u);
}

// The simulator holds the pages written, not the device: a device four times larger
// takes no more memory for the same pages.
TEST(ProgrammerTest, MemoryFollowsPagesWrittenNotDeviceSize) {
    for (std::uint32_t blocks : {2048u, 8192u}) {
        SCOPED_TRACE(blocks);
        ProgrammerSettings settings;
        for (auto& socket : settings.sockets)
            socket.dies[0].device.geometry.blocks = blocks;
        Programmer p(settings);
        p.host().SupplySet1(33, true);
        p.host().DutSignalsEnable(true);
        gangbus::Select();
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_EQ(p.device(s).BytesHeld(), 0u);
        const unsigned pages = 40;
        for (std::uint32_t n = 0; n < pages; ++n) {
            std::uint32_t row = n * 64 + n % 64;
            ASSERT_EQ(gangbus::ProgramPage({row, row + 1, row + 2, row + 3}, PageData(n)), 0);
        }
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(p.device(s).PagesHeld(), pages);
            EXPECT_EQ(p.device(s).BytesHeld(), pages * 2176u);
        }
        EXPECT_EQ(p.device(3).ReadPageBytes(39, 39 % 64 + 3), PageData(39));
    }
}

} // namespace
