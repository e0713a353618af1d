// The host's two block-selection maps (erase; program, verify and blank check), one
// flag per sector. The module changes them block by block and then commits: until the
// commit every query still answers from the committed state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class SelectionMaps {
public:
    static constexpr unsigned kMaps = 2;

    explicit SelectionMaps(std::uint32_t sectors = 2048);

    // Resizes both maps; every sector of both starts selected, nothing pending.
    void Reset(std::uint32_t sectors);
    std::uint32_t Sectors() const { return m_sectors; }

    // What the module calls. Out-of-range maps or sectors answer false / are ignored,
    // and are remembered as unknown requests.
    bool Get(std::uint32_t map, std::uint32_t sector);
    void Set(std::uint32_t map, std::uint32_t sector, bool selected);
    void Commit();

    // For tests and the job runner: preset a sector in both states at once, read either.
    void Preset(std::uint32_t map, std::uint32_t sector, bool selected);
    void PresetAll(std::uint32_t map, bool selected);
    bool Committed(std::uint32_t map, std::uint32_t sector) const;
    bool Pending(std::uint32_t map, std::uint32_t sector) const;
    std::uint32_t CommittedCount(std::uint32_t map) const; // selected sectors
    unsigned Commits() const { return m_commits; }
    const std::vector<std::string> &UnknownRequests() const { return m_unknown; }

private:
    bool InRange(std::uint32_t map, std::uint32_t sector) const { return map < kMaps && sector < m_sectors; }

    std::uint32_t m_sectors = 0;
    std::vector<bool> m_committed[kMaps];
    std::vector<bool> m_pending[kMaps];
    unsigned m_commits = 0;
    std::vector<std::string> m_unknown;
};

} // namespace sim
