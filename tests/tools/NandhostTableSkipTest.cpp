// The skips that write a page of their own, run as a user runs them: four sockets with their
// own bad blocks, every step including the read; each socket's dump byte for byte against
// the image where the skip puts it and the scheme's own page per socket, built here from
// the layouts and the reference codes.
#include "PartitionJob.h"
#include "support/TableSkipCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::DeviceWork;
using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::BlankDump;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::PutImageBlock;
using Blocks = std::set<std::uint32_t>;

constexpr char kAllSteps[] =
    "steps = [\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\n";

// The image's blocks 0..count-1 from good block `from` on (the from-th good block), on the
// device blocks first..last with the factory's marks.
Bytes SkipDump(const Bytes& image, std::uint32_t count, const Blocks& bad, std::uint32_t last,
               std::uint32_t goodFrom = 0) {
    Bytes dump = BlankDump(bad, {}, 0, last);
    std::uint32_t phys = 0;
    for (std::uint32_t skipped = 0;; ++phys)
        if (!bad.count(phys) && skipped++ == goodFrom)
            break;
    for (std::uint32_t l = 0; l < count; ++l, ++phys) {
        while (bad.count(phys))
            ++phys;
        PutImageBlock(dump, 0, image, l, phys);
    }
    return dump;
}

void PutPage(Bytes& dump, std::uint32_t blk, std::uint32_t page, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(),
              dump.begin() + std::ptrdiff_t(blk * kBlockBytes + page * kPageBytes));
}

void StoreLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = std::uint8_t(v >> (8 * k));
}

std::string SocketKeys(const std::vector<Blocks>& bad) {
    std::string out;
    for (unsigned n = 1; n <= 4; ++n)
        out += hosttest::SocketToml(n, bad[n - 1]);
    return out;
}

std::string JobFile(unsigned scheme, std::uint32_t lastDump, const std::string& params,
                    const std::vector<Blocks>& bad) {
    return std::string("image = \"../img.bin\"\n") + kAllSteps + "dump_blocks = [0, " +
           std::to_string(lastDump) +
           "]\n[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) + "\n" + params +
           SocketKeys(bad);
}

class NandhostTableSkipTest : public partjob::PartitionJobTest {
protected:
    Bytes ReadBack(const std::string& job) const { return ReadBytes(OutDir(job) / "readback.bin"); }
    static std::string Result(const jsontest::Value& report, unsigned socket) {
        return report["sockets"][socket - 1]["result"].S();
    }
};

// ---- HCC EFFS ----

Bytes EffsPage(const std::vector<std::uint16_t>& bad) {
    Bytes p(kPageBytes, 0xFF);
    const std::uint8_t sig[] = {0x42, 0x23, 0x1A, 0xBB}, spareSig[] = {0x53, 0x74, 0x98, 0x78};
    std::copy(sig, sig + 4, p.begin());
    p[8] = std::uint8_t(bad.size());
    p[9] = 0;
    for (std::size_t k = 0; k < bad.size(); ++k) {
        p[10 + 2 * k] = std::uint8_t(bad[k]);
        p[11 + 2 * k] = std::uint8_t(bad[k] >> 8);
    }
    StoreLe32(p, 4, bbtest::EffsCrc(p.data() + 8, 2040));
    StoreLe32(p, 2052, bbtest::EffsEcc(p.data(), 2048));
    std::copy(spareSig, spareSig + 4, p.begin() + 2056);
    return p;
}

// Bad 3 and 100: the last page of the first good block is the socket's list page, the rest
// the image placed as scheme 1 places it; block 0 bad fails its socket and nothing is
// written there; the read-back holds socket 1's page where the image had its own.
TEST_F(NandhostTableSkipTest, EffsListPageOnEachSocket) {
    const Bytes image = MakeImage(4);
    WriteBytes("img.bin", image);
    const std::vector<Blocks> bad = {{3, 100}, {}, {1}, {0}};
    const Job j = RunJob("effs", JobFile(166, 7, "", bad));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Block 0 is bad on Skt4"));
    ExpectNoAddressErrors(j.report);
    const std::vector<std::vector<std::uint16_t>> lists = {{3, 100}, {}, {1}};
    for (unsigned n = 1; n <= 3; ++n) {
        EXPECT_EQ(Result(j.report, n), "pass") << n;
        Bytes want = SkipDump(image, 4, bad[n - 1], 7);
        PutPage(want, 0, 63, EffsPage(lists[n - 1]));
        EXPECT_TRUE(SameBytes(Dump("effs", n), want)) << "socket " << n;
    }
    EXPECT_EQ(Result(j.report, 4), "fail");
    EXPECT_TRUE(SameBytes(Dump("effs", 4), BlankDump({0}, {}, 0, 7)));
    Bytes back = image;
    const Bytes page = EffsPage({3, 100});
    std::copy(page.begin(), page.end(), back.begin() + std::ptrdiff_t(63 * kPageBytes));
    EXPECT_TRUE(SameBytes(ReadBack("effs"), back));
}

// ---- PalmOne ----

Bytes PalmOnePage(const std::vector<std::uint32_t>& bad) {
    Bytes p(kPageBytes, 0xFF);
    const std::uint8_t head[] = {0xCE, 0xFA, 0xAD, 0xBA}, tail[] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(head, head + 4, p.begin());
    StoreLe32(p, 4, std::uint32_t(bad.size()));
    for (std::size_t k = 0; k < bad.size(); ++k)
        StoreLe32(p, 8 + 4 * k, bad[k]);
    std::copy(tail, tail + 4, p.begin() + std::ptrdiff_t(8 + 4 * bad.size()));
    StoreLe32(p, kMainBytes + 1, bbtest::PalmOneCrc(p.data(), 2048));
    return p;
}

