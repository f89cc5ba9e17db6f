#include "TNoiseGate.h"

// How the gate's steps map to the functions of this file. Each frame of each
// channel is stored in the ring and tested for a zero crossing; a crossing
// ends the current region, whose peak updates the envelope; the envelope
// decides the gate and the fade steps on; the finished region, still in the
// ring, is treated with the linked gain of all channels; then the oldest slot
// leaves. Three paths do these steps, bit for bit alike:
//
//   frame path    any ring, any channel count: each frame through every step
//   stretch path  rings of 2+ slots, 1 or 2 channels, after a block that crossed seldom
//   chunk path    rings of 2+ slots, 1 or 2 channels, otherwise
//
//   step            frame path        stretch path                    chunk path
//   store           takeIn            passUntilCrossing               storeChunk, after the treatments
//   crossing test   isZeroCrossing    passUntilCrossing               markCrossings: a mask per chunk
//   region peak     putOut            passUntilCrossing               markCrossings
//   region end      takeIn            processStretchByStretch         endRegions
//   envelope,
//   decision, fade  endRegion         endRegion                       endRegion
//   next region     beginRegion       beginRegion                     beginRegion
//   treatment       treatRegion       treatRegion                     finishChunk: linkOf, treatSpan
//   output          putOut            passUntilCrossing               storeChunk
//
// The stretch and chunk paths rest on the channels' independence: a
// channel's gate depends only on its own regions, and channels meet only in
// the link, which reads every gate as it stands at a region end. The stretch
// path lets each channel run on up to its next crossing and takes the
// crossings of all channels in frame order. The chunk path runs each
// channel through all region ends of a chunk on its own, and then the
// treatments, with the link as it stands at each one; the treatments touch
// only samples not yet put out (those of the chunk in its copy), so the chunk
// is stored and put out after them. What the chunk path leaves to the frame
// path: the frame at the ring's last slot, and the crossing that ends a
// region as long as a whole number of rings.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "ChunkPass.h"
#include "CrossingMarks.h"
#include "PassUntilCrossing.h"
#include "RegionSpans.h"

namespace {

// The coefficient factors, as single-precision constants: the release
// coefficient runs from 0.001 to 0.1, the attack coefficient from 1/300 to 1/3.
constexpr float releaseFactor = 0.001f;
constexpr float attackFactor = 0.0033333334f;
static_assert(std::bit_cast<uint32_t>(releaseFactor) == 0x3A83126Fu);
static_assert(std::bit_cast<uint32_t>(attackFactor) == 0x3B5A740Eu);

// The frame and release counters wrap modulo 2^32 instead of overflowing.
int32_t wrappingIncrement(int32_t count) { return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u); }

int32_t wrappingDifference(int32_t later, int32_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

int32_t wrappingSum(int32_t count, int32_t frames)
{
    return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(frames));
}

// What the channels' gates make of a finished region of any channel: silence
// needs every channel's fade finished; otherwise the deepest fade among the
// channels sets the gain of all.
struct Link {
    bool silence;
    float gain;

    bool passes() const { return !silence && gain == 1.0f; }
    // Treats the slots from from up to the slot before to. A NaN gain scales too.
    void treat(float* from, float* to) const
    {
        if (silence)
            silenceSpan(from, to);
        else if (gain != 1.0f)
            scaleSpan(from, to, gain);
    }
};

// The link of count gates, gateOf(c) answering channel c's.
template <typename GateOf> Link linkOf(int32_t count, GateOf gateOf)
{
    Link link{gateOf(0).fadeFinished, gateOf(0).gain};
    for (int32_t other = 1; other < count; ++other) {
        const GateState& gate = gateOf(other);
        if (!gate.fadeFinished) link.silence = false;
        if (gate.gain < link.gain) link.gain = gate.gain;
    }
    return link;
}

// The chunk path's treatment of the frames from from up to the frame before to
// of a chunk that begins at chunkSlot of ring: frames from 0 on are the chunk's
// copy in samples; a negative from reaches back into the ring, to samples not
// yet put out.
inline void treatSpan(DelayLine& ring, float* chunkSlot, float* samples, int32_t from, int32_t to, const Link& link)
{
    if (from < 0) {
        const int32_t first = static_cast<int32_t>(chunkSlot - ring.begin) + from;
        if (first >= 0) {
            link.treat(ring.begin + first, chunkSlot);
        } else {
            link.treat(ring.end + first, ring.end);
            link.treat(ring.begin, chunkSlot);
        }
        from = 0;
    }
    link.treat(samples + from, samples + to);
    ring.scanCursor = ring.scanEnd = chunkSlot + to;
}

