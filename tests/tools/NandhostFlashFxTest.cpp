// The FlashFX Pro schemes through the command-line host. Job A is the 3.0/4.1 family's one
// whole-device job: "Datalight FlashFX Pro 4.1" with four differently bad sockets, the
// image reaching the map copies' logical blocks 2000 and 2001 (data in blocks 0-11 and
// 100-145, the rest a hole of the file), powered up, erased, programmed, verified and
// powered down; every socket's whole dump is compared byte for byte with a model of the
// placement and of the map pages written here from their definition. The other schemes
// run power-up-only jobs: their lines, their socket failures and refusals. The 3.3 family
// has its own whole-device job, scheme 206 with the image reaching the map's logical block
// 2046, every dump against a model whose map data (and its CRC) is written from its
// definition. None of them
// reads its map back (the maps are rebuilt from the marks at every power-up), so there is
// no read-back job.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"
#include "badblock/codes/FileSystemCodes.h"
#include "support/FlashFx33Reference.h"
#include "support/FlashFxReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::SameBytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Bytes = std::vector<std::uint8_t>;
using Blocks = std::set<std::uint32_t>;
namespace fs = std::filesystem;

constexpr std::uint32_t kBlocks = 2048, kM = 2000;
constexpr std::uint32_t kHeader33 = 2046; // the 3.3 map's logical block

// Host sockets 1-4 in order.
struct FfxSocket {
    Blocks bad;
    std::uint32_t copy0;
    std::map<std::uint32_t, std::uint32_t> replaced; // user block -> replacement
    std::map<std::uint32_t, std::uint32_t> entries;  // besides the replacements'
};

std::vector<FfxSocket> JobASockets() {
    FfxSocket host2{{}, 2046, {}, {{0, ffxref::kMap}, {1, ffxref::kMap}}};
    for (std::uint32_t k = 0; k < 46; ++k) {
        host2.bad.insert(100 + k);
        host2.replaced[100 + k] = 2045 - k;
    }
    return {
        {{}, 2046, {}, {{0, ffxref::kMap}, {1, ffxref::kMap}}},
        host2,
        {{5, 2030}, 2046, {{5, 2045}}, {{0, ffxref::kMap}, {1, ffxref::kMap}, {17, ffxref::kBad}}},
        {{5, 9, 2047},
         2045,
         {{5, 2044}, {9, 2043}},
         {{0, ffxref::kBad}, {1, ffxref::kMap}, {2, ffxref::kMap}}},
    };
}

// Scheme 210's map page with its defaults: status 0x0F at spare byte 7, sector 0's code at
// spare bytes 8-10 and again at 12-14.
Bytes MapPage210(const FfxSocket& s, int copy) {
    ffxref::MapPage m = ffxref::Ffx30(kBlocks, 48);
    m.entries = s.entries;
    for (const auto& [user, repl] : s.replaced)
        m.entries[kBlocks - 1 - repl] = 0x80000000u + user;
    Bytes p = ffxref::Page(m, kMainBytes, kPageBytes - kMainBytes, copy);
    p[kMainBytes + 7] = 0x0F;
    const std::uint32_t e = DclEccGenerate(p.data(), 512);
    for (std::size_t at : {kMainBytes + 8, kMainBytes + 12}) {
        p[at] = std::uint8_t(e >> 14);
        p[at + 1] = std::uint8_t(e >> 6);
        p[at + 2] = std::uint8_t((e << 2) | 3);
    }
    return p;
}

// A socket of the 3.3 job: its map block, the other header block, its replacements and
// the entries besides the header blocks'.
struct Ffx33Socket {
    Blocks bad;
    std::uint32_t map, next;
    std::map<std::uint32_t, std::uint32_t> replaced;
    std::map<std::uint32_t, std::uint32_t> entries;
};

std::vector<Ffx33Socket> JobA33Sockets() {
    Ffx33Socket host1{{}, 2046, 2047, {}, {}};
    for (std::uint32_t k = 0; k < 46; ++k) {
        host1.bad.insert(100 + k);
        host1.replaced[100 + k] = 2045 - k;
        host1.entries[3 + k] = 100 + k;
    }
    return {
        host1,
        {{9, 2030}, 2046, 2047, {{9, 2045}}, {{3, 9}, {18, 2030}}},
        {{5, 2047}, 2045, 2046, {{5, 2044}}, {{1, 2047}, {4, 5}}},
        {{}, 2046, 2047, {}, {}},
    };
}

