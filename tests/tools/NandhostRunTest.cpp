// The command-line host runs a job on the simulated programmer and reports it: each
// step's result and cost, each socket's failure reports (decoded where the address is
// a plain block and page), the bad blocks its scheme received, the event log as the
// module wrote it and the exit status; it dumps every present socket's device.
#include "NandhostJob.h"
#include "badblock/BBRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

using hosttest::ReadBytes;
using hosttest::ReadText;
using Strings = std::vector<std::string>;
using Numbers = std::vector<std::uint64_t>;
namespace fs = std::filesystem;

constexpr std::size_t kPageBytes = 2176;
const std::string kSkip = "[parameters]\n\"Bad block handling type\" = 1\n";
constexpr std::size_t kPages = 64;

// A device straight from the factory: erased, and each bad block marked with 0x00 in
// spare byte 0 of its first two pages.
std::vector<std::uint8_t> FactoryDump(std::uint32_t first, std::uint32_t last,
                                      const std::vector<std::uint32_t>& bad) {
    std::vector<std::uint8_t> d((last - first + 1) * kPages * kPageBytes, 0xFF);
    for (std::uint32_t b : bad)
        if (b >= first && b <= last)
            for (std::size_t p = 0; p < 2; ++p)
                d[((b - first) * kPages + p) * kPageBytes + 2048] = 0x00;
    return d;
}

// True when `want` appears in `have` in this order (other lines between).
bool InOrder(const Strings& have, const Strings& want) {
    auto it = have.begin();
    for (const std::string& w : want) {
        it = std::find(it, have.end(), w);
        if (it == have.end())
            return false;
        ++it;
    }
    return true;
}

class NandhostRunTest : public hosttest::NandhostJobTest {};

TEST_F(NandhostRunTest, SchemesAreListedInRegistryOrder) {
    Strings names;
    std::string text = "Registered bad-block schemes (id, name, source file)\n";
    for (int i = 0; i < iNumBBQEntries; ++i) {
        void *name = nullptr, *id = nullptr, *file = nullptr;
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &name);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_FILE_NAME, &file);
        char line[160];
        std::snprintf(line, sizeof line, "  %4llu  %-40s %s\n",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(id)),
                      static_cast<const char*>(name), static_cast<const char*>(file));
        text += line;
        names.push_back(std::to_string(reinterpret_cast<std::uintptr_t>(id)) + " " +
                        static_cast<const char*>(name) + " " + static_cast<const char*>(file));
    }
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "0 None ..\\BBMgr_None");
    EXPECT_EQ(names[1], "1 Skip Bad Blocks ..\\BBMgr_Skip");

    const hosttest::Result plain = Nandhost({"schemes"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, text);

    const hosttest::Result json = Nandhost({"schemes", "--json"});
    EXPECT_EQ(json.status, 0);
    const jsontest::Value list = jsontest::Parse(json.out)["schemes"];
    Strings listed;
    for (const auto& s : list.items)
        listed.push_back(std::to_string(s["id"].U()) + " " + s["name"].S() + " " + s["file"].S());
    EXPECT_EQ(listed, names);
}

