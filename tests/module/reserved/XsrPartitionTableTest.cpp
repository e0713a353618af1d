// The XSR partition table read from host parameters: the groups up to the first one
// incomplete (its report caught, the list ended, the two event-log lines), the count by
// each scheme's rule, the records converted from bytes, the numbered form of the GBBM 2.2
// schemes with its refused count, and the page in each scheme's form.
#include "badblock/reserved/XsrPartitionTable.h"

#include "module/BBTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bbtest::BBFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

// Every read and pack below is handed this site, and a caught report must carry its line and file.
// That shows the table reports the place its caller named, not one of its own.
const ErrorSite kSite{1234, "..\\XsrTest"};

// The field order matters, because the cases fill it by position: {5, 6, 40, 50} is ID 5,
// attribute 6, start 40, length 50.
struct Group {
    u32 id, attribute, start, length;
};

class XsrPartitionTableTest : public BBFixture {
protected:
    // Groups are numbered from 1 in the parameter names, so groups[0] becomes "Partition 1 ...".
    // The values are only added: a group set earlier under a higher number stays until the
    // dictionary is replaced.
    void SetGroups(const std::vector<Group>& groups) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const std::string n = "Partition " + std::to_string(i + 1);
            host.Params().SetValue(n + " ID", groups[i].id);
            host.Params().SetValue(n + " Attribute", groups[i].attribute);
            host.Params().SetValue(n + " Start", groups[i].start);
            host.Params().SetValue(n + " Length", groups[i].length);
        }
    }
    // Callers pass the number of reports taken before the step under test, so that what Make
    // posted does not count. Each report becomes its code and message in one string, for example
    // "553 Missing parameter: Partition 4 ID".
    std::vector<std::string> Caught(std::size_t from) const {
        std::vector<std::string> out;
        for (std::size_t k = from; k < host.Exceptions().size(); ++k)
            out.push_back(std::to_string(host.Exceptions()[k].code) + " " + host.Exceptions()[k].message);
        return out;
    }
    // Reads only as far as Count(), so a record that the count rule adds is compared too, while
    // the rest of the table is not looked at.
    std::vector<std::vector<u32>> Records(const XsrPartitionTable& t) const {
        std::vector<std::vector<u32>> out;
        for (u32 j = 0; j < t.Count(); ++j)
            out.push_back({t.Record(j)[0], t.Record(j)[1], t.Record(j)[2], t.Record(j)[3]});
        return out;
    }
};

