// The multi-style partition schemes run as a user runs them. 243: blocks kept in place,
// in pairs and skipped, each socket's dump exact against a model of the styles. 249: fresh
// devices get each socket's bad-block table and mirror on the top good blocks, and the
// next job, starting from those dumps, takes its bad blocks from the tables.
#include "PartitionJob.h"

#include "badblock/codes/MbbsCodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::SameBytes;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Blocks = std::set<std::uint32_t>;
using Map = std::map<std::uint32_t, std::uint32_t>; // logical -> physical

struct MPart {
    std::uint32_t start, length, size;
};

std::string MbbsParams(const std::vector<MPart>& parts) {
    std::string out;
    for (std::size_t n = 0; n < parts.size(); ++n) {
        const std::string p = "\"ALG_MBBS: Partition " + std::to_string(n);
        out += p + " Start\" = " + std::to_string(parts[n].start) + "\n" + p +
               " Length\" = " + std::to_string(parts[n].length) + "\n" + p +
               " Size\" = " + std::to_string(parts[n].size) + "\n";
    }
    return out;
}

std::string SocketKeys(unsigned n, const Blocks& bad, const std::string& more = "") {
    return hosttest::SocketToml(n, bad) + more;
}

// The dump of blocks 0..last: bad blocks with their factory marks, each mapped logical
// block's image block on its physical block.
Bytes ModelDump(const Bytes& image, const Blocks& bad, const Map& map, std::uint32_t last) {
    Bytes dump = partjob::BlankDump(bad, {}, 0, last);
    for (const auto& [logical, phys] : map)
        partjob::PutImageBlock(dump, 0, image, logical, phys);
    return dump;
}

class NandhostMbbsTest : public partjob::PartitionJobTest {};

// Partition 0 one-to-one (1-3), 1 paired (4-7), 2 skipping (10-15, 4 data blocks).
TEST_F(NandhostMbbsTest, InPlacePairedAndSkipStylesPerSocket) {
    const std::vector<MPart> parts = {{1, 3, 3}, {4, 4, 4}, {10, 4, 6}};
    const Blocks bad[4] = {{2}, {5}, {11, 14}, {1, 2, 3}};
    const Bytes image = MakeImage(16);
    WriteBytes("img.bin", image);
    std::string job =
        std::string("image = \"../img.bin\"\n") + partjob::kAllSteps +
        "dump_blocks = [0, 15]\nread_socket = 3\n[parameters]\n\"Bad block handling type\" = 243\n" +
        MbbsParams(parts);
    for (unsigned n = 1; n <= 4; ++n)
        job += SocketKeys(n, bad[n - 1]);
    const Job j = RunJob("mbbs", job);
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "1-7, 10-13");
    // Host socket 4 is socket index 0: partition 0 has no good block there.
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on SKT 4 \n"));
    ExpectNoAddressErrors(j.report);
    const char* results[4] = {"pass", "pass", "pass", "fail"};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << n;
    const auto& failures = j.report["sockets"][3]["failures"];
    ASSERT_EQ(failures.items.size(), 1u);
    EXPECT_EQ(failures[0]["operation"].S(), "READ");
    EXPECT_EQ(failures[0]["address"].U(), 0u);
    EXPECT_EQ(failures[0]["value"].U(), 1u);
    for (const auto& step : j.report["steps"].items)
        EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();

    const Map identity = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    Map m1 = identity, m2 = identity, m3 = identity;
    m1.erase(2);                                 // the bad block keeps its factory mark
    m2.erase(4), m2.erase(5);                    // the pair with a bad block: neither written
    for (std::uint32_t l : {10u, 11u, 12u, 13u}) // skipping from Start: 10, 12, 13, 15 on socket 3
        m1[l] = m2[l] = l;
    m3[10] = 10, m3[11] = 12, m3[12] = 13, m3[13] = 15;
    const Map maps[4] = {m1, m2, m3, {}};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(Dump("mbbs", n), ModelDump(image, bad[n - 1], maps[n - 1], 15)))
            << "socket " << n;
}

// The table page as the device holds it: two bits a block (00 bad), each 512-byte chunk
// followed by its 4-bit BCH check bytes, the magic at 2104 and the version at 2108.
Bytes TablePage(const Blocks& bad, const char* magic, std::uint8_t version) {
    Bytes logical(kPageBytes, 0xFF);
    for (std::uint32_t b : bad)
        logical[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    std::memcpy(logical.data() + kMainBytes + 56, magic, 4);
    logical[kMainBytes + 60] = version;
    Bytes device(kPageBytes, 0xFF);
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::copy_n(logical.begin() + 512 * i, 512, device.begin() + 520 * i);
        EXPECT_EQ(BCH_4bits_m13(logical.data() + 512 * i, device.data() + 520 * i + 512, 512, 8), 0);
    }
    std::copy(logical.begin() + 2080, logical.end(), device.begin() + 2080);
    return device;
}

// Boot partition 0 in one group of three (1-3), partition 1 skipping in 4-9 (4 data blocks).
const std::vector<MPart> kBch4Parts = {{1, 3, 3}, {4, 4, 6}};

