// The Humax and Marvell sixteen-partition schemes as jobs: two partitions filled each on
// its own good blocks with one socket short in the first, the Marvell scheme's mark that
// counts only where spare bytes 0 and 90 both carry it, its own parameter names, and the
// host memory each scheme asks for refused one request at a time.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::Socket;

const char kSteps[] = "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\n";

std::string Params(const std::vector<Partition>& parts, bool mmp) {
    std::string text = PartitionParams(parts, 16, 1);
    if (mmp)
        for (std::size_t at = text.find("QMP"); at != std::string::npos; at = text.find("QMP", at))
            text.replace(at, 3, "MMP");
    return text;
}

// Spare byte `byte` of pages 0 and 1 of each block zero, as a factory marks them.
std::string Preset(const std::vector<std::uint32_t>& blocks, const std::vector<unsigned>& bytes) {
    std::string out;
    for (std::uint32_t block : blocks)
        for (unsigned page : {0u, 1u})
            for (unsigned byte : bytes)
                out += (out.empty() ? "" : ", ") + std::string("{ block = ") + std::to_string(block) +
                       ", page = " + std::to_string(page) + ", byte = " + std::to_string(kMainBytes + byte) +
                       ", bytes = [0x00] }";
    return "preset = [" + out + "]\n";
}

void Mark(Bytes& dump, std::uint32_t block, unsigned byte) {
    for (unsigned page : {0u, 1u})
        dump[block * kBlockBytes + page * kPageBytes + kMainBytes + byte] = 0x00;
}

// Partition 1 0..19 with 18 data blocks, partition 2 20..59 with 36; host socket 4 has
// one bad block in partition 1, socket 3 two at partition 2's Start, socket 2 three in
// partition 1 (one more than it can spare), socket 1 none.
const std::vector<Partition> kParts = {{0, 19, 18}, {20, 59, 36}};
constexpr std::uint32_t kImageBlocks = 56, kLast = 63;
const std::vector<std::uint32_t> kBad[4] = {{}, {3, 4, 5}, {20, 21}, {5}}; // host socket 1..4

std::string JobText(unsigned scheme, bool mmp, const std::vector<unsigned>& markBytes) {
    std::string job = std::string("image = \"../img.bin\"\n") + kSteps +
                      "dump_blocks = [0, 63]\nread_socket = 4\n[parameters]\n\"Bad block handling type\" = " +
                      std::to_string(scheme) + "\n" + Params(kParts, mmp);
    for (unsigned n = 1; n <= 4; ++n) {
        job += "[socket." + std::to_string(n) + "]\n";
        if (kBad[n - 1].empty())
            continue;
        job += markBytes.empty() ? hosttest::BadBlocksLine(kBad[n - 1]) : Preset(kBad[n - 1], markBytes);
    }
    return job;
}

class NandhostHumaxMarvellTest : public partjob::PartitionJobTest {
protected:
    // Runs the two-partition job and checks the selection, the reports and every dump
    // byte (with `markBytes` the preset marks in place of the factory's byte 0).
    void ExpectTwoPartitionJob(const std::string& name, unsigned scheme, bool mmp,
                               const std::vector<unsigned>& markBytes);
};

void NandhostHumaxMarvellTest::ExpectTwoPartitionJob(const std::string& name, unsigned scheme, bool mmp,
                                                     const std::vector<unsigned>& markBytes) {
    NandhostHumaxMarvellTest& t = *this;
    const Bytes image = MakeImage(kImageBlocks);
    t.WriteBytes("img.bin", image);
    const auto j = t.RunJob(name, JobText(scheme, mmp, markBytes));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-17, 20-55");
    EXPECT_EQ(j.report["selection"]["erase"].S(), "0-2047");
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on SKT 2 \n"));
    const char* results[4] = {"pass", "fail", "pass", "pass"};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const auto& socket = j.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), results[n - 1]);
        std::vector<std::uint64_t> bad(kBad[n - 1].begin(), kBad[n - 1].end());
        EXPECT_EQ(socket["scheme_bad_blocks"].Numbers(), bad);
        if (n == 2) {
            ASSERT_EQ(socket["failures"].items.size(), 1u);
            EXPECT_EQ(socket["failures"][0]["operation"].S(), "READ");
            EXPECT_EQ(socket["failures"][0]["address"].U(), 0u);
            EXPECT_EQ(socket["failures"][0]["value"].U(), 1u);
        } else {
            EXPECT_TRUE(socket["failures"].items.empty());
        }
        Socket model{std::set<std::uint32_t>(kBad[n - 1].begin(), kBad[n - 1].end()), {}, n == 2};
        Bytes want = partjob::ExpectedDump(image, kParts, 0, model, 0, kLast);
        if (!markBytes.empty()) {
            // The model marks spare byte 0; the preset's own bytes replace that.
            for (std::uint32_t b : kBad[n - 1]) {
                for (unsigned page : {0u, 1u})
                    want[b * kBlockBytes + page * kPageBytes + kMainBytes] = 0xFF;
                for (unsigned byte : markBytes)
                    Mark(want, b, byte);
            }
        }
        EXPECT_TRUE(partjob::SameBytes(t.Dump(name, n), want));
    }
    // Socket 4: logical 5..17 on physical 6..18. Socket 3: logical 20..55 on 22..57.
    const Bytes four = t.Dump(name, 4), three = t.Dump(name, 3);
    for (std::uint32_t b = 5; b <= 17; ++b)
        EXPECT_TRUE(std::equal(four.begin() + std::ptrdiff_t((b + 1) * kBlockBytes),
                               four.begin() + std::ptrdiff_t((b + 2) * kBlockBytes),
                               image.begin() + std::ptrdiff_t(b * kBlockBytes)))
            << "socket 4 block " << b;
    for (std::uint32_t b = 20; b <= 55; ++b)
        EXPECT_TRUE(std::equal(three.begin() + std::ptrdiff_t((b + 2) * kBlockBytes),
                               three.begin() + std::ptrdiff_t((b + 3) * kBlockBytes),
                               image.begin() + std::ptrdiff_t(b * kBlockBytes)))
            << "socket 3 block " << b;
    // Read back from socket 4: the placed blocks are the image's.
    const Bytes back = partjob::ReadBytes(t.OutDir(name) / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        if (b >= 18 && b < 20)
            continue; // logical blocks past partition 1's data: not programmed
        const auto from = back.begin() + std::ptrdiff_t(b * kBlockBytes);
        EXPECT_TRUE(std::equal(from, from + std::ptrdiff_t(kBlockBytes),
                               image.begin() + std::ptrdiff_t(b * kBlockBytes)))
            << "read-back block " << b;
    }
    partjob::ExpectNoAddressErrors(j.report);
}

