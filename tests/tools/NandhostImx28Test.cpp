// "Generic MPF NFC IMX28 BBT" through the command-line host: an image with a checked FCB
// page and a DBBT template, each socket's DBBT header and table pages in the DBBT blocks,
// bad boot blocks left unwritten, a bad block of the third partition skipped; then the
// next job reading each socket's bad blocks back from its DBBT (a fresh socket among them
// refused); and the refusals of image, parameters and host memory.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"

#include "ByteOrder.h"
#include "badblock/codes/Imx28BootCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;

// The image covers logical blocks 0-19, the sum 8 + 4 + 8 of the image sizes in kParts; block 29
// ends the third partition, so the dumps also show what lies behind the last programmed block.
constexpr std::uint32_t kImageBlocks = 20, kLastDumped = 29;
// First block, last block (inclusive) and image blocks of each partition. The starts 0, 8 and 12
// equal the running totals of the image sizes, so without bad blocks logical and physical numbers
// agree; Expected relies on this.
const std::vector<partjob::Partition> kParts = {{0, 7, 8}, {8, 11, 4}, {12, 29, 8}};
// One set per socket, socket 1 first: a bad block in the boot area outside the DBBT blocks 4-7,
// one inside them, one in the third partition, and none.
const std::set<std::uint32_t> kBad[4] = {{2}, {5}, {14}, {}};

// kPageBytes counts the spare bytes too, so index 2048 within a page is its first spare byte.
std::uint8_t* PageAt(Bytes& image, std::uint32_t blk, std::uint32_t page) {
    return image.data() + blk * kBlockBytes + page * kPageBytes;
}

// Block 0 page 0 a valid FCB (its checksum and parity over the pattern), block 4 page 0
// the targets' DBBT page: zeros but for the metadata, "DBBT" and the first spare byte.
Bytes Imx28Image() {
    Bytes image = hosttest::MakeImage(kImageBlocks);
    std::uint8_t* fcb = PageAt(image, 0, 0);
    // The sum is stored first because it fills bytes 12-15, which the parity loop below also
    // covers; 16 + 508 = 524 is where the parity begins.
    StoreLE32(fcb + 12, Imx28CheckSum(fcb, 16, 508));
    // One parity byte for each of bytes 12-523, stored at 524-1035; byte 32, for example, has its
    // parity at 544, the byte that Refusals spoils.
    for (std::uint32_t i = 0; i < 512; ++i)
        fcb[524 + i] = Imx28FcbParity(fcb[12 + i]);
    std::uint8_t* dbbt = PageAt(image, 4, 0);
    // Clears the pattern from the whole page, so it has to come before the fields are set.
    std::memset(dbbt, 0, kPageBytes);
    std::memset(dbbt, 0xFF, 10);
    std::memcpy(dbbt + 14, "DBBT", 4);
    dbbt[18] = 0x01;
    dbbt[2048] = 0xFF;
    return image;
}

// Builds a socket's DBBT header page from the template in block 4 page 0 of the image. The order
// counts: both numbers, then the checksum in bytes 10-13, then the parity over the finished page.
Bytes Header(const Bytes& image, const std::set<std::uint32_t>& bad) {
    const std::uint8_t* t = image.data() + 4 * kBlockBytes;
    Bytes p(t, t + kPageBytes);
    StoreLE32(p.data() + 22, std::uint32_t(bad.size()));
    // Integer division: 1 bad block gives 4 / 2048 + 1 = 1 page, and the result first becomes 2 at
    // 512 bad blocks.
    StoreLE32(p.data() + 26, std::uint32_t(bad.size()) * 4 / 2048 + 1);
    StoreLE32(p.data() + 10, Imx28CheckSum(p.data(), 14, 508));
    Imx28PageParity(p.data(), kPageBytes);
    return p;
}

