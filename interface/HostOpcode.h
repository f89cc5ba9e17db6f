#pragma once

#include <cstdint>

// Numbers of the requests an effect sends through the host's callback.
// Nothing sends 5, 8, 9, 36, 46, 47 or 48.
namespace HostOpcode {
enum : int32_t {
    parameterChanged = 0,    // setParameterAndNotify
    hostVersion = 1,         // getHostVersion, and the probe of SFXPluginMain
    currentId = 2,           // getHostCurrentId
    idle = 3,                // hostIdle
    pinConnected = 4,        // isInputConnected (value 0), isOutputConnected (value 1); 0 means connected
    events = 6,              // requestEvents
    hostTime = 7,            // queryHostTime
    tempo = 10,              // queryTempo
    automatableCount = 11,   // queryAutomatableCount
    quantization = 12,       // queryQuantization
    ioChange = 13,           // announceIoChange
    idleRequest = 14,        // requestIdle
    windowSize = 15,         // requestWindowSize
    sampleRate = 16,         // refreshSampleRate
    blockSize = 17,          // refreshBlockSize
    inputLatency = 18,       // queryInputLatency
    outputLatency = 19,      // queryOutputLatency
    previousEffect = 20,     // queryPreviousEffect
    nextEffect = 21,         // queryNextEffect
    outputMode = 22,         // queryOutputMode
    processLevel = 23,       // queryProcessLevel
    automationState = 24,    // queryAutomationState
    offlineStart = 25,       // requestOfflineStart
    offlineRead = 26,        // requestOfflineRead
    offlineWrite = 27,       // requestOfflineWrite
    offlinePass = 28,        // queryOfflinePass
    offlineMetaPass = 29,    // queryOfflineMetaPass
    outputSampleRate = 30,   // announceOutputSampleRate
    hostOutputLayout = 31,   // queryHostOutputLayout
    hostVendorText = 32,     // queryHostVendorText
    hostProductText = 33,    // queryHostProductText
    hostVendorVersion = 34,  // queryHostVendorVersion
    hostVendorRequest = 35,  // sendHostVendorRequest
    hostCapability = 37,     // queryHostCapability
    hostLanguage = 38,       // queryHostLanguage
    openWindow = 39,         // requestOpenWindow
    closeWindow = 40,        // requestCloseWindow
    hostDirectory = 41,      // queryHostDirectory
    displayUpdate = 42,      // requestDisplayUpdate
    beginParameterEdit = 43, // beginParameterEdit
    endParameterEdit = 44,   // endParameterEdit
    fileSelector = 45,       // requestFileSelector
    hostInputLayout = 49,    // queryHostInputLayout
};
} // namespace HostOpcode
