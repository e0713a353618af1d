// The Voicemate2 layouts as a user runs them: the simulated programmer with its 2048-block
// device, an image with address tables, sockets with their own bad blocks. Each socket's
// dump is compared byte for byte with the image where the layout puts it, with the
// socket's management pages and its rebased tables; the management page's entries and code
// words are read from the dump. The regions above the image are shown on the scheme bench.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"

#include "ByteOrder.h"
#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPageBytes = hosttest::kDumpPageBytes;
constexpr std::size_t kBlockBytes = hosttest::kDumpBlockBytes;
constexpr std::uint32_t kBM = 131072; // main bytes of a block
constexpr char kSteps[] =
    "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"";

std::uint8_t* BlockAt(Bytes& b, std::uint32_t blk) {
    return b.data() + std::size_t(blk) * kBlockBytes;
}

void Blank(Bytes& image, std::uint32_t first, std::uint32_t last) {
    std::fill(BlockAt(image, first), BlockAt(image, last + 1), 0xFF);
}

std::uint32_t Word(const Bytes& b, std::uint32_t blk, std::size_t offset) {
    return LoadBE32(b.data() + std::size_t(blk) * kBlockBytes + offset);
}

std::uint32_t AddressCode(std::uint32_t word) {
    u8 w[4];
    StoreBE32(w, word);
    return tools_calculate_ecc(w, 4);
}

Bytes PageOf(const Bytes& dump, std::uint32_t blk, std::uint32_t page) {
    const auto at = dump.begin() + std::ptrdiff_t(blk * kBlockBytes + page * kPageBytes);
    return Bytes(at, at + std::ptrdiff_t(kPageBytes));
}

// A management page as read from a dump: its text, entries (block numbers), code words over
// the dumped bytes, and every byte no entry names erased.
void ExpectManagementPage(const Bytes& page, const std::map<std::uint32_t, std::uint32_t>& entries,
                          const std::string& where) {
    ASSERT_EQ(page.size(), kPageBytes);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 10), "Voicemate2") << where;
    Bytes rest = page;
    std::fill_n(rest.begin(), 10, 0xFF);
    for (const auto& [n, blk] : entries) {
        const std::size_t at = n < 100 ? 10 + 4 * n : n < 200 ? 128 + 4 * (n - 100) : 256 + 4 * (n - 200);
        EXPECT_EQ(LoadBE32(page.data() + at), blk * kBM) << where << " entry " << n;
        std::fill_n(rest.begin() + std::ptrdiff_t(at), 4, 0xFF);
    }
    for (std::size_t half = 0; half < 2; ++half) {
        Bytes h(page.begin() + std::ptrdiff_t(128 * half), page.begin() + std::ptrdiff_t(128 * half + 128));
        std::fill(h.end() - 4, h.end(), 0xFF);
        EXPECT_EQ(LoadBE32(page.data() + 128 * half + 124), tools_calculate_ecc(h.data(), 128))
            << where << " code word " << half;
        std::fill_n(rest.begin() + std::ptrdiff_t(128 * half + 124), 4, 0xFF);
    }
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](std::uint8_t v) { return v == 0xFF; })) << where;
}

// A device's blocks 0..n-1 as the test expects them, from erased.
struct DumpModel {
    explicit DumpModel(std::uint32_t blocks) : bytes(blocks * kBlockBytes, 0xFF) {}
    DumpModel& Mark(std::uint32_t blk) {
        for (std::size_t p = 0; p < 2; ++p)
            bytes[blk * kBlockBytes + p * kPageBytes + 2048] = 0x00;
        return *this;
    }
    DumpModel& Put(const Bytes& image, std::uint32_t logical, std::uint32_t phys) {
        if ((phys + 1) * kBlockBytes <= bytes.size())
            std::copy_n(image.begin() + std::ptrdiff_t(logical * kBlockBytes), kBlockBytes,
                        bytes.begin() + std::ptrdiff_t(phys * kBlockBytes));
        return *this;
    }
    DumpModel& Page(std::uint32_t phys, std::uint32_t page, const Bytes& data) {
        std::copy(data.begin(), data.end(),
                  bytes.begin() + std::ptrdiff_t(phys * kBlockBytes + page * kPageBytes));
        return *this;
    }
    DumpModel& SetWord(std::uint32_t phys, std::size_t offset, std::uint32_t word) {
        StoreBE32(bytes.data() + phys * kBlockBytes + offset, word);
        return *this;
    }
    Bytes bytes;
};

class NandhostVoicemateTest : public hosttest::NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }
    static std::string Outcome(const jsontest::Value& report, unsigned socket) {
        return report["sockets"][socket - 1]["result"].S();
    }
};

