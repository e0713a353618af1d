// What programming and verifying cost, counted by the simulated programmer: FPGA
// accesses, NAND bus cycles, the scheme's and the host's calls, and the simulated
// programmer time against the devices' physical bound, per page. The same job runs on
// the standard road (a controller without the page state machine) and on the
// state-machine road of each family that has the machine (0xF110 revision 3, 0xF116,
// 0xF117 with streaming left off), and on the streaming road of 0xF117 (the host hands
// its windows as streams the FPGA loads itself), so the figures stand side by side.
// "data_words/page" is the page data the processor moved itself: port data cycles on
// the standard road, page-buffer accesses on the state-machine road, none when the
// pages stream. The image size varies (64, 512 and 2048 blocks) to show the cost per
// page does not grow with it.
// Host time is Google Benchmark's own figure; the counters are exact and the same on
// every run.
#include "LM_Phapi.h"
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBRegistry.h"
#include "main/main.h"
#include "sim/Programmer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2176;
constexpr u32 kCountedSchemeId = 0xBE7C;

// "Skip Bad Blocks" with every call the engine makes on it counted.
class CountedSkip : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static inline std::uint64_t calls = 0;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF)
            CountedSkip(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                        p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                        p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
    }
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        ++calls;
        BBMgr_Skip::BlockNumTranslate(logBlk, phys);
    }
    u32 NumBlocksProgGet() override {
        ++calls;
        return BBMgr_Skip::NumBlocksProgGet();
    }
    u32 NumBlocksReadGet() override {
        ++calls;
        return BBMgr_Skip::NumBlocksReadGet();
    }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override {
        ++calls;
        return BBMgr_Skip::NumWordsProgPerPageGet(blk, page);
    }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        ++calls;
        BBMgr_Skip::PageDataGet(blk, page, mode, data, window);
    }
    int ErrorBitsAllowedPerPage(int blk) override {
        ++calls;
        return BBMgr_Skip::ErrorBitsAllowedPerPage(blk);
    }
    int TotallyErrorBitsAllowedInBlock(int blk) override {
        ++calls;
        return BBMgr_Skip::TotallyErrorBitsAllowedInBlock(blk);
    }
    u8 QueryExpOnChipECCState(int blk) override {
        ++calls;
        return BBMgr_Skip::QueryExpOnChipECCState(blk);
    }
};

bool QueryCounted(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Skip Bad Blocks (counted)", kCountedSchemeId, "..\\bench",
                               CountedSkip::Construct);
}

std::vector<u8> Image(u32 blocks) {
    std::vector<u8> image(std::size_t(blocks) * kPages * kPageBytes);
    for (std::size_t off = 0; off < image.size(); ++off)
        image[off] = off % kPageBytes == 2048 ? 0xFF : u8(off * 2654435761u >> 13);
    return image;
}

struct Figures {
    sim::StepReport report;
    std::uint64_t schemeCalls = 0;
    std::uint64_t hostCalls = 0;
};

// The controller a job runs on; version 0x0010 has no page state machine.
struct Controller {
    u16 version;
    u8 revision;
    bool stream = false; // the host hands program and verify windows as streams
};
constexpr Controller kStandardFpga{0x0010, 0, false};
constexpr Controller kStreamingFpga{0xF117, 1, true};

