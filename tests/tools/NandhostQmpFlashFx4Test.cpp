// "Qualcomm V2.1 FlashFXPro 4" through the command-line host: three partitions from
// block 1700 with a one-block image header, the last of them a FlashFX Pro 4.1 volume
// from block 1800 with its map blocks at logical 2043 and 2044; four differently bad
// sockets powered up, erased, programmed, verified and powered down, and blocks 1700-2047
// of every socket compared byte for byte with a model of the partition walk and of the
// map pages written here from their definition. Then the refused settings and every
// refused host memory request.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"
#include "badblock/codes/FileSystemCodes.h"
#include "support/FlashFxReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::LogHas;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Bytes = std::vector<std::uint8_t>;
using Blocks = std::set<std::uint32_t>;

// The FlashFX area is 2047 - 1800 + 1 = 248 blocks. Taking off the reserve of 5 leaves 243 for
// data, so the map copies and replacements in the table below all sit in 2043-2047.
constexpr std::uint32_t kFirst = 1700, kLast = 2047, kFx = 1800, kFxBlocks = 248, kReserve = 5;
// The file name an error report carries when the composite itself refuses. Another name in a
// report means that a sub-scheme raised the error.
const char kFile[] = "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4";

// Host sockets 1-4: bad blocks, the FlashFX scheme's map copy 0 and entries (its own
// block numbers), its replacements (FlashFX block -> device block).
struct Fx4Socket {
    // Device block numbers, in the partitions as well as in the FlashFX area.
    Blocks bad;
    // Device block of map copy 0. Copy 1 is expected in the block right after it, so both must be
    // good.
    std::uint32_t copy0;
    // Keyed from the top of the device downwards: index i stands for device block 2047 - i. A
    // value is a map mark, a bad mark, or 0x80000000 plus the FlashFX block that was moved there.
    std::map<std::uint32_t, std::uint32_t> entries;
    // The key is relative to block 1800, the value is not. It must agree with the entries, because
    // the data placement is taken from here and the map page from there.
    std::map<std::uint32_t, std::uint32_t> replaced;
};
// In the second socket device block 1850 is FlashFX block 50 (0x32). Blocks 2047 and 2046 hold the
// map, so 50 moves to 2045, which is index 2 with entry 0x80000032, and bad block 2044 is index 3.
// In the third socket 2047 is bad, so the map copies slide down to 2046 and 2045 and copy 0 starts
// at 2045.
const Fx4Socket kSockets[4] = {
    {{}, 2046, {{0, ffxref::kMap}, {1, ffxref::kMap}}, {}},
    {{1850, 2044},
     2046,
     {{0, ffxref::kMap}, {1, ffxref::kMap}, {2, 0x80000032}, {3, ffxref::kBad}},
     {{50, 2045}}},
    {{1760, 2047}, 2045, {{0, ffxref::kBad}, {1, ffxref::kMap}, {2, ffxref::kMap}}, {}},
    {{1705, 1810}, 2046, {{0, ffxref::kMap}, {1, ffxref::kMap}, {2, 0x8000000A}}, {{10, 2045}}},
};

// The FlashFX scheme's map page (status byte, sector 0's code twice), the composite's
// pattern over the first eight spare bytes.
Bytes MapPage(const Fx4Socket& s, int copy) {
    ffxref::MapPage m = ffxref::Ffx30(kFxBlocks, kReserve);
    m.entries = s.entries;
    Bytes p = ffxref::Page(m, kMainBytes, kPageBytes - kMainBytes, copy);
    const std::uint32_t e = DclEccGenerate(p.data(), 512);
    // The code has 22 bits: bits 21-14, then 13-6, then 5-0 with the two low bits of the third
    // byte set. Each copy fills three bytes, so spare bytes 11 and 15 keep what the reference page
    // put there.
    for (std::size_t at : {kMainBytes + 8, kMainBytes + 12}) {
        p[at] = std::uint8_t(e >> 14);
        p[at + 1] = std::uint8_t(e >> 6);
        p[at + 2] = std::uint8_t((e << 2) | 3);
    }
    const Bytes pattern = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    std::copy(pattern.begin(), pattern.end(), p.begin() + kMainBytes);
    return p;
}

class NandhostQmpFlashFx4Test : public hosttest::NandhostJobTest {
protected:
    // Runs of image blocks as first block and count. Each data run starts one block after its
    // partition because the header shifts the image by one, and the last run is the two map blocks
    // 2043 and 2044.
    NandhostQmpFlashFx4Test() : m_image(2045, {{1701, 20}, {1751, 30}, {1801, 100}, {2043, 2}}) {}

