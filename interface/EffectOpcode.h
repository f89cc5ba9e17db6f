#pragma once

#include <cstdint>

// Numbers of the requests a host sends through the descriptor's dispatch
// entry. Every number not listed here is answered with 0.
namespace EffectOpcode {
enum : int32_t {
    // Core requests, answered by AudioEffect::dispatch.
    open = 0,
    close = 1,
    setProgram = 2,
    getProgram = 3,
    setProgramName = 4,
    getProgramName = 5,
    getParameterUnit = 6,
    getParameterText = 7,
    getParameterName = 8,
    getMeterLevel = 9,
    setSampleRate = 10,
    setBlockSize = 11,
    suspendResume = 12,        // value 0 suspends, any other value resumes
    editorGetRectangle = 13,
    editorOpen = 14,
    editorClose = 15,
    reserved16 = 16,
    reserved17 = 17,
    reserved18 = 18,
    editorIdle = 19,
    reserved20 = 20,
    reserved21 = 21,
    identify = 22,             // answers "NvEf"
    getStateBlock = 23,
    setStateBlock = 24,
    lastCore = setStateBlock,
};
} // namespace EffectOpcode
