#include "TrialScorer.h"

#include <algorithm>
#include <cmath>

namespace sfxhost::autoset {

namespace {

double energyOf(const float* samples, size_t begin, size_t end)
{
    double energy = 0;
    for (size_t f = begin; f < end; ++f)
        energy += static_cast<double>(samples[f]) * samples[f];
    return energy;
}

bool silentWindow(const float* samples, size_t begin, size_t end)
{
    return std::all_of(samples + begin, samples + end, [](float s) { return s == 0; });
}

} // namespace

TrialScorer::TrialScorer(std::span<const float> input, int32_t sampleRate, double floor, double loud, size_t weighed)
    : input_(input.data()), sampleRate_(sampleRate), window_(static_cast<size_t>(std::max(1, sampleRate / 50))),
      step_(static_cast<size_t>(std::max(1, sampleRate / 100))), loudAbove_(std::max(0.05 * loud, 4 * floor)),
      onsetAbove_(4 * floor), noisePower_(floor * floor)
{
    const size_t frames = input.size();
    const double quietEnergy = 4 * floor * floor * static_cast<double>(window_);
    const double loudPeak = std::max(0.141 * loud, 10 * floor);
    std::vector<char> quietWindows;
    std::vector<size_t> loudFirsts, onsetFirsts;
    // Where a window is two steps, the steps' energies are summed in the
    // same pass: the first step's is the window's half way, the second's a
    // sum of its own.
    const bool stepsInWindows = window_ == 2 * step_;
    std::vector<double> stepEnergies;
    for (size_t w = 0; w + window_ <= frames; w += window_) {
        double energy = 0, second = 0;
        float peak = 0;
        const size_t half = stepsInWindows ? w + step_ : w + window_;
        for (size_t f = w; f < half; ++f) {
            energy += static_cast<double>(input_[f]) * input_[f];
            peak = std::max(peak, std::fabs(input_[f]));
        }
        if (stepsInWindows) {
            stepEnergies.push_back(energy);
            for (size_t f = half; f < w + window_; ++f) {
                const double square = static_cast<double>(input_[f]) * input_[f];
                energy += square;
                second += square;
                peak = std::max(peak, std::fabs(input_[f]));
            }
            stepEnergies.push_back(second);
        }
        quietWindows.push_back(energy > 0 && energy <= quietEnergy ? 1 : 0);
        if (peak >= loudPeak && peak > 0) loudFirsts.push_back(w);
    }
    forEachPause(quietWindows, sampleRate, window_, [&](size_t first, size_t last) {
        pauses_.push_back({first, last});
        pauseWindows_ += last - first;
    });
    // Onsets: a 10 ms step 12 dB over the floor after ten quiet ones.
    const double stepQuiet = 4 * floor * floor * static_cast<double>(step_);
    const double stepLoud = 16 * floor * floor * static_cast<double>(step_);
    int quietSteps = 0;
    for (size_t s = 0; s + step_ <= frames; s += step_) {
        const size_t k = s / step_;
        const double energy = k < stepEnergies.size() ? stepEnergies[k] : energyOf(input_, s, s + step_);
        if (energy >= stepLoud && quietSteps >= 10) onsetFirsts.push_back(s);
        quietSteps = energy <= stepQuiet ? quietSteps + 1 : 0;
    }
    // The sound's energy and shares there, the loud windows first, as far
    // as the budget goes.
    size_t budget = weighed;
    weights_.reserve(std::min(budget, loudFirsts.size() * window_ + onsetFirsts.size() * step_));
    loudWindows_.reserve(loudFirsts.size());
    for (const size_t w : loudFirsts)
        loudWindows_.push_back(spanAt(w, window_, loudAbove_, budget));
    onsetSteps_.reserve(onsetFirsts.size());
    for (const size_t s : onsetFirsts)
        onsetSteps_.push_back(spanAt(s, step_, onsetAbove_, budget));
    if (!loudFirsts.empty()) framesRead_ = loudFirsts.back() + window_;
    if (!onsetFirsts.empty()) framesRead_ = std::max(framesRead_, onsetFirsts.back() + step_);
    if (!pauses_.empty()) framesRead_ = std::max(framesRead_, pauses_.back().end * window_);
}

TrialScorer::Span TrialScorer::spanAt(size_t first, size_t frames, double above, size_t& budget)
{
    if (frames > budget)
        return {first, soundEnergiesAbove(input_, input_, first, first + frames, above, noisePower_).first, unweighed};
    budget -= frames;
    // As soundEnergiesAbove weighs them.
    Span span{first, 0, weights_.size()};
    for (size_t f = first; f < first + frames; ++f) {
        double share = 0;
        if (std::fabs(input_[f]) >= above) {
            const double x = static_cast<double>(input_[f]) * input_[f];
            share = x > noisePower_ ? 1 - noisePower_ / x : 0.0;
            span.in += x * share;
        }
        weights_.push_back(share);
    }
    return span;
}

// The energy of the sound that the output kept over a span, as
// soundEnergiesAbove sums it: a sample under the span's size weighs 0, and
// a finite output's 0 adds nothing to the sum. An output that is not finite
// there (a module's fault) is summed as soundEnergiesAbove sums it.
double TrialScorer::keptEnergy(const Span& span, const float* output, size_t frames, double above) const
{
    if (span.weights != unweighed) {
        const double* share = weights_.data() + span.weights;
        const float* out = output + span.first;
        double kept = 0;
        size_t f = 0;
        // Four at a time, summed in order.
        for (; f + 4 <= frames; f += 4) {
            kept += static_cast<double>(out[f]) * out[f] * share[f];
            kept += static_cast<double>(out[f + 1]) * out[f + 1] * share[f + 1];
            kept += static_cast<double>(out[f + 2]) * out[f + 2] * share[f + 2];
            kept += static_cast<double>(out[f + 3]) * out[f + 3] * share[f + 3];
        }
        for (; f < frames; ++f)
            kept += static_cast<double>(out[f]) * out[f] * share[f];
        if (std::isfinite(kept)) return kept;
    }
    return soundEnergiesAbove(input_, output, span.first, span.first + frames, above, noisePower_).second;
}

TrialScore TrialScorer::score(std::span<const float> output) const
{
    TrialScore score;
    const float* out = output.data();
    score.onsets = static_cast<int>(onsetSteps_.size());
    for (const Span& onset : onsetSteps_)
        if (soundLossDb(onset.in, keptEnergy(onset, out, step_, onsetAbove_)) > 3.0) ++score.onsetsCut;
    score.loud = static_cast<int>(loudWindows_.size());
    for (const Span& loud : loudWindows_) {
        const double cut = soundLossDb(loud.in, keptEnergy(loud, out, window_, loudAbove_));
        score.worstLoudCutDb = std::max(score.worstLoudCutDb, cut);
        if (cut > 1.0) ++score.loudCut;
        score.loudExcess += std::clamp(cut - 1.0, 0.0, 1.0);
    }
    // Their first closing is the gate's work; changes after that are
    // switches.
    double switches = 0;
    size_t silent = 0;
    for (const Pause& pause : pauses_) {
        bool closedOnce = false, before = false;
        for (size_t k = pause.begin; k < pause.end; ++k) {
            const bool now = silentWindow(out, k * window_, (k + 1) * window_);
            silent += now ? 1 : 0;
            if (closedOnce && now != before) switches += 1;
            closedOnce = closedOnce || now;
            before = now;
        }
    }
    if (pauseWindows_ > 0) {
        score.closedShare = static_cast<double>(silent) / static_cast<double>(pauseWindows_);
        score.switchesPerSecond =
            switches / (static_cast<double>(pauseWindows_) * static_cast<double>(window_) / sampleRate_);
    } else {
        score.closedShare = 1;
    }
    return score;
}

int64_t TrialScorer::bytesFor(int64_t windows)
{
    // A loud window and two onset steps a window at the most, kept as spans
    // (and found as first frames before, each list up to twice that as it
    // grows), a pause every five windows, and while they are found a flag
    // and two step energies a window.
    return static_cast<int64_t>(sizeof(TrialScorer)) +
           windows * static_cast<int64_t>(3 * sizeof(Span) + 2 * (3 * sizeof(size_t) + sizeof(Pause) / 5) + 2 +
                                          4 * sizeof(double));
}

} // namespace sfxhost::autoset
