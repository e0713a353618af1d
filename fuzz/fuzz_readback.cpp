// Fuzz target: the bad-block tables and page checks a scheme reads back from the devices.
//
// Rows: the image rows (common/ImageRows.h), the rows with a setup of their own
// (common/ReadbackRows.h), then every other registered scheme that, on a 16-block pattern
// image with detection on, asks for table pages or page checks. Per
// row, geometry and detection (1 or 2), a first run of the setup (initialise, power-up,
// erase, program) leaves each socket's device with the scheme's own table; the pages the
// scheme then queries (BB_TableQueryPage, BB_MarkQueryPage over the first and last eight
// blocks) are what the devices hold when the input's run starts.
//
// Input: the harness header (common/HarnessInput.h; detection 0 and 2 give 2, 1 gives 1),
// then u8 changed sockets (a bit per socket index), then records until the input ends:
//   u16 queried page (modulo their count), then up to a page of bytes (main then spare),
//   put over the start of that page on every changed socket.
// The run: initialise, power-up, program, power-down (RunProgram). Rows whose sockets do
// not depend on each other (independent) run again without the changes: every socket the
// input did not change, and that stays in the job in both runs, must get the same bad
// blocks, list and pages.
//
//   fuzz_readback --seeds DIR   writes per row and geometry a seed that changes nothing and
//                               one that puts each queried page back as the first run left it
#include "common/FuzzCheck.h"
#include "common/HarnessInput.h"
#include "common/ImageRows.h"
#include "common/ReadbackRows.h"
#include "common/RunChecks.h"

#include "badblock/BBRegistry.h"
#include "support/SchemeHarness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace fuzzing;

