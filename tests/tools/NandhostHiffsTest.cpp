// The HiFFS schemes run as a user runs them. "ADI With HiFFS System" with a pool of 1990
// blocks: its two map copies of 17 pages each right behind a 58-block image, the boot code
// on the first good blocks, the replacements from the top, every socket's whole device
// against the model. "MTK_MTD_MP" (TD HiFFS) programming the whole device from a sparse
// main-only image: the top 48 blocks with the two one-page maps and the replacements.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "SparseImage.h"

#include "badblock/codes/FileSystemCodes.h"
#include "support/HiffsReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using hosttest::kDumpBlockBytes;
using hosttest::kDumpPageBytes;
// Main bytes of a page, and so also the offset of its first spare byte in a dump page.
constexpr std::uint32_t kMain = 2048;
using hiffsref::kBadBlk;
using hiffsref::kMapBlk;
using hiffsref::MapPage;

// Blocks first..last of a socket: erased, factory marks on its bad blocks.
Bytes Blank(const std::set<std::uint32_t>& bad, std::uint32_t first, std::uint32_t last) {
    Bytes d(std::size_t(last - first + 1) * kDumpBlockBytes, 0xFF);
    for (std::uint32_t b : bad) {
        // The mark is the first spare byte of pages 0 and 1. Blocks outside the range are skipped,
        // so the subtraction cannot wrap and one bad set serves both a whole-device dump and one
        // that starts at 2000.
        if (b >= first && b <= last)
            d[(b - first) * kDumpBlockBytes + kMain] =
                d[(b - first) * kDumpBlockBytes + kDumpPageBytes + kMain] = 0;
    }
    return d;
}

// phys is a device block number and must not lie below first, or the unsigned difference wraps.
// Only bytes.size() bytes change; a short page leaves the rest as it was.
void Put(Bytes& dump, std::uint32_t first, std::uint32_t phys, std::uint32_t page, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(),
              dump.begin() + std::ptrdiff_t((phys - first) * kDumpBlockBytes + page * kDumpPageBytes));
}

class NandhostHiffsTest : public hosttest::NandhostJobTest {
protected:
    // The dump of socket n (its blocks from `first` on), compared with `want` in pieces of
    // 256 blocks.
    void ExpectDump(const std::string& job, unsigned n, const Bytes& want, std::uint32_t first) {
        const std::filesystem::path file = OutDir(job) / ("socket-" + std::to_string(n) + ".dump");
        const std::uint32_t blocks = std::uint32_t(want.size() / kDumpBlockBytes);
        // Working in pieces keeps just 256 blocks of the file in memory at a time and names the
        // piece that differs. A dump of 48 blocks takes one short piece.
        for (std::uint32_t at = 0; at < blocks; at += 256) {
            const std::uint32_t count = std::min<std::uint32_t>(256, blocks - at);
            const Bytes part(want.begin() + std::ptrdiff_t(std::size_t(at) * kDumpBlockBytes),
                             want.begin() + std::ptrdiff_t(std::size_t(at + count) * kDumpBlockBytes));
            // ReadBlocks counts from the start of the file with an inclusive end, so first is
            // added only for the message: piece 0 of a dump from 2000 is reported as block 2000.
            EXPECT_TRUE(hosttest::SameBytes(hosttest::ReadBlocks(file, at, at + count - 1), part))
                << "socket " << n << " from block " << first + at;
        }
    }
};

struct AdiSocket {
    std::set<std::uint32_t> bad;
    std::vector<std::uint32_t> boot; // physical blocks of logical 0-2
    // The first two good blocks from 56 on: with 56 bad they are 57 and 58, with 57 bad 56 and 58.
    std::uint32_t copies[2];
    // Entry e stands for physical block 56 + e, so 1991 is block 2047. Its value is a marker or
    // the number of the bad block it replaces.
    std::map<std::uint32_t, std::uint32_t> entries;
    // Holds just the replacements that receive image data. Socket 3 also has entry 1990 for block
    // 56, but no data goes there, so its block 2046 must stay erased.
    std::map<std::uint32_t, std::uint32_t> replaced;
};

// The 1992 entries are the 1990 allowed blocks plus the two map copies, which puts entry 0 at
// block 2048 - 1992 = 56.
Bytes AdiMapPage(const std::map<std::uint32_t, std::uint32_t>& entries, std::uint32_t copy,
                 std::uint32_t page) {
    return hiffsref::AdiPage(
        entries, 1992, copy, page, kMain, kDumpPageBytes,
        [](const std::uint8_t* data, std::uint8_t* ecc) { XsrAdiEcc(data, ecc, 1); },
        [](const std::uint8_t* spare, std::uint8_t* code) { ECC_SpareGen(spare, code); });
}

