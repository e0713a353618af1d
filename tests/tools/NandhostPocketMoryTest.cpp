// "Samsung PocketMory Filesystem" (111) run as a user runs it: one bank, partitions
// 0-3/2, 4-7/1, 8-15/4, 16-23/4, 24-31/0, 32-47/0, 48-63/8 (Start-End/Length), a 64-block
// image whose reserve blocks 32-47 are erased. Four sockets with different bad blocks;
// each dump of blocks 0-63 is checked byte for byte against the placement the test names
// and the context page built by the test's own model (record layout, BCH by division).
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "support/PocketMoryModel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Blocks = std::set<std::uint32_t>;
using hosttest::kDumpBlockBytes;
using hosttest::kDumpPageBytes;
using hosttest::LogHas;
using hosttest::SameBytes;

const char kFile[] = "..\\BBMgr_SAM_PocketMory";
constexpr std::uint32_t kImageBlocks = 64;
const std::uint32_t kLayout[7][3] = {{0, 3, 2},   {4, 7, 1},   {8, 15, 4}, {16, 23, 4},
                                     {24, 31, 0}, {32, 47, 0}, {48, 63, 8}};

std::string Params(std::uint32_t option = 0) {
    std::string p = "[parameters]\n\"Bad block handling type\" = 111\n";
    for (unsigned n = 1; n <= 7; ++n) {
        const std::string base = "\"PocketMory " + std::to_string(n) + " ";
        const std::uint32_t* v = kLayout[n - 1];
        p += base + "Start\" = " + std::to_string(v[0]) + "\n" + base + "End\" = " + std::to_string(v[1]) +
             "\n" + base + "Length\" = " + std::to_string(v[2]) + "\n" + base +
             "Option\" = " + std::to_string(n == 1 ? option : 0) + "\n";
    }
    return p;
}

Bytes Image() {
    Bytes image = hosttest::MakeImage(kImageBlocks);
    std::fill(image.begin() + std::ptrdiff_t(32 * kDumpBlockBytes),
              image.begin() + std::ptrdiff_t(48 * kDumpBlockBytes), 0xFF);
    return image;
}

// Per host socket: its bad blocks, where its map leaves the identity, its context record.
struct SocketCase {
    Blocks bad;
    std::map<std::uint32_t, std::uint32_t> moved; // logical -> physical
    pmmodel::Record record;
};

std::vector<SocketCase> Cases() {
    std::vector<SocketCase> c(4);
    for (auto& s : c)
        s.record.firstBlock = 48;
    // TOC on 5; 10-11 on the next good pair 12-13; bad 17 on the reserve's first block.
    c[1].bad = {4, 10, 17};
    c[1].moved = {{4, 5}, {10, 12}, {11, 13}, {17, 32}};
    c[1].record.count = c[1].record.planeCount = 1;
    c[1].record.list = {{0, 17}};
    c[1].record.bitmapBlocks = {17};
    // Slot 0's second block bad: the context in slot 1 (code 0) on block 26; the reserve's
    // bad 33 keeps its entry 0xFFFF, partition 7's bad 50 takes entry 0 and block 32.
    c[2].bad = {25, 33, 50};
    c[2].moved = {{24, 26}, {50, 32}};
    c[2].record.count = c[2].record.planeCount = 3;
    c[2].record.list = {{0, 50}, {1, 0xFFFF}};
    c[2].record.bitmapBlocks = {50};
    c[2].record.slots[0] = 1;
    c[2].record.slotCode = 0;
    c[3].bad = {48, 2047};
    c[3].moved = {{48, 32}};
    c[3].record.count = c[3].record.planeCount = 2;
    c[3].record.list = {{0, 48}, {1, 2047}};
    c[3].record.bitmapBlocks = {48, 2047};
    return c;
}

bool Selected(std::uint32_t b) {
    return b <= 1 || b == 4 || (b >= 8 && b <= 11) || (b >= 16 && b <= 19) || b == 24 ||
           (b >= 32 && b <= 55) || b >= 64;
}

bool Blank(const Bytes& image, std::uint32_t blk) {
    const auto first = image.begin() + std::ptrdiff_t(blk * kDumpBlockBytes);
    return std::all_of(first, first + std::ptrdiff_t(kDumpBlockBytes),
                       [](std::uint8_t v) { return v == 0xFF; });
}

Bytes ExpectedDump(const Bytes& image, const SocketCase& s) {
    Bytes dump = partjob::BlankDump(s.bad, {}, 0, 63);
    for (std::uint32_t log = 0; log < kImageBlocks; ++log) {
        if (!Selected(log) || Blank(image, log))
            continue;
        const auto it = s.moved.find(log);
        const std::uint32_t phys = it != s.moved.end() ? it->second : log;
        partjob::PutImageBlock(dump, 0, image, log, phys);
        if (log == 24) {
            const Bytes page = pmmodel::ContextPage(s.record);
            std::copy(page.begin(), page.end(), dump.begin() + std::ptrdiff_t(phys * kDumpBlockBytes));
        }
    }
    return dump;
}

