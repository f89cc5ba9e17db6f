/*
 * Runs a program with fork and exec, sends its output to a temporary file and follows it by
 * polling. running() is the one place that collects the child and stores its status; signal(),
 * wait() and the destructor all go through it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const Options& options)
{
    // mkstemp() writes the final name into this array, so it must be writable. A file, unlike a
    // pipe, can't fill up and block the child while nobody reads.
    char capture[] = "/tmp/noisegate-lv2-child.XXXXXX";
    const int captureFile = mkstemp(capture);
    if (captureFile < 0) throw std::runtime_error("no file for a child's output");
    capture_ = capture;
    int pipeEnds[2] = {-1, -1};
    if (options.holdInputOpen && pipe(pipeEnds) != 0) throw std::runtime_error("no pipe for a child's input");

    // These pointers borrow the caller's strings, and execvp() needs the closing null.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Set after the fork, so the parent's environment stays unchanged.
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        const int input = options.holdInputOpen ? pipeEnds[0] : open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(captureFile, STDOUT_FILENO);
        dup2(captureFile, STDERR_FILENO);
        // With its own copy of the write end open, the child would never see the end of its input.
        if (options.holdInputOpen) close(pipeEnds[1]);
        execvp(argv[0], argv.data());
        // Reached only when execvp() fails. _exit() skips the exit handlers and stream buffers
        // inherited from the parent.
        _exit(127);
    }
    close(captureFile);
    if (options.holdInputOpen) {
        close(pipeEnds[0]);
        input_ = pipeEnds[1];
    }
}

ChildProcess::~ChildProcess()
{
    if (running()) {
        kill(pid_, SIGKILL);
        wait();
    }
    if (input_ >= 0) close(input_);
    unlink(capture_.c_str());
}

bool ChildProcess::running()
{
    // A child can be collected only once, and its pid may then be reused, so the stored status
    // answers from here on.
    if (status_ >= 0) return false;
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done != pid_) return true;
    // Exit code 3 stays 3; death by SIGKILL, signal 9, becomes 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
}

void ChildProcess::signal(int number)
{
    if (running()) kill(pid_, number);
}

int ChildProcess::wait(double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string ChildProcess::output() const
{
    std::ifstream file(capture_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

RunResult runProgram(const std::vector<std::string>& arguments, const ChildProcess::Options& options)
{
    ChildProcess child(arguments, options);
    RunResult result;
    // After 300 seconds the status is -1, the output is what was printed so far, and the child's
    // destructor kills it on return.
    result.status = child.wait(300.0);
    result.output = child.output();
    return result;
}
