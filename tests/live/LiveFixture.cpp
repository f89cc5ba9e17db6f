/*
 * Runs one live test's setup in order: startServer must come first, startLive needs its server,
 * and play and clientGone need what came before them. Failures come back as text rather than as
 * assertions, so a test compares with "" and sees the child's stderr when it differs.
 */
#include "LiveFixture.h"

#include <chrono>
#include <thread>

#include "SpeechLikeSignal.h"

using namespace std::chrono_literals;

LiveFixture::Stereo LiveFixture::speech(double seconds)
{
    Stereo signal;
    for (int channel = 0; channel < 2; ++channel) {
        SpeechLikeSignal source(static_cast<uint32_t>(17 + channel), rate);
        signal[channel].resize(static_cast<size_t>(seconds * rate));
        source.fill(signal[channel].data(), static_cast<int32_t>(signal[channel].size()));
    }
    return signal;
}

std::vector<std::string> LiveFixture::childEnvironment()
{
#if defined(__SANITIZE_THREAD__)
    return {"TSAN_OPTIONS=halt_on_error=1 exitcode=66"};
#else
    return {};
#endif
}

void LiveFixture::startServer(int periodFrames, JackServer::Mode mode)
{
    // Users go before what they use: the clients and live both run on the old server, so replacing
    // it first would pull it from under them.
    clients.reset();
    live.reset();
    server.reset();
    server = std::make_unique<JackServer>(periodFrames, mode);
}

std::string LiveFixture::startLive(const std::vector<std::string>& arguments, LiveProcess::Input input)
{
    clients.reset();
    live.reset();
    live = std::make_unique<LiveProcess>(server->name(), arguments, childEnvironment(), input);
    const std::string line = live->waitForLine("running as", 30s);
    // An empty line means 30 s passed or the child's streams ended, so a refused start is told
    // early.
    return line.empty() ? "sfxhost live did not start: " + live->errors() : "";
}

StreamClients& LiveFixture::play(const Stereo& signal, int64_t extraFrames)
{
    clients = std::make_unique<StreamClients>(server->name(), liveName, signal,
                                              static_cast<int64_t>(signal[0].size()) + extraFrames, leadIn);
    clients->start();
    return *clients;
}

std::string LiveFixture::quitAndWait(int expected)
{
    live->send("quit");
    const int status = live->waitForExit(30s);
    if (status == expected) return "";
    return "exit status " + std::to_string(status) + "; stderr:\n" + live->errors() + "\nstdout:\n" + live->output();
}

bool LiveFixture::clientGone()
{
    // Polls for up to 100 × 20 ms, about 2 s, through the StreamClients that play() made.
    for (int tries = 0; tries < 100; ++tries) {
        if (!clients->clientExists(liveName)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}
