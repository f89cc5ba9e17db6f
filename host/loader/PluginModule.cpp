#include "PluginModule.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace sfxhost::loader {

namespace {

#if defined(_WIN32)
std::string lastSystemError()
{
    char message[512] = {};
    const DWORD code = GetLastError();
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                   sizeof message, nullptr);
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}
#endif

} // namespace

PluginModule::PluginModule(const std::string& path) : path_(path)
{
#if defined(_WIN32)
    // The path is UTF-8: the wide API takes every name a file can have.
    std::wstring widePath(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, widePath.data(), static_cast<int>(widePath.size()));
    HMODULE module = widePath.empty() ? nullptr : LoadLibraryW(widePath.c_str());
    if (!module) {
        error_ = "cannot load module: " + lastSystemError();
        return;
    }
    handle_ = module;
    entry_ = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "SFXPluginMain")));
#else
    // Only a file is loaded: a FIFO would keep the loader waiting for a
    // writer for ever, a device would be read without end.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error_ = std::string("cannot load module: it is ") +
                 (S_ISDIR(status.st_mode)    ? "a folder"
                  : S_ISFIFO(status.st_mode) ? "a FIFO"
                  : S_ISSOCK(status.st_mode) ? "a socket"
                                             : "a device") +
                 ", not a module file";
        return;
    }
    // A path without a slash would be searched for on the library path: a
    // module is always the file that was named, so make it explicit.
    const std::string explicitPath = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(explicitPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        error_ = std::string("cannot load module: ") + (reason ? reason : "unknown reason");
        return;
    }
    entry_ = reinterpret_cast<PluginEntry>(dlsym(handle_, "SFXPluginMain"));
#endif
    if (!entry_) {
        error_ = "not a plug-in module: it does not export SFXPluginMain";
        release();
    }
}

PluginModule::~PluginModule() { release(); }

PluginModule::PluginModule(PluginModule&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)), error_(std::move(other.error_))
{
}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

void PluginModule::release() noexcept
{
    if (handle_) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }
    handle_ = nullptr;
    entry_ = nullptr;
}

} // namespace sfxhost::loader
