// The replacement-map schemes run as a user runs them: four sockets with their own bad
// blocks, the dumps of the low and the top blocks of the device byte for byte against the
// test's own model (placement, pair map, BBFI table, Motorola tables with their codes),
// the event-log lines and the failure reports. "BB: max allowed" 2000 keeps the programmed
// range of 16 and 174 short (their tables at logical 47 and 43-47).
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "ByteOrder.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "support/ReplacementMapModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Blocks = std::vector<std::uint32_t>;
using Moves = std::map<std::uint32_t, std::uint32_t>; // image block -> device block

// Top-level keys of the job text. The tests join it ahead of Params(), which opens the
// [parameters] table: in TOML a key written after a table header belongs to that table, so steps,
// dump_blocks, read_socket and window_blocks have to come first.
constexpr char kSteps[] =
    "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\n";

// Lines passed in `more` must be complete, each with its own newline, since they land directly in
// the [parameters] table and the socket tables are appended right behind them.
std::string Params(unsigned id, const std::string& more = "") {
    return "[parameters]\n\"Bad block handling type\" = " + std::to_string(id) + "\n" + more;
}

// Both ends are inclusive: 2040, 2047 asks for eight blocks. The expected dumps are built with the
// same two numbers, so the sizes agree.
std::string DumpBlocks(std::uint32_t first, std::uint32_t last) {
    return "dump_blocks = [" + std::to_string(first) + ", " + std::to_string(last) + "]\n";
}

// blk counts from the start of `data`, not from device block 0. In a dump that begins at device
// block 2040, device block 2047 is blk 7.
Bytes Page(const Bytes& data, std::uint32_t blk, std::uint32_t page) {
    const auto at = data.begin() + std::ptrdiff_t(blk * kBlockBytes + page * kPageBytes);
    return Bytes(at, at + std::ptrdiff_t(kPageBytes));
}

// Takes device block numbers and quietly drops a page whose block is outside the dump. That lets
// one model describe the whole device and be compared with the low-block run and the top-block run
// alike.
void PutPage(Bytes& dump, std::uint32_t first, std::uint32_t blk, std::uint32_t page, const Bytes& bytes) {
    // The test against `first` must come before the subtraction, which is unsigned and would wrap
    // for a lower block. With first 2040 and eight blocks in the dump, block 2047 gives 8 blocks
    // and still fits; 2048 would give 9 and is dropped.
    if (blk < first || (blk - first + 1) * kBlockBytes > dump.size())
        return;
    std::copy(bytes.begin(), bytes.end(),
              dump.begin() + std::ptrdiff_t((blk - first) * kBlockBytes + page * kPageBytes));
}

// Host socket n's table with its "preset" line of 0x00 at the given page bytes of pages 0 and 1.
std::string Presets(const Blocks& blocks, const std::vector<std::uint32_t>& bytes) {
    std::string s;
    for (std::uint32_t b : blocks)
        for (unsigned p = 0; p < 2; ++p)
            for (std::uint32_t byte : bytes)
                s += std::string(s.empty() ? "" : ", ") + "{ block = " + std::to_string(b) +
                     ", page = " + std::to_string(p) + ", byte = " + std::to_string(byte) +
                     ", bytes = [0x00] }";
    // No marked blocks gives no line at all. SamMsSockets cuts this text apart by length, 10
    // characters of "preset = [" in front and 2 of "]\n" at the end, so a change of the wording
    // here must be made there too.
    return s.empty() ? "" : "preset = [" + s + "]\n";
}

// Erased blocks first..last with 0x00 at `bytes` of pages 0 and 1 of the marked blocks.
Bytes Marked(std::uint32_t first, std::uint32_t last, const Blocks& marked,
             const std::vector<std::uint32_t>& bytes) {
    // The marks go on top of an erased 0xFF area, and marked blocks outside first..last are left
    // out, so a socket's full bad list can be passed for either dump range.
    Bytes d((last - first + 1) * kBlockBytes, 0xFF);
    for (std::uint32_t b : marked)
        if (b >= first && b <= last)
            for (std::uint32_t p = 0; p < 2; ++p)
                for (std::uint32_t byte : bytes)
                    d[(b - first) * kBlockBytes + p * kPageBytes + byte] = 0x00;
    return d;
}