// Four sockets through power-up and ID check: one clean, one answering another ID,
// one with more bad blocks than the scheme allows, one empty.
TEST_F(NandhostRunTest, PowerUpJobReportsEverySocket) {
    const Job j = RunJob("four", R"(steps = ["powerup", "idcheck"]
dump_blocks = [0, 9]
[parameters]
"Bad block handling type" = 1
"BB: max allowed" = 3
[socket.1]
bad_blocks = [3, 9]
[socket.2]
wrong_id = true
bad_blocks = [5]
[socket.3]
bad_blocks = [1, 2, 4, 6]
)");
    EXPECT_EQ(j.run.status, 1) << j.run.err;
    EXPECT_EQ(j.run.err, "");
    EXPECT_EQ(j.run.out, j.text);
    const jsontest::Value& r = j.report;
    EXPECT_EQ(r["exit_status"].U(), 1u);
    // Power-down is added: the host ends every job with it.
    EXPECT_EQ(StepNames(r), (Strings{"Initialize done", "PowerUp done", "IDCheck done", "PowerDown done"}));
    for (const auto& step : r["steps"].items)
        EXPECT_EQ(step["code"].U(), 0u) << step["step"].S();
    EXPECT_EQ(r["steps"][1]["failure_reports"].U(), 2u);
    EXPECT_GT(r["steps"][1]["simulated_ns"].U(), 0u);
    EXPECT_GT(r["steps"][1]["bound_ns"].U(), 0u);

    const jsontest::Value& s1 = r["sockets"][0];
    EXPECT_EQ(s1["result"].S(), "pass");
    EXPECT_EQ(s1["scheme_bad_blocks"].Numbers(), (Numbers{3, 9}));
    EXPECT_EQ(s1["failures"].size(), 0u);

    // Taken out at the ID check of power-up, before the scan: the scheme heard nothing.
    const jsontest::Value& s2 = r["sockets"][1];
    EXPECT_EQ(s2["result"].S(), "fail");
    EXPECT_EQ(s2["scheme_bad_blocks"].Numbers(), Numbers{});
    ASSERT_EQ(s2["failures"].size(), 1u);
    const jsontest::Value& id = s2["failures"][0];
    EXPECT_EQ(id["step"].S(), "PowerUp");
    EXPECT_EQ(id["operation"].S(), "IDCHECK");
    EXPECT_EQ(id["operation_code"].U(), 0u);
    EXPECT_EQ(id["sockets"].Numbers(), Numbers{2});
    EXPECT_EQ(id["address"].U(), 1u);
    EXPECT_EQ(id["value"].U(), 0xDAu);
    EXPECT_EQ(id["form"].S(), "ID word");
    EXPECT_FALSE(id.Has("block"));

    // Over the limit: the list is cut, the socket refused without an address.
    const jsontest::Value& s3 = r["sockets"][2];
    EXPECT_EQ(s3["result"].S(), "fail");
    EXPECT_EQ(s3["scheme_bad_blocks"].Numbers(), (Numbers{1, 2, 4}));
    EXPECT_EQ(s3["scheme_bad_blocks_reported"].U(), 4u);
    ASSERT_EQ(s3["failures"].size(), 1u);
    EXPECT_EQ(s3["failures"][0]["operation"].S(), "READ");
    EXPECT_EQ(s3["failures"][0]["address"].U(), 0u);
    EXPECT_EQ(s3["failures"][0]["value"].U(), 1u);
    EXPECT_EQ(s3["failures"][0]["form"].S(), "none");

    EXPECT_FALSE(r["sockets"][3]["present"].boolean);
    EXPECT_EQ(r["sockets"][3]["result"].S(), "empty");
    for (unsigned n : {0u, 1u, 2u}) {
        EXPECT_EQ(r["sockets"][n]["address_errors"].U(), 0u) << n;
        EXPECT_TRUE(r["sockets"][n]["contents"].IsNull()) << n;
    }
    EXPECT_FALSE(r["sockets"][3].Has("address_errors"));

    // "Skip Bad Blocks" leaves every block of both maps selected.
    EXPECT_EQ(r["selection"]["program"].S(), "0-2047");
    EXPECT_EQ(r["selection"]["erase"].S(), "0-2047");
    EXPECT_EQ(r["host"]["work_space"].U(), 16u << 20);
    EXPECT_TRUE(r["host"]["fail_malloc"].IsNull());

    const Strings log = r["event_log"].Strings();
    EXPECT_TRUE(
        InOrder(log, {"Bad blocking scheme = Skip Bad Blocks",
                      "While an addressed error report, The address is formatted as:\n",
                      "StdNand::IDCheckLoop(): failed on socket(s): 2, ", "Skt4 bad blocks= <disabled> ",
                      "Skt3 bad blocks= < 4> 1, 2, 4, 6,", "Skt2 bad blocks= <disabled> ",
                      "Skt1 bad blocks= < 2> 3, 9,", "To many bad blocks on Skt3, need:5 blocks"}))
        << testing::PrintToString(log);
    // The text report holds the same lines, each ended once.
    std::string logText;
    for (const std::string& l : log)
        logText += l + (l.empty() || l.back() != '\n' ? "\n" : "");
    EXPECT_NE(
        j.text.find("event log (" + std::to_string(log.size()) + " lines):\n" + logText + "exit status 1\n"),
        std::string::npos);
    for (const char* line :
         {"  socket 1: PASS\n", "  socket 2: FAIL\n",
          "    failure in PowerUp: IDCHECK (0) at 0x00000001, value 0x00DA, answer 1: ID word 1 "
          "(device)\n",
          "    bad blocks the scheme received: 1, 2, 4 (4 reported, the list cut at 3)\n",
          "    failure in PowerUp: READ (6) at 0x00000000, value 0x0001, answer 1: no address\n",
          "    address errors (rows beyond the device): 0\n  socket 2: FAIL\n",
          "selection after Initialize: program 0-2047; erase 0-2047\n"
          "work space: 16777216 bytes, asked for 0 times\n",
          "  socket 4: empty\n"})
        EXPECT_NE(j.text.find(line), std::string::npos) << line;

    // The devices as the factory left them: power-up reads, it writes nothing.
    const fs::path out = Dir() / "jobs" / "four.out";
    EXPECT_EQ(ReadBytes(out / "socket-1.dump"), FactoryDump(0, 9, {3, 9}));
    EXPECT_EQ(ReadBytes(out / "socket-2.dump"), FactoryDump(0, 9, {5}));
    EXPECT_EQ(ReadBytes(out / "socket-3.dump"), FactoryDump(0, 9, {1, 2, 4, 6}));
    EXPECT_FALSE(fs::exists(out / "socket-4.dump"));
    EXPECT_FALSE(fs::exists(out / "readback.bin"));
}

