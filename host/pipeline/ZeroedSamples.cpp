/*
 * Takes count floats from calloc, setting the size only after success; zero count allocates
 * nothing.
 */
#include "ZeroedSamples.h"

#include <new>

namespace sfxhost::pipeline {

ZeroedSamples::ZeroedSamples(size_t count)
{
    if (count == 0) return;
    samples_.reset(static_cast<float*>(std::calloc(count, sizeof(float))));
    if (!samples_) throw std::bad_alloc();
    size_ = count;
}

} // namespace sfxhost::pipeline