class NandhostPocketMoryTest : public hosttest::NandhostJobTest {
protected:
    void SetUp() override {
        hosttest::NandhostJobTest::SetUp();
        image = Image();
        WriteBytes("img.bin", image);
    }
    static std::string Sockets() {
        std::vector<Blocks> sets;
        for (const SocketCase& c : Cases())
            sets.push_back(c.bad);
        return hosttest::SocketsToml(sets);
    }
    Bytes image;
};

TEST_F(NandhostPocketMoryTest, FourSocketsGetTheirMapsRecordsAndContextPages) {
    const Job j = RunJob("job", "image = \"../img.bin\"\ndump_blocks = [0, 63]\n"
                                "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n" +
                                    Params() + Sockets());
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err << j.text;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-1, 4, 8-11, 16-19, 24, 32-55, 64-2047");
    // The selected blocks with data, 32-47 left out: the reserve's erased pages are never
    // written, only the replacements' data reach it.
    std::uint64_t pages = 0;
    for (std::uint32_t b = 0; b < kImageBlocks; ++b)
        pages += Selected(b) && !Blank(image, b) ? 64 : 0;
    const std::vector<SocketCase> cases = Cases();
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), pages);
        EXPECT_TRUE(SameBytes(hosttest::ReadBytes(OutDir("job") / ("socket-" + std::to_string(n) + ".dump")),
                              ExpectedDump(image, cases[n - 1])));
    }
    hosttest::ExpectNoAddressErrors(j.report);
}

// Settings refused at Initialize with the scheme's file: nothing reaches the devices.
TEST_F(NandhostPocketMoryTest, RefusedSettingsWriteNothing) {
    struct Case {
        const char* name;
        std::string params;
        const char* message;
        const char* imageFile;
    };
    const std::string p = Params();
    using hosttest::EditParameter;
    const std::string twoBanks = EditParameter(p, "PocketMory 1 Option", std::to_string(0x0F000000));
    const Case cases[] = {
        {"missing", EditParameter(p, "PocketMory 4 Option", ""), "Missing parameter: PocketMory 4 Option",
         "img.bin"},
        {"end", EditParameter(p, "PocketMory 7 End", "2049"), "Partition End Address exceeds device size.",
         "img.bin"},
        {"unused", EditParameter(p, "PocketMory 1 Start", "4294967295"),
         "Partition Start Address is invalid value.", "img.bin"},
        {"start", EditParameter(p, "PocketMory 3 Start", "16"), "Partition Start Address is invalid value.",
         "img.bin"},
        {"length", EditParameter(p, "PocketMory 2 Length", "5"), "Partition Length is invalid value.",
         "img.bin"},
        {"order", EditParameter(p, "PocketMory 4 Start", "14"), "Partitions overlap or are out of order.",
         "img.bin"},
        {"bank",
         EditParameter(EditParameter(twoBanks, "PocketMory 7 End", "1024"), "PocketMory 7 Length", "8"),
         "PocketMory layout does not fit the bank or the VFL context", "img.bin"},
        {"reserve",
         EditParameter(
             EditParameter(EditParameter(p, "PocketMory 6 End", "832"), "PocketMory 7 Start", "833"),
             "PocketMory 7 End", "900"),
         "PocketMory layout does not fit the bank or the VFL context", "img.bin"},
        {"slots", EditParameter(EditParameter(p, "PocketMory 5 End", "32"), "PocketMory 6 Start", "33"),
         "PocketMory layout does not fit the bank or the VFL context", "img.bin"},
        {"short-image", p, "Image does not reach the VFL context.", "short.bin"},
    };
    WriteBytes("short.bin", hosttest::MakeImage(20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job j =
            RunJob(c.name, std::string("image = \"../") + c.imageFile +
                               "\"\ndump_blocks = [0, 7]\nsteps = [\"powerup\", \"erase\", \"program\"]\n" +
                               c.params + Sockets());
        EXPECT_EQ(j.run.status, 1);
        const auto& step = j.report["steps"][0];
        ASSERT_TRUE(step.Has("error_report")) << j.text;
        EXPECT_EQ(step["code"].U(), 553u);
        EXPECT_EQ(step["error_report"]["file"].S(), kFile);
        EXPECT_EQ(step["error_report"]["message"].S(), c.message);
        EXPECT_TRUE(SameBytes(hosttest::ReadBytes(OutDir(c.name) / "socket-1.dump"),
                              partjob::BlankDump({}, {}, 0, 7)));
    }
}

// Each host memory request of Initialize and power-up refused in turn: the scheme's own
// (a map and a record per socket) end Initialize with its text; nothing is written.
TEST_F(NandhostPocketMoryTest, RefusedHostMemory) {
    const std::string base =
        "image = \"../img.bin\"\ndump_blocks = [0, 3]\nsteps = [\"powerup\"]\n" + Params();
    const auto refusals = FailMallocSweep("malloc", base, "[socket.1]\n", kFile);
    std::map<std::string, unsigned> seen;
    for (const auto& r : refusals) {
        EXPECT_EQ(r.code, 553u);
        ++seen[r.step + ": " + r.message];
    }
    const std::map<std::string, unsigned> want = {{"Initialize: Malloc is not successful.", 8u}};
    EXPECT_EQ(seen, want);
}

} // namespace
