// "MP BBT with 12BitECC" (302) run as a user runs it, on an 80-block image: partition 3 the
// skip area (blocks 3-39, 30 image blocks), partition 4 the replacement area (40-79), the
// pool at the top of the device. Every factory bad block also carries 0x00 at byte 512 of
// page 0, where the scheme's page check looks; socket 4's bad block 2 hides the table marks,
// so the engine falls back to its mark scan and socket 4 is failed for its bad table block.
// Each socket's dump is checked against a model written here: the skip placement with its
// adjacent pairs, the replacements, the table page with its BCH12 parity (bit-serial form).
#include "ByteOrder.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "SparseImage.h"
#include "badblock/codes/ReservedAreaCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using hosttest::kDumpBlockBytes;
using hosttest::kDumpPageBytes;
using hosttest::LogHas;
using hosttest::SameBytes;
using Blocks = std::set<std::uint32_t>;

constexpr std::uint32_t kImageBlocks = 80, kDevice = 2048, kPool = 102;
constexpr std::uint32_t kSkipEnd = 40, kSkipImage = 33; // logical 0-32 programmed
const Blocks kBad[5] = {{}, {8}, {10, 50}, {60, 2047}, {2}}; // by host socket

Bytes Image() {
    Bytes image = hosttest::MakeImage(kImageBlocks);
    for (std::size_t at = 512; at < image.size(); at += kDumpPageBytes)
        image[at] = 0x5A; // never the mark value 0x00
    return image;
}

std::string Params(std::uint32_t detection) {
    std::string p = "[parameters]\n\"Bad block handling type\" = 302\n\"bad block detection\" = " +
                    std::to_string(detection) + "\n\"MP BBT Totoal Partition:\" = 5\n";
    const std::uint32_t parts[3][3] = {{0, 3, 3}, {3, 40, 30}, {40, 80, 40}};
    for (unsigned n = 2; n <= 4; ++n) {
        const std::string base = "\"MP BBT Partition " + std::to_string(n) + " ";
        p += base + "Attribute\" = 0\n" + base + "Start\" = " + std::to_string(parts[n - 2][0]) + "\n" + base +
             "End\" = " + std::to_string(parts[n - 2][1]) + "\n" + base + "Length\" = " +
             std::to_string(parts[n - 2][2]) + "\n";
    }
    return p;
}

std::string Socket(unsigned n, const std::string& extra = "", std::string presets = "") {
    for (std::uint32_t b : kBad[n])
        presets += std::string(presets.empty() ? "" : ", ") + "{ block = " + std::to_string(b) +
                   ", page = 0, byte = 512, bytes = [0] }";
    return hosttest::SocketToml(n, kBad[n]) + "preset = [" + presets + "]\n" + extra;
}

bool Good(const Blocks& bad, std::uint32_t b) {
    return b < kDevice && !bad.count(b);
}

// Logical to physical: the skip from block 0 with 7-14 on adjacent pairs, then the
// replacement area with the pool from the top.
std::map<std::uint32_t, std::uint32_t> Placement(const Blocks& bad, std::vector<std::uint32_t>& pool) {
    pool.clear();
    for (std::uint32_t b = kDevice; b-- > 0 && pool.size() < kPool;)
        if (Good(bad, b))
            pool.push_back(b);
    std::map<std::uint32_t, std::uint32_t> map;
    std::uint32_t c = 0;
    for (std::uint32_t k = 0; k < kSkipEnd; ++k) {
        while (!Good(bad, c))
            ++c;
        if ((k == 7 || k == 9 || k == 11 || k == 13) && !Good(bad, c + 1)) {
            std::uint32_t m = 0; // the next adjacent good pair
            while (!(Good(bad, c + m + 2) && Good(bad, c + m + 3)))
                ++m;
            c += m + 2;
        }
        map[k] = c++;
    }
    std::size_t next = 0;
    for (std::uint32_t k = 40; k < 80; ++k)
        map[k] = bad.count(k) ? pool[next++] : k;
    return map;
}

Bytes TablePage(const Blocks& bad, const std::vector<std::uint32_t>& pool) {
    Bytes table(2048, 0xFF);
    std::size_t e = 0;
    const auto put = [&](std::uint16_t a, std::uint16_t b, std::uint16_t d) {
        StoreLE16(&table[8 * e], a);
        StoreLE16(&table[8 * e + 2], b);
        StoreLE16(&table[8 * e + 4], 0);
        StoreLE16(&table[8 * e + 6], d);
        ++e;
    };
    for (std::uint32_t b : bad)
        if (b >= 40 && b < 80)
            put(0, std::uint16_t(b), std::uint16_t(pool[e]));
    while (e < kPool)
        put(0xEEEE, 0xFFFE, std::uint16_t(pool[e]));
    Bytes page(kDumpPageBytes, 0xFF);
    for (std::size_t k = 0; k < 4; ++k) {
        std::copy_n(table.begin() + std::ptrdiff_t(512 * k), 512, page.begin() + std::ptrdiff_t(538 * k));
        if (k == 0)
            page[512] = page[513] = 0xBB;
        Bch12Parity(&page[538 * k], &page[538 * k + 518], CODE_FORM_BIT_SERIAL);
    }
    return page;
}

