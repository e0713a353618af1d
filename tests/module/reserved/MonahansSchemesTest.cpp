// "Monahans BBM" (108), "Monahans with BCH ECC" (248) and "Boot Rom" (225) on the scheme
// bench: the reserve pool's replacements, the relocation table page of every socket
// against a model of its own (replacements given by the case, codes from the library),
// the blocks left out of programming, the sockets refused; and for every scheme of the
// family the refusals of geometries, parameters and host memory.
#include "MonahansModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace montest;
using ::testing::IsEmpty;

// The family's schemes with 108's parameters, and every scheme of the family.
const std::vector<u32> kMon = {108, 248, 201, 230, 233, 286};
// Loops over this list pick the reserve's parameter by id: 225 takes it under the "RBA area" name,
// the others under 108's.
const std::vector<u32> kAll = {108, 248, 225, 201, 230, 233, 286};
// The schemes that accept 1024-byte pages; 248 and 225 refuse them, as the refusal rows below
// show.
const std::vector<u32> kSixByteArea = {108, 201, 230, 233, 286};

// The file text an exception of this scheme carries. The lookup throws for an unlisted id, so an
// id added to kAll needs a row here and in DebugName.
std::string FileOf(u32 id) {
    const std::map<u32, std::string> files = {{108, "..\\BBMgr_Monahans"},
                                              {248, "..\\BBMgr_Monahans_with_BCH_ECC"},
                                              {225, "..\\BBMgr_BootRom"},
                                              {201, "..\\BBMgr_Monahans_AtmelECC"},
                                              {230, "..\\BBMgr_Monahans_InternalECC"},
                                              {233, "..\\BBMgr_Monahans_InternalECC_V2"},
                                              {286, "..\\BBMgr_Reserve_BBT"}};
    return files.at(id);
}

// Each class names itself in its debug lines, but 248 and 286 (the texts of their
// targets: 108's and 201's).
std::string DebugName(u32 id) {
    const std::map<u32, std::string> names = {{108, "BBMgr_Monahans"},
                                              {248, "BBMgr_Monahans"},
                                              {225, "BBMgr_BootRom"},
                                              {201, "BBMgr_Monahans_AtmelECC"},
                                              {230, "BBMgr_Monahans_InternalECC"},
                                              {233, "BBMgr_Monahans_InternalECC_V2"},
                                              {286, "BBMgr_Monahans_AtmelECC"}};
    return names.at(id);
}

// Lets the refusal cases see that the scheme object is destroyed even when its Initialize failed.
std::string DtorLine(u32 id) {
    return DebugName(id) + ": dtor";
}

