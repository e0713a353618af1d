// The fixed reserve-area schemes run as a user runs them. 275, the family's whole-device
// job: a 1978-block image of main pages (data in blocks 0-7, the rest a hole), erased,
// programmed and verified, every socket's dump against the test's own model of its tables
// and replacements, then a power-up on those dumps. 277 on eight blocks: the table stream
// in block 0's chunks, its failed socket, the read-back, the re-power that fails, and the
// engine's refusal of block 0 with the data-file mark check on. 218 and 193: fresh devices
// programmed from a whole-device image that is erased beyond block 7. The refusals and the
// refused host memory.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "ByteOrder.h"
#include "badblock/EccGen.h"
#include "badblock/codes/ReservedAreaCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Blocks = std::set<std::uint32_t>;

// Host sockets are numbered from 1, so `bad[n - 1]` becomes socket n. The returned text opens its
// own tables, so callers append it after the `[parameters]` keys.
std::string Sockets(const std::vector<Blocks>& bad, const std::string& extra = "") {
    std::string s;
    for (unsigned n = 1; n <= bad.size(); ++n) {
        s += hosttest::SocketToml(n, bad[n - 1]);
        s += extra;
    }
    return s;
}

// Page 0 of a table block: the stream of scheme 275 or 193 (big-endian fields, zeros),
// spare 0xFF, each sector's code at chunk bytes 9-15.
Bytes BigEndianTable(std::uint32_t count, std::uint32_t next, const Pairs& pairs, bool bch13) {
    // The main bytes start as zeros, so every field slot past the last pair stays zero. The spare
    // bytes must be 0xFF before the sector loop below, because the code of each sector also covers
    // its first nine spare bytes.
    Bytes page(kPageBytes, 0x00);
    std::fill(page.begin() + kMainBytes, page.end(), 0xFF);
    StoreBE32(page.data(), 0x8192A5A7);
    StoreBE32(page.data() + 4, count);
    StoreBE32(page.data() + 8, next);
    // Pair k takes eight bytes from offset 12 + 8k: the bad block, then its replacement. For
    // {1982, 2047}, {1983, 2046} that is bytes 12-19 and 20-27. `count` is passed on its own
    // because it need not equal the number of pairs.
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        StoreBE32(page.data() + 12 + 8 * k, pairs[k].first);
        StoreBE32(page.data() + 16 + 8 * k, pairs[k].second);
    }
    // The codes come last, since they are taken over the finished fields. Each message is 521
    // bytes: 512 main bytes of the sector and bytes 0-8 of its 16-byte spare chunk. The result
    // goes right behind them, from chunk byte 9.
    for (std::uint32_t s = 0; s < 4; ++s) {
        std::uint8_t msg[521];
        std::memcpy(msg, page.data() + 512 * s, 512);
        std::uint8_t* chunk = page.data() + kMainBytes + 16 * s;
        std::memcpy(msg + 512, chunk, 9);
        if (bch13)
            Rba4BcmSectorCode(msg, chunk + 9);
        else
            nand_calculate_ecc_BRCM(msg, chunk + 9);
    }
    return page;
}

// Adds to the partition job fixture what whole-device jobs need: reading a range of blocks out of
// a large dump, and writing a device-sized image from a short pattern.
class NandhostFixedReserveTest : public partjob::PartitionJobTest {
protected:
    Bytes DumpBlocks(const std::string& job, unsigned socket, std::uint32_t first, std::uint32_t last) const {
        return hosttest::ReadBlocks(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"), first,
                                    last);
    }
    // An image of `blocks` blocks (main + spare pages): the pattern in blocks 0-7, every
    // page after them erased.
    void WriteErasedImage(const std::string& name, const Bytes& pattern, std::uint32_t blocks) const {
        std::ofstream f(Dir() / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(pattern.data()), std::streamsize(pattern.size()));
        const Bytes erased(kBlockBytes, 0xFF);
        // Continues where the pattern ended, so the pattern has to be a whole number of blocks.
        // With 8 pattern blocks and `blocks` = 2048, 2040 erased blocks follow, written one at a
        // time from a single buffer.
        for (std::uint32_t b = std::uint32_t(pattern.size() / kBlockBytes); b < blocks; ++b)
            f.write(reinterpret_cast<const char*>(erased.data()), std::streamsize(erased.size()));
    }
};

// ---- 275: the whole device ----------------------------------------------------------------