// Builds the page that lists the bad blocks: the count at 14, then four bytes per block from 18,
// ascending because a set iterates in order. For {14}, bytes 14-17 hold 1 and 18-21 hold 14; an
// empty set leaves a count of 0 and no entries.
Bytes Table(const std::set<std::uint32_t>& bad) {
    Bytes p(kPageBytes, 0);
    std::memset(p.data() + 1, 0xFF, 9);
    StoreLE32(p.data() + 14, std::uint32_t(bad.size()));
    std::uint32_t i = 0;
    for (std::uint32_t b : bad)
        StoreLE32(p.data() + 18 + 4 * i++, b);
    p[2048] = 0xFF;
    Imx28PageParity(p.data(), kPageBytes);
    return p;
}

// The boot area and the second partition on themselves (a bad boot block unwritten),
// the third partition skipping, pages 0 and 4 of the DBBT blocks the socket's own.
Bytes Expected(const Bytes& image, const std::set<std::uint32_t>& bad) {
    Bytes want = partjob::BlankDump(bad, {}, 0, kLastDumped);
    // A bad block below 12 loses its image block, which is not moved elsewhere: on socket 1, image
    // block 2 appears nowhere.
    for (std::uint32_t b = 0; b < 12; ++b)
        if (!bad.count(b))
            partjob::PutImageBlock(want, 0, image, b, b);
    // The third partition moves on past bad blocks. On socket 3, logical 12 and 13 stay in place,
    // 14 goes to 15, and so on up to 19 in 20.
    std::uint32_t phys = 12;
    for (std::uint32_t l = 12; l < kImageBlocks; ++l, ++phys) {
        while (bad.count(phys))
            ++phys;
        partjob::PutImageBlock(want, 0, image, l, phys);
    }
    // These pages replace what PutImageBlock copied, so they must come after it. Socket 2 gets
    // them in blocks 4, 6 and 7, since 5 is bad.
    const Bytes h = Header(image, bad), t = Table(bad);
    for (std::uint32_t b = 4; b < 8; ++b) {
        if (bad.count(b))
            continue;
        std::copy(h.begin(), h.end(), want.begin() + std::ptrdiff_t(b * kBlockBytes));
        std::copy(t.begin(), t.end(), want.begin() + std::ptrdiff_t(b * kBlockBytes + 4 * kPageBytes));
    }
    return want;
}

// The extra text lands inside the [parameters] table, so it must be whole key lines. In TOML a key
// belongs to the table opened last, so callers put top-level keys before this text and [host] or
// [socket.N] tables after it.
std::string Params(const std::string& extra = "") {
    return "[parameters]\n\"Bad block handling type\" = 281\n\"iMX DBBT Create?\" = 1\n"
           "\"bad block detection\" = 2\n" +
           partjob::PartitionParams(kParts, 16, 1) + extra;
}

class NandhostImx28Test : public partjob::PartitionJobTest {};