// The chunk path's store and output: frame i stores samples[i] in slot[i] and
// puts out slot[i + 1], the oldest, read before it is stored over (slot +
// frames lies within the ring). One never written since start holds the
// sentinel.
inline void storeChunk(float* slot, const float* samples, float* output, int32_t frames)
{
    using EightLanes = int32_t __attribute__((vector_size(32)));
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        EightSlots oldest, stored;
        std::memcpy(&oldest, slot + i + 1, sizeof oldest);
        std::memcpy(&stored, samples + i, sizeof stored);
        std::memcpy(slot + i, &stored, sizeof stored);
        const EightLanes leaving = reinterpret_cast<EightLanes>(oldest) & ~(oldest == ringSentinel);
        std::memcpy(output + i, &leaving, sizeof leaving);
    }
    for (; i < frames; ++i) {
        output[i] = leavingSample(slot[i + 1]);
        slot[i] = samples[i];
    }
}

// What a chunk's region ends of one channel leave for its treatments.
struct RegionEnds {
    uint64_t frames;                     // bit i set: a region ends at frame i
    uint64_t changes;                    // bit i set: there, gain or fadeFinished may change
    int32_t firstFrom;                   // where the treatment of the first of them begins (see treatSpan)
    float gainAfter[chunkFrames];        // at each change, the gain that its region end left
    bool fadeFinishedAfter[chunkFrames]; // and fadeFinished
};

// Both paths: a region of regionLength samples and peak regionPeak ends for
// gate, with program's values: the envelope, the decision and the fade.
// Answers whether gain or fadeFinished may have changed.
inline bool endRegion(const TNoiseGateProgram& program, GateState& gate, int32_t shortestCountedRegion,
                      float regionPeak, int32_t regionLength)
{
    // Only a region whose length reads as negative (one that ran past 2^31
    // samples) and whose peak stays below the threshold leaves the envelope alone.
    if (regionLength >= shortestCountedRegion || regionPeak > program.threshold) {
        const float coefficient = program.threshold > regionPeak ? program.releaseSensitivity * releaseFactor
                                                                 : program.attackSensitivity * attackFactor;
        gate.envelope = (1.0f - coefficient) * gate.envelope + coefficient * regionPeak;
    }

    // An envelope at or above the threshold opens the gate; below it the
    // release count runs. A NaN envelope decides nothing: a fade under
    // way goes on, none begins.
    bool changed = false;
    if (gate.envelope >= program.threshold) {
        if (gate.fadeFinished || gate.gain != 1.0f) changed = true;
        gate.releaseCount = 0;
        gate.fadeFinished = false;
        gate.gain = 1.0f;
    } else if (program.threshold > gate.envelope || gate.releaseCount != 0) {
        gate.releaseCount = wrappingIncrement(gate.releaseCount);
    }

    // The fade steps down linearly, one step per region end, over
    // releaseTime region ends, and then holds its last gain.
    if (gate.releaseCount != 0 && !gate.fadeFinished) {
        changed = true;
        const float steps = static_cast<float>(gate.releaseCount);
        const float tenfoldReleaseTime = program.releaseTime * 10.0f;
        if (program.releaseTime > steps)
            gate.gain = (tenfoldReleaseTime - steps * 10.0f) / tenfoldReleaseTime;
        else
            gate.fadeFinished = true;
    }
    return changed;
}

// Both paths: the channel's next region begins with the sample in slot, the
// channel's sampleCount-th.
inline void beginRegion(GateChannel& channel, float* slot, int32_t sampleCount)
{
    channel.regionStart = slot;
    channel.regionStartIndex = sampleCount;
    channel.peak = 0.0f;
}

