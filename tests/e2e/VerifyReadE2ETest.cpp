// Verify and read of four sockets with different factory bad blocks on the whole
// simulated programmer, driven as the host firmware drives a job ("Skip Bad Blocks",
// two bit errors tolerated per page): the devices hold the image where the scheme
// places it, a page with bit errors within the allowance passes, one beyond it ends the
// step with its report, and the image read back from a socket is the image.
#include "LM_Phapi.h"
#include "main/main.h"
#include "platform/ose.h"
#include "sim/Programmer.h"
#include "stdnand.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sim::JobRunner;
using Step = JobRunner::Step;
using Strings = std::vector<std::string>;

constexpr u32 kImageBlocks = 4;
constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2176;

std::vector<u8> Image() {
    std::vector<u8> image(size_t(kImageBlocks) * kPages * kPageBytes);
    for (size_t k = 0; k < image.size(); ++k)
        image[k] = u8(k * 11 + (k >> 9) + 3);
    return image;
}

class VerifyReadE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        LmResetForTest();
        sim::ProgrammerSettings settings; // standard FPGA
        const std::vector<u32> bad[4] = {{1}, {2}, {}, {2, 3}};
        for (unsigned s = 0; s < 4; ++s)
            settings.sockets[s].dies[0].device.faults.factoryBadBlocks = bad[s];
        prog = std::make_unique<sim::Programmer>(settings);
        host().Params().SetValue("Bad block handling type", 1);
        host().Params().SetValue("Error bits allowed in one page", 2);
        host().SetImage(image);
        ASSERT_TRUE(runner().Attach(LmStartModule())) << runner().Error();
        ASSERT_TRUE(runner().Run(Step::Initialize).Ok());
        ASSERT_TRUE(runner().Run(Step::PowerUp).Ok());
    }
    void TearDown() override {
        if (prog) {
            EXPECT_TRUE(runner().Destroy()) << runner().Error();
            EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
            EXPECT_EQ(host().MemoryProblems(), "");
        }
        prog.reset();
        LmResetForTest();
    }

    sim::Host& host() { return prog->host(); }
    JobRunner& runner() { return prog->runner(); }
    StdNand& engine() { return *static_cast<StdNand*>(static_cast<FlashAlg*>(runner().Algorithm())); }

    // What a program step would have left: each image block on each socket's block.
    void PresetImage() {
        for (u32 b = 0; b < kImageBlocks; ++b) {
            u32 phys[4] = {}, dieBlock[4] = {};
            engine().BlockNumTranslate(b, phys, dieBlock, nullptr);
            for (unsigned s = 0; s < 4; ++s) {
                placed[s].push_back(phys[s]);
                for (u32 p = 0; p < kPages; ++p) {
                    const u8* page = image.data() + (size_t(b) * kPages + p) * kPageBytes;
                    prog->device(s).PresetPage(phys[s], p, std::vector<u16>(page, page + kPageBytes));
                }
            }
        }
    }

    void Flip(unsigned s, u32 logBlk, u32 page, u32 column, unsigned bit) {
        prog->device(s).Faults().bitFlips.push_back({placed[s][logBlk], page, column, bit});
    }

    const std::vector<u8> image = Image();
    std::unique_ptr<sim::Programmer> prog;
    std::vector<u32> placed[4];
};

TEST_F(VerifyReadE2ETest, VerifyAndReadWhereTheSchemePlacedTheImage) {
    PresetImage();
    EXPECT_EQ(placed[0], (std::vector<u32>{0, 2, 3, 4}));
    EXPECT_EQ(placed[1], (std::vector<u32>{0, 1, 3, 4}));
    EXPECT_EQ(placed[3], (std::vector<u32>{0, 1, 4, 5}));
    EXPECT_EQ(host().ActiveMask(), 0x0F);
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    const size_t failures = host().MisCompares().size();

    // Two bit errors in a page of socket index 1: tolerated.
    Flip(1, 1, 3, 10, 0);
    Flip(1, 1, 3, 2100, 6);
    JobRunner::StepResult v = runner().Run(Step::Verify);
    EXPECT_TRUE(v.Ok()) << v.Describe();
    EXPECT_EQ(host().MisCompares().size(), failures);

    // Three in one page of socket index 2: the step ends there.
    Flip(2, 2, 9, 100, 0);
    Flip(2, 2, 9, 100, 5);
    Flip(2, 2, 9, 900, 2);
    const size_t log = host().EventLog().size();
    v = runner().Run(Step::Verify);
    EXPECT_EQ(v.outcome, JobRunner::StepResult::Outcome::Done);
    EXPECT_EQ(v.code, 11u);
    ASSERT_EQ(host().MisCompares().size(), failures + 1);
    const auto& m = host().MisCompares().back();
    EXPECT_EQ(m.op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(m.socketMask, 0x4);
    EXPECT_EQ(m.address, 2u << 12 | 9);
    EXPECT_EQ(m.value, image[(size_t(2) * kPages + 10) * kPageBytes - 1]); // the page's last byte
    EXPECT_EQ(Strings(host().EventLog().begin() + long(log), host().EventLog().end()),
              (Strings{"Verify blk 2 page 9 - fail Skt2 (3 bit-errors) - PageErrorBitsAllowed 2\n",
                       "Dut#2 found ErrorBits#3 till byte#900 (in one page), block=#2, page=#9\n"}));

    // Read back: socket index 3 holds the image exactly, socket index 1 with its two
    // weak bits.
    for (unsigned s : {3u, 1u}) {
        SCOPED_TRACE(s);
        host().SetReadSocket(s);
        const JobRunner::StepResult r = runner().Run(Step::Read);
        ASSERT_TRUE(r.Ok()) << r.Describe();
        const std::vector<u8>& back = runner().ReadBack();
        ASSERT_EQ(back.size(), image.size());
        size_t differ = 0;
        for (size_t k = 0; k < image.size(); ++k)
            differ += back[k] != image[k];
        EXPECT_EQ(differ, s == 3 ? 0u : 2u);
    }
    EXPECT_TRUE(engine().m_bReadRan);
}

} // namespace
