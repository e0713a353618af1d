// The SG V2 table schemes (272 four-page copies, 303 two-page copies) through the
// command-line host on the whole device's address space: one partition just below the
// table blocks and an image with data only there, so the jobs stay small. Job A writes
// fresh devices; the next jobs start from A's table pages and read them back (the bad
// blocks from the tables, not from the marks), one scheme reading the other's devices, and
// a fresh socket among re-programmed ones fails.
#include "SgTableJob.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sgjob;

constexpr std::uint32_t kFirst = 2032, kLast = 2047;
constexpr std::uint32_t kStart = 2032, kEnd = 2043, kLength = 8;

const Bytes kOnesParity = {0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2,
                           0x8E, 0x2A, 0x3E, 0xE1, 0xBA, 0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65,
                           0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x00};

// Halves at 0 and 1056, their parities at 1024 and 2080, the last 64 spare bytes kept.
Bytes Bch18(const Bytes& raw) {
    Bytes p = raw;
    std::copy(raw.begin() + 1024, raw.begin() + 2048, p.begin() + 1056);
    Ecc_bch_1kIn_Out32Byte(raw.data(), p.data() + 1024);
    Ecc_bch_1kIn_Out32Byte(raw.data() + 1024, p.data() + 2080);
    return p;
}

const Blocks kBad[4] = {{}, {2034}, {2047}, {2033, 2046}};

class NandhostSgV2Test : public partjob::PartitionJobTest {
protected:
    void SetUp() override {
        partjob::PartitionJobTest::SetUp();
        image_ = hosttest::SparseImage::StartAndTop(SgImage(kLast - kStart + 1), 0);
        image_.Write(Dir() / "img.bin");
    }

    static std::string JobText(unsigned id, bool readBack) {
        std::string params = partjob::PartitionParams({{kStart, kEnd, kLength}}, 16, 1);
        for (unsigned n = 1; n <= 16; ++n)
            params +=
                "\"QMP Partition " + std::to_string(n) + " Attribute\" = " + std::to_string(n - 1) + "\n";
        return "image = \"../img.bin\"\n"
               "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n"
               "dump_blocks = [" +
               std::to_string(kFirst) + ", " + std::to_string(kLast) +
               "]\n[parameters]\n\"Bad block handling type\" = " + std::to_string(id) + "\n" +
               (readBack ? "\"bad block detection\" = 2\n" : "") +
               // The second half's parity covers the controller's mark byte of the table pages.
               "\"Check BB Marker In DataFile\" = 0\n" + params;
    }

    // A socket's dump under `id`: the partition's data on its good blocks, both copies on
    // the two highest good blocks with the image's later pages.
    Bytes Expected(unsigned id, const Blocks& bad, bool controllerMarks) const {
        Bytes d = MarkedBlank(bad, kFirst, kLast, controllerMarks);
        std::uint32_t phys = kStart;
        for (std::uint32_t j = 0; j < kLength; ++j, ++phys) {
            while (bad.count(phys))
                ++phys;
            PutImagePages(d, kFirst, image_, kStart + j, phys);
        }
        const auto [b0, b1] = TableBlocks(bad);
        const std::uint32_t copyPages = id == 272 ? 4 : 2;
        for (std::uint32_t copy = 0; copy < 2; ++copy) {
            const std::uint32_t blk = copy == 0 ? b0 : b1;
            PutImagePages(d, kFirst, image_, 2047 - copy, blk, copyPages);
            for (std::uint32_t page = 0; page < copyPages; ++page)
                PutPage(
                    d, kFirst, blk, page,
                    Bch18(page % 2 ? TablePage(bad) : HeaderPage(64, copy, 512, std::uint32_t(bad.size()))));
        }
        return d;
    }

    // Job `name` with each socket started from `from`'s table pages (none: fresh devices),
    // the factory marks restated but not the controller's (only the tables tell).
    Job Run(const std::string& name, unsigned id, const std::string& from, unsigned freshSocket = 0) {
        std::string sockets;
        for (unsigned n = 1; n <= 4; ++n) {
            sockets += BadSocket(n, kBad[n - 1], from.empty());
            if (from.empty() || n == freshSocket)
                continue;
            const auto [b0, b1] = TableBlocks(kBad[n - 1]);
            sockets += PresetPages(Dump(from, n), kFirst, {{b0, 0}, {b0, 1}, {b1, 0}, {b1, 1}});
        }
        return RunJob(name, JobText(id, !from.empty()) + sockets);
    }

