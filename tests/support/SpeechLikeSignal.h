#pragma once

#include <cstdint>

#include "PseudoRandom.h"

// Speech-like material for the gate: syllables (a buzz of a few harmonics at
// a voice's pitch, shaped by a rise and a fall) separated by pauses over a
// steady, low-pass noise floor, and now and then a stretch of digital silence.
//
// Every sample is made in integer arithmetic and scaled by a power of two, so
// the same seed gives the same samples, bit for bit, on every target.
class SpeechLikeSignal {
  public:
    // noiseFloor is about the floor's peak, in steps of 1/32768 (40 is about -58 dB).
    SpeechLikeSignal(uint32_t seed, int32_t sampleRate, int32_t noiseFloor = 40);

    float next();
    void fill(float* samples, int32_t count);

  private:
    enum class Segment { syllable, pause, silence };

    void beginSegment();
    int32_t syllableSample() const;

    PseudoRandom random;
    int32_t sampleRate;
    int32_t noiseFloor;
    Segment segment = Segment::pause;
    int32_t segmentLength = 0;
    int32_t position = 0; // within the segment
    uint32_t phase = 0;   // of the pitch, a full turn is 2^32
    uint32_t phaseStep = 0;
    int32_t level = 0; // the syllable's peak, in steps of 1/32768
    int32_t floor = 0; // the noise floor's low-pass state
};
