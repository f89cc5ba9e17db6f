// libjack loaded when the first JACK client is opened, not when sfxhost
// starts: every subcommand but `live` then runs without it. Each JACK
// function that sfxhost calls is defined here and calls libjack's through a
// pointer, all of them resolved by the first jack_client_open (or the first
// setting of the error or info function) before any client exists; the
// audio callback's calls are one indirect call each, with no lock and no
// check. Where libjack cannot be loaded, jack_client_open fails as with no
// server, and says why on stderr.

#include <dlfcn.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// One list drives both the pointers in Library and their lookup in loadJack, so a name added here
// gains both; its forwarding function in the extern "C" block still has to be written by hand. The
// installed libjack must have each name: a single missing one makes loadJack answer false, and
// then no client opens at all.
#define SFX_JACK_FUNCTIONS(X)                                                                                          \
    X(jack_activate)                                                                                                   \
    X(jack_client_close)                                                                                               \
    X(jack_client_name_size)                                                                                           \
    X(jack_client_open)                                                                                                \
    X(jack_connect)                                                                                                    \
    X(jack_deactivate)                                                                                                 \
    X(jack_free)                                                                                                       \
    X(jack_get_buffer_size)                                                                                            \
    X(jack_get_client_name)                                                                                            \
    X(jack_get_ports)                                                                                                  \
    X(jack_get_sample_rate)                                                                                            \
    X(jack_last_frame_time)                                                                                            \
    X(jack_on_info_shutdown)                                                                                           \
    X(jack_port_by_name)                                                                                               \
    X(jack_port_flags)                                                                                                 \
    X(jack_port_get_buffer)                                                                                            \
    X(jack_port_get_latency_range)                                                                                     \
    X(jack_port_name)                                                                                                  \
    X(jack_port_register)                                                                                              \
    X(jack_port_set_latency_range)                                                                                     \
    X(jack_recompute_total_latencies)                                                                                  \
    X(jack_set_error_function)                                                                                         \
    X(jack_set_info_function)                                                                                          \
    X(jack_set_latency_callback)                                                                                       \
    X(jack_set_process_callback)                                                                                       \
    X(jack_set_sample_rate_callback)                                                                                   \
    X(jack_set_thread_init_callback)                                                                                   \
    X(jack_set_xrun_callback)

struct Library {
// For jack_free this declares a member jack_free of type decltype(&::jack_free), null until
// resolved. Taking the type from jack.h keeps the pointer in step with the declaration, and the
// leading :: names the global function rather than the member.
#define SFX_JACK_POINTER(name) decltype(&::name) name = nullptr;
    SFX_JACK_FUNCTIONS(SFX_JACK_POINTER)
#undef SFX_JACK_POINTER
    bool loaded = false;
};

// Written only inside loadJack's call_once, which is why the forwarding functions read it without
// a lock.
Library library;

// Answers whether libjack and every function are there.
bool loadJack()
{
    // The first outcome is kept for the life of the process, failure included. JackClient's
    // constructor comes here up to four times (both message functions, the name size, the open),
    // yet a missing library is looked for and reported once.
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOW binds the functions libjack itself needs, so that a broken installation fails
        // here and not in the middle of an audio callback. The handle is never closed, as the
        // pointers taken from it must hold until the process ends.
        void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            std::fprintf(stderr, "sfxhost: cannot load the JACK library: %s\n", dlerror());
            return;
        }
        bool complete = true;
// Looking up through handle finds libjack's function; a search of the whole process could find the
// one of the same name defined below, which would then call itself. The assignment is a statement
// of its own, so the other names are still looked up after one is missing.
#define SFX_JACK_RESOLVE(name)                                                                                         \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));                                     \
    complete = complete && library.name != nullptr;
        SFX_JACK_FUNCTIONS(SFX_JACK_RESOLVE)
#undef SFX_JACK_RESOLVE
        if (!complete) std::fprintf(stderr, "sfxhost: the JACK library lacks functions that sfxhost calls\n");
        // True only with the full set, so that no forwarding function meets a null pointer once a
        // client exists.
        library.loaded = complete;
    });
    return library.loaded;
}

} // namespace

extern "C" {

jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    if (!loadJack()) {
        // Filled in here because there is no libjack to do it; a caller that does not want the
        // status may pass null.
        if (status) *status = static_cast<jack_status_t>(JackFailure | JackInitFailure);
        return nullptr;
    }
    // A variable argument list cannot be handed on as it came, so the one argument that
    // JackServerName announces is read and passed again. It may be read only with that flag set,
    // since va_arg on an argument that was not passed is undefined. JackClient sets
    // JackNoStartServer alone and so takes the last return.
    if (options & JackServerName) {
        va_list arguments;
        va_start(arguments, status);
        const char* server = va_arg(arguments, const char*);
        va_end(arguments);
        return library.jack_client_open(name, options, status, server);
    }
    return library.jack_client_open(name, options, status);
}

