/*
 * Keeps running sums instead of samples: each frame adds to the totals and to the span of the file
 * it falls in, and decibels and shares are worked out when asked for. The three add functions can
 * be called independently. Each drops frames outside the file first, which also keeps spanOf from
 * dividing by zero for an empty file.
 */
#include "GateAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

void LevelMeter::add(float sample)
{
    const double value = sample;
    peak = std::max(peak, std::fabs(value));
    sumOfSquares += value * value;
    ++samples;
}

double LevelMeter::peakDb() const
{
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

double LevelMeter::rmsDb() const
{
    if (samples == 0 || sumOfSquares <= 0.0) return -std::numeric_limits<double>::infinity();
    // The factor is 10 because the mean is already of squares: a full-scale sine has a mean square
    // of 0.5, about -3.01 dB.
    return 10.0 * std::log10(sumOfSquares / static_cast<double>(samples));
}

GateAnalysis::GateAnalysis(int channels, int64_t frames, int spans)
    : channels_(channels), frames_(frames), spans_(static_cast<size_t>(std::max(spans, 1)))
{
}

GateAnalysis::Span& GateAnalysis::spanOf(int64_t frame)
{
    const auto count = static_cast<int64_t>(spans_.size());
    // With 1000 frames and 4 spans, frame 499 falls in span 1 (1996 / 1000) and frame 500 in span
    // 2.
    return spans_[static_cast<size_t>(std::min(count - 1, frame * count / frames_))];
}

void GateAnalysis::addInput(int64_t frame, const float* samples)
{
    if (frame < 0 || frame >= frames_) return;
    Span& span = spanOf(frame);
    for (int c = 0; c < channels_; ++c) {
        input_.add(samples[c]);
        // The ranges start at 0.0, so a span's range includes zero even where the waveform stays
        // on one side of it.
        span.inputMin = std::min(span.inputMin, samples[c]);
        span.inputMax = std::max(span.inputMax, samples[c]);
    }
}

void GateAnalysis::addOutput(int64_t frame, const float* samples)
{
    if (frame < 0 || frame >= frames_) return;
    Span& span = spanOf(frame);
    for (int c = 0; c < channels_; ++c) {
        output_.add(samples[c]);
        span.outputMin = std::min(span.outputMin, samples[c]);
        span.outputMax = std::max(span.outputMax, samples[c]);
    }
}

void GateAnalysis::addPair(int64_t frame, const float* input, const float* output)
{
    if (frame < 0 || frame >= frames_) return;
    int loudest = 0;
    // On a tie the lower channel is kept. The output is then taken from this same channel, so the
    // ratio compares like with like.
    for (int c = 1; c < channels_; ++c)
        if (std::fabs(input[c]) > std::fabs(input[loudest])) loudest = c;
    const double in = std::fabs(static_cast<double>(input[loudest]));
    if (in == 0.0) return; // silence in, nothing to learn about the gain
    const double out = std::fabs(static_cast<double>(output[loudest]));

    Span& span = spanOf(frame);
    ++span.pairs;
    span.pairedInputEnergy += in * in;
    span.pairedOutputEnergy += out * out;
    // Tested first, so a silenced pair is not counted as attenuated too; the two shares never
    // overlap.
    if (out == 0.0) {
        ++silenced_;
        ++span.silenced;
    } else if (out / in < attenuatedBelow) {
        ++attenuated_;
    }
}

double GateAnalysis::silencedShare() const
{
    return frames_ > 0 ? static_cast<double>(silenced_) / static_cast<double>(frames_) : 0.0;
}

double GateAnalysis::attenuatedShare() const
{
    return frames_ > 0 ? static_cast<double>(attenuated_) / static_cast<double>(frames_) : 0.0;
}
