// The FlashFX Pro 3.3 and Tera schemes on the scheme bench: the header blocks, the
// replacements and the map data byte for byte against the map written from its
// definition; the BCM5892 header pages' spare bytes; the host's selection; the sockets
// the reserve cannot serve; the refused settings and geometries; refused memory.
#include "FlashFxHarness.h"
#include "badblock/codes/FileSystemCodes.h"
#include "support/FlashFx33Reference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using namespace ffxtest;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// Scheme numbers passed to FfxSetup. They also pick the expectations that differ: kTera puts its
// map in the area's last logical block, while k33 and kBcm use the last but one.
constexpr u32 k33 = 206, kBcm = 208, kTera = 263;
// File names compared exactly with the error's file. A kBcm run can report either of the first
// two, depending on which check refuses.
const char kFile33[] = "..\\BBMgr_Datalight_v33";
const char kFileBcm[] = "..\\BBMgr_Datalight_v33_BCM5892";
const char kFileTera[] = "..\\BBMgr_Datalight_FlashFX_Tera";

// What one socket should get: the map's block and the map's entries besides the flags of
// the two header blocks, which follow from `map` and `next`.
struct Socket {
    // Blocks marked bad on the device, both image blocks and blocks of the reserve.
    std::vector<u32> bad;
    // Physical blocks of the map and of the second header block. With 48 reserve blocks and no bad
    // ones, schemes 206 and 208 give 2046 and 2047, and scheme 263 gives 2047 and 2046.
    u32 map, next;
    // A value of kUnmapped says that the image block must be left without a place.
    std::map<u32, u32> replaced; // image block -> replacement
    // Entries count down from the top of the device: entry = blocks - physical block. Replacement
    // 2044 on 2048 blocks is entry 4 and holds the image block it stands in for; a bad reserve
    // block holds its own number, so 2047 is entry 1 with value 2047.
    std::map<u32, u32> entries;  // entry -> value, besides the header blocks'
};

// Turns a socket's expectations into the reference map. The defaults fit a 2048-block device with
// 2048-byte pages, whose shift is 11; other geometries must pass their own d and pageShift.
ffx33ref::Map Model(const Socket& c, u32 reserve, u32 serial = 0, u32 d = 2048, u8 pageShift = 11) {
    ffx33ref::Map m;
    m.pageShift = pageShift;
    m.blocks = d;
    m.reserve = reserve;
    m.serial = serial;
    m.next = c.next;
    m.entries = c.entries;
    // Both header blocks get an entry holding their own number plus the header flag, for example
    // 2046 in entry 2. kUnmapped has to be skipped, since d - h would not be an entry of the map.
    for (u32 h : {c.map, c.next})
        if (h != kUnmapped)
            m.entries[d - h] = h + ffx33ref::kHeader;
    return m;
}

// Job A's sockets (host sockets 4, 3, 2, 1 are socket indexes 0-3) under scheme 206.
std::vector<Socket> JobA() {
    // The full reserve: 48 blocks less two header blocks leave 46 replacements. Bad blocks 100 to
    // 145 take 2045 down to 2000, recorded in entries 3 to 48, so one more bad image block would
    // find no room.
    Socket many{{}, 2046, 2047, {}, {}};
    for (u32 k = 0; k < 46; ++k) {
        many.bad.push_back(100 + k);
        many.replaced[100 + k] = 2045 - k;
        many.entries[3 + k] = 100 + k;
    }
    // In the second socket the bad top block pushes both header blocks and the first replacement
    // down by one. In the third, bad reserve block 2030 lies below the blocks in use, so it only
    // adds entry 18 (2048 - 2030).
    return {
        {{}, 2046, 2047, {}, {}},
        {{5, 2047}, 2045, 2046, {{5, 2044}}, {{1, 2047}, {4, 5}}},
        {{9, 2030}, 2046, 2047, {{9, 2045}}, {{3, 9}, {18, 2030}}},
        many,
    };
}

// Passes on only the bad lists, in socket order, so that index k in the results matches cases[k].
SchemeDevices DevicesOf(const std::vector<Socket>& cases) {
    std::vector<std::vector<u32>> bad;
    for (const Socket& c : cases)
        bad.push_back(c.bad);
    return Devices(bad);
}

// Each socket's header block, header pages, replacements; the page after the header
// pages the image's.
void ExpectSockets(const SchemeRunResult& r, const std::vector<Socket>& cases, const SchemeSetup& s,
                   u32 mapLog, u32 reserve, u32 serial) {
    // The expected data is rebuilt for each socket, because bad blocks change the map even when
    // the header blocks stay put.
    const SchemeGeometry& g = s.geometry;
    for (unsigned k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "socket index " << k);
        const Socket& c = cases[k];
        // Placement is indexed by logical block. The map's logical number follows the area's size,
        // while its physical block is counted from the top of the device, so the two can differ
        // widely.
        EXPECT_EQ(r.sockets[k].placement[mapLog], c.map);
        for (const auto& [user, repl] : c.replaced)
            EXPECT_EQ(r.sockets[k].placement[user], repl) << user;
        // The second argument asks for the byte pairs to be exchanged, as a 16-bit bus needs.
        const Bytes data = ffx33ref::Data(Model(c, reserve, serial, g.blocks), g.widthBits == 16);
        // The extra page is there even when the division is exact: 248 bytes give one header page,
        // 2456 give two, and 2048 bytes also give two, the second without map data.
        const u32 headerPages = u32(data.size()) / g.MainBytes() + 1;
        // The bound is inclusive on purpose: the last pass looks at the first page after the
        // header pages, which must hold the image unchanged.
        for (u32 p = 0; p <= headerPages; ++p) {
            const Bytes image = bbtest::ImagePage(s.image, g, mapLog, p);
            EXPECT_EQ(Received(r, k, mapLog, p),
                      p < headerPages ? ffx33ref::HeaderPage(data, image, g.MainBytes(), p) : image)
                << "page " << p;
        }
        EXPECT_THAT(r.sockets[k].writesToBadBlocks, IsEmpty());
    }
}

