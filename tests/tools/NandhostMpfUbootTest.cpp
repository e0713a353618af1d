// "Multiple Partition Uboot" run as a user runs it, with the page check at power-up: devices
// marked bad at bytes 512, 517 and 2048 of page 0, the partitions' data on their good
// blocks, each socket's main and mirror table in page 0 of the last two blocks, a socket
// with a bad block in its table area failed. A second job from the first one's dumps finds
// the same bad blocks and writes the same tables.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::SameBytes;
using hosttest::SparseImage;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
using partjob::Partition;
using Bad = std::set<std::uint32_t>;

constexpr std::uint32_t kDevBlocks = 2048, kLowLast = 29, kTopFirst = 2040;

class NandhostMpfUbootTest : public partjob::PartitionJobTest {};

const std::vector<Partition> kParts = {{0, 9, 6}, {10, 29, 8}};
const Bad kBad[4] = {{}, {5, 17}, {12, 2043}, {3, 2045}};
// In the second job socket 2's block 100 carries a mark at byte 2048 alone: good to the
// scheme's page check.
constexpr std::uint32_t kDecoyBlock = 100;

std::string MarkPreset(std::uint32_t b, std::initializer_list<unsigned> bytes) {
    std::string out;
    for (unsigned at : bytes)
        out += "{ block = " + std::to_string(b) + ", page = 0, byte = " + std::to_string(at) +
               ", bytes = [0x00] }, ";
    return out;
}

std::string Sockets(bool low, const std::string& contentsDir) {
    std::string out;
    for (unsigned n = 1; n <= 4; ++n) {
        out += "[socket." + std::to_string(n) + "]\n";
        if (!contentsDir.empty())
            out += "contents = \"" + contentsDir + "/socket-" + std::to_string(n) + ".dump\"\n";
        out += "preset = [";
        for (std::uint32_t b : kBad[n - 1])
            if (low || b > kLowLast)
                out += MarkPreset(b, {512, 517, 2048});
        if (n == 2 && !low)
            out += MarkPreset(kDecoyBlock, {2048});
        out += "]\n";
    }
    return out;
}

std::string UbootJob(const std::string& dump, const std::string& params, const std::string& sockets) {
    return "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"powerdown\"]\n" + dump +
           "[parameters]\n\"Bad block handling type\" = 184\n" + params +
           partjob::PartitionParams(kParts, 16, 1) + sockets;
}

