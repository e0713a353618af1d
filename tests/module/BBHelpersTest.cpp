// The framework's helpers: bad-block lists, the acceptance check and its failures, the
// event-log report and its splitting, required parameters, page addressing in the image
// window, the skip translation, byte swaps, width copies and the image-size check.
#include "BBTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using bbtest::BBFixture;
using bbtest::DefaultParams;
using bbtest::Report;
using bbtest::TestScheme;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Tests build a scheme through the fixture's Make, feed it bad blocks, text, parameters or image
// windows, and compare the event log, the mis-compare records, the counters and the output buffers
// with exact values. Errors unwind as host exceptions, which Report turns into a record of code,
// line, file and message, so the expected line numbers are part of what is tested. Host parameters
// that Initialize reads have to be set before Make. Socket index i is bit i of a mask and appears
// in the log as socket 4 - i. The table-driven suites pair a case struct and its PrintTo with one
// TEST_P body and a list of rows.
const char kFile[] = "..\\BadBlockMgr";

class BBHelpersTest : public BBFixture {
protected:
    // Pieces posted from `from` on, checked as MgrLogMsg must cut them, joined.
    std::string JoinPieces(std::size_t from, std::size_t count) {
        std::string joined;
        auto log = LogFrom(from);
        // This is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        // The loop therefore tests log.size() as well, so that a log that is too short fails the
        // test without an access beyond its end.
        EXPECT_GE(log.size(), count);
        for (std::size_t k = 0; k < count && k < log.size(); ++k) {
            EXPECT_LE(log[k].size(), 85u) << log[k];
            // The last piece is exempt: it stops where the text stops, whatever character that is.
            if (k + 1 < count) {
                EXPECT_EQ(log[k].back(), ',') << log[k];
            }
            joined += log[k];
        }
        return joined;
    }
};

// ---- Lists, report and acceptance ----

TEST_F(BBHelpersTest, FortyFiveBadBlocksWithLimitFortyFailTheSocket) {
    // A limit of 40 gives each list 41 entries, one more than allowed, so that going over the
    // limit can be seen in the list itself. The 45 reports below therefore leave 41 blocks listed
    // and 45 counted.
    Make(40);
    scheme->NewDevicesNotify();
    std::string blocks;
    for (u32 b = 100; b < 145; ++b) {
        scheme->ReportBadBlock(0x4, b); // socket index 2, host socket 2
        // Blocks 100 to 140 are the 41 that fit the list; 141 to 144 raise the found count but
        // must not appear in the text.
        if (b < 141)
            blocks += " " + std::to_string(b) + ",";
    }
    EXPECT_EQ(scheme->m_blk_bad_listed[2], 41u);
    EXPECT_EQ(scheme->m_blk_bad_found[2], 45u);

    scheme->PostBadBlockInfo();
    EXPECT_EQ(scheme->m_post_info_cnt, 1u);
    const auto& log = host.EventLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Skt4 bad blocks= < 0>");
    EXPECT_EQ(log[1], "Skt3 bad blocks= < 0>");
    // The heading has 43 characters and the 41 entries have 5 each, 248 in all. With at most 85 to
    // a piece that takes at least three pieces.
    const std::string expected = "Skt2 bad blocks= <45> found(only 41 listed)" + blocks;
    std::size_t pieces = 0;
    // rfind with position 0 can match just at the start of the string, so this is a "starts with"
    // test. It counts the lines between the Skt3 line and the Skt1 line without fixing where the
    // cuts fall.
    for (std::size_t k = 2; k < log.size() && log[k].rfind("Skt1", 0) != 0; ++k)
        ++pieces;
    EXPECT_GE(pieces, 3u);
    EXPECT_EQ(JoinPieces(2, pieces), expected);
    EXPECT_EQ(log.back(), "Skt1 bad blocks= < 0>");

    // Marks the end of the report, so that LogFrom returns just what the acceptance check adds.
    std::size_t before = log.size();
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 0); // the host goes on with the others
    EXPECT_THAT(LogFrom(before), ElementsAre("To many bad blocks on Skt2, need:42 blocks"));
    // The failed check also takes the surplus entry off the list: 41 listed before, 40 after.
    EXPECT_EQ(scheme->m_blk_bad_listed[2], 40u);
    ASSERT_EQ(host.MisCompares().size(), 1u);
    EXPECT_EQ(host.MisCompares()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.MisCompares()[0].socketMask, 0x4);
    EXPECT_EQ(host.MisCompares()[0].address, 0u);
    EXPECT_EQ(host.MisCompares()[0].value, 1u);
    // The host took the failed socket out of the run.
    EXPECT_EQ(host.ActiveMask(), 0xB);
}