// What the host answers to a failure report decides whether the socket stays in the
// job and whether the step ends. Socket 4 answers another ID: with "continue" it stays
// in, so every ID read of power-up's check and of each scan reports it and its bad
// block is scanned; "take-out" drops it at the first report; "fail" ends the step.
TEST_F(NandhostRunTest, FailureAnswersDecideWhatTheStepsDo) {
    struct Case {
        const char* answer;
        Strings steps;
        Numbers reports; // failure reports of each step
        std::uint64_t answered;
        Numbers schemeBlocks;
    };
    const std::vector<Case> cases = {
        {"continue",
         {"Initialize done", "PowerUp done", "IDCheck done", "IDCheck done", "PowerDown done"},
         {0, 256 + 2048, 1, 1, 2048},
         1,
         {7}},
        {"take-out",
         {"Initialize done", "PowerUp done", "IDCheck done", "IDCheck done", "PowerDown done"},
         {0, 1, 0, 0, 0},
         1,
         {}},
        // The scan's refused ID read makes power-up give up.
        {"fail",
         {"Initialize done", "PowerUp aborted", "IDCheck skipped", "IDCheck skipped", "PowerDown done"},
         {0, 2, 0, 0, 1},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const Job j =
            RunJob(c.answer, "steps = [\"powerup\", \"idcheck\", \"idcheck\"]\ndump_blocks = [0, 0]\n" +
                                 kSkip + "[host]\nmiscompare_answer = \"" + c.answer +
                                 "\"\n[socket.1]\n[socket.4]\nwrong_id = true\nbad_blocks = [7]\n");
        EXPECT_EQ(j.run.status, 1);
        const jsontest::Value& r = j.report;
        EXPECT_EQ(StepNames(r), c.steps);
        Numbers reports;
        for (const auto& step : r["steps"].items)
            reports.push_back(step["failure_reports"].U());
        EXPECT_EQ(reports, c.reports);
        const jsontest::Value& s4 = r["sockets"][3];
        EXPECT_EQ(s4["result"].S(), "fail");
        EXPECT_EQ(s4["scheme_bad_blocks"].Numbers(), c.schemeBlocks);
        for (const auto& f : s4["failures"].items) {
            EXPECT_EQ(f["operation"].S(), "IDCHECK");
            EXPECT_EQ(f["address"].U(), 1u);
            EXPECT_EQ(f["answer"].U(), c.answered);
        }
        EXPECT_EQ(r["sockets"][0]["failures"].size(), 0u);
    }
}

// A step whose error report ends it: its code, meaning and report; every later step
// but the power-down is skipped, and no socket counts as passed.
TEST_F(NandhostRunTest, ErrorReportEndsTheJob) {
    WriteBytes("img.bin", std::vector<std::uint8_t>(2176, 0x11));
    const Job j = RunJob("refused", R"(image = "../img.bin"
[parameters]
"Bad block handling type" = 1
"Verify Level" = 75
[socket.2]
)",
                         {"--json"});
    EXPECT_EQ(j.run.status, 1);
    const jsontest::Value& r = j.report;
    EXPECT_EQ(j.run.out, ReadText(Dir() / "jobs" / "refused.out" / "report.json"));
    EXPECT_EQ(StepNames(r),
              (Strings{"Initialize aborted", "PowerUp skipped", "IDCheck skipped", "Erase skipped",
                       "BlankCheck skipped", "Program skipped", "Verify skipped", "PowerDown done"}));
    const jsontest::Value& init = r["steps"][0];
    EXPECT_EQ(init["code"].U(), 553u);
    EXPECT_EQ(init["meaning"].S(), "configuration, device or image error");
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\stdnand");
    EXPECT_EQ(init["error_report"]["line"].U(), 1790u);
    EXPECT_EQ(init["error_report"]["message"].S(), "Unexpected setting for Verify Level");
    EXPECT_EQ(r["sockets"][1]["result"].S(), "not done");
    EXPECT_NE(
        j.text.find("  Initialize  aborted  code 553: configuration, device or image error (error report at "
                    "..\\stdnand line 1790: \"Unexpected setting for Verify Level\")\n"),
        std::string::npos)
        << j.text;
}

