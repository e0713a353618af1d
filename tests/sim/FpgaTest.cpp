/*
 * Drives the simulated controller through 16- and 32-bit bus accesses and checks what reaches four
 * fake NAND dies and what comes back. A gang-port write becomes one command, address or data
 * cycle, chosen by the strobe bits in the control register, for the sockets that are active and
 * chip-enabled. A gang-port read takes a word from each of those sockets, leaves the words in the
 * read-back registers and returns one flag bit per socket that misses the compare value. So
 * control, DUT, lane and compare registers must be set before the port access they are meant to
 * shape. The rest covers register widths, page memories, the streamer's registers, bus faults, and
 * the counters and simulated time that the same accesses advance.
 */
#include "sim/Fpga.h"

#include "platform/mmio.h"
#include "platform/simtime.h"
#include "sim/AddressMap.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using platform::Read16;
using platform::Read32;
using platform::Read8;
using platform::Write16;
using platform::Write32;
using platform::Write8;
using sim::Fpga;
using sim::FpgaRegAddr;
using sim::kFpgaBase;

// One recorded bus cycle. The defaulted equality lets a test compare a whole vector of cycles at
// once, so a missing, extra or reordered cycle fails as surely as a wrong value.
struct Cycle {
    char kind; // 'C' command, 'A' address, 'I' data in, 'O' data out
    std::uint16_t value;
    bool operator==(const Cycle&) const = default;
};

// GoogleTest prints mismatched cycles through this, for example C:0x80. The stream is put back to
// decimal at the end so that numbers printed after a cycle are not shown in hex.
std::ostream& operator<<(std::ostream& os, const Cycle& c) {
    return os << c.kind << ":0x" << std::hex << c.value << std::dec;
}

// Records every cycle it sees and answers reads from a script (then `fill`). A
// byte-wide die leaves junk on the upper lines, as a real one leaves them floating:
// the controller must not take it for data.
class FakeDie : public sim::NandBus {
public:
    void CommandCycle(std::uint8_t c) override { cycles.push_back({'C', c}); }
    void AddressCycle(std::uint8_t a) override { cycles.push_back({'A', a}); }
    void DataInCycle(std::uint16_t v) override { cycles.push_back({'I', v}); }
    // Takes the next scripted word, or the fill value once the script is empty. The recording
    // holds the word as scripted, while a byte-wide die returns its low byte under 0xA5: a
    // scripted 0x77 is recorded as 0x77 and returned as 0xA577.
    std::uint16_t DataOutCycle() override {
        std::uint16_t v = fill;
        if (!reads.empty()) {
            v = reads.front();
            reads.pop_front();
        }
        cycles.push_back({'O', v});
        return width == 8 ? std::uint16_t(0xA500 | (v & 0xFF)) : v;
    }
    // The die reports ready at all times, so no test here depends on a busy period.
    bool ReadyPin() const override { return true; }
    bool Present() const override { return present; }
    unsigned BusWidth() const override { return width; }

    std::vector<Cycle> cycles;
    // Consumed from the front, one entry per data-out cycle. ClearCycles leaves unread entries in
    // place, so a test that loops assigns the whole queue again.
    std::deque<std::uint16_t> reads;
    std::uint16_t fill = 0;
    unsigned width = 8;
    bool present = true;
};

// Strobe bits of the control register with the default adapter wiring. They sit just above the
// four legacy chip-enable bits, so both go into one control write; a board with other CLE and ALE
// pins uses other bits.
constexpr std::uint32_t kCle = 0x10;
constexpr std::uint32_t kAle = 0x20;

// Fixture holding four dies and the controller they are plugged into. The controller pointer is
// empty until Build runs, which lets a test construct a controller of its own instead.
class FpgaTest : public ::testing::Test {
protected:
    // Simulated time is global and outlives a test, so it is set to zero before each one; the
    // exact nanosecond checks rely on that.
    void SetUp() override { platform::SimTimeReset(); }

    // A controller with a die in every socket, legacy chip enables, every socket
    // active and selected, DUT signals on.
    void Build(Fpga::Settings settings = Fpga::Settings(), unsigned width = 8) {
        // The new controller is constructed before the assignment destroys the old one. A test
        // that builds repeatedly therefore resets the pointer first, or two controllers would
        // exist at the same bus addresses.
        fpga = std::make_unique<Fpga>(settings);
        for (unsigned i = 0; i < 4; ++i) {
            die[i].width = width;
            fpga->AttachSocket(i, die[i]);
        }
        // The steps from here on establish the state the tests start from. Control is written as
        // zero, which means no strobe and, because legacy chip enables are active low, all four
        // sockets selected.
        fpga->SetDutSignals(true);
        Write16(FpgaRegAddr(Fpga::kRegNandMode), Fpga::kNandModeLegacy);
        SetActive(0xF);
        SetControl(0);
    }
    // Replaces the whole register, strobes and chip enables together. Passing only a strobe, such
    // as 0x10, therefore also pulls all four legacy chip enables low.
    void SetControl(std::uint32_t v) { Write32(FpgaRegAddr(Fpga::kRegControl), v); }
    // Bit i of the mask is socket index i and lands in register bit 12 + i, so 0x5 is written as
    // 0x5000. The write covers the whole register, so the read-select field at bit 8 goes back to
    // socket 0.
    void SetActive(unsigned socketMask) {
        Write16(FpgaRegAddr(Fpga::kRegDut), std::uint16_t(socketMask << 12));
    }
    // The four lane registers have consecutive numbers, one per socket index. Their values stay
    // until rewritten and are used by a gang write only while the lane-enable register is all
    // ones.
    void SetLanes(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
        const std::uint16_t v[4] = {a, b, c, d};
        for (unsigned i = 0; i < 4; ++i)
            Write16(FpgaRegAddr(Fpga::kRegLane0 + i), v[i]);
    }
    void ClearCycles() {
        for (FakeDie& d : die)
            d.cycles.clear();
    }

    // Declared before the controller so that they are destroyed after it: the controller keeps
    // delivering cycles to these objects for as long as it exists.
    FakeDie die[4];
    std::unique_ptr<Fpga> fpga;
};

// ---- gang writes --------------------------------------------------------------------

