/*
 * Reads the peak working set from the process memory counters, in bytes, and divides it down; a
 * failed query gives 0.
 */
#include "PeakMemory.h"

#include <windows.h>

#include <psapi.h>

namespace sfxhost::validate {

long peakResidentKilobytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

} // namespace sfxhost::validate
