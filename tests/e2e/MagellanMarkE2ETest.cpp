// "Magellan Navigation large blocks" on the whole simulated programmer: the engine's own
// mark scan reads the scheme's special-mark descriptor through the controller's compare
// logic, so spare byte 5 of a block's mark pages alone decides whether it is bad; the
// engine's own mark in spare byte 0 does not count.
#include "LM_Phapi.h"
#include "badblock/BadBlockMgr.h"
#include "main/main.h"
#include "sim/Programmer.h"
#include "stdnand.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using sim::JobRunner;

constexpr u32 kMainBytes = 2048;
constexpr u32 kBlocks = 2048;

class MagellanMarkE2ETest : public ::testing::Test {
protected:
    void TearDown() override {
        if (prog) {
            EXPECT_TRUE(prog->runner().Run(JobRunner::Step::PowerDown).Ok());
            EXPECT_TRUE(prog->runner().Destroy()) << prog->runner().Error();
            EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
            EXPECT_EQ(prog->host().MemoryProblems(), "");
            EXPECT_TRUE(prog->host().LiveAllocations().empty());
        }
        prog.reset();
        LmResetForTest();
    }

    // Powers up scheme `id` on devices whose spare bytes are preset as the factory left
    // them; answers the engine's bad-block map (block -> socket bits).
    std::map<u32, u8> PowerUp(u32 id) {
        TearDown();
        LmResetForTest();
        sim::ProgrammerSettings settings;
        settings.sockets[2].dies[0].device.faults.factoryBadBlocks = {30}; // 0x00 in spare byte 0
        prog = std::make_unique<sim::Programmer>(settings);
        auto spare = [&](unsigned s, u32 blk, u32 page, u32 byte, u8 value) {
            prog->device(s).SetWord(blk, page, kMainBytes + byte, value);
        };
        spare(0, 7, 0, 0, 0x00); // the engine's mark position only
        spare(0, 7, 1, 0, 0x00);
        spare(0, 9, 0, 5, 0x00);
        spare(1, 9, 1, 5, 0xFE);  // one bit, on the second mark page
        spare(3, 12, 2, 5, 0x00); // not a mark page
        prog->host().Params().SetValue("Bad block handling type", id);
        EXPECT_TRUE(prog->runner().Attach(LmStartModule())) << prog->runner().Error();
        for (JobRunner::Step s : {JobRunner::Step::Initialize, JobRunner::Step::PowerUp}) {
            const JobRunner::StepResult r = prog->runner().Run(s);
            EXPECT_TRUE(r.Ok()) << r.Describe();
        }
        const StdNand& e = *static_cast<StdNand*>(static_cast<FlashAlg*>(prog->runner().Algorithm()));
        std::map<u32, u8> bad;
        for (u32 b = 0; b < kBlocks; ++b)
            if (e.m_PrimaryBadBlockInfo_p[b])
                bad[b] = e.m_PrimaryBadBlockInfo_p[b];
        return bad;
    }

    std::unique_ptr<sim::Programmer> prog;
};

TEST_F(MagellanMarkE2ETest, SpareByteFiveOfTheMarkPagesAloneDecides) {
    EXPECT_EQ(PowerUp(150), (std::map<u32, u8>{{9, 0x3}}));
    u32* listed = nullptr;
    ASSERT_NE(LM_Phapi::m_BBMgr_p, nullptr);
    ASSERT_EQ(LM_Phapi::m_BBMgr_p->GetBadBlockTable(1, &listed), 1u);
    EXPECT_EQ(listed[0], 9u);

    // The same devices under "Skip Bad Blocks": the engine's own mark position decides.
    EXPECT_EQ(PowerUp(1), (std::map<u32, u8>{{7, 0x1}, {30, 0x4}}));
}

} // namespace