// What one socket's device holds after the job: user blocks in place or in their
// replacement, the two tables (page 0 the socket's table, the other pages the filler),
// every other good block erased, bad blocks as the factory marked them.
struct Lge25Socket {
    Blocks bad;
    // Expected places and header fields of the table. The primary is the first good block from
    // 1976 up, the duplicate the first good one from 1983 down. `next` is the reserve block that
    // would be handed out next, counting down from 2047.
    std::uint32_t primary, duplicate, count, next;
    // Bad block and replacement as the table lists them. This can hold more than `replaced`, which
    // names just the replacements that receive image data.
    Pairs pairs;
    std::map<std::uint32_t, std::uint32_t> replaced; // image block -> device block
};

// The page expected in pages 1-63 of both table blocks. All four sectors hold the same bytes, so
// one code serves them all; it is written out as a constant and does not depend on the code
// generator that the table page uses.
Bytes Lge25Filler() {
    Bytes page(kPageBytes, 0x00);
    std::fill(page.begin() + kMainBytes, page.end(), 0xFF);
    const std::uint8_t code[] = {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};
    for (std::uint32_t s = 0; s < 4; ++s)
        std::copy(code, code + 7, page.begin() + kMainBytes + 16 * s + 9);
    return page;
}

// The dumps are too large to model whole, so each socket's dump is read and compared block by
// block against a block built on the spot. A mismatch names its socket and block.
TEST_F(NandhostFixedReserveTest, Lge25WholeDeviceTablesAndReplacements) {
    // Main pages: blocks 0-7 a pattern, blocks 8-1977 a hole of the file (zero main bytes;
    // spare bytes 0xFF, no marks).
    const std::uint32_t kImageBlocks = 1978, kMainBlock = 64 * kMainBytes;
    Bytes pattern(8 * kMainBlock);
    // The value depends on page, byte and sector, so shifted data shows up. With 2048 main bytes a
    // page, byte 0 of page 1 is 31 + 14336 + 4 = 14371, stored as 35; each page starts 35 higher
    // (modulo 256) than the one before.
    for (std::size_t k = 0; k < pattern.size(); ++k)
        pattern[k] = std::uint8_t(k / kMainBytes * 31 + k * 7 + (k >> 9));
    {
        // The inner scope closes the stream, so the whole image is in the file before the job
        // opens it.
        std::ofstream f(Dir() / "main.bin", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(pattern.data()), std::streamsize(pattern.size()));
        // Writing just the last byte gives the file its full length. The skipped part reads back
        // as zeros, which is why blocks without pattern data are expected with zero main bytes and
        // not erased.
        f.seekp(std::streamoff(kImageBlocks) * kMainBlock - 1);
        f.put(0);
    }
    // Socket 1 has no bad blocks. Socket 2 loses the top of the table area, so the duplicate drops
    // to 1981; socket 3 loses its bottom, so the primary moves to 1977. Both get pairs while the
    // count stays 0. On socket 4 the reserve block 2047 is bad, so block 5 goes to 2046 and `next`
    // is 2045; the count is 2 although there is one pair.
    const std::vector<Lge25Socket> sockets = {
        {{}, 1976, 1983, 0, 2047, {}, {}},
        {{1982, 1983}, 1976, 1981, 0, 2045, {{1982, 2047}, {1983, 2046}}, {}},
        {{1976}, 1977, 1983, 0, 2046, {{1976, 2047}}, {}},
        {{5, 2047}, 1976, 1983, 2, 2045, {{5, 2046}}, {{5, 2046}}},
    };
    std::vector<Blocks> bad;
    for (const auto& s : sockets)
        bad.push_back(s.bad);
    const std::string a = "lge25";
    const Job ja = RunJob(a, "image = \"../main.bin\"\nimage_layout = \"main\"\n"
                             "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                             "[parameters]\n\"Bad block handling type\" = 275\n" +
                                 Sockets(bad));
    ASSERT_EQ(ja.run.status, 0) << ja.run.out << ja.run.err;
    hosttest::ExpectNoAddressErrors(ja.report);
    EXPECT_EQ(ja.report["selection"]["program"].S(), "0-1977");
    const Bytes filler = Lge25Filler();
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const Lge25Socket& s = sockets[n - 1];
        EXPECT_EQ(ja.report["sockets"][n - 1]["result"].S(), "pass");
        // The comparison walks device blocks, so the placement is turned round. On socket 4, block
        // 5 is missing as a key and 2046 leads to image block 5.
        std::map<std::uint32_t, std::uint32_t> imageOf; // device block -> image block
        // Stops at 1976 because the table area begins there. Image blocks 1976 and 1977 are in the
        // program selection, but the model expects no image data from them: those device blocks
        // hold a table, are erased or are bad.
        for (std::uint32_t b = 0; b < 1976; ++b)
            if (!s.bad.count(b))
                imageOf[b] = b;
        for (const auto& [img, dev] : s.replaced)
            imageOf[dev] = img;
        const Bytes table = BigEndianTable(s.count, s.next, s.pairs, false);
        // Read as a stream with one block in memory at a time, since the job sets no `dump_blocks`
        // and the dump covers all 2048 blocks.
        std::ifstream dump(OutDir(a) / ("socket-" + std::to_string(n) + ".dump"), std::ios::binary);
        Bytes have(kBlockBytes), want(kBlockBytes);
        for (std::uint32_t b = 0; b < 2048; ++b) {
            dump.read(reinterpret_cast<char*>(have.data()), std::streamsize(kBlockBytes));
            // A short read would leave old bytes in `have`, so the test ends here and does not
            // compare them.
            ASSERT_EQ(std::size_t(dump.gcount()), kBlockBytes) << "block " << b;
            // Starts again from a blank block with its factory mark if bad. Blocks that match
            // neither branch below are compared in this state.
            want = partjob::BlankDump(s.bad, {}, b, b);
            if (b == s.primary || b == s.duplicate) {
                std::copy(table.begin(), table.end(), want.begin());
                for (std::uint32_t p = 1; p < 64; ++p)
                    std::copy(filler.begin(), filler.end(), want.begin() + std::ptrdiff_t(p * kPageBytes));
            } else if (imageOf.count(b)) {
                const std::uint32_t img = imageOf[b];
                for (std::uint32_t p = 0; p < 64; ++p) {
                    std::uint8_t* page = want.data() + p * kPageBytes;
                    // Only the main bytes are overwritten; the spare stays 0xFF from the blank
                    // block, as the image file has no spare bytes. Image blocks below 8 then get
                    // their pattern, the others keep the zeros of the hole.
                    std::fill_n(page, kMainBytes, 0x00);
                    if (img < 8)
                        std::copy_n(pattern.begin() + std::ptrdiff_t(img * kMainBlock + p * kMainBytes),
                                    kMainBytes, page);
                }
            }
            // The plain comparison keeps the usual case fast, and the detailed message is built
            // just for a mismatch. The loop stops at the first bad match of a socket, and the next
            // socket is still checked.
            if (have != want) {
                ADD_FAILURE() << "socket " << n << " block " << b << ": "
                              << hosttest::SameBytes(have, want).message();
                break;
            }
        }
    }

    // The same devices powered up again: the lists are the factory's (nothing the job wrote
    // carries a mark, and no table is read back).
    std::string again = "steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n[parameters]\n"
                        "\"Bad block handling type\" = 275\n";
    // Each socket is loaded with the dump the first job left for it, and is given the same bad
    // block list again.
    for (unsigned n = 1; n <= 4; ++n)
        again += hosttest::SocketToml(n, sockets[n - 1].bad) + "contents = \"" + a + ".out/socket-" +
                 std::to_string(n) + ".dump\"\n";
    const Job jb = RunJob("lge25-again", again);
    ASSERT_EQ(jb.run.status, 0) << jb.run.out << jb.run.err;
    for (unsigned n = 1; n <= 4; ++n) {
        const auto& s = sockets[n - 1];
        // A std::set iterates in ascending order, so the report must list the blocks ascending
        // too: 5, 2047 for socket 4. Its replacement block 2046 must not appear.
        EXPECT_EQ(jb.report["sockets"][n - 1]["scheme_bad_blocks"].Numbers(),
                  std::vector<std::uint64_t>(s.bad.begin(), s.bad.end()))
            << n;
        EXPECT_EQ(jb.report["sockets"][n - 1]["result"].S(), "pass") << n;
    }
}

