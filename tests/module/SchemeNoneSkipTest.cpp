// The two basic schemes: "None" maps every block to itself and accepts any bad blocks;
// "Skip Bad Blocks" gives each socket its own placement past its bad blocks and keeps a
// reserve at the end of the device for the worst socket it accepts.
#include "badblock/BBMgr_None.h"
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBRegistry.h"
#include "badblock/BadBlockMgr.h"

#include "LM_Phapi.h"
#include "platform/ose.h"
#include "support/MockFlashProgAPI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;

using Phys = std::array<u32, 4>;
using BadLists = std::array<std::vector<u32>, 4>;

// Together with kBadMax this gives the numbers used throughout: 2048 - 40 = 2008 blocks outside
// the reserve, so logical 2007 is the last block sure to fit on a socket with 40 bad blocks.
constexpr u32 kDevBlocks = 2048;
constexpr u32 kBadMax = 40;

// Shared fixture: SetUp fills a parameter set that a case may alter before building, Build or a
// direct construction stores the scheme in the fixture, and TearDown deletes it and checks that
// nothing was kept.
class SchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::ResetForTest();
        ose::debug_clear();
        // Baseline for the leak check in TearDown. It has to be taken before a scheme is built, or
        // that scheme's own blocks would count as already there.
        m_heapAtStart = ose::heap_stats().liveBlocks;
        // Keeps a copy of each posted line in order. An EXPECT_CALL on EventLogPost without an
        // action of its own still runs this default.
        ON_CALL(host, EventLogPost(_)).WillByDefault([this](const char* line) { posted.push_back(line); });
        // The host's answer decides the result of BadBlocksReadNotify: 1 lets the check go on to
        // return 0, while a 0 makes it return 1. Cases that need the other answer override this
        // default.
        ON_CALL(host, MisCompare(_, _, _, _)).WillByDefault(Return(1));
        params.dev_blocks = kDevBlocks;
        params.img_blocks = kDevBlocks;
        params.blk_sz_pages = 64;
        params.blk_bad_max = kBadMax;
        params.page_size = 2048;
        params.spare_sz_words = 64;
        params.prog_api_p = &host;
        params.dev_width_bits = 8;
        params.die_area_start = 0;
        params.die_data_start = 0;
        params.die_area_end = 0;
        params.die_data_end = 0;
        params.dev_max_data_size = 0;
    }
    // Every case gives back its aligned buffer and the lists' heap blocks, whichever way
    // the scheme ended (deleted, or its constructor's report unwinding the factory).
    void TearDown() override {
        // The pointer is null when a case deleted the scheme itself and cleared it, or when the
        // factory threw before the assignment in Build was made.
        if (scheme)
            scheme->DeleteObj();
        // Both leak checks come after the delete, because a live scheme still holds its buffer and
        // lists, and before the reset, so that they judge the state the case itself left.
        EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u) << "aligned buffer kept";
        EXPECT_EQ(ose::heap_stats().liveBlocks, m_heapAtStart) << "heap blocks kept";
        LM_Phapi::ResetForTest();
    }

    // Makes the host answer one named parameter. The newest matching ON_CALL wins, so a loop can
    // call this again with another value. Call it before building the scheme, since parameters
    // such as the mark offset are read during construction.
    void SetHostValue(const char* name, u32 value) {
        ON_CALL(host, SFValueGet(StrEq(name), _)).WillByDefault([value](const char*, u32* out) {
            *out = value;
            return true;
        });
    }

    // Builds the scheme through its factory, initialises it and hands it the bad blocks of
    // a power-up, socket by socket.
    BadBlockMgr* Build(BadBlockMgr* (*factory)(BadBlockMgr::BB_SCHEME_PARAMS*), const BadLists& bad = {}) {
        // The pointer is stored before Initialize and Report run, so TearDown still frees the
        // scheme if one of those throws. An earlier scheme has to be deleted first, as this
        // overwrites its pointer.
        scheme = factory(&params);
        scheme->Initialize();
        Report(bad);
        return scheme;
    }

    // NewDevicesNotify has to come first: it drops the lists of the previous devices, and called
    // after the reports it would drop the new ones too. The socket goes in as a one-bit mask, so
    // list index 3 is reported as 0x8.
    void Report(const BadLists& bad) {
        scheme->NewDevicesNotify();
        for (int i = 0; i < 4; ++i)
            for (u32 b : bad[i])
                scheme->ReportBadBlock(u16(1u << i), b);
    }

    Phys Translate(u32 logBlk) {
        // The filler 0xDEAD lies far above the 2048 blocks of the device, so an entry the scheme
        // leaves unwritten shows up as a mismatch.
        Phys p = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
        scheme->BlockNumTranslate(logBlk, p.data());
        return p;
    }

    Phys TranslateFrom(u32 logBlk, u32 startBlk) {
        Phys p = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
        // The cast is unchecked, so this helper may be used only while the current scheme is a
        // BBMgr_Skip or derived from it.
        static_cast<BBMgr_Skip*>(scheme)->BlockNumTranslate(logBlk, p.data(), startBlk);
        return p;
    }

    // The scheme is given this object's address through params. TearDown runs before the fixture's
    // members are destroyed, so the host outlives the scheme.
    NiceMock<MockFlashProgAPI> host;
    BadBlockMgr::BB_SCHEME_PARAMS params;
    BadBlockMgr* scheme = nullptr;
    std::vector<std::string> posted;
    std::uint64_t m_heapAtStart = 0;
};

