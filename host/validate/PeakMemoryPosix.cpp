/*
 * Answers the peak from getrusage, whose ru_maxrss Linux already counts in kilobytes.
 */
#include "PeakMemory.h"

#include <sys/resource.h>

namespace sfxhost::validate {

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace sfxhost::validate
