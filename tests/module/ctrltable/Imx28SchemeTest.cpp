// "Generic MPF NFC IMX28 BBT" on the scheme bench: the DBBT pages each socket receives
// (the list cut at a partition's End, x16 byte order), the chip-ID page through a one-page
// window, the boot partitions keeping their bad blocks and the shortage tests, the mark
// descriptor, and the DBBT read back at the next power-up.
#include "support/Imx28Image.h"
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "badblock/codes/Imx28BootCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;

using imx28::ChipIdSetup;
using imx28::ImagePage;
using imx28::Imx28Setup;
using imx28::kParts;
using imx28::Part;
using imx28::Small;

using bbtest::Has;

Bytes ExpectedTable(const std::vector<u32>& listed, u32 bytes, u32 ffAt) {
    Bytes p(bytes, 0);
    std::memset(p.data() + 1, 0xFF, 9);
    StoreLE32(p.data() + 14, u32(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i)
        StoreLE32(p.data() + 18 + 4 * i, listed[i]);
    p[ffAt] = 0xFF;
    Imx28PageParity(p.data(), bytes);
    return p;
}

Bytes ExpectedHeader(SchemeSetup& s, u32 n) {
    const u32 bytes = s.geometry.PageBytes();
    const u8* t = ImagePage(s, 4, 0);
    Bytes p(t, t + bytes);
    StoreLE32(p.data() + 22, n);
    StoreLE32(p.data() + 26, n * 4 / 2048 + 1);
    StoreLE32(p.data() + 10, Imx28CheckSum(p.data(), 14, 508));
    Imx28PageParity(p.data(), bytes);
    return p;
}

void Swap(Bytes& b) {
    for (size_t k = 0; k + 1 < b.size(); k += 2)
        std::swap(b[k], b[k + 1]);
}

// "iMX DBBT last partition included in DBBT" 2 lists only the bad blocks up to block 19;
// a socket without bad blocks gets count 0 and one page; the DBBT pages in every DBBT
// block but a bad one; the first two partitions keep their bad blocks.
TEST(Imx28SchemeTest, DbbtPagesPerSocket) {
    SchemeSetup s = Imx28Setup(kParts);
    s.values["iMX DBBT last partition included in DBBT"] = 2;
    // Block 9 stays in place and is programmed: the boot ROM's second partition keeps its
    // blocks, bad or not (only the boot area's bad blocks are left out).
    s.expectNoFindings = false;
    SchemeDevices d;
    d.badBlocks[0] = {2, 9, 30, 40};
    d.badBlocks[1] = {6};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    const u32 bytes = s.geometry.PageBytes();
    struct Want {
        unsigned socket;
        std::vector<u32> listed;
    };
    for (const Want& w : {Want{0, {2, 9}}, Want{1, {6}}, Want{2, {}}}) {
        SCOPED_TRACE(w.socket);
        const Bytes header = ExpectedHeader(s, u32(w.listed.size()));
        const Bytes table = ExpectedTable(w.listed, bytes, 2048);
        for (u32 b = 4; b < 8; ++b) {
            if (w.socket == 1 && b == 6) {
                EXPECT_EQ(r.sockets[1].Page(6, 0), nullptr);
                continue;
            }
            EXPECT_EQ(r.sockets[w.socket].Page(b, 0)->Whole(), header) << b;
            EXPECT_EQ(r.sockets[w.socket].Page(b, 4)->Whole(), table) << b;
        }
    }
    // The known answer of the image's last piece holds for every socket.
    const Bytes h = r.sockets[2].Page(4, 0)->Whole();
    ASSERT_EQ(h.size(), bytes);
    EXPECT_EQ(h[2097], 0x92);
    EXPECT_EQ(h[2109], 0x92);
    EXPECT_EQ(r.sockets[0].placement[9], 9u);
    EXPECT_EQ(r.sockets[0].placement[30], 31u);
    EXPECT_TRUE(Has(r.eventLog, "SKT:4, Blocks mapped 30 --> 31"));
    EXPECT_TRUE(r.sockets[0].active);
    EXPECT_EQ(r.sockets[0].writesToBadBlocks, std::vector<u32>{9});
}

TEST(Imx28SchemeTest, X16PagesAreSwapped) {
    SchemeGeometry g = Small();
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    SchemeSetup s = Imx28Setup(kParts, g);
    SchemeDevices d;
    d.badBlocks[0] = {30};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    Bytes header = ExpectedHeader(s, 1), table = ExpectedTable({30}, 2176, 1024);
    Swap(header);
    Swap(table);
    EXPECT_EQ(r.sockets[0].Page(5, 0)->Whole(), header);
    EXPECT_EQ(r.sockets[0].Page(5, 4)->Whole(), table);
}

// The chip-ID page needs a window of one page: blocks of one page, windows of one block.
TEST(Imx28SchemeTest, ChipIdPage) {
    struct Case {
        const char* name;
        std::string signature;
        bool hostBlank; // the host's page starts with 32 bytes 0xFF
        bool moved;
    };
    const std::string sig = "0123456789abcdefghijklmnopqrstuv";
    for (const Case& c : {Case{"signature", sig, false, true}, Case{"short", "AB", false, true},
                          Case{"no signature, blank host page", std::string(32, '\xFF'), true, false},
                          Case{"no signature, host page", std::string(32, '\xFF'), false, true}}) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = ChipIdSetup(c.signature);
        if (c.hostBlank)
            std::memset(ImagePage(s, 20, 0), 0xFF, 32);
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->message;
        EXPECT_TRUE(Has(r.eventLog, "iMX28 - Enabled CHIP_ID Block: 20"));
        const u8* host = ImagePage(s, 20, 0);
        Bytes want(host, host + 2176);
        if (c.signature[0] != '\xFF')
            for (size_t k = 0; k < 32; ++k)
                want[k] = k < c.signature.size() ? u8(c.signature[k]) : 0xFF;
        if (c.moved) {
            std::memmove(want.data() + 10, want.data(), 32);
            std::memset(want.data(), 0xFF, 10);
            Imx28PageParity(want.data(), 2176);
        }
        EXPECT_EQ(r.sockets[0].Page(20, 0)->Whole(), want);
    }
    // An FCB whose checksum does not match is programmed as it is, and no chip-ID page
    // follows.
    {
        SchemeSetup s = ChipIdSetup(sig);
        ImagePage(s, 0, 0)[12] ^= 1;
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->message;
        const u8* host = ImagePage(s, 20, 0);
        EXPECT_EQ(r.sockets[0].Page(20, 0)->Whole(), Bytes(host, host + 2176));
        const u8* fcb = ImagePage(s, 0, 0);
        EXPECT_EQ(r.sockets[0].Page(0, 0)->Whole(), Bytes(fcb, fcb + 2176));
    }
    // The default chip-ID block lies beyond this device: nothing is selected for it.
    {
        SchemeSetup s = Imx28Setup({{0, 7, 8}, {8, 31, 20}}, Small(1), 0);
        s.values["ChipID-Programming"] = 1;
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        EXPECT_TRUE(h.Result().unknownRequests.empty());
        EXPECT_FALSE(Has(h.Result().eventLog, "iMX28 - Enabled CHIP_ID Block: 4096"));
        h.Finish();
    }
    // A wider window breaks the assertion.
    SchemeSetup s = Imx28Setup({{0, 7, 8}, {8, 31, 20}}, Small(1), 0);
    s.windowBlocks = 4;
    s.values["ChipID-Programming"] = 1;
    s.values["ChipID-Sector"] = 20;
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 32u);
    EXPECT_EQ(r.error->message, "assert failed: img_page_sz <= m_page_sz_bytes");
}