// Device blocks first..last of host socket n after job A.
Bytes ExpectedDump(const Bytes& image, unsigned n, std::uint32_t first, std::uint32_t last, bool failed) {
    const Blocks& bad = kBad[n];
    Bytes dump(std::size_t(last - first + 1) * kDumpBlockBytes, 0xFF);
    const auto at = [&](std::uint32_t phys) {
        return dump.begin() + std::ptrdiff_t(std::size_t(phys - first) * kDumpBlockBytes);
    };
    for (std::uint32_t b : bad)
        if (b >= first && b <= last) {
            at(b)[2048] = at(b)[kDumpPageBytes + 2048] = 0x00; // the factory's marks
            at(b)[512] = 0x00;                                 // the preset
        }
    if (failed)
        return dump;
    std::vector<std::uint32_t> pool;
    for (const auto& [log, phys] : Placement(bad, pool)) {
        if (phys < first || phys > last || (log >= kSkipImage && log < kSkipEnd))
            continue;
        if (log == 1 || log == 2) {
            const Bytes page = TablePage(bad, pool);
            std::copy(page.begin(), page.end(), at(phys));
            continue;
        }
        std::copy_n(image.begin() + std::ptrdiff_t(std::size_t(log) * kDumpBlockBytes), kDumpBlockBytes, at(phys));
    }
    return dump;
}

class NandhostMpBbtTest : public hosttest::NandhostJobTest {
protected:
    void SetUp() override {
        hosttest::NandhostJobTest::SetUp();
        image = Image();
        WriteBytes("img.bin", image);
    }
    std::string JobA(const std::string& dump) const {
        std::string s;
        for (unsigned n = 1; n <= 4; ++n)
            s += Socket(n);
        return "image = \"../img.bin\"\nsteps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
               "dump_blocks = " + dump + "\n" + Params(2) + s;
    }
    Bytes image;
};

TEST_F(NandhostMpBbtTest, JobAPlacesSkipPairsReplacementsAndTablePages) {
    const Job a = RunJob("a", JobA("[0, 79]"));
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_TRUE(LogHas(a.report,
                       "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!"));
    EXPECT_TRUE(LogHas(a.report, "Use BBMARK_DEFAULT BB mark style As error met"));
    EXPECT_FALSE(LogHas(a.report, "Inconsistent Bad Block Info"));
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-32, 40-2047");
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), n == 4 ? "fail" : "pass");
        EXPECT_TRUE(SameBytes(hosttest::ReadBytes(OutDir("a") / ("socket-" + std::to_string(n) + ".dump")),
                              ExpectedDump(image, n, 0, 79, n == 4)));
    }
    const auto& f = a.report["sockets"][3]["failures"];
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f[0]["operation"].S(), "READ");
    hosttest::ExpectNoAddressErrors(a.report);

    const Job top = RunJob("a-top", JobA("[2040, 2047]"));
    ASSERT_EQ(top.run.status, 1) << top.run.out << top.run.err;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(hosttest::ReadBytes(OutDir("a-top") / ("socket-" + std::to_string(n) + ".dump")),
                              ExpectedDump(image, n, 2040, 2047, n == 4)))
            << n;
}

