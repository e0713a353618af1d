// A job file run by the command-line host, with the report it wrote read back.
#pragma once

#include "JsonReader.h"
#include "NandhostProcess.h"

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
    fs::path OutDir(const std::string& name) const { return Dir() / "jobs" / (name + ".out"); }
    static std::vector<std::string> StepNames(const jsontest::Value& r) {
        std::vector<std::string> s;
        for (const auto& step : r["steps"].items)
            s.push_back(step["step"].S() + " " + step["outcome"].S());
        return s;
    }
};

} // namespace hosttest