class NandhostReplacementMapTest : public partjob::PartitionJobTest {
protected:
    // hostSocket counts from 1 while the report's array counts from 0; k picks the entry in the
    // socket's failure list. The address is expected to be 0 in each use.
    void ExpectFailure(const Job& j, unsigned hostSocket, const std::string& op, std::uint64_t value,
                       std::size_t k = 0) {
        const auto& socket = j.report["sockets"][hostSocket - 1];
        EXPECT_EQ(socket["result"].S(), "fail") << hostSocket;
        // Guards the indexing below. An ASSERT in a helper leaves only the helper, so the calling
        // test goes on with its other checks.
        ASSERT_GT(socket["failures"].items.size(), k) << hostSocket;
        EXPECT_EQ(socket["failures"][k]["operation"].S(), op);
        EXPECT_EQ(socket["failures"][k]["address"].U(), 0u);
        EXPECT_EQ(socket["failures"][k]["value"].U(), value);
    }
    // Gives the first step of that name, or nullptr if the report has none, so callers assert on
    // the result before using it. The pointer leads into j.report and is good only as long as the
    // job object lives.
    const jsontest::Value* StepOf(const Job& j, const std::string& name) {
        for (const auto& step : j.report["steps"].items)
            if (step["step"].S() == name)
                return &step;
        return nullptr;
    }
};

// ---- 11 ----

// 120 image blocks. Host 1 clean; host 2 {100, 2008}: 100 on 2009, the pairs 64 00 D9 07
// D8 07 DA 07; host 3 {100, 2008, 2009}: 2010, 2011, 2012; host 4 {0}: failed by the base
// check and by the map's own line. The low blocks and the reserve from two runs.
TEST_F(NandhostReplacementMapTest, FileSystemStylePairsAndReplacements) {
    const Bytes image = MakeImage(120);
    WriteBytes("img.bin", image);
    const std::vector<Blocks> bad = {{}, {100, 2008}, {100, 2008, 2009}, {0}};
    // Replacements are taken upwards from block 2008, passing over bad ones, in ascending order of
    // the bad blocks. Bad blocks of the reserve get a pair too: with 100 and 2008 bad, 100 takes
    // 2009 and 2008 takes 2010.
    const std::vector<std::vector<std::pair<u16, u16>>> pairs = {
        {}, {{100, 2009}, {2008, 2010}}, {{100, 2010}, {2008, 2011}, {2009, 2012}}, {}};
    const std::string sockets = hosttest::SocketsToml(bad);
    for (const auto& [first, last] : {std::pair<std::uint32_t, std::uint32_t>{0, 119}, {2008, 2047}}) {
        const std::string name = "fs-" + std::to_string(first);
        const Job j = RunJob(name, "image = \"../img.bin\"\n" + std::string(kSteps) + "read_socket = 1\n" +
                                       DumpBlocks(first, last) + Params(11) + sockets);
        // The run as a whole ends with status 1 because host 4 fails; the other three sockets are
        // still expected to pass and to hold their full contents.
        ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        hosttest::ExpectNoAddressErrors(j.report);
        EXPECT_TRUE(LogHas(j.report, "Block 0 is bad on Skt4"));
        EXPECT_TRUE(LogHas(j.report, "Block 0 for map table is bad on DUT1."));
        // Host 4 carries two failures whose order matters here: value 1 first, then value 0, both
        // as READ at address 0.
        ExpectFailure(j, 4, "READ", 1, 0);
        ExpectFailure(j, 4, "READ", 0, 1);
        for (unsigned n = 1; n <= 3; ++n)
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE("socket " + std::to_string(n));
            const Blocks& b = bad[n - 1];
            // Host 4 keeps this blank picture with only its bad mark, which shows that a socket
            // with block 0 bad gets nothing programmed.
            Bytes want = partjob::BlankDump({b.begin(), b.end()}, {}, first, last);
            if (n != 4) {
                Moves moves;
                // Pairs whose source is in the reserve, such as 2008 to 2010, enter the map as
                // well but have no effect on the loop below, which looks up image blocks 0-119
                // only.
                for (const auto& [from, to] : pairs[n - 1])
                    moves[from] = to;
                for (std::uint32_t l = 0; l < 120; ++l)
                    partjob::PutImageBlock(want, first, image, l, moves.count(l) ? moves[l] : l);
                // Has to follow the image loop: block 0 was just laid down with the image's own
                // page 0, and this replaces that page by the one carrying the pairs.
                PutPage(want, first, 0, 0, bbtest::FsPage0(Page(image, 0, 0), pairs[n - 1]));
            }
            EXPECT_TRUE(SameBytes(Dump(name, n), want));
        }
        if (first == 0) {
            // The pairs start at byte 8 as little-endian 16-bit numbers, source then target: 100
            // is 64 00 and 2009 (0x07D9) is D9 07. Two pairs fill bytes 8-15, and the 0xFF at byte
            // 16 shows that no third one follows.
            const Bytes page0 = Page(Dump(name, 2), 0, 0);
            EXPECT_EQ(Bytes(page0.begin() + 8, page0.begin() + 17),
                      (Bytes{0x64, 0x00, 0xD9, 0x07, 0xD8, 0x07, 0xDA, 0x07, 0xFF}));
            // The read-back of host 1: the image with its page 0 as programmed.
            Bytes back = image;
            PutPage(back, 0, 0, 0, bbtest::FsPage0(Page(image, 0, 0), {}));
            EXPECT_TRUE(SameBytes(ReadBytes(OutDir(name) / "readback.bin"), back));
        }
    }
}

