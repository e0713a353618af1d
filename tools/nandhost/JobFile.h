// Reading and checking a job file (TOML). A job file is outside input: every key is
// checked, and whatever is wrong comes back as one message that names the file, the
// key and the fault, before anything is run or written.
#pragma once

#include "JobSpec.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace nandhost {

// A job that cannot start; what() is the whole message ("job.toml: socket.5: ...").
class JobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and checks the job file. Throws JobError.
JobSpec ReadJobFile(const std::filesystem::path& file);
// The same for a job file's text; `file` names it in messages and image paths are
// taken relative to its folder.
JobSpec ParseJob(const std::string& text, const std::filesystem::path& file);

} // namespace nandhost
