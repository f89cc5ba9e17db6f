#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// What an unwritten slot holds: the largest finite float. The output turns it
// into 0.0, so the first ring length minus one outputs after a start are silent.
inline constexpr float ringSentinel = std::numeric_limits<float>::max();
static_assert(std::bit_cast<uint32_t>(ringSentinel) == 0x7F7FFFFFu);

// What the oldest slot puts out: its sample, or silence for the sentinel (so
// would an input of exactly that value; -FLT_MAX and the infinities pass).
inline float leavingSample(float oldest) { return oldest == ringSentinel ? 0.0f : oldest; }

// The ring through which every sample of a channel passes: it holds the
// incoming samples while their region is still open, so that the decision
// taken at the region's end can rewrite them before they leave.
struct DelayLine {
    // A ring of length slots (at least 1), each holding the sentinel. Throws
    // std::bad_alloc when the slots cannot be allocated.
    explicit DelayLine(int32_t length);
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // The slot after position, from the last slot back to the first.
    float* next(float* position) const { return position + 1 == end ? begin : position + 1; }

    // Treats every slot from first up to the slot before last (the slot of the
    // crossing that ends the region), going round the ring, and at least one:
    // when first is last itself (a region as long as a whole number of rings)
    // the scan goes once round the whole ring, the crossing sample included.
    // treatSpan(from, to) gets the region as at most two contiguous spans, in
    // ring order.
    template <typename SpanTreatment> void scanRegion(float* first, float* last, SpanTreatment treatSpan)
    {
        if (first < last) {
            treatSpan(first, last);
        } else {
            treatSpan(first, end);
            treatSpan(begin, last);
        }
    }

    float* begin;         // the first slot
    float* writePosition; // receives the next incoming sample; also the oldest sample, the next to leave
    float* lastPosition;  // the most recent sample; primingValue until the first frame
    float* end;           // one past the last slot
    float primingValue;   // stands in for the sample before the first frame
    int32_t length;       // the number of slots
};
