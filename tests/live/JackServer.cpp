/*
 * Runs jackd as a child process for a test: the constructor tries a fixed set of names in turn,
 * and for each one start forks, executes the server and polls until a probe client can connect.
 * The methods share pid_, which is set once the server is accepted, or just before it is stopped
 * at the deadline; freeze, thaw and stop do nothing while it is not positive. Checking whether the
 * child runs also reaps it once it has ended, so its pid must not be signalled after that.
 */
#include "JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int names = 4;

void quietly(const char*) {}

bool acceptsClients(const std::string& server)
{
    jack_set_error_function(quietly);
    jack_set_info_function(quietly);
    jack_status_t status{};
    // JackNoStartServer keeps the probe from launching a server itself, which would make a free
    // name look taken.
    jack_client_t* client = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                             &status, server.c_str());
    if (!client) return false;
    jack_client_close(client);
    return true;
}

bool running(pid_t pid)
{
    // With WNOHANG, waitpid gives 0 while the child lives, even when stopped by SIGSTOP. An ended
    // child gives its pid once and -1 afterwards, and both count as not running.
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

} // namespace

JackServer::JackServer(int periodFrames, Mode mode) : periodFrames_(periodFrames)
{
    for (int slot = 0; slot < names; ++slot)
        if (start("sfxtest-" + std::to_string(slot), mode == Mode::synchronous)) return;
    throw std::runtime_error("no JACK server could be started: sfxtest-0 to sfxtest-" + std::to_string(names - 1) +
                             " are all in use");
}

bool JackServer::start(const std::string& name, bool synchronous)
{
    // A server of this name that runs now belongs to another test.
    if (acceptsClients(name)) return false;
    const pid_t parent = getpid();
    const std::string period = std::to_string(periodFrames_), rate = std::to_string(sampleRate);
    std::vector<const char*> argv{"jackd"};
    if (synchronous) argv.push_back("-S");
    for (const char* argument :
         {"--no-realtime", "-n", name.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p", period.c_str()})
        argv.push_back(argument);
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; the changed
        // parent pid reveals that.
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        // Ended at once: the name was taken after all, or the table is full.
        if (!running(pid)) return false;
        if (acceptsClients(name)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // stop works on pid_, and the destructor does not run when the constructor throws, so
            // the child has to be ended here.
            pid_ = pid;
            stop();
            throw std::runtime_error("jackd -n " + name + " accepts no client after 15 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The clients reached this server, not another of the same name.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!running(pid)) return false;
    pid_ = pid;
    name_ = name;
    return true;
}

JackServer::~JackServer() { stop(); }

void JackServer::freeze()
{
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void JackServer::thaw()
{
    if (pid_ > 0) kill(pid_, SIGCONT);
}

void JackServer::stop() noexcept
{
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT); // a frozen server would not take the SIGTERM
    kill(pid_, SIGTERM);
    // 200 waits of 50 ms give the server about 10 s to end by itself before SIGKILL.
    for (int waited = 0; waited < 200; ++waited) {
        if (!running(pid_)) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
