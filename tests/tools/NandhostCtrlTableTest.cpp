// The SG and ST table schemes through the command-line host: the ST tables on the
// device's top blocks byte for byte (the image area shortened with "BB: max allowed", so
// the job stays small), and the refusals of work space, memory and parameters.
#include "PartitionJob.h"
#include "SgTableJob.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;

class NandhostCtrlTableTest : public partjob::PartitionJobTest {};

Bytes Parity(const std::uint8_t* piece) {
    Bytes p(32);
    Ecc_bch_1kIn_Out32Byte(piece, p.data());
    return p;
}

void LayOut(Bytes& page) {
    const Bytes ones(1024, 0xFF);
    const Bytes p0 = Parity(page.data()), p1 = Parity(ones.data());
    std::copy(p0.begin(), p0.end(), page.begin() + 1024);
    std::copy(p1.begin(), p1.end(), page.begin() + 2080);
}

Bytes StTable(const std::set<std::uint32_t>& bad) {
    Bytes p(kPageBytes, 0xFF);
    for (std::uint32_t b : bad)
        p[b / 4] = std::uint8_t(p[b / 4] & ~(3u << (2 * (b % 4))));
    LayOut(p);
    return p;
}

Bytes StSignature(bool main) {
    Bytes p(kPageBytes, 0xFF);
    const std::string sig = main ? "Bbt0" : "1tbB";
    std::copy(sig.begin(), sig.end(), p.begin());
    p[4] = 0x01;
    std::fill(p.begin() + 8, p.begin() + 16, std::uint8_t(0x10));
    const std::string text = "    STMicroelectronics U-Boot (stm24_0120)";
    std::copy(text.begin(), text.end(), p.begin() + 16);
    p[58] = 0x00;
    LayOut(p);
    p[1055] = std::uint8_t((p[1055] & 0x0F) | (main ? 0x50 : 0x00));
    p[2111] = std::uint8_t((p[2111] & 0x0F) | 0x30);
    return p;
}

// Blocks 2040-2047 of each socket: main and mirror on the top good blocks (last bad: both
// down one; bad below the main: the mirror only), table page 0 and signature page 63, the
// rest erased; three bad blocks in the last four fail socket 4 before anything is written.
TEST_F(NandhostCtrlTableTest, StTablesOnTheTopBlocks) {
    WriteBytes("img.bin", MakeImage(10));
    const std::string job = std::string("image = \"../img.bin\"\n") +
                            "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                            "dump_blocks = [2040, 2047]\n"
                            "[parameters]\n\"Bad block handling type\" = 285\n\"BB: max allowed\" = 2040\n"
                            "[socket.1]\n[socket.2]\nbad_blocks = [2047]\n[socket.3]\nbad_blocks = [2046]\n"
                            "[socket.4]\nbad_blocks = [2045, 2046, 2047]\n";
    const auto j = RunJob("st-top", job);
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "PreProgram (BB-table) Block # 2047 "));
    EXPECT_TRUE(
        LogHas(j.report, "Can't find the block for bad block table in the last 4 blocks on SKT 4. \n"));
    partjob::ExpectNoAddressErrors(j.report);
    const std::set<std::uint32_t> bad[4] = {{}, {2047}, {2046}, {2045, 2046, 2047}};
    const std::uint32_t mainAt[3] = {2047, 2046, 2047}, mirrorAt[3] = {2046, 2045, 2045};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        Bytes want = partjob::BlankDump(bad[n - 1], {}, 2040, 2047);
        if (n < 4) {
            const Bytes table = StTable(bad[n - 1]);
            for (std::uint32_t blk : {mainAt[n - 1], mirrorAt[n - 1]}) {
                const std::size_t at = (blk - 2040) * kBlockBytes;
                std::copy(table.begin(), table.end(), want.begin() + std::ptrdiff_t(at));
                const Bytes sig = StSignature(blk == mainAt[n - 1]);
                std::copy(sig.begin(), sig.end(), want.begin() + std::ptrdiff_t(at + 63 * kPageBytes));
            }
        }
        EXPECT_TRUE(partjob::SameBytes(Dump("st-top", n), want));
    }
    EXPECT_EQ(j.report["sockets"][3]["result"].S(), "fail");
    EXPECT_EQ(j.report["sockets"][0]["result"].S(), "pass");
}

struct Refusal {
    const char* name;
    std::string params;
    std::string host;
    std::uint32_t code;
    std::string message;
    std::string file;
};

TEST_F(NandhostCtrlTableTest, RefusalsAtInitialize) {
    WriteBytes("img.bin", MakeImage(4));
    std::string qmp = PartitionParams({{0, 9, 8}}, 16, 1);
    std::string attributes;
    for (unsigned n = 1; n <= 16; ++n)
        attributes += "\"QMP Partition " + std::to_string(n) + " Attribute\" = 0\n";
    std::string noFirstAttribute = attributes.substr(attributes.find('\n') + 1);
    const Refusal cases[] = {
        {"sg-space", "\"Bad block handling type\" = 227\n\"Hardware ECC\" = 0\n", "work_space = 33791\n", 545,
         "ECC config for BBT 0 \nWork Space not large enough, check Database !!!", "..\\BBMgr_Skip_SG_BBT"},
        {"v2-space", "\"Bad block handling type\" = 272\n" + qmp + attributes, "work_space = 33791\n", 545,
         "Work Space not large enough, check Database !!!", "..\\BBMgr_Skip_SG_BBT_MPF_V2.cpp"},
        {"mpf-attribute",
         "\"Bad block handling type\" = 244\n\"Hardware ECC\" = 1\n" + qmp + noFirstAttribute, "", 553,
         "Missing parameter: QMP Partition 1 Attribute", "..\\BBMgr_Skip_SG_BBT_MPF"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = std::string("image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n") +
                                c.params + (c.host.empty() ? "" : "[host]\n" + c.host) + "[socket.1]\n";
        const auto j = RunJob(c.name, job);
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), c.code);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        EXPECT_EQ(init["error_report"]["file"].S(), c.file);
    }
}

