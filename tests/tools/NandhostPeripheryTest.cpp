// Partition schemes of the device's periphery run as jobs: the XOR-remapped window, the
// boot area laid down without skipping, the bad-block tables written into block 0, the
// three partitions and the boot area that each skip alone, and the pair-table scheme's
// refusal of this device's pages.
// Each socket's dump is modelled from its bad blocks and compared byte for byte.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using partjob::BlankDump;
using partjob::Bytes;
using partjob::kAllSteps;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::PutImageBlock;
using NandhostPeripheryTest = partjob::PartitionJobTest;

// A placement job's steps, without the identification and blank check.
constexpr char kPlacementSteps[] =
    "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\n";

constexpr std::uint32_t kNowhere = 0xFFFFFFFF;

// Device blocks first..last of a socket: its bad blocks marked, image block L (0 to
// imageBlocks - 1) on place(L) unless that is kNowhere, the rest erased.
Bytes Model(const Bytes& image, std::uint32_t imageBlocks, const std::set<std::uint32_t>& bad,
            const std::function<std::uint32_t(std::uint32_t)>& place, std::uint32_t first,
            std::uint32_t last) {
    Bytes dump = BlankDump(bad, {}, first, last);
    for (std::uint32_t l = 0; l < imageBlocks; ++l)
        if (const std::uint32_t phys = place(l); phys != kNowhere)
            PutImageBlock(dump, first, image, l, phys);
    return dump;
}

std::string JobText(unsigned scheme, const std::string& params, std::uint32_t first, std::uint32_t last,
                    const std::vector<std::string>& bad, const char* steps = kAllSteps) {
    std::string job = std::string("image = \"../img.bin\"\n") + steps + "dump_blocks = [" +
                      std::to_string(first) + ", " + std::to_string(last) +
                      "]\n[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) + "\n" +
                      params;
    for (unsigned n = 1; n <= 4; ++n)
        job += "[socket." + std::to_string(n) + "]\n" +
               (bad[n - 1].empty() ? "" : "bad_blocks = [" + bad[n - 1] + "]\n");
    return job;
}

void ExpectAllStepsDone(const jsontest::Value& report) {
    for (const auto& step : report["steps"].items)
        EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();
    ExpectNoAddressErrors(report);
}

// One partition of 32 remapped blocks at the top of the device: remapped block L is
// device block 2016 + L. Bad 2017 (remapped 1) shifts the data from image 1 on; bad 40
// and 10 lie outside the partition and change nothing.
TEST_F(NandhostPeripheryTest, XorRemappedPartitionAtTheTopOfTheDevice) {
    const std::uint32_t first = 2008, last = 2047, imageBlocks = 31;
    const Bytes image = MakeImage(imageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob(
        "xor", JobText(86, PartitionParams({{0, 31, 30}}, 16, 1), first, last, {"2017", "40, 10", "", ""}));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-29");
    ExpectAllStepsDone(j.report);
    const auto shifted = [](std::uint32_t l) { return l >= 30 ? kNowhere : l == 0 ? 2016 : 2017 + l; };
    const auto straight = [](std::uint32_t l) { return l >= 30 ? kNowhere : 2016 + l; };
    EXPECT_TRUE(partjob::SameBytes(Dump("xor", 1), Model(image, imageBlocks, {2017}, shifted, first, last)));
    EXPECT_TRUE(partjob::SameBytes(Dump("xor", 2), Model(image, imageBlocks, {}, straight, first, last)));
    for (unsigned n : {3u, 4u})
        EXPECT_TRUE(partjob::SameBytes(Dump("xor", n), Model(image, imageBlocks, {}, straight, first, last)))
            << "socket " << n;
    // Every page programmed is one of the dump's: blocks 0 to 2015 received nothing.
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 30u * 64)
            << "socket " << n;
}

std::string ZeroBasedParams(const std::vector<Partition>& parts) {
    return "\"QMP Max Partitions\" = " + std::to_string(parts.size()) + "\n\"QMP Data Offset\" = 0\n" +
           PartitionParams(parts, unsigned(parts.size()), 0);
}

