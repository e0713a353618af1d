// A job file run by the command-line host, with the report it wrote read back.
#pragma once

#include "JsonReader.h"
#include "NandhostProcess.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hosttest {

class NandhostJobTest : public NandhostTest {
protected:
    struct Job {
        Result run;
        jsontest::Value report;
        std::string text;
    };
    // Runs jobs/NAME.toml and reads the report it wrote.
    Job RunJob(const std::string& name, const std::string& toml, std::vector<std::string> extra = {}) {
        Write("jobs/" + name + ".toml", toml);
        std::vector<std::string> args{"run", "jobs/" + name + ".toml"};
        args.insert(args.end(), extra.begin(), extra.end());
        Job j;
        j.run = Nandhost(args);
        const fs::path out = OutDir(name);
        j.text = ReadText(out / "report.txt");
        j.report = jsontest::Parse(ReadText(out / "report.json"));
        return j;
    }
    // An error report that a refused host memory request led to.
    struct MallocRefusal {
        std::uint64_t request;
        std::string step, message;
        std::uint64_t code;
    };
    // Runs `base` + `sockets` once, then again with each `stride`-th of its host memory
    // requests refused (`fail_malloc` n, run "NAME-n"), and gives the error reports naming
    // `file`. `each` sees every refused run: its name, the job, how many of them it gave.
    std::vector<MallocRefusal> FailMallocSweep(const std::string& name, const std::string& base,
                                         const std::string& sockets, const std::string& file, unsigned stride = 1,
                                         const std::function<void(const std::string&, const Job&, std::size_t)>& each = {}) {
        std::vector<MallocRefusal> out;
        const Job whole = RunJob(name, base + sockets);
        EXPECT_EQ(whole.run.status, 0) << whole.run.out << whole.run.err;
        const std::uint64_t requests = whole.report["host"]["memory_requests"].U();
        for (std::uint64_t n = 1; n <= requests; n += stride) {
            const std::string run = name + "-" + std::to_string(n);
            const Job j = RunJob(run, base + "[host]\nfail_malloc = " + std::to_string(n) + "\n" + sockets);
            const std::size_t before = out.size();
            for (const auto& step : j.report["steps"].items) {
                if (!step.Has("error_report") || step["error_report"]["file"].S() != file)
                    continue;
                out.push_back({n, step["step"].S(), step["error_report"]["message"].S(), step.Has("code") ? step["code"].U() : 0});
            }
            if (each)
                each(run, j, out.size() - before);
        }
        return out;
    }
    // Runs `params` on host socket 1 (no bad blocks) with power-up and program over img.bin,
    // block 0 dumped; the scheme must refuse at Initialize with 553 from `file` at `line`
    // with `message`, and nothing be written.
    void ExpectRefusedSettings(const std::string& name, const std::string& params, const std::string& file,
                               std::uint64_t line, const std::string& message) {
        const Job j = RunJob(name, "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\"]\n"
                                   "dump_blocks = [0, 0]\n" +
                                       params + "[socket.1]\n");
        EXPECT_EQ(j.run.status, 1);
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["step"].S(), "Initialize");
        EXPECT_EQ(init["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["file"].S(), file);
        EXPECT_EQ(init["error_report"]["line"].U(), line);
        EXPECT_EQ(init["error_report"]["message"].S(), message);
        const std::vector<std::uint8_t> dump = ReadBytes(OutDir(name) / "socket-1.dump");
        EXPECT_FALSE(dump.empty());
        for (std::uint8_t b : dump)
            if (b != 0xFF) {
                ADD_FAILURE() << name << ": a byte was written";
                break;
            }
    }
    fs::path OutDir(const std::string& name) const { return Dir() / "jobs" / (name + ".out"); }
    static std::vector<std::string> StepNames(const jsontest::Value& r) {
        std::vector<std::string> s;
        for (const auto& step : r["steps"].items)
            s.push_back(step["step"].S() + " " + step["outcome"].S());
        return s;
    }
};

} // namespace hosttest
