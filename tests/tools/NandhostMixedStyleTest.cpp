// "Mixed style Multiple Partition" run as a user runs it: a skipping data partition, a
// table partition at the device's end whose blocks carry each socket's bad-block table,
// the table read back by the next job instead of the marks, blank devices refused, and a
// style-0 partition with a no-padding partition before its successor.
//
// The table partition must end on the device's last block ("Bbt0"), and a job that reads
// a device's contents needs dumps from block 0, so the first job dumps the whole device.
// Its data partition is flagged no padding, so the image holds only its 24 data blocks and
// the table partition's 8 (the top 4 its data): the job programs 28 blocks, not 2004.
#include "DumpBytes.h"
#include "NandhostJob.h"
#include "JobFixtures.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::LogHas;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMain = 2048;
constexpr std::size_t kPage = 2176;
constexpr std::size_t kBlock = 64 * kPage;
constexpr std::uint32_t kDevBlocks = 2048;

// Socket's table page over an image page: pairs of its bad blocks cleared in sector 0,
// sector 1's marker, the signature, every sector's check bytes.
Bytes TablePage(const std::uint8_t* imagePage, const std::set<std::uint32_t>& bad, bool lastBlock) {
    Bytes page(imagePage, imagePage + kPage);
    for (std::size_t j = 0; j < 4; ++j)
        std::fill_n(page.begin() + std::ptrdiff_t(528 * j), 512, 0xFF);
    for (std::uint32_t b : bad)
        page[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    page[528 + 512] = 0x01;
    std::memcpy(page.data() + 514, lastBlock ? "Bbt0" : "1tbB", 4);
    for (std::size_t j = 0; j < 4; ++j)
        Rs520Checks(page.data() + 528 * j, page.data() + 528 * j + 518);
    return page;
}

// Where each image block of the job lies on a socket, and which carry a table.
struct Placement {
    std::map<std::uint32_t, std::uint32_t> physOf; // image block -> device block
    std::set<std::uint32_t> tableBlocks;           // image blocks of the table partition
    std::uint32_t lastImageBlock = 0xFFFFFFFF;     // the one whose device block is the last
};

// Skip from Start for `length` image blocks from `imageFirst`.
void Skip(Placement& p, const std::set<std::uint32_t>& bad, std::uint32_t imageFirst, std::uint32_t start,
          std::uint32_t length) {
    std::uint32_t phys = start;
    for (std::uint32_t j = 0; j < length; ++j, ++phys) {
        while (bad.count(phys))
            ++phys;
        p.physOf[imageFirst + j] = phys;
    }
}

// The top `length` blocks of a partition downward from End, skipping bad blocks.
void FromTop(Placement& p, const std::set<std::uint32_t>& bad, std::uint32_t imageFirst, std::uint32_t end,
             std::uint32_t length) {
    std::uint32_t phys = end;
    for (std::uint32_t j = length; j-- > 0; --phys) {
        while (bad.count(phys))
            --phys;
        p.physOf[imageFirst + j] = phys;
        p.tableBlocks.insert(imageFirst + j);
    }
    p.lastImageBlock = imageFirst + length - 1;
}

// Device block b as the socket's dump must hold it.
Bytes ExpectedBlock(const Bytes& image, const Placement& p, const std::set<std::uint32_t>& bad,
                    const std::set<std::uint32_t>& marksErased, std::uint32_t b) {
    Bytes block(kBlock, 0xFF);
    if (bad.count(b) && !marksErased.count(b))
        block[kMain] = block[kPage + kMain] = 0x00;
    for (const auto& [img, phys] : p.physOf) {
        if (phys != b)
            continue;
        std::copy_n(image.begin() + std::ptrdiff_t(img * kBlock), kBlock, block.begin());
        if (p.tableBlocks.count(img)) {
            const Bytes t = TablePage(image.data() + img * kBlock, bad, img == p.lastImageBlock);
            std::copy(t.begin(), t.end(), block.begin());
        }
    }
    return block;
}

std::string Parameters(const std::vector<std::vector<std::uint32_t>>& parts) {
    std::string out = "[parameters]\n\"Bad block handling type\" = 156\n";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::string n = "\"QMP Partition " + std::to_string(p + 1);
        out += n + " Start\" = " + std::to_string(parts[p][0]) + "\n" + n +
               " End\" = " + std::to_string(parts[p][1]) + "\n" + n +
               " Length\" = " + std::to_string(parts[p][2]) + "\n" + n +
               " Attribute\" = " + std::to_string(parts[p][3]) + "\n";
    }
    return out;
}