// The table page in chunk order: four times 512 data bytes and 16 spare bytes, the
// sector's parity over its data and first 7 spare bytes in spare bytes 7-15.
Bytes TablePage(const Bad& bad, bool mirror) {
    Bytes page(kPageBytes, 0xFF);
    for (std::uint32_t b : bad)
        page[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    std::memcpy(page.data() + 2048, mirror ? "1tbB" : "Bbt0", 4);
    page[2052] = 0x01;
    for (unsigned i = 0; i < 4; ++i) {
        std::uint8_t msg[528];
        std::memcpy(msg, page.data() + 512 * i, 512);
        std::memcpy(msg + 512, page.data() + 2048 + 16 * i, 7);
        NfcChunkParity(msg, page.data() + 2048 + 16 * i + 7, false);
    }
    Bytes out = page;
    for (unsigned c = 0; c < 4; ++c) {
        std::copy_n(page.begin() + 512 * c, 512, out.begin() + 528 * c);
        std::copy_n(page.begin() + 2048 + 16 * c, 16, out.begin() + 528 * c + 512);
    }
    return out;
}

void Mark(Bytes& dump, std::uint32_t first, std::uint32_t b, std::initializer_list<unsigned> bytes) {
    for (unsigned at : bytes)
        dump[(b - first) * kBlockBytes + at] = 0x00;
}

TEST_F(NandhostMpfUbootTest, TablesAtTheTopAndTheSameBadBlocksFromTheDumps) {
    // Page 0 of every image block leaves byte 2048 erased, as an image for this driver does:
    // the page check of a later job must not call a data block bad.
    Bytes pattern = hosttest::MakeImage(14);
    for (std::uint32_t k = 0; k < 14; ++k)
        pattern[k * kBlockBytes + 2048] = 0xFF;
    const SparseImage image(kDevBlocks, {{0, 6}, {10, 8}}, pattern);
    image.Write(Dir() / "img.bin");

    // The first job finds the bad blocks by the factory mark at byte 2048.
    const auto a = RunJob("uboot-a", UbootJob("dump_blocks = [0, 29]\n", "", Sockets(true, "")));
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-5, 10-17, 2046-2047");
    EXPECT_TRUE(
        hosttest::LogHas(a.report, "Device failed due to bad block in table area: skt:0 blkNum:2045"));
    hosttest::ExpectNoAddressErrors(a.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const bool failed = n == 4;
        const auto& socket = a.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), failed ? "fail" : "pass");
        EXPECT_EQ(socket["scheme_bad_blocks"].Numbers(),
                  std::vector<std::uint64_t>(kBad[n - 1].begin(), kBad[n - 1].end()));
        if (failed) {
            ASSERT_EQ(socket["failures"].items.size(), 1u);
            EXPECT_EQ(socket["failures"][0]["operation"].S(), "BBCHECK");
            EXPECT_EQ(socket["failures"][0]["address"].U(), 0u);
            EXPECT_EQ(socket["failures"][0]["value"].U(), 0u);
        }
        Bytes want((kLowLast + 1) * kBlockBytes, 0xFF);
        for (std::uint32_t b : kBad[n - 1])
            if (b <= kLowLast)
                Mark(want, 0, b, {512, 517, 2048});
        if (!failed)
            for (const Partition& p : kParts) {
                std::uint32_t phys = p.start;
                for (std::uint32_t j = 0; j < p.length; ++j, ++phys) {
                    while (kBad[n - 1].count(phys))
                        ++phys;
                    std::copy_n(image.Block(p.start + j), kBlockBytes, want.begin() + phys * kBlockBytes);
                }
            }
        EXPECT_TRUE(SameBytes(Dump("uboot-a", n), want));
    }

    // The same devices again, from the first job's dumps (and the marks above them), with the
    // scheme's page check; one scan of the whole device is enough, none at power-down.
    const auto b =
        RunJob("uboot-b", UbootJob("dump_blocks = [2040, 2047]\n",
                                   "\"bad block detection\" = 1\n\"Check BB Marker In DataFile\" = 0\n",
                                   Sockets(false, "uboot-a.out")));
    ASSERT_EQ(b.run.status, 1) << b.run.out << b.run.err;
    hosttest::ExpectNoAddressErrors(b.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const bool failed = n == 4;
        const auto& socket = b.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), failed ? "fail" : "pass");
        EXPECT_EQ(socket["scheme_bad_blocks"].Numbers(),
                  std::vector<std::uint64_t>(kBad[n - 1].begin(), kBad[n - 1].end()));
        Bytes want((kDevBlocks - kTopFirst) * kBlockBytes, 0xFF);
        for (std::uint32_t blk : kBad[n - 1])
            if (blk >= kTopFirst)
                Mark(want, kTopFirst, blk, {512, 517, 2048});
        if (!failed) {
            const Bytes main = TablePage(kBad[n - 1], false), mirror = TablePage(kBad[n - 1], true);
            std::copy(mirror.begin(), mirror.end(), want.begin() + (2046 - kTopFirst) * kBlockBytes);
            std::copy(main.begin(), main.end(), want.begin() + (2047 - kTopFirst) * kBlockBytes);
        }
        const Bytes got = Dump("uboot-b", n);
        EXPECT_TRUE(SameBytes(got, want));
        if (n == 1) {
            const std::size_t at = (2047 - kTopFirst) * kBlockBytes;
            EXPECT_EQ(Bytes(got.begin() + at + 519, got.begin() + at + 528),
                      Bytes({0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
            const std::size_t m = (2046 - kTopFirst) * kBlockBytes;
            EXPECT_EQ(Bytes(got.begin() + m + 519, got.begin() + m + 528),
                      Bytes({0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}));
        }
    }
}

} // namespace