// Four sockets with different bad blocks run in one job, so a state wrongly shared between sockets
// would show up as a wrong map or placement on one of them.
TEST(Datalight33Scheme, HeaderBlocksReplacementsAndMapsOnJobASockets) {
    const std::vector<Socket> cases = JobA();
    SchemeSetup s = FfxSetup(k33);
    // A serial with four different bytes makes a wrong byte order visible in the header.
    s.values["Serial Number"] = 0x12345678;
    Narrow(s, {5, 9, 100, 145});
    const SchemeRunResult r = RunToProgram(s, DevicesOf(cases));
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2048u);
    EXPECT_EQ(r.readBlocks, 2048u);
    // 0x30 is the 48 replaceable blocks setting; 0x32 is 50, two more, and is also the number of
    // map entries.
    EXPECT_THAT(r.debugLines, Contains("m_blk_bad_max = 0x30 m_ReservedAreaBlocks = 0x32"));
    EXPECT_THAT(r.debugLines, Contains("Serial Number = 0x12345678"));
    // The list follows the socket indexes; only index 1, whose top block is bad, has its map in
    // 2045.
    EXPECT_THAT(r.debugLines,
                Contains("HEADER was programmed to phical block for [0~3]: #2046, #2045, #2046, #2046"));
    ExpectSockets(r, cases, s, 2046, 48, 0x12345678);
    // The clean socket's header spelled out, the CRC as the target computes it.
    const Bytes p = Received(r, 0, 2046);
    // Literal bytes back up the reference model: an error made alike in the model and in the
    // scheme would pass ExpectSockets but not this check. The serial 0x12345678 is stored low byte
    // first, as 78 56 34 12.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 48),
              (Bytes{0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x78, 0x56, 0x34, 0x12,
                     0x0C, 0x00, 0x00, 0x00, 0x40, 0x00, 0x0B, 0x00, 0x32, 0x00, 0x00, 0x00,
                     0xCE, 0x07, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                     0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0xC1, 0x5C, 0x39}));
    // Entries 1 and 2 follow the 48-byte header directly. They hold 2047 and 2046, each with the
    // header flag added, low byte first.
    EXPECT_EQ(Bytes(p.begin() + 48, p.begin() + 56), (Bytes{0xFF, 0x07, 0x00, 0x10, 0xFE, 0x07, 0x00, 0x10}));
    // The map ends at 48 + 4 * 50 = 248 bytes, and the remaining 1800 bytes of the main area stay
    // 0xFF.
    EXPECT_EQ(Bytes(p.begin() + 248, p.begin() + 2048), Bytes(1800, 0xFF));
    // Image blocks land on their own number or their replacement.
    EXPECT_EQ(PhysOf(r, 1, 5), 2044u);
    // Block 5 is bad on socket 1 only, so socket 0 must keep it in its own place.
    EXPECT_EQ(PhysOf(r, 0, 5), 5u);
    EXPECT_EQ(Received(r, 1, 5), bbtest::ImagePage(s.image, s.geometry, 5, 0));
    // The 46th bad block gets 2045 - 45 = 2000, the lowest block of the reserve.
    EXPECT_EQ(PhysOf(r, 3, 145), 2000u);
}