// Consecutive block numbers: Range(3, 6) gives 3 to 8, and a count of 0 gives an empty list.
std::vector<u32> Range(u32 first, u32 count) {
    std::vector<u32> v;
    for (u32 i = 0; i < count; ++i)
        v.push_back(first + i);
    return v;
}

// ---- skip translation -------------------------------------------------------------------

struct SkipCase {
    // Becomes the suffix of the test's name, so it has to be unique in the suite and made of
    // letters and digits.
    const char* name;
    // One list per socket index; the order within a list carries no meaning.
    BadLists bad;
    u32 startBlk;
    u32 logBlk;
    Phys phys;
};

// Lets a failure message show the case's name; without it GoogleTest would print the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const SkipCase& c) {
    return os << c.name;
}

class SkipTranslateTest : public SchemeTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTranslateTest, PlacesTheLogicalBlock) {
    const SkipCase& c = GetParam();
    Build(&BBMgr_Skip::Construct, c.bad);
    EXPECT_EQ(TranslateFrom(c.logBlk, c.startBlk), c.phys);
    // The plain form takes no start block, so the two forms can be compared only where the case
    // starts at 0.
    if (c.startBlk == 0) {
        EXPECT_EQ(Translate(c.logBlk), c.phys) << "the plain form is the skip from block 0";
    }
}

// In these three sets just socket index 0 has bad blocks, so the other three results also show
// that one socket's list does not shift its neighbours.
const BadLists k35 = {std::vector<u32>{3, 5}, {}, {}, {}};
const BadLists k34 = {std::vector<u32>{3, 4}, {}, {}, {}};
const BadLists k312 = {std::vector<u32>{3, 12}, {}, {}, {}};