class NandhostFlashFxTest : public hosttest::NandhostJobTest {
protected:
    // Pattern blocks 0-11 and 100-145 as main bytes only, the file `reach` blocks long
    // (reaching block 2001 by default; beyond 2046 its block 2046 carries the pattern
    // too); the host adds erased spare bytes, so the hole (zeros) carries no marks.
    void WriteImage(std::uint32_t reach = kM + 2) {
        m_pattern = hosttest::MakeImage(12 + 46 + 1);
        for (std::size_t page = 0; page < m_pattern.size() / kPageBytes; ++page)
            std::fill_n(m_pattern.begin() + std::ptrdiff_t(page * kPageBytes + kMainBytes),
                        kPageBytes - kMainBytes, 0xFF);
        std::ofstream f(Dir() / "img.bin", std::ios::binary);
        auto put = [&](std::uint32_t first, std::uint32_t count, std::uint32_t from) {
            f.seekp(std::streamoff(first) * 64 * kMainBytes);
            for (std::uint32_t p = 0; p < count * 64; ++p)
                f.write(reinterpret_cast<const char*>(m_pattern.data() + (from * 64 + p) * kPageBytes),
                        std::streamsize(kMainBytes));
        };
        put(0, 12, 0);
        put(100, 46, 12);
        if (reach > kHeader33) {
            put(kHeader33, 1, 58);
        } else {
            f.seekp(std::streamoff(reach) * 64 * kMainBytes - 1);
            f.put(0);
        }
    }
    // Image block l as programmed (main bytes, spare erased).
    void PutImage(Bytes& block, std::uint32_t l) const {
        std::fill(block.begin(), block.end(), 0xFF);
        const std::uint8_t* src = nullptr;
        if (l < 12)
            src = m_pattern.data() + std::size_t(l) * kBlockBytes;
        else if (l >= 100 && l < 146)
            src = m_pattern.data() + std::size_t(12 + l - 100) * kBlockBytes;
        else if (l == kHeader33)
            src = m_pattern.data() + std::size_t(58) * kBlockBytes;
        for (std::size_t p = 0; p < 64; ++p)
            for (std::size_t k = 0; k < kMainBytes; ++k)
                block[p * kPageBytes + k] = src ? src[p * kPageBytes + k] : 0x00;
    }
    // Device block b as a job leaves it: a bad block only its marks, a block the scheme
    // writes itself as `own` fills it (answering true), a replacement its image block, an
    // image block below the reserve on its own number, anything else erased.
    template <class Own>
    Bytes Placed(const Blocks& bad, const std::map<std::uint32_t, std::uint32_t>& replaced, std::uint32_t b,
                 Own own) const {
        Bytes block(kBlockBytes, 0xFF);
        std::map<std::uint32_t, std::uint32_t> user; // device block -> image block
        for (const auto& [l, repl] : replaced)
            user[repl] = l;
        if (bad.count(b))
            block[kMainBytes] = block[kPageBytes + kMainBytes] = 0x00;
        else if (own(block))
            return block;
        else if (user.count(b))
            PutImage(block, user.at(b));
        else if (b < kM)
            PutImage(block, b);
        return block;
    }
    // Device block b of a socket as job A leaves it.
    Bytes Expected(const FfxSocket& s, std::uint32_t b) const {
        return Placed(s.bad, s.replaced, b, [&](Bytes& block) {
            if (b != s.copy0 && b != s.copy0 + 1)
                return false;
            const Bytes page = MapPage210(s, int(b - s.copy0));
            std::copy(page.begin(), page.end(), block.begin());
            return true;
        });
    }
    // Device block b of a socket as the 3.3 job leaves it: the map in the main area of
    // the header block's first page over image block 2046, the other header block erased.
    Bytes Expected33(const Ffx33Socket& s, std::uint32_t b) const {
        return Placed(s.bad, s.replaced, b, [&](Bytes& block) {
            if (b != s.map)
                return b == s.next;
            PutImage(block, kHeader33);
            const Bytes page(block.begin(), block.begin() + std::ptrdiff_t(kPageBytes));
            const Bytes header = ffx33ref::HeaderPage(ffx33ref::Data(Map33(s)), page, kMainBytes, 0);
            std::copy(header.begin(), header.end(), block.begin());
            return true;
        });
    }
    // Each host socket's whole dump of job `name` against expected(n, b), 64 blocks at a
    // time, so neither the dump nor the model is held whole.
    template <class Expect> void ExpectDumps(const std::string& name, Expect expected) const {
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE(testing::Message() << "host socket " << n);
            const fs::path dump = OutDir(name) / ("socket-" + std::to_string(n) + ".dump");
            ASSERT_EQ(fs::file_size(dump), std::uintmax_t(kBlocks) * kBlockBytes);
            for (std::uint32_t first = 0; first < kBlocks; first += 64) {
                const Bytes have = hosttest::ReadBlocks(dump, first, first + 63);
                Bytes want;
                for (std::uint32_t b = first; b < first + 64; ++b) {
                    const Bytes block = expected(n, b);
                    want.insert(want.end(), block.begin(), block.end());
                }
                ASSERT_TRUE(SameBytes(have, want)) << "from block " << first;
            }
        }
    }
    static ffx33ref::Map Map33(const Ffx33Socket& s) {
        ffx33ref::Map m;
        m.serial = 0x12345678;
        m.next = s.next;
        m.entries = s.entries;
        m.entries[kBlocks - s.map] = s.map + ffx33ref::kHeader;
        m.entries[kBlocks - s.next] = s.next + ffx33ref::kHeader;
        return m;
    }
    static std::string JobToml(std::uint32_t scheme, const std::string& steps, const std::string& params,
                               const std::string& sockets) {
        return "image = \"../img.bin\"\nimage_layout = \"main\"\n" + steps +
               "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) + "\n" + params +
               sockets;
    }

    Bytes m_pattern;
};