// The reserve's size, the map's size and where the map and the replacements go, one
// case a row (every socket of a row alike unless it lists its own).
TEST(Datalight33Scheme, ReserveSizesAndPlacements) {
    // Shared by rows with different reserve sizes: a clean device has the same header blocks
    // whatever the reserve is.
    Socket clean20{{}, 2046, 2047, {}, {}};
    // Block 2000 is 2048 - 48, yet it is expected to be replaced like an image block: 2045 stands
    // in for it and entry 3 holds 2000. Compare block 2030 in JobA, which is recorded under its
    // own entry.
    Socket edge{{2000}, 2046, 2047, {{2000, 2045}}, {{3, 2000}}};
    Socket mend{{}, 2046, 2047, {}, {}}; // 47 bad image blocks: 46 replaced, the last left out
    for (u32 k = 0; k < 47; ++k)
        mend.bad.push_back(100 + k);
    // Stops one short of the bad list, so block 146 has neither a replacement nor an entry.
    for (u32 k = 0; k < 46; ++k) {
        mend.replaced[100 + k] = 2045 - k;
        mend.entries[3 + k] = 100 + k;
    }
    mend.replaced[146] = kUnmapped;
    struct Case {
        const char* name;
        std::map<std::string, u32> values;
        // areaBlocks 0 means the whole device. reserve is the size the model is built with, which
        // has to agree with "BB: max allowed" or with the default of 48.
        u32 areaBlocks, reserve;
        std::vector<Socket> sockets;
        // Event-log lines that must be present; further lines are allowed.
        std::vector<std::string> log;
        // Mis-compare calls in order, with none expected when empty. Only op and socketMask are
        // read from here; address and value are compared with fixed numbers below.
        std::vector<sim::Host::MisCompareCall> failed;
    };
    // Entry n starts at byte 48 + 4 * (n - 1). Entry 548 therefore starts at 2236, past the first
    // 2048-byte page, which makes the second header page carry real data.
    const Case cases[] = {
        {"BB: max allowed 20", {{"BB: max allowed", 20}}, 0, 20, {clean20}, {}, {}},
        // Entry 548 (bad reserve block 1500, its own) lies in header page 1.
        {"a 2456-byte map over two header pages",
         {{"BB: max allowed", 600}},
         0,
         600,
         {{{1500}, 2046, 2047, {}, {{548, 1500}}}},
         {},
         {}},
        // 48 + 4 * 500 = 2048 bytes: page 1 is a header page too, its main area all 0xFF.
        // (On an area of 20 blocks, so the map's logical block 18 holds image data.)
        {"a map of exactly one main area", {{"BB: max allowed", 498}}, 20, 498, {clean20}, {}, {}},
        {"a bad block at the reserve's first block", {}, 0, 48, {edge}, {}, {}},
        {"47 bad image blocks",
         {},
         0,
         48,
         {{{}, 2046, 2047, {}, {}}, mend},
         {"No reserved block left to replace block 146 at dut1"},
         {{AlgorithmTypes::READ, 0x2, 0, 1, 1}}},
        {"an area of 1500 blocks",
         {},
         1500,
         48,
         {{{}, 2046, 2047, {}, {}}},
         {"WARNNING!!!!Only #1500 blocks had been supported by the algo while this chips has #2048 blocks, "
          "Please note the block#1498th within your data file have to be empty, otherwise this BBM CANNOT "
          "work properly!\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeGeometry g;
        g.areaBlocks = c.areaBlocks;
        SchemeSetup s = FfxSetup(k33, g);
        // Twenty blocks of pattern reach logical block 18, the map's on a 20-block area. There the
        // page after the header pages is compared with real image data instead of an erased page.
        s.image = bbtest::PatternImage(g, 20);
        s.values = c.values;
        // Block 146 is the one the overfull socket cannot place, and the checks at the end of the
        // loop look at it on each socket.
        Narrow(s, {146});
        const SchemeRunResult r = RunToProgram(s, DevicesOf(c.sockets));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        // The area's last but one block: 2046 on the whole device, 1498 on an area of 1500, 18 on
        // an area of 20.
        const u32 mapLog = g.AreaBlocks() - 2;
        ExpectSockets(r, c.sockets, s, mapLog, c.reserve, 0);
        for (const std::string& line : c.log)
            EXPECT_THAT(r.eventLog, Contains(line));
        // An assertion, because the loop below indexes misCompares by the expected count.
        ASSERT_EQ(r.misCompares.size(), c.failed.size());
        for (std::size_t k = 0; k < c.failed.size(); ++k) {
            EXPECT_EQ(r.misCompares[k].op, c.failed[k].op);
            EXPECT_EQ(r.misCompares[k].socketMask, c.failed[k].socketMask);
            EXPECT_EQ(r.misCompares[k].address, 0u);
            EXPECT_EQ(r.misCompares[k].value, 1u);
        }
        // The image block the mend leaves out is not programmed on that socket.
        for (unsigned k = 0; k < c.sockets.size() && 146 < g.AreaBlocks(); ++k)
            if (c.sockets[k].replaced.count(146)) {
                // A null page means that nothing was written at physical block 146 either, so the
                // bad block was not used as a fallback.
                EXPECT_EQ(r.sockets[k].Page(146, 0), nullptr);
            } else {
                EXPECT_EQ(PhysOf(r, k, 146), 146u);
            }
    }
}

// Initialize's selection: the top R blocks below the area out, the map's logical block
// in; the event-log lines.
TEST(Datalight33Scheme, SelectionAndLines) {
    struct Case {
        // Zero in maxAllowed leaves the setting out, so the scheme's own reserve size applies.
        u32 id, maxAllowed, areaBlocks;
        std::vector<std::pair<u32, u32>> selected; // ranges
        std::string truncated;
    };
    // The reserve starts at 2048 - R: 48 gives 2000, 20 gives 2028, and the 40 blocks of scheme
    // 263 give 2008. The map's logical block lies inside that range on a full area, so it has to
    // be put back by itself.
    const Case cases[] = {
        {k33, 0, 0, {{0, 1999}, {2046, 2046}}, "#2000 to #2047"},
        {k33, 20, 0, {{0, 2027}, {2046, 2046}}, "#2028 to #2047"},
        {k33, 0, 1500, {{0, 2047}}, "#2000 to #2047"}, // nothing of the top lies below the area
        {kBcm, 0, 0, {{0, 1999}, {2046, 2046}}, "#2000 to #2047"},
        {kTera, 0, 0, {{0, 2007}, {2047, 2047}}, "#2008 to #2047"},
        {kTera, 0, 1500, {{0, 2047}}, "#2008 to #2047"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.maxAllowed << " " << c.areaBlocks);
        SchemeGeometry g;
        g.areaBlocks = c.areaBlocks;
        SchemeSetup s = FfxSetup(c.id, g);
        if (c.maxAllowed)
            s.values["BB: max allowed"] = c.maxAllowed;
        // Set for each scheme to keep the loop simple; scheme 263 refuses to initialize without
        // it.
        s.values["ECC store from"] = 32;
        // Driving the harness by hand stops the run after Initialize, so the selection is seen
        // before any later step.
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        for (u32 b = 0; b < 2048; ++b) {
            // A block is wanted if it falls in one of the ranges, whose ends are both included.
            bool want = false;
            for (const auto& [lo, hi] : c.selected)
                want = want || (b >= lo && b <= hi);
            ASSERT_EQ(bool(r.programSelection[b]), want) << b;
        }
        // The line names the top of the device even for an area of 1500 blocks, where nothing was
        // taken out of the selection.
        EXPECT_THAT(r.eventLog,
                    Contains("Please note the blocks from " + c.truncated +
                             " of data file will be truncated as this is bad block reserved area!\n"));
        EXPECT_THAT(r.eventLog,
                    Contains("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
    }
}

// Header blocks the reserve cannot hold: R 1 (the map's block below the reserve) and a
// reserve whose blocks are all bad but the top one. The socket fails with the line, the
// map goes nowhere on it; the others go on.
TEST(Datalight33Scheme, NoHeaderBlocksInTheReserveFailTheSocket) {
    {
        SchemeSetup s = FfxSetup(k33);
        // A reserve of one block cannot hold two header blocks. Neither gets a place, so each
        // socket reports two failures.
        s.values["BB: max allowed"] = 1;
        Narrow(s, {});
        const SchemeRunResult r = RunToProgram(s, Devices({{}, {}}));
        ASSERT_FALSE(r.error) << r.error->Describe();
        // Only two devices are described, yet the four sockets are expected to fail alike, since
        // the cause is the setting and not a bad block.
        for (int k = 0; k < 4; ++k) {
            const std::string dut = std::to_string(k);
            EXPECT_THAT(r.eventLog, Contains("FAILED to found m_HeaderPhyBlockNext at dut" + dut));
            EXPECT_THAT(r.eventLog, Contains("FAILED to found m_HeaderPhyBlock at dut" + dut));
            EXPECT_EQ(r.sockets[k].placement[2046], kUnmapped);
        }
        // Two calls for each of four sockets. The first and last masks show that the sockets are
        // reported from index 0 up to index 3.
        ASSERT_EQ(r.misCompares.size(), 8u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x1);
        EXPECT_EQ(r.misCompares[7].socketMask, 0x8);
    }
    {
        // Blocks 2000 to 2046 are bad, so 2047 is the only good one. It becomes the second header
        // block, and nothing is left for the map.
        std::vector<u32> bad;
        for (u32 b = 2000; b < 2047; ++b)
            bad.push_back(b);
        SchemeSetup s = FfxSetup(k33);
        // 1999 is the last image block below the reserve, just where a search running too far down
        // would wrongly put the map.
        Narrow(s, {1999});
        const SchemeRunResult r = RunToProgram(s, Devices({{}, {}, bad}));
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.eventLog, Contains("FAILED to found m_HeaderPhyBlock at dut2"));
        EXPECT_THAT(r.eventLog, Not(Contains("FAILED to found m_HeaderPhyBlockNext at dut2")));
        // Block 2000 is no block of its own: its replacement would lie below the reserve.
        EXPECT_THAT(r.eventLog, Contains("No reserved block left to replace block 2000 at dut2"));
        // One call for the missing map block and one for block 2000, both on socket 2 alone (mask
        // 0x4).
        ASSERT_EQ(r.misCompares.size(), 2u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x4);
        EXPECT_EQ(r.misCompares[1].socketMask, 0x4);
        EXPECT_EQ(r.sockets[2].placement[2046], kUnmapped);
        EXPECT_EQ(PhysOf(r, 2, 1999), 1999u); // the image block, never the map
        // A neighbouring socket still gets its map, so the failure stays with the socket that
        // caused it.
        EXPECT_EQ(PhysOf(r, 1, 2046), 2046u);
    }
    // The host answering 0 ends the hand-over.
    {
        SchemeSetup s = FfxSetup(k33);
        // The same hopeless reserve as in the first part, now with a host that stops at the first
        // report.
        s.values["BB: max allowed"] = 1;
        s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep); };
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        // PowerUp is the step that finds the header blocks, so it is the one that fails here;
        // Initialize has already succeeded.
        EXPECT_FALSE(h.PowerUp({}));
        const SchemeRunResult& r = h.Finish();
        // One call instead of eight: nothing more is reported once the host has refused.
        EXPECT_EQ(r.misCompares.size(), 1u);
    }
}

// Sixteen-bit bus (1024 + 64 words): the map data exchanged in pairs after the CRC.
TEST(Datalight33Scheme, SixteenBitBusExchangesTheMapAfterItsCrc) {
    // 1024 words of 16 bits make the same 2048-byte main area as the 8-bit case, so the block
    // numbers and the map size stay the same.
    SchemeGeometry g;
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    SchemeSetup s = FfxSetup(k33, g);
    s.values["Serial Number"] = 0x12345678;
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, {});
    ASSERT_FALSE(r.error) << r.error->Describe();
    ExpectSockets(r, {{{}, 2046, 2047, {}, {}}}, s, 2046, 48, 0x12345678);
    const Bytes p = Received(r, 0, 2046);
    // Compared with the 8-bit header, each pair has changed places: 64 42 became 42 64, and the
    // serial 78 56 34 12 became 56 78 12 34.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 12),
              (Bytes{0x42, 0x64, 0x4D, 0x42, 0x2E, 0x35, 0x30, 0x30, 0x56, 0x78, 0x12, 0x34}));
}

