// The GBBM version 2.2 schemes with partition and EPIA pages run as a user runs them, on
// layout L': user area from block 1900, unlocked part from block 1920, RBA 1948-2047, a
// 54-block image (48 image blocks, then the six control blocks' positions), the three
// example partitions numbered by "NumOfPartEntry", the EPIA parameters without "EPIAInf2".
// Four sockets are programmed and verified; their blocks 1900-2047 byte for byte against
// support/Gbbm22Model.h, the same for 95 and 112. The refused settings, and every refused
// host memory request.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"
#include "support/Gbbm22Model.h"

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

// The first 48 image blocks fill 1900-1947 and the other six fall on 1948-1953, the start of the
// RBA. kFirst and kLast bound both the model and the dumps.
constexpr std::uint32_t kImageBlocks = 54, kFirst = 1900, kLast = 2047;
// User area start, unlocked start, RBA start and RBA length. 1948 + 100 = 2048, so the RBA ends
// with the device. Params() repeats these four numbers as text, so a change here has to be made
// there too.
const Layout kLayout{1900, 1920, 1948, 100};
// Model() builds control pages with this geometry but places them with partjob's page and block
// sizes, so the two must agree.
const bbtest::SchemeGeometry kDevice{};

// Host sockets 1-4 (socket index 3-0).
const std::array<std::set<std::uint32_t>, 5> kBad = {
    std::set<std::uint32_t>{}, {1901, 1902}, {2047}, {1905, 1925, 1950}, {}};

// The text opens the [parameters] table, so top-level keys such as image, steps and dump_blocks
// have to come before it and socket tables after it.
std::string Params(unsigned scheme) {
    std::string p = "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) +
                    "\n\"NumOfPartEntry\" = 3\n";
    // Partition 2 covers 100-499 and partition 3 starts at 600, so the list has a gap as well as
    // two adjoining entries.
    const unsigned ids[3] = {0x11, 0x33, 0x55}, attributes[3] = {0x22, 0x44, 0x66}, starts[3] = {0, 100, 600},
                   lengths[3] = {100, 400, 800};
    for (unsigned i = 0; i < 3; ++i) {
        const std::string n = "\"Partition " + std::to_string(i + 1);
        p += n + " ID\" = " + std::to_string(ids[i]) + "\n" + n +
             " Attribute\" = " + std::to_string(attributes[i]) + "\n" + n +
             " Start\" = " + std::to_string(starts[i]) + "\n" + n +
             " Length\" = " + std::to_string(lengths[i]) + "\n";
    }
    // 305419896 is 0x12345678, which makes the byte order visible in the dump: 78 56 34 12.
    return p + "\"Unlocked area: Start block\" = 1920\n\"RBA area: Start block\" = 1948\n"
               "\"RBA area: Number of blocks\" = 100\n\"UBA area: Start block\" = 1900\n"
               "\"EPIAID\" = 305419896\n\"EPIASize\" = 512\n\"EPIAInf1\" = \"EPIA-ONE\"\n";
}

// Device blocks kFirst..kLast of host socket n.
Bytes Model(const Bytes& image, unsigned n) {
    // Later writes go over this blank range at offsets relative to kFirst, so a block below kFirst
    // would wrap the unsigned subtraction.
    Bytes dump = partjob::BlankDump(kBad[n], {}, kFirst, kLast);
    const xsrmodel::Choice6 c = xsrmodel::Choose6(kBad[n], kLayout, 2048);
    // Stops at 48 because the last six image blocks lie where the control blocks belong and their
    // data is not expected on the device.
    for (std::uint32_t k = 0; k < 48; ++k) {
        // A remapped block is written only at its replacement. On socket 3, k = 5 is block 1905
        // and lands in 2045, while k = 25 is 1925 and lands in 1953.
        const auto it = c.pages.remap.find(kFirst + k);
        partjob::PutImageBlock(dump, kFirst, image, k, it == c.pages.remap.end() ? kFirst + k : it->second);
    }
    // The set iterates in ascending order, so the control pages receive the bad blocks sorted.
    const std::vector<std::uint32_t> listed(kBad[n].begin(), kBad[n].end());
    const Bytes parti = xsrmodel::PartiMain(kDevice.MainBytes());
    for (std::uint32_t d = 0; d < 6; ++d)
        for (std::uint32_t page = 0; page < 64; ++page) {
            // All 64 pages of each of the six control blocks come from the model, so pages
            // expected to stay erased are compared too. A control block at 1950 starts 50 blocks
            // into the dump.
            const Bytes p = gbbm22model::ControlPage(d, page, kDevice, kLayout, listed, parti, {}, false);
            std::copy(p.begin(), p.end(),
                      dump.begin() +
                          std::ptrdiff_t((c.control[d] - kFirst) * kBlockBytes + page * kPageBytes));
        }
    return dump;
}

