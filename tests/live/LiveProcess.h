#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// `sfxhost live` as a child process connected to a given JACK server, with
// its standard input, output and error on pipes. Killed, if it still runs,
// when the object goes, and when the test process dies.
class LiveProcess {
  public:
    // Standard input: a pipe that send() writes, /dev/null, closed, or a
    // directory (which cannot be read).
    enum class Input { pipe, devNull, closed, directory };
    // extraEnvironment: NAME=VALUE pairs added to the child's environment.
    // Standard output: a pipe that output() reads, closed, or a pipe that
    // nobody reads (a write blocks once it is full).
    enum class Output { pipe, closed, unread };
    LiveProcess(const std::string& server, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment = {}, Input input = Input::pipe,
                Output output = Output::pipe);
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    // Waits until stdout holds a line containing text; answers that line, or
    // "" on timeout or when the child closed its output first.
    std::string waitForLine(const std::string& text, std::chrono::milliseconds timeout);
    // False when the child no longer reads its input. Whole texts of many
    // lines go in one write.
    bool send(const std::string& line);
    // Ends the child's standard input.
    void closeInput();
    void signal(int number);
    // Waits for the child's end and answers its exit status (128 + the
    // signal when it was killed), or -1 on timeout.
    int waitForExit(std::chrono::milliseconds timeout);

    std::string output();
    std::string errors();

  private:
    void readInto(int fd, std::string& text);

    pid_t pid_ = -1;
    int input_ = -1;
    int unreadOutput_ = -1;
    int exitStatus_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_, errors_;
    int openStreams_ = 2;
    std::thread outputReader_, errorReader_;
};
