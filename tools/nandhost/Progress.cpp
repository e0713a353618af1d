/*
 * Keeps one status line up to date by returning to its start and printing over it; Begin draws at
 * once, Tick limits the redraws and End wipes the line.
 */
#include "Progress.h"

#include <algorithm>
#include <unistd.h>

namespace nandhost {

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}

bool Progress::Wanted() {
    return isatty(STDERR_FILENO) == 1;
}

void Progress::Begin(const std::string& step, std::uint32_t total, std::function<std::uint64_t()> done) {
    End();
    m_step = step;
    m_total = total;
    // The callback is called from Draw, so what it refers to must live until End or the next
    // Begin.
    m_done = std::move(done);
    m_active = true;
    Draw();
}

void Progress::Tick() {
    if (!m_active || std::chrono::steady_clock::now() - m_last < kRedrawEvery)
        return;
    Draw();
}

void Progress::Draw() {
    // Capped at the total, or the unsigned subtraction for the blocks to go would wrap around.
    const std::uint64_t done = std::min<std::uint64_t>(m_done ? m_done() : 0, m_total);
    const std::string line = "nandhost: " + m_step + ": block " + std::to_string(done) + ", " +
                             std::to_string(m_total - done) + " to go";
    // Spaces wipe what a longer line before left.
    std::fprintf(m_out, "\r%s%*s", line.c_str(), int(m_width > line.size() ? m_width - line.size() : 0), "");
    std::fflush(m_out);
    m_width = line.size();
    m_last = std::chrono::steady_clock::now();
}

void Progress::End() {
    if (!m_active)
        return;
    std::fprintf(m_out, "\r%*s\r", int(m_width), "");
    std::fflush(m_out);
    m_active = false;
    m_width = 0;
}

} // namespace nandhost
