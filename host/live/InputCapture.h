#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfxhost::live {

// The last seconds of the live input, kept for auto to measure: the audio
// thread copies each period in and does nothing else with it; the control
// thread takes a copy of the most recent frames out.
//
// Threads: one writer (the audio thread), one reader (the control thread).
// The ring holds a margin beyond what is read, so the writer never reaches
// the frames being copied out; a copy slower than the margin drops the
// frames that may have been overwritten meanwhile.
class InputCapture {
  public:
    static constexpr double marginSeconds = 2.0;

    // Allocates room for `seconds` of `channels` channels at `sampleRate`,
    // and the margin.
    InputCapture(int channels, double seconds, uint32_t sampleRate);

    // ---- Audio thread ----
    // Copies a period in: `channels` channel pointers, frames long.
    // Allocates nothing, takes no lock.
    void write(const float* const* inputs, uint32_t frames) noexcept;

    // ---- Control thread ----
    // The last `frames` frames that came in (fewer when fewer did), as
    // channel[c][frame].
    std::vector<std::vector<float>> last(size_t frames) const;
    // Forgets what came in (a new sample rate); only while the audio thread
    // does not write (the control thread holds the effect).
    void clear() { written_.store(0, std::memory_order_relaxed); }

  private:
    std::vector<std::vector<float>> rings_;
    size_t capacity_;
    std::atomic<uint64_t> written_{0}; // frames written so far
};

} // namespace sfxhost::live