// Each case gives the groups, the rule and what must come out. The expected counts by starts equal
// the starts other than 0, plus one: 0/10/40 gives 2 + 1 = 3, 5/40 also gives 3, and no group
// gives 1. By groups the count is the number of complete groups.
TEST_F(XsrPartitionTableTest, GroupsEndAtTheFirstIncompleteOneAndCountByTheSchemesRule) {
    struct Case {
        const char* name;
        std::vector<Group> groups;
        XSR_COUNT_E rule;
        u32 count;
        std::vector<std::vector<u32>> records;
        // The line prints its values in hexadecimal: start 40 shows as 28, length 50 as 32 and
        // length 30 as 1E.
        std::string last; // the "Last partition info" line
    };
    const std::vector<Case> cases = {
        {"three groups, starts 0/10/40, by starts", {{1, 2, 0, 10}, {3, 4, 10, 30}, {5, 6, 40, 50}},
         XSR_COUNT_STARTS, 3, {{1, 2, 0, 10}, {3, 4, 10, 30}, {5, 6, 40, 50}},
         "Last partition info = 3, ID =    5, Attribute =    6, Start =   28, m_Length =   32, \n"},
        {"three groups by groups", {{1, 2, 0, 10}, {3, 4, 10, 30}, {5, 6, 40, 50}}, XSR_COUNT_GROUPS, 3,
         {{1, 2, 0, 10}, {3, 4, 10, 30}, {5, 6, 40, 50}},
         "Last partition info = 3, ID =    5, Attribute =    6, Start =   28, m_Length =   32, \n"},
        // No partition at block 0: one record more than groups, the cleared table's zeros.
        {"starts 5/40 by starts", {{1, 2, 5, 10}, {3, 4, 40, 30}}, XSR_COUNT_STARTS, 3,
         {{1, 2, 5, 10}, {3, 4, 40, 30}, {0, 0, 0, 0}},
         "Last partition info = 2, ID =    3, Attribute =    4, Start =   28, m_Length =   1E, \n"},
        {"starts 5/40 by groups", {{1, 2, 5, 10}, {3, 4, 40, 30}}, XSR_COUNT_GROUPS, 2,
         {{1, 2, 5, 10}, {3, 4, 40, 30}}, "Last partition info = 2, ID =    3, Attribute =    4, Start =   28, m_Length =   1E, \n"},
        {"none", {}, XSR_COUNT_GROUPS, 0, {},
         "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, \n"},
        {"none by starts", {}, XSR_COUNT_STARTS, 1, {{0, 0, 0, 0}},
         "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dictionary for each case. Otherwise the third group of the first cases would
        // still be there for the two-group ones, and the list would not end where they expect.
        host.Params() = sim::ParameterDictionary();
        SetGroups(c.groups);
        Make();
        // Both marks are taken after Make, so the comparisons below see only what reading and
        // packing add.
        const std::size_t log = host.EventLog().size(), reports = host.Exceptions().size();
        XsrPartitionTable t;
        t.ReadGroups(*scheme, c.rule, false, kSite);
        t.Pack(*scheme, false, kSite);
        EXPECT_EQ(t.Count(), c.count);
        EXPECT_EQ(Records(t), c.records);
        EXPECT_THAT(LogFrom(log), ElementsAre("Partition info number is " + std::to_string(c.groups.size()) + " \n",
                                              c.last));
        // The ID is the first value asked for in a group, so the report that ends the list names
        // the ID of the group after the last one: with three groups, "Partition 4 ID".
        EXPECT_THAT(Caught(reports),
                    ElementsAre("553 Missing parameter: Partition " + std::to_string(c.groups.size() + 1) + " ID"));
        EXPECT_EQ(host.Exceptions().back().line, kSite.line);
        EXPECT_EQ(host.Exceptions().back().file, kSite.file);
        EXPECT_TRUE(bbtest::HasDebugLine("m_partition_num = " + std::to_string(c.count)));
        // Make runs again in the next round, so this round's scheme is deleted here and the
        // pointer cleared, leaving no pointer to a deleted object.
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

// A group whose Attribute is missing ends the list before it; its ID stays in the table and
// shows in a record the count adds.
TEST_F(XsrPartitionTableTest, AnIncompleteGroupKeepsWhatItRead) {
    SetGroups({{0x11, 0x22, 10, 20}});
    // Only the ID of the second group is set. The read gets past it and stops at the attribute,
    // which is the name the report must give.
    host.Params().SetValue("Partition 2 ID", 0x33);
    Make();
    const std::size_t reports = host.Exceptions().size();
    XsrPartitionTable t;
    t.ReadGroups(*scheme, XSR_COUNT_STARTS, false, kSite);
    t.Pack(*scheme, false, kSite);
    EXPECT_THAT(Caught(reports), ElementsAre("553 Missing parameter: Partition 2 Attribute"));
    // One complete group with start 10 counts as 1 + 1 by starts, so the second record falls on
    // the slot where the unfinished group left its ID.
    EXPECT_EQ(t.Count(), 2u);
    EXPECT_EQ(Records(t), (std::vector<std::vector<u32>>{{0x11, 0x22, 10, 20}, {0x33, 0, 0, 0}}));
}

TEST_F(XsrPartitionTableTest, AllGroupsPresentPostNothingAndTheCountStaysInTheTable) {
    std::vector<Group> groups;
    // The starts run from 10 to 40, none of them 0, so counting by starts would come to 31 + 1 =
    // 32. The test expects 31 by both rules: the count may not go beyond the table.
    for (u32 i = 0; i < 31; ++i)
        groups.push_back({i, i + 100, 10 + i, 1});
    SetGroups(groups);
    Make();
    const std::size_t log = host.EventLog().size(), reports = host.Exceptions().size();
    for (XSR_COUNT_E rule : {XSR_COUNT_STARTS, XSR_COUNT_GROUPS}) {
        XsrPartitionTable t;
        t.ReadGroups(*scheme, rule, true, kSite);
        EXPECT_EQ(t.Count(), 31u) << int(rule);
    }
    EXPECT_THAT(LogFrom(log), IsEmpty());
    EXPECT_THAT(Caught(reports), IsEmpty());
    // The index counts from 0, so 30 is the last of the 31 groups. Its values are in hexadecimal:
    // ID 30 is 1E, attribute 130 is 82 and start 40 is 28.
    EXPECT_TRUE(bbtest::HasDebugLine("m_Partition = 30, m_dwDevicePartitionID =   1E, m_dwDevicePartitionAttribute "
                                     "=   82, m_dwDevicePartitionStart =   28, m_dwDevicePartitionLength =    1, "));
}

// The groups are read once and packed several times with a different unit-size parameter. Packing
// needs that parameter only when its second argument is true; the other tests here pass false and
// never set it.
TEST_F(XsrPartitionTableTest, RecordsConvertBytesIntoBlocksOrKeepTheValues) {
    SetGroups({{1, 2, 0x100000, 100000}, {3, 4, 0x20000, 0x40000}});
    Make();
    XsrPartitionTable t;
    t.ReadGroups(*scheme, XSR_COUNT_GROUPS, false, kSite);
    // Without the unit-size parameter the power-up ends.
    const auto missing = bbtest::Report([&] { t.Pack(*scheme, true, kSite); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message, "Missing parameter: Partition Table Format start size");
    host.Params().SetValue("Partition Table Format start size", 1);
    // A block is 64 * 2048 = 0x20000 bytes, so start 0x100000 becomes 8 and start 0x20000 becomes
    // 1. Length 0x40000 becomes 2, and 100000, less than one block, becomes 0.
    t.Pack(*scheme, true, kSite);
    // 64 pages of 2048 bytes a block; the division truncates.
    EXPECT_EQ(Records(t), (std::vector<std::vector<u32>>{{1, 2, 8, 0}, {3, 4, 1, 2}}));
    host.Params().SetValue("Partition Table Format start size", 0);
    // With the parameter at 0 the values as read come back, although the pack before had turned
    // 0x100000 into 8. Pack must therefore start from the groups read and not from its own earlier
    // records.
    t.Pack(*scheme, true, kSite);
    EXPECT_EQ(Records(t), (std::vector<std::vector<u32>>{{1, 2, 0x100000, 100000}, {3, 4, 0x20000, 0x40000}}));
}

// Pack has to run before BuildPage, which lays out the packed records. The buffer starts as 0xA5,
// a value no expected page holds, so a byte that BuildPage leaves unwritten shows up in the
// comparison.
Bytes ExamplePage(const XsrPartiForm& form, XsrPartitionTable& t, BadBlockMgr& mgr) {
    t.Pack(mgr, false, kSite);
    Bytes page(2048, 0xA5);
    t.BuildPage(page.data(), 2048, form);
    return page;
}

TEST_F(XsrPartitionTableTest, PagesInEachSchemesForm) {
    SetGroups({{0x11, 0x22, 0, 100}, {0x33, 0x44, 100, 400}, {0x55, 0x66, 600, 800}});
    Make();
    XsrPartitionTable t;
    t.ReadGroups(*scheme, XSR_COUNT_STARTS, false, kSite);
    // The part the three forms share: the count 3, then four 32-bit values a group, low byte
    // first. Length 400 is 0x190 and stands as 90 01, start 600 as 58 02, length 800 as 20 03.
    // That is 4 + 3 * 16 = 52 bytes.
    const Bytes records = {0x03, 0, 0, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0,    0, 0, 0, 0x64, 0, 0, 0,
                           0x33, 0, 0, 0, 0x44, 0, 0, 0, 0x64, 0, 0, 0, 0x90, 1, 0, 0, 0x55, 0, 0, 0,
                           0x66, 0, 0, 0, 0x58, 2, 0, 0, 0x20, 3, 0, 0};
    struct Case {
        const char* name;
        const XsrPartiForm* form;
        Bytes head;
        u8 fill;
    };
    for (const Case& c : {Case{"GBBM 2.2", &kXsrPartiGbbm22, {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0, 0x10, 1, 0}, 0xFF},
                          Case{"ADI", &kXsrPartiAdi, {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0, 0, 1, 0}, 0xFF},
                          Case{"XSR", &kXsrPartiXsr, {'P', 'A', 'R', 'T', 'I', 0, 0, 0, 0, 0x10, 1, 0}, 0x00}}) {
        Bytes want = c.head;
        want.insert(want.end(), records.begin(), records.end());
        // The 12-byte head and the 52 bytes of records end at byte 64. From there to byte 2047 the
        // form's own fill is expected.
        want.resize(2048, c.fill);
        EXPECT_EQ(ExamplePage(*c.form, t, *scheme), want) << c.name;
    }
}

// Here the number of groups is itself a parameter, and a group missing below that number ends the
// read with an error, where ReadGroups merely ends its list.
TEST_F(XsrPartitionTableTest, NumberedPartitionsAreRequiredAndTheirCountBounded) {
    SetGroups({{0x11, 0x22, 0, 100}, {0x33, 0x44, 100, 400}});
    Make();
    struct Case {
        const char* name;
        u32 count;
        std::string error; // empty: read
    };
    // Only two groups exist, so 3 fails on the third. A count of 32 also lacks the third group,
    // yet it must be refused for the setting itself, so the bound has to be checked before the
    // groups are read.
    for (const Case& c : {Case{"two", 2, ""}, Case{"none", 0, ""},
                          Case{"three, the third missing", 3, "Missing parameter: Partition 3 ID"},
                          Case{"32", 32, "Invalid setting for \"NumOfPartEntry\""}}) {
        host.Params().SetValue("NumOfPartEntry", c.count);
        XsrPartitionTable t;
        const std::size_t reports = host.Exceptions().size();
        const auto report = bbtest::Report([&] { t.ReadNumbered(*scheme, kSite); });
        if (c.error.empty()) {
            EXPECT_FALSE(report) << c.name;
            EXPECT_EQ(t.Count(), c.count) << c.name;
            continue;
        }
        ASSERT_TRUE(report) << c.name;
        EXPECT_EQ(report->code, 553u) << c.name;
        EXPECT_EQ(report->message, c.error) << c.name;
        EXPECT_EQ(host.Exceptions().size(), reports + 1) << c.name;
    }
    // A count of 0: the page's used part is its 16-byte header.
    host.Params().SetValue("NumOfPartEntry", 0);
    XsrPartitionTable t;
    t.ReadNumbered(*scheme, kSite);
    // The buffer starts as zeros, so the 0xFF expected at byte 16 can only come from BuildPage's
    // fill.
    Bytes page(2048, 0);
    t.Pack(*scheme, false, kSite);
    t.BuildPage(page.data(), 2048, kXsrPartiGbbm22);
    // Bytes 12 to 15 are the count of 0, and byte 16, where the first record would start, is
    // already fill.
    EXPECT_EQ(Bytes(page.begin() + 12, page.begin() + 17), (Bytes{0, 0, 0, 0, 0xFF}));
}

} // namespace
