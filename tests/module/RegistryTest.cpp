// The scheme registry: registration in the list's order, the table limit, the debug
// listing and its pieces, construction by unique id and the lookups composite schemes use.
// The tests register schemes of their own; the fixture puts the module's table back.
#include "BBTestSupport.h"

#include "badblock/BBSchemeList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using bbtest::BBFixture;
using bbtest::DefaultParams;
using bbtest::Report;
using bbtest::TestScheme;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Drives the shared table BBQ_Ptrs and its count iNumBBQEntries through registration, listing,
// construction and lookup. SetUp copies the module's entries into m_startTable and empties the
// table, so a case sees only what it adds: alpha, beta and gamma as complete entries, or small
// functions that withhold an answer. Listing cases gather output in g_pieces. Construction cases
// put an id into the host's parameters, call Construct, and check either the built scheme, handed
// to the fixture's scheme member, or the reported error. Within a case, entries must be registered
// before the table is listed or searched.
const char kFile[] = "..\\BadBlockMgr";

// Three scheme files as a scheme file writes its registration.
namespace alpha {
const char* const _BBSchemeName = "Test Alpha";
const u32 _BBUniqueID = 0x200;
const char* const _BBFileName = "..\\BBMgr_TestAlpha";
const BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = TestScheme::Construct;
int _BBDummy = 0;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
}
void Register() {
    _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}
} // namespace alpha

namespace beta {
const char* const _BBSchemeName = "Test Beta";
// A one-digit id, so the listing must pad it: it prints as "0x 5", while alpha's 0x200 fills three
// digits.
const u32 _BBUniqueID = 5;
const char* const _BBFileName = "..\\BBMgr_TestBeta";
int _BBDummy = 0;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, TestScheme::Construct);
}
void Register() {
    _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}
} // namespace beta

namespace gamma {
int _BBDummy = 0;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Test Gamma", 0x12B, "..\\BBMgr_TestGamma", TestScheme::Construct);
}
void Register() {
    _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}
} // namespace gamma

// Entries that cannot answer everything.
bool NoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // The name query returns false before BBSchemeQueryAnswer is reached, so out is not written;
    // the id 0x300 is still answered, which lets a lookup by id find this entry.
    return q != BadBlockMgr::BB_QUERY_NAME &&
           BBSchemeQueryAnswer(q, out, "x", 0x300, "..\\x", TestScheme::Construct);
}
bool NullName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Unlike NoName, the name query is passed on with a null name. Construct is expected to report
    // both cases alike.
    return BBSchemeQueryAnswer(q, out, nullptr, 0x301, "..\\x", TestScheme::Construct);
}
bool NoFactory(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Id and name are answered, so construction gets as far as asking for the factory and fails
    // there.
    return q != BadBlockMgr::BB_QUERY_CONSTRUCT &&
           BBSchemeQueryAnswer(q, out, "No Factory", 0x302, "..\\x", nullptr);
}
bool NullFactory(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Null Factory", 0x303, "..\\x", nullptr);
}

// Records the pieces the listing is written in.
std::vector<std::string> g_pieces;
void Collect(const char* piece) {
    // Copies the text into a string of its own, so a piece stays readable after the callback
    // returns.
    g_pieces.emplace_back(piece);
}

