// The Monahans reserve-pool schemes (108, 248, 225, 201, 230, 233, 286, and 236 through its
// Monahans part) serve 2048 + 64-byte pages only: on this device (128 spare bytes) a complete
// job stops at initialisation with the scheme's report, the host's selection stays whole,
// and no socket is touched.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;

// A block is 64 pages of 2048 data and 128 spare bytes, 139264 bytes in all. The dumps keep each
// page's spare bytes right after its data.
constexpr std::size_t kBlockBytes = 64 * 2176;

// An entry may leave out the events, which then default to an empty list; the log search in the
// test then has nothing to check.
struct PoolScheme {
    unsigned id;
    // Compared whole with the report's file entry, so the backslashes and case count.
    const char* file;
    // Pasted into the job text just before the first socket header, so the last line must end in a
    // newline.
    const char* parameters;
    std::vector<std::string> events = {}; // in this order in the event log
};

// Found by GoogleTest through the argument's namespace, so it must stay beside PoolScheme; without
// it a failure would show the parameter as raw bytes.
void PrintTo(const PoolScheme& s, std::ostream* os) {
    *os << s.id;
}

const char kMonParameters[] = "\"MON: Number of Reserved blocks\" = 16\n\"Spare area\" = 1\n";

class NandhostMonahansTest : public hosttest::NandhostJobTest,
                             public ::testing::WithParamInterface<PoolScheme> {};

TEST_P(NandhostMonahansTest, ThisDevicesSpareAreaIsRefused) {
    const PoolScheme& p = GetParam();
    WriteBytes("img.bin", MakeImage(4));
    const std::string name = "monahans-" + std::to_string(p.id);
    // Keys after a TOML table header belong to that table, so the image, steps and dump range have
    // to come before the parameters.
    const std::string job =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", "
        "\"read\", \"powerdown\"]\ndump_blocks = [0, 3]\n[parameters]\n\"Bad block handling type\" = " +
        std::to_string(p.id) + "\n" + p.parameters +
        "[socket.1]\n[socket.2]\nbad_blocks = [2]\n[socket.3]\nbad_blocks = [1, 3]\n[socket.4]\n"
        "bad_blocks = [2047]\n";
    const Job j = RunJob(name, job);
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["outcome"].S(), "aborted");
    EXPECT_EQ(init["error_report"]["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["file"].S(), p.file);
    // An exact match: the misspelling is part of the expected text.
    EXPECT_EQ(init["error_report"]["message"].S(), "Only Large page devices supportted by this BBM now");
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-2047");
    const std::vector<std::string> log = j.report["event_log"].Strings();
    // The search moves only forward, which enforces the order of the events. It resumes on the
    // matched entry itself, so one log entry may satisfy two neighbouring texts.
    auto at = log.begin();
    for (const std::string& line : p.events) {
        at = std::find_if(at, log.end(),
                          [&](const std::string& l) { return l.find(line) != std::string::npos; });
        ASSERT_NE(at, log.end()) << line;
    }
    // A step without a device list contributes an empty one. The conditional yields a temporary,
    // which the range-for keeps alive for the loop.
    for (const auto& step : j.report["steps"].items)
        for (const auto& d :
             step.Has("devices") ? step["devices"].items : decltype(step["devices"].items){}) {
            EXPECT_EQ(d["pages_programmed"].U(), 0u) << step["step"].S();
            EXPECT_EQ(d["blocks_erased"].U(), 0u) << step["step"].S();
        }
    // Bad blocks inside the dumped range 0-3, by socket. Socket 4's block 2047 lies outside it, so
    // its dump is expected fully erased.
    const std::vector<std::vector<std::uint32_t>> bad = {{}, {2}, {1, 3}, {}};
    for (unsigned n = 1; n <= 4; ++n) {
        const Bytes dump = ReadBytes(OutDir(name) / ("socket-" + std::to_string(n) + ".dump"));
        EXPECT_NE(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
        Bytes want(4 * kBlockBytes, 0xFF);
        // The factory mark is the first spare byte of pages 0 and 1. For block 2 these are offsets
        // 278528 + 2048 = 280576 and 280576 + 2176 = 282752.
        for (std::uint32_t b : bad[n - 1])
            want[b * kBlockBytes + 2048] = want[b * kBlockBytes + 2176 + 2048] = 0x00;
        EXPECT_TRUE(SameBytes(dump, want)) << "socket " << n;
    }
}

// The scheme number becomes the test name suffix, so each id may appear once only.
INSTANTIATE_TEST_SUITE_P(
    Schemes, NandhostMonahansTest,
    ::testing::Values(PoolScheme{108, "..\\BBMgr_Monahans",
                                 "\"MON: Number of Reserved blocks\" = 16\n\"Spare area\" = 1\n"},
                      PoolScheme{248, "..\\BBMgr_Monahans_with_BCH_ECC",
                                 "\"MON: Number of Reserved blocks\" = 16\n\"Spare area\" = 1\n"},
                      PoolScheme{225, "..\\BBMgr_BootRom",
                                 "\"RBA area: Number of blocks\" = 40\n\"RBA area: Start block\" = 1000\n"},
                      PoolScheme{201, "..\\BBMgr_Monahans_AtmelECC", kMonParameters},
                      PoolScheme{230, "..\\BBMgr_Monahans_InternalECC", kMonParameters},
                      PoolScheme{233, "..\\BBMgr_Monahans_InternalECC_V2", kMonParameters},
                      PoolScheme{286, "..\\BBMgr_Reserve_BBT", kMonParameters},
                      // Both parts are built before the Monahans part initialises.
                      PoolScheme{
                          236,
                          "..\\BBMgr_Monahans",
                          "\"MON: Number of Reserved blocks\" = 5\n\"Spare area\" = 1\n",
                          {"Bad blocking scheme = Monahans_FX41_MIX",
                           "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved "
                           "#5 blocks for BB(at the end of the chip)\n",
                           "Bad blocking scheme = Monahans BBM",
                           "Bad blocking scheme = Datalight FlashFX Pro 4.1"}}),
    [](const auto& info) { return std::to_string(info.param.id); });

} // namespace
