// The typed-partition scheme with boot headers and a table page serves 2048 + 64-byte pages
// only: on this device (128 spare bytes) a complete job with a valid table stops at
// initialisation, and no socket is touched.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBlockBytes = 64 * 2176;

struct Part {
    std::uint32_t attribute, startBlk, startPage, sizeByte;
};

// Three bootloaders, the RAW window, an RSC partition with its companion, an ARM DSP
// instance with its sub-partition; the other attributes end the table.
std::string MmParams() {
    const std::vector<Part> parts = {
        {0x20000000, 1, 0, 4096},     {0x21000000, 2, 0, 4096},     {0x22000000, 3, 0, 4096},
        {0x30000000, 10, 0, 0},       {0x40000001, 20, 0, 131072},  {0x70000000, 60, 0, 2048},
        {0xA0000000, 100, 0, 262144}, {0xB0000000, 110, 0, 131072},
    };
    std::string out;
    for (std::size_t n = 1; n <= 256; ++n) {
        const std::string name = "\"MM2012 Partition " + std::to_string(n);
        out += name +
               " Attribute\" = " + std::to_string(n <= parts.size() ? parts[n - 1].attribute : 0xFFFFFFFFu) +
               "\n";
        if (n > parts.size())
            continue;
        const Part& p = parts[n - 1];
        out += name + " StartBlk\" = " + std::to_string(p.startBlk) + "\n" + name +
               " StartPage\" = " + std::to_string(p.startPage) + "\n" + name +
               " SizeByte\" = " + std::to_string(p.sizeByte) + "\n";
    }
    return out + "\"MON: Number of Reserved blocks\" = 16\n\"StartBootAddr\" = 0x40008000\n"
                 "\"bootHeaderVersion\" = 1\n\"ARMDSP Checksum 0 \" = 0x1234\n";
}

class NandhostMixedMM2012Test : public hosttest::NandhostJobTest {};

// Four sockets with different factory bad blocks and the whole job asked for: 553 from the
// scheme's file at initialisation, no step after it touches a device, the selection is
// as the host made it, and every dump is erased apart from the factory marks.
TEST_F(NandhostMixedMM2012Test, ThisDevicesSpareAreaIsRefused) {
    WriteBytes("img.bin", MakeImage(4));
    const std::string job =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", "
        "\"read\", \"powerdown\"]\ndump_blocks = [0, 3]\n[parameters]\n\"Bad block handling type\" = 287\n" +
        MmParams() +
        "[socket.1]\n[socket.2]\nbad_blocks = [2]\n[socket.3]\nbad_blocks = [1, 3]\n[socket.4]\n"
        "bad_blocks = [11]\n";
    const Job j = RunJob("mm2012", job);
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["outcome"].S(), "aborted");
    EXPECT_EQ(init["error_report"]["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_Mixed_MM2012");
    EXPECT_EQ(init["error_report"]["message"].S(), "Only Large page devices supportted by this BBM now");
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-2047");
    for (const auto& step : j.report["steps"].items)
        for (const auto& d :
             step.Has("devices") ? step["devices"].items : decltype(step["devices"].items){}) {
            EXPECT_EQ(d["pages_programmed"].U(), 0u) << step["step"].S();
            EXPECT_EQ(d["blocks_erased"].U(), 0u) << step["step"].S();
        }
    for (unsigned n = 1; n <= 4; ++n) {
        const Bytes dump = ReadBytes(OutDir("mm2012") / ("socket-" + std::to_string(n) + ".dump"));
        EXPECT_NE(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
        Bytes want(4 * kBlockBytes, 0xFF);
        const std::vector<std::vector<std::uint32_t>> bad = {{}, {2}, {1, 3}, {}};
        for (std::uint32_t b : bad[n - 1])
            want[b * kBlockBytes + 2048] = want[b * kBlockBytes + 2176 + 2048] = 0x00;
        EXPECT_TRUE(SameBytes(dump, want)) << "socket " << n;
    }
}

} // namespace
