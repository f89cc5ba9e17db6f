// `sfxhost live` on JACK servers of the tests' own: a player and a recorder
// client around it, its output against the module run offline, the commands
// on its standard input, its real-time safety and its refusals.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "EffectInstance.h"
#include "JackServer.h"
#include "LiveFixture.h"
#include "LiveProcess.h"
#include "ParameterAssignment.h"
#include "PluginModule.h"
#include "StreamClients.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using sfxhost::loader::EffectInstance;
using sfxhost::loader::PluginModule;
using sfxhost::loader::StreamSettings;
using sfxhost::parameters::applyAssignments;
using sfxhost::parameters::NoiseFloor;
using sfxhost::parameters::ParameterAssignment;

using Stereo = LiveFixture::Stereo;
// The suite's name in the test list.
using Live = LiveFixture;
constexpr int rate = JackServer::sampleRate;

// A --set (or a `set` typed later) at a frame of the input.
struct TimedSetting {
    int64_t frame;
    ParameterAssignment assignment;
};

struct Offline {
    Stereo output; // not compensated: delayed by the latency, as a live host plays it
    int32_t latency = 0;
};

// The module run offline over input in blocks of period frames, settings
// applied before the block that starts at their frame.
Offline offline(const Stereo& input, int period, std::vector<TimedSetting> settings)
{
    PluginModule module(NOISEGATE_MODULE);
    EffectInstance effect(module, StreamSettings{rate, period, 2});
    const auto noFloor = []() -> NoiseFloor { throw std::logic_error("no auto here"); };
    Offline result;
    const int64_t frames = static_cast<int64_t>(input[0].size());
    for (auto& channel : result.output)
        channel.resize(static_cast<size_t>(frames));
    size_t next = 0;
    for (; next < settings.size() && settings[next].frame <= 0; ++next)
        applyAssignments(effect, {settings[next].assignment}, noFloor);
    effect.resume();
    result.latency = effect.descriptor().latency;
    for (int64_t start = 0; start < frames; start += period) {
        for (; next < settings.size() && settings[next].frame <= start; ++next)
            applyAssignments(effect, {settings[next].assignment}, noFloor);
        const auto count = static_cast<int32_t>(std::min<int64_t>(period, frames - start));
        float* in[2] = {const_cast<float*>(input[0].data()) + start, const_cast<float*>(input[1].data()) + start};
        float* out[2] = {result.output[0].data() + start, result.output[1].data() + start};
        effect.processOverwrite(in, out, count);
    }
    return result;
}

// "" when equal bit for bit, else where they first differ.
std::string firstDifference(const Stereo& expected, const Stereo& actual)
{
    for (size_t channel = 0; channel < 2; ++channel) {
        if (expected[channel].size() != actual[channel].size()) return "lengths differ";
        for (size_t frame = 0; frame < expected[channel].size(); ++frame)
            if (std::memcmp(&expected[channel][frame], &actual[channel][frame], sizeof(float)) != 0)
                return "channel " + std::to_string(channel) + " frame " + std::to_string(frame) + ": expected " +
                       std::to_string(expected[channel][frame]) + ", got " + std::to_string(actual[channel][frame]);
    }
    return "";
}

bool anySound(const Stereo& samples)
{
    for (const auto& channel : samples)
        for (const float sample : channel)
            if (sample != 0.0f) return true;
    return false;
}

// The number after `prefix` in a line.
int64_t numberAfter(const std::string& line, const std::string& prefix)
{
    const size_t at = line.find(prefix);
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + prefix.size()));
}

// ---- Output and latency -----------------------------------------------------------------------

class LiveAtPeriod : public LiveFixture, public testing::WithParamInterface<int> {};

