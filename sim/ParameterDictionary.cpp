/*
 * Keeps numbers and texts in separate maps, so one name can have both, and logs every lookup, hit
 * or miss.
 */
#include "ParameterDictionary.h"

namespace sim {

void ParameterDictionary::Remove(const std::string &name) {
    m_values.erase(name);
    m_texts.erase(name);
}

bool ParameterDictionary::ValueGet(const char *name, std::uint32_t *value) {
    std::string key = name ? name : "";
    // A null name is a miss, logged under the empty name.
    auto it = name ? m_values.find(key) : m_values.end();
    bool found = it != m_values.end();
    m_lookups.push_back(Lookup{key, false, found});
    if (found && value)
        *value = it->second;
    return found;
}

bool ParameterDictionary::StringGet(const char *name, char **text) {
    std::string key = name ? name : "";
    auto it = name ? m_texts.find(key) : m_texts.end();
    bool found = it != m_texts.end();
    m_lookups.push_back(Lookup{key, true, found});
    if (found && text)
        *text = it->second.data();
    return found;
}

bool ParameterDictionary::WasLookedUp(const std::string &name) const {
    for (auto &l : m_lookups)
        if (l.name == name)
            return true;
    return false;
}

} // namespace sim
