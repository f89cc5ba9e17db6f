/*
 * Runs an effect inside a real-time audio callback while a control thread steers it. Control
 * pushes changes into a queue; process drains it at the start of a period, measures the input,
 * runs the effect in blocks, mixes in the delayed bypass signal and publishes peaks, timings and
 * counts as atomics that read collects. The atomic owner_ decides who may touch the effect and the
 * plain fields: control waits for it in acquire and gives it back with release, while the audio
 * side tries once and plays silence if it fails.
 */
#include "LiveProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <time.h>

#include "EffectInstance.h"

namespace sfxhost::live {

namespace {

// The processor time the calling thread has used. A clock the kernel reads
// without blocking; it does not count the time the thread was waiting for a
// processor, which on a shared machine can make a period late however little
// the callback itself does.
int64_t threadProcessorTimeNs() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Load followed by store is enough for the maximum because process is the one writer, and it holds
// owner_ at that point. The half limit is strict: a time equal to it is not counted.
void noteTime(int64_t took, double half, std::atomic<int64_t>& longest, std::atomic<uint64_t>& overHalf) noexcept
{
    if (took > longest.load(std::memory_order_relaxed)) longest.store(took, std::memory_order_relaxed);
    if (static_cast<double>(took) > half) overHalf.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

LiveProcessor::LiveProcessor(loader::EffectInstance& effect, int inputs, int outputs, bool watchRealtime)
    : effect_(effect), inputs_(inputs), outputs_(outputs), watchRealtime_(watchRealtime)
{
}

// Resizes the rings and sets plain fields that process reads without further locking, so it must
// not overlap a period: call it before the callback runs or between acquire and release.
void LiveProcessor::prepare(int32_t latency, int32_t blockSize, uint32_t sampleRate)
{
    // At least 1, since a block size of 0 would make every piece in process empty and its loop
    // endless.
    blockSize_ = std::max(blockSize, 1);
    nanosecondsPerFrame_ = sampleRate > 0 ? 1e9 / sampleRate : 0.0;
    // The ring is as long as the latency in frames, and assign also clears audio left from an
    // earlier run. Channels beyond outputs_ get an empty ring, and a negative latency counts as 0.
    for (int channel = 0; channel < maxChannels; ++channel)
        bypassRing_[channel].assign(channel < outputs_ ? static_cast<size_t>(std::max(latency, 0)) : 0, 0.0f);
    bypassPosition_ = 0;
    latency_.store(latency, std::memory_order_relaxed);
}

// Stores free without checking who holds ownership, so only the thread that returned from acquire
// may call it.
void LiveProcessor::release() { owner_.store(free, std::memory_order_release); }

void LiveProcessor::acquire()
{
    for (;;) {
        int expected = free;
        // The weak exchange may fail even when the owner is free; the loop absorbs that at the
        // cost of one more sleep. Acquire order makes the last period's writes to plain fields
        // visible here.
        if (owner_.compare_exchange_weak(expected, control, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // A period is running; it ends within its own length.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool LiveProcessor::push(const ControlChange& change) { return queue_.push(change); }

// Reading a peak resets it, so each reading covers the time since the previous one and a second
// reader would take peaks away from the first. The other values are left as they are. Each is
// loaded separately, so one reading can mix neighbouring periods.
LiveReading LiveProcessor::read()
{
    LiveReading reading;
    for (int channel = 0; channel < maxChannels; ++channel) {
        reading.inputPeak[channel] = inputPeak_[channel].exchange(0.0f, std::memory_order_relaxed);
        reading.outputPeak[channel] = outputPeak_[channel].exchange(0.0f, std::memory_order_relaxed);
    }
    reading.periods = periods_.load(std::memory_order_relaxed);
    reading.latency = latency_.load(std::memory_order_relaxed);
    reading.bypassed = bypassedShown_.load(std::memory_order_relaxed);
    reading.longestPeriodNs = longestPeriodNs_.load(std::memory_order_relaxed);
    reading.slowPeriods = slowPeriods_.load(std::memory_order_relaxed);
    reading.busyNs = busyNs_.load(std::memory_order_relaxed);
    reading.longestBusyNs = longestBusyNs_.load(std::memory_order_relaxed);
    reading.busySlowPeriods = busySlowPeriods_.load(std::memory_order_relaxed);
    reading.violations = {allocations_.load(std::memory_order_relaxed), locks_.load(std::memory_order_relaxed),
                          sleeps_.load(std::memory_order_relaxed), fileAccesses_.load(std::memory_order_relaxed)};
    return reading;
}

void LiveProcessor::raisePeak(std::atomic<float>& peak, const float* samples, uint32_t frames) noexcept
{
    float largest = 0.0f;
    // A NaN sample compares false inside std::max and leaves the largest value unchanged.
    for (uint32_t frame = 0; frame < frames; ++frame)
        largest = std::max(largest, std::fabs(samples[frame]));
    // The control thread resets the peak now and then: only ever raise it.
    float shown = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads shown, so the loop ends as soon as the stored peak is at least as
    // large.
    while (largest > shown && !peak.compare_exchange_weak(shown, largest, std::memory_order_relaxed)) {
    }
}

void LiveProcessor::apply(const ControlChange& change) noexcept
{
    switch (change.kind) {
    case ControlChange::Kind::parameter: effect_.setParameter(change.index, change.value); break;
    case ControlChange::Kind::program: effect_.setProgram(change.index); break;
    case ControlChange::Kind::bypass: bypassed_ = change.index != 0; break;
    }
}

void LiveProcessor::bypassDelay(float* const* inputs, float* const* outputs, uint32_t frames) noexcept
{
    // The length stays as prepare set it, even if the effect later reports another latency.
    const size_t length = bypassRing_[0].size();
    if (length == 0) {
        if (bypassed_)
            for (int channel = 0; channel < outputs_; ++channel)
                std::memcpy(outputs[channel], inputs[std::min(channel, inputs_ - 1)], frames * sizeof(float));
        return;
    }
    // Every period goes through the ring, so that bypass, once switched on,
    // plays the input as late as the effect's output would have been.
    size_t position = bypassPosition_;
    for (int channel = 0; channel < outputs_; ++channel) {
        float* ring = bypassRing_[channel].data();
        // With fewer inputs than outputs the last input feeds the remaining outputs, so mono in
        // and stereo out plays input 0 on both. This needs at least one input.
        const float* input = inputs[std::min(channel, inputs_ - 1)];
        float* output = outputs[channel];
        // Each channel starts from the same position; the shared one moves on only after the last
        // channel.
        position = bypassPosition_;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            // Read before write gives a delay of exactly length frames: with length 3 and input a,
            // b, c, d on a cleared ring, the output is 0, 0, 0, a.
            const float delayed = ring[position];
            ring[position] = input[frame];
            if (bypassed_) output[frame] = delayed;
            if (++position == length) position = 0;
        }
    }
    bypassPosition_ = position;
}

void LiveProcessor::process(float* const* inputs, float* const* outputs, uint32_t frames, uint32_t frameTime) noexcept
{
    int expected = free;
    // A single attempt, because the callback must not wait for the control thread. When it fails,
    // queued changes stay queued for a later period, and this one is not counted.
    if (!owner_.compare_exchange_strong(expected, audio, std::memory_order_acquire, std::memory_order_relaxed)) {
        for (int channel = 0; channel < outputs_; ++channel)
            std::memset(outputs[channel], 0, frames * sizeof(float));
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const int64_t startedBusy = threadProcessorTimeNs();
    {
        realtime::AudioEntryScope entry(watchRealtime_);
        uint64_t applied = appliedChanges_.load(std::memory_order_relaxed);
        while (const std::optional<ControlChange> change = queue_.pop()) {
            apply(*change);
            // The frame time goes in before the count is released, so a reader that acquires the
            // count also sees the slot. Slots are reused after queueCapacity changes.
            appliedFrames_[applied % queueCapacity].store(frameTime, std::memory_order_relaxed);
            appliedChanges_.store(++applied, std::memory_order_release);
        }

        for (int channel = 0; channel < inputs_; ++channel)
            raisePeak(inputPeak_[channel], inputs[channel], frames);
        if (capture_) capture_->write(inputs, frames);

        // Periods longer than the block the effect was told about go through
        // in pieces of that size.
        std::array<float*, maxChannels> in{}, out{};
        for (uint32_t done = 0; done < frames;) {
            // With 600 frames and a block size of 256 the pieces are 256, 256 and 88. Changes were
            // all applied before the first piece.
            const uint32_t piece = std::min(frames - done, static_cast<uint32_t>(blockSize_));
            for (int channel = 0; channel < inputs_; ++channel)
                in[channel] = inputs[channel] + done;
            for (int channel = 0; channel < outputs_; ++channel)
                out[channel] = outputs[channel] + done;
            // The effect runs during bypass too, so its internal state keeps following the input;
            // bypassDelay then replaces its output.
            effect_.processOverwrite(in.data(), out.data(), static_cast<int32_t>(piece));
            bypassDelay(in.data(), out.data(), piece);
            done += piece;
        }

        for (int channel = 0; channel < outputs_; ++channel)
            raisePeak(outputPeak_[channel], outputs[channel], frames);
        latency_.store(effect_.descriptor().latency, std::memory_order_relaxed);
        bypassedShown_.store(bypassed_, std::memory_order_relaxed);
        periods_.fetch_add(1, std::memory_order_relaxed);
    }
    const int64_t took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    const int64_t busy = threadProcessorTimeNs() - startedBusy;
    // Half the period's length in nanoseconds: 256 frames at 48000 Hz last about 5.33 ms, so the
    // limit is about 2.67 ms.
    const double half = nanosecondsPerFrame_ * frames / 2.0;
    noteTime(took, half, longestPeriodNs_, slowPeriods_);
    noteTime(busy, half, longestBusyNs_, busySlowPeriods_);
    busyNs_.fetch_add(busy, std::memory_order_relaxed);
    if (watchRealtime_) {
        // The counts are stored over the old ones, not added, so counted is taken to return
        // running totals.
        const realtime::RealtimeViolations counted = realtime::RealtimeWatch::counted();
        allocations_.store(counted.allocations, std::memory_order_relaxed);
        locks_.store(counted.locks, std::memory_order_relaxed);
        sleeps_.store(counted.sleeps, std::memory_order_relaxed);
        fileAccesses_.store(counted.fileAccesses, std::memory_order_relaxed);
    }
    // Release order hands bypassed_, the rings and their position to whichever side acquires
    // ownership next, so it has to stay the last step.
    owner_.store(free, std::memory_order_release);
}

} // namespace sfxhost::live