class NandhostMixedStyleTest : public hosttest::NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }
    // Blocks first..last of a dump against the model, block by block.
    void ExpectBlocks(const Bytes& dump, const Bytes& image, const Placement& p,
                      const std::set<std::uint32_t>& bad, std::uint32_t first, std::uint32_t last,
                      const std::set<std::uint32_t>& marksErased = {}) {
        ASSERT_EQ(dump.size(), (last - first + 1) * kBlock);
        for (std::uint32_t b = first; b <= last; ++b) {
            const Bytes want = ExpectedBlock(image, p, bad, marksErased, b);
            if (!std::equal(want.begin(), want.end(), dump.begin() + std::ptrdiff_t((b - first) * kBlock))) {
                const Bytes have(dump.begin() + std::ptrdiff_t((b - first) * kBlock),
                                 dump.begin() + std::ptrdiff_t((b - first + 1) * kBlock));
                ADD_FAILURE() << "device block " << b << ": " << SameBytes(have, want).message();
                return;
            }
        }
    }
};

// Partition 1: 0-2039, 24 data blocks, skip, no padding; partition 2: 2040-2047 at image
// blocks 24-31, the top 4 (image 28-31) placed downward from 2047 with the table.
const std::vector<std::vector<std::uint32_t>> kTableJob = {{0, 2039, 24, 0xFFFF0081},
                                                           {2040, 2047, 4, 0xFFFF0002}};
const std::set<std::uint32_t> kBad[4] = {{}, {7}, {12, 2047}, {5, 2045}};

Placement TableJobPlacement(const std::set<std::uint32_t>& bad) {
    Placement p;
    Skip(p, bad, 0, 0, 24);
    FromTop(p, bad, 28, 2047, 4);
    return p;
}

