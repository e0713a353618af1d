// Fuzz target: the host parameters every scheme reads (numbers and texts), and the
// image-size information text.
//
// Input: the harness header (common/HarnessInput.h; its row byte is not used), then u16
// scheme id (one the registry does not hold picks entry id modulo their count), then
// entries until the input ends:
//   u8 kind (modulo 4): 0 a number, 1 a text, 2 absent, 3 the image-size information text
//   u8 name (modulo the scheme's names), then for a number a u32, for a text or the
//   information text a u8 length and that many bytes.
// The names of a scheme are those its seed setups asked for (a 16-block pattern image on
// each geometry; with the "SMP Partition" table, where the scheme reads one), those its
// parameter sets (common/ParamRows.h) name or asked for, and those every scheme asked for,
// in that order; they are worked out when the target starts and written beside the seeds
// (names.txt).
//
// A scheme with image or read-back rows (common/ImageRows.h, common/ReadbackRows.h) also has
// the names of its rows' setups, so that its reader gets past the parameters a pattern setup
// lacks.
//
//   fuzz_params --seeds DIR   writes one seed per scheme and geometry (no entry, then
//                             each of its names with the value 1; a scheme that reads the
//                             "SMP Partition" table, also that table), one per row of the
//                             scheme with its setup's values, one per parameter set (its
//                             values and texts, entry by entry) and DIR/../params-names.txt
#include "common/FuzzCheck.h"
#include "common/HarnessInput.h"
#include "common/ImageRows.h"
#include "common/ParamRows.h"
#include "common/ReadbackRows.h"
#include "common/RunChecks.h"

#include "badblock/BBRegistry.h"
#include "support/SchemeHarness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace fuzzing;

