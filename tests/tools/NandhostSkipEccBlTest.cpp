// The boot-loader page scheme run as a user runs it: each socket's page 0 of block 0 holds
// the image's main area with that socket's block table and a SmartMedia code per chunk;
// everything else is the sixteen-partition map's placement of the image.
#include "PartitionJob.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using partjob::Bytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::Socket;
using NandhostSkipEccBlTest = partjob::PartitionJobTest;

// Socket 1 has logical block 1 on physical 3, socket 2 on 1; socket 3 a bad block in the
// second partition.
TEST_F(NandhostSkipEccBlTest, BootPageCarriesEachSocketsTable) {
    Bytes image = MakeImage(12);
    // Chunks 1-7 of the boot page all 0xFF: their code is FF FF FF.
    std::fill_n(image.begin() + 256, kMainBytes - 256, 0xFF);
    WriteBytes("img.bin", image);
    const std::vector<Partition> parts = {{0, 5, 4}, {6, 11, 4}};
    const std::string job = std::string("image = \"../img.bin\"\n") +
                            "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                            "dump_blocks = [0, 11]\n"
                            "[parameters]\n\"Bad block handling type\" = 261\n"
                            "\"Check BB Marker In DataFile\" = 0\n" +
                            PartitionParams(parts, 16, 1) +
                            "[socket.1]\nbad_blocks = [1, 2]\n[socket.2]\n[socket.3]\nbad_blocks = [7]\n";
    const Job j = RunJob("eccbl", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-3, 6-9");
    ExpectNoAddressErrors(j.report);

    const Socket sockets[3] = {{{1, 2}, {}, false}, {}, {{7}, {}, false}};
    // Physical block of logical 1..11 per socket, each partition walked from its own
    // Start (logical 4, 5, 10, 11 hold no data but are mapped all the same; on socket 1
    // logical 4 and 5 point into partition 2).
    const std::vector<std::vector<std::uint8_t>> tables = {{3, 4, 5, 6, 7, 6, 7, 8, 9, 10, 11},
                                                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                                           {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}};
    std::vector<Bytes> boot;
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        Bytes want = partjob::ExpectedDump(image, parts, 0, sockets[n - 1], 0, 11);
        std::uint8_t* page = want.data();
        std::fill_n(page + kMainBytes, kPageBytes - kMainBytes, 0xFF);
        std::fill_n(page + 8, 32, 0xFF);
        std::copy(tables[n - 1].begin(), tables[n - 1].end(), page + 8);
        for (unsigned c = 0; c < 8; ++c) {
            const u32 code = SmartMediaEcc21(page + 256 * c, CODE_FORM_BIT_SERIAL);
            page[kMainBytes + 4 * c] = u8(code);
            page[kMainBytes + 4 * c + 1] = u8(code >> 8);
            page[kMainBytes + 4 * c + 2] = u8(code >> 16);
            if (c > 0) {
                EXPECT_EQ(code & 0xFFFFFF, 0xFFFFFFu) << "chunk " << c;
            }
        }
        const Bytes have = Dump("eccbl", n);
        EXPECT_TRUE(partjob::SameBytes(have, want));
        boot.emplace_back(have.begin(), have.begin() + std::ptrdiff_t(kPageBytes));
    }
    EXPECT_EQ(boot[0][8], 3);
    EXPECT_EQ(boot[1][8], 1);
    EXPECT_NE(Bytes(boot[0].begin() + kMainBytes, boot[0].begin() + kMainBytes + 3),
              Bytes(boot[1].begin() + kMainBytes, boot[1].begin() + kMainBytes + 3));
    EXPECT_TRUE(std::equal(boot[0].begin() + 40, boot[0].begin() + kMainBytes, boot[1].begin() + 40));
}

} // namespace
