// The simulated FPGA's mass-storage streamer through the bus: where its loads land in
// the streaming block RAM with and without address wrap, what they take from the
// stream, its busy and error bits, the host's own preloads, the streamer address
// register, and the block RAM as the streaming family's page buffers.
#include "sim/Fpga.h"

#include "platform/mmio.h"
#include "platform/simtime.h"
#include "sim/AddressMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using platform::Read32;
using platform::Read8;
using platform::Write32;
using sim::FpgaStreamer;
using sim::kFpgaBase;
using sim::kStreamCtrl;
using sim::kStreamRam;
using sim::kStreamRamSize;

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kAddrReg = kFpgaBase + sim::kStreamAddrOffset;

// Byte n of the stream: every sector, and every byte in it, tells where it came from.
std::uint8_t StreamByte(std::uint64_t n) {
    return std::uint8_t(n * 7 + (n >> 9) * 13 + 1);
}

// A stream that reads StreamByte from wherever it stands.
class CountingSource : public sim::StreamSource {
public:
    void StreamRead(std::uint8_t* out, std::uint32_t bytes) override {
        for (std::uint32_t k = 0; k < bytes; ++k)
            out[k] = StreamByte(position + k);
        position += bytes;
    }
    std::uint64_t position = 0;
};

class FpgaStreamerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SimTimeReset(); }

    void Build(sim::FpgaSettings s = sim::FpgaSettings()) {
        if (s.version == 0x0010)
            s.version = 0xF117;
        fpga.reset(); // its bus ranges first
        fpga = std::make_unique<sim::Fpga>(s);
        fpga->Streamer().SetSource(&source);
        // A RAM that holds no stream byte anywhere, so a byte out of place shows.
        for (std::uint32_t a = 0; a < kStreamRamSize; a += 4)
            Write32(kStreamRam + a, 0xEEEEEEEE);
    }
    FpgaStreamer& Streamer() { return fpga->Streamer(); }
    // Starts a load of `sectors` with the given settings (wrap, buffer bit, mux).
    void Start(std::uint32_t sectors, std::uint32_t settings = 0) {
        Write32(kStreamCtrl, settings | ((sectors - 1) << FpgaStreamer::kPagesShift) | FpgaStreamer::kStart);
    }
    // Reads the control register until the busy bit clears; the reads that showed busy.
    unsigned WaitIdle() {
        unsigned n = 0;
        while (Read32(kStreamCtrl) & FpgaStreamer::kBusy)
            ++n;
        return n;
    }
    std::uint8_t RamByte(std::uint32_t at) { return Read8(kStreamRam + at); }
    // RAM bytes [at, at + n) hold the stream from `from` on.
    ::testing::AssertionResult HoldsStream(std::uint32_t at, std::uint32_t n, std::uint64_t from) {
        for (std::uint32_t k = 0; k < n; ++k)
            if (RamByte(at + k) != StreamByte(from + k))
                return ::testing::AssertionFailure()
                       << "RAM byte 0x" << std::hex << at + k << " is 0x" << unsigned(RamByte(at + k))
                       << ", stream byte 0x" << from + k << " is 0x" << unsigned(StreamByte(from + k));
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Untouched(std::uint32_t at, std::uint32_t n) {
        for (std::uint32_t k = 0; k < n; ++k)
            if (RamByte(at + k) != 0xEE)
                return ::testing::AssertionFailure() << "RAM byte 0x" << std::hex << at + k << " was written";
        return ::testing::AssertionSuccess();
    }

    CountingSource source;
    std::unique_ptr<sim::Fpga> fpga;
};

// ---- where loads land ------------------------------------------------------------------

TEST_F(FpgaStreamerTest, WrappingLoadLandsAtTheStreamerAddressAndMovesItOn) {
    Build();
    // Written as twice the byte address, and taken modulo the RAM's size.
    Write32(kAddrReg, 2 * (kStreamRamSize + 0x600));
    Start(3, FpgaStreamer::kAddrWrap);
    EXPECT_TRUE(Untouched(0, 0x600));
    EXPECT_TRUE(HoldsStream(0x600, 3 * kSector, 0));
    EXPECT_TRUE(Untouched(0x600 + 3 * kSector, 0x100));
    EXPECT_EQ(Streamer().LoadAddress(), 0x600u + 3 * kSector);
    EXPECT_EQ(Read32(kAddrReg) & ~7u, 2 * (0x600u + 3 * kSector));
    WaitIdle();

    // The next load goes on from there, across the RAM's end to its start.
    Write32(kAddrReg, 2 * (kStreamRamSize - kSector));
    Start(3, FpgaStreamer::kAddrWrap);
    EXPECT_TRUE(HoldsStream(kStreamRamSize - kSector, kSector, 3 * kSector));
    EXPECT_TRUE(HoldsStream(0, 2 * kSector, 4 * kSector));
    EXPECT_EQ(Streamer().LoadAddress(), 2 * kSector);
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0u) << "wrapping is no overrun";
    EXPECT_EQ(Streamer().Loads(), 2u);
    EXPECT_EQ(Streamer().SectorsLoaded(), 6u);
    EXPECT_EQ(source.position, 6u * kSector);
}

