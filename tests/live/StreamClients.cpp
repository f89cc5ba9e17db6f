/*
 * Plays a two-channel signal into a running JACK client and records, frame by frame, what was sent
 * beside what came back. The constructor opens, activates and connects both clients; start() then
 * lets the recorder store samples, and waitUntilRecorded() polls until its buffers are full. The
 * two process callbacks run outside the test's thread and meet in recorded_: the recorder advances
 * it after copying a period, the player reads it to end its lead-in, and the waiting thread reads
 * it to know that the samples can be used.
 */
#include "StreamClients.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

jack_client_t* openClient(const std::string& name, const std::string& server)
{
    jack_status_t status{};
    // JackNoStartServer makes the open fail when the server isn't running instead of launching
    // one, and JackServerName is what makes JACK read the extra server argument.
    jack_client_t* client = jack_client_open(
        name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, server.c_str());
    if (!client) throw std::runtime_error("cannot open the test client " + name);
    return client;
}

jack_port_t* audioPort(jack_client_t* client, const std::string& name, bool input)
{
    jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           input ? JackPortIsInput : JackPortIsOutput, 0);
    if (!port) throw std::runtime_error("cannot register the test port " + name);
    return port;
}

void connect(jack_client_t* client, const std::string& source, const std::string& destination)
{
    // JACK also answers nonzero for a connection that already exists, so connecting the same pair
    // twice throws.
    if (jack_connect(client, source.c_str(), destination.c_str()) != 0)
        throw std::runtime_error("cannot connect " + source + " to " + destination);
}

} // namespace

StreamClients::StreamClients(const std::string& server, const std::string& liveClient,
                             std::array<std::vector<float>, 2> signal, int64_t recordFrames, int64_t leadIn)
    : signal_(std::move(signal)), leadIn_(leadIn)
{
    // The buffers get their full size before the clients are activated, so the recorder's callback
    // only copies and never allocates. Their size is also the capacity at which recording stops.
    for (auto& channel : sent_)
        channel.assign(static_cast<size_t>(recordFrames), 0.0f);
    for (auto& channel : received_)
        channel.assign(static_cast<size_t>(recordFrames), 0.0f);

    player_ = openClient("player", server);
    recorder_ = openClient("recorder", server);
    for (int channel = 0; channel < 2; ++channel) {
        const std::string number = std::to_string(channel + 1);
        playerOut_[channel] = audioPort(player_, "out_" + number, false);
        recorderSent_[channel] = audioPort(recorder_, "sent_" + number, true);
        recorderReceived_[channel] = audioPort(recorder_, "received_" + number, true);
    }
    // Callbacks have to be set before jack_activate(). Both receive this object's address, so it
    // must stay in place until the clients are closed.
    jack_set_process_callback(player_, playPeriod, this);
    jack_set_process_callback(recorder_, recordPeriod, this);
    if (jack_activate(player_) != 0 || jack_activate(recorder_) != 0)
        throw std::runtime_error("cannot activate the test clients");
    // JACK may alter a requested client name that is already taken, so the port names are built
    // from the names it really gave. Ports can be connected only once their client is active.
    const std::string player = jack_get_client_name(player_), recorder = jack_get_client_name(recorder_);
    for (int channel = 0; channel < 2; ++channel) {
        const std::string number = std::to_string(channel + 1);
        connect(player_, player + ":out_" + number, liveClient + ":in_" + number);
        // The player's output also goes straight to the recorder. Together with the path through
        // the live client, this makes JACK run player, live client and recorder in that order
        // within a period.
        connect(player_, player + ":out_" + number, recorder + ":sent_" + number);
        connect(player_, liveClient + ":out_" + number, recorder + ":received_" + number);
    }
}

StreamClients::~StreamClients()
{
    // Closing the clients here ends the callbacks before the buffers and atomics they use are
    // destroyed.
    for (jack_client_t* client : {player_, recorder_}) {
        if (!client) continue;
        jack_deactivate(client);
        jack_client_close(client);
    }
}

void StreamClients::start()
{
    // Let the new connections reach the graph before the recording starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Until this is set the recorder returns early and recorded_ stays 0, so a player with a
    // positive lead-in stays silent too.
    recording_.store(true, std::memory_order_release);
}