class RegistryTest : public BBFixture {
protected:
    void SetUp() override {
        BBFixture::SetUp();
        // The copy must come before the count is zeroed, since iNumBBQEntries marks where the used
        // part of the table ends.
        m_startTable.assign(BBQ_Ptrs, BBQ_Ptrs + iNumBBQEntries);
        // Every case starts from an empty table.
        iNumBBQEntries = 0;
        std::fill(BBQ_Ptrs, BBQ_Ptrs + BadBlockMgr::kMaxBBQEntries, nullptr);
        g_pieces.clear();
    }
    void RegisterTestSchemes() {
        // The null closes the list and is not counted, hence 3. Afterwards alpha is in slot 0,
        // beta in slot 1 and gamma in slot 2.
        static const BBSchemeRegistration list[] = {alpha::Register, beta::Register, gamma::Register,
                                                    nullptr};
        ASSERT_EQ(BBSchemesRegister(list), 3);
    }
    // Stores the id under the same name Construct will read: the given one, or the default name
    // when paramName is null. Entries must already be registered, or no id can match.
    BadBlockMgr* ConstructWith(u32 id, char* paramName = nullptr) {
        host.Params().SetValue(paramName ? paramName : "Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
        return BadBlockMgr::Construct(&p, paramName);
    }

    std::vector<BadBlockMgr::BBQ_Ptr> m_startTable; // the table as the module's start left it
};

// ---- Registration ----

TEST_F(RegistryTest, RegistrationFollowsTheListOrder) {
    // Deliberately not the order in which the three are defined above, so a table in definition
    // order would fail.
    static const BBSchemeRegistration list[] = {gamma::Register, alpha::Register, beta::Register, nullptr};
    EXPECT_EQ(BBSchemesRegister(list), 3);
    ASSERT_EQ(iNumBBQEntries, 3);
    EXPECT_EQ(BBQ_Ptrs[0], &gamma::QueryBBScheme);
    EXPECT_EQ(BBQ_Ptrs[1], &alpha::QueryBBScheme);
    EXPECT_EQ(BBQ_Ptrs[2], &beta::QueryBBScheme);
    // Each file keeps what its registration returned: its place in the table.
    EXPECT_EQ(gamma::_BBDummy, 1);
    EXPECT_EQ(alpha::_BBDummy, 2);
    EXPECT_EQ(beta::_BBDummy, 3);
}

// The table the module starts with is the module's list, registered once in its order:
// the same on every build whatever order the linker chose for the files.
TEST_F(RegistryTest, ModuleStartRegisteredTheModuleListInOrder) {
    int listed = 0;
    // The module's list ends with a null entry, so its length has to be counted.
    while (g_BBSchemeList[listed])
        ++listed;
    ASSERT_EQ(int(m_startTable.size()), listed);
    for (int k = 0; k < listed; ++k) {
        // Runs the real registration functions again on the emptied table; entry k must land in
        // slot k and match the copy taken in SetUp.
        g_BBSchemeList[k]();
        ASSERT_EQ(iNumBBQEntries, k + 1) << "list entry " << k << " must add exactly one entry";
        EXPECT_EQ(BBQ_Ptrs[k], m_startTable[std::size_t(k)]) << "list entry " << k;
    }
    // Unique ids, and every entry answers all four queries.
    std::set<u32> ids;
    for (BadBlockMgr::BBQ_Ptr entry : m_startTable) {
        void* v = nullptr;
        // Only the return value is checked here, because an id of 0 arrives as a null pointer and
        // is still a valid answer.
        ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_UNIQUE_ID, &v));
        // The id travels in the pointer value itself, not in memory it points to. insert gives
        // false in second when the id was already there, which exposes a duplicate.
        EXPECT_TRUE(ids.insert(u32(reinterpret_cast<std::uintptr_t>(v))).second);
        for (auto q :
             {BadBlockMgr::BB_QUERY_NAME, BadBlockMgr::BB_QUERY_FILE_NAME, BadBlockMgr::BB_QUERY_CONSTRUCT}) {
            // Cleared before each query, so a value left by the previous one cannot pass the null
            // check.
            v = nullptr;
            EXPECT_TRUE(entry(q, &v));
            EXPECT_NE(v, nullptr);
        }
    }
}

TEST_F(RegistryTest, BasicSchemesComeFirst) {
    if (m_startTable.size() < 2)
        GTEST_SKIP() << "the basic schemes are not in this module";
    const char* names[] = {"None", "Skip Bad Blocks"};
    // k serves as slot, expected id and index into names: slot 0 must hold id 0 and "None", slot 1
    // id 1 and "Skip Bad Blocks".
    for (u32 k = 0; k < 2; ++k) {
        void* v = nullptr;
        ASSERT_TRUE(m_startTable[k](BadBlockMgr::BB_QUERY_UNIQUE_ID, &v));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v), k);
        ASSERT_TRUE(m_startTable[k](BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), names[k]);
    }
}

TEST_F(RegistryTest, TableHoldsTwoHundredFiftySixEntries) {
    // The same entry is added 256 times, which also shows that registration does not reject
    // duplicates. Each call returns the new count.
    for (int k = 1; k <= 256; ++k)
        ASSERT_EQ(BadBlockMgr::AddBBScheme(alpha::QueryBBScheme), k);
    ose::debug_clear();
    // The 257th entry is a different one, so overwriting the last slot would show up in the check
    // of BBQ_Ptrs[255].
    EXPECT_EQ(BadBlockMgr::AddBBScheme(beta::QueryBBScheme), -1);
    EXPECT_EQ(iNumBBQEntries, 256);
    EXPECT_EQ(BBQ_Ptrs[255], &alpha::QueryBBScheme);
    EXPECT_THAT(ose::debug_lines(),
                ElementsAre("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256"));
}

