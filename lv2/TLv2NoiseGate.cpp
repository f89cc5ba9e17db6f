#include "TLv2NoiseGate.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "ControlValues.h"
#include "FiniteSamples.h"
#include "ParameterTable.h"
#include "TruncateToInt32.h"

TLv2NoiseGate::TLv2NoiseGate(int32_t channelCount, int32_t sampleRate)
    : channelCount(channelCount), sampleRate(sampleRate), latencyFrames(TNoiseGate::latencyForRate(sampleRate))
{
}

TLv2NoiseGate* TLv2NoiseGate::create(int32_t channelCount, double sampleRate) noexcept
{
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
        inputs[port] = static_cast<const float*>(data);
        return;
    }
    if (port < GatePorts::firstControl(channelCount)) {
        outputs[port - channels] = static_cast<float*>(data);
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

void TLv2NoiseGate::takeControls() noexcept
{
    bool moved = false;
    for (int32_t index = 0; index < GateParameter::count; ++index) {
        const uint32_t bits = controlBitsOf(index);
        const auto value = std::bit_cast<float>(bits);
        if (controlsTaken && bits == controlBits[index]) continue;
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
    controlsTaken = true;
    if (moved) static_cast<TNoiseGateProgram&>(gate) = program;
}

void TLv2NoiseGate::silenceOutputs(uint32_t frames) noexcept
{
    for (int32_t c = 0; c < channelCount; ++c)
        if (outputs[c]) std::fill_n(outputs[c], frames, 0.0f);
}

void TLv2NoiseGate::run(uint32_t frames) noexcept
{
    if (controlsMoved()) takeControls();
    if (latencyPort) *latencyPort = static_cast<float>(latencyFrames);

    if (!engineRunning) {
        // Memory ran out at activate: silence rather than whatever the
        // output buffers held.
        silenceOutputs(frames);
        if (gainPort) *gainPort = GainMeter::floorDecibels;
        return;
    }
    engineFresh = false;

    if (frames == 1 && channelCount == 1)
        runFrame<1>();
    else if (frames == 1)
        runFrame<2>();
    else
        runPieces(frames);
    meter.finishBlock();
    if (gainPort) *gainPort = meter.gainDecibels();
}

void TLv2NoiseGate::runPieces(uint32_t frames) noexcept
{
    meter.startBlock();
    float* in[2] = {engineInputs[0], engineInputs[1]};
    float* out[2] = {};
    for (uint32_t done = 0; done < frames;) {
        const uint32_t piece = std::min(frames - done, pieceFrames);
        for (int32_t c = 0; c < channelCount; ++c) {
            if (inputs[c])
                copyFinite(inputs[c] + done, engineInputs[c], piece);
            else
                std::fill_n(engineInputs[c], piece, 0.0f);
            out[c] = outputs[c] ? outputs[c] + done : discardedOutputs[c];
        }
        meter.takeInput(in, static_cast<int32_t>(piece));
        gate.processBlock(in, out, static_cast<int32_t>(piece));
        meter.measureOutput(out, static_cast<int32_t>(piece));
        done += piece;
    }
}

template <int32_t count> void TLv2NoiseGate::runFrame() noexcept
{
    // A host of one frame a call: the steps of runPieces for one piece of
    // one frame, without their loops, the channel count known to the compiler.
    float* in[2] = {engineInputs[0], engineInputs[1]};
    float* out[2] = {};
    for (int32_t c = 0; c < count; ++c) {
        engineInputs[c][0] = inputs[c] ? finiteSample(inputs[c][0]) : 0.0f;
        out[c] = outputs[c] ? outputs[c] : discardedOutputs[c];
    }
    meter.takeInputFrame<count>(in);
    gate.processBlock(in, out, 1);
    meter.measureOutputFrame<count>(out);
}