void jack_set_error_function(void (*function)(const char*))
{
    // JackClient's constructor calls this before any other JACK function, so for it the library is
    // loaded here. Where that fails the handler is dropped, as there will be no messages to route.
    if (loadJack()) library.jack_set_error_function(function);
}

void jack_set_info_function(void (*function)(const char*))
{
    if (loadJack()) library.jack_set_info_function(function);
}

// The rest take a client or what one gave, so libjack is loaded by then.
int jack_activate(jack_client_t* client) { return library.jack_activate(client); }
// Ends the client but leaves libjack loaded, so a later client opens without a new lookup.
int jack_client_close(jack_client_t* client) { return library.jack_client_close(client); }
// Before any client, as jack_client_open: 0 where libjack cannot be loaded.
int jack_client_name_size() { return loadJack() ? library.jack_client_name_size() : 0; }
int jack_connect(jack_client_t* client, const char* source, const char* destination)
{
    // The result goes back unchanged, as JackClient::connect has to tell EEXIST from a real
    // failure.
    return library.jack_connect(client, source, destination);
}
int jack_deactivate(jack_client_t* client) { return library.jack_deactivate(client); }
void jack_free(void* pointer) { library.jack_free(pointer); }
jack_nframes_t jack_get_buffer_size(jack_client_t* client) { return library.jack_get_buffer_size(client); }
char* jack_get_client_name(jack_client_t* client) { return library.jack_get_client_name(client); }
const char** jack_get_ports(jack_client_t* client, const char* namePattern, const char* typePattern,
                            unsigned long flags)
{
    return library.jack_get_ports(client, namePattern, typePattern, flags);
}
jack_nframes_t jack_get_sample_rate(jack_client_t* client) { return library.jack_get_sample_rate(client); }
jack_nframes_t jack_last_frame_time(const jack_client_t* client) { return library.jack_last_frame_time(client); }
void jack_on_info_shutdown(jack_client_t* client, JackInfoShutdownCallback callback, void* argument)
{
    library.jack_on_info_shutdown(client, callback, argument);
}
jack_port_t* jack_port_by_name(jack_client_t* client, const char* name)
{
    return library.jack_port_by_name(client, name);
}
int jack_port_flags(const jack_port_t* port) { return library.jack_port_flags(port); }
// The buffer may differ from one cycle to the next, so its address is to be asked for in each
// process call and not kept.
void* jack_port_get_buffer(jack_port_t* port, jack_nframes_t frames)
{
    return library.jack_port_get_buffer(port, frames);
}
void jack_port_get_latency_range(jack_port_t* port, jack_latency_callback_mode_t mode, jack_latency_range_t* range)
{
    library.jack_port_get_latency_range(port, mode, range);
}
const char* jack_port_name(const jack_port_t* port) { return library.jack_port_name(port); }
jack_port_t* jack_port_register(jack_client_t* client, const char* name, const char* type, unsigned long flags,
                                unsigned long bufferSize)
{
    return library.jack_port_register(client, name, type, flags, bufferSize);
}
void jack_port_set_latency_range(jack_port_t* port, jack_latency_callback_mode_t mode, jack_latency_range_t* range)
{
    library.jack_port_set_latency_range(port, mode, range);
}
int jack_recompute_total_latencies(jack_client_t* client) { return library.jack_recompute_total_latencies(client); }
int jack_set_latency_callback(jack_client_t* client, JackLatencyCallback callback, void* argument)
{
    return library.jack_set_latency_callback(client, callback, argument);
}
// To be set before jack_activate, as JACK does not let an active client change it. libjack keeps
// argument and hands it to each call, so what it points to must outlive the callback's last run.
int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* argument)
{
    return library.jack_set_process_callback(client, callback, argument);
}
int jack_set_sample_rate_callback(jack_client_t* client, JackSampleRateCallback callback, void* argument)
{
    return library.jack_set_sample_rate_callback(client, callback, argument);
}
int jack_set_thread_init_callback(jack_client_t* client, JackThreadInitCallback callback, void* argument)
{
    return library.jack_set_thread_init_callback(client, callback, argument);
}
int jack_set_xrun_callback(jack_client_t* client, JackXRunCallback callback, void* argument)
{
    return library.jack_set_xrun_callback(client, callback, argument);
}

} // extern "C"