    void Put(Bytes& dump, std::uint32_t imageBlk, std::uint32_t phys) const {
        // The dump begins at block 1700, so device block 1800 lies 100 blocks in. A block below
        // 1700 would wrap the unsigned subtraction.
        std::copy_n(m_image.Block(imageBlk), kBlockBytes,
                    dump.begin() + std::ptrdiff_t((phys - kFirst) * kBlockBytes));
    }
    // Blocks 1700-2047 of a socket as the job leaves them.
    Bytes Expected(const Fx4Socket& s) const {
        Bytes dump = partjob::BlankDump(s.bad, {}, kFirst, kLast);
        // Only the first two partitions skip bad blocks. The third replaces them and is laid out
        // separately below.
        for (const partjob::Partition& p : {partjob::Partition{1700, 1749, 20}, {1750, 1799, 30}}) {
            std::uint32_t phys = p.start;
            for (std::uint32_t j = 0; j < p.length; ++j, ++phys) {
                // A bad block pushes all later data of the partition up by one. With 1705 bad,
                // image block 1705 (j = 4) lands on 1704 and image block 1706 (j = 5) on 1706.
                // Nothing here checks the partition's end; the lengths used leave ample room.
                while (s.bad.count(phys))
                    ++phys;
                Put(dump, p.start + 1 + j, phys);
            }
        }
        // Here a bad block moves only its own data. On the second socket image block 1851 (j = 50)
        // goes to 2045, while image block 1852 still goes to 1851.
        for (std::uint32_t j = 0; j < 100; ++j)
            Put(dump, kFx + 1 + j, s.replaced.count(j) ? s.replaced.at(j) : kFx + j);
        for (int copy = 0; copy < 2; ++copy) {
            const std::uint32_t b = s.copy0 + std::uint32_t(copy);
            // The image block goes down first and the map page is then laid over its page 0. In
            // the other order the image would overwrite the map. The remaining pages keep the
            // image's data.
            Put(dump, 2043 + std::uint32_t(copy), b);
            const Bytes page = MapPage(s, copy);
            std::copy(page.begin(), page.end(), dump.begin() + std::ptrdiff_t((b - kFirst) * kBlockBytes));
        }
        return dump;
    }
    static std::string JobToml(const std::string& steps, const std::string& params) {
        // The steps text holds top-level keys, so it has to come before the [parameters] header,
        // or TOML would read them as parameters. Socket tables are appended after the parameters
        // for the same reason.
        return "image = \"../img.bin\"\n" + steps + "[parameters]\n\"Bad block handling type\" = 279\n" +
               params;
    }
    static std::string Params(const std::map<std::string, std::string>& change = {}) {
        // The data offset is one block in bytes. A map keeps each key single, so a changed setting
        // replaces the default instead of appearing twice, which TOML forbids.
        std::map<std::string, std::string> v = {
            {"QMP Max Partitions", "3"},       {"QMP Data Offset", "139264"},
            {"QMP Partition 0 Start", "1700"}, {"QMP Partition 0 End", "1749"},
            {"QMP Partition 0 Length", "20"},  {"QMP Partition 1 Start", "1750"},
            {"QMP Partition 1 End", "1799"},   {"QMP Partition 1 Length", "30"},
            {"QMP Partition 2 Start", "1800"}, {"QMP Partition 2 End", "2047"},
            {"QMP Partition 2 Length", "100"}};
        for (const auto& [k, value] : change) {
            // An empty value drops the parameter altogether, which is how the missing-parameter
            // cases are made.
            if (value.empty())
                v.erase(k);
            else
                v[k] = value;
        }
        std::string out;
        for (const auto& [k, value] : v)
            out += "\"" + k + "\" = " + value + "\n";
        return out;
    }

    hosttest::SparseImage m_image;
};