TEST_F(FpgaTest, GangWriteGoesToEnabledSocketsAsStrobesSay) {
    struct Case {
        const char* what;
        std::uint32_t strobes;
        unsigned active; // DUT register mask, bit i = socket index i
        unsigned ceLow;  // legacy chip enables driven low
        bool signals;
        char kind;
        unsigned reached;
    };
    const Case cases[] = {
        {"command while CLE", kCle, 0xF, 0xF, true, 'C', 0xF},
        {"address while ALE", kAle, 0xF, 0xF, true, 'A', 0xF},
        {"data without strobe", 0, 0xF, 0xF, true, 'I', 0xF},
        {"CLE wins over ALE", kCle | kAle, 0xF, 0xF, true, 'C', 0xF},
        {"only sockets active in the DUT register", 0, 0x5, 0xF, true, 'I', 0x5},
        {"DUT register bit 12 is socket index 0", kCle, 0x1, 0xF, true, 'C', 0x1},
        {"only sockets whose chip enable is low", kAle, 0xF, 0x6, true, 'A', 0x6},
        {"DUT signals off drive nothing", kCle, 0xF, 0xF, false, 'C', 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        fpga->SetDutSignals(c.signals);
        SetActive(c.active);
        // The table says which enables are low, the register wants which are high, hence the
        // inversion. For ceLow 0x6 the low nibble becomes 0x9, which deselects sockets 0 and 3;
        // with ALE the value written is 0x29.
        SetControl(c.strobes | (~c.ceLow & 0xF));
        Write16(sim::kGangPort, 0x1234);
        // Command and address cycles carry eight bits, so of 0x1234 the die sees 0x34. A data
        // cycle hands over all sixteen bits, even though these dies are byte-wide.
        std::uint16_t expected = c.kind == 'I' ? 0x1234 : 0x34;
        for (unsigned i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            if (c.reached & (1u << i))
                EXPECT_EQ(die[i].cycles, (std::vector<Cycle>{{c.kind, expected}}));
            else
                EXPECT_TRUE(die[i].cycles.empty());
        }
        // The strobe happens whoever listens: one cycle of time either way.
        EXPECT_EQ(fpga->Counters().busCycles, 1u);
        // The controller goes first, so that the next Build does not construct a second one beside
        // it. The dies belong to the fixture and keep their recordings, which would otherwise
        // spill into the next case.
        fpga.reset();
        for (FakeDie& d : die)
            d.cycles.clear();
    }
}

TEST_F(FpgaTest, LanesDeliverEachSocketItsOwnValueWhileEnabled) {
    struct Case {
        const char* what;
        std::uint16_t laneEnable;
        std::uint32_t strobes;
        bool fromLanes;
    };
    // The lane-enable register acts as a single switch, not as a mask: 0x00FF does not route the
    // low byte from the lanes, it leaves them off altogether.
    const Case cases[] = {
        {"address cycle from the lanes", 0xFFFF, kAle, true},
        {"data cycle from the lanes", 0xFFFF, 0, true},
        {"lanes off: the written value", 0x0000, kAle, false},
        {"lane enable not all ones: the written value", 0x00FF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        SetLanes(0x11, 0x22, 0x33, 0x44);
        Write16(FpgaRegAddr(Fpga::kRegLaneEnable), c.laneEnable);
        SetControl(c.strobes);
        // Zero is written because no lane holds it. A socket that records zero must have taken the
        // port's value, and one that records 0x11 to 0x44 must have taken its lane.
        Write16(sim::kGangPort, 0);
        const std::uint16_t lane[4] = {0x11, 0x22, 0x33, 0x44};
        char kind = c.strobes == kAle ? 'A' : 'I';
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(die[i].cycles, (std::vector<Cycle>{{kind, c.fromLanes ? lane[i] : std::uint16_t(0)}}));
        fpga.reset();
        ClearCycles();
    }
}

TEST_F(FpgaTest, AddressSequenceWithLanesGivesEverySocketItsAddress) {
    // The per-socket address phase: lanes, lane enable, ALE, one write per cycle.
    Build();
    const std::uint8_t addr[4][3] = {
        {0x00, 0x40, 0x01}, {0x00, 0x80, 0x02}, {0x00, 0xC0, 0x03}, {0x00, 0x00, 0x04}};
    // The command goes out before the lanes are enabled, so that all sockets take 0x80 from the
    // port. With the lanes already on, each would take its lane's value as the command.
    SetControl(kCle);
    Write16(sim::kGangPort, 0x80);
    Write16(FpgaRegAddr(Fpga::kRegLaneEnable), 0xFFFF);
    SetControl(kAle);
    for (unsigned k = 0; k < 3; ++k) {
        // The lanes must be loaded before the port write, because that write is the strobe and
        // samples them. Each pass sends one address byte per socket: in the second pass 0x40,
        // 0x80, 0xC0 and 0x00 go out in a single cycle.
        SetLanes(addr[0][k], addr[1][k], addr[2][k], addr[3][k]);
        Write16(sim::kGangPort, 0);
    }
    SetControl(0);
    // Without this write the lanes would still override the port, and the data cycle would deliver
    // the last address bytes, 0x01 to 0x04, instead of 0xAB.
    Write16(FpgaRegAddr(Fpga::kRegLaneEnable), 0);
    Write16(sim::kGangPort, 0xAB);
    for (unsigned i = 0; i < 4; ++i) {
        std::vector<Cycle> want = {{'C', 0x80}};
        for (unsigned k = 0; k < 3; ++k)
            want.push_back({'A', addr[i][k]});
        want.push_back({'I', 0xAB});
        EXPECT_EQ(die[i].cycles, want) << "socket " << i;
    }
}

// ---- gang reads and compares ---------------------------------------------------------

TEST_F(FpgaTest, GangReadFlagsSocketsThatDifferUnderValueAndMask) {
    // A set mask bit takes that bit out of the compare, and bit i of the flags is set when socket
    // i differs in a bit that remains.
    struct Case {
        const char* what;
        std::uint16_t value, mask;
        std::uint16_t words[4];
        std::uint16_t flags;
    };
    // In the masked case, mask 0xFF01 leaves bits 1 to 7. Sockets 0, 1 and 2 all reduce to 0xE0
    // and match, while 0x00E2 on socket 3 differs in bit 1, giving 0x8. In the status case only
    // bit 6 remains, and it is clear on socket 1 alone, giving 0x2.
    const Case cases[] = {
        {"all equal", 0xC0E0, 0x0000, {0xC0E0, 0xC0E0, 0xC0E0, 0xC0E0}, 0x0},
        {"one bit off on sockets 1 and 3", 0xC0E0, 0x0000, {0xC0E0, 0xC0E1, 0xC0E0, 0x40E0}, 0xA},
        {"masked bits are left out", 0x00E0, 0xFF01, {0x12E0, 0x34E1, 0xFFE0, 0x00E2}, 0x8},
        {"status wait: only the ready bit",
         0x0040,
         std::uint16_t(~0x40),
         {0x00C0, 0x0000, 0xFF40, 0x0041},
         0x2},
        {"blank check", 0xFFFF, 0x0000, {0xFFFF, 0xFFFE, 0x7FFF, 0xFFFF}, 0x6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sixteen-bit dies, because on byte-wide ones the upper half of each word would not come
        // from the script.
        Build(Fpga::Settings(), 16);
        for (unsigned i = 0; i < 4; ++i)
            die[i].reads = {c.words[i]};
        // Value and mask have to be in place first, since reading the gang port both strobes the
        // dies and does the compare.
        Write16(sim::kCompareValuePort, c.value);
        Write16(sim::kCompareMaskPort, c.mask);
        EXPECT_EQ(Read16(sim::kGangPort), c.flags);
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(die[i].cycles, (std::vector<Cycle>{{'O', c.words[i]}}));
            // The read-back registers hold the whole word as the die gave it; the mask affects the
            // flags and nothing else.
            EXPECT_EQ(Read16(FpgaRegAddr(Fpga::kRegReadBack0 + i)), c.words[i]);
        }
        fpga.reset();
        ClearCycles();
    }
}

TEST_F(FpgaTest, ByteWideUpperByteIsUndrivenAndChanges) {
    Build();
    for (FakeDie& d : die)
        d.fill = 0x5A;
    Write16(sim::kCompareValuePort, 0x005A);

    // Masked the way the engine masks byte-wide data: never a flag. The die's junk on
    // the upper lines never changes, so an upper byte that changes is the bus's own.
    Write16(sim::kCompareMaskPort, 0xFF00);
    std::uint16_t previous[4] = {};
    for (int n = 0; n < 64; ++n) {
        ASSERT_EQ(Read16(sim::kGangPort), 0) << "read " << n;
        for (unsigned i = 0; i < 4; ++i) {
            std::uint16_t word = Read16(FpgaRegAddr(Fpga::kRegReadBack0 + i));
            EXPECT_EQ(word & 0xFF, 0x5A);
            // The first read has nothing to be compared with; the zeroes in the previous array are
            // not bus values.
            if (n > 0) {
                EXPECT_NE(word >> 8, previous[i] >> 8) << "socket " << i << " read " << n;
            }
            previous[i] = word;
        }
    }

    // Unmasked, the floating byte makes the compare fail nearly every time.
    Write16(sim::kCompareMaskPort, 0x0000);
    int allFlagged = 0;
    for (int n = 0; n < 64; ++n)
        allFlagged += Read16(sim::kGangPort) == 0xF;
    // A socket escapes its flag only when its floating byte happens to be 0x00, the upper half of
    // the compare value. Up to 8 of the 64 reads may contain such a chance match, so the test does
    // not hang on one particular sequence of junk.
    EXPECT_GE(allFlagged, 56);
}

TEST_F(FpgaTest, LaneCompareGivesEachSocketItsOwnValue) {
    Build(Fpga::Settings(), 16);
    // Socket 2 is the one whose word differs from its lane, 0x0000 against 0x3333, so the lane
    // compare gives 0x4. Against the port's 0x1111 only socket 0 matches, which gives 0xE. The two
    // sources thus cannot be confused.
    const std::uint16_t words[4] = {0x1111, 0x2222, 0x0000, 0x4444};
    SetLanes(0x1111, 0x2222, 0x3333, 0x4444);
    Write16(sim::kCompareValuePort, 0x1111);
    Write16(sim::kCompareMaskPort, 0);
    struct Case {
        const char* what;
        std::uint16_t nandMode;
        std::uint16_t flags;
    };
    const Case cases[] = {
        {"register 26 bit 3: lane i is socket i's value", Fpga::kNandModeLegacy | Fpga::kNandModeLaneCompare,
         0x4},
        {"without it: the compare-value port for all", Fpga::kNandModeLegacy, 0xE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each gang read uses up one scripted word per die, so the words are loaded again before
        // every case.
        for (unsigned i = 0; i < 4; ++i)
            die[i].reads = {words[i]};
        Write16(FpgaRegAddr(Fpga::kRegNandMode), c.nandMode);
        EXPECT_EQ(Read16(sim::kGangPort), c.flags);
    }
}

TEST_F(FpgaTest, DisabledSocketsNeverFlagAndUndrivenSocketsReadPulledUpLines) {
    Build(Fpga::Settings(), 16);
    // A first read puts a known old word in all the read-back registers. Socket 2 is then switched
    // out, and finding 0x0BAD still there shows that its register was left alone rather than
    // refreshed.
    for (FakeDie& d : die)
        d.fill = 0x0BAD;
    Write16(sim::kCompareValuePort, 0xFFFF);
    Read16(sim::kGangPort); // every read-back register now 0x0BAD
    ClearCycles();
    for (FakeDie& d : die)
        d.fill = 0x1234;

    die[3].present = false; // empty socket, still in the run
    SetActive(0xB);         // socket 2 switched out of the run
    SetControl(0x1);        // socket 0's chip enable high
    // The compare value is still 0xFFFF, so the floating lines of sockets 0 and 3 match it and
    // raise no flag. Socket 1 returns 0x1234 and differs, and socket 2 takes no part, which leaves
    // 0x2.
    EXPECT_EQ(Read16(sim::kGangPort), 0x2);
    EXPECT_TRUE(die[0].cycles.empty());
    EXPECT_EQ(die[1].cycles.size(), 1u);
    EXPECT_TRUE(die[2].cycles.empty());
    EXPECT_TRUE(die[3].cycles.empty());
    // The empty socket, and the one whose chip enable is high, are read like any
    // other: their lines float high.
    const std::uint16_t readBack[4] = {0xFFFF, 0x1234, 0x0BAD, 0xFFFF};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(Read16(FpgaRegAddr(Fpga::kRegReadBack0 + i)), readBack[i]) << "socket " << i;

    // So an empty or deselected socket the host keeps in the run fails an ID compare,
    // never passes it.
    Write16(sim::kCompareValuePort, 0x0001);
    Write16(sim::kCompareMaskPort, 0xFF00);
    die[1].fill = 0x0001;
    // Now the low byte is compared with 0x01. Sockets 0 and 3 show 0xFF and are flagged, giving
    // 0x9, and socket 1 returns the expected ID.
    EXPECT_EQ(Read16(sim::kGangPort), 0x9);
    EXPECT_TRUE(die[0].cycles.empty());
}

TEST_F(FpgaTest, ReadBackRegistersAreReadOnlySixteenBitRegisters) {
    Build(Fpga::Settings(), 16);
    die[2].reads = {0xBEEF};
    Read16(sim::kGangPort);
    // Register 15 is socket 2's read-back register. Both write widths are tried, since either
    // could reach the stored word.
    Write16(FpgaRegAddr(15), 0x1111);
    Write32(FpgaRegAddr(15), 0x22222222);
    EXPECT_EQ(Read16(FpgaRegAddr(15)), 0xBEEF);
    // The register occupies the upper half of a big-endian 32-bit slot. 0xBEEF therefore reads as
    // 0xBEEF0000 at full width, the half at offset 2 reads zero, and the byte at offset 1 is 0xEF.
    EXPECT_EQ(Read32(FpgaRegAddr(15)), 0xBEEF0000u);
    EXPECT_EQ(Read16(FpgaRegAddr(15) + 2), 0);
    EXPECT_EQ(Read8(FpgaRegAddr(15) + 1), 0xEF);
}

TEST_F(FpgaTest, SingleSocketPortReadsTheSocketSelectedForReading) {
    Build(Fpga::Settings(), 16);
    for (unsigned sel = 0; sel < 4; ++sel) {
        SCOPED_TRACE(sel);
        ClearCycles();
        for (unsigned i = 0; i < 4; ++i)
            die[i].reads = {std::uint16_t(0x1000 * (i + 1) + 0x55)};
        // All four sockets stay active while the field at bit 8 picks the one to read. For sel 2
        // the register is 0xF200 and the port returns 0x3055; the other three dies, although
        // active and enabled, must see no cycle.
        Write16(FpgaRegAddr(Fpga::kRegDut), std::uint16_t(0xF000 | sel << 8));
        EXPECT_EQ(Read16(sim::kSingleSktPort), 0x1000 * (sel + 1) + 0x55);
        EXPECT_EQ(Read16(FpgaRegAddr(Fpga::kRegReadBack0 + sel)), 0x1000 * (sel + 1) + 0x55);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(die[i].cycles.size(), i == sel ? 1u : 0u) << "socket " << i;
    }
}

TEST_F(FpgaTest, SingleSocketPortOnAByteWideDeviceAndAnUnselectedDie) {
    Build();
    die[1].reads = {0x77, 0x77};
    // Sockets all active, socket 1 selected for the single-socket port. Both scripted words are
    // 0x77, so a difference between the two reads can come only from the undriven upper byte.
    Write16(FpgaRegAddr(Fpga::kRegDut), 0xF100);
    std::uint16_t first = Read16(sim::kSingleSktPort);
    std::uint16_t second = Read16(sim::kSingleSktPort);
    EXPECT_EQ(first & 0xFF, 0x77);
    EXPECT_EQ(second & 0xFF, 0x77);
    EXPECT_NE(first >> 8, second >> 8);

    // Chip enable high: nobody drives the bus and the device sees no cycle.
    SetControl(0x2);
    die[1].cycles.clear();
    Read16(sim::kSingleSktPort);
    EXPECT_TRUE(die[1].cycles.empty());
    // Two reads that reached the die and one that did not: a bus cycle is counted for the strobe,
    // whether or not a chip takes it.
    EXPECT_EQ(fpga->Counters().busCycles, 3u);
}

// ---- data pins, chip enables and dies ------------------------------------------------

TEST_F(FpgaTest, DataPinAccessLatchesInsteadOfStrobing) {
    struct Case {
        const char* what;
        std::uint32_t control;
        std::uint32_t pinSetup;
        bool latched;
    };
    // Both bits are needed. 0x7F and 0x3F differ just in bit 0x40 of the pin setup, so the second
    // row isolates that bit and the third isolates the control bit.
    const Case cases[] = {
        {"control 0x40 and register 8 bit 0x40: latch", Fpga::kCtrlDataPins, 0x7F, true},
        {"control 0x40 alone: a data cycle", Fpga::kCtrlDataPins, 0x3F, false},
        {"register 8 bit 0x40 alone: a data cycle", 0, 0x7F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        Write32(FpgaRegAddr(Fpga::kRegPinSetup), c.pinSetup);
        SetControl(c.control);
        Write16(sim::kGangPort, 0xFFFF);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(die[i].cycles.size(), c.latched ? 0u : 1u);
        EXPECT_EQ(fpga->DataPins(), c.latched ? 0xFFFF : 0);
        EXPECT_EQ(fpga->Counters().dataPinLatches, c.latched ? 1u : 0u);
        // A latch makes no strobe and takes no simulated time, while a data cycle takes 25 ns. The
        // exact figures hold because the clock is set back to zero at the end of each round.
        EXPECT_EQ(platform::SimTimeNs(), c.latched ? 0u : 25u);
        // A read in data-pin mode is still one read strobe to all sockets.
        ClearCycles();
        Read16(sim::kGangPort);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(die[i].cycles.size(), 1u);
        fpga.reset();
        ClearCycles();
        platform::SimTimeReset();
    }
}

TEST_F(FpgaTest, DiesOnSeparateChipEnablesTakeCyclesOnlyWhenSelected) {
    Build(Fpga::Settings(), 16);
    FakeDie upper;
    upper.width = 16;
    constexpr std::uint32_t kUpperCe = 0xB2;
    // Attaches socket 0 again, this time as two dies, each paired with the pin that serves as its
    // chip enable. Pin 8 follows control bit 0 in legacy mode; the other pin follows the host's
    // level.
    fpga->AttachSocket(0, {{&die[0], 8}, {&upper, kUpperCe}});
    struct Case {
        const char* what;
        bool legacyCeLow; // pin 8 through control bit 0
        bool upperCeLow;  // the second die's pin, through the host
        unsigned lowerCycles, upperCycles;
    };
    const Case cases[] = {
        {"die 0 selected", true, false, 1, 0},
        {"die 1 selected", false, true, 0, 1},
        {"neither", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        die[0].cycles.clear();
        upper.cycles.clear();
        SetControl(c.legacyCeLow ? 0 : 1);
        // The call takes a pin level, not a selection, and the enable is active low, so a selected
        // die needs false here.
        fpga->SetPinLevel(kUpperCe, !c.upperCeLow);
        Write16(sim::kGangPort, 0x2);
        EXPECT_EQ(die[0].cycles.size(), c.lowerCycles);
        EXPECT_EQ(upper.cycles.size(), c.upperCycles);
    }
    // Both selected: both take the cycle and their outputs meet wired-AND.
    SetControl(0);
    fpga->SetPinLevel(kUpperCe, false);
    die[0].reads = {0xF0F0};
    upper.reads = {0x3C3C};
    Read16(sim::kGangPort);
    // Each output can only pull a line low, so the lines carry the AND of the two words: 0xF0F0
    // and 0x3C3C give 0x3030.
    EXPECT_EQ(Read16(FpgaRegAddr(Fpga::kRegReadBack0)), 0x3030);
}

TEST_F(FpgaTest, ChipEnableSourceFollowsModeAndExternalPins) {
    Fpga::Settings s;
    s.version = 0xF116;
    s.revision = 6;
    s.externalPins = 0x0004; // the board has pin 8 as an external per-socket pin
    Build(s);
    // Legacy mode: control bits 0-3, active low.
    SetControl(0x5);
    // 0x5 drives the enables of sockets 0 and 2 high, so these are deselected while 1 and 3 stay
    // selected.
    EXPECT_FALSE(fpga->ChipEnableAsserted(0, 8));
    EXPECT_TRUE(fpga->ChipEnableAsserted(1, 8));

    // External pins on: pin 8's nibble (bits 16-19) decides per socket.
    Write32(kFpgaBase + sim::kExtPinsOffset, 0x000A0000);
    Write16(FpgaRegAddr(Fpga::kRegMode), Fpga::kModeExtPinsOn);
    // The nibble is 0xA, which sets bits 1 and 3 high and leaves sockets 0 and 2 selected. Control
    // still holds 0x5, which would select the opposite pair, so this result can come only from the
    // external-pin register.
    const bool extLow[4] = {true, false, true, false};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(fpga->ChipEnableAsserted(i, 8), extLow[i]) << "socket " << i;
    Write16(sim::kGangPort, 0x1);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(die[i].cycles.size(), extLow[i] ? 1u : 0u);

    // Outside legacy mode with the external pins off, pin 8 is the host's pin.
    Write16(FpgaRegAddr(Fpga::kRegMode), 0);
    Write16(FpgaRegAddr(Fpga::kRegNandMode), 0);
    // In legacy mode a zero here would select all sockets. The enable stays unasserted below,
    // which shows that the control bits no longer have a say.
    SetControl(0);
    EXPECT_FALSE(fpga->ChipEnableAsserted(2, 8)) << "host pins start high";
    // A host pin has one level shared by all sockets, unlike the legacy bits and the external-pin
    // nibble, which decide socket by socket.
    fpga->SetPinLevel(8, false);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_TRUE(fpga->ChipEnableAsserted(i, 8));
}

TEST_F(FpgaTest, ExternalPinRegisterIgnoredForPinsTheBoardLacks) {
    Build(); // no external pins on this board
    Write32(kFpgaBase + sim::kExtPinsOffset, 0);
    Write16(FpgaRegAddr(Fpga::kRegMode), Fpga::kModeExtPinsOn);
    // The two sources are set to disagree: the external-pin register is all low and would select
    // socket 0, the legacy bits are all high and deselect it. The legacy bits win because the
    // board does not list the pin as external.
    SetControl(0xF);
    EXPECT_FALSE(fpga->ChipEnableAsserted(0, 8));
}

TEST_F(FpgaTest, StrobeBitsFollowTheAdapterWiring) {
    // An accelerated FPGA with CLE on pin 177 and ALE on pin 178.
    Fpga::Settings s;
    s.version = 0xF116;
    s.revision = 6;
    s.clePin = 177;
    s.alePin = 178;
    Build(s);
    Write16(FpgaRegAddr(Fpga::kRegNandMode), Fpga::kNandModeLegacy);
    // Pins 177 and 178 answer to control bits 17 and 18. The default strobe bits are tried last
    // and give a plain data cycle, so the wiring moves the strobes rather than adding a second
    // pair.
    const std::pair<std::uint32_t, char> cases[] = {{0x20000, 'C'}, {0x40000, 'A'}, {kCle | kAle, 'I'}};
    for (auto [strobe, kind] : cases) {
        ClearCycles();
        SetControl(strobe);
        Write16(sim::kGangPort, 0x70);
        EXPECT_EQ(die[0].cycles, (std::vector<Cycle>{{kind, 0x70}})) << std::hex << strobe;
    }
}

// ---- registers and memories ------------------------------------------------------------

TEST_F(FpgaTest, PlainRegistersReadBackWhatTheirWidthHolds) {
    Fpga::Settings s;
    s.version = 0xF116;
    s.revision = 6;
    s.externalPins = 0x0024;
    Build(s);
    struct Case {
        const char* what;
        std::uint32_t addr;
        unsigned width;
        std::uint32_t written;
        std::uint32_t read;
    };
    // Register 12 packs the settings: revision 6 in the top byte and version 0xF116 in the low
    // half. Register 5 reads the board's 0x0024 as set even after a zero is written, and of 0xFFFF
    // it holds 0x7FA7, so bits 3, 4, 6 and 15 stay clear.
    const Case cases[] = {
        {"scope register", sim::kScopeReg, 2, 0x0080, 0x0080},
        {"compare-value port", sim::kCompareValuePort, 2, 0xDEAD, 0xDEAD},
        {"compare-mask port", sim::kCompareMaskPort, 2, 0xFF00, 0xFF00},
        {"lane 2", FpgaRegAddr(2), 2, 0xAA55, 0xAA55},
        {"lane enable", FpgaRegAddr(7), 2, 0xBEEF, 0xBEEF},
        {"register 9 keeps its low byte", FpgaRegAddr(9), 2, 0x1234, 0x34},
        {"register 8", FpgaRegAddr(8), 4, 0x8000003F, 0x8000003F},
        {"register 21", FpgaRegAddr(21), 4, 0x00300900, 0x00300900},
        {"register 26", FpgaRegAddr(26), 2, 0x0112, 0x0112},
        {"register 6", FpgaRegAddr(6), 2, 0xF900, 0xF900},
        {"register 12 is read only", FpgaRegAddr(12), 4, 0, 0x0600F116},
        {"register 5 keeps the board's pins", FpgaRegAddr(5), 2, 0x0000, 0x0024},
        {"register 5 other bits stored", FpgaRegAddr(5), 2, 0xFFFF, 0x7FA7},
        {"SM configuration", kFpgaBase + sim::kSmConfigOffset, 4, 0x00007315, 0x00007315},
        {"SM start word", kFpgaBase + sim::kSmStartOffset, 4, 0x40000840, 0x40000840},
        {"switch mask 1", kFpgaBase + sim::kSmSwitchMask1Offset, 4, 0xFF, 0xFF},
        {"switch mask 2", kFpgaBase + sim::kSmSwitchMask2Offset, 4, 0x4F0, 0x4F0},
        {"switch mask 3", kFpgaBase + sim::kSmSwitchMask3Offset, 4, 0x3, 0x3},
        {"pin routing", kFpgaBase + sim::kPinRoutingOffset, 4, 0x02400000, 0x02400000},
        {"external pins", kFpgaBase + sim::kExtPinsOffset, 4, 0x00FFFFFF, 0x00FFFFFF},
        {"busy-wait delay", kFpgaBase + sim::kSmBusyWaitOffset, 4, 480, 480},
        {"streamer buffer offset", kFpgaBase + sim::kSmStreamBufOffset, 4, 0x2400, 0x2400},
        {"SM compare result is read only", kFpgaBase + sim::kSmCompareResultOffset, 4, 0xF, 0},
        {"SM bit-error counts are read only", kFpgaBase + sim::kSmBitErrorCountsOffset, 4, 0x01010101, 0},
    };
    // All rows run on one controller, so values written by earlier rows persist. The check after
    // the loop depends on this: it expects the 0xBEEF that the lane-enable row left in register 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.width == 2) {
            Write16(c.addr, std::uint16_t(c.written));
            EXPECT_EQ(Read16(c.addr), c.read);
        } else {
            Write32(c.addr, c.written);
            EXPECT_EQ(Read32(c.addr), c.read);
        }
    }
    // A 16-bit register lies in the upper half of its word.
    EXPECT_EQ(Read32(FpgaRegAddr(7)), 0xBEEF0000u);
    // A 32-bit write to a 16-bit register stores the upper half, 0x1234, and drops the 0x5678. The
    // host's view returns the value shifted down to bit 0.
    Write32(FpgaRegAddr(7), 0x12345678);
    EXPECT_EQ(Read16(FpgaRegAddr(7)), 0x1234);
    EXPECT_EQ(fpga->RegisterValue(7), 0x1234u);
}

TEST_F(FpgaTest, RegisterTestPatternsSurviveTheSevenRegisters) {
    // What the controller's register self test does, with its first patterns.
    Build();
    const std::uint16_t pattern[] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55,
                                     0x55AA, 0x00FF, 0xFF00, 0xABCD, 0xDEAD};
    const std::uint32_t regs[7] = {sim::kCompareValuePort, FpgaRegAddr(0), FpgaRegAddr(1), FpgaRegAddr(2),
                                   FpgaRegAddr(3),         FpgaRegAddr(7), FpgaRegAddr(9)};
    // Each round starts one pattern further on, so register r gets pattern k + r. The highest
    // index is 3 + 6 = 9, the last of the ten entries; more rounds or registers need more
    // patterns.
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned r = 0; r < 7; ++r) {
            std::uint16_t v = pattern[k + r];
            Write16(regs[r], v);
            std::uint16_t back = Read16(regs[r]);
            // Index 6 is register 9, which stores eight bits, so only its low byte can be expected
            // back.
            if (r == 6)
                EXPECT_EQ(back & 0xFF, v & 0xFF);
            else
                EXPECT_EQ(back, v) << "register " << r;
        }
    }
    EXPECT_TRUE(die[0].cycles.empty()) << "register accesses make no bus cycle";
}

