#pragma once

// The plug-ins' URIs, as the bundle's description names them.
namespace PluginUris {
inline constexpr const char* mono = "urn:noisegate:lv2:mono";
inline constexpr const char* stereo = "urn:noisegate:lv2:stereo";
} // namespace PluginUris
