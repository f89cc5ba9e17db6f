#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Two JACK clients of the test: a player, whose two outputs feed the live
// host's inputs, and a recorder, which takes in the same period what the
// player sent and what the live host gave back. The player is silent until
// the recorder has taken leadIn frames, then plays the signal once; the
// recorder stops when its buffers are full. Both run ahead of and behind
// the live host in every period, so sent[i] and received[i] are frame i of
// one period as the live host saw it.
class StreamClients {
  public:
    StreamClients(const std::string& server, const std::string& liveClient, std::array<std::vector<float>, 2> signal,
                  int64_t recordFrames, int64_t leadIn);
    ~StreamClients();
    StreamClients(const StreamClients&) = delete;
    StreamClients& operator=(const StreamClients&) = delete;

    // Starts recording (the connections are made already).
    void start();
    // Waits until the recording is complete; false on timeout.
    bool waitUntilRecorded(double timeoutSeconds);
    int64_t recorded() const { return recorded_.load(std::memory_order_acquire); }

    // The recording; complete after waitUntilRecorded().
    const std::array<std::vector<float>, 2>& sent() const { return sent_; }
    const std::array<std::vector<float>, 2>& received() const { return received_; }
    // The frame time of the first recorded frame on the server's clock.
    uint32_t firstFrameTime() const { return firstFrameTime_.load(std::memory_order_acquire); }
    // Periods whose frame time did not follow the previous one's.
    int64_t gaps() const { return gaps_.load(std::memory_order_acquire); }

    // The latency range of one of the live host's ports, as JACK reports it.
    jack_latency_range_t latency(const std::string& port, jack_latency_callback_mode_t mode) const;
    // Whether the server still knows a client of this name.
    bool clientExists(const std::string& name) const;
    jack_client_t* client() const { return player_; }

  private:
    static int playPeriod(jack_nframes_t frames, void* argument);
    static int recordPeriod(jack_nframes_t frames, void* argument);

    jack_client_t* player_ = nullptr;
    jack_client_t* recorder_ = nullptr;
    std::array<jack_port_t*, 2> playerOut_{};
    std::array<jack_port_t*, 2> recorderSent_{}, recorderReceived_{};

    std::array<std::vector<float>, 2> signal_;
    int64_t leadIn_;
    int64_t played_ = 0; // player thread only
    std::atomic<uint64_t> playerPeriods_{0}, recorderPeriods_{0};

    std::array<std::vector<float>, 2> sent_, received_;
    std::atomic<bool> recording_{false};
    std::atomic<int64_t> recorded_{0};
    std::atomic<uint32_t> firstFrameTime_{0};
    std::atomic<int64_t> gaps_{0};
    uint32_t nextFrameTime_ = 0; // recorder thread only
};