// ---- 277: eight blocks ------------------------------------------------------------------

Bytes Lge14Table(const Bytes& streamAfterSignature) {
    // The stream is laid out first as if contiguous, signature at bytes 0-3 and the fields from
    // byte 4, and is then cut into four 512-byte pieces for the page's chunks.
    Bytes stream(2048, 0x00);
    const std::uint8_t sig[] = {0xA6, 0xA5, 0x92, 0x81};
    std::copy(sig, sig + 4, stream.begin());
    std::copy(streamAfterSignature.begin(), streamAfterSignature.end(), stream.begin() + 4);
    Bytes page(kPageBytes, 0x00);
    // A chunk is 528 bytes: 512 of stream, six of 0xFF and ten of parity. Spare bytes thus sit
    // between the data, unlike the main-then-spare pages of the other schemes. Chunk 3 starts at
    // 1584, so page byte 2048, where the spare area would begin, is its data byte 464.
    for (std::uint32_t c = 0; c < 4; ++c) {
        std::uint8_t* chunk = page.data() + 528 * c;
        std::copy_n(stream.begin() + 512 * c, 512, chunk);
        std::memset(chunk + 512, 0xFF, 6);
        Rs528ChunkParity(chunk, chunk + 512);
    }
    return page;
}

// The expected page 1-63 of block 0: zero data in the same 528-byte chunks. The chunks are
// identical, so one parity constant is repeated at bytes 518-527 of each.
Bytes Lge14Filler() {
    Bytes page(kPageBytes, 0x00);
    const std::uint8_t parity[] = {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};
    for (std::uint32_t c = 0; c < 4; ++c) {
        std::memset(page.data() + 528 * c + 512, 0xFF, 6);
        std::copy(parity, parity + 10, page.begin() + 528 * c + 518);
    }
    return page;
}

