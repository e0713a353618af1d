// A page moved through the gang port as one run (platform::Write16Run, WriteRead16Run,
// WriteBlock) must leave everything as the same accesses made one by one: the
// devices' pages and counters, the controller's counters, read-back registers and
// floating lines, the bus time and the module's access count. The dies' data window
// must close whenever something a data cycle depends on changes.
#include "sim/Programmer.h"
#include "support/GangBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRow = 3 * 64 + 5;

struct RunCase {
    std::string name;
    unsigned busWidth = 8;
    bool socket3Empty = false;     // socket index 2 has no device
    bool socket4OutOfRun = false;  // socket index 3 not active in the DUT register
    bool laneCompare = false;      // per-socket compare values: the run is taken word by word
    bool busyMidPage = false;      // socket index 1 turns never-ready half way through the data
    std::uint32_t extraWords = 0;  // data words past the page's end
    std::uint16_t compareMask = 0; // 0xFF00: the floating upper lines left out, as the module does
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

struct Outcome {
    std::vector<std::uint64_t> numbers; // counters, time, registers, flags
    std::vector<std::vector<std::uint8_t>> pages;
    bool operator==(const Outcome&) const = default;
};

std::vector<std::uint16_t> Data(unsigned words) {
    std::vector<std::uint16_t> data(words);
    for (unsigned k = 0; k < words; ++k)
        data[k] = std::uint16_t(k * 7919 + 13);
    return data;
}

void AddCounters(std::vector<std::uint64_t>& n, const sim::FpgaCounters& c) {
    n.insert(n.end(), {c.registerReads, c.registerWrites, c.memoryReads, c.memoryWrites, c.busCycles,
                       c.dataPinLatches, c.processorDataAccesses});
    for (const sim::SocketCycleCounts& s : c.socket)
        n.insert(n.end(), {s.command, s.address, s.dataIn, s.dataOut});
}

void AddCounters(std::vector<std::uint64_t>& n, const sim::NandCounters& c) {
    n.insert(n.end(), {c.pagesRead, c.pagesProgrammed, c.sequenceErrors, c.dataWhileBusy, c.busyNs,
                       c.statusPolls});
}

// Programs one page on every socket and compares it back, the data moved word by word
// or as runs.
Outcome Drive(const RunCase& c, bool runs) {
    sim::ProgrammerSettings settings;
    for (unsigned s = 0; s < 4; ++s) {
        settings.sockets[s].dies[0].device.geometry.blocks = 16;
        settings.sockets[s].dies[0].device.geometry.busWidth = c.busWidth;
        if (c.busWidth == 16)
            settings.sockets[s].dies[0].device.geometry.mainWords = 1024;
        if (c.busWidth == 16)
            settings.sockets[s].dies[0].device.geometry.spareWords = 64;
    }
    if (c.socket3Empty)
        settings.sockets[2] = sim::SocketSettings::Empty();
    sim::Programmer p(settings);
    p.host().SupplySet1(33, true);
    p.host().DutSignalsEnable(true);
    gangbus::Select();
    if (c.socket4OutOfRun) {
        const std::uint32_t dut = p.fpga().RegisterValue(sim::Fpga::kRegDut);
        platform::Write16(sim::FpgaRegAddr(sim::Fpga::kRegDut),
                          std::uint16_t(dut & ~(1u << (sim::Fpga::kDutActiveShift + 3))));
    }
    platform::ResetAccesses();
    p.fpga().ResetCounters();
    p.fpga().ResetSourceNs();

    const unsigned pageWords = c.busWidth == 16 ? 1088 : 2176;
    const std::uint16_t wordMask = c.busWidth == 16 ? 0xFFFF : 0x00FF;
    std::vector<std::uint16_t> data = Data(pageWords + c.extraWords);
    for (std::uint16_t& w : data)
        w &= wordMask;
    const std::size_t half = data.size() / 2;

    gangbus::Command(0x80);
    gangbus::PageAddress({kRow, kRow, kRow, kRow});
    auto write = [&](std::size_t from, std::size_t to) {
        if (runs) {
            platform::Write16Run(sim::kGangPort, data.data() + from, to - from);
            return;
        }
        for (std::size_t k = from; k < to; ++k)
            platform::Write16(sim::kGangPort, data[k]);
    };
    write(0, half);
    if (c.busyMidPage)
        p.device(1).Faults().neverReady = true;
    write(half, data.size());
    if (c.busyMidPage)
        p.device(1).Faults().neverReady = false;
    gangbus::Command(0x10);
    gangbus::WaitReady();

    // Read the page back and compare it with data that differs in a few words.
    gangbus::Command(0x00);
    gangbus::PageAddress({kRow, kRow, kRow, kRow});
    gangbus::Command(0x30);
    gangbus::WaitReady();
    gangbus::Command(0x00);
    if (c.laneCompare) {
        platform::Write16(sim::FpgaRegAddr(sim::Fpga::kRegNandMode),
                          std::uint16_t(sim::Fpga::kNandModeLegacy | sim::Fpga::kNandModeLaneCompare));
    }
    platform::Write16(sim::kCompareMaskPort, c.compareMask);
    std::vector<std::uint16_t> expected(data.begin(), data.begin() + pageWords);
    expected[10] ^= 1;
    expected[pageWords - 1] ^= 0x80;
    std::uint16_t flags = 0;
    std::vector<std::uint64_t> readBack;
    for (std::size_t from = 0; from < expected.size(); from += 700) {
        const std::size_t n = std::min<std::size_t>(700, expected.size() - from);
        if (runs) {
            flags |= platform::WriteRead16Run(sim::kCompareValuePort, sim::kGangPort, expected.data() + from, n);
        } else {
            for (std::size_t k = from; k < from + n; ++k) {
                platform::Write16(sim::kCompareValuePort, expected[k]);
                flags |= platform::Read16(sim::kGangPort);
            }
        }
        for (unsigned s = 0; s < 4; ++s)
            readBack.push_back(p.fpga().RegisterValue(sim::Fpga::kRegReadBack0 + s));
    }

    Outcome out;
    AddCounters(out.numbers, p.fpga().Counters());
    out.numbers.push_back(p.fpga().SourceNs());
    out.numbers.push_back(platform::Accesses().reads);
    out.numbers.push_back(platform::Accesses().writes);
    out.numbers.push_back(flags);
    out.numbers.insert(out.numbers.end(), readBack.begin(), readBack.end());
    // The floating lines go on from where the runs left them.
    out.numbers.push_back(platform::Read16(sim::kGangPort));
    for (unsigned s = 0; s < 4; ++s) {
        if (c.socket3Empty && s == 2)
            continue;
        AddCounters(out.numbers, p.device(s).Counters());
        out.pages.push_back(p.device(s).ReadPageBytes(kRow / 64, kRow % 64));
    }
    return out;
}

class PortRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(PortRunTest, ARunLeavesWhatItsSingleAccessesLeave) {
    const Outcome singles = Drive(GetParam(), false);
    const Outcome runs = Drive(GetParam(), true);
    EXPECT_EQ(runs.numbers, singles.numbers);
    EXPECT_EQ(runs.pages, singles.pages);
    // The case did what it says: the page programmed (or refused) on the sockets.
    EXPECT_FALSE(singles.pages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortRunTest,
    ::testing::Values(RunCase{"FourByteWideSockets"}, RunCase{"WordWideSockets", 16},
                      RunCase{"AnEmptySocket", 8, true}, RunCase{"ASocketOutOfTheRun", 8, false, true},
                      RunCase{"LaneCompare", 8, false, false, true},
                      RunCase{"ASocketTurnsBusyMidPage", 8, false, false, false, true},
                      RunCase{"DataPastThePageEnd", 8, false, false, false, false, 9},
                      RunCase{"WordWideDataPastThePageEnd", 16, false, false, false, false, 5},
                      RunCase{"UpperLinesMasked", 8, false, false, false, false, 0, 0xFF00}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// The window really closes: a die that turns never-ready half way through a page takes
// no more data (each word a sequence error), whichever way the words come.
TEST(PortRunWindowTest, ANeverReadyDieTakesNoMoreData) {
    for (bool runs : {false, true}) {
        sim::ProgrammerSettings settings;
        for (unsigned s = 0; s < 4; ++s)
            settings.sockets[s].dies[0].device.geometry.blocks = 16;
        sim::Programmer p(settings);
        p.host().SupplySet1(33, true);
        p.host().DutSignalsEnable(true);
        gangbus::Select();
        std::vector<std::uint16_t> data = Data(2176);
        for (std::uint16_t& w : data)
            w &= 0xFF;
        gangbus::Command(0x80);
        gangbus::PageAddress({kRow, kRow, kRow, kRow});
        platform::Write16Run(sim::kGangPort, data.data(), 1000);
        p.device(1).Faults().neverReady = true;
        if (runs) {
            platform::Write16Run(sim::kGangPort, data.data() + 1000, 1176);
        } else {
            for (std::size_t k = 1000; k < data.size(); ++k)
                platform::Write16(sim::kGangPort, data[k]);
        }
        EXPECT_EQ(p.device(1).Counters().sequenceErrors, 1176u) << (runs ? "runs" : "singles");
        EXPECT_EQ(p.device(0).Counters().sequenceErrors, 0u);
    }
}

// A page copied into the state machine's page buffer as one block: the same bytes and
// counts as its 32-bit writes one by one.
TEST(PortRunBlockTest, ABlockIntoThePageBufferIsItsWordWrites) {
    std::vector<std::uint8_t> page(2176);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = std::uint8_t(i * 31 + 7);
    std::array<std::vector<std::uint64_t>, 2> numbers;
    std::array<std::vector<std::uint8_t>, 2> bytes;
    for (unsigned way = 0; way < 2; ++way) {
        sim::ProgrammerSettings settings;
        settings.fpga.version = 0xF116;
        sim::Programmer p(settings);
        platform::ResetAccesses();
        p.fpga().ResetCounters();
        const platform::BusAddr buffer = sim::kFpgaBase + sim::kPageBuf1Offset;
        if (way == 1) {
            platform::WriteBlock(buffer, page.data(), page.size());
        } else {
            for (std::size_t i = 0; i < page.size(); i += 4)
                platform::Write32(buffer + platform::BusAddr(i),
                                  std::uint32_t(page[i]) << 24 | std::uint32_t(page[i + 1]) << 16 |
                                      std::uint32_t(page[i + 2]) << 8 | page[i + 3]);
        }
        AddCounters(numbers[way], p.fpga().Counters());
        numbers[way].push_back(platform::Accesses().writes);
        bytes[way].resize(page.size());
        platform::ReadBlock(buffer, bytes[way].data(), page.size());
    }
    EXPECT_EQ(numbers[1], numbers[0]);
    EXPECT_EQ(bytes[1], bytes[0]);
    EXPECT_EQ(bytes[1], page);
}

} // namespace