// ---- 208 ----

// The header page's spare area as the model writes it: tags, sector codes, tag code.
Bytes BcmSpare(Bytes page, u32 main, u32 eccAt, bool fixed) {
    // Works on its own copy of the page. Spare bytes it does not set keep the image's values.
    u8* spare = page.data() + main;
    const u32 spareBytes = u32(page.size()) - main;
    // Drops bytes past the end of the spare. With codes from 115 in 128 bytes, the sector codes
    // fill 115 to 126, the first tag-code byte goes to 127 and the second is lost.
    auto put = [&](u32 at, u8 v) {
        if (at < spareBytes)
            spare[at] = v;
    };
    const u8 sig[4] = {0x42, 0x64, 0xD9, 0x12};
    // 2048-byte pages start the four signature bytes at 2, other pages at 0.
    const bool large = main == 2048;
    for (u32 k = 0; k < 4; ++k)
        put((large ? 2 : 0) + k, sig[k]);
    put(large ? 1 : 4, 0x0F);
    // The fixed tag code is written before the sector codes, and this order matters: sector codes
    // from 40 cover bytes 40 to 51 and must win over the fixed code at 44 and 45.
    if (fixed) {
        put(large ? 0 : 5, 0xFF);
        put(large ? 44 : 11, large ? 0xC2 : 0xE2);
        put(large ? 45 : 12, large ? 0xC2 : 0xE2);
    }
    // One code for each 512 bytes of main area, four on a 2048-byte page. The code is inverted and
    // its low three bytes are stored, lowest first.
    for (u32 n = 0; n < main / 512; ++n) {
        const u32 e = ~NANDCalcSwEcc(page.data() + 512 * n, 512);
        for (u32 k = 0; k < 3; ++k)
            put(eccAt + 3 * n + k, u8(e >> (8 * k)));
    }
    // The tag code covers the first 32 or 8 spare bytes, so it can only be computed once the tags
    // are in place. It follows the sector codes directly: 32 + 3 * 4 = 44 on large pages, 8 + 3 =
    // 11 on small ones.
    if (!fixed) {
        u8 t[2];
        NANDCalcTagEcc(spare, large ? 32 : 8, t);
        put(eccAt + 3 * (main / 512), t[0]);
        put(eccAt + 3 * (main / 512) + 1, t[1]);
    }
    return page;
}

