// The Android writer's marker block run as a user runs it: "BB: max allowed" 2030 leaves
// 18 data blocks, so the 19-block image reaches the marker (logical 18, block 2047). Four
// sockets with different bad blocks; the data blocks and the marker block compared byte
// for byte with the model (two runs of the job, one dump range each).
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDataBlocks = 18;
const std::set<std::uint32_t> kBad[4] = {{7, 100, 2001}, {}, {3, 4}, {12}};

class NandhostMtkAndroid6516Test : public hosttest::NandhostJobTest {
protected:
    Job Run(const std::string& name, const std::string& dump) {
        std::string toml =
            "image = \"../img.bin\"\nsteps = [\"powerup\", \"erase\", \"program\", \"verify\", "
            "\"powerdown\"]\ndump_blocks = " +
            dump + "\n[parameters]\n\"Bad block handling type\" = 238\n\"BB: max allowed\" = 2030\n";
        return RunJob(name, toml + hosttest::SocketsToml(kBad));
    }
};

TEST_F(NandhostMtkAndroid6516Test, DataAndMarkerBlockOnFourSockets) {
    const Bytes image = hosttest::MakeImage(kDataBlocks + 1);
    WriteBytes("img.bin", image);
    const Job low = Run("data", "[0, 24]");
    const Job high = Run("marker", "[2040, 2047]");
    for (const Job* j : {&low, &high}) {
        EXPECT_EQ(j->run.status, 0) << j->run.out << j->run.err;
        ExpectNoAddressErrors(j->report);
        EXPECT_EQ(j->report["selection"]["program"].S(), "0-2047");
    }
    Bytes text(kPageBytes, 0xFF);
    std::memcpy(text.data(), "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!", 41);
    text[kMainBytes + 48] = 0x00;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::set<std::uint32_t>& bad = kBad[n - 1];
        EXPECT_EQ(low.report["sockets"][n - 1]["result"].S(), "pass");
        // Erase goes through the translation: the data blocks and the marker.
        EXPECT_EQ(hosttest::DeviceWork(low.report, "erase", n, "blocks_erased"), kDataBlocks + 1);
        Bytes want = partjob::BlankDump(bad, {}, 0, 24);
        std::uint32_t phys = 0;
        for (std::uint32_t l = 0; l < kDataBlocks; ++l, ++phys) {
            while (bad.count(phys))
                ++phys;
            partjob::PutImageBlock(want, 0, image, l, phys);
        }
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir("data") / ("socket-" + std::to_string(n) + ".dump")), want));

        Bytes marker = partjob::BlankDump(bad, {}, 2040, 2047);
        std::uint8_t* blk = marker.data() + 7 * kBlockBytes;
        for (std::uint32_t page : {0u, 1u, 60u, 62u})
            std::copy(text.begin(), text.end(), blk + page * kPageBytes);
        std::uint8_t* list = blk + 63 * kPageBytes;
        std::fill_n(list, kPageBytes, 0x00);
        std::uint32_t at = 0;
        for (std::uint32_t b : bad) {
            for (std::uint32_t k = 0; k < 4; ++k)
                list[at + k] = std::uint8_t(b >> (24 - 8 * k));
            at += 4;
        }
        EXPECT_TRUE(
            SameBytes(ReadBytes(OutDir("marker") / ("socket-" + std::to_string(n) + ".dump")), marker));
    }
    const Bytes d1 = ReadBytes(OutDir("marker") / "socket-1.dump");
    const std::uint8_t* p63 = d1.data() + 7 * kBlockBytes + 63 * kPageBytes;
    EXPECT_EQ(Bytes(p63, p63 + 16), (Bytes{0, 0, 0, 7, 0, 0, 0, 0x64, 0, 0, 0x07, 0xD1, 0, 0, 0, 0}));
}

} // namespace
