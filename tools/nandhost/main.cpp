// nandhost: the command-line host that runs programming jobs on the simulated gang
// programmer.
//
//   nandhost schemes [--json]                        the registered bad-block schemes
//   nandhost run JOB.toml [--out DIR] [--json] [--bus-stats]   run a job, write its report and dumps
//   nandhost pattern FILE --blocks N [--layout L]    write the example's test-pattern image
//                                                    (default layout page+spare, as a job's)
//
// Exit status: 0 when every step succeeded on every present socket, 1 when a step
// failed on a socket, 2 for a bad command line or job file.
#include "Image.h"
#include "JobFile.h"
#include "JobRun.h"
#include "JsonWriter.h"
#include "Output.h"
#include "Progress.h"
#include "Report.h"
#include "badblock/BBRegistry.h"
#include "platform/mmio.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

// Also returned by main for an exception that no command handled itself.
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

// One registered scheme's answers, copied into owned strings so that callers need not keep the
// query's pointers.
struct Scheme {
    std::uintptr_t id;
    std::string name;
    std::string file;
};

// Builds the list by calling every query function in the registry three times, once for each
// property. Entries keep the registry's order, and an empty registry gives an empty list.
std::vector<Scheme> RegisteredSchemes() {
    std::vector<Scheme> schemes;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        // Reset for every scheme, so a query that leaves a property unset yields an empty string
        // or id 0, not the previous scheme's answer.
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &name);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_FILE_NAME, &file);
        // The id travels in the pointer's own value and is converted, never dereferenced; name and
        // file are real pointers to C strings.
        schemes.push_back(Scheme{reinterpret_cast<std::uintptr_t>(id),
                                 name ? static_cast<const char*>(name) : "",
                                 file ? static_cast<const char*>(file) : ""});
    }
    return schemes;
}