// Each expected value can be found by counting good blocks. PastBoth: with 3 and 5 bad the good
// blocks run 0, 1, 2, 4, 6, so logical 4 is block 6. Socket index 3 of EverySocketItsOwn has 0, 5
// and 6 bad, leaving 1, 2, 3, 4, 7, 8, so logical 5 is block 8. ReserveTakesTheWorst: 40 bad
// blocks below logical 2007 push it to 2047, the last block. BadBelowStartNotCounted: block 3 lies
// before start 10 and 12 is not reached, so 11 stays 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipTranslateTest,
    ::testing::Values(
        SkipCase{"BeforeFirstBad", k35, 0, 2, {2, 2, 2, 2}}, SkipCase{"OnFirstBad", k35, 0, 3, {4, 3, 3, 3}},
        SkipCase{"PastBoth", k35, 0, 4, {6, 4, 4, 4}},
        // The first pass lands on the next bad block; a second pass moves past it.
        SkipCase{"AdjacentBad", k34, 0, 3, {5, 3, 3, 3}},
        SkipCase{"RunOfBad", {std::vector<u32>{}, {}, Range(3, 6), {}}, 0, 3, {3, 3, 9, 3}},
        SkipCase{"BlockZeroBad", {std::vector<u32>{0}, {0, 1}, {}, {}}, 0, 0, {1, 2, 0, 0}},
        SkipCase{"ListOrderDoesNotMatter", {std::vector<u32>{9, 4, 3}, {}, {}, {}}, 0, 5, {7, 5, 5, 5}},
        SkipCase{
            "EverySocketItsOwn",
            {std::vector<u32>{1}, std::vector<u32>{1, 2}, std::vector<u32>{7}, std::vector<u32>{0, 5, 6}},
            0,
            5,
            {6, 7, 5, 8}},
        SkipCase{"StartBlockItself", k312, 10, 10, {10, 10, 10, 10}},
        SkipCase{"StartBadPastIt", k312, 10, 12, {13, 12, 12, 12}},
        SkipCase{"BadBelowStartNotCounted", k312, 10, 11, {11, 11, 11, 11}},
        SkipCase{"BelowStartMapsToItselfEvenBad", k312, 10, 3, {3, 3, 3, 3}},
        SkipCase{"BadStartBlock", {std::vector<u32>{10, 11}, {}, {}, {}}, 10, 10, {12, 10, 10, 10}},
        SkipCase{"LastGoodBlock", {Range(2008, 40), {}, {}, {}}, 0, 2007, {2007, 2007, 2007, 2007}},
        SkipCase{"ReserveTakesTheWorst", {Range(100, 40), {}, {}, {}}, 0, 2007, {2047, 2007, 2007, 2007}}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// The translation against the placement it stands for, on random lists: the (logBlk -
// startBlk)-th good block at or after startBlk, or the block itself below startBlk.
TEST_F(SchemeTest, SkipTranslationIsTheNthGoodBlock) {
    // The fixed seed gives the same lists on each run, so a failing round can be reproduced.
    std::mt19937 rng(1234u);
    // One scheme serves all 40 rounds; each Report replaces the lists of the round before.
    Build(&BBMgr_Skip::Construct);
    for (int round = 0; round < 40; ++round) {
        BadLists bad;
        std::array<std::vector<bool>, 4> isBad;
        for (int s = 0; s < 4; ++s) {
            isBad[s].assign(kDevBlocks, false);
            // Dense near the start so runs and the start block itself get hit.
            for (u32 b = 0; b < kDevBlocks && bad[s].size() < kBadMax; ++b)
                if (rng() % (b < 64 ? 4 : 200) == 0) {
                    // About 16 of the first 64 blocks and 10 of the remaining 1984 are expected
                    // here. The loop stops at 40, since the highest logical block tried below
                    // would no longer fit with more.
                    bad[s].push_back(b);
                    isBad[s][b] = true;
                }
        }
        Report(bad);
        // Even rounds start at 0 and odd ones at 0 to 47, so some of the logical numbers fall
        // below the start and test the identity rule.
        const u32 start = round % 2 ? rng() % 48 : 0;
        for (u32 log : {0u, 1u, 5u, 17u, 31u, 47u, 63u, 500u, 1999u, kDevBlocks - kBadMax - 1}) {
            const Phys got = TranslateFrom(log, start);
            for (int s = 0; s < 4; ++s) {
                u32 want = log;
                if (log >= start) {
                    u32 passed = 0; // good blocks left behind
                    // Walks the device one block at a time, independently of the scheme's method.
                    // The counter moves only on good blocks, because && skips it for bad ones.
                    // With start 0, block 3 bad and logical 3, blocks 0, 1 and 2 raise it to 3,
                    // block 3 is passed over, and the walk stops at 4. It needs no upper bound: at
                    // most 40 bad blocks and logical 2007 end it at 2047 or earlier.
                    for (want = start;; ++want)
                        if (!isBad[s][want] && passed++ == log - start)
                            break;
                }
                SCOPED_TRACE(testing::Message()
                             << "round " << round << " socket " << s << " start " << start);
                EXPECT_EQ(got[s], want) << "logical " << log;
            }
        }
    }
}

// A socket beyond the reserve runs off the device; the check holds for every socket index,
// active or not (no socket is active here: no host is registered with the hardware layer).
TEST_F(SchemeTest, SkipBeyondTheDeviceIsError40) {
    // Socket index 3 gets 41 bad blocks, 100 to 140, one more than the reserve.
    // BadBlocksReadNotify is not called, so the list is used as reported.
    Build(&BBMgr_Skip::Construct, {std::vector<u32>{}, {}, {}, Range(100, kBadMax + 1)});
    // 2006 + 41 = 2047, the last block of the device.
    EXPECT_EQ(TranslateFrom(kDevBlocks - kBadMax - 2, 0)[3], kDevBlocks - 1);
    // The same shift takes 2007 to 2048, just past the end, and 2047 well beyond it. For 2007 the
    // other three sockets would still fit, so one socket is enough to raise the error.
    for (u32 log : {kDevBlocks - kBadMax - 1, kDevBlocks - 1}) {
        try {
            Translate(log);
            // Reached only if the translation returned normally; the expected path leaves through
            // the catch below.
            ADD_FAILURE() << "logical " << log << " was placed";
        } catch (const MockHostError& e) {
            // Code, line and file are compared with literals, so a change to what the scheme
            // reports has to be matched here.
            EXPECT_EQ(e.code, 40u);
            EXPECT_EQ(e.line, 209);
            EXPECT_EQ(e.file, "..\\BBMgr_Skip");
            EXPECT_FALSE(e.hasMsg);
        }
    }
    // The framework's own skip service checks active sockets only; that is the one difference.
    Phys p = {};
    scheme->BlockNumTranslate_Skip(kDevBlocks - kBadMax - 1, p.data(), 0);
    // The same logical block gives 2007 + 41 = 2048 as a plain result here, where the scheme's own
    // translation throws.
    EXPECT_EQ(p, (Phys{2007, 2007, 2007, 2048}));
}

TEST_F(SchemeTest, SkipAskedPastTheDeviceIsError40) {
    Build(&BBMgr_Skip::Construct);
    // Without bad blocks even the reserve can be translated: the limit of 2008 shows in the block
    // counts, not in the translation.
    EXPECT_EQ(Translate(kDevBlocks - 1), (Phys{2047, 2047, 2047, 2047}));
    EXPECT_THROW(Translate(kDevBlocks), MockHostError);
}

// Until the first power-up reports bad blocks the lists are empty: identity.
TEST_F(SchemeTest, SkipBeforeAnyReportIsIdentity) {
    // Build is avoided on purpose: its Report step would call NewDevicesNotify, and this case is
    // about the state before that.
    scheme = BBMgr_Skip::Construct(&params);
    scheme->Initialize();
    EXPECT_EQ(Translate(1234), (Phys{1234, 1234, 1234, 1234}));
}

// A new set of devices clears the placement of the previous one.
TEST_F(SchemeTest, SkipFollowsTheDevicesReportedLast) {
    Build(&BBMgr_Skip::Construct, {std::vector<u32>{1, 2}, {}, {}, {}});
    EXPECT_EQ(Translate(1), (Phys{3, 1, 1, 1}));
    Report({std::vector<u32>{}, {}, {}, std::vector<u32>{0}});
    // Socket index 0 is back to identity, so its old bad blocks 1 and 2 are gone, while index 3
    // now shifts by one for its bad block 0.
    EXPECT_EQ(Translate(1), (Phys{1, 1, 1, 2}));
}

TEST_F(SchemeTest, NoneMapsEveryBlockToItself) {
    // Covers bad blocks at the start, in a row, and 45 on one socket, which is over the limit of
    // 40.
    Build(&BBMgr_None::Construct, {std::vector<u32>{0, 3}, {3, 4}, {}, Range(0, kBadMax + 5)});
    for (u32 log : {0u, 3u, 4u, 2047u})
        EXPECT_EQ(Translate(log), (Phys{log, log, log, log}));
}

// ---- block counts -----------------------------------------------------------------------

struct CountCase {
    const char* name;
    u32 devBlocks, imgBlocks, badMax;
    // Expected results: the program and read counts of "None", then those of "Skip Bad Blocks".
    u32 noneProg, noneRead, skipProg, skipRead;
};

std::ostream& operator<<(std::ostream& os, const CountCase& c) {
    return os << c.name;
}

class CountTest : public SchemeTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountTest, ProgramAndReadCounts) {
    const CountCase& c = GetParam();
    // The factory reads the parameters, so they have to be changed before Build.
    params.dev_blocks = c.devBlocks;
    params.img_blocks = c.imgBlocks;
    params.blk_bad_max = c.badMax;
    Build(&BBMgr_None::Construct);
    EXPECT_EQ(scheme->NumBlocksProgGet(), c.noneProg);
    EXPECT_EQ(scheme->NumBlocksReadGet(), c.noneRead);
    // Build overwrites the fixture's pointer, so the first scheme is released here; otherwise its
    // buffer would be kept and TearDown would report it.
    scheme->DeleteObj();
    Build(&BBMgr_Skip::Construct);
    EXPECT_EQ(scheme->NumBlocksProgGet(), c.skipProg);
    EXPECT_EQ(scheme->NumBlocksReadGet(), c.skipRead);
}