TEST_F(NandhostFlashFxTest, JobAWholeDeviceMapPagesAndReplacementsOnFourSockets) {
    WriteImage();
    const std::vector<FfxSocket> sockets = JobASockets();
    std::string toml;
    for (unsigned n = 1; n <= 4; ++n)
        toml += hosttest::SocketToml(n, sockets[n - 1].bad);
    const Job j = RunJob(
        "ffx41",
        JobToml(210, "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n", "", toml));
    EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-2047");
    ExpectNoAddressErrors(j.report);
    for (const char* line : {"RBA area bad blocks - Skt:0 Index:0", "RBA area bad blocks - Skt:1 Index:11",
                             "Max user data size = 278528000 bytes",
                             "Two copies of ECC result stored from #12 and #8 of spare area, 0 based.",
                             "Block Status is stored at #7th byte of spare area, 0 based. will be updated"})
        EXPECT_TRUE(LogHas(j.report, line)) << line;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
    ExpectDumps("ffx41", [&](unsigned n, std::uint32_t b) { return Expected(sockets[n - 1], b); });
    // Host socket 1 (clean) spelled out: the header of copy 0, entries 0-1, copy 1's marker.
    const Bytes c = hosttest::ReadBlocks(OutDir("ffx41") / "socket-1.dump", 2046, 2047);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 40),
              (Bytes{0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80,
                     0x00, 0x00, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x30, 0x80,
                     0x30, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(c[kBlockBytes + 14], 0xFF);
    EXPECT_EQ(c[kBlockBytes + 15], 0xFF);
    // Host socket 2's replacement entries 2-47: 0x80000064 .. 0x80000091.
    const Bytes h2 = hosttest::ReadBlocks(OutDir("ffx41") / "socket-2.dump", 2046, 2046);
    EXPECT_EQ(Bytes(h2.begin() + 40, h2.begin() + 44), (Bytes{0x64, 0x00, 0x00, 0x80}));
    EXPECT_EQ(Bytes(h2.begin() + 32 + 4 * 47, h2.begin() + 36 + 4 * 47), (Bytes{0x91, 0x00, 0x00, 0x80}));
}

// The 3.3 family's one whole-device job: scheme 206 with a serial number, the image
// reaching the map's logical block 2046 (data in blocks 0-11, 100-145 and 2046).
TEST_F(NandhostFlashFxTest, JobA33WholeDeviceHeaderBlocksAndMapsOnFourSockets) {
    WriteImage(kHeader33 + 1);
    const std::vector<Ffx33Socket> sockets = JobA33Sockets();
    std::string toml;
    for (unsigned n = 1; n <= 4; ++n)
        toml += hosttest::SocketToml(n, sockets[n - 1].bad);
    const Job j = RunJob(
        "ffx33", JobToml(206, "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n",
                         "\"Serial Number\" = 0x12345678\n", toml));
    EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-1999, 2046");
    ExpectNoAddressErrors(j.report);
    for (const char* line :
         {"Please note the blocks from #2000 to #2047 of data file will be truncated as this is "
          "bad block reserved area!\n",
          "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"})
        EXPECT_TRUE(LogHas(j.report, line)) << line;
    EXPECT_FALSE(LogHas(j.report, "WARNNING"));
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
    ExpectDumps("ffx33", [&](unsigned n, std::uint32_t b) { return Expected33(sockets[n - 1], b); });
    // Host socket 4 (clean) spelled out: the header, entries 1 and 2, erased after them.
    const Bytes c = hosttest::ReadBlocks(OutDir("ffx33") / "socket-4.dump", 2046, 2046);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 56),
              (Bytes{0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x78, 0x56, 0x34, 0x12, 0x0C, 0x00,
                     0x00, 0x00, 0x40, 0x00, 0x0B, 0x00, 0x32, 0x00, 0x00, 0x00, 0xCE, 0x07, 0x00, 0x00,
                     0x32, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x5A, 0xC1, 0x5C, 0x39, 0xFF, 0x07, 0x00, 0x10, 0xFE, 0x07, 0x00, 0x10}));
    EXPECT_EQ(Bytes(c.begin() + 56, c.begin() + 248), Bytes(192, 0xFF));
    // Host socket 3: the map in 2045, 2046 at offset 36, entries 1-4.
    const Bytes h3 = hosttest::ReadBlocks(OutDir("ffx33") / "socket-3.dump", 2045, 2045);
    EXPECT_EQ(Bytes(h3.begin() + 36, h3.begin() + 39), (Bytes{0xFE, 0x07, 0x00}));
    EXPECT_EQ(Bytes(h3.begin() + 48, h3.begin() + 64),
              (Bytes{0xFF, 0x07, 0x00, 0x00, 0xFE, 0x07, 0x00, 0x10, 0xFD, 0x07, 0x00, 0x10, 0x05, 0x00, 0x00,
                     0x00}));
}