TEST_F(NandhostReplacementMapTest, FileSystemStyleImagePastTheUserAreaIsRefused) {
    // One block more than fits. A block is 139264 bytes, so 2009 blocks make the 279781376 bytes
    // of the message and the limit of 279642112 is 2008 blocks, that is blocks 0-2007 below the
    // reserve.
    hosttest::SparseImage(2009, {{0, 1}}).Write(Dir() / "big.bin");
    const Job j = RunJob("fs-big", "image = \"../big.bin\"\n" + std::string(kSteps) + DumpBlocks(0, 0) +
                                       Params(11) + "[socket.1]\n");
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["step"].S(), "Initialize");
    EXPECT_EQ(init["code"].U(), 41u);
    EXPECT_EQ(init["error_report"]["message"].S(), "User data image size exceeds maximum available size "
                                                   "(279781376 bytes provided, 279642112 bytes max)");
    // The refusal comes at Initialize, before the erase and program steps, so block 0 must still
    // read as blank.
    EXPECT_TRUE(SameBytes(Dump("fs-big", 1), partjob::BlankDump({}, {}, 0, 0)));
}

// ---- 16 ----

// The image with spare byte 2 erased on every page (the mark this scheme reads).
Bytes SamMsImage(std::uint32_t blocks) {
    Bytes image = MakeImage(blocks);
    // Starts at spare byte 2 of the first page and steps by whole pages. Other image data at this
    // place would look like a bad block mark; the test with block 1024 below shows the engine
    // refusing a page for that.
    for (std::size_t at = kMainBytes + 2; at < image.size(); at += kPageBytes)
        image[at] = 0xFF;
    return image;
}

// One socket's defects together with the layout expected from them. In the rows used below, count
// is 2047 minus the lowest block taken for the table or a replacement: with 2047 bad, the table on
// 2046 and replacements down to 2044, it is 3, though only two blocks are mapped.
struct SamMsSocket {
    Blocks bad;     // marked at spare byte 2 (0x00 at page byte 2050)
    Blocks lowOnly; // marked at spare byte 0 only: good here
    std::uint32_t table;
    std::map<std::uint32_t, u16> repl;
    u16 count;
};

// Device blocks first..last of a socket: image block a shifted by a page on its block (or
// its replacement), the table block's page 0 the image's page 0, its pages 1-63 the table.
Bytes SamMsDump(const Bytes& image, const SamMsSocket& s, std::uint32_t first, std::uint32_t last) {
    // Blocks of lowOnly are deliberately not marked here: the scheme takes them as good, so the
    // erase removes their mark.
    Bytes want = Marked(first, last, s.bad, {kMainBytes + 2});
    // The logical block that holds the table, the last of the 48 programmed. Image blocks 0-46 are
    // placed by the loop; of image block 47 only page 0 is used, as the last page of block 46.
    const std::uint32_t T = 47;
    for (std::uint32_t a = 0; a < T; ++a) {
        const auto it = s.repl.find(a);
        const std::uint32_t phys = it == s.repl.end() ? a : it->second;
        // The image's page 0 moves to the table block, so the rest closes up by one page: device
        // page (a, 0) holds image page (a, 1), and device page (a, 63) holds page 0 of image block
        // a + 1.
        for (std::uint32_t p = 0; p < 63; ++p)
            PutPage(want, first, phys, p, Page(image, a, p + 1));
        PutPage(want, first, phys, 63, Page(image, a + 1, 0));
    }
    PutPage(want, first, s.table, 0, Page(image, 0, 0));
    const Bytes p0 = Page(image, 0, 0);
    const Bytes table = bbtest::BbfiTable({2048, 128, 1, 64, 2048}, s.repl, s.count,
                                          Bytes(p0.begin() + kMainBytes, p0.end()));
    // Table page p comes from slice p - 1, because page 0 of the block is already taken by the
    // image's page 0. The table must therefore fill 63 whole pages.
    for (std::uint32_t p = 1; p < 64; ++p)
        PutPage(want, first, s.table, p,
                Bytes(table.begin() + std::ptrdiff_t((p - 1) * kPageBytes),
                      table.begin() + std::ptrdiff_t(p * kPageBytes)));
    return want;
}

