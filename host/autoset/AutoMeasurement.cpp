#include "AutoMeasurement.h"

#include <algorithm>
#include <cmath>

#include "LevelHistogram.h"
#include "TrialCosts.h"
#include "TrialScorer.h"

namespace sfxhost::autoset {

namespace {

double decibels(double level) { return level > 0 ? 20.0 * std::log10(level) : -200.0; }

struct Window {
    double rms;
    float peak;
};

// A window of one channel of interleaved frames (every `stride`-th sample).
Window windowOf(const float* samples, int64_t frames, int64_t stride = 1)
{
    double energy = 0;
    float peak = 0;
    for (int64_t f = 0; f < frames; ++f) {
        const float sample = samples[f * stride];
        energy += static_cast<double>(sample) * sample;
        peak = std::max(peak, std::fabs(sample));
    }
    return {frames > 0 ? std::sqrt(energy / static_cast<double>(frames)) : 0.0, peak};
}

// The windows of both channels of interleaved stereo frames in one pass,
// each summed as windowOf sums it.
void windowsOfPair(const float* frames, int64_t count, Window& left, Window& right)
{
    double leftEnergy = 0, rightEnergy = 0;
    float leftPeak = 0, rightPeak = 0;
    for (int64_t f = 0; f < count; ++f) {
        const float a = frames[2 * f], b = frames[2 * f + 1];
        leftEnergy += static_cast<double>(a) * a;
        rightEnergy += static_cast<double>(b) * b;
        leftPeak = std::max(leftPeak, std::fabs(a));
        rightPeak = std::max(rightPeak, std::fabs(b));
    }
    const double n = static_cast<double>(count);
    left = {count > 0 ? std::sqrt(leftEnergy / n) : 0.0, leftPeak};
    right = {count > 0 ? std::sqrt(rightEnergy / n) : 0.0, rightPeak};
}

int crossingsOf(const float* samples, int64_t frames)
{
    // Counted without a branch, so that the loop runs several samples at
    // a time (a count in any order is the same count).
    int crossings = 0;
    for (int64_t f = 1; f < frames; ++f)
        crossings += static_cast<int>(samples[f - 1] != 0.0f) & static_cast<int>(samples[f - 1] * samples[f] <= 0.0f);
    return crossings;
}

// Where the stretches begin, for a file of `frames` frames.
std::vector<int64_t> stretchStarts(int64_t frames, int64_t trialFrames, int64_t stretchFrames)
{
    if (frames < 0 || frames <= trialFrames) return {0};
    const int64_t count = std::max<int64_t>(2, trialFrames / stretchFrames);
    std::vector<int64_t> starts;
    for (int64_t k = 0; k < count; ++k)
        starts.push_back(k * (frames - stretchFrames) / (count - 1));
    return starts;
}

// The frames of a window, of all the stretches together and of one.
struct Sizes {
    int64_t window, trial, stretch;
};

Sizes sizesFor(int32_t sampleRate, int channels)
{
    const double rate = sampleRate;
    // At high rates and with many channels, shorter: the trials hold no more
    // samples than a minute of stereo at 48 kHz.
    const double scale = std::min(1.0, static_cast<double>(AutoMeasurement::trialSamples) /
                                           (rate * AutoMeasurement::trialSeconds * std::max(channels, 1)));
    return {std::max<int64_t>(1, std::llround(rate * AutoMeasurement::windowSeconds)),
            std::max<int64_t>(1, static_cast<int64_t>(rate * AutoMeasurement::trialSeconds * scale)),
            std::max<int64_t>(1, static_cast<int64_t>(rate * AutoMeasurement::stretchSeconds * scale))};
}

// The quiet windows of a channel, joined: up to this many frames (and the
// window that passes it).
int64_t quietLimitOf(int32_t sampleRate) { return int64_t{4} * std::max(sampleRate, 0); }

// Appends `frames` samples of one channel of interleaved frames to a
// stretch's channel, which never grows past `keep` frames: its room grows as
// it fills, to `keep` at the most.
void appendKept(std::vector<float>& samples, const float* interleaved, int64_t frames, int channels, int64_t keep)
{
    while (static_cast<int64_t>(samples.capacity() - samples.size()) < frames)
        samples.reserve(static_cast<size_t>(
            std::min<int64_t>(keep, std::max<int64_t>(4096, 2 * static_cast<int64_t>(samples.capacity())))));
    const size_t at = samples.size();
    samples.resize(at + static_cast<size_t>(frames));
    float* into = samples.data() + at;
    for (int64_t f = 0; f < frames; ++f)
        into[f] = interleaved[f * channels];
}

} // namespace

int64_t autoMemoryNeeded(int32_t sampleRate, int channels, int64_t totalFrames)
{
    const Sizes sizes = sizesFor(sampleRate, channels);
    const int64_t kept = totalFrames > 0 ? std::min(totalFrames, sizes.trial) : sizes.trial;
    const int64_t stretch = std::min(kept, sizes.stretch > 0 && totalFrames > sizes.trial ? sizes.stretch : kept);
    const int64_t quiet = std::min(kept, quietLimitOf(sampleRate) + sizes.window);
    constexpr int64_t sample = sizeof(float);
    const int64_t measurement = sample * channels * (kept + quiet + 2 * sizes.window) +
                                2 * LevelHistogram::bytes * channels +
                                static_cast<int64_t>(sizeof(double)) * (kept / sizes.window + 1) +
                                static_cast<int64_t>(sizeof(Window)) * channels * (kept / sizes.window + 1);
    // A trial's output: two channels of a stretch or of the quiet windows
    // (the effect that runs the trials keeps both from run to run); and
    // what it scores, per window; the trials' scorers, of every stretch and
    // channel, and the shares of sound they keep; and the helpers that run trials side by side.
    const int64_t trial = sample * 2 * std::max(stretch, quiet) + 3 * (stretch / sizes.window + 1) * 8 +
                          channels * TrialScorer::bytesFor(kept / std::max(1, sampleRate / 50) + 8) +
                          TrialScorer::weighedBytes + TrialCosts::helperBytes(sampleRate, channels);
    return measurement + trial;
}

AutoMeasurement measureForAuto(const FrameSource& read, int32_t sampleRate, int channels, int64_t totalFrames)
{
    AutoMeasurement measured;
    measured.sampleRate = sampleRate;
    measured.channels = channels;
    const double rate = sampleRate;
    const Sizes sizes = sizesFor(sampleRate, channels);
    const int64_t windowFrames = sizes.window;
    const std::vector<int64_t> starts = stretchStarts(totalFrames, sizes.trial, sizes.stretch);
    const int64_t keep = starts.size() == 1 ? sizes.trial : sizes.stretch;

    // Per channel its windows' RMS levels and peaks, binned.
    std::vector<LevelHistogram> levels(static_cast<size_t>(channels)), peaks(static_cast<size_t>(channels));
    std::vector<int64_t> silentWindows(static_cast<size_t>(channels));
    std::vector<float> block(static_cast<size_t>(windowFrames * channels));
    // The levels of the stretches' windows, per stretch and channel, where
    // the read windows are theirs (a stretch that starts on a window's
    // start); else they are measured again below.
    std::vector<std::vector<std::vector<Window>>> stretchWindows;
    std::vector<Window> windows(static_cast<size_t>(channels));
    size_t stretch = 0;
    for (int64_t at = 0;;) {
        const int64_t frames = read(block.data(), windowFrames);
        if (frames == 0) break;
        if (frames == windowFrames) ++measured.windows;
        if (channels == 2) windowsOfPair(block.data(), frames, windows[0], windows[1]);
        for (int c = 0; c < channels; ++c) {
            if (channels != 2) windows[static_cast<size_t>(c)] = windowOf(block.data() + c, frames, channels);
            const Window window = windows[static_cast<size_t>(c)];
            if (window.peak > 0 && frames == windowFrames) {
                levels[static_cast<size_t>(c)].add(window.rms);
                peaks[static_cast<size_t>(c)].add(window.peak);
            } else if (frames == windowFrames)
                ++silentWindows[static_cast<size_t>(c)];
        }
        // The frames that fall into the current stretch.
        while (stretch < starts.size() && at >= starts[stretch] + keep)
            ++stretch;
        if (stretch < starts.size()) {
            if (measured.stretches.size() <= stretch) {
                measured.stretches.resize(stretch + 1, std::vector<std::vector<float>>(static_cast<size_t>(channels)));
                stretchWindows.resize(stretch + 1, std::vector<std::vector<Window>>(static_cast<size_t>(channels)));
                // Where the length is known, the stretch's room at once,
                // not grown (and copied) as it fills.
                if (totalFrames > 0)
                    for (auto& samples : measured.stretches[stretch])
                        samples.reserve(
                            static_cast<size_t>(std::clamp<int64_t>(totalFrames - starts[stretch], 0, keep)));
            }
            const int64_t from = std::max(at, starts[stretch]) - at;
            const int64_t to = std::min(at + frames, starts[stretch] + keep) - at;
            if (from < to)
                for (int c = 0; c < channels; ++c)
                    appendKept(measured.stretches[stretch][static_cast<size_t>(c)], block.data() + from * channels + c,
                               to - from, channels, keep);
            const int64_t offset = at - starts[stretch];
            if (from == 0 && to == windowFrames && offset % windowFrames == 0)
                for (int c = 0; c < channels; ++c) {
                    std::vector<Window>& kept = stretchWindows[stretch][static_cast<size_t>(c)];
                    if (static_cast<int64_t>(kept.size()) == offset / windowFrames)
                        kept.push_back(windows[static_cast<size_t>(c)]);
                }
        }
        at += frames;
        if (frames < windowFrames) break;
    }

    // The levels of a stretch's windows of a channel, measured again where
    // the reading did not keep them all.
    auto windowsOf = [&](size_t part, int c) -> const std::vector<Window>& {
        std::vector<Window>& kept = stretchWindows[part][static_cast<size_t>(c)];
        const std::vector<float>& samples = measured.stretches[part][static_cast<size_t>(c)];
        const size_t count = samples.size() / static_cast<size_t>(windowFrames);
        if (kept.size() != count) {
            kept.clear();
            for (size_t w = 0; w < count; ++w)
                kept.push_back(windowOf(samples.data() + w * static_cast<size_t>(windowFrames), windowFrames));
        }
        return kept;
    };

    measured.channel.resize(static_cast<size_t>(channels));
    const auto quietLimit = static_cast<size_t>(quietLimitOf(sampleRate));
    for (int c = 0; c < channels; ++c) {
        AutoMeasurement::Channel& channel = measured.channel[static_cast<size_t>(c)];
        if (levels[static_cast<size_t>(c)].count() == 0) continue;
        channel.silent = false;
        const double floor = levels[static_cast<size_t>(c)].shareStaysUnder(0.1);
        channel.floorDb = decibels(floor);
        channel.loudDb = decibels(peaks[static_cast<size_t>(c)].shareStaysUnder(0.9));
        // The quietest tenth of the windows digitally silent: the pauses hold
        // no noise, and the quietest of the other windows are soft words,
        // which a threshold placed over them would cut.
        if (static_cast<double>(silentWindows[static_cast<size_t>(c)]) >= 0.1 * static_cast<double>(measured.windows)) {
            channel.silentPauses = true;
            channel.floorDb = -200;
            continue;
        }
        // The quiet windows of the stretches, and their crossings.
        std::vector<double> crossings;
        size_t stretched = 0;
        for (const auto& part : measured.stretches)
            stretched += part[static_cast<size_t>(c)].size();
        for (size_t part = 0; part < measured.stretches.size(); ++part) {
            const std::vector<float>& samples = measured.stretches[part][static_cast<size_t>(c)];
            const std::vector<Window>& levels = windowsOf(part, c);
            for (size_t w = 0; w + static_cast<size_t>(windowFrames) <= samples.size();
                 w += static_cast<size_t>(windowFrames)) {
                const Window window = levels[w / static_cast<size_t>(windowFrames)];
                if (window.peak == 0 || window.rms > 1.12 * floor) continue;
                // From the sample before the window, so that a crossing at its start counts.
                crossings.push_back(w > 0 ? crossingsOf(samples.data() + w - 1, windowFrames + 1)
                                          : crossingsOf(samples.data(), windowFrames));
                if (channel.quiet.empty() && channel.quiet.capacity() == 0)
                    channel.quiet.reserve(std::min(quietLimit + static_cast<size_t>(windowFrames), stretched));
                if (channel.quiet.size() < quietLimit)
                    channel.quiet.insert(channel.quiet.end(), samples.begin() + static_cast<std::ptrdiff_t>(w),
                                         samples.begin() + static_cast<std::ptrdiff_t>(w) + windowFrames);
            }
        }
        // The middle half of the windows: the soft ends of words among the
        // quiet windows cross zero more often than the noise.
        std::sort(crossings.begin(), crossings.end());
        double middle = 0;
        const size_t first = crossings.size() / 4, last = std::max(first + 1, crossings.size() - crossings.size() / 4);
        for (size_t w = first; w < last && w < crossings.size(); ++w)
            middle += crossings[w];
        channel.crossingsPerSecond =
            crossings.empty() ? 0
                              : middle / static_cast<double>(last - first) * rate / static_cast<double>(windowFrames);
    }

    // Pairs of channels: their correlation where both are loud.
    for (int c = 0; c + 1 < channels; c += 2) {
        const double leftLoud = std::pow(10.0, measured.channel[static_cast<size_t>(c)].loudDb / 20) * 0.1;
        const double rightLoud = std::pow(10.0, measured.channel[static_cast<size_t>(c + 1)].loudDb / 20) * 0.1;
        double both = 0, left = 0, right = 0;
        for (size_t part = 0; part < measured.stretches.size(); ++part) {
            const std::vector<float>& a = measured.stretches[part][static_cast<size_t>(c)];
            const std::vector<float>& b = measured.stretches[part][static_cast<size_t>(c + 1)];
            const std::vector<Window>& aLevels = windowsOf(part, c);
            const std::vector<Window>& bLevels = windowsOf(part, c + 1);
            for (size_t w = 0; w + static_cast<size_t>(windowFrames) <= a.size();
                 w += static_cast<size_t>(windowFrames)) {
                if (aLevels[w / static_cast<size_t>(windowFrames)].peak < leftLoud ||
                    bLevels[w / static_cast<size_t>(windowFrames)].peak < rightLoud)
                    continue;
                for (size_t f = w; f < w + static_cast<size_t>(windowFrames); ++f) {
                    both += static_cast<double>(a[f]) * b[f];
                    left += static_cast<double>(a[f]) * a[f];
                    right += static_cast<double>(b[f]) * b[f];
                }
            }
        }
        measured.pairCorrelation.push_back(left > 0 && right > 0 ? both / std::sqrt(left * right) : 0.0);
    }
    return measured;
}

AutoMeasurement measureForAuto(const std::vector<std::vector<float>>& channels, int32_t sampleRate)
{
    const auto count = static_cast<int>(channels.size());
    const int64_t total = channels.empty() ? 0 : static_cast<int64_t>(channels[0].size());
    int64_t at = 0;
    return measureForAuto(
        [&](float* interleaved, int64_t frames) {
            const int64_t taken = std::min(frames, total - at);
            for (int64_t f = 0; f < taken; ++f)
                for (int c = 0; c < count; ++c)
                    interleaved[f * count + c] = channels[static_cast<size_t>(c)][static_cast<size_t>(at + f)];
            at += taken;
            return taken;
        },
        sampleRate, count, total);
}

} // namespace sfxhost::autoset