// Each host memory request refused in turn: the schemes' own are 553 "Malloc is not
// successful." (272: its bad-block map; 285: map, signature, table and read pages).
TEST_F(NandhostCtrlTableTest, RefusedHostMemory) {
    WriteBytes("img.bin", MakeImage(4));
    std::string attributes;
    for (unsigned n = 1; n <= 16; ++n)
        attributes += "\"QMP Partition " + std::to_string(n) + " Attribute\" = 0\n";
    struct Scheme {
        unsigned id;
        std::string params, file, mapMessage;
    };
    const Scheme schemes[] = {
        {272, PartitionParams({{0, 9, 8}}, 16, 1) + attributes, "..\\BBMgr_Skip_SG_BBT_MPF_V2.cpp",
         "No engoht memory for m_dwBlockMap\n"},
        {285, "", "..\\BBMgr_ST_SKIP_BBT.cpp", ""},
    };
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.id);
        const std::string base =
            std::string("image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n") +
            "\"Bad block handling type\" = " + std::to_string(s.id) + "\n" + s.params;
        const auto refusals = FailMallocSweep("mem-" + std::to_string(s.id), base, "[socket.1]\n", s.file);
        for (const auto& r : refusals) {
            EXPECT_EQ(r.step, "Initialize") << r.request;
            EXPECT_TRUE(r.message == "Malloc is not successful." || r.message == s.mapMessage) << r.message;
        }
        EXPECT_EQ(refusals.size(), s.id == 272 ? 5u : 11u);
    }
}

// Job A writes fresh devices; job B starts from A's table and signature pages only, with
// socket 1's bad block 5 no longer marked: the map comes from the tables and the pages are
// written again in the same places. A fresh socket among re-programmed ones fails these.
TEST_F(NandhostCtrlTableTest, StTablesReadBackAndMixedDevices) {
    WriteBytes("img.bin", MakeImage(10));
    const std::string head = "image = \"../img.bin\"\n"
                             "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
                             "dump_blocks = [2040, 2047]\n"
                             "[parameters]\n\"Bad block handling type\" = 285\n\"BB: max allowed\" = 2040\n";
    const std::set<std::uint32_t> bad[4] = {{5}, {2047}, {2046}, {}};
    const std::uint32_t mainAt[4] = {2047, 2046, 2047, 2047}, mirrorAt[4] = {2046, 2045, 2045, 2046};
    std::string fresh;
    for (unsigned n = 1; n <= 4; ++n)
        fresh += "[socket." + std::to_string(n) + "]\n" + hosttest::BadBlocksLine(bad[n - 1]);
    const auto a = RunJob("st-a", head + fresh);
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;

    // Socket n's pages from A: the table and the signature of main and mirror.
    auto fromA = [&](unsigned n) {
        return sgjob::PresetPages(
            Dump("st-a", n), 2040,
            {{mainAt[n - 1], 0}, {mainAt[n - 1], 63}, {mirrorAt[n - 1], 0}, {mirrorAt[n - 1], 63}});
    };
    std::string again;
    for (unsigned n = 1; n <= 4; ++n)
        again += "[socket." + std::to_string(n) + "]\n" + (n == 1 ? "" : hosttest::BadBlocksLine(bad[n - 1])) + fromA(n);
    const auto b = RunJob("st-b", head + "\"bad block detection\" = 2\n" + again);
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    EXPECT_FALSE(LogHas(b.report, "will to disable re-program ones"));
    partjob::ExpectNoAddressErrors(b.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(b.report["sockets"][n - 1]["scheme_bad_blocks"].Numbers(),
                  std::vector<std::uint64_t>(bad[n - 1].begin(), bad[n - 1].end()));
        EXPECT_TRUE(partjob::SameBytes(Dump("st-b", n), Dump("st-a", n)));
        EXPECT_EQ(hosttest::DeviceWork(b.report, "program", n, "pages_programmed"),
                  hosttest::DeviceWork(a.report, "program", n, "pages_programmed"));
    }

    // Socket 4 fresh: the three re-programmed sockets fail, the fresh one is written.
    std::string mixed;
    for (unsigned n = 1; n <= 4; ++n)
        mixed += "[socket." + std::to_string(n) + "]\n" + hosttest::BadBlocksLine(bad[n - 1]) + (n < 4 ? fromA(n) : "");
    const auto m = RunJob("st-mixed", head + "\"bad block detection\" = 2\n" + mixed);
    EXPECT_EQ(m.run.status, 1);
    // The mask counts the module's socket indexes: host socket 4 is bit 0.
    EXPECT_TRUE(LogHas(m.report, "BYTE 14 will to disable re-program ones\n")) << m.text;
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const auto& socket = m.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "fail");
        ASSERT_EQ(socket["failures"].items.size(), 1u);
        EXPECT_EQ(socket["failures"][0]["operation"].S(), "PROGRAM");
        EXPECT_EQ(socket["failures"][0]["address"].U(), 0u);
        EXPECT_EQ(socket["failures"][0]["value"].U(), 1u);
    }
    EXPECT_EQ(m.report["sockets"][3]["result"].S(), "pass");
    EXPECT_TRUE(partjob::SameBytes(Dump("st-mixed", 4), Dump("st-a", 4)));
}

} // namespace