namespace {

constexpr std::uint32_t kImageBlocks = 16; // as PatternSetup's
bool g_writingSeeds = false;

// The host parameters of each image and read-back row's setup on its first geometry,
// worked out once: each setup builds its whole image.
const std::vector<std::pair<std::uint32_t, std::map<std::string, u32>>>& RowValues() {
    static const auto values = [] {
        std::vector<std::pair<std::uint32_t, std::map<std::string, u32>>> out;
        for (const ImageRow& r : ImageRows())
            out.emplace_back(r.scheme, r.setup(r.geometries.front()).values);
        for (const ReadbackOnlyRow& r : ReadbackOnlyRows())
            out.emplace_back(r.scheme, r.setup(r.geometries.front()).values);
        return out;
    }();
    return values;
}

struct SchemeEntry {
    std::uint32_t id;
    std::string name;
    std::vector<std::string> names;
    std::size_t own = 0; // names[0, own) are those its seed setups asked for
};

// The "Skip with Partition" table (and the schemes that read the same names): a scheme
// that asks for "SMP Partition Number" asks for the partitions' pages only once it has a
// number, so its names are also worked out with a table, and a seed carries one (blocks
// 0-9 and 10-19, eight blocks of data each, as the family's tests give them).
constexpr char kSmpNumber[] = "SMP Partition Number";

std::vector<std::pair<std::string, std::uint32_t>> SmpTable(const bbtest::SchemeGeometry& g) {
    const std::uint32_t pages = g.pagesPerBlock;
    std::vector<std::pair<std::string, std::uint32_t>> out{{kSmpNumber, 2}};
    for (std::uint32_t p = 0; p < 2; ++p) {
        const std::string part = "SMP Partition " + std::to_string(p + 1);
        out.emplace_back(part + " Start", 10 * p * pages);
        out.emplace_back(part + " End", (10 * p + 10) * pages - 1);
        out.emplace_back(part + " Length", 8 * pages);
    }
    return out;
}

bool AsksFor(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A number entry (kind 0) or a text entry (kind 1) naming the parameter by its index in
// the scheme's names; a name the scheme does not have, or past the index byte, is left out.
void AddNumber(std::vector<std::uint8_t>& seed, const std::vector<std::string>& names, const std::string& name,
               std::uint32_t value) {
    const auto at = std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
    if (at < names.size() && at < 256)
        seed.insert(seed.end(), {0, std::uint8_t(at), std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                                 std::uint8_t(value >> 8), std::uint8_t(value)});
}

void AddText(std::vector<std::uint8_t>& seed, const std::vector<std::string>& names, const std::string& name,
             const std::string& text) {
    const auto at = std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
    if (at < names.size() && at < 256 && text.size() < 256) {
        seed.insert(seed.end(), {1, std::uint8_t(at), std::uint8_t(text.size())});
        seed.insert(seed.end(), text.begin(), text.end());
    }
}

// The names as the seed builder wrote them (params-names.txt): a row's names are found again
// without running its seed setups. Rows whose scheme the file does not name are worked out.
std::map<std::uint32_t, std::vector<std::string>> NamesFromFile() {
    std::map<std::uint32_t, std::vector<std::string>> out;
    std::ifstream f(std::string(GANGNAND_FUZZ_DIR) + "/corpus/params-names.txt");
    std::string line;
    std::vector<std::string>* current = nullptr;
    while (std::getline(f, line)) {
        const auto quote = line.find('"');
        if (line.rfind("row ", 0) == 0) {
            const auto at = line.find("scheme ");
            current = at == std::string::npos ? nullptr : &out[std::uint32_t(std::stoul(line.substr(at + 7)))];
        } else if (current && quote != std::string::npos && line.back() == '"') {
            current->push_back(line.substr(quote + 1, line.size() - quote - 2));
        }
    }
    return out;
}

// A parameter set on the pattern image of this device.
bbtest::SchemeSetup ParamSetup(const ParamRow& row) {
    bbtest::SchemeSetup s = PatternSetup(row.scheme, PatternGeometries()[0]);
    for (const auto& [name, value] : row.values)
        s.values[name] = value;
    for (const auto& [name, text] : row.texts)
        s.texts[name] = text;
    return s;
}

std::vector<SchemeEntry> MakeSchemes() {
    // Seeds are written from the seed setups themselves, never from an older file.
    const std::map<std::uint32_t, std::vector<std::string>> known =
        g_writingSeeds ? std::map<std::uint32_t, std::vector<std::string>>{} : NamesFromFile();
    std::vector<SchemeEntry> out;
    std::vector<std::pair<std::uint32_t, std::string>> ids;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        void* id = nullptr;
        void* name = nullptr;
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &name);
        ids.emplace_back(std::uint32_t(reinterpret_cast<std::uintptr_t>(id)),
                         name ? static_cast<const char*>(name) : "");
    }
    std::vector<std::string> all;
    for (const auto& [id, name] : ids) {
        SchemeEntry e{id, name, {}};
        auto add = [&e](const std::string& n) {
            if (std::find(e.names.begin(), e.names.end(), n) == e.names.end())
                e.names.push_back(n);
        };
        if (auto it = known.find(id); it != known.end()) {
            e.names = it->second;
        } else {
            for (const auto& g : PatternGeometries()) {
                const std::vector<std::string> lookups = RunHarness(PatternSetup(id, g), {}, false).lookups;
                for (const std::string& n : lookups)
                    add(n);
                if (!AsksFor(e.names, kSmpNumber))
                    continue;
                bbtest::SchemeSetup withTable = PatternSetup(id, g);
                for (const auto& [n, v] : SmpTable(g))
                    withTable.values[n] = v;
                for (const std::string& n : RunHarness(std::move(withTable), {}, false).lookups)
                    add(n);
            }
            for (const auto& [scheme, values] : RowValues())
                for (const auto& value : values)
                    if (scheme == id)
                        add(value.first);
            for (const ParamRow& row : ParamRows()) {
                if (row.scheme != id)
                    continue;
                for (const auto& v : row.values)
                    add(v.first);
                for (const auto& t : row.texts)
                    add(t.first);
                for (const std::string& n : RunHarness(ParamSetup(row), {}, false).lookups)
                    add(n);
            }
        }
        e.own = e.names.size();
        for (const std::string& n : e.names)
            if (std::find(all.begin(), all.end(), n) == all.end())
                all.push_back(n);
        out.push_back(std::move(e));
    }
    for (SchemeEntry& e : out)
        for (const std::string& n : all)
            if (std::find(e.names.begin(), e.names.end(), n) == e.names.end())
                e.names.push_back(n);
    return out;
}

const std::vector<SchemeEntry>& Schemes() {
    static const std::vector<SchemeEntry> schemes = MakeSchemes();
    return schemes;
}