bool StreamClients::waitUntilRecorded(double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The acquire load in recorded() pairs with the recorder's release store, so a true answer
    // means the samples are visible to this thread. The count is tested before the deadline, so a
    // finished recording is never reported as a timeout.
    while (recorded() < static_cast<int64_t>(sent_[0].size())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int StreamClients::playPeriod(jack_nframes_t frames, void* argument)
{
    StreamClients& self = *static_cast<StreamClients*>(argument);
    self.recorderPeriods_.load(std::memory_order_acquire); // the recorder's last period ran before this one
    // The lead-in ends on a period boundary. With leadIn 1000 and periods of 256, recorded_ reads
    // 1024 at the fifth recorded period, so the signal's first frame lands at sent index 1024, not
    // 1000.
    const bool playing = self.recorded_.load(std::memory_order_acquire) >= self.leadIn_;
    const int64_t length = static_cast<int64_t>(self.signal_[0].size());
    for (int channel = 0; channel < 2; ++channel) {
        float* out = static_cast<float*>(jack_port_get_buffer(self.playerOut_[channel], frames));
        for (jack_nframes_t frame = 0; frame < frames; ++frame) {
            const int64_t position = self.played_ + frame;
            // Past the end the output is silence: a signal of 1000 frames fills 232 frames of its
            // fourth 256-frame period and leaves 24 at zero. The length comes from channel 0, so
            // channel 1 must be at least as long.
            out[frame] = playing && position < length ? self.signal_[channel][static_cast<size_t>(position)] : 0.0f;
        }
    }
    // Advanced once, after both channels, so that they read the same positions.
    if (playing) self.played_ += frames;
    self.playerPeriods_.fetch_add(1, std::memory_order_release);
    return 0;
}

int StreamClients::recordPeriod(jack_nframes_t frames, void* argument)
{
    StreamClients& self = *static_cast<StreamClients*>(argument);
    // The server runs the player before the recorder in every period, and
    // the recorder before the player's next; these say so to the thread
    // sanitizer, which does not see the server's own signals between the two.
    self.playerPeriods_.load(std::memory_order_acquire);
    // The destructor counts the period on every way out, the early returns included.
    struct Done {
        std::atomic<uint64_t>& periods;
        ~Done() { periods.fetch_add(1, std::memory_order_release); }
    } done{self.recorderPeriods_};
    if (!self.recording_.load(std::memory_order_acquire)) return 0;
    // Relaxed is enough because this callback is the only writer of recorded_.
    const int64_t recorded = self.recorded_.load(std::memory_order_relaxed);
    const int64_t capacity = static_cast<int64_t>(self.sent_[0].size());
    if (recorded >= capacity) return 0;
    const uint32_t now = jack_last_frame_time(self.recorder_);
    // The first period has no predecessor to compare with. Later, a period of 256 frames at time
    // 4096 must be followed by one at 4352; any other time counts as one gap, however many frames
    // were skipped. The unsigned sum wraps just as the server's frame counter does.
    if (recorded == 0)
        self.firstFrameTime_.store(now, std::memory_order_relaxed);
    else if (now != self.nextFrameTime_)
        self.gaps_.fetch_add(1, std::memory_order_relaxed);
    self.nextFrameTime_ = now + frames;
    // The last period is cut to the room left: with capacity 1000 and 768 recorded, 232 of 256
    // frames are kept.
    const int64_t count = std::min<int64_t>(frames, capacity - recorded);
    for (int channel = 0; channel < 2; ++channel) {
        const float* sent = static_cast<const float*>(jack_port_get_buffer(self.recorderSent_[channel], frames));
        const float* received =
            static_cast<const float*>(jack_port_get_buffer(self.recorderReceived_[channel], frames));
        std::memcpy(self.sent_[channel].data() + recorded, sent, static_cast<size_t>(count) * sizeof(float));
        std::memcpy(self.received_[channel].data() + recorded, received, static_cast<size_t>(count) * sizeof(float));
    }
    // Stored after both channels are copied; any earlier and a reader could see the count before
    // the samples.
    self.recorded_.store(recorded + count, std::memory_order_release);
    return 0;
}

jack_latency_range_t StreamClients::latency(const std::string& port, jack_latency_callback_mode_t mode) const
{
    // An unknown port answers {0, 0}, which looks the same as a port without latency.
    jack_latency_range_t range{0, 0};
    jack_port_t* found = jack_port_by_name(player_, port.c_str());
    if (found) jack_port_get_latency_range(found, mode, &range);
    return range;
}

bool StreamClients::clientExists(const std::string& name) const
{
    // Looks for ports, so a client counts only while it has at least one. The anchor and the colon
    // keep a longer name with the same beginning or ending from matching. JACK answers null when
    // nothing matches, and the array must be released with jack_free().
    const char** ports = jack_get_ports(player_, ("^" + name + ":").c_str(), nullptr, 0);
    const bool any = ports && ports[0];
    if (ports) jack_free(ports);
    return any;
}
