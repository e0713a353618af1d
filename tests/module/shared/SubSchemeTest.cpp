// A registered scheme built by its id inside another: the scheme a composite asks for,
// the event-log line naming it, and the refusals of an id no entry has and of entries
// that answer no name, no factory or no object, at the caller's line and file.
#include "badblock/shared/SubScheme.h"
#include "badblock/BBRegistry.h"
#include "sim/HostException.h"
#include "support/SchemeHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bbtest::SchemeHarness;
using bbtest::SchemeSetup;

const char kCaller[] = "..\\Caller";

BadBlockMgr* NoObject(BadBlockMgr::BB_SCHEME_PARAMS*) {
    return nullptr;
}

// Registry entries: a null name or factory is what the entry answers.
template <u32 Id, const char* Name, BadBlockMgr::BBSchemeCtr Ctr>
bool Entry(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, Name, Id, kCaller, Ctr);
}
const char kName[] = "Test sub-scheme";

SchemeSetup HostOnly() {
    SchemeSetup s;
    s.uniqueId = 1;
    s.registrations = {Entry<990, nullptr, NoObject>, Entry<991, kName, nullptr>,
                       Entry<992, kName, NoObject>};
    return s;
}

BadBlockMgr::BB_SCHEME_PARAMS Params(sim::Host& host) {
    return {2048, 2048, 64, 40, 2048, 128, &host, 8, 0, 0, 0, 0, 0};
}

TEST(SubScheme, BuildsTheRegisteredSchemeAndNamesIt) {
    SchemeHarness h(HostOnly());
    BadBlockMgr::BB_SCHEME_PARAMS p = Params(h.host());
    BadBlockMgr* built = SubScheme::Build(&p, 115, ErrorSite{7, kCaller});
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->m_dev_blocks, 2048u);
    EXPECT_TRUE(bbtest::Has(h.Result().eventLog, "Bad blocking scheme = Qualcomm Multiple Partition v2.1"));
    built->DeleteObj();
    // An entry whose factory answers no object: no error, the caller decides.
    EXPECT_EQ(SubScheme::Build(&p, 992, ErrorSite{7, kCaller}), nullptr);
    EXPECT_TRUE(h.host().Exceptions().empty());
    EXPECT_TRUE(h.Finish().memoryProblems.empty());
}

TEST(SubScheme, RefusalsNameTheCaller) {
    struct Case {
        int id;
        const char* message;
        bool nameLine; // "Bad blocking scheme = " posted before the refusal
    };
    const Case cases[] = {
        {999, "Unsupported  ID=0x3E7", false},
        {990, "Error, BBM not contructed", false},
        {991, "Error, BBM not contructed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SchemeHarness h(HostOnly());
        BadBlockMgr::BB_SCHEME_PARAMS p = Params(h.host());
        EXPECT_THROW(SubScheme::Build(&p, c.id, ErrorSite{7, kCaller}), sim::HostException);
        ASSERT_EQ(h.host().Exceptions().size(), 1u);
        const sim::ExceptionRecord& e = h.host().Exceptions().back();
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 7u);
        EXPECT_EQ(e.file, kCaller);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(bbtest::Has(h.Result().eventLog, "Bad blocking scheme = Test sub-scheme"), c.nameLine);
    }
}

} // namespace
