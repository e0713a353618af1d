// The GBBM2 reserved-area schemes run as a user runs them, on layout L: user area from block
// 0, unlocked part from block 20, RBA 40-2047, a 43-block image whose spare bytes 32-127
// carry data. Scheme 28 programs and verifies four sockets (dumps byte for byte against the
// model of support/GbbmModel.h), a second job verifies and reads the devices the first one
// left, and one whole-device job takes the LPCB's image page from the image's last block.
// Scheme 33 programs the image and stops at its first control page on this device. The
// refused settings, and every refused host memory request.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"
#include "support/GbbmModel.h"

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
using gbbmmodel::Choice;
using gbbmmodel::Choose;
using gbbmmodel::Layout;

// Logical blocks 0-39 are copied as data. Image blocks 40-42 sit at the positions of the three
// control blocks, so 43 is the smallest size that covers both groups.
constexpr std::uint32_t kImageBlocks = 43;
const bbtest::SchemeGeometry kDevice{};

// Host sockets 1-4 (socket index 3-0).
const std::array<std::set<std::uint32_t>, 5> kBad = {
    std::set<std::uint32_t>{}, {3, 4, 30}, {2047}, {5, 25, 40}, {}};

// The pattern image with data in spare bytes 32-127; byte 0 (the mark) stays erased.
Bytes Image(std::uint32_t blocks) {
    Bytes image = hosttest::MakeImage(blocks);
    // Bytes still erased would look the same in a dump whether they were programmed or skipped.
    // Turning 0xFF into 0x7F makes a lost spare byte show up in the comparison.
    for (std::size_t page = 0; page < image.size() / kPageBytes; ++page)
        for (std::size_t col = 2048 + 32; col < kPageBytes; ++col) {
            // Pages lie back to back with the spare behind the data, so column 2080 is spare byte
            // 32. Spare bytes 0-31 stay as MakeImage left them.
            std::uint8_t& b = image[page * kPageBytes + col];
            if (b == 0xFF)
                b = 0x7F;
        }
    return image;
}

// The numbers must agree with the default Layout that Model() uses. The RBA area starts at 40 and
// has 2008 blocks, so it ends exactly at the device's end: 40 + 2008 = 2048.
std::string Params(unsigned scheme, const std::string& extra = "") {
    std::string p = "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) +
                    "\n\"Unlocked area: Start block\" = 20\n\"RBA area: Start block\" = 40\n"
                    "\"RBA area: Number of blocks\" = 2008\n\"UBA area: Start block\" = 0\n"
                    "\"OS: Start block\" = 0\n\"OS: Number of blocks\" = 0\n";
    // Scheme 28 refuses to start without this parameter, as RefusedSettings checks. Value 0 is the
    // normal case here, and tests change it through EditParameter.
    if (scheme == 28)
        p += "\"LPCB location in image file\" = 0\n";
    return p + extra;
}

// Sockets 1-4 with their bad blocks (kBad[0] stands for no socket).
std::string Sockets() {
    // Dropping the unused entry 0 makes the vector's first set belong to host socket 1.
    return hosttest::SocketsToml(std::vector<std::set<std::uint32_t>>(kBad.begin() + 1, kBad.end()));
}

// Device blocks first..last of host socket n after scheme 28 (or, `controlPages` false, the
// image only: scheme 33's stop at its first control page).
Bytes Model(const Bytes& image, unsigned n, std::uint32_t first, std::uint32_t last, bool controlPages) {
    const Layout l;
    Bytes dump = partjob::BlankDump(kBad[n], {}, first, last);
    // Choose() supplies both the replacements of bad user blocks and the positions of the three
    // control blocks, so data and control pages in the model follow one decision.
    const Choice c = Choose(kBad[n], l, 2048);
    for (std::uint32_t k = 0; k < 40; ++k) {
        const auto it = c.remap.find(k);
        // A block without a remap entry stays at its own number. On socket 3, blocks 5 and 25 go
        // to 2046 and 43, the others stay. Targets are passed on without a range check, so the
        // helper has to cope with blocks outside first..last.
        partjob::PutImageBlock(dump, first, image, k, it == c.remap.end() ? k : it->second);
    }
    if (!controlPages)
        return dump;
    // The order matters: the index d is also what UpcbControlPage takes to tell the first UPCB,
    // the second UPCB and the LPCB apart.
    const std::uint32_t blocks[3] = {c.upcb1, c.upcb2, c.lpcb};
    for (std::uint32_t d = 0; d < 3; ++d) {
        // The subtraction below is unsigned, so a block under `first` would wrap to a huge offset.
        // With the window 2040-2047 this drops the two UPCBs, with 0-47 the LPCB.
        if (blocks[d] < first || blocks[d] > last)
            continue;
        for (std::uint32_t page = 0; page < 64; ++page) {
            // The page is composed with the socket's bad blocks, because the control pages carry
            // its replacement list as well as the fixed header.
            const Bytes p = gbbmmodel::UpcbControlPage(d, page, kDevice, image, l, kBad[n], false, 42);
            std::copy(p.begin(), p.end(),
                      dump.begin() + std::ptrdiff_t((blocks[d] - first) * kBlockBytes + page * kPageBytes));
        }
    }
    return dump;
}

