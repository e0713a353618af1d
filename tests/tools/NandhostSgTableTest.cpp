// The SG table schemes with check words (227 over the image area, 244 over partitions)
// through the command-line host on the whole device's address space, the image holding data
// only at its start and its top: each socket's data blocks, both table copies on its two
// highest good blocks with the image's later pages, the words in the spare area or not.
#include "SgTableJob.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sgjob;

// Header and table pages of a copy with the eight words in spare bytes 0-15 (Hardware ECC 0).
Bytes Coded(Bytes p, bool words) {
    if (words)
        for (unsigned c = 0; c < 8; ++c) {
            const std::uint16_t w = NAND_m_Ecc1Calculate(p.data() + 256 * c);
            p[kMainBytes + 2 * c] = std::uint8_t(w);
            p[kMainBytes + 2 * c + 1] = std::uint8_t(w >> 8);
        }
    return p;
}

// Both copies of a socket's table onto its dump of blocks first.., with the image's later pages.
void PutTables(Bytes& d, std::uint32_t first, const hosttest::SparseImage& image, const Blocks& bad,
               bool words) {
    const auto [b0, b1] = TableBlocks(bad);
    for (std::uint32_t copy = 0; copy < 2; ++copy) {
        const std::uint32_t blk = copy == 0 ? b0 : b1;
        PutImagePages(d, first, image, 2047 - copy, blk, 2);
        PutPage(d, first, blk, 0, Coded(HeaderPage(31, copy, 512, std::uint32_t(bad.size())), words));
        PutPage(d, first, blk, 1, Coded(TablePage(bad), words));
    }
}

// Data block j of the area on the j-th good block from `start`.
void PutData(Bytes& d, std::uint32_t first, const hosttest::SparseImage& image, const Blocks& bad,
             std::uint32_t start, std::uint32_t count) {
    std::uint32_t phys = start;
    for (std::uint32_t j = 0; j < count; ++j, ++phys) {
        while (bad.count(phys))
            ++phys;
        PutImagePages(d, first, image, start + j, phys);
    }
}

const Blocks kBad[4] = {{}, {5}, {2047}, {3, 2046}};

std::string Sockets() {
    std::string s;
    for (unsigned n = 1; n <= 4; ++n)
        s += BadSocket(n, kBad[n - 1]);
    return s;
}

class NandhostSgBbtTest : public partjob::PartitionJobTest, public ::testing::WithParamInterface<unsigned> {};

// 227: the image area is logical 0-9 ("BB: max allowed" 2038), the blocks above it up to
// the tables unmapped and left out. The top blocks' dump under each code; the data's
// placement, which the code does not touch, from the same job with the low dump.
TEST_P(NandhostSgBbtTest, ImageAreaAndTablesOnTheTopGoodBlocks) {
    const unsigned ecc = GetParam();
    const hosttest::SparseImage image = hosttest::SparseImage::StartAndTop(SgImage(12), 10);
    image.Write(Dir() / "img.bin");
    const std::string head = "image = \"../img.bin\"\n"
                             "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                             "[parameters]\n\"Bad block handling type\" = 227\n\"BB: max allowed\" = 2038\n"
                             "\"Hardware ECC\" = " +
                             std::to_string(ecc) + "\n";
    const std::string top = "sg-top-" + std::to_string(ecc), low = "sg-low-" + std::to_string(ecc);
    const Job jt = RunJob(top, "dump_blocks = [2040, 2047]\n" + head + Sockets());
    ASSERT_EQ(jt.run.status, 0) << jt.run.out << jt.run.err;
    EXPECT_TRUE(hosttest::LogHas(jt.report, "ECC config for BBT " + std::to_string(ecc) + " \n"));
    EXPECT_EQ(jt.report["selection"]["program"].S(), "0-9, 2046-2047");
    hosttest::ExpectNoAddressErrors(jt.report);
    if (ecc == 0) {
        const Job jl = RunJob(low, "dump_blocks = [0, 11]\n" + head + Sockets());
        ASSERT_EQ(jl.run.status, 0) << jl.run.out << jl.run.err;
    }
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(jt.report["sockets"][n - 1]["result"].S(), "pass");
        Bytes want = MarkedBlank(kBad[n - 1], 2040, 2047);
        PutTables(want, 2040, image, kBad[n - 1], ecc == 0);
        EXPECT_TRUE(hosttest::SameBytes(Dump(top, n), want));
        if (ecc == 0) {
            Bytes wantLow = MarkedBlank(kBad[n - 1], 0, 11);
            PutData(wantLow, 0, image, kBad[n - 1], 0, 10);
            EXPECT_TRUE(hosttest::SameBytes(Dump(low, n), wantLow));
        }
    }
    // The figures the model builds, from the device: bad block 5 in both copies; a blank
    // table's words all zero, or the spare erased with the controller's own code.
    const Bytes d2 = Dump(top, 2), d1 = Dump(top, 1);
    for (std::uint32_t blk : {2047u, 2046u})
        EXPECT_EQ(d2[(blk - 2040) * kBlockBytes + kPageBytes + 1], 0xF3) << blk;
    const std::size_t words = (2047 - 2040) * kBlockBytes + kPageBytes + kMainBytes;
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(d1[words + k], ecc == 0 ? 0x00 : 0xFF) << k;
}