void WriteSeeds(const std::string& dir) {
    const auto& schemes = Schemes();
    std::ofstream names(dir + "/../params-names.txt", std::ios::trunc);
    names << "# fuzz_params: the host parameter names of each scheme, by index (written by fuzz_params --seeds)\n";
    for (std::size_t r = 0; r < schemes.size(); ++r) {
        names << "row " << r << ": scheme " << schemes[r].id << " \"" << schemes[r].name << "\"\n";
        for (std::size_t k = 0; k < schemes[r].own; ++k)
            names << "  " << k << " \"" << schemes[r].names[k] << "\"\n";
        names << "  " << schemes[r].own << "- the names of every scheme, in row order, not already listed\n";
        for (std::size_t gi = 0; gi < PatternGeometries().size(); ++gi) {
            HarnessHeader h;
            h.geometry = std::uint8_t(gi);
            std::vector<std::uint8_t> seed = HeaderBytes(h);
            seed.push_back(std::uint8_t(schemes[r].id >> 8));
            seed.push_back(std::uint8_t(schemes[r].id));
            const std::string base = "s" + std::to_string(schemes[r].id) + "-g" + std::to_string(gi);
            // The x16 twin and the small device from the plain seed's header only: the
            // mutations reach them from there.
            if (gi == 2)
                continue;
            WriteSeed(dir, base, seed);
            if (gi != 0)
                continue;
            // The partition table as entries, where the scheme reads one.
            const auto own = schemes[r].names.begin() + std::ptrdiff_t(schemes[r].own);
            if (std::find(schemes[r].names.begin(), own, kSmpNumber) != own) {
                std::vector<std::uint8_t> table = seed;
                for (const auto& [n, v] : SmpTable(PatternGeometries()[gi]))
                    AddNumber(table, schemes[r].names, n, v);
                WriteSeed(dir, base + "-partitions", table);
            }
            // The scheme's own names (not the shared tail) each set to 1.
            for (std::size_t k = 0; k < schemes[r].own && k < 32; ++k) {
                seed.insert(seed.end(), {0, std::uint8_t(k), 0, 0, 0, 1});
            }
            // The image-size information text as the host gives it: the image's bytes in decimal.
            const std::string size = std::to_string(kImageBlocks * PatternGeometries()[gi].BlockBytes());
            seed.insert(seed.end(), {3, 0, std::uint8_t(size.size())});
            seed.insert(seed.end(), size.begin(), size.end());
            WriteSeed(dir, base + "-ones", seed);
        }
        // Each of its rows' setups: the values by name, on the 128-block device (a scheme
        // that checks every block's pages takes seconds an input on this one).
        int row = 0;
        for (const auto& [scheme, values] : RowValues()) {
            if (scheme != schemes[r].id)
                continue;
            HarnessHeader small;
            small.geometry = 2;
            std::vector<std::uint8_t> seed = HeaderBytes(small);
            seed.push_back(std::uint8_t(scheme >> 8));
            seed.push_back(std::uint8_t(scheme));
            for (const auto& [name, value] : values)
                AddNumber(seed, schemes[r].names, name, value);
            WriteSeed(dir, "s" + std::to_string(scheme) + "-row" + std::to_string(row++), seed);
        }
    }
    // The parameter sets, each entry naming its parameter by the scheme's index.
    for (const ParamRow& row : ParamRows()) {
        const auto it = std::find_if(schemes.begin(), schemes.end(),
                                     [&](const SchemeEntry& e) { return e.id == row.scheme; });
        if (it == schemes.end())
            continue;
        std::vector<std::uint8_t> seed = HeaderBytes(HarnessHeader{});
        seed.push_back(std::uint8_t(row.scheme >> 8));
        seed.push_back(std::uint8_t(row.scheme));
        for (const auto& [name, value] : row.values)
            AddNumber(seed, it->names, name, value);
        for (const auto& [name, text] : row.texts)
            AddText(seed, it->names, name, text);
        WriteSeed(dir, "p" + std::to_string(row.scheme), seed);
    }
}

