#pragma once

// The calling convention of every function that crosses the module boundary:
// SFXPluginMain, the five descriptor entries and the host's callback. On 32-bit
// Windows hosts call these with the C convention; elsewhere there is only one.
#if defined(_WIN32) && !defined(_WIN64)
#define SFX_CALLBACK __cdecl
#else
#define SFX_CALLBACK
#endif

// Marks the module's one exported function. On Windows the module-definition
// file names the export; elsewhere everything else has hidden visibility.
#if defined(_WIN32)
#define SFX_EXPORT extern "C" __declspec(dllexport)
#else
#define SFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif
