// The XSR schemes of the GBBM family run as a user runs them, on layout L: user area from
// block 0, unlocked part from block 20, RBA 40-2047, the three example partitions (the
// fourth group missing: the report the module goes on from). Scheme 77 programs and
// verifies four sockets (dumps byte for byte against support/XsrModel.h), a second job
// verifies and reads the devices; scheme 262, on layout L' near the device's top, programs
// the image and stops at its first control page on this device. The refused settings, and
// every refused host memory request.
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
#include <tuple>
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

// Logical blocks 0-39 are image data; positions 40-45 belong to the six control blocks, so a
// readback of 46 blocks returns control pages there instead of the image's own bytes.
constexpr std::uint32_t kImageBlocks = 46;
const bbtest::SchemeGeometry kDevice{};

// Host sockets 1-4 (socket index 3-0).
const std::array<std::set<std::uint32_t>, 5> kBad = {
    std::set<std::uint32_t>{}, {3, 4, 30}, {2047}, {5, 25, 42}, {}};

// Builds the parameter table for layout L. It opens the [parameters] header itself, so top-level
// keys such as image, steps and dump_blocks must come before it in the job text, and the socket
// tables after it. The RBA area ends exactly at the device's end: 40 + 2008 = 2048. Text in
// `extra` lands in the same table.
std::string Params(unsigned scheme, const std::string& extra = "") {
    std::string p = "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) +
                    "\n\"Unlocked area: Start block\" = 20\n\"RBA area: Start block\" = 40\n"
                    "\"RBA area: Number of blocks\" = 2008\n\"UBA area: Start block\" = 0\n"
                    "\"Partition Table Format start size\" = 0\n";
    // The values go into the job as decimal text, while the module logs them in hex: ID 0x11 is
    // written as 17 and logged as 11, length 100 is logged as 64.
    const unsigned ids[3] = {0x11, 0x33, 0x55}, attributes[3] = {0x22, 0x44, 0x66}, starts[3] = {0, 100, 600},
                   lengths[3] = {100, 400, 800};
    // Only groups 1 to 3 are written. The lookup of "Partition 4 ID" then fails, and the module
    // reports that and goes on with three partitions.
    for (unsigned i = 0; i < 3; ++i) {
        const std::string n = "\"Partition " + std::to_string(i + 1);
        p += n + " ID\" = " + std::to_string(ids[i]) + "\n" + n +
             " Attribute\" = " + std::to_string(attributes[i]) + "\n" + n +
             " Start\" = " + std::to_string(starts[i]) + "\n" + n +
             " Length\" = " + std::to_string(lengths[i]) + "\n";
    }
    return p + extra;
}

// Sockets 1-4 with their bad blocks (kBad[0] stands for no socket).
std::string Sockets() {
    // Entry 0 is dropped because SocketsToml takes its first set as socket 1, whereas the tests
    // index kBad by the host socket number itself.
    return hosttest::SocketsToml(std::vector<std::set<std::uint32_t>>(kBad.begin() + 1, kBad.end()));
}

