#pragma once

#include <jack/jack.h>

#include <string>
#include <vector>

namespace sfxhost::live {

// A client of the running JACK server (or of PipeWire's JACK), closed with
// this object. Never starts a server itself.
class JackClient {
  public:
    // Opens a client named name (the server adds a number when the name is
    // taken). Throws HostError (failed) when no server runs.
    explicit JackClient(const std::string& name);
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    jack_client_t* handle() const { return client_; }
    std::string name() const;

    // Registers an audio port of this client; Throws HostError (failed).
    jack_port_t* registerAudioPort(const std::string& shortName, bool input);

    // Audio ports of the whole graph with all these flags (JackPortIsOutput,
    // JackPortIsPhysical, ...), in the server's order.
    std::vector<std::string> audioPorts(unsigned long flags) const;

    // Throws HostError (failed) when the client cannot be activated.
    void activate();
    // Stops the process callback; after it returns the callback runs no more.
    void deactivate() noexcept;
    // The server has gone (its shutdown callback said so): there is nothing
    // left to deactivate, and asking it would wait for an answer that never
    // comes. Closing still releases the client's own resources.
    void serverGone() noexcept { active_ = false; }

    // Connects source (an output port) to destination (an input port).
    // Throws HostError (failed) naming both.
    void connect(const std::string& source, const std::string& destination);

  private:
    jack_client_t* client_ = nullptr;
    bool active_ = false;
};

// The name of the server a client connects to: $JACK_DEFAULT_SERVER, else
// "default".
std::string jackServerName();

} // namespace sfxhost::live