// One job on a fresh programmer: power-up outside the measurement, then the step.
void RunRoad(benchmark::State& state, sim::JobRunner::Step measured, Controller controller) {
    const u32 blocks = u32(state.range(0));
    const std::vector<u8> image = Image(blocks);
    sim::ProgrammerSettings settings;
    settings.fpga.version = controller.version;
    settings.fpga.revision = controller.revision;
    Figures f;
    for (auto _ : state) {
        state.PauseTiming();
        LmResetForTest();
        auto prog = std::make_unique<sim::Programmer>(settings);
        prog->host().Params().SetValue("Bad block handling type", kCountedSchemeId);
        prog->host().SetImage(image);
        sim::JobRunner& runner = prog->runner();
        runner.SetWindowBlocks(64);
        runner.SetStreamWindows(controller.stream);
        if (!runner.Attach(LmStartModule())) {
            state.SkipWithError("no handshake");
            return;
        }
        if (BadBlockMgr::AddBBScheme(QueryCounted) < 0 ||
            !runner.Run(sim::JobRunner::Step::Initialize).Ok() ||
            !runner.Run(sim::JobRunner::Step::PowerUp).Ok()) {
            state.SkipWithError("the job did not start");
            return;
        }
        if (measured == sim::JobRunner::Step::Verify && !runner.Run(sim::JobRunner::Step::Program).Ok()) {
            state.SkipWithError("program failed");
            return;
        }
        CountedSkip::calls = 0;
        const std::uint64_t hostBefore = prog->host().ApiCalls();
        sim::StepMeter meter = prog->StartStep();
        state.ResumeTiming();

        const sim::JobRunner::StepResult r = runner.Run(measured);

        state.PauseTiming();
        f.report = meter.Report();
        f.schemeCalls = CountedSkip::calls;
        f.hostCalls = prog->host().ApiCalls() - hostBefore;
        if (!r.Ok())
            state.SkipWithError(r.Describe().c_str());
        runner.Run(sim::JobRunner::Step::PowerDown);
        runner.Destroy();
        prog.reset();
        LmResetForTest();
        state.ResumeTiming();
    }
    // The pages one socket moved: the scheme's program area may end before the image.
    const double pages = double(f.report.Pages() ? f.report.Pages() : 1);
    state.counters["pages"] = pages;
    state.counters["accesses/page"] = double(f.report.accesses.Total()) / pages;
    state.counters["fpga_regs/page"] = double(f.report.fpgaRegisterAccesses) / pages;
    state.counters["data_words/page"] = double(f.report.processorDataAccesses) / pages;
    state.counters["bus_cycles/page"] = double(f.report.busCycles) / pages;
    state.counters["scheme_calls/page"] = double(f.schemeCalls) / pages;
    state.counters["host_calls/page"] = double(f.hostCalls) / pages;
    state.counters["sim_us/page"] = double(f.report.simulatedNs) / 1000.0 / pages;
    state.counters["bound_us/page"] = double(f.report.boundNs) / 1000.0 / pages;
    state.counters["over_bound"] = f.report.OverBound();
    state.counters["sim_s"] = double(f.report.simulatedNs) / 1e9;
}

void StandardRoadProgram(benchmark::State& state) {
    RunRoad(state, sim::JobRunner::Step::Program, kStandardFpga);
}
void StandardRoadVerify(benchmark::State& state) {
    RunRoad(state, sim::JobRunner::Step::Verify, kStandardFpga);
}
void StateMachineRoadProgram(benchmark::State& state, Controller controller) {
    RunRoad(state, sim::JobRunner::Step::Program, controller);
}
void StateMachineRoadVerify(benchmark::State& state, Controller controller) {
    RunRoad(state, sim::JobRunner::Step::Verify, controller);
}

BENCHMARK(StandardRoadProgram)->Arg(64)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StandardRoadVerify)->Arg(64)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StateMachineRoadProgram, F110r3, Controller{0xF110, 3, false})
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StateMachineRoadVerify, F110r3, Controller{0xF110, 3, false})
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StateMachineRoadProgram, F116, Controller{0xF116, 5, false})
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StateMachineRoadVerify, F116, Controller{0xF116, 5, false})
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StateMachineRoadProgram, F117, Controller{0xF117, 1, false})
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StateMachineRoadVerify, F117, Controller{0xF117, 1, false})
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The verify right after the program seeks the stream back to each window and streams
// it again.
void StreamingRoadProgram(benchmark::State& state) {
    RunRoad(state, sim::JobRunner::Step::Program, kStreamingFpga);
}
void StreamingRoadVerify(benchmark::State& state) {
    RunRoad(state, sim::JobRunner::Step::Verify, kStreamingFpga);
}
BENCHMARK(StreamingRoadProgram)->Arg(64)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamingRoadVerify)->Arg(64)->Arg(512)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
