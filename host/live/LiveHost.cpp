#include "LiveHost.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "AutoSettings.h"
#include "ClientName.h"
#include "EffectInstance.h"
#include "HostError.h"
#include "InputCapture.h"
#include "JackClient.h"
#include "LiveCommand.h"
#include "LiveProcessor.h"
#include "ParameterAssignment.h"
#include "ParameterByDisplay.h"
#include "PluginModule.h"
#include "PrintedText.h"
#include "RealtimeWatch.h"
#include "StatusLine.h"
#include "ThreadCrashStack.h"

namespace sfxhost::live {

using common::ExitStatus;
using common::fileError;
using common::HostError;
using common::usageError;
using loader::EffectInstance;
using loader::PluginModule;
using loader::StreamSettings;
using parameters::applyAssignments;
using parameters::findParameter;
using parameters::NoiseFloor;
using parameters::ParameterAssignment;
using realtime::RealtimeViolations;
using realtime::RealtimeWatchMode;
namespace RealtimeWatch = realtime::RealtimeWatch;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto statusInterval = std::chrono::milliseconds(200);
constexpr int32_t longestLatencySeconds = 60;
// How soon the control thread looks again while changes wait for the periods.
constexpr auto waitingPoll = std::chrono::milliseconds(1);
// How long quit waits for periods that take no change before it leaves them.
constexpr auto longestWaitAfterQuit = std::chrono::seconds(5);
// How long the client's goodbye (deactivate, close) waits for the server.
constexpr auto longestGoodbye = std::chrono::seconds(3);
// How long a line waits for a reader of its output once a signal asked the run to stop.
constexpr auto longestWriteWhileStopping = std::chrono::milliseconds(200);

// ---- Signals ----------------------------------------------------------------------------------

volatile sig_atomic_t stopSignal = 0;

// The thread that follows the commands. A signal that reaches another one
// (JACK's) is passed on to it, so that it also ends a write there to an
// output that nobody reads, or any other wait.
pthread_t controlThread;

// The first signal asks the run to stop; a second one, while the run waits
// to leave (a server that no longer answers keeps the client's goodbye
// waiting as long as it likes), ends the program at once as that signal does.
extern "C" void onStopSignal(int signal)
{
    if (!pthread_equal(pthread_self(), controlThread)) {
        pthread_kill(controlThread, signal);
        return;
    }
    if (stopSignal == 0) {
        stopSignal = signal;
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// SIGINT, SIGTERM and SIGHUP end the run cleanly instead of the program, for
// this scope's life (a second one ends the program); SIGPIPE is ignored (a
// closed stdout is not a reason to leave the effect half torn down).
class StopSignals {
  public:
    StopSignals()
    {
        stopSignal = 0;
        controlThread = pthread_self();
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < signals.size(); ++i)
            sigaction(signals[i], &action, &previous_[i]);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previousPipe_);
    }
    ~StopSignals()
    {
        for (size_t i = 0; i < signals.size(); ++i)
            sigaction(signals[i], &previous_[i], nullptr);
        sigaction(SIGPIPE, &previousPipe_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr std::array<int, 3> signals{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
    struct sigaction previousPipe_ {};
};

// ---- What the JACK callbacks share ---------------------------------------------------------

struct Session {
    LiveProcessor* processor = nullptr;
    jack_client_t* client = nullptr;
    std::array<jack_port_t*, LiveProcessor::maxChannels> inputs{};
    std::array<jack_port_t*, LiveProcessor::maxChannels> outputs{};
    int inputCount = 0;
    int outputCount = 0;

    std::atomic<uint32_t> reportedLatency{0}; // what the latency callback tells JACK
    std::atomic<uint64_t> xruns{0};
    std::atomic<uint32_t> serverRate{0}; // as the server last announced it
    std::atomic<bool> serverGone{false};
    std::array<char, 256> serverGoneReason{};
};

// JACK's threads, the one that runs the callback among them, get a stack for
// the crash handler as they start, before any period: a module that runs
// out of stack in the callback is told as on sfxhost's own threads.
void giveCrashStack(void*) { thread_local const common::ThreadCrashStack crashStack; }

int processPeriod(jack_nframes_t frames, void* argument)
{
    Session& session = *static_cast<Session*>(argument);
    std::array<float*, LiveProcessor::maxChannels> inputs{}, outputs{};
    for (int channel = 0; channel < session.inputCount; ++channel)
        inputs[channel] = static_cast<float*>(jack_port_get_buffer(session.inputs[channel], frames));
    for (int channel = 0; channel < session.outputCount; ++channel)
        outputs[channel] = static_cast<float*>(jack_port_get_buffer(session.outputs[channel], frames));
    session.processor->process(inputs.data(), outputs.data(), frames, jack_last_frame_time(session.client));
    return 0;
}

// The signal leaves the outputs later than it reached the inputs by the
// effect's latency: downstream (capture) latencies grow by it on the way
// out, upstream (playback) latencies on the way in.
void reportLatency(jack_latency_callback_mode_t mode, void* argument)
{
    Session& session = *static_cast<Session*>(argument);
    const jack_nframes_t latency = session.reportedLatency.load(std::memory_order_relaxed);
    const bool capture = mode == JackCaptureLatency;
    const auto& from = capture ? session.inputs : session.outputs;
    const auto& to = capture ? session.outputs : session.inputs;
    const int fromCount = capture ? session.inputCount : session.outputCount;
    const int toCount = capture ? session.outputCount : session.inputCount;

    jack_latency_range_t range{UINT32_MAX, 0};
    for (int channel = 0; channel < fromCount; ++channel) {
        jack_latency_range_t port{};
        jack_port_get_latency_range(from[channel], mode, &port);
        range.min = std::min(range.min, port.min);
        range.max = std::max(range.max, port.max);
    }
    if (range.min > range.max) range = {0, 0};
    range.min += latency;
    range.max += latency;
    for (int channel = 0; channel < toCount; ++channel)
        jack_port_set_latency_range(to[channel], mode, &range);
}

int countXrun(void* argument)
{
    static_cast<Session*>(argument)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int noteSampleRate(jack_nframes_t rate, void* argument)
{
    static_cast<Session*>(argument)->serverRate.store(rate, std::memory_order_relaxed);
    return 0;
}

void noteShutdown(jack_status_t, const char* reason, void* argument)
{
    Session& session = *static_cast<Session*>(argument);
    std::snprintf(session.serverGoneReason.data(), session.serverGoneReason.size(), "%s", reason ? reason : "");
    session.serverGone.store(true, std::memory_order_release);
}

// ---- Ports and connections -----------------------------------------------------------------

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// The audio ports of other clients with these flags: the ones this client
// could connect to (its own outputs are no source for its inputs).
std::vector<std::string> othersPorts(const JackClient& client, unsigned long flags)
{
    const std::string own = client.name() + ":";
    std::vector<std::string> names = client.audioPorts(flags);
    std::erase_if(names, [&](const std::string& name) { return name.compare(0, own.size(), own) == 0; });
    return names;
}

// Checks that every named port exists and can be connected that way round.
void checkPorts(const JackClient& client, const std::vector<std::string>& names, bool feedsInputs, int ours)
{
    const char* option = feedsInputs ? "--connect-in" : "--connect-out";
    if (static_cast<int>(names.size()) > ours)
        throw usageError(std::string(option) + " given " + std::to_string(names.size()) + " times; the effect has " +
                         std::to_string(ours) + (feedsInputs ? " input" : " output") + (ours == 1 ? "" : "s"));
    const unsigned long direction = feedsInputs ? JackPortIsOutput : JackPortIsInput;
    const char* verb = feedsInputs ? "send" : "take";
    for (const std::string& name : names) {
        jack_port_t* port = jack_port_by_name(client.handle(), name.c_str());
        if (port && (jack_port_flags(port) & direction)) continue;
        const std::string others = joined(othersPorts(client, direction));
        if (!port)
            throw HostError(ExitStatus::failed, std::string(option) + " " + name + ": no such JACK port; ports that " +
                                                    verb + " audio: " + others);
        throw HostError(ExitStatus::failed, std::string(option) + " " + name + ": that port does not " + verb +
                                                " audio; ports that do: " + others);
    }
}

struct Connection {
    std::string source, destination;
};

std::vector<Connection> plannedConnections(const JackClient& client, const LiveOptions& options,
                                           const std::vector<std::string>& inputs,
                                           const std::vector<std::string>& outputs)
{
    std::vector<std::string> sources = options.connectIn, destinations = options.connectOut;
    if (!options.noConnect && sources.empty()) {
        sources = client.audioPorts(JackPortIsPhysical | JackPortIsOutput);
        // One microphone feeds every input.
        if (sources.size() == 1) sources.resize(inputs.size(), sources[0]);
    }
    if (!options.noConnect && destinations.empty())
        destinations = client.audioPorts(JackPortIsPhysical | JackPortIsInput);
    std::vector<Connection> connections;
    for (size_t i = 0; i < inputs.size() && i < sources.size(); ++i)
        connections.push_back({sources[i], inputs[i]});
    for (size_t i = 0; i < outputs.size() && i < destinations.size(); ++i)
        connections.push_back({outputs[i], destinations[i]});
    return connections;
}

// ---- The effect ----------------------------------------------------------------------------

int32_t channelCount(const EffectInstance& effect, const char* what, int32_t count)
{
    if (count == 1 || count == 2) return count;
    throw fileError(effect.modulePath(), "the effect has " + std::to_string(count) + " " + what +
                                             "; live runs effects of one or two channels");
}

// Resumes the effect at the settings' rate and answers its latency, which a
// live host must be able to report. Throws HostError (failed) when it cannot
// run at that rate.
int32_t resumeAt(EffectInstance& effect)
{
    effect.resume();
    const int32_t latency = effect.descriptor().latency;
    const int32_t rate = effect.settings().sampleRate;
    if (latency < 0 || latency / longestLatencySeconds > rate)
        throw fileError(effect.modulePath(), "the effect cannot run at " + std::to_string(rate) +
                                                 " Hz, the JACK server's rate: it reports a latency of " +
                                                 std::to_string(latency) + " frames there");
    return latency;
}

NoiseFloor noNoiseFloor()
{
    throw usageError("auto measures a file's noise floor; live takes a value in display units or @NORMALIZED");
}

// ---- The terminal ----------------------------------------------------------------------------

class Terminal {
  public:
    explicit Terminal(LiveOptions::Status status)
        : statusTerminal_(isatty(STDERR_FILENO) != 0),
          status_(status == LiveOptions::Status::on || (status == LiveOptions::Status::automatic && statusTerminal_))
    {
    }
    ~Terminal() { clearStatus(); }

    // A line on stdout (or, as an error, on stderr), above the status line.
    void say(const std::string& line)
    {
        clearStatus();
        if (!writable(stdout, stdoutAbandoned_)) return;
        std::printf("%s\n", common::printedText(line).c_str());
        std::fflush(stdout);
    }
    void complain(const std::string& line)
    {
        clearStatus();
        if (!writable(stderr, stderrAbandoned_)) return;
        std::fprintf(stderr, "sfxhost: %s\n", common::printedText(line).c_str());
    }
    void status(const std::string& line)
    {
        if (!status_ || !writable(stderr, stderrAbandoned_)) return;
        if (statusTerminal_) {
            std::fprintf(stderr, "\r%s\033[K", common::printedText(line).c_str());
            shown_ = true;
        } else {
            std::fprintf(stderr, "%s\n", common::printedText(line).c_str());
        }
        std::fflush(stderr);
    }

  private:
    void clearStatus()
    {
        if (!shown_ || !writable(stderr, stderrAbandoned_)) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

    // While the run goes, a write waits for its reader as long as it takes.
    // Once a signal asked it to stop, a stream that takes nothing for
    // longestWriteWhileStopping (its reader stopped reading; the signal ended
    // the write that waited) is given up, so that leaving does not wait
    // for it. A line is far shorter than what a pipe that polls writable
    // takes without waiting.
    static bool writable(std::FILE* stream, bool& abandoned)
    {
        if (abandoned) return false;
        if (stopSignal == 0) return true;
        pollfd output{::fileno(stream), POLLOUT, 0};
        if (::poll(&output, 1, static_cast<int>(longestWriteWhileStopping.count())) == 1 && (output.revents & POLLOUT))
            return true;
        abandoned = true;
        return false;
    }

    bool statusTerminal_;
    bool status_;
    bool shown_ = false;
    bool stdoutAbandoned_ = false;
    bool stderrAbandoned_ = false;
};

// Lines from standard input, without waiting longer than asked. A terminal,
// a pipe, a FIFO, a socket or a file carries commands, and its end (Ctrl-D
// on a terminal) is a quit, as for any program that reads commands. An input
// that cannot carry any, /dev/null or another device that is not a terminal
// (what a service manager or `< /dev/null &` gives) or a closed one, is not
// read: live then runs until a signal.
class CommandInput {
  public:
    CommandInput()
    {
        struct stat status {};
        if (::fstat(STDIN_FILENO, &status) != 0 || (S_ISCHR(status.st_mode) && !isatty(STDIN_FILENO))) {
            carriesCommands_ = false;
            ended_ = true;
        }
    }

    // Whether standard input holds commands at all (see above).
    bool carriesCommands() const { return carriesCommands_; }
    // Whether the input has ended (or holds no commands); the lines before
    // its end have been answered.
    bool ended() const { return ended_; }
    // The error that ended the input (a directory, an I/O error), or 0.
    int readError() const { return readError_; }

    // Answers the complete lines that arrived within timeout, at most one
    // read's worth (none at the end of the input, after which it waits out
    // the timeout). A line longer than longestLine is not kept: it comes as
    // its first bytes with tooLong set, so that memory and the time to find
    // the line's end stay bounded whatever the input holds.
    struct Line {
        std::string text;
        bool tooLong = false;
    };
    static constexpr size_t longestLine = 4096;
    std::vector<Line> lines(std::chrono::milliseconds timeout)
    {
        std::vector<Line> complete;
        if (ended_) {
            ::poll(nullptr, 0, static_cast<int>(timeout.count()));
            return complete;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, static_cast<int>(timeout.count())) <= 0) return complete;
        char bytes[4096];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            if (count < 0 && errno != EINTR && errno != EAGAIN) readError_ = errno;
            if (count == 0 || readError_ != 0) ended_ = true;
            if (ended_ && (!pending_.empty() || tooLong_)) complete.push_back(finish());
            return complete;
        }
        for (const char* at = bytes; at < bytes + count;) {
            const char* end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(bytes + count - at)));
            const char* stop = end ? end : bytes + count;
            const size_t room = longestLine - pending_.size();
            const auto length = static_cast<size_t>(stop - at);
            pending_.append(at, std::min(length, room));
            tooLong_ = tooLong_ || length > room;
            if (!end) break;
            complete.push_back(finish());
            at = end + 1;
        }
        return complete;
    }

  private:
    Line finish()
    {
        Line line{std::move(pending_), tooLong_};
        if (!line.tooLong && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        pending_.clear();
        tooLong_ = false;
        return line;
    }

    std::string pending_;
    bool tooLong_ = false;
    int readError_ = 0;
    bool carriesCommands_ = true;
    bool ended_ = false;
};

std::string frames(int64_t count, uint32_t rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lld frames (%.1f ms)", static_cast<long long>(count),
                  rate ? static_cast<double>(count) * 1000.0 / rate : 0.0);
    return text;
}

std::string watchSummary(const RealtimeViolations& violations)
{
    switch (RealtimeWatch::mode()) {
    case RealtimeWatchMode::counting: {
        char text[192];
        std::snprintf(text, sizeof text,
                      "real-time watch of the audio callback: %lld allocations, %lld locks, %lld sleeps, "
                      "%lld file accesses",
                      static_cast<long long>(violations.allocations), static_cast<long long>(violations.locks),
                      static_cast<long long>(violations.sleeps), static_cast<long long>(violations.fileAccesses));
        return text;
    }
    case RealtimeWatchMode::sanitizer:
        return "real-time watch of the audio callback: RealtimeSanitizer (it stops the program at the first "
               "violation)";
    case RealtimeWatchMode::unavailable: break;
    }
    return std::string("real-time watch of the audio callback: not in this build (") +
           RealtimeWatch::unavailableReason() + ")";
}

// ---- The run -------------------------------------------------------------------------------

class LiveRun {
  public:
    explicit LiveRun(const LiveOptions& options) : options_(options), terminal_(options.status) {}
    // The steps below, in their order.
    int run();

  private:
    // The module, the client, the probe and the effect, set as the options
    // say and resumed at the server's rate; answers the effect's latency.
    int32_t openEffect();
    // The client's ports, checked against the connections asked for;
    // answers the connections to make once the client is active.
    std::vector<Connection> registerPorts();
    // The audio side and the JACK callbacks, before the client is active.
    void prepareProcessing(int32_t latency);
    // Activates the client, makes the connections and hands the effect to
    // the audio thread.
    void goLive(const std::vector<Connection>& connections);
    // Commands, acknowledgements, the server's changes and the status line,
    // until quit (its changes applied), a signal or the server's end;
    // answers the exit status.
    int followCommands();
    // Takes the effect back, closes it and leaves the server; answers the
    // audio side's last reading.
    LiveReading stop();
    void leaveTheServer();
    void printSummary(const LiveReading& last);

    // followCommands' parts: the commands that arrive within wait; the exit
    // status when a signal or the server's end stops the run; whether changes
    // wait after quit for periods that no longer take them (said so); the
    // status line.
    void takeCommands(CommandInput& input, std::chrono::milliseconds wait);
    std::optional<int> stopped();
    bool changesStalled();
    void showStatus(Clock::time_point& next);

    void handle(const std::string& line);
    void queue(const ControlChange& change, const std::string& acknowledgement);
    void sendWaiting();
    void acknowledge();
    bool drained() const { return waiting_.empty() && pending_.empty(); }
    void followTheServer();
    // Measures and chooses; with waitForSound, input of silence only (or
    // less than a second of it) is left for later without a word. Answers
    // whether it is done: chosen, or told why not.
    bool chooseAutomatically(bool waitForSound = false);
    double autoSeconds() const
    {
        return options_.autoSeconds > 0 ? options_.autoSeconds : LiveOptions::defaultAutoSeconds;
    }

    const LiveOptions& options_;
    std::vector<ParameterAssignment> assignments_; // --set: auto keeps what they fix
    Terminal terminal_;
    Session session_;
    std::optional<PluginModule> module_;
    std::optional<EffectInstance> effect_;
    // A second effect of the module, never resumed: it finds parameters by
    // name and values by their texts, so that the running effect is called
    // only from the audio thread.
    std::optional<EffectInstance> probe_;
    std::optional<LiveProcessor> processor_;
    std::optional<InputCapture> capture_; // the input of the last seconds, for auto
    // Last, so that it goes first: no callback runs once it is closed.
    std::unique_ptr<JackClient> client_;
    uint32_t rate_ = 0;
    int32_t period_ = 0;  // the server's period in frames: at the start, and at the end for the summary
    int32_t latency_ = 0; // as last seen and reported
    Clock::time_point started_;
    Clock::time_point lastProgress_; // when the periods last took a change, or none waited
    uint64_t lastApplied_ = 0;
    // Changes go in order: first waiting here, on the control thread, for
    // room in the audio thread's queue, then in the queue until a period
    // applies them, when they are acknowledged.
    struct Waiting {
        ControlChange change;
        std::string text;
    };
    std::deque<Waiting> waiting_;
    uint64_t pushed_ = 0;
    struct Pending {
        uint64_t change;
        std::string text;
    };
    std::deque<Pending> pending_;
    bool quit_ = false;
    bool serverSilent_ = false; // the server did not answer the goodbye
    bool inputFailed_ = false;  // reading standard input failed
};

// Commands are never dropped: a change that finds the queue full waits for
// the periods to take the earlier ones.
void LiveRun::queue(const ControlChange& change, const std::string& acknowledgement)
{
    waiting_.push_back({change, acknowledgement});
    sendWaiting();
}

// At most queueCapacity changes between the queue and their acknowledgement,
// so that the frame each was applied at is still there to read.
void LiveRun::sendWaiting()
{
    while (!waiting_.empty() && pending_.size() < LiveProcessor::queueCapacity &&
           processor_->push(waiting_.front().change)) {
        pending_.push_back({pushed_++, std::move(waiting_.front().text)});
        waiting_.pop_front();
    }
}

void LiveRun::acknowledge()
{
    const uint64_t applied = processor_->appliedChanges();
    while (!pending_.empty() && pending_.front().change < applied) {
        // The changes of one command after its first are told with it.
        if (!pending_.front().text.empty())
            terminal_.say(pending_.front().text + " from frame " +
                          std::to_string(processor_->appliedAtFrame(pending_.front().change)));
        pending_.pop_front();
    }
    sendWaiting();
}

void LiveRun::handle(const std::string& line)
{
    try {
        const LiveCommand command = LiveCommand::parse(line);
        switch (command.kind) {
        case LiveCommand::Kind::none: break;
        case LiveCommand::Kind::quit: quit_ = true; break;
        case LiveCommand::Kind::set: {
            const int32_t index = findParameter(*probe_, command.name);
            const std::vector<std::string> said =
                applyAssignments(*probe_, {{command.name, command.value}}, noNoiseFloor);
            queue({ControlChange::Kind::parameter, index, probe_->getParameter(index)}, said.front());
            break;
        }
        case LiveCommand::Kind::program: {
            const int32_t programs = probe_->descriptor().programCount;
            if (command.program >= programs)
                throw usageError("program " + std::to_string(command.program) + ": the effect has " +
                                 std::to_string(programs) + " programs" +
                                 (programs > 0 ? " (0 to " + std::to_string(programs - 1) + ")" : ""));
            queue({ControlChange::Kind::program, command.program, 0.0f},
                  "program " + std::to_string(command.program) + " \"" + probe_->programName(command.program) + "\"");
            break;
        }
        case LiveCommand::Kind::bypass:
            queue({ControlChange::Kind::bypass, command.bypass ? 1 : 0, 0.0f},
                  std::string("bypass ") + (command.bypass ? "on" : "off"));
            break;
        case LiveCommand::Kind::automatic: chooseAutomatically(); break;
        }
    } catch (const HostError& error) {
        terminal_.complain(error.what());
    }
}

// Auto on what came in: measured and tried on the control thread (the
// trials run effects of their own), the choice sent through the queue.
bool LiveRun::chooseAutomatically(bool waitForSound)
{
    const std::vector<std::vector<float>> samples = capture_->last(static_cast<size_t>(autoSeconds() * rate_));
    const bool silent = std::all_of(samples.begin(), samples.end(), [](const std::vector<float>& channel) {
        return std::all_of(channel.begin(), channel.end(), [](float sample) { return sample == 0.0f; });
    });
    if (samples.empty() || samples[0].size() < rate_ || (waitForSound && silent)) {
        if (waitForSound) return false;
        terminal_.complain("auto: less than a second of input has come in yet");
        return true;
    }
    char name[80];
    std::snprintf(name, sizeof name, "the last %.1f s of input", static_cast<double>(samples[0].size()) / rate_);
    const autoset::AutoChoice choice =
        autoset::chooseSettings(*module_, autoset::measureForAuto(samples, static_cast<int32_t>(rate_)), name,
                                assignments_, common::ChannelGrouping::linked);
    if (!choice.chosen) {
        terminal_.complain(choice.line.empty() ? "auto: the effect has no Threshold, Rel.Time, Rel.Sens. and "
                                                 "Attack.Sens. to choose"
                                               : choice.line);
        return true;
    }
    autoset::applyChoice(*probe_, choice);
    const autoset::GateParameters parameters = autoset::findGateParameters(*probe_);
    const std::pair<int32_t, bool> chosen[] = {{parameters.threshold, choice.fixed.threshold},
                                               {parameters.releaseTime, choice.fixed.releaseTime},
                                               {parameters.releaseSensitivity, choice.fixed.releaseSensitivity},
                                               {parameters.attackSensitivity, choice.fixed.attackSensitivity}};
    bool first = true;
    for (const auto& [index, fixed] : chosen) {
        if (fixed) continue;
        queue({ControlChange::Kind::parameter, index, probe_->getParameter(index)},
              first ? choice.line + " (measured over " + name + ")" : "");
        first = false;
    }
    return true;
}

// A new rate from the server: suspend, announce it, resume. A new latency
// from the effect: tell the server, and size the bypass delay for it.
void LiveRun::followTheServer()
{
    const uint32_t rate = session_.serverRate.load(std::memory_order_relaxed);
    const int32_t latency = processor_->latency();
    const bool rateChanged = rate != 0 && rate != rate_;
    if (!rateChanged && latency == latency_) return;

    processor_->acquire();
    int32_t now = effect_->descriptor().latency;
    const int32_t block = static_cast<int32_t>(jack_get_buffer_size(session_.client));
    if (rateChanged) {
        effect_->suspend();
        StreamSettings settings = effect_->settings();
        settings.sampleRate = static_cast<int32_t>(rate);
        settings.blockSize = block;
        effect_->announce(settings);
        now = resumeAt(*effect_);
        rate_ = rate;
        capture_.reset();
        capture_.emplace(effect_->settings().channels, autoSeconds(), rate_);
        processor_->capture(&*capture_);
    }
    processor_->prepare(now, effect_->settings().blockSize, rate_);
    processor_->release();
    latency_ = now;
    // A latency below 0 cannot be told to JACK; the effect claimed it after
    // it started, so it runs on, reported without delay.
    session_.reportedLatency.store(static_cast<uint32_t>(std::max(now, 0)));
    jack_recompute_total_latencies(session_.client);
    terminal_.say((rateChanged ? "sample rate " + std::to_string(rate) + " Hz, " : std::string()) + "latency " +
                  frames(now, rate_));
}

int LiveRun::run()
{
    const int32_t latency = openEffect();
    const std::vector<Connection> connections = registerPorts();
    prepareProcessing(latency);
    StopSignals signals;
    goLive(connections);
    const int status = followCommands();
    acknowledge(); // what the periods applied, after a signal too
    printSummary(stop());
    if (serverSilent_) {
        // The client still belongs to the silent server: end here.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status == 0 ? static_cast<int>(ExitStatus::failed) : status);
    }
    return status;
}

int32_t LiveRun::openEffect()
{
    std::vector<ParameterAssignment>& assignments = assignments_;
    for (const std::string& set : options_.sets)
        assignments.push_back(ParameterAssignment::parse(set));

    module_.emplace(options_.modulePath);
    if (!module_->valid()) throw fileError(options_.modulePath, module_->error());
    client_ = std::make_unique<JackClient>(options_.clientName);
    session_.client = client_->handle();
    rate_ = jack_get_sample_rate(session_.client);
    period_ = static_cast<int32_t>(jack_get_buffer_size(session_.client));

    probe_.emplace(*module_, StreamSettings{static_cast<int32_t>(rate_), period_, 2});
    session_.inputCount = channelCount(*probe_, "inputs", probe_->descriptor().inputCount);
    session_.outputCount = channelCount(*probe_, "outputs", probe_->descriptor().outputCount);
    effect_.emplace(*module_, StreamSettings{static_cast<int32_t>(rate_), period_, session_.inputCount});
    if (options_.program >= 0) {
        if (options_.program >= effect_->descriptor().programCount)
            throw usageError("--program " + std::to_string(options_.program) + ": the effect has " +
                             std::to_string(effect_->descriptor().programCount) + " programs");
        effect_->setProgram(options_.program);
    }
    for (const std::string& line : applyAssignments(*effect_, assignments, noNoiseFloor))
        terminal_.say(line);
    return resumeAt(*effect_);
}

std::vector<Connection> LiveRun::registerPorts()
{
    std::vector<std::string> inputNames, outputNames;
    for (int channel = 0; channel < session_.inputCount; ++channel) {
        session_.inputs[channel] = client_->registerAudioPort("in_" + std::to_string(channel + 1), true);
        inputNames.push_back(jack_port_name(session_.inputs[channel]));
    }
    for (int channel = 0; channel < session_.outputCount; ++channel) {
        session_.outputs[channel] = client_->registerAudioPort("out_" + std::to_string(channel + 1), false);
        outputNames.push_back(jack_port_name(session_.outputs[channel]));
    }
    checkPorts(*client_, options_.connectIn, true, session_.inputCount);
    checkPorts(*client_, options_.connectOut, false, session_.outputCount);
    return plannedConnections(*client_, options_, inputNames, outputNames);
}

void LiveRun::prepareProcessing(int32_t latency)
{
    processor_.emplace(*effect_, session_.inputCount, session_.outputCount,
                       RealtimeWatch::mode() != RealtimeWatchMode::unavailable);
    processor_->prepare(latency, period_, rate_);
    capture_.emplace(session_.inputCount, autoSeconds(), rate_);
    processor_->capture(&*capture_);
    session_.processor = &*processor_;
    session_.reportedLatency.store(static_cast<uint32_t>(latency));
    latency_ = latency;
    session_.serverRate.store(rate_);
    jack_set_thread_init_callback(session_.client, giveCrashStack, nullptr);
    jack_set_process_callback(session_.client, processPeriod, &session_);
    jack_set_latency_callback(session_.client, reportLatency, &session_);
    jack_set_xrun_callback(session_.client, countXrun, &session_);
    jack_set_sample_rate_callback(session_.client, noteSampleRate, &session_);
    jack_on_info_shutdown(session_.client, noteShutdown, &session_);
}

void LiveRun::goLive(const std::vector<Connection>& connections)
{
    client_->activate();
    for (const Connection& connection : connections) {
        client_->connect(connection.source, connection.destination);
        terminal_.say(connection.source + " -> " + connection.destination);
    }
    processor_->release();
    started_ = Clock::now();
    terminal_.say("running as " + client_->name() + " at " + std::to_string(rate_) + " Hz, " + std::to_string(period_) +
                  " frames a period, latency " + frames(latency_, rate_) + "; commands: " + liveCommandsHelp);
}

int LiveRun::followCommands()
{
    CommandInput input;
    auto nextStatus = Clock::now();
    lastProgress_ = Clock::now();
    // --auto: once that much input has come in; while it holds nothing to
    // measure (silence, nothing connected yet), again every second.
    bool autoDue = options_.autoSeconds > 0;
    auto autoAt = started_ + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(std::max(options_.autoSeconds, 0.0)));
    while (!(quit_ && drained())) {
        if (autoDue && !quit_ && Clock::now() >= autoAt) {
            autoDue = !chooseAutomatically(/*waitForSound=*/true);
            autoAt = Clock::now() + std::chrono::seconds(1);
        }
        auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::max(nextStatus - Clock::now(), Clock::duration::zero())),
                             std::chrono::milliseconds(50));
        // While changes wait for the periods, look again soon.
        if (!drained()) wait = std::min(wait, waitingPoll);
        takeCommands(input, wait);
        if (const std::optional<int> status = stopped()) return *status;
        acknowledge();
        followTheServer();
        if (changesStalled()) return static_cast<int>(ExitStatus::failed);
        if (Clock::now() >= nextStatus) showStatus(nextStatus);
    }
    return static_cast<int>(inputFailed_ ? ExitStatus::failed : ExitStatus::success);
}

