#include "JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

std::string uniqueName()
{
    static std::atomic<int> counter{0};
    return "sfxtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

void quietly(const char*) {}

bool acceptsClients(const std::string& server)
{
    jack_set_error_function(quietly);
    jack_set_info_function(quietly);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                             &status, server.c_str());
    if (!client) return false;
    jack_client_close(client);
    return true;
}

} // namespace

JackServer::JackServer(int periodFrames, Mode mode) : name_(uniqueName()), periodFrames_(periodFrames)
{
    const pid_t parent = getpid();
    const std::string period = std::to_string(periodFrames), rate = std::to_string(sampleRate);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const char* jackd = "jackd";
        if (mode == Mode::synchronous)
            execlp(jackd, jackd, "-S", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
                   period.c_str(), static_cast<char*>(nullptr));
        else
            execlp(jackd, jackd, "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
                   period.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!acceptsClients(name_)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("jackd -n " + name_ + " ended at once");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("jackd -n " + name_ + " accepts no client after 15 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

JackServer::~JackServer() { stop(); }

void JackServer::stop() noexcept
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int waited = 0; waited < 100; ++waited) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
