// The v2.1 partition map with a bad-block limit per area, and the schemes registered over
// the sixteen-partition and v2.1 factories, run as a user runs them: four sockets with
// their own bad blocks through every step, each socket's dump byte for byte.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using partjob::ExpectNoAddressErrors;
using partjob::kAllSteps;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::Socket;
using NandhostLimitedAreaTest = partjob::PartitionJobTest;

// Two partitions behind a one-block header; partition 0 has the limited area 0-9 with
// two bad blocks allowed. Socket 2 has three there (its data would fit), socket 3 its bad
// blocks in partition 1, which has no area, socket 4 two in the area.
const std::vector<Partition> kParts = {{0, 9, 6}, {10, 15, 4}};
constexpr std::uint32_t kImageBlocks = 16, kLastBlock = 15, kHeader = 1;
const char kArea[] = "\"BBL Partition 1 Start\" = 0\n\"BBL Partition 1 End\" = 9\n"
                     "\"BBL Partition 1 Maximum Num of BB Allowed\" = 2\n";

std::string JobText(unsigned scheme, const std::string& extra) {
    return std::string("image = \"../img.bin\"\n") + kAllSteps + "dump_blocks = [0, " +
           std::to_string(kLastBlock) +
           "]\nread_socket = 4\n[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) +
           "\n" + extra + "\"QMP Max Partitions\" = 2\n\"QMP Data Offset\" = 139264\n" +
           PartitionParams(kParts, 2, 0) +
           "[socket.1]\n"
           "[socket.2]\nbad_blocks = [3, 5, 7]\n"
           "[socket.3]\nbad_blocks = [12, 13]\n"
           "[socket.4]\nbad_blocks = [4, 8]\n";
}

Socket Sock(std::set<std::uint32_t> bad, bool failed = false) {
    return Socket{std::move(bad), {}, failed};
}

