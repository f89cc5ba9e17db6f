#pragma once

#include <cstdint>

#include "GateChannel.h"
#include "PathFrames.h"
#include "TNoiseGateProgram.h"

// The gate engine: one or two channels of 32-bit float samples, gated with a
// look-ahead of one eighth of a second. Each channel's input is cut into
// regions at its zero crossings; at a region's end the region peak updates the
// envelope, the envelope and the threshold decide the fade, and the finished
// region, still waiting in the ring, is passed, scaled by the channels' linked
// gain or silenced. So the output's gain changes only at zero crossings.
//
// The base part is the program the engine works with; the plug-in assigns a
// program to it at any time (from another thread too), and each value takes
// effect from its next use.
//
// Calling order: any number of cycles of start, processBlock, stop. The host
// keeps start, stop and processBlock from overlapping.
//
// Subnormal and non-finite values. They reach the engine from two places
// only: the input samples, and the program, whose values the plug-in derives
// from the host's normalized values (one outside 0 to 1, or a NaN, gives a
// threshold below the float range or an infinite or NaN value). Out of
// ordinary input the engine's own arithmetic makes neither: a subnormal
// needs samples below about 1e-19 (-380 dB, for the crossing product of two
// of them) or 1e-34 (a fade gain or a coefficient times one), and the one
// recursion, the envelope, moves only at region ends, which digital silence
// never makes, and only toward the region peaks that the input brings. So
// there is no decay into subnormals to guard against, and the engine never
// flushes them: flushing would change the output, which is the same bit for
// bit on every target under the processor's default (IEEE) mode (a product
// that underflows to zero is a crossing). Non-finite values go through the
// arithmetic as it gives them (a NaN product is no crossing, a NaN envelope
// neither opens the gate nor starts a fade, infinities pass to the output);
// the engine converts no float to an integer.
//
// Limits:
// - An unwritten slot holds the sentinel, the largest finite float (see
//   DelayLine.h); an input sample of exactly that value leaves as 0.0.
// - Frame counts wrap at 2^32: a region longer than 2^31 frames (12 hours at
//   48 kHz without a zero crossing) reads as negative and updates the envelope
//   only when its peak lies above the threshold.
// - Below 8 Hz the delay would hold no sample: the ring keeps one slot (as
//   from 8 to 15 Hz), which passes every sample straight through, without
//   delay and ungated.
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

    // One frame of count channels, count being the channel count started:
    // samples[c] is channel c's input and receives its output, bit for bit as
    // processBlock gives a block of one frame. Inline (FramePath.h), for a
    // host of one frame a call: a frame that crosses zero on no channel goes
    // through its steps without a call.
    template <int32_t count> void processFrame(float* samples);

    // One eighth of a second of samples: rate / 8, truncated toward zero.
    static int32_t delayLengthForRate(int32_t sampleRate) { return sampleRate / 8; }
    // The ring's slots: the delay length, but never fewer than one slot.
    static int32_t ringLengthForRate(int32_t sampleRate);
    // How far the output lags the input: the ring length minus one, never negative.
    static int32_t latencyForRate(int32_t sampleRate) { return ringLengthForRate(sampleRate) - 1; }

    // A block of fewer frames goes by the frame path: a host of one frame a
    // call pays for the stretch and chunk paths' set-up (the scan state, the
    // marks of a chunk) on every frame, the frame path for none. Such a block
    // leaves dense as it was.
    static constexpr int32_t smallBlock = 8;

    // For inspection: the channel at index, or null when it is not held.
    const GateChannel* channel(int32_t index) const;
    // For inspection: the frames each path has taken since construction.
    const PathFrames& pathFrames() const { return frames; }

  private:
    bool buildChannels(int32_t ringLength);
    // Sets the priming values from the first frame after start.
    [[gnu::noinline]] void prime(float* const* inputs);
    // A block of smallBlock frames or more, or one of the frame path only.
    [[gnu::noinline]] int32_t processLargeBlock(float** inputs, float** outputs, int32_t frameCount);
    void releaseChannels();

    GateChannel** channels = nullptr; // channelCount entries while started; null otherwise
    int32_t channelCount = 0;         // the count of the last start, kept by stop
    bool primed = false;              // the first frame after start has set the priming values
    // The channel count while processFrame's frames may go inline (primed,
    // one or two channels, rings of two slots or more); 0 otherwise.
    int32_t plainFrameChannels = 0;
    // Whether the last block was dense: it crossed zero at least once in
    // denseSpacing frames per channel. The next block after one that was not
    // goes by the stretch path. Only the speed depends on it.
    static constexpr int32_t denseSpacing = 96;
    bool dense = true;
    PathFrames frames;
};
