#pragma once

#include <string>

#include "EffectDescriptor.h"

namespace sfxhost::loader {

// SFXPluginMain as a host calls it.
using PluginEntry = EffectDescriptor*(SFX_CALLBACK*)(HostCallback hostCallback);

// A loaded module of this interface. Loading finds SFXPluginMain by name; the
// module stays loaded for the life of this object (effects made from it must be
// closed first).
class PluginModule {
  public:
    // Loads the module at path. On failure, valid() is false and error() says why.
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(PluginModule&& other) noexcept;
    PluginModule& operator=(PluginModule&& other) noexcept;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // The path it was loaded from, as given: how messages name the module.
    const std::string& path() const { return path_; }
    bool valid() const { return entry_ != nullptr; }
    const std::string& error() const { return error_; }
    PluginEntry entry() const { return entry_; }

  private:
    void release() noexcept;

    std::string path_;
    void* handle_ = nullptr;
    PluginEntry entry_ = nullptr;
    std::string error_;
};

} // namespace sfxhost::loader
