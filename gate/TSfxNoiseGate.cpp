/*
 * Turns host requests into changes of a bank of programs and into starts, stops and blocks for the
 * engine. Edits and program changes land in the bank first, then the whole current record is
 * copied over the engine's; the getters read the bank, never the engine. The sample rate sets the
 * reported latency in open, setSampleRate and resume, but sizes the engine's ring only in resume.
 */
#include "TSfxNoiseGate.h"

#include <cstring>

#include "FourCharCode.h"
#include "ParameterScales.h"
#include "ParameterTable.h"
#include "TruncateToInt32.h"

namespace {

// The natural value that a parameter index names in a record, or null.
float* fieldOf(TNoiseGateProgram& program, int32_t index)
{
    switch (index) {
    case GateParameter::threshold: return &program.threshold;
    case GateParameter::releaseTime: return &program.releaseTime;
    case GateParameter::releaseSensitivity: return &program.releaseSensitivity;
    case GateParameter::attackSensitivity: return &program.attackSensitivity;
    default: return nullptr;
    }
}

} // namespace

TSfxNoiseGate::TSfxNoiseGate(HostCallback hostCallback)
    : AudioEffectX(hostCallback, programBankSize, GateParameter::count)
{
    // The engine's own record starts with the defaults, equal to program 0.
    setInputCount(2);
    setOutputCount(2);
    setEffectId(fourCharCode("QdNG"));
    setCanMono(true);
    setCanOverwrite(true);
}

// At 44100 Hz the delay is 44100 / 8 = 5512 slots, so the latency is 5511 samples.
int32_t TSfxNoiseGate::latencyForRate(float rate) { return TNoiseGate::latencyForRate(truncateToInt32(rate)); }

// The cast selects the base record's assignment, so a running engine keeps its channels and gate
// state and only its program changes.
void TSfxNoiseGate::copyCurrentProgramToEngine() { static_cast<TNoiseGateProgram&>(gate) = currentRecord(); }

void TSfxNoiseGate::setParameter(int32_t index, float value)
{
    // On these IEEE targets a natural value beyond the float range rounds to infinity.
    const float natural = static_cast<float>(naturalFromNormalized(index, value));
    // An unknown index gives null and leaves the record as it was; the copy below then rewrites
    // equal values.
    if (float* field = fieldOf(currentRecord(), index)) *field = natural;
    copyCurrentProgramToEngine();
}

float TSfxNoiseGate::getParameter(int32_t index)
{
    const float* field = fieldOf(currentRecord(), index);
    return static_cast<float>(normalizedFromNatural(index, field ? *field : 0.0f));
}

void TSfxNoiseGate::process(float**, float**, int32_t) {}

void TSfxNoiseGate::processOverwrite(float** inputs, float** outputs, int32_t frameCount)
{
    gate.processBlock(inputs, outputs, frameCount);
}

void TSfxNoiseGate::open()
{
    refreshSampleRate();
    setLatency(latencyForRate(sampleRate));
}

void TSfxNoiseGate::setProgram(int32_t index)
{
    // currentRecord indexes the bank unchecked, so a number outside it must be turned away before
    // it is stored.
    if (index < 0 || index >= programBankSize) return;
    currentProgram = index;
    copyCurrentProgramToEngine();
}

void TSfxNoiseGate::setProgramName(char* text) { currentRecord().setName(text); }

void TSfxNoiseGate::getProgramName(char* text) { std::strcpy(text, currentRecord().name); }

void TSfxNoiseGate::getParameterUnit(int32_t index, char* text) { writeParameterUnit(index, text); }

void TSfxNoiseGate::getParameterText(int32_t index, char* text)
{
    const float* field = fieldOf(currentRecord(), index);
    if (field) writeParameterValueText(index, *field, text);
}

void TSfxNoiseGate::getParameterName(int32_t index, char* text) { writeParameterName(index, text); }

void TSfxNoiseGate::setSampleRate(float rate)
{
    sampleRate = rate;
    setLatency(latencyForRate(rate));
}

void TSfxNoiseGate::suspend() { gate.stop(); }

void TSfxNoiseGate::resume()
{
    // The rate is refreshed first, so that the reported latency and the ring built by start come
    // from the same value.
    refreshSampleRate();
    setLatency(latencyForRate(sampleRate));
    const int32_t channels = isInputConnected(1) ? 2 : 1;
    gate.start(truncateToInt32(sampleRate), channels);
}
