/*
 * Measures two levels in one pass over the input: the floor from the RMS of the quiet windows and
 * the loud level from the peaks. Each window that is not silent adds one entry to both lists, and
 * shareStaysUnder() then picks one value from each. The reader is rewound before the lists are
 * judged.
 */
#include "NoiseFloorMeasurement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "HostError.h"
#include "NonFiniteSamples.h"
#include "SoundFileReader.h"

namespace sfxhost::process {

namespace {

// The value that the given share of the values stay under (share 0.1: the
// largest of the smallest tenth); reorders values.
double shareStaysUnder(std::vector<double>& values, double share)
{
    // Of 25 values a share of 0.1 gives ceil(2.5) = 3, so the third smallest. values must not be
    // empty, or the clamp's bounds would cross.
    const auto count = static_cast<size_t>(std::ceil(static_cast<double>(values.size()) * share));
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(std::clamp<size_t>(count, 1, values.size()) - 1);
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
}

// level must be above 0, which holds for both lists because silent windows are left out.
double decibels(double level) { return 20.0 * std::log10(level); }

} // namespace

NoiseFloor measureNoiseFloor(audiofile::SoundFileReader& reader)
{
    if (!reader.canRewind())
        throw common::usageError(reader.path() + ": =auto measures the whole input before processing it, and a stream "
                                                 "cannot be read twice; set a value instead");
    const int channels = reader.channels();
    const auto windowFrames = std::max<int64_t>(1, std::llround(reader.sampleRate() * NoiseFloor::windowSeconds));
    std::vector<float> window(static_cast<size_t>(windowFrames * channels));
    std::vector<double> levels, peaks;

    // Full windows only, except for a file shorter than one window. Samples
    // that are not finite are measured as the 0 the effect is given.
    pipeline::NonFiniteSamples nonFinite;
    for (int64_t at = 0;;) {
        const int64_t frames = reader.read(window.data(), windowFrames);
        // Comes before the measuring, since an infinity would take over the peak and a NaN the
        // energy sum. at is the position of the window's first frame, so it advances only
        // afterwards.
        nonFinite.replace(window.data(), frames * channels, channels, at, reader.path());
        at += frames;
        if (frames == 0 || (frames < windowFrames && !peaks.empty())) break;
        const int64_t samples = frames * channels;
        float peak = 0.0f;
        double energy = 0.0;
        for (int64_t i = 0; i < samples; ++i) {
            const float sample = window[static_cast<size_t>(i)];
            peak = std::max(peak, std::fabs(sample));
            // Squared in double, as the square of a very quiet float sample would underflow to 0.
            energy += static_cast<double>(sample) * sample;
        }
        if (peak > 0.0f) {
            peaks.push_back(peak);
            // The mean runs over the samples of all channels: a steady 0.5 in one of two channels,
            // the other silent, gives about 0.354, while the peak is 0.5.
            levels.push_back(std::sqrt(energy / static_cast<double>(samples)));
        }
        if (frames < windowFrames) break;
    }
    reader.rewind();
    if (peaks.empty())
        throw common::fileError(reader.path(), "holds only digital silence: there is no noise floor to measure");

    NoiseFloor floor;
    floor.windows = static_cast<int64_t>(peaks.size());
    floor.levelDb = decibels(shareStaysUnder(levels, NoiseFloor::quietShare));
    floor.loudDb = decibels(shareStaysUnder(peaks, 1.0 - NoiseFloor::loudShare));
    return floor;
}

} // namespace sfxhost::process
