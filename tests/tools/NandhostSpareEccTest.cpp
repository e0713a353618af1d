// The skips that write spare-area codes and head pages of their own, run as a user runs them:
// four sockets with different factory bad blocks, program and verify, and each socket's
// dump compared byte for byte with the placement, the regenerated pages and the heads.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::BlankDump;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::PutImageBlock;
using Bytes = std::vector<std::uint8_t>;

const char kSteps[] = "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"";

std::string JobToml(unsigned id, const std::string& params, const std::string& sockets, unsigned lastDump) {
    return "image = \"../img.bin\"\nsteps = [" + std::string(kSteps) +
           "]\nread_socket = 1\ndump_blocks = [0, " + std::to_string(lastDump) +
           "]\n[parameters]\n\"Bad block handling type\" = " + std::to_string(id) + "\n" + params + sockets;
}

// Socket n's factory bad blocks (host sockets 1-4), as job keys and as a set.
const std::set<std::uint32_t> kBad[4] = {{}, {1}, {2, 4}, {50}};

std::string Sockets() {
    return hosttest::SocketsToml(kBad);
}

// Blocks 0..last: image blocks 0..count-1 on the good blocks in order, marks on the bad ones.
Bytes SkipDump(const Bytes& image, std::uint32_t count, const std::set<std::uint32_t>& bad,
               std::uint32_t last) {
    Bytes dump = BlankDump(bad, {}, 0, last);
    std::uint32_t phys = 0;
    for (std::uint32_t l = 0; l < count; ++l, ++phys) {
        while (bad.count(phys))
            ++phys;
        PutImageBlock(dump, 0, image, l, phys);
    }
    return dump;
}

std::uint32_t SkipPlace(const std::set<std::uint32_t>& bad, std::uint32_t logical) {
    std::uint32_t phys = 0;
    for (std::uint32_t l = 0;; ++phys) {
        if (bad.count(phys))
            continue;
        if (l++ == logical)
            return phys;
    }
}

std::uint8_t* PageAt(Bytes& dump, std::uint32_t blk, std::uint32_t page) {
    return dump.data() + blk * kBlockBytes + page * kPageBytes;
}

class NandhostSpareEccTest : public hosttest::NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }
    void ExpectPassed(const Job& j) {
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
        ExpectNoAddressErrors(j.report);
    }
};

// ---- SNS pages ----

// Partition 1 at page (3,5), one page long: the zero page there gets both chunks' BCH-12
// code on every socket wherever its skip puts block 3; the blank page (3,6) and the page
// before the range are the image's.
TEST_F(NandhostSpareEccTest, SnsPageGetsItsChunkCodeOnEverySocket) {
    Bytes image = MakeImage(5);
    std::fill_n(image.begin() + std::ptrdiff_t(3 * kBlockBytes + 5 * kPageBytes), kPageBytes, 0x00);
    std::fill_n(image.begin() + std::ptrdiff_t(3 * kBlockBytes + 6 * kPageBytes), kPageBytes, 0xFF);
    WriteBytes("img.bin", image);
    std::string params = "\"SNS Partition 1 Start\" = 403456\n\"SNS Partition 1 Size\" = 2048\n";
    for (int n = 2; n <= 8; ++n)
        params += "\"SNS Partition " + std::to_string(n) + " Start\" = 0xFFFFFFFF\n\"SNS Partition " +
                  std::to_string(n) + " Size\" = 0\n";
    const Job j = RunJob("sns", JobToml(269, params, Sockets(), 7));
    ExpectPassed(j);
    const Bytes parity = {0x14, 0x9E, 0x3E, 0x5C, 0x77, 0x4E, 0x20, 0x95, 0x0B, 0xFC, 0xD4,
                          0x21, 0x62, 0xD5, 0xC6, 0x31, 0xA2, 0x22, 0xD1, 0xF4, 0x58};
    for (unsigned n = 1; n <= 4; ++n) {
        Bytes want = SkipDump(image, 5, kBad[n - 1], 7);
        std::uint8_t* page = PageAt(want, SkipPlace(kBad[n - 1], 3), 5);
        for (std::size_t c = 0; c < 2; ++c) {
            std::fill_n(page + 1056 * c + 1024, 32, 0xFF);
            std::copy(parity.begin(), parity.end(), page + 1056 * c + 1033);
        }
        EXPECT_TRUE(SameBytes(Dump("sns", n), want)) << "socket " << n;
    }
    // Host socket 1 has no bad block: a read returns what it holds, the regenerated page too.
    const Bytes held = Dump("sns", 1);
    EXPECT_TRUE(SameBytes(ReadBytes(OutDir("sns") / "readback.bin"),
                          Bytes(held.begin(), held.begin() + std::ptrdiff_t(5 * kBlockBytes))));
}

