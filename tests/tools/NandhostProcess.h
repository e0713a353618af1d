// Runs the command-line host as a process, the way a user does, in a folder of the
// case's own: a case writes its job file and image there, runs nandhost and reads
// back its exit status, standard output, standard error and the files it wrote.
// On the target build the host runs under the same emulator as the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace hosttest {

namespace fs = std::filesystem;

struct Result {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
    const std::string s = ReadText(file);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

class NandhostTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef NANDHOST_PATH
        GTEST_SKIP() << "nandhost is not built in this build";
#else
        char name[] = "/tmp/nandhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
#endif
    }
    void TearDown() override {
        if (!m_dir.empty()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
        }
    }

    const fs::path& Dir() const {
        return m_dir;
    }

    void Write(const std::string& name, const std::string& text) const {
        fs::create_directories((m_dir / name).parent_path());
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream f(m_dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Runs nandhost with the arguments from the case's folder; standard error goes to
    // errTo when given (a terminal, say), else it is captured.
    Result Nandhost(const std::vector<std::string>& args, const std::string& errTo = "") const {
        std::string cmd = "cd " + Quote(m_dir.string()) + " && ";
#ifdef NANDHOST_EMULATOR
        cmd += Quote(NANDHOST_EMULATOR) + " ";
#endif
#ifdef NANDHOST_PATH
        cmd += Quote(NANDHOST_PATH);
#endif
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        const fs::path out = m_dir / ".stdout";
        const fs::path err = m_dir / ".stderr";
        cmd += " >" + Quote(out.string()) + " 2>" + Quote(errTo.empty() ? err.string() : errTo);
        Result r;
        const int status = std::system(cmd.c_str());
        r.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadText(out);
        r.err = errTo.empty() ? ReadText(err) : "";
        fs::remove(out);
        fs::remove(err);
        return r;
    }

private:
    fs::path m_dir;
};

} // namespace hosttest