const std::string kLge14Steps =
    "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\n";

// The order of the text matters: `image`, `dump_blocks`, `read_socket` and `steps` are top-level
// keys and must come before `[parameters]`. `check` is pasted in as the value of the mark check,
// "0" or "1".
std::string Lge14Job(const std::string& check) {
    return "image = \"../img.bin\"\ndump_blocks = [0, 7]\nread_socket = 4\n" + kLge14Steps +
           "[parameters]\n\"Bad block handling type\" = 277\n\"Check BB Marker In DataFile\" = " + check +
           "\n";
}

TEST_F(NandhostFixedReserveTest, Lge14BlockZeroTableAndItsMarkByte) {
    const Bytes image = hosttest::MakeImage(8);
    WriteBytes("img.bin", image);
    // Socket 3 has its fault in block 0, where the table belongs, so it must fail and stay
    // untouched. Sockets 2 and 4 share bad block 5 but differ in whether 2047 can replace it.
    const std::vector<Blocks> bad = {{}, {5, 2047}, {0}, {5}};
    const Job j = RunJob("lge14", Lge14Job("0") + Sockets(bad));
    // One failed socket is enough for status 1, even though the other three pass.
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    hosttest::ExpectNoAddressErrors(j.report);
    EXPECT_TRUE(hosttest::LogHas(j.report, "0 block is bad block on DUT3 \n"));
    const std::vector<std::string> results = {"pass", "pass", "fail", "pass"};
    // The bytes after the signature, as four-byte numbers with the low byte first: count, next
    // reserve block, then pairs. Socket 2 reads 2, 2045, 5 -> 2046, because 2047 is bad and
    // counted; socket 4 reads 1, 2046, 5 -> 2047.
    const std::vector<Bytes> streams = {
        {0x00, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00},
        {0x02, 0x00, 0x00, 0x00, 0xFD, 0x07, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFE, 0x07, 0x00, 0x00},
        {},
        {0x01, 0x00, 0x00, 0x00, 0xFE, 0x07, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00},
    };
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]);
        Bytes want = partjob::BlankDump(bad[n - 1], {}, 0, 7);
        if (n != 3) {
            const Bytes table = Lge14Table(streams[n - 1]), filler = Lge14Filler();
            std::copy(table.begin(), table.end(), want.begin());
            for (std::uint32_t p = 1; p < 64; ++p)
                std::copy(filler.begin(), filler.end(), want.begin() + std::ptrdiff_t(p * kPageBytes));
            // Starts at 1 because block 0 holds the table in place of image block 0. The data of a
            // bad block goes to the top of the device, outside the dumped blocks 0-7.
            for (std::uint32_t b = 1; b < 8; ++b)
                if (!bad[n - 1].count(b))
                    partjob::PutImageBlock(want, 0, image, b, b);
        }
        EXPECT_TRUE(hosttest::SameBytes(Dump("lge14", n), want));
    }
    // The read-back of host socket 4 holds the image in blocks 1-7 (block 5 from 2047).
    const Bytes back = hosttest::ReadBytes(OutDir("lge14") / "readback.bin");
    // Guards the iterator ranges below, which would run past the end of a shorter read-back.
    ASSERT_GE(back.size(), 8 * kBlockBytes);
    EXPECT_TRUE(hosttest::SameBytes(Bytes(back.begin() + kBlockBytes, back.begin() + 8 * kBlockBytes),
                                    Bytes(image.begin() + kBlockBytes, image.end())));

    // A re-power of the programmed devices: block 0's mark byte is chunk 3's data (0x00),
    // so block 0 reads bad and every socket fails.
    std::string again = "steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n[parameters]\n"
                        "\"Bad block handling type\" = 277\n\"Check BB Marker In DataFile\" = 0\n";
    for (unsigned n = 1; n <= 4; ++n)
        again += hosttest::SocketToml(n, bad[n - 1]) + "contents = \"lge14.out/socket-" + std::to_string(n) +
                 ".dump\"\n";
    const Job jb = RunJob("lge14-again", again);
    EXPECT_EQ(jb.run.status, 1);
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(jb.report["sockets"][n - 1]["result"].S(), "fail") << n;
        EXPECT_TRUE(hosttest::LogHas(jb.report, "0 block is bad block on DUT" + std::to_string(n) + " \n"))
            << n;
    }

    // With the data-file mark check on, the engine refuses block 0's first page before
    // anything is written.
    const Job jc = RunJob("lge14-check", Lge14Job("1") + Sockets({{}, {5}, {}, {}}));
    EXPECT_EQ(jc.run.status, 1);
    EXPECT_TRUE(hosttest::LogHas(jc.report, "Datafile has invalid bad block mark: blk=0, page=0\n"));
    // Starts as false so that a report without a Program step fails the test as well.
    bool refused = false;
    for (const auto& step : jc.report["steps"].items)
        if (step["step"].S() == "Program")
            refused = step["code"].U() == 553u;
    EXPECT_TRUE(refused) << jc.text;
    EXPECT_EQ(hosttest::DeviceWork(jc.report, "program", 1, "pages_programmed"), 0u);
    EXPECT_EQ(hosttest::DeviceWork(jc.report, "program", 2, "pages_programmed"), 0u);
}