// ---- Partition head ----

std::string AvayaParams(std::uint32_t lateStart3 = 0) {
    std::vector<partjob::Partition> parts = {{0, 9, 10}, {10, 99, 90}};
    for (std::uint32_t s = 100; s < 800; s += 100)
        parts.push_back({s, s + 99, 100});
    if (lateStart3)
        parts[2] = {lateStart3, 199, 199 - lateStart3 + 1};
    return partjob::PartitionParams(parts, 9, 1);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = std::uint8_t(v >> (8 * k));
}

// The head page a socket with bad blocks `bad` must carry, from the partition table.
Bytes AvayaHeadPage(const std::set<std::uint32_t>& bad) {
    const std::uint32_t blockBytes = 0x20000;
    const std::uint32_t ends[9] = {9, 99, 199, 299, 399, 499, 599, 699, 799};
    const std::uint32_t lengths[9] = {10, 90, 100, 100, 100, 100, 100, 100, 100};
    const char* names[9] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
    Bytes page(kPageBytes, 0xFF);
    std::fill_n(page.begin(), 428, 0x00);
    PutLe32(&page[0], 0xB005F1AD);
    PutLe32(&page[4], 9);
    std::uint32_t address = 0;
    for (std::uint32_t j = 0; j < 9; ++j) {
        const std::uint32_t size = blockBytes * (SkipPlace(bad, ends[j]) - address / blockBytes + 1);
        PutLe32(&page[8 + 28 * j], address);
        PutLe32(&page[12 + 28 * j], blockBytes * lengths[j]);
        PutLe32(&page[16 + 28 * j], size);
        std::copy_n(names[j], std::string(names[j]).size(), &page[20 + 28 * j]);
        address += size;
    }
    page[kMainBytes + 1] = 0x85;
    page[kMainBytes + 2] = 0x19;
    EXPECT_EQ(bch_ecc(page.data(), 512, &page[kMainBytes + 3], 13, 8), 0);
    const Bytes ff = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    for (std::size_t q = 1; q < 4; ++q)
        std::copy(ff.begin(), ff.end(), &page[kMainBytes + 32 * q + 3]);
    return page;
}

// Nine partitions: each socket's head in page 0 of block 0, the one bad at 50 with
// partition 2 a block longer and the later ones a block up; the rest is the image's.
TEST_F(NandhostSpareEccTest, AvayaHeadPerSocket) {
    const Bytes image = MakeImage(3);
    WriteBytes("img.bin", image);
    const Job j = RunJob("avaya", JobToml(267, AvayaParams(), Sockets(), 5));
    ExpectPassed(j);
    for (unsigned n = 1; n <= 4; ++n) {
        Bytes want = SkipDump(image, 3, kBad[n - 1], 5);
        const Bytes head = AvayaHeadPage(kBad[n - 1]);
        std::copy(head.begin(), head.end(), PageAt(want, 0, 0));
        EXPECT_TRUE(SameBytes(Dump("avaya", n), want)) << "socket " << n;
    }
    EXPECT_NE(AvayaHeadPage(kBad[3]), AvayaHeadPage({}));
}

// Partition 3 one block after partition 2's end + 1: the two event-log lines and error 40;
// nothing is written.
TEST_F(NandhostSpareEccTest, AvayaPartitionsNotFollowingStopTheJob) {
    WriteBytes("img.bin", MakeImage(2));
    const Job j = RunJob("avaya-gap", JobToml(267, AvayaParams(101), "[socket.1]\n", 1));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["steps"][0]["error_report"]["code"].U(), 40u);
    EXPECT_TRUE(LogHas(j.report, "BBMgr_Skip_Avaya::Initialize===> Partition table check failed!"));
    EXPECT_TRUE(LogHas(j.report, "Partition 2 start 101 not contiguous with Parition 1 end 99"));
    EXPECT_TRUE(SameBytes(Dump("avaya-gap", 1), BlankDump({}, {}, 0, 1)));
}