// Device blocks first..last of host socket n after scheme 77 (or, `controlPages` false,
// the image only).
Bytes Model(const Bytes& image, unsigned n, std::uint32_t first, std::uint32_t last, bool controlPages) {
    // The default Layout has to describe the same areas as Params; if one changes without the
    // other, the model and the programmed device part ways.
    const Layout l;
    Bytes dump = partjob::BlankDump(kBad[n], {}, first, last);
    const xsrmodel::Choice6 c = xsrmodel::Choose6(kBad[n], l, 2048);
    // Places the 40 data blocks below the RBA area. A block missing from the remap stays on its
    // own number; a bad one goes to its replacement, as on socket 3, where logical 25 lands on 45.
    for (std::uint32_t k = 0; k < 40; ++k) {
        const auto it = c.pages.remap.find(k);
        partjob::PutImageBlock(dump, first, image, k, it == c.pages.remap.end() ? k : it->second);
    }
    if (!controlPages)
        return dump;
    // Writes each of the six control blocks where the choice put it. Those outside first..last are
    // skipped before the offset is computed, because the unsigned subtraction of `first` would
    // wrap for a lower block.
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

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class NandhostXsrTest : public hosttest::NandhostJobTest {};

// A top-level key, so it has to stand ahead of the [parameters] table in every job text; after
// that header it would be read as a parameter.
constexpr char kProgram[] = "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n";

TEST_F(NandhostXsrTest, PiaFourSocketsThenVerifyAndReadTheDevices) {
    const Bytes image = hosttest::MakeImage(kImageBlocks);
    WriteBytes("img.bin", image);
    // No dump_blocks here: the dumps are read below by device block number, from 0 up to 2047, and
    // job B loads them as the contents of its sockets.
    const Job a = RunJob("pia", std::string("image = \"../img.bin\"\n") + kProgram + Params(77) + Sockets());
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    ExpectNoAddressErrors(a.report);
    // Step 0 is the initialise step that runs ahead of the listed ones; the powerup comes at index
    // 1. The missing fourth group must leave exactly one report there without ending the run.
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
        // Two windows cover the places the scheme writes: 0-47 holds the data blocks and the low
        // end of the RBA area, 2040-2047 the high end, where the LPCB and the replacements for
        // locked blocks sit.
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 0, 47), Model(image, n, 0, 47, true))) << "socket " << n;
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 2040, 2047), Model(image, n, 2040, 2047, true)))
            << "socket " << n;
    }
    // Spelled out, socket 4: UPCB 42 naming 43, LPCB 2047 naming itself with the partition page.
    const Bytes upcb = ReadBlocks(OutDir("pia") / "socket-4.dump", 42, 42);
    // Bytes 10 and 11 hold a device block number, low byte first: 43, 0 is block 43, and in the
    // LPCB below 0xFF, 0x07 is 0x07FF = 2047.
    EXPECT_EQ(Bytes(upcb.begin(), upcb.begin() + 12),
              (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 43, 0}));
    const Bytes lpcb = ReadBlocks(OutDir("pia") / "socket-4.dump", 2047, 2047);
    EXPECT_EQ(Bytes(lpcb.begin(), lpcb.begin() + 12),
              (Bytes{'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 0xFF, 0x07}));
    // The partition data starts 1024 bytes into the LPCB's first page, so it shares that page with
    // the header checked above.
    EXPECT_EQ(Bytes(lpcb.begin() + 1024, lpcb.begin() + 1036),
              (Bytes{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00}));
    // Socket 2, bad [2047]: LPCB 2046 naming itself.
    const Bytes s2 = ReadBlocks(OutDir("pia") / "socket-2.dump", 2046, 2046);
    // 0x07FE = 2046: with 2047 bad the block moves down by one and the number in its header
    // follows.
    EXPECT_EQ(Bytes(s2.begin() + 10, s2.begin() + 12), (Bytes{0xFE, 0x07}));
    // Socket 3, bad [5, 25, 42]: UPCB 43 naming 44, 25 -> 45 in the UBMP.
    const Bytes s3 = ReadBlocks(OutDir("pia") / "socket-3.dump", 43, 43);
    EXPECT_EQ(Bytes(s3.begin() + 10, s3.begin() + 12), (Bytes{44, 0}));
    // The map is on the second page. After the four leading bytes and the count it pairs a bad
    // block with its replacement, the latter counted from the RBA start: 25, 0, 5, 0 means 25 goes
    // to 40 + 5 = 45. The header, by contrast, carries absolute block numbers.
    EXPECT_EQ(Bytes(s3.begin() + kPageBytes, s3.begin() + kPageBytes + 8),
              (Bytes{0xFE, 0xFC, 1, 0, 25, 0, 5, 0}));

    // Job B: the same devices, verified and read back; the control blocks at their image positions.
    std::string socketsB;
    // The contents key is appended straight after the socket's own text so that it falls into that
    // socket's table. The bad sets must equal those of job A, otherwise the remapping would not
    // fit the data on the devices.
    for (unsigned n = 1; n <= 4; ++n)
        socketsB += hosttest::SocketToml(n, kBad[n]) + "contents = \"pia.out/socket-" + std::to_string(n) +
                    ".dump\"\n";
    // With neither erase nor program among the steps, verify can pass only on what job A left in
    // the dumps.
    const Job b = RunJob("pia-again",
                         std::string("image = \"../img.bin\"\nsteps = [\"powerup\", \"verify\", \"read\"]\n"
                                     "read_socket = 3\ndump_blocks = [0, 0]\n") +
                             Params(77) + socketsB);
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(b.report["sockets"][n - 1]["result"].S(), "pass") << n;
    const Bytes back = ReadBytes(OutDir("pia-again") / "readback.bin");
    ASSERT_EQ(back.size(), kImageBlocks * kBlockBytes);
    // Socket 3 has 5 and 25 bad, so equality with the image shows that the read follows the
    // replacements and does not return the bad blocks.
    EXPECT_TRUE(SameBytes(Bytes(back.begin(), back.begin() + 40 * kBlockBytes),
                          Bytes(image.begin(), image.begin() + 40 * kBlockBytes)));
    // Control block d is read back at logical 40 + d, wherever it sits on the device. Pages 0 and
    // 1 are compared, built from kBad[3] because read_socket is 3.
    for (std::uint32_t d = 0; d < 6; ++d)
        for (std::uint32_t page = 0; page < 2; ++page) {
            const auto at = back.begin() + std::ptrdiff_t((40 + d) * kBlockBytes + page * kPageBytes);
            EXPECT_EQ(Bytes(at, at + kPageBytes),
                      xsrmodel::PiaControlPage(d, page, kDevice, Layout{}, kBad[3], false))
                << d << " page " << page;
        }
}

// An empty value removes the parameter. A gap in group 2 ends the list there, so group 3 is not
// counted although it is complete: one partition remains, against three in the test above.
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

// Layout L' (user area from block 1900, unlocked part from 1920, RBA 1948-2047): the 48
// image blocks placed as 33 places them, then 552 at logical 48, the first control page.
TEST_F(NandhostXsrTest, XsrOnLayoutLPrimeProgramsTheImageThenStopsAtItsFirstControlPage) {
    // The same areas twice: `l` feeds the model, the edited parameters below feed the module, and
    // both must agree. 1948 + 100 = 2048 keeps the RBA area at the device's end, and 1948 - 1900
    // gives the 48 data blocks.
    const Layout l{1900, 1920, 1948, 100};
    const std::array<std::set<std::uint32_t>, 5> bad = {
        std::set<std::uint32_t>{}, {1901, 1902}, {2047}, {1905, 1925, 1950}, {}};
    std::string params = Params(262);
    // These replace values Params has already written; the partition groups and the unit size stay
    // as in layout L.
    for (const auto& [name, value] : {std::pair{"Unlocked area: Start block", "1920"},
                                      {"RBA area: Start block", "1948"},
                                      {"RBA area: Number of blocks", "100"},
                                      {"UBA area: Start block", "1900"}})
        params = hosttest::EditParameter(params, name, value);
    // 51 blocks reach past logical 47, so the program step gets as far as logical 48 and its first
    // control page.
    const Bytes image = hosttest::MakeImage(51);
    WriteBytes("img.bin", image);
    const Job j = RunJob(
        "xsr", std::string("image = \"../img.bin\"\ndump_blocks = [1900, 1950]\n") + kProgram + params +
                   hosttest::SocketsToml(std::vector<std::set<std::uint32_t>>(bad.begin() + 1, bad.end())));
    EXPECT_EQ(j.run.status, 1);
    // The run must end in the Program step itself, not at initialise as the refused settings do.
    hosttest::ExpectEndingReport(j.report, "Program", 552, "Under development.",
                                 "..\\BBMgr_Samsung_GBBM2_XSR");
    for (unsigned n = 1; n <= 4; ++n) {
        const Bytes dump = ReadBytes(OutDir("xsr") / ("socket-" + std::to_string(n) + ".dump"));
        // Starts from blank blocks and adds image data only, so the comparison also fails if any
        // control page was written between 1900 and 1950.
        Bytes want = partjob::BlankDump(bad[n], {}, 1900, 1950);
        const gbbmmodel::Choice c = gbbmmodel::Choose(bad[n], l, 2048);
        // Image block k belongs on device block 1900 + k, so the remap is looked up by the device
        // number, not by k.
        for (std::uint32_t k = 0; k < 48; ++k) {
            const auto it = c.remap.find(1900 + k);
            partjob::PutImageBlock(want, 1900, image, k, it == c.remap.end() ? 1900 + k : it->second);
        }
        EXPECT_TRUE(SameBytes(dump, want)) << "socket " << n;
    }
}

// ---- scheme 172: boot area 0-7 with three blocks of boot code, image at its own numbers ----

// Host sockets 1-4: the boot area one bad block past its spare (failed at the hand-over), at
// its limit with the top block bad, locked and unlocked replacements with an RBA block bad,
// boot blocks skipped.
const std::array<std::set<std::uint32_t>, 5> kAdiBad = {
    std::set<std::uint32_t>{}, {1, 2, 3, 4, 5, 6}, {1, 3, 4, 6, 7, 2047}, {12, 30, 40}, {2, 5}};

// Scheme 172 is given a boot code size but no UBA start; the empty value takes that parameter out
// again after Params has written it.
std::string AdiParams() {
    std::string p = Params(172, "\"BootCode SizeBlock\" = 3\n");
    return hosttest::EditParameter(p, "UBA area: Start block", "");
}

// Expected device blocks for scheme 172, which has two placement rules: boot code skips over bad
// blocks, while data from block 8 up is remapped into the RBA area as in Model.
Bytes AdiModel(const Bytes& image, unsigned n, std::uint32_t first, std::uint32_t last) {
    const Layout l;
    Bytes dump = partjob::BlankDump(kAdiBad[n], {}, first, last);
    // Bad blocks in the boot area are skipped, not replaced, so the choice is made on what
    // PastBootArea leaves of the set. AdiControlPage below is given the full set instead.
    const xsrmodel::Choice6 c = xsrmodel::Choose6(xsrmodel::PastBootArea(kAdiBad[n]), l, 2048);
    std::uint32_t boot = 0;
    for (std::uint32_t k = 0; k < 3; ++k, ++boot) {
        // Block 0 is used without looking at the bad set; from block 1 on, bad blocks are passed
        // over. Socket 2, bad [1, 3, 4, 6, 7], puts logical 0, 1, 2 on 0, 2, 5, the last three
        // good blocks of the area.
        while (boot != 0 && kAdiBad[n].count(boot))
            ++boot;
        if (boot >= first && boot <= last)
            partjob::PutImageBlock(dump, first, image, k, boot);
    }
    // Starts at 8 because image blocks 3-7 lie in the boot area beyond the three boot code blocks
    // and are not programmed.
    for (std::uint32_t k = 8; k < 40; ++k) {
        const auto it = c.pages.remap.find(k);
        const std::uint32_t phys = it == c.pages.remap.end() ? k : it->second;
        if (phys >= first && phys <= last)
            partjob::PutImageBlock(dump, first, image, k, phys);
    }
    // The range check has to come before the subtraction of `first`, which is unsigned.
    for (std::uint32_t d = 0; d < 6; ++d) {
        if (c.control[d] < first || c.control[d] > last)
            continue;
        for (std::uint32_t page = 0; page < 64; ++page) {
            const Bytes p = xsrmodel::AdiControlPage(d, page, kDevice, l, kAdiBad[n], false);
            std::copy(p.begin(), p.end(),
                      dump.begin() +
                          std::ptrdiff_t((c.control[d] - first) * kBlockBytes + page * kPageBytes));
        }
    }
    return dump;
}

TEST_F(NandhostXsrTest, AdiFourSocketsThenVerifyAndReadTheDevices) {
    const Bytes image = hosttest::MakeImage(kImageBlocks);
    WriteBytes("img.bin", image);
    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += hosttest::SocketToml(n, kAdiBad[n]);
    // Socket 1 has 1-6 bad, leaving only blocks 0 and 7 for three boot blocks. That costs the run
    // its zero status but must not stop the other sockets.
    const Job a = RunJob("adi", std::string("image = \"../img.bin\"\n") + kProgram + AdiParams() + sockets);
    // Socket 1 fails at the hand-over; every step ends well for the others.
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    // A failing socket is recorded under its own entry, so even with status 1 no step may carry an
    // error report.
    for (const auto& step : a.report["steps"].items)
        EXPECT_FALSE(step.Has("error_report")) << step["step"].S();
    ExpectNoAddressErrors(a.report);
    // Blocks 3-7 drop out of the selection; 40-45 stay in it as the positions of the control
    // blocks.
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-2, 8-45");
    EXPECT_EQ(a.report["steps"][0]["caught_reports"][0]["message"].S(), "Missing parameter: Partition 4 ID");
    EXPECT_TRUE(hosttest::LogHas(a.report, "There are too many bad blocks in BootLoader Area on the device "
                                           "need:2 blocks of padding on DUT1 \n"));
    const auto& failed = a.report["sockets"][0];
    EXPECT_EQ(failed["result"].S(), "fail");
    // The hand-over failure shows up as a single READ entry at address 0, and nothing may be added
    // by the later steps, which leave the socket out.
    ASSERT_EQ(failed["failures"].items.size(), 1u);
    EXPECT_EQ(failed["failures"][0]["operation"].S(), "READ");
    EXPECT_EQ(failed["failures"][0]["address"].U(), 0u);
    EXPECT_EQ(failed["failures"][0]["value"].U(), 1u);
    for (unsigned n = 2; n <= 4; ++n) {
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass") << n;
        const std::filesystem::path dump = OutDir("adi") / ("socket-" + std::to_string(n) + ".dump");
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 0, 47), AdiModel(image, n, 0, 47))) << "socket " << n;
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 2040, 2047), AdiModel(image, n, 2040, 2047)))
            << "socket " << n;
    }
    // Reads one block by its device number; this works because job A dumped without a dump_blocks
    // limit.
    auto block = [&](unsigned n, std::uint32_t b) {
        return ReadBlocks(OutDir("adi") / ("socket-" + std::to_string(n) + ".dump"), b, b);
    };
    // Socket 4, bad [2, 5]: logical 0-2 on 0, 1, 3.
    EXPECT_TRUE(
        SameBytes(block(4, 3), Bytes(image.begin() + 2 * kBlockBytes, image.begin() + 3 * kBlockBytes)));
    // Socket 3, bad [12, 30, 40]: UPCB 43 naming 44, 12 -> 2045 in the locked map, 30 -> 45.
    const Bytes upcb = block(3, 43);
    EXPECT_EQ(Bytes(upcb.begin() + 10, upcb.begin() + 12), (Bytes{44, 0}));
    // 0x1E is 30 and 5 counts from the RBA start, so 30 goes to 45. Block 12 is absent because it
    // lies below the unlocked part, which starts at 20; it appears in the LPCB's map instead.
    EXPECT_EQ(Bytes(upcb.begin() + kPageBytes, upcb.begin() + kPageBytes + 8),
              (Bytes{0xFE, 0xFC, 1, 0, 0x1E, 0, 0x05, 0}));
    const Bytes lpcb = block(3, 2047);
    // 0xD5, 0x07 is 0x07D5 = 2005, and 40 + 2005 = 2045, the replacement for block 12.
    EXPECT_EQ(Bytes(lpcb.begin() + kPageBytes, lpcb.begin() + kPageBytes + 8),
              (Bytes{0xFE, 0xFC, 1, 0, 0x0C, 0, 0xD5, 0x07}));
    // Socket 2, bad [1, 3, 4, 6, 7, 2047]: LPCB 2046 naming 2045.
    const Bytes s2 = block(2, 2046);
    // 0x07FD = 2045. Unlike scheme 77, whose headers on this socket's bad top block name the LPCB
    // itself, the header here names the block below.
    EXPECT_EQ(Bytes(s2.begin(), s2.begin() + 12),
              (Bytes{'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 0xFD, 0x07}));

    // Job B: the three passing devices verified and read back; the control blocks at their
    // image positions.
    std::string socketsB;
    // Starts at socket 2, since the failed socket 1 has no programmed device to verify.
    for (unsigned n = 2; n <= 4; ++n)
        socketsB += hosttest::SocketToml(n, kAdiBad[n]) + "contents = \"adi.out/socket-" + std::to_string(n) +
                    ".dump\"\n";
    const Job b = RunJob("adi-again",
                         std::string("image = \"../img.bin\"\nsteps = [\"powerup\", \"verify\", \"read\"]\n"
                                     "read_socket = 3\ndump_blocks = [0, 0]\n") +
                             AdiParams() + socketsB);
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    for (unsigned n = 2; n <= 4; ++n)
        EXPECT_EQ(b.report["sockets"][n - 1]["result"].S(), "pass") << n;
    const Bytes back = ReadBytes(OutDir("adi-again") / "readback.bin");
    ASSERT_EQ(back.size(), kImageBlocks * kBlockBytes);
    // Compares from block 8 on, the remapped data: image blocks 3-7 were never programmed, so the
    // boot area is left out of the comparison.
    EXPECT_TRUE(SameBytes(Bytes(back.begin() + 8 * kBlockBytes, back.begin() + 40 * kBlockBytes),
                          Bytes(image.begin() + 8 * kBlockBytes, image.begin() + 40 * kBlockBytes)));
    // Same check as for scheme 77, with the set of the socket being read: kAdiBad[3] for
    // read_socket 3.
    for (std::uint32_t d = 0; d < 6; ++d)
        for (std::uint32_t page = 0; page < 2; ++page) {
            const auto at = back.begin() + std::ptrdiff_t((40 + d) * kBlockBytes + page * kPageBytes);
            EXPECT_EQ(Bytes(at, at + kPageBytes),
                      xsrmodel::AdiControlPage(d, page, kDevice, Layout{}, kAdiBad[3], false))
                << d << " page " << page;
        }
}

TEST_F(NandhostXsrTest, RefusedSettings) {
    WriteBytes("img.bin", hosttest::MakeImage(kImageBlocks));
    // One row changes a single parameter of an otherwise accepted job, so the expected message can
    // come only from that change.
    struct Case {
        unsigned scheme;
        const char* name;
        const char* value; // "" = the parameter missing
        const char* message;
    };
    // The rows sit close to the limits. Scheme 77 needs six control blocks, so 5 is too few, and
    // 2049 exceeds the device's 2048. A start of 30 ends at 2038 and 39 at 2047, both short of
    // 2048. An unlocked start of 40 equals the RBA start and already counts as overlap. For scheme
    // 172 the user area begins at 8, which rules out an unlocked start of 7.
    const Case cases[] = {
        {77, "RBA area: Number of blocks", "5", "Invalid setting for \"RBA area: Number of blocks\""},
        {77, "RBA area: Number of blocks", "2049", "Invalid setting for \"RBA area: Number of blocks\""},
        {262, "RBA area: Number of blocks", "2", "Invalid setting for \"RBA area: Number of blocks\""},
        {77, "RBA area: Start block", "30", "RBA area is not at the end of the device"},
        {262, "Unlocked area: Start block", "40", "Start of second partition overlaps with RBA area"},
        {77, "UBA area: Start block", "", "Missing parameter: UBA area: Start block"},
        {172, "BootCode SizeBlock", "8", "bootloader block size overlaps with XSR area"},
        {172, "Unlocked area: Start block", "7", "Start of second partition is below UBA start"},
        {172, "RBA area: Start block", "39", "RBA area is not at the end of the device"},
    };
    // Numbers the runs so that each case gets an output folder of its own.
    unsigned k = 0;
    for (const Case& c : cases) {
        const std::string name = "refused-" + std::to_string(++k);
        SCOPED_TRACE(name + ": " + c.message);
        const Job j =
            RunJob(name, std::string("image = \"../img.bin\"\ndump_blocks = [0, 0]\n") + kProgram +
                             hosttest::EditParameter(c.scheme == 172 ? AdiParams() : Params(c.scheme), c.name,
                                                     c.value) +
                             "[socket.4]\n");
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        // The dump is still written after a refusal, and its one block must be blank: initialise
        // ended the job before erase or program could run.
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
    // Top-level keys only, ending in a newline, so that the parameter table can be appended
    // directly.
    const std::string steps =
        "image = \"../img.bin\"\ndump_blocks = [0, 0]\nsteps = [\"powerup\", \"powerdown\"]\n";
    // Each tuple pairs a scheme with its parameters and the source file name its own reports
    // carry, by which the sweep can tell the scheme's requests from others.
    for (const auto& [scheme, params, file] : {std::tuple{77u, Params(77), "..\\BBMgr_GBBM2_PIA_RFS121"},
                                               std::tuple{172u, AdiParams(), "..\\BBMgr_ADI_XSR"}}) {
        SCOPED_TRACE(scheme);
        // The callback looks at each run with a refused request: it must end with a non-zero
        // status and without host_notes, where leftovers would be reported. The list returned must
        // be empty, as the schemes make no requests of their own.
        const auto refusals =
            FailMallocSweep("malloc" + std::to_string(scheme), steps + params, "[socket.4]\n", file, 1,
                            [](const std::string& run, const Job& j, std::size_t) {
                                EXPECT_NE(j.run.status, 0) << run;
                                EXPECT_FALSE(j.report.Has("host_notes")) << run;
                            });
        EXPECT_TRUE(refusals.empty());
    }
}

} // namespace
