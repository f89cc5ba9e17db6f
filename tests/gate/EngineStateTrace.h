#pragma once

#include <cstdint>
#include <vector>

// The engine's inner state over a fixed session, as raw bits: after every
// block, each channel's envelope, gain, peak, release count and fade flag,
// and the natural values that the parameter scales made for the program.
//
// The gate's output depends on the envelope only through comparisons with the
// threshold, so a target whose arithmetic rounds differently can still give
// the same output for a long while; the state shows it at once.
std::vector<uint32_t> traceEngineState();
