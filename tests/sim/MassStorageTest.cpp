// The host's mass-storage stream on a whole simulated programmer: what its query,
// seek and progress answers put into the streaming block RAM through the FPGA's
// streamer, and where they leave the stream.
#include "sim/Programmer.h"

#include "platform/mmio.h"
#include "sim/AddressMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using platform::Read32;
using platform::Read8;
using sim::kStreamRam;

constexpr std::uint32_t kHalf = 8192;
constexpr std::uint32_t kSecondBuffer = 0x4000;
// Not a whole number of sectors, so the image's end falls inside one.
constexpr std::uint32_t kImageBytes = 0x7000 + 100;

std::vector<u8> Image(unsigned seed) {
    std::vector<u8> v(kImageBytes);
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = u8(k * 11 + (k >> 9) * 5 + seed);
    return v;
}

class MassStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ProgrammerSettings s;
        s.fpga.version = 0xF117;
        prog = std::make_unique<sim::Programmer>(s);
        prog->host().SetImage(Image(1));
    }
    sim::Host& host() { return prog->host(); }
    FlashProgAPI& api() { return prog->host(); }

    bool Call(u32 command, u64 position, u64 state = 1) {
        u64 extra = 0;
        return api().MassStorageCtrl(command, &state, &position, &extra);
    }
    bool Second() { return (Read32(sim::kStreamCtrl) & kSecondBuffer) != 0; }
    // The RAM's half `second` holds the image (erased past its end) from `from` on.
    ::testing::AssertionResult HalfHolds(bool second, u64 from, const std::vector<u8>& image) {
        const std::uint32_t base = second ? kHalf : 0;
        for (std::uint32_t k = 0; k < kHalf; ++k) {
            const u8 want = from + k < image.size() ? image[from + k] : 0xFF;
            const u8 got = Read8(kStreamRam + base + k);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "half " << second << " byte 0x" << std::hex << k << " is 0x" << unsigned(got)
                       << ", want 0x" << unsigned(want);
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<sim::Programmer> prog;
};

TEST_F(MassStorageTest, QueryPrimesTheCurrentHalfAtThePositionOnce) {
    host().SetStreamPosition(0x1200);
    u64 state = 0, position = 0, extra = 0;
    EXPECT_TRUE(api().MassStorageCtrl(1, &state, &position, &extra));
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(position, 0x1200u);
    EXPECT_FALSE(Second());
    EXPECT_TRUE(HalfHolds(false, 0x1200, host().Image()));
    EXPECT_EQ(host().Stream().SectorsRead(), 16u);
    // Primed: a second query only answers.
    EXPECT_TRUE(api().MassStorageCtrl(1, &state, &position, &extra));
    EXPECT_EQ(position, 0x1200u);
    EXPECT_EQ(host().Stream().SectorsRead(), 16u);
    EXPECT_EQ(prog->fpga().Streamer().Loads(), 0u) << "the host's loads are not the module's";
}

TEST_F(MassStorageTest, SeekLoadsTheCurrentHalfAndProgressTheOtherOneAhead) {
    const std::vector<u8>& image = host().Image();
    ASSERT_TRUE(Call(3, 0x0A00));
    EXPECT_EQ(host().StreamPosition(), 0x0A00u);
    EXPECT_FALSE(Second());
    EXPECT_TRUE(HalfHolds(false, 0x0A00, image));

    // The module reports how far it loaded: the host goes one half beyond, into the
    // other half, and the buffer bit points there.
    ASSERT_TRUE(Call(2, 0x3000));
    EXPECT_EQ(host().StreamPosition(), 0x3000u + kHalf);
    EXPECT_TRUE(Second());
    EXPECT_TRUE(HalfHolds(true, 0x3000 + kHalf, image));
    EXPECT_TRUE(HalfHolds(false, 0x0A00, image)) << "the other half is left alone";

    // Progress again: back to the first half, now past the image's end.
    ASSERT_TRUE(Call(2, 0x4000));
    EXPECT_EQ(host().StreamPosition(), 0x4000u + kHalf);
    EXPECT_FALSE(Second());
    EXPECT_TRUE(HalfHolds(false, 0x4000 + kHalf, image));
    EXPECT_EQ(Read8(kStreamRam + (kImageBytes - 0x6000 - 1)), image.back());
    EXPECT_EQ(Read8(kStreamRam + (kImageBytes - 0x6000)), 0xFFu);

    // A seek loads whichever half is current.
    ASSERT_TRUE(Call(2, 0));
    ASSERT_TRUE(Second());
    ASSERT_TRUE(Call(3, 0x0200));
    EXPECT_TRUE(Second());
    EXPECT_TRUE(HalfHolds(true, 0x0200, image));

    // Sectors from the stream are read on from where it was put.
    u8 sector[512];
    host().Stream().StreamRead(sector, sizeof sector);
    EXPECT_EQ(sector[0], image[0x0200 + kHalf]);
}

TEST_F(MassStorageTest, RefusedCallsMoveNothing) {
    ASSERT_TRUE(Call(3, 0x0400));
    const u64 sectors = host().Stream().SectorsRead();
    struct Case {
        const char* what;
        u32 command;
        u64 hostState; // the host's own stream state
        u64 state;     // what the module passes
        bool seekAnswer;
    };
    const Case cases[] = {
        {"progress while the host's stream is not ready", 2, 2, 1, true},
        {"seek while the host's stream is not ready", 3, 0, 1, true},
        {"progress from a module that thinks it not ready", 2, 1, 2, true},
        {"seek from a module that thinks it not ready", 3, 1, 0, true},
        {"a seek the host refuses", 3, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host().SetStreamState(c.hostState);
        host().SetSeekAnswer(c.seekAnswer);
        EXPECT_FALSE(Call(c.command, 0x2000, c.state));
        EXPECT_EQ(host().StreamPosition(), 0x0400u);
        EXPECT_FALSE(Second());
        EXPECT_EQ(host().Stream().SectorsRead(), sectors);
        EXPECT_FALSE(host().MassStorageCalls().back().answer);
        EXPECT_EQ(host().MassStorageCalls().back().position, 0x2000u);
    }
    // Without a position there is nothing to go to.
    host().SetStreamState(1);
    host().SetSeekAnswer(true);
    u64 state = 1;
    EXPECT_FALSE(api().MassStorageCtrl(2, &state, nullptr, nullptr));
    EXPECT_FALSE(api().MassStorageCtrl(3, &state, nullptr, nullptr));
    EXPECT_EQ(host().Stream().SectorsRead(), sectors);

    // A stream that is not ready says so to a query and is not primed.
    host().SetStreamPosition(0x800);
    host().SetStreamState(2);
    u64 position = 0;
    EXPECT_TRUE(api().MassStorageCtrl(1, &state, &position, nullptr));
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(position, 0x800u);
    EXPECT_EQ(host().Stream().SectorsRead(), sectors);
}

TEST_F(MassStorageTest, ANewImageStartsTheStreamAgainAtZero) {
    ASSERT_TRUE(Call(3, 0x2000));
    ASSERT_TRUE(Call(2, 0x2000));
    host().SetImage(Image(2));
    EXPECT_EQ(host().StreamPosition(), 0u);
    u64 state = 0, position = 99;
    EXPECT_TRUE(api().MassStorageCtrl(1, &state, &position, nullptr));
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(Second()) << "the half in use stays";
    EXPECT_TRUE(HalfHolds(true, 0, host().Image()));
}

} // namespace