TEST_F(NandhostHiffsTest, AdiCopiesBehindTheImageAndReplacementsFromTheTop) {
    const Bytes image = hosttest::MakeImage(58);
    WriteBytes("img.bin", image);
    // In socket 4 block 2047 is itself bad, so entry 1991 is marked bad and the replacements start
    // one lower: 40 goes to 2046 (entry 1990) and 57 to 2045 (entry 1989). Block 57 also has its
    // own entry 1 marked bad. In socket 2 bad block 2 lies in the boot area: it gets no entry, and
    // logical 2 moves on to block 3.
    const std::vector<AdiSocket> sockets = {
        {{}, {0, 1, 2}, {56, 57}, {{0, kMapBlk}, {1, kMapBlk}}, {}},
        {{2, 20}, {0, 1, 3}, {56, 57}, {{0, kMapBlk}, {1, kMapBlk}, {1991, 20}}, {{20, 2047}}},
        {{30, 56},
         {0, 1, 2},
         {57, 58},
         {{0, kBadBlk}, {1, kMapBlk}, {2, kMapBlk}, {1990, 56}, {1991, 30}},
         {{30, 2047}}},
        {{40, 57, 2047},
         {0, 1, 2},
         {56, 58},
         {{0, kMapBlk}, {1, kBadBlk}, {2, kMapBlk}, {1989, 57}, {1990, 40}, {1991, kBadBlk}},
         {{40, 2046}}},
    };
    std::string job = "image = \"../img.bin\"\n[parameters]\n\"Bad block handling type\" = 163\n"
                      "\"BB: max allowed\" = 1990\n\"HiFFS Version\" = 0\n\"BootCode SizeBlock\" = 3\n";
    for (unsigned n = 1; n <= 4; ++n)
        job += hosttest::SocketToml(n, sockets[n - 1].bad);
    const Job a = RunJob("adi", job);
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    // Image blocks 3-7 are left out of the selection, so the model below expects no data from
    // them.
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-2, 8-2047");
    hosttest::ExpectNoAddressErrors(a.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const AdiSocket& c = sockets[n - 1];
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass");
        Bytes want = Blank(c.bad, 0, 2047);
        for (std::uint32_t l = 0; l < 3; ++l)
            std::copy_n(image.begin() + std::ptrdiff_t(l * kDumpBlockBytes), kDumpBlockBytes,
                        want.begin() + std::ptrdiff_t(c.boot[l] * kDumpBlockBytes));
        // Stops at 56 because the map copies take the place of the image's last two blocks.
        for (std::uint32_t l = 8; l < 56; ++l) {
            const std::uint32_t phys = c.replaced.count(l) ? c.replaced.at(l) : l;
            std::copy_n(image.begin() + std::ptrdiff_t(l * kDumpBlockBytes), kDumpBlockBytes,
                        want.begin() + std::ptrdiff_t(phys * kDumpBlockBytes));
        }
        // Pages from 17 on are not touched here, so the comparison also proves that the rest of a
        // map block stays erased.
        for (std::uint32_t copy = 0; copy < 2; ++copy)
            for (std::uint32_t page = 0; page < 17; ++page)
                Put(want, 0, c.copies[copy], page, AdiMapPage(c.entries, copy, page));
        ExpectDump("adi", n, want, 0);
    }
}

// ---- TD HiFFS ----

struct TdSocket {
    std::set<std::uint32_t> bad;
    // copy2 is where logical 2006 lands and copy1 where logical 2007 lands. A bad block pushes
    // them up: with 2006 bad they are 2007 and 2008.
    std::uint32_t copy2, copy1;
    // Entry e stands for physical block 2006 + e, 42 entries in all (40 allowed plus the two
    // maps). In socket 3 entry 41 is bad block 2047, and 40 and 39 are blocks 2046 and 2045
    // replacing 2001 and 2003. A bad block in the map area, such as 2007 in socket 4, is only
    // marked and gets no replacement.
    std::map<std::uint32_t, std::uint32_t> entries;
    std::map<std::uint32_t, std::uint32_t> replaced;
};

