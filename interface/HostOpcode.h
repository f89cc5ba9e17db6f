#pragma once

#include <cstdint>

// Numbers of the requests an effect sends through the host's callback.
namespace HostOpcode {
enum : int32_t {
    parameterChanged = 0,      // setParameterAndNotify
    hostVersion = 1,           // getHostVersion, and the probe of SFXPluginMain
    currentId = 2,             // getHostCurrentId
    idle = 3,                  // hostIdle
    pinConnected = 4,          // isInputConnected (value 0), isOutputConnected (value 1); 0 means connected
    sampleRate = 16,           // refreshSampleRate
    blockSize = 17,            // refreshBlockSize
};
} // namespace HostOpcode
