// What the simulated host raises when the module reports an error: the report itself,
// carried back to whoever called the job step. It deliberately derives from nothing,
// so no handler written for the standard library's exceptions can swallow it on the
// way up through the module.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// One error report as the module handed it over.
struct ExceptionRecord {
    std::uint32_t code = 0;
    std::uint16_t line = 0;
    std::string file;
    bool hasMessage = false; // the module passed a message (a null message is "none")
    std::string message;

    // "code 553 at ..\StdNand line 4034: Unknown error calling ResetDie"
    std::string Describe() const;
};

class HostException {
public:
    explicit HostException(ExceptionRecord record) : m_record(std::move(record)) {}
    const ExceptionRecord &Record() const { return m_record; }

private:
    ExceptionRecord m_record;
};

} // namespace sim
