#include "MemoryBudget.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>

#include "HostError.h"

namespace sfxhost::process {

namespace {

std::string mebibytes(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

} // namespace

int64_t defaultMemoryBudget()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return int64_t{1} << 30;
    // A 32-bit process reaches no more than its own address space.
    const auto memory = static_cast<int64_t>(std::min<DWORDLONG>(status.ullTotalPhys, status.ullTotalVirtual));
    return memory / 8;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return int64_t{1} << 30;
    return static_cast<int64_t>(pages) * pageSize / 8;
#endif
}

int64_t memoryNeeded(int channels, int64_t latency, int32_t blockFrames, int ringBlocks)
{
    constexpr int64_t sampleBytes = sizeof(float);
    const int64_t effect = 2 * sampleBytes * latency * channels;
    const int64_t rings = sampleBytes * channels * (latency + int64_t{blockFrames} * ringBlocks);
    return effect + rings;
}

void checkMemoryBudget(const std::string& input, int sampleRate, int64_t needed, int64_t budget)
{
    if (needed <= budget) return;
    throw common::fileError(input, "at " + std::to_string(sampleRate) + " Hz the effect and sfxhost need about " +
                                       mebibytes(needed) + ", more than the budget of " + mebibytes(budget) +
                                       " (--max-memory MB raises it)");
}

} // namespace sfxhost::process