// The chunk path's region ends of one channel, crossings (the chunk's, none
// of them the first after start) in frame order, the chunk beginning at the
// channel's countBefore-th frame: updates the channel's gate, begins its last
// region, and records in ends where its gain or fadeFinished may change.
inline void endRegions(const TNoiseGateProgram& program, GateChannel& channel, const CrossingMarks& marks,
                       uint64_t crossings, int32_t countBefore, RegionEnds& ends)
{
    float* const chunkSlot = channel.delay.writePosition;
    ends.frames = crossings;
    ends.changes = 0;
    if (crossings == 0) return;

    // The first region end treats the slots from the region's start up to
    // its crossing, going round the ring.
    const int32_t first = std::countr_zero(crossings);
    int32_t span = static_cast<int32_t>(chunkSlot + first - channel.regionStart);
    if (span <= 0) span += channel.delay.length;
    ends.firstFrom = first - span;

    GateState gate = channel;
    const int32_t shortestCountedRegion = channel.minRegionLength;
    int32_t regionStartIndex = channel.regionStartIndex;
    int32_t x = 0;
    for (uint64_t bits = crossings; bits != 0; bits &= bits - 1) {
        x = std::countr_zero(bits);
        const int32_t index = wrappingSum(countBefore, x);
        if (endRegion(program, gate, shortestCountedRegion, marks.peakBefore(x),
                      wrappingDifference(index, regionStartIndex))) {
            ends.changes |= uint64_t{1} << x;
            ends.gainAfter[x] = gate.gain;
            ends.fadeFinishedAfter[x] = gate.fadeFinished;
        }
        regionStartIndex = index;
    }
    static_cast<GateState&>(channel) = gate;
    beginRegion(channel, chunkSlot + x, regionStartIndex);
}

// The rest of a chunk of count (1 or 2) channels of which marks holds the
// marks, from frame on: each channel's region ends, the treatments, the store
// and the output.
CHUNK_PASS void finishChunk(const TNoiseGateProgram& program, GateChannel* const* channels, int32_t count,
                            CrossingMarks* marks, float* const* outputs, int32_t frame, int32_t frames)
{
    // Each channel's region ends in frame order, on its own.
    const int32_t countBefore = channels[0]->sampleCount;
    GateState gatesBefore[2];
    RegionEnds ends[2];
    bool gatesChange = false;
    for (int32_t c = 0; c < count; ++c) {
        GateChannel& channel = *channels[c];
        uint64_t crossings = marks[c].crossings;
        gatesBefore[c] = channel;
        if (!channel.regionStart && crossings != 0) {
            // The first crossing after start ends no region.
            const int32_t x = std::countr_zero(crossings);
            crossings &= crossings - 1;
            beginRegion(channel, channel.delay.writePosition + x, wrappingSum(countBefore, x));
        }
        endRegions(program, channel, marks[c], crossings, countBefore, ends[c]);
        if (ends[c].changes != 0) gatesChange = true;
    }

    // The treatments. While no gate changes, one link holds for the whole
    // chunk, and the finished regions of a channel, one after the other, are
    // treated as one span; otherwise the region ends of all channels are
    // taken in frame order, those of one frame together, each with the link
    // as the gates stand at its frame.
    if (!gatesChange) {
        const Link link = linkOf(count, [channels](int32_t c) -> const GateState& { return *channels[c]; });
        if (!link.passes())
            for (int32_t c = 0; c < count; ++c)
                if (ends[c].frames != 0)
                    treatSpan(channels[c]->delay, channels[c]->delay.writePosition, marks[c].samples, ends[c].firstFrom,
                              63 - std::countl_zero(ends[c].frames), link);
    } else {
        GateState gates[2];
        int32_t from[2];
        uint64_t all = 0;
        for (int32_t c = 0; c < count; ++c) {
            gates[c] = gatesBefore[c];
            from[c] = ends[c].firstFrom;
            all |= ends[c].frames;
        }
        for (; all != 0; all &= all - 1) {
            const int32_t x = std::countr_zero(all);
            const uint64_t bit = all & (~all + 1);
            for (int32_t c = 0; c < count; ++c) {
                if (!(ends[c].changes & bit)) continue;
                gates[c].gain = ends[c].gainAfter[x];
                gates[c].fadeFinished = ends[c].fadeFinishedAfter[x];
            }
            const Link link = linkOf(count, [&gates](int32_t c) -> const GateState& { return gates[c]; });
            for (int32_t c = 0; c < count; ++c) {
                if (!(ends[c].frames & bit)) continue;
                if (!link.passes())
                    treatSpan(channels[c]->delay, channels[c]->delay.writePosition, marks[c].samples, from[c], x, link);
                from[c] = x;
            }
        }
    }

    for (int32_t c = 0; c < count; ++c) {
        GateChannel& channel = *channels[c];
        DelayLine& ring = channel.delay;
        storeChunk(ring.writePosition, marks[c].samples, outputs[c] + frame, frames);
        ring.writePosition += frames;
        ring.lastPosition = ring.writePosition - 1;
        channel.peak = marks[c].peakBefore(frames);
        channel.sampleCount = wrappingSum(countBefore, frames);
        channel.crossing = (marks[c].crossings >> (frames - 1)) & 1;
    }
}

} // namespace

