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

TrialScorer::TrialScorer(std::span<const float> input, int32_t sampleRate, double floor, double loud)
    : input_(input.data()), sampleRate_(sampleRate), window_(static_cast<size_t>(std::max(1, sampleRate / 50))),
      step_(static_cast<size_t>(std::max(1, sampleRate / 100))), loudAbove_(std::max(0.05 * loud, 4 * floor)),
      onsetAbove_(4 * floor), noisePower_(floor * floor)
{
    const size_t frames = input.size();
    const double quietEnergy = 4 * floor * floor * static_cast<double>(window_);
    const double loudPeak = std::max(0.141 * loud, 10 * floor);
    std::vector<char> quietWindows;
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
        if (peak >= loudPeak && peak > 0) loudWindows_.push_back(w);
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
        if (energy >= stepLoud && quietSteps >= 10) onsetSteps_.push_back(s);
        quietSteps = energy <= stepQuiet ? quietSteps + 1 : 0;
    }
}

TrialScore TrialScorer::score(std::span<const float> output) const
{
    TrialScore score;
    const float* out = output.data();
    score.onsets = static_cast<int>(onsetSteps_.size());
    for (const size_t s : onsetSteps_) {
        const auto [in, kept] = soundEnergiesAbove(input_, out, s, s + step_, onsetAbove_, noisePower_);
        if (soundLossDb(in, kept) > 3.0) ++score.onsetsCut;
    }
    score.loud = static_cast<int>(loudWindows_.size());
    for (const size_t w : loudWindows_) {
        const auto [in, kept] = soundEnergiesAbove(input_, out, w, w + window_, loudAbove_, noisePower_);
        const double cut = soundLossDb(in, kept);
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
    // A loud window and two onset steps a window at the most, a pause every
    // five windows (each list up to twice that as it grows), and while they
    // are found a flag and two step energies a window.
    return static_cast<int64_t>(sizeof(TrialScorer)) +
           windows * static_cast<int64_t>(2 * (3 * sizeof(size_t) + sizeof(Pause) / 5) + 2 + 4 * sizeof(double));
}

} // namespace sfxhost::autoset