TEST_F(BBHelpersTest, HostAnsweringZeroMakesTheCheckFail) {
    // Under this policy the host's answer to the mis-compare makes BadBlocksReadNotify return 1,
    // where the test above got 0 for a failed socket.
    host.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    Make(2);
    scheme->ReportBadBlock(0x9, 0); // block 0 on socket indexes 0 and 3
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 1);
    // Both sockets are named although the first already failed: the check goes through the
    // remaining sockets before it returns. Index 0 comes first and is shown as Skt4, index 3 as
    // Skt1.
    EXPECT_THAT(host.EventLog(), ElementsAre("Block 0 is bad on Skt4", "Block 0 is bad on Skt1"));
    ASSERT_EQ(host.MisCompares().size(), 2u);
    EXPECT_EQ(host.MisCompares()[0].socketMask, 0x1);
    EXPECT_EQ(host.MisCompares()[1].socketMask, 0x8);
}

// One row of the acceptance check. The order of `bad` matters, because the entry that fails first
// decides which message is posted.
struct AcceptCase {
    const char* what;
    std::vector<u32> bad; // on socket index 1 (host socket 3), in reporting order
    u32 areaStart, areaSize;
    const char* message; // null: the socket passes
};

// googletest finds this overload by argument-dependent lookup and uses it to print a failing row;
// without it the struct would be shown as raw bytes.
void PrintTo(const AcceptCase& c, std::ostream* os) {
    *os << c.what;
}

class AcceptanceTest : public BBHelpersTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(AcceptanceTest, OneMessageForTheFirstFailingEntry) {
    const AcceptCase& c = GetParam();
    // Initialize reads the two area parameters, so they must be in place before Make runs it.
    host.Params().SetValue("Required good block area: Start block", c.areaStart);
    host.Params().SetValue("Required good block area: Number of blocks", c.areaSize);
    Make(40);
    for (u32 b : c.bad)
        scheme->ReportBadBlock(0x2, b);
    EXPECT_EQ(scheme->BadBlocksReadNotify(), 0);
    if (c.message) {
        // ElementsAre demands exactly one line, so a socket with two bad entries, such as {0,
        // 500}, must not produce a second message.
        EXPECT_THAT(host.EventLog(), ElementsAre(c.message));
        ASSERT_EQ(host.MisCompares().size(), 1u);
        EXPECT_EQ(host.MisCompares()[0].socketMask, 0x2);
    } else {
        EXPECT_THAT(host.EventLog(), IsEmpty());
        EXPECT_THAT(host.MisCompares(), IsEmpty());
    }
}

// Gives `count` consecutive block numbers: Range(1, 41) is 1 to 41. The rows that test the limit
// start at 1 because block 0 has a failure message of its own.
std::vector<u32> Range(u32 first, u32 count) {
    std::vector<u32> v;
    for (u32 k = 0; k < count; ++k)
        v.push_back(first + k);
    return v;
}

// The area of 200 blocks from 400 covers 400 to 599. Both of these fail, while 399 and 600 pass.
// With size 0 the area holds no block, so even 450 passes. In the first two rows the same two
// blocks are reported in opposite order, and the message follows the order of the list, not the
// block number. Forty entries equal the limit and pass; the forty-first is the surplus entry that
// fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptanceTest,
    ::testing::Values(
        AcceptCase{"block0_before_area", {0, 500}, 400, 200, "Block 0 is bad on Skt3"},
        AcceptCase{"area_entry_first", {500, 0}, 400, 200, "Bad block in Required good block area on Skt3"},
        AcceptCase{"area_edges_pass", {399, 600}, 400, 200, nullptr},
        AcceptCase{"area_last_block", {599}, 400, 200, "Bad block in Required good block area on Skt3"},
        AcceptCase{"area_first_block", {400}, 400, 200, "Bad block in Required good block area on Skt3"},
        AcceptCase{"empty_area_never_fails", {450}, 400, 0, nullptr},
        AcceptCase{"exactly_the_limit", Range(1, 40), 0, 0, nullptr},
        AcceptCase{"one_over_the_limit", Range(1, 41), 0, 0, "To many bad blocks on Skt3, need:42 blocks"},
        AcceptCase{"no_bad_blocks", {}, 400, 200, nullptr}));