// The rows follow from two minimums. "None" programs the smaller of image and device; "Skip Bad
// Blocks" programs the smaller of the image and the device less its reserve. An image of 2009 is
// therefore cut to 2048 - 40 = 2008 by the latter and left whole by the former, and a reserve of 0
// makes the two agree.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountTest,
    ::testing::Values(CountCase{"WholeDevice", 2048, 2048, 40, 2048, 2048, 2008, 2008},
                      CountCase{"SmallImage", 2048, 1000, 40, 1000, 1000, 1000, 1000},
                      CountCase{"ImageFitsTheReserveExactly", 2048, 2008, 40, 2008, 2008, 2008, 2008},
                      CountCase{"ImageOneIntoTheReserve", 2048, 2009, 40, 2009, 2009, 2008, 2008},
                      // "None" reads the whole image even where it programs only the device.
                      CountCase{"ImageLargerThanDevice", 2048, 3000, 40, 2048, 3000, 2008, 2008},
                      CountCase{"NoReserve", 2048, 2048, 0, 2048, 2048, 2048, 2048}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// The read count of "Skip Bad Blocks" is its program count as a derived scheme answers it.
class SkipWithOwnCount : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    // 77 differs from the 2008 the base class would give for the fixture's parameters, so seeing
    // it in the read count proves the call went through the override.
    u32 NumBlocksProgGet() override { return 77; }
};

