/*
 * Runs the gate over three sessions with fixed seeds and gathers its state and parameter values as
 * 32-bit words, so that a difference in the last bit of a float shows. Each session draws its
 * programs and block lengths from one generator, so the order of the draws is part of the result:
 * one draw more or less shifts all that follow. A sweep of the threshold scale, apart from the
 * engine, ends the trace.
 */
#include "EngineStateTrace.h"

#include <bit>
#include <cstddef>
#include <vector>

#include "ParameterScales.h"
#include "PseudoRandom.h"
#include "SpeechLikeSignal.h"
#include "TNoiseGate.h"

namespace {

// Adds five words per channel, ten for a stereo block. It must run between start and stop, since a
// stopped gate has no channels to read.
void record(std::vector<uint32_t>& trace, const TNoiseGate& gate, int32_t channels)
{
    for (int32_t c = 0; c < channels; ++c) {
        const GateChannel& channel = *gate.channel(c);
        trace.push_back(std::bit_cast<uint32_t>(channel.envelope));
        trace.push_back(std::bit_cast<uint32_t>(channel.gain));
        trace.push_back(std::bit_cast<uint32_t>(channel.peak));
        trace.push_back(static_cast<uint32_t>(channel.releaseCount));
        trace.push_back(channel.fadeFinished ? 1u : 0u);
    }
}

// A program as the plug-in would store it from normalized values.
void setProgram(TNoiseGate& gate, PseudoRandom& random, std::vector<uint32_t>& trace)
{
    const float threshold = static_cast<float>(random.between(40, 90)) / 132.0f; // about -104 to -54 dB
    gate.threshold = static_cast<float>(naturalFromNormalized(0, threshold));
    gate.releaseTime =
        static_cast<float>(naturalFromNormalized(1, static_cast<float>(random.between(0, 40)) / 4999.0f));
    gate.releaseSensitivity =
        static_cast<float>(naturalFromNormalized(2, static_cast<float>(random.between(0, 99)) / 99.0f));
    gate.attackSensitivity =
        static_cast<float>(naturalFromNormalized(3, static_cast<float>(random.between(0, 99)) / 99.0f));
    // The values go in as the engine will see them, ahead of the states they lead to, so a scale
    // that rounds differently shows before any block does.
    for (float value : {gate.threshold, gate.releaseTime, gate.releaseSensitivity, gate.attackSensitivity})
        trace.push_back(std::bit_cast<uint32_t>(value));
}

void runPart(std::vector<uint32_t>& trace, int32_t rate, int32_t channels, uint32_t seed, int32_t blocks)
{
    TNoiseGate gate;
    PseudoRandom random(seed);
    setProgram(gate, random, trace);
    gate.start(rate, channels);

    // Seed 11 gives 34 and 57, so the two channels carry different signals.
    SpeechLikeSignal left(seed * 3 + 1, rate), right(seed * 5 + 2, rate);
    std::vector<float> in[2], out[2];
    for (int32_t block = 0; block < blocks; ++block) {
        const int32_t frames = random.between(0, 1500);
        // Both buffers are filled even in a session of one channel, where the engine uses only the
        // first.
        for (int32_t c = 0; c < 2; ++c) {
            in[c].resize(static_cast<std::size_t>(frames));
            out[c].resize(static_cast<std::size_t>(frames));
        }
        left.fill(in[0].data(), frames);
        right.fill(in[1].data(), frames);
        float* inputs[] = {in[0].data(), in[1].data()};
        float* outputs[] = {out[0].data(), out[1].data()};
        gate.processBlock(inputs, outputs, frames);
        record(trace, gate, channels);
        // A new program comes after this block's state is recorded and acts from the next block
        // on.
        if (random.chance(10)) setProgram(gate, random, trace);
    }
    gate.stop();
}

} // namespace

std::vector<uint32_t> traceEngineState()
{
    std::vector<uint32_t> trace;
    runPart(trace, 48000, 2, 11, 400);
    runPart(trace, 44100, 1, 12, 300);
    runPart(trace, 8000, 2, 13, 200);
    // Every whole decibel of the threshold's scale, and the way back.
    for (int32_t step = 0; step <= 132; ++step) {
        const float natural = static_cast<float>(naturalFromNormalized(0, static_cast<float>(step) / 132.0f));
        trace.push_back(std::bit_cast<uint32_t>(natural));
        // The way back starts from the value already rounded to float, so both conversions and
        // their rounding are covered.
        trace.push_back(std::bit_cast<uint32_t>(static_cast<float>(normalizedFromNatural(0, natural))));
    }
    return trace;
}
