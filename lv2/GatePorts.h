#pragma once

#include <cstdint>

// The ports of the two plug-ins, as the bundle's description numbers them:
// the audio inputs, then the audio outputs, one of each per channel, then the
// controls. Mono: in, out, then the controls from index 2; stereo: in_l,
// in_r, out_l, out_r, then the controls from index 4.
namespace GatePorts {

// The four controls the user sets, in the order of the gate's parameters,
// and the two that the plug-in reports.
enum Control : uint32_t {
    threshold = 0,          // dB
    releaseTime = 1,        // zero crossings
    releaseSensitivity = 2, // 1 to 100
    attackSensitivity = 3,  // 1 to 100
    gain = 4,               // output: the gate's gain over the last block, dB
    latency = 5,            // output: the look-ahead, in frames
    controlCount = 6,
};

constexpr uint32_t firstControl(int32_t channelCount) { return 2 * static_cast<uint32_t>(channelCount); }

} // namespace GatePorts