TEST_P(LiveAtPeriod, PlaysWhatTheModuleGivesOfflineShiftedByTheLatencyItReports)
{
    const int period = GetParam();
    startServer(period, JackServer::Mode::synchronous);
    ASSERT_EQ(startLive({"--no-connect", "--name", liveName, "--set", "Threshold=-50", NOISEGATE_MODULE}), "");
    StreamClients& clients = play(speech(3.0), rate / 2);
    ASSERT_TRUE(clients.waitUntilRecorded(60.0)) << clients.recorded() << " frames";
    const jack_latency_range_t capture = clients.latency("live:out_1", JackCaptureLatency);
    const jack_latency_range_t playback = clients.latency("live:in_2", JackPlaybackLatency);
    ASSERT_EQ(quitAndWait(), "");

    const Offline expected = offline(clients.sent(), period, {{0, {"Threshold", "-50"}}});
    EXPECT_EQ(capture.min, static_cast<jack_nframes_t>(expected.latency));
    EXPECT_EQ(capture.max, static_cast<jack_nframes_t>(expected.latency));
    EXPECT_EQ(playback.min, static_cast<jack_nframes_t>(expected.latency));
    ASSERT_EQ(clients.gaps(), 0);
    ASSERT_TRUE(anySound(clients.received()));
    EXPECT_EQ(firstDifference(expected.output, clients.received()), "");
}

INSTANTIATE_TEST_SUITE_P(Live, LiveAtPeriod, testing::Values(64, 1024),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Frames"; });

// ---- Commands ---------------------------------------------------------------------------------

TEST_F(Live, SetOnStandardInputChangesTheOutputFromTheNextPeriodAndQuitLeavesTheServer)
{
    constexpr int period = 64;
    startServer(period, JackServer::Mode::synchronous);
    ASSERT_EQ(startLive({"--no-connect", "--name", liveName, "--set", "Threshold=-50", NOISEGATE_MODULE}), "");
    StreamClients& clients = play(speech(3.0), rate / 2);
    while (clients.recorded() < leadIn + rate)
        std::this_thread::sleep_for(10ms);
    live->send("set Threshold -12");
    const std::string applied = live->waitForLine("Threshold = -12 dB", 10s);
    ASSERT_NE(applied, "") << live->errors();
    ASSERT_TRUE(clients.waitUntilRecorded(60.0));
    ASSERT_EQ(quitAndWait(), "");
    EXPECT_TRUE(clientGone()) << "the live client is still on the server after quit";

    ASSERT_EQ(clients.gaps(), 0);
    const auto frame = static_cast<uint32_t>(numberAfter(applied, "from frame "));
    const int64_t at = static_cast<uint32_t>(frame - clients.firstFrameTime());
    ASSERT_GT(at, leadIn);
    ASSERT_LT(at, static_cast<int64_t>(clients.sent()[0].size()));
    EXPECT_EQ(at % period, 0);
    const Offline changed = offline(clients.sent(), period, {{0, {"Threshold", "-50"}}, {at, {"Threshold", "-12"}}});
    const Offline unchanged = offline(clients.sent(), period, {{0, {"Threshold", "-50"}}});
    EXPECT_NE(firstDifference(unchanged.output, changed.output), "") << "the change made no difference";
    EXPECT_EQ(firstDifference(changed.output, clients.received()), "");
}

// auto measures the input of the last seconds off the audio thread and sends
// its choice through the queue; --auto does it once that much came in.
TEST_F(Live, AutoChoosesTheSettingsFromWhatCameIn)
{
    constexpr int period = 256;
    startServer(period, JackServer::Mode::synchronous);
    ASSERT_EQ(startLive({"--no-connect", "--name", liveName, "--auto", "2", NOISEGATE_MODULE}), "");
    StreamClients& clients = play(speech(4.0), rate / 2);
    const std::string first = live->waitForLine("auto: Threshold ", 20s);
    ASSERT_NE(first, "") << live->errors();
    EXPECT_NE(first.find(" from frame "), std::string::npos) << first;
    while (clients.recorded() < leadIn + 3 * rate)
        std::this_thread::sleep_for(10ms);
    live->send("auto");
    // The command's choice: a second such line, over the last 2 s.
    auto choices = [&] {
        const std::string text = live->output();
        size_t count = 0;
        for (size_t at = text.find("auto: Threshold "); at != std::string::npos;
             at = text.find("auto: Threshold ", at + 1))
            ++count;
        return count;
    };
    for (int tries = 0; tries < 1000 && choices() < 2; ++tries)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(choices(), 2u) << live->output() << live->errors();
    const std::string text = live->output();
    const std::string again = text.substr(text.rfind("auto: Threshold "));
    EXPECT_NE(again.find("measured over the last 2.0 s of input"), std::string::npos) << again;
    ASSERT_EQ(quitAndWait(), "");
}

TEST_F(Live, ParameterProgramAndBypassChangesWhilePlaying)
{
    startServer(64, JackServer::Mode::synchronous);
    ASSERT_EQ(startLive({"--name", liveName, NOISEGATE_MODULE}), "");
    // By default the effect sits between the system's capture and playback ports.
    EXPECT_NE(live->output().find("system:capture_1 -> live:in_1"), std::string::npos) << live->output();
    EXPECT_NE(live->output().find("live:out_2 -> system:playback_2"), std::string::npos) << live->output();

    StreamClients& clients = play(speech(4.0));
    int changes = 0;
    for (int round = 0; round < 30; ++round) {
        live->send("set Threshold " + std::to_string(-20 - round * 4));
        live->send("set rel.time " + std::to_string(1 + round * 100));
        live->send("program " + std::to_string(round % 16));
        live->send(round % 2 ? "bypass on" : "bypass off");
        changes += 4;
        std::this_thread::sleep_for(30ms);
    }
    live->send("set Loudness 3");
    live->send("program 16");
    live->send("jump");
    ASSERT_TRUE(clients.waitUntilRecorded(60.0));
    ASSERT_NE(live->waitForLine("bypass on from frame", 10s), "");
    ASSERT_EQ(quitAndWait(), "");

    const std::string output = live->output();
    int acknowledged = 0;
    for (size_t at = 0; (at = output.find(" from frame ", at)) != std::string::npos; ++at)
        ++acknowledged;
    EXPECT_EQ(acknowledged, changes) << output;
    const std::string errors = live->errors();
    EXPECT_NE(errors.find("unknown parameter \"Loudness\""), std::string::npos) << errors;
    EXPECT_NE(errors.find("program 16: the effect has 16 programs (0 to 15)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("\"jump\": the commands are"), std::string::npos) << errors;
    if (std::string(REALTIME_WATCH) == "counting") {
        EXPECT_NE(output.find("0 allocations, 0 locks, 0 sleeps, 0 file accesses"), std::string::npos) << output;
    }
}

TEST_F(Live, CtrlCStopsCleanlyAndTheServerGoingAwayEndsWithStatus1)
{
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "server gone");
        startServer(256, JackServer::Mode::asynchronous);
        ASSERT_EQ(startLive({"--no-connect", "--name", liveName, NOISEGATE_MODULE}), "");
        if (interrupt) {
            play(speech(1.0));
            live->signal(SIGINT);
            EXPECT_EQ(live->waitForExit(30s), 130) << live->errors();
            EXPECT_NE(live->waitForLine("stopped after", 1s), "");
            EXPECT_TRUE(clientGone());
        } else {
            server->stop();
            EXPECT_EQ(live->waitForExit(30s), 1) << live->errors();
            EXPECT_NE(live->errors().find("the JACK server stopped"), std::string::npos) << live->errors();
        }
    }
}

