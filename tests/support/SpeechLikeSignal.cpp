#include "SpeechLikeSignal.h"

#include <algorithm>

namespace {

// A triangle wave from a phase, from -32768 to 32766.
int32_t triangle(uint32_t phase)
{
    const int32_t t = static_cast<int32_t>(phase >> 16);
    return t < 32768 ? 2 * t - 32768 : 2 * (65535 - t) - 32766;
}

// A segment of the given milliseconds, at least one sample.
int32_t samplesFor(int32_t sampleRate, int32_t milliseconds)
{
    return std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(sampleRate) * milliseconds / 1000));
}

} // namespace

SpeechLikeSignal::SpeechLikeSignal(uint32_t seed, int32_t rate, int32_t floor)
    : random(seed), sampleRate(std::max(rate, 1)), noiseFloor(floor)
{
}

void SpeechLikeSignal::beginSegment()
{
    position = 0;
    const int32_t roll = random.between(0, 99);
    if (segment != Segment::syllable && roll < 70) {
        segment = Segment::syllable;
        segmentLength = samplesFor(sampleRate, random.between(80, 300));
        const uint32_t pitch = static_cast<uint32_t>(random.between(90, 260));
        phaseStep = static_cast<uint32_t>((static_cast<uint64_t>(pitch) << 32) / static_cast<uint64_t>(sampleRate));
        level = random.between(2000, 16000);
    } else if (roll < 90) {
        segment = Segment::pause;
        segmentLength = samplesFor(sampleRate, random.between(40, 400));
    } else {
        segment = Segment::silence;
        segmentLength = samplesFor(sampleRate, random.between(20, 120));
    }
}

int32_t SpeechLikeSignal::syllableSample() const
{
    // A quick rise over an eighth of the syllable and a slower fall over the
    // last quarter, 0 to 256.
    const int32_t rise = position * 8;
    const int32_t fall = (segmentLength - position) * 4;
    const int32_t envelope =
        static_cast<int32_t>(static_cast<int64_t>(std::min({rise, fall, segmentLength})) * 256 / segmentLength);
    const int32_t buzz = triangle(phase) + triangle(phase * 3) / 2 + triangle(phase * 7) / 4;
    return static_cast<int32_t>(static_cast<int64_t>(buzz) * envelope / 256 * level / 32768);
}

float SpeechLikeSignal::next()
{
    if (position >= segmentLength) beginSegment();
    // The floor is noise smoothed by a one-pole low-pass, as a room's noise
    // is: most of its power lies low, so many of its regions are long.
    floor += (random.between(-4 * noiseFloor, 4 * noiseFloor) - floor) / 16;
    int32_t value = 0;
    if (segment != Segment::silence) {
        value = floor;
        if (segment == Segment::syllable) value += syllableSample();
    }
    phase += phaseStep;
    ++position;
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

void SpeechLikeSignal::fill(float* samples, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        samples[i] = next();
}
