#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "JackServer.h"
#include "LiveProcess.h"
#include "StreamClients.h"

// What the live tests share: a JACK server of the test's own, `sfxhost live`
// on it as client liveName, and the player and recorder around it, playing
// speech. Torn down in the reverse order: the clients, live, the server.
class LiveFixture : public testing::Test {
  public:
    using Stereo = std::array<std::vector<float>, 2>;
    static constexpr int rate = JackServer::sampleRate;
    static constexpr const char* liveName = "live";
    // Silence the player sends before the signal.
    static constexpr int64_t leadIn = rate / 10;

    // Speech-like stereo material over a noise floor at about -58 dB.
    static Stereo speech(double seconds);
    // This build's environment for the child: under ThreadSanitizer every
    // report ends it with 66, and nothing is suppressed.
    static std::vector<std::string> childEnvironment();

  protected:
    // A server (a new one, the previous one stopped first).
    void startServer(int periodFrames, JackServer::Mode mode);
    // `sfxhost live` on the server with these arguments (a previous one
    // ended first); answers "" once it runs, else why not.
    std::string startLive(const std::vector<std::string>& arguments,
                          LiveProcess::Input input = LiveProcess::Input::pipe);
    // The player and the recorder, started: the signal after the lead-in,
    // recorded for its length and extraFrames more.
    StreamClients& play(const Stereo& signal, int64_t extraFrames = 0);
    // Sends quit and waits for the end; answers "" when the exit status is
    // the one expected, else what happened.
    std::string quitAndWait(int expected = 0);
    // Whether live's client has left the server (waits a little for it).
    bool clientGone();

    std::unique_ptr<JackServer> server;
    std::unique_ptr<LiveProcess> live;
    std::unique_ptr<StreamClients> clients;
};
