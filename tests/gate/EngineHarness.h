#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TNoiseGate.h"

// Signals for the engine, one vector of samples per channel, all of one length.
using ChannelSignals = std::vector<std::vector<float>>;

// What an output buffer holds before the engine writes it.
inline constexpr float unwrittenOutput = -12345.0f;

// Runs input through gate in blocks whose sizes cycle through blockSizes
// (which must hold a positive size); answers the outputs.
ChannelSignals runInBlocks(TNoiseGate& gate, const ChannelSignals& input, const std::vector<int32_t>& blockSizes);

// Runs input through gate one frame at a time and calls observe(frame) after each.
template <typename Observer>
ChannelSignals runFrameByFrame(TNoiseGate& gate, const ChannelSignals& input, Observer observe)
{
    ChannelSignals output(input.size(), std::vector<float>(input[0].size(), unwrittenOutput));
    ChannelSignals in = input;
    std::vector<float*> inputs(input.size()), outputs(input.size());
    for (size_t frame = 0; frame < input[0].size(); ++frame) {
        for (size_t c = 0; c < input.size(); ++c) {
            inputs[c] = in[c].data() + frame;
            outputs[c] = output[c].data() + frame;
        }
        gate.processBlock(inputs.data(), outputs.data(), 1);
        observe(frame);
    }
    return output;
}

// A square wave: halfPeriod samples of +amplitude, halfPeriod of -amplitude, and
// so on, so that every region is halfPeriod samples long.
std::vector<float> squareWave(size_t frames, size_t halfPeriod, float amplitude);

// The same samples, bit for bit (NaNs included).
bool sameBits(const std::vector<float>& a, const std::vector<float>& b);