// ---- 218 and 193: fresh devices, program only ----------------------------------------------

struct TopCase {
    // The two schemes differ in table format and placement, but one test body checks both from
    // these values. The vectors hold one entry per host socket, index n - 1 for socket n.
    unsigned id;
    // `topFirst` is the first block of the upper range that is compared, and the base for offsets
    // into that part of the dump.
    std::uint32_t imageBlocks, topFirst;
    std::vector<Blocks> bad;
    // Per host socket: the device blocks of the tables, the table page, image block ->
    // device block for the replacements in the top range; failed sockets get nothing.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tables;
    // One page per socket, expected in both of its table blocks.
    std::vector<Bytes> pages;
    std::vector<std::map<std::uint32_t, std::uint32_t>> replaced;
    std::vector<bool> fails;
    std::string failLine;
};

// Little-endian 16-bit fields on an erased page: the count at byte 2, pair k from byte 4 + 4k. For
// {5, 2044}, {2045, 0} the pairs fill bytes 4-7 and 8-11.
Bytes HyundaiTable(std::uint32_t count, const Pairs& pairs) {
    Bytes page(kPageBytes, 0xFF);
    page[0] = 0x81;
    page[1] = 0x7E;
    StoreLE16(page.data() + 2, std::uint16_t(count));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        StoreLE16(page.data() + 4 + 4 * k, std::uint16_t(pairs[k].first));
        StoreLE16(page.data() + 6 + 4 * k, std::uint16_t(pairs[k].second));
    }
    // Has to follow the field writes, since the code is computed from the main bytes as they
    // stand. It is stored from spare byte 6 on.
    EccGen_S(page.data(), page.data() + kMainBytes + 6);
    return page;
}

class NandhostTopReserveTest : public NandhostFixedReserveTest,
                               public ::testing::WithParamInterface<unsigned> {};

