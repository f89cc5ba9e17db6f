#pragma once

#include <cstdint>

#include "FrameMask.h"

// The most frames of one chunk: a bit of a frame mask for each.
inline constexpr int32_t chunkFrames = FrameMask::frames;

// What one pass over a chunk of a channel's input finds before the chunk
// touches the ring: its zero crossings, its samples and the running peak of
// each region; for chunks of up to 64 * wordCount frames.
template <int32_t wordCount> struct CrossingMarksOf {
    using Mask = FrameMaskOf<wordCount>;
    static constexpr int32_t frames = Mask::frames;

    // The region peak up to the frame before frame (0 to the chunk's frame
    // count): for a crossing, the peak of the region it ends.
    float peakBefore(int32_t frame) const { return runningPeaks[carriedPeakIndex + frame]; }

    Mask crossings; // frame i set: frame i of the chunk is a zero crossing
    int32_t count;  // the bits set in crossings
    // The chunk's input, copied, so that output may be input: the treatments
    // of finished regions rewrite these before they are stored in the ring.
    alignas(64) float samples[frames];
    // The peak carried into the chunk, then for frames the largest magnitude
    // of their region from the region's first frame (or the chunk's start) up
    // to them; a NaN counts as 0.0 (see markCrossings for the frames set).
    static constexpr int32_t carriedPeakIndex = 7;
    alignas(64) float runningPeaks[carriedPeakIndex + 1 + frames];
};

// The marks of the longest chunks.
using CrossingMarks = CrossingMarksOf<4>;

// The crossings marked in a mask: the bits set, counted in a few integer
// steps (the baseline instruction set has no population count of its own).
inline int32_t crossingCount(uint64_t mask)
{
    mask -= (mask >> 1) & 0x5555555555555555u;
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int32_t>((mask * 0x0101010101010101u) >> 56);
}

template <int32_t wordCount> inline int32_t crossingCount(const FrameMaskOf<wordCount>& mask)
{
    int32_t count = 0;
    for (int32_t w = 0; w < wordCount; ++w)
        count += crossingCount(mask.words[w]);
    return count;
}

// A chunk of up to 64 * wordCount frames with more crossings than this needs
// the running peak at every frame; one with fewer, only the peak of each
// region, each taken at once.
template <int32_t wordCount> inline constexpr int denseCrossings = 8 * wordCount;

// A chunk that follows one of up to 64 * wordCount frames with more crossings
// than this is marked in one pass for crossings and peaks together; any other
// is marked for its crossings first, and how its peaks are taken follows from
// their count.
template <int32_t wordCount> inline constexpr int likelyDenseCrossings = 2 * wordCount;

// Marks frames (1 to chunkFrames) frames of one channel's input: previous is
// the sample before the first frame as the ring holds it, peak the peak of
// the region open before it (never a NaN). The crossing test is
// isZeroCrossing's, eight frames at a time. A region's peak starts from its
// first sample, as in the frame path. The running peaks are set where the
// region ends read them, before every crossing and at the last frame, and in
// a chunk with many crossings at every frame. dense says which way is likely
// the cheaper: one pass for crossings and peaks together (a chunk that
// crosses often), or the crossings first and the few peaks after.
void markCrossings(const float* input, int32_t frames, float previous, float peak, bool dense, CrossingMarks& marks);
// The same for a chunk of up to 128 frames, its crossings in two words, and
// of up to 64 frames in one.
void markCrossings(const float* input, int32_t frames, float previous, float peak, bool dense,
                   CrossingMarksOf<2>& marks);
void markCrossings(const float* input, int32_t frames, float previous, float peak, bool dense,
                   CrossingMarksOf<1>& marks);

// Marks as markCrossings does, and passes the chunk through the ring in the
// same pass: frame i stores its sample in slot[i] and puts out slot[i + 1],
// read before it is stored over (slot + frames lies within the ring; a slot
// never written since start holds the sentinel and leaves as 0.0). The marks
// keep no copy: the chunk's samples are in the slots from slot on. Only for a
// chunk none of whose treatments reaches a sample it puts out (see
// ChunkLoop.h).
void markCrossingsIntoRing(const float* input, int32_t frames, float previous, float peak, bool dense,
                           CrossingMarks& marks, float* slot, float* output);
void markCrossingsIntoRing(const float* input, int32_t frames, float previous, float peak, bool dense,
                           CrossingMarksOf<2>& marks, float* slot, float* output);
void markCrossingsIntoRing(const float* input, int32_t frames, float previous, float peak, bool dense,
                           CrossingMarksOf<1>& marks, float* slot, float* output);
