#include "FramePath.h"

#include <cmath>

#include "GateSteps.h"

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

template <int32_t count>
void processSmallBlock(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs, float** outputs,
                       int32_t frameCount)
{
    for (int32_t frame = 0; frame < frameCount; ++frame) {
        // Most frames cross zero on no channel. In a ring of two slots or
        // more the previous sample lies in another slot than the one the
        // frame stores into, so the crossing test can come first. A frame
        // that may cross on any channel takes every step, out of line, so
        // that the frames that do not cross pay for none of its set-up; one
        // that certainly does not
        // (a product of two samples of one sign, or a previous zero) takes
        // only its own steps. A NaN product is no crossing, but goes the
        // long way.
        float samples[count];
        bool mayCross = false;
        for (int32_t c = 0; c < count; ++c) {
            samples[c] = inputs[c][frame];
            const float previous = *channels[c]->ring.lastPosition;
            if (!(previous * samples[c] > 0.0f) && previous != 0.0f) mayCross = true;
        }
        if (mayCross) {
            processWholeFrame<count>(program, channels, inputs, outputs, frame);
            continue;
        }
        // Without a crossing a frame stores its sample, takes its magnitude
        // into the region peak and puts out the oldest slot. Every input of
        // the frame is read before its outputs are written.
        for (int32_t c = 0; c < count; ++c) {
            GateChannel& channel = *channels[c];
            DelayLine& ring = channel.ring;
            *ring.writePosition = samples[c];
            ring.lastPosition = ring.writePosition;
            ring.writePosition = ring.next(ring.writePosition);
            channel.crossing = false;
            const float magnitude = std::fabs(samples[c]);
            channel.peak = magnitude > channel.peak ? magnitude : channel.peak;
            channel.sampleCount = wrappingIncrement(channel.sampleCount);
        }
        for (int32_t c = 0; c < count; ++c)
            outputs[c][frame] = leavingSample(*channels[c]->ring.writePosition);
    }
}

template void processSmallBlock<1>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
template void processSmallBlock<2>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