void LiveRun::takeCommands(CommandInput& input, std::chrono::milliseconds wait)
{
    // While a queue's worth of changes waits, no more commands are read (a
    // writer on a pipe then waits); after quit none.
    if (quit_ || waiting_.size() >= LiveProcessor::queueCapacity) {
        ::poll(nullptr, 0, static_cast<int>(wait.count()));
        return;
    }
    for (const CommandInput::Line& line : input.lines(wait)) {
        if (line.tooLong)
            terminal_.complain("a line longer than " + std::to_string(CommandInput::longestLine) +
                               " bytes on standard input: ignored");
        else
            handle(line.text);
        if (quit_) return; // what follows quit is not read
    }
    if (input.ended() && input.carriesCommands()) {
        if (input.readError() != 0) {
            // An input that fails is not one that ended: quit, and say so in the status.
            terminal_.complain(std::string("cannot read standard input (") + std::strerror(input.readError()) +
                               "): quit");
            inputFailed_ = true;
        } else {
            terminal_.say("end of the commands on standard input: quit");
        }
        quit_ = true;
    }
}

std::optional<int> LiveRun::stopped()
{
    if (stopSignal != 0) return 128 + stopSignal;
    if (session_.serverGone.load(std::memory_order_acquire)) {
        terminal_.complain("the JACK server stopped: " + std::string(session_.serverGoneReason.data()));
        return static_cast<int>(ExitStatus::failed);
    }
    return std::nullopt;
}

