// "L5000 Multiple Partition style" run as a user runs it: four sockets with bad blocks that
// pass, move the table block down, or fail the socket (four in a row low down, the whole
// table area at the top). The table block of each socket holds the shared signature page,
// the socket's table page and the image's last block in its other pages.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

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

// The dump window is the device's top eight blocks. The same two numbers are spelled out in the
// job's dump_blocks, so change both together or the expected bytes no longer line up.
constexpr std::uint32_t kDevBlocks = 2048, kFirst = 2040, kLast = 2047;

class NandhostL5000Test : public partjob::PartitionJobTest {};

// Writes all sixteen partition slots, numbered from 1; a slot past the end of parts gets
// 0xFFFFFFFF as start and end, and length 0.
std::string SmpParams(const std::vector<Partition>& parts) {
    std::string out;
    for (unsigned p = 0; p < 16; ++p) {
        const Partition part = p < parts.size() ? parts[p] : Partition{0xFFFFFFFF, 0xFFFFFFFF, 0};
        const std::string n = "\"SMP Partition " + std::to_string(p + 1);
        out += n + " Start\" = " + std::to_string(part.start) + "\n" + n +
               " End\" = " + std::to_string(part.end) + "\n" + n +
               " Length\" = " + std::to_string(part.length) + "\n";
    }
    return out;
}

// A page is four 519-byte chunks, each 512 data bytes and 7 check bytes, then 29 spare bytes at
// 2076 with their own 7 at 2105. Call it last, since the checks cover the bytes already in place.
void AddChecks(Bytes& page) {
    for (unsigned c = 0; c < 4; ++c)
        L5000ChunkChecks(page.data() + 519 * c, 512, page.data() + 519 * c + 512);
    L5000ChunkChecks(page.data() + 2076, 29, page.data() + 2105);
}

Bytes TablePage(const Bad& bad) {
    Bytes page(kPageBytes, 0xFF);
    // Each block has two bytes, 256 blocks to a chunk, and a bad one gets 0x3F in its second byte.
    // Block 700 falls in chunk 2, entry 188: 1038 + 376 + 1 = 1415. The bound matters: block 1500
    // would land in a sixth chunk, outside the page.
    for (std::uint32_t b : bad)
        if (b < 1024)
            page[519 * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
    // Offset 2084 lies in the 29 spare bytes, so the marker must be set before AddChecks.
    const std::uint8_t marker[4] = {0xBB, 0xBB, 0xAC, 0xAC};
    std::copy_n(marker, 4, page.begin() + 2084);
    AddChecks(page);
    return page;
}

TEST_F(NandhostL5000Test, TableBlockPerSocket) {
    const std::vector<Partition> parts = {{0, 9, 6}, {100, 119, 8}};
    // Socket 1 has three bad blocks in a row, one short of failing, plus 255 as the last entry of
    // a chunk and 1500 beyond the table page. Socket 2 loses only the top block.
    const Bad bad[4] = {
        {100, 101, 102, 255, 700, 1500}, {2047}, {100, 101, 102, 103}, {2044, 2045, 2046, 2047}};
    const SparseImage image(kDevBlocks, {{0, 6}, {100, 8}, {2047, 1}});
    image.Write(Dir() / "img.bin");
    std::string job = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"powerdown\"]\n"
                      "dump_blocks = [2040, 2047]\n[parameters]\n\"Bad block handling type\" = 117\n" +
                      SmpParams(parts);
    for (unsigned n = 1; n <= 4; ++n) {
        job += "[socket." + std::to_string(n) + "]\nbad_blocks = [";
        for (std::uint32_t b : bad[n - 1])
            job += std::to_string(b) + ", ";
        job += "]\n";
    }
    const auto j = RunJob("l5000", job);
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-5, 100-107, 2047");
    hosttest::ExpectNoAddressErrors(j.report);
    EXPECT_TRUE(hosttest::LogHas(j.report, "There are 4 bad blocks straight on SKT 3 \n"));
    EXPECT_TRUE(hosttest::LogHas(j.report, "There are 4 bad blocks straight on SKT 4 \n"));
    EXPECT_TRUE(hosttest::LogHas(j.report, "There is no block for the bad block table on SKT 4. \n"));
    EXPECT_FALSE(hosttest::LogHas(j.report, "There is no block for the bad block table on SKT 3. \n"));

    // The signature page with the check bytes the controller expects.
    Bytes signature(kPageBytes, 0xFF);
    // This byte and the marker fall in the first chunk, so its check bytes differ from those of
    // the three all-0xFF chunks, which share one set. The values are literals, so this page does
    // not depend on L5000ChunkChecks.
    signature[3] = 0x00;
    const std::uint8_t marker[4] = {0xBB, 0xBB, 0xAC, 0xAC};
    std::copy_n(marker, 4, signature.begin() + 28);
    const std::uint8_t chunk0[7] = {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0};
    const std::uint8_t blank[7] = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80};
    const std::uint8_t spare[7] = {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0};
    std::copy_n(chunk0, 7, signature.begin() + 512);
    for (unsigned c = 1; c < 4; ++c)
        std::copy_n(blank, 7, signature.begin() + 519 * c + 512);
    std::copy_n(spare, 7, signature.begin() + 2105);

    // Block expected to hold the table; 0 stands for a socket that fails.
    const std::uint32_t tableAt[4] = {2047, 2046, 0, 0};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const bool failed = tableAt[n - 1] == 0;
        const auto& socket = j.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), failed ? "fail" : "pass");
        if (failed) {
            ASSERT_FALSE(socket["failures"].items.empty());
            EXPECT_EQ(socket["failures"][0]["operation"].S(), "READ");
            EXPECT_EQ(socket["failures"][0]["address"].U(), 0u);
            EXPECT_EQ(socket["failures"][0]["value"].U(), 1u);
        }
        Bad top;
        for (std::uint32_t b : bad[n - 1])
            if (b >= kFirst)
                top.insert(b);
        Bytes want = partjob::BlankDump(top, {}, kFirst, kLast);
        // A failed socket must show nothing programmed in the window, only its bad blocks.
        if (!failed) {
            const auto at = want.begin() + std::ptrdiff_t((tableAt[n - 1] - kFirst) * kBlockBytes);
            // The whole image block goes first, then pages 0 and 1 are overlaid; the other order
            // would lose them. On socket 2 it lands at 2046, six blocks into the dump.
            std::copy_n(image.Block(2047), kBlockBytes, at);
            std::copy(signature.begin(), signature.end(), at);
            const Bytes table = TablePage(bad[n - 1]);
            std::copy(table.begin(), table.end(), at + std::ptrdiff_t(kPageBytes));
        }
        const Bytes got = Dump("l5000", n);
        EXPECT_TRUE(SameBytes(got, want));
        // Fixed offsets for blocks 255 and 700, which catch a mistake that TablePage might share
        // with the scheme.
        if (n == 1) {
            const std::size_t page1 = (2047 - kFirst) * kBlockBytes + kPageBytes;
            EXPECT_EQ(got[page1 + 511], 0x3F);
            EXPECT_EQ(got[page1 + 1415], 0x3F);
        }
    }
}

} // namespace