std::string SamMsSockets(const std::vector<SamMsSocket>& sockets) {
    std::string s;
    unsigned n = 0;
    for (const SamMsSocket& k : sockets) {
        std::string presets = Presets(k.bad, {kMainBytes + 2});
        const std::string low = Presets(k.lowOnly, {kMainBytes});
        // A TOML table may hold the key "preset" only once, so two lists have to become one: the
        // closing "]\n" is cut from the first and the opening "preset = [" from the second, with a
        // comma between.
        if (!low.empty())
            presets = presets.empty() ? low : presets.substr(0, presets.size() - 2) + ", " + low.substr(10);
        s += "[socket." + std::to_string(++n) + "]\n" + presets;
    }
    return s;
}

TEST_F(NandhostReplacementMapTest, WindowsCeTablesAndShiftedPages) {
    const Bytes image = SamMsImage(48);
    WriteBytes("img.bin", image);
    // The table takes the highest good block and replacements go down from there, skipping bad
    // blocks. With 20 and 2046 bad, the table is on 2047, 20 goes to 2045 and 2046 itself to 2044.
    const std::vector<SamMsSocket> sockets = {
        {{}, {}, 2047, {}, 0},
        {{5}, {}, 2047, {{5, 2046}}, 1},
        {{10, 2047}, {}, 2046, {{10, 2045}, {2047, 2044}}, 3},
        {{20, 2046}, {30}, 2047, {{20, 2045}, {2046, 2044}}, 3},
    };
    const std::string head = "image = \"../img.bin\"\n" + std::string(kSteps) + "window_blocks = 16\n";
    for (const auto& [first, last] : {std::pair<std::uint32_t, std::uint32_t>{0, 47}, {2040, 2047}}) {
        const std::string name = "samms-" + std::to_string(first);
        const Job j = RunJob(name, head + DumpBlocks(first, last) +
                                       Params(16, "\"BB: max allowed\" = 2000\n") + SamMsSockets(sockets));
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err << j.text;
        hosttest::ExpectNoAddressErrors(j.report);
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE("socket " + std::to_string(n));
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
            Bytes want = SamMsDump(image, sockets[n - 1], first, last);
            // Block 30's mark at spare byte 0 is no mark here: erased and programmed.
            EXPECT_TRUE(SameBytes(Dump(name, n), want));
        }
        if (first == 2040) {
            // Index 7 in a dump from 2040 is block 2047, the table block of hosts 1 and 2. The
            // table opens with the 16-bit count, low byte first, and the slot of block b follows
            // at byte 2 + 2 * b: block 5 is at byte 12, where FE 07 is 2046.
            const Bytes page1 = Page(Dump(name, 1), 7, 1);
            EXPECT_EQ(Bytes(page1.begin(), page1.begin() + 3), (Bytes{0x00, 0x00, 0xFF}));
            const Bytes page1b = Page(Dump(name, 2), 7, 1);
            EXPECT_EQ(Bytes(page1b.begin(), page1b.begin() + 2), (Bytes{0x01, 0x00}));
            EXPECT_EQ(Bytes(page1b.begin() + 12, page1b.begin() + 14), (Bytes{0xFE, 0x07}));
        } else {
            // The read-back is not shifted: device page (a, p) at the image's (a, p).
            const Bytes back = ReadBytes(OutDir(name) / "readback.bin");
            const Bytes dump = Dump(name, 1);
            ASSERT_EQ(back.size(), 48 * kBlockBytes);
            // Only 47 blocks can be compared: logical block 47 was read from the table block at
            // 2047, which is outside this dump of blocks 0-47.
            EXPECT_TRUE(SameBytes(Bytes(back.begin(), back.begin() + 47 * kBlockBytes),
                                  Bytes(dump.begin(), dump.begin() + 47 * kBlockBytes)));
        }
    }
}