namespace {

using Pages = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using bbtest::SchemeGeometry;

constexpr int kMaxTablePages = 64;

struct ReadbackRow {
    std::string name;
    std::uint32_t scheme;
    std::vector<SchemeGeometry> geometries;
    std::function<bbtest::SchemeSetup(const SchemeGeometry&)> setup;
    bool independent; // a socket's result depends on its own device only
};

// What the first run left: the queried pages and, per socket, their bytes.
struct FirstRun {
    Pages pages;
    std::array<std::vector<std::vector<std::uint8_t>>, 4> bytes; // per socket, per page
    bool ok = false;
};

FirstRun RunFirst(bbtest::SchemeSetup setup, std::uint32_t detection) {
    setup.values["bad block detection"] = detection;
    setup.expectCleanMemory = false;
    setup.expectNoFindings = false;
    const SchemeGeometry g = setup.geometry;
    FirstRun out;
    BBSchemesResetForTest(); // a load of its own, as every input's run
    bbtest::SchemeHarness h(std::move(setup));
    if (h.Initialize() && h.PowerUp({}) && h.Erase() && h.Program()) {
        BadBlockMgr* scheme = h.Scheme();
        auto add = [&](int blk, int page) {
            if (blk < 0 || page < 0 || u32(blk) >= g.blocks || u32(page) >= g.pagesPerBlock)
                return;
            const std::pair<std::uint32_t, std::uint32_t> at{u32(blk), u32(page)};
            if (std::find(out.pages.begin(), out.pages.end(), at) == out.pages.end())
                out.pages.push_back(at);
        };
        if (h.Result().style == BadBlockMgr::BBMARK_TABLE) {
            const int n = std::min(scheme->BB_TableGetNumPages(), kMaxTablePages);
            for (int i = 0; i < n; ++i) {
                int blk = 0, page = 0;
                scheme->BB_TableQueryPage(i, blk, page);
                add(blk, page);
            }
        } else if (h.Result().style == BadBlockMgr::BBMARK_PAGECHECK) {
            std::vector<u16> values(g.PageWords()), masks(g.PageWords());
            for (u32 b = 0; b < g.blocks; ++b) {
                if (b >= 8 && b + 8 < g.blocks)
                    continue;
                const int n = std::min(scheme->BB_MarkGetNumPages(int(b)), 4);
                for (int j = 0; j < n; ++j) {
                    int page = 0;
                    scheme->BB_MarkQueryPage(j, int(b), page, values.data(), masks.data());
                    const long long row = (long long)b * g.pagesPerBlock + page;
                    if (row >= 0)
                        add(int(row / g.pagesPerBlock), int(row % g.pagesPerBlock));
                }
            }
        }
        for (unsigned s = 0; s < 4; ++s)
            for (const auto& [b, p] : out.pages)
                out.bytes[s].push_back(h.DevicePage(s, b, p));
        out.ok = !out.pages.empty();
    }
    h.PowerDown();
    h.Finish();
    return out;
}

bool g_writingSeeds = false;
const char kImageRowMark[] = " (image row)";
const char kSetupRowMark[] = " (setup row)";

// The registered schemes the seed builder found reading tables (readback-rows.txt), so the
// target need not run every scheme again when it starts; none when there is no list.
std::vector<std::uint32_t> ListedSchemes(bool& known) {
    std::vector<std::uint32_t> out;
    std::ifstream f(std::string(GANGNAND_FUZZ_DIR) + "/corpus/readback-rows.txt");
    known = bool(f) && !g_writingSeeds;
    std::string line;
    while (std::getline(f, line)) {
        // The image and setup rows are the table's own, marked as such.
        if (line.rfind("row ", 0) != 0 || line.find(kImageRowMark) != std::string::npos ||
            line.find(kSetupRowMark) != std::string::npos)
            continue;
        const auto colon = line.find(": ");
        if (colon != std::string::npos)
            out.push_back(std::uint32_t(std::stoul(line.substr(colon + 2))));
    }
    return out;
}

std::vector<ReadbackRow> MakeRows() {
    std::vector<ReadbackRow> rows;
    for (const ImageRow& r : ImageRows())
        rows.push_back({r.name, r.scheme, r.readbackGeometries.empty() ? r.geometries : r.readbackGeometries,
                        r.setup, r.independent});
    for (const ReadbackOnlyRow& r : ReadbackOnlyRows())
        rows.push_back({r.name, r.scheme, r.geometries, r.setup, r.independent});
    const std::size_t ownRows = rows.size();
    auto hasRow = [&](std::uint32_t scheme) {
        return std::any_of(rows.begin(), rows.begin() + std::ptrdiff_t(ownRows),
                           [&](const ReadbackRow& r) { return r.scheme == scheme; });
    };
    bool known = false;
    const std::vector<std::uint32_t> listed = ListedSchemes(known);
    for (int i = 0; i < iNumBBQEntries; ++i) {
        void* id = nullptr;
        void* name = nullptr;
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &name);
        const std::uint32_t scheme = std::uint32_t(reinterpret_cast<std::uintptr_t>(id));
        if (hasRow(scheme))
            continue; // its own setup reads more than the pattern image does
        auto setup = [scheme](const SchemeGeometry& g) { return PatternSetup(scheme, g); };
        const bool reads = known ? std::find(listed.begin(), listed.end(), scheme) != listed.end()
                                 : RunFirst(setup(SchemeGeometry{}), 1).ok || RunFirst(setup(SchemeGeometry{}), 2).ok;
        if (reads)
            rows.push_back({std::to_string(scheme) + " " + (name ? static_cast<const char*>(name) : ""), scheme,
                            PatternGeometries(), setup, false});
    }
    return rows;
}

const std::vector<ReadbackRow>& Rows() {
    static const std::vector<ReadbackRow> rows = MakeRows();
    return rows;
}

const FirstRun& First(std::size_t row, std::size_t geometry, std::uint32_t detection) {
    static std::map<std::tuple<std::size_t, std::size_t, std::uint32_t>, FirstRun> cache;
    const auto key = std::make_tuple(row, geometry, detection);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const ReadbackRow& r = Rows()[row];
        it = cache.emplace(key, RunFirst(r.setup(r.geometries[geometry]), detection)).first;
    }
    return it->second;
}