TEST_F(BBHelpersTest, InactiveSocketIsShownDisabledAndStillChecked) {
    host.SetPresentSockets(0xE); // socket index 0 (host socket 4) out
    Make(40);
    // Mask 0x3 addresses indexes 0 and 1, so the absent socket gets block 0 on its list too. The
    // report hides this behind "<disabled>", but the acceptance check still works from the list
    // and fails Skt4.
    scheme->ReportBadBlock(0x3, 0);
    scheme->ReportBadBlock(0x2, 100);
    scheme->PostBadBlockInfo();
    // Counts are padded to two characters, which is why a single digit has a space after the
    // bracket.
    EXPECT_THAT(host.EventLog(), ElementsAre("Skt4 bad blocks= <disabled> ", "Skt3 bad blocks= < 2> 0, 100,",
                                             "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"));
    std::size_t before = host.EventLog().size();
    scheme->BadBlocksReadNotify();
    EXPECT_THAT(LogFrom(before), ElementsAre("Block 0 is bad on Skt4", "Block 0 is bad on Skt3"));
}

TEST_F(BBHelpersTest, ShortReportIsPostedInOneLine) {
    Make(40);
    scheme->ReportBadBlock(0x1, 100);
    scheme->ReportBadBlock(0x1, 2000);
    scheme->PostBadBlockInfo();
    scheme->PostBadBlockInfo();
    // The counter goes up once per report, not once per socket.
    EXPECT_EQ(scheme->m_post_info_cnt, 2u);
    EXPECT_EQ(host.EventLog()[0], "Skt4 bad blocks= < 2> 100, 2000,");
    // A report writes one line for each of the four sockets when the lists are short, so index 4
    // is the first line of the second report. Its text is unchanged: posting does not use up the
    // list.
    EXPECT_EQ(host.EventLog()[4], "Skt4 bad blocks= < 2> 100, 2000,");
}

TEST_F(BBHelpersTest, RefusedReportBufferIsAnErrorNotAWriteThroughNull) {
    Make(40);
    scheme->ReportBadBlock(0x1, 100);
    // Makes the next heap request fail, which is the report's text buffer.
    ose::heap_refuse_request(1);
    auto r = bbtest::Report([&] { scheme->PostBadBlockInfo(); });
    // Put back before the ASSERT, which would leave the test at once on failure and keep the
    // refusal armed for the cleanup.
    ose::heap_refuse_request(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->file, "..\\BadBlockMgr");
    EXPECT_EQ(r->message, "Malloc is not successful.");
    // The buffer is requested before the first line is posted, so a refusal leaves no partial
    // report in the log.
    EXPECT_TRUE(host.EventLog().empty());
}

