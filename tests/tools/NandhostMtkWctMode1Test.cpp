// Feature mode 1 of the WCT/SE2/CS5 scheme and its V306 variant run as a user runs them:
// six code partitions on four sockets with different bad blocks (erase, program, verify),
// each socket's dump compared byte for byte with a model written here from the layout's
// definitions: the skip run with its five-block gap, partitions placed from reservations,
// the extended header record in blocks 3 and 5 (48 bytes at the end of page 0, 80 at the
// start of page 1) and folded into the boot header, the super block and the block tables.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "support/MtkSpareReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using hosttest::SocketsToml;
using partjob::BlankDump;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::PutImageBlock;
using Bytes = std::vector<std::uint8_t>;
using BadSet = std::set<std::uint32_t>;
using Map = std::map<std::uint32_t, std::uint32_t>;

struct Part {
    std::uint32_t start, size, attr, max;
};

constexpr std::uint32_t kImageBlocks = 14, kLastDump = 31, kExAddr = 2000, kHead = kMainBytes - kExAddr;

// 0 0/3, 1 3/3 (the record's blocks 3 and 5), 2 6/2 (the super block), 3 8/2 RESB with bit 3,
// 4 10/2 with three reserved blocks, 5 12/2. Scheme 178: 4 and 5 have block tables, 5's from
// page 1. Scheme 185: 4 is the U-Image with a bit-6 block table, 5 the B-Image.
std::vector<Part> Parts(unsigned scheme) {
    if (scheme == 178)
        return {{0, 3, 0, 0},    {3, 3, 0, 0},     {6, 2, 0, 0},
                {8, 2, 0x0A, 0}, {10, 2, 0x01, 3}, {12, 2, 0x21, 0}};
    return {{0, 3, 0, 0}, {3, 3, 0, 0}, {6, 2, 0, 0}, {8, 2, 0x0A, 0}, {10, 2, 0x50, 3}, {12, 2, 0x80, 0}};
}

std::string Params(unsigned scheme) {
    const std::vector<Part> parts = Parts(scheme);
    std::string out = "\"Bad block handling type\" = " + std::to_string(scheme) +
                      "\n\"Feature set\" = 1\n\"Max Partitions\" = " + std::to_string(parts.size()) + "\n";
    for (unsigned n = 0; n < parts.size(); ++n) {
        const std::string k = "\"MTK Partition " + std::to_string(n);
        out += k + " Start\" = " + std::to_string(parts[n].start) + "\n";
        out += k + " Size\" = " + std::to_string(parts[n].size) + "\n";
        out += k + " Attribute\" = " + std::to_string(parts[n].attr) + "\n";
        out += k + " Max Blks\" = " + std::to_string(parts[n].max) + "\n";
    }
    out += "\"Ex-Header Block\" = " + std::to_string(3 | 5u << 16) + "\n";
    out += "\"Ex-Header Addr\" = " + std::to_string(kExAddr) + "\n";
    return out;
}

std::uint8_t* PageAt(Bytes& dump, std::uint32_t blk, std::uint32_t page) {
    return dump.data() + blk * kBlockBytes + page * kPageBytes;
}

const std::uint8_t* ImagePage(const Bytes& image, std::uint32_t blk, std::uint32_t page) {
    return image.data() + blk * kBlockBytes + page * kPageBytes;
}

std::uint32_t NextGood(const BadSet& bad, std::uint32_t b) {
    while (bad.count(b))
        ++b;
    return b;
}

std::uint32_t SkipRun(const BadSet& bad, std::uint32_t v) {
    std::uint32_t b = NextGood(bad, 0);
    while (v--)
        b = NextGood(bad, b + 1);
    return b;
}

std::uint32_t At(const Map& m, std::uint32_t b) {
    const auto it = m.find(b);
    return it == m.end() ? 0xFFFFFFFF : it->second;
}