// The acknowledgements ("... from frame N") in the order they were printed.
std::vector<std::string> acknowledgements(const std::string& output)
{
    std::vector<std::string> found;
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        const size_t at = line.find(" from frame ");
        if (at != std::string::npos) found.push_back(line.substr(0, at));
    }
    return found;
}

// Commands written faster than the periods take them wait for the queue, in
// order: none is dropped, and what comes before a quit or the end of the
// input is applied before live leaves. A script's lines go in one write.
TEST_F(Live, ScriptedCommandsAreAllAppliedInOrderBeforeLiveLeaves)
{
    std::string longScript, longExpected;
    std::vector<std::string> longAcknowledged;
    for (int n = 0; n < 3000; ++n) {
        const int threshold = n == 2999 ? -20 : -30 - n % 60;
        longScript += "set Threshold " + std::to_string(threshold) + "\n";
        longAcknowledged.push_back("Threshold = " + std::to_string(threshold) + " dB");
    }
    struct Script {
        const char* what;
        std::string text;
        bool closeInput;                       // else it ends with quit
        std::vector<std::string> acknowledged; // how each acknowledgement begins
        const char* lastLine;
    };
    const Script scripts[] = {
        {"3,000 sets, then quit", longScript + "quit", false, longAcknowledged, "stopped after"},
        {"set, program and quit at once",
         "set Threshold -33\nprogram 3\nquit\nset Threshold -60",
         false,
         {"Threshold = -33 dB", "program 3 \""},
         "stopped after"},
        {"3,000 sets, then the end of the input", longScript, true, longAcknowledged,
         "end of the commands on standard input: quit"},
    };
    startServer(256, JackServer::Mode::asynchronous);
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.what);
        ASSERT_EQ(startLive({"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE}), "");
        ASSERT_TRUE(live->send(script.text));
        if (script.closeInput) live->closeInput();
        ASSERT_EQ(live->waitForExit(60s), 0) << live->errors();
        ASSERT_NE(live->waitForLine(script.lastLine, 1s), "") << live->output();
        EXPECT_EQ(live->errors(), "");
        const std::vector<std::string> seen = acknowledgements(live->output());
        ASSERT_EQ(seen.size(), script.acknowledged.size()) << live->output().substr(0, 2000);
        for (size_t n = 0; n < seen.size(); ++n)
            ASSERT_EQ(seen[n].rfind(script.acknowledged[n], 0), 0u) << "change " << n << ": " << seen[n];
    }
}

// An input that carries no commands (/dev/null, as a service manager gives)
// leaves live running until a signal.
TEST_F(Live, WithoutCommandsOnStandardInputItRunsUntilASignal)
{
    startServer(256, JackServer::Mode::asynchronous);
    ASSERT_EQ(startLive({"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE}, LiveProcess::Input::devNull),
              "");
    EXPECT_EQ(live->waitForExit(1500ms), -1) << live->output();
    live->signal(SIGTERM);
    EXPECT_EQ(live->waitForExit(30s), 128 + SIGTERM) << live->errors();
    EXPECT_EQ(live->output().find("end of the commands"), std::string::npos) << live->output();
}

// What a stranger's standard input may hold: a line of megabytes (past the
// longest line kept and past every read), binary garbage with a terminal's
// escape sequences, NUL bytes inside commands. Each is refused with one
// bounded message that shows no control byte, the commands around them are
// applied, and memory stays bounded.
TEST_F(Live, OverlongLinesGarbageAndNulBytesOnStandardInputAreRefusedBriefly)
{
    std::string garbage;
    uint32_t state = 12345;
    for (int n = 0; n < 200000; ++n) {
        state = state * 1664525u + 1013904223u;
        const char byte = static_cast<char>(state >> 24);
        garbage += byte == '\n' ? ' ' : byte;
        if (n % 3000 == 2999) garbage += "\x1b[2J\n";
    }
    const std::string script = "set Threshold -30\n" + std::string(5'000'000, 'a') + "\n" + garbage + "\n" +
                               "set Threshold\0 -40\nprogram 1\0\nquit\0\n"s + "set Threshold -31\nquit";
    startServer(256, JackServer::Mode::asynchronous);
    ASSERT_EQ(startLive({"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE}), "");
    ASSERT_TRUE(live->send(script));
    ASSERT_EQ(live->waitForExit(60s), 0) << live->errors().substr(0, 2000);
    ASSERT_NE(live->waitForLine("stopped after", 1s), "");
    EXPECT_EQ(acknowledgements(live->output()),
              (std::vector<std::string>{"Threshold = -30 dB (normalized 0.8636363)",
                                        "Threshold = -31 dB (normalized 0.8560606)"}));
    const std::string errors = live->errors();
    EXPECT_NE(errors.find("a line longer than 4096 bytes on standard input: ignored"), std::string::npos);
    EXPECT_NE(errors.find("\"set Threshold\\x00 -40\": a command holds no control bytes"), std::string::npos)
        << errors.substr(0, 2000);
    EXPECT_LT(errors.size(), 100u * 300u); // some 45 lines of garbage, each told in one short line
    EXPECT_EQ(errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(errors.find('\0'), std::string::npos);
}

// Standard input that cannot be read (here a directory) is no end of the
// commands: live says why, quits and leaves with status 1.
TEST_F(Live, AStandardInputThatCannotBeReadQuitsWithStatus1)
{
    startServer(256, JackServer::Mode::asynchronous);
    ASSERT_EQ(
        startLive({"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE}, LiveProcess::Input::directory),
        "");
    EXPECT_EQ(live->waitForExit(30s), 1) << live->errors();
    EXPECT_NE(live->errors().find("cannot read standard input (Is a directory): quit"), std::string::npos)
        << live->errors();
    EXPECT_EQ(live->output().find("end of the commands"), std::string::npos) << live->output();
}

// A closed standard stream is not handed on to the files JACK opens: a closed
// input carries no commands (live runs until a signal) instead of reading the
// server's socket, and messages for a closed output do not land in JACK's
// metadata database.
TEST_F(Live, ClosedStandardStreamsAreNeitherReadAsCommandsNorWrittenIntoJacksFiles)
{
    startServer(256, JackServer::Mode::asynchronous);
    ASSERT_EQ(startLive({"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE}, LiveProcess::Input::closed),
              "");
    EXPECT_EQ(live->waitForExit(1500ms), -1) << live->errors();
    live->signal(SIGTERM);
    EXPECT_EQ(live->waitForExit(30s), 128 + SIGTERM) << live->errors();
    EXPECT_EQ(live->errors(), "");
    EXPECT_EQ(live->output().find("end of the commands"), std::string::npos) << live->output();

    live.reset();
    LiveProcess silent(server->name(), {"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE},
                       childEnvironment(), LiveProcess::Input::pipe, LiveProcess::Output::closed);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(silent.send("set Threshold -30\nprogram 1\nquit"));
    EXPECT_EQ(silent.waitForExit(30s), 0) << silent.errors();
    EXPECT_EQ(silent.errors(), "");
}

// A server that stops answering (here stopped outright) keeps the client's
// goodbye waiting as long as it is stopped: live leaves without it after a
// few seconds, or at once on a second signal, with a status that says it
// did not end well, also after a quit whose change the periods never took.
TEST_F(Live, AServerThatStopsAnsweringIsLeftWithinSecondsAfterASignalOrAQuit)
{
    struct Leaving {
        const char* what;
        int signals;       // sent 300 ms apart; none: "program 2" and quit
        int status;        // the exit status expected
        double longestS;   // from the first signal or the quit to the end
        const char* error; // on stderr
    };
    const Leaving cases[] = {
        {"one SIGTERM", 1, 128 + SIGTERM, 3.0 + 2, "did not answer the client's goodbye within 3 s"},
        {"two SIGTERMs", 2, 128 + SIGTERM, 1.0, ""},
        {"quit after a change", 0, 1, 5.0 + 3.0 + 2, "1 change was not applied"},
    };
    for (const Leaving& leaving : cases) {
        SCOPED_TRACE(leaving.what);
        startServer(256, JackServer::Mode::asynchronous);
        ASSERT_EQ(startLive({"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE}), "");
        ASSERT_TRUE(live->send("set Threshold -30"));
        ASSERT_NE(live->waitForLine("from frame", 10s), "");
        server->freeze();
        const auto start = std::chrono::steady_clock::now();
        if (leaving.signals == 0) {
            ASSERT_TRUE(live->send("program 2\nquit"));
        }
        for (int n = 0; n < leaving.signals; ++n) {
            if (n > 0) std::this_thread::sleep_for(300ms);
            live->signal(SIGTERM);
        }
        EXPECT_EQ(live->waitForExit(std::chrono::milliseconds(static_cast<int>(leaving.longestS * 1000))),
                  leaving.status)
            << live->errors();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, leaving.longestS);
        EXPECT_NE(live->errors().find(leaving.error), std::string::npos) << live->errors();
        live->signal(SIGKILL); // should it still run
        server->thaw();
    }

    // Before live runs, a signal ends it as the signal does, also while the
    // server keeps its start waiting.
    startServer(256, JackServer::Mode::asynchronous);
    server->freeze();
    LiveProcess starting(server->name(), {"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE},
                         childEnvironment());
    std::this_thread::sleep_for(500ms);
    starting.signal(SIGINT);
    EXPECT_EQ(starting.waitForExit(2s), 128 + SIGINT) << starting.errors();
    server->thaw();
}

// Signals reach the control thread, not JACK's: there they also end a write
// to a standard output that nobody reads, which would otherwise hold live
// until a second signal.
TEST_F(Live, OneSignalEndsLiveWhileItsOutputIsNotRead)
{
    std::string script;
    for (int n = 0; n < 3000; ++n)
        script += "set Threshold " + std::to_string(-30 - n % 60) + "\n";
    startServer(256, JackServer::Mode::asynchronous);
    live = std::make_unique<LiveProcess>(
        server->name(), std::vector<std::string>{"--no-connect", "--quiet", "--name", liveName, NOISEGATE_MODULE},
        childEnvironment(), LiveProcess::Input::pipe, LiveProcess::Output::unread);
    ASSERT_TRUE(live->send(script)); // some 190 kB of acknowledgements: past any pipe's buffer
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(live->waitForExit(0ms), -1) << live->errors();
    live->signal(SIGTERM);
    EXPECT_EQ(live->waitForExit(5s), 128 + SIGTERM) << live->errors();
}

// ---- Real time --------------------------------------------------------------------------------

TEST_F(Live, ThirtySecondsAt64FramesWithTheStatusLine)
{
    constexpr int period = 64;
    startServer(period, JackServer::Mode::asynchronous);
    ASSERT_EQ(startLive({"--no-connect", "--status", "--name", liveName, NOISEGATE_MODULE}), "");
    ASSERT_TRUE(play(speech(30.0)).waitUntilRecorded(90.0));
    ASSERT_EQ(quitAndWait(), "");

    // The share of a period the callback took is the live host's own; the
    // xruns JACK counts also hold every late wake-up of the server's and the
    // clients' threads, which on a shared machine without real-time
    // scheduling no client can prevent. They are reported, and they fail the
    // test where SFX_LIVE_STRICT_XRUNS=1 says the machine can hold the periods.
    const std::string summary = live->waitForLine("stopped after", 1s);
    const int64_t xruns = numberAfter(summary, "periods, ");
    const int64_t periods = numberAfter(summary, "s: ");
    RecordProperty("xruns", std::to_string(xruns));
    std::printf("%s\n", summary.c_str());
    // The callback itself takes a small part of each period. On the clock,
    // a period also holds the time its thread waited for a processor, which
    // a loaded machine makes as long as it likes; on the processor it is the
    // host's and the effect's own work, though a virtual machine may still
    // count the time its processor was taken away. So the average is held
    // everywhere, and single periods only where the machine can hold them.
    const size_t onTheProcessor = summary.find("; on the processor ");
    ASSERT_NE(onTheProcessor, std::string::npos) << summary;
    const double averageMs = std::stod(summary.substr(onTheProcessor + std::strlen("; on the processor ")));
    EXPECT_LT(averageMs, 1000.0 * period / rate / 4) << summary;
    const int64_t busySlowPeriods = numberAfter(summary.substr(onTheProcessor), " ms, ");
    EXPECT_GE(periods, 30 * rate / period * 9 / 10) << summary;
    const char* strict = std::getenv("SFX_LIVE_STRICT_XRUNS");
    if (strict && std::string(strict) == "1") {
        EXPECT_EQ(xruns, 0) << summary;
        EXPECT_LE(busySlowPeriods, periods / 100) << summary;
    }
    const std::string errors = live->errors();
    size_t lines = 0;
    for (size_t at = 0; (at = errors.find("latency 125.0 ms\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_GE(lines, 100u) << errors.substr(0, 2000);
    if (std::string(REALTIME_WATCH) == "counting") {
        EXPECT_NE(live->output().find("0 allocations, 0 locks, 0 sleeps, 0 file accesses"), std::string::npos)
            << live->output();
    }
}

TEST_F(Live, TheWatchSeesAModuleThatAllocatesInTheCallback)
{
    const std::string watch = REALTIME_WATCH;
    if (watch == "none") GTEST_SKIP() << "no real-time watch in this build";
    startServer(256, JackServer::Mode::asynchronous);
    ASSERT_EQ(startLive({"--no-connect", FAULTY_ALLOCATING_MODULE}), "");
    std::this_thread::sleep_for(500ms);
    live->send("quit");
    const int status = live->waitForExit(30s);
    if (watch == "sanitizer") {
        EXPECT_NE(status, 0);
        EXPECT_NE(live->errors().find("RealtimeSanitizer"), std::string::npos) << live->errors();
    } else {
        EXPECT_EQ(status, 0) << live->errors();
        const std::string line = live->waitForLine("real-time watch", 1s);
        EXPECT_GT(numberAfter(line, "audio callback: "), 0) << line;
    }
}

// A module that runs out of stack in the callback, on JACK's thread, is told
// as a crash inside it, as on sfxhost's own threads.
TEST_F(Live, AModuleThatRunsOutOfStackInTheCallbackIsTold)
{
    startServer(256, JackServer::Mode::asynchronous);
    std::vector<std::string> environment = childEnvironment();
    environment.emplace_back("HOSTILE_EFFECT=process-overflow");
    LiveProcess crashing(server->name(), {"--no-connect", "--quiet", HOSTILE_MODULE}, environment);
    EXPECT_NE(crashing.waitForExit(30s), 0) << crashing.errors();
    EXPECT_NE(crashing.errors().find(
                  "sfxhost: crashed: Segmentation fault (SIGSEGV) inside the module, in a call sfxhost made to it"),
              std::string::npos)
        << crashing.errors();
}

// ---- Refusals ---------------------------------------------------------------------------------

struct Refusal {
    const char* what;
    bool withServer;
    std::vector<std::string> arguments;
    const char* message;
};

TEST_F(Live, RefusesWithAMessageAndExitStatus1)
{
    const Refusal refusals[] = {
        {"no server", false, {NOISEGATE_MODULE}, "no server is running"},
        {"missing port",
         true,
         {"--connect-in", "nowhere:capture_1", NOISEGATE_MODULE},
         // Only other clients' ports are offered: its own outputs are no source.
         "--connect-in nowhere:capture_1: no such JACK port; ports that send audio: system:capture_1, "
         "system:capture_2\n"},
        {"missing destination",
         true,
         {"--connect-out", "nope:x", NOISEGATE_MODULE},
         "--connect-out nope:x: no such JACK port; ports that take audio: system:playback_1, system:playback_2\n"},
        // A name given on the command line is shown on its line, its
        // control characters as \xNN.
        {"missing port with a newline and an escape",
         true,
         {"--connect-in", "no\x1b[31mwhere:\ncapture", NOISEGATE_MODULE},
         "--connect-in no\\x1b[31mwhere:\\x0acapture: no such JACK port; ports that send audio: system:capture_1"},
        {"port the wrong way",
         true,
         {"--connect-out", "system:capture_1", NOISEGATE_MODULE},
         "--connect-out system:capture_1: that port does not take audio"},
        {"rate", true, {RATE_BOUND_MODULE}, "the effect cannot run at 48000 Hz"},
    };
    startServer(256, JackServer::Mode::asynchronous);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        LiveProcess refused(refusal.withServer ? server->name() : server->name() + "-not-running", refusal.arguments,
                            childEnvironment());
        EXPECT_EQ(refused.waitForExit(30s), 1) << refused.errors();
        EXPECT_NE(refused.errors().find(refusal.message), std::string::npos) << refused.errors();
    }
}

// A client name that JACK takes but cannot show or parse as meant is a
// usage error, before any module or server is asked; what it can, it gets.
TEST_F(Live, RefusesANameJackCannotShowOrParseWithAUsageError)
{
    const std::pair<std::string, const char*> refused[] = {
        {"", "--name is empty: name the JACK client"},
        {"gate:left", "--name gate:left: a JACK client's name holds no colon"},
        {"gate\nleft", "--name gate\\x0aleft: a JACK client's name holds no control characters"},
        {"\x1b[31mgate", "--name \\x1b[31mgate: a JACK client's name holds no control characters"},
        {"gate\xc2\x9b", "--name gate\\xc2\\x9b: a JACK client's name holds no control characters"},
        {"caf\xe9", "--name caf\xe9: a JACK client's name is UTF-8 text"},
        {std::string(64, 'g'), ": a JACK client's name has at most 63 bytes here, this one 64"},
    };
    startServer(256, JackServer::Mode::asynchronous);
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        LiveProcess refusal(server->name(), {"--name", name, NOISEGATE_MODULE}, childEnvironment());
        EXPECT_EQ(refusal.waitForExit(30s), 2) << refusal.errors();
        EXPECT_NE(refusal.errors().find(message), std::string::npos) << refusal.errors();
    }
    for (const std::string& name : {std::string("gate \xc3\xa9 (left)"), std::string(63, 'g')}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(startLive({"--name", name, "--no-connect", NOISEGATE_MODULE}), "");
        EXPECT_NE(live->output().find("running as " + name + " at "), std::string::npos) << live->output();
        EXPECT_EQ(quitAndWait(0), "");
    }
}

} // namespace