TEST_F(RegistryTest, QueryAnswers) {
    void* v = nullptr;
    EXPECT_TRUE(alpha::QueryBBScheme(BadBlockMgr::BB_QUERY_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "Test Alpha");
    EXPECT_TRUE(alpha::QueryBBScheme(BadBlockMgr::BB_QUERY_UNIQUE_ID, &v));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v), 0x200u);
    EXPECT_TRUE(alpha::QueryBBScheme(BadBlockMgr::BB_QUERY_FILE_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "..\\BBMgr_TestAlpha");
    EXPECT_TRUE(alpha::QueryBBScheme(BadBlockMgr::BB_QUERY_CONSTRUCT, &v));
    EXPECT_EQ(reinterpret_cast<BadBlockMgr::BBSchemeCtr>(v), &TestScheme::Construct);
    // A non-null marker. The value 4 is none of the four queries, so the answer must be false and
    // the marker must survive.
    v = &v;
    EXPECT_FALSE(alpha::QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E(4), &v));
    EXPECT_EQ(v, &v); // unchanged
}

// ---- Listing ----

std::string Line(const char* name, unsigned id, const char* file) {
    char buf[200];
    // A line is 74 characters when nothing exceeds its field: 4 + 30 + 6 + 2 + 11 + 20 + 1. Widths
    // are minimums, so alpha's three-digit id makes 75. snprintf cuts longer text to 199
    // characters plus the terminator.
    std::snprintf(buf, sizeof buf, "    %-30s ID=0x%2X  FileName=%-20s\n", name, id, file);
    return buf;
}

TEST_F(RegistryTest, ListingFormat) {
    RegisterTestSchemes();
    // An entry that cannot give its name is still counted and gets an error line in place of its
    // own, so the result is 4.
    BadBlockMgr::AddBBScheme(NoName);
    EXPECT_EQ(BBSchemesListing(Collect), 4);
    // The text is about 300 characters, well under the 1024 that trigger a cut, so it arrives in
    // one piece.
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0],
              "Registered Bad Blocking schemes are:\n" + Line("Test Alpha", 0x200, "..\\BBMgr_TestAlpha") +
                  Line("Test Beta", 5, "..\\BBMgr_TestBeta") +
                  Line("Test Gamma", 0x12B, "..\\BBMgr_TestGamma") + "Error querying BadBlocking Scheme\n");
    // Names padded to 30, ids right-aligned in two hexadecimal digits, file names padded to 20.
    EXPECT_EQ(Line("Test Beta", 5, "..\\BBMgr_TestBeta"),
              "    Test Beta" + std::string(21, ' ') + " ID=0x 5  FileName=..\\BBMgr_TestBeta   \n");

    // GetAllBBSchemes writes the same text to the debug output.
    ose::debug_clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 4);
    EXPECT_EQ(ose::debug_text(), g_pieces[0]);
}

TEST_F(RegistryTest, ListingIsWrittenInPiecesOfAbout1024Characters) {
    for (int k = 0; k < 161; ++k)
        BadBlockMgr::AddBBScheme(k % 2 ? alpha::QueryBBScheme : beta::QueryBBScheme);
    // Lines alternate between 74 (beta) and 75 (alpha) characters. With the 37-character heading,
    // the first piece is 37 + 7 * 149 = 1080 characters after 14 lines; later full pieces hold 14
    // lines and 1043 characters, leaving 7 lines, or 521 characters, for the last.
    EXPECT_EQ(BBSchemesListing(Collect), 161);
    std::string whole = "Registered Bad Blocking schemes are:\n";
    for (int k = 0; k < 161; ++k)
        whole += k % 2 ? Line("Test Alpha", 0x200, "..\\BBMgr_TestAlpha")
                       : Line("Test Beta", 5, "..\\BBMgr_TestBeta");

    ASSERT_GE(g_pieces.size(), 2u);
    std::string joined;
    for (std::size_t k = 0; k < g_pieces.size(); ++k) {
        const std::string& piece = g_pieces[k];
        joined += piece;
        ASSERT_EQ(piece.back(), '\n');
        if (k + 1 == g_pieces.size()) {
            EXPECT_LT(piece.size(), 1024u);
            continue;
        }
        // Cut right after the line that took the text to 1024 or more.
        EXPECT_GE(piece.size(), 1024u);
        // Searching from size - 2 skips the closing newline and finds the end of the line before.
        // lastLine + 1 is then the length before the final line was added: 1005 in the first
        // piece, still below 1024.
        std::size_t lastLine = piece.rfind('\n', piece.size() - 2);
        EXPECT_LT(lastLine + 1, 1024u) << "piece " << k << " should have been cut a line earlier";
    }
    EXPECT_EQ(joined, whole);
}