TEST_F(FpgaTest, StateMachineControlKeepsSettingsButNotStrobesOrStatus) {
    Fpga::Settings s;
    s.version = 0xF110;
    s.revision = 6;
    s.smBusyPolls = 0; // every operation has ended by the next read
    Build(s);
    const std::uint32_t ctrl = kFpgaBase + sim::kSmControlOffset;
    // A machine that can run: byte bus, data lines and both strobes switched over.
    Write32(kFpgaBase + sim::kSmConfigOffset, 0x305);
    Write32(kFpgaBase + sim::kSmSwitchMask1Offset, 0xFF);
    Write32(kFpgaBase + sim::kSmSwitchMask2Offset, kCle | kAle);
    struct Case {
        const char* what;
        std::uint32_t written, read;
    };
    // The rows run in order on the same machine. The zero in the second row takes the held reset
    // bit away again before any start bit is written.
    const Case cases[] = {
        {"reset bit is held", Fpga::kSmReset, Fpga::kSmReset},
        {"cleared", 0, 0},
        {"start program is a strobe", Fpga::kSmStartProgram, 0},
        {"start compare is a strobe", 0x200 | 0x400, 0},
        {"data input select is held", Fpga::kSmDataInputSelect, Fpga::kSmDataInputSelect},
        {"status byte is the machine's own", 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write32(ctrl, c.written);
        EXPECT_EQ(Read32(ctrl), c.read);
    }
}

TEST_F(FpgaTest, StreamerAddressReadsBackWithItsLowThreeBitsFree) {
    Fpga::Settings s;
    s.version = 0xF117;
    s.revision = 1;
    Build(s);
    // 0x2468 has its three lowest bits clear, so the value read can be compared directly once
    // those bits are masked off.
    Write32(kFpgaBase + sim::kStreamAddrOffset, 2 * 0x1234);
    bool lowBitsVary = false;
    std::uint32_t first = Read32(kFpgaBase + sim::kStreamAddrOffset);
    for (int n = 0; n < 16; ++n) {
        std::uint32_t v = Read32(kFpgaBase + sim::kStreamAddrOffset);
        EXPECT_EQ(v & ~7u, 2u * 0x1234);
        lowBitsVary |= v != first;
    }
    EXPECT_TRUE(lowBitsVary);
}

TEST_F(FpgaTest, PageMemoriesExistWhereTheFamilyHasThem) {
    struct Case {
        std::uint16_t version;
        std::uint8_t revision;
        std::uint32_t offset;
        bool exists;
    };
    // Rows come in pairs around a limit where one is known. The address slots end after 0x3C and
    // the second streaming buffer after 0x23FC, so the next word must fault; version 0xF110 has a
    // second page buffer from revision 4 but not at revision 3.
    const Case cases[] = {
        {0xF116, 6, sim::kPageBuf1Offset, true},
        {0xF116, 6, sim::kPageBuf1Offset + 0x1FFC, true},
        {0xF116, 6, sim::kAddrSlotsOffset + 0x3C, true},
        {0xF116, 6, sim::kAddrSlotsOffset + 0x40, false},
        {0xF116, 6, sim::kPageBuf2Offset + 0x1FFC, true},
        {0xF116, 6, sim::kBitErrRecordsOffset, true},
        {0xF116, 6, sim::kStreamPageBuf1Offset, false},
        {0xF110, 3, sim::kPageBuf1Offset + 0x1000, true},
        {0xF110, 3, sim::kPageBuf2Offset, false},
        {0xF110, 4, sim::kPageBuf2Offset, true},
        {0xF110, 6, sim::kBitErrRecordsOffset, false},
        {0xF117, 1, sim::kPageBuf1Offset, false},
        {0xF117, 1, sim::kAddrSlotsOffset, true},
        {0xF117, 1, sim::kStreamPageBuf1Offset, true},
        {0xF117, 1, sim::kStreamPageBuf2Offset + 0x23FC, true},
        {0xF117, 1, sim::kStreamPageBuf2Offset + 0x2400, false},
        {0xF117, 1, sim::kBitErrRecordsOffset, true},
        {0xF112, 2, sim::kBitErrRecordsOffset, false},
        {0x0010, 0, sim::kPageBuf1Offset, false},
        {0x0010, 0, sim::kAddrSlotsOffset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.version << " rev " << int(c.revision) << " +0x" << c.offset);
        Fpga::Settings s;
        s.version = c.version;
        s.revision = c.revision;
        // Build is not used in this test, so the fixture holds no controller. This one lives for a
        // single row and is gone before the next family is constructed at the same addresses.
        Fpga local(s);
        if (c.exists) {
            Write32(kFpgaBase + c.offset, 0x12345678);
            EXPECT_EQ(Read32(kFpgaBase + c.offset), 0x12345678u);
        } else {
            EXPECT_THROW(Write32(kFpgaBase + c.offset, 0x12345678), platform::BusFault);
            EXPECT_THROW(Read32(kFpgaBase + c.offset), platform::BusFault);
        }
    }
}

TEST_F(FpgaTest, PageMemoryIsBigEndianAndStreamingBuffersAreTheStreamingRam) {
    Fpga::Settings s;
    s.version = 0xF117;
    s.revision = 1;
    Build(s);
    const std::uint32_t buf2 = kFpgaBase + sim::kStreamPageBuf2Offset;
    Write32(buf2, 0x12345678);
    EXPECT_EQ(Read8(buf2), 0x12);
    EXPECT_EQ(Read16(buf2 + 2), 0x5678);
    EXPECT_EQ(Read32(sim::kStreamRam + 0x2400), 0x12345678u);
    // The first byte in memory is the most significant, so offset 3 of the word is its lowest
    // byte: 0x12345678 becomes 0x1234569A when read through the page buffer.
    Write8(sim::kStreamRam + 0x2403, 0x9A);
    EXPECT_EQ(Read32(buf2), 0x1234569Au);
    // The SM registers and the pin routing exist on every family.
    Fpga::Settings plain;
    // The streaming controller has to go before another is constructed in the same address range.
    fpga.reset();
    Fpga standard(plain);
    Write32(kFpgaBase + sim::kPinRoutingOffset, 0);
    EXPECT_EQ(Read32(kFpgaBase + sim::kPinRoutingOffset), 0u);
}

TEST_F(FpgaTest, StreamerRegistersAndRam) {
    Build();
    using sim::FpgaStreamer;
    const std::uint32_t settings = FpgaStreamer::kSecondBuffer | (15u << FpgaStreamer::kPagesShift) |
                                   FpgaStreamer::kAddrWrap | 0x80000000u;
    // Writes ones to the status bits without the start bit, so no load runs and exactly the
    // settings should read back.
    Write32(sim::kStreamCtrl, settings | FpgaStreamer::kBusy | FpgaStreamer::kErrorBits);
    EXPECT_EQ(Read32(sim::kStreamCtrl), settings) << "busy and errors are status";
    Write32(sim::kStreamCtrl, settings | FpgaStreamer::kStart);
    EXPECT_EQ(Read32(sim::kStreamCtrl), settings | FpgaStreamer::kBusy) << "start is a strobe: a load runs";
    // Reading the control register is what moves a load along: with the default settings the first
    // read after a start shows busy and the second does not. An extra read between these two
    // checks would break the first one.
    EXPECT_EQ(Read32(sim::kStreamCtrl), settings);
    Write32(sim::kStreamLen1, 2112);
    Write32(sim::kStreamLen2, 2112);
    EXPECT_EQ(Read32(sim::kStreamLen1), 2112u);
    EXPECT_EQ(Read32(sim::kStreamLen2), 2112u);
    EXPECT_EQ(fpga->Streamer().Length2(), 2112u);
    Write32(sim::kStreamRam + sim::kStreamRamSize - 4, 0xCAFEF00D);
    EXPECT_EQ(Read32(sim::kStreamRam + sim::kStreamRamSize - 4), 0xCAFEF00Du);
    // The first address past the RAM; the word just below it has been written and read back above.
    EXPECT_THROW(Read32(sim::kStreamRam + sim::kStreamRamSize), platform::BusFault);
    EXPECT_THROW(Read32(sim::kStreamRegBase + 0x10), platform::BusFault);
}

TEST_F(FpgaTest, AccessesOutsideTheRegisterLayoutFault) {
    Build();
    struct Case {
        const char* what;
        std::uint32_t addr;
        unsigned width;
    };
    // These cover accesses of the wrong width, misaligned ones, and addresses that belong to
    // nothing. The row at register 4 plus 2 is four bytes wide and would spill into register 5.
    const Case cases[] = {
        {"32-bit gang port", sim::kGangPort, 4},           {"8-bit compare port", sim::kCompareValuePort, 1},
        {"odd port address", sim::kGangPort + 1, 2},       {"between ports and scope", kFpgaBase + 0x08, 2},
        {"across a register word", FpgaRegAddr(4) + 2, 4}, {"past register 31", FpgaRegAddr(32), 4},
        {"unmapped window offset", kFpgaBase + 0x200, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls the controller directly because the width is a table entry here, while the usual
        // read and write helpers each have a fixed one.
        EXPECT_THROW(fpga->BusRead(c.addr, c.width), platform::BusFault);
        EXPECT_THROW(fpga->BusWrite(c.addr, c.width, 0), platform::BusFault);
    }
    EXPECT_TRUE(die[0].cycles.empty());
}

// ---- counters and time -------------------------------------------------------------------

TEST_F(FpgaTest, CountersAndTimeFollowAccessesAndCycles) {
    Build();
    SetActive(0x7); // socket 3 out of the run
    // Build itself writes registers, so counters and clock are cleared after the set-up and before
    // the sequence being measured.
    fpga->ResetCounters();
    platform::SimTimeReset();

    Write16(sim::kCompareValuePort, 0xFF);
    SetControl(kCle);
    Write16(sim::kGangPort, 0x00);
    SetControl(kAle);
    for (int k = 0; k < 5; ++k)
        Write16(sim::kGangPort, 0);
    SetControl(kCle);
    Write16(sim::kGangPort, 0x30);
    SetControl(0);
    for (int k = 0; k < 3; ++k)
        Write16(sim::kGangPort, 0x55);
    for (int k = 0; k < 4; ++k)
        Read16(sim::kGangPort);
    Read16(FpgaRegAddr(13));

    const sim::FpgaCounters& n = fpga->Counters();
    // One compare-value write, four control writes and ten gang writes: two commands, five address
    // and three data. Port accesses thus count as register accesses too. The four gang reads bring
    // the bus cycles to 14, and the read-back register makes the fifth register read without a
    // cycle.
    EXPECT_EQ(n.registerWrites, 1u + 4u + 10u);
    EXPECT_EQ(n.registerReads, 5u);
    EXPECT_EQ(n.busCycles, 14u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(n.socket[i].command, 2u);
        EXPECT_EQ(n.socket[i].address, 5u);
        EXPECT_EQ(n.socket[i].dataIn, 3u);
        EXPECT_EQ(n.socket[i].dataOut, 4u);
    }
    EXPECT_EQ(n.socket[3].Total(), 0u);
    // The sockets of one gang cycle are strobed together: 25 ns a cycle, not 4 x 25.
    EXPECT_EQ(platform::SimTimeNs(), 14u * 25u);

    // The host's own register view is neither counted nor timed.
    fpga->SetRegisterValue(Fpga::kRegDut, 0xF000);
    EXPECT_EQ(fpga->RegisterValue(Fpga::kRegDut), 0xF000u);
    EXPECT_EQ(n.registerWrites, 15u);

    fpga->ResetCounters();
    EXPECT_EQ(fpga->Counters().registerReads + fpga->Counters().registerWrites + fpga->Counters().busCycles,
              0u);
    EXPECT_EQ(fpga->Counters().socket[0].Total(), 0u);
}

TEST_F(FpgaTest, MemoryAccessesAreCountedApartFromRegisters) {
    Fpga::Settings s;
    s.version = 0xF116;
    s.revision = 6;
    Build(s);
    fpga->ResetCounters();
    std::uint8_t page[64] = {};
    // 64 bytes go out as sixteen 32-bit accesses, and each access counts once whatever its width.
    platform::WriteBlock(kFpgaBase + sim::kPageBuf1Offset, page, sizeof page);
    platform::ReadBlock(kFpgaBase + sim::kPageBuf1Offset, page, 6);
    // The streamer's control register counts as a register, not as memory, although it lies
    // outside the block of numbered registers.
    Read32(sim::kStreamCtrl);
    EXPECT_EQ(fpga->Counters().memoryWrites, 16u);
    EXPECT_EQ(fpga->Counters().memoryReads, 3u); // one word and two bytes
    EXPECT_EQ(fpga->Counters().registerReads, 1u);
    EXPECT_EQ(fpga->Counters().busCycles, 0u);
}

// A damaged cell reads its stuck bits whatever was written, at every width that covers
// it, and only there; what was written is still stored.
TEST_F(FpgaTest, StuckBitsReadWrongWhereverTheyAre) {
    Fpga::Settings s;
    s.version = 0xF116;
    s.revision = 5;
    const std::uint32_t word = kFpgaBase + sim::kPageBuf1Offset + 8;
    // Each entry is an address, the bits that read as zero and the bits that read as one, both
    // laid out over the 32-bit slot. A 16-bit register sits in the upper half, so 0x80000000
    // clears its bit 15 and 0x00010000 sets its bit 0: 0x8000 reads as 0x0001.
    s.stuckBits = {{FpgaRegAddr(Fpga::kRegLane0 + 2), 0x80000000u, 0x00010000u}, // 16-bit register
                   {word + 2, 0x000000FFu, 0x0F000000u},                         // any address in the slot
                   {sim::kCompareValuePort, 0, 0x00020000u}};
    Build(s);
    Write16(FpgaRegAddr(Fpga::kRegLane0 + 2), 0x8000);
    EXPECT_EQ(Read16(FpgaRegAddr(Fpga::kRegLane0 + 2)), 0x0001);
    EXPECT_EQ(fpga->RegisterValue(Fpga::kRegLane0 + 2), 0x8000u);
    // The same value in the neighbouring lane register reads back intact, so the damage is
    // confined to the one slot.
    Write16(FpgaRegAddr(Fpga::kRegLane0 + 1), 0x8000);
    EXPECT_EQ(Read16(FpgaRegAddr(Fpga::kRegLane0 + 1)), 0x8000);

    Write32(word, 0x12345678);
    // The low byte is forced to zero and the low nibble of the top byte to ones, turning
    // 0x12345678 into 0x1F345600. The narrower reads below must show the matching parts of that
    // word, 0x1F and 0x5600.
    EXPECT_EQ(Read32(word), 0x1F345600u);
    EXPECT_EQ(Read8(word), 0x1F);
    EXPECT_EQ(Read16(word + 2), 0x5600);
    EXPECT_EQ(Read32(word + 4), 0u);

    Write16(sim::kCompareValuePort, 0x0100);
    // Bit 17 of the slot is bit 1 of the 16-bit port, so 0x0100 gains 0x0002.
    EXPECT_EQ(Read16(sim::kCompareValuePort), 0x0102);
    EXPECT_EQ(Read16(sim::kCompareMaskPort), 0);
}

} // namespace
