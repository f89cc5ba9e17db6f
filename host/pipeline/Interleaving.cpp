#include "Interleaving.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace sfxhost::pipeline {

// Stereo, the case that matters most, in vector shuffles with the levels
// gathered on the way. More channels go in tiles of eight frames, four
// channels at a time: four rows of a frame's four samples, turned into four
// channels' eight frames (or back) by in-lane shuffles of eight-sample
// vectors, whose levels are gathered while they are in registers. A last
// group of fewer than four channels reads (and writes) the first samples of
// the next frame too; that frame is always in the run and rewritten after,
// so a tile stops a frame short of the run's end, and the frames left go
// one by one, measured from the interleaved samples. Mono has no pass of
// its own. The levels' squares are summed in an order that depends on the
// channel count and the run alone.

namespace {

using TileVector = analysis::WideSampleVector; // a channel's eight frames, or two frames' four samples
constexpr int32_t tileFrames = 8;

// Frames of a chunk of squares: whole tiles whose vectors, one a channel
// each, are at most a chunk's (one tile where the channels alone are more).
constexpr int32_t pieceFrames(int channels)
{
    return std::max(1, analysis::LevelGatherer::chunkVectors / channels) * tileFrames;
}

// Frames f and f + 4 of four channels from c on: the samples at `at` and
// four frames after it.
// (The tile helpers take their vectors by reference: they are always
// inlined, and a vector of eight samples passed by value is passed
// differently with and without AVX.)
[[gnu::always_inline]] inline void loadRow(TileVector& row, const float* at, int channels)
{
    const analysis::SampleVector a = analysis::loadSamples(at);
    const analysis::SampleVector b = analysis::loadSamples(at + 4 * channels);
    row = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The same from two loads of eight samples, for rows whose eight samples
// from each half on lie in the tile (see loadRowOf). Where vectors are eight
// samples wide the joining takes the second load along.
[[gnu::always_inline]] inline void loadRowWithin(TileVector& row, const float* at, int channels)
{
    TileVector a, b;
    analysis::loadWide(a, at);
    analysis::loadWide(b, at + 4 * channels);
    row = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
}

// The same from two loads of eight samples that end where the row's halves
// end, for the last row of a group of four channels: the first starts four
// samples before it, within the tile as the group has channels before it or
// the frame before it does.
[[gnu::always_inline]] inline void loadRowEnding(TileVector& row, const float* at, int channels)
{
    TileVector a, b;
    analysis::loadWide(a, at - 4);
    analysis::loadWide(b, at - 4 + 4 * channels);
    row = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Four rows of two frames' four samples into four channels' eight frames, or
// back: the same shuffles either way.
[[gnu::always_inline]] inline void transpose(TileVector& a, TileVector& b, TileVector& c, TileVector& d)
{
    const TileVector ab0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const TileVector ab1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const TileVector cd0 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const TileVector cd1 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15);
}

[[gnu::always_inline]] inline void loadTile(TileVector& vector, const float* samples)
{
    std::memcpy(&vector, samples, sizeof vector);
}

[[gnu::always_inline]] inline void storeTile(float* samples, const TileVector& vector)
{
    std::memcpy(samples, &vector, sizeof vector);
}

// Half a vector (0 the lower, 1 the upper: frames f and f + 4 of a row),
// stored from where it lies, with no shuffle to bring it down first.
[[gnu::always_inline]] inline void storeHalf(float* samples, const TileVector& vector, int half)
{
    std::memcpy(samples, reinterpret_cast<const float*>(&vector) + 4 * half, 4 * sizeof(float));
}

constexpr int32_t stereoChunkFrames = analysis::LevelGatherer::chunkSamples / 2;

// The frames from `from` on that tiles cover: whole tiles up to `to`; a
// tile whose last group reads or writes into the next frame needs that
// frame in the run.
inline int32_t tiledEnd(int channels, int32_t from, int32_t to, int32_t runFrames)
{
    const int32_t reach = channels % 4 == 0 ? 0 : 1;
    const int32_t end = std::min(to, runFrames - reach);
    return end <= from ? from : from + (end - from) / tileFrames * tileFrames;
}

// Adds the rows of the channels that are real (the others hold samples of
// other channels): two at a time where it can.
template <int real>
[[gnu::always_inline]] inline void gatherRows(analysis::LevelGatherer& gatherer, const TileVector (&rows)[4])
{
    if constexpr (real >= 2) gatherer.add(rows[0], rows[1]);
    if constexpr (real == 1 || real == 3) gatherer.add(rows[real - 1]);
    if constexpr (real == 4) gatherer.add(rows[2], rows[3]);
}

// Row r of the group whose first row's samples are at `at`, from two loads
// of eight samples where they lie in the tile: the eight samples from frame
// f + r + 4's group on end before frame f + 8 where c + 8 <= (4 - r) *
// channels; the first three rows of a group of four channels (c at most
// channels - 4, channels at least 4) always, of a last group of fewer where
// the channel count is known and says so.
template <int real, int known, int r>
[[gnu::always_inline]] inline void loadRowOf(TileVector& row, const float* at, int channels)
{
    constexpr bool within = real == 4 ? r < 3 : known > 0 && (known - real) + 8 <= (4 - r) * known;
    if constexpr (within)
        loadRowWithin(row, at + r * channels, channels);
    else if constexpr (real == 4)
        loadRowEnding(row, at + r * channels, channels);
    else
        loadRow(row, at + r * channels, channels);
}

// Four channels' eight frames from the tile of a run of exactly four
// channels, whose 32 samples lie one after the other: each vector of two
// frames turned within itself into the four channels' pairs of frames (one
// permutation, which takes its load along), then those pairs as 64-bit
// pieces transposed: twelve shuffles where four rows and their transpose
// take sixteen.
[[gnu::always_inline]] inline void loadFourChannelTile(TileVector (&rows)[4], const float* at)
{
    TileVector v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        loadTile(v[k], at + 8 * k);
        v[k] = __builtin_shufflevector(v[k], v[k], 0, 4, 1, 5, 2, 6, 3, 7);
    }
    using Pieces = double __attribute__((vector_size(32)));
    const auto p0 = reinterpret_cast<Pieces>(v[0]), p1 = reinterpret_cast<Pieces>(v[1]);
    const auto p2 = reinterpret_cast<Pieces>(v[2]), p3 = reinterpret_cast<Pieces>(v[3]);
    const Pieces even01 = __builtin_shufflevector(p0, p1, 0, 4, 2, 6); // channels 0 and 2, frames 0 to 3
    const Pieces odd01 = __builtin_shufflevector(p0, p1, 1, 5, 3, 7);  // channels 1 and 3
    const Pieces even23 = __builtin_shufflevector(p2, p3, 0, 4, 2, 6); // the same, frames 4 to 7
    const Pieces odd23 = __builtin_shufflevector(p2, p3, 1, 5, 3, 7);
    rows[0] = reinterpret_cast<TileVector>(__builtin_shufflevector(even01, even23, 0, 1, 4, 5));
    rows[1] = reinterpret_cast<TileVector>(__builtin_shufflevector(odd01, odd23, 0, 1, 4, 5));
    rows[2] = reinterpret_cast<TileVector>(__builtin_shufflevector(even01, even23, 2, 3, 6, 7));
    rows[3] = reinterpret_cast<TileVector>(__builtin_shufflevector(odd01, odd23, 2, 3, 6, 7));
}

// Three channels' eight frames, 24 samples one after the other in three
// vectors: each channel's samples picked lane by lane from the three (two
// blends), which leaves its frames in the order 0 3 6 1 4 7 2 5 (channel 0),
// 5 0 3 6 1 4 7 2 (1) or 2 5 0 3 6 1 4 7 (2), then put in order by one
// permutation; joining takes the same steps backwards.
[[gnu::always_inline]] inline void splitThreeChannelTile(TileVector (&rows)[4], const float* at)
{
    TileVector v0, v1, v2;
    loadTile(v0, at);
    loadTile(v1, at + 8);
    loadTile(v2, at + 16);
    const TileVector t0 = __builtin_shufflevector(__builtin_shufflevector(v0, v1, 0, 9, 2, 3, 12, 5, 6, 15), v2, 0, 1,
                                                  10, 3, 4, 13, 6, 7);
    const TileVector t1 = __builtin_shufflevector(__builtin_shufflevector(v0, v1, 0, 1, 10, 3, 4, 13, 6, 7), v2, 8, 1,
                                                  2, 11, 4, 5, 14, 7);
    const TileVector t2 = __builtin_shufflevector(__builtin_shufflevector(v0, v1, 8, 1, 2, 11, 4, 5, 14, 7), v2, 0, 9,
                                                  2, 3, 12, 5, 6, 15);
    rows[0] = __builtin_shufflevector(t0, t0, 0, 3, 6, 1, 4, 7, 2, 5);
    rows[1] = __builtin_shufflevector(t1, t1, 1, 4, 7, 2, 5, 0, 3, 6);
    rows[2] = __builtin_shufflevector(t2, t2, 2, 5, 0, 3, 6, 1, 4, 7);
}

[[gnu::always_inline]] inline void joinThreeChannelTile(const TileVector (&rows)[4], float* at)
{
    const TileVector t0 = __builtin_shufflevector(rows[0], rows[0], 0, 3, 6, 1, 4, 7, 2, 5);
    const TileVector t1 = __builtin_shufflevector(rows[1], rows[1], 5, 0, 3, 6, 1, 4, 7, 2);
    const TileVector t2 = __builtin_shufflevector(rows[2], rows[2], 2, 5, 0, 3, 6, 1, 4, 7);
    // Lane j of the first vector from channel j % 3, of the second from
    // (j + 2) % 3, of the third from (j + 1) % 3.
    storeTile(at, __builtin_shufflevector(__builtin_shufflevector(t0, t1, 0, 9, 2, 3, 12, 5, 6, 15), t2, 0, 1, 10, 3, 4,
                                          13, 6, 7));
    storeTile(at + 8, __builtin_shufflevector(__builtin_shufflevector(t0, t1, 0, 1, 10, 3, 4, 13, 6, 7), t2, 8, 1, 2,
                                              11, 4, 5, 14, 7));
    storeTile(at + 16, __builtin_shufflevector(__builtin_shufflevector(t0, t1, 8, 1, 2, 11, 4, 5, 14, 7), t2, 0, 9, 2,
                                               3, 12, 5, 6, 15));
}

// The tiles of the channels c to c + real - 1 (real 1 to 4), frames `from`
// to `to` - 1, their levels gathered.
template <int real, int known>
[[gnu::always_inline]] inline void splitGroup(const float* __restrict in, float* const* planar, int32_t offset,
                                              int anyChannels, int c, int32_t from, int32_t to,
                                              analysis::LevelGatherer& gatherer)
{
    const int channels = known > 0 ? known : anyChannels;
    float* __restrict into[4] = {};
#pragma GCC unroll 4
    for (int r = 0; r < real; ++r)
        into[r] = planar[c + r] + offset;
#pragma GCC unroll 4
    for (int32_t f = from; f < to; f += tileFrames) {
        TileVector rows[4];
        const float* at = in + static_cast<int64_t>(f) * channels + c;
        if constexpr (known == 4 && real == 4) {
            loadFourChannelTile(rows, at);
        } else if constexpr (known == 3 && real == 3) {
            splitThreeChannelTile(rows, at);
        } else {
            loadRowOf<real, known, 0>(rows[0], at, channels);
            loadRowOf<real, known, 1>(rows[1], at, channels);
            loadRowOf<real, known, 2>(rows[2], at, channels);
            loadRowOf<real, known, 3>(rows[3], at, channels);
            transpose(rows[0], rows[1], rows[2], rows[3]);
        }
#pragma GCC unroll 4
        for (int r = 0; r < real; ++r)
            storeTile(into[r] + f, rows[r]);
        gatherRows<real>(gatherer, rows);
    }
}

// The interleaved samples of frames that no tile covered.
[[gnu::always_inline]] inline void gatherFrames(analysis::LevelGatherer& gatherer, const float* interleaved,
                                                int channels, int32_t from, int32_t to)
{
    constexpr int32_t wide = 2 * analysis::sampleVectorWidth;
    const int32_t samples = (to - from) * channels;
    const float* start = interleaved + static_cast<int64_t>(from) * channels;
    for (int32_t index = 0; index < samples; index += wide) {
        TileVector v;
        analysis::loadWidePadded(v, start + index, std::min(samples - index, wide));
        gatherer.add(v);
    }
}

// The groups' tiles of frames `from` to `end` - 1, the last group first.
template <int known>
[[gnu::always_inline]] inline void splitGroups(const float* __restrict in, float* const* planar, int32_t offset,
                                               int anyChannels, int32_t from, int32_t end,
                                               analysis::LevelGatherer& gatherer)
{
    const int channels = known > 0 ? known : anyChannels;
    const int whole = channels / 4 * 4;
    switch (channels - whole) { // first, as joinFrames() goes
    case 1: splitGroup<1, known>(in, planar, offset, channels, whole, from, end, gatherer); break;
    case 2: splitGroup<2, known>(in, planar, offset, channels, whole, from, end, gatherer); break;
    case 3: splitGroup<3, known>(in, planar, offset, channels, whole, from, end, gatherer); break;
    default: break;
    }
    for (int c = 0; c < whole; c += 4)
        splitGroup<4, known>(in, planar, offset, channels, c, from, end, gatherer);
}

// Frames `from` to `to` - 1 of the run (at most a chunk's): the tiles group
// by group, the last group first, then the frames left one by one; the
// levels of all of them.
template <int known>
[[gnu::always_inline]] inline void splitFrames(const float* __restrict in, float* const* planar, int32_t offset,
                                               int anyChannels, int32_t from, int32_t to, int32_t runFrames,
                                               analysis::LevelGatherer& gatherer)
{
    const int channels = known > 0 ? known : anyChannels;
    const int32_t tiled = tiledEnd(channels, from, to, runFrames);
    // A whole piece of a known count of channels that make one group, in a
    // count of tiles that the compiler knows (where there are more groups,
    // their loops so unrolled cost more than they save).
    if constexpr (known > 0 && known <= 4) {
        if (tiled - from == pieceFrames(known)) {
            splitGroups<known>(in, planar, offset, channels, from, from + pieceFrames(known), gatherer);
        } else {
            splitGroups<known>(in, planar, offset, channels, from, tiled, gatherer);
        }
    } else {
        splitGroups<known>(in, planar, offset, channels, from, tiled, gatherer);
    }
    for (int32_t f = tiled; f < to; ++f)
        for (int c = 0; c < channels; ++c)
            planar[c][offset + f] = in[static_cast<int64_t>(f) * channels + c];
    gatherFrames(gatherer, in, channels, tiled, to);
}

// The tiles into the channels c to c + real - 1 (real 1 to 4), their levels
// gathered; with 1 or 3, each frame's store writes the first samples of the
// next frame too (with 0), which a later store rewrites.
template <int real, int known>
[[gnu::always_inline]] inline void joinGroup(const float* const* planar, float* __restrict out, int32_t offset,
                                             int anyChannels, int c, int32_t from, int32_t to,
                                             analysis::LevelGatherer& gatherer)
{
    const int channels = known > 0 ? known : anyChannels;
    const float* __restrict from4[4] = {};
#pragma GCC unroll 4
    for (int r = 0; r < real; ++r)
        from4[r] = planar[c + r] + offset;
    if constexpr (real == 2) {
        // Two channels: their samples paired as stereo is, each frame's
        // pair stored as one piece of 64 bits, which reaches no further.
#pragma GCC unroll 4
        for (int32_t f = from; f < to; f += tileFrames) {
            TileVector rows[4];
            loadTile(rows[0], from4[0] + f);
            loadTile(rows[1], from4[1] + f);
            gatherRows<2>(gatherer, rows);
            const TileVector even = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const TileVector odd = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
            float* at = out + static_cast<int64_t>(f) * channels + c;
            const auto* pairs = reinterpret_cast<const float*>(&even);
            const auto* others = reinterpret_cast<const float*>(&odd);
            std::memcpy(at, pairs, 2 * sizeof(float));
            std::memcpy(at + channels, pairs + 2, 2 * sizeof(float));
            std::memcpy(at + 2 * channels, others, 2 * sizeof(float));
            std::memcpy(at + 3 * channels, others + 2, 2 * sizeof(float));
            std::memcpy(at + 4 * channels, pairs + 4, 2 * sizeof(float));
            std::memcpy(at + 5 * channels, pairs + 6, 2 * sizeof(float));
            std::memcpy(at + 6 * channels, others + 4, 2 * sizeof(float));
            std::memcpy(at + 7 * channels, others + 6, 2 * sizeof(float));
        }
        return;
    }
    if constexpr (known == 4 && real == 4) {
        // Exactly four channels, whose frames lie one after the other: each
        // channel's vector turned into its even frames and its odd ones (one
        // permutation, which takes its load along) and measured so, then
        // transposed within its halves into pairs of whole frames, each
        // pair stored as one vector. joinFrames() puts the squares back in
        // frame order.
#pragma GCC unroll 4
        for (int32_t f = from; f < to; f += tileFrames) {
            TileVector rows[4];
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                loadTile(rows[r], from4[r] + f);
                rows[r] = __builtin_shufflevector(rows[r], rows[r], 0, 2, 4, 6, 1, 3, 5, 7);
            }
            gatherRows<4>(gatherer, rows);
            transpose(rows[0], rows[1], rows[2], rows[3]);
            float* at = out + static_cast<int64_t>(f) * 4;
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r)
                storeTile(at + 8 * r, rows[r]);
        }
        return;
    }
