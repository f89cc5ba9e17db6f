/*
 * Starts the child by fork and execve and gathers what it prints on background threads. Each
 * reader thread appends to its text under mutex_ and signals changed_, which waitForLine sleeps
 * on; openStreams_ counts the readers still at work. The exit status is collected once by
 * waitForExit and kept in exitStatus_, which also tells signal() and the destructor whether pid_
 * still names the child.
 */
#include "LiveProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

LiveProcess::LiveProcess(const std::string& server, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment, Input input, Output output)
{
    // The inherited environment, less what is set here.
    std::vector<std::string> environment{"JACK_DEFAULT_SERVER=" + server};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Only the entries set here are compared, not the inherited ones appended below. The name
    // keeps its '=', so PATH= does not match PATHS=.
    const size_t ours = environment.size();
    for (char** variable = environ; *variable; ++variable) {
        const std::string inherited = *variable;
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (size_t i = 0; i < ours; ++i)
            replaced = replaced || environment[i].compare(0, name.size(), name) == 0;
        if (!replaced) environment.push_back(inherited);
    }
    // argv and envp point into the strings of all and environment, so both vectors must be
    // complete before the pointers are taken. This is done before fork, as the child of a process
    // with threads should not allocate.
    std::vector<char*> argv, envp;
    std::vector<std::string> all{SFXHOST, "live"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // A child that has ended makes a write to its input fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends out of this child and later ones; dup2 clears the flag on
    // the copies at 0, 1 and 2. A child holding the write end of its own input would never see
    // that input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid shows that.
        if (getppid() != parent) _exit(127);
        if (input == Input::devNull) {
            const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            dup2(null, STDIN_FILENO);
        } else if (input == Input::directory) {
            const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            dup2(directory, STDIN_FILENO);
        } else if (input == Input::closed) {
            close(STDIN_FILENO);
        } else {
            dup2(in[0], STDIN_FILENO);
        }
        if (output == Output::closed)
            close(STDOUT_FILENO);
        else
            dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit leaves the test process's exit handlers and
        // buffered output alone.
        _exit(127);
    }
    // With the parent's copies of the child's ends open, the readers would never meet the end of a
    // stream, and writing to a dead child would not fail.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    if (output == Output::unread) {
        unreadOutput_ = out[0];
        // Only stderr has a reader now. The count is set before that thread starts, so it needs no
        // lock.
        openStreams_ = 1;
    } else {
        outputReader_ = std::thread([this, fd = out[0]] { readInto(fd, output_); });
    }
    errorReader_ = std::thread([this, fd = err[0]] { readInto(fd, errors_); });
}

LiveProcess::~LiveProcess()
{
    // A zero timeout still polls once. Once the child is dead its pipe ends are closed, so the
    // readers reach the end and the joins below return.
    if (waitForExit(std::chrono::milliseconds(0)) == -1) {
        kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(10));
    }
    if (input_ >= 0) close(input_);
    if (unreadOutput_ >= 0) close(unreadOutput_);
    if (outputReader_.joinable()) outputReader_.join();
    errorReader_.join();
}

void LiveProcess::readInto(int fd, std::string& text)
{
    char bytes[4096];
    for (;;) {
        const ssize_t count = read(fd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        // Taken after read, which may block for long, so that waiters and output() are not held up
        // meanwhile.
        std::lock_guard lock(mutex_);
        if (count <= 0) {
            --openStreams_;
            changed_.notify_all();
            break;
        }
        text.append(bytes, static_cast<size_t>(count));
        changed_.notify_all();
    }
    close(fd);
}

std::string LiveProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, timeout, [&] {
        const size_t at = output_.find(text);
        if (at != std::string::npos) {
            // For "a\nrunning as x\n" the text is found at 2, start is 1 and end is 14, giving the
            // 12 characters from 2. Without a newline after it the line is still incomplete, and
            // the wait goes on.
            const size_t start = output_.rfind('\n', at);
            const size_t end = output_.find('\n', at);
            if (end == std::string::npos) return false;
            found = output_.substr(start == std::string::npos ? 0 : start + 1,
                                   end - (start == std::string::npos ? 0 : start + 1));
            return true;
        }
        return openStreams_ == 0;
    });
    return found;
}

bool LiveProcess::send(const std::string& line)
{
    const std::string text = line + "\n";
    // A pipe may take only part of the text, so the rest is offered again; the call blocks while
    // the pipe is full.
    for (size_t written = 0; written < text.size();) {
        const ssize_t count = write(input_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

void LiveProcess::closeInput()
{
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void LiveProcess::signal(int number)
{
    // Once the child has been waited for, its pid may belong to another process.
    if (exitStatus_ == -1) kill(pid_, number);
}

int LiveProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // A child can be waited for only once, so later calls answer from the stored status.
    if (exitStatus_ != -1) return exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // An end by SIGTERM, 15, gives 143, as a shell reports it.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string LiveProcess::output()
{
    std::lock_guard lock(mutex_);
    return output_;
}

std::string LiveProcess::errors()
{
    std::lock_guard lock(mutex_);
    return errors_;
}