std::string JobToml(unsigned id, std::uint32_t lastDump, const std::string& rest,
                    const std::string& top = "") {
    return "image = \"../img.bin\"\nsteps = [" + std::string(kSteps) + "]\ndump_blocks = [0, " +
           std::to_string(lastDump) + "]\n" + top +
           "[parameters]\n\"Bad block handling type\" = " + std::to_string(id) + "\n" + rest;
}

// ---- Scheme 51 ----

// The least image the layout allows: up to region 0's tables. Host socket 4 is clean, 3 has
// bad block 66 (pair 0 on 67/68, the later pairs and the triple two up), 2 has bad block 10
// (logical 63 and 64 share block 64). Each socket gets its own management pages in page 0
// of the blocks holding logical 0 and 65, the region table word into logical 65 follows it
// on socket 3 only, and block 79's words move into the block holding logical 81.
TEST_F(NandhostVoicemateTest, FixedLayoutPerSocket) {
    constexpr std::uint32_t kImageBlocks = 600, kB0 = 524, kLast = kB0 + 2;
    Bytes image = hosttest::MakeImage(kImageBlocks);
    Blank(image, 63, 64);
    Blank(image, 79, 80);
    Blank(image, 82, 192);
    Blank(image, kB0, kB0 + 3);
    Blank(image, kB0 + 68, kB0 + 69);
    StoreBE32(BlockAt(image, kB0), 0x00820010);    // an address in logical 65
    StoreBE32(BlockAt(image, 79), 0x00820020);     // logical 65
    StoreBE32(BlockAt(image, 79) + 8, 0x00A20030); // logical 81 itself
    WriteBytes("img.bin", image);
    const Job j = RunJob("vm51", JobToml(51, kLast,
                                         "[socket.2]\nbad_blocks = [10]\n[socket.3]\nbad_blocks = [66]\n"
                                         "[socket.4]\n",
                                         "read_socket = 3\n"));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err << j.text;
    for (unsigned n = 2; n <= 4; ++n)
        EXPECT_EQ(Outcome(j.report, n), "pass") << n;
    ExpectNoAddressErrors(j.report);

    // The management pages: the clean socket's entries as the layout gives them, the others
    // moved by their bad blocks and listing them.
    std::map<std::uint32_t, std::uint32_t> clean = {
        {0, 1},      {1, 65},     {16, 79},    {17, 82},    {18, 82},    {19, 193},  {20, 193},  {21, 449},
        {22, 449},   {23, 513},   {24, 1718},  {25, 2048},  {100, 524},  {101, 526}, {102, 592}, {103, 592},
        {104, 593},  {105, 922},  {106, 922},  {107, 924},  {108, 990},  {109, 990}, {110, 991}, {111, 1320},
        {112, 1320}, {113, 1322}, {114, 1388}, {115, 1388}, {116, 1389}, {117, 1718}};
    for (std::uint32_t k = 0; k < 7; ++k) {
        clean[2 + 2 * k] = 65 + 2 * k;
        clean[3 + 2 * k] = 67 + 2 * k;
    }
    std::map<std::uint32_t, std::uint32_t> skt3 = clean;
    for (std::uint32_t n = 2; n <= 18; ++n)
        skt3[n] = clean[n] + 2;
    skt3[200] = 66;
    std::map<std::uint32_t, std::uint32_t> skt2 = clean;
    skt2[200] = 10;

    const Bytes d4 = Dump("vm51", 4), d3 = Dump("vm51", 3), d2 = Dump("vm51", 2);
    ASSERT_EQ(d4.size(), (kLast + 1) * kBlockBytes);
    // Entry 1, block 65: the bytes 00 82 00 00.
    EXPECT_EQ(Word(d4, 0, 14), 0x00820000u);
    ExpectManagementPage(PageOf(d4, 0, 0), clean, "socket 4 block 0");
    ExpectManagementPage(PageOf(d3, 0, 0), skt3, "socket 3 block 0");
    ExpectManagementPage(PageOf(d2, 0, 0), skt2, "socket 2 block 0");
    EXPECT_EQ(PageOf(d4, 65, 0), PageOf(d4, 0, 0));
    EXPECT_EQ(PageOf(d3, 67, 0), PageOf(d3, 0, 0));
    EXPECT_EQ(PageOf(d2, 65, 0), PageOf(d2, 0, 0));

    // Socket 4: every block at its own number, block 79's word into logical 65 moved into 81.
    DumpModel m4(kLast + 1);
    for (std::uint32_t b = 0; b <= kLast; ++b)
        m4.Put(image, b, b);
    m4.Page(0, 0, PageOf(d4, 0, 0)).Page(65, 0, PageOf(d4, 0, 0));
    m4.SetWord(79, 0, 0x00A20020).SetWord(80, 0, AddressCode(0x00A20020));
    EXPECT_TRUE(SameBytes(d4, m4.bytes));

    // Socket 3: block 65 blank, pair 0 on 67/68 and everything to logical 81 two up; the
    // table word into logical 65 becomes 00 86 00 10 with its code word in b_0 + 2; block
    // 79's words (on block 81) move into block 83.
    DumpModel m3(kLast + 1);
    for (std::uint32_t b = 0; b <= kLast; ++b)
        if (b < 82 || b > 192) // 82-192 blank, all on block 192
            m3.Put(image, b, b >= 65 && b <= 81 ? b + 2 : b);
    m3.Mark(66);
    m3.Page(0, 0, PageOf(d3, 0, 0)).Page(67, 0, PageOf(d3, 0, 0));
    m3.SetWord(kB0, 0, 0x00860010).SetWord(kB0 + 2, 0, AddressCode(0x00860010));
    m3.SetWord(81, 0, 0x00A60020).SetWord(82, 0, AddressCode(0x00A60020));
    m3.SetWord(81, 8, 0x00A60030).SetWord(82, 8, AddressCode(0x00A60030));
    EXPECT_TRUE(SameBytes(d3, m3.bytes));
    EXPECT_EQ(Word(d3, kB0, 0), 0x00860010u);

    // Socket 2: logical 10-63 one up, 63 and 64 both on block 64; the region word unchanged.
    DumpModel m2(kLast + 1);
    for (std::uint32_t b = 0; b <= kLast; ++b)
        m2.Put(image, b, b >= 10 && b <= 63 ? b + 1 : b);
    m2.Mark(10);
    m2.Page(0, 0, PageOf(d2, 0, 0)).Page(65, 0, PageOf(d2, 0, 0));
    m2.SetWord(79, 0, 0x00A20020).SetWord(80, 0, AddressCode(0x00A20020));
    EXPECT_TRUE(SameBytes(d2, m2.bytes));
    EXPECT_EQ(Word(d2, kB0, 0), 0x00820010u);

    // The read of socket 3 stores every page at its plain place: its management page in
    // blocks 0 and 65, its rebased tables, the rest the image.
    const Bytes back = ReadBytes(OutDir("vm51") / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    Bytes want = image;
    for (std::uint32_t b = 0; b <= kLast; ++b) {
        const std::uint32_t phys = b >= 65 && b <= 81 ? b + 2 : b >= 82 && b <= 192 ? 192 : b;
        std::copy_n(m3.bytes.begin() + std::ptrdiff_t(phys * kBlockBytes), kBlockBytes,
                    want.begin() + std::ptrdiff_t(b * kBlockBytes));
    }
    EXPECT_TRUE(SameBytes(back, want));
}

// ---- Scheme 65 ----

constexpr char kLangSteps[] = "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"powerdown\"";
constexpr char kSpace140[] = "[host]\nwork_space = 19496960\n"; // 140 blocks with their spare areas

std::string LangJob(const std::string& params, const std::string& rest, std::uint32_t lastDump = 0) {
    return "image = \"../img.bin\"\nsteps = [" + std::string(kLangSteps) + "]\ndump_blocks = [0, " +
           std::to_string(lastDump) + "]\n[parameters]\n\"Bad block handling type\" = 65\n" + params + rest;
}

// Four language regions; host socket 3 has bad block 65: its single block is 66, the pairs
// follow from 67, the quads from 81 and 85, and the tables of blocks 80 and 84 move into
// their quads' third blocks there; logical 88-128 share block 128 on both sockets.
TEST_F(NandhostVoicemateTest, LanguageRegionsPerSocket) {
    constexpr std::uint32_t kImageBlocks = 130, kLast = 129;
    Bytes image = hosttest::MakeImage(kImageBlocks);
    Blank(image, 63, 64);
    Blank(image, 80, 81);
    Blank(image, 84, 85);
    Blank(image, 88, 128);
    StoreBE32(BlockAt(image, 80), 0x00840004); // logical 66
    StoreBE32(BlockAt(image, 84), 0x00AC0004); // logical 86, quad 2's third block
    WriteBytes("img.bin", image);
    const Job j = RunJob(
        "vm65", LangJob("\"Voicemate2 - language cnt\" = 4\n",
                        std::string(kSpace140) + "[socket.3]\nbad_blocks = [65]\n[socket.4]\n", kLast));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err << j.text;
    EXPECT_EQ(Outcome(j.report, 3), "pass");
    EXPECT_EQ(Outcome(j.report, 4), "pass");
    ExpectNoAddressErrors(j.report);

    std::map<std::uint32_t, std::uint32_t> clean = {{0, 1},    {1, 65},   {2, 65},  {17, 80},  {18, 84},
                                                    {19, 84},  {20, 88},  {21, 88}, {22, 129}, {23, 129},
                                                    {24, 385}, {25, 385}, {26, 449}};
    for (std::uint32_t k = 0; k < 7; ++k) {
        clean[3 + 2 * k] = 66 + 2 * k;
        clean[4 + 2 * k] = 68 + 2 * k;
    }
    for (std::uint32_t n = 0; n < 4; ++n) {
        const std::uint32_t b = 456 + 398 * n, e = 100 + 6 * n;
        const std::uint32_t blocks[6] = {b, b + 2, b + 68, b + 68, b + 69, b + 398};
        for (std::uint32_t k = 0; k < 6; ++k)
            clean[e + k] = blocks[k];
    }
    std::map<std::uint32_t, std::uint32_t> skt3 = clean;
    for (std::uint32_t n = 2; n <= 21; ++n)
        skt3[n] = clean[n] + 1;
    skt3[200] = 65;
    const Bytes d4 = Dump("vm65", 4), d3 = Dump("vm65", 3);
    ExpectManagementPage(PageOf(d4, 0, 0), clean, "socket 4");
    ExpectManagementPage(PageOf(d3, 0, 0), skt3, "socket 3");
    // Region 0's entries: 456, 458, 524, 524, 525, 854.
    EXPECT_EQ(LoadBE32(d4.data() + 128), 456 * kBM);
    EXPECT_EQ(LoadBE32(d4.data() + 128 + 20), 854 * kBM);

    DumpModel m4(kLast + 1);
    for (std::uint32_t b = 0; b <= kLast; ++b)
        m4.Put(image, b, b);
    m4.Page(0, 0, PageOf(d4, 0, 0)).Page(65, 0, PageOf(d4, 0, 0));
    m4.SetWord(80, 0, 0x00A40004).SetWord(81, 0, AddressCode(0x00A40004));
    EXPECT_TRUE(SameBytes(d4, m4.bytes));

    DumpModel m3(kLast + 1);
    for (std::uint32_t b = 0; b <= kLast; ++b)
        if (b < 88 || b > 128)
            m3.Put(image, b, b >= 65 && b <= 87 ? b + 1 : b);
    m3.Mark(65);
    m3.Page(0, 0, PageOf(d3, 0, 0)).Page(66, 0, PageOf(d3, 0, 0));
    m3.SetWord(81, 0, 0x00A60004).SetWord(82, 0, AddressCode(0x00A60004));
    m3.SetWord(85, 0, 0x00AE0004).SetWord(86, 0, AddressCode(0x00AE0004));
    EXPECT_TRUE(SameBytes(d3, m3.bytes));
}

// Initialize refuses before anything is programmed: the host's default 16 MiB of work space
// is short of 140 blocks, the count must be 4 or 5 and present, and five regions would
// reach down over the fixed areas of this device.
TEST_F(NandhostVoicemateTest, LanguageRegionsRefusals) {
    WriteBytes("img.bin", hosttest::MakeImage(1));
    struct Case {
        const char* name;
        std::string params, rest, text;
    };
    const std::string at = "code 553: configuration, device or image error (error report at "
                           "..\\BBMgr_Voicemate2_1_27 line ";
    const std::string range = at + "345: \"Parameter out of range: Voicemate2 - language cnt \")";
    const Case cases[] = {
        {"nospace", "\"Voicemate2 - language cnt\" = 4\n", "",
         "code 545: not enough memory or work space for tables (error report at "
         "..\\BBMgr_Voicemate2_1_27 line "},
        {"three", "\"Voicemate2 - language cnt\" = 3\n", kSpace140, range},
        {"six", "\"Voicemate2 - language cnt\" = 6\n", kSpace140, range},
        {"five", "\"Voicemate2 - language cnt\" = 5\n", kSpace140, range},
        {"missing", "", kSpace140, at + "343: \"Missing parameter: Voicemate2 - language cnt\")"},
    };
    for (const Case& c : cases) {
        const Job j = RunJob(std::string("refuse-") + c.name, LangJob(c.params, c.rest + "[socket.4]\n"));
        EXPECT_EQ(j.run.status, 1) << c.name << j.run.out << j.run.err;
        EXPECT_NE(j.text.find(c.text), std::string::npos) << c.name << "\n" << j.text;
        if (std::string(c.name) == "nospace") {
            EXPECT_NE(j.text.find("\"Work Space not large enough, check Database !!!\")"), std::string::npos);
        }
        const Bytes d = Dump(std::string("refuse-") + c.name, 4);
        EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](std::uint8_t v) { return v == 0xFF; })) << c.name;
    }
}

} // namespace
