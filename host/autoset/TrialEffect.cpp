/*
 * Runs gate trials one after another through one effect. The constructor applies the fixing
 * assignments and notes every parameter; each run puts those values back, sets the candidate's
 * settings, restarts the effect and feeds the input block by block, shifting the output back by
 * the latency. Searches by display value go through a table that effects on other threads may
 * share, so a mutex guards it; the effect and its buffers have no lock and serve one run at a
 * time.
 */
#include "TrialEffect.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ParameterByDisplay.h"

namespace sfxhost::autoset {

using parameters::NoiseFloor;

namespace {

constexpr int32_t trialBlock = 512;

} // namespace

TrialEffect::TrialEffect(const loader::PluginModule& module, int32_t sampleRate, const FixedSettings& fixed,
                         const std::vector<ParameterAssignment>& assignments, std::shared_ptr<FoundValues> found)
    : effect_(module, loader::StreamSettings{sampleRate, trialBlock, 1}), sampleRate_(sampleRate), fixed_(fixed),
      parameters_(findGateParameters(effect_)), found_(found ? std::move(found) : std::make_shared<FoundValues>())
{
    std::vector<ParameterAssignment> fixing;
    // An "auto" assignment gives no value to apply here and is left out.
    for (const ParameterAssignment& assignment : assignments)
        if (assignment.value != "auto") fixing.push_back(assignment);
    applyAssignments(effect_, fixing, [] { return NoiseFloor{}; });
    // Read after the assignments, so that putting these values back in run restores the
    // assignments too.
    for (int32_t index = 0; index < effect_.descriptor().parameterCount; ++index)
        fresh_.push_back(effect_.getParameter(index));
    // At least two of each: the effect is opened with one channel, but run takes up to two.
    const auto ins = static_cast<size_t>(std::max(effect_.descriptor().inputCount, 2));
    const auto outs = static_cast<size_t>(std::max(effect_.descriptor().outputCount, 2));
    inBlock_.assign(ins, std::vector<float>(trialBlock));
    outBlock_.assign(outs, std::vector<float>(trialBlock));
    for (auto& block : inBlock_)
        inPointers_.push_back(block.data());
    outPointers_.resize(outs);
    output_.resize(2);
}

// Searches once per key and sends the stored normalized value from then on. `near` is part of the
// key because the two searches may land on different values for the same display value.
void TrialEffect::setByDisplay(int32_t index, double value, bool near)
{
    // The parameter holds what a fresh effect holds: the search lands where
    // it would on a fresh effect.
    const auto key = std::make_tuple(index, value, near);
    {
        std::lock_guard<std::mutex> lock(found_->mutex);
        const auto known = found_->values.find(key);
        if (known != found_->values.end()) {
            effect_.setParameter(index, known->second);
            return;
        }
    }
    // Searched without the lock: another effect searching the same lands
    // on the same value.
    const float normalized = near ? parameters::setParameterNear(effect_, index, value).normalized
                                  : parameters::setParameterByDisplay(effect_, index, value);
    std::lock_guard<std::mutex> lock(found_->mutex);
    // emplace keeps the entry if another effect has added the same key meanwhile.
    found_->values.emplace(key, normalized);
}

std::span<const std::vector<float>> TrialEffect::run(std::initializer_list<std::span<const float>> input,
                                                     const GateSettings& settings)
{
    // An empty `more` is not asked, so the run goes to the end.
    return run(input, settings, {});
}

std::span<const std::vector<float>> TrialEffect::run(std::initializer_list<std::span<const float>> input,
                                                     const GateSettings& settings, const Progress& more)
{
    const auto channels = static_cast<int32_t>(input.size());
    // Comes before the settings, whose searches start from these values. A setting that is fixed
    // is not set below and keeps what is restored here.
    for (size_t index = 0; index < fresh_.size(); ++index)
        effect_.setParameter(static_cast<int32_t>(index), fresh_[index]);
    if (!fixed_.threshold) setByDisplay(parameters_.threshold, settings.threshold, true);
    if (!fixed_.releaseTime) setByDisplay(parameters_.releaseTime, settings.releaseTime, false);
    if (!fixed_.releaseSensitivity) setByDisplay(parameters_.releaseSensitivity, settings.releaseSensitivity, false);
    if (!fixed_.attackSensitivity) setByDisplay(parameters_.attackSensitivity, settings.attackSensitivity, false);

    // The channel count can differ from the last run's, so it is announced before the restart.
    effect_.announce(loader::StreamSettings{sampleRate_, trialBlock, channels});
    effect_.resume();
    const int64_t latency = std::max(0, effect_.descriptor().latency);
    const int64_t frames = input.size() == 0 ? 0 : static_cast<int64_t>(input.begin()->size());
    for (auto& block : inBlock_)
        std::fill(block.begin(), block.end(), 0.0f);
    for (size_t c = 0; c < input.size(); ++c)
        output_[c].resize(static_cast<size_t>(frames));
    // Goes `latency` frames past the input to push out the delayed end. With 1000 frames and a
    // latency of 100, the blocks hold 512, 512 and 76 frames and start at -100, 412 and 924 in the
    // output.
    for (int64_t at = 0; at < frames + latency; at += trialBlock) {
        const auto call = static_cast<int32_t>(std::min<int64_t>(trialBlock, frames + latency - at));
        // The input's frames in this block, then silence.
        const int64_t taken = std::clamp<int64_t>(frames - at, 0, call);
        size_t c = 0;
        for (const std::span<const float>& channel : input) {
            float* block = inBlock_[c++].data();
            if (taken > 0) std::memcpy(block, channel.data() + at, static_cast<size_t>(taken) * sizeof(float));
            if (taken < call) std::fill(block + taken, block + call, 0.0f);
        }
        // A block whose frames all lie in the output is written there.
        const int64_t first = at - latency;
        const bool direct = first >= 0 && first + call <= frames;
        // Outputs beyond the input's channels go to outBlock_ and are dropped.
        for (size_t k = 0; k < outPointers_.size(); ++k)
            outPointers_[k] = direct && k < input.size() ? output_[k].data() + first : outBlock_[k].data();
        effect_.processOverwrite(inPointers_.data(), outPointers_.data(), call);
        // Else the block's frames that lie in the output (none while the
        // latency passes).
        const int64_t low = std::max<int64_t>(0, -first), high = std::min<int64_t>(call, frames - first);
        // In that example the first block copies its frames 100 to 511 to the start of the output;
        // the other two are written in place.
        if (!direct && low < high)
            for (size_t k = 0; k < input.size(); ++k)
                std::memcpy(output_[k].data() + first + low, outBlock_[k].data() + low,
                            static_cast<size_t>(high - low) * sizeof(float));
        const int64_t done = std::clamp<int64_t>(first + call, 0, frames);
        // Not asked while only latency has come out. Stopping early still reaches the suspend
        // below.
        if (more && done > 0 && !more({output_.data(), input.size()}, done)) break;
    }
    effect_.suspend();
    return {output_.data(), input.size()};
}

} // namespace sfxhost::autoset
