// "Multi-Partition w NFC an BBT" run as a user runs it: a sparse image with data at the
// start and near the top, each socket's own table in page 0 of every programmed block of
// the second partition, the image everywhere else, initial bad blocks zero-filled.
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

// The dumped window holds 12 blocks, enough for the second partition's 8 data blocks even when a
// bad block inside it pushes them up by one.
constexpr std::uint32_t kDevBlocks = 2048, kFirst = 1900, kLast = 1911;

class NandhostNfcLinBbtTest : public partjob::PartitionJobTest {};

// Builds the expected table page for one socket: two bits per block, four blocks to a byte, so
// 2048 blocks fill bytes 0-511 exactly. Both bits set means good, both clear means bad.
Bytes TablePage(const Bad& bad) {
    Bytes page(kPageBytes, 0xFF);
    const std::uint8_t sig[7] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
    std::memcpy(page.data() + 512, sig, 7);
    for (std::uint32_t b : bad)
        page[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    // Computed last, since the parity depends on the entries cleared above; it goes straight after
    // the 7 signature bytes.
    NfcChunkParity(page.data(), page.data() + 519, false);
    return page;
}

TEST_F(NandhostNfcLinBbtTest, TablePagesInTheSecondPartition) {
    const std::vector<Partition> parts = {{0, 9, 6}, {1900, 1919, 8}};
    const Bad bad[4] = {{}, {5, 100}, {1903}, {2, 1901}};
    const SparseImage image(kDevBlocks, {{0, 6}, {1900, 8}});
    image.Write(Dir() / "img.bin");
    std::string job = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"powerdown\"]\n"
                      "dump_blocks = [1900, 1911]\n[parameters]\n\"Bad block handling type\" = 160\n" +
                      partjob::PartitionParams(parts, 16, 1);
    for (unsigned n = 1; n <= 4; ++n) {
        // The scheme's mark is spare bytes 0 and 53 together.
        job += "[socket." + std::to_string(n) + "]\npreset = [";
        for (std::uint32_t b : bad[n - 1])
            job += "{ block = " + std::to_string(b) +
                   ", page = 0, byte = 2048, bytes = [0x00] }, { block = " + std::to_string(b) +
                   ", page = 0, byte = 2101, bytes = [0x00] },";
        job += "]\n";
    }
    const auto j = RunJob("lin", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-5, 1900-1907");
    hosttest::ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        Bad inDump;
        // Only bad blocks inside the window can show in the dump. Socket 2's 5 and 100 lie outside
        // it, yet its table page still lists them.
        for (std::uint32_t b : bad[n - 1])
            if (b >= kFirst && b <= kLast)
                inDump.insert(b);
        Bytes want = partjob::BlankDump(inDump, inDump, kFirst, kLast);
        const Bytes table = TablePage(bad[n - 1]);
        std::uint32_t phys = kFirst;
        for (std::uint32_t k = 0; k < 8; ++k, ++phys) {
            // Data moves past bad blocks: on socket 3, k = 2 lands on 1902, k = 3 on 1904 and k =
            // 7 on 1908.
            while (inDump.count(phys))
                ++phys;
            std::uint8_t* block = want.data() + (phys - kFirst) * kBlockBytes;
            std::copy_n(image.Block(kFirst + k), kBlockBytes, block);
            // Must follow the image copy, which would otherwise overwrite the table. It replaces
            // page 0 alone; the block's other pages keep the image.
            std::copy(table.begin(), table.end(), block);
        }
        const Bytes got = Dump("lin", n);
        EXPECT_TRUE(SameBytes(got, want));
        if (n == 2) {
            // Block 5 is entry 1 of byte 1, so bits 2-3 clear to give 0xF3; block 100 is entry 0
            // of byte 25, giving 0xFC.
            EXPECT_EQ(got[1], 0xF3);
            EXPECT_EQ(got[25], 0xFC);
        }
        if (n == 1) {
            // Literal parity for a table with no bad blocks, checked without NfcChunkParity, which
            // TablePage itself relies on.
            EXPECT_EQ(Bytes(got.begin() + 519, got.begin() + 528),
                      Bytes({0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
        }
    }
}

} // namespace