// Block numbers of any width against the report's buffer of 8 characters an entry:
// here the 25th entry would need 7 bytes more than the buffer has. The text is cut,
// never overrun (the sanitizers watch the heap buffer), and the next entry's check
// reports the full buffer.
TEST_F(BBHelpersTest, ReportBufferIsNeverOverrunByWideNumbers) {
    // The same numbers are reported many times over, and the case needs them listed each time: 30
    // entries, not two. Before the 25th entry the text has 21 heading characters, 20 * 13 and 4 *
    // 3, together 293. That entry needs 13 more and a terminator, 307 bytes, which at 7 too many
    // means a buffer of 300. The check strlen + 6 < 300 sees 299 and lets the entry in; it is cut
    // at 299 characters, and the check for the 26th entry then sees 305 and raises the assertion.
    Make(40);
    std::vector<u32> bad;
    for (int k = 0; k < 20; ++k)
        bad.push_back(0x80000000u); // " -2147483648," is 13 characters
    for (int k = 0; k < 4; ++k)
        bad.push_back(5);
    bad.push_back(0x80000000u);
    for (int k = 0; k < 5; ++k)
        bad.push_back(5);
    for (u32 b : bad)
        scheme->ReportBadBlock(0x1, b);
    auto r = Report([&] { scheme->PostBadBlockInfo(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->line, 742);
    EXPECT_EQ(r->file, kFile);
    EXPECT_EQ(r->message, "assert failed: strlen(msg)+6 < buf_len");
}

TEST_F(BBHelpersTest, ReportOfTheWholeLimitFitsItsBuffer) {
    // 2047 is the largest list a 2048-block device can fill without using block 0.
    Make(2047);
    for (u32 b = 1; b < 2048; ++b)
        scheme->ReportBadBlock(0xF, b);
    scheme->PostBadBlockInfo();
    // Four sockets of 2047 entries each, every piece within 85 characters.
    EXPECT_GT(host.EventLog().size(), 4u * 100);
    for (const std::string& line : host.EventLog())
        EXPECT_LE(line.size(), 85u);
}

TEST_F(BBHelpersTest, BadBlockTableCopiesTheListedBlocks) {
    Make(4);
    for (u32 b : {7u, 9u, 30u})
        scheme->ReportBadBlock(0x2, b);
    u32* table = nullptr;
    EXPECT_EQ(scheme->GetBadBlockTable(1, &table), 3u);
    ASSERT_NE(table, nullptr);
    // With a limit of 4 the table has five entries, one for each list slot. Those after the three
    // listed blocks must read 0, so a caller can walk the table without meeting stale numbers.
    EXPECT_THAT(std::vector<u32>(table, table + 5), ElementsAre(7, 9, 30, 0, 0));
    // Socket 0 has no bad blocks. The zeros show that nothing of socket 1's table is left over
    // from the call before.
    EXPECT_EQ(scheme->GetBadBlockTable(0, &table), 0u);
    EXPECT_THAT(std::vector<u32>(table, table + 5), ElementsAre(0, 0, 0, 0, 0));

    // The pointer is checked ahead of the socket index, one line earlier in the source.
    auto r = Report([&] { scheme->GetBadBlockTable(0, nullptr); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 1304);
    EXPECT_EQ(r->message, "assert failed: pBBTable != NULL");
    // Socket indexes run from 0 to 3, so 4 is the first one refused.
    r = Report([&] { scheme->GetBadBlockTable(4, &table); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->line, 1305);
    EXPECT_EQ(r->message, "assert failed: nDUT < MAX_SOCKET_NUM");
}

TEST_F(BBHelpersTest, NewDevicesClearTheListsAndCounts) {
    Make(2);
    // Five reports against a limit of 2 fill the three list slots and raise the found count to 5,
    // so both counters have something to clear.
    for (u32 b = 1; b < 6; ++b)
        scheme->ReportBadBlock(0xF, b);
    scheme->NewDevicesNotify();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(scheme->m_blk_bad_listed[i], 0u);
        EXPECT_EQ(scheme->m_blk_bad_found[i], 0u);
        // Goes over the three allocated slots (limit 2 plus one). The entries themselves must be
        // zeroed, not just the counters.
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(scheme->m_blk_bad_tbl[i][e].blk_num, 0u);
    }
    // The conversion counts from 1 and mirrors the order: 1 gives 4 and 4 gives 1. That is why
    // index 0 is shown as Skt4.
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

// ---- Event-log splitting ----

TEST_F(BBHelpersTest, LongListIsPostedInPiecesEndingAfterACommaAndJoiningToTheText) {
    Make();
    std::string text;
    for (u32 b = 100; b < 140; ++b)
        text += " " + std::to_string(b) + ","; // 40 items of 5 characters: 200
    ASSERT_EQ(text.size(), 200u);
    // MgrLogMsg is handed a plain char pointer and a length that counts the terminator, hence the
    // writable copy with its own '\0'.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    scheme->MgrLogMsg(buf.data(), int(buf.size()));
    // Seventeen items of 5 characters fill a piece of 85 exactly, with the comma as its last
    // character. The 40 items therefore split 17, 17 and 6, or 85, 85 and 30 characters.
    ASSERT_EQ(host.EventLog().size(), 3u);
    EXPECT_EQ(JoinPieces(0, 3), text);
}

struct SplitCase {
    const char* what;
    std::string text;
    // Since 0 stands for the default, the row for a length without characters passes -1 instead,
    // and its 100 characters are posted in one uncut line.
    int len; // 0: the text's length + 1
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.what;
}

class SplitTest : public BBHelpersTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, Pieces) {
    const SplitCase& c = GetParam();
    Make();
    std::vector<char> buf(c.text.begin(), c.text.end());
    buf.push_back('\0');
    scheme->MgrLogMsg(buf.data(), c.len ? c.len : int(buf.size()));
    EXPECT_THAT(host.EventLog(), ElementsAreArray(c.pieces));
}

// A text that fits in 85 characters is posted whole, commas or not, as ",ab" shows. A longer one
// is cut after the last comma within its first 85 characters, or at 85 exactly if there is none
// there. So "a," followed by 90 letters gives a piece of 2, then 85, then 5. The comma at position
// 86 lies just outside the first piece and opens the next. An empty text still posts one empty
// line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"no_comma",
                  std::string(200, 'x'),
                  0,
                  {std::string(85, 'x'), std::string(85, 'x'), std::string(30, 'x')}},
        SplitCase{"exactly_85", std::string(85, 'y'), 0, {std::string(85, 'y')}},
        SplitCase{
            "comma_at_86_is_not_seen", std::string(85, 'z') + "," + "ab", 0, {std::string(85, 'z'), ",ab"}},
        SplitCase{"comma_early", "a," + std::string(90, 'b'), 0, {"a,", std::string(85, 'b'), "bbbbb"}},
        SplitCase{"empty", "", 0, {""}},
        SplitCase{"len_zero_posts_unchanged", std::string(100, 'q'), -1, {std::string(100, 'q')}},
        // A text not terminated within len is only its first len characters.
        SplitCase{"len_bounds_the_text", std::string(50, 'r'), 20, {std::string(20, 'r')}},
        SplitCase{"len_cuts_a_long_text",
                  std::string(300, 's'),
                  100,
                  {std::string(85, 's'), std::string(15, 's')}}));