TEST_F(NandhostHiffsTest, TdWholeDeviceProgramWithTheMapsOnTop) {
    // Main-only: blocks 2000-2005 carry a pattern, 2006-2007 (the copies) are erased, the
    // rest is a hole of zeros.
    constexpr std::uint32_t kBlockMain = 64 * kMain;
    Bytes top(8 * std::size_t(kBlockMain), 0xFF);
    // Page and column both enter the value, so a page put in the wrong place shows: page 0 starts
    // with 3, page 1 with 32.
    for (std::size_t k = 0; k < 6 * std::size_t(kBlockMain); ++k)
        top[k] = std::uint8_t(k / kMain * 29 + k % kMain * 7 + 3);
    {
        std::ofstream f(Dir() / "td.bin", std::ios::binary | std::ios::trunc);
        f.seekp(std::streamoff(2000) * kBlockMain);
        f.write(reinterpret_cast<const char*>(top.data()), std::streamsize(top.size()));
        // One byte at the very end gives the file its full 2048 blocks without writing the
        // stretches between.
        f.seekp(std::streamoff(2048) * kBlockMain - 1);
        f.put(0);
    }
    const std::vector<TdSocket> sockets = {
        {{}, 2006, 2007, {{0, kMapBlk}, {1, kMapBlk}}, {}},
        {{2006}, 2007, 2008, {{0, kBadBlk}, {1, kMapBlk}, {2, kMapBlk}}, {}},
        {{2001, 2003, 2047},
         2006,
         2007,
         {{0, kMapBlk}, {1, kMapBlk}, {41, kBadBlk}, {40, 2001}, {39, 2003}},
         {{2001, 2046}, {2003, 2045}}},
        {{2002, 2007, 2046},
         2006,
         2008,
         {{0, kMapBlk}, {1, kBadBlk}, {2, kMapBlk}, {40, kBadBlk}, {41, 2002}},
         {{2002, 2047}}},
    };
    std::string job = "image = \"../td.bin\"\nimage_layout = \"main\"\ndump_blocks = [2000, 2047]\n"
                      "steps = [\"powerup\", \"program\", \"powerdown\"]\n"
                      "[parameters]\n\"Bad block handling type\" = 214\n\"BB: max allowed\" = 40\n";
    for (unsigned n = 1; n <= 4; ++n)
        job += hosttest::SocketToml(n, sockets[n - 1].bad);
    const Job a = RunJob("td", job);
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-2007");
    EXPECT_TRUE(hosttest::LogHas(a.report,
                                 "The two sectors(#2007, #2006) of sector table are reserved as 'BBM "
                                 "map blocks' and there should be empty in your data file\n"));
    hosttest::ExpectNoAddressErrors(a.report);
    // Valid for blocks 2000-2007 only, the part of the image held in top. The image has no spare
    // bytes, so they are expected erased.
    auto imagePage = [&](std::uint32_t blk, std::uint32_t page) {
        Bytes p(kDumpPageBytes, 0xFF);
        std::copy_n(top.begin() + std::ptrdiff_t((blk - 2000) * kBlockMain + page * kMain), kMain, p.begin());
        return p;
    };
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const TdSocket& c = sockets[n - 1];
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass");
        Bytes want = Blank(c.bad, 2000, 2047);
        for (std::uint32_t l = 2000; l < 2008; ++l) {
            std::uint32_t phys = c.replaced.count(l) ? c.replaced.at(l) : l;
            // Logical 2006 and 2007 follow the map copies, not the replacements. Left on a bad
            // block, their erased pages would wipe its factory mark from the model.
            if (l == 2006)
                phys = c.copy2;
            if (l == 2007)
                phys = c.copy1;
            for (std::uint32_t page = 0; page < 64; ++page)
                Put(want, 2000, phys, page, imagePage(l, page));
        }
        // Must come after the loop above, which fills the same two blocks with erased pages and
        // would overwrite the maps.
        for (std::uint32_t copy : {1u, 2u}) {
            // The two copies differ in the first byte passed in: 1 for copy 2, 0 for copy 1.
            Bytes p = MapPage({std::uint8_t(copy == 2 ? 1 : 0), 0, 0, 0, 0, 0, 0, 0}, c.entries, 42);
            p.resize(kDumpPageBytes, 0xFF);
            Put(want, 2000, copy == 2 ? c.copy2 : c.copy1, 0, p);
        }
        ExpectDump("td", n, want, 2000);
    }
    // Blocks 6 and 7 of the dump are device blocks 2006 and 2007, since it starts at 2000. The
    // literal bytes check both copies without relying on MapPage.
    const Bytes d1 = hosttest::ReadBlocks(OutDir("td") / "socket-1.dump", 6, 7);
    EXPECT_EQ(Bytes(d1.begin() + 508, d1.begin() + 512), (Bytes{0x91, 0xC6, 0xB3, 0x87}));
    EXPECT_EQ(Bytes(d1.begin() + kDumpBlockBytes + 508, d1.begin() + kDumpBlockBytes + 512),
              (Bytes{0x90, 0xC6, 0xB3, 0x87}));
}

// Refused through the host: code, text and file of the report, nothing programmed.
TEST_F(NandhostHiffsTest, Refusals) {
    WriteBytes("img.bin", hosttest::MakeImage(20));
    struct Case {
        std::string params, message, file;
    };
    // The first two cases differ only in BootCode SizeBlock. With the same short image, the
    // missing parameter must be the error reported, not the image's length.
    const std::vector<Case> cases = {
        {"\"Bad block handling type\" = 163\n\"HiFFS Version\" = 0\n\"BootCode SizeBlock\" = 3\n",
         "Image does not reach the map blocks.", "..\\BBMgr_HiFFS_ADI"},
        {"\"Bad block handling type\" = 163\n\"HiFFS Version\" = 0\n",
         "Missing parameter: BootCode SizeBlock", "..\\BBMgr_HiFFS_ADI"},
        {"\"Bad block handling type\" = 214\n\"BB: max allowed\" = 121\n", "Too many bad block allowed",
         "..\\BBMgr_TD_HIFFS"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].message);
        // The index in the job name gives each case its own run.
        const Job j = RunJob("refused-" + std::to_string(k),
                             "image = \"../img.bin\"\n[parameters]\n" + cases[k].params + "[socket.1]\n");
        EXPECT_NE(j.run.status, 0);
        hosttest::ExpectRefused(j.report, 553, cases[k].message, cases[k].file);
    }
}

} // namespace
