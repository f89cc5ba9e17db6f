/*
 * Produces the validator's input samples, synthetic or recorded. ProbeSignal keeps one voice per
 * channel, and each voice draws its segments, pitches, levels and noise from its own random state,
 * one sample at a time, so the signal is the same however the fill calls divide it. RecordedSource
 * copies from a fixed set of channels and remembers its position between calls.
 */
#include "ProbeSignal.h"

#include <algorithm>
#include <cmath>

namespace sfxhost::validate {

uint32_t nextRandom(uint32_t& state)
{
    // Xorshift turns 0 into 0 for ever, so a zero state is replaced first.
    if (state == 0) state = 0x9E3779B9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

float randomUnit(uint32_t& state)
{
    // The upper 24 bits fit a float exactly, and the largest value, 16777215, divided by itself
    // gives 1.
    return static_cast<float>(nextRandom(state) >> 8) / static_cast<float>((1u << 24) - 1);
}

ProbeSignal::ProbeSignal(uint32_t seed, float sampleRate) : seed_(seed), sampleRate_(sampleRate) {}

void ProbeSignal::beginSegment(Voice& voice)
{
    const uint32_t roll = nextRandom(voice.random) % 100;
    // Rolls 0 to 44 give a tone, 45 to 92 noise and 93 to 99 silence.
    voice.segment = roll < 45 ? Segment::tone : roll < 93 ? Segment::noise : Segment::silence;
    const double milliseconds = 5.0 + 395.0 * randomUnit(voice.random);
    voice.left = std::max<int64_t>(1, static_cast<int64_t>(milliseconds * sampleRate_ / 1000.0));
    // Pitches from 60 Hz up, kept below a quarter of the rate so that a tone
    // still crosses zero at every rate.
    const double pitch = std::min(60.0 + 2000.0 * randomUnit(voice.random), sampleRate_ / 4.0);
    voice.step = 2.0 * M_PI * pitch / sampleRate_;
    voice.level = voice.segment == Segment::tone ? 0.1f + 0.85f * randomUnit(voice.random) : 0.001f;
}

float ProbeSignal::next(Voice& voice)
{
    // A new voice has 0 frames left, so its first sample opens a segment.
    if (voice.left-- <= 0) beginSegment(voice);
    switch (voice.segment) {
    case Segment::tone:
        voice.phase = std::fmod(voice.phase + voice.step, 2.0 * M_PI);
        return voice.level * static_cast<float>(std::sin(voice.phase));
    case Segment::noise: return voice.level * (2.0f * randomUnit(voice.random) - 1.0f);
    case Segment::silence: break;
    }
    return 0.0f;
}

void ProbeSignal::fill(float* const* channels, int channelCount, int32_t frames)
{
    while (static_cast<int>(voices_.size()) < channelCount) {
        Voice voice;
        voice.random = seed_ * 2654435761u + static_cast<uint32_t>(voices_.size()) * 40503u + 1u;
        voices_.push_back(voice);
    }
    for (int c = 0; c < channelCount; ++c)
        for (int32_t f = 0; f < frames; ++f)
            channels[c][f] = next(voices_[static_cast<size_t>(c)]);
}

void RecordedSource::fill(float* const* channels, int channelCount, int32_t frames)
{
    for (int c = 0; c < channelCount; ++c) {
        for (int32_t f = 0; f < frames; ++f) {
            const int64_t frame = position_ + f;
            const bool recorded = static_cast<size_t>(c) < channels_.size() &&
                                  frame < static_cast<int64_t>(channels_[static_cast<size_t>(c)].size());
            channels[c][f] = recorded ? channels_[static_cast<size_t>(c)][static_cast<size_t>(frame)] : 0.0f;
        }
    }
    position_ += frames;
}

} // namespace sfxhost::validate