// ---- Required parameters ----

TEST_F(BBHelpersTest, RequiredParameterIsReportedUnderTheCallersLineAndFile) {
    Make();
    host.Params().SetValue("Partition count", 3);
    u32 v = 0;
    // A parameter that exists is written to `v`; line and file matter just when it is missing.
    scheme->SFValueGetPrivate("Partition count", &v, 77, "..\\BBMgr_Test");
    EXPECT_EQ(v, 3u);

    auto r = Report([&] { scheme->SFValueGetPrivate("Partition size", &v, 77, "..\\BBMgr_Test"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->line, 77);
    EXPECT_EQ(r->file, "..\\BBMgr_Test");
    EXPECT_EQ(r->message, "Missing parameter: Partition size");

    // A name far longer than the message buffer is cut, not overrun.
    std::string longName(300, 'n');
    r = Report([&] { scheme->SFValueGetPrivate(longName.c_str(), &v, 78, "..\\BBMgr_Test"); });
    ASSERT_TRUE(r);
    // The message stops at 99 characters: 19 for "Missing parameter: " and 80 of the 300 letters.
    EXPECT_EQ(r->message, "Missing parameter: " + std::string(99 - 19, 'n'));
}

// ---- Page addressing in the image window ----

class PageDataTest : public BBHelpersTest {
protected:
    // 8 image blocks of 4 pages of 16 + 4 bytes.
    void SetUp() override {
        // The fixture's buses are 8 bits wide, so words and bytes are the same here: a page is 16
        // + 4 = 20 bytes, a block 80 and the image 640.
        BBHelpersTest::SetUp();
        BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
        p.dev_blocks = 16;
        p.img_blocks = 8;
        p.blk_sz_pages = 4;
        p.blk_bad_max = 2;
        p.page_size = 16;
        p.spare_sz_words = 4;
        Make(p);
        // Set after Make, because the new scheme starts with counts of 2048, which would let
        // blocks far outside this image pass the count test.
        scheme->progBlocks = scheme->readBlocks = 8;
        image.assign(8 * 4 * 20, 0);
    }
    ImagePageInfo Window(u32 firstByte, u32 length) {
        ImagePageInfo w{};
        w.beg_data_p = image.data() + firstByte;
        // The end pointer is inclusive: it points at the window's last byte, not one past it.
        w.end_data_p = image.data() + firstByte + length - 1;
        // The window's place in the image, which PageDataGet needs to turn an image offset into a
        // pointer. The high half stays 0 from the initialiser.
        w.beg_addr = firstByte;
        return w;
    }
    std::optional<sim::ExceptionRecord> Get(u32 blk, u32 page, ImagePageInfo w, u8** out = nullptr) {
        // Starts with the other mode, so that finding SHARED afterwards proves PageDataGet set it.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        u8* data[4] = {};
        // The window is this function's own copy, so a change made through the reference cannot
        // reach the caller's next call.
        auto r = Report([&] { scheme->PageDataGet(blk, page, mode, data, w); });
        if (!r) {
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
            // In shared mode the four sockets get the same pointer.
            for (int i = 1; i < 4; ++i)
                EXPECT_EQ(data[i], data[0]);
            if (out)
                *out = data[0];
        }
        return r;
    }
    std::vector<u8> image;
};

TEST_F(PageDataTest, LastPageEndsExactlyAtTheWindowEnd) {
    u8* p = nullptr;
    EXPECT_FALSE(Get(7, 3, Window(0, 640), &p));
    // Block 7, page 3 starts at (7 * 4 + 3) * 20 = 620 and takes bytes 620 to 639.
    EXPECT_EQ(p, image.data() + 620);
    EXPECT_EQ(p + 19, Window(0, 640).end_data_p);

    // One byte less, and the page's last byte falls outside: a page has to lie in the window
    // completely.
    auto r = Get(7, 3, Window(0, 639));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 40u);
    EXPECT_EQ(r->line, 1003);
    EXPECT_EQ(r->file, kFile);
    EXPECT_FALSE(r->hasMessage);
}

TEST_F(PageDataTest, WindowInsideTheImage) {
    u8* p = nullptr;
    EXPECT_FALSE(Get(4, 0, Window(320, 320), &p));
    // Block 4 begins at 4 * 80 = 320, the window's first byte. Block 5, page 2 is six pages
    // further on.
    EXPECT_EQ(p, image.data() + 320);
    EXPECT_FALSE(Get(5, 2, Window(320, 320), &p));
    EXPECT_EQ(p, image.data() + 320 + 6 * 20);
    // A page before the window is refused like one beyond it.
    auto r = Get(3, 3, Window(320, 320));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 1003);
}