TEST_F(SchemeTest, SkipReadCountFollowsADerivedProgramCount) {
    // Constructed directly, because the factory would build a plain BBMgr_Skip. The ALIGNED_BUF
    // form of new is used so that TearDown can release the object with DeleteObj like any other
    // scheme.
    scheme = new (BadBlockMgr::ALIGNED_BUF) SkipWithOwnCount(
        params.dev_blocks, params.img_blocks, params.blk_sz_pages, params.blk_bad_max, params.page_size,
        params.spare_sz_words, params.prog_api_p, params.dev_width_bits, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(scheme->NumBlocksReadGet(), 77u);
}

// The plain form asks the start-block form as the object answers it, so a derived scheme's
// own start-block rule also places the engine's blocks.
class SkipWithOwnRule : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    // Declaring this overload hides the inherited two-argument one for calls on this class, which
    // is why the using-declaration above brings it back. The results differ per socket and from
    // any real skip, so they can come only from here.
    void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) override {
        lastStart = startBlk;
        for (int i = 0; i < 4; ++i)
            phys[i] = logBlk + 100 + u32(i);
    }
    // Starts at a value other than 0, so the test can tell a start block of 0 passed in from a
    // method that was not called.
    u32 lastStart = 0xFFFF;
};

TEST_F(SchemeTest, SkipPlainTranslationAsksTheDerivedStartBlockRule) {
    // The derived pointer is kept to read lastStart afterwards; the fixture's pointer takes over
    // the release.
    auto* s = new (BadBlockMgr::ALIGNED_BUF) SkipWithOwnRule(
        params.dev_blocks, params.img_blocks, params.blk_sz_pages, params.blk_bad_max, params.page_size,
        params.spare_sz_words, params.prog_api_p, params.dev_width_bits, 0, 0, 0, 0, 0, 0);
    scheme = s;
    EXPECT_EQ(Translate(7), (Phys{107, 108, 109, 110}));
    EXPECT_EQ(s->lastStart, 0u);
}