// Partition 0 in place: its bad block 3 is not written and its last block 7 is written on
// no socket; partition 1 skips bad 10.
TEST_F(NandhostPeripheryTest, BootAreaInPlaceThenSkipping) {
    const std::uint32_t imageBlocks = 58;
    const Bytes image = MakeImage(imageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob(
        "boot-area", JobText(182, ZeroBasedParams({{0, 7, 8}, {8, 63, 50}}), 0, 63, {"3, 10", "", "", ""}));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-57");
    ExpectAllStepsDone(j.report);
    const auto withBad = [](std::uint32_t l) -> std::uint32_t {
        if (l == 3 || l == 7)
            return kNowhere;
        return l < 10 ? l : l + 1;
    };
    const auto clean = [](std::uint32_t l) { return l == 7 ? kNowhere : l; };
    EXPECT_TRUE(partjob::SameBytes(Dump("boot-area", 1), Model(image, imageBlocks, {3, 10}, withBad, 0, 63)));
    for (unsigned n : {2u, 3u, 4u})
        EXPECT_TRUE(partjob::SameBytes(Dump("boot-area", n), Model(image, imageBlocks, {}, clean, 0, 63)))
            << "socket " << n;
}

// Block 7 bad with partitions 1 to 3 in use: the socket is failed with one line each.
TEST_F(NandhostPeripheryTest, BootAreaBlockSevenFailsTheSocket) {
    const std::uint32_t imageBlocks = 20;
    const Bytes image = MakeImage(imageBlocks);
    WriteBytes("img.bin", image);
    const Job j =
        RunJob("block-seven", JobText(182, ZeroBasedParams({{0, 7, 8}, {8, 11, 2}, {12, 15, 2}, {16, 19, 2}}),
                                      0, 19, {"", "7", "", ""}));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    std::size_t lines = 0;
    for (const std::string& line : j.report["event_log"].Strings())
        lines += line == "Block#7 is bad on DUT2 \n";
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(j.report["sockets"][1]["result"].S(), "fail");
    for (unsigned n : {1u, 3u, 4u})
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << "socket " << n;
    EXPECT_TRUE(partjob::SameBytes(Dump("block-seven", 2), BlankDump({7}, {}, 0, 19)));
}

std::string BtssParams(const std::vector<Partition>& parts) {
    std::string out = PartitionParams(parts, 16, 1);
    for (unsigned n = 1; n <= 16; ++n)
        out += "\"QMP Partition " + std::to_string(n) + " Attribute\" = 0\n";
    return out;
}

// 512 data bytes and 13 check bytes divided bit by bit by the t = 8 generator over
// GF(2^13) (x^104 and the 104 bits below it, highest first): true when nothing remains.
bool IsBtssCodeword(const std::uint8_t* data, const std::uint8_t* checks) {
    static const std::uint8_t g[13] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13,
                                       0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
    std::uint8_t r[13] = {};
    for (unsigned k = 0; k < 525 * 8; ++k) {
        const std::uint8_t byte = k < 4096 ? data[k / 8] : checks[(k - 4096) / 8];
        const bool in = (byte >> (7 - k % 8)) & 1;
        const bool top = r[0] & 0x80;
        for (unsigned b = 0; b < 12; ++b)
            r[b] = std::uint8_t(r[b] << 1 | r[b + 1] >> 7);
        r[12] = std::uint8_t(r[12] << 1 | (in ? 1 : 0));
        if (top)
            for (unsigned b = 0; b < 13; ++b)
                r[b] ^= g[b];
    }
    for (std::uint8_t v : r)
        if (v)
            return false;
    return true;
}

// Block 0 of every socket: the table page in pages 0 to 2 and the status page in page 3,
// each with its sector check bytes; pages 4 to 63 and the other blocks from the image.
TEST_F(NandhostPeripheryTest, BadBlockTablesInBlockZero) {
    const std::uint32_t imageBlocks = 12, last = 15;
    const std::vector<Partition> parts = {{0, 99, 90}};
    const Bytes image = MakeImage(imageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob("tables", JobText(237, BtssParams(parts), 0, last, {"5, 0x0123", "", "3", ""}));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    ExpectAllStepsDone(j.report);
    const Bytes ffChecks = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    const std::vector<std::set<std::uint32_t>> bad = {{5, 0x123}, {}, {3}, {}};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const Bytes dump = Dump("tables", n);
        ASSERT_EQ(dump.size(), (last + 1) * kBlockBytes);
        // Everything but pages 0 to 3 of block 0 is the placement's.
        const std::set<std::uint32_t>& b = bad[n - 1];
        const auto place = [&b](std::uint32_t l) {
            std::uint32_t phys = 0;
            for (std::uint32_t k = 0;; ++phys)
                if (!b.count(phys) && k++ == l)
                    return phys;
        };
        Bytes want = Model(image, imageBlocks, b, place, 0, last);
        const Bytes got(dump);
        EXPECT_TRUE(std::equal(got.begin() + 4 * kPageBytes, got.end(), want.begin() + 4 * kPageBytes));
        const std::uint8_t* table = got.data();
        for (unsigned page = 1; page < 3; ++page)
            EXPECT_TRUE(std::equal(table, table + kPageBytes, got.data() + page * kPageBytes))
                << "page " << page;
        const std::uint8_t* stat = got.data() + 3 * kPageBytes;
        if (n == 1) {
            EXPECT_EQ(Bytes(table, table + 12),
                      (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x00, 0x05, 0x01, 0x23, 0xC5, 0x29}));
            EXPECT_EQ(Bytes(stat, stat + 16), (Bytes{0x53, 0x54, 0x41, 0x54, 0x00, 0x02, 0x00, 0x01, 0x00,
                                                     0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
        }
        if (n == 2 || n == 4) {
            EXPECT_EQ(Bytes(table, table + 8), (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7}));
            EXPECT_EQ(stat[2020], 0xB8);
            EXPECT_EQ(stat[2021], 0x1F);
        }
        for (unsigned k = 1; k < 4; ++k)
            EXPECT_EQ(Bytes(table + kMainBytes + 4 + 14 * k, table + kMainBytes + 17 + 14 * k), ffChecks)
                << k;
        for (unsigned s : {17u, 31u, 45u, 59u})
            EXPECT_EQ(table[kMainBytes + s], 0xFF) << "spare " << s;
        // Pages 0 to 3: each 512-byte chunk with the 13 bytes at spare 4 + 14 i is a
        // codeword; the bytes between the slots are left alone.
        for (unsigned page = 0; page < 4; ++page) {
            const std::uint8_t* p = got.data() + page * kPageBytes;
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_TRUE(IsBtssCodeword(p + 512 * i, p + kMainBytes + 4 + 14 * i))
                    << "page " << page << " chunk " << i;
            for (unsigned s : {0u, 1u, 2u, 3u, 17u, 31u, 45u, 59u, 60u})
                EXPECT_EQ(p[kMainBytes + s], 0xFF) << "page " << page << " spare " << s;
        }
    }
}

// The k-th good block (from 0) at or after block lo.
std::uint32_t GoodFrom(const std::set<std::uint32_t>& bad, std::uint32_t lo, std::uint32_t k) {
    std::uint32_t phys = lo;
    for (;; ++phys)
        if (!bad.count(phys) && k-- == 0)
            return phys;
}

void ExpectResults(const jsontest::Value& report, unsigned failedSocket) {
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(report["sockets"][n - 1]["result"].S(), n == failedSocket ? "fail" : "pass")
            << "socket " << n;
}

// Boot code from 0 (its reserve 14, 15), tokens from 16 (reserve 60-63), OS image from 64:
// each partition skips only its own bad blocks and the reserves carry nothing. Socket 3
// (index 1) has three bad boot blocks for a reserve of two: failed at power-up, alone.
TEST_F(NandhostPeripheryTest, ThreePartitionsEachSkipTheirOwnBadBlocks) {
    const std::uint32_t imageBlocks = 66, last = 67;
    const Bytes image = MakeImage(imageBlocks);
    WriteBytes("img.bin", image);
    const std::string params = "\"PMP: BootCode Parition MaxBB\" = 2\n\"PMP: Tokens Parition MaxBB\" = 4\n"
                               "\"PMP: Tokens Parition Physical Block starts\" = 16\n"
                               "\"PMP: OS Image Parition Physical Block starts\" = 64\n";
    const Job j = RunJob("three-partitions",
                         JobText(93, params, 0, last, {"", "3, 20", "1, 2, 3", "16"}, kPlacementSteps));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-13, 16-59, 64-2047");
    EXPECT_TRUE(LogHas(j.report, "There are too many bad blocks#3 in bootcode partition on DUT1 \n"));
    ExpectResults(j.report, 3);
    const std::vector<std::set<std::uint32_t>> bad = {{}, {3, 20}, {1, 2, 3}, {16}};
    for (unsigned n : {1u, 2u, 4u}) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const std::set<std::uint32_t>& b = bad[n - 1];
        const auto place = [&b](std::uint32_t l) -> std::uint32_t {
            if ((l >= 14 && l < 16) || (l >= 60 && l < 64))
                return kNowhere;
            const std::uint32_t lo = l < 16 ? 0 : l < 64 ? 16 : 64;
            return GoodFrom(b, lo, l - lo);
        };
        EXPECT_TRUE(
            partjob::SameBytes(Dump("three-partitions", n), Model(image, imageBlocks, b, place, 0, last)));
        // Every page programmed lies in the dump: nothing went beyond block 67.
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 60u * 64);
    }
    EXPECT_TRUE(partjob::SameBytes(Dump("three-partitions", 3), BlankDump({1, 2, 3}, {}, 0, last)));
}