TEST_F(FpgaStreamerTest, WithoutWrapTheBufferBitPicksTheHalf) {
    Build();
    Write32(kAddrReg, 2 * 0x1000);
    Start(2);
    EXPECT_TRUE(HoldsStream(0, 2 * kSector, 0));
    EXPECT_TRUE(Untouched(2 * kSector, kStreamRamSize - 2 * kSector));
    WaitIdle();
    Start(16, FpgaStreamer::kSecondBuffer);
    EXPECT_TRUE(HoldsStream(0x2000, 0x2000, 2 * kSector));
    EXPECT_TRUE(Untouched(0x4000, kStreamRamSize - 0x4000));
    EXPECT_EQ(Streamer().AddressValue(), 2u * 0x1000) << "the address is the wrapping loads' only";
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0u);
    EXPECT_TRUE(Streamer().SecondBufferSelected());
}

TEST_F(FpgaStreamerTest, ALoadWithoutWrapPastTheEndStopsThereWithTheOverrunBit) {
    Build();
    // From the second half up to the RAM's end fits 20 sectors exactly.
    Start(20, FpgaStreamer::kSecondBuffer);
    WaitIdle();
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0u);
    EXPECT_TRUE(HoldsStream(0x2000, kStreamRamSize - 0x2000, 0));

    Start(21, FpgaStreamer::kSecondBuffer);
    WaitIdle();
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, FpgaStreamer::kErrorOverrun);
    EXPECT_TRUE(HoldsStream(0x2000, kStreamRamSize - 0x2000, 20 * kSector));
    EXPECT_TRUE(Untouched(0, 0x2000)) << "nothing wraps to the start";
    EXPECT_EQ(source.position, 40u * kSector) << "the sector that did not fit is not taken";
    EXPECT_EQ(Streamer().SectorsLoaded(), 40u);

    // The next start clears the error.
    Start(1);
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0u);
}

TEST_F(FpgaStreamerTest, PagesMinusOneInBits24To29) {
    struct Case {
        const char* what;
        std::uint32_t control; // settings with the pages field, no start
        std::uint32_t sectors;
    };
    const Case cases[] = {
        {"field 0: one sector", 0, 1},
        {"field 5: six", 5u << 24, 6},
        {"field 63: all the field holds, wrapping", FpgaStreamer::kAddrWrap | (63u << 24), 64},
        {"the multiplexer bits above are not pages", 0xC0000000u | (1u << 24), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        source.position = 0;
        Write32(kStreamCtrl, c.control | FpgaStreamer::kStart);
        EXPECT_EQ(source.position, std::uint64_t(c.sectors) * kSector);
        EXPECT_EQ(Streamer().SectorsLoaded(), c.sectors);
        EXPECT_EQ(Read32(kStreamCtrl) & ~FpgaStreamer::kBusy, c.control) << "the settings stay as written";
    }
}

// ---- busy and errors ------------------------------------------------------------------

TEST_F(FpgaStreamerTest, BusyShowsForTheSetReadsAndAStartWhileBusyLoadsNothing) {
    sim::FpgaSettings s;
    s.streamBusyPolls = 4;
    Build(s);
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kBusy, 0u) << "idle before any load";
    Start(1);
    EXPECT_NE(Read32(kStreamCtrl) & FpgaStreamer::kBusy, 0u);
    // A start while the load shows busy: nothing taken, the error bit set.
    Start(2, FpgaStreamer::kSecondBuffer);
    EXPECT_EQ(Streamer().Loads(), 1u);
    EXPECT_EQ(source.position, kSector);
    EXPECT_TRUE(Untouched(0x2000, 0x400));
    EXPECT_EQ(WaitIdle(), 3u) << "four reads in all show busy";
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, FpgaStreamer::kErrorStartWhileBusy)
        << "the error outlives the busy time";

    Start(1, FpgaStreamer::kSecondBuffer);
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0u);
    EXPECT_TRUE(HoldsStream(0x2000, kSector, kSector));
    EXPECT_EQ(WaitIdle(), 3u);
}

TEST_F(FpgaStreamerTest, FaultSettings) {
    {
        SCOPED_TRACE("error bits from the second load on");
        sim::FpgaSettings s;
        s.streamFaults.errorBits = 0x2000 | 0x1000;
        s.streamFaults.errorFromLoad = 2;
        Build(s);
        Start(1);
        WaitIdle();
        EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0u);
        for (int load = 2; load <= 3; ++load) {
            Start(1);
            WaitIdle();
            EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0x3000u) << "load " << load;
        }
        EXPECT_EQ(source.position, 3u * kSector) << "the loads themselves still happen";
    }
    {
        SCOPED_TRACE("only the error bits are faults");
        sim::FpgaSettings s;
        s.streamFaults.errorBits = 0xFFFFFFFF;
        Build(s);
        Start(1);
        WaitIdle();
        EXPECT_EQ(Read32(kStreamCtrl), FpgaStreamer::kErrorBits);
    }
    {
        SCOPED_TRACE("stuck busy");
        sim::FpgaSettings s;
        s.streamFaults.stuckBusy = true;
        Build(s);
        EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kBusy, 0u) << "until the first load";
        Start(1);
        for (int n = 0; n < 1000; ++n)
            ASSERT_NE(Read32(kStreamCtrl) & FpgaStreamer::kBusy, 0u) << n;
        Start(1);
        EXPECT_EQ(Streamer().Loads(), 1u);
        EXPECT_NE(Read32(kStreamCtrl) & FpgaStreamer::kErrorStartWhileBusy, 0u);
    }
}