// ---- acceptance of the reported bad blocks ----------------------------------------------

TEST_F(SchemeTest, SkipFailsASocketWithTooManyBadBlocks) {
    Build(&BBMgr_Skip::Construct, {std::vector<u32>{}, {}, Range(100, kBadMax + 5), {}});
    // Socket index 2 is failed through its mask, 1 << 2 = 4. The host answers 1, so the check as a
    // whole still returns 0.
    EXPECT_CALL(host, MisCompare(AlgorithmTypes::READ, u8(1u << 2), 0u, u16(1))).WillOnce(Return(1));
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 0);
    // The label runs against the index: index 2 is Skt2, while index 0 is Skt4 and index 3 is
    // Skt1. The 42 is not the number reported, as 45 blocks here and 41 in the next case give the
    // same text.
    EXPECT_THAT(posted, ElementsAre("To many bad blocks on Skt2, need:42 blocks"));
    // The cut list keeps the socket's placement inside the device.
    EXPECT_EQ(Translate(kDevBlocks - kBadMax - 1)[2], kDevBlocks - 1);
}

// Each failed socket's message is posted before the socket is failed, socket index 0 first,
// and one socket the host answers with 0 makes the whole check fail.
TEST_F(SchemeTest, SkipPostsEachSocketsMessageBeforeFailingIt) {
    // Two sockets fail for different reasons: index 0 has block 0 bad, and index 3 has 41 bad
    // blocks, 1 to 41.
    Build(&BBMgr_Skip::Construct, {std::vector<u32>{0}, {}, {}, Range(1, kBadMax + 1)});
    ::testing::InSequence order;
    EXPECT_CALL(host, EventLogPost(StrEq("Block 0 is bad on Skt4")));
    // An answer of 1 for the first socket does not end the check; index 3 is still examined and
    // reported.
    EXPECT_CALL(host, MisCompare(AlgorithmTypes::READ, u8(0x1), 0u, u16(1))).WillOnce(Return(1));
    EXPECT_CALL(host, EventLogPost(StrEq("To many bad blocks on Skt1, need:42 blocks")));
    EXPECT_CALL(host, MisCompare(AlgorithmTypes::READ, u8(0x8), 0u, u16(1))).WillOnce(Return(0));
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 1);
}

TEST_F(SchemeTest, SkipFailsASocketWithBlockZeroBad) {
    // A single bad block is far below the limit of 40, so it is its position at block 0 that fails
    // the socket.
    Build(&BBMgr_Skip::Construct, {std::vector<u32>{0}, {}, {}, {}});
    EXPECT_CALL(host, MisCompare(AlgorithmTypes::READ, u8(1), 0u, u16(1))).WillOnce(Return(0));
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 1);
    EXPECT_THAT(posted, ElementsAre("Block 0 is bad on Skt4"));
}

TEST_F(SchemeTest, SkipAcceptsExactlyTheLimit) {
    // The lists start at 1 to keep block 0 good, so just the count is tested. Two sockets with 40
    // each show that the limit applies per socket and not to the sum of 80.
    Build(&BBMgr_Skip::Construct, {Range(1, kBadMax), Range(1, kBadMax), {}, {}});
    EXPECT_CALL(host, MisCompare).Times(0);
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 0);
}

