// "None" with "Fill bad block with zero": the first program zero-fills each socket's factory
// bad blocks, then the image pass programs those blocks in place like any other, so the
// image's pages go over the zeros. The fuzz target's regression
// none-zero-fill-then-image-on-bad-block is this job; its double program is the asked-for
// combination, and the other sockets get the image untouched.
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(SchemeNoneZeroFillTest, TheImageIsProgrammedOverTheZeroFilledBadBlock) {
    SchemeSetup s;
    s.uniqueId = 0;
    s.geometry.blocks = 16;
    s.geometry.pagesPerBlock = 4;
    s.image = bbtest::PatternImage(s.geometry, 4);
    s.values["Fill bad block with zero"] = 1;
    s.expectNoFindings = false;
    SchemeDevices d;
    d.badBlocks[0] = {0};
    const SchemeRunResult r = SchemeHarness::Run(s, d);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.sockets[0].zeroFilled, ElementsAre(0u));
    EXPECT_THAT(r.sockets[0].writesToBadBlocks, Contains(0u));
    // The harness sees the fill's pages programmed again, on socket 0's block 0 only.
    ASSERT_THAT(r.findings, Not(IsEmpty()));
    EXPECT_THAT(r.findings, Each(HasSubstr("socket 0: block 0 page ")));
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(r.sockets[k].Page(0, 0), nullptr);
        EXPECT_EQ(r.sockets[k].Page(0, 0)->Whole(), bbtest::ImagePage(s.image, s.geometry, 0, 0));
        if (k != 0) {
            EXPECT_THAT(r.sockets[k].zeroFilled, IsEmpty());
        }
    }
}

} // namespace
