/*
 * Formats an error report as one line, leaving out an absent message.
 */
#include "HostException.h"

namespace sim {

std::string ExceptionRecord::Describe() const {
    std::string text = "code " + std::to_string(code) + " at " + file + " line " + std::to_string(line);
    if (hasMessage)
        text += ": " + message;
    return text;
}

} // namespace sim