TEST_F(SchemeTest, NoneAcceptsAnyBadBlocks) {
    // Asks for blocks 10 to 19 to be good, the very blocks reported bad on socket index 1 below;
    // "None" must still accept them.
    SetHostValue("Required good block area: Start block", 10);
    SetHostValue("Required good block area: Number of blocks", 10);
    Build(&BBMgr_None::Construct, {std::vector<u32>{0}, Range(10, 10), Range(100, kBadMax + 5), {}});
    // Drops whatever was posted while building, so the final check sees just the lines from
    // BadBlocksReadNotify.
    posted.clear();
    EXPECT_CALL(host, MisCompare).Times(0);
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 0);
    EXPECT_THAT(posted, ElementsAre());
}

// ---- "None" and the bad-block mark offset -----------------------------------------------

struct MarkOffsetCase {
    const char* name;
    // When false, no host answer is set up for the parameter and value goes unused.
    bool present;
    u32 value;
    u32 pageWords;
    u32 offset;
};

std::ostream& operator<<(std::ostream& os, const MarkOffsetCase& c) {
    return os << c.name;
}

class NoneMarkOffsetTest : public SchemeTest, public ::testing::WithParamInterface<MarkOffsetCase> {};

TEST_P(NoneMarkOffsetTest, SetsTheOffsetOnlyForValueOne) {
    const MarkOffsetCase& c = GetParam();
    if (c.present)
        SetHostValue("Bad Block Marker Offset", c.value);
    params.page_size = c.pageWords;
    // Initialize is not needed here: the offset is already set once construction is done.
    scheme = BBMgr_None::Construct(&params);
    EXPECT_EQ(scheme->GetBadBlockMarkOffset(), c.offset);
}

// The row with value 2 and 512-word pages shows that the page size is checked only when the value
// is 1; it gives offset 0 and no error.
INSTANTIATE_TEST_SUITE_P(Cases, NoneMarkOffsetTest,
                         ::testing::Values(MarkOffsetCase{"Absent", false, 0, 2048, 0},
                                           MarkOffsetCase{"Zero", true, 0, 2048, 0},
                                           MarkOffsetCase{"Two", true, 2, 2048, 0},
                                           MarkOffsetCase{"OtherPageIgnoredWhenNotOne", true, 2, 512, 0},
                                           MarkOffsetCase{"One", true, 1, 2048, 48}),
                         [](const ::testing::TestParamInfo<MarkOffsetCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SchemeTest, NoneMarkOffsetOneNeeds2048WordPages) {
    SetHostValue("Bad Block Marker Offset", 1);
    params.page_size = 1024;
    try {
        // If the factory throws, the assignment does not happen and the pointer stays null.
        // TearDown then has nothing to delete, but still checks that the buffer was given back.
        scheme = BBMgr_None::Construct(&params);
        ADD_FAILURE() << "built";
    } catch (const MockHostError& e) {
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 108);
        EXPECT_EQ(e.file, "..\\BBMgr_None");
        EXPECT_EQ(e.msg, "Invalid setting for \"BB Marker Offset\"");
    }
}

// The skip scheme never looks at the parameter.
TEST_F(SchemeTest, SkipKeepsTheEnginesMarkPosition) {
    SetHostValue("Bad Block Marker Offset", 1);
    scheme = BBMgr_Skip::Construct(&params);
    // The same setting gives "None" an offset of 48 on these 2048-word pages, so 0 shows it had no
    // effect here.
    EXPECT_EQ(scheme->GetBadBlockMarkOffset(), 0u);
}

// ---- registration -----------------------------------------------------------------------

struct EntryCase {
    int index;
    const char* name;
    u32 id;
    const char* file;
};

