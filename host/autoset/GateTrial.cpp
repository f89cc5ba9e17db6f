/*
 * Runs a short clip through a newly made effect with one set of gate settings, then judges the
 * result by comparing input and output sample by sample. The comparison works only because the
 * trial run strips the effect's latency, so that frame n of the output belongs to frame n of the
 * input. Scoring walks the clip once in 20 ms windows and 10 ms steps, marks each window as quiet
 * or silent, and afterwards derives the pause figures from those marks. Levels are compared as
 * sums of squares, so a limit given as an amplitude is squared and multiplied by the number of
 * frames.
 */
#include "GateTrial.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "EffectInstance.h"
#include "ParameterByDisplay.h"

namespace sfxhost::autoset {

using parameters::NoiseFloor;
using parameters::setParameterByDisplay;
using parameters::setParameterNear;

namespace {

// Frames per process call, and the block size the effect is created with; the last call of a run
// may be shorter.
constexpr int32_t trialBlock = 512;

// The name must match exactly; the first match wins, and -1 is what GateParameters::complete()
// takes as missing.
int32_t parameterNamed(loader::EffectInstance& effect, const char* name)
{
    for (int32_t index = 0; index < effect.descriptor().parameterCount; ++index)
        if (effect.parameterName(index) == name) return index;
    return -1;
}

// A plain sum, not a mean, so it compares only with limits scaled to the same number of frames.
double energyOf(const std::vector<float>& samples, size_t begin, size_t end)
{
    double energy = 0;
    for (size_t f = begin; f < end; ++f)
        energy += static_cast<double>(samples[f]) * samples[f];
    return energy;
}

} // namespace

GateParameters findGateParameters(loader::EffectInstance& effect)
{
    return {parameterNamed(effect, "Threshold"), parameterNamed(effect, "Rel.Time"),
            parameterNamed(effect, "Rel.Sens."), parameterNamed(effect, "Attack.Sens.")};
}

void applyGateSettings(loader::EffectInstance& effect, const GateParameters& parameters, const GateSettings& settings,
                       const FixedSettings& fixed, const std::vector<ParameterAssignment>& assignments)
{
    if (!fixed.threshold) setParameterNear(effect, parameters.threshold, settings.threshold);
    if (!fixed.releaseTime) setParameterByDisplay(effect, parameters.releaseTime, settings.releaseTime);
    if (!fixed.releaseSensitivity)
        setParameterByDisplay(effect, parameters.releaseSensitivity, settings.releaseSensitivity);
    if (!fixed.attackSensitivity)
        setParameterByDisplay(effect, parameters.attackSensitivity, settings.attackSensitivity);
    // An "auto" value is a request and not a number to set, so those are dropped here. The rest go
    // on last, over the settings chosen above.
    std::vector<ParameterAssignment> fixing;
    for (const ParameterAssignment& assignment : assignments)
        if (assignment.value != "auto") fixing.push_back(assignment);
    applyAssignments(effect, fixing, [] { return NoiseFloor{}; });
}

std::vector<std::vector<float>> runGateTrial(const loader::PluginModule& module, int32_t sampleRate,
                                             const std::vector<std::vector<float>>& input, const GateSettings& settings,
                                             const FixedSettings& fixed,
                                             const std::vector<ParameterAssignment>& assignments)
{
    // Each channel must hold at least as many frames as the first, whose length sets the run.
    const auto channels = static_cast<int32_t>(input.size());
    loader::EffectInstance effect(module, loader::StreamSettings{sampleRate, trialBlock, channels});
    applyGateSettings(effect, findGateParameters(effect), settings, fixed, assignments);
    effect.resume();
    const int64_t latency = std::max(0, effect.descriptor().latency);
    const int64_t frames = input.empty() ? 0 : static_cast<int64_t>(input[0].size());
    // The effect may have more inputs or outputs than the clip has channels, and each needs a
    // buffer behind its pointer. Inputs without a channel keep the zeros they were created with.
    const auto ins = static_cast<size_t>(std::max(effect.descriptor().inputCount, channels));
    const auto outs = static_cast<size_t>(std::max(effect.descriptor().outputCount, channels));
    std::vector<std::vector<float>> inBlock(ins, std::vector<float>(trialBlock)),
        outBlock(outs, std::vector<float>(trialBlock));
    std::vector<float*> inPointers, outPointers;
    for (auto& block : inBlock)
        inPointers.push_back(block.data());
    for (auto& block : outBlock)
        outPointers.push_back(block.data());
    std::vector<std::vector<float>> output(input.size(), std::vector<float>(static_cast<size_t>(frames)));
    // Runs `latency` frames past the end, fed with zeros, to push out the delayed tail. With 1000
    // frames and a latency of 100, the calls take 512, 512 and 76 frames.
    for (int64_t at = 0; at < frames + latency; at += trialBlock) {
        const auto call = static_cast<int32_t>(std::min<int64_t>(trialBlock, frames + latency - at));
        for (size_t c = 0; c < input.size(); ++c)
            for (int32_t f = 0; f < call; ++f)
                inBlock[c][static_cast<size_t>(f)] = at + f < frames ? input[c][static_cast<size_t>(at + f)] : 0.0f;
        effect.processOverwrite(inPointers.data(), outPointers.data(), call);
        for (size_t c = 0; c < input.size(); ++c)
            for (int32_t f = 0; f < call; ++f) {
                // Output at stream position p belongs to input frame p - latency; the first
                // `latency` frames come before the clip and are dropped.
                const int64_t frame = at + f - latency;
                if (frame >= 0 && frame < frames)
                    output[c][static_cast<size_t>(frame)] = outBlock[c][static_cast<size_t>(f)];
            }
    }
    effect.suspend();
    return output;
}

// The energy of the sound that stands out of the noise, in the input and in
// the output, over the samples at least `above` in size: what the gate did
// to that sound, not to the noise it takes away before a word. The gate
// scales each sample by a gain (output over input); the sound's share of a
// sample's energy is what lies over the noise's mean power, and the output
// keeps the gain's square of that share.
std::pair<double, double> soundEnergiesAbove(const float* input, const float* output, size_t begin, size_t end,
                                             double above, double noisePower)
{
    double in = 0, out = 0;
    for (size_t f = begin; f < end; ++f)
        if (std::fabs(input[f]) >= above) {
            const double x = static_cast<double>(input[f]) * input[f];
            // A sample with four times the noise power counts for 0.75 of its energy, one at or
            // under it for nothing. The comparison also keeps a zero sample from being divided by.
            const double sound = x > noisePower ? 1 - noisePower / x : 0.0;
            in += x * sound;
            out += static_cast<double>(output[f]) * output[f] * sound;
        }
    return {in, out};
}

// Positive means the output is quieter, negative that it is louder. The clamp also turns the
// infinite result of no input but some output into -120.
double soundLossDb(double in, double out)
{
    if (out <= 0) return in > 0 ? 120.0 : 0.0;
    return std::clamp(10 * std::log10(in / out), -120.0, 120.0);
}

TrialScore scoreTrial(const std::vector<float>& input, const std::vector<float>& output, int32_t sampleRate,
                      double floor, double loud)
{
    TrialScore score;
    // 960 and 480 frames at 48000 Hz; the lower limit of 1 keeps the loops below advancing at very
    // low rates.
    const auto window = static_cast<size_t>(std::max(1, sampleRate / 50));
    const auto step = static_cast<size_t>(std::max(1, sampleRate / 100));
    const size_t frames = std::min(input.size(), output.size());
    // Twice the floor's amplitude, 6 dB, is four times its energy; the onset limit of 12 dB is
    // likewise 16 times.
    const double quietEnergy = 4 * floor * floor * static_cast<double>(window);
    std::vector<double> depths;
    // Onsets: a 10 ms step 12 dB over the floor after ten quiet ones, step
    // by step in order.
    const double stepQuiet = 4 * floor * floor * static_cast<double>(step);
    const double stepLoud = 16 * floor * floor * static_cast<double>(step);
    int quietSteps = 0;
    // Must be called in time order, as it carries the run of quiet steps from one call to the
    // next. The run is updated after the test, so an onset is judged by the steps before it. A
    // step between the two limits resets the run, so a sound that rises through that range over a
    // whole step is not counted.
    auto onsetStep = [&](size_t s, double in) {
        if (in >= stepLoud && quietSteps >= 10) {
            ++score.onsets;
            const auto [onsetIn, onsetOut] =
                soundEnergiesAbove(input.data(), output.data(), s, s + step, 4 * floor, floor * floor);
            if (soundLossDb(onsetIn, onsetOut) > 3.0) ++score.onsetsCut;
        }
        quietSteps = in <= stepQuiet ? quietSteps + 1 : 0;
    };
    // Where a window is two steps, the steps' energies are summed in the
    // same pass as the window's: the first step's is the window's sum half
    // way, the second's a sum of its own.
    const bool stepsInWindows = window == 2 * step;
    size_t stepsDone = 0;
    const float* inSamples = input.data();
    const float* outSamples = output.data();
    // Per window whether it is quiet and whether it came out silent.
    std::vector<char> quietWindows, silentWindows;
    for (size_t w = 0; w + window <= frames; w += window) {
        double inEnergy = 0, outEnergy = 0, secondStep = 0;
        float peak = 0;
        if (stepsInWindows) {
            for (size_t f = w; f < w + step; ++f) {
                inEnergy += static_cast<double>(inSamples[f]) * inSamples[f];
                outEnergy += static_cast<double>(outSamples[f]) * outSamples[f];
                peak = std::max(peak, std::fabs(inSamples[f]));
            }
            const double firstStep = inEnergy;
            for (size_t f = w + step; f < w + window; ++f) {
                const double square = static_cast<double>(inSamples[f]) * inSamples[f];
                inEnergy += square;
                secondStep += square;
                outEnergy += static_cast<double>(outSamples[f]) * outSamples[f];
                peak = std::max(peak, std::fabs(inSamples[f]));
            }
            onsetStep(w, firstStep);
            onsetStep(w + step, secondStep);
            stepsDone = w + window;
        } else
            for (size_t f = w; f < w + window; ++f) {
                inEnergy += static_cast<double>(inSamples[f]) * inSamples[f];
                outEnergy += static_cast<double>(outSamples[f]) * outSamples[f];
                peak = std::max(peak, std::fabs(inSamples[f]));
            }
        const double in = inEnergy, out = outEnergy;
        // A window of pure digital silence is not quiet here, so it splits a pause and adds no
        // depth: a gate cannot be judged by it.
        const bool isQuiet = in > 0 && in <= quietEnergy;
        quietWindows.push_back(isQuiet ? 1 : 0);
        // The sum is zero only if every output sample is, so this means digital silence and not
        // merely a low level.
        silentWindows.push_back(out == 0 ? 1 : 0);
        if (isQuiet) depths.push_back(soundLossDb(in, out));
        // 0.141 is 17 dB under the loud level and 10 is 20 dB over the floor. The test for a peak
        // above zero matters when both levels are zero, where silence would otherwise count as
        // loud.
        if (peak >= std::max(0.141 * loud, 10 * floor) && peak > 0) {
            ++score.loud;
            const auto [loudIn, loudOut] = soundEnergiesAbove(input.data(), output.data(), w, w + window,
                                                              std::max(0.05 * loud, 4 * floor), floor * floor);
            const double cut = soundLossDb(loudIn, loudOut);
            score.worstLoudCutDb = std::max(score.worstLoudCutDb, cut);
            if (cut > 1.0) ++score.loudCut;
            // A cut of 1.4 dB adds 0.4 and one of 5 dB adds 1, though each counts as one in
            // loudCut.
            score.loudExcess += std::clamp(cut - 1.0, 0.0, 1.0);
        }
    }
    // Pauses: their first closing is the gate's work; changes after that are
    // switches.
    double switches = 0;
    size_t pauseWindows = 0, silent = 0;
    forEachPause(quietWindows, sampleRate, window, [&](size_t first, size_t last) {
        pauseWindows += last - first;
        bool closedOnce = false;
        // The flag is set after the comparison, so the first closing is no switch and k - 1 stays
        // inside the pause. Open, open, silent, open, silent counts two.
        for (size_t k = first; k < last; ++k) {
            silent += silentWindows[k] ? 1 : 0;
            if (closedOnce && silentWindows[k] != silentWindows[k - 1]) switches += 1;
            closedOnce = closedOnce || silentWindows[k];
        }
    });
    if (!depths.empty()) {
        // A partial sort is enough for the median; with an even count it is the upper of the
        // middle two. It covers the quiet windows outside pauses too, unlike the two figures
        // below.
        std::nth_element(depths.begin(), depths.begin() + static_cast<std::ptrdiff_t>(depths.size() / 2), depths.end());
        score.pauseDepthDb = depths[depths.size() / 2];
    }
    if (pauseWindows > 0) {
        score.closedShare = static_cast<double>(silent) / static_cast<double>(pauseWindows);
        // Per second of pause, not of clip: 3 switches in 50 windows of 960 frames at 48000 Hz
        // give 3 per second.
        score.switchesPerSecond =
            switches / (static_cast<double>(pauseWindows) * static_cast<double>(window) / sampleRate);
    } else {
        // With no pause long enough to judge, the clip counts as fully closed, so settings are not
        // marked down for it.
        score.closedShare = 1;
    }
    // The steps that the windows did not hold.
    for (size_t s = stepsDone; s + step <= frames; s += step)
        onsetStep(s, energyOf(input, s, s + step));
    return score;
}

} // namespace sfxhost::autoset