// Block 1024's slot is table page 1's spare byte 2, the mark position: with 1024 bad the
// engine refuses that page and the job ends there.
TEST_F(NandhostReplacementMapTest, WindowsCeSlotOnTheMarkByteIsRefusedByTheEngine) {
    // By the slot rule 2 + 2 * b, block 1024 falls on byte 2050, which is 2048 main bytes plus
    // spare byte 2. A good block leaves 0xFF there; a replacement number does not.
    WriteBytes("img.bin", SamMsImage(48));
    const Job j =
        RunJob("samms-1024", "image = \"../img.bin\"\n" + std::string(kSteps) + DumpBlocks(2047, 2047) +
                                 Params(16, "\"BB: max allowed\" = 2000\n") +
                                 SamMsSockets({{{1024}, {}, 2047, {}, 0}}));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    const std::vector<std::string> log = j.report["event_log"].Strings();
    // Searches for the complete log entry with its newline. Block 47 in it is the logical number
    // of the table block, not the device block 2047 the table was meant for.
    const auto at =
        std::find(log.begin(), log.end(), "Datafile has invalid bad block mark: blk=47, page=1\n");
    ASSERT_NE(at, log.end()) << j.text;
    const jsontest::Value* program = StepOf(j, "Program");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ((*program)["code"].U(), 553u);
    EXPECT_EQ(
        (*program)["error_report"]["message"].S(),
        "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 2\n");
    // The steps after the refused program step must still appear in the report, marked as skipped
    // rather than missing.
    for (const char* later : {"Verify", "Read"}) {
        const jsontest::Value* step = StepOf(j, later);
        ASSERT_NE(step, nullptr) << later;
        EXPECT_EQ((*step)["outcome"].S(), "skipped") << later;
    }
}

// ---- 127 and 169 ----

std::string PanJob(unsigned id, const std::string& more, std::uint32_t first, std::uint32_t last) {
    // Ends inside the [parameters] table, so the caller can append the socket tables directly.
    return "image = \"../img.bin\"\n" + std::string(kSteps) + DumpBlocks(first, last) + Params(id, more);
}

Blocks Range(std::uint32_t first, std::uint32_t count) {
    Blocks b;
    for (std::uint32_t k = 0; k < count; ++k)
        b.push_back(first + k);
    return b;
}

TEST_F(NandhostReplacementMapTest, PanNoMapReplacementsFromTheBootAreasTop) {
    const Bytes image = MakeImage(24);
    WriteBytes("img.bin", image);
    const std::vector<Blocks> bad = {{}, {10, 20}, {10, 20, 511}, {5, 1000}};
    // Replacements go down from 511, and the lowest bad block is served first. A bad 511 is passed
    // over, so host 3 uses 510 and 509. Host 4's block 1000 lies above the boot area and gets no
    // replacement.
    const std::vector<Moves> moves = {{}, {{10, 511}, {20, 510}}, {{10, 510}, {20, 509}}, {{5, 511}}};
    for (unsigned id : {127u, 169u})
        for (const auto& [first, last] : {std::pair<std::uint32_t, std::uint32_t>{0, 23}, {504, 511}}) {
            const std::string name = "pan-" + std::to_string(id) + "-" + std::to_string(first);
            const Job j = RunJob(name, PanJob(id, "", first, last) + hosttest::SocketsToml(bad));
            ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err << j.text;
            // Programming stops at 479, which leaves 480-511 as the reserve: 32 blocks. This is
            // why 33 bad blocks are one too many in the limits test.
            EXPECT_EQ(j.report["selection"]["program"].S(), "0-479");
            for (unsigned n = 1; n <= 4; ++n) {
                SCOPED_TRACE(name + " socket " + std::to_string(n));
                const Blocks& b = bad[n - 1];
                Bytes want = partjob::BlankDump({b.begin(), b.end()}, {}, first, last);
                for (std::uint32_t l = 0; l < 24; ++l) {
                    const auto it = moves[n - 1].find(l);
                    partjob::PutImageBlock(want, first, image, l, it == moves[n - 1].end() ? l : it->second);
                }
                EXPECT_TRUE(SameBytes(Dump(name, n), want));
            }
        }
}

