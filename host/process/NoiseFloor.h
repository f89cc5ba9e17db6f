#pragma once

#include <cstdint>

namespace sfxhost::audiofile {
class SoundFileReader;
}

namespace sfxhost::process {

// The noise floor of a recording: the level that the quietest tenth of its
// short windows stays under. A window's level is its peak over all channels,
// which is what a gate compares with its threshold. Windows of digital
// silence are left out: they are no noise.
struct NoiseFloor {
    static constexpr double windowSeconds = 0.02;
    static constexpr double quietShare = 0.1;

    double levelDb = 0.0;   // dBFS
    int64_t windows = 0;    // windows measured
};

// Reads the whole file and rewinds it. Throws HostError (failed) when the
// file holds nothing but digital silence, (usage) for a stream, which cannot
// be rewound.
NoiseFloor measureNoiseFloor(audiofile::SoundFileReader& reader);

} // namespace sfxhost::process