// The N-th host memory request of the job answers null: the module's first three are
// Initialize's, and each one it cannot have ends the step with its error report. A
// request the job never makes changes nothing. The work space is the size the job
// gives it.
TEST_F(NandhostRunTest, FailingMemoryRequestAndWorkSpaceSize) {
    struct Case {
        unsigned failMalloc;
        std::uint64_t line; // of the error report; 0: none
        const char* message;
        std::uint64_t requests;
        const char* textLine;
    };
    const std::vector<Case> cases = {
        {1, 1483, "No enough memory m_PrimaryBadBlockInfo_p", 1,
         "memory requests: 1, request 1 answered null (fail_malloc)\n"},
        {2, 1492, "No enough memory m_SecondaryBadBlockInfo_p", 2,
         "memory requests: 2, request 2 answered null (fail_malloc)\n"},
        {3, 1797, "No enough memory m_pMarkData", 3,
         "memory requests: 3, request 3 answered null (fail_malloc)\n"},
        {4, 0, "", 3, "memory requests: 3, fail_malloc = 4 not reached\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failMalloc);
        const std::string name = "malloc-" + std::to_string(c.failMalloc);
        const Job j =
            RunJob(name, "steps = [\"powerup\"]\ndump_blocks = [0, 0]\n" + kSkip +
                             "[host]\nwork_space = 4352\nfail_malloc = " + std::to_string(c.failMalloc) +
                             "\n[socket.2]\n");
        const jsontest::Value& r = j.report;
        EXPECT_EQ(r["host"]["fail_malloc"].U(), c.failMalloc);
        EXPECT_EQ(r["host"]["memory_requests"].U(), c.requests);
        EXPECT_EQ(r["host"]["work_space"].U(), 4352u);
        EXPECT_NE(j.text.find("work space: 4352 bytes, asked for 0 times\n" + std::string(c.textLine)),
                  std::string::npos)
            << j.text;
        if (!c.line) {
            EXPECT_EQ(j.run.status, 0);
            EXPECT_EQ(StepNames(r), (Strings{"Initialize done", "PowerUp done", "PowerDown done"}));
            continue;
        }
        EXPECT_EQ(j.run.status, 1);
        EXPECT_EQ(StepNames(r), (Strings{"Initialize aborted", "PowerUp skipped", "PowerDown done"}));
        const jsontest::Value& init = r["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["file"].S(), "..\\stdnand");
        EXPECT_EQ(init["error_report"]["line"].U(), c.line);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        EXPECT_EQ(r["sockets"][1]["result"].S(), "not done");
        // Whatever Initialize did not get, it leaves nothing behind.
        EXPECT_FALSE(r.Has("host_notes"));
    }
}

// Outputs go beside the job file unless --out names a folder; a run removes what an
// earlier run into the same folder left and this one does not write again.
TEST_F(NandhostRunTest, OutputsGoBesideTheJobOrWhereToldAndStaleOnesGo) {
    WriteBytes("img.bin", std::vector<std::uint8_t>(2048, 0x11));
    const std::string head = "image = \"../img.bin\"\nimage_layout = \"main\"\nsteps = [\"powerup\"]\n"
                             "dump_blocks = [2047, 2047]\n" +
                             kSkip;
    Write("jobs/a.toml", head + "[socket.1]\nbad_blocks = [2047]\n");
    ASSERT_EQ(Nandhost({"run", "jobs/a.toml"}).status, 0);
    const fs::path beside = Dir() / "jobs" / "a.out";
    EXPECT_EQ(ReadBytes(beside / "socket-1.dump"), FactoryDump(2047, 2047, {2047}));
    const jsontest::Value image = jsontest::Parse(ReadText(beside / "report.json"))["image"];
    EXPECT_EQ(image["file"].S(), "jobs/../img.bin");
    EXPECT_EQ(image["host_bytes"].U(), 2176u);
    EXPECT_EQ(image["blocks"].U(), 1u);

    Write("jobs/a.toml", head + "[socket.2]\n");
    ASSERT_EQ(Nandhost({"run", "jobs/a.toml"}).status, 0);
    EXPECT_FALSE(fs::exists(beside / "socket-1.dump"));
    EXPECT_EQ(ReadBytes(beside / "socket-2.dump"), FactoryDump(0, 0, {}));

    ASSERT_EQ(Nandhost({"run", "jobs/a.toml", "--out", "elsewhere/deeper"}).status, 0);
    EXPECT_TRUE(fs::exists(Dir() / "elsewhere" / "deeper" / "report.txt"));
    EXPECT_TRUE(fs::exists(Dir() / "elsewhere" / "deeper" / "socket-2.dump"));
}

// The progress line goes to a terminal only; it is drawn over and wiped at the end.
TEST_F(NandhostRunTest, ProgressOnlyOnATerminal) {
    Write("job.toml", "steps = [\"powerup\", \"erase\"]\ndump_blocks = [0, 0]\n" + kSkip + "[socket.1]\n");
    const hosttest::Result toFile = Nandhost({"run", "job.toml"});
    EXPECT_EQ(toFile.err, "");

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo terminal here";
    const std::string terminal = ptsname(master);
    Nandhost({"run", "job.toml"}, terminal);
    std::string seen;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, std::size_t(n));
    close(master);
    EXPECT_NE(seen.find("\rnandhost: Erase: block 0, 2048 to go"), std::string::npos) << seen;
    EXPECT_EQ(seen.empty() ? 0 : seen.back(), '\r');
}

// The example's image comes from a pattern that names every page in its first bytes.
TEST_F(NandhostRunTest, PatternImageFollowsItsFormula) {
    for (const char* layout : {"main", "page+spare"}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(Nandhost({"pattern", "p.bin", "--blocks", "3", "--layout", layout}).status, 0);
        const std::size_t pageBytes = std::string(layout) == "main" ? 2048 : kPageBytes;
        std::vector<std::uint8_t> want(3 * kPages * pageBytes, 0xFF);
        for (std::size_t b = 0; b < 3; ++b)
            for (std::size_t p = 0; p < kPages; ++p)
                for (std::size_t k = 0; k < 2048; ++k) {
                    const std::uint8_t name[4] = {std::uint8_t(b >> 8), std::uint8_t(b), std::uint8_t(p),
                                                  0xA5};
                    want[(b * kPages + p) * pageBytes + k] =
                        k < 4 ? name[k] : std::uint8_t((b * 7 + p * 13 + k) % 256);
                }
        EXPECT_EQ(ReadBytes(Dir() / "p.bin"), want);
    }
}

// Without --layout, pattern writes the layout a job reads without image_layout: the dump
// of a programmed device is the file itself.
TEST_F(NandhostRunTest, PatternWritesTheJobsDefaultLayout) {
    ASSERT_EQ(Nandhost({"pattern", "p.bin", "--blocks", "2"}).status, 0);
    const std::vector<std::uint8_t> image = ReadBytes(Dir() / "p.bin");
    ASSERT_EQ(image.size(), 2 * kPages * kPageBytes);
    const Job j = RunJob("default-layout", "image = \"../p.bin\"\nsteps = [\"powerup\", \"program\"]\n"
                                           "dump_blocks = [0, 1]\n" +
                                               kSkip + "[socket.1]\n");
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["image"]["layout"].S(), "page+spare");
    EXPECT_EQ(j.report["image"]["blocks"].U(), 2u);
    EXPECT_EQ(ReadBytes(OutDir("default-layout") / "socket-1.dump"), image);
}

} // namespace
