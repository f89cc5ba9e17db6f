#pragma once

#include <cstdint>

#include "GateChannel.h"
#include "TNoiseGateProgram.h"

// The gate engine: one or two channels of 32-bit float samples, gated with a
// look-ahead of one eighth of a second. Each channel's input is cut into
// regions at its zero crossings; at a region's end the region peak updates the
// envelope, the envelope and the threshold decide the fade, and the finished
// region, still waiting in the ring, is passed, scaled by the channels' linked
// gain or silenced. So the output's gain changes only at zero crossings.
//
// The base part is the program the engine works with; the plug-in assigns a
// program to it at any time, and each value takes effect from its next use.
//
// Calling order: any number of cycles of start, processBlock, stop. The host
// keeps start, stop and processBlock from overlapping.
class TNoiseGate : public TNoiseGateProgram {
public:
    TNoiseGate() = default;
    // Releases the channels still held.
    ~TNoiseGate();
    TNoiseGate(const TNoiseGate&) = delete;
    TNoiseGate& operator=(const TNoiseGate&) = delete;

    // Builds channelCount fresh channels, each with a ring of
    // ringLengthForRate(sampleRate) slots, releasing those held first.
    // Answers false, holding no channels, when an allocation failed (a byte
    // size that overflows, a negative count included). Allocates; never throws.
    // Reached by resume.
    bool start(int32_t sampleRate, int32_t channelCount);

    // Releases the channels; harmless when none are held. Answers true. Reached by suspend.
    bool stop();

    // Gates frameCount frames: inputs[c] and outputs[c] for each channel c held,
    // each frameCount samples; an output may be its own input. Answers
    // frameCount, or 0 when no channel or no frame was processed. Without
    // channels it reads and writes nothing; a frame count below 1 processes
    // nothing, and only a positive one primes the first frame after a start.
    // Real-time safe: allocates nothing, takes no lock and makes no calls.
    int32_t processBlock(float** inputs, float** outputs, int32_t frameCount);

    // Copies frameCount samples of every channel from inputs[c] to outputs[c]
    // at outputOffset, ungated; the third argument is disregarded. Answers frameCount.
    virtual int32_t passThrough(float** inputs, int32_t frameCount, int32_t disregarded, float** outputs,
                                int32_t outputOffset);

    // One eighth of a second of samples: rate / 8, truncated toward zero.
    static int32_t delayLengthForRate(int32_t sampleRate) { return sampleRate / 8; }
    // The ring's slots: the delay length, but never fewer than one slot.
    static int32_t ringLengthForRate(int32_t sampleRate);
    // How far the output lags the input: the ring length minus one, never negative.
    static int32_t latencyForRate(int32_t sampleRate) { return ringLengthForRate(sampleRate) - 1; }
    // A finished region at least this long updates the envelope even when its
    // peak stays below the threshold: every region does. Broadband noise
    // crosses zero every two or three samples, so with any longer minimum a
    // noise floor below the threshold would never bring the envelope down and
    // the gate would stay open on hiss.
    static constexpr int32_t minRegionLength = 0;

    // For inspection: the channel at index, or null when it is not held.
    const GateChannel* channel(int32_t index) const;

private:
    bool buildChannels(int32_t ringLength, int32_t shortestCountedRegion);
    void releaseChannels();

    // A frame's first pass for one channel: stores sample and, at a crossing,
    // ends the region.
    void takeIn(GateChannel& channel, float sample);
    // A frame's second pass for one channel, after every channel's first pass:
    // at a crossing treats the finished region and starts the next; answers
    // the sample that leaves.
    float putOut(GateChannel& channel);

    // The end of a region of regionLength samples and peak regionPeak: updates
    // the envelope and, from it, the gate and the fade. Both this and
    // treatRegion run at every region end, on both paths: inline, they add no
    // call to it.
    inline void endRegion(GateChannel& channel, float regionPeak, int32_t regionLength);
    // The finished region, from regionStart up to the slot before crossingSlot,
    // treated with the linked state of all channels: passed, scaled or silenced.
    inline void treatRegion(GateChannel& channel, float* crossingSlot);

    // Every frame through both passes of every channel: for any channel count
    // and for rings of one slot.
    void processFrameByFrame(float** inputs, float** outputs, int32_t frameCount);
    // Each of count channels on its own from crossing to crossing, the
    // crossings of all channels taken in the order of their frames.
    template <int32_t count>
    void processCrossingByCrossing(float** inputs, float** outputs, int32_t frameCount);

    GateChannel** channels = nullptr; // channelCount entries while started; null otherwise
    int32_t channelCount = 0;         // the count of the last start, kept by stop
    bool primed = false;              // the first frame after start has set the priming values
};
