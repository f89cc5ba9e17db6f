/*
 * Wraps one JACK client from opening to closing, and turns JACK's failures into HostError messages
 * that name the server. Ports are registered and connected through the open client, and active_
 * records whether there is a running callback to stop before it is closed.
 */
#include "JackClient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ClientName.h"
#include "HostError.h"

namespace sfxhost::live {

using common::ExitStatus;
using common::HostError;

namespace {

// libjack reports its troubles on stderr by default; the host says in its
// own words what went wrong, once.
void quietly(const char*) {}

std::string jackFailure(const std::string& what, const std::string& reason)
{
    return "JACK (server \"" + jackServerName() + "\"): " + what + ": " + reason;
}

} // namespace

std::string jackServerName()
{
    // A variable that is set but empty counts as unset.
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

JackClient::JackClient(const std::string& name)
{
    // Silenced before any other call, so that libjack's own messages about a failed open do not
    // appear beside the error thrown here.
    jack_set_error_function(quietly);
    jack_set_info_function(quietly);
    // The size counts the terminating NUL, and jackd2 answers one more
    // than it takes (65, taking 63 bytes).
    checkClientName(name, static_cast<size_t>(std::max(jack_client_name_size() - 2, 0)));
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    // The pointer decides before the status does: a client that did open can still carry
    // JackNameNotUnique, when the server gave it another name.
    if (client_) return;
    if (status & JackServerFailed)
        throw HostError(ExitStatus::failed,
                        jackFailure("no server is running", "start one (jackd, qjackctl, or PipeWire with its JACK "
                                                            "support) or name another in JACK_DEFAULT_SERVER"));
    if (status & JackInvalidOption) throw HostError(ExitStatus::failed, jackFailure("client " + name, "invalid name"));
    if (status & JackNameNotUnique)
        throw HostError(ExitStatus::failed, jackFailure("client " + name, "the name is taken"));
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(status));
    throw HostError(ExitStatus::failed,
                    jackFailure("client " + name, std::string("the server refused it (status ") + code + ")"));
}

JackClient::~JackClient()
{
    // Does nothing after serverGone, which cleared active_. The client itself is never null here,
    // as the constructor throws when none opened.
    deactivate();
    jack_client_close(client_);
}

// Asks libjack, since the name may differ from the one requested.
std::string JackClient::name() const { return jack_get_client_name(client_); }

jack_port_t* JackClient::registerAudioPort(const std::string& shortName, bool input)
{
    jack_port_t* port = jack_port_register(client_, shortName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           input ? JackPortIsInput : JackPortIsOutput, 0);
    if (!port) throw HostError(ExitStatus::failed, jackFailure("port " + shortName, "cannot be registered"));
    return port;
}

std::vector<std::string> JackClient::audioPorts(unsigned long flags) const
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    // Null means that no port matches, which is an empty list and not a failure.
    if (!ports) return names;
    for (const char** port = ports; *port; ++port)
        names.emplace_back(*port);
    // The names are copied by now; the list was allocated by libjack and goes back to it.
    jack_free(ports);
    return names;
}

void JackClient::activate()
{
    if (jack_activate(client_) != 0)
        throw HostError(ExitStatus::failed, jackFailure("client " + name(), "cannot be activated"));
    // Set only after success, so that a client that failed to activate is never deactivated.
    active_ = true;
}

void JackClient::deactivate() noexcept
{
    if (active_) jack_deactivate(client_);
    active_ = false;
}

void JackClient::connect(const std::string& source, const std::string& destination)
{
    const int result = jack_connect(client_, source.c_str(), destination.c_str());
    // EEXIST says the two ports are already connected, which is what was asked for.
    if (result != 0 && result != EEXIST)
        throw HostError(ExitStatus::failed, jackFailure(source + " -> " + destination, "cannot be connected"));
}

} // namespace sfxhost::live
