#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A second, deliberately plain rendering of the gate, kept apart from the
// engine on purpose: ring indices instead of pointers, one function per frame,
// nothing shared with the engine's code. Tests compare the two bit for bit.
class ReferenceGate {
  public:
    struct Program {
        float threshold;
        float releaseTime;
        float releaseSensitivity;
        float attackSensitivity;
    };

    ReferenceGate(int32_t sampleRate, int32_t channelCount);

    // Gates one block: input[c] and output[c] hold frames samples of channel c.
    void process(const std::vector<const float*>& input, const std::vector<float*>& output, int32_t frames,
                 const Program& program);

  private:
    struct Channel {
        std::vector<float> ring;
        int64_t newest = -1;      // ring index of the last sample stored; -1 before the first
        float beforeFirst = 0.0f; // the previous sample of the first frame
        float peak = 0.0f;
        float envelope = 1.0f;
        uint32_t releaseCount = 0;
        int64_t regionBegin = -1; // ring index where the current region began; -1 before the first crossing
        uint32_t regionBeginFrame = 0;
        float gain = 1.0f;
        uint32_t frame = 0;
        bool finished = true;
        bool crossed = false;
        float sample = 0.0f;
    };

    void processFrame(const std::vector<const float*>& input, const std::vector<float*>& output, int32_t f,
                      const Program& program);

    std::vector<Channel> channels;
    size_t ringSize;
    int32_t shortestCountedRegion;
    bool started = false;
};
