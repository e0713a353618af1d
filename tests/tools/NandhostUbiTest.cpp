// The UBI partition-image schemes (282, 260, 250, 253) run as a user runs them: an image
// with a plain partition and a UBI partition whose data are PEBs ubinize made, four sockets
// with their own bad blocks, every socket's dump byte for byte against the test's own model;
// the programmed devices verified again from their dumps; the refused headers and memory.
#include "PartitionJob.h"

#include "support/UbiImageModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::SameBytes;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using ubitest::Entry;
using Blocks = std::set<std::uint32_t>;

constexpr std::uint32_t kImageBlocks = 25, kLastDumped = 27;
constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;
const std::vector<Entry> kTable = {{0, 4, 0, 8, 0}, {4, 6, 8, 20, 1}};
const Blocks kBad[4] = {{}, {2}, {10}, {8, 27}}; // host sockets 1-4

class NandhostUbiTest : public partjob::PartitionJobTest {
protected:
    // Five PEBs of ubinize (two of the layout volume, three of a data volume of 260000
    // bytes), pages padded with 0xFF to 2176 bytes; empty when ubinize is not there.
    Bytes UbinizePebs() {
        Bytes volume(260000);
        for (std::size_t k = 0; k < volume.size(); ++k)
            volume[k] = std::uint8_t(k * 7 + 3);
        WriteBytes("vol.bin", volume);
        Write("ubinize.ini", "[vol]\nmode=ubi\nimage=vol.bin\nvol_id=0\nvol_type=dynamic\nvol_name=data\n");
        const std::string cmd = "cd " + hosttest::Quote(Dir().string()) +
                                " && ubinize -o ubi.img -m 2048 -p 128KiB -s 2048 -Q 0x12345678 ubinize.ini "
                                ">/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return {};
        const Bytes raw = hosttest::ReadBytes(Dir() / "ubi.img");
        Bytes pebs;
        for (std::size_t at = 0; at + kMainBytes <= raw.size(); at += kMainBytes) {
            pebs.insert(pebs.end(), raw.begin() + std::ptrdiff_t(at),
                        raw.begin() + std::ptrdiff_t(at + kMainBytes));
            pebs.insert(pebs.end(), kPageBytes - kMainBytes, 0xFF);
        }
        return pebs;
    }

    // The job's image for scheme `id`: header, the plain partition's pattern blocks 1-4, the
    // PEBs as blocks 5-9, block 10 with a blank page 0 and data after, blocks 11-24 erased;
    // the EC page in the header block where the scheme reads it; for 250 the main areas of
    // blocks 1-24 with every word byte-reversed, as its images hold the flash content (the
    // spare areas as they are, so no page carries a bad-block mark).
    static Bytes JobImage(std::uint32_t id, const Bytes& pebs) {
        const Bytes pattern = hosttest::MakeImage(kImageBlocks);
        Bytes image(kImageBlocks * kBlockBytes, 0xFF);
        ubitest::PutHeader(image, kTable, 2);
        if (id == ubitest::kUbifs || id == ubitest::kH4xx)
            std::copy_n(pebs.begin(), kMainBytes,
                        image.begin() + (id == ubitest::kUbifs ? 2 * kPageBytes : 2 * 2112));
        std::copy_n(pattern.begin() + kBlockBytes, 4 * kBlockBytes, image.begin() + kBlockBytes);
        std::copy(pebs.begin(), pebs.end(), image.begin() + 5 * kBlockBytes);
        std::copy_n(pattern.begin() + 10 * kBlockBytes + kPageBytes, kBlockBytes - kPageBytes,
                    image.begin() + 10 * kBlockBytes + kPageBytes);
        if (id == ubitest::kHumax)
            for (std::size_t page = kBlockBytes; page < image.size(); page += kPageBytes)
                for (std::size_t at = page; at < page + kMainBytes; at += 4)
                    std::reverse(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + 4));
        return image;
    }

    static std::string JobText(std::uint32_t id, const std::string& steps, const std::string& sockets) {
        return "image = \"../img.bin\"\n" + steps + "dump_blocks = [0, 27]\n[parameters]\n" +
               "\"Bad block handling type\" = " + std::to_string(id) + "\n" + sockets;
    }
};

// Logical block -> device block of one socket: each partition's data on its good blocks
// from PStart, blank block i of the UBI partition on its (LSize + i)-th good block, none past
// the partition.
// No step of the job programmed a page on any socket.
void ExpectNothingProgrammed(const jsontest::Value& report, const std::string& run) {
    for (const auto& step : report["steps"].items) {
        if (!step.Has("devices"))
            continue;
        for (const auto& d : step["devices"].items) {
            if (d.Has("pages_programmed")) {
                EXPECT_EQ(d["pages_programmed"].U(), 0u) << run << " " << step["step"].S();
            }
        }
    }
}

