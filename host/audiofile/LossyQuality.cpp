#include "LossyQuality.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace sfxhost::audiofile {

namespace {

// For each whole quality, the coding's own position on the scale 0 to 10
// (the library's level times -10, plus 10) at which it reaches the bit rate
// the MP3 encoder gives for that quality, as measured on speech over pink
// noise in stereo at 48 kHz (bench/lossy-bitrates).
using Positions = std::array<double, 11>;
constexpr Positions mp3Positions = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr Positions vorbisPositions = {0, 0.4, 0.9, 1.5, 2.55, 4.14, 5.05, 5.43, 5.7, 6.19, 6.9};
constexpr Positions opusPositions = {0.68, 0.855, 0.96, 1.07, 1.29, 1.6, 2.04, 2.37, 2.61, 3.05, 3.7};

double positionFor(const Positions& positions, double quality)
{
    const double clamped = std::clamp(quality, 0.0, 10.0);
    const auto below = static_cast<size_t>(std::min(std::floor(clamped), 9.0));
    const double share = clamped - static_cast<double>(below);
    return positions[below] + share * (positions[below + 1] - positions[below]);
}

} // namespace

double compressionLevel(int sampleType, double quality)
{
    const Positions& positions = (sampleType & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS ? vorbisPositions
                                 : (sampleType & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? opusPositions
                                                                                      : mp3Positions;
    // Just below 1, as the MP3 encoder's variable rate takes no level of 1.
    return std::min(1.0 - positionFor(positions, quality) / 10.0, 0.999);
}

} // namespace sfxhost::audiofile