// ---- Three areas and the system block ----

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The parameter block pages 0-7 of a dump's block 0 carry, each sector's groups put back.
Bytes SystemParameters(const Bytes& dump) {
    Bytes param(0x4000);
    for (std::size_t p = 0; p < 8; ++p)
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t b = 0; b < 512; ++b)
                param[2048 * p + 512 * c + b] =
                    dump[p * kPageBytes + 528 * c + (b & ~std::size_t(3)) + 3 - (b & 3)];
    return param;
}

std::vector<std::uint32_t> AreaList(const Bytes& param, std::uint32_t area) {
    const std::uint8_t* at = &param[0x0A00 + 0x800 * area];
    EXPECT_EQ(std::string(at, at + 8), "OKNFS1S0");
    std::vector<std::uint32_t> v;
    for (std::uint32_t n = 0; n < Le32(at + 8) && n < 507; ++n)
        v.push_back(Le32(at + 12 + 4 * n));
    return v;
}

// Sizes 100/200/500, host socket 4 bad at 5 and 384, socket 1 at 1: their lists hold 80
// and 6144, and 16; the others' are empty; all-0xFF sectors carry the code's known parity; pages 8-63 of
// block 0 and the other blocks are the image's, placed by the skip.
TEST_F(NandhostSpareEccTest, PantechSystemBlockPerSocket) {
    const Bytes image = MakeImage(3);
    WriteBytes("img.bin", image);
    const std::string params = "\"Pantech_Skip: Boot and DMSS Size (in blocks)\" = 100\n"
                               "\"Pantech_Skip: Data 1 Size (in blocks)\" = 200\n"
                               "\"Pantech_Skip: Data 2 Size (in blocks)\" = 500\n";
    const std::string sockets =
        "[socket.1]\nbad_blocks = [1]\n[socket.2]\n[socket.3]\n[socket.4]\nbad_blocks = [5, 384]\n";
    const Job j = RunJob("pantech", JobToml(118, params, sockets, 6));
    ExpectPassed(j);
    const std::set<std::uint32_t> bad[4] = {{1}, {}, {}, {5, 384}};
    const Bytes ffParity = {0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const Bytes dump = Dump("pantech", n);
        Bytes want = SkipDump(image, 3, bad[n - 1], 6);
        ASSERT_EQ(dump.size(), want.size());
        // Everything but pages 0-7 of block 0.
        std::copy_n(dump.begin(), 8 * kPageBytes, want.begin());
        EXPECT_TRUE(SameBytes(dump, want));
        const Bytes param = SystemParameters(dump);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&param[0])), "OKNFS_SYS_FAT_100S");
        const std::vector<std::uint32_t> boot[4] = {{16}, {}, {}, {80}};
        EXPECT_EQ(AreaList(param, 0), boot[n - 1]);
        EXPECT_EQ(AreaList(param, 1),
                  n == 4 ? std::vector<std::uint32_t>{6144} : std::vector<std::uint32_t>{});
        EXPECT_TRUE(AreaList(param, 2).empty());
        const std::uint8_t* page6 = &dump[6 * kPageBytes];
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(Bytes(page6 + 528 * c + 520, page6 + 528 * c + 528), ffParity) << c;
        EXPECT_TRUE(std::all_of(page6 + 2112, page6 + kPageBytes, [](std::uint8_t v) { return v == 0xFF; }));
    }
}

// A full Boot area on a socket with a bad block in it: 553 at power-up.
TEST_F(NandhostSpareEccTest, PantechFullBootAreaWithABadBlockStops) {
    WriteBytes("img.bin", MakeImage(2));
    const std::string params = "\"Pantech_Skip: Boot and DMSS Size (in blocks)\" = 384\n"
                               "\"Pantech_Skip: Data 1 Size (in blocks)\" = 0\n"
                               "\"Pantech_Skip: Data 2 Size (in blocks)\" = 0\n";
    const Job j = RunJob("pantech-full", JobToml(118, params, "[socket.1]\nbad_blocks = [7]\n", 1));
    EXPECT_NE(j.run.status, 0);
    bool found = false;
    for (const auto& s : j.report["steps"].items)
        if (s.Has("error_report") &&
            s["error_report"]["message"].S() == "Device Block in block map exceeds device FS start.")
            found = s["error_report"]["code"].U() == 553u;
    EXPECT_TRUE(found) << j.text;
}

} // namespace
