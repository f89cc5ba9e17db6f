#pragma once

#include <functional>
#include <string>

namespace sfxhost::validate {

// How a piece of work run in a process of its own ended.
struct IsolatedOutcome {
    enum class Ending { passed, failed, crashed, timedOut };

    Ending ending = Ending::passed;
    std::string message; // the failure the work reported, or how the process ended
    std::string errors;  // what the process wrote to stderr and stdout
};

// Runs work in a child process and waits at most timeoutSeconds for it; a
// child still running then is killed. Work that returns has passed; work that
// throws has failed, with the exception's text as the message. Whatever the
// child does (crash, exit, hang, scribble over its memory) the caller's
// process is untouched. Call from a single-threaded process.
//
// Where there is no fork (Windows) the child is this program started anew
// with the same command line; it goes the same way up to the work whose key
// is the one it was started for, skipping the others, runs it and ends. So
// key names the work uniquely within the run, and the way to it must not
// depend on earlier outcomes.
IsolatedOutcome runIsolated(const std::string& key, const std::function<void()>& work, double timeoutSeconds);

} // namespace sfxhost::validate
