#include "TNoiseGate.h"

// How the gate's steps map to the functions that do them. Each frame of each
// channel is stored in the ring and tested for a zero crossing; a crossing
// ends the current region, whose peak updates the envelope; the envelope
// decides the gate and the fade steps on; the finished region, still in the
// ring, is treated with the linked gain of all channels; then the oldest slot
// leaves. Three paths do these steps, bit for bit alike, each in a file of
// its own; the steps they share are in GateSteps.h:
//
//   frame path    FramePath.cpp: any ring, any channel count, each frame through every step;
//                 also every block of fewer than smallBlock frames, and
//                 processFrame's frames (inline, in FramePath.h)
//   stretch path  StretchPath.cpp: rings of 2+ slots, 1 or 2 channels, after a block that was not dense
//   chunk path    ChunkLoop.h (built in ChunkPath.cpp, and ChunkPathWide.cpp for AVX2):
//                 rings of 2+ slots, 1 or 2 channels, otherwise
//
// processBlock, below, primes the first frame after start, chooses the path
// of each block (a block of fewer than smallBlock frames goes by the frame
// path), counts its frames (pathFrames) and takes from its crossings
// whether it was dense (at least one crossing in denseSpacing frames per
// channel), which chooses the next block's path.
//
//   step            frame path        stretch path                    chunk path
//   store           takeIn            passUntilCrossing,              markChunk, or storeChunk after
//                                     takeInCrossing at a crossing    the treatments (see processChunk)
//   crossing test   isZeroCrossing    passUntilCrossing               markChunk: a mask per chunk
//   region peak     putOut            passUntilCrossing               markChunk
//   region end      takeIn            takeInCrossing                  endRegions
//   envelope,
//   decision, fade  endRegion         endRegion                       endRegion
//   next region     beginRegion       beginRegion in putOutCrossing   beginRegion
//   treatment       treatRegion       treatRegion in putOutCrossing   finishChunk: linkOf, treatSpan
//   output          putOut            passUntilCrossing,              markChunk, or storeChunk
//                                     putOutCrossing at a crossing
//   crossings       (not counted)     StretchWalk::finish             processChunk
//   counted
//
// The chunk path's own steps: processChunk takes each chunk's crossings to
// say whether the next chunk of the channel is likely dense (more than
// likelyDenseCrossings), which chooses how markChunk marks it; it chooses
// whether the marking pass also stores and puts out the chunk; it shortens a
// chunk before the crossing that ends a region as long as a whole number of
// rings; and processInChunks sends the frame at the ring's last slot, and
// such a crossing, through processFrameByFrame one frame at a time (the
// fallback).
//
// The stretch and chunk paths rest on the channels' independence: a
// channel's gate depends only on its own regions, and channels meet only in
// the link, which reads every gate as it stands at a region end. The stretch
// path lets each channel run on up to its next crossing and takes the
// crossings of all channels in frame order. The chunk path runs each
// channel through all region ends of a chunk on its own, and then the
// treatments, with the link as it stands at each one; the treatments touch
// only samples not yet put out. Unless the region open before the chunk
// began so long ago that its treatment reaches a slot the chunk puts out,
// they touch none that the chunk puts out either, and the chunk is stored
// and put out first and treated in the ring; otherwise it is treated in its
// copy and stored and put out after the treatments.

#include <algorithm>
#include <new>

#include "ChunkPath.h"
#include "FramePath.h"
#include "StretchPath.h"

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
    plainFrameChannels = 0;
    return buildChannels(ringLengthForRate(sampleRate));
}

bool TNoiseGate::stop()
{
    releaseChannels();
    return true;
}

bool TNoiseGate::buildChannels(int32_t ringLength)
{
    try {
        // A negative count, or one whose byte size overflows, throws
        // std::bad_array_new_length, a std::bad_alloc.
        channels = new GateChannel*[static_cast<std::size_t>(channelCount)]();
        for (int32_t c = 0; c < channelCount; ++c)
            channels[c] = new GateChannel(ringLength);
        return true;
    } catch (const std::bad_alloc&) {
        // A channel whose ring failed has already been freed by its new-expression.
        releaseChannels();
        return false;
    }
}

void TNoiseGate::releaseChannels()
{
    plainFrameChannels = 0;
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
    if (!primed && frameCount > 0) prime(inputs);
    if (frameCount < 1 || channelCount < 1) return 0;

    // The path choice. In a ring of one slot the sample stored overwrites the
    // previous one before the crossing test reads it: only the frame path
    // takes each frame through its steps in their order. A small block goes
    // by the frame path too, without the other paths' set-up; it says
    // little about the material and leaves dense as it was. The rest goes by
    // processLargeBlock. The small path is taken before anything else is
    // looked at: a host of one frame a call takes it on every call.
    const bool framePathOnly = channels[0]->ring.length < 2 || channelCount > 2;
    if (frameCount < smallBlock && !framePathOnly) {
        frames.small += static_cast<uint64_t>(frameCount);
        if (channelCount == 1)
            processSmallBlock<1>(*this, channels, inputs, outputs, frameCount);
        else
            processSmallBlock<2>(*this, channels, inputs, outputs, frameCount);
        return frameCount;
    }
    return processLargeBlock(inputs, outputs, frameCount);
}

void TNoiseGate::prime(float* const* inputs)
{
    // The sample before the first frame is taken to be of opposite sign to
    // the first sample (or 1.0 before a zero), so that the first frame is a
    // crossing and begins the first region at once. A NaN first sample primes
    // with NaN, and the first region waits for a later crossing.
    primed = true;
    for (int32_t c = 0; c < channelCount; ++c) {
        const float first = inputs[c][0];
        channels[c]->ring.primingValue = first == 0.0f ? 1.0f : -0.0f - first;
    }
    const bool plain = channelCount >= 1 && channelCount <= 2 && channels[0]->ring.length >= 2;
    plainFrameChannels = plain ? channelCount : 0;
}

int32_t TNoiseGate::processLargeBlock(float** inputs, float** outputs, int32_t frameCount)
{
    // Material that was not dense in the last block (tones, voices at rest)
    // goes stretch by stretch, the rest in chunks.
    const uint64_t blockFrames = static_cast<uint64_t>(frameCount);
    int32_t crossings = 0;
    if (channels[0]->ring.length < 2 || channelCount > 2) {
        processFrameByFrame(*this, channels, channelCount, inputs, outputs, 0, frameCount);
        frames.frame += blockFrames;
    } else if (!dense) {
        crossings = channelCount == 1 ? processStretchByStretch<1>(*this, channels, inputs, outputs, frameCount)
                                      : processStretchByStretch<2>(*this, channels, inputs, outputs, frameCount);
        frames.stretch += blockFrames;
    } else {
        const ChunkRun run = channelCount == 1 ? processInChunks<1>(*this, channels, inputs, outputs, frameCount)
                                               : processInChunks<2>(*this, channels, inputs, outputs, frameCount);
        crossings = run.crossings;
        frames.chunk += blockFrames - static_cast<uint64_t>(run.fallbackFrames);
        frames.fallback += static_cast<uint64_t>(run.fallbackFrames);
    }
    dense = static_cast<int64_t>(crossings) * denseSpacing >= static_cast<int64_t>(frameCount) * channelCount;
    return frameCount;
}