void WriteSeeds(const std::string& dir) {
    const auto& rows = Rows();
    std::ofstream list(dir + "/../readback-rows.txt", std::ios::trunc);
    list << "# fuzz_readback: its rows (written by fuzz_readback --seeds); queried pages per geometry, detection 1/2\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t images = ImageRows().size(), own = images + ReadbackOnlyRows().size();
        list << "row " << r << ": " << rows[r].name << (r < images ? kImageRowMark : r < own ? kSetupRowMark : "")
             << (rows[r].independent ? " (sockets independent)" : "") << ":";
        for (std::size_t gi = 0; gi < rows[r].geometries.size(); ++gi)
            list << " " << First(r, gi, 1).pages.size() << "/" << First(r, gi, 2).pages.size();
        list << "\n";
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t gi = 0; gi < rows[r].geometries.size(); ++gi) {
            for (std::uint8_t detection : {1, 2}) {
                const FirstRun& first = First(r, gi, detection);
                if (!first.ok)
                    continue;
                HarnessHeader h;
                h.row = std::uint8_t(r);
                h.geometry = std::uint8_t(gi);
                h.detection = detection;
                std::vector<std::uint8_t> seed = HeaderBytes(h);
                seed.push_back(0);
                const std::string base =
                    "row" + std::to_string(r) + "-g" + std::to_string(gi) + "-d" + std::to_string(detection);
                WriteSeed(dir, base, seed);
                // Socket 0's queried pages as they are, as many as the seed holds.
                seed.back() = 1;
                const std::size_t pageBytes = rows[r].geometries[gi].PageBytes();
                for (std::size_t k = 0; k < first.pages.size() && seed.size() + pageBytes + 2 <= 64 * 1024; ++k) {
                    seed.push_back(std::uint8_t(k >> 8));
                    seed.push_back(std::uint8_t(k));
                    seed.insert(seed.end(), first.bytes[0][k].begin(), first.bytes[0][k].end());
                }
                WriteSeed(dir, base + "-pages", seed);
            }
        }
    }
}

// The pages of `so` whose logical block the two runs' selections (program and erase)
// agree on.
std::vector<const bbtest::SchemePage*> SharedSelection(const bbtest::SchemeSocket& so,
                                                      const bbtest::SchemeRunResult& a,
                                                      const bbtest::SchemeRunResult& b) {
    std::vector<const bbtest::SchemePage*> out;
    auto same = [](const std::vector<bool>& x, const std::vector<bool>& y, u32 blk) {
        return blk < x.size() && blk < y.size() && x[blk] == y[blk];
    };
    for (const bbtest::SchemePage& p : so.pages)
        if (same(a.programSelection, b.programSelection, p.logBlk) &&
            same(a.eraseSelection, b.eraseSelection, p.logBlk))
            out.push_back(&p);
    return out;
}

std::string Blocks(const std::vector<u32>& v) {
    std::string out;
    for (u32 b : v)
        out += (out.empty() ? "" : ",") + std::to_string(b);
    return "{" + out + "}";
}