TNoiseGate::~TNoiseGate() { releaseChannels(); }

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
        for (int32_t c = 0; c < channelCount; ++c)
            channels[c] = new GateChannel(ringLength, shortestCountedRegion);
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
    for (int32_t c = 0; c < channelCount; ++c)
        delete channels[c];
    delete[] channels;
    channels = nullptr;
}

const GateChannel* TNoiseGate::channel(int32_t index) const
{
    return channels && index >= 0 && index < channelCount ? channels[index] : nullptr;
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

    // In a ring of one slot the sample stored overwrites the previous one
    // before the crossing test reads it: only the frame path takes each frame
    // through its steps in their order.
    // Material that crossed seldom in the last block (tones, voices at rest)
    // goes stretch by stretch, the rest in chunks.
    crossingsSeen = 0;
    if (channels[0]->delay.length < 2 || channelCount > 2)
        processFrameByFrame(inputs, outputs, 0, frameCount);
    else if (channelCount == 1 && sparse)
        processStretchByStretch<1>(inputs, outputs, frameCount);
    else if (channelCount == 1)
        processInChunks<1>(inputs, outputs, frameCount);
    else if (sparse)
        processStretchByStretch<2>(inputs, outputs, frameCount);
    else
        processInChunks<2>(inputs, outputs, frameCount);
    sparse =
        static_cast<int64_t>(crossingsSeen) * sparseFramesPerCrossing < static_cast<int64_t>(frameCount) * channelCount;
    return frameCount;
}