// The powerup-only jobs: each scheme's lines and the sockets it fails.
TEST_F(NandhostFlashFxTest, PowerUpJobsLinesAndSocketFailures) {
    WriteImage();
    const std::string powerup = "steps = [\"powerup\"]\n";
    // 76: 47 bad user blocks on host socket 2 (DUT3): failed, then the replacements run out.
    {
        Blocks bad;
        for (std::uint32_t b = 1; b <= 47; ++b)
            bad.insert(3 * b);
        const Job j =
            RunJob("ffx30", JobToml(76, powerup, "", "[socket.1]\n" + hosttest::SocketToml(2, bad)));
        EXPECT_EQ(j.run.status, 1);
        EXPECT_TRUE(LogHas(j.report, "Reserved block array too small, need:47 blocks on DUT3 \n"));
        const auto& step = j.report["steps"][1];
        EXPECT_EQ(step["code"].U(), 553u);
        EXPECT_EQ(step["error_report"]["file"].S(), "..\\BBMgr_Datalight_v3");
        EXPECT_EQ(step["error_report"]["message"].S(), "BlockMapGenerate found too many blocks!\n");
        ASSERT_EQ(j.report["sockets"][1]["failures"].items.size(), 1u);
        EXPECT_EQ(j.report["sockets"][1]["failures"][0]["operation"].S(), "READ");
        EXPECT_EQ(j.report["sockets"][1]["failures"][0]["value"].U(), 1u);
        EXPECT_EQ(j.report["sockets"][0]["failures"].items.size(), 0u);
    }
    // 212: the position line and the warning for a refused position.
    {
        const Job j =
            RunJob("ffx41omap", JobToml(212, powerup, "\"ECC store from\" = 116\n", "[socket.1]\n"));
        EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        EXPECT_TRUE(
            LogHas(j.report, "WARNNING! The value 116 of [ECC store from] is invalid, max #115 allowed\n"));
        EXPECT_TRUE(LogHas(j.report, "OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
    }
    // 142: host socket 3's map pair walks out of the reserve: failed once.
    {
        Blocks bad;
        for (std::uint32_t b = 2000; b <= 2046; b += 2)
            bad.insert(b);
        const Job j =
            RunJob("ffx30mv", JobToml(142, powerup, "", "[socket.1]\n" + hosttest::SocketToml(3, bad)));
        EXPECT_EQ(j.run.status, 1);
        EXPECT_TRUE(LogHas(j.report, "Reserved block array too small, need:24 blocks on DUT2 \n"));
        ASSERT_EQ(j.report["sockets"][2]["failures"].items.size(), 1u);
        EXPECT_EQ(j.report["sockets"][0]["result"].S(), "pass");
        EXPECT_TRUE(LogHas(j.report, "Max user data size = 278528000 bytes"));
    }
    // 141: two bad blocks in image 1 on host socket 4.
    {
        const Job j = RunJob(
            "tixl", JobToml(141, powerup, "", "[socket.1]\n" + hosttest::SocketToml(4, Blocks{10, 53})));
        EXPECT_EQ(j.run.status, 1);
        for (const char* line :
             {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
              "FFX ptn, start at blk #165\n",
              "There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT4 \n"})
            EXPECT_TRUE(LogHas(j.report, line)) << line;
        ASSERT_EQ(j.report["sockets"][3]["failures"].items.size(), 1u);
        EXPECT_EQ(j.report["sockets"][0]["result"].S(), "pass");
        EXPECT_EQ(j.report["selection"]["program"].S(), "0-51, 53-108, 165-2047");
    }
}

// The 3.3 and Tera power-up jobs: their lines, the socket the mend fails, the refusal.
TEST_F(NandhostFlashFxTest, PowerUp33JobsLinesAndSocketFailures) {
    WriteImage();
    const std::string powerup = "steps = [\"powerup\"]\n";
    // 206: 47 bad image blocks on host socket 2 (socket index 2): 46 replaced, the socket fails.
    {
        Blocks bad;
        for (std::uint32_t b = 100; b <= 146; ++b)
            bad.insert(b);
        const Job j =
            RunJob("ffx33-47", JobToml(206, powerup, "", "[socket.1]\n" + hosttest::SocketToml(2, bad)));
        EXPECT_EQ(j.run.status, 1);
        EXPECT_TRUE(LogHas(j.report, "No reserved block left to replace block 146 at dut2"));
        ASSERT_EQ(j.report["sockets"][1]["failures"].items.size(), 1u);
        EXPECT_EQ(j.report["sockets"][1]["failures"][0]["operation"].S(), "READ");
        EXPECT_EQ(j.report["sockets"][1]["failures"][0]["value"].U(), 1u);
        EXPECT_EQ(j.report["sockets"][0]["result"].S(), "pass");
    }
    // 208: a refused position keeps the default.
    {
        const Job j = RunJob("ffx33bcm", JobToml(208, powerup, "\"ECC store from\" = 116\n", "[socket.1]\n"));
        EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        EXPECT_TRUE(
            LogHas(j.report, "WARNNING! The value 116 of [ECC store from] is invalid, max #115 allowed\n"));
        EXPECT_TRUE(LogHas(j.report, "ECC result store from #32 byte of spare area, 0 based.\n"));
        EXPECT_EQ(j.report["selection"]["program"].S(), "0-1999, 2046");
    }
    // 263: a reserve of 40, the map's logical block 2047 kept selected.
    {
        const Job j = RunJob("tera", JobToml(263, powerup, "\"ECC store from\" = 32\n",
                                             "[socket.1]\n" + hosttest::SocketToml(2, Blocks{2047})));
        EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        EXPECT_TRUE(LogHas(j.report,
                           "Please note the blocks from #2008 to #2047 of data file will be truncated "
                           "as this is bad block reserved area!\n"));
        EXPECT_EQ(j.report["selection"]["program"].S(), "0-2007, 2047");
        EXPECT_EQ(j.report["sockets"][1]["result"].S(), "pass");
    }
    // 263 without "ECC store from": 545 at Initialize, nothing written.
    {
        const Job j =
            RunJob("tera-no-ecc", JobToml(263, "steps = [\"powerup\", \"program\"]\ndump_blocks = [0, 0]\n",
                                          "", "[socket.1]\n"));
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 545u);
        EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_Datalight_FlashFX_Tera");
        EXPECT_EQ(init["error_report"]["message"].S(), "<<ECC store from>> missed, check Database !!!");
        EXPECT_EQ(hosttest::ReadBytes(OutDir("tera-no-ecc") / "socket-1.dump"), Bytes(kBlockBytes, 0xFF));
    }
}

TEST_F(NandhostFlashFxTest, RefusalsWriteNothing) {
    WriteImage();
    struct Case {
        std::uint32_t scheme;
        std::string params, file, message;
    };
    const Case cases[] = {
        {141, "\"TI Partition: 2nd Image Start Block\" = 0\n", "..\\BBMgr_TI_XL_FFX3",
         "Image 1 followed by 2 then File System"},
        {141, "\"BB: max allowed\" = 1\n", "..\\BBMgr_TI_XL_FFX3", "RBA area too small for the map blocks."},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string name = "refused-" + std::to_string(k++);
        const Job j =
            RunJob(name, JobToml(c.scheme, "steps = [\"powerup\", \"program\"]\ndump_blocks = [0, 0]\n",
                                 c.params, "[socket.1]\n"));
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["file"].S(), c.file);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        EXPECT_EQ(hosttest::ReadBytes(OutDir(name) / "socket-1.dump"), Bytes(kBlockBytes, 0xFF));
    }
}