#pragma GCC unroll 4
    for (int32_t f = from; f < to; f += tileFrames) {
        TileVector rows[4] = {};
#pragma GCC unroll 4
        for (int r = 0; r < real; ++r)
            loadTile(rows[r], from4[r] + f);
        gatherRows<real>(gatherer, rows);
        if constexpr (known == 3 && real == 3) {
            joinThreeChannelTile(rows, out + static_cast<int64_t>(f) * 3);
            continue;
        }
        transpose(rows[0], rows[1], rows[2], rows[3]);
        // Frame after frame: a store that reaches into the next frame comes
        // before that frame's own.
        float* at = out + static_cast<int64_t>(f) * channels + c;
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r)
            storeHalf(at + r * channels, rows[r], 0);
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r)
            storeHalf(at + (4 + r) * channels, rows[r], 1);
    }
}

// The groups' tiles of frames `from` to `end` - 1 the other way, the last
// group first (see joinFrames()).
template <int known>
[[gnu::always_inline]] inline void joinGroups(const float* const* planar, float* __restrict out, int32_t offset,
                                              int anyChannels, int32_t from, int32_t end,
                                              analysis::LevelGatherer& gatherer)
{
    const int channels = known > 0 ? known : anyChannels;
    const int whole = channels / 4 * 4;
    switch (channels - whole) {
    case 1: joinGroup<1, known>(planar, out, offset, channels, whole, from, end, gatherer); break;
    case 2: joinGroup<2, known>(planar, out, offset, channels, whole, from, end, gatherer); break;
    case 3: joinGroup<3, known>(planar, out, offset, channels, whole, from, end, gatherer); break;
    default: break;
    }
    for (int c = 0; c < whole; c += 4)
        joinGroup<4, known>(planar, out, offset, channels, c, from, end, gatherer);
    if constexpr (known == 4) gatherer.reorderSquaresFromEvenOdd();
}

