#include "StretchPath.h"

#include <cmath>

#include "GateSteps.h"
#include "PassUntilCrossing.h"

namespace {

// One block on the stretch path: where each channel stands, kept in locals
// from crossing to crossing and written back to the channels at the end.
template <int32_t count> class StretchWalk {
  public:
    StretchWalk(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs, float** outputs,
                int32_t frameCount)
        : program(program), channels(channels), inputs(inputs), outputs(outputs), frameCount(frameCount),
          countBefore(static_cast<uint32_t>(channels[0]->sampleCount))
    {
        for (int32_t c = 0; c < count; ++c) {
            lastCrossing[c] = -1;
            crossingCount[c] = 0;
            const GateChannel& channel = *channels[c];
            positions[c] = {channel.ring.writePosition, *channel.ring.lastPosition, channel.peak};
            nextCrossing[c] = passUntilCrossing(channel.ring, positions[c], inputs[c], outputs[c], 0, frameCount);
        }
    }

    // Runs the block's crossings in frame order; answers the crossings of all channels.
    int32_t run()
    {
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
        return finish();
    }

  private:
    // Every channel has processed as many frames: its sample count at a frame
    // of the block follows from the frame.
    int32_t sampleCountAt(int32_t frame) const
    {
        return static_cast<int32_t>(countBefore + static_cast<uint32_t>(frame));
    }

    // A crossing's first pass: stores the sample and ends the region.
    void takeInCrossing(int32_t c, int32_t frame)
    {
        GateChannel& channel = *channels[c];
        *positions[c].slot = inputs[c][frame];
        if (channel.regionStart)
            endRegion(program.valuesNow(), channel, positions[c].peak,
                      wrappingDifference(sampleCountAt(frame), channel.regionStartIndex));
    }

    // Its second pass: treats the region, starts the next, puts out the
    // oldest slot and passes the channel on to its next crossing.
    void putOutCrossing(int32_t c, int32_t frame)
    {
        GateChannel& channel = *channels[c];
        ScanState& position = positions[c];
        float* const crossingSlot = position.slot;
        if (channel.regionStart) treatRegion(channels, count, channel, crossingSlot);
        beginRegion(channel, crossingSlot, sampleCountAt(frame));
        // The new region's peak starts from the input sample; the crossing
        // test of the next frame reads the slot, which a scan of the whole
        // ring may have rewritten.
        const float magnitude = std::fabs(inputs[c][frame]);
        position.peak = magnitude > 0.0f ? magnitude : 0.0f;
        position.previous = *crossingSlot;
        position.slot = channel.ring.next(crossingSlot);
        outputs[c][frame] = leavingSample(*position.slot);
        lastCrossing[c] = frame;
        ++crossingCount[c];
        nextCrossing[c] = passUntilCrossing(channel.ring, position, inputs[c], outputs[c], frame + 1, frameCount);
    }

    // Leaves every channel up to date after the block; answers its crossings.
    int32_t finish()
    {
        int32_t crossings = 0;
        for (int32_t c = 0; c < count; ++c) {
            GateChannel& channel = *channels[c];
            DelayLine& ring = channel.ring;
            ring.writePosition = positions[c].slot;
            ring.lastPosition = (ring.writePosition == ring.begin ? ring.end : ring.writePosition) - 1;
            channel.peak = positions[c].peak;
            channel.sampleCount = sampleCountAt(frameCount);
            channel.crossing = lastCrossing[c] == frameCount - 1;
            crossings += crossingCount[c];
        }
        return crossings;
    }

    const TNoiseGateProgram& program;
    GateChannel* const* const channels;
    float** const inputs;
    float** const outputs;
    const int32_t frameCount;
    const uint32_t countBefore;
    ScanState positions[count];
    int32_t nextCrossing[count]; // the channel's next crossing, or frameCount
    int32_t lastCrossing[count]; // its last crossing so far, or -1
    int32_t crossingCount[count];
};

} // namespace

template <int32_t count>
int32_t processStretchByStretch(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                float** outputs, int32_t frameCount)
{
    return StretchWalk<count>(program, channels, inputs, outputs, frameCount).run();
}

template int32_t processStretchByStretch<1>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
template int32_t processStretchByStretch<2>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
