#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace sfxhost::process {

// The memory that processing one file may take. A header can name any
// sample rate, and an effect's look-ahead (and the input sfxhost holds back
// to pair with its output) grows with the rate: an 8 KB file at 2^31 Hz
// would take gigabytes. What a file will need is compared with the budget
// before the effect is started.

// The default: an eighth of the machine's memory.
int64_t defaultMemoryBudget();

// An estimate of the bytes that processing needs for an effect of this
// latency: the effect's own delay (a sample and as much again for its state
// per frame of latency and channel) and sfxhost's rings (the input held back
// for the latency, and the blocks in flight).
int64_t memoryNeeded(int channels, int64_t latency, int32_t blockFrames, int ringBlocks);

// What takes the memory, as a message names it, and another way out than a
// larger budget (empty for none; from "; " on).
struct MemoryUse {
    std::string what = "the effect and sfxhost";
    std::string otherwise;
};

// Throws HostError (failed) naming the file, its rate and the need when the
// need passes the budget.
void checkMemoryBudget(const std::string& input, int sampleRate, int64_t needed, int64_t budget,
                       const MemoryUse& use = {});

// The budget of a batch: the whole of it shared by the files processed at
// once. A file takes what it needs for as long as it runs, waiting while the
// others hold too much; one that needs more than the whole budget fails,
// and the message names the budget, where it came from and the jobs.
class SharedMemoryBudget {
  public:
    // given: the budget came from --max-memory (else it is the default).
    SharedMemoryBudget(int64_t budget, bool given, int jobs) : budget_(budget), given_(given), jobs_(jobs) {}
    SharedMemoryBudget(const SharedMemoryBudget&) = delete;
    SharedMemoryBudget& operator=(const SharedMemoryBudget&) = delete;

    // What one file holds; given back when it ends.
    class Share {
      public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share() { release(); }
        void release();

      private:
        friend class SharedMemoryBudget;
        Share(SharedMemoryBudget* owner, int64_t bytes) : owner_(owner), bytes_(bytes) {}
        SharedMemoryBudget* owner_ = nullptr;
        int64_t bytes_ = 0;
    };

    // Takes `needed` bytes for the file, waiting until the others leave that
    // much. Throws HostError (failed) naming the file, its rate and the need
    // when the need passes the whole budget.
    Share take(const std::string& input, int sampleRate, int64_t needed, const MemoryUse& use = {});
    // The same refusal without taking anything.
    void refuseBeyond(const std::string& input, int sampleRate, int64_t needed, const MemoryUse& use = {}) const;

  private:
    void giveBack(int64_t bytes);

    const int64_t budget_;
    const bool given_;
    const int jobs_;
    int64_t held_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
};

} // namespace sfxhost::process
