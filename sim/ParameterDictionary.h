// The job's host parameters as the module looks them up: numbers and texts, each by
// its exact name. Every lookup is logged with its outcome, so a test can tell which
// parameters a step read and which of them it found.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class ParameterDictionary {
public:
    struct Lookup {
        std::string name;
        bool text; // SFStringGet rather than SFValueGet
        bool found;
    };

    void SetValue(const std::string &name, std::uint32_t value) { m_values[name] = value; }
    void SetText(const std::string &name, const std::string &text) { m_texts[name] = text; }
    void Remove(const std::string &name);

    // The module's lookups: the out-parameter is written only when the name is known.
    // A text handed out stays valid until the same name is set again or removed.
    bool ValueGet(const char *name, std::uint32_t *value);
    bool StringGet(const char *name, char **text);

    const std::vector<Lookup> &Lookups() const { return m_lookups; }
    bool WasLookedUp(const std::string &name) const;
    void ClearLookups() { m_lookups.clear(); }

private:
    std::map<std::string, std::uint32_t> m_values;
    std::map<std::string, std::string> m_texts;
    std::vector<Lookup> m_lookups;
};

} // namespace sim
