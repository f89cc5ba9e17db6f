#include "SampleLevels.h"

#include <algorithm>

namespace sfxhost::analysis {

SAMPLE_PASS SampleLevels levelsOf(const float* samples, int32_t count)
{
    LevelGatherer gatherer;
    constexpr int32_t chunk = LevelGatherer::chunkVectors * sampleVectorWidth;
    for (int32_t start = 0; start < count; start += chunk) {
        const int32_t end = std::min(count, start + chunk);
        int32_t index = start;
        for (; index + 2 * sampleVectorWidth <= end; index += 2 * sampleVectorWidth)
            gatherer.add(loadSamples(samples + index), loadSamples(samples + index + sampleVectorWidth));
        for (; index < end; index += sampleVectorWidth)
            gatherer.add(loadSamplesPadded(samples + index, std::min(end - index, sampleVectorWidth)));
        gatherer.endChunk();
    }
    return gatherer.levels();
}

} // namespace sfxhost::analysis
