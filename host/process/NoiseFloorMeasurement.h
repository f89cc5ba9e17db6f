#pragma once

#include "NoiseFloor.h"

namespace sfxhost::audiofile {
class SoundFileReader;
}

namespace sfxhost::process {

using parameters::NoiseFloor;

// The noise floor and the loud level of a file (see NoiseFloor.h). Reads the
// whole file and rewinds it. Throws HostError (failed) when the file holds
// nothing but digital silence, (usage) for a stream, which cannot be rewound.
NoiseFloor measureNoiseFloor(audiofile::SoundFileReader& reader);

} // namespace sfxhost::process