TEST(Imx28SchemeTest, ShortPartitions) {
    SchemeSetup s = Imx28Setup({{1, 3, 3}, {8, 19, 12}, {20, 29, 8}});
    s.expectNoFindings = false; // socket 2's bad blocks of the second partition are programmed
    SchemeDevices d;
    d.badBlocks[0] = {1, 2, 3};
    d.badBlocks[1] = {20, 21, 22};
    d.badBlocks[2] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}; // one good block in index 1: enough
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_TRUE(Has(r.eventLog, "Not enough good blocks in partition 0 on DUT4 \n"));
    EXPECT_TRUE(Has(r.eventLog, "Not enough blocks in partition 2 on DUT3 \n"));
    EXPECT_FALSE(r.sockets[0].active);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_TRUE(r.sockets[2].active);
}

// A bad block in a partition that ends below blocks the image also fills (here 32 on,
// outside the partitions): the walk's last logical blocks would land on them, programming
// two logical blocks onto one. They stay unplaced; the blocks after End keep their own.
// (The fuzz regression fuzz_image/281-walk-past-end.)
TEST(Imx28SchemeTest, WalkPastEndLeavesBlocksUnplaced) {
    for (const std::vector<u32>& bad : {std::vector<u32>{30}, std::vector<u32>{2, 9, 30, 40}}) {
        SchemeSetup s = ChipIdSetup("0123456789abcdefghijklmnopqrstuv");
        SchemeDevices d;
        d.badBlocks[0] = bad;
        const SchemeRunResult r = SchemeHarness::Run(s, d);
        ASSERT_FALSE(r.error) << r.error->message;
        const auto& m = r.sockets[0].placement;
        EXPECT_EQ(m[29], bad.size() == 1 ? 29u : 31u) << bad.size();
        EXPECT_EQ(m[31], 0xFFFFFFFFu) << bad.size();
        for (u32 b = 32; b < 40; ++b) {
            EXPECT_EQ(m[b], b);
            ASSERT_NE(r.sockets[0].Page(b, 0), nullptr) << b;
            EXPECT_EQ(r.sockets[0].Page(b, 0)->Whole(), bbtest::ImagePage(s.image, s.geometry, b, 0)) << b;
        }
        EXPECT_TRUE(r.sockets[0].active);
    }
}

