#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "ControlChange.h"
#include "ControlQueue.h"
#include "InputCapture.h"
#include "RealtimeWatch.h"

namespace sfxhost::loader {
class EffectInstance;
}

namespace sfxhost::live {

// The levels and counts the audio thread publishes, as the control thread
// reads them. Peaks are the largest magnitude since the previous reading.
struct LiveReading {
    std::array<float, 2> inputPeak{};
    std::array<float, 2> outputPeak{};
    uint64_t periods = 0; // periods processed by the effect
    int32_t latency = 0;  // the effect's latency in frames, as its descriptor last said
    bool bypassed = false;
    int64_t longestPeriodNs = 0; // the longest time a period took in process(), so far
    uint64_t slowPeriods = 0;    // periods that took more than half their own length
    int64_t busyNs = 0;          // the audio thread's processor time in process(), all periods;
    int64_t longestBusyNs = 0;   //   it leaves out the time the thread waited for a processor
    uint64_t busySlowPeriods = 0;
    realtime::RealtimeViolations violations; // counted inside the audio path since it started
};

// The audio side of the live host: one period at a time through the effect,
// with the changes that the control thread queued applied first.
//
// Threads: the effect belongs to whoever holds it. The control thread holds
// it at first and hands it over with release(); from then on each period
// takes it for the length of its processing (with one compare-exchange, never
// waiting), and the control thread takes it back with acquire(), which waits
// for the running period to end. A period that finds the effect held by the
// control thread outputs silence. So no two calls into the effect overlap,
// and everything the control thread did before release() is seen by the
// audio thread, and the other way round.
class LiveProcessor {
  public:
    static constexpr int maxChannels = 2;
    static constexpr size_t queueCapacity = 64;

    // inputs and outputs: 1 or 2 each. watchRealtime marks the processing as
    // an audio entry for the real-time watch (see RealtimeWatch.h).
    LiveProcessor(loader::EffectInstance& effect, int inputs, int outputs, bool watchRealtime);

    // ---- Control thread ----
    // Only while holding the effect: the effect's latency, the largest block
    // it was told about (longer periods go through in pieces) and the sample
    // rate. Sizes the bypass delay, so it allocates.
    void prepare(int32_t latency, int32_t blockSize, uint32_t sampleRate);
    // Only while holding the effect: where each period's input is copied
    // (for auto), or nowhere.
    void capture(InputCapture* capture) { capture_ = capture; }
    void release();
    void acquire();

    // Queues a change; false when the queue is full. The changes are applied
    // in order; appliedChanges() counts them, and appliedAtFrame(n) is the
    // frame time of the period that applied change n (counted from 0); valid
    // for the last queueCapacity changes.
    bool push(const ControlChange& change);
    uint64_t appliedChanges() const { return appliedChanges_.load(std::memory_order_acquire); }
    uint32_t appliedAtFrame(uint64_t change) const
    {
        return appliedFrames_[change % queueCapacity].load(std::memory_order_relaxed);
    }

    // The effect's latency in frames, as its descriptor said after the last period.
    int32_t latency() const { return latency_.load(std::memory_order_relaxed); }
    // The peaks since the previous call, and the counts so far.
    LiveReading read();

    // ---- Audio thread ----
    // One period: as many channel pointers as the effect has inputs and
    // outputs (distinct buffers), frames long; frameTime is the period's first
    // frame on the audio system's clock. Allocates nothing, takes no lock,
    // never waits.
    void process(float* const* inputs, float* const* outputs, uint32_t frames, uint32_t frameTime) noexcept;

  private:
    enum Owner : int { free, audio, control };

    void apply(const ControlChange& change) noexcept;
    void bypassDelay(float* const* inputs, float* const* outputs, uint32_t frames) noexcept;
    static void raisePeak(std::atomic<float>& peak, const float* samples, uint32_t frames) noexcept;

    loader::EffectInstance& effect_;
    const int inputs_;
    const int outputs_;
    const bool watchRealtime_;

    std::atomic<int> owner_{control};
    ControlQueue<ControlChange, queueCapacity> queue_;

    // Held by the owner of the effect.
    int32_t blockSize_ = 0;
    double nanosecondsPerFrame_ = 0;
    bool bypassed_ = false;
    std::array<std::vector<float>, maxChannels> bypassRing_; // each output's input, latency frames ago
    size_t bypassPosition_ = 0;
    InputCapture* capture_ = nullptr;

    // Published by the audio thread.
    std::atomic<uint64_t> appliedChanges_{0};
    std::array<std::atomic<uint32_t>, queueCapacity> appliedFrames_{};
    std::array<std::atomic<float>, maxChannels> inputPeak_{};
    std::array<std::atomic<float>, maxChannels> outputPeak_{};
    std::atomic<uint64_t> periods_{0};
    std::atomic<int32_t> latency_{0};
    std::atomic<bool> bypassedShown_{false};
    std::atomic<int64_t> longestPeriodNs_{0};
    std::atomic<uint64_t> slowPeriods_{0};
    std::atomic<int64_t> busyNs_{0};
    std::atomic<int64_t> longestBusyNs_{0};
    std::atomic<uint64_t> busySlowPeriods_{0};
    std::atomic<int64_t> allocations_{0}, locks_{0}, sleeps_{0}, fileAccesses_{0};
};

} // namespace sfxhost::live
