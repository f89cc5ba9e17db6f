#pragma once

#include <cstdint>
#include <string>

namespace sfxhost::validate {

// What `sfxhost validate --soak` is asked to do: a long stretch of stereo
// audio at 48 kHz through one effect, every parameter changed every 512
// frames (at the same frames whatever the block size).
struct SoakOptions {
    std::string modulePath;
    uint32_t seed = 1;
    double seconds = 60;     // of audio
    int32_t blockSize = 512; // 0: random sizes from 1 to 16384
};

inline constexpr float soakSampleRate = 48000.0f;
inline constexpr int64_t soakAutomationInterval = 512;

// Runs the soak and prints what it did, a digest of every output sample
// (equal digests: the same output, bit for bit) and the process's peak
// resident memory. Answers 0, or 1 when the effect cannot be made or gave a
// non-finite sample for finite input. Throws HostError for a module that
// cannot be loaded.
int soakModule(const SoakOptions& options);

} // namespace sfxhost::validate