// Exchanges the bytes of each pair in a copy; an odd last byte would stay as it is. Applying it
// twice gives back the input.
Bytes Swapped(Bytes b) {
    for (std::size_t k = 0; k + 1 < b.size(); k += 2)
        std::swap(b[k], b[k + 1]);
    return b;
}

struct SpareCase {
    const char* name;
    u32 id;
    std::map<std::string, u32> values;
    SchemeGeometry g;
    // Where the codes are expected to start, which need not be the requested setting: a refused
    // 116 falls back to 32.
    u32 eccAt;
    // Pairs of offset in the spare area and value. The other spare bytes of that page are erased
    // to 0xFF first.
    std::vector<std::pair<u32, u8>> imageSpare; // header page's spare bytes set in the image
    // Pairs of offset and expected run of bytes, checked on the received page in addition to the
    // full comparison with the model.
    std::vector<std::pair<u32, Bytes>> want;    // spare bytes spelled out
    std::vector<std::string> log;
};

// The widths are in bus words, so a 16-bit page of 2048 + 128 bytes is passed as 1024 and 64.
SchemeGeometry Geometry(u32 mainWords, u32 spareWords, u8 width = 8) {
    SchemeGeometry g;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    g.widthBits = width;
    g.areaBlocks = 20;
    return g;
}