// The same the other way. The last group goes first, as its stores reach
// into the next frame's first group, which the first group's then rewrite;
// a last group that is the first (3 channels) goes frame after frame, each
// store rewriting what the one before reached.
template <int known>
[[gnu::always_inline]] inline void joinFrames(const float* const* planar, float* __restrict out, int32_t offset,
                                              int anyChannels, int32_t from, int32_t to, int32_t runFrames,
                                              analysis::LevelGatherer& gatherer)
{
    const int channels = known > 0 ? known : anyChannels;
    const int32_t tiled = tiledEnd(channels, from, to, runFrames);
    // A whole piece of a known count of channels that make one group, in a
    // count of tiles that the compiler knows (where there are more groups,
    // their loops so unrolled cost more than they save).
    if constexpr (known > 0 && known <= 4) {
        if (tiled - from == pieceFrames(known)) {
            joinGroups<known>(planar, out, offset, channels, from, from + pieceFrames(known), gatherer);
        } else {
            joinGroups<known>(planar, out, offset, channels, from, tiled, gatherer);
        }
    } else {
        joinGroups<known>(planar, out, offset, channels, from, tiled, gatherer);
    }
    for (int32_t f = tiled; f < to; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<int64_t>(f) * channels + c] = planar[c][offset + f];
    gatherFrames(gatherer, out, channels, tiled, to);
}

