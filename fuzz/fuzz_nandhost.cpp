// Fuzz target: nandhost's job files and the files they name.
//
// Input framing (all numbers big-endian):
//   u16 image bytes I, u16 contents bytes C, then I bytes of image, C bytes of
//   contents, then the job text (the rest). Lengths past the input's end are cut.
// The job is "job.toml" in the target's scratch folder, the image "image.bin" and the
// contents "contents.bin" beside it; a job naming other files is parsed and checked but
// neither loaded nor run.
//
// Asserted per input: a refused job is a JobError whose message starts with the job
// file's name; the image, when loaded, reads window by window exactly as the file holds
// it (spare bytes of 0xFF after every page of a "main" image); a job within the budget
// (no erase or blank check, an image of at most 16 blocks) runs in-process, exits 0 or
// 1, sends no socket a row beyond the device, leaves no host memory behind and both of
// its reports can be written.
#include "common/FuzzCheck.h"
#include "common/HarnessInput.h"

#include "FileImage.h"
#include "Image.h"
#include "JobFile.h"
#include "JobRun.h"
#include "Report.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nandhost::JobSpec;

namespace {

constexpr std::uint64_t kImageBudgetBlocks = 16;

fs::path g_dir;

void WriteFile(const fs::path& p, const std::uint8_t* data, std::size_t n) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(n));
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// The host's page layout of the image file's bytes.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& file, bool main) {
    if (!main)
        return file;
    std::vector<std::uint8_t> out;
    const std::size_t pages = (file.size() + nandhost::kMainBytes - 1) / nandhost::kMainBytes;
    out.assign(pages * nandhost::kPageBytes, 0xFF);
    for (std::size_t k = 0; k < file.size(); ++k)
        out[(k / nandhost::kMainBytes) * nandhost::kPageBytes + k % nandhost::kMainBytes] = file[k];
    return out;
}

bool WithinBudget(const JobSpec& job, std::uint64_t imageBytes) {
    for (auto step : job.steps)
        if (step == sim::JobRunner::Step::Erase || step == sim::JobRunner::Step::BlankCheck)
            return false;
    return imageBytes <= kImageBudgetBlocks * nandhost::kBlockBytes;
}