std::uint32_t Word(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

void Ver1(std::uint8_t* p) {
    mtkref::Ver1(p, kMainBytes, 128, false, 0);
}

// Block `blk`'s record with the socket's partition-1 blocks (3, 4, 5) from byte 32 and
// the last one at 72.
Bytes Record(const Bytes& image, const Map& m, std::uint32_t blk) {
    Bytes rec(128);
    std::copy_n(ImagePage(image, blk, 0) + kExAddr, kHead, rec.begin());
    std::copy_n(ImagePage(image, blk, 1), 128 - kHead, rec.begin() + kHead);
    for (std::uint32_t k = 0; k < 3; ++k)
        mtkref::PutLE32(rec.data() + 32 + 4 * k, At(m, 3 + k));
    mtkref::PutLE32(rec.data() + 72, At(m, 5));
    return rec;
}

Bytes Expected(unsigned scheme, const Bytes& image, const BadSet& bad) {
    Bytes dump = BlankDump(bad, {}, 0, kLastDump);
    Map m;
    // Partitions 0-3 one run, five good blocks left out before 3; 4 after 3's last block,
    // 5 three blocks after 4's first.
    for (std::uint32_t b = 0; b < 10; ++b)
        m[b] = SkipRun(bad, b < 8 ? b : b + 5);
    std::uint32_t c = m[9] + 1;
    for (std::uint32_t b = 10; b < 12; ++b, ++c)
        m[b] = c = NextGood(bad, c);
    c = m[10] + 3;
    for (std::uint32_t b = 12; b < 14; ++b, ++c)
        m[b] = c = NextGood(bad, c);
    for (const auto& [log, to] : m)
        PutImageBlock(dump, 0, image, log, to);

    // The record in both blocks: 178 the first block's, 185 each block's own.
    for (std::uint32_t blk : {3u, 5u}) {
        const Bytes rec = Record(image, m, scheme == 178 ? 3 : blk);
        std::uint8_t* p = PageAt(dump, m[blk], 0);
        std::copy_n(rec.begin(), kHead, p + kExAddr);
        Ver1(p);
        p = PageAt(dump, m[blk], 1);
        std::copy(rec.begin() + kHead, rec.end(), p);
        Ver1(p);
    }
    // Boot header: partition 1 starts at 3, so blocks 1 and 2; the record folded at 24.
    const Bytes rec = Record(image, m, 3);
    std::uint32_t fold = 0;
    for (std::uint32_t w = 0; w < 128; w += 4)
        fold ^= Word(rec.data() + w);
    std::uint8_t* p = PageAt(dump, m[0], 0);
    for (std::uint32_t ch = 0; ch < 512; ch += 64) {
        mtkref::PutLE32(p + ch + 24, Word(p + ch + 24) ^ fold);
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t e = j < 2 ? m[1 + j] : 0;
            p[ch + 50 + 2 * j] = std::uint8_t(e);
            p[ch + 51 + 2 * j] = std::uint8_t(e >> 8);
        }
    }
    Ver1(p);

    // Super block in partition 2's first block.
    std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, PageAt(dump, m[6], 0));
    p = PageAt(dump, m[6], 1);
    std::fill(p + 4, p + 272, 0);
    std::fill(p + 128, p + 144, 0xFF);
    if (scheme == 178) {
        // Slots for partitions 3, 4 (its reservation) and 5.
        mtkref::PutLE32(p + 4, 3);
        const std::uint32_t slots[9] = {m[8], m[9], m[9], m[10], m[11], m[10] + 2, m[12], m[13], m[13]};
        for (std::uint32_t f = 0; f < 9; ++f)
            mtkref::PutLE32(p + 8 + 4 * f, slots[f]);
    } else {
        // Partition 3's slot; the U-Image's and the B-Image's records.
        mtkref::PutLE32(p + 4, 1);
        const std::uint32_t slot[3] = {m[8], m[9], m[9]};
        for (std::uint32_t f = 0; f < 3; ++f)
            mtkref::PutLE32(p + 8 + 4 * f, slot[f]);
        const std::uint32_t records[4] = {m[10], m[11], m[12], m[13]};
        for (std::uint32_t f = 0; f < 4; ++f)
            mtkref::PutLE32(p + 128 + 4 * f, records[f]);
    }
    std::uint32_t sum = 0;
    for (std::uint32_t w = 0; w < 268; w += 4)
        sum += Word(p + w);
    mtkref::PutLE32(p + 268, sum);
    Ver1(p);
    // List page: records for partitions 2-11; 2 without a value of its own but with 3's
    // (bit 3), 3 RESB.
    p = PageAt(dump, m[6], 2);
    for (std::uint32_t r = 0; r < 10; ++r)
        if (scheme == 178 || r != 2)
            mtkref::PutLE32(p + 16 * r + 8, 0);
    mtkref::PutLE32(p + 8, m[8]);
    mtkref::PutLE32(p + 16 + 8, m[8]);
    std::copy_n("RESB", 4, p + 16 + 12);
    if (scheme == 178) {
        mtkref::PutLE32(p + 32 + 8, m[10]);
        std::copy_n("ENFB", 4, p + 32 + 12);
        mtkref::PutLE32(p + 48 + 8, m[12]);
        std::copy_n("ENFB", 4, p + 48 + 12);
    }
    mtkref::PutLE32(p + 160, scheme == 178 ? 4 : 2);
    Ver1(p);

    // Block tables: partition 4's in page 0; 178's partition 5 from page 1.
    p = PageAt(dump, m[10], 0);
    for (std::uint32_t e = 0; e < 2; ++e)
        mtkref::PutLE32(p + 4 * e, At(m, 11 + e));
    Ver1(p);
    if (scheme == 178) {
        p = PageAt(dump, m[12], 1);
        for (std::uint32_t e = 0; e < 2; ++e)
            mtkref::PutLE32(p + 4 * e, At(m, 13 + e));
        Ver1(p);
    }
    return dump;
}

