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

    // The frame path: every frame through both passes of every channel, for
    // any channel count and ring length, frames from..to-1 of the block.
    void processFrameByFrame(float** inputs, float** outputs, int32_t from, int32_t to);
    // A frame's first pass for one channel: stores sample and, at a crossing,
    // ends the region.
    void takeIn(GateChannel& channel, float sample);
    // A frame's second pass for one channel, after every channel's first pass:
    // at a crossing treats the finished region and begins the next; answers
    // the sample that leaves.
    float putOut(GateChannel& channel);

    // The stretch path for count (1 or 2) channels and rings of two slots or
    // more: each channel on its own from crossing to crossing, the crossings
    // of all channels taken in the order of their frames.
    template <int32_t count> void processStretchByStretch(float** inputs, float** outputs, int32_t frameCount);
    // The finished region of channel, from regionStart up to the slot before
    // crossingSlot, treated with the linked state of all channels (frame and
    // stretch paths).
    void treatRegion(GateChannel& channel, float* crossingSlot);

    // The chunk path for count (1 or 2) channels and rings of two slots or more:
    // the block in chunks of up to chunkFrames frames.
    template <int32_t count> void processInChunks(float** inputs, float** outputs, int32_t frameCount);
    // One chunk of frames frames from frame on, within the ring; answers the
    // frames it processed, fewer when a region as long as a whole number of
    // rings ends within it (0 when at its first frame). dense[c]: channel c
    // is likely to cross often in this chunk; left as likely for the next.
    template <int32_t count>
    int32_t processChunk(float** inputs, float** outputs, int32_t frame, int32_t frames, bool* dense);

    GateChannel** channels = nullptr; // channelCount entries while started; null otherwise
    int32_t channelCount = 0;         // the count of the last start, kept by stop
    bool primed = false;              // the first frame after start has set the priming values
    // Whether the last block crossed zero less than once in sparseFramesPerCrossing
    // frames per channel: the next goes by the stretch path. Only the speed depends on it.
    static constexpr int32_t sparseFramesPerCrossing = 96;
    bool sparse = false;
    int32_t crossingsSeen = 0; // zero crossings in the block so far, all channels
};
