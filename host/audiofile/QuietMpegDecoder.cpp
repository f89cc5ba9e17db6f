// libsndfile's MP3 decoder (mpg123) prints a note to standard error for every
// damaged frame it passes over: thousands of lines for a small damaged file,
// between sfxhost's own messages. libsndfile offers no way to quiet it, so
// sfxhost takes the decoder's constructor, mpg123_new, and sets each new
// decoder quiet; the damage itself is still found and named in one warning.
// On Linux sfxhost's own mpg123_new comes first for libsndfile and calls the
// library's; in the static Windows build the linker wraps the library's.

#include <mpg123.h>

#if defined(_WIN32)

extern "C" mpg123_handle* __real_mpg123_new(const char* decoder, int* error);

extern "C" mpg123_handle* __wrap_mpg123_new(const char* decoder, int* error)
{
    mpg123_handle* handle = __real_mpg123_new(decoder, error);
    if (handle) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    return handle;
}

#else

#include <dlfcn.h>

// The library's functions, looked up where libsndfile found them.
template <typename Function> Function libraryFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

extern "C" __attribute__((visibility("default"))) mpg123_handle* mpg123_new(const char* decoder, int* error)
{
    using Constructor = mpg123_handle* (*)(const char*, int*);
    using Setter = int (*)(mpg123_handle*, enum mpg123_parms, long, double);
    static const auto construct = libraryFunction<Constructor>("mpg123_new");
    static const auto set = libraryFunction<Setter>("mpg123_param2");
    if (!construct) {
        if (error) *error = MPG123_ERR;
        return nullptr;
    }
    mpg123_handle* handle = construct(decoder, error);
    if (handle && set) set(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    return handle;
}

#endif
