/*
 * Delays every channel through a ring and turns down or silences whole regions, the stretches
 * between zero crossings, while they are still inside it. Each frame takes two passes over the
 * channels: the first stores the sample, looks for a crossing and updates envelope and gain; the
 * second rewrites the region just ended and outputs the oldest sample. The passes cannot be
 * merged, because the second combines the gains and fade states of all channels. State carries
 * over from block to block.
 */
#include "ReferenceGate.h"

#include <cfloat>

ReferenceGate::ReferenceGate(int32_t sampleRate, int32_t channelCount)
{
    // At 48000 Hz this gives 6000 slots and a delay of 5999 frames. Rates below 8 would give 0,
    // and the ring index is taken modulo this size.
    int32_t size = sampleRate / 8;
    if (size < 1) size = 1;
    ringSize = static_cast<size_t>(size);
    shortestCountedRegion = 0; // every finished region updates the envelope
    channels.resize(static_cast<size_t>(channelCount));
    for (Channel& channel : channels)
        channel.ring.assign(ringSize, FLT_MAX);
}

void ReferenceGate::process(const std::vector<const float*>& input, const std::vector<float*>& output, int32_t frames,
                            const Program& program)
{
    // An empty block must not count as the start, since the code below reads frame 0.
    if (frames <= 0) return;
    if (!started) {
        started = true;
        for (size_t c = 0; c < channels.size(); ++c) {
            // Chosen so that the first frame counts as a crossing and opens the first region: 0.5
            // follows -0.5, and 0.0 follows 1.0.
            float first = input[c][0];
            if (first == 0.0f)
                channels[c].beforeFirst = 1.0f;
            else
                channels[c].beforeFirst = -first;
        }
    }
    for (int32_t f = 0; f < frames; ++f)
        processFrame(input, output, f, program);
}

void ReferenceGate::processFrame(const std::vector<const float*>& input, const std::vector<float*>& output, int32_t f,
                                 const Program& program)
{
    const size_t count = channels.size();

    for (size_t c = 0; c < count; ++c) {
        Channel& ch = channels[c];
        float x = input[c][f];
        size_t slot = ch.newest < 0 ? 0 : (static_cast<size_t>(ch.newest) + 1) % ringSize;
        ch.ring[slot] = x;
        float previous;
        if (ch.newest < 0)
            previous = ch.beforeFirst;
        else
            previous = ch.ring[static_cast<size_t>(ch.newest)];
        ch.newest = static_cast<int64_t>(slot);
        ch.sample = x;
        ch.crossed = false;

        float product = previous * x;
        // A run of zeros makes one crossing, at its first zero: in 0.5, 0, 0, 0.3 only the second
        // sample crosses.
        bool isCrossing = product <= 0.0f && previous != 0.0f;
        if (!isCrossing) continue;
        ch.crossed = true;
        if (ch.regionBegin < 0) continue;

        // The unsigned difference stays right when the frame counter wraps.
        int32_t length = static_cast<int32_t>(ch.frame - ch.regionBeginFrame);
        if (length >= shortestCountedRegion || ch.peak > program.threshold) {
            float coef;
            if (program.threshold > ch.peak)
                coef = program.releaseSensitivity * 0.001f;
            else
                coef = program.attackSensitivity * 0.0033333334f;
            // The envelope moves towards the region's peak by the share coef. With a release
            // sensitivity of 10, coef is 0.01, and a silent region takes the envelope from 1.0 to
            // 0.99.
            float keep = 1.0f - coef;
            float kept = keep * ch.envelope;
            float added = coef * ch.peak;
            ch.envelope = kept + added;
        }

        if (ch.envelope >= program.threshold) {
            ch.releaseCount = 0;
            ch.finished = false;
            ch.gain = 1.0f;
        } else if (program.threshold > ch.envelope) {
            // Counts finished regions, not frames. The branch after this one is reached only when
            // a NaN makes both comparisons false.
            ch.releaseCount = ch.releaseCount + 1;
        } else if (ch.releaseCount != 0) {
            ch.releaseCount = ch.releaseCount + 1;
        }

        if (ch.releaseCount != 0 && !ch.finished) {
            float n = static_cast<float>(static_cast<int32_t>(ch.releaseCount));
            float r = program.releaseTime;
            // With a release time of 100, the 25th region gets (1000 - 250) / 1000 = 0.75. At the
            // 100th the fade is finished and gain keeps its last value.
            if (r > n) {
                float r10 = r * 10.0f;
                float n10 = n * 10.0f;
                float difference = r10 - n10;
                ch.gain = difference / r10;
            } else {
                ch.finished = true;
            }
        }
    }

    for (size_t c = 0; c < count; ++c) {
        Channel& ch = channels[c];
        if (ch.crossed) {
            if (ch.regionBegin >= 0) {
                bool everyFadeDone = true;
                for (size_t k = 0; k < count; ++k)
                    if (!channels[k].finished) everyFadeDone = false;
                // The lowest gain applies to every channel, so channels fade together.
                float smallest = channels[0].gain;
                for (size_t k = 1; k < count; ++k)
                    if (channels[k].gain < smallest) smallest = channels[k].gain;

                size_t i = static_cast<size_t>(ch.regionBegin);
                // The newest sample is left out: it belongs to the next region, and the next frame
                // reads it unscaled as its previous sample.
                size_t stop = static_cast<size_t>(ch.newest);
                if (everyFadeDone) {
                    do {
                        ch.ring[i] = 0.0f;
                        i = (i + 1) % ringSize;
                    } while (i != stop);
                } else if (!(smallest == 1.0f)) {
                    do {
                        ch.ring[i] = ch.ring[i] * smallest;
                        i = (i + 1) % ringSize;
                    } while (i != stop);
                }
            }
            ch.regionBegin = ch.newest;
            ch.regionBeginFrame = ch.frame;
            ch.peak = 0.0f;
        }

        float magnitude = ch.sample < 0.0f ? -ch.sample : ch.sample;
        if (magnitude > ch.peak) ch.peak = magnitude;

        // Read after the rewriting above, so that a region's gain still reaches its oldest sample.
        // FLT_MAX marks a slot not yet filled, which plays as silence.
        float oldest = ch.ring[(static_cast<size_t>(ch.newest) + 1) % ringSize];
        if (oldest == FLT_MAX) oldest = 0.0f;
        output[c][f] = oldest;
        ch.frame = ch.frame + 1;
    }
}