// Adds the comparison of a socket's dump with Model() to the job fixture, which supplies the
// directories and runs the jobs.
class NandhostGbbm2Test : public hosttest::NandhostJobTest {
protected:
    // Compares the two ends of the device, where user data, replacements and control blocks lie: 0
    // to lowLast and 2040-2047. ReadBlocks counts from the start of the dump file, so the job must
    // dump the whole device; with a dump_blocks setting the top window would read the wrong place.
    void ExpectDevice(const std::string& job, unsigned n, const Bytes& image, bool controlPages,
                      std::uint32_t lowLast = 47) {
        const std::filesystem::path dump = OutDir(job) / ("socket-" + std::to_string(n) + ".dump");
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 0, lowLast), Model(image, n, 0, lowLast, controlPages)))
            << "socket " << n << " low blocks";
        EXPECT_TRUE(SameBytes(ReadBlocks(dump, 2040, 2047), Model(image, n, 2040, 2047, controlPages)))
            << "socket " << n << " top blocks";
    }
};

// Goes in front of Params() in a job: behind the [parameters] header TOML would take `steps` as a
// key of that table.
constexpr char kProgram[] = "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n";

// Three jobs in a chain: the first programs four devices, the second and third start from its
// dumps. The first therefore has to succeed before the rest means anything.
TEST_F(NandhostGbbm2Test, UpcbFourSocketsThenVerifyAndReadTheDevices) {
    const Bytes image = Image(kImageBlocks);
    WriteBytes("img.bin", image);
    const Job a = RunJob("upcb", std::string("image = \"../img.bin\"\n") + kProgram + Params(28) + Sockets());
    // ASSERT rather than EXPECT, since the later jobs load the dump files this one writes.
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    ExpectNoAddressErrors(a.report);
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass") << n;
        ExpectDevice("upcb", n, image, true);
    }
    // Socket 4 spelled out: the UPCB page over logical 40's image page 0.
    const Bytes top = ReadBlocks(OutDir("upcb") / "socket-4.dump", 40, 40);
    // The block number is stored low byte first: 0x29, 0 is 41, the block after the one being read
    // here. These bytes are written out by hand so that a mistake shared by model and tool would
    // still be noticed.
    const Bytes pcb = {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(top.begin(), top.begin() + 20), pcb);
    // The header stands at the start of sector 0 and again at the start of sector 1, 512 bytes on.
    EXPECT_EQ(Bytes(top.begin() + 512, top.begin() + 532), pcb);
    EXPECT_EQ(top[511], 0xFF);
    EXPECT_EQ(top[1023], 0xFF);
    // The control data covers just the first two sectors; sectors 2 and 3 keep what the image has
    // in block 40, page 0.
    EXPECT_EQ(Bytes(top.begin() + 1024, top.begin() + 2048),
              Bytes(image.begin() + 40 * kBlockBytes + 1024, image.begin() + 40 * kBlockBytes + 2048));
    const Bytes slice = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Spare bytes 0-15 and 16-31 hold the same 16 bytes, one slice for each of the two sectors
    // that carry the header.
    EXPECT_EQ(Bytes(top.begin() + 2048, top.begin() + 2064), slice);
    EXPECT_EQ(Bytes(top.begin() + 2064, top.begin() + 2080), slice);
    // Page 1 is composed over nothing: its spare bytes past the slices are erased.
    EXPECT_EQ(Bytes(top.begin() + kPageBytes + 2112, top.begin() + 2 * kPageBytes), Bytes(64, 0xFF));
    const Bytes lpcb = ReadBlocks(OutDir("upcb") / "socket-4.dump", 2047, 2047);
    // 0xFF, 0x07 is 0x07FF = 2047, low byte first: with no bad blocks the LPCB sits in the
    // device's last block.
    EXPECT_EQ(Bytes(lpcb.begin(), lpcb.begin() + 12),
              (Bytes{'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 0xFF, 0x07}));
    // Socket 3: 25 -> 43 in the UBMP, 5 -> 2046 in the LBMP.
    const Bytes s3 = ReadBlocks(OutDir("upcb") / "socket-3.dump", 41, 41);
    // Block 40 is bad on socket 3, so its first UPCB is in 41. The pair 0x19, 3 means block 25
    // with its replacement counted from the RBA start: 40 + 3 = 43.
    EXPECT_EQ(Bytes(s3.begin() + kPageBytes, s3.begin() + kPageBytes + 8),
              (Bytes{0xFE, 0xFC, 1, 0, 0x19, 0, 3, 0}));
    const Bytes s3top = ReadBlocks(OutDir("upcb") / "socket-3.dump", 2047, 2047);
    // Same form at the top end: 0x07D6 is 2006, and 40 + 2006 = 2046, the block just below the
    // LPCB in 2047.
    EXPECT_EQ(Bytes(s3top.begin() + kPageBytes, s3top.begin() + kPageBytes + 8),
              (Bytes{0xFE, 0xFC, 1, 0, 5, 0, 0xD6, 0x07}));

    // Job B: the same devices, verified and read back.
    std::string socketsB;
    // The bad blocks must be given again and match job A's, because the positions the scheme looks
    // at are derived from them.
    for (unsigned n = 1; n <= 4; ++n)
        socketsB += hosttest::SocketToml(n, kBad[n]) + "contents = \"upcb.out/socket-" + std::to_string(n) +
                    ".dump\"\n";
    // Without erase and program steps, a pass can come only from the loaded contents. Socket 3 is
    // read because it has replacements at both ends of the RBA area.
    const std::string jobB =
        std::string("image = \"../img.bin\"\nsteps = [\"powerup\", \"verify\", \"read\"]\n"
                    "read_socket = 3\ndump_blocks = [0, 0]\n") +
        Params(28);
    const Job b = RunJob("upcb-again", jobB + socketsB);
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(b.report["sockets"][n - 1]["result"].S(), "pass") << n;
    const Bytes back = ReadBytes(OutDir("upcb-again") / "readback.bin");
    // The read returns logical blocks in image order, so it has the image's size even though the
    // data came from blocks as far up as 2046.
    ASSERT_EQ(back.size(), kImageBlocks * kBlockBytes);
    // Equality over blocks 0-39 shows that the read follows the replacements, taking 5 from 2046
    // and 25 from 43.
    EXPECT_TRUE(SameBytes(Bytes(back.begin(), back.begin() + 40 * kBlockBytes),
                          Bytes(image.begin(), image.begin() + 40 * kBlockBytes)));
    for (std::uint32_t d = 0; d < 3; ++d)
        for (std::uint32_t page = 0; page < 64; ++page) {
            // Positions 40-42 of the read-back hold the first UPCB, the second UPCB and the LPCB,
            // wherever these lie on the device; for socket 3 the first two are in 41 and 42.
            const auto at = back.begin() + std::ptrdiff_t((40 + d) * kBlockBytes + page * kPageBytes);
            EXPECT_EQ(Bytes(at, at + kPageBytes),
                      gbbmmodel::UpcbControlPage(d, page, kDevice, image, Layout{}, kBad[3], false, 42))
                << d << " page " << page;
        }

    // One byte changed in socket 2's LPCB page 0 (block 2046) fails its verify only.
    std::string socketsC;
    // Block 2047 is bad on socket 2, which puts its LPCB in 2046. The other three sockets get no
    // preset and act as the control group.
    for (unsigned n = 1; n <= 4; ++n)
        socketsC += hosttest::SocketToml(n, kBad[n]) + "contents = \"upcb.out/socket-" + std::to_string(n) +
                    ".dump\"\n" +
                    (n == 2 ? "preset = [{ block = 2046, page = 0, byte = 100, bytes = [0] }]\n" : "");
    const Job c = RunJob(
        "upcb-changed",
        std::string("image = \"../img.bin\"\nsteps = [\"powerup\", \"verify\"]\ndump_blocks = [0, 0]\n") +
            Params(28) + socketsC);
    // One failing socket is enough to make the run's exit status 1.
    EXPECT_EQ(c.run.status, 1);
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(c.report["sockets"][n - 1]["result"].S(), n == 2 ? "fail" : "pass") << n;
}

TEST_F(NandhostGbbm2Test, UpcbLpcbFromTheImagesLastBlock) {
    // One block more than the low part needs: pattern block 43 supplies the contents of image
    // block 2047.
    const Bytes pattern = Image(kImageBlocks + 1);
    const hosttest::SparseImage sparse(2048, {{0, kImageBlocks}, {2047, 1}}, pattern);
    sparse.Write(Dir() / "whole.bin");
    const std::string params = hosttest::EditParameter(Params(28), "LPCB location in image file", "1");
    // The dumps cover eight blocks only, so offsets into them count from block 2040.
    const Job j =
        RunJob("location1", "image = \"../whole.bin\"\nwindow_blocks = 64\ndump_blocks = [2040, 2047]\n"
                            "read_socket = 4\nsteps = [\"powerup\", \"erase\", \"program\", \"verify\", "
                            "\"read\", \"powerdown\"]\n" +
                                params + Sockets());
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_TRUE(hosttest::LogHas(j.report, "m_LPCB_Location=1, Last block of device image"));
    const Layout l;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        const Choice c = Choose(kBad[n], l, 2048);
        const Bytes dump = ReadBytes(OutDir("location1") / ("socket-" + std::to_string(n) + ".dump"));
        // Socket 2's LPCB in 2046 is at dump block 6; socket 4's in 2047 is at dump block 7.
        const auto at = dump.begin() + std::ptrdiff_t((c.lpcb - 2040) * kBlockBytes);
        const Bytes want = gbbmmodel::PcbOver(
            gbbmmodel::ModelPage(gbbmmodel::kLpcbPage, kDevice, l, kBad[n], c, false, false),
            sparse.Page(2047, 0), kDevice);
        EXPECT_EQ(Bytes(at, at + kPageBytes), want);
        // Sectors 2-3 and spare bytes 32-127 are image block 2047's.
        const Bytes img = sparse.Page(2047, 0);
        // `want` was just matched with the dump, so these two checks hold for the device too. They
        // keep PcbOver from hiding a loss of image bytes that model and tool had in common.
        EXPECT_TRUE(std::equal(img.begin() + 1024, img.begin() + 2048, want.begin() + 1024));
        EXPECT_TRUE(std::equal(img.begin() + 2080, img.end(), want.begin() + 2080));
    }
    // The window holds block 42, not 2047: the read puts the LPCB block at its own position.
    const Bytes back = ReadBlocks(OutDir("location1") / "readback.bin", 42, 42);
    // Index 7 of the dump is block 2047, where socket 4 has its LPCB; it was also the socket read.
    const Bytes dump4 = ReadBlocks(OutDir("location1") / "socket-4.dump", 7, 7);
    EXPECT_TRUE(SameBytes(back, dump4));

    // The 43-block image has no block 2047 to lay the LPCB page over.
    WriteBytes("img.bin", Image(kImageBlocks));
    const Job s = RunJob("location1-short", std::string("image = \"../img.bin\"\ndump_blocks = [0, 0]\n") +
                                                kProgram + params + "[socket.4]\n");
    EXPECT_EQ(s.run.status, 1);
    // The loop skips steps without an error report, so a run that reported no error would pass
    // silently without this flag.
    bool found = false;
    for (const auto& step : s.report["steps"].items) {
        if (!step.Has("error_report"))
            continue;
        found = true;
        // The missing image block is noticed at the Program step, not when the settings are read,
        // so Initialize succeeds with these parameters.
        EXPECT_EQ(step["step"].S(), "Program");
        EXPECT_EQ(step["code"].U(), 40u);
        EXPECT_EQ(step["error_report"]["file"].S(), "..\\BBMgr_GBBM2_UPCB");
    }
    EXPECT_TRUE(found);
}

// The run has to fail, yet what it wrote before stopping must be right: the image with its
// replacements and no control page.
TEST_F(NandhostGbbm2Test, Gbbm2ProgramsTheImageThenStopsAtItsFirstControlPage) {
    const Bytes image = Image(kImageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob("gbbm2", std::string("image = \"../img.bin\"\ndump_blocks = [0, 47]\n") + kProgram +
                                      Params(33) + Sockets());
    EXPECT_EQ(j.run.status, 1);
    hosttest::ExpectEndingReport(j.report, "Program", 552, "Under development.", "..\\BBMgr_GBBM2");
    for (unsigned n = 1; n <= 4; ++n) {
        const Bytes dump = ReadBytes(OutDir("gbbm2") / ("socket-" + std::to_string(n) + ".dump"));
        // The dump holds exactly blocks 0-47, so it is compared whole. For socket 3 that includes
        // block 25's data in 43, while block 5's replacement at 2046 is outside.
        EXPECT_TRUE(SameBytes(dump, Model(image, n, 0, 47, false))) << "socket " << n;
    }
}

// Settings both schemes refuse at Initialize, before any device is touched.
TEST_F(NandhostGbbm2Test, RefusedSettings) {
    WriteBytes("img.bin", Image(kImageBlocks));
    // One changed parameter per case, applied to otherwise valid settings, so the message can be
    // traced to that change.
    struct Case {
        unsigned scheme;
        const char* name;
        const char* value; // "" = the parameter missing
        const char* message;
    };
    // Sums behind some cases: start 100 gives 100 + 2008 = 2108, past 2048; start 30 gives 2038,
    // short of it. Counts 2 and 2049 would break the area's end as well (42 and 2089), so their
    // message shows that the count is checked first.
    const Case cases[] = {
        {33, "UBA area: Start block", "2048", "UBA area exceeds device size."},
        {33, "RBA area: Start block", "100", "RBA area exceeds device size."},
        {33, "RBA area: Start block", "30", "RBA area is not at the end of the device"},
        {33, "UBA area: Start block", "40", "UBA start block is in RBA area."},
        {28, "Unlocked area: Start block", "40", "Start of second partition overlaps with RBA area"},
        {33, "RBA area: Number of blocks", "2", "Invalid setting for \"RBA area: Number of blocks\""},
        {28, "RBA area: Number of blocks", "2049", "Invalid setting for \"RBA area: Number of blocks\""},
        {33, "Unlocked area: Start block", "", "Missing parameter: Unlocked area: Start block"},
        {33, "RBA area: Number of blocks", "", "Missing parameter: RBA area: Number of blocks"},
        {33, "RBA area: Start block", "", "Missing parameter: RBA area: Start block"},
        {33, "UBA area: Start block", "", "Missing parameter: UBA area: Start block"},
        {33, "OS: Start block", "", "Missing parameter: OS: Start block"},
        {33, "OS: Number of blocks", "", "Missing parameter: OS: Number of blocks"},
        {28, "LPCB location in image file", "", "Missing parameter: LPCB location in image file"},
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
        // The two schemes share these checks and messages but each reports its own source name.
        EXPECT_EQ(init["error_report"]["file"].S(),
                  c.scheme == 33 ? "..\\BBMgr_GBBM2" : "..\\BBMgr_GBBM2_UPCB");
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        // The steps ask for erase and program, so a still blank block 0 shows that the run ended
        // before them.
        EXPECT_EQ(ReadBytes(OutDir(name) / "socket-4.dump"), Bytes(kBlockBytes, 0xFF));
    }
}

// Each host memory request refused in turn, one socket, power-up and power-down: the
// scheme's own (28's image page) is 553 "Malloc is not successful."; nothing is left over.
TEST_F(NandhostGbbm2Test, RefusedHostMemory) {
    WriteBytes("img.bin", Image(kImageBlocks));
    for (unsigned scheme : {33u, 28u}) {
        SCOPED_TRACE(scheme);
        const std::string base = std::string("image = \"../img.bin\"\ndump_blocks = [0, 0]\n"
                                             "steps = [\"powerup\", \"powerdown\"]\n") +
                                 Params(scheme);
        // The callback runs for each refused request: the job must fail, and the absence of
        // host_notes is the check that nothing was left over.
        const auto refusals = FailMallocSweep("malloc" + std::to_string(scheme), base, "[socket.4]\n",
                                              scheme == 33 ? "..\\BBMgr_GBBM2" : "..\\BBMgr_GBBM2_UPCB", 1,
                                              [](const std::string& run, const Job& j, std::size_t) {
                                                  EXPECT_NE(j.run.status, 0) << run;
                                                  EXPECT_FALSE(j.report.Has("host_notes")) << run;
                                              });
        for (const auto& r : refusals) {
            EXPECT_EQ(r.code, 553u) << r.request;
            EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
        }
        // The loop above passes on an empty list, so the count is what proves that scheme 28 has
        // one request and scheme 33 none. It has to change along with the schemes' allocations.
        EXPECT_EQ(refusals.size(), scheme == 28 ? 1u : 0u);
    }
}

} // namespace
