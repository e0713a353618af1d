// The XSR schemes of the GBBM family run as a user runs them, on layout L: user area from
// block 0, unlocked part from block 20, RBA 40-2047, the three example partitions (the
// fourth group missing: the report the module goes on from). Scheme 77 programs and
// verifies four sockets (dumps byte for byte against support/XsrModel.h), a second job
// verifies and reads the devices; scheme 262 programs the image and stops at its first
// control page on this device. The refused settings, and every refused host memory request.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"
#include "support/XsrModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::ReadBlocks;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
using Bytes = std::vector<std::uint8_t>;
using gbbmmodel::Layout;

constexpr std::uint32_t kImageBlocks = 46;
const bbtest::SchemeGeometry kDevice{};

// Host sockets 1-4 (socket index 3-0).
const std::array<std::set<std::uint32_t>, 5> kBad = {
    std::set<std::uint32_t>{}, {3, 4, 30}, {2047}, {5, 25, 42}, {}};

std::string Params(unsigned scheme, const std::string& extra = "") {
    std::string p = "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) +
                    "\n\"Unlocked area: Start block\" = 20\n\"RBA area: Start block\" = 40\n"
                    "\"RBA area: Number of blocks\" = 2008\n\"UBA area: Start block\" = 0\n"
                    "\"Partition Table Format start size\" = 0\n";
    const unsigned ids[3] = {0x11, 0x33, 0x55}, attributes[3] = {0x22, 0x44, 0x66}, starts[3] = {0, 100, 600},
                   lengths[3] = {100, 400, 800};
    for (unsigned i = 0; i < 3; ++i) {
        const std::string n = "\"Partition " + std::to_string(i + 1);
        p += n + " ID\" = " + std::to_string(ids[i]) + "\n" + n +
             " Attribute\" = " + std::to_string(attributes[i]) + "\n" + n +
             " Start\" = " + std::to_string(starts[i]) + "\n" + n +
             " Length\" = " + std::to_string(lengths[i]) + "\n";
    }
    return p + extra;
}

std::string Sockets(const std::string& extra = "") {
    std::string s;
    for (unsigned n = 1; n <= 4; ++n)
        s += hosttest::SocketToml(n, kBad[n]) + extra;
    return s;
}

// Device blocks first..last of host socket n after scheme 77 (or, `controlPages` false,
// the image only).
Bytes Model(const Bytes& image, unsigned n, std::uint32_t first, std::uint32_t last, bool controlPages) {
    const Layout l;
    Bytes dump = partjob::BlankDump(kBad[n], {}, first, last);
    const xsrmodel::Choice6 c = xsrmodel::Choose6(kBad[n], l, 2048);
    for (std::uint32_t k = 0; k < 40; ++k) {
        const auto it = c.pages.remap.find(k);
        partjob::PutImageBlock(dump, first, image, k, it == c.pages.remap.end() ? k : it->second);
    }
    if (!controlPages)
        return dump;
    for (std::uint32_t d = 0; d < 6; ++d) {
        if (c.control[d] < first || c.control[d] > last)
            continue;
        for (std::uint32_t page = 0; page < 64; ++page) {
            const Bytes p = xsrmodel::PiaControlPage(d, page, kDevice, l, kBad[n], false);
            std::copy(p.begin(), p.end(),
                      dump.begin() +
                          std::ptrdiff_t((c.control[d] - first) * kBlockBytes + page * kPageBytes));
        }
    }
    return dump;
}

class NandhostXsrTest : public hosttest::NandhostJobTest {};

constexpr char kProgram[] = "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n";

