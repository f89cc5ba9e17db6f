#pragma once

#include <cstdint>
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

// Throws HostError (failed) naming the file, its rate and the need when the
// need passes the budget.
void checkMemoryBudget(const std::string& input, int sampleRate, int64_t needed, int64_t budget);

} // namespace sfxhost::process