// The header page on an area of 20 blocks (the map's logical block inside the image):
// the image page, its main area the map, its spare bytes the scheme's.
void ExpectHeaderSpare(const SpareCase& c) {
    SCOPED_TRACE(c.name);
    SchemeSetup s = FfxSetup(c.id, c.g, 20);
    s.image = bbtest::PatternImage(c.g, 20);
    const u32 mapLog = c.id == kTera ? 19 : 18;
    // Byte offset of page 0 of the map's logical block in the image, counting main and spare bytes
    // of each page.
    const std::size_t pageAt = (std::size_t(mapLog) * c.g.pagesPerBlock) * c.g.PageBytes();
    // Erasing the pattern's spare bytes gives the tag code a known input; only the bytes listed in
    // imageSpare then differ from 0xFF.
    std::fill_n(s.image.begin() + std::ptrdiff_t(pageAt + c.g.MainBytes()), c.g.SpareBytes(), 0xFF);
    for (const auto& [at, v] : c.imageSpare)
        s.image[pageAt + c.g.MainBytes() + at] = v;
    s.values = c.values;
    Narrow(s, {});
    const SchemeRunResult r = RunToProgram(s, {});
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    const bool wide = c.g.widthBits == 16;
    // Scheme 263 reserves 20 blocks per 1024, which is 40 on this device; scheme 208 keeps 48.
    const u32 reserve = c.id == kTera ? 2048 * 20 / 1024 : 48;
    const Socket sock = c.id == kTera ? Socket{{}, 2047, 2046, {}, {}} : Socket{{}, 2046, 2047, {}, {}};
    // The shift is the base-two logarithm of the main page size in bytes: 512 is 2 to the 9th,
    // 2048 is 2 to the 11th.
    const u8 shift = c.g.MainBytes() == 512 ? 9 : 11;
    // Only the presence of a serial setting is looked at, so a row that sets one must use
    // 0x12345678.
    const Bytes data = ffx33ref::Data(
        Model(sock, reserve, c.values.count("Serial Number") ? 0x12345678 : 0, 2048, shift), wide);
    const Bytes image = bbtest::ImagePage(s.image, c.g, mapLog, 0);
    const Bytes plain = ffx33ref::HeaderPage(data, image, c.g.MainBytes(), 0);
    // On a 16-bit bus the codes are computed over the pairs in unexchanged order. The page is
    // therefore turned back, given its spare bytes, and exchanged again as a whole.
    const Bytes want = wide ? Swapped(BcmSpare(Swapped(plain), c.g.MainBytes(), c.eccAt, c.id == kTera))
                            : BcmSpare(plain, c.g.MainBytes(), c.eccAt, c.id == kTera);
    const Bytes got = Received(r, 0, mapLog);
    EXPECT_EQ(got, want);
    EXPECT_EQ(PhysOf(r, 0, mapLog), sock.map);
    // These literals do not depend on BcmSpare, so they also catch a mistake in the model itself.
    for (const auto& [at, bytes] : c.want)
        EXPECT_EQ(
            Bytes(got.begin() + c.g.MainBytes() + at, got.begin() + c.g.MainBytes() + at + bytes.size()),
            bytes)
            << "spare byte " << at;
    for (const std::string& line : c.log)
        EXPECT_THAT(r.eventLog, Contains(line));
    // The page after the header pages is the image's.
    EXPECT_EQ(Received(r, 0, mapLog, 1), bbtest::ImagePage(s.image, c.g, mapLog, 1));
}

TEST(Datalight33Bcm5892Scheme, HeaderPageSpareBytes) {
    const SchemeGeometry large = Geometry(2048, 128);
    // The limit of 115 sits at the edge of a 128-byte spare: 12 bytes of sector codes end at 126.
    // The 16-bit row spells out no bytes and rests on the full page comparison.
    const SpareCase cases[] = {
        {"defaults over an erased spare",
         kBcm,
         {},
         large,
         32,
         {},
         {{0, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}}, {44, {0xC2, 0xC2}}, {46, {0xFF}}},
         {"ECC result store from #32 byte of spare area, 0 based.\n"}},
        {"ECC store from 116 refused",
         kBcm,
         {{"ECC store from", 116}},
         large,
         32,
         {},
         {{44, {0xC2, 0xC2}}},
         {"WARNNING! The value 116 of [ECC store from] is invalid, max #115 allowed\n",
          "ECC result store from #32 byte of spare area, 0 based.\n"}},
        {"ECC store from 115: one tag-code byte fits",
         kBcm,
         {{"ECC store from", 115}},
         large,
         115,
         {},
         {{32, Bytes(12, 0xFF)}},
         {"ECC result store from #115 byte of spare area, 0 based.\n"}},
        {"an image tag byte changes the tag code", kBcm, {}, large, 32, {{6, 0x11}}, {{6, {0x11}}}, {}},
        {"512-byte pages",
         kBcm,
         {},
         Geometry(512, 16),
         8,
         {},
         {{0, {0x42, 0x64, 0xD9, 0x12, 0x0F}}, {11, {0xE2, 0xE2}}},
         {"ECC result store from #8 byte of spare area, 0 based.\n"}},
        {"16-bit bus", kBcm, {{"Serial Number", 0x12345678}}, Geometry(1024, 64, 16), 32, {}, {}, {}},
    };
    for (const SpareCase& c : cases)
        ExpectHeaderSpare(c);
    // The tag code over byte 6 = 0x11 is not the erased spare's.
    u8 tag[32];
    std::fill_n(tag, 32, 0xFF);
    const u8 head[6] = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
    std::copy(head, head + 6, tag);
    u8 erased[2], changed[2];
    NANDCalcTagEcc(tag, 32, erased);
    tag[6] = 0x11;
    NANDCalcTagEcc(tag, 32, changed);
    EXPECT_NE(Bytes(erased, erased + 2), Bytes(changed, changed + 2));
}

