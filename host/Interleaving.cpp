/*
 * Copies samples between two layouts: sample f of channel c lies at f * channels + c when
 * interleaved and at planar[c][f] when planar. __restrict promises the compiler that source and
 * destination do not overlap, so neither function may be used in place.
 */
#include "Interleaving.h"

// Stereo, the case that matters, in one pass that the compiler turns into
// vector shuffles; any other count channel by channel.

void deinterleave(const float* interleaved, float* const* planar, int channels, int32_t frames)
{
    const float* __restrict in = interleaved;
    if (channels == 2) {
        float* __restrict left = planar[0];
        float* __restrict right = planar[1];
        for (int32_t f = 0; f < frames; ++f) {
            left[f] = in[2 * f];
            right[f] = in[2 * f + 1];
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        float* __restrict samples = planar[c];
        // Widened before the multiplication, since frames times channels can exceed 32 bits where
        // the frame count alone does not.
        for (int32_t f = 0; f < frames; ++f) samples[f] = in[static_cast<int64_t>(f) * channels + c];
    }
}

void interleave(const float* const* planar, float* interleaved, int channels, int32_t frames)
{
    float* __restrict out = interleaved;
    if (channels == 2) {
        const float* __restrict left = planar[0];
        const float* __restrict right = planar[1];
        for (int32_t f = 0; f < frames; ++f) {
            out[2 * f] = left[f];
            out[2 * f + 1] = right[f];
        }
        return;
    }
    // The inverse of the loop in deinterleave: of three channels, sample 4 of channel 1 goes to 4
    // * 3 + 1 = 13.
    for (int c = 0; c < channels; ++c) {
        const float* __restrict samples = planar[c];
        for (int32_t f = 0; f < frames; ++f) out[static_cast<int64_t>(f) * channels + c] = samples[f];
    }
}