    void ExpectDumps(const std::string& name, unsigned id, bool controllerMarks) const {
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_TRUE(hosttest::SameBytes(Dump(name, n), Expected(id, kBad[n - 1], controllerMarks)))
                << name << " socket " << n;
    }

    hosttest::SparseImage image_;
};

TEST_F(NandhostSgV2Test, FreshDevicesThenTablesReadBack) {
    const Job a = Run("v2-a", 272, "");
    ASSERT_EQ(a.run.status, 0) << a.run.out << a.run.err;
    EXPECT_EQ(a.report["selection"]["program"].S(), "2032-2039, 2046-2047");
    hosttest::ExpectNoAddressErrors(a.report);
    ExpectDumps("v2-a", 272, true);
    // The pieces the model builds, against the controller's own figures.
    const Bytes d3 = Dump("v2-a", 3);
    const std::size_t hdr = (2046 - kFirst) * kBlockBytes;
    EXPECT_EQ(Bytes(d3.begin() + std::ptrdiff_t(hdr + 12), d3.begin() + std::ptrdiff_t(hdr + 20)),
              (Bytes{0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(d3[hdr + kPageBytes + 511], 0x3F) << "block 2047 bad in its own table";
    for (std::uint32_t page = 0; page < 4; ++page)
        EXPECT_EQ(Bytes(d3.begin() + std::ptrdiff_t(hdr + page * kPageBytes + 2080),
                        d3.begin() + std::ptrdiff_t(hdr + page * kPageBytes + 2112)),
                  kOnesParity);

    // The tables read back: each socket's bad blocks, the bad top block of socket 3 among
    // them, and the same pages written again.
    const Job b = Run("v2-b", 272, "v2-a");
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    EXPECT_FALSE(hosttest::LogHas(b.report, "Fresh and Reprogram devices are mixed"));
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(b.report["sockets"][n - 1]["scheme_bad_blocks"].Numbers(),
                  std::vector<std::uint64_t>(kBad[n - 1].begin(), kBad[n - 1].end()))
            << n;
    ExpectDumps("v2-b", 272, false);

    // 303 reads 272's devices and writes its two-page copies; 272 reads those back.
    const Job c = Run("v2-303", 303, "v2-a");
    ASSERT_EQ(c.run.status, 0) << c.run.out << c.run.err;
    ExpectDumps("v2-303", 303, false);
    const Job d = Run("v2-303-272", 272, "v2-303");
    ASSERT_EQ(d.run.status, 0) << d.run.out << d.run.err;
    ExpectDumps("v2-303-272", 272, false);
}

// The line names the last table page found: socket 3 has its copy 0 in block 2046, page 3 of
// the read.
TEST_F(NandhostSgV2Test, FreshSocketAmongReprogrammedOnesFails) {
    ASSERT_EQ(Run("v2-a", 272, "").run.status, 0);
    const Job j = Run("v2-mixed", 272, "v2-a", 4);
    EXPECT_EQ(j.run.status, 1);
    EXPECT_TRUE(hosttest::LogHas(j.report, "Fresh and Reprogram devices are mixed 3"));
    for (unsigned n = 1; n <= 3; ++n) {
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
        EXPECT_TRUE(hosttest::SameBytes(Dump("v2-mixed", n), Expected(272, kBad[n - 1], false))) << n;
    }
    const auto& fresh = j.report["sockets"][3];
    EXPECT_EQ(fresh["result"].S(), "fail");
    ASSERT_EQ(fresh["failures"].items.size(), 1u);
    EXPECT_EQ(fresh["failures"][0]["operation"].S(), "READ");
    EXPECT_EQ(fresh["failures"][0]["address"].U(), 0x4242u);
    EXPECT_EQ(fresh["failures"][0]["value"].U(), 1u);
    EXPECT_TRUE(hosttest::SameBytes(Dump("v2-mixed", 4), MarkedBlank(kBad[3], kFirst, kLast, false)));
}

} // namespace