// Seeds: the example job and jobs in the manner of nandhost's tests, each key of the job
// file in use somewhere, over a small image and a one-page contents file.
void WriteSeeds(const std::string& dir) {
    const std::string run = "steps = [\"powerup\", \"idcheck\", \"program\", \"verify\", \"read\", \"powerdown\"]\n";
    const std::vector<std::pair<std::string, std::string>> jobs = {
        {"demo", "image = \"image.bin\"\nimage_layout = \"main\"\n" + run +
                     "window_blocks = 64\ndump_blocks = [0, 9]\nread_socket = 2\n\n[parameters]\n"
                     "\"Bad block handling type\" = 1\n\"BB: max allowed\" = 40\n\n[host]\n"
                     "miscompare_answer = \"take-out\"\n\n[socket.1]\nbad_blocks = [3, 77, 150]\n\n[socket.2]\n"
                     "bad_blocks = [12]\n\n[socket.3]\nbad_blocks = [40, 41, 299]\n"
                     "program_fail = [{ block = 0, page = 1 }]\n\n[socket.4]\n"},
        {"none-page-spare", "image = \"image.bin\"\nimage_layout = \"page+spare\"\n" + run +
                                "[parameters]\n\"Bad block handling type\" = 0\n[socket.1]\n[socket.2]\n"},
        {"faults", "image = \"image.bin\"\nimage_layout = \"main\"\n" + run +
                       "[parameters]\n\"Bad block handling type\" = 1\n\"bad block detection\" = 1\n"
                       "[fpga]\nversion = 0x0130\nrevision = 2\n"
                       "[host]\nmiscompare_answer = \"continue\"\nstream_windows = true\nwork_space = 65536\n"
                       "[socket.1]\nbitflips = [{ block = 0, page = 0, byte = 5, mask = 0x10 }]\n"
                       "grows_bad = [{ block = 1, from_operation = 2 }, 5]\nerase_fail = [7]\n"
                       "[socket.2]\nwrong_id = true\n"
                       "[socket.3]\npreset = [{ block = 2, page = 0, byte = 2048, bytes = [0, 0x12] }]\n"},
        {"contents", "image = \"image.bin\"\nimage_layout = \"main\"\n" + run +
                         "[parameters]\n\"Bad block handling type\" = 1\n"
                         "[socket.1]\ncontents = \"contents.bin\"\n[socket.4]\ncontents = \"contents.bin\"\n"},
        {"fail-malloc", "image = \"image.bin\"\nimage_layout = \"main\"\n" + run +
                            "[parameters]\n\"Bad block handling type\" = 1\n[host]\nfail_malloc = 3\n"
                            "miscompare_answer = \"fail\"\n[socket.2]\n"},
        {"default-steps", "image = \"image.bin\"\n[parameters]\n\"Bad block handling type\" = 1\n[socket.1]\n"},
        {"no-image", "steps = [\"powerup\", \"idcheck\", \"powerdown\"]\n[parameters]\n"
                     "\"Bad block handling type\" = 1\n\"Some text\" = \"abc\"\n[socket.3]\n"},
        {"refused", "image = \"image.bin\"\nwindow_blocks = 0\ndump_blocks = [5, 2]\n[socket.5]\n"},
    };
    // Image: four 2048-byte pages (or two pages with spare bytes), a pattern that names its page.
    std::vector<std::uint8_t> image(4 * nandhost::kMainBytes);
    for (std::size_t k = 0; k < image.size(); ++k)
        image[k] = std::uint8_t(k * 7 + k / nandhost::kMainBytes * 13);
    std::vector<std::uint8_t> contents(nandhost::kPageBytes, 0xFF);
    for (std::size_t k = 0; k < 64; ++k)
        contents[k] = std::uint8_t(k);
    // The same as two pages with their spare bytes, erased (no bad-block mark).
    std::vector<std::uint8_t> pageSpare(2 * nandhost::kPageBytes, 0xFF);
    for (std::size_t p = 0; p < 2; ++p)
        std::copy(image.begin() + std::ptrdiff_t(p * nandhost::kMainBytes),
                  image.begin() + std::ptrdiff_t((p + 1) * nandhost::kMainBytes),
                  pageSpare.begin() + std::ptrdiff_t(p * nandhost::kPageBytes));
    for (const auto& [name, text] : jobs) {
        const bool withContents = name == "contents";
        const std::vector<std::uint8_t>& img = name == "none-page-spare" ? pageSpare : image;
        std::vector<std::uint8_t> seed{std::uint8_t(img.size() >> 8), std::uint8_t(img.size()),
                                       std::uint8_t(withContents ? contents.size() >> 8 : 0),
                                       std::uint8_t(withContents ? contents.size() : 0)};
        seed.insert(seed.end(), img.begin(), img.end());
        if (withContents)
            seed.insert(seed.end(), contents.begin(), contents.end());
        seed.insert(seed.end(), text.begin(), text.end());
        fuzzing::WriteSeed(dir, name, seed);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string seeds;
    if (fuzzing::SeedsAsked(*argc, *argv, seeds)) {
        WriteSeeds(seeds);
        std::exit(0);
    }
    char pattern[] = "/tmp/fuzz_nandhost.XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        fuzzing::Finding("no scratch folder");
    g_dir = dir;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // FUZZ_VERBOSE=1: one line per input, to see what the seeds and regressions do.
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    fuzzing::Tally("inputs");
    if (size < 4)
        return 0;
    std::size_t imageBytes = std::size_t(data[0]) << 8 | data[1];
    std::size_t contentsBytes = std::size_t(data[2]) << 8 | data[3];
    std::size_t at = 4;
    imageBytes = std::min(imageBytes, size - at);
    const std::vector<std::uint8_t> image(data + at, data + at + imageBytes);
    at += imageBytes;
    contentsBytes = std::min(contentsBytes, size - at);
    const std::vector<std::uint8_t> contents(data + at, data + at + contentsBytes);
    at += contentsBytes;
    const std::string text(reinterpret_cast<const char*>(data + at), size - at);

    const fs::path jobFile = g_dir / "job.toml";
    const fs::path imageFile = g_dir / "image.bin";
    const fs::path contentsFile = g_dir / "contents.bin";
    std::error_code ec;
    fs::remove(imageFile, ec);
    fs::remove(contentsFile, ec);
    if (!image.empty())
        WriteFile(imageFile, image.data(), image.size());
    if (!contents.empty())
        WriteFile(contentsFile, contents.data(), contents.size());

    // "job.toml: key: ..." or "job.toml:3:7: ..." (a line and column from the TOML reader).
    const std::string prefix = jobFile.string() + ":";
    auto refusal = [&](const nandhost::JobError& e, const char* where) {
        if (verbose)
            std::fprintf(stderr, "refused: %s\n", e.what());
        fuzzing::Require(std::string(e.what()).rfind(prefix, 0) == 0,
                         std::string(where) + ": a refusal that does not name the job file: " + e.what());
    };

    JobSpec job;
    try {
        job = nandhost::ParseJob(text, jobFile);
    } catch (const nandhost::JobError& e) {
        refusal(e, "ParseJob");
        return 0;
    }
    fuzzing::Tally("parsed");

    // Only the scratch folder's files are read.
    bool ours = !job.image || SameFile(*job.image, imageFile);
    for (const auto& socket : job.sockets)
        if (socket.present && socket.contents && !SameFile(*socket.contents, contentsFile))
            ours = false;
    if (!ours) {
        if (verbose)
            std::fprintf(stderr, "not run: names other files\n");
        return 0;
    }

    std::unique_ptr<sim::ImageSource> source;
    if (job.image) {
        try {
            source = nandhost::LoadImage(job);
        } catch (const nandhost::JobError& e) {
            refusal(e, "LoadImage");
            return 0;
        }
        const std::vector<std::uint8_t> want = Expected(image, job.layout == nandhost::ImageLayout::Main);
        fuzzing::Require(source->Size() == want.size(),
                         "image size " + std::to_string(source->Size()) + ", file gives " +
                             std::to_string(want.size()));
        const std::size_t window = std::size_t(job.windowBlocks) * nandhost::kBlockBytes;
        std::vector<std::uint8_t> got;
        for (std::uint64_t from = 0; from < source->Size(); from += window) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(window, source->Size() - from));
            got.resize(n);
            source->Read(from, got.data(), n);
            fuzzing::Require(std::equal(got.begin(), got.end(), want.begin() + std::ptrdiff_t(from)),
                             "image window at " + std::to_string(from) + " differs from the file");
        }
    }
    if (!WithinBudget(job, source ? source->Size() : 0)) {
        if (verbose)
            std::fprintf(stderr, "not run: over the budget\n");
        return 0;
    }


    std::unique_ptr<nandhost::JobRun> run;
    try {
        run = std::make_unique<nandhost::JobRun>(job, std::move(source));
    } catch (const nandhost::JobError& e) {
        refusal(e, "JobRun");
        return 0;
    }
    const nandhost::JobOutcome out = run->Run(nullptr);
    fuzzing::Tally("run");
    if (verbose) {
        std::string steps;
        for (const nandhost::StepOutcome& st : out.steps)
            if (!st.result.Ok())
                steps += " [" + st.result.Describe() + "]";
        std::fprintf(stderr, "run: exit %d, steps%s, %zu failure reports\n", out.exitStatus, steps.c_str(),
                     out.failures.size());
    }
    fuzzing::Require(out.exitStatus == 0 || out.exitStatus == 1,
                     "exit status " + std::to_string(out.exitStatus));
    for (unsigned s = 0; s < nandhost::kSockets; ++s)
        fuzzing::Require(out.addressErrors[s] == 0, "socket index " + std::to_string(s) + ": " +
                                                        std::to_string(out.addressErrors[s]) +
                                                        " rows beyond the device");
    for (const std::string& note : out.hostNotes)
        fuzzing::Require(note.rfind("host memory:", 0) != 0 && note.rfind("destroying", 0) != 0, note);
    fuzzing::Require(!nandhost::TextReport(job, out).empty(), "no text report");
    fuzzing::Require(!nandhost::JsonReport(job, out).empty(), "no JSON report");
    return 0;
}