// 33 bad blocks in the image part of host 1: 127 posts its line, then the 33rd replacement
// falls below the reserve: error 40 ends the power-up, nothing programmed anywhere. 169 with
// allowance 5 fails host 2 (six in its boot area) alone; with 40 and the 33 it posts nothing
// and ends with error 40.
TEST_F(NandhostReplacementMapTest, PanNoMapLimits) {
    WriteBytes("img.bin", MakeImage(24));
    // `many` is blocks 100-132. `six` has five blocks in the image's range and block 500 in the
    // reserve, which counts towards the allowance as well: six against 5.
    const Blocks many = Range(100, 33), six = {1, 2, 3, 4, 5, 500};
    // An empty `line` means that no "Too many bad blocks in" entry may be logged. error40
    // separates a power-up that ends the job for all sockets from a failure of host 2 alone.
    struct Case {
        const char* name;
        unsigned id;
        std::string more;
        std::vector<Blocks> bad;
        std::string line;
        bool error40;
    };
    const Case cases[] = {
        {"pan-127-33", 127, "", {many, {}, {7}, {}}, "Too many bad blocks in SKT1 (33 bad blks)", true},
        {"pan-169-six",
         169,
         "\"# of Allowable Bad Blocks in Boot Area\" = 5\n",
         {{}, six, {}, {7}},
         "Too many bad blocks in Boot Storage Area of SKT2 (6 bad blks)",
         false},
        {"pan-169-33",
         169,
         "\"# of Allowable Bad Blocks in Boot Area\" = 40\n",
         {many, {}, {}, {}},
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job j = RunJob(c.name, PanJob(c.id, c.more, 0, 23) + hosttest::SocketsToml(c.bad));
        ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        // Counts entries by their common beginning, so a second line for another socket is noticed
        // too, not just a wrong text.
        std::size_t lines = 0;
        for (const std::string& l : j.report["event_log"].Strings())
            lines += l.find("Too many bad blocks in") != std::string::npos;
        EXPECT_EQ(lines, c.line.empty() ? 0u : 1u);
        if (!c.line.empty()) {
            EXPECT_TRUE(LogHas(j.report, c.line));
        }
        const jsontest::Value* up = StepOf(j, "PowerUp");
        ASSERT_NE(up, nullptr);
        if (c.error40) {
            EXPECT_EQ((*up)["code"].U(), 40u);
            EXPECT_EQ((*up)["error_report"]["message"].S(), "Too many bad blocks in Device");
            // The error comes from host 1's blocks, yet the dumps of all four hosts must be blank
            // apart from their own marks, such as block 7 of host 3.
            for (unsigned n = 1; n <= 4; ++n)
                EXPECT_TRUE(
                    SameBytes(Dump(c.name, n),
                              partjob::BlankDump({c.bad[n - 1].begin(), c.bad[n - 1].end()}, {}, 0, 23)));
        } else {
            ExpectFailure(j, 2, "READ", 1);
            for (unsigned n : {1u, 3u, 4u})
                EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
            // A failed result alone would not show that host 2 was left out of programming, so its
            // page count is checked as well.
            EXPECT_EQ(hosttest::DeviceWork(j.report, "program", 2, "pages_programmed"), 0u);
        }
    }
}

// ---- 174 ----

struct MotorolaSocket {
    Blocks bad;
    // Taken from the top of the device downwards, skipping bad blocks: with 2045 bad, the five are
    // 2047, 2046, 2044, 2043 and 2042. The order must match the markers in MotorolaDump.
    std::vector<std::uint32_t> tables; // devices blocks of NFI, BBT0, BBT1, BBM0, BBM1
    // Replacements go upwards from block 43, the first after the image part, skipping bad ones:
    // with 10 and 43 bad, 10 goes to 44. Block 43 is no image block and gets no entry of its own.
    Moves repl;
};

// A table page as programmed: the buffer's main bytes, the four codes from spare byte 40,
// on page 0 spare byte 1 0x00 and the marker at the page's end.
Bytes MotorolaPage(const Bytes& main, bool page0, const char* marker) {
    Bytes p = main;
    p.resize(kPageBytes, 0xFF);
    // One 3-byte code for each 512 main bytes, at spare bytes 40, 43, 46 and 49. The mark and the
    // marker set below are in the spare area outside these bytes, so they do not change the codes.
    for (std::uint32_t n = 0; n < 4; ++n)
        ECC_Hamming_3BYTE(&p[512 * n], &p[kMainBytes + 40 + 3 * n], 1, CODE_FORM_BIT_SERIAL);
    if (page0) {
        p[kMainBytes + 1] = 0x00;
        std::copy(marker, marker + 4, &p[kPageBytes - 4]);
    }
    return p;
}

Bytes MotorolaDump(const Bytes& image, const MotorolaSocket& s, std::uint32_t first, std::uint32_t last,
                   const Blocks& factoryBad) {
    Bytes want = partjob::BlankDump({factoryBad.begin(), factoryBad.end()}, {}, first, last);
    // Image blocks 43-47 are not placed: those logical blocks belong to the five tables.
    for (std::uint32_t l = 0; l < 43; ++l) {
        const auto it = s.repl.find(l);
        partjob::PutImageBlock(want, first, image, l, it == s.repl.end() ? l : it->second);
    }
    // The BBT fits one page at two bits a block. The BBM uses two bytes a block, so 2048 blocks
    // need 4096 bytes; the third page stays 0xFF but is still programmed with its codes.
    Bytes bbt(kMainBytes, 0xFF), bbm(3 * kMainBytes, 0xFF);
    for (std::uint32_t b : s.bad)
        bbt[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    for (const auto& [b, r] : s.repl)
        StoreLE16(&bbm[2 * b], u16(r - 43));
    const char* const markers[] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (std::uint32_t t = 0; t < 5; ++t) {
        const bool isBbm = t >= 3;
        for (std::uint32_t p = 0; p < 64; ++p) {
            // The two BBM copies have three data pages, the other three tables one. The first
            // table block carries the same main bytes as the BBT copies and differs only in its
            // marker; the remaining pages stay 0xFF.
            const bool data = p < (isBbm ? 3u : 1u);
            Bytes page(kPageBytes, 0xFF);
            if (data) {
                const Bytes main = isBbm ? Bytes(bbm.begin() + std::ptrdiff_t(p * kMainBytes),
                                                 bbm.begin() + std::ptrdiff_t((p + 1) * kMainBytes))
                                         : bbt;
                page = MotorolaPage(main, p == 0, markers[t]);
            }
            PutPage(want, first, s.tables[t], p, page);
        }
    }
    return want;
}

TEST_F(NandhostReplacementMapTest, MotorolaTablesOnTheTopGoodBlocks) {
    const Bytes image = MakeImage(48);
    WriteBytes("img.bin", image);
    const std::vector<MotorolaSocket> sockets = {
        {{}, {2047, 2046, 2045, 2044, 2043}, {}},
        {{10, 43}, {2047, 2046, 2045, 2044, 2043}, {{10, 44}}},
        {{2047}, {2046, 2045, 2044, 2043, 2042}, {}},
        {{5, 2045}, {2047, 2046, 2044, 2043, 2042}, {{5, 43}}},
    };
    std::vector<Blocks> bad;
    for (const auto& s : sockets)
        bad.push_back(s.bad);
    for (const auto& [first, last] : {std::pair<std::uint32_t, std::uint32_t>{0, 47}, {2040, 2047}}) {
        const std::string name = "moto-" + std::to_string(first);
        const Job j =
            RunJob(name, "image = \"../img.bin\"\n" + std::string(kSteps) + DumpBlocks(first, last) +
                             Params(174, "\"BB: max allowed\" = 2000\n") + hosttest::SocketsToml(bad));
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err << j.text;
        hosttest::ExpectNoAddressErrors(j.report);
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE(name + " socket " + std::to_string(n));
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
            EXPECT_TRUE(
                SameBytes(Dump(name, n), MotorolaDump(image, sockets[n - 1], first, last, bad[n - 1])));
        }
        if (first == 0)
            continue;
        // The edge case's bytes: BBM1's page 0 of host 1, host 2's BBM entry and BBT bits.
        const Bytes bbm1 = Page(Dump(name, 1), 2043 - 2040, 0);
        EXPECT_EQ(bbm1[2049], 0x00);
        EXPECT_EQ(Bytes(bbm1.begin() + 2172, bbm1.end()), (Bytes{'m', '1', 'B', 'b'}));
        const Bytes bbm0 = Page(Dump(name, 2), 2044 - 2040, 0), bbt0 = Page(Dump(name, 2), 2046 - 2040, 0);
        EXPECT_EQ(Bytes(bbm0.begin() + 20, bbm0.begin() + 22), (Bytes{0x01, 0x00}));
        EXPECT_EQ(bbt0[2], 0xCF);
        EXPECT_EQ(bbt0[10], 0x3F);
    }
}

// "Special BB Mark Valid" 1, "Bad Block Marker Offset" 5: a block marked at spare bytes 0 and
// 5 is bad, one marked at byte 0 alone is erased and programmed. Offset 63 is refused.
TEST_F(NandhostReplacementMapTest, MotorolaSpecialMarkOffset) {
    const Bytes image = MakeImage(48);
    WriteBytes("img.bin", image);
    const std::string valid = "\"BB: max allowed\" = 2000\n\"Special BB Mark Valid\" = 1\n";
    const std::string sockets = "[socket.1]\n" + Presets({3}, {kMainBytes, kMainBytes + 5}) + "[socket.2]\n" +
                                Presets({3}, {kMainBytes}) + "[socket.3]\n[socket.4]\n";
    const Job j = RunJob("moto-mark", "image = \"../img.bin\"\n" + std::string(kSteps) + DumpBlocks(0, 4) +
                                          Params(174, valid + "\"Bad Block Marker Offset\" = 5\n") + sockets);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err << j.text;
    EXPECT_EQ(j.report["sockets"][0]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{3}));
    // Host 1's block 3 keeps both marks, as a bad block is neither erased nor programmed. Host 2's
    // starts without one, because its mark at byte 0 is expected to be erased.
    Bytes want1 = Marked(0, 4, {3}, {kMainBytes, kMainBytes + 5});
    Bytes want2 = Marked(0, 4, {}, {});
    for (std::uint32_t l = 0; l < 5; ++l) {
        // Block 43 is outside the dump of blocks 0-4, so for host 1 the replacement shows only in
        // block 3 not receiving image data.
        partjob::PutImageBlock(want1, 0, image, l, l == 3 ? 43 : l);
        partjob::PutImageBlock(want2, 0, image, l, l);
    }
    EXPECT_TRUE(SameBytes(Dump("moto-mark", 1), want1));
    EXPECT_TRUE(SameBytes(Dump("moto-mark", 2), want2));

    const Job refused =
        RunJob("moto-63", "image = \"../img.bin\"\n" + std::string(kSteps) + DumpBlocks(0, 0) +
                              Params(174, valid + "\"Bad Block Marker Offset\" = 63\n") + "[socket.1]\n");
    ASSERT_EQ(refused.run.status, 1);
    EXPECT_EQ(refused.report["steps"][0]["code"].U(), 553u);
    EXPECT_EQ(refused.report["steps"][0]["error_report"]["message"].S(),
              "Invalid setting for \"Bad Block Marker Offset\"");
}

