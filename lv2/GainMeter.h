#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

// A sample's magnitude as the bit pattern of a float. Over magnitudes,
// which are never negative, the order of the bit patterns as integers is
// the order of the values, infinity above every finite one and a NaN's
// pattern above infinity's: so peaks are integer maxima, which the compiler
// takes several samples at a time, and a peak of infinity's pattern or more
// says that a sample was not finite.
inline int32_t sampleMagnitudeBits(const float* sample)
{
    int32_t bits;
    std::memcpy(&bits, sample, sizeof bits);
    return bits & 0x7FFFFFFF;
}

// The gain the gate applied to the samples that left it, for the plug-in's
// meter: the peak of the output over the peak of the same samples as they
// came in, one look-ahead earlier, in dB. 0 dB is an open gate, the floor
// (-144 dB) a closed one; in a fade the value lies between.
//
// The output is measured in tiles of tileFrames frames, counted from the
// reset, and the input in the tiles that leave as those: the input's tile
// peaks wait in a ring of their own, a look-ahead's worth of tiles, not of
// samples. A block reads the tiles that finished leaving in it: a block of a
// whole number of tiles from the reset (hosts of 64, 128, ... 1024 frames a
// call) reads exactly its own samples; any other block reads up to
// tileFrames - 1 frames behind its end, and one in which no tile finished
// (a host of one frame a call, between tiles) keeps the last value, as does
// one whose delayed input is silent, or whose input or output holds a sample
// that is not finite (the plug-in hands the meter finite samples alone).
class GainMeter {
  public:
    static constexpr float floorDecibels = -144.0f;
    // A tile: 1.3 ms at 48 kHz, so even a host of one frame a call reads a
    // gain some 750 times a second.
    static constexpr int32_t tileFrames = 64;
    // The most frames that takeInput and measureOutput take at a time.
    static constexpr int32_t largestPiece = 1024;

    // The ring of tile peaks for channelCount channels (at most 2) and a
    // delay of delay frames. Answers false, holding nothing, when memory ran
    // out. Allocates.
    bool allocate(int32_t channelCount, int32_t delay) noexcept;

    // Empty tiles and an open gate: what the engine's start leaves.
    void reset() noexcept;

    // Before the engine processes a piece of up to largestPiece frames (whose
    // outputs may be its inputs): takes the piece's input in. The host's
    // block may reach the engine in several pieces, each taken in and
    // measured in turn, and finishBlock reads the whole block. (For a longer
    // piece the ring holds too few tiles: its reading is wrong, its memory
    // safe.)
    void takeInput(const float* const* inputs, int32_t frames) noexcept;

    // After the engine: takes the piece's output in.
    void measureOutput(const float* const* outputs, int32_t frames) noexcept;

    // A piece of one frame (a host of one frame a call), peak being the
    // largest sampleMagnitudeBits of its channels: the same steps as
    // takeInput and measureOutput take for it. Inline, so that the plug-in's
    // call of one frame makes no calls for them but at the end of a tile.
    void takeInputFrame(int32_t peak) noexcept
    {
        inputTilePeak = std::max(inputTilePeak, peak);
        if (--inputLeft == 0) finishInputTile();
    }

    void measureOutputFrame(int32_t peak) noexcept
    {
        outputTilePeak = std::max(outputTilePeak, peak);
        if (--outputLeft == 0) finishOutputTile();
    }

    // After the block's last piece: the gain in dB of the output of the tiles
    // that finished leaving in the block over their input. The same ratio as
    // the one read last takes no logarithm again.
    void finishBlock() noexcept
    {
        if ((blockInputPeak | blockOutputPeak) != 0) readGain();
    }

    // The gain of the last block finished, in dB.
    float gainDecibels() const noexcept { return decibels; }

  private:
    // The peaks are magnitudes' bit patterns (sampleMagnitudeBits), over
    // every channel.
    int32_t channelCount = 0;
    int32_t tileCount = 0; // the ring's tiles: enough for the delay and a piece
    std::unique_ptr<int32_t[]> tilePeaks;
    int32_t delay = 0;
    int32_t inputTilePeak = 0;       // the input tile being taken in, so far
    int32_t inputLeft = tileFrames;  // its frames still to come
    int32_t writeTile = 0;           // the ring's tile that it goes to
    int32_t outputTilePeak = 0;      // the output tile being measured, so far
    int32_t outputLeft = tileFrames; // its frames still to come
    int32_t readTile = 0;            // the ring's tile of its input
    int32_t blockInputPeak = 0;      // over the tiles that finished leaving in this block
    int32_t blockOutputPeak = 0;
    float decibels = 0.0f;
    static constexpr uint32_t unitRatio = 0x3F800000u; // 1.0's pattern
    uint32_t lastRatio = unitRatio;                    // the ratio decibels was computed from: 1.0 (0 dB) at first

    void finishInputTile() noexcept;
    void finishOutputTile() noexcept;
    // finishBlock's reading of a block in which a tile finished leaving.
    void readGain() noexcept;
};
