#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "CrossingMarks.h"
#include "FrameMask.h"
#include "FramePath.h"
#include "GateSteps.h"
#include "MarkingPasses.h"

// The chunk path's loop (see processInChunks in ChunkPath.h), as functions
// that are always inlined into runChunks, local to each source that takes
// them in: ChunkPath.cpp builds it for the baseline instruction set, and
// ChunkPathWide.cpp for AVX2, after every header that the two share, so that
// nothing built for AVX2 is shared with another source.
namespace {

// The chunk path's treatment of the frames from from up to the frame before to
// of a chunk that begins at chunkSlot of ring: frames from 0 on are the chunk's
// samples, in its copy or in the ring itself (samples is chunkSlot); a
// negative from reaches back into the ring, to samples not yet put out.
[[gnu::always_inline]] inline void treatSpan(DelayLine& ring, float* chunkSlot, float* samples, int32_t from,
                                             int32_t to, const Link& link)
{
    if (from < 0) {
        const int32_t first = static_cast<int32_t>(chunkSlot - ring.begin) + from;
        if (first >= 0 && samples == chunkSlot) {
            link.treat(chunkSlot + from, chunkSlot + to);
            return;
        }
        if (first >= 0) {
            link.treat(ring.begin + first, chunkSlot);
        } else {
            link.treat(ring.end + first, ring.end);
            link.treat(ring.begin, chunkSlot);
        }
        from = 0;
    }
    link.treat(samples + from, samples + to);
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

// What a chunk's region ends of one channel leave for its treatments, in a
// chunk of up to 64 * wordCount frames.
template <int32_t wordCount> struct RegionEnds {
    using Mask = FrameMaskOf<wordCount>;
    Mask frames;                          // frame i set: a region ends at frame i
    Mask changes;                         // frame i set: there, gain or fadeFinished may change
    int32_t firstFrom;                    // where the treatment of the first of them begins (see treatSpan)
    float gainAfter[Mask::frames];        // at each change, the gain that its region end left
    bool fadeFinishedAfter[Mask::frames]; // and fadeFinished
};

// The chunk path's region ends of one channel, crossings (the chunk's, none
// of them the first after start) in frame order, the chunk beginning at the
// channel's countBefore-th frame: updates the channel's gate, begins its last
// region, and records in ends where its gain or fadeFinished may change.
// Always inlined, so that it is built for finishChunk's instruction set.
template <int32_t wordCount>
[[gnu::always_inline]] inline void endRegions(const TNoiseGateProgram& program, GateChannel& channel,
                                              const CrossingMarksOf<wordCount>& marks, FrameMaskOf<wordCount> crossings,
                                              int32_t countBefore, RegionEnds<wordCount>& ends)
{
    using Mask = FrameMaskOf<wordCount>;
    float* const chunkSlot = channel.ring.writePosition;
    ends.frames = crossings;
    ends.changes = Mask::none();
    ends.firstFrom = 0;
    if (!crossings.any()) return;

    // The first region end treats the slots from the region's start up to
    // its crossing, going round the ring.
    const int32_t first = crossings.first();
    int32_t span = static_cast<int32_t>(chunkSlot + first - channel.regionStart);
    if (span <= 0) span += channel.ring.length;
    ends.firstFrom = first - span;

    // The program's values, read once for the chunk's region ends.
    const TNoiseGateProgram::Values values = program.valuesNow();
    GateState gate = channel;
    const auto record = [&ends, &gate](int32_t frame) {
        ends.changes.set(frame);
        ends.gainAfter[frame] = gate.gain;
        ends.fadeFinishedAfter[frame] = gate.fadeFinished;
    };

    // The first region end: its region may have begun long before the chunk.
    int32_t x = first;
    if (endRegion(values, gate, marks.peakBefore(x),
                  wrappingDifference(wrappingSum(countBefore, x), channel.regionStartIndex)))
        record(x);

    // The later ones end regions begun within the chunk, never of negative
    // length, so each updates the envelope. While the gate is open and the
    // envelope stays at or above the threshold, or the fade has finished and
    // the envelope stays below it, a region end changes the envelope alone
    // (and, when finished, counts on the release count, added up after), so
    // the decision and the fade are taken only where the envelope leaves
    // that side of the threshold or the gate is fading.
    const float threshold = values.threshold;
    const float releaseCoefficient = values.releaseSensitivity * releaseFactor;
    const float attackCoefficient = values.attackSensitivity * attackFactor;
    const float releaseComplement = 1.0f - releaseCoefficient;
    const float attackComplement = 1.0f - attackCoefficient;
    const auto isOpen = [](const GateState& state) {
        return !state.fadeFinished && state.releaseCount == 0 && state.gain == 1.0f;
    };
    // The envelope after a region of peak peak, the coefficients chosen by the peak.
    const auto nextEnvelope = [=](float envelope, float peak) {
        if (threshold > peak) return releaseComplement * envelope + releaseCoefficient * peak;
        return attackComplement * envelope + attackCoefficient * peak;
    };
    const float* const peaksBefore = marks.runningPeaks + CrossingMarksOf<wordCount>::carriedPeakIndex;
    bool open = isOpen(gate);
    int32_t quietEnds = 0;
    // Word by word of the mask, the frames of the second word 64 on.
    Mask later = crossings;
    later.clearFirst();
    for (int32_t word = 0; word < wordCount; ++word) {
        const int32_t wordStart = 64 * word;
        const float* const wordPeaks = peaksBefore + wordStart;
        for (uint64_t bits = later.words[word]; bits != 0;) {
            // Each state's run of region ends that change the envelope alone, in
            // a loop of its own, up to the region end that takes the decision.
            if (open) {
                int32_t falls = -1; // the frame where the envelope falls below the threshold
                do {
                    const int32_t frame = std::countr_zero(bits);
                    bits &= bits - 1;
                    gate.envelope = nextEnvelope(gate.envelope, wordPeaks[frame]);
                    if (!(gate.envelope >= threshold)) {
                        falls = frame;
                        break;
                    }
                } while (bits != 0);
                if (falls < 0) break;
                x = wordStart + falls;
            } else if (gate.fadeFinished) {
                int32_t rises = -1; // the frame where the envelope leaves the side below the threshold
                do {
                    const int32_t frame = std::countr_zero(bits);
                    bits &= bits - 1;
                    gate.envelope = nextEnvelope(gate.envelope, wordPeaks[frame]);
                    if (!(threshold > gate.envelope)) {
                        rises = frame;
                        break;
                    }
                    ++quietEnds;
                } while (bits != 0);
                if (rises < 0) break;
                x = wordStart + rises;
            } else {
                x = wordStart + std::countr_zero(bits);
                bits &= bits - 1;
                gate.envelope = nextEnvelope(gate.envelope, peaksBefore[x]);
            }
            gate.releaseCount = wrappingSum(gate.releaseCount, quietEnds);
            quietEnds = 0;
            if (decideGate(values, gate)) record(x);
            open = isOpen(gate);
        }
    }
    // The last region end is the chunk's last crossing, whichever loop took it.
    x = crossings.last();
    gate.releaseCount = wrappingSum(gate.releaseCount, quietEnds);
    const int32_t regionStartIndex = wrappingSum(countBefore, x);
    static_cast<GateState&>(channel) = gate;
    beginRegion(channel, chunkSlot + x, regionStartIndex);
}

// The link of count (1 or 2) gates as they stand.
[[gnu::always_inline]] inline Link linkOfGates(const GateState* gates, int32_t count)
{
    return linkOf(count, [gates](int32_t c) -> const GateState& { return gates[c]; });
}

// Whether two links treat alike (a NaN gain counts as another).
[[gnu::always_inline]] inline bool sameLink(const Link& a, const Link& b)
{
    return a.silence == b.silence && a.gain == b.gain;
}

// The changes of the count gates at frame x, as the region ends left them.
template <int32_t wordCount>
[[gnu::always_inline]] inline void takeChanges(int32_t count, const RegionEnds<wordCount>* ends, int32_t x,
                                               GateState* gates)
{
    for (int32_t c = 0; c < count; ++c) {
        if (!ends[c].changes.has(x)) continue;
        gates[c].gain = ends[c].gainAfter[x];
        gates[c].fadeFinished = ends[c].fadeFinishedAfter[x];
    }
}

// The treatments of a chunk where a gate changes at the frames of
// changeFrames, for a chunk whose mask is one word (see treatInSpans): frame
// by frame of the changes, with the spans before each taken from the whole
// mask, which costs least with one word.
template <int32_t wordCount>
[[gnu::always_inline]] inline void
treatInSpansOfOneWord(GateChannel* const* channels, int32_t count, const RegionEnds<wordCount>* ends,
                      const GateState* gatesBefore, float* const* samples, FrameMaskOf<wordCount> changeFrames)
{
    using Mask = FrameMaskOf<wordCount>;
    GateState gates[2];
    int32_t from[2];
    Mask untreated[2];
    for (int32_t c = 0; c < count; ++c) {
        gates[c] = gatesBefore[c];
        from[c] = ends[c].firstFrom;
        untreated[c] = ends[c].frames;
    }
    Link link = linkOfGates(gates, count);
    for (;;) {
        // The region ends before the next frame where a gate changes the link.
        const bool changes = changeFrames.any();
        const int32_t x = changes ? changeFrames.first() : Mask::frames;
        Link next = link;
        if (changes) {
            changeFrames.clearFirst();
            takeChanges(count, ends, x, gates);
            next = linkOfGates(gates, count);
            if (sameLink(next, link)) continue;
        }
        const Mask before = Mask::before(x); // every frame when no gate changes again
        for (int32_t c = 0; c < count; ++c) {
            const Mask span = untreated[c] & before;
            if (!span.any()) continue;
            const int32_t last = span.last();
            if (!link.passes())
                treatSpan(channels[c]->ring, channels[c]->ring.writePosition, samples[c], from[c], last, link);
            from[c] = last;
            untreated[c] &= ~before;
        }
        if (!changes) break;
        link = next;
    }
}

// The treatments of a chunk where a gate changes at the frames of
// changeFrames: between two such frames one link holds, and the finished
// regions of a channel there, one after the other, are treated as one span.
// The change frames are taken word by word of the mask, and at each the
// channels' region ends since the one before, from the last of them.
template <int32_t wordCount>
[[gnu::always_inline]] inline void treatInSpans(GateChannel* const* channels, int32_t count,
                                                const RegionEnds<wordCount>* ends, const GateState* gatesBefore,
                                                float* const* samples, const FrameMaskOf<wordCount>& changeFrames)
{
    if constexpr (wordCount == 1) {
        treatInSpansOfOneWord(channels, count, ends, gatesBefore, samples, changeFrames);
        return;
    }
    GateState gates[2];
    int32_t from[2];
    for (int32_t c = 0; c < count; ++c) {
        gates[c] = gatesBefore[c];
        from[c] = ends[c].firstFrom;
    }
    // At each change frame x where the link changes, the region ends from
    // frame since on, before x, are treated with the link that held before
    // x; then x's link holds. The mask's end is the last such frame, after
    // every change.
    Link link = linkOfGates(gates, count);
    Link next = link;
    int32_t since = 0;
    for (int32_t word = 0; word <= wordCount; ++word) {
        for (uint64_t bits = word < wordCount ? changeFrames.words[word] : 1; bits != 0; bits &= bits - 1) {
            const int32_t x = 64 * word + std::countr_zero(bits);
            if (word < wordCount) {
                takeChanges(count, ends, x, gates);
                next = linkOfGates(gates, count);
                if (sameLink(next, link)) continue;
            }
            for (int32_t c = 0; c < count; ++c) {
                const int32_t last = ends[c].frames.lastIn(since, x);
                if (last < 0) continue;
                if (!link.passes())
                    treatSpan(channels[c]->ring, channels[c]->ring.writePosition, samples[c], from[c], last, link);
                from[c] = last;
            }
            if (word == wordCount) return;
            since = x;
            link = next;
        }
    }
}

// The rest of a chunk of count (1 or 2) channels of which marks holds the
// marks, from frame on: each channel's region ends, the treatments, and the
// store and the output, unless the marking pass has done them (inRing): then
// the chunk's samples are treated in the ring.
template <int32_t wordCount>
[[gnu::always_inline]] inline void finishChunk(const TNoiseGateProgram& program, GateChannel* const* channels,
                                               int32_t count, CrossingMarksOf<wordCount>* marks, float* const* outputs,
                                               int32_t frame, int32_t frames, bool inRing)
{
    using Mask = FrameMaskOf<wordCount>;
    // Each channel's region ends in frame order, on its own.
    const int32_t countBefore = channels[0]->sampleCount;
    GateState gatesBefore[2];
    RegionEnds<wordCount> ends[2];
    for (int32_t c = 0; c < count; ++c) {
        GateChannel& channel = *channels[c];
        Mask crossings = marks[c].crossings;
        gatesBefore[c] = channel;
        if (!channel.regionStart && crossings.any()) {
            // The first crossing after start ends no region.
            const int32_t x = crossings.first();
            crossings.clearFirst();
            beginRegion(channel, channel.ring.writePosition + x, wrappingSum(countBefore, x));
        }
        endRegions(program, channel, marks[c], crossings, countBefore, ends[c]);
    }

    // The treatments, each region end's with the link as the gates stand at
    // its frame (after all region ends of that frame). The link changes only
    // where a gate changes: while none does, one link holds for the whole
    // chunk, and the finished regions of a channel, one after the other, are
    // treated as one span.
    float* samples[2];
    Mask changeFrames = Mask::none();
    for (int32_t c = 0; c < count; ++c) {
        samples[c] = inRing ? channels[c]->ring.writePosition : marks[c].samples;
        changeFrames |= ends[c].changes;
    }
    if (!changeFrames.any()) {
        const Link link = linkOf(count, [channels](int32_t c) -> const GateState& { return *channels[c]; });
        if (!link.passes())
            for (int32_t c = 0; c < count; ++c)
                if (ends[c].frames.any())
                    treatSpan(channels[c]->ring, channels[c]->ring.writePosition, samples[c], ends[c].firstFrom,
                              ends[c].frames.last(), link);
    } else {
        treatInSpans(channels, count, ends, gatesBefore, samples, changeFrames);
    }

    for (int32_t c = 0; c < count; ++c) {
        GateChannel& channel = *channels[c];
        DelayLine& ring = channel.ring;
        if (!inRing) storeChunk(ring.writePosition, marks[c].samples, outputs[c] + frame, frames);
        ring.writePosition += frames;
        ring.lastPosition = ring.writePosition - 1;
        channel.peak = marks[c].peakBefore(frames);
        channel.sampleCount = wrappingSum(countBefore, frames);
        channel.crossing = marks[c].crossings.has(frames - 1);
    }
}

// One chunk of frames frames (up to 64 * wordCount) from frame on, within the
// ring; answers the frames it processed, fewer when a region as long as a
// whole number of rings ends within it (0 when at its first frame), and adds
// the chunk's crossings to crossingsSeen. dense[c]: channel c is likely to
// cross often in this chunk; left as likely for the next.
template <int32_t count, int32_t wordCount>
[[gnu::always_inline]] inline int32_t processChunk(const TNoiseGateProgram& program, GateChannel* const* channels,
                                                   float** inputs, float** outputs, int32_t frame, int32_t frames,
                                                   bool* dense, int32_t& crossingsSeen)
{
    // Whether the marking pass may store and put out the chunk as well,
    // before the treatments. The chunk puts out the oldest slots, those just
    // after its own, which lie from the ring length less the chunk's frames
    // up to the ring length less one slots behind its first slot. Only the
    // first region end's treatment reaches back before the chunk, to where
    // its region began, back slots behind; so while back stays below the
    // ring length less the chunk's frames, no treatment touches a slot that
    // the chunk puts out (nor is the region one of a whole ring, which needs
    // the shortening below).
    bool inRing = true;
    for (int32_t c = 0; c < count; ++c) {
        const GateChannel& channel = *channels[c];
        if (!channel.regionStart) continue;
        int32_t back = static_cast<int32_t>(channel.ring.writePosition - channel.regionStart);
        if (back <= 0) back += channel.ring.length;
        if (back >= channel.ring.length - frames) inRing = false;
    }

    // The crossings and the running region peaks, and with inRing the store
    // and the output; otherwise before anything is stored.
    CrossingMarksOf<wordCount> marks[count];
    for (int32_t c = 0; c < count; ++c) {
        const GateChannel& channel = *channels[c];
        if (inRing)
            markingPasses::markChunk<true>(inputs[c] + frame, frames, *channel.ring.lastPosition, channel.peak,
                                           dense[c], marks[c], channel.ring.writePosition, outputs[c] + frame);
        else
            markingPasses::markChunk<false>(inputs[c] + frame, frames, *channel.ring.lastPosition, channel.peak,
                                            dense[c], marks[c], nullptr, nullptr);
    }
    int32_t crossings = 0;
    for (int32_t c = 0; c < count; ++c) {
        const int32_t channelCrossings = marks[c].count;
        dense[c] = channelCrossings > likelyDenseCrossings<wordCount>;
        crossings += channelCrossings;
    }

    // The shortening before a whole-ring region: a region as long as a whole
    // number of rings is treated with the crossing sample that ends it, and the
    // next frame's crossing test reads that sample as treated. So the chunk
    // stops before such a crossing, and is marked again for its shorter length
    // (the marks set the peaks only where the region ends of their length read
    // them); the crossing itself goes by the frame path. Any later region of
    // the chunk is shorter than the ring. A chunk marked into the ring holds
    // no such region (see inRing above).
    int32_t shorter = frames;
    for (int32_t c = 0; c < count && !inRing; ++c) {
        const GateChannel& channel = *channels[c];
        if (!channel.regionStart || !marks[c].crossings.any()) continue;
        const int32_t first = marks[c].crossings.first();
        if (first < shorter && channel.regionStart == channel.ring.writePosition + first) shorter = first;
    }
    if (shorter == 0) return 0;
    if (shorter < frames) {
        frames = shorter;
        crossings = 0;
        for (int32_t c = 0; c < count; ++c) {
            const GateChannel& channel = *channels[c];
            markingPasses::markChunk<false>(inputs[c] + frame, frames, *channel.ring.lastPosition, channel.peak,
                                            dense[c], marks[c], nullptr, nullptr);
            crossings += marks[c].count;
        }
    }

    crossingsSeen += crossings;
    finishChunk(program, channels, count, marks, outputs, frame, frames, inRing);
    return frames;
}

// The block in chunks, everything a chunk takes built into one pass. A chunk
// of up to 64 frames (a whole block of a host that calls with 64 frames or
// fewer, or the tail of a longer block) takes its crossings in one word, one
// of up to 128 in two, the longer ones in four: the longer the chunk, the
// fewer times the steps that each chunk and channel pays once.
template <int32_t count>
[[gnu::always_inline]] inline ChunkRun runChunks(const TNoiseGateProgram& program, GateChannel* const* channels,
                                                 float** inputs, float** outputs, int32_t frameCount)
{
    ChunkRun run{0, 0};
    // Whether each channel's chunk before was dense (crossed often), from
    // block to block: material that crosses often (noise) keeps doing so from
    // chunk to chunk, and material that crosses seldom (tones, voices at
    // rest) too.
    bool dense[count];
    for (int32_t c = 0; c < count; ++c)
        dense[c] = channels[c]->denseChunks;
    for (int32_t frame = 0; frame < frameCount;) {
        // Every ring has one length and stands at one slot. A chunk's last
        // output reads the slot after its last store, so the chunk ends a slot
        // before the ring does; the frame at the ring's last slot, and the
        // crossing of a region as long as a whole number of rings, go by the
        // frame path, one frame at a time.
        const DelayLine& ring = channels[0]->ring;
        const int32_t slotsBeforeLast = static_cast<int32_t>(ring.end - 1 - ring.writePosition);
        const int32_t frames = std::min({chunkFrames, frameCount - frame, slotsBeforeLast});
        int32_t done = 0;
        if (frames > FrameMaskOf<2>::frames)
            done = processChunk<count, 4>(program, channels, inputs, outputs, frame, frames, dense, run.crossings);
        else if (frames > FrameMaskOf<1>::frames)
            done = processChunk<count, 2>(program, channels, inputs, outputs, frame, frames, dense, run.crossings);
        else if (frames > 0)
            done = processChunk<count, 1>(program, channels, inputs, outputs, frame, frames, dense, run.crossings);
        if (done > 0) {
            frame += done;
        } else {
            processFrameByFrame(program, channels, count, inputs, outputs, frame, frame + 1);
            ++frame;
            ++run.fallbackFrames;
        }
    }
    for (int32_t c = 0; c < count; ++c)
        channels[c]->denseChunks = dense[c];
    return run;
}
} // namespace
