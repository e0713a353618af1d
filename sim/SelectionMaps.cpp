/*
 * Keeps two sets of flags for each map: edits go to the pending set, queries are answered from the
 * committed one, and Commit copies the first over the second. Get and Set log a map or sector that
 * is out of range, while the presets and the const readers pass over it silently.
 */
#include "SelectionMaps.h"

namespace sim {

SelectionMaps::SelectionMaps(std::uint32_t sectors) {
    Reset(sectors);
}

void SelectionMaps::Reset(std::uint32_t sectors) {
    m_sectors = sectors;
    for (unsigned m = 0; m < kMaps; ++m) {
        m_committed[m].assign(sectors, true);
        m_pending[m].assign(sectors, true);
    }
    m_commits = 0;
}

bool SelectionMaps::Get(std::uint32_t map, std::uint32_t sector) {
    if (!InRange(map, sector)) {
        m_unknown.push_back("SectorSelectGet(" + std::to_string(map) + ", " + std::to_string(sector) + ")");
        return false;
    }
    return m_committed[map][sector];
}

void SelectionMaps::Set(std::uint32_t map, std::uint32_t sector, bool selected) {
    if (!InRange(map, sector)) {
        m_unknown.push_back("SectorSelectSet(" + std::to_string(map) + ", " + std::to_string(sector) + ", " +
                            std::to_string(int(selected)) + ")");
        return;
    }
    m_pending[map][sector] = selected;
}

// The pending flags stay as they are, so later edits build on this state. After Reset and Set(0,
// 5, false), Get(0, 5) still answers true until this copy is made.
void SelectionMaps::Commit() {
    for (unsigned m = 0; m < kMaps; ++m)
        m_committed[m] = m_pending[m];
    ++m_commits;
}

void SelectionMaps::Preset(std::uint32_t map, std::uint32_t sector, bool selected) {
    if (!InRange(map, sector))
        return;
    // Both states are written, so a later Commit does not undo the preset.
    m_committed[map][sector] = selected;
    m_pending[map][sector] = selected;
}

void SelectionMaps::PresetAll(std::uint32_t map, bool selected) {
    if (map >= kMaps)
        return;
    m_committed[map].assign(m_sectors, selected);
    m_pending[map].assign(m_sectors, selected);
}

bool SelectionMaps::Committed(std::uint32_t map, std::uint32_t sector) const {
    return InRange(map, sector) && m_committed[map][sector];
}

bool SelectionMaps::Pending(std::uint32_t map, std::uint32_t sector) const {
    return InRange(map, sector) && m_pending[map][sector];
}

std::uint32_t SelectionMaps::CommittedCount(std::uint32_t map) const {
    std::uint32_t n = 0;
    if (map < kMaps)
        for (bool b : m_committed[map])
            n += b;
    return n;
}

} // namespace sim