TEST_F(NandhostLimitedAreaTest, AreaOverItsLimitFailsOneSocketAndTheV21SchemesPlaceTheSame) {
    const Bytes image = MakeImage(kImageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob("limited", JobText(298, kArea));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Bad blocking scheme = QMP v21 En with BB Limitation"));
    // Image block 0 is the header; partition 0's data are image blocks 1-6.
    EXPECT_EQ(j.report["selection"]["program"].S(), "1-6, 11-14");
    Strings special;
    for (const std::string& line : j.report["event_log"].Strings())
        if (line.find("Special Area") != std::string::npos || line.find("Not enough") != std::string::npos)
            special.push_back(line);
    EXPECT_EQ(
        special,
        Strings{"Actual numbers of BB are over max number of BB allowed in the Special Area  1 on DUT2 \n"});
    const Strings results = {"pass", "fail", "pass", "pass"};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << "socket " << n;
    for (const auto& step : j.report["steps"].items)
        EXPECT_EQ(step["code"].U(), 0u) << step["step"].S();
    ExpectNoAddressErrors(j.report);
    const Socket sockets[4] = {Sock({}), Sock({3, 5, 7}, true), Sock({12, 13}), Sock({4, 8})};
    ExpectDumps("limited", image, kParts, kHeader, sockets, kLastBlock);

    // Without the area every socket fits: the same dumps where 298 passed, socket 2 now
    // programmed too, whichever registration of the v2.1 map runs it.
    const Socket all[4] = {Sock({}), Sock({3, 5, 7}), Sock({12, 13}), Sock({4, 8})};
    const struct {
        unsigned id;
        const char* name;
    } v21[] = {{115, "Qualcomm Multiple Partition v2.1"},
               {266, "QMP v2.1 Enhance"},
               {293, "QMP with Partial OOB Region"}};
    for (const auto& s : v21) {
        SCOPED_TRACE(s.id);
        const std::string name = "v21-" + std::to_string(s.id);
        const Job k = RunJob(name, JobText(s.id, ""));
        EXPECT_EQ(k.run.status, 0) << k.run.out << k.run.err;
        EXPECT_TRUE(LogHas(k.report, std::string("Bad blocking scheme = ") + s.name));
        EXPECT_EQ(k.report["selection"]["program"].S(), "1-6, 11-14");
        ExpectNoAddressErrors(k.report);
        ExpectDumps(name, image, kParts, kHeader, all, kLastBlock);
        for (unsigned n : {1u, 3u, 4u})
            EXPECT_TRUE(partjob::SameBytes(Dump(name, n), Dump("limited", n))) << "socket " << n;
    }
}

// The registrations over scheme 26's factory run its demo job: its selection, its failure
// line, its dumps; the log names each display name and the errors the base's file.
TEST_F(NandhostLimitedAreaTest, RegistrationsOverTheSixteenPartitionFactory) {
    const struct {
        unsigned id;
        const char* name;
    } schemes[] = {{167, "Harman Multiple Partition V2.1"},     {231, "QMP with BRCM ECC"},
                   {256, "Harman Multiple Partition V3 Qoros"}, {292, "Harman Multiple Partition v4"},
                   {294, "Harman Multiple Partition v4.1"},     {296, "MP with MX6 BCH ECC"}};
    for (const auto& s : schemes) {
        SCOPED_TRACE(s.id);
        const Job j =
            RunDemo("qmp-" + std::to_string(s.id), s.id, "Not enough blocks in partition 1 on SKT 3 ");
        EXPECT_TRUE(LogHas(j.report, std::string("Bad blocking scheme = ") + s.name));

        const std::string refused =
            std::string("image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n") +
            "\"Bad block handling type\" = " + std::to_string(s.id) + "\n" +
            "\"QMP Partition 1 Start\" = 9\n\"QMP Partition 1 End\" = 5\n"
            "\"QMP Partition 1 Length\" = 1\n" +
            PartitionParams({}, 16, 1).substr(PartitionParams({}, 1, 1).size()) + "[socket.1]\n";
        const Job k = RunJob("qmp-refused-" + std::to_string(s.id), refused);
        EXPECT_EQ(k.run.status, 1);
        const auto& init = k.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["message"].S(), "Partition Start Address is invalid value.");
        EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_QualcommMPF");
    }
}

// The host's scheme list names every new id with its display name and file text.
TEST_F(NandhostLimitedAreaTest, SchemeListNamesTheNewSchemes) {
    const hosttest::Result json = Nandhost({"schemes", "--json"});
    ASSERT_EQ(json.status, 0);
    Strings listed;
    const jsontest::Value list = jsontest::Parse(json.out)["schemes"];
    for (const auto& s : list.items)
        listed.push_back(std::to_string(s["id"].U()) + " " + s["name"].S() + " " + s["file"].S());
    const Strings want = {
        "167 Harman Multiple Partition V2.1 ..\\BBMgr_HarmanMPF_V21",
        "231 QMP with BRCM ECC ..\\BBMgr_QMPBRCMECC",
        "237 Skip MPF BTSS ..\\BBMgr_Skip_MPF_BTSS",
        "256 Harman Multiple Partition V3 Qoros ..\\BBMgr_HarmanMPF_V3",
        "266 QMP v2.1 Enhance ..\\BBMgr_QualcommMPF_21_Enhance",
        "292 Harman Multiple Partition v4 ..\\BBMgr_HarmanMPF_V4",
        "293 QMP with Partial OOB Region ..\\BBMgr_QMP_with_Partial_OOB_Region",
        "294 Harman Multiple Partition v4.1 ..\\BBMgr_HarmanMPF_V41",
        "296 MP with MX6 BCH ECC ..\\BBMgr_MP_with_MX6BCH_ECC",
        "298 QMP v21 En with BB Limitation ..\\BBMgr_QMP_v21_En_with_BB_Limitation",
    };
    Strings mine;
    for (const std::string& line : listed)
        for (const std::string& w : want)
            if (line == w)
                mine.push_back(line);
    EXPECT_EQ(mine, want);
}

} // namespace