TEST(Datalight33Bcm5892Scheme, LinesAndTheBaseLayout) {
    SchemeSetup s = FfxSetup(kBcm);
    Narrow(s, {5});
    // The same bad blocks and expected places as the second socket of JobA, since scheme 208 is
    // expected to share the layout of scheme 206.
    const std::vector<Socket> cases = {{{5, 2047}, 2045, 2046, {{5, 2044}}, {{1, 2047}, {4, 5}}}};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(DevicesOf(cases)));
    ASSERT_TRUE(h.Translate());
    ASSERT_TRUE(h.Program());
    // The destructor lines are looked up in the result that Finish returns, so the checks must
    // come after it.
    const SchemeRunResult& r = h.Finish();
    EXPECT_EQ(PhysOf(r, 0, 5), 2044u);
    EXPECT_EQ(PhysOf(r, 0, 2046), 2045u);
    for (const char* line :
         {"BBMgrDatalight_v33_BCM5892 construct", "BBMgrDatalight_v33_BCM5892 Initialize()",
          "m_blk_bad_max = 0x30 m_ReservedAreaBlocks = 0x32", "BBMgrDatalight_v33_BCM5892 Destruct()",
          "BBMgrDatalight_v33: dtor", "BadBlockMgr: dtor"})
        EXPECT_THAT(r.debugLines, Contains(line));
}

// ---- 263 ----

TEST(FlashFxTeraScheme, HeaderPageSpareBytes) {
    const SchemeGeometry large = Geometry(2048, 128);
    // Unlike scheme 208, the tag code here stays at bytes 44 and 45 and does not follow the sector
    // codes. That is why 116 is accepted: 116 + 12 = 128 just fills the spare. In the third row
    // byte 0 is forced from 0x5A to 0xFF, while byte 6 keeps the image's 0x11.
    const SpareCase cases[] = {
        {"ECC store from 32",
         kTera,
         {{"ECC store from", 32}},
         large,
         32,
         {},
         {{0, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}}, {44, {0xC2, 0xC2}}},
         {}},
        {"ECC store from 40 over the fixed code", kTera, {{"ECC store from", 40}}, large, 40, {}, {}, {}},
        {"the fixed code whatever the tags",
         kTera,
         {{"ECC store from", 32}},
         large,
         32,
         {{6, 0x11}, {0, 0x5A}},
         {{0, {0xFF}}, {6, {0x11}}, {44, {0xC2, 0xC2}}},
         {}},
        {"ECC store from 116, the last that fits", kTera, {{"ECC store from", 116}}, large, 116, {}, {}, {}},
        {"512-byte pages",
         kTera,
         {{"ECC store from", 8}},
         Geometry(512, 16),
         8,
         {},
         {{0, {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF}}, {11, {0xE2, 0xE2}}},
         {}},
        {"16-bit bus",
         kTera,
         {{"ECC store from", 32}, {"Serial Number", 0x12345678}},
         Geometry(1024, 64, 16),
         32,
         {},
         {},
         {}},
    };
    for (const SpareCase& c : cases)
        ExpectHeaderSpare(c);
}

TEST(FlashFxTeraScheme, MapInTheHighestGoodBlock) {
    struct Case {
        const char* name;
        u32 areaBlocks;
        Socket socket;
    };
    // The map takes the highest good block and the second header block the next one down, the
    // reverse of scheme 206. Replacements start below both: 5 goes to 2045 in entry 3 (2048 -
    // 2045), 9 to 2044 in entry 4.
    const Case cases[] = {
        {"clean", 0, {{}, 2047, 2046, {}, {}}},
        {"top block bad", 0, {{2047}, 2046, 2045, {}, {{1, 2047}}}},
        {"bad image blocks", 0, {{5, 9}, 2047, 2046, {{5, 2045}, {9, 2044}}, {{3, 5}, {4, 9}}}},
        {"an area of 1500 blocks", 1500, {{}, 2047, 2046, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeGeometry g;
        g.areaBlocks = c.areaBlocks;
        SchemeSetup s = FfxSetup(kTera, g);
        s.values["ECC store from"] = 32;
        Narrow(s, {5, 9});
        const SchemeRunResult r = RunToProgram(s, DevicesOf({c.socket}));
        ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
        // The area's last block, 2047 or 1499, one higher than under the other two schemes.
        const u32 mapLog = g.AreaBlocks() - 1;
        EXPECT_EQ(PhysOf(r, 0, mapLog), c.socket.map);
        for (const auto& [user, repl] : c.socket.replaced)
            EXPECT_EQ(PhysOf(r, 0, user), repl);
        const Bytes data = ffx33ref::Data(Model(c.socket, 40));
        // 48 header bytes plus 4 * 42 entries, the 40 reserve blocks and two more. A wrong size
        // here would point at the model and not at the scheme.
        ASSERT_EQ(data.size(), 216u);
        const Bytes got = Received(r, 0, mapLog);
        // Only the main area is compared; the spare bytes are covered by the test before this one.
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 2048),
                  ffx33ref::HeaderPage(data, Bytes(2048, 0xFF), 2048, 0));
        EXPECT_THAT(r.debugLines, Contains("m_blk_bad_max = 0x28 m_ReservedAreaBlocks = 0x2A"));
        // The line prints the offset in hexadecimal, so the setting of 32 appears as 20.
        EXPECT_THAT(r.debugLines, Contains("m_ECCStoreFrom_Byte = 20"));
        if (c.areaBlocks) {
            EXPECT_THAT(
                r.eventLog,
                Contains("WARNNING!!!!Only #1500 blocks had been supported by the algo while this chips "
                         "has #2048 blocks, Please note the block#1499th within your data file have to "
                         "be empty, otherwise this BBM CANNOT work properly!\n"));
        }
    }
}