std::vector<std::uint32_t> ModelMap(const Blocks& bad) {
    std::vector<std::uint32_t> map(kImageBlocks, kNoBlock);
    auto good = [&](std::uint32_t from, std::uint32_t n) {
        std::uint32_t b = from;
        for (;; ++b)
            if (!bad.count(b) && n-- == 0)
                return b;
    };
    for (std::uint32_t l = 0; l < 4; ++l)
        map[1 + l] = good(0, l);
    for (std::uint32_t l = 0; l < 6; ++l)
        map[5 + l] = good(8, l);
    for (std::uint32_t i = 0; i < 14; ++i) {
        const std::uint32_t b = good(8, 6 + i);
        map[11 + i] = b < 28 ? b : kNoBlock;
    }
    return map;
}

TEST_F(NandhostUbiTest, EachSchemeWritesDataBlankBlocksAndItsEcPages) {
    const Bytes pebs = UbinizePebs();
    if (pebs.empty())
        GTEST_SKIP() << "ubinize (mtd-utils) is not installed";
    ASSERT_EQ(pebs.size(), 5 * kBlockBytes);
    const Bytes ubinized(pebs.begin(), pebs.begin() + kPageBytes); // ubinize's EC page
    // What UBI itself checks: the header with this image's sequence number and its CRC.
    const std::uint8_t seqAndCrc[8] = {0x12, 0x34, 0x56, 0x78, 0xF0, 0xEF, 0x31, 0x82};
    ASSERT_TRUE(std::equal(seqAndCrc, seqAndCrc + 4, ubinized.begin() + 24));
    ASSERT_TRUE(std::equal(seqAndCrc + 4, seqAndCrc + 8, ubinized.begin() + 60));

    // The model's maps against the placements written out.
    const std::vector<std::uint32_t> host3 = ModelMap(kBad[2]), host4 = ModelMap(kBad[3]);
    EXPECT_EQ(ModelMap(kBad[1])[4], 4u);
    EXPECT_EQ(host3[7], 11u);
    EXPECT_EQ(host3[23], 27u);
    EXPECT_EQ(host3[24], kNoBlock);
    EXPECT_EQ(host4[5], 9u);
    EXPECT_EQ(host4[22], 26u);
    EXPECT_EQ(host4[23], kNoBlock);

    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += hosttest::SocketToml(n, kBad[n - 1]);
    for (std::uint32_t id : {ubitest::kUbifs, ubitest::kH4xx, ubitest::kHumax, ubitest::kIp8855e}) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        const Bytes image = JobImage(id, pebs);
        WriteBytes("img.bin", image);
        const std::string name = "ubi-" + std::to_string(id);
        const Job j = RunJob(name, JobText(id, partjob::kAllSteps, sockets));
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        EXPECT_EQ(j.report["selection"]["program"].S(), id == ubitest::kIp8855e ? "0, 2-24" : "1-24");
        for (const auto& step : j.report["steps"].items)
            EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();
        ExpectNoAddressErrors(j.report);

        const Bytes ec = ubitest::EcPage(id, {}, image, kTable, 1);
        if (id == ubitest::kUbifs || id == ubitest::kH4xx) {
            EXPECT_EQ(ec, ubinized);
        } else {
            Bytes header(ec.begin(), ec.begin() + 64);
            if (id == ubitest::kHumax)
                for (std::size_t k = 0; k < 64; k += 4)
                    std::reverse(header.begin() + std::ptrdiff_t(k), header.begin() + std::ptrdiff_t(k + 4));
            EXPECT_TRUE(std::equal(header.begin(), header.end(), ubinized.begin()));
            EXPECT_TRUE(std::all_of(ec.begin() + 64, ec.begin() + kMainBytes,
                                    [](std::uint8_t b) { return b == 0xFF; }));
        }
        if (id == ubitest::kHumax) {
            // Sectors 1-3 are erased: the code of 512 + 9 bytes 0xFF.
            const std::uint8_t ones[7] = {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0};
            for (std::size_t s = 1; s < 4; ++s)
                EXPECT_TRUE(std::equal(ones, ones + 7, ec.begin() + kMainBytes + 16 * s + 9)) << s;
        }

        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE(testing::Message() << "socket " << n);
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
            const std::vector<std::uint32_t> map = ModelMap(kBad[n - 1]);
            Bytes want = partjob::BlankDump(kBad[n - 1], {}, 0, kLastDumped);
            // 253 leaves logical 1 out: device block 0 holds its boot page alone.
            for (std::uint32_t l = id == ubitest::kIp8855e ? 2 : 1; l <= 9; ++l)
                partjob::PutImageBlock(want, 0, image, l, map[l]);
            if (id == ubitest::kUbifs)
                partjob::PutImageBlock(want, 0, image, 10, map[10]);
            else
                std::copy(ec.begin(), ec.end(), want.begin() + std::ptrdiff_t(map[10] * kBlockBytes));
            for (std::uint32_t l = 11; l < kImageBlocks; ++l)
                if (map[l] != kNoBlock)
                    std::copy(ec.begin(), ec.end(), want.begin() + std::ptrdiff_t(map[l] * kBlockBytes));
            if (id == ubitest::kIp8855e) {
                const Bytes boot = ubitest::BootPage({}, n == 4 ? 0x240 : 0x200, 0);
                std::copy(boot.begin(), boot.end(), want.begin());
            }
            EXPECT_TRUE(SameBytes(Dump(name, n), want));
        }
    }

    // Job B: the devices 282 programmed, powered up again and verified: every page as
    // programmed, and the scan finds the factory's bad blocks only.
    std::string again;
    for (unsigned n = 1; n <= 4; ++n)
        again += hosttest::SocketToml(n, kBad[n - 1]) + "contents = \"ubi-282.out/socket-" +
                 std::to_string(n) + ".dump\"\n";
    WriteBytes("img.bin", JobImage(ubitest::kUbifs, pebs));
    const Job b =
        RunJob("ubi-282-again",
               JobText(ubitest::kUbifs, "steps = [\"powerup\", \"verify\", \"powerdown\"]\n", again));
    EXPECT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(b.report["sockets"][n - 1]["result"].S(), "pass") << n;
        const std::vector<std::uint64_t> factory(kBad[n - 1].begin(), kBad[n - 1].end());
        EXPECT_EQ(b.report["sockets"][n - 1]["scheme_bad_blocks"].Numbers(), factory) << n;
    }
}