TEST_F(NandhostHumaxMarvellTest, HumaxFillsEachPartitionOnItsOwnGoodBlocks) {
    ExpectTwoPartitionJob("humax", 154, false, {});
}

// The same job under 283 with each factory bad block marked at spare bytes 0 and 90.
TEST_F(NandhostHumaxMarvellTest, MarvellGivesTheSameDumpsWithMarksAtBytesZeroAndNinety) {
    ExpectTwoPartitionJob("marvell", 283, true, {0, 90});
}

// Under 283 a block marked at one of its two positions is good: erased and programmed.
TEST_F(NandhostHumaxMarvellTest, MarvellBlockMarkedAtOnePositionIsGood) {
    const std::vector<Partition> parts = {{0, 9, 8}};
    const Bytes image = MakeImage(10);
    WriteBytes("img.bin", image);
    const std::string job = std::string("image = \"../img.bin\"\n") + kSteps +
                            "dump_blocks = [0, 11]\n[parameters]\n\"Bad block handling type\" = 283\n" +
                            Params(parts, true) + "[socket.1]\n" + Preset({2}, {0}) + "[socket.2]\n" +
                            Preset({4}, {90}) + "[socket.3]\n" + Preset({3}, {0, 90});
    const auto j = RunJob("marvell-one", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_TRUE(j.report["sockets"][0]["scheme_bad_blocks"].Numbers().empty());
    EXPECT_TRUE(j.report["sockets"][1]["scheme_bad_blocks"].Numbers().empty());
    EXPECT_EQ(j.report["sockets"][2]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{3});
    for (unsigned n : {1u, 2u})
        EXPECT_TRUE(partjob::SameBytes(Dump("marvell-one", n),
                                       partjob::ExpectedDump(image, parts, 0, Socket{}, 0, 11)))
            << "socket " << n << ": the one-position mark erased, the block programmed";
    Bytes want3 = partjob::ExpectedDump(image, parts, 0, Socket{{3}, {}, false}, 0, 11);
    Mark(want3, 3, 90);
    EXPECT_TRUE(partjob::SameBytes(Dump("marvell-one", 3), want3));
}

TEST_F(NandhostHumaxMarvellTest, MarvellRefusesTheHumaxNames) {
    WriteBytes("img.bin", MakeImage(10));
    const std::string job = std::string("image = \"../img.bin\"\n") + kSteps +
                            "[parameters]\n\"Bad block handling type\" = 283\n" + Params({{0, 9, 8}}, false) +
                            "[socket.1]\n";
    const auto j = RunJob("marvell-names", job);
    EXPECT_EQ(j.run.status, 1);
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["message"].S(), "Missing parameter: MMP Partition 1 Start");
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_MarvellMPF");
}

// Each host memory request the job makes refused in turn: the scheme's own (four maps and
// the descriptor) are 553 "Malloc is not successful." in its file, never a crash.
TEST_F(NandhostHumaxMarvellTest, RefusedHostMemoryIsAConfigurationError) {
    WriteBytes("img.bin", MakeImage(10));
    for (unsigned scheme : {154u, 283u}) {
        SCOPED_TRACE(testing::Message() << "scheme " << scheme);
        const std::string file = scheme == 154 ? "..\\BBMgr_HumaxHDRMPF" : "..\\BBMgr_MarvellMPF";
        const std::string base = std::string("image = \"../img.bin\"\nsteps = [\"powerup\"]\n") +
                                 "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) +
                                 "\n" + Params({{0, 9, 8}}, scheme == 283);
        const auto refusals = FailMallocSweep("malloc-" + std::to_string(scheme), base, "[socket.1]\n", file);
        for (const auto& r : refusals) {
            EXPECT_EQ(r.code, 553u) << r.request;
            EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
        }
        EXPECT_EQ(refusals.size(), 5u) << "four maps and the descriptor";
    }
}

} // namespace