TEST_F(NandhostQmpFlashFx4Test, FourSocketsPartitionsAndFlashFxArea) {
    m_image.Write(Dir() / "img.bin");
    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += hosttest::SocketToml(n, kSockets[n - 1].bad);
    const auto j =
        RunJob("fx4", JobToml("steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                              "dump_blocks = [1700, 2047]\n",
                              Params()) +
                          sockets);
    EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    // The selection is in image block numbers: it starts at 1701, not 1700, and includes the two
    // map blocks although their first page is not the image's.
    EXPECT_EQ(j.report["selection"]["program"].S(), "1701-1720, 1751-1780, 1801-1900, 2043-2044");
    hosttest::ExpectNoAddressErrors(j.report);
    // The maximum data size is 243 blocks of 139264 bytes. Index 0 is block 2047, bad only on host
    // socket 3, and index 3 is block 2044, bad only on host socket 2, so the log's socket numbers
    // do not follow the host's.
    for (const char* line : {"Bad blocking scheme = Qualcomm Multiple Partition v2.1",
                             "Bad blocking scheme = Datalight FlashFX Pro 4.1", "m_FXstartBlock= #1800 \n",
                             "Max user data size = 33841152 bytes", "RBA area bad blocks - Skt:1 Index:0",
                             "RBA area bad blocks - Skt:2 Index:3"})
        EXPECT_TRUE(LogHas(j.report, line)) << line;
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "host socket " << n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        const Bytes have = hosttest::ReadBytes(OutDir("fx4") / ("socket-" + std::to_string(n) + ".dump"));
        EXPECT_TRUE(hosttest::SameBytes(have, Expected(kSockets[n - 1])));
    }
    // Host socket 1's copy 0 spelled out: header, marker, entries 0-1, spare bytes.
    const Bytes c = hosttest::ReadBytes(OutDir("fx4") / "socket-1.dump");
    // Copy 0 is in block 2046 on this socket, 346 blocks into the dump. Entries 0 and 1 are the
    // last eight of the 40 bytes compared, low byte first. These literals check the page without
    // relying on the reference builder.
    const std::size_t at = (2046 - kFirst) * kBlockBytes;
    EXPECT_EQ(Bytes(c.begin() + std::ptrdiff_t(at), c.begin() + std::ptrdiff_t(at + 40)),
              (Bytes{0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xF3, 0x00, 0x00, 0x80, 0x11, 0x80,
                     0x00, 0x00, 0xF3, 0x00, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x05, 0x80,
                     0x05, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(
        Bytes(c.begin() + std::ptrdiff_t(at + kMainBytes), c.begin() + std::ptrdiff_t(at + kMainBytes + 8)),
        (Bytes{0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB}));
    EXPECT_EQ(c[at + kMainBytes + 11], 0xFF);
}

TEST_F(NandhostQmpFlashFx4Test, RefusalsWriteNothing) {
    m_image.Write(Dir() / "img.bin");
    struct Case {
        const char* name;
        std::map<std::string, std::string> change;
        std::string file, message;
    };
    const std::string qmp = "..\\BBMgr_QualcommMPF_21";
    // Each case changes as little as it can. In "order" both moved partitions are valid alone and
    // only their sequence is wrong. In "length" 243 blocks from image block 1801 end at 2043, the
    // first map block. In "beyond" 2048 is one past the last block.
    const Case cases[] = {
        {"count", {{"QMP Max Partitions", ""}}, kFile, "Missing parameter: QMP Max Partitions"},
        {"start", {{"QMP Partition 2 Start", ""}}, kFile, "Missing parameter: QMP Partition 2 Start"},
        {"offset", {{"QMP Data Offset", ""}}, kFile, "Missing parameter: QMP Data Offset"},
        {"zero", {{"QMP Max Partitions", "0"}}, kFile, "Image Error: Number of Partitions set to 0."},
        {"unused",
         {{"QMP Partition 2 Start", "0xFFFFFFFF"}},
         kFile,
         "Invalid setting for \"QMP Partition 2 Start\""},
        {"beyond",
         {{"QMP Partition 2 Start", "2048"}},
         kFile,
         "Invalid setting for \"QMP Partition 2 Start\""},
        {"order",
         {{"QMP Partition 1 Start", "1950"},
          {"QMP Partition 1 End", "1999"},
          {"QMP Partition 2 End", "1899"},
          {"QMP Partition 2 Length", "90"}},
         kFile,
         "Partitions overlap or are out of order."},
        {"length", {{"QMP Partition 2 Length", "243"}}, kFile, "FlashFX data overlap the map blocks."},
        {"small",
         {{"QMP Partition 2 Start", "1950"}},
         "..\\BBMgr_Datalight_v3",
         "RBA area too small for the map blocks."},
        {"words",
         {{"QMP Data Offset", "1000"}},
         qmp,
         "This algorithm only supports data beginning at a block offset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("refused-") + c.name;
        const auto j =
            RunJob(name, JobToml("steps = [\"powerup\", \"program\"]\ndump_blocks = [1800, 1800]\n",
                                 Params(c.change)) +
                             "[socket.1]\n");
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        // The refusal must come from powerup, the first step, before programming can begin.
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["file"].S(), c.file);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        // Block 1800 would receive FlashFX data if the program step ran, so an erased dump shows
        // that it did not.
        EXPECT_EQ(hosttest::ReadBytes(OutDir(name) / "socket-1.dump"), Bytes(kBlockBytes, 0xFF));
    }
}

// Each host memory request refused in turn: the composite's own (the selection it puts
// back) is its 553, the sub-schemes' theirs; never a crash or a leak.
TEST_F(NandhostQmpFlashFx4Test, RefusedHostMemory) {
    m_image.Write(Dir() / "img.bin");
    const auto refusals =
        FailMallocSweep("malloc", JobToml("steps = [\"powerup\"]\ndump_blocks = [1800, 1800]\n", Params()),
                        "[socket.1]\n", kFile, 1, [](const std::string& run, const Job& j, std::size_t) {
                            EXPECT_NE(j.run.status, 0) << run;
                        });
    // This has to be an ASSERT, since the next lines index the first element and an empty list
    // would be read out of bounds.
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].code, 553u);
    EXPECT_EQ(refusals[0].message, "Malloc is not successful.");
}

} // namespace
