#pragma once

#include <stdexcept>
#include <string>

namespace sfxhost::common {

// What sfxhost reports when a command cannot be carried out. The exit status
// tells a script which kind of failure it was.
enum class ExitStatus : int {
    success = 0,
    failed = 1, // a file or module could not be read, processed or written
    usage = 2,  // the command line asks for something impossible
};

// A failure with the exit status it ends the command with. The message is one
// line that names the file concerned and the reason.
class HostError : public std::runtime_error {
  public:
    HostError(ExitStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

  private:
    ExitStatus status_;
};

inline HostError fileError(const std::string& file, const std::string& reason)
{
    return HostError(ExitStatus::failed, file + ": " + reason);
}

inline HostError usageError(const std::string& message) { return HostError(ExitStatus::usage, message); }

} // namespace sfxhost::common
