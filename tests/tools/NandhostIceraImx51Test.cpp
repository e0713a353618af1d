// The modem header-copy schemes (152, 240) and the i.MX51 boot-table schemes (197, 177)
// run as a user runs them. 152/240: fresh devices programmed with header records, bitmaps
// and spare codes (the bitmaps do not check yet: the mark scan), then a power-up on those
// dumps reads the bitmaps instead of the marks, or falls back after a flipped bit. 197:
// the whole image, each socket's two table pages in the last two blocks. 177 refuses this
// device's pages. Refused host memory: each request of a small job answered null in turn.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "badblock/codes/BootTableCodes.h"
#include "support/IceraPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;

Bytes PageOf(const Bytes& dumpOrImage, std::uint32_t blk, std::uint32_t page) {
    const auto at = dumpOrImage.begin() + std::ptrdiff_t(blk * kBlockBytes + page * kPageBytes);
    return Bytes(at, at + std::ptrdiff_t(kPageBytes));
}

void PutPage(Bytes& dump, std::uint32_t blk, std::uint32_t page, const Bytes& p) {
    std::copy(p.begin(), p.end(), dump.begin() + std::ptrdiff_t(blk * kBlockBytes + page * kPageBytes));
}

struct IceraVariant {
    unsigned id;
    bool bch4;
};
// The scheme's id in the test list (not the struct's padding bytes).
void PrintTo(const IceraVariant& v, std::ostream* os) {
    *os << v.id;
}

class NandhostIceraTest : public partjob::PartitionJobTest,
                          public ::testing::WithParamInterface<IceraVariant> {
protected:
    std::string Head(const std::string& extra = "") const {
        return "image = \"../img.bin\"\ndump_blocks = [0, 19]\n"
               "steps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n[parameters]\n\"Bad block "
               "handling type\" = " +
               std::to_string(GetParam().id) + "\n\"bad block detection\" = 2\n" + extra;
    }
    std::string Name(const std::string& base) const { return base + std::to_string(GetParam().id); }

    // The dump of blocks 0-19 of a socket: header copies 0-3, boot copies skipped from 4,
    // blocks 8-15 left out, the file system from 16.
    Bytes Expected(const Bytes& image, const std::set<std::uint32_t>& bad,
                   std::uint32_t skippedHeader = 99) const {
        Bytes dump = partjob::BlankDump(bad, {}, 0, 19);
        std::vector<std::uint32_t> list(bad.begin(), bad.end());
        std::uint32_t boot[4], phys = 4;
        for (std::uint32_t c = 0; c < 4; ++c, ++phys) {
            while (bad.count(phys))
                ++phys;
            boot[c] = phys;
            partjob::PutImageBlock(dump, 0, image, 4 + c, phys);
        }
        for (std::uint32_t b = 16; b < 20; ++b)
            partjob::PutImageBlock(dump, 0, image, b, b);
        for (std::uint32_t h = 0; h < 4; ++h) {
            if (h == skippedHeader)
                continue;
            partjob::PutImageBlock(dump, 0, image, h, h);
            PutPage(dump, h, 0,
                    icera::Header(PageOf(image, h, 0), h, 2048, boot, GetParam().bch4, boot[3], 2048));
            PutPage(dump, h, 1, icera::Bitmap(2048, 2176, list, GetParam().bch4));
        }
        return dump;
    }
};

