// The V310 scheme run as a user runs it: a small IM file on four sockets, each with one
// factory bad block where the placement has to act (boot image 0, a CBR primary, a
// file-system table block's entry, the last block). The dumps are compared byte for
// byte with the scheme bench's pages for the same devices, whose placement and generated
// pages the bench tests check field by field. The second job starts from the first
// job's dumps: the re-mark check finds every device programmed and hands the scheme's
// own bad-block map to the engine.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "support/SchemeHarness.h"
#include "support/V310Image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLastDump = 107;

// The bench tests' fixture: boot images 1-2 and 3, CBR at 4 (four blocks, one CBR
// block), mapping-table images at 8 (0x01) and 10 (0x40), one file-system region at 14
// with two table blocks; the block order skips physical 6.
v310::Layout Layout() {
    return v310::FixtureLayout();
}

// Host socket n's factory bad block (socket index 4 - n).
const std::uint32_t kBad[5] = {0, 2047, 100, 4, 1};
// The dummy block per host socket: the last good block.
std::uint32_t Dummy(unsigned n) {
    return kBad[n] == 2047 ? 2046 : 2047;
}

std::string Preset(const std::vector<std::string>& items) {
    std::string s = "preset = [";
    for (size_t i = 0; i < items.size(); ++i)
        s += (i ? ", " : "") + items[i];
    return s + "]\n";
}

// The factory bad block also reads 00 00 at bytes 512-513 of page 0, where the re-mark
// check looks.
std::string BadIndicator(unsigned n) {
    return "{ block = " + std::to_string(kBad[n]) + ", page = 0, byte = 512, bytes = [0x00, 0x00] }";
}

std::string DummyIndicator(unsigned n) {
    return "{ block = " + std::to_string(Dummy(n)) + ", page = 0, byte = 512, bytes = [0x34, 0x12] }";
}

std::string JobToml(const std::string& steps, const std::string& sockets) {
    return "image = \"../img.bin\"\nsteps = " + steps + "\ndump_blocks = [0, " + std::to_string(kLastDump) +
           "]\n[parameters]\n\"Bad block handling type\" = 232\n\"bad block detection\" = 2\n" + sockets;
}

const char kSteps[] = "[\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]";

// The bench's pages laid into a dump of blocks 0..kLastDump, over the erased device with
// the factory's marks and the preset indicator.
std::array<Bytes, 5> BenchDumps(const Bytes& image) {
    bbtest::SchemeSetup setup;
    setup.uniqueId = 232;
    setup.image = image;
    bbtest::SchemeDevices d;
    for (unsigned n = 1; n <= 4; ++n)
        d.badBlocks[4 - n] = {kBad[n]};
    const bbtest::SchemeRunResult r = bbtest::SchemeHarness::Run(setup, d);
    EXPECT_FALSE(r.error);
    std::array<Bytes, 5> dumps;
    for (unsigned n = 1; n <= 4; ++n) {
        const std::set<std::uint32_t> bad = {kBad[n]};
        Bytes dump = partjob::BlankDump(bad, {}, 0, kLastDump);
        if (kBad[n] <= kLastDump) {
            dump[kBad[n] * kBlockBytes + 512] = 0x00;
            dump[kBad[n] * kBlockBytes + 513] = 0x00;
        }
        for (const bbtest::SchemePage& p : r.sockets[4 - n].pages) {
            if (p.physBlk > kLastDump)
                continue;
            const Bytes bytes = p.Whole();
            EXPECT_EQ(bytes.size(), kPageBytes);
            std::copy(bytes.begin(), bytes.end(),
                      dump.begin() + std::ptrdiff_t(p.physBlk * kBlockBytes + p.page * kPageBytes));
        }
        dumps[n] = dump;
    }
    return dumps;
}

class NandhostMtkV310Test : public hosttest::NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned n) {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(n) + ".dump"));
    }
};

