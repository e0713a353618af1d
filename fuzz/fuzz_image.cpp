// Fuzz target: the image-side tables of the schemes that read their tables from the image.
//
// Input: the harness header (common/HarnessInput.h), then pages: each of the geometry's
// page bytes (main then spare) replaces the next of the row's table pages in its valid
// test image; a last partial page replaces the start of its page. The job runs on the
// scheme harness as the scheme's tests run it.
//
//   fuzz_image --seeds DIR   writes the seeds: every row and geometry with its table
//                            pages as the valid image holds them, with and without the
//                            tests' bad blocks.
#include "common/FuzzCheck.h"
#include "common/HarnessInput.h"
#include "common/ImageRows.h"
#include "common/RunChecks.h"

#include "support/SchemeHarness.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace fuzzing;

namespace {

void WriteSeeds(const std::string& dir) {
    const auto& rows = ImageRows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const ImageRow& row = rows[r];
        for (std::size_t gi = 0; gi < row.geometries.size(); ++gi) {
            const bbtest::SchemeGeometry& g = row.geometries[gi];
            const bbtest::SchemeSetup setup = row.setup(g);
            for (int withBad = 0; withBad < 2; ++withBad) {
                HarnessHeader h;
                h.row = std::uint8_t(r);
                h.geometry = std::uint8_t(gi);
                if (withBad) {
                    const bbtest::SchemeDevices d = row.devices();
                    for (unsigned s = 0; s < 4; ++s)
                        for (std::uint32_t b : d.badBlocks[s])
                            if (h.bad.size() < 16 && b < g.blocks)
                                h.bad.emplace_back(s, b);
                }
                std::vector<std::uint8_t> seed = HeaderBytes(h);
                for (const auto& [blk, page] : row.tablePages(g)) {
                    const std::vector<std::uint8_t> bytes = bbtest::ImagePage(setup.image, g, blk, page);
                    seed.insert(seed.end(), bytes.begin(), bytes.end());
                }
                WriteSeed(dir, "row" + std::to_string(r) + "-g" + std::to_string(gi) + (withBad ? "-bad" : ""),
                          seed);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string dir;
    if (fuzzing::SeedsAsked(*argc, *argv, dir)) {
        WriteSeeds(dir);
        std::exit(0);
    }
    AbortOnTestFailures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const HarnessHeader h = ReadHeader(in);
    const auto& rows = ImageRows();
    const ImageRow& row = rows[h.row % rows.size()];
    const bbtest::SchemeGeometry& g = row.geometries[h.geometry % row.geometries.size()];
    bbtest::SchemeSetup setup = row.setup(g);
    bbtest::SchemeDevices devices;
    ApplyHeader(h, setup, devices);
    for (const auto& [blk, page] : row.tablePages(g)) {
        if (!in.Left())
            break;
        const std::vector<std::uint8_t> bytes = in.Bytes(g.PageBytes());
        const std::uint64_t at = (std::uint64_t(blk) * g.pagesPerBlock + page) * g.PageBytes();
        if (at + bytes.size() > setup.image.size())
            setup.image.resize(std::size_t(at + g.PageBytes()), 0xFF);
        std::memcpy(setup.image.data() + at, bytes.data(), bytes.size());
    }
    CheckRun(RunHarness(std::move(setup), devices, row.runProgram));
    return 0;
}