TEST_F(NandhostXsrTest, PiaFourSocketsThenVerifyAndReadTheDevices) {
    const Bytes image = hosttest::MakeImage(kImageBlocks);
    WriteBytes("img.bin", image);
    const Job a = RunJob("pia", std::string("image = \"../img.bin\"\n") + kProgram + Params(77) + Sockets());
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    ExpectNoAddressErrors(a.report);
    const auto& caught = a.report["steps"][0]["caught_reports"];
    ASSERT_EQ(caught.items.size(), 1u);
    EXPECT_EQ(caught[0]["code"].U(), 553u);
    EXPECT_EQ(caught[0]["file"].S(), "..\\BBMgr_GBBM2_PIA_RFS121");
    EXPECT_EQ(caught[0]["message"].S(), "Missing parameter: Partition 4 ID");
    EXPECT_NE(a.text.find("reports the module went on from:"), std::string::npos) << a.text;
    EXPECT_TRUE(hosttest::LogHas(a.report, "Partition info number is 3 \n"));
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass") << n;
        const std::filesystem::path dump = OutDir("pia") / ("socket-" + std::to_string(n) + ".dump");
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 0, 47), Model(image, n, 0, 47, true))) << "socket " << n;
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 2040, 2047), Model(image, n, 2040, 2047, true)))
            << "socket " << n;
    }
    // Spelled out, socket 4: UPCB 42 naming 43, LPCB 2047 naming itself with the partition page.
    const Bytes upcb = ReadBlocks(OutDir("pia") / "socket-4.dump", 42, 42);
    EXPECT_EQ(Bytes(upcb.begin(), upcb.begin() + 12),
              (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 43, 0}));
    const Bytes lpcb = ReadBlocks(OutDir("pia") / "socket-4.dump", 2047, 2047);
    EXPECT_EQ(Bytes(lpcb.begin(), lpcb.begin() + 12),
              (Bytes{'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 0xFF, 0x07}));
    EXPECT_EQ(Bytes(lpcb.begin() + 1024, lpcb.begin() + 1036),
              (Bytes{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00}));
    // Socket 2, bad [2047]: LPCB 2046 naming itself.
    const Bytes s2 = ReadBlocks(OutDir("pia") / "socket-2.dump", 2046, 2046);
    EXPECT_EQ(Bytes(s2.begin() + 10, s2.begin() + 12), (Bytes{0xFE, 0x07}));
    // Socket 3, bad [5, 25, 42]: UPCB 43 naming 44, 25 -> 45 in the UBMP.
    const Bytes s3 = ReadBlocks(OutDir("pia") / "socket-3.dump", 43, 43);
    EXPECT_EQ(Bytes(s3.begin() + 10, s3.begin() + 12), (Bytes{44, 0}));
    EXPECT_EQ(Bytes(s3.begin() + kPageBytes, s3.begin() + kPageBytes + 8),
              (Bytes{0xFE, 0xFC, 1, 0, 25, 0, 5, 0}));

    // Job B: the same devices, verified and read back; the control blocks at their image positions.
    std::string socketsB;
    for (unsigned n = 1; n <= 4; ++n)
        socketsB += hosttest::SocketToml(n, kBad[n]) + "contents = \"pia.out/socket-" + std::to_string(n) +
                    ".dump\"\n";
    const Job b = RunJob("pia-again",
                         std::string("image = \"../img.bin\"\nsteps = [\"powerup\", \"verify\", \"read\"]\n"
                                     "read_socket = 3\ndump_blocks = [0, 0]\n") +
                             Params(77) + socketsB);
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(b.report["sockets"][n - 1]["result"].S(), "pass") << n;
    const Bytes back = ReadBytes(OutDir("pia-again") / "readback.bin");
    ASSERT_EQ(back.size(), kImageBlocks * kBlockBytes);
    EXPECT_TRUE(SameBytes(Bytes(back.begin(), back.begin() + 40 * kBlockBytes),
                          Bytes(image.begin(), image.begin() + 40 * kBlockBytes)));
    for (std::uint32_t d = 0; d < 6; ++d)
        for (std::uint32_t page = 0; page < 2; ++page) {
            const auto at = back.begin() + std::ptrdiff_t((40 + d) * kBlockBytes + page * kPageBytes);
            EXPECT_EQ(Bytes(at, at + kPageBytes),
                      xsrmodel::PiaControlPage(d, page, kDevice, Layout{}, kBad[3], false))
                << d << " page " << page;
        }
}

TEST_F(NandhostXsrTest, PiaWithAnIncompleteSecondGroup) {
    WriteBytes("img.bin", hosttest::MakeImage(kImageBlocks));
    const Job j = RunJob(
        "pia-short", std::string("image = \"../img.bin\"\ndump_blocks = [0, 0]\n") + kProgram +
                         hosttest::EditParameter(Params(77), "Partition 2 Attribute", "") + "[socket.4]\n");
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_TRUE(hosttest::LogHas(j.report, "Partition info number is 1 \n"));
    EXPECT_TRUE(hosttest::LogHas(
        j.report, "Last partition info = 1, ID =   11, Attribute =   22, Start =    0, m_Length =   64, \n"));
    EXPECT_EQ(j.report["steps"][0]["caught_reports"][0]["message"].S(),
              "Missing parameter: Partition 2 Attribute");
}

TEST_F(NandhostXsrTest, XsrProgramsTheImageThenStopsAtItsFirstControlPage) {
    const Bytes image = hosttest::MakeImage(43);
    WriteBytes("img.bin", image);
    const Job j = RunJob("xsr", std::string("image = \"../img.bin\"\ndump_blocks = [0, 47]\n") + kProgram +
                                    Params(262) + Sockets());
    EXPECT_EQ(j.run.status, 1);
    bool found = false;
    for (const auto& step : j.report["steps"].items) {
        if (!step.Has("error_report"))
            continue;
        found = true;
        EXPECT_EQ(step["step"].S(), "Program");
        EXPECT_EQ(step["code"].U(), 552u);
        EXPECT_EQ(step["error_report"]["message"].S(), "Under development.");
        EXPECT_EQ(step["error_report"]["file"].S(), "..\\BBMgr_Samsung_GBBM2_XSR");
    }
    EXPECT_TRUE(found);
    for (unsigned n = 1; n <= 4; ++n) {
        const Bytes dump = ReadBytes(OutDir("xsr") / ("socket-" + std::to_string(n) + ".dump"));
        // 33's three control blocks: the image blocks are placed as 33 places them.
        Bytes want = partjob::BlankDump(kBad[n], {}, 0, 47);
        const gbbmmodel::Choice c = gbbmmodel::Choose(kBad[n], Layout{}, 2048);
        for (std::uint32_t k = 0; k < 40; ++k) {
            const auto it = c.remap.find(k);
            partjob::PutImageBlock(want, 0, image, k, it == c.remap.end() ? k : it->second);
        }
        EXPECT_TRUE(SameBytes(dump, want)) << "socket " << n;
    }
}

TEST_F(NandhostXsrTest, RefusedSettings) {
    WriteBytes("img.bin", hosttest::MakeImage(kImageBlocks));
    struct Case {
        unsigned scheme;
        const char* name;
        const char* value; // "" = the parameter missing
        const char* message;
    };
    const Case cases[] = {
        {77, "RBA area: Number of blocks", "5", "Invalid setting for \"RBA area: Number of blocks\""},
        {77, "RBA area: Number of blocks", "2049", "Invalid setting for \"RBA area: Number of blocks\""},
        {262, "RBA area: Number of blocks", "2", "Invalid setting for \"RBA area: Number of blocks\""},
        {77, "RBA area: Start block", "30", "RBA area is not at the end of the device"},
        {262, "Unlocked area: Start block", "40", "Start of second partition overlaps with RBA area"},
        {77, "UBA area: Start block", "", "Missing parameter: UBA area: Start block"},
    };
    unsigned k = 0;
    for (const Case& c : cases) {
        const std::string name = "refused-" + std::to_string(++k);
        SCOPED_TRACE(name + ": " + c.message);
        const Job j =
            RunJob(name, std::string("image = \"../img.bin\"\ndump_blocks = [0, 0]\n") + kProgram +
                             hosttest::EditParameter(Params(c.scheme), c.name, c.value) + "[socket.4]\n");
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        EXPECT_EQ(ReadBytes(OutDir(name) / "socket-4.dump"), Bytes(kBlockBytes, 0xFF));
    }
    // Without the unit-size parameter the power-up ends.
    const Job j =
        RunJob("no-unit", std::string("image = \"../img.bin\"\ndump_blocks = [0, 0]\n") + kProgram +
                              hosttest::EditParameter(Params(77), "Partition Table Format start size", "") +
                              "[socket.4]\n");
    EXPECT_EQ(j.run.status, 1);
    EXPECT_EQ(j.report["steps"][1]["error_report"]["message"].S(),
              "Missing parameter: Partition Table Format start size");
}

// Each host memory request refused in turn, one socket: the schemes take none themselves,
// and nothing is left over.
TEST_F(NandhostXsrTest, RefusedHostMemory) {
    WriteBytes("img.bin", hosttest::MakeImage(kImageBlocks));
    const std::string base = std::string("image = \"../img.bin\"\ndump_blocks = [0, 0]\n"
                                         "steps = [\"powerup\", \"powerdown\"]\n") +
                             Params(77);
    const auto refusals = FailMallocSweep("malloc77", base, "[socket.4]\n", "..\\BBMgr_GBBM2_PIA_RFS121", 1,
                                          [](const std::string& run, const Job& j, std::size_t) {
                                              EXPECT_NE(j.run.status, 0) << run;
                                              EXPECT_FALSE(j.report.Has("host_notes")) << run;
                                          });
    EXPECT_TRUE(refusals.empty());
}

} // namespace
