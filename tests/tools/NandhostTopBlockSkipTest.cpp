// The skips that put the image's last four blocks on each socket's topmost good blocks, run
// as a user runs them: four sockets with their own bad blocks, the dumps of the bottom and
// the top of the device byte for byte, the patched header pages built here from the models
// of the layouts and the reference codes. A large "BB: max allowed" makes the programmed
// range short, so the top placement shows without programming the whole device.
#include "PartitionJob.h"
#include "support/TableSkipCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Blocks = std::vector<std::uint32_t>;

constexpr char kSteps[] =
    "steps = [\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\n";

// Pages 0 and 1 of each block with 0x00 at the given spare bytes.
std::string Presets(const Blocks& blocks, const std::vector<std::uint32_t>& spareBytes) {
    std::string s;
    for (std::uint32_t b : blocks)
        for (unsigned p = 0; p < 2; ++p)
            for (std::uint32_t byte : spareBytes)
                s += std::string(s.empty() ? "" : ", ") + "{ block = " + std::to_string(b) +
                     ", page = " + std::to_string(p) + ", byte = " + std::to_string(kMainBytes + byte) +
                     ", bytes = [0x00] }";
    return s;
}

// Device blocks first..last erased, with `preset` blocks' pages 0 and 1 marked at the
// spare bytes.
Bytes Erased(std::uint32_t first, std::uint32_t last, const Blocks& marked,
             const std::vector<std::uint32_t>& bytes) {
    Bytes d((last - first + 1) * kBlockBytes, 0xFF);
    for (std::uint32_t b : marked)
        if (b >= first && b <= last)
            for (std::uint32_t p = 0; p < 2; ++p)
                for (std::uint32_t byte : bytes)
                    d[(b - first) * kBlockBytes + p * kPageBytes + kMainBytes + byte] = 0x00;
    return d;
}

Bytes Block(const Bytes& image, std::uint32_t blk) {
    return Bytes(image.begin() + std::ptrdiff_t(blk * kBlockBytes),
                 image.begin() + std::ptrdiff_t((blk + 1) * kBlockBytes));
}

void Put(Bytes& dump, std::uint32_t first, std::uint32_t phys, const Bytes& block) {
    std::copy(block.begin(), block.end(), dump.begin() + std::ptrdiff_t((phys - first) * kBlockBytes));
}

void SetLe32(Bytes& image, std::size_t at, std::uint32_t v) {
    bbtest::StoreLe32At(image, at, v);
}

class NandhostTopBlockSkipTest : public partjob::PartitionJobTest {};

// ---- DPS ----