// After quit the changes before it are still applied; periods that stop
// taking them leave them unapplied, said so, after a while.
bool LiveRun::changesStalled()
{
    const uint64_t applied = processor_->appliedChanges();
    if (applied != lastApplied_ || drained()) {
        lastApplied_ = applied;
        lastProgress_ = Clock::now();
        return false;
    }
    if (!quit_ || Clock::now() - lastProgress_ <= longestWaitAfterQuit) return false;
    const size_t unapplied = waiting_.size() + pending_.size();
    terminal_.complain(std::to_string(unapplied) + (unapplied == 1 ? " change was" : " changes were") +
                       " not applied: the audio thread took none for " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(longestWaitAfterQuit).count()) +
                       " s");
    return true;
}

void LiveRun::showStatus(Clock::time_point& next)
{
    terminal_.status(
        statusLine(processor_->read(), session_.inputCount, session_.outputCount, session_.xruns.load(), rate_));
    next += statusInterval;
    if (next < Clock::now()) next = Clock::now() + statusInterval;
}

// Suspends and closes the effect while the periods output silence, then
// leaves the server.
LiveReading LiveRun::stop()
{
    processor_->acquire();
    const LiveReading last = processor_->read();
    const bool serverGone = session_.serverGone.load(std::memory_order_acquire);
    if (!serverGone) period_ = static_cast<int32_t>(jack_get_buffer_size(session_.client));
    effect_.reset();
    probe_.reset();
    if (serverGone) {
        client_->serverGone();
        client_.reset();
    } else {
        leaveTheServer();
    }
    return last;
}