class NandhostMtkWctMode1Test : public hosttest::NandhostJobTest {};

TEST_F(NandhostMtkWctMode1Test, ExtendedHeaderAndSuperBlockOnFourSockets) {
    const Bytes image = MakeImage(kImageBlocks);
    WriteBytes("img.bin", image);
    // Host socket 1: a bad block in partition 0; 2: in partition 1 (the record's fields);
    // 3: among the five blocks left out; 4: where partition 5 is placed.
    const std::array<BadSet, 4> bad = {BadSet{2}, BadSet{4}, BadSet{10}, BadSet{18}};
    for (unsigned scheme : {178u, 185u}) {
        SCOPED_TRACE(scheme);
        const std::string name = "mode1-" + std::to_string(scheme);
        const std::string toml = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", "
                                 "\"powerdown\"]\ndump_blocks = [0, " +
                                 std::to_string(kLastDump) + "]\n[parameters]\n" + Params(scheme) +
                                 SocketsToml(bad);
        const Job j = RunJob(name, toml);
        EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
        EXPECT_EQ(j.report["selection"]["program"].S(), "0-13");
        ExpectNoAddressErrors(j.report);
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_TRUE(SameBytes(ReadBytes(OutDir(name) / ("socket-" + std::to_string(n) + ".dump")),
                                  Expected(scheme, image, bad[n - 1])))
                << "socket " << n;
    }
}

// The V306 code-image checks end the job at Initialize.
TEST_F(NandhostMtkWctMode1Test, V306CodeImageRefusals) {
    WriteBytes("img.bin", MakeImage(4));
    struct Case {
        const char* name;
        std::uint32_t attr1, attr3;
        std::uint32_t line;
        const char* message;
    } cases[] = {
        {"b-image", 0x80, 0, 652, "B-Image is not the last code image"},
        {"u-image", 0x10, 0, 658, "U-Image is not the last code image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string params =
            "\"Bad block handling type\" = 185\n\"Feature set\" = 1\n\"Max Partitions\" = 4\n";
        const std::uint32_t attrs[4] = {0, c.attr1, 0, c.attr3};
        for (unsigned n = 0; n < 4; ++n) {
            const std::string k = "\"MTK Partition " + std::to_string(n);
            params += k + " Start\" = " + std::to_string(n) + "\n" + k + " Size\" = 1\n" + k +
                      " Attribute\" = " + std::to_string(attrs[n]) + "\n";
        }
        const auto j =
            RunJob(std::string("v306-") + c.name,
                   "image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n" + params + "[socket.1]\n");
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_MTK_WCT_V306");
        EXPECT_EQ(init["error_report"]["line"].U(), c.line);
    }
}

} // namespace

namespace {

TEST_F(NandhostMtkWctMode1Test, SchemeListNamesV306) {
    const hosttest::Result json = Nandhost({"schemes", "--json"});
    ASSERT_EQ(json.status, 0);
    bool found = false;
    const jsontest::Value list = jsontest::Parse(json.out)["schemes"];
    for (const auto& s : list.items)
        if (s["id"].U() == 185) {
            EXPECT_EQ(s["name"].S(), "MTK WCT/SE2/CS5 Style V306");
            EXPECT_EQ(s["file"].S(), "..\\BBMgr_MTK_WCT_V306");
            found = true;
        }
    EXPECT_TRUE(found);
}

} // namespace