// ---- the host's preload ------------------------------------------------------------------

TEST_F(FpgaStreamerTest, HostPreloadFillsTheSelectedHalfOrTogglesFirst) {
    Build();
    Streamer().HostPreload(false, 16);
    EXPECT_TRUE(HoldsStream(0, 0x2000, 0));
    EXPECT_TRUE(Untouched(0x2000, kStreamRamSize - 0x2000));
    EXPECT_EQ(WaitIdle(), 1u) << "a preload shows busy as a load does";
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kSecondBuffer, 0u);

    Streamer().HostPreload(true, 16);
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kSecondBuffer, FpgaStreamer::kSecondBuffer);
    EXPECT_TRUE(HoldsStream(0x2000, 0x2000, 0x2000));
    Streamer().HostPreload(true, 16);
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kSecondBuffer, 0u);
    EXPECT_TRUE(HoldsStream(0, 0x2000, 0x4000));
    EXPECT_TRUE(HoldsStream(0x2000, 0x2000, 0x2000));
    EXPECT_EQ(Streamer().Loads(), 0u) << "not the module's loads";
    EXPECT_EQ(Read32(kStreamCtrl) & FpgaStreamer::kErrorBits, 0u);
}

// ---- the address register and the RAM --------------------------------------------------

TEST_F(FpgaStreamerTest, AddressRegisterReadsBackWithItsLowThreeBitsFree) {
    Build();
    Write32(kAddrReg, 0x12345);
    EXPECT_EQ(Streamer().AddressValue(), 0x12345u);
    bool lowBitsSeen = false;
    for (int n = 0; n < 16; ++n) {
        const std::uint32_t v = Read32(kAddrReg);
        EXPECT_EQ(v & ~7u, 0x12340u);
        lowBitsSeen |= (v & 7u) != 5u;
    }
    EXPECT_TRUE(lowBitsSeen) << "the low bits do not simply keep what was written";
}

TEST_F(FpgaStreamerTest, StreamingFamilyPageBuffersAreTheStreamingRam) {
    Build();
    Write32(kAddrReg, 0);
    Start(36, FpgaStreamer::kAddrWrap); // the whole RAM
    // The sector's bytes in stream order are the bytes of each 32-bit word from its
    // most significant on.
    const std::uint32_t at[] = {0, 4, 0x1FFC, 0x2400, 0x2404, 0x47FC};
    for (std::uint32_t a : at) {
        SCOPED_TRACE(a);
        const std::uint32_t word = std::uint32_t(StreamByte(a)) << 24 |
                                   std::uint32_t(StreamByte(a + 1)) << 16 |
                                   std::uint32_t(StreamByte(a + 2)) << 8 | StreamByte(a + 3);
        EXPECT_EQ(Read32(kStreamRam + a), word);
        EXPECT_EQ(Read32(kFpgaBase + sim::kStreamPageBuf1Offset + a), word);
        if (a >= 0x2400) {
            EXPECT_EQ(Read32(kFpgaBase + sim::kStreamPageBuf2Offset + a - 0x2400), word);
        }
    }
    // Written through a page buffer, read through the streamer's address, and back.
    Write32(kFpgaBase + sim::kStreamPageBuf2Offset + 8, 0x01020304);
    EXPECT_EQ(Read32(kStreamRam + 0x2408), 0x01020304u);
    EXPECT_EQ(Read8(kStreamRam + 0x2409), 0x02u);
    Write32(kStreamRam + 0x10, 0xA1B2C3D4);
    EXPECT_EQ(Read32(kFpgaBase + sim::kStreamPageBuf1Offset + 0x10), 0xA1B2C3D4u);
    EXPECT_THROW(Read32(kFpgaBase + sim::kStreamPageBuf1Offset + kStreamRamSize), platform::BusFault);
}

TEST_F(FpgaStreamerTest, AcceleratedFamilyHasItsOwnPageBuffers) {
    sim::FpgaSettings s;
    s.version = 0xF116;
    s.revision = 5;
    Build(s);
    Write32(kFpgaBase + 0x10000, 0x11223344);
    EXPECT_EQ(Read32(kStreamRam), 0xEEEEEEEEu);
    EXPECT_THROW(Read32(kFpgaBase + sim::kStreamPageBuf1Offset), platform::BusFault);
}

} // namespace
