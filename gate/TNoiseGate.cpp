#include "TNoiseGate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

// SSE2 on every target; its packed products round as the scalar ones do.
#include <emmintrin.h>

#include "Stretch.h"

namespace {

// The coefficient factors, as single-precision constants: the release
// coefficient runs from 0.001 to 0.1, the attack coefficient from 1/300 to 1/3.
constexpr float releaseFactor = 0.001f;
constexpr float attackFactor = 0.0033333334f;
static_assert(std::bit_cast<uint32_t>(releaseFactor) == 0x3A83126Fu);
static_assert(std::bit_cast<uint32_t>(attackFactor) == 0x3B5A740Eu);

// The frame and release counters wrap modulo 2^32 instead of overflowing.
int32_t wrappingIncrement(int32_t count)
{
    return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
}

int32_t wrappingDifference(int32_t later, int32_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// The treatments of a span of a finished region, four slots at a time. A span
// of four or more ends with a group that may overlap the one before: it is
// computed from the slots as they were, so every slot is treated once, and
// the span needs no loop over its last few slots.
void silenceSpan(float* from, float* to)
{
    if (to - from < 4) {
        for (; from != to; ++from) *from = 0.0f;
        return;
    }
    const __m128 zero = _mm_setzero_ps();
    for (; to - from > 4; from += 4) _mm_storeu_ps(from, zero);
    _mm_storeu_ps(to - 4, zero);
}

void scaleSpan(float* from, float* to, float gain)
{
    if (to - from < 4) {
        for (; from != to; ++from) *from = *from * gain;
        return;
    }
    const __m128 gains = _mm_set1_ps(gain);
    const __m128 last = _mm_loadu_ps(to - 4);
    for (; to - from > 4; from += 4) _mm_storeu_ps(from, _mm_mul_ps(_mm_loadu_ps(from), gains));
    _mm_storeu_ps(to - 4, _mm_mul_ps(last, gains));
}

} // namespace

TNoiseGate::~TNoiseGate()
{
    releaseChannels();
}

int32_t TNoiseGate::ringLengthForRate(int32_t sampleRate)
{
    // Below 8 Hz the delay would hold no sample; a ring of one slot passes
    // every sample straight through.
    return std::max(1, delayLengthForRate(sampleRate));
}

bool TNoiseGate::start(int32_t sampleRate, int32_t count)
{
    releaseChannels();
    channelCount = count;
    primed = false;
    // Half a millisecond of samples. The channels do not take it as their
    // minimum region length: regions that short are what a noise floor is
    // made of (see minRegionLength).
    [[maybe_unused]] const int32_t halfMillisecond = sampleRate / 2000;
    return buildChannels(ringLengthForRate(sampleRate), minRegionLength);
}

bool TNoiseGate::stop()
{
    releaseChannels();
    return true;
}

bool TNoiseGate::buildChannels(int32_t ringLength, int32_t shortestCountedRegion)
{
    try {
        // A negative count, or one whose byte size overflows, throws
        // std::bad_array_new_length, a std::bad_alloc.
        channels = new GateChannel*[static_cast<std::size_t>(channelCount)]();
        for (int32_t c = 0; c < channelCount; ++c) channels[c] = new GateChannel(ringLength, shortestCountedRegion);
        return true;
    } catch (const std::bad_alloc&) {
        // A channel whose ring failed has already been freed by its new-expression.
        releaseChannels();
        return false;
    }
}

void TNoiseGate::releaseChannels()
{
    if (!channels) return;
    for (int32_t c = 0; c < channelCount; ++c) delete channels[c];
    delete[] channels;
    channels = nullptr;
}

const GateChannel* TNoiseGate::channel(int32_t index) const
{
    return channels && index >= 0 && index < channelCount ? channels[index] : nullptr;
}

void TNoiseGate::endRegion(GateChannel& channel, float regionPeak, int32_t regionLength)
{
    // Only a region whose length reads as negative (one that ran past 2^31
    // samples) and whose peak stays below the threshold leaves the envelope alone.
    if (regionLength >= channel.minRegionLength || regionPeak > threshold) {
        const float coefficient =
            threshold > regionPeak ? releaseSensitivity * releaseFactor : attackSensitivity * attackFactor;
        channel.envelope = (1.0f - coefficient) * channel.envelope + coefficient * regionPeak;
    }

    // An envelope at or above the threshold opens the gate; below it the
    // release count runs. A NaN envelope decides nothing: a fade under
    // way goes on, none begins.
    if (channel.envelope >= threshold) {
        channel.releaseCount = 0;
        channel.fadeFinished = false;
        channel.gain = 1.0f;
    } else if (threshold > channel.envelope || channel.releaseCount != 0) {
        channel.releaseCount = wrappingIncrement(channel.releaseCount);
    }

    // The fade steps down linearly, one step per region end, over
    // releaseTime region ends, and then holds its last gain.
    if (channel.releaseCount != 0 && !channel.fadeFinished) {
        const float steps = static_cast<float>(channel.releaseCount);
        const float span = releaseTime * 10.0f;
        if (releaseTime > steps) channel.gain = (span - steps * 10.0f) / span;
        else channel.fadeFinished = true;
    }
}

void TNoiseGate::treatRegion(GateChannel& channel, float* crossingSlot)
{
    // Silence needs every channel's fade finished; otherwise the deepest fade
    // among the channels sets the gain of all.
    bool allFinished = channels[0]->fadeFinished;
    float linkGain = channels[0]->gain;
    for (int32_t other = 1; other < channelCount; ++other) {
        if (!channels[other]->fadeFinished) allFinished = false;
        if (channels[other]->gain < linkGain) linkGain = channels[other]->gain;
    }
    DelayLine& ring = channel.delay;
    if (allFinished) {
        ring.scanRegion(channel.regionStart, crossingSlot, silenceSpan);
    } else if (linkGain != 1.0f) { // a NaN gain too
        ring.scanRegion(channel.regionStart, crossingSlot,
                        [linkGain](float* from, float* to) { scaleSpan(from, to, linkGain); });
    }
}

int32_t TNoiseGate::processBlock(float** inputs, float** outputs, int32_t frameCount)
{
    if (!channels) return 0;

    // The sample before the first frame is taken to be of opposite sign to the
    // first sample (or 1.0 before a zero), so that the first frame is a crossing
    // and begins the first region at once. A NaN first sample primes with NaN,
    // and the first region waits for a later crossing.
    if (!primed && frameCount > 0) {
        primed = true;
        for (int32_t c = 0; c < channelCount; ++c) {
            const float first = inputs[c][0];
            channels[c]->delay.primingValue = first == 0.0f ? 1.0f : -0.0f - first;
        }
    }
    if (frameCount < 1 || channelCount < 1) return 0;

    if (channels[0]->delay.length < 2) processFrameByFrame(inputs, outputs, frameCount);
    else if (channelCount == 1) processCrossingByCrossing<1>(inputs, outputs, frameCount);
    else if (channelCount == 2) processCrossingByCrossing<2>(inputs, outputs, frameCount);
    else processFrameByFrame(inputs, outputs, frameCount);
    return frameCount;
}

void TNoiseGate::processFrameByFrame(float** inputs, float** outputs, int32_t frameCount)
{
    // The link of the second pass needs every channel's state of this frame,
    // so the passes are apart.
    for (int32_t frame = 0; frame < frameCount; ++frame) {
        for (int32_t c = 0; c < channelCount; ++c) takeIn(*channels[c], inputs[c][frame]);
        for (int32_t c = 0; c < channelCount; ++c) outputs[c][frame] = putOut(*channels[c]);
    }
}

// Between its crossings a channel depends on no other channel, and the frames
// of its stretch touch only its own ring, buffers and peak. The channels meet
// only in the link at a region end, which reads every channel's fade as it
// stands at that frame; a fade changes only at its own channel's crossings.
// So each channel may run ahead up to its next crossing, as long as the
// crossings are taken in frame order, those of one frame together: first
// passes before second passes.
template <int32_t count>
void TNoiseGate::processCrossingByCrossing(float** inputs, float** outputs, int32_t frameCount)
{
    // Every channel has processed as many frames: its sample count at a frame
    // of the block follows from the frame.
    const uint32_t countBefore = static_cast<uint32_t>(channels[0]->sampleCount);
    const auto sampleCountAt = [countBefore](int32_t frame) {
        return static_cast<int32_t>(countBefore + static_cast<uint32_t>(frame));
    };
    ChannelPosition positions[count];
    int32_t nextCrossing[count];
    int32_t lastCrossing[count];
    for (int32_t c = 0; c < count; ++c) {
        lastCrossing[c] = -1;
        const GateChannel& channel = *channels[c];
        positions[c] = {channel.delay.writePosition, *channel.delay.lastPosition, channel.peak};
        nextCrossing[c] = passUntilCrossing(channel.delay, positions[c], inputs[c], outputs[c], 0, frameCount);
    }

    // A crossing's first pass: stores the sample and ends the region.
    const auto takeInCrossing = [&](int32_t c, int32_t frame) {
        GateChannel& channel = *channels[c];
        *positions[c].slot = inputs[c][frame];
        if (channel.regionStart)
            endRegion(channel, positions[c].peak,
                      wrappingDifference(sampleCountAt(frame), channel.regionStartIndex));
    };
    // Its second pass: treats the region, starts the next, puts out the
    // oldest slot and passes the channel on to its next crossing.
    const auto putOutCrossing = [&](int32_t c, int32_t frame) {
        GateChannel& channel = *channels[c];
        ChannelPosition& position = positions[c];
        float* const crossingSlot = position.slot;
        if (channel.regionStart) treatRegion(channel, crossingSlot);
        channel.regionStart = crossingSlot;
        channel.regionStartIndex = sampleCountAt(frame);
        // The new region's peak starts from the input sample; the crossing
        // test of the next frame reads the slot, which a scan of the whole
        // ring may have rewritten.
        const float magnitude = std::fabs(inputs[c][frame]);
        position.peak = magnitude > 0.0f ? magnitude : 0.0f;
        position.previous = *crossingSlot;
        position.slot = channel.delay.next(crossingSlot);
        outputs[c][frame] = leavingSample(*position.slot);
        lastCrossing[c] = frame;
        nextCrossing[c] = passUntilCrossing(channel.delay, position, inputs[c], outputs[c], frame + 1, frameCount);
    };

    for (;;) {
        // The channel that crosses first runs on through its crossings up to
        // the next crossing of any other channel: until then no other fade,
        // which its link reads, can change.
        int32_t first = 0;
        for (int32_t c = 1; c < count; ++c)
            if (nextCrossing[c] < nextCrossing[first]) first = c;
        int32_t others = frameCount;
        for (int32_t c = 0; c < count; ++c)
            if (c != first && nextCrossing[c] < others) others = nextCrossing[c];
        while (nextCrossing[first] < others) {
            const int32_t frame = nextCrossing[first];
            takeInCrossing(first, frame);
            putOutCrossing(first, frame);
        }
        if (others == frameCount) break;

        // Channels crossing in the same frame: every first pass before any second pass.
        if (nextCrossing[first] == others) {
            const int32_t frame = others;
            for (int32_t c = 0; c < count; ++c)
                if (nextCrossing[c] == frame) takeInCrossing(c, frame);
            for (int32_t c = 0; c < count; ++c)
                if (nextCrossing[c] == frame) putOutCrossing(c, frame);
        }
    }

    for (int32_t c = 0; c < count; ++c) {
        GateChannel& channel = *channels[c];
        DelayLine& ring = channel.delay;
        ring.writePosition = positions[c].slot;
        ring.lastPosition = (ring.writePosition == ring.begin ? ring.end : ring.writePosition) - 1;
        channel.peak = positions[c].peak;
        channel.sampleCount = sampleCountAt(frameCount);
        channel.crossing = lastCrossing[c] == frameCount - 1;
    }
}

void TNoiseGate::takeIn(GateChannel& channel, float sample)
{
    DelayLine& ring = channel.delay;
    *ring.writePosition = sample;
    const float previous = *ring.lastPosition;
    ring.lastPosition = ring.writePosition;
    ring.writePosition = ring.next(ring.writePosition);
    channel.crossing = false;
    channel.currentSample = sample;

    if (!isZeroCrossing(previous, sample)) return;
    channel.crossing = true;
    if (channel.regionStart)
        endRegion(channel, channel.peak, wrappingDifference(channel.sampleCount, channel.regionStartIndex));
}

float TNoiseGate::putOut(GateChannel& channel)
{
    DelayLine& ring = channel.delay;
    if (channel.crossing) {
        if (channel.regionStart) treatRegion(channel, ring.lastPosition);
        channel.regionStart = ring.lastPosition;
        channel.regionStartIndex = channel.sampleCount;
        channel.peak = 0.0f;
    }

    const float magnitude = std::fabs(channel.currentSample);
    channel.peak = magnitude > channel.peak ? magnitude : channel.peak;

    // The oldest slot leaves. One never written since start holds the sentinel.
    channel.sampleCount = wrappingIncrement(channel.sampleCount);
    return leavingSample(*ring.writePosition);
}

int32_t TNoiseGate::passThrough(float** inputs, int32_t frameCount, int32_t, float** outputs, int32_t outputOffset)
{
    for (int32_t c = 0; c < channelCount; ++c)
        for (int32_t frame = 0; frame < frameCount; ++frame) outputs[c][outputOffset + frame] = inputs[c][frame];
    return frameCount;
}