TEST_P(NandhostTopReserveTest, FreshDevicesProgramOnly) {
    const bool hyundai = GetParam() == 218;
    const Bytes pattern = hosttest::MakeImage(8);
    TopCase c;
    if (hyundai) {
        // Tables sit at 2046 and 2047, and replacements count down from 2045. Socket 2 has 2045
        // bad, so block 5 goes to 2044 and 2045 is listed with replacement 0. Socket 3 uses 2045
        // itself. Socket 4 cannot place its table at 2046 and fails.
        c = {218,
             2048,
             2006,
             {{}, {5, 2045}, {3}, {2046}},
             {{2046, 2047}, {2046, 2047}, {2046, 2047}, {0, 0}},
             {HyundaiTable(0, {}), HyundaiTable(2, {{5, 2044}, {2045, 0}}), HyundaiTable(1, {{3, 2045}}), {}},
             {{}, {{5, 2044}}, {{3, 2045}}, {}},
             {false, false, false, true},
             "BBT block 2046 is bad block on DUT4 \n"};
    } else {
        // The tables take the lowest and highest good blocks of 1952-1983. Socket 2 skips bad
        // 2047, so block 7 goes to 2046. Socket 3 moves its first table to 1953 and counts the bad
        // block without listing a pair. Socket 4 has 31 of the 32 blocks bad; the one left cannot
        // hold two tables.
        c = {193,
             1984,
             1952,
             {{}, {7, 2047}, {1952}, {1953, 1954, 1955, 1956, 1957, 1958, 1959, 1960, 1961, 1962, 1963,
                                      1964, 1965, 1966, 1967, 1968, 1969, 1970, 1971, 1972, 1973, 1974,
                                      1975, 1976, 1977, 1978, 1979, 1980, 1981, 1982, 1983}},
             {{1952, 1983}, {1952, 1983}, {1953, 1983}, {0, 0}},
             {BigEndianTable(0, 2047, {}, true),
              BigEndianTable(2, 2045, {{7, 2046}}, true),
              BigEndianTable(1, 2046, {}, true),
              {}},
             {{}, {{7, 2046}}, {}, {}},
             {false, false, false, true},
             "No good block for the BBT on DUT4 \n"};
    }
    WriteErasedImage("top.bin", pattern, c.imageBlocks);
    const std::string name = hyundai ? "hyundai" : "rba4bcm";
    // One job, its whole-device dumps read only where the scheme writes: blocks 0-7 and the top.
    const Job j = RunJob(name, "image = \"../top.bin\"\nsteps = [\"powerup\", \"program\", \"powerdown\"]\n"
                               "[parameters]\n\"Bad block handling type\" = " +
                                   std::to_string(c.id) + "\n" + Sockets(c.bad));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    hosttest::ExpectNoAddressErrors(j.report);
    EXPECT_TRUE(hosttest::LogHas(j.report, c.failLine));
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const Blocks& bad = c.bad[n - 1];
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), c.fails[n - 1] ? "fail" : "pass");
        Bytes wantLow = partjob::BlankDump(bad, {}, 0, 7);
        Bytes wantTop = partjob::BlankDump(bad, {}, c.topFirst, 2047);
        // A failed socket is expected blank apart from its factory marks. The guard is also needed
        // for the arithmetic: its placeholder table blocks of 0 lie below `topFirst`, and the
        // unsigned subtraction would wrap.
        if (!c.fails[n - 1]) {
            for (std::uint32_t b = 0; b < 8; ++b)
                if (!bad.count(b))
                    partjob::PutImageBlock(wantLow, 0, pattern, b, b);
            for (const auto& [img, dev] : c.replaced[n - 1])
                partjob::PutImageBlock(wantTop, c.topFirst, pattern, img, dev);
            // Just page 0 of each table block is filled; the other pages stay erased, with no
            // filler as in 275. For 218, block 2046 starts (2046 - 2006) = 40 blocks into the
            // range.
            for (std::uint32_t t : {c.tables[n - 1].first, c.tables[n - 1].second})
                std::copy(c.pages[n - 1].begin(), c.pages[n - 1].end(),
                          wantTop.begin() + std::ptrdiff_t((t - c.topFirst) * kBlockBytes));
        }
        EXPECT_TRUE(hosttest::SameBytes(DumpBlocks(name, n, 0, 7), wantLow));
        EXPECT_TRUE(hosttest::SameBytes(DumpBlocks(name, n, c.topFirst, 2047), wantTop));
    }
}