TEST_F(PageDataTest, OutOfRangeBlocksAndPages) {
    // Block 8 equals both counts and so gets past the count test; its offset, 8 * 80 = 640, is
    // what is refused.
    auto r = Get(8, 0, Window(0, 640)); // the first byte beyond the image
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 40u);
    EXPECT_EQ(r->line, 993);
    r = Get(0, 5, Window(0, 640));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 993);
    // The page test is "greater than": page 4 of block 0 is block 1's first page.
    u8* p = nullptr;
    EXPECT_FALSE(Get(0, 4, Window(0, 640), &p));
    EXPECT_EQ(p, image.data() + 80);

    // A block beyond both counts is refused; the read count is asked only when the
    // program count is exceeded, and a block equal to the larger count passes.
    scheme->progBlocks = 2;
    scheme->readBlocks = 3;
    // Cleared so that the calls made earlier in the test do not count.
    scheme->readCountCalls = 0;
    EXPECT_FALSE(Get(1, 0, Window(0, 640)));
    EXPECT_EQ(scheme->readCountCalls, 0);
    // Block 3 exceeds the program count of 2, so the read count is asked once; 3 is not greater
    // than 3 and passes.
    EXPECT_FALSE(Get(3, 0, Window(0, 640)));
    EXPECT_EQ(scheme->readCountCalls, 1);
    r = Get(4, 0, Window(0, 640));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 993);
}

TEST_F(BBHelpersTest, PageOffsetsBeyondFourGigabytesAreExact) {
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    p.dev_blocks = p.img_blocks = 65536;
    p.page_size = 2048;
    p.spare_sz_words = 64;
    Make(p);
    scheme->progBlocks = scheme->readBlocks = 65536;
    // The product is 8858367936, which is 2 in the high word and 268433344 in the low one. Worked
    // out in 32 bits, the page would seem to lie before the window and be refused.
    const u64 offset = (u64(65535) * 64 + 63) * 2112; // the image's last page, past 8 GiB
    std::vector<u8> buf(2112);
    ImagePageInfo w{};
    w.beg_data_p = buf.data();
    // The window holds just this one page, so an offset wrong by a single byte already fails.
    w.end_data_p = buf.data() + buf.size() - 1;
    w.beg_addr = u32(offset);
    w.beg_addr_hi = u32(offset >> 32);
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4] = {};
    auto r = Report([&] { scheme->PageDataGet(65535, 63, mode, data, w); });
    EXPECT_FALSE(r);
    EXPECT_EQ(data[0], buf.data());
}

// ---- Skip translation ----