INSTANTIATE_TEST_SUITE_P(HardwareEcc, NandhostSgBbtTest, ::testing::Values(0u, 1u));

class NandhostSgBbtMpfTest : public partjob::PartitionJobTest {
protected:
    static std::string Params(const std::vector<partjob::Partition>& parts) {
        std::string p = "\"Bad block handling type\" = 244\n\"Hardware ECC\" = 0\n" +
                        partjob::PartitionParams(parts, 16, 1);
        for (unsigned n = 1; n <= 16; ++n)
            p += "\"QMP Partition " + std::to_string(n) + " Attribute\" = 0\n";
        return p;
    }
};

// 244: a partition at the start and one just below the tables; only their Length blocks
// and the two table blocks selected; the top partition's data and the tables dumped.
TEST_F(NandhostSgBbtMpfTest, PartitionsAndTablesOnTheTopGoodBlocks) {
    const hosttest::SparseImage image = hosttest::SparseImage::StartAndTop(SgImage(16), 4);
    image.Write(Dir() / "img.bin");
    const Job j = RunJob("sgmpf", "image = \"../img.bin\"\n"
                                  "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                                  "dump_blocks = [2036, 2047]\n[parameters]\n" +
                                      Params({{0, 9, 4}, {2036, 2043, 4}}) + Sockets());
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-3, 2036-2039, 2046-2047");
    hosttest::ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 10u * 64);
        Bytes want = MarkedBlank(kBad[n - 1], 2036, 2047);
        PutData(want, 2036, image, kBad[n - 1], 2036, 4);
        PutTables(want, 2036, image, kBad[n - 1], true);
        EXPECT_TRUE(hosttest::SameBytes(Dump("sgmpf", n), want));
    }
}

// A partition may end on the device's last block; one block longer is refused.
TEST_F(NandhostSgBbtMpfTest, PartitionReachingTheLastBlock) {
    WriteBytes("img.bin", SgImage(4));
    struct Case {
        std::uint32_t length, code;
        const char* message;
    };
    for (const Case& c : {Case{8, 0, ""}, Case{9, 553, "Partition Length is invalid value."}}) {
        SCOPED_TRACE(c.length);
        const Job j = RunJob("sgmpf-end-" + std::to_string(c.length),
                             "image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n" +
                                 Params({{2040, 2047, c.length}}) + "[socket.1]\n");
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), c.code);
        if (c.code) {
            EXPECT_EQ(init["error_report"]["message"].S(), c.message);
            EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_Skip_SG_BBT_MPF");
        }
    }
}

} // namespace