// Deactivates and closes the client, which waits for the server's answers:
// on a thread of its own, for at most longestGoodbye. A server that does not
// answer by then (stopped, hung) is left without the goodbye; run then ends
// the program at once, before the client's threads could call into what the
// run frees.
void LiveRun::leaveTheServer()
{
    struct Goodbye {
        std::mutex mutex;
        std::condition_variable said;
        bool done = false;
    };
    auto goodbye = std::make_shared<Goodbye>();
    std::thread([client = client_.release(), goodbye] {
        delete client; // deactivates and closes
        const std::lock_guard lock(goodbye->mutex);
        goodbye->done = true;
        goodbye->said.notify_all();
    }).detach();
    std::unique_lock lock(goodbye->mutex);
    if (goodbye->said.wait_for(lock, longestGoodbye, [&] { return goodbye->done; })) return;
    serverSilent_ = true;
    terminal_.complain("the JACK server did not answer the client's goodbye within " +
                       std::to_string(longestGoodbye.count()) + " s: leaving without it");
}

void LiveRun::printSummary(const LiveReading& last)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    char summary[320];
    std::snprintf(summary, sizeof summary,
                  "stopped after %.1f s: %llu periods, %llu xruns; a period took at most %.3f ms of %.3f ms, "
                  "%llu more than half; on the processor %.3f ms on average, at most %.3f ms, %llu more than half",
                  seconds, static_cast<unsigned long long>(last.periods),
                  static_cast<unsigned long long>(session_.xruns.load()),
                  static_cast<double>(last.longestPeriodNs) / 1e6, period_ * 1000.0 / rate_,
                  static_cast<unsigned long long>(last.slowPeriods),
                  static_cast<double>(last.busyNs) / 1e6 / static_cast<double>(std::max<uint64_t>(last.periods, 1)),
                  static_cast<double>(last.longestBusyNs) / 1e6, static_cast<unsigned long long>(last.busySlowPeriods));
    terminal_.say(summary);
    terminal_.say(watchSummary(last.violations));
}

// A standard stream that was closed (`<&-`, `>&-`) would go to the first
// file the run opens, a socket to the JACK server or its metadata database:
// they would be read as commands and overwritten by the messages. /dev/null
// takes its place: no commands (live runs until a signal), messages nowhere.
void openClosedStandardStreams()
{
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != stream) {
            ::dup2(null, stream);
            ::close(null);
        }
    }
}

} // namespace

int runLive(const LiveOptions& options)
{
    // Before the module is loaded; its length once libjack is.
    checkClientName(options.clientName);
    openClosedStandardStreams();
    LiveRun run(options);
    return run.run();
}

} // namespace sfxhost::live
