/*
 * Checks the simulated processor through the bus, as firmware would see it: a test builds a
 * Processor, installs it, then reads and writes its internal memory area with the platform's
 * access functions. Only an installed processor answers, so Install comes before the first access.
 * The cpu object's own accessors serve as a second view, to confirm what bus accesses did without
 * causing any themselves.
 */
#include "sim/Processor.h"

#include "platform/cpu.h"
#include "platform/mmio.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

namespace {

using sim::Processor;

constexpr std::uint32_t kCsBaseMask = 0xFFF00000;

std::uint32_t Reg(std::uint32_t offset) {
    return platform::Read32(sim::kImmrBase + offset);
}
unsigned WaitStates(std::uint32_t orValue) {
    // The wait states are the four bits from bit 4 up, so 0x00B0 gives 11 and the largest value is
    // 15.
    return (orValue >> 4) & 0xF;
}

class ProcessorTest : public ::testing::Test {
protected:
    // Runs after the test body's local Processor is gone, and drops any mapping still left on the
    // bus all tests share.
    void TearDown() override { platform::UnmapAll(); }
};

struct BoardCase {
    int boardType;
    unsigned waitStates;
    bool fpgaOnCs3;
    bool fpgaOnCs0;
};

// GoogleTest finds this by argument lookup and prints, say, type1_ws5 for a failing case instead
// of raw bytes.
void PrintTo(const BoardCase &c, std::ostream *os) {
    *os << "type" << c.boardType << "_ws" << c.waitStates;
}

// ProcessorTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ProcessorBoardTest : public ProcessorTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(ProcessorBoardTest, ChipSelectsShowTheBoard) {
    const BoardCase &c = GetParam();
    Processor cpu({.boardType = c.boardType, .fpgaWaitStates = c.waitStates});
    cpu.Install();
    EXPECT_EQ((Reg(sim::kBr3Offset) & kCsBaseMask) == sim::kFpgaBase, c.fpgaOnCs3);
    EXPECT_EQ((Reg(sim::kBr0Offset) & kCsBaseMask) == sim::kFpgaBase, c.fpgaOnCs0);
    // The FPGA's option register carries the configured wait states, the other chip
    // select different ones.
    if (c.fpgaOnCs3)
        EXPECT_EQ(WaitStates(Reg(sim::kOr3Offset)), c.waitStates);
    else
        EXPECT_EQ(WaitStates(Reg(sim::kOr3Offset)), Processor::kOtherWaitStates);
    if (c.fpgaOnCs0)
        EXPECT_EQ(WaitStates(Reg(sim::kOr0Offset)), c.waitStates);
    else
        EXPECT_EQ(WaitStates(Reg(sim::kOr0Offset)), Processor::kOtherWaitStates);
    EXPECT_EQ(Reg(sim::kOr3Offset) & 0x8000u, 0u);
}

// Wait states 0 and 15 are the ends of the four-bit field, and board type 0 covers the FPGA on
// neither chip select.
INSTANTIATE_TEST_SUITE_P(Boards, ProcessorBoardTest,
                         ::testing::Values(BoardCase{1, 5, true, false}, BoardCase{1, 15, true, false},
                                           BoardCase{2, 0, false, true}, BoardCase{2, 11, false, true},
                                           BoardCase{0, 7, false, false}));

TEST_F(ProcessorTest, Or3Bit15IsASetting) {
    Processor cpu({.boardType = 1, .fpgaWaitStates = 4, .or3Bit15 = true});
    cpu.Install();
    EXPECT_EQ(Reg(sim::kOr3Offset) & 0x8000u, 0x8000u);
    EXPECT_EQ(WaitStates(Reg(sim::kOr3Offset)), 4u);
}

TEST_F(ProcessorTest, RegistersAndRamAreBigEndianReadWrite) {
    Processor cpu;
    cpu.Install();
    platform::Write32(sim::kImmrBase + sim::kOr0Offset, 0x12345678);
    EXPECT_EQ(cpu.Register32(sim::kOr0Offset), 0x12345678u);
    // The high half comes first, so the halfword at the register's address is 0x1234 and the byte
    // at offset 3 is the lowest, 0x78.
    EXPECT_EQ(platform::Read16(sim::kImmrBase + sim::kOr0Offset), 0x1234u);
    EXPECT_EQ(platform::Read8(sim::kImmrBase + sim::kOr0Offset + 3), 0x78u);

    // Elsewhere in the internal area: plain memory, zero until written.
    EXPECT_EQ(Reg(0x2000), 0u);
    platform::Write8(sim::kImmrBase + 0x2001, 0xAB);
    EXPECT_EQ(platform::Read16(sim::kImmrBase + 0x2000), 0x00ABu);
}

TEST_F(ProcessorTest, Timer1CounterAdvancesOnEveryRead) {
    Processor cpu;
    cpu.Install();
    const platform::BusAddr counter = sim::kImmrBase + sim::kTimer1CounterOffset;
    platform::Write16(counter, 0xFFFE);
    // A read returns the value before it advances, and the write does not count: three reads give
    // 0xFFFE, 0xFFFF and 0, leaving 1.
    EXPECT_EQ(platform::Read16(counter), 0xFFFEu);
    EXPECT_EQ(platform::Read16(counter), 0xFFFFu);
    EXPECT_EQ(platform::Read16(counter), 0x0000u); // 16 bits wrap
    EXPECT_EQ(cpu.Timer1Reads(), 3u);
    // Looking from the test does not count.
    EXPECT_EQ(cpu.Timer1Counter(), 1u);
    EXPECT_EQ(cpu.Timer1Reads(), 3u);
    // A neighbouring register is not the counter.
    platform::Read16(counter + 2);
    EXPECT_EQ(cpu.Timer1Counter(), 1u);
}

TEST_F(ProcessorTest, ImmrGivesTheInternalBase) {
    Processor cpu({.immrLowBits = 0x0021});
    cpu.Install();
    EXPECT_EQ(platform::ReadImmr(), sim::kImmrBase | 0x0021u);
    EXPECT_EQ(platform::ReadImmr() & 0xFFFF0000u, sim::kImmrBase);
}

TEST_F(ProcessorTest, UninstallAndDestructorTakeTheProcessorAway) {
    {
        Processor cpu;
        cpu.Install();
        EXPECT_TRUE(cpu.Installed());
        cpu.Uninstall();
        EXPECT_THROW(platform::ReadImmr(), std::logic_error);
        EXPECT_THROW(Reg(sim::kBr3Offset), platform::BusFault);
        // Installed again so that the closing brace tests the destructor on a mapped processor.
        cpu.Install();
    }
    EXPECT_THROW(platform::ReadImmr(), std::logic_error);
    EXPECT_THROW(Reg(sim::kBr3Offset), platform::BusFault);
    // A second processor can take the place.
    Processor other;
    other.Install();
    EXPECT_EQ(platform::ReadImmr(), sim::kImmrBase);
}

TEST_F(ProcessorTest, AccessPastTheAreaEndFaults) {
    Processor cpu;
    cpu.Install();
    EXPECT_NO_THROW(platform::Read32(sim::kImmrBase + sim::kImmrSize - 4));
    // Starts inside the area but its last two bytes lie beyond it; the whole access must fit.
    EXPECT_THROW(platform::Read32(sim::kImmrBase + sim::kImmrSize - 2), platform::BusFault);
    EXPECT_THROW(platform::Write16(sim::kImmrBase + sim::kImmrSize - 1, 0), platform::BusFault);
}

} // namespace