// Header-only images the schemes refuse, and every host memory request of the first
// power-up refused in turn: nothing is programmed.
TEST_F(NandhostUbiTest, RefusedHeadersAndMemoryWriteNothing) {
    struct Case {
        const char* name;
        std::vector<Entry> table;
        std::uint32_t count;
        const char* message;
    };
    const Case cases[] = {
        {"count0", kTable, 0, "Image Error: Number of Partitions set to 0."},
        {"count16", kTable, 16, "Image Error: Number of Partitions exceeds 15."},
        {"lsize", {{0, 30, 0, 20, 1}}, 1, "Image Error: Partition 0 holds more data than blocks."},
    };
    const std::pair<std::uint32_t, const char*> schemes[] = {
        {ubitest::kUbifs, "..\\BBMgr_UBIFS"},
        {ubitest::kH4xx, "..\\BBMgr_H4XX_UBIFS"},
        {ubitest::kHumax, "..\\BBMgr_HUMAX_UBI"},
        {ubitest::kIp8855e, "..\\BBMgr_IP8850E_MICRON_UBI"}};
    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += hosttest::SocketToml(n, kBad[n - 1]);
    for (const auto& [id, file] : schemes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "scheme " << id << " " << c.name);
            Bytes image(kPageBytes, 0xFF);
            ubitest::PutHeader(image, c.table, c.count);
            WriteBytes("img.bin", image);
            const std::string name = std::string("refused-") + c.name + "-" + std::to_string(id);
            const Job j = RunJob(name, JobText(id, partjob::kAllSteps, sockets));
            EXPECT_EQ(j.run.status, 1);
            const auto& init = j.report["steps"][0];
            EXPECT_EQ(init["code"].U(), 553u);
            EXPECT_EQ(init["error_report"]["message"].S(), c.message);
            EXPECT_EQ(init["error_report"]["file"].S(), file);
            ExpectNothingProgrammed(j.report, name);
        }
        // The jobs' image: each request of the scheme refused ends the power-up with its report.
        SCOPED_TRACE(testing::Message() << "scheme " << id << " memory");
        Bytes pebs = UbinizePebs();
        if (pebs.empty())
            pebs.assign(5 * kBlockBytes, 0xFF);
        WriteBytes("img.bin", JobImage(id, pebs));
        const auto refusals = FailMallocSweep(
            "malloc-" + std::to_string(id), JobText(id, "steps = [\"powerup\", \"program\"]\n", ""), sockets,
            file, 1, [](const std::string& run, const Job& r, std::size_t mine) {
                if (mine)
                    ExpectNothingProgrammed(r.report, run);
            });
        EXPECT_FALSE(refusals.empty());
        for (const auto& r : refusals) {
            EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
            EXPECT_EQ(r.code, 553u) << r.request;
        }
    }
}

} // namespace
