/*
 * Estimates the bytes that processing takes and holds them against a budget, either a fixed figure
 * or a total that concurrent jobs draw on. take() first refuses what could never fit, then sleeps
 * until held_ leaves room, and hands out a Share whose release() returns the bytes and wakes the
 * sleepers. held_ changes only under mutex_, while the budget is const and read without it.
 */
#include "MemoryBudget.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "HostError.h"

namespace sfxhost::process {

namespace {

std::string mebibytes(int64_t bytes)
{
    // The largest int64_t is about 8.8e12 MiB, 13 digits, so 32 characters always suffice.
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// A need beyond the budget, in MiB to the nearest as the budget is shown,
// but never shown as the budget's own figure or below it.
std::string mebibytesNeeded(int64_t needed, int64_t budget)
{
    const double mebibyte = 1 << 20;
    const double shown = std::round(static_cast<double>(needed) / mebibyte),
                 budgetShown = std::round(static_cast<double>(budget) / mebibyte);
    // With a budget of 1024 MiB and a need of 1024.3 MiB both round to 1024, so the need is shown
    // as 1025.
    return mebibytes(static_cast<int64_t>(std::max(shown, budgetShown + 1) * mebibyte));
}

} // namespace

int64_t defaultMemoryBudget()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    // Windows rejects the call unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return int64_t{1} << 30;
    // A 32-bit process reaches no more than its own address space.
    const auto memory = static_cast<int64_t>(std::min<DWORDLONG>(status.ullTotalPhys, status.ullTotalVirtual));
    return memory / 8;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return int64_t{1} << 30;
    // Widened before multiplying: where long has 32 bits, 2^21 pages of 4096 bytes would overflow
    // it.
    return static_cast<int64_t>(pages) * pageSize / 8;
#endif
}

int64_t memoryNeeded(int channels, int64_t latency, int32_t blockFrames, int ringBlocks)
{
    constexpr int64_t sampleBytes = sizeof(float);
    const int64_t effect = 2 * sampleBytes * latency * channels;
    // For 2 channels, a latency of 48000 and 8 blocks of 512 frames, the effect counts 768000
    // bytes and the rings 8 * 52096 = 416768.
    const int64_t rings = sampleBytes * channels * (latency + int64_t{blockFrames} * ringBlocks);
    return effect + rings;
}

void checkMemoryBudget(const std::string& input, int sampleRate, int64_t needed, int64_t budget, const MemoryUse& use)
{
    if (needed <= budget) return;
    throw common::fileError(input, "at " + std::to_string(sampleRate) + " Hz " + use.what + " need about " +
                                       mebibytesNeeded(needed, budget) + ", more than the budget of " +
                                       mebibytes(budget) + " (--max-memory MB raises it" + use.otherwise + ")");
}

SharedMemoryBudget::Share::Share(Share&& other) noexcept : owner_(other.owner_), bytes_(other.bytes_)
{
    // The source loses its owner, so its destructor gives nothing back and the bytes are counted
    // once.
    other.owner_ = nullptr;
}

SharedMemoryBudget::Share& SharedMemoryBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        // What this share already holds goes back first; overwritten, it would stay in held_ for
        // good.
        release();
        owner_ = other.owner_;
        bytes_ = other.bytes_;
        other.owner_ = nullptr;
    }
    return *this;
}

void SharedMemoryBudget::Share::release()
{
    if (owner_) owner_->giveBack(bytes_);
    // Makes a second call do nothing, so an explicit release() followed by the destructor returns
    // the bytes once.
    owner_ = nullptr;
}

void SharedMemoryBudget::refuseBeyond(const std::string& input, int sampleRate, int64_t needed,
                                      const MemoryUse& use) const
{
    if (needed <= budget_) return;
    const std::string source =
        given_ ? "--max-memory " + std::to_string(budget_ >> 20) : std::string("an eighth of this machine's memory");
    const std::string jobs = jobs_ == 1
                                 ? "that the one job holds"
                                 : "that the " + std::to_string(jobs_) + " jobs share, one file at a time or several";
    // The suggested figure is rounded up to whole MiB: one byte over 1024 MiB suggests 1025, since
    // 1024 would be refused again.
    throw common::fileError(input, "at " + std::to_string(sampleRate) + " Hz " + use.what + " need about " +
                                       mebibytesNeeded(needed, budget_) + ", more than the whole budget of " +
                                       mebibytes(budget_) + " (" + source + ") " + jobs + "; --max-memory " +
                                       std::to_string((needed + (1 << 20) - 1) >> 20) + " or more runs it" +
                                       use.otherwise);
}

SharedMemoryBudget::Share SharedMemoryBudget::take(const std::string& input, int sampleRate, int64_t needed,
                                                   const MemoryUse& use)
{
    // Must precede the wait: a need above the whole budget would not fit even with held_ at 0, and
    // the wait would never end.
    refuseBeyond(input, sampleRate, needed, use);
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return held_ + needed <= budget_; });
    held_ += needed;
    return Share(this, needed);
}

void SharedMemoryBudget::giveBack(int64_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    // Wakes all, because the waiters need different amounts and a single one woken might still not
    // fit while another would.
    released_.notify_all();
}

} // namespace sfxhost::process
