// The simulator's per-cycle path: one page written to and read from four sockets
// through the gang port, a module access (and a bus cycle on every socket) per byte.
// Reports the host time per module access, the figure a whole job's time follows.
#include "platform/mmio.h"
#include "sim/Programmer.h"
#include "tests/support/GangBus.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kPageBytes = 2176;

struct Rig {
    Rig() : programmer(Settings()) {
        programmer.host().SupplySet1(33, true);
        programmer.host().DutSignalsEnable(true);
        gangbus::Select();
    }
    static sim::ProgrammerSettings Settings() {
        sim::ProgrammerSettings settings;
        for (auto& socket : settings.sockets)
            socket.dies[0].device.geometry.blocks = 64;
        return settings;
    }
    sim::Programmer programmer;
};

void PerAccess(benchmark::State& state, std::uint64_t accesses) {
    state.counters["module_accesses"] = double(accesses);
    state.counters["ns_per_access"] =
        benchmark::Counter(double(accesses), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void GangWritePage(benchmark::State& state) {
    Rig rig;
    std::vector<std::uint8_t> data(kPageBytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 31 + 1);
    const std::uint64_t before = platform::Accesses().Total();
    std::uint32_t row = 0;
    for (auto _ : state) {
        // Programs page after page, then erases the blocks back, so every write is a
        // first program, as in a job; the erase is not timed.
        if (row == 64 * 64) {
            state.PauseTiming();
            for (std::uint32_t b = 0; b < 64; ++b) {
                gangbus::Command(0x60);
                gangbus::PageAddress({b * 64, b * 64, b * 64, b * 64}, false);
                gangbus::Command(0xD0);
                gangbus::WaitReady();
            }
            row = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(gangbus::ProgramPage({row, row, row, row}, data));
        ++row;
    }
    PerAccess(state, platform::Accesses().Total() - before);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kPageBytes * 4);
}

void GangReadPage(benchmark::State& state) {
    Rig rig;
    std::vector<std::uint8_t> data(kPageBytes, 0x5A);
    gangbus::ProgramPage({0, 0, 0, 0}, data);
    const std::uint64_t before = platform::Accesses().Total();
    for (auto _ : state) {
        gangbus::Command(0x00);
        gangbus::PageAddress({0, 0, 0, 0});
        gangbus::Command(0x30);
        gangbus::WaitReady();
        gangbus::Command(0x00);
        // The compare the module makes: every socket's byte against the expected one.
        platform::Write16(sim::kCompareValuePort, 0x5A);
        platform::Write16(sim::kCompareMaskPort, 0xFF00);
        std::uint16_t flags = 0;
        for (std::uint32_t i = 0; i < kPageBytes; ++i)
            flags |= platform::Read16(sim::kGangPort);
        benchmark::DoNotOptimize(flags);
    }
    PerAccess(state, platform::Accesses().Total() - before);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kPageBytes * 4);
}

BENCHMARK(GangWritePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(GangReadPage)->Unit(benchmark::kMicrosecond);

} // namespace