// "Fill bad block with zero" zero-fills the factory bad blocks on the first program; a
// scheme that programs bad blocks in place ("None") then programs the image over those
// zeros, as asked. The harness's "programmed twice" for such a block is that combination,
// not a fault: it is dropped when the socket's block was zero-filled and then given image
// pages though bad.
void DropOverwrittenZeroFill(HarnessRun& run) {
    auto& findings = run.result.findings;
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const std::string& f) {
                                      unsigned s = 0, blk = 0, page = 0, logical = 0;
                                      if (std::sscanf(f.c_str(),
                                                      "socket %u: block %u page %u programmed twice (logical block %u)",
                                                      &s, &blk, &page, &logical) != 4 ||
                                          s >= 4)
                                          return false;
                                      const auto& so = run.result.sockets[s];
                                      return std::find(so.zeroFilled.begin(), so.zeroFilled.end(), blk) !=
                                                 so.zeroFilled.end() &&
                                             std::find(so.writesToBadBlocks.begin(), so.writesToBadBlocks.end(),
                                                       blk) != so.writesToBadBlocks.end();
                                  }),
                   findings.end());
}

// "BB: max allowed" 0 gives a skip scheme's image every block, so a block in front of it
// (a list block) counts one logical block past the device. The bench's translation walks
// every logical block and meets the skip's error 40 there, as the engine would at that
// block of an image that long: the refusal stands, the count is not a finding. Nor is a
// count of one past the device when no socket is left at the hand-over (each had more bad
// blocks than that limit allows): no block reaches a device.
void DropCountPastTheDeviceUnplaced(HarnessRun& run) {
    const auto& error = run.result.error;
    const bool refused = error && error->code == 40 && run.result.errorStep == "Translate";
    const bool noSocket = std::none_of(run.result.sockets.begin(), run.result.sockets.end(),
                                       [](const bbtest::SchemeSocket& so) { return so.active; });
    auto& findings = run.result.findings;
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const std::string& f) {
                                      unsigned count = 0, limit = 0;
                                      if (std::sscanf(f.c_str(),
                                                      "the scheme counts %u logical blocks on a device of %u",
                                                      &count, &limit) != 2)
                                          return false;
                                      return refused || (noSocket && count == limit + 1);
                                  }),
                   findings.end());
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
    Schemes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const HarnessHeader h = ReadHeader(in);
    const auto& schemes = Schemes();
    const std::uint16_t id = in.U16();
    const SchemeEntry* pick = &schemes[id % schemes.size()];
    for (const SchemeEntry& e : schemes)
        if (e.id == id)
            pick = &e;
    const SchemeEntry& scheme = *pick;
    const auto geometries = PatternGeometries();
    bbtest::SchemeSetup setup = PatternSetup(scheme.id, geometries[h.geometry % geometries.size()]);
    bbtest::SchemeDevices devices;
    ApplyHeader(h, setup, devices);
    std::vector<std::string> absent;
    std::string info18;
    bool hasInfo18 = false;
    while (in.Left() >= 2) {
        const unsigned kind = in.U8() % 4;
        const std::string& name = scheme.names[in.U8() % scheme.names.size()];
        switch (kind) {
        case 0:
            setup.values[name] = in.U32();
            setup.texts.erase(name);
            break;
        case 1: {
            const std::vector<std::uint8_t> text = in.Bytes(in.U8());
            setup.texts[name] = std::string(text.begin(), text.end());
            setup.values.erase(name);
            break;
        }
        case 2:
            setup.values.erase(name);
            setup.texts.erase(name);
            absent.push_back(name);
            break;
        default: {
            const std::vector<std::uint8_t> text = in.Bytes(in.U8());
            info18.assign(text.begin(), text.end());
            hasInfo18 = true;
            break;
        }
        }
    }
    auto base = setup.configureHost;
    setup.configureHost = [base, absent, info18, hasInfo18](sim::Host& host) {
        if (base)
            base(host);
        // "Absent" also takes away what the harness set itself (the scheme's selecting parameter).
        for (const std::string& name : absent)
            host.Params().Remove(name);
        if (hasInfo18)
            host.SetInfoString(18, info18);
    };
    const auto fill = setup.values.find("Fill bad block with zero");
    const bool zeroFill = fill != setup.values.end() && fill->second == 1;
    HarnessRun run = RunHarness(std::move(setup), devices, false);
    if (zeroFill)
        DropOverwrittenZeroFill(run);
    DropCountPastTheDeviceUnplaced(run);
    CheckRun(run);
    return 0;
}
