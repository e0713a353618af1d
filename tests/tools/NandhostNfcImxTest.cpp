// "Generic MPF IMX27 BBT" run as a user runs it: fresh devices programmed with two
// partitions, each socket's table and mirror in the highest good blocks of the last four,
// and the next job reading the tables back instead of the marks (a fresh socket among
// them refused, a spoiled main table served by its mirror). The next job starts from the
// first job's dumps, so the first dumps the whole device. "Generic MPF NFC_IMX_ECC & BBT"
// the same way, its one table over the image's template in the table partition's top good
// block, and refused without the template.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;

constexpr std::uint32_t kDevBlocks = 2048;
const std::vector<partjob::Partition> kParts = {{0, 9, 8}, {10, 19, 8}};

// A table page as a fresh socket receives it: all 0xFF (or the image's template page with
// its table bytes erased) but its entries, the signature and the two codes.
Bytes TablePage(const std::set<std::uint32_t>& bad, const char* sig, Bytes page = Bytes(kPageBytes, 0xFF)) {
    std::fill_n(page.begin(), 512, std::uint8_t(0xFF));
    for (std::uint32_t b : bad)
        page[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    std::memcpy(page.data() + 512, sig, 4);
    page[516] = 0x01;
    page[517] = 0xFF;
    const std::uint32_t c512 = make_ecc_512byte(page.data()), c3 = make_ecc_3byte(page.data() + 512);
    page[518] = std::uint8_t(c512);
    page[519] = std::uint8_t(c512 >> 8);
    page[520] = std::uint8_t(c512 >> 16);
    page[521] = std::uint8_t(c3);
    page[522] = std::uint8_t(c3 >> 8);
    return page;
}

std::string SocketKeys(unsigned n, const std::set<std::uint32_t>& bad) {
    return hosttest::SocketToml(n, bad);
}

const std::set<std::uint32_t> kBad[4] = {{}, {2047}, {2045, 2046, 2047}, {5}};

class NandhostNfcImxTest : public partjob::PartitionJobTest {};

TEST_F(NandhostNfcImxTest, TablesWrittenThenReadBack) {
    const Bytes image = hosttest::MakeImage(20);
    WriteBytes("img.bin", image);
    std::string job =
        std::string("image = \"../img.bin\"\n[parameters]\n\"Bad block handling type\" = 270\n") +
        partjob::PartitionParams(kParts, 16, 1) + "\"bad block detection\" = 2\n";
    for (unsigned n = 1; n <= 4; ++n)
        job += SocketKeys(n, kBad[n - 1]);
    const Job a = RunJob("imx27", job);
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_TRUE(hosttest::LogHas(a.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-7, 10-17, 2046-2047");
    EXPECT_TRUE(
        hosttest::LogHas(a.report, "SKT:1 BBT[0] mapped 2047 --> 2047, BBT[1] mapped 2046 --> 2046\n"));
    EXPECT_TRUE(
        hosttest::LogHas(a.report, "SKT:2 BBT[0] mapped 2047 --> 2046, BBT[1] mapped 2046 --> 2045\n"));
    EXPECT_TRUE(hosttest::LogHas(a.report, "Too many bad (3) blocks in BBTs reserved blocks on DUT3"));
    hosttest::ExpectNoAddressErrors(a.report);
    const std::uint32_t mainAt[4] = {2047, 2046, 0, 2047}, mirrorAt[4] = {2046, 2045, 0, 2046};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const auto& socket = a.report["sockets"][n - 1];
        const bool failed = n == 3;
        EXPECT_EQ(socket["result"].S(), failed ? "fail" : "pass");
        if (failed) {
            ASSERT_EQ(socket["failures"].items.size(), 1u);
            EXPECT_EQ(socket["failures"][0]["operation"].S(), "READ");
            EXPECT_EQ(socket["failures"][0]["address"].U(), 3u);
            EXPECT_EQ(socket["failures"][0]["value"].U(), 0x5555u);
        }
        Bytes want = partjob::ExpectedDump(image, kParts, 0, partjob::Socket{kBad[n - 1], {}, failed}, 0,
                                           kDevBlocks - 1);
        if (!failed) {
            const Bytes m = TablePage(kBad[n - 1], "Bbt0"), mi = TablePage(kBad[n - 1], "1tbB");
            std::copy(m.begin(), m.end(), want.begin() + std::ptrdiff_t(mainAt[n - 1] * kBlockBytes));
            std::copy(mi.begin(), mi.end(), want.begin() + std::ptrdiff_t(mirrorAt[n - 1] * kBlockBytes));
        }
        EXPECT_TRUE(hosttest::SameBytes(Dump("imx27", n), want));
    }
    // The "Bbt" signature's code lies at 521-522 of a main page.
    const Bytes d1 = Dump("imx27", 1);
    EXPECT_EQ(d1[2047 * kBlockBytes + 521], 0xAA);
    EXPECT_EQ(d1[2047 * kBlockBytes + 522], 0x01);

    // The next job: sockets 2 and 4 as the first job left them (socket 4's main table
    // spoiled), socket 1 fresh.
    std::string again = std::string("steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n"
                                    "[parameters]\n\"Bad block handling type\" = 270\n") +
                        partjob::PartitionParams(kParts, 16, 1) + "\"bad block detection\" = 1\n" +
                        "[socket.1]\n[socket.2]\ncontents = \"imx27.out/socket-2.dump\"\n"
                        "[socket.4]\ncontents = \"imx27.out/socket-4.dump\"\n"
                        "preset = [{ block = 2047, page = 0, byte = 512, bytes = [0x00] }]\n";
    const Job b = RunJob("imx27-again", again);
    EXPECT_TRUE(hosttest::LogHas(b.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    // The last page accepted is index 2 (block 2046): socket 4's spoiled main table in 2047
    // is not.
    EXPECT_TRUE(hosttest::LogHas(b.report, "Fresh and Reprogram devices are mixed 2"));
    const auto& s1 = b.report["sockets"][0];
    EXPECT_EQ(s1["result"].S(), "fail");
    ASSERT_FALSE(s1["failures"].items.empty());
    EXPECT_EQ(s1["failures"][0]["operation"].S(), "READ");
    EXPECT_EQ(s1["failures"][0]["address"].U(), 0x4242u);
    for (unsigned n : {2u, 4u}) {
        const auto& socket = b.report["sockets"][n - 1];
        EXPECT_EQ(socket["socket"].U(), n);
        EXPECT_EQ(socket["result"].S(), "pass") << n;
        std::vector<std::uint64_t> bad(kBad[n - 1].begin(), kBad[n - 1].end());
        EXPECT_EQ(socket["scheme_bad_blocks"].Numbers(), bad) << n;
    }
}

// "Generic MPF NFC_IMX_ECC & BBT" over the whole device: the image's last block carries
// the table template on page 0 (sparse image: data only in the first partition and the
// last block). Each socket's table goes over the template in the table partition's top
// good block, the rest of that block from the image; the next job reads the tables back.
const std::vector<partjob::Partition> kImxParts = {{0, 9, 8}, {2040, 2047, 0}};

std::string ImxJob(const std::string& head, const std::string& sockets) {
    return head + "[parameters]\n\"Bad block handling type\" = 173\n" +
           partjob::PartitionParams(kImxParts, 16, 1) + "\"bad block detection\" = 2\n" + sockets;
}

void WriteTemplateImage(const hosttest::SparseImage& image, const std::filesystem::path& file,
                        const char* start) {
    image.Write(file);
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(2047) * std::streamoff(kBlockBytes));
    f.write(start, 6);
}

TEST_F(NandhostNfcImxTest, TableOverTheTemplateThenReadBack) {
    const hosttest::SparseImage image(kDevBlocks, {{0, 8}, {2047, 1}});
    const char kTemplate[] = "Bbt0\x01\xFF";
    WriteTemplateImage(image, Dir() / "img.bin", kTemplate);
    Bytes tmpl = image.Page(2047, 0);
    std::copy_n(kTemplate, 6, tmpl.begin());
    const std::set<std::uint32_t> bad[4] = {
        {}, {2047}, {5}, {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047}};
    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += SocketKeys(n, bad[n - 1]);
    const Job a = RunJob("imx", ImxJob("image = \"../img.bin\"\n"
                                       "steps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n",
                                       sockets));
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-7, 2047");
    EXPECT_TRUE(hosttest::LogHas(a.report, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on "));
    EXPECT_TRUE(hosttest::LogHas(a.report, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2047 "));
    EXPECT_TRUE(hosttest::LogHas(a.report, "Mapped socket: 2  BB/PP-table blocks to: 2046 "));
    EXPECT_TRUE(hosttest::LogHas(a.report, "Too many bad (8) blocks in partition 1 on DUT4"));
    hosttest::ExpectNoAddressErrors(a.report);
    const std::uint32_t tableAt[4] = {2047, 2046, 2047, 0};
    const Bytes low = hosttest::MakeImage(8);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const bool failed = n == 4;
        const auto& socket = a.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), failed ? "fail" : "pass");
        if (failed) {
            ASSERT_EQ(socket["failures"].items.size(), 1u);
            EXPECT_EQ(socket["failures"][0]["operation"].S(), "READ");
            EXPECT_EQ(socket["failures"][0]["address"].U(), 8u);
            EXPECT_EQ(socket["failures"][0]["value"].U(), 0x4444u);
        }
        const std::filesystem::path dump = OutDir("imx") / ("socket-" + std::to_string(n) + ".dump");
        EXPECT_TRUE(hosttest::SameBytes(
            hosttest::ReadBlocks(dump, 0, 9),
            partjob::ExpectedDump(low, {kImxParts[0]}, 0, {bad[n - 1], {}, failed}, 0, 9)));
        Bytes top = partjob::BlankDump(bad[n - 1], {}, 2040, 2047);
        if (!failed) {
            const auto at = top.begin() + std::ptrdiff_t((tableAt[n - 1] - 2040) * kBlockBytes);
            std::copy_n(image.Block(2047), kBlockBytes, at);
            const Bytes page = TablePage(bad[n - 1], "Bbt0", tmpl);
            std::copy(page.begin(), page.end(), at);
        }
        EXPECT_TRUE(hosttest::SameBytes(hosttest::ReadBlocks(dump, 2040, 2047), top));
    }
    // The table page's head and codes, the rest from the image.
    const Bytes d1 = hosttest::ReadBlocks(OutDir("imx") / "socket-1.dump", 2047, 2047);
    EXPECT_TRUE(std::all_of(d1.begin(), d1.begin() + 512, [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(Bytes(d1.begin() + 512, d1.begin() + 518), (Bytes{'B', 'b', 't', '0', 0x01, 0xFF}));
    EXPECT_EQ(d1[521], 0xAA);
    EXPECT_EQ(d1[522], 0x01);
    EXPECT_EQ(Bytes(d1.begin() + 523, d1.begin() + std::ptrdiff_t(kPageBytes)),
              Bytes(tmpl.begin() + 523, tmpl.end()));

    // Socket 1 fresh; sockets 2 and 3 as the first job left them; socket 4 with socket 3's
    // device, its table spoiled: with one table there is no mirror to serve it.
    const auto contents = [](unsigned n) {
        return "contents = \"imx.out/socket-" + std::to_string(n) + ".dump\"\n";
    };
    const Job b = RunJob("imx-again",
                         ImxJob("steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n",
                                "[socket.1]\n[socket.2]\n" + contents(2) + "[socket.3]\n" + contents(3) +
                                    "[socket.4]\n" + contents(3) +
                                    "preset = [{ block = 2047, page = 0, byte = 512, bytes = [0x00] }]\n"));
    EXPECT_TRUE(hosttest::LogHas(b.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_TRUE(hosttest::LogHas(b.report, "Fresh and Reprogram devices are mixed 3"));
    for (unsigned n : {1u, 4u}) {
        const auto& socket = b.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "fail") << n;
        ASSERT_EQ(socket["failures"].items.size(), 1u) << n;
        EXPECT_EQ(socket["failures"][0]["operation"].S(), "READ");
        EXPECT_EQ(socket["failures"][0]["address"].U(), 0x4242u);
    }
    for (unsigned n : {2u, 3u}) {
        const auto& socket = b.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "pass") << n;
        std::vector<std::uint64_t> want(bad[n - 1].begin(), bad[n - 1].end());
        EXPECT_EQ(socket["scheme_bad_blocks"].Numbers(), want) << n;
    }
}

// Without the template on the last block's page 0 (or with another version) nothing is
// written over it: the job stops with 552 when the table block is pre-programmed.
TEST_F(NandhostNfcImxTest, TemplateRequired) {
    const hosttest::SparseImage image(kDevBlocks, {{0, 8}, {2047, 1}});
    for (const char* start : {"", "Bbt0\x02\xFF"}) {
        SCOPED_TRACE(start);
        if (*start)
            WriteTemplateImage(image, Dir() / "img.bin", start);
        else
            image.Write(Dir() / "img.bin");
        const Job j = RunJob("imx-tmpl", ImxJob("image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", "
                                                "\"powerdown\"]\ndump_blocks = [0, 0]\n",
                                                "[socket.1]\n"));
        EXPECT_EQ(j.run.status, 1);
        EXPECT_TRUE(hosttest::LogHas(j.report, "BB-TABLE not found in image.bin - 0"));
        bool stopped = false;
        for (const auto& step : j.report["steps"].items)
            if (step["code"].U() == 552u) {
                stopped = true;
                EXPECT_EQ(step["error_report"]["message"].S(), "Bbt0 Signature not found in image.bin");
            }
        EXPECT_TRUE(stopped);
    }
}

} // namespace