// The stereo frames of a chunk left after whole vectors: each channel's
// samples padded to a vector.
[[gnu::always_inline]] inline void gatherStereoRest(analysis::LevelGatherer& gatherer, const float* left,
                                                    const float* right, int32_t frames)
{
    if (frames == 0) return;
    TileVector l, r;
    analysis::loadWidePadded(l, left, frames);
    analysis::loadWidePadded(r, right, frames);
    gatherer.add(l, r);
}

// A run of more than two channels, piece by piece; `known`, where not 0, is
// the channel count, known to the compiler (each tile's rows then lie at
// fixed distances from one pointer).
template <int known>
[[gnu::always_inline]] inline analysis::SampleLevels splitRun(const float* __restrict in, float* const* planar,
                                                              int32_t offset, int channels, int32_t frames)
{
    analysis::LevelGatherer gatherer;
    const int32_t piece = pieceFrames(channels);
    for (int32_t start = 0; start < frames; start += piece) {
        splitFrames<known>(in, planar, offset, channels, start, std::min(frames, start + piece), frames, gatherer);
        gatherer.endChunk();
    }
    return gatherer.levels();
}

template <int known>
[[gnu::always_inline]] inline analysis::SampleLevels joinRun(const float* const* planar, float* __restrict out,
                                                             int32_t offset, int channels, int32_t frames)
{
    analysis::LevelGatherer gatherer;
    const int32_t piece = pieceFrames(channels);
    for (int32_t start = 0; start < frames; start += piece) {
        joinFrames<known>(planar, out, offset, channels, start, std::min(frames, start + piece), frames, gatherer);
        gatherer.endChunk();
    }
    return gatherer.levels();
}

