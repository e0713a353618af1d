/*
 * Adds a shared atomic count to the running totals of the registered sources whenever the time is
 * asked for; the mutex guards the source list.
 */
#include "simtime.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {
namespace {
std::atomic<std::uint64_t> g_simNs{0};
std::mutex g_sourcesMutex;
std::vector<SimTimeSource*> g_sources;
} // namespace

std::uint64_t SimTimeNs() {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    std::uint64_t ns = g_simNs.load();
    for (const SimTimeSource* s : g_sources)
        ns += s->SourceNs();
    return ns;
}

void SimTimeAdvanceNs(std::uint64_t ns) { g_simNs += ns; }

void SimTimeReset() {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    g_simNs = 0;
    for (SimTimeSource* s : g_sources)
        s->ResetSourceNs();
}

void AddSimTimeSource(SimTimeSource* source) {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    g_sources.push_back(source);
}

void RemoveSimTimeSource(SimTimeSource* source) {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    auto it = std::find(g_sources.begin(), g_sources.end(), source);
    // An unregistered source adds nothing.
    if (it == g_sources.end())
        return;
    // Banks the leaving source's total under the same lock as the erase, so a concurrent SimTimeNs
    // neither loses it nor counts it twice.
    g_simNs += source->SourceNs();
    g_sources.erase(it);
}

} // namespace platform
