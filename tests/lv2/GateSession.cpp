/*
 * Builds pseudo-random sessions of audio, block lengths, setting changes and restarts, and renders
 * a session through the module or through the LV2 plug-in. Both renderers walk the blocks alike:
 * new settings first, then a restart, then the audio at a running frame offset into whole-channel
 * buffers. Those offsets stay in bounds because the generated block lengths add up to exactly the
 * session's frames.
 */
#include "GateSession.h"

#include <algorithm>

#include "PseudoRandom.h"
#include "SpeechLikeSignal.h"

int64_t GateSession::frames() const { return input.empty() ? 0 : static_cast<int64_t>(input.front().size()); }

// The audio and the block plan both derive from seed, each channel with its own signal. The frame
// count must fit in 32 bits, since fill() takes it as int32_t.
GateSession GateSession::random(uint32_t seed, int32_t sampleRate, int32_t channels, int64_t frames,
                                int32_t longestBlock, bool restarts)
{
    GateSession session;
    session.sampleRate = sampleRate;
    session.channels = channels;
    for (int32_t c = 0; c < channels; ++c) {
        SpeechLikeSignal signal(seed + static_cast<uint32_t>(c), sampleRate, c == 0 ? 40 : 90);
        std::vector<float> samples(static_cast<size_t>(frames));
        signal.fill(samples.data(), static_cast<int32_t>(frames));
        session.input.push_back(std::move(samples));
    }
    PseudoRandom random(seed);
    for (int64_t done = 0; done < frames;) {
        SessionBlock block;
        // The cap makes the last block end with the input: with 100 frames left, a draw of 256
        // becomes 100. A block of zero frames leaves done unchanged, yet may still carry settings
        // or a restart.
        block.frames = static_cast<uint32_t>(
            std::min<int64_t>(random.chance(5) ? 0 : random.between(1, longestBlock), frames - done));
        if (random.chance(12)) {
            GateSettings settings;
            settings.thresholdDecibels = random.between(-75, -25);
            settings.releaseTime = random.chance(20) ? random.between(1, 5000) : random.between(1, 400);
            settings.releaseSensitivity = random.between(1, 100);
            settings.attackSensitivity = random.between(1, 100);
            block.settings = settings;
        }
        // Without restarts the chance is not drawn at all, so the same seed gives a different
        // block plan with restarts than without.
        block.restart = restarts && random.chance(3);
        done += block.frames;
        session.blocks.push_back(block);
    }
    return session;
}

GateControls controlsFor(const GateSettings& settings)
{
    GateControls controls;
    controls.threshold = static_cast<float>(settings.thresholdDecibels);
    controls.releaseTime = static_cast<float>(settings.releaseTime);
    controls.releaseSensitivity = static_cast<float>(settings.releaseSensitivity);
    controls.attackSensitivity = static_cast<float>(settings.attackSensitivity);
    return controls;
}

namespace {

// The threshold goes in as decibels, the other three as whole values by parameter index.
void applyToModule(ModuleSession& module, const GateSettings& settings)
{
    module.setThresholdDecibels(settings.thresholdDecibels);
    module.setWholeValue(1, settings.releaseTime);
    module.setWholeValue(2, settings.releaseSensitivity);
    module.setWholeValue(3, settings.attackSensitivity);
}

} // namespace

std::vector<std::vector<float>> renderThroughModule(const sfxhost::loader::PluginModule& plugin,
                                                    const GateSession& session)
{
    // The module works in place, so the output starts as a copy of the input and the session stays
    // unchanged.
    std::vector<std::vector<float>> output = session.input;
    ModuleSession module(plugin, session.sampleRate, session.channels);
    module.resume();
    int64_t at = 0;
    for (const SessionBlock& block : session.blocks) {
        if (block.settings) applyToModule(module, *block.settings);
        if (block.restart) {
            module.suspend();
            module.resume();
        }
        std::vector<float*> buffers;
        for (auto& channel : output)
            buffers.push_back(channel.data() + at);
        module.process(buffers, static_cast<int32_t>(block.frames));
        at += block.frames;
    }
    module.suspend();
    return output;
}

// In place, input and output pointers are the same, into a local copy of the session's audio.
// Latencies, unless null, gain one reading per block, empty blocks included, after what the vector
// already holds.
std::vector<std::vector<float>> renderThroughPlugin(LilvTestInstance& instance, const GateSession& session,
                                                    bool inPlace, std::vector<float>* latencies)
{
    std::vector<std::vector<float>> input = session.input;
    std::vector<std::vector<float>> output =
        inPlace ? std::vector<std::vector<float>>{} : std::vector<std::vector<float>>(input.size());
    for (auto& channel : output)
        channel.assign(static_cast<size_t>(session.frames()), 0.0f);
    instance.activate();
    int64_t at = 0;
    for (const SessionBlock& block : session.blocks) {
        if (block.settings) instance.setControls(controlsFor(*block.settings));
        if (block.restart) {
            instance.deactivate();
            instance.activate();
        }
        std::vector<float*> in, out;
        for (auto& channel : input)
            in.push_back(channel.data() + at);
        // Both branches are lvalues of one type, so this binds to the real buffers, not to a
        // temporary copy whose pointers would dangle.
        for (auto& channel : inPlace ? input : output)
            out.push_back(channel.data() + at);
        instance.run(in, out, block.frames);
        if (latencies) latencies->push_back(instance.latency());
        at += block.frames;
    }
    instance.deactivate();
    return inPlace ? input : output;
}