// Stereo the other way, as deinterleave() measures it: the same frames give
// the same levels. With pairedLanes each channel's vector is first reordered
// by 64-bit pieces (frames 0 1 4 5 2 3 6 7, a permutation that takes its
// load along), so that each half of the frames' vector is then one in-lane
// shuffle of the two; the squares are summed in those lanes and put back in
// frame order before anything else is added. That is fewer instructions
// where vectors are eight samples wide, more where they are four.
template <bool pairedLanes>
[[gnu::always_inline]] inline analysis::SampleLevels joinStereoAs(const float* const* planar, float* __restrict out,
                                                                  int32_t offset, int32_t frames)
{
    analysis::LevelGatherer gatherer;
    constexpr int32_t wide = 2 * analysis::sampleVectorWidth;
    const float* __restrict left = planar[0] + offset;
    const float* __restrict right = planar[1] + offset;
    auto step = [&](int32_t f) {
        TileVector l, r;
        analysis::loadWide(l, left + f);
        analysis::loadWide(r, right + f);
        if constexpr (pairedLanes) {
            const TileVector lp = __builtin_shufflevector(l, l, 0, 1, 4, 5, 2, 3, 6, 7);
            const TileVector rp = __builtin_shufflevector(r, r, 0, 1, 4, 5, 2, 3, 6, 7);
            gatherer.add(lp, rp);
            analysis::storeWide(out + 2 * f, __builtin_shufflevector(lp, rp, 0, 8, 1, 9, 4, 12, 5, 13));
            analysis::storeWide(out + 2 * f + wide, __builtin_shufflevector(lp, rp, 2, 10, 3, 11, 6, 14, 7, 15));
        } else {
            gatherer.add(l, r);
            analysis::storeWide(out + 2 * f, __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11));
            analysis::storeWide(out + 2 * f + wide, __builtin_shufflevector(l, r, 4, 12, 5, 13, 6, 14, 7, 15));
        }
    };
    int32_t start = 0;
    for (; start + stereoChunkFrames <= frames; start += stereoChunkFrames) {
#pragma GCC unroll 4
        for (int32_t f = start; f < start + stereoChunkFrames; f += wide)
            step(f);
        if constexpr (pairedLanes) gatherer.reorderSquares();
        gatherer.endChunk();
    }
    if (start < frames) {
        int32_t f = start;
        for (; f + wide <= frames; f += wide)
            step(f);
        if constexpr (pairedLanes) gatherer.reorderSquares();
        for (int32_t rest = f; rest < frames; ++rest) {
            out[2 * rest] = left[rest];
            out[2 * rest + 1] = right[rest];
        }
        gatherStereoRest(gatherer, left + f, right + f, frames - f);
        gatherer.endChunk();
    }
    return gatherer.levels();
}

