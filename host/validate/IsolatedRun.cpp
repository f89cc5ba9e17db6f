#include "IsolatedRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace sfxhost::validate {

namespace {

constexpr int passedStatus = 0, failedStatus = 97;

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}

[[noreturn]] void runChild(const std::function<void()>& work, int messageFd, int errorFd)
{
    dup2(errorFd, STDERR_FILENO);
    dup2(errorFd, STDOUT_FILENO);
    close(errorFd);
    int status = passedStatus;
    try {
        work();
    } catch (const std::exception& failure) {
        writeAll(messageFd, failure.what());
        status = failedStatus;
    } catch (...) {
        writeAll(messageFd, "threw something that is not an exception");
        status = failedStatus;
    }
    // No exit handlers: what the work left behind is not to be tidied up in
    // a process that is about to vanish.
    _exit(status);
}

// The line of a sanitizer's or the run-time's report that says what happened.
std::string reportLine(const std::string& errors)
{
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(start, end - start);
        if (line.find("ERROR: ") != std::string::npos || line.find("runtime error:") != std::string::npos) {
            if (line.rfind("==", 0) == 0) line.erase(0, line.find("==", 2) + 2); // the process number
            if (line.rfind("ERROR: ", 0) == 0) line.erase(0, 7);
            return line;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

IsolatedOutcome runIsolated(const std::string&, const std::function<void()>& work, double timeoutSeconds)
{
    int messagePipe[2], errorPipe[2];
    if (pipe(messagePipe) != 0) return {IsolatedOutcome::Ending::failed, "cannot make a pipe", {}};
    if (pipe(errorPipe) != 0) {
        close(messagePipe[0]);
        close(messagePipe[1]);
        return {IsolatedOutcome::Ending::failed, "cannot make a pipe", {}};
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    const int unforked = errno;
    if (child == 0) {
        // A group of its own, so that whatever it starts ends with it; out
        // of the terminal's group, it no longer hears Ctrl-C, so it ends
        // when the validator does.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(failedStatus);
        close(messagePipe[0]);
        close(errorPipe[0]);
        runChild(work, messagePipe[1], errorPipe[1]);
    }
    if (child > 0) setpgid(child, child);
    close(messagePipe[1]);
    close(errorPipe[1]);
    IsolatedOutcome outcome;
    if (child < 0) {
        close(messagePipe[0]);
        close(errorPipe[0]);
        // Each check needs a process of its own: where a limit of processes
        // (ulimit -u) leaves none, no check can run.
        return {IsolatedOutcome::Ending::failed,
                std::string("cannot start a process: ") + std::strerror(unforked) +
                    (unforked == EAGAIN ? " (each check runs in a process of its own; ulimit -u limits a user's "
                                          "processes and threads)"
                                        : ""),
                {}};
    }

    // Collect both pipes until the child closes them (by ending) or time runs out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{messagePipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&outcome.message, &outcome.errors};
    bool timedOut = false;
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                if (texts[i]->size() < 65536) texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    // A child that closed its pipes may still be running: it gets what is
    // left of the time. It is only collected once the processes it started
    // (its group) are ended too: none outlives the check.
    int status = 0;
    while (!timedOut) {
        siginfo_t ended{};
        const int waited = waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && ended.si_pid == child) break;
        if (waited < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        else
            usleep(2000);
    }
    kill(-child, SIGKILL);
    if (!timedOut) waitpid(child, &status, 0);
    if (timedOut) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        outcome.ending = IsolatedOutcome::Ending::timedOut;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
        outcome.message = std::string("did not finish within ") + seconds + " s";
        return outcome;
    }

    const std::string report = reportLine(outcome.errors);
    if (WIFSIGNALED(status)) {
        outcome.ending = IsolatedOutcome::Ending::crashed;
        const char* abbreviation = sigabbrev_np(WTERMSIG(status));
        outcome.message = std::string("crashed: ") + strsignal(WTERMSIG(status)) + " (SIG" +
                          (abbreviation ? abbreviation : std::to_string(WTERMSIG(status)).c_str()) + ")";
        if (!report.empty()) outcome.message += " (" + report + ")";
    } else if (WEXITSTATUS(status) == passedStatus) {
        outcome.ending = IsolatedOutcome::Ending::passed;
    } else if (WEXITSTATUS(status) == failedStatus) {
        outcome.ending = IsolatedOutcome::Ending::failed;
    } else {
        // A sanitizer's report ends the process with a status of its own.
        outcome.ending = report.empty() ? IsolatedOutcome::Ending::failed : IsolatedOutcome::Ending::crashed;
        outcome.message =
            report.empty() ? "ended with status " + std::to_string(WEXITSTATUS(status)) : "crashed: " + report;
    }
    return outcome;
}

} // namespace sfxhost::validate
