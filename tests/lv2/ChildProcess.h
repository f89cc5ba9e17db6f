#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// A program run as a child process for the tests: its output (standard
// output and error together) captured, extra environment variables, and
// optionally a standard input that stays open until the child ends, for
// programs that stop at the end of their input.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> environment; // added to this process's
        bool holdInputOpen = false;                                   // otherwise /dev/null
    };

    explicit ChildProcess(const std::vector<std::string>& arguments, const Options& options);
    explicit ChildProcess(const std::vector<std::string>& arguments) : ChildProcess(arguments, Options{}) {}
    // Kills and collects a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void signal(int number);

    // Waits at most timeoutSeconds; answers the exit status, 128 + the signal
    // that ended it, or -1 when it still runs (it is then left running).
    int wait(double timeoutSeconds = 60.0);
    // What it printed so far.
    std::string output() const;

  private:
    pid_t pid_ = -1;
    int input_ = -1; // the write end of its held-open input
    int status_ = -1;
    std::string capture_;
};

// Runs a program to its end: exit status and output.
struct RunResult {
    int status = -1;
    std::string output;
};
RunResult runProgram(const std::vector<std::string>& arguments, const ChildProcess::Options& options = {});