// Prints the same list either as one JSON object holding a "schemes" array or as aligned text
// columns. Both paths return 0, even with no schemes registered.
int ListSchemes(bool json) {
    const std::vector<Scheme> schemes = RegisteredSchemes();
    if (json) {
        nandhost::JsonWriter w;
        w.BeginObject();
        w.Key("schemes");
        w.BeginArray();
        for (const Scheme& s : schemes) {
            w.BeginObject();
            w.Member("id", std::uint64_t(s.id));
            w.Member("name", s.name);
            w.Member("file", s.file);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        std::fputs(w.Text().c_str(), stdout);
        return 0;
    }
    std::printf("Registered bad-block schemes (id, name, source file)\n");
    for (const Scheme& s : schemes)
        std::printf("  %4llu  %-40s %s\n", static_cast<unsigned long long>(s.id), s.name.c_str(),
                    s.file.c_str());
    return 0;
}

// Works in stages: read and check the inputs, build the run, execute it, then write the files and
// print one report. Each of the first two stages returns before the job starts if it fails, and
// the exit status of a completed job comes from its outcome.
int RunJob(const std::string& jobFile, const std::string& outOption, bool json, bool busStats) {
    using namespace nandhost;
    JobSpec job;
    std::unique_ptr<sim::ImageSource> image;
    std::filesystem::path outDir;
    try {
        job = ReadJobFile(jobFile);
        // A job that names no image goes on with a null image pointer.
        if (job.image)
            image = LoadImage(job);
        outDir = outOption.empty() ? DefaultOutputDir(job) : std::filesystem::path(outOption);
        // Checked before the run, so an unsuitable output folder is refused before any programming
        // is done.
        CheckOutputDir(outDir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandhost: %s\n", e.what());
        return kExitBadInput;
    }

    // The run takes over the image here, so the local pointer is empty afterwards. Only JobError
    // counts as bad input; another exception type passes up to main and exits with 1.
    std::unique_ptr<JobRun> run;
    try {
        run = std::make_unique<JobRun>(job, std::move(image));
    } catch (const JobError& e) {
        std::fprintf(stderr, "nandhost: %s\n", e.what());
        return kExitBadInput;
    }

    std::unique_ptr<Progress> progress;
    // Without a progress display the pointer stays null, and Run receives that null.
    if (Progress::Wanted())
        progress = std::make_unique<Progress>(stderr);
    const JobOutcome out = run->Run(progress.get());
    // Ends the display before anything else is printed, since it shares stderr with the bus count
    // and error lines below.
    progress.reset();
    // For the benchmarks: what the job cost the simulator, beside the report (which
    // stays as it is).
    if (busStats)
        std::fprintf(stderr, "nandhost: module accesses %llu\n",
                     static_cast<unsigned long long>(platform::Accesses().Total()));

    // Both forms are built whatever --json says, because WriteOutputs takes both; the flag only
    // picks which one goes to stdout.
    const std::string text = TextReport(job, out);
    const std::string jsonReport = JsonReport(job, out);
    try {
        // Needs the run object still alive, as it is passed along with the outcome.
        WriteOutputs(outDir, job, out, *run, text, jsonReport);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandhost: %s\n", e.what());
        // The job has already run by now, but a failed write still replaces its own status with 2
        // and leaves stdout without a report.
        return kExitBadInput;
    }
    std::fputs((json ? jsonReport : text).c_str(), stdout);
    return out.exitStatus;
}

// Builds the whole image in memory and then writes it, replacing an existing file. Any layout name
// other than the main one selects page+spare, so the option check in main is what rejects misspelt
// names.
int WritePattern(const std::string& file, std::uint32_t blocks, const std::string& layout) {
    using namespace nandhost;
    const std::vector<std::uint8_t> image = PatternImage(
        blocks, layout == LayoutName(ImageLayout::Main) ? ImageLayout::Main : ImageLayout::PageSpare);
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // Closing before the test flushes buffered data, so a late write error is caught too. A failed
    // open also shows up here, because the stream stays in its failed state through the write.
    f.close();
    if (!f) {
        std::fprintf(stderr, "nandhost: cannot write \"%s\"\n", file.c_str());
        return kExitBadInput;
    }
    return 0;
}

} // namespace

// Declares the three subcommands with the variables their options fill, parses once, then
// dispatches to the chosen one. The variables are bound by reference, so they must stay in scope
// until parsing is done.
int main(int argc, char** argv) {
    CLI::App app{"nandhost: run NAND programming jobs on the simulated gang programmer"};
    // Exactly one subcommand must be given, which is why the last return below can assume
    // "pattern" without testing for it.
    app.require_subcommand(1);

    CLI::App* schemes = app.add_subcommand("schemes", "list the registered bad-block schemes");
    bool schemesJson = false;
    schemes->add_flag("--json", schemesJson, "as JSON");

    CLI::App* run = app.add_subcommand("run", "run a job file, write its report and the device dumps");
    std::string jobFile;
    std::string outDir;
    bool runJson = false;
    bool runBusStats = false;
    run->add_option("job", jobFile, "the job file (TOML)")->required();
    run->add_option("--out", outDir, "output folder (default: JOBNAME.out beside the job file)");
    run->add_flag("--json", runJson, "print the report as JSON");
    run->add_flag("--bus-stats", runBusStats,
                  "print the job's count of module bus accesses on standard error");

    CLI::App* pattern = app.add_subcommand("pattern", "write the test-pattern image the example job uses");
    std::string patternFile;
    std::uint32_t blocks = 0;
    // The job's default layout, so that a job without image_layout reads what this writes.
    std::string layout = nandhost::LayoutName(nandhost::JobSpec{}.layout);
    pattern->add_option("file", patternFile, "the image file to write")->required();
    // Both bounds are inclusive: 1 and 2048 are accepted, 0 and 2049 are parse errors. The initial
    // 0 never reaches WritePattern, as the option is required.
    pattern->add_option("--blocks", blocks, "blocks of the image")->required()->check(CLI::Range(1u, 2048u));
    pattern->add_option("--layout", layout, "page+spare (the default, as a job's) or main (2048-byte pages)")
        ->check(CLI::IsMember({"main", "page+spare"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help, with exit code 0. app.exit prints the help or the error,
        // and each of the library's nonzero codes is folded into 2.
        return app.exit(e) == 0 ? 0 : kExitBadInput;
    }

    // Catches what the commands let through, such as an exception thrown while the job runs, so it
    // ends in a message and status 1 instead of terminating the process.
    try {
        if (schemes->parsed())
            return ListSchemes(schemesJson);
        if (run->parsed())
            return RunJob(jobFile, outDir, runJson, runBusStats);
        return WritePattern(patternFile, blocks, layout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandhost: %s\n", e.what());
        return kExitFailed;
    }
}