// Each host memory request of a power-up refused in turn: the scheme's own is the scratch
// map, 553 "Malloc is not successful." in its file, never a crash or a leak.
TEST_F(NandhostFlashFxTest, RefusedHostMemoryIsAConfigurationError) {
    WriteImage();
    const auto refusals = FailMallocSweep(
        "malloc", JobToml(210, "steps = [\"powerup\"]\ndump_blocks = [0, 0]\n", "", ""), "[socket.1]\n",
        "..\\BBMgr_Datalight_v3", 1,
        [](const std::string& run, const Job& j, std::size_t) { EXPECT_NE(j.run.status, 0) << run; });
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].code, 553u);
    EXPECT_EQ(refusals[0].message, "Malloc is not successful.");
}

TEST_F(NandhostFlashFxTest, SchemeListNamesTheFamily) {
    const hosttest::Result json = Nandhost({"schemes", "--json"});
    ASSERT_EQ(json.status, 0);
    std::vector<std::string> listed;
    const jsontest::Value list = jsontest::Parse(json.out)["schemes"];
    for (const auto& s : list.items)
        listed.push_back(std::to_string(s["id"].U()) + " " + s["name"].S() + " " + s["file"].S());
    for (const char* want : {"76 Datalight FlashFX Pro 3.0 ..\\BBMgr_Datalight_v3",
                             "141 TI X-Loader and FFX3.0 ..\\BBMgr_TI_XL_FFX3",
                             "142 FlashFX Pro 3.0 with MarvelECC ..\\BBMgr_Datalight_v3_MVECC",
                             "210 Datalight FlashFX Pro 4.1 ..\\BBMgr_Datalight_v41",
                             "212 FlashFX Pro 4.1 with OMAP ..\\BBMgr_Datalight_v41_OMAP",
                             "206 Datalight FlashFX Pro 3.3 ..\\BBMgr_Datalight_v33",
                             "208 FlashFX Pro 3.3 with BCM5892 ..\\BBMgr_Datalight_v33_BCM5892",
                             "263 Datalight FlashFX Tera ..\\BBMgr_Datalight_FlashFX_Tera"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), want), listed.end()) << want;
}

} // namespace
