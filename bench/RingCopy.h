#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// The floor of any look-ahead design: every sample goes into a ring of the
// gate's length and the oldest comes out, with no gating at all. It moves
// the same memory the engine must move, in contiguous spans of the ring.
class RingCopy {
  public:
    RingCopy(int32_t ringLength, int32_t channelCount)
        : rings(static_cast<size_t>(channelCount), std::vector<float>(static_cast<size_t>(ringLength))),
          length(ringLength)
    {
    }

    void processBlock(float* const* inputs, float* const* outputs, int32_t frameCount)
    {
        int32_t done = 0;
        while (done < frameCount) {
            const int32_t span = std::min(frameCount - done, length - position);
            for (size_t c = 0; c < rings.size(); ++c) {
                float* slots = rings[c].data() + position;
                const float* in = inputs[c] + done;
                float* out = outputs[c] + done;
                for (int32_t i = 0; i < span; ++i) {
                    const float oldest = slots[i];
                    slots[i] = in[i];
                    out[i] = oldest;
                }
            }
            done += span;
            position = position + span == length ? 0 : position + span;
        }
    }

  private:
    std::vector<std::vector<float>> rings;
    int32_t length;
    int32_t position = 0;
};