TEST_F(RegistryTest, LongNamesAreCutInTheListing) {
    // Static, so the lambda below can use it without a capture; a lambda with captures would not
    // convert to a plain function pointer.
    static const std::string longName(400, 'L');
    static bool (*const longEntry)(BadBlockMgr::BB_SUPPORT_QUERY_E,
                                   void**) = [](BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
        return BBSchemeQueryAnswer(q, out, longName.c_str(), 7, longName.c_str(), TestScheme::Construct);
    };
    for (int k = 0; k < 20; ++k)
        BadBlockMgr::AddBBScheme(longEntry);
    EXPECT_EQ(BBSchemesListing(Collect), 20);
    // A piece holds at most 1023 characters before its last line, and a line adds at most 199, so
    // 1222 is the most expected here.
    for (const std::string& piece : g_pieces)
        EXPECT_LT(piece.size(), 2048u);
    // Each line is cut to the 199 characters of its buffer.
    ASSERT_FALSE(g_pieces.empty());
    // The heading with its newline takes 37 characters, so the first line starts at offset 37.
    // Four spaces and 195 letters fill it, leaving no room for the id, file name or newline.
    EXPECT_EQ(g_pieces[0].substr(37, 199), "    " + std::string(195, 'L'));
}

TEST_F(RegistryTest, NullEntryInTheTableIsAnInternalError) {
    RegisterTestSchemes();
    // Registration accepts a null entry; the error appears only when the listing reaches it.
    BadBlockMgr::AddBBScheme(nullptr);
    auto r = Report([] { BadBlockMgr::GetAllBBSchemes(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->line, 180);
    EXPECT_EQ(r->file, kFile);
    EXPECT_EQ(r->message, "assert failed: fpQuery!=NULL");
}

// ---- Construction by unique id ----

TEST_F(RegistryTest, ConstructBuildsTheSchemeWithTheChosenId) {
    RegisterTestSchemes();
    BadBlockMgr* built = ConstructWith(5);
    ASSERT_NE(built, nullptr);
    // The unchecked downcast relies on the registered entries using TestScheme::Construct as their
    // factory.
    scheme = static_cast<TestScheme*>(built);
    EXPECT_THAT(host.EventLog(), ElementsAre("Bad blocking scheme = Test Beta"));
    EXPECT_EQ(scheme->m_dev_blocks, 2048u);
    EXPECT_EQ(scheme->m_blk_bad_max, 40u);
    EXPECT_EQ(scheme->m_prog_api_p, &host);
    // One after a successful construction; the refusal cases expect this count to stay at 0.
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 1u);
}

TEST_F(RegistryTest, ConstructReadsTheNamedParameter) {
    RegisterTestSchemes();
    // A decoy: if Construct read the default name instead of the given one, it would find id 5 and
    // log "Test Beta".
    host.Params().SetValue("Bad block handling type", 5);
    // A writable array, because paramName is a plain char pointer and a string literal does not
    // convert to it.
    char name[] = "My scheme selector";
    scheme = static_cast<TestScheme*>(ConstructWith(0x12B, name));
    ASSERT_NE(scheme, nullptr);
    EXPECT_THAT(host.EventLog(), ElementsAre("Bad blocking scheme = Test Gamma"));
}

// One way for Construct to refuse. The expected line tells the stages apart: 395 for a missing
// parameter, 404 for an id without an entry, 409 for the name and 417 for the factory.
struct RefusalCase {
    const char* what;
    u32 id;
    // When false, the parameter is left unset and id is ignored.
    bool setParam;
    u16 line;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase; failures then show the label instead of raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

// Uses WithParamInterface rather than TestWithParam, because RegistryTest already brings in the
// test base class and a second copy would clash.
class ConstructRefusalTest : public RegistryTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConstructRefusalTest, ReportsAndBuildsNothing) {
    const RefusalCase& c = GetParam();
    RegisterTestSchemes();
    // The incomplete entries are registered for each case, so the id alone decides which one
    // Construct meets.
    for (auto entry : {NoName, NullName, NoFactory, NullFactory})
        BadBlockMgr::AddBBScheme(entry);
    if (c.setParam)
        host.Params().SetValue("Bad block handling type", c.id);
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    auto r = Report([&] { BadBlockMgr::Construct(&p, nullptr); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->line, c.line);
    EXPECT_EQ(r->file, kFile);
    EXPECT_EQ(r->message, c.message);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

// Ids 2 and 0x12C match no entry, the latter being one above gamma's 0x12B. They also cover the
// two-digit field in the message: 2 prints as "0x 2", and 0x12C widens it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstructRefusalTest,
    ::testing::Values(
        RefusalCase{"missing", 0, false, 395, "Missing parameter: Bad block handling type"},
        RefusalCase{"unknown_id", 2, true, 404, "Unsupported Bad block handling type ID=0x 2"},
        RefusalCase{"unknown_wide_id", 0x12C, true, 404, "Unsupported Bad block handling type ID=0x12C"},
        RefusalCase{"no_name", 0x300, true, 409, "Error querying BadBlocking Scheme"},
        RefusalCase{"null_name", 0x301, true, 409, "Error querying BadBlocking Scheme"},
        RefusalCase{"no_factory", 0x302, true, 417, "Error constructing BadBlocking Scheme"},
        RefusalCase{"null_factory", 0x303, true, 417, "Error constructing BadBlocking Scheme"}));

TEST_F(RegistryTest, NamesOfAnyLengthStayWithinTheMessageBuffers) {
    RegisterTestSchemes();
    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);

    // A name that fits but whose "Unsupported" message does not: cut to 99 characters.
    std::string fits(95, 'f');
    // 77 is not a registered id. "Unsupported " has 12 characters, so with 95 more the text
    // already passes 99; the message keeps 87 of the letters and loses the id.
    host.Params().SetValue(fits, 77);
    auto r = Report([&] { BadBlockMgr::Construct(&p, fits.data()); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 404);
    EXPECT_EQ(r->message, ("Unsupported " + fits).substr(0, 99));

    // A name longer than the parameter-name buffer is refused as missing, not cut into
    // another parameter's name.
    std::string tooLong(150, 'g');
    host.Params().SetValue(tooLong, 5);
    // Both the full name and its first 99 characters hold the valid id 5, so looking up either
    // would build beta instead of reporting a missing parameter.
    host.Params().SetValue(tooLong.substr(0, 99), 5);
    r = Report([&] { BadBlockMgr::Construct(&p, tooLong.data()); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 395);
    EXPECT_THAT(r->message, StartsWith("Missing parameter: ggg"));
    // "Missing parameter: " takes 19 characters, so 80 letters of the name remain.
    EXPECT_EQ(r->message.size(), 99u);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

// ---- Lookups for composite schemes ----

TEST_F(RegistryTest, LookupsAnswerWithoutReports) {
    RegisterTestSchemes();
    BadBlockMgr::AddBBScheme(NoFactory);

    // Starts non-null, so the check below proves that a failed lookup writes null rather than
    // leaving the old value.
    BadBlockMgr::BBQ_Ptr entry = &NoName;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(2, &entry));
    EXPECT_EQ(entry, nullptr);
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x12B, &entry));
    EXPECT_EQ(entry, &gamma::QueryBBScheme);

    const char* name = "x";
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(entry, &name));
    EXPECT_STREQ(name, "Test Gamma");
    // name still points to gamma's text here; a failed query must replace it with null.
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NoName, &name));
    EXPECT_EQ(name, nullptr);

    BadBlockMgr::BB_SCHEME_PARAMS p = DefaultParams(&host);
    BadBlockMgr* built = reinterpret_cast<BadBlockMgr*>(&p); // a marker: must stay untouched on failure
    // Unlike the two lookups above, a failed construction does not clear its output, so a caller
    // must go by the return value.
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NoFactory, &p, &built));
    EXPECT_EQ(built, reinterpret_cast<BadBlockMgr*>(&p));
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(entry, &p, &built));
    ASSERT_NE(built, nullptr);
    scheme = static_cast<TestScheme*>(built);
    EXPECT_TRUE(host.EventLog().empty()); // only Construct posts the scheme's name
    // Covers the failed calls too: these lookups signal failure only by returning false, where
    // Construct raises a report.
    EXPECT_TRUE(host.Exceptions().empty());
}

} // namespace