class NandhostGbbm22Test : public hosttest::NandhostJobTest {};

constexpr char kProgram[] = "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n";
// Has to match kFirst and kLast, since the whole dump is compared with Model().
constexpr char kDumps[] = "dump_blocks = [1900, 2047]\n";

TEST_F(NandhostGbbm22Test, FourSocketsOnLayoutLPrimeForBothSchemes) {
    const Bytes image = hosttest::MakeImage(kImageBlocks);
    WriteBytes("img.bin", image);
    for (unsigned scheme : {95u, 112u}) {
        SCOPED_TRACE(scheme);
        const std::string run = "gbbm22-" + std::to_string(scheme);
        // Entry 0 of kBad is a filler that lets kBad[n] mean host socket n, so it is skipped here.
        const Job a = RunJob(
            run,
            std::string("image = \"../img.bin\"\n") + kDumps + kProgram + Params(scheme) +
                hosttest::SocketsToml(std::vector<std::set<std::uint32_t>>(kBad.begin() + 1, kBad.end())));
        // A failed run ends the whole test, including the scheme still to come, because its dumps
        // would mean nothing.
        ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
        ExpectNoAddressErrors(a.report);
        // Step 0 is the initialisation, reported ahead of the five steps the job asks for.
        EXPECT_TRUE(a.report["steps"][0]["caught_reports"].items.empty());
        EXPECT_TRUE(hosttest::LogHas(a.report, "m_UnlockedAreaStartBlk=1920"));
        for (unsigned n = 1; n <= 4; ++n) {
            EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass") << n;
            const std::filesystem::path dump = OutDir(run) / ("socket-" + std::to_string(n) + ".dump");
            EXPECT_TRUE(SameBytes(ReadBytes(dump), Model(image, n))) << "socket " << n;
        }
        // The dumps start at block kFirst.
        auto block = [&](unsigned n, std::uint32_t b) {
            // ReadBlocks counts from the start of the dump file, so device block 1950 is read as
            // block 50.
            return ReadBlocks(OutDir(run) / ("socket-" + std::to_string(n) + ".dump"), b - kFirst,
                              b - kFirst);
        };
        // Socket 4: the two blank blocks and the second LPCB erased; UPCB 1950 naming 1951
        // beside the EPIA page; LPCB 2047 naming 2046 beside the partition page.
        for (std::uint32_t b : {1948u, 1949u, 2046u})
            EXPECT_EQ(block(4, b), Bytes(kBlockBytes, 0xFF)) << b;
        const Bytes upcb = block(4, 1950);
        // Bytes 10-11 hold the partner block, low byte first: 0x079F is 1951. The second copy
        // names 1950 in return.
        EXPECT_EQ(Bytes(upcb.begin(), upcb.begin() + 12),
                  (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 0x9F, 0x07}));
        // Identifier, size 512 as 00 02 00 00, the text EPIA-ONE and a closing zero, at byte 1024
        // of the first page.
        const Bytes epia = {0x78, 0x56, 0x34, 0x12, 0x00, 0x02, 0x00, 0x00, 0x45,
                            0x50, 0x49, 0x41, 0x2D, 0x4F, 0x4E, 0x45, 0x00};
        EXPECT_EQ(Bytes(upcb.begin() + 1024, upcb.begin() + 1041), epia);
        EXPECT_EQ(Bytes(upcb.begin() + 2048, upcb.begin() + 2056),
                  (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}));
        // The second page begins at 2112. It carries the replacement entries on socket 3, but this
        // socket has no bad blocks, so it stays erased.
        EXPECT_EQ(Bytes(upcb.begin() + 2112, upcb.begin() + 2176), Bytes(64, 0xFF));
        const Bytes upcb2 = block(4, 1951);
        EXPECT_EQ(Bytes(upcb2.begin() + 8, upcb2.begin() + 12), (Bytes{1, 0, 0x9E, 0x07}));
        const Bytes lpcb = block(4, 2047);
        EXPECT_EQ(Bytes(lpcb.begin(), lpcb.begin() + 12),
                  (Bytes{'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 0xFE, 0x07}));
        EXPECT_EQ(Bytes(lpcb.begin() + 1024, lpcb.begin() + 1536), xsrmodel::PartiMain(512));
        // Socket 3, bad [1905, 1925, 1950]: UPCBs 1951, 1952; 1905 -> 2045, 1925 -> 1953.
        const Bytes s3 = block(3, 1951);
        EXPECT_EQ(Bytes(s3.begin() + 10, s3.begin() + 12), (Bytes{0xA0, 0x07}));
        // After the four leading bytes comes a pair: the bad block, then its replacement counted
        // from the RBA start. 0x0785 is 1925 and 5 means 1948 + 5 = 1953.
        EXPECT_EQ(Bytes(s3.begin() + kPageBytes, s3.begin() + kPageBytes + 8),
                  (Bytes{0xFE, 0xFC, 1, 0, 0x85, 0x07, 0x05, 0x00}));
        const Bytes s3l = block(3, 2047);
        // The locked part's pair: 0x0771 is 1905 and 0x61 is 97, giving 1948 + 97 = 2045. Each
        // control block lists only the replacements of its own part.
        EXPECT_EQ(Bytes(s3l.begin() + kPageBytes, s3l.begin() + kPageBytes + 8),
                  (Bytes{0xFE, 0xFC, 1, 0, 0x71, 0x07, 0x61, 0x00}));
        // Socket 2, bad [2047]: LPCB 2046 naming 2045.
        const Bytes s2 = block(2, 2046);
        EXPECT_EQ(Bytes(s2.begin() + 10, s2.begin() + 12), (Bytes{0xFD, 0x07}));
    }
}

TEST_F(NandhostGbbm22Test, RefusedSettings) {
    WriteBytes("img.bin", hosttest::MakeImage(kImageBlocks));
    struct Case {
        unsigned scheme;
        const char* name;
        const char* value; // "" = the parameter missing
        std::uint32_t code;
        const char* message;
    };
    // Several values sit just past a limit: 2049 blocks exceed the 2048 of the device, 1947 + 100
    // ends one block early, and 1899 is one below the user area.
    const Case cases[] = {
        {95, "NumOfPartEntry", "32", 553, "Invalid setting for \"NumOfPartEntry\""},
        {112, "RBA area: Number of blocks", "5", 553, "Invalid setting for \"RBA area: Number of blocks\""},
        {95, "RBA area: Number of blocks", "2049", 553, "Invalid setting for \"RBA area: Number of blocks\""},
        {112, "RBA area: Start block", "1947", 553, "RBA area is not at the end of the device"},
        {95, "Unlocked area: Start block", "1899", 553, "Start of second partition is below UBA start"},
        {95, "EPIASize", "", 553, "Missing parameter: EPIASize"},
    };
    unsigned k = 0;
    for (const Case& c : cases) {
        const std::string name = "refused-" + std::to_string(++k);
        SCOPED_TRACE(name + ": " + c.message);
        // Each case changes one parameter of an otherwise valid job, so the expected message can
        // be tied to that setting.
        const Job j =
            RunJob(name, std::string("image = \"../img.bin\"\ndump_blocks = [1948, 1948]\n") + kProgram +
                             hosttest::EditParameter(Params(c.scheme), c.name, c.value) + "[socket.4]\n");
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), c.code);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        EXPECT_EQ(ReadBytes(OutDir(name) / "socket-4.dump"), Bytes(kBlockBytes, 0xFF));
    }
    // The host's work space one byte short of the 28 pages.
    const Job j = RunJob("small-work-space",
                         std::string("image = \"../img.bin\"\ndump_blocks = [1948, 1948]\n") + kProgram +
                             "[host]\nwork_space = 60927\n" + Params(95) + "[socket.4]\n");
    EXPECT_EQ(j.run.status, 1);
    // Too little work space is also refused at initialisation, but with 545 where the settings
    // above give 553.
    EXPECT_EQ(j.report["steps"][0]["code"].U(), 545u);
    EXPECT_EQ(j.report["steps"][0]["error_report"]["message"].S(), "Not enough work space.");
}

// Each host memory request refused in turn, one socket: the schemes take none themselves,
// and nothing is left over.
TEST_F(NandhostGbbm22Test, RefusedHostMemory) {
    WriteBytes("img.bin", hosttest::MakeImage(kImageBlocks));
    const std::string base = std::string("image = \"../img.bin\"\ndump_blocks = [1948, 1948]\n"
                                         "steps = [\"powerup\", \"powerdown\"]\n") +
                             Params(112);
    // The scheme's file name is passed so that refusals can be matched to it. The socket table is
    // kept out of base and handed over separately.
    const auto refusals = FailMallocSweep("malloc112", base, "[socket.4]\n", "..\\BBMgr_GBBM22_AMAX", 1,
                                          [](const std::string& run, const Job& j, std::size_t) {
                                              EXPECT_NE(j.run.status, 0) << run;
                                              EXPECT_FALSE(j.report.Has("host_notes")) << run;
                                          });
    // Empty here, whereas the same sweep over FlashFX scheme 210 expects exactly one refusal, for
    // its scratch map.
    EXPECT_TRUE(refusals.empty());
}

} // namespace
