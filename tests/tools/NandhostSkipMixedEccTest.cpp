// The on-chip ECC partition schemes run as a user runs them: a bit that reads back
// flipped in a spare byte is the device's ECC's business from the scheme's boundary on
// (the second partition's Start, or "Internal ECC Starting Block #"), and a verify
// failure below it.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using partjob::Bytes;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::Socket;
using NandhostSkipMixedEccTest = partjob::PartitionJobTest;

TEST_F(NandhostSkipMixedEccTest, SpareFlipsPassOnlyWithOnChipEcc) {
    struct Case {
        const char* name;
        unsigned scheme;
        std::string params;
        std::vector<Partition> parts;
        const char* socket1; // result with a flip in block 21
    };
    const Case cases[] = {
        {"mixed", 259, "", {{0, 9, 4}, {20, 29, 4}}, "pass"},
        {"mixed-one", 259, "", {{0, 29, 24}}, "fail"},
        // The boundary is a parameter of its own; the partitions do not matter.
        {"iecc", 257, "\"Internal ECC Starting Block #\" = 20\n", {{0, 9, 4}, {20, 29, 4}}, "pass"},
    };
    const Bytes image = MakeImage(24);
    WriteBytes("img.bin", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job =
            std::string("image = \"../img.bin\"\n") +
            "steps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n"
            "dump_blocks = [0, 29]\n"
            "[parameters]\n\"Bad block handling type\" = " +
            std::to_string(c.scheme) + "\n" + c.params + PartitionParams(c.parts, 16, 1) +
            "[socket.1]\nbitflips = [{ block = 21, page = 1, byte = 2058, mask = 0x04 }]\n"
            "[socket.2]\nbitflips = [{ block = 2, page = 1, byte = 2058, mask = 0x04 }]\n"
            "[socket.3]\nbad_blocks = [21]\n";
        const Job j = RunJob(c.name, job);
        ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        ExpectNoAddressErrors(j.report);
        EXPECT_EQ(j.report["sockets"][0]["result"].S(), c.socket1);
        EXPECT_EQ(j.report["sockets"][1]["result"].S(), "fail");
        EXPECT_EQ(j.report["sockets"][2]["result"].S(), "pass");
        ASSERT_EQ(j.report["sockets"][1]["failures"].items.size(), 1u);
        EXPECT_EQ(j.report["sockets"][1]["failures"][0]["operation"].S(), "VERIFY");
        if (std::string(c.socket1) == "pass") {
            EXPECT_TRUE(LogHas(j.report, "Disable SB as On-Chip ECC enabled."));
            const Socket sockets[4] = {{}, {}, {{21}, {}, false}, {}};
            ExpectDumps(c.name, image, c.parts, 0, sockets, 29, 3);
        }
    }
}

} // namespace
