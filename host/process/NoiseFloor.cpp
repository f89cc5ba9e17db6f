/*
 * Reads the input in short windows, keeps the peak of each one that is not silent, and returns in
 * decibels the peak that bounds the quietest share of them. The reader is rewound before the
 * result is judged, so it stands at the start even when silence raises the error.
 */
#include "NoiseFloor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "HostError.h"
#include "SoundFileReader.h"

namespace sfxhost::process {

NoiseFloor measureNoiseFloor(audiofile::SoundFileReader& reader)
{
    if (!reader.canRewind())
        throw common::usageError(reader.path() + ": =auto measures the whole input before processing it, and a stream "
                                         "cannot be read twice; set a value instead");
    const int channels = reader.channels();
    // 960 frames at 48000 Hz; the minimum of 1 matters below 25 Hz, where the product rounds to 0.
    const auto windowFrames = std::max<int64_t>(1, std::llround(reader.sampleRate() * NoiseFloor::windowSeconds));
    std::vector<float> window(static_cast<size_t>(windowFrames * channels));
    std::vector<float> peaks;

    // Full windows only, except for a file shorter than one window.
    for (;;) {
        const int64_t frames = reader.read(window.data(), windowFrames);
        if (frames == 0 || (frames < windowFrames && !peaks.empty())) break;
        float peak = 0.0f;
        for (int64_t i = 0; i < frames * channels; ++i) peak = std::max(peak, std::fabs(window[static_cast<size_t>(i)]));
        if (peak > 0.0f) peaks.push_back(peak);
        if (frames < windowFrames) break;
    }
    reader.rewind();
    if (peaks.empty())
        throw common::fileError(reader.path(), "holds only digital silence: there is no noise floor to measure");

    // The level that the quietest tenth stays under: the largest of them.
    const auto quiet = static_cast<size_t>(std::ceil(static_cast<double>(peaks.size()) * NoiseFloor::quietShare));
    // With 25 peaks, ceil(2.5) = 3 picks index 2, the third smallest.
    const auto nth = peaks.begin() + static_cast<std::ptrdiff_t>(std::max<size_t>(quiet, 1) - 1);
    std::nth_element(peaks.begin(), nth, peaks.end());
    // Only peaks above 0 were kept, so the logarithm is finite; a peak of 0.001 gives -60 dB.
    return NoiseFloor{20.0 * std::log10(static_cast<double>(*nth)), static_cast<int64_t>(peaks.size())};
}

} // namespace sfxhost::process
