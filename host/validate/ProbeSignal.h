#pragma once

#include <cstdint>
#include <vector>

namespace sfxhost::validate {

// Where the validator's input comes from: fills the first `channels` buffers
// with the next `frames` frames.
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    virtual void fill(float* const* channels, int channelCount, int32_t frames) = 0;
};

// Test material for any effect, the same for a seed: per channel, bursts of a
// tone at a random pitch and level (zero crossings at audio rates, peaks from
// -20 dB to near full scale), quiet noise between them (about -60 dB), and now
// and then a stretch of digital silence, in segments of 5 to 400 ms.
class ProbeSignal : public SampleSource {
  public:
    ProbeSignal(uint32_t seed, float sampleRate);
    void fill(float* const* channels, int channelCount, int32_t frames) override;

  private:
    enum class Segment { noise, tone, silence };
    struct Voice {
        uint32_t random = 0;
        int64_t left = 0; // frames left in the segment
        Segment segment = Segment::noise;
        double phase = 0, step = 0;
        float level = 0;
    };
    float next(Voice& voice);
    void beginSegment(Voice& voice);

    uint32_t seed_;
    double sampleRate_;
    std::vector<Voice> voices_;
};

// Fixed material: channels of samples, read from the start; channels or frames
// beyond them read as silence.
class RecordedSource : public SampleSource {
  public:
    explicit RecordedSource(const std::vector<std::vector<float>>& channels) : channels_(channels) {}
    void fill(float* const* channels, int channelCount, int32_t frames) override;

  private:
    const std::vector<std::vector<float>>& channels_;
    int64_t position_ = 0;
};

// A step of xorshift32: the validator's only source of chance, so that a seed
// replays a run exactly.
uint32_t nextRandom(uint32_t& state);
// Uniform in [0, 1].
float randomUnit(uint32_t& state);

} // namespace sfxhost::validate