// The settings and geometries refused at Initialize, before anything is placed or written.
TEST(Datalight33Family, RefusalsAtInitialize) {
    struct Case {
        const char* name;
        u32 id;
        std::map<std::string, u32> values;
        u32 mainWords, spareWords;
        u32 code;
        const char* file;
        // Without a value the error must carry no message at all, which is checked apart from an
        // empty one.
        std::optional<std::string> message;
    };
    // The 1024-byte row for scheme 263 sets "ECC store from" so that the page size, not the
    // missing setting, is what gets refused. In the last row 117 + 12 = 129 is one byte more than
    // the spare holds.
    const Case cases[] = {
        {"208 on 1024-byte pages", kBcm, {}, 1024, 32, 553, kFileBcm, "Page size note supported yet!\n"},
        {"263 on 1024-byte pages", kTera, {{"ECC store from", 8}}, 1024, 32, 545, kFileTera, std::nullopt},
        {"263 without ECC store from",
         kTera,
         {},
         2048,
         128,
         545,
         kFileTera,
         "<<ECC store from>> missed, check Database !!!"},
        {"263 with its codes past the spare",
         kTera,
         {{"ECC store from", 117}},
         2048,
         128,
         553,
         kFileTera,
         "Invalid setting for \"ECC store from\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeGeometry g;
        g.mainWords = c.mainWords;
        g.spareWords = c.spareWords;
        SchemeSetup s = FfxSetup(c.id, g);
        s.values = c.values;
        const SchemeRunResult r = RunToProgram(s, {});
        // An assertion, because the checks below read through the optional error.
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, c.code);
        EXPECT_EQ(r.error->file, c.file);
        if (c.message)
            EXPECT_EQ(r.error->message, *c.message);
        else
            EXPECT_FALSE(r.error->hasMessage);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_THAT(r.sockets[k].pages, IsEmpty());
    }
}

// Every kernel-heap request of Initialize refused in turn: the eight buffers' 553 in the
// scheme's file (the base's lists their own), nothing left behind; a second Initialize
// takes nothing new.
TEST(Datalight33Family, RefusedHeapIsAConfigurationError) {
    // Scheme 208 is paired with the file of scheme 206, where the refusal of its buffers is
    // reported.
    for (const auto& [id, file] :
         std::vector<std::pair<u32, std::string>>{{k33, kFile33}, {kBcm, kFile33}, {kTera, kFileTera}}) {
        SCOPED_TRACE(id);
        SchemeSetup base = FfxSetup(id);
        base.values["ECC store from"] = 32;
        Narrow(base, {});
        int own = 0;
        // The n-th request is refused, each time on a fresh harness. Once n exceeds the number of
        // requests Initialize makes, it succeeds and the round only checks for leftover memory.
        for (u64 n = 1; n <= 16; ++n) {
            SchemeHarness h(base);
            ose::heap_refuse_request(n);
            const bool ok = h.Initialize();
            // Disarmed before Finish, so that a refusal still pending cannot hit the teardown or
            // the next round.
            ose::heap_refuse_request(0);
            const SchemeRunResult& r = h.Finish();
            // The message is evaluated only when the expectation fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(r.memoryProblems.empty()) << n << ": " << r.memoryProblems.front();
            if (ok)
                continue;
            ASSERT_TRUE(r.error) << n;
            EXPECT_EQ(r.error->code, 553u) << n;
            // Refusals reported from another file are allowed but not counted; they too must carry
            // code 553.
            if (r.error->file == file) {
                ++own;
                EXPECT_EQ(r.error->message, "NO enough memory gotten\n") << n;
            }
            for (unsigned k = 0; k < 4; ++k)
                EXPECT_THAT(r.sockets[k].pages, IsEmpty());
        }
        // An exact count: a buffer added, dropped or reported from another file changes it.
        EXPECT_EQ(own, 8);
        SchemeHarness h(base);
        ASSERT_TRUE(h.Initialize());
        const ose::HeapStats before = ose::heap_stats();
        // Called on the scheme directly, past the harness, to repeat Initialize on an object that
        // already owns its buffers. Equal block and byte counts show that nothing was allocated on
        // top of them.
        h.Scheme()->Initialize();
        EXPECT_EQ(ose::heap_stats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(ose::heap_stats().liveBytes, before.liveBytes);
        EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
    }
}

} // namespace