// What differs between socket s of two runs, empty when nothing does. The host's selection
// maps belong to the job, not to a socket: where one socket's table changes them (the NFC
// schemes' own-entry rule selects or deselects the table block for every socket), the
// blocks whose selection differs are left out of the comparison.
std::string SocketDifference(const bbtest::SchemeRunResult& ra, const bbtest::SchemeRunResult& rb, unsigned s) {
    const bbtest::SchemeSocket& a = ra.sockets[s];
    const bbtest::SchemeSocket& b = rb.sockets[s];
    if (a.badBlocks != b.badBlocks)
        return "bad blocks " + Blocks(a.badBlocks) + " against " + Blocks(b.badBlocks);
    if (a.listed != b.listed)
        return "listed " + Blocks(a.listed) + " against " + Blocks(b.listed);
    if (a.active != b.active)
        return "active " + std::to_string(a.active) + " against " + std::to_string(b.active);
    const auto pa = SharedSelection(a, ra, rb);
    const auto pb = SharedSelection(b, ra, rb);
    for (std::size_t k = 0; k < pa.size() || k < pb.size(); ++k) {
        if (k >= pa.size() || k >= pb.size())
            return "page count " + std::to_string(pa.size()) + " against " + std::to_string(pb.size());
        const bbtest::SchemePage& x = *pa[k];
        const bbtest::SchemePage& y = *pb[k];
        if (x.logBlk != y.logBlk || x.page != y.page || x.physBlk != y.physBlk || x.main != y.main ||
            x.spare != y.spare)
            return "page " + std::to_string(k) + ": logical block " + std::to_string(x.logBlk) + " page " +
                   std::to_string(x.page) + " on " + std::to_string(x.physBlk) + " against logical block " +
                   std::to_string(y.logBlk) + " page " + std::to_string(y.page) + " on " +
                   std::to_string(y.physBlk) + (x.main != y.main || x.spare != y.spare ? ", bytes differ" : "");
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    AbortOnTestFailures();
    std::string dir;
    if (SeedsAsked(*argc, *argv, dir)) {
        g_writingSeeds = true;
        WriteSeeds(dir);
        std::exit(0);
    }
    // Every first run now, so that an input's time is its own runs only.
    for (std::size_t r = 0; r < Rows().size(); ++r)
        for (std::size_t gi = 0; gi < Rows()[r].geometries.size(); ++gi)
            for (std::uint32_t detection : {1u, 2u})
                First(r, gi, detection);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    HarnessHeader h = ReadHeader(in);
    const std::uint32_t detection = h.detection == 1 ? 1 : 2;
    h.detection = std::uint8_t(detection);
    const auto& rows = Rows();
    const std::size_t r = h.row % rows.size();
    const ReadbackRow& row = rows[r];
    const std::size_t gi = h.geometry % row.geometries.size();
    const FirstRun& first = First(r, gi, detection);
    if (!first.ok)
        return 0;
    const SchemeGeometry& g = row.geometries[gi];
    const std::uint8_t changed = in.U8() & 0x0F;

    bbtest::SchemeSetup setup = row.setup(g);
    bbtest::SchemeDevices devices;
    ApplyHeader(h, setup, devices);
    for (unsigned s = 0; s < 4; ++s)
        for (std::size_t k = 0; k < first.pages.size(); ++k)
            devices.pages[s][first.pages[k]] = first.bytes[s][k];
    bbtest::SchemeDevices unchanged = devices;
    while (in.Left() >= 2) {
        const std::size_t k = in.U16() % first.pages.size();
        const std::vector<std::uint8_t> bytes = in.Bytes(g.PageBytes());
        for (unsigned s = 0; s < 4; ++s)
            if ((changed >> s) & 1)
                std::copy(bytes.begin(), bytes.end(), devices.pages[s][first.pages[k]].begin());
    }
    const HarnessRun run = RunHarness(setup, devices, true);
    CheckRun(run);
    if (!row.independent || run.result.error || !changed)
        return 0;
    const HarnessRun again = RunHarness(std::move(setup), unchanged, true);
    if (again.result.error)
        return 0;
    // A socket failed in either run is out of the comparison: the mixed rules (programmed and
    // fresh devices in one job) fail one side, which another socket's pages decide.
    for (unsigned s = 0; s < 4; ++s)
        if (!((changed >> s) & 1) && run.result.sockets[s].active && again.result.sockets[s].active) {
            const std::string difference = SocketDifference(run.result, again.result, s);
            Require(difference.empty(), "socket " + std::to_string(s) + " of row " + row.name +
                                            " differs when only other sockets' pages changed: " + difference);
        }
    return 0;
}
