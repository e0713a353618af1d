// One progress line on standard error during the long steps: the step, the block it
// has reached and the blocks to go, redrawn in place at most ten times a second. Only
// for a terminal: a log file or a pipe gets nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace nandhost {

class Progress {
public:
    explicit Progress(std::FILE* out) : m_out(out) {}
    ~Progress() { End(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Standard error is a terminal.
    static bool Wanted();

    // A step over `total` blocks begins; `done` says how many it has finished.
    void Begin(const std::string& step, std::uint32_t total, std::function<std::uint64_t()> done);
    // Redraws the line when the last drawing is old enough.
    void Tick();
    // Clears the line.
    void End();

private:
    void Draw();

    std::FILE* m_out;
    std::string m_step;
    std::uint32_t m_total = 0;
    std::function<std::uint64_t()> m_done;
    bool m_active = false;
    std::size_t m_width = 0;
    std::chrono::steady_clock::time_point m_last;
};

} // namespace nandhost