TEST_F(BBHelpersTest, SkipTranslationCountsTheBadBlocksOfEachSocket) {
    // Socket 0 has bad blocks 3 and 5, socket 1 has 3 and 4, socket 2 has 3 and 12, and socket 3
    // has none.
    Make(40);
    scheme->ReportBadBlock(0x1, 3);
    scheme->ReportBadBlock(0x1, 5);
    scheme->ReportBadBlock(0x2, 3);
    scheme->ReportBadBlock(0x2, 4);
    scheme->ReportBadBlock(0x4, 3);
    scheme->ReportBadBlock(0x4, 12);
    struct Case {
        u32 log, start;
        u32 phys[4];
    } cases[] = {
        {2, 0, {2, 2, 2, 2}},       {3, 0, {4, 5, 4, 3}},       {4, 0, {6, 6, 5, 4}},
        {10, 10, {10, 10, 10, 10}}, {12, 10, {12, 12, 13, 12}}, {3, 10, {3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        u32 phys[4] = {};
        scheme->BlockNumTranslate_Skip(c.log, phys, c.start);
        EXPECT_THAT(phys, ElementsAreArray(c.phys)) << "logical " << c.log << " from " << c.start;
    }
}

TEST_F(BBHelpersTest, SkipTranslationBeyondTheDeviceFailsOnlyForActiveSockets) {
    Make(40);
    scheme->ReportBadBlock(0x1, 10);
    u32 phys[4] = {};
    // One bad block shifts 2047 to 2048 on socket 0, one past the last block of the 2048-block
    // device.
    auto r = Report([&] { scheme->BlockNumTranslate_Skip(2047, phys, 0); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 40u);
    EXPECT_EQ(r->line, 1164);
    EXPECT_FALSE(r->hasMessage);

    host.SetPresentSockets(0xE);
    EXPECT_FALSE(Report([&] { scheme->BlockNumTranslate_Skip(2047, phys, 0); }));
    // The absent socket still gets its number, although it is beyond the device; it just does not
    // stop the others.
    EXPECT_THAT(phys, ElementsAre(2048, 2047, 2047, 2047));
}

// ---- Byte order and width ----

struct SwapCase {
    const char* what;
    u8 width;
    // The count is in bytes, so it must be a multiple of the word: 3 is refused at width 16 and 6
    // at width 32.
    u32 count;
    bool inPlace;
    std::vector<u8> expected; // empty: an error
    u16 line;
    const char* message;
};

void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.what;
}

class SwapTest : public BBHelpersTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapTest, Vectors) {
    const SwapCase& c = GetParam();
    Make();
    std::vector<u8> src = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // The 0xEE filling shows where writing stops, as in the rows whose expected bytes end in 0xEE.
    std::vector<u8> dst(8, 0xEE);
    auto r = Report(
        [&] { scheme->BBMgr_SwapEndian(src.data(), c.count, c.inPlace ? nullptr : dst.data(), c.width); });
    if (c.expected.empty()) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->code, 553u);
        // The line matters here, since two of the failing rows share the same message text.
        EXPECT_EQ(r->line, c.line);
        EXPECT_EQ(r->message, c.message);
        return;
    }
    ASSERT_FALSE(r);
    const std::vector<u8>& out = c.inPlace ? src : dst;
    // Compares as many bytes as the row lists, which may go past the count to show that the next
    // byte was left alone.
    EXPECT_THAT(std::vector<u8>(out.begin(), out.begin() + std::ptrdiff_t(c.expected.size())),
                ElementsAreArray(c.expected));
}

// A null destination swaps in the source buffer itself. Width 8 has nothing to swap and copies,
// and width 0 takes the bus width, 8 bits here.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwapTest,
    ::testing::Values(
        SwapCase{"w16", 16, 4, false, {0x34, 0x12, 0x78, 0x56}, 0, nullptr},
        SwapCase{"w16_in_place", 16, 4, true, {0x34, 0x12, 0x78, 0x56, 0x9A}, 0, nullptr},
        SwapCase{"w32", 32, 4, false, {0x78, 0x56, 0x34, 0x12}, 0, nullptr},
        SwapCase{"w32_in_place", 32, 8, true, {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A}, 0, nullptr},
        SwapCase{"w8_copies", 8, 3, false, {0x12, 0x34, 0x56, 0xEE}, 0, nullptr},
        SwapCase{"w0_is_the_bus_width", 0, 2, false, {0x12, 0x34, 0xEE}, 0, nullptr},
        SwapCase{"w16_odd", 16, 3, false, {}, 1076, "wrong parameters A\n"},
        SwapCase{"w32_not_four", 32, 6, false, {}, 1089, "wrong parameters A\n"},
        SwapCase{"w24", 24, 4, false, {}, 1104, "wrong parameters 2\n"}));

