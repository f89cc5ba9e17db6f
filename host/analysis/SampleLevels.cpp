/*
 * Measures a whole run through one LevelGatherer; an empty run gives all zeros.
 */
#include "SampleLevels.h"

#include <algorithm>

namespace sfxhost::analysis {

SAMPLE_PASS SampleLevels levelsOf(const float* samples, int32_t count)
{
    LevelGatherer gatherer;
    gatherer.addSamples(samples, count);
    return gatherer.levels();
}

} // namespace sfxhost::analysis