// "BB: max allowed" 2040: eight logical blocks, 4-7 top-down on the topmost good blocks.
// Socket 1's blocks 2 and 2047 are marked at spare 0 and 53 (bad), block 1 at spare 0 only (not
// listed: erased and programmed); socket 3's top block 2045 bad; socket 4's 3 and 2044. Page 0
// of each top block is the socket's patched header (J 3, 14 and 1, an all-ones field kept),
// the rest the image's; the read-back holds the four bottom blocks only.
TEST_F(NandhostTopBlockSkipTest, DpsTopBlocksWithPatchedHeaders) {
    Bytes image = MakeImage(8);
    const std::vector<std::vector<std::uint32_t>> records = {
        {1, 3, 5, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 2047},
        {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 2045},
        {6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 3},
        {2, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFFFFFFFF}};
    const std::uint32_t field52[] = {2, 0xFFFFFFFF, 4, 3};
    for (std::uint32_t t = 0; t < 4; ++t) {
        const std::size_t page0 = (4 + t) * kBlockBytes;
        SetLe32(image, page0 + 52, field52[t]);
        SetLe32(image, page0 + 68, 0xA5A5A5A5);
        for (std::uint32_t j = 0; j < 16; ++j)
            SetLe32(image, page0 + bbtest::DpsRecord(j), records[t][j]);
    }
    WriteBytes("img.bin", image);
    const std::vector<Blocks> bad = {{2, 2047}, {}, {2045}, {3, 2044}};
    const std::string sockets = "[socket.1]\npreset = [" + Presets(bad[0], {0, 53}) + ", " +
                                Presets({1}, {0}) + "]\n[socket.2]\n[socket.3]\npreset = [" +
                                Presets(bad[2], {0, 53}) + "]\n[socket.4]\npreset = [" +
                                Presets(bad[3], {0, 53}) + "]\n";
    for (const auto& [first, last] : {std::pair<std::uint32_t, std::uint32_t>{0, 7}, {2040, 2047}}) {
        const std::string name = "dps-" + std::to_string(first);
        const Job j = RunJob(name, std::string("image = \"../img.bin\"\n") + kSteps + "dump_blocks = [" +
                                       std::to_string(first) + ", " + std::to_string(last) +
                                       "]\n[parameters]\n\"Bad block handling type\" = 84\n"
                                       "\"BB: max allowed\" = 2040\n" +
                                       sockets);
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        ExpectNoAddressErrors(j.report);
        EXPECT_EQ(j.report["sockets"][0]["scheme_bad_blocks"].Numbers(),
                  (std::vector<std::uint64_t>{2, 2047}));
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE("socket " + std::to_string(n));
            const Blocks& b = bad[n - 1];
            Bytes want = Erased(first, last, b, {0, 53});
            if (first == 0) {
                std::uint32_t phys = 0;
                for (std::uint32_t l = 0; l < 4; ++l, ++phys) {
                    while (std::count(b.begin(), b.end(), phys))
                        ++phys;
                    Put(want, 0, phys, Block(image, l));
                }
            } else {
                std::uint32_t phys = 2047;
                for (std::uint32_t l = 7; l >= 4; --l, --phys) {
                    while (std::count(b.begin(), b.end(), phys))
                        --phys;
                    Bytes block = Block(image, l);
                    const Bytes page0(block.begin(), block.begin() + std::ptrdiff_t(kPageBytes));
                    const Bytes patched = bbtest::DpsPatched(page0, b, 2048);
                    std::copy(patched.begin(), patched.end(), block.begin());
                    Put(want, first, phys, block);
                }
            }
            EXPECT_TRUE(SameBytes(Dump(name, n), want));
        }
        Bytes back(image.begin(), image.begin() + std::ptrdiff_t(4 * kBlockBytes));
        back.resize(image.size(), 0xFF);
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir(name) / "readback.bin"), back));
    }
}

// ---- MX31 ----

constexpr std::uint32_t kAreaBytes = 8 * kPageBytes;

// The area in image block 2044: signature, entries naming bottom blocks, a top block, an
// empty entry and a block beyond the device.
Bytes Mx31Area(const Bytes& pattern) {
    Bytes area(pattern.begin(), pattern.begin() + kAreaBytes);
    const std::uint8_t sig[] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, area.begin());
    const std::uint32_t entries[16][2] = {{1, 0},    {1, 1},    {2, 2}, {2, 3}, {3, 2046}, {255, 2},
                                          {4, 2044}, {4, 2047}, {5, 4}, {5, 5}, {6, 3000}, {6, 2045},
                                          {7, 1},    {7, 0},    {8, 3}, {8, 2}};
    for (std::uint32_t e = 0; e < 16; ++e) {
        bbtest::StoreLe32At(area, bbtest::Mx31Entry(e) + 4, entries[e][0]);
        bbtest::StoreLe32At(area, bbtest::Mx31Entry(e) + 8, entries[e][1]);
    }
    return area;
}