TEST_F(NandhostImx28Test, DbbtPagesWrittenThenReadBack) {
    const Bytes image = Imx28Image();
    WriteBytes("img.bin", image);
    std::string job = std::string("image = \"../img.bin\"\n") +
                      "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                      "dump_blocks = [0, 29]\n" +
                      Params();
    job += hosttest::SocketsToml(kBad);
    const Job a = RunJob("imx28", job);
    // Stops here on failure, because the second job starts from the dumps this one writes.
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    const Bytes& fcb = image;
    char line[120];
    // The checksum bytes are printed in stored order, low byte first, and %X does not pad: a byte
    // 0x0A appears as a single A.
    std::snprintf(line, sizeof line, "FCB  Blk:0 P:0 S:880 ChkSum32: %X%X%X%X recalculated & matched image.",
                  fcb[12], fcb[13], fcb[14], fcb[15]);
    EXPECT_TRUE(hosttest::LogHas(a.report, line));
    EXPECT_TRUE(
        hosttest::LogHas(a.report, "FCB  Blk:0 P:0 S:880 ECC-SED: recalculated & Verified with image."));
    EXPECT_TRUE(hosttest::LogHas(a.report, "DBBT Page:0 Added CRC: "));
    EXPECT_TRUE(hosttest::LogHas(a.report, "PageDataGet-Device bad block igored DUT 1 block: 2"));
    EXPECT_TRUE(hosttest::LogHas(a.report, "PageDataGet-Device bad block igored DUT 2 block: 5"));
    EXPECT_TRUE(hosttest::LogHas(a.report, "SKT:3, Blocks mapped 14 --> 15"));
    EXPECT_TRUE(hosttest::LogHas(a.report,
                                 "BB found & ignored for Skt: 1 P: 0 i:0 LogB:    2 Map2:    2 EndP:    7"));
    EXPECT_TRUE(hosttest::LogHas(a.report, "  3 2   12   29    8    1"));
    hosttest::ExpectNoAddressErrors(a.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass");
        EXPECT_TRUE(hosttest::SameBytes(Dump("imx28", n), Expected(image, kBad[n - 1])));
    }
    // A socket without bad blocks: count 0, one DBBT page.
    const Bytes d4 = Dump("imx28", 4);
    // Expected takes these fields from Header, so the literals check them independently of that
    // formula.
    EXPECT_EQ(LoadLE32(d4.data() + 4 * kBlockBytes + 22), 0u);
    EXPECT_EQ(LoadLE32(d4.data() + 4 * kBlockBytes + 26), 1u);

    // The next job: sockets 1-3 as the first job left them, socket 4 fresh.
    std::string again = std::string("image = \"../img.bin\"\n") +
                        "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                        "dump_blocks = [0, 29]\n" +
                        Params();
    for (unsigned n = 1; n <= 3; ++n)
        again += "[socket." + std::to_string(n) + "]\ncontents = \"imx28.out/socket-" + std::to_string(n) +
                 ".dump\"\n";
    // No socket of this job names its bad_blocks, so sockets 1-3 can pass only if the list comes
    // from their contents. Socket 4 has no contents and so starts fresh.
    again += "[socket.4]\n";
    const Job b = RunJob("imx28-again", again);
    EXPECT_TRUE(hosttest::LogHas(b.report, "Fresh and Reprogram devices are mixed  skt:4 badDUT:1 2"));
    EXPECT_TRUE(hosttest::LogHas(b.report, "DBBT-Table found in Dut: 3  indx: 4  BB Count: 1"));
    const auto& s4 = b.report["sockets"][3];
    EXPECT_EQ(s4["result"].S(), "fail");
    ASSERT_FALSE(s4["failures"].items.empty());
    EXPECT_EQ(s4["failures"][0]["operation"].S(), "READ");
    EXPECT_EQ(s4["failures"][0]["address"].U(), 0x4242u);
    EXPECT_EQ(s4["failures"][0]["value"].U(), 1u);
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const auto& socket = b.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "pass");
        // Widened to 64 bits to match what Numbers() returns; the set gives the blocks in
        // ascending order.
        std::vector<std::uint64_t> bad(kBad[n - 1].begin(), kBad[n - 1].end());
        EXPECT_EQ(socket["scheme_bad_blocks"].Numbers(), bad);
        EXPECT_TRUE(hosttest::SameBytes(Dump("imx28-again", n), Dump("imx28", n)));
    }
}