TEST_P(NandhostIceraTest, HeadersWrittenThenBitmapsReadBack) {
    const Bytes image = hosttest::MakeImage(100);
    WriteBytes("img.bin", image);
    const std::string a = Name("icera");
    const Job ja = RunJob(a, Head() + "[socket.1]\n[socket.2]\nbad_blocks = [5]\n[socket.3]\n[socket.4]\n");
    ASSERT_EQ(ja.run.status, 0) << ja.run.out << ja.run.err;
    EXPECT_TRUE(hosttest::LogHas(ja.report, "BB_TableAnalyzeResult ECC mismatch!\n"));
    EXPECT_TRUE(hosttest::LogHas(ja.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(ja.report["selection"]["program"].S(), "0-7, 16-2047");
    hosttest::ExpectNoAddressErrors(ja.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ja.report["sockets"][n - 1]["result"].S(), "pass");
        const std::set<std::uint32_t> bad = n == 2 ? std::set<std::uint32_t>{5} : std::set<std::uint32_t>{};
        EXPECT_TRUE(hosttest::SameBytes(Dump(a, n), Expected(image, bad)));
    }
    const Bytes d2 = Dump(a, 2);
    EXPECT_EQ(d2[24], 4);
    EXPECT_EQ(d2[28], 6);
    EXPECT_EQ(d2[32], 7);
    EXPECT_EQ(d2[36], 8);
    if (GetParam().bch4) {
        EXPECT_EQ(d2[56], 8);
    }

    // The next power-up on those devices: the bitmaps give the map.
    const std::string b = Name("icera-again");
    const std::string again = "steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, "
                              "0]\n[parameters]\n\"Bad block handling type\" = " +
                              std::to_string(GetParam().id) + "\n\"bad block detection\" = 2\n";
    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += "[socket." + std::to_string(n) + "]\ncontents = \"" + a + ".out/socket-" +
                   std::to_string(n) + ".dump\"\n";
    const Job jb = RunJob(b, again + sockets);
    ASSERT_EQ(jb.run.status, 0) << jb.run.out << jb.run.err;
    EXPECT_FALSE(hosttest::LogHas(jb.report, "Use BBMARK_DEFAULT BB mark style As error met"));
    EXPECT_FALSE(hosttest::LogHas(jb.report, "ECC mismatch"));
    EXPECT_EQ(jb.report["sockets"][1]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{5}));

    // A bitmap bit flipped on socket 4's copy 1: the engine's own scan.
    const Job jc = RunJob(Name("icera-flip"), again + sockets +
                                                  "preset = [{ block = 1, page = 1, byte = 3, "
                                                  "bytes = [0x01] }]\n");
    EXPECT_TRUE(hosttest::LogHas(jc.report, "BB_TableAnalyzeResult ECC mismatch!\n"));
    EXPECT_TRUE(hosttest::LogHas(jc.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(jc.report["sockets"][1]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{5}));
}

TEST_P(NandhostIceraTest, BadHeaderBlockAllowedAndRefusedAllowance) {
    const Bytes image = hosttest::MakeImage(20);
    WriteBytes("img.bin", image);
    const std::string a = Name("icera-hdr");
    const Job j = RunJob(a, Head("\"ICERA: Max BB in Header Area\" = 1\n") +
                                "[socket.1]\n[socket.2]\nbad_blocks = [2]\n");
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    hosttest::ExpectNoAddressErrors(j.report);
    EXPECT_TRUE(hosttest::SameBytes(Dump(a, 1), Expected(image, {})));
    EXPECT_TRUE(hosttest::SameBytes(Dump(a, 2), Expected(image, {2}, 2)));

    const Job refused =
        RunJob(Name("icera-max3"), Head("\"ICERA: Max BB in Header Area\" = 3\n") + "[socket.1]\n");
    EXPECT_EQ(refused.run.status, 1);
    EXPECT_EQ(refused.report["steps"][0]["code"].U(), 553u);
    EXPECT_EQ(refused.report["steps"][0]["error_report"]["message"].S(),
              "Too many BB allowed in header area!");
}

// Every host memory request of a small job refused in turn: the scheme's own (twelve page
// buffers and the map at set-up; 240 also a scratch spare for each bitmap page read back,
// at power-up and in the power-down re-scan) end the job with their error; refused before
// the program step, nothing is programmed.
TEST_P(NandhostIceraTest, RefusedHostMemory) {
    WriteBytes("img.bin", hosttest::MakeImage(20));
    const std::string base =
        "image = \"../img.bin\"\ndump_blocks = [0, 19]\n"
        "steps = [\"powerup\", \"program\"]\n[parameters]\n\"Bad block handling type\" = " +
        std::to_string(GetParam().id) + "\n\"bad block detection\" = 2\n";
    const std::string sockets = "[socket.1]\n[socket.2]\nbad_blocks = [5]\n";
    const std::string file = GetParam().bch4 ? "..\\BBMgr_ICERA_4bitECC" : "..\\BBMgr_ICERA";
    const std::string name = Name("icera-mem");
    const auto reports = FailMallocSweep(name, base, sockets, file, 1,
                                         [](const std::string& run, const Job& j, std::size_t named) {
                                             if (named) {
                                                 EXPECT_EQ(j.run.status, 1) << run;
                                             }
                                         });
    std::map<std::string, unsigned> refusals; // "step: message"
    for (const auto& r : reports) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(r.code, r.message == "assert failed: m_BadBlockInfo_p" ? 32u : 553u) << r.message;
        ++refusals[r.step + ": " + r.message];
        if (r.step == "PowerDown")
            continue;
        for (unsigned socket = 1; socket <= 2; ++socket)
            EXPECT_TRUE(hosttest::SameBytes(
                Dump(name + "-" + std::to_string(r.request), socket),
                partjob::BlankDump(socket == 2 ? std::set<std::uint32_t>{5} : std::set<std::uint32_t>{}, {}, 0,
                                   19)))
                << "socket " << socket << " programmed after " << r.message;
    }
    std::map<std::string, unsigned> want = {{"Initialize: Malloc is not successful.", 12u},
                                            {"Initialize: assert failed: m_BadBlockInfo_p", 1u}};
    if (GetParam().bch4) {
        want["PowerUp: Malloc is not successful."] = 1;   // the first copy does not check
        want["PowerDown: Malloc is not successful."] = 4; // all four do
    }
    EXPECT_EQ(refusals, want);
}

INSTANTIATE_TEST_SUITE_P(Schemes, NandhostIceraTest,
                         ::testing::Values(IceraVariant{152, false}, IceraVariant{240, true}),
                         [](const auto& info) { return std::to_string(info.param.id); });

class NandhostImx51Test : public partjob::PartitionJobTest {};