void TNoiseGate::processFrameByFrame(float** inputs, float** outputs, int32_t from, int32_t to)
{
    // The link of the second pass needs every channel's state of this frame,
    // so the passes are apart.
    for (int32_t frame = from; frame < to; ++frame) {
        for (int32_t c = 0; c < channelCount; ++c)
            takeIn(*channels[c], inputs[c][frame]);
        for (int32_t c = 0; c < channelCount; ++c)
            outputs[c][frame] = putOut(*channels[c]);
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
        endRegion(*this, channel, channel.minRegionLength, channel.peak,
                  wrappingDifference(channel.sampleCount, channel.regionStartIndex));
}

void TNoiseGate::treatRegion(GateChannel& channel, float* crossingSlot)
{
    const Link link = linkOf(channelCount, [this](int32_t c) -> const GateState& { return *channels[c]; });
    if (!link.passes())
        channel.delay.scanRegion(channel.regionStart, crossingSlot,
                                 [&link](float* from, float* to) { link.treat(from, to); });
}

float TNoiseGate::putOut(GateChannel& channel)
{
    DelayLine& ring = channel.delay;
    if (channel.crossing) {
        if (channel.regionStart) treatRegion(channel, ring.lastPosition);
        beginRegion(channel, ring.lastPosition, channel.sampleCount);
    }

    const float magnitude = std::fabs(channel.currentSample);
    channel.peak = magnitude > channel.peak ? magnitude : channel.peak;

    // The oldest slot leaves. One never written since start holds the sentinel.
    channel.sampleCount = wrappingIncrement(channel.sampleCount);
    return leavingSample(*ring.writePosition);
}

template <int32_t count> void TNoiseGate::processStretchByStretch(float** inputs, float** outputs, int32_t frameCount)
{
    // Every channel has processed as many frames: its sample count at a frame
    // of the block follows from the frame.
    const uint32_t countBefore = static_cast<uint32_t>(channels[0]->sampleCount);
    const auto sampleCountAt = [countBefore](int32_t frame) {
        return static_cast<int32_t>(countBefore + static_cast<uint32_t>(frame));
    };
    ScanState positions[count];
    int32_t nextCrossing[count];
    int32_t lastCrossing[count];
    int32_t crossingCount[count];
    for (int32_t c = 0; c < count; ++c) {
        lastCrossing[c] = -1;
        crossingCount[c] = 0;
        const GateChannel& channel = *channels[c];
        positions[c] = {channel.delay.writePosition, *channel.delay.lastPosition, channel.peak};
        nextCrossing[c] = passUntilCrossing(channel.delay, positions[c], inputs[c], outputs[c], 0, frameCount);
    }

    // A crossing's first pass: stores the sample and ends the region.
    const auto takeInCrossing = [&](int32_t c, int32_t frame) {
        GateChannel& channel = *channels[c];
        *positions[c].slot = inputs[c][frame];
        if (channel.regionStart)
            endRegion(*this, channel, channel.minRegionLength, positions[c].peak,
                      wrappingDifference(sampleCountAt(frame), channel.regionStartIndex));
    };
    // Its second pass: treats the region, starts the next, puts out the
    // oldest slot and passes the channel on to its next crossing.
    const auto putOutCrossing = [&](int32_t c, int32_t frame) {
        GateChannel& channel = *channels[c];
        ScanState& position = positions[c];
        float* const crossingSlot = position.slot;
        if (channel.regionStart) treatRegion(channel, crossingSlot);
        beginRegion(channel, crossingSlot, sampleCountAt(frame));
        // The new region's peak starts from the input sample; the crossing
        // test of the next frame reads the slot, which a scan of the whole
        // ring may have rewritten.
        const float magnitude = std::fabs(inputs[c][frame]);
        position.peak = magnitude > 0.0f ? magnitude : 0.0f;
        position.previous = *crossingSlot;
        position.slot = channel.delay.next(crossingSlot);
        outputs[c][frame] = leavingSample(*position.slot);
        lastCrossing[c] = frame;
        ++crossingCount[c];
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
        crossingsSeen += crossingCount[c];
    }
}

template <int32_t count> void TNoiseGate::processInChunks(float** inputs, float** outputs, int32_t frameCount)
{
    // Whether each channel crossed often in the chunk before: dense material
    // (noise) keeps doing so from chunk to chunk, sparse material (tones,
    // voices at rest) too.
    bool dense[count] = {};
    for (int32_t frame = 0; frame < frameCount;) {
        // Every ring has one length and stands at one slot. A chunk's last
        // output reads the slot after its last store, so the chunk ends a slot
        // before the ring does; the frame at the ring's last slot, and the
        // crossing of a region as long as a whole number of rings, go by the
        // frame path.
        const DelayLine& ring = channels[0]->delay;
        const int32_t slotsBeforeLast = static_cast<int32_t>(ring.end - 1 - ring.writePosition);
        const int32_t frames = std::min({chunkFrames, frameCount - frame, slotsBeforeLast});
        const int32_t done = frames > 0 ? processChunk<count>(inputs, outputs, frame, frames, dense) : 0;
        if (done > 0) {
            frame += done;
        } else {
            processFrameByFrame(inputs, outputs, frame, frame + 1);
            ++frame;
        }
    }
}

template <int32_t count>
int32_t TNoiseGate::processChunk(float** inputs, float** outputs, int32_t frame, int32_t frames, bool* dense)
{
    // The crossings and the running region peaks, before anything is stored.
    CrossingMarks marks[count];
    for (int32_t c = 0; c < count; ++c) {
        const GateChannel& channel = *channels[c];
        markCrossings(inputs[c] + frame, frames, *channel.delay.lastPosition, channel.peak, dense[c], marks[c]);
    }
    for (int32_t c = 0; c < count; ++c)
        dense[c] = crossingCount(marks[c].crossings) > denseCrossings;

    // A region as long as a whole number of rings is treated with the crossing
    // sample that ends it, and the next frame's crossing test reads that
    // sample as treated: the chunk stops before such a crossing, and is
    // marked again for its shorter length (the marks set the peaks only where
    // the region ends of their length read them). Any later region of the
    // chunk is shorter than the ring.
    int32_t shorter = frames;
    for (int32_t c = 0; c < count; ++c) {
        const GateChannel& channel = *channels[c];
        if (!channel.regionStart || marks[c].crossings == 0) continue;
        const int32_t first = std::countr_zero(marks[c].crossings);
        if (first < shorter && channel.regionStart == channel.delay.writePosition + first) shorter = first;
    }
    if (shorter == 0) return 0;
    if (shorter < frames) {
        frames = shorter;
        for (int32_t c = 0; c < count; ++c) {
            const GateChannel& channel = *channels[c];
            markCrossings(inputs[c] + frame, frames, *channel.delay.lastPosition, channel.peak, dense[c], marks[c]);
        }
    }

    for (int32_t c = 0; c < count; ++c)
        crossingsSeen += crossingCount(marks[c].crossings);
    finishChunk(*this, channels, count, marks, outputs, frame, frames);
    return frames;
}

int32_t TNoiseGate::passThrough(float** inputs, int32_t frameCount, int32_t, float** outputs, int32_t outputOffset)
{
    for (int32_t c = 0; c < channelCount; ++c)
        for (int32_t frame = 0; frame < frameCount; ++frame)
            outputs[c][outputOffset + frame] = inputs[c][frame];
    return frameCount;
}