TEST(Imx28SchemeTest, MarkDescriptor) {
    struct Case {
        u32 mainWords, spareWords;
        u32 marked;
    };
    for (const Case& c : {Case{2048, 128, 0}, Case{512, 16, 5}}) {
        SchemeGeometry g = Small();
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        SchemeSetup s = Imx28Setup(kParts, g, 0);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        const u16* codes = h.Scheme()->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        for (u32 k = 0; k < 63; ++k)
            EXPECT_EQ(codes[k], k == c.marked ? 3 : 0) << k;
        EXPECT_EQ(codes[63], 15);
        h.Finish();
    }
}

// The next power-up reads each socket's DBBT back: its entries are the socket's bad
// blocks, a count of 0 is a programmed device too, and a header's count is matched only by
// a table page of that count.
TEST(Imx28SchemeTest, DbbtReadBack) {
    SchemeSetup s = Imx28Setup(kParts);
    const u32 bytes = s.geometry.PageBytes();
    SchemeDevices d;
    auto put = [&](unsigned socket, u32 blk, u32 page, Bytes p) {
        d.pages[socket][{blk, page}] = std::move(p);
    };
    put(0, 4, 0, ExpectedHeader(s, 2));
    // The search reads page 4 of blocks 5-8 and 10 (not of block 4).
    put(0, 5, 4, ExpectedTable({9, 33}, bytes, 2048));
    put(1, 4, 0, ExpectedHeader(s, 0));
    put(1, 5, 4, ExpectedTable({}, bytes, 2048));
    // Socket 2: a table of another count first, the right one in the next block.
    put(2, 4, 0, ExpectedHeader(s, 1));
    put(2, 5, 4, ExpectedTable({40, 41}, bytes, 2048));
    put(2, 6, 4, ExpectedTable({50}, bytes, 2048));
    s.values["bad block detection"] = 2; // socket 3 fresh
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(d));
    const SchemeRunResult& r = h.Result();
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{9, 33}));
    EXPECT_TRUE(r.sockets[1].listed.empty());
    EXPECT_TRUE(r.sockets[1].active);
    EXPECT_EQ(r.sockets[2].listed, (std::vector<u32>{50}));
    EXPECT_TRUE(Has(r.eventLog, "Fresh and Reprogram devices are mixed  skt:1 badDUT:8 2"));
    EXPECT_FALSE(r.sockets[3].active);
    // The encoder holds no host memory: the destructor's mask has only its fixed bit.
    EXPECT_TRUE(Has(h.Finish().eventLog, "IMX28 dtor 40"));
}