TEST_F(BBHelpersTest, SwapOfAWholePageAndNullBuffers) {
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    p.page_size = 8;
    p.spare_sz_words = 2;
    p.dev_width_bits = 16; // 20 bytes a page, bus width 16
    Make(p);
    std::vector<u8> page(20);
    for (u8 k = 0; k < 20; ++k)
        page[k] = k;
    // Count 0 means the whole page and width 0 the bus width: (8 + 2) words of 2 bytes give 20
    // bytes, swapped in place.
    scheme->BBMgr_SwapEndian(page.data(), 0, nullptr, 0);
    for (u8 k = 0; k < 20; ++k)
        EXPECT_EQ(page[k], k ^ 1);

    auto r = Report([&] { scheme->BBMgr_SwapEndian(nullptr, 4, nullptr, 16); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 1055);
    EXPECT_EQ(r->message, "wrong parameters 1\n");
    // A missing source with a destination would be read through: refused alike.
    r = Report([&] { scheme->BBMgr_SwapEndian(nullptr, 4, page.data(), 16); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 1055);
}

TEST_F(BBHelpersTest, FlexmemcpyTakesTheLowByteOfEachWord) {
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    p.page_size = 6;
    p.spare_sz_words = 2;
    Make(p);
    // The slots are u16 values, whatever the build's byte order.
    u16 words[8] = {0xA5FF, 0x0012};
    for (int k = 2; k < 8; ++k)
        words[k] = u16(0x0100 * k + 2 * k + 1);
    u8* src = reinterpret_cast<u8*>(words);
    u8 out[18];
    std::memset(out, 0xEE, sizeof out);
    // The count is in words: two slots give two bytes at width 8.
    scheme->BBTable_Flexmemcpy(out, src, 2, 8);
    EXPECT_THAT(std::vector<u8>(out, out + 3), ElementsAre(0xFF, 0x12, 0xEE));

    std::memset(out, 0xEE, sizeof out);
    // At width 16 both halves are written, high byte first, so the same two slots give four bytes.
    scheme->BBTable_Flexmemcpy(out, src, 2, 16);
    EXPECT_THAT(std::vector<u8>(out, out + 5), ElementsAre(0xA5, 0xFF, 0x00, 0x12, 0xEE));

    // Width 0 is the bus width (8 here); n 0 is a whole page of 8 words.
    std::memset(out, 0xEE, sizeof out);
    scheme->BBTable_Flexmemcpy(out, src, 0, 0);
    EXPECT_THAT(std::vector<u8>(out, out + 9), ElementsAre(0xFF, 0x12, 5, 7, 9, 11, 13, 15, 0xEE));

    auto r = Report([&] { scheme->BBTable_Flexmemcpy(out, src, 2, 32); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->line, 1217);
    EXPECT_EQ(r->message, "BBTable_Flexmemcpy Error\n");
}

// ---- Image size ----

struct SizeCase {
    const char* what;
    const char* imageSize;
    // Limits of 0 are unset. The die's two ranges are given as start and end, and their sizes are
    // compared as end minus start.
    u32 maxData, areaStart, areaEnd, dataStart, dataEnd, maxBytes;
    u16 line; // 0: passes
    const char* message;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.what;
}

class SizeTest : public BBHelpersTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTest, Checks) {
    const SizeCase& c = GetParam();
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    p.dev_max_data_size = c.maxData;
    p.die_area_start = c.areaStart;
    p.die_area_end = c.areaEnd;
    p.die_data_start = c.dataStart;
    p.die_data_end = c.dataEnd;
    Make(p);
    // The size is handed over as text and read when the check runs, so it can be set after Make
    // and can exceed 32 bits.
    host.SetInfoString(18, c.imageSize);
    u32 size = 0;
    auto r = Report([&] { size = scheme->UserDataSizeCheck(c.maxBytes); });
    if (c.line == 0) {
        EXPECT_FALSE(r);
        EXPECT_EQ(size, std::stoul(c.imageSize));
        return;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 41u);
    EXPECT_EQ(r->line, c.line);
    EXPECT_EQ(r->file, kFile);
    if (c.message) {
        EXPECT_EQ(r->message, c.message);
    }
}

// With no device limit the image is held against maxBytes. With one, that limit takes its place:
// 5000 passes although maxBytes is 100. In the "die_data" row the image passes at 4000 of 5000,
// but the die's 3000 bytes of data exceed its area of 2000. In "die_area" the image fits, but the
// area of 2000 is itself larger than the 1500 available. Cut to 32 bits, 5000000000 would become
// 705032704 and pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeTest,
    ::testing::Values(
        SizeCase{"fits", "1000", 0, 0, 0, 0, 0, 1000, 0, nullptr},
        SizeCase{"too_big", "1001", 0, 0, 0, 0, 0, 1000, 617,
                 "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
        SizeCase{"whole_device", "6000", 5000, 0, 0, 0, 0, 100000, 627,
                 "Whole user data image size exceeds whole maximum available size on the devic (6000 bytes "
                 "provided, 5000 bytes max)"},
        SizeCase{"whole_device_fits", "5000", 5000, 0, 0, 0, 0, 100, 0, nullptr},
        SizeCase{"die_data", "4000", 5000, 0, 2000, 0, 3000, 100000, 637,
                 "User data image size for the Die exceeds maximum available size on the Die (3000 bytes "
                 "provided, 2000 bytes max)"},
        SizeCase{"die_area", "1000", 0, 0, 2000, 0, 1000, 1500, 647,
                 "User data image size exceeds maximum available size on the Die for the requirement of the "
                 "BadBlockScheme (2000 bytes provided, 1500 bytes max)"},
        // Past 4 GiB the size must not wrap to a small one.
        SizeCase{"beyond_4g", "5000000000", 0, 0, 0, 0, 0, 0xFFFFFFFFu, 617, nullptr}));

} // namespace