// A boot area 0-7 carrying image 0-3 and the file-system partition from 8 carrying the next
// 20 image blocks, each on its own good blocks. Socket 3 (index 1) has five bad blocks in
// the boot area, which can spare four: failed.
TEST_F(NandhostPeripheryTest, BootAreaAndFileSystemPartition) {
    const std::uint32_t imageBlocks = 24, last = 31;
    const Bytes image = MakeImage(imageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob("boot-and-fs", JobText(203, "\"Phoenix FileSystem Partition Length\" = 20\n", 0,
                                                last, {"1, 2", "8", "1, 2, 3, 4, 5", ""}, kPlacementSteps));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-23");
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on skt 3 \n"));
    ExpectResults(j.report, 3);
    const std::vector<std::set<std::uint32_t>> bad = {{1, 2}, {8}, {1, 2, 3, 4, 5}, {}};
    for (unsigned n : {1u, 2u, 4u}) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const std::set<std::uint32_t>& b = bad[n - 1];
        const auto place = [&b](std::uint32_t l) {
            return l < 4 ? GoodFrom(b, 0, l) : GoodFrom(b, 8, l - 4);
        };
        EXPECT_TRUE(partjob::SameBytes(Dump("boot-and-fs", n), Model(image, imageBlocks, b, place, 0, last)));
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 24u * 64);
    }
    EXPECT_EQ(GoodFrom(bad[0], 0, 1), 3u);
    EXPECT_EQ(GoodFrom(bad[1], 8, 0), 9u);
    EXPECT_TRUE(partjob::SameBytes(Dump("boot-and-fs", 3), BlankDump({1, 2, 3, 4, 5}, {}, 0, last)));
}

// The pair-wise table scheme needs pages that hold its counts (3292 bytes on): this
// device's are refused at initialisation, and no socket's device is touched.
TEST_F(NandhostPeripheryTest, PairTablesRefuseThisDevicesPages) {
    WriteBytes("img.bin", MakeImage(4));
    const Job j = RunJob("pair-tables", JobText(183, "", 0, 3, {"", "2", "", ""}));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["message"].S(), "Page Size is not supported");
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_Skip_Partition_Table");
    for (const auto& step : j.report["steps"].items)
        for (const auto& d :
             step.Has("devices") ? step["devices"].items : decltype(step["devices"].items){}) {
            EXPECT_EQ(d["pages_programmed"].U(), 0u) << step["step"].S();
            EXPECT_EQ(d["blocks_erased"].U(), 0u) << step["step"].S();
        }
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(partjob::SameBytes(
            Dump("pair-tables", n),
            BlankDump(n == 2 ? std::set<std::uint32_t>{2} : std::set<std::uint32_t>{}, {}, 0, 3)))
            << "socket " << n;
}

} // namespace
