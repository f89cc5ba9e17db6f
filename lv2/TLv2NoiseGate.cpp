/*
 * Connects a host's port buffers to the gate engine and the gain meter. create starts the engine
 * and allocates the meter, connectPort stores where samples and controls live, and each run first
 * takes moved controls, then passes the input through the meter, the engine and the meter again. A
 * one-frame call does this inline; other lengths go through runBlock and runPieces. engineRunning
 * decides between processing and silence, and engineFresh tells activate whether the engine has
 * been used since its start.
 */
#include "TLv2NoiseGate.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "ControlValues.h"
#include "FiniteSamples.h"
#include "FramePath.h"
#include "ParameterTable.h"
#include "TruncateToInt32.h"

// latencyValue reads the member latencyFrames, so the class must declare latencyFrames before it:
// members are initialized in declaration order.
TLv2NoiseGate::TLv2NoiseGate(int32_t channelCount, int32_t sampleRate)
    : channelCount(channelCount), sampleRate(sampleRate), latencyFrames(TNoiseGate::latencyForRate(sampleRate)),
      latencyValue(static_cast<float>(latencyFrames))
{
}

TLv2NoiseGate* TLv2NoiseGate::create(int32_t channelCount, double sampleRate) noexcept
{
    // Written as a negated range test so that a NaN rate is refused too, before the conversion to
    // an integer.
    if (!(sampleRate >= 8.0 && sampleRate <= highestRate) || channelCount < 1 || channelCount > 2) return nullptr;
    auto* plugin = new (std::nothrow) TLv2NoiseGate(channelCount, truncateToInt32(sampleRate));
    if (!plugin) return nullptr;
    plugin->engineRunning = plugin->gate.start(plugin->sampleRate, channelCount);
    if (!plugin->engineRunning || !plugin->meter.allocate(channelCount, plugin->latencyFrames)) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

void TLv2NoiseGate::connectPort(uint32_t port, void* data) noexcept
{
    const auto channels = static_cast<uint32_t>(channelCount);
    if (port < channels) {
        inputs[port] = data ? static_cast<const float*>(data) : &unconnectedInput;
        return;
    }
    if (port < GatePorts::firstControl(channelCount)) {
        outputs[port - channels] = data ? static_cast<float*>(data) : discardedOutputs[port - channels];
        return;
    }
    switch (port - GatePorts::firstControl(channelCount)) {
    case GatePorts::threshold:
    case GatePorts::releaseTime:
    case GatePorts::releaseSensitivity:
    case GatePorts::attackSensitivity:
        controls[port - GatePorts::firstControl(channelCount)] =
            data ? static_cast<const float*>(data) : &unconnectedControl;
        break;
    case GatePorts::gain: gainPort = static_cast<float*>(data); break;
    case GatePorts::latency: latencyPort = static_cast<float*>(data); break;
    default: break;
    }
}

void TLv2NoiseGate::activate() noexcept
{
    // A second activate with no run in between keeps the engine as it was started; after a run or
    // a deactivate it starts anew.
    if (!engineFresh || !engineRunning) engineRunning = gate.start(sampleRate, channelCount);
    engineFresh = engineRunning;
    meter.reset();
}

void TLv2NoiseGate::deactivate() noexcept
{
    gate.stop();
    engineRunning = false;
    engineFresh = false;
}

// An unconnected control reads as a NaN, which keeps its default.
const float TLv2NoiseGate::unconnectedControl = std::numeric_limits<float>::quiet_NaN();
// An unconnected input is silence.
const float TLv2NoiseGate::unconnectedInput = 0.0f;

void TLv2NoiseGate::takeControls() noexcept
{
    bool moved = false;
    for (int32_t index = 0; index < GateParameter::count; ++index) {
        const uint32_t bits = controlBitsOf(index);
        const auto value = std::bit_cast<float>(bits);
        // Comparing bit patterns lets a NaN equal itself, so an unconnected control is not
        // converted again on every call. While controlsPending is set, every control is converted.
        if (!controlsPending && bits == controlBits[index]) continue;
        controlBits[index] = bits;
        moved = true;
        switch (index) {
        case GateParameter::threshold: program.threshold = thresholdFromDecibels(value); break;
        case GateParameter::releaseTime: program.releaseTime = wholeValueFromControl(index, value); break;
        case GateParameter::releaseSensitivity: program.releaseSensitivity = wholeValueFromControl(index, value); break;
        case GateParameter::attackSensitivity: program.attackSensitivity = wholeValueFromControl(index, value); break;
        default: break;
        }
    }
    controlsPending = 0;
    // Assigns only the program part of the gate, once, after all moved controls are converted.
    if (moved) static_cast<TNoiseGateProgram&>(gate) = program;
}

void TLv2NoiseGate::silenceOutputs(uint32_t frames) noexcept
{
    for (int32_t c = 0; c < channelCount; ++c)
        if (outputs[c] != discardedOutputs[c]) std::fill_n(outputs[c], frames, 0.0f);
}

void TLv2NoiseGate::run(uint32_t frames) noexcept
{
    if (channelCount == 1)
        runChannels<1>(frames);
    else
        runChannels<2>(frames);
}

template <int32_t count> void TLv2NoiseGate::runChannels(uint32_t frames) noexcept
{
    if (controlsMoved()) takeControls();
    if (latencyPort) *latencyPort = latencyValue;
    // A call of zero frames also goes to runBlock, where no piece runs and the meter keeps its
    // last reading.
    if (frames != 1 || !engineRunning) {
        runBlock(frames);
        return;
    }
    // A host of one frame a call: the steps of runPieces for one piece of
    // one frame, without their loops and buffers. Every input is read
    // before any output is written; the engine's frame goes inline unless
    // it may cross zero.
    engineFresh = false;
    float samples[count];
    int32_t magnitudes[count];
    for (int32_t c = 0; c < count; ++c)
        samples[c] = finiteSample(*inputs[c], magnitudes[c]);
    // Must precede processFrame, which replaces the input in samples with the output.
    meter.takeInputFrame(count == 1 ? magnitudes[0] : std::max(magnitudes[0], magnitudes[count - 1]));
    gate.processFrame<count>(samples);
    for (int32_t c = 0; c < count; ++c) {
        *outputs[c] = samples[c];
        magnitudes[c] = sampleMagnitudeBits(samples + c);
    }
    meter.measureOutputFrame(count == 1 ? magnitudes[0] : std::max(magnitudes[0], magnitudes[count - 1]));
    meter.finishBlock();
    if (gainPort) *gainPort = meter.gainDecibels();
}

// The template's body is in this file, so the descriptors' calls from another source file link to
// these two instantiations.
template void TLv2NoiseGate::runChannels<1>(uint32_t) noexcept;
template void TLv2NoiseGate::runChannels<2>(uint32_t) noexcept;

void TLv2NoiseGate::runBlock(uint32_t frames) noexcept
{
    if (!engineRunning) {
        // Memory ran out at activate: silence rather than whatever the
        // output buffers held.
        silenceOutputs(frames);
        if (gainPort) *gainPort = GainMeter::floorDecibels;
        return;
    }
    engineFresh = false;
    runPieces(frames);
    meter.finishBlock();
    if (gainPort) *gainPort = meter.gainDecibels();
}

void TLv2NoiseGate::runPieces(uint32_t frames) noexcept
{
    float* in[2] = {engineInputs[0], engineInputs[1]};
    float* out[2] = {};
    for (uint32_t done = 0; done < frames;) {
        const uint32_t piece = std::min(frames - done, pieceFrames);
        for (int32_t c = 0; c < channelCount; ++c) {
            if (inputs[c] != &unconnectedInput)
                copyFinite(inputs[c] + done, engineInputs[c], piece);
            else
                std::fill_n(engineInputs[c], piece, 0.0f);
            out[c] = outputs[c] != discardedOutputs[c] ? outputs[c] + done : discardedOutputs[c];
        }
        // The engine reads the copies in engineInputs, so an output buffer that is also an input
        // cannot disturb the piece.
        meter.takeInput(in, static_cast<int32_t>(piece));
        gate.processBlock(in, out, static_cast<int32_t>(piece));
        meter.measureOutput(out, static_cast<int32_t>(piece));
        done += piece;
    }
}
