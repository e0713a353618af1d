// What the simulator costs this machine: host time and memory to program pages on
// four sockets through the bus, for devices of different sizes. The memory held
// follows the pages written, never the device size.
#include "sim/Programmer.h"
#include "tests/support/GangBus.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void ProgramPages(benchmark::State& state) {
    const auto pages = std::uint32_t(state.range(0));
    const auto blocks = std::uint32_t(state.range(1));
    std::vector<std::uint8_t> data(2176);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 31 + 1);

    std::size_t held = 0;
    std::uint64_t simNs = 0;
    for (auto _ : state) {
        // Building and powering a fresh programmer is kept out of the host time, and each
        // iteration starts with unwritten devices.
        state.PauseTiming();
        sim::ProgrammerSettings settings;
        for (auto& socket : settings.sockets)
            socket.dies[0].device.geometry.blocks = blocks;
        sim::Programmer p(settings);
        p.host().SupplySet1(33, true);
        p.host().DutSignalsEnable(true);
        gangbus::Select();
        // Started after the supply and select calls, so the simulated time covers the page
        // programming.
        sim::StepMeter meter = p.StartStep();
        state.ResumeTiming();

        for (std::uint32_t n = 0; n < pages; ++n) {
            // Each socket gets a different row, and its own rows lie 3 apart: n = 1 programs 3, 4,
            // 5 and 6. The highest row is 1023 * 3 + 3 = 3072, far inside 2048 * 64.
            std::uint32_t row = n * 3;
            if (gangbus::ProgramPage({row, row + 1, row + 2, row + 3}, data) != 0)
                state.SkipWithError("a socket failed to program");
        }

        state.PauseTiming();
        // Reset each time, so the counters describe the last iteration, not a sum.
        held = 0;
        for (unsigned s = 0; s < 4; ++s)
            held += p.device(s).BytesHeld();
        simNs = meter.Report().simulatedNs;
        state.ResumeTiming();
    }
    state.counters["pages"] = double(pages);
    state.counters["bytes_held"] = double(held);
    state.counters["bytes_per_page"] = double(held) / (4.0 * pages);
    // The leading 4.0 keeps this in floating point; 16384 blocks give 9,126,805,504 bytes, too
    // many for 32 bits.
    state.counters["device_bytes"] = 4.0 * blocks * 64 * 2176;
    state.counters["sim_us_per_page"] = double(simNs) / 1000.0 / pages;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * pages * 4);
}

BENCHMARK(ProgramPages)
    ->Args({64, 2048})
    ->Args({64, 16384})
    ->Args({1024, 2048})
    ->Args({1024, 16384})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so only one source linked into a bench program may have it.
BENCHMARK_MAIN();
