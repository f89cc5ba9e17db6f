#pragma once

#include <sys/types.h>

#include <string>

// A JACK server of the test's own, with the dummy backend at 48 kHz: started
// by the constructor (which waits until clients can connect) and stopped by
// its process id in the destructor. It is told to stop (SIGTERM, after which
// it leaves the machine clean) when the test process dies too, so a failing
// or crashing test leaves no server running.
//
// JACK registers every server of a user in a table of eight places, and a
// place is only ever reclaimed by a server of the same name: a server killed
// outright keeps its place. So the tests take their names from a few fixed
// ones ("sfxtest-0" to "sfxtest-3"), each free or held by a test running at
// the moment, and a lost place is found again by the next run.
//
// A synchronous server (-S) waits for every client at the end of each
// period: a period that runs late on a busy machine then delays the graph
// instead of being dropped for the clients that were late, so tests that
// compare samples see every period.
class JackServer {
  public:
    enum class Mode { asynchronous, synchronous };
    JackServer(int periodFrames, Mode mode);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& name() const { return name_; }
    // Stops the server now (the destructor does it otherwise).
    void stop() noexcept;
    // Stops the server's process where it is (SIGSTOP), so that it answers
    // nothing, and lets it go on (SIGCONT).
    void freeze();
    void thaw();
    int periodFrames() const { return periodFrames_; }
    static constexpr int sampleRate = 48000;

  private:
    bool start(const std::string& name, bool synchronous);

    std::string name_;
    int periodFrames_;
    pid_t pid_ = -1;
};