// Bad 1 and 3: page 15 of block 0 the table page (02 00 00 00, 01.., 03..), its CRC at spare
// 1-4; bad 1, 2 and 3 (host socket 3, socket index 1): one early-block report naming the
// index, the socket failed, the others finish.
TEST_F(NandhostTableSkipTest, PalmOneTablePageAndEarlyBadBlocks) {
    const Bytes image = MakeImage(4);
    WriteBytes("img.bin", image);
    const std::vector<Blocks> bad = {{1, 3}, {}, {1, 2, 3}, {5}};
    const Job j = RunJob("palmone", JobFile(39, 7, "", bad));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    const auto log = j.report["event_log"].Strings();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Too many early bad blocks on Skt1"), 1);
    const auto& fails = j.report["sockets"][2]["failures"].items;
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0]["operation"].S(), "READ");
    EXPECT_EQ(fails[0]["address"].U(), 0u);
    EXPECT_EQ(Result(j.report, 3), "fail");
    ExpectNoAddressErrors(j.report);
    const std::vector<std::vector<std::uint32_t>> lists = {{1, 3}, {}, {}, {5}};
    for (unsigned n : {1u, 2u, 4u}) {
        EXPECT_EQ(Result(j.report, n), "pass") << n;
        Bytes want = SkipDump(image, 4, bad[n - 1], 7);
        PutPage(want, 0, 15, PalmOnePage(lists[n - 1]));
        EXPECT_TRUE(SameBytes(Dump("palmone", n), want)) << "socket " << n;
    }
    EXPECT_TRUE(SameBytes(Dump("palmone", 3), BlankDump({1, 2, 3}, {}, 0, 7)));
    Bytes back = image;
    const Bytes page = PalmOnePage({1, 3});
    std::copy(page.begin(), page.end(), back.begin() + std::ptrdiff_t(15 * kPageBytes));
    EXPECT_TRUE(SameBytes(ReadBack("palmone"), back));
}

// ---- Skip BBT ----

// End block 40, a 64-block image: block 0 of each socket holds its table (big-endian
// translations, 1024 a page; bad 5 and 17 keep 2006 entries), never the image's block 0;
// logical blocks 1-39 placed by the skip, 40-63 not programmed.
TEST_F(NandhostTableSkipTest, SkipBbtTableInBlockZero) {
    const Bytes image = MakeImage(64);
    WriteBytes("img.bin", image);
    const std::vector<Blocks> bad = {{5, 17}, {}, {2}, {}};
    const Job j = RunJob("bbt", JobFile(247, 65, "\"Special partition end block\" = 40\n", bad));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-39");
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        const Blocks& b = bad[n - 1];
        Bytes want = BlankDump(b, {}, 0, 65);
        std::uint32_t phys = 0;
        std::vector<std::uint32_t> place;
        for (std::uint32_t l = 0; l < 2008; ++l, ++phys) {
            while (b.count(phys))
                ++phys;
            place.push_back(phys);
            if (l >= 1 && l < 40)
                PutImageBlock(want, 0, image, l, phys);
        }
        const std::uint32_t kept = 2008 - std::uint32_t(b.size());
        for (std::uint32_t p = 0; p < 2; ++p) {
            Bytes page(kPageBytes, 0xFF);
            for (std::uint32_t e = 0; e < 1024 && p * 1024 + e < kept; ++e) {
                page[2 * e] = std::uint8_t(place[p * 1024 + e] >> 8);
                page[2 * e + 1] = std::uint8_t(place[p * 1024 + e]);
            }
            PutPage(want, place[0], p, page);
        }
        EXPECT_TRUE(SameBytes(Dump("bbt", n), want)) << "socket " << n;
        EXPECT_EQ(DeviceWork(j.report, "program", n, "pages_programmed"), 40u * 64u) << n;
    }
}

// ---- Mode4 and Mode5 ----

// Image block k on good block k + 1 (offset 0) or k + 3 (offset 2). The list is the logical
// block after the device's last image block (2008 here): the host's windows cover the
// image's ten blocks only, so it is never reached and good block 0 stays erased (the list's
// bytes on a whole-device image are the bench's case). The read-back is the image.
TEST_F(NandhostTableSkipTest, ListSchemesPlaceASmallImageAfterTheListBlock) {
    const Bytes image = MakeImage(10);
    WriteBytes("img.bin", image);
    const std::vector<Blocks> bad = {{3}, {}, {1, 2}, {}};
    struct Case {
        unsigned scheme;
        std::uint32_t offset;
    };
    for (const Case c : {Case{53, 0}, Case{72, 0}, Case{53, 2}}) {
        const std::string name = "mode" + std::to_string(c.scheme) + "-" + std::to_string(c.offset);
        SCOPED_TRACE(name);
        const Job j =
            RunJob(name, JobFile(c.scheme, 11,
                                 "\"device blocks offset\" = " + std::to_string(c.offset) + "\n", bad));
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        ExpectNoAddressErrors(j.report);
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_TRUE(SameBytes(Dump(name, n), SkipDump(image, 10, bad[n - 1], 11, c.offset + 1)))
                << "socket " << n;
        EXPECT_TRUE(SameBytes(ReadBack(name), image));
    }
}

} // namespace
