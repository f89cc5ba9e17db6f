/*
 * Drives a gate through a whole signal in blocks of chosen sizes, and makes and compares the
 * sample vectors that tests feed to it and get back.
 */
#include "EngineHarness.h"

#include <algorithm>
#include <cstring>

ChannelSignals runInBlocks(TNoiseGate& gate, const ChannelSignals& input, const std::vector<int32_t>& blockSizes)
{
    const size_t frames = input[0].size();
    ChannelSignals output(input.size(), std::vector<float>(frames, unwrittenOutput));
    // The engine takes pointers to non-const samples, so it gets a copy and the caller's input
    // stays as it was.
    ChannelSignals in = input;
    std::vector<float*> inputs(input.size()), outputs(input.size());
    size_t done = 0;
    for (size_t block = 0; done < frames; ++block) {
        // The last block is cut to what is left: sizes 5 and 3 over 12 frames give 5, 3, 4. A size
        // of zero makes an empty call and moves on.
        const size_t size = std::min(static_cast<size_t>(blockSizes[block % blockSizes.size()]), frames - done);
        for (size_t c = 0; c < input.size(); ++c) {
            inputs[c] = in[c].data() + done;
            outputs[c] = output[c].data() + done;
        }
        gate.processBlock(inputs.data(), outputs.data(), static_cast<int32_t>(size));
        done += size;
    }
    return output;
}

std::vector<float> squareWave(size_t frames, size_t halfPeriod, float amplitude)
{
    std::vector<float> wave(frames);
    for (size_t i = 0; i < frames; ++i)
        wave[i] = (i / halfPeriod) % 2 == 0 ? amplitude : -amplitude;
    return wave;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // Comparing bytes tells 0.0 from -0.0, which == would not.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}