// Image and parameter refusals, each in a job of its own over a small image.
TEST_F(NandhostImx28Test, Refusals) {
    const Bytes good = Imx28Image();
    // The name serves the image, the job file and its output folder, so each case needs its own.
    auto run = [&](const std::string& name, const Bytes& image, const std::string& params, bool program) {
        WriteBytes(name + ".bin", image);
        const std::string job = "image = \"../" + name + ".bin\"\nsteps = [\"powerup\"" +
                                (program ? ", \"erase\", \"program\"" : "") + "]\ndump_blocks = [0, 0]\n" +
                                params + "[socket.1]\n";
        return RunJob(name, job);
    };
    struct Case {
        const char* name;
        // Counted from the start of the image, so block 4 is reached with 4 * kBlockBytes; as 0
        // means no change, byte 0 itself cannot be spoiled.
        std::uint32_t imageByte; // block-0-relative offset spoiled (0: none)
        std::uint8_t value;
        std::string params;
        std::uint32_t code;
        std::string message;
        std::string line;
    };
    const std::string overlap =
        std::string("[parameters]\n\"Bad block handling type\" = 281\n") +
        partjob::PartitionParams({{0, 7, 8}, {0xFFFFFFFF, 0xFFFFFFFF, 0}, {12, 29, 8}}, 16, 1);
    // The fcb-sum case expects code 0: a wrong checksum byte is not refused, and shows only in the
    // missing log line checked below.
    const Case cases[] = {
        {"fcb-parity", 524 + 20, std::uint8_t(good[524 + 20] ^ 1), Params(), 552, "FCB ECC error in Image!",
         "FCB  Blk:0 P:0 S:880 ECC: "},
        {"fcb-sum", 12, std::uint8_t(good[12] ^ 1), Params(), 0, "", ""},
        {"no-dbbt", std::uint32_t(4 * kBlockBytes + 14), 0x00, Params(), 553,
         "Image: DBBT signature incorrect", ""},
        {"dbbt-template", std::uint32_t(4 * kBlockBytes + 1700), 0x01, Params(), 552,
         "DBBT->ECC Generation error!", ""},
        {"overlap", 0, 0, overlap, 553, "Partition overlap.", ""},
        {"last-partition", 0, 0, Params("\"iMX DBBT last partition included in DBBT\" = 17\n"), 553,
         "Invalid setting for \"iMX DBBT last partition included in DBBT\"", ""},
        {"marker-offset", 0, 0, Params("\"Special BB Mark Valid\" = 1\n\"Bad Block Marker Offset\" = 63\n"),
         553, "Invalid setting for \"Bad Block Marker Offset\"", ""},
        {"end-beyond", 0, 0,
         std::string("[parameters]\n\"Bad block handling type\" = 281\n") +
             partjob::PartitionParams({{0, 7, 8}, {8, 2049, 4}}, 16, 1),
         553, "Partition End Address exceeds device size.",
         "Partition Table Error: Partition End Address exceeds device size 1  2048 2049 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = good;
        if (c.imageByte)
            image[c.imageByte] = c.value;
        const Job j = run(c.name, image, c.params, true);
        std::uint32_t code = 0;
        std::string message;
        // Takes the first step with a nonzero code; if there is none, code 0 and the empty message
        // remain, as fcb-sum expects.
        for (const auto& step : j.report["steps"].items)
            if (step["code"].U() != 0) {
                code = std::uint32_t(step["code"].U());
                message = step["error_report"]["message"].S();
                EXPECT_EQ(step["error_report"]["file"].S(), "..\\BBMgr_GMPF_NFC_IMX28_BBT.cpp");
                break;
            }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, c.message);
        if (!c.line.empty()) {
            EXPECT_TRUE(hosttest::LogHas(j.report, c.line));
        }
        if (c.code == 0) {
            EXPECT_FALSE(hosttest::LogHas(j.report, "recalculated & matched image."));
        }
    }
}

// The scheme's first host memory request refused (each of them: the scheme bench): 553
// "Malloc is not successful." at Initialize, reported as the scheme's.
TEST_F(NandhostImx28Test, RefusedHostMemory) {
    WriteBytes("img.bin", Imx28Image());
    const std::string base = std::string("image = \"../img.bin\"\nsteps = [\"powerup\"]\n") + Params();
    bool refused = false;
    // Which request is the scheme's first is not fixed here, so the refused request moves up one
    // per run until the error report names the scheme's file. If 40 runs do not find it, the last
    // check fails.
    for (unsigned n = 1; n <= 40 && !refused; ++n) {
        const auto j = RunJob("mem-" + std::to_string(n),
                              base + "[host]\nfail_malloc = " + std::to_string(n) + "\n[socket.1]\n");
        const auto& init = j.report["steps"][0];
        if (!init.Has("error_report"))
            continue;
        if (init["error_report"]["file"].S() != "..\\BBMgr_GMPF_NFC_IMX28_BBT.cpp")
            continue;
        EXPECT_EQ(init["error_report"]["message"].S(), "Malloc is not successful.");
        EXPECT_EQ(init["code"].U(), 553u);
        refused = true;
    }
    EXPECT_TRUE(refused);
}

} // namespace