TEST_F(NandhostMtkV310Test, FreshDevicesThenProgrammedDevices) {
    const Bytes image = v310::Build(Layout(), bbtest::SchemeGeometry{}, 19);
    WriteBytes("img.bin", image);

    std::string socketsA;
    for (unsigned n = 1; n <= 4; ++n)
        socketsA += "[socket." + std::to_string(n) + "]\nbad_blocks = [" + std::to_string(kBad[n]) + "]\n" +
                    Preset({BadIndicator(n)});
    const Job a = RunJob("v310", JobToml(kSteps, socketsA));
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    EXPECT_TRUE(LogHas(a.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    // Blocks from NumBlocksProgGet (2008) on keep the user's selection; the engine never
    // reaches them.
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-5, 8-13, 15-18, 2008-2047");
    ExpectNoAddressErrors(a.report);
    const std::array<Bytes, 5> expected = BenchDumps(image);
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), "pass") << n;
        EXPECT_TRUE(SameBytes(Dump("v310", n), expected[n])) << "socket " << n;
        WriteBytes("v310-" + std::to_string(n) + ".dump", Dump("v310", n));
    }

    // The same devices again. The dumps end below the dummy blocks, so their indicator is
    // preset where job A wrote it.
    std::string socketsB;
    for (unsigned n = 1; n <= 4; ++n)
        socketsB += "[socket." + std::to_string(n) + "]\ncontents = \"../v310-" + std::to_string(n) +
                    ".dump\"\nbad_blocks = [" + std::to_string(kBad[n]) + "]\n" +
                    Preset({BadIndicator(n), DummyIndicator(n)});
    // No erase: programming the same bytes again leaves them as they are.
    const Job b =
        RunJob("v310-again", JobToml("[\"powerup\", \"program\", \"verify\", \"powerdown\"]", socketsB));
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    EXPECT_FALSE(LogHas(b.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(b.report["sockets"][n - 1]["result"].S(), "pass") << n;
        ASSERT_EQ(b.report["sockets"][n - 1]["scheme_bad_blocks"].items.size(), 1u) << n;
        EXPECT_EQ(b.report["sockets"][n - 1]["scheme_bad_blocks"][0].U(), kBad[n]) << n;
        EXPECT_TRUE(SameBytes(Dump("v310-again", n), expected[n])) << "socket " << n;
    }
    // One fresh device among programmed ones is shown on the scheme bench (its page-check
    // scan of the whole device is cheap there).
}

// Images the scheme refuses at Initialize, before any device is touched.
TEST_F(NandhostMtkV310Test, RefusedImages) {
    struct Case {
        const char* name;
        void (*edit)(v310::Layout&);
        const char* message;
    };
    const Case cases[] = {
        {"ecc4", [](v310::Layout& l) { l.eccVer = 4; }, "IM File is not supported"},
        {"fdm400", [](v310::Layout& l) { l.fdmVer = 0x400; }, "IM File is not supported"},
        {"count0", [](v310::Layout& l) { l.imageCount = 0; }, "Invalid parameter for GetImageData.\n"},
        {"block0",
         [](v310::Layout& l) {
             l.boot[0] = {0, 3, 0, 0};
         },
         "DummyBlk shouldn't be programmed!"},
        {"uimage", [](v310::Layout& l) { l.images[2].flags = 0x10; }, "U-Image is not the last code image"},
        {"order", [](v310::Layout& l) { l.phyBlkIdx[0] = 4096; }, "IM File Error.\n"},
        {"groups", [](v310::Layout& l) { l.regions[0][0].groups = 0; }, "IM File Error.\n"},
    };
    for (const Case& k : cases) {
        v310::Layout l = Layout();
        k.edit(l);
        WriteBytes(std::string(k.name) + ".bin", v310::Build(l, bbtest::SchemeGeometry{}, 19));
        const std::string toml = "image = \"../" + std::string(k.name) +
                                 ".bin\"\nsteps = [\"powerup\"]\n[parameters]\n\"Bad block handling type\" = "
                                 "232\n[socket.1]\n";
        const Job j = RunJob(k.name, toml);
        EXPECT_NE(j.run.status, 0) << k.name;
        ASSERT_FALSE(j.report["steps"].items.empty()) << k.name;
        const auto& step = j.report["steps"][0];
        ASSERT_TRUE(step.Has("error_report")) << k.name << j.text;
        EXPECT_EQ(step["code"].U(), 553u) << k.name;
        EXPECT_EQ(step["error_report"]["file"].S(), "..\\BBMgr_MTK_WCT_V310") << k.name;
        EXPECT_EQ(step["error_report"]["message"].S(), k.message) << k.name;
    }
}

// A refused host memory request at Initialize: 553 "Malloc is not successful." from the
// scheme, never a crash (a few requests spread over the set-up).
TEST_F(NandhostMtkV310Test, RefusedHostMemory) {
    WriteBytes("img.bin", v310::Build(Layout(), bbtest::SchemeGeometry{}, 19));
    const std::string base = "image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n"
                             "\"Bad block handling type\" = 232\n";
    const auto refusals = FailMallocSweep("malloc", base, "[socket.1]\n", "..\\BBMgr_MTK_WCT_V310", 5);
    for (const auto& r : refusals)
        EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
    EXPECT_GT(refusals.size(), 3u);
}

} // namespace