// ---- refused host memory ----

// Each host memory request of a job whose sockets all pass refused in turn: one report at
// Initialize, nothing programmed, everything given back (the host checks every Free).
TEST_F(NandhostReplacementMapTest, RefusedHostMemory) {
    // `want` maps "step: message" to the number of refused requests that must end in that report.
    struct Case {
        unsigned id;
        std::uint32_t blocks;
        std::string more, file;
        std::map<std::string, unsigned> want;
    };
    // For 16 and 174 the allowance of 2040 leaves 2048 - 2040 = 8 blocks to program, which matches
    // the image size and keeps the many runs of the sweep short.
    const Case cases[] = {
        {11,
         2,
         "",
         "..\\BBMgr_FS",
         {{"Initialize: Allocation of FS map Failed.", 4u},
          {"Initialize: Allocation of FS map page 0 Failed.", 4u}}},
        {16,
         8,
         "\"BB: max allowed\" = 2040\n",
         "..\\BBMgr_SamMS",
         {{"Initialize: Malloc is not successful.", 7u}}},
        {174,
         8,
         "\"BB: max allowed\" = 2040\n",
         "..\\BBMgr_Motorola_NAND",
         {{"Initialize: Malloc is not successful.", 1u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        WriteBytes("img.bin", c.id == 16 ? SamMsImage(c.blocks) : MakeImage(c.blocks));
        const std::string base = "image = \"../img.bin\"\n" + DumpBlocks(0, 1) +
                                 "steps = [\"powerup\", \"program\"]\n" + Params(c.id, c.more);
        // The second socket has block 1 bad, so the replacement path runs too. Runs without a
        // named report are passed over in the callback; in the others the job must fail and host 1
        // must stay blank.
        const auto reports = FailMallocSweep(
            "mem-" + std::to_string(c.id), base, hosttest::SocketsToml(std::vector<Blocks>{{}, {1}}), c.file,
            1, [this](const std::string& run, const Job& j, std::size_t named) {
                if (!named)
                    return;
                EXPECT_EQ(j.run.status, 1) << run;
                EXPECT_TRUE(SameBytes(Dump(run, 1), partjob::BlankDump({}, {}, 0, 1))) << run;
            });
        std::map<std::string, unsigned> seen;
        for (const auto& r : reports) {
            EXPECT_EQ(r.code, 553u);
            ++seen[r.step + ": " + r.message];
        }
        // Compares the texts and their counts at once, so an added or dropped memory request in a
        // scheme shows up here and needs its number in `cases` adjusted.
        EXPECT_EQ(seen, c.want);
    }
}

} // namespace
