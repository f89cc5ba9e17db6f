#include "FramePath.h"

#include <cmath>

namespace {

// A frame's first pass for one channel: stores sample and, at a crossing,
// ends the region.
inline void takeIn(const TNoiseGateProgram& program, GateChannel& channel, float sample)
{
    DelayLine& ring = channel.ring;
    *ring.writePosition = sample;
    const float previous = *ring.lastPosition;
    ring.lastPosition = ring.writePosition;
    ring.writePosition = ring.next(ring.writePosition);
    channel.crossing = false;
    channel.currentSample = sample;

    if (!isZeroCrossing(previous, sample)) return;
    channel.crossing = true;
    if (channel.regionStart)
        endRegion(program.valuesNow(), channel, channel.peak,
                  wrappingDifference(channel.sampleCount, channel.regionStartIndex));
}

// A frame's second pass for one channel, after every channel's first pass:
// at a crossing treats the finished region and begins the next; answers the
// sample that leaves.
inline float putOut(GateChannel* const* channels, int32_t channelCount, GateChannel& channel)
{
    DelayLine& ring = channel.ring;
    if (channel.crossing) {
        if (channel.regionStart) treatRegion(channels, channelCount, channel, ring.lastPosition);
        beginRegion(channel, ring.lastPosition, channel.sampleCount);
    }

    const float magnitude = std::fabs(channel.currentSample);
    channel.peak = magnitude > channel.peak ? magnitude : channel.peak;

    // The oldest slot leaves. One never written since start holds the sentinel.
    channel.sampleCount = wrappingIncrement(channel.sampleCount);
    return leavingSample(*ring.writePosition);
}

// The frames of the block from from up to to. The link of the second pass
// needs every channel's state of this frame, so the passes are apart.
inline void processFrames(const TNoiseGateProgram& program, GateChannel* const* channels, int32_t channelCount,
                          float** inputs, float** outputs, int32_t from, int32_t to)
{
    for (int32_t frame = from; frame < to; ++frame) {
        for (int32_t c = 0; c < channelCount; ++c)
            takeIn(program, *channels[c], inputs[c][frame]);
        for (int32_t c = 0; c < channelCount; ++c)
            outputs[c][frame] = putOut(channels, channelCount, *channels[c]);
    }
}

// One frame through every step, out of line: the frame of a small block
// that may cross zero.
template <int32_t count>
[[gnu::noinline]] void processWholeFrame(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                         float** outputs, int32_t frame)
{
    processFrames(program, channels, count, inputs, outputs, frame, frame + 1);
}

} // namespace

void processFrameByFrame(const TNoiseGateProgram& program, GateChannel* const* channels, int32_t channelCount,
                         float** inputs, float** outputs, int32_t from, int32_t to)
{
    processFrames(program, channels, channelCount, inputs, outputs, from, to);
}

namespace {

// A frame of a small block through passPlainFrame: answers false, having
// changed nothing, when the frame may cross on any channel.
template <int32_t count>
[[gnu::always_inline]] inline bool passPlainBlockFrame(GateChannel* const* channels, float** inputs, float** outputs,
                                                       int32_t frame)
{
    float samples[count];
    for (int32_t c = 0; c < count; ++c)
        samples[c] = inputs[c][frame];
    if (!passPlainFrame<count>(channels, samples, samples)) return false;
    for (int32_t c = 0; c < count; ++c)
        outputs[c][frame] = samples[c];
    return true;
}

} // namespace

template <int32_t count>
void processSmallBlock(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs, float** outputs,
                       int32_t frameCount)
{
    // Most frames cross zero on no channel and take only their own steps; a
    // frame that may cross takes every step, out of line, so that the others
    // pay for none of its set-up. A block of one frame (a host of one frame a
    // call) hands such a frame on at once.
    if (frameCount == 1) {
        if (!passPlainBlockFrame<count>(channels, inputs, outputs, 0))
            processWholeFrame<count>(program, channels, inputs, outputs, 0);
        return;
    }
    for (int32_t frame = 0; frame < frameCount; ++frame)
        if (!passPlainBlockFrame<count>(channels, inputs, outputs, frame))
            processWholeFrame<count>(program, channels, inputs, outputs, frame);
}

template void processSmallBlock<1>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
template void processSmallBlock<2>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