// The device's one whole-device job for this scheme: the tables are logical blocks 2047 and
// 2046, which only a full image reaches. Job B starts from its dumps.
TEST_F(NandhostMbbsTest, TablesOnFreshDevicesThenReadBackInsteadOfTheMarks) {
    constexpr std::uint32_t kLast = 2047;
    const Blocks bad[4] = {{}, {2047}, {2, 5}, {8, 2045}};
    {
        const Bytes image = MakeImage(kLast + 1);
        WriteBytes("img.bin", image);
    }
    std::string job = std::string("image = \"../img.bin\"\n[parameters]\n\"Bad block handling type\" = 249\n"
                                  "\"bad block detection\" = 2\n") +
                      MbbsParams(kBch4Parts);
    for (unsigned n = 1; n <= 4; ++n)
        job += SocketKeys(n, bad[n - 1]);
    const Job a = RunJob("bch4", job);
    EXPECT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    EXPECT_TRUE(LogHas(a.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(a.report["selection"]["program"].S(), "1-7, 2046-2047");
    ExpectNoAddressErrors(a.report);
    const std::uint32_t mainAt[4] = {2047, 2046, 2047, 2047}, mirrorAt[4] = {2046, 2045, 2046, 2046};
    {
        const Bytes image = hosttest::ReadBytes(Dir() / "img.bin");
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE(testing::Message() << "socket " << n);
            EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass");
            Map map = {{1, 1}, {2, 2}, {3, 3}};
            std::uint32_t phys = 4;
            for (std::uint32_t l = 4; l < 8; ++l, ++phys) {
                while (bad[n - 1].count(phys))
                    ++phys;
                map[l] = phys;
            }
            if (bad[n - 1].count(2))
                map.erase(2); // the group keeps its good blocks in place
            Bytes want = ModelDump(image, bad[n - 1], map, kLast);
            const Bytes m = TablePage(bad[n - 1], "Bbt0", 0xFF), mi = TablePage(bad[n - 1], "1tbB", 0xFF);
            std::copy(m.begin(), m.end(), want.begin() + std::ptrdiff_t(mainAt[n - 1] * kBlockBytes));
            std::copy(mi.begin(), mi.end(), want.begin() + std::ptrdiff_t(mirrorAt[n - 1] * kBlockBytes));
            const Bytes dump = Dump("bch4", n);
            EXPECT_TRUE(SameBytes(dump, want));
            // An all-0xFF chunk's check bytes (blocks 512 on hold no marks).
            const std::uint8_t ones[8] = {0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00};
            EXPECT_EQ(std::memcmp(dump.data() + mainAt[n - 1] * kBlockBytes + 520 * 3 + 512, ones, 8), 0);
        }
    }

    // Job B: the devices as job A left them; the bad blocks come from the tables.
    std::string again =
        std::string("steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n"
                    "[parameters]\n\"Bad block handling type\" = 249\n\"bad block detection\" = 2\n") +
        MbbsParams(kBch4Parts);
    for (unsigned n = 1; n <= 4; ++n)
        again += "[socket." + std::to_string(n) + "]\ncontents = \"bch4.out/socket-" + std::to_string(n) +
                 ".dump\"\n";
    const Job b = RunJob("bch4-again", again);
    EXPECT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    EXPECT_FALSE(LogHas(b.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    for (unsigned n = 1; n <= 4; ++n) {
        const std::vector<std::uint64_t> want(bad[n - 1].begin(), bad[n - 1].end());
        EXPECT_EQ(b.report["sockets"][n - 1]["scheme_bad_blocks"].Numbers(), want) << n;
    }
}

// A must-be-good block that is bad fails its socket with 255; a group of three bad blocks
// fails its socket with 1. The image stops short of the tables: only the data is written.
TEST_F(NandhostMbbsTest, MustBeGoodAndEmptyGroupFailTheirSockets) {
    const Blocks bad[4] = {{}, {5}, {1, 2, 3}, {}};
    const Bytes image = MakeImage(10);
    WriteBytes("img.bin", image);
    std::string job = std::string("image = \"../img.bin\"\ndump_blocks = [0, 9]\n[parameters]\n"
                                  "\"Bad block handling type\" = 249\n\"Good Block 0 number\" = 5\n") +
                      MbbsParams(kBch4Parts);
    for (unsigned n = 1; n <= 4; ++n)
        job += SocketKeys(n, bad[n - 1]);
    const Job j = RunJob("bch4-fail", job);
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "0. block 5 must be good"));
    EXPECT_TRUE(LogHas(j.report, "Dut 2 found bad block at 5"));
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on SKT 3 \n"));
    ExpectNoAddressErrors(j.report);
    const char* results[4] = {"pass", "fail", "fail", "pass"};
    const std::uint64_t values[4] = {0, 255, 1, 0};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const auto& socket = j.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), results[n - 1]);
        if (values[n - 1]) {
            ASSERT_EQ(socket["failures"].items.size(), 1u);
            EXPECT_EQ(socket["failures"][0]["operation"].S(), "READ");
            EXPECT_EQ(socket["failures"][0]["value"].U(), values[n - 1]);
        }
    }
    const Map map = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    EXPECT_TRUE(SameBytes(Dump("bch4-fail", 1), ModelDump(image, bad[0], map, 9)));
    EXPECT_TRUE(SameBytes(Dump("bch4-fail", 2), ModelDump(image, bad[1], {}, 9)));
}

} // namespace