#if SAMPLE_PASS_VERSIONS
[[gnu::target("avx2")]] analysis::SampleLevels joinStereo(const float* const* planar, float* out, int32_t offset,
                                                          int32_t frames)
{
    return joinStereoAs<true>(planar, out, offset, frames);
}
[[gnu::target("default")]] analysis::SampleLevels joinStereo(const float* const* planar, float* out, int32_t offset,
                                                             int32_t frames)
{
    return joinStereoAs<false>(planar, out, offset, frames);
}
#else
analysis::SampleLevels joinStereo(const float* const* planar, float* out, int32_t offset, int32_t frames)
{
    return joinStereoAs<false>(planar, out, offset, frames);
}
#endif

} // namespace

SAMPLE_PASS analysis::SampleLevels deinterleave(const float* interleaved, float* const* planar, int32_t offset,
                                                int channels, int32_t frames)
{
    const float* __restrict in = interleaved + static_cast<int64_t>(offset) * channels;
    if (channels == 1) {
        std::copy_n(in, frames, planar[0] + offset);
        return analysis::levelsOf(in, frames);
    }
    if (channels != 2) {
        switch (channels) {
        case 3: return splitRun<3>(in, planar, offset, channels, frames);
        case 4: return splitRun<4>(in, planar, offset, channels, frames);
        case 5: return splitRun<5>(in, planar, offset, channels, frames);
        case 6: return splitRun<6>(in, planar, offset, channels, frames);
        case 7: return splitRun<7>(in, planar, offset, channels, frames);
        case 8: return splitRun<8>(in, planar, offset, channels, frames);
        case 16: return splitRun<16>(in, planar, offset, channels, frames);
        default: return splitRun<0>(in, planar, offset, channels, frames);
        }
    }

    // Eight frames of each channel at a time, measured as the channels'
    // vectors that they become.
    analysis::LevelGatherer gatherer;
    constexpr int32_t wide = 2 * analysis::sampleVectorWidth;
    float* __restrict left = planar[0] + offset;
    float* __restrict right = planar[1] + offset;
    auto step = [&](int32_t f) {
        // Each vector's four frames split within it first (one permutation,
        // which takes its load along), then the halves joined: four
        // shuffles for sixteen samples.
        TileVector a, b;
        analysis::loadWide(a, in + 2 * f);
        analysis::loadWide(b, in + 2 * f + wide);
        const TileVector pa = __builtin_shufflevector(a, a, 0, 2, 4, 6, 1, 3, 5, 7);
        const TileVector pb = __builtin_shufflevector(b, b, 0, 2, 4, 6, 1, 3, 5, 7);
        const TileVector l = __builtin_shufflevector(pa, pb, 0, 1, 2, 3, 8, 9, 10, 11);
        const TileVector r = __builtin_shufflevector(pa, pb, 4, 5, 6, 7, 12, 13, 14, 15);
        gatherer.add(l, r);
        analysis::storeWide(left + f, l);
        analysis::storeWide(right + f, r);
    };
    // Whole chunks, their steps counted by the compiler, then the rest.
    int32_t start = 0;
    for (; start + stereoChunkFrames <= frames; start += stereoChunkFrames) {
#pragma GCC unroll 4
        for (int32_t f = start; f < start + stereoChunkFrames; f += wide)
            step(f);
        gatherer.endChunk();
    }
    if (start < frames) {
        int32_t f = start;
        for (; f + wide <= frames; f += wide)
            step(f);
        for (int32_t rest = f; rest < frames; ++rest) {
            left[rest] = in[2 * rest];
            right[rest] = in[2 * rest + 1];
        }
        gatherStereoRest(gatherer, left + f, right + f, frames - f);
        gatherer.endChunk();
    }
    return gatherer.levels();
}

SAMPLE_PASS analysis::SampleLevels interleave(const float* const* planar, float* interleaved, int32_t offset,
                                              int channels, int32_t frames)
{
    float* __restrict out = interleaved + static_cast<int64_t>(offset) * channels;
    if (channels == 1) {
        std::copy_n(planar[0] + offset, frames, out);
        return analysis::levelsOf(out, frames);
    }
    if (channels != 2) {
        switch (channels) {
        case 3: return joinRun<3>(planar, out, offset, channels, frames);
        case 4: return joinRun<4>(planar, out, offset, channels, frames);
        case 5: return joinRun<5>(planar, out, offset, channels, frames);
        case 6: return joinRun<6>(planar, out, offset, channels, frames);
        case 7: return joinRun<7>(planar, out, offset, channels, frames);
        case 8: return joinRun<8>(planar, out, offset, channels, frames);
        case 16: return joinRun<16>(planar, out, offset, channels, frames);
        default: return joinRun<0>(planar, out, offset, channels, frames);
        }
    }

    return joinStereo(planar, out, offset, frames);
}

} // namespace sfxhost::pipeline