// A list of 127 blocks would put entry 126 on the first piece's parity: that socket is
// failed, while 126 entries still fit.
TEST(Imx28SchemeTest, DbbtListTooLong) {
    SchemeGeometry g = Small();
    g.blocks = 300;
    g.maxBad = 200;
    SchemeSetup s = Imx28Setup({{0, 7, 8}, {8, 19, 12}, {20, 299, 10}}, g);
    SchemeDevices d;
    for (u32 b = 100; b < 227; ++b)
        d.badBlocks[0].push_back(b);
    d.badBlocks[1].assign(d.badBlocks[0].begin(), d.badBlocks[0].end() - 1);
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_TRUE(Has(r.eventLog, "DBBT table too long on DUT4 \n"));
    EXPECT_FALSE(r.sockets[0].active);
    ASSERT_TRUE(r.sockets[1].active);
    EXPECT_EQ(r.sockets[1].Page(4, 4)->Whole(), ExpectedTable(d.badBlocks[1], s.geometry.PageBytes(), 2048));
}

TEST(Imx28SchemeTest, RefusedHostMemory) {
    const SchemeSetup s = Imx28Setup(kParts);
    SchemeHarness probe(s);
    ASSERT_TRUE(probe.Initialize());
    const u64 requests = probe.host().Memory().MallocCalls();
    probe.Finish();
    // Twelve socket pages, the image DBBT page, the byte map, four maps, the descriptor:
    // each refused in turn is 553, never a crash or a silent success.
    u32 refused = 0;
    for (u64 n = 1; n <= requests; ++n) {
        SchemeSetup f = s;
        f.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(f);
        if (!h.Initialize() && h.Result().error && h.Result().error->message == "Malloc is not successful.") {
            EXPECT_EQ(h.Result().error->code, 553u);
            ++refused;
        }
        h.Finish();
    }
    EXPECT_EQ(refused, 19u);
}

TEST(Imx28SchemeTest, RefusedSettings) {
    SchemeGeometry small512 = Small();
    small512.mainWords = 512;
    small512.spareWords = 16;
    struct Case {
        std::vector<Part> parts;
        SchemeGeometry g;
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {{{0, 7, 8}, {8, 65, 2}},
         Small(),
         "Partition End Address exceeds device size.",
         "Partition Table Error: Partition End Address exceeds device size 1  64 65 "},
        {{{0, 7, 8}, {9, 8, 0}},
         Small(),
         "Partition Start address exceeds end address.",
         "Partition Table Error: Partition Start address exceeds end address 1  64 9 8"},
        {{{0, 7, 9}},
         Small(),
         "Partition length exceeds partition size.",
         "Partition Table Error: Partition length exceeds partition size 0  64 0 7"},
        {{{0, 7, 8}, {7, 20, 2}}, Small(), "Partition overlap.", nullptr},
        {{{0, 7, 8}, {8, 20, 2}}, small512, "Page size is too small for the DBBT page.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SchemeSetup s = Imx28Setup(c.parts, c.g, c.g.mainWords == 512 ? 1 : 0);
        if (c.g.mainWords == 512)
            s.image.clear(); // no DBBT page in this image; the page size is refused first
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        ASSERT_TRUE(h.Result().error);
        EXPECT_EQ(h.Result().error->code, 553u);
        EXPECT_EQ(h.Result().error->message, c.message);
        if (c.line) {
            EXPECT_TRUE(Has(h.Result().eventLog, c.line));
        }
        h.Finish();
    }
}

} // namespace