TEST_F(NandhostMixedStyleTest, TableWrittenThenReadBackInsteadOfTheMarks) {
    const Bytes image = hosttest::MakeImage(32);
    WriteBytes("img.bin", image);
    const std::string sockets = hosttest::SocketsToml(kBad);
    const std::string job = std::string("image = \"../img.bin\"\n") + Parameters(kTableJob) +
                            "\"bad block detection\" = 2\n" + sockets;
    const Job j = RunJob("mixed", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_TRUE(LogHas(j.report,
                       "Partition#0: start = 0x0, end = 0x7F7, length = 0x18, (datafile start = #0) NO "
                       "PADDING style = 0x1, maxBB = #2016 [IN BLOCK]\n"));
    EXPECT_TRUE(LogHas(j.report,
                       "Partition#1: start = 0x7F8, end = 0x7FF, length = 0x4, (datafile start = #24) "
                       "style = 0x2, maxBB = #4 [IN BLOCK]\n"));
    EXPECT_TRUE(LogHas(j.report, "BB Mark Location = #49, m_bbmarkmask = 0xFF00\n"));
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-23, 28-31");
    hosttest::ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        ExpectBlocks(Dump("mixed", n), image, TableJobPlacement(kBad[n - 1]), kBad[n - 1], 0, kDevBlocks - 1);
    }
    // Socket 4: image 28-31 on 2043, 2044, 2046, 2047; its page 0 as the code gives it; an
    // all-0xFF sector's check bytes as known.
    const Placement p4 = TableJobPlacement(kBad[3]);
    EXPECT_EQ(p4.physOf.at(28), 2043u);
    EXPECT_EQ(p4.physOf.at(29), 2044u);
    EXPECT_EQ(p4.physOf.at(30), 2046u);
    const Bytes d4 = Dump("mixed", 4);
    const std::uint8_t* top = d4.data() + 2047 * kBlock;
    EXPECT_EQ(top[1], 0xF3);        // block 5
    EXPECT_EQ(top[2045 / 4], 0xF3); // block 2045
    EXPECT_EQ(std::string(top + 514, top + 518), "Bbt0");
    EXPECT_EQ(std::string(d4.data() + 2043 * kBlock + 514, d4.data() + 2043 * kBlock + 518), "1tbB");
    EXPECT_EQ(Bytes(top + 528 + 518, top + 528 + 528),
              Bytes({0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}));

    // The next job starts from these dumps with socket 4's block 5 marks erased: the
    // table still names block 5, which stays erased; the table pages are written again.
    std::string again = std::string("image = \"../img.bin\"\n") +
                        "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\n"
                        "dump_blocks = [0, 31]\nread_socket = 4\n" +
                        Parameters(kTableJob) + "\"bad block detection\" = 1\n";
    for (unsigned n = 1; n <= 4; ++n)
        again += "[socket." + std::to_string(n) + "]\ncontents = \"mixed.out/socket-" + std::to_string(n) +
                 ".dump\"\n";
    again += "preset = [{ block = 5, page = 0, byte = 2048, bytes = [0xFF] }, "
             "{ block = 5, page = 1, byte = 2048, bytes = [0xFF] }]\n";
    const Job k = RunJob("mixed-again", again);
    ASSERT_EQ(k.run.status, 0) << k.run.out << k.run.err;
    EXPECT_TRUE(LogHas(k.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_FALSE(LogHas(k.report, "As error met"));
    EXPECT_EQ(k.report["sockets"][3]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{5, 2045}));
    EXPECT_EQ(k.report["sockets"][2]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{12, 2047}));
    hosttest::ExpectNoAddressErrors(k.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        EXPECT_EQ(k.report["sockets"][n - 1]["result"].S(), "pass");
        ExpectBlocks(Dump("mixed-again", n), image, TableJobPlacement(kBad[n - 1]), kBad[n - 1], 0, 31,
                     n == 4 ? std::set<std::uint32_t>{5} : std::set<std::uint32_t>{});
    }
    // Read back from socket 4: the data and, in the table blocks, the table pages as before.
    const Bytes back = ReadBytes(OutDir("mixed-again") / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    for (const auto& [b, phys] : p4.physOf) {
        EXPECT_TRUE(std::equal(back.begin() + std::ptrdiff_t(b * kBlock),
                               back.begin() + std::ptrdiff_t((b + 1) * kBlock),
                               d4.begin() + std::ptrdiff_t(phys * kBlock)))
            << "image block " << b;
    }
    EXPECT_TRUE(std::all_of(back.begin() + std::ptrdiff_t(24 * kBlock),
                            back.begin() + std::ptrdiff_t(28 * kBlock),
                            [](std::uint8_t v) { return v == 0xFF; }));
}

// Blank devices and a table required: no socket has a table, every socket fails.
TEST_F(NandhostMixedStyleTest, BlankDevicesFailWhenTheTableIsRequired) {
    const Bytes image = hosttest::MakeImage(28);
    WriteBytes("img.bin", image);
    const std::string job =
        std::string("image = \"../img.bin\"\ndump_blocks = [0, 1]\n") + Parameters(kTableJob) +
        "\"bad block detection\" = 1\n[socket.1]\n[socket.2]\nbad_blocks = [7]\n[socket.3]\n[socket.4]\n";
    const Job j = RunJob("blank", job);
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "BB mark style As error met\n"));
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "fail") << "socket " << n;
        ASSERT_FALSE(j.report["sockets"][n - 1]["failures"].items.empty());
        EXPECT_EQ(j.report["sockets"][n - 1]["failures"][0]["operation"].S(), "BBCHECK");
    }
}

// Style 0 over a bad block on one socket: nothing written there, the others programmed, the
// blank check passes over the mark; the partition after a no-padding one programmed from its
// first image block.
TEST_F(NandhostMixedStyleTest, StyleNoneSkipsTheBadBlockOnItsSocketOnly) {
    const std::vector<std::vector<std::uint32_t>> parts = {
        {0, 9, 8, 0xFFFF0000}, {10, 19, 6, 0xFFFF0081}, {20, 25, 4, 0xFFFF0001}};
    const Bytes image = hosttest::MakeImage(20);
    WriteBytes("img.bin", image);
    const std::string job = std::string("image = \"../img.bin\"\ndump_blocks = [0, 27]\n") +
                            Parameters(parts) + "[socket.1]\n[socket.2]\nbad_blocks = [3, 21]\n[socket.3]\n";
    const Job j = RunJob("none", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-7, 10-19");
    hosttest::ExpectNoAddressErrors(j.report);
    const std::set<std::uint32_t> bad[3] = {{}, {3, 21}, {}};
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        Placement p;
        for (std::uint32_t b = 0; b < 8; ++b)
            if (!bad[n - 1].count(b))
                p.physOf[b] = b;
        Skip(p, bad[n - 1], 10, 10, 6);
        Skip(p, bad[n - 1], 16, 20, 4);
        ExpectBlocks(Dump("none", n), image, p, bad[n - 1], 0, 27);
    }
}

} // namespace