// The example device: 2048 blocks of 64 pages, an 8-block image, R 16, codes on. Socket
// index 0 has a pool block among its bad ones, index 1 two image blocks, index 2 one bad
// block too many, index 3 none.
TEST(MonahansTest, PoolReplacementsAndTablesOfFourSockets) {
    // No image size is given, so PoolSetup's default of 8 blocks holds. With R 16 on 2048 blocks
    // the pool is 2032-2047.
    const SchemeSetup s =
        PoolSetup(108, {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}, Geo(2048));
    SchemeDevices d;
    // Socket index 2 lists 10-26, which is 17 blocks against a limit of 16. The others stay within
    // it, so the run goes on and one socket alone drops out.
    d.badBlocks = {{{5, 2040, 2046, 2047}, {5, 100}, Range(10, 26), {}}};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    // 2048 blocks less the 16 of the pool; the pool is left out of reading as well as programming.
    EXPECT_EQ(r.progBlocks, 2032u);
    EXPECT_EQ(r.readBlocks, 2032u);
    ExpectUnselected(r, {{2032, 2047}});
    EXPECT_TRUE(bbtest::Has(r.eventLog, "Found too many bad blocks: 17, on DUT2, max allowed is 16 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_TRUE(Failed(r, 2));
    EXPECT_TRUE(bbtest::Has(r.debugLines, "BBMgr_Monahans::Initialize () m_dev_word_size = #1Byte"));
    EXPECT_TRUE(bbtest::Has(r.debugLines, "Number of Reserved blocks=#16"));
    EXPECT_TRUE(bbtest::Has(r.debugLines, "Need to Update ECC field"));

    const auto& s0 = r.sockets[0];
    // The walk down from the top passes 2047 and 2046, which are bad themselves, so block 5, first
    // in the list, gets 2045.
    EXPECT_EQ(s0.placement[5], 2045u);
    const Bytes t0 =
        TablePage(s, 16, {{5, 2045}, {2040, kHidden}, {2046, kHidden}, {2047, kHidden}}, Code::SIX_BYTE);
    EXPECT_EQ(s0.Received(0, 63), t0);
    // The bytes spelled out, so that a mistake in the model can't hide one in the scheme: 0x524E
    // low byte first, count 4, then pairs of bad block and replacement. 2045 is 0x07FD and goes
    // out as FD 07; the three pool blocks carry FF FF as their replacement.
    EXPECT_EQ(Bytes(t0.begin(), t0.begin() + 20),
              (Bytes{0x4E, 0x52, 0x04, 0x00, 0x05, 0x00, 0xFD, 0x07, 0xF8, 0x07,
                     0xFF, 0xFF, 0xFE, 0x07, 0xFF, 0xFF, 0xFF, 0x07, 0xFF, 0xFF}));
    // The table has room for R entries: 4 + 4 * 16 = 68 bytes. Four entries end at byte 20, and
    // the 48 bytes left must be erased, not image data.
    EXPECT_EQ(std::count(t0.begin() + 20, t0.begin() + 68, u8(0xFF)), 48);
    // This socket has no bad block in the pool, so its two blocks take the top two in list order.
    EXPECT_EQ(r.sockets[1].placement[5], 2047u);
    EXPECT_EQ(r.sockets[1].placement[100], 2046u);
    EXPECT_EQ(r.sockets[1].Received(0, 63), TablePage(s, 16, {{5, 2047}, {100, 2046}}, Code::SIX_BYTE));
    // A socket without bad blocks still gets a table page, with count 0, since the page is not
    // left to the image.
    EXPECT_EQ(r.sockets[3].Received(0, 63), TablePage(s, 16, {}, Code::SIX_BYTE));

    // The refused socket: no table page; its bad blocks lead nowhere, no error.
    const auto& s2 = r.sockets[2];
    EXPECT_EQ(s2.Page(0, 63), nullptr);
    for (u32 b = 10; b <= 26; ++b)
        EXPECT_EQ(s2.placement[b], kUnplaced) << b;
    // The refusal touches the listed blocks only; block 9, just below them, still maps to itself.
    EXPECT_EQ(s2.placement[9], 9u);

    for (int sk = 0; sk < 4; ++sk) {
        SCOPED_TRACE(sk);
        const auto& so = r.sockets[std::size_t(sk)];
        EXPECT_THAT(so.writesToBadBlocks, IsEmpty());
        for (const auto& p : so.pages) {
            // The table page differs from the image on purpose and was compared above.
            if (p.logBlk == 0 && p.page == 63)
                continue;
            EXPECT_EQ(p.Whole(), bbtest::ImagePage(s.image, s.geometry, p.logBlk, p.page))
                << p.logBlk << "/" << p.page;
            // The image covers blocks 0-7, so block 5 is the one relocated block that gets
            // written: to 2045 on index 0 and to 2047 on index 1. Block 100 of index 1 has its
            // replacement 2046, but no image data to put there.
            if (p.physBlk >= 2032) {
                EXPECT_TRUE((sk == 0 && p.physBlk == 2045) || (sk == 1 && p.physBlk == 2047)) << p.physBlk;
            }
        }
        // Read back, the image comes back where the scheme put it (the table page as held).
        if (sk == 2)
            continue;
        // What should come back is the image with the last page of block 0 replaced by the table
        // page. Block 0 starts the image, so that page lies at 63 times the page size.
        Bytes want = s.image;
        const Bytes t = so.Received(0, 63);
        std::copy(t.begin(), t.end(), want.begin() + 63 * s.geometry.PageBytes());
        // Reading goes on past the image, so the buffer may be longer. The size is asserted first
        // because the next line builds a range of want.size() bytes from it.
        ASSERT_GE(so.readBack.size(), want.size());
        EXPECT_EQ(Bytes(so.readBack.begin(), so.readBack.begin() + std::ptrdiff_t(want.size())), want);
    }
}

// One case of a pool on socket index 1 (the others clean, their table count 0).
struct PoolCase {
    std::string name;
    u32 id;
    SchemeGeometry geometry;
    std::map<std::string, u32> values;
    std::vector<u32> bad;
    // Must equal the R given in `values`: the model takes the image's bytes from 4R + 4 on, so a
    // different number here shifts that border and the comparison fails.
    u32 reserved;
    std::vector<std::pair<u32, u32>> placed; // bad block, physical block (kUnplaced: nowhere)
    std::vector<Entry> table;                // empty with `failure`: the socket is refused
    std::string failure;
    // Inclusive ranges, and the complete list: ExpectUnselected also fails when a block outside
    // them is not selected.
    std::vector<std::pair<u32, u32>> unselected;
    Code code;
    // Expect the 23 pages before the table page to be left unwritten. The rows set it with the
    // fill parameter at 1; at 2 the image's pages are still expected.
    bool forceFill = false;
};

// googletest finds this by argument lookup and prints the case's name in place of a dump of the
// struct's bytes.
void PrintTo(const PoolCase& c, std::ostream* os) {
    *os << c.name;
}

class MonahansPoolCaseTest : public ::testing::TestWithParam<PoolCase> {};

// Runs one row and compares four things: the blocks selected, where the bad blocks went, the table
// page of socket index 1, and socket index 0 as the control. A refused socket must not stop the
// others, so the run has to end without an error in both branches.
TEST_P(MonahansPoolCaseTest, ReplacementsTableAndSelection) {
    const PoolCase& c = GetParam();
    const SchemeSetup s = PoolSetup(c.id, c.values, c.geometry);
    SchemeDevices d;
    // The log calls socket index 1 DUT3, which is why the failure texts of the rows name that
    // number.
    d.badBlocks[1] = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    ExpectUnselected(r, c.unselected);
    const u32 last = c.geometry.pagesPerBlock - 1;
    const auto& so = r.sockets[1];
    // Blocks at or above the programmed count are never translated.
    auto placement = [&](u32 b) { return b < so.placement.size() ? so.placement[b] : kUnplaced; };
    // A bad block inside a pool at the top has no translation to compare. In SpareArea0, block 250
    // lies above the count of 240, so its pair is skipped here and the table alone shows how it
    // was treated.
    for (auto [b, p] : c.placed)
        if (b < so.placement.size()) {
            EXPECT_EQ(so.placement[b], p) << b;
        }
    // A refused socket shows in three places: the log line, the reported failure, and a missing
    // table page with its bad blocks leading nowhere.
    if (!c.failure.empty()) {
        EXPECT_TRUE(bbtest::Has(r.eventLog, c.failure));
        EXPECT_TRUE(Failed(r, 1));
        EXPECT_EQ(so.Page(0, last), nullptr);
        for (u32 b : c.bad)
            EXPECT_EQ(placement(b), kUnplaced) << b;
    } else {
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_EQ(so.Received(0, last), TablePage(s, c.reserved, c.table, c.code));
    }
    // Checked in refused rows too: the bad blocks of index 1 must not leak into another socket's
    // table.
    EXPECT_EQ(r.sockets[0].Received(0, last), TablePage(s, c.reserved, {}, c.code));
    // With 32 pages a block, as in all rows, this covers pages 8 to 30. A row with fewer than 24
    // pages would make the unsigned start wrap round.
    for (u32 p = last - 23; p < last; ++p) {
        if (c.forceFill)
            EXPECT_EQ(r.sockets[0].Page(0, p), nullptr) << p;
        else
            EXPECT_EQ(r.sockets[0].Received(0, p), bbtest::ImagePage(s.image, s.geometry, 0, p)) << p;
    }
}

// Parameters of 225. In its rows a missing direction means from the top down, while 0 and 2 both
// run from the bottom up.
const std::string kRba = "RBA area: Number of blocks";
const std::string kStart = "RBA area: Start block";
const std::string kDir = "Reserved block direction";

// Gives the j-th block `top` - j without passing over bad ones, so it fits only lists with no
// block in the pool: {5, 100, 102} from 255 gives 255, 254 and 253.
std::vector<std::pair<u32, u32>> Down(const std::vector<u32>& bad, u32 top) {
    std::vector<std::pair<u32, u32>> v;
    for (u32 b : bad)
        v.push_back({b, top--});
    return v;
}
// Serves both views of a full area: kUnplaced for the placement, kHidden for the table field.
std::vector<std::pair<u32, u32>> All(const std::vector<u32>& bad, u32 to) {
    std::vector<std::pair<u32, u32>> v;
    for (u32 b : bad)
        v.push_back({b, to});
    return v;
}
// Used for the row that runs out of replacements: 24-35 and 50-53 make 16 blocks, exactly R, so
// the limit on the count is not what refuses the socket. The area 24-39 has four good blocks,
// 36-39, and the bad blocks of the area itself, first in the list, use them up. They may go
// without a replacement; block 50 may not.
std::vector<u32> Joined(std::vector<u32> a, const std::vector<u32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Takes the placement as the table's fields, which is right only while no bad block lies in the
// reserved area; rows with such blocks write kHidden out by hand.
std::vector<Entry> Fields(const std::vector<std::pair<u32, u32>>& placed) {
    std::vector<Entry> v;
    for (auto [b, p] : placed)
        v.push_back({b, p});
    return v;
}

// One case a row.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Monahans, MonahansPoolCaseTest,
    ::testing::Values(
    PoolCase{"RBadBlocks", 108, Geo(256, 32), {{kR, 16}, {kSpare, 1}}, Range(10, 25), 16,
        Down(Range(10, 25), 255), Fields(Down(Range(10, 25), 255)), "", {{240, 255}}, Code::SIX_BYTE},
    PoolCase{"ForceFill1", 108, Geo(256, 32), {{kR, 16}, {kSpare, 1}, {kFill, 1}}, {5}, 16, {{5, 255}},
        {{5, 255}}, "", {{240, 255}}, Code::SIX_BYTE, true},
    PoolCase{"ForceFill2", 108, Geo(256, 32), {{kR, 16}, {kSpare, 1}, {kFill, 2}}, {5}, 16, {{5, 255}},
        {{5, 255}}, "", {{240, 255}}, Code::SIX_BYTE},
    PoolCase{"SpareArea0", 108, Geo(256, 32), {{kR, 16}, {kSpare, 0}}, {5, 250}, 16, {{5, 255}, {250, 254}},
        {{5, 255}, {250, kHidden}}, "", {{240, 255}}, Code::NONE},
    PoolCase{"X16", 108, Geo(256, 32, 16), {{kR, 16}, {kSpare, 1}}, {5, 100, 102}, 16,
        Down({5, 100, 102}, 255), Fields(Down({5, 100, 102}, 255)), "", {{240, 255}}, Code::SIX_BYTE},
    // An area below the top: its image blocks leave programming too, and only its own
    // bad blocks (and the pool's) are hidden.
    PoolCase{"NextBlock1040", 108, Geo(2048, 32), {{kR, 16}, {kSpare, 1}, {kX, 1040}}, {5, 1030, 1500}, 16,
        {{5, 1039}, {1030, 1038}, {1500, 1037}}, {{5, 1039}, {1030, kHidden}, {1500, 1037}}, "",
        {{1024, 1039}, {2032, 2047}}, Code::SIX_BYTE},
    PoolCase{"AreaFullOfBadBlocks", 108, Geo(256, 32), {{kR, 16}, {kX, 40}}, Range(24, 39), 16,
        All(Range(24, 39), kUnplaced), Fields(All(Range(24, 39), kHidden)), "", {{24, 39}, {240, 255}},
        Code::NONE},
    PoolCase{"NoReservedBlockLeft", 108, Geo(256, 32), {{kR, 16}, {kX, 40}},
        Joined(Range(24, 35), Range(50, 53)), 16, {{9, 9}}, {},
        "No reserved block left for block 50 on DUT3 \n", {{24, 39}, {240, 255}}, Code::NONE},
    PoolCase{"BchParity", 248, Geo(256, 32), {{kR, 16}, {kSpare, 1}}, {5, 250}, 16, {{5, 255}, {250, 254}},
        {{5, 255}, {250, kHidden}}, "", {{240, 255}}, Code::BOOT_ROM_EXCHANGED},
    PoolCase{"BchSpareArea0", 248, Geo(256, 32), {{kR, 16}, {kSpare, 0}, {kFill, 1}}, {5}, 16, {{5, 255}},
        {{5, 255}}, "", {{240, 255}}, Code::NONE, true},
    PoolCase{"BchX16", 248, Geo(256, 32, 16), {{kR, 16}, {kSpare, 1}}, {5, 100}, 16, {{5, 255}, {100, 254}},
        {{5, 255}, {100, 254}}, "", {{240, 255}}, Code::BOOT_ROM_EXCHANGED}),
    [](const auto& info) { return info.param.name; });

// A start block moves the area but the top 40 stay out of programming. Start 2020 would end at
// 2060, past the device, and the top is used instead. From the bottom up at 1000, blocks 1000 and
// 1003 are passed over, giving 1001, 1002 and 1004. From 2040 up there are eight blocks, so the
// ninth bad block, 13, finds none. Without a start, bottom up begins at 2032 for R 16 but at 2008
// for R 100. R 519 is the largest table: 4 + 4 * 519 = 2080 bytes, ending at spare byte 32, where
// the code begins.
INSTANTIATE_TEST_SUITE_P(
    BootRom, MonahansPoolCaseTest,
    ::testing::Values(
    PoolCase{"R40AsMonahans", 225, Geo(2048, 32), {{kRba, 40}}, {5, 2040, 2046}, 40,
        {{5, 2047}, {2040, 2045}, {2046, 2044}}, {{5, 2047}, {2040, kHidden}, {2046, kHidden}}, "",
        {{2008, 2047}}, Code::BOOT_ROM_AS_HELD},
    PoolCase{"Start1000TopDown", 225, Geo(2048, 32), {{kRba, 40}, {kStart, 1000}}, {5, 1000, 1003}, 40,
        {{5, 1039}, {1000, 1038}, {1003, 1037}}, {{5, 1039}, {1000, kHidden}, {1003, kHidden}}, "",
        {{1000, 1039}, {2008, 2047}}, Code::BOOT_ROM_AS_HELD},
    PoolCase{"Start1000BottomUp", 225, Geo(2048, 32), {{kRba, 40}, {kStart, 1000}, {kDir, 2}},
        {5, 1000, 1003}, 40, {{5, 1001}, {1000, 1002}, {1003, 1004}},
        {{5, 1001}, {1000, kHidden}, {1003, kHidden}}, "",
        {{1000, 1039}, {2008, 2047}}, Code::BOOT_ROM_AS_HELD},
    PoolCase{"Start2020KeepsTheTop", 225, Geo(2048, 32), {{kRba, 40}, {kStart, 2020}}, {5}, 40, {{5, 2047}},
        {{5, 2047}}, "", {{2008, 2047}}, Code::BOOT_ROM_AS_HELD},
    PoolCase{"Start2040BottomUpRunsOut", 225, Geo(2048, 32), {{kRba, 40}, {kStart, 2040}, {kDir, 0}},
        Range(5, 13), 40, {{4, 4}}, {}, "No reserved block left for block 13 on DUT3 \n", {{2008, 2047}},
        Code::BOOT_ROM_AS_HELD},
    PoolCase{"NoStartR16BottomUp", 225, Geo(2048, 32), {{kRba, 16}, {kDir, 0}}, {5}, 16, {{5, 2032}},
        {{5, 2032}}, "", {{2032, 2047}}, Code::BOOT_ROM_AS_HELD},
    PoolCase{"NoStartR100BottomUp", 225, Geo(2048, 32), {{kRba, 100}, {kDir, 0}}, {5}, 100, {{5, 2008}},
        {{5, 2008}}, "", {{1948, 2047}}, Code::BOOT_ROM_AS_HELD},
    PoolCase{"R519", 225, Geo(2048, 32), {{kRba, 519}}, {5}, 519, {{5, 2047}}, {{5, 2047}}, "",
        {{1529, 2047}}, Code::BOOT_ROM_AS_HELD},
    PoolCase{"X16AsHeld", 225, Geo(256, 32, 16), {{kRba, 16}}, {5}, 16, {{5, 255}}, {{5, 255}}, "",
        {{240, 255}}, Code::BOOT_ROM_AS_HELD}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// 248 on a 16-bit bus: given the device bytes of an 8-bit run (its image with every word's
// bytes exchanged), the device receives the same table page, parity included.
TEST(MonahansBchTest, SixteenBitRunGivesTheEightBitParity) {
    const std::map<std::string, u32> v = {{kR, 16}, {kSpare, 1}};
    const SchemeSetup s8 = PoolSetup(248, v, Geo(256, 32));
    SchemeSetup s16 = PoolSetup(248, v, Geo(256, 32, 16));
    // The wide run gets the narrow run's image with each pair exchanged, not its own pattern;
    // otherwise the two pages would differ in data before any parity was compared.
    s16.image = s8.image;
    for (std::size_t i = 0; i + 1 < s16.image.size(); i += 2)
        std::swap(s16.image[i], s16.image[i + 1]);
    SchemeDevices d;
    d.badBlocks[0] = {5, 100};
    const SchemeRunResult r8 = SchemeHarness::Run(s8, d);
    const SchemeRunResult r16 = SchemeHarness::Run(s16, d);
    ASSERT_FALSE(r8.error || r16.error);
    // Exchanged back, so that both pages are compared in the order of the 8-bit run.
    Bytes page16 = r16.sockets[0].Received(0, 31);
    for (std::size_t i = 0; i + 1 < page16.size(); i += 2)
        std::swap(page16[i], page16[i + 1]);
    EXPECT_EQ(page16, r8.sockets[0].Received(0, 31));
    // Equality alone would also hold if neither run had written parity, so the page must differ
    // from one without a code.
    EXPECT_NE(page16, TablePage(s8, 16, {{5, 255}, {100, 254}}, Code::NONE)) << "parity written";
}

// The copy 248 codes a 16-bit page through refused: the scheme's memory text, nothing lost.
TEST(MonahansBchTest, RefusedCopyOfASixteenBitPage) {
    SchemeHarness h(PoolSetup(248, {{kR, 16}, {kSpare, 1}}, Geo(256, 32, 16)));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(SchemeDevices{}));
    // The number counts from the calls already made, so it has to be taken after PowerUp: the next
    // request, the first one in Program, is then the one refused.
    h.host().Memory().FailMallocCall(h.host().Memory().MallocCalls() + 1);
    EXPECT_FALSE(h.Program());
    const auto& e = h.Result().error;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 553u);
    EXPECT_EQ(e->file, "..\\BBMgr_Monahans_with_BCH_ECC");
    EXPECT_EQ(e->message, "No Enough memory allocated\n");
    h.Finish();
}

// A second Initialize with a larger R: nothing leaks, and the tables hold R entries.
TEST(MonahansTest, SecondInitializeTakesTheNewReserve) {
    for (u32 id : kAll) {
        SCOPED_TRACE(id);
        const std::string name = id == 225 ? kRba : kR;
        // R starts at 4 and is raised to 40 in the host's parameters, not in `s`, before the
        // scheme initialises again.
        const SchemeSetup s = PoolSetup(id, {{name, 4}}, Geo(256, 32));
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        h.host().Params().SetValue(name, 40);
        h.Scheme()->Initialize();
        SchemeDevices d;
        // Forty bad blocks fill the new reserve exactly; with the old R of 4 the socket would be
        // refused.
        d.badBlocks[0] = Range(5, 44);
        ASSERT_TRUE(h.PowerUp(d));
        ASSERT_TRUE(h.Program());
        const Bytes t = h.Result().sockets[0].Received(0, 31);
        ASSERT_EQ(t.size(), s.geometry.PageBytes());
        EXPECT_EQ(LoadLE16(t.data() + 2), 40u);
        // The last of the 40 entries sits at 4 + 4 * 39 = 160. Bad block 44 takes the 40th block
        // from the top, 255 - 39 = 216, so both the list and the pool must have grown.
        EXPECT_EQ(LoadLE16(t.data() + 4 + 4 * 39), 44u);
        EXPECT_EQ(LoadLE16(t.data() + 6 + 4 * 39), 216u);
        EXPECT_THAT(h.Result().misCompares, IsEmpty());
        h.Finish();
    }
}

struct Refusal {
    std::string name;
    std::vector<u32> ids;
    SchemeGeometry geometry;
    // Two keys are markers and never reach the scheme: "no R" leaves the reserve out, whatever its
    // value, and "R" replaces the default of 16. Other keys are parameter names.
    std::map<std::string, u32> values; // with R for the scheme added
    // "%R" stands for the reserve's parameter name, which differs between 225 and the others.
    std::string message;               // empty: accepted
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

// Geo's default bus is 8 bits wide, so a word is one byte and the sizes can be stored as word
// counts.
SchemeGeometry Page(u32 mainBytes, u32 spareBytes, u32 pages = 32, u32 blocks = 256) {
    SchemeGeometry g = Geo(blocks, pages);
    g.mainWords = mainBytes;
    g.spareWords = spareBytes;
    return g;
}

// One text for three refusals: the main size, the spare size and, except for 225, too few pages in
// a block.
const char kLarge[] = "Only Large page devices supportted by this BBM now";

class MonahansRefusalTest : public ::testing::TestWithParam<Refusal> {};

// Builds a new bench for each id of the row, so a refusal by one scheme leaves nothing behind for
// the next.
TEST_P(MonahansRefusalTest, InitializeAnswers) {
    const Refusal& c = GetParam();
    for (u32 id : c.ids) {
        SCOPED_TRACE(id);
        std::map<std::string, u32> v = c.values;
        const std::string r = id == 225 ? kRba : kR;
        // The order matters: the default goes in first, the marker is removed, and only then does
        // "R" overwrite the default under the scheme's own name.
        if (!v.count("no R"))
            v.insert({r, 16});
        v.erase("no R");
        if (v.count("R"))
            v[r] = v["R"], v.erase("R");
        SchemeSetup s = PoolSetup(id, v, c.geometry, 1);
        SchemeHarness h(s);
        const bool ok = h.Initialize();
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << h.Result().error->Describe();
        } else {
            // Asserted, not expected, because the next line dereferences the error.
            ASSERT_FALSE(ok);
            const auto& e = *h.Result().error;
            EXPECT_EQ(e.code, 553u);
            std::string message = c.message;
            const std::size_t at = message.find("%R");
            if (at != std::string::npos)
                message.replace(at, 2, r);
            EXPECT_EQ(e.message, message);
            EXPECT_EQ(e.file, FileOf(id));
        }
        // The destructor's line appears once the run is finished, so Finish has to come before the
        // check.
        h.Finish();
        EXPECT_TRUE(bbtest::Has(h.Result().debugLines, DtorLine(id)));
    }
}

// The rows sit on the edges of each rule. R 510 gives a table of 4 + 4 * 510 = 2044 bytes and is
// accepted, while 511 gives 2048 and is refused. 225 goes further, and its first refusal is 520,
// with 2084 bytes. R 257 is one more than the 256 blocks. The next block must lie above R and may
// not pass the device's end, so 16 and 257 are refused; a start block of 0 or 256 is refused too.
INSTANTIATE_TEST_SUITE_P(
    Family, MonahansRefusalTest,
    ::testing::Values(
        Refusal{"Spare128", kAll, Page(2048, 128), {}, kLarge},
        Refusal{"Page512", kAll, Page(512, 16), {}, kLarge},
        Refusal{"Page4096", kAll, Page(4096, 64), {}, kLarge},
        Refusal{"Page1024Bch", {248, 225}, Page(1024, 64), {}, kLarge},
        Refusal{"Page1024SixByte", kSixByteArea, Page(1024, 64), {}, ""},
        Refusal{"Pages16", kMon, Page(2048, 64, 16), {}, kLarge},
        Refusal{"Pages16BootRom", {225}, Page(2048, 64, 16), {}, ""},
        Refusal{"NoReserve", kAll, Page(2048, 64), {{"no R", 0}}, "Missed Special Feature '%R'"},
        Refusal{"ReserveOverD", kAll, Page(2048, 64), {{"R", 257}}, "the value of '%R' is over range!"},
        Refusal{"Reserve510", kMon, Page(2048, 64, 32, 2048), {{"R", 510}}, ""},
        Refusal{
            "Reserve511", kMon, Page(2048, 64, 32, 2048), {{"R", 511}}, "No Enough space for the BB table\n"},
        Refusal{"Reserve520",
                {225},
                Page(2048, 64, 32, 2048),
                {{"R", 520}},
                "No Enough space for the BB table\n"},
        Refusal{"NextAtR",
                kMon,
                Page(2048, 64),
                {{kX, 16}},
                "the value of 'MON: Next Block of Reserved Area' is over range!"},
        Refusal{"NextAboveD",
                kMon,
                Page(2048, 64),
                {{kX, 257}},
                "the value of 'MON: Next Block of Reserved Area' is over range!"},
        Refusal{"Start0",
                {225},
                Page(2048, 64),
                {{kStart, 0}},
                "the value of 'RBA area: Start block' is over range!"},
        Refusal{"StartAtD",
                {225},
                Page(2048, 64),
                {{kStart, 256}},
                "the value of 'RBA area: Start block' is over range!"}),
    [](const auto& info) { return info.param.name; });

// Each of Initialize's eight host memory requests refused in turn.
TEST(MonahansTest, RefusedHostMemory) {
    for (u32 id : kAll) {
        SCOPED_TRACE(id);
        const SchemeSetup s = PoolSetup(id, {{id == 225 ? kRba : kR, 16}}, Geo(256, 32), 1);
        int refused = 0;
        for (const auto& [n, e] : bbtest::InitializeRefusals(s)) {
            // Refusals reported under another file's name are not the scheme's own requests and do
            // not count.
            if (e.file != FileOf(id))
                continue;
            EXPECT_EQ(e.code, 553u) << n;
            EXPECT_EQ(e.message, "No Enough memory allocated\n") << n;
            ++refused;
        }
        // The count is exact and the same for all seven schemes: an allocation added to or dropped
        // from one scheme's Initialize fails here.
        EXPECT_EQ(refused, 8);
    }
}

} // namespace