// The one whole-device job of these skips: a full-device image (only blocks 0-3 and
// 2044-2047 carry data; the rest is never selected), "BB: max allowed" 2040 so blocks 4-2043
// are the reserve. On the top blocks, pages 0-7 are each socket's copy of the area (52 the
// block logical 4 lands on, 68 the count, entries mapped, twelve sectors re-protected),
// pages 8 on the image's; the read-back holds every block as the clean socket has it.
TEST_F(NandhostTopBlockSkipTest, Mx31BootTableCopiesOnTheTopBlocks) {
    const Bytes pattern = MakeImage(8);
    {
        std::ofstream f(Dir() / "img.bin", std::ios::binary);
        f.write(reinterpret_cast<const char*>(pattern.data()), std::streamsize(4 * kBlockBytes));
        Bytes top(pattern.begin() + std::ptrdiff_t(4 * kBlockBytes), pattern.end());
        const Bytes area = Mx31Area(top);
        std::copy(area.begin(), area.end(), top.begin());
        f.seekp(std::streamoff(2044) * std::streamoff(kBlockBytes));
        f.write(reinterpret_cast<const char*>(top.data()), std::streamsize(top.size()));
    }
    const std::vector<Blocks> bad = {{}, {100, 2047}, {2, 2046}, {1}};
    const std::string sockets = hosttest::SocketsToml(bad);
    const Job j =
        RunJob("mx31", "image = \"../img.bin\"\nsteps = [\"powerup\", \"idcheck\", \"erase\", "
                       "\"program\", \"verify\", \"read\", \"powerdown\"]\ndump_blocks = [2040, 2047]\n"
                       "[parameters]\n\"Bad block handling type\" = 134\n\"BB: max allowed\" = 2040\n" +
                           sockets);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-3, 2044-2047");
    ExpectNoAddressErrors(j.report);
    Bytes topImage(pattern.begin() + std::ptrdiff_t(4 * kBlockBytes), pattern.end());
    const Bytes area = Mx31Area(topImage);
    std::copy(area.begin(), area.end(), topImage.begin());
    Bytes readTop;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE("socket " + std::to_string(n));
        const Blocks& b = bad[n - 1];
        Bytes want = partjob::BlankDump({b.begin(), b.end()}, {}, 2040, 2047);
        const Bytes copy = bbtest::Mx31Copy(area, b, 2048, 2040, kPageBytes);
        EXPECT_EQ(bbtest::LoadLe32At(copy, 52), n >= 3 ? 5u : 4u);
        std::uint32_t phys = 2047;
        for (std::uint32_t t = 2047; t >= 2044; --t, --phys) {
            while (std::count(b.begin(), b.end(), phys))
                --phys;
            Bytes block(topImage.begin() + std::ptrdiff_t((t - 2044) * kBlockBytes),
                        topImage.begin() + std::ptrdiff_t((t - 2043) * kBlockBytes));
            std::copy(copy.begin(), copy.end(), block.begin());
            Put(want, 2040, phys, block);
        }
        EXPECT_TRUE(SameBytes(Dump("mx31", n), want));
        if (n == 1)
            readTop = Bytes(want.begin() + std::ptrdiff_t(4 * kBlockBytes), want.end());
    }
    // The read-back of socket 1 (clean): every block, read a block at a time here; the
    // reserve is erased.
    std::ifstream back(OutDir("mx31") / "readback.bin", std::ios::binary);
    Bytes block(kBlockBytes);
    for (std::uint32_t blk = 0; blk < 2048; ++blk) {
        ASSERT_TRUE(back.read(reinterpret_cast<char*>(block.data()), std::streamsize(kBlockBytes))) << blk;
        Bytes want(kBlockBytes, 0xFF);
        if (blk < 4)
            want = Block(pattern, blk);
        else if (blk >= 2044)
            want.assign(readTop.begin() + std::ptrdiff_t((blk - 2044) * kBlockBytes),
                        readTop.begin() + std::ptrdiff_t((blk - 2043) * kBlockBytes));
        ASSERT_TRUE(SameBytes(block, want)) << "block " << blk;
    }
    EXPECT_FALSE(back.read(reinterpret_cast<char*>(block.data()), 1));
}

// An image that ends before the area is taken as a wrong signature: error 40 at Initialize,
// nothing erased or written.
TEST_F(NandhostTopBlockSkipTest, Mx31ImageWithoutTheAreaIsRefusedAtInitialize) {
    WriteBytes("img.bin", MakeImage(4));
    const Job j =
        RunJob("mx31-short", std::string("image = \"../img.bin\"\n") + kSteps +
                                 "dump_blocks = [0, 3]\n[parameters]\n\"Bad block handling type\" = "
                                 "134\n[socket.1]\n[socket.2]\nbad_blocks = [2]\n");
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["step"].S(), "Initialize");
    EXPECT_EQ(init["outcome"].S(), "aborted");
    EXPECT_EQ(init["code"].U(), 40u);
    EXPECT_TRUE(SameBytes(Dump("mx31-short", 1), Erased(0, 3, {}, {0})));
    EXPECT_TRUE(SameBytes(Dump("mx31-short", 2), Erased(0, 3, {2}, {0})));
}

} // namespace