TEST_F(SchemeTest, TheTwoBasicSchemesComeFirst) {
    const EntryCase cases[] = {{0, "None", 0, "..\\BBMgr_None"}, {1, "Skip Bad Blocks", 1, "..\\BBMgr_Skip"}};
    // An ASSERT, so that the loop does not index past the end of a shorter table. More entries may
    // follow the two.
    ASSERT_GE(iNumBBQEntries, 2);
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        BadBlockMgr::BBQ_Ptr entry = BBQ_Ptrs[c.index];
        ASSERT_NE(entry, nullptr);
        void* out = nullptr;
        ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.name);
        ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_UNIQUE_ID, &out));
        // The id is carried in the pointer value itself and must not be dereferenced; for "None"
        // that value is null.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out), c.id);
        ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.file);
        // A recognisable filler: an unknown query has to return false and also leave the caller's
        // output untouched.
        out = reinterpret_cast<void*>(std::uintptr_t(0x1234));
        EXPECT_FALSE(entry(BadBlockMgr::BB_SUPPORT_QUERY_E(4), &out));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out), 0x1234u);
        BadBlockMgr::BBQ_Ptr byId = nullptr;
        EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &byId));
        // Looking up by id has to lead to the same entry function as the table position.
        EXPECT_EQ(byId, entry);
    }
}

// The module's listing opens with the two basic schemes, in the table's order.
TEST_F(SchemeTest, ListingBeginsWithTheBasicSchemes) {
    ose::debug_clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), iNumBBQEntries);
    // Names are padded to 30 characters (4 + 26 and 15 + 15) and file names to 20 (13 + 7), so the
    // spacing is part of what is compared.
    const std::string expected = std::string("Registered Bad Blocking schemes are:\n") + "    None" +
                                 std::string(26, ' ') + " ID=0x 0  FileName=..\\BBMgr_None" +
                                 std::string(7, ' ') + "\n" + "    Skip Bad Blocks" + std::string(15, ' ') +
                                 " ID=0x 1  FileName=..\\BBMgr_Skip" + std::string(7, ' ') + "\n";
    // Compares just the opening part, so schemes listed after these two do not disturb the test.
    EXPECT_EQ(ose::debug_text().substr(0, expected.size()), expected);
}

// "Bad block handling type" selects the scheme; "Skip Bad Blocks" fails a socket that "None"
// accepts, which tells the two apart by behaviour.
TEST_F(SchemeTest, BuiltByTheirUniqueIds) {
    const struct {
        u32 id;
        const char* line;
        bool skips;
    } cases[] = {{0, "Bad blocking scheme = None", false},
                 {1, "Bad blocking scheme = Skip Bad Blocks", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Has to be set before Construct, which reads it to choose the scheme.
        SetHostValue("Bad block handling type", c.id);
        posted.clear();
        scheme = BadBlockMgr::Construct(&params, nullptr);
        ASSERT_NE(scheme, nullptr);
        EXPECT_THAT(posted, ElementsAre(c.line));
        scheme->Initialize();
        Report({std::vector<u32>{1}, {}, {}, {}});
        // With block 1 bad on socket index 0, skipping moves logical 1 to block 2, while "None"
        // leaves it on the bad block.
        EXPECT_EQ(Translate(1)[0], c.skips ? 2u : 1u);
        scheme->DeleteObj();
        // Cleared so that TearDown does not delete the scheme again, also when an ASSERT ends the
        // next round early.
        scheme = nullptr;
    }
}

// ---- destruction ------------------------------------------------------------------------

TEST_F(SchemeTest, DestructorsNameTheirClassBeforeTheBase) {
    Build(&BBMgr_None::Construct);
    // Drops the debug lines from building, so the comparison below sees those of the destruction
    // alone.
    ose::debug_clear();
    scheme->DeleteObj();
    scheme = nullptr;
    EXPECT_THAT(ose::debug_lines(), ElementsAre("BBMgr_None: dtor", "BadBlockMgr: dtor"));
    // Reuses the fixture's pointer, which is free again because the first scheme was deleted and
    // the pointer cleared.
    Build(&BBMgr_Skip::Construct);
    ose::debug_clear();
    scheme->DeleteObj();
    scheme = nullptr;
    EXPECT_THAT(ose::debug_lines(), ElementsAre("BBMgr_Skip: dtor", "BadBlockMgr: dtor"));
}

} // namespace