Bytes ImxTable(const std::set<std::uint32_t>& bad, bool main) {
    Bytes p(kPageBytes, 0xFF);
    for (std::uint32_t b : bad)
        p[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    std::memcpy(p.data() + 512, main ? "Bbt0" : "1tbB", 4);
    p[516] = 0x01;
    ECC_Skip_iMX51_8BYTE(p.data(), p.data() + 520);
    return p;
}

// The whole device's image (only blocks 0-7 and the last two carry data; the rest, never
// selected, is a hole of the file): blocks 0-7 programmed from the first partition, every
// other block up to the tables left out; the last two blocks hold each socket's tables over
// the image's later pages.
TEST_F(NandhostImx51Test, TablesInTheLastTwoBlocks) {
    const hosttest::SparseImage image(2048, {{0, 8}, {2046, 2}});
    image.Write(Dir() / "img.bin");
    const std::string job =
        "image = \"../img.bin\"\n"
        "steps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n"
        "dump_blocks = [2046, 2047]\n"
        "[parameters]\n\"Bad block handling type\" = 197\n"
        "\"SMP Partition Number\" = 1\n\"SMP Partition 1 Start\" = 0\n"
        "\"SMP Partition 1 End\" = 4194303\n\"SMP Partition 1 Length\" = 1048576\n"
        "[socket.1]\nbad_blocks = [5, 6, 7]\n[socket.2]\n[socket.3]\nbad_blocks = [2047]\n";
    const Job j = RunJob("imx51", job);
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-7, 2046-2047");
    EXPECT_TRUE(hosttest::LogHas(j.report, "BBT block 2047 is bad on SKT 3 \n"));
    hosttest::ExpectNoAddressErrors(j.report);
    const char* results[3] = {"pass", "pass", "fail"};
    const std::set<std::uint32_t> bad[3] = {{5, 6, 7}, {}, {2047}};
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]);
        Bytes want = partjob::BlankDump(bad[n - 1], {}, 2046, 2047);
        if (n < 3) {
            EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 8u * 64 + 2 * 64);
            std::copy_n(image.Block(2046), kBlockBytes, want.begin());
            std::copy_n(image.Block(2047), kBlockBytes, want.begin() + std::ptrdiff_t(kBlockBytes));
            PutPage(want, 0, 0, ImxTable(bad[n - 1], false));
            PutPage(want, 1, 0, ImxTable(bad[n - 1], true));
        }
        EXPECT_TRUE(hosttest::SameBytes(Dump("imx51", n), want));
    }
    EXPECT_EQ(Dump("imx51", 1)[kBlockBytes + 1], 0x03);
}

TEST_F(NandhostImx51Test, FourKSchemeRefusesThisDevice) {
    WriteBytes("img.bin", hosttest::MakeImage(4));
    const Job j = RunJob("mx51", "image = \"../img.bin\"\n[parameters]\n\"Bad block handling type\" = 177\n"
                                 "[socket.1]\n");
    EXPECT_EQ(j.run.status, 1);
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["code"].U(), 40u);
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_Skip_MX51");
    EXPECT_EQ(init["meaning"].S(), "block or page out of range");
}

// Every host memory request of a job refused in turn: the scheme's own (four block maps,
// the table pages, four output pages) end the job with 553 and their text before anything
// is programmed. The image holds only the first block: the table blocks get no data.
TEST_F(NandhostImx51Test, RefusedHostMemory) {
    WriteBytes("img.bin", hosttest::MakeImage(1));
    const std::string base = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\"]\n"
                             "dump_blocks = [0, 0]\n"
                             "[parameters]\n\"Bad block handling type\" = 197\n"
                             "\"SMP Partition Number\" = 1\n\"SMP Partition 1 Start\" = 0\n"
                             "\"SMP Partition 1 End\" = 131071\n\"SMP Partition 1 Length\" = 131072\n";
    const std::string sockets = "[socket.1]\n[socket.2]\nbad_blocks = [3]\n";
    const auto reports = FailMallocSweep("imx51-mem", base, sockets, "..\\BBMgr_Skip_iMX51_2Kpage", 1,
                                         [](const std::string& run, const Job& j, std::size_t named) {
                                             if (named) {
                                                 EXPECT_EQ(j.run.status, 1) << run;
                                             }
                                         });
    const auto whole = jsontest::Parse(hosttest::ReadText(OutDir("imx51-mem") / "report.json"));
    EXPECT_EQ(whole["selection"]["program"].S(), "0, 2046-2047");
    std::map<std::string, unsigned> refusals;
    for (const auto& r : reports) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(r.code, 553u);
        ++refusals[r.message];
        for (unsigned socket = 1; socket <= 2; ++socket)
            EXPECT_TRUE(hosttest::SameBytes(Dump("imx51-mem-" + std::to_string(r.request), socket),
                                            partjob::BlankDump({}, {}, 0, 0)))
                << "socket " << socket;
    }
    const std::map<std::string, unsigned> want = {{"Malloc is not successful.", 5u},
                                                  {"No Enough memory allocated\n", 4u}};
    EXPECT_EQ(refusals, want);
}

} // namespace