// Job B: sockets 1-3 start from job A's dumps, with the same factory bad blocks and presets.
// Blocks 1 and 2 now carry the table marks, so the scheme's own page checks decide the bad
// blocks (no fallback) and programming again gives A's bytes. A fresh device (socket 3 with
// no contents) lacks the marks: detection 1 fails every socket before anything is written;
// detection 0 ignores the page checks and runs the engine's mark scan, so a block whose byte
// 512 alone reads 0x00 (socket 1's block 20) stays good.
TEST_F(NandhostMpBbtTest, JobBFromJobADumps) {
    const Job a = RunJob("a", JobA("[0, 79]"));
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    const auto sockets = [](bool freshThird, const std::string& presetFirst) {
        std::string s;
        for (unsigned n = 1; n <= 3; ++n)
            s += Socket(n,
                        freshThird && n == 3 ? "" : "contents = \"a.out/socket-" + std::to_string(n) + ".dump\"\n",
                        n == 1 ? presetFirst : "");
        return s;
    };
    const std::string steps = "image = \"../img.bin\"\ndump_blocks = [0, 79]\n"
                              "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n";

    const Job b = RunJob("b2", steps + Params(2) + sockets(false, ""));
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    EXPECT_FALSE(LogHas(b.report, "Use BBMARK_DEFAULT BB mark style As error met"));
    EXPECT_FALSE(LogHas(b.report, "BB mark style As error met"));
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const auto& socket = b.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "pass");
        const auto listed = socket["scheme_bad_blocks"].Numbers();
        const Blocks got(listed.begin(), listed.end());
        EXPECT_EQ(got, kBad[n]);
        const std::string dump = "socket-" + std::to_string(n) + ".dump";
        EXPECT_TRUE(SameBytes(hosttest::ReadBytes(OutDir("b2") / dump), hosttest::ReadBytes(OutDir("a") / dump)));
    }
    EXPECT_EQ(b.report["sockets"][3]["result"].S(), "empty");

    const Job one = RunJob("b1", steps + Params(1) + sockets(true, ""));
    EXPECT_EQ(one.run.status, 1);
    EXPECT_TRUE(LogHas(one.report, "BB mark style As error met"));
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const auto& socket = one.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "fail");
        ASSERT_FALSE(socket["failures"].items.empty());
        EXPECT_EQ(socket["failures"][0]["operation"].S(), "BBCHECK");
        std::uint64_t programmed = 0;
        for (const auto& step : one.report["steps"].items)
            if (step.Has("devices"))
                for (const auto& d : step["devices"].items)
                    if (d["socket"].U() == n)
                        programmed += d["pages_programmed"].U();
        EXPECT_EQ(programmed, 0u);
    }
    EXPECT_TRUE(SameBytes(hosttest::ReadBytes(OutDir("b1") / "socket-1.dump"),
                          hosttest::ReadBytes(OutDir("a") / "socket-1.dump")));

    const std::string lone = "{ block = 20, page = 0, byte = 512, bytes = [0] }";
    const Job zero = RunJob("b0", steps + Params(0) + sockets(true, lone));
    ASSERT_EQ(zero.run.status, 0) << zero.run.out << zero.run.err;
    EXPECT_FALSE(LogHas(zero.report, "BB mark style As error met"));
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const auto& socket = zero.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "pass");
        const auto listed = socket["scheme_bad_blocks"].Numbers();
        const Blocks got(listed.begin(), listed.end());
        EXPECT_EQ(got, kBad[n]);
        EXPECT_TRUE(SameBytes(hosttest::ReadBytes(OutDir("b0") / ("socket-" + std::to_string(n) + ".dump")),
                              ExpectedDump(image, n, 0, 79, false)));
    }
}

// Every host memory request of job A on the passing sockets refused in turn: the scheme's
// three per-socket buffers answer 545 with their own texts, any other request the host's own
// report; nothing is left held.
TEST_F(NandhostMpBbtTest, RefusedHostMemory) {
    std::string sockets;
    for (unsigned n = 1; n <= 3; ++n)
        sockets += Socket(n);
    const std::string base = "image = \"../img.bin\"\ndump_blocks = [0, 0]\n"
                             "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n" +
                             Params(2);
    const auto refusals = FailMallocSweep("malloc", base, sockets, "..\\BBMgr_MP_BBT_with_12BitECC", 1,
                                          [](const std::string& run, const Job& j, std::size_t) {
                                              EXPECT_NE(j.run.status, 0) << run;
                                              EXPECT_FALSE(j.report.Has("host_notes")) << run;
                                          });
    std::vector<std::string> got;
    for (const auto& r : refusals) {
        EXPECT_EQ(r.code, 545u) << r.request;
        EXPECT_EQ(r.step, "Initialize") << r.request;
        got.push_back(r.message);
    }
    std::vector<std::string> want;
    for (int s = 0; s < 4; ++s)
        for (const char* what : {"m_dwBlockMap", "m_bBBTPageBuff", "m_BB_RP_Table"})
            want.push_back(std::string("No engoht memory for ") + what + "\n");
    EXPECT_EQ(got, want);
}

// Settings refused when the scheme is set up, before the devices are touched.
TEST_F(NandhostMpBbtTest, RefusedSettingsWriteNothing) {
    struct Case {
        const char* name;
        std::string params;
        const char* message;
    };
    std::string noCount = Params(2);
    const std::string countLine = "\"MP BBT Totoal Partition:\" = 5\n";
    noCount.erase(noCount.find(countLine), countLine.size());
    std::string three = Params(2);
    three.replace(three.find("Partition:\" = 5"), 15, "Partition:\" = 3");
    const Case cases[] = {
        {"no-count", noCount, "Missing parameter: MP BBT Totoal Partition:"},
        {"three", three, "Invalid setting for \"MP BBT Totoal Partition:\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job j = RunJob(c.name, "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\"]\n" + c.params +
                                         Socket(1));
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_MP_BBT_with_12BitECC");
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
    }
}

} // namespace