// The scheme number becomes the suffix of the test name, so a failure shows which scheme it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Schemes, NandhostTopReserveTest, ::testing::Values(218u, 193u),
                         [](const auto& info) { return std::to_string(info.param); });

// ---- Refusals ---------------------------------------------------------------------------

TEST_F(NandhostFixedReserveTest, RefusedJobsWriteNothing) {
    WriteBytes("img.bin", hosttest::MakeImage(8));
    struct Case {
        unsigned id;
        std::string file, message;
        unsigned line;
    };
    // The eight-block image ends far below the table blocks of 275, 218 and 193, which is what
    // their message reports. A `line` of 0 means the reported line is not compared.
    const Case cases[] = {
        {280, "..\\BBMgr_RBA_LGE22", "RBA area exceeds device size.", 267},
        {275, "..\\BBMgr_RBA_LGE25", "Image does not reach the BBT blocks.", 0},
        {218, "..\\BBMgr_HyundaiTelecom", "Image does not reach the BBT blocks.", 0},
        {193, "..\\BBMgr_RBA4BCM", "Image does not reach the BBT blocks.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string name = "refused-" + std::to_string(c.id);
        const Job j = RunJob(name, "image = \"../img.bin\"\ndump_blocks = [0, 7]\n"
                                   "steps = [\"powerup\", \"erase\", \"program\"]\n[parameters]\n"
                                   "\"Bad block handling type\" = " +
                                       std::to_string(c.id) + "\n" + Sockets({{}, {5}}));
        EXPECT_EQ(j.run.status, 1);
        // Step 0 is the initialisation that the report puts ahead of the job's own steps, so the
        // refusal comes before power-up and erase.
        const auto& step = j.report["steps"][0];
        ASSERT_TRUE(step.Has("error_report")) << j.text;
        EXPECT_EQ(step["error_report"]["file"].S(), c.file);
        EXPECT_EQ(step["error_report"]["message"].S(), c.message);
        if (c.line) {
            EXPECT_EQ(step["error_report"]["line"].U(), c.line);
        }
        if (c.id == 280) {
            EXPECT_TRUE(hosttest::LogHas(j.report, "Device Total Blocks=2048, Reserved Area Blocks = -1920"));
            EXPECT_TRUE(hosttest::LogHas(j.report, "User Block Start=0"));
        }
        // Both sockets must still be blank, the second with nothing but the factory mark of block
        // 5.
        EXPECT_TRUE(hosttest::SameBytes(Dump(name, 1), partjob::BlankDump({}, {}, 0, 7)));
        EXPECT_TRUE(hosttest::SameBytes(Dump(name, 2), partjob::BlankDump({5}, {}, 0, 7)));
    }
}

// Every host memory request of 277's eight-block job refused in turn: the scheme's own
// (four maps, four table pages, the filler) end the job at Initialize with its texts, and
// nothing is written.
TEST_F(NandhostFixedReserveTest, Lge14RefusedHostMemory) {
    WriteBytes("img.bin", hosttest::MakeImage(8));
    const std::string base = "image = \"../img.bin\"\ndump_blocks = [0, 7]\n"
                             "steps = [\"powerup\", \"program\"]\n[parameters]\n"
                             "\"Bad block handling type\" = 277\n\"Check BB Marker In DataFile\" = 0\n";
    const auto reports =
        FailMallocSweep("lge14-mem", base, Sockets({{}, {5}}), "..\\BBMgr_RBA_LGE14", 1,
                        [this](const std::string& run, const Job& j, std::size_t named) {
                            // Runs with `named` at zero are not held to the failure checks below.
                            if (!named)
                                return;
                            EXPECT_EQ(j.run.status, 1) << run;
                            EXPECT_TRUE(hosttest::SameBytes(Dump(run, 1), partjob::BlankDump({}, {}, 0, 7)))
                                << run;
                        });
    // Counts the refusals by step and text. The whole map is compared, so an added, missing or
    // moved memory request, or a changed text, fails the test. The expected 8 + 1 = 9 match the
    // four maps, four table pages and the filler.
    std::map<std::string, unsigned> seen;
    for (const auto& r : reports) {
        EXPECT_EQ(r.code, 553u);
        ++seen[r.step + ": " + r.message];
    }
    const std::map<std::string, unsigned> want = {
        {"Initialize: Malloc is not successful.", 8u},
        {"Initialize: No enough space for malloc m_PBankpage.", 1u}};
    EXPECT_EQ(seen, want);
}

} // namespace
