#pragma once

namespace sfxhost::audiofile {

// The library's compression level (0 the best, 1 the smallest) for sfxhost's
// --quality (0 the smallest, 10 the best) in a lossy sample type: chosen per
// coding so that one quality gives about the same bit rate in Vorbis, Opus and
// MP3 (the README's table), fractions in between.
double compressionLevel(int sampleType, double quality);

} // namespace sfxhost::audiofile
