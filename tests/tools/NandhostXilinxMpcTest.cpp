// The Xilinx and MPC8313 table schemes run as a user runs them, on a sparse image that
// reaches the device's last blocks: per-socket main and mirror table pages over the
// image's other pages, the image's own pages when the image carries the tables, and the
// MPC8313 layout refused on this device's pages.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "badblock/codes/ControllerTableCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::LogHas;
using hosttest::SameBytes;
using hosttest::SparseImage;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
using partjob::Partition;
using Bad = std::set<std::uint32_t>;

constexpr std::uint32_t kDevBlocks = 2048, kFirst = 2030;
const std::vector<Partition> kParts = {{2030, 2039, 8}, {2040, 2047, 2}};
const Bad kBad[4] = {{}, {2033}, {2047}, {2031, 2044}};

class NandhostXilinxMpcTest : public partjob::PartitionJobTest {
protected:
    static std::string Job(unsigned scheme, const std::string& params,
                           const std::vector<Partition>& parts = kParts) {
        std::string job =
            "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n"
            "dump_blocks = [2030, 2047]\n[parameters]\n\"Bad block handling type\" = " +
            std::to_string(scheme) + "\n" + partjob::PartitionParams(parts, 16, 1) +
            "\"bad block detection\" = 2\n" + params;
        return job + hosttest::SocketsToml(kBad);
    }
};

void PutBlock(Bytes& dump, const std::uint8_t* block, std::uint32_t phys) {
    std::copy_n(block, kBlockBytes, dump.begin() + std::ptrdiff_t((phys - kFirst) * kBlockBytes));
}

// Blocks 2030-2047: the first partition skipped over its bad blocks, the table
// partition's two image blocks on themselves.
Bytes ImageDump(const SparseImage& image, const Bad& bad, bool failed) {
    Bytes dump = partjob::BlankDump(bad, {}, kFirst, kDevBlocks - 1);
    if (failed)
        return dump;
    std::uint32_t phys = kParts[0].start;
    for (std::uint32_t j = 0; j < kParts[0].length; ++j, ++phys) {
        while (bad.count(phys))
            ++phys;
        PutBlock(dump, image.Block(kParts[0].start + j), phys);
    }
    PutBlock(dump, image.Block(2046), 2046);
    PutBlock(dump, image.Block(2047), 2047);
    return dump;
}

Bytes XilinxPage(const Bad& bad, bool mainPage) {
    Bytes page(kPageBytes, 0xFF);
    const std::uint8_t pattern[5] = {mainPage ? std::uint8_t(0x42) : std::uint8_t(0x31),
                                     mainPage ? std::uint8_t(0x62) : std::uint8_t(0x74),
                                     mainPage ? std::uint8_t(0x74) : std::uint8_t(0x62),
                                     mainPage ? std::uint8_t(0x30) : std::uint8_t(0x42), 0x01};
    std::memcpy(page.data() + 2056, pattern, 5);
    for (std::uint32_t b : bad)
        page[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    for (std::uint32_t k = 0; k < 4; ++k)
        Compute512_Xil(page.data(), page.data() + 2100 + 3 * k, int(512 * k));
    return page;
}

// The scheme writes the tables into page 0 of 2047 and 2046 on each socket; the last
// block bad would put the main table on the mirror's block, which fails the socket.
TEST_F(NandhostXilinxMpcTest, XilinxTablePagesPerSocket) {
    const SparseImage image(kDevBlocks, {{2030, 8}, {2046, 2}});
    image.Write(Dir() / "img.bin");
    const auto j = RunJob("xil", Job(289, "\"BBT Enabled\" = 0\n"));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "2030-2037, 2046-2047");
    EXPECT_TRUE(LogHas(j.report, "    Bbt-P?:0 dbg:1"));
    EXPECT_TRUE(LogHas(j.report, "PageDataGet Blk:2047 P:0 S:2176 BBT-enabled? 0"));
    EXPECT_TRUE(LogHas(j.report, "PageDataGet Blk:2046 P:0 S:2176 BBT-enabled? 0"));
    EXPECT_TRUE(LogHas(j.report, "Too many bad (1) blocks in partition 1 on DUT3"));
    EXPECT_TRUE(LogHas(j.report, "SKT:4, Blocks mapped 2044 --> Not used"));
    EXPECT_TRUE(LogHas(j.report, "SKT:2, Blocks mapped 2033 --> 2034"));
    EXPECT_FALSE(LogHas(j.report, "PreProgram (BB-table) Block # 2047 "));
    hosttest::ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const bool failed = n == 3;
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), failed ? "fail" : "pass");
        Bytes want = ImageDump(image, kBad[n - 1], failed);
        if (!failed) {
            const Bytes main = XilinxPage(kBad[n - 1], true), mirror = XilinxPage(kBad[n - 1], false);
            std::copy(main.begin(), main.end(), want.begin() + std::ptrdiff_t((2047 - kFirst) * kBlockBytes));
            std::copy(mirror.begin(), mirror.end(),
                      want.begin() + std::ptrdiff_t((2046 - kFirst) * kBlockBytes));
        }
        const Bytes got = Dump("xil", n);
        EXPECT_TRUE(SameBytes(got, want));
        if (!failed) {
            const std::size_t at = (2047 - kFirst) * kBlockBytes + 2056;
            EXPECT_EQ(Bytes(got.begin() + std::ptrdiff_t(at), got.begin() + std::ptrdiff_t(at + 7)),
                      Bytes({0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}));
        }
    }
}

// The image carries the tables: both schemes place it alike, the MPC8313 scheme too on
// pages its own table would not fit.
TEST_F(NandhostXilinxMpcTest, ImageTablesWithBbtEnabledOne) {
    const SparseImage image(kDevBlocks, {{2030, 8}, {2046, 2}});
    image.Write(Dir() / "img.bin");
    for (unsigned scheme : {289u, 291u}) {
        SCOPED_TRACE(scheme);
        const std::string name = "image-" + std::to_string(scheme);
        // The last two blocks an ordinary partition's; socket 3's last block is bad, which
        // leaves that partition short.
        const auto j = RunJob(name, Job(scheme, "\"BBT Enabled\" = 1\n", {{2030, 2039, 8}, {2046, 2047, 2}}));
        EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 1 on DUT3 \n"));
        EXPECT_EQ(j.report["selection"]["program"].S(), "2030-2037, 2046-2047");
        EXPECT_TRUE(LogHas(j.report, "PageDataGet Blk:2047 P:0 S:2176 BBT-enabled? 1"));
        EXPECT_TRUE(LogHas(j.report, "PageDataGet Blk:2046 P:0 S:2176 BBT-enabled? 1"));
        hosttest::ExpectNoAddressErrors(j.report);
        for (unsigned n : {1u, 2u, 4u})
            EXPECT_TRUE(SameBytes(Dump(name, n), ImageDump(image, kBad[n - 1], false))) << n;
    }
    // Its own table on these pages: refused at initialise.
    const auto r = RunJob("mpc-refused", Job(291, "\"BBT Enabled\" = 0\n"));
    EXPECT_EQ(r.run.status, 1);
    const auto& init = r.report["steps"][0];
    EXPECT_EQ(init["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["message"].S(), "Page Size is not supported");
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_GMPF_MPC8313_ECC_BBT");
}

} // namespace
