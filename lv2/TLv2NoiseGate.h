#pragma once

#include <bit>
#include <cstdint>

#include "GainMeter.h"
#include "GatePorts.h"
#include "TNoiseGate.h"
#include "TNoiseGateProgram.h"

// The noise gate as a plug-in of a fixed channel count (1 or 2): the engine,
// the program its controls make, and the meter. One object per instance;
// the plug-in's descriptor forwards each call to it.
//
// Calling order, as the host keeps it: create; connectPort at any time
// outside run; any number of cycles of activate, run, deactivate; destroy.
class TLv2NoiseGate {
  public:
    // The highest rate an instance takes: its look-ahead of an eighth of a
    // second is 187,500 frames there. Past it lies no audio rate, only rings
    // of gigabytes.
    static constexpr double highestRate = 1'500'000.0;

    // An instance for sampleRate, with the engine started and the meter's
    // ring allocated, or null: for a rate below 8 Hz (which leaves the look-
    // ahead without a sample), over highestRate, infinite or not a number,
    // for a channel count other than 1 or 2, or when memory ran out.
    static TLv2NoiseGate* create(int32_t channelCount, double sampleRate) noexcept;
    ~TLv2NoiseGate() = default;
    TLv2NoiseGate(const TLv2NoiseGate&) = delete;
    TLv2NoiseGate& operator=(const TLv2NoiseGate&) = delete;

    // Ports by their index in the description; another index is ignored.
    // An audio port left unconnected (or connected to null) is silence in,
    // and its output goes nowhere.
    void connectPort(uint32_t port, void* data) noexcept;

    // A fresh engine: empty look-ahead, every gate as after a start. The
    // engine that create started is used as it is by the first activate; a
    // later one starts it anew, and when memory runs out there, run
    // writes silence until an activate succeeds. Allocates.
    void activate() noexcept;
    // Stops the engine and releases its channels.
    void deactivate() noexcept;

    // Gates frames frames from the inputs to the outputs, after taking in the
    // controls that moved; reports the latency and the gain. Any output may
    // be any input's buffer (in place, crossed, both outputs on one input):
    // the inputs go to the engine through buffers of the instance's own, a
    // piece at a time (a call of one frame through locals), read before the
    // piece's outputs are written. There +Inf, -Inf and NaN become 0, so the
    // gate works as on clean input.
    // Buffers that overlap without being the same are not supported (no host
    // connects ports so). Real-time safe: allocates nothing, takes no lock,
    // logs nothing.
    void run(uint32_t frames) noexcept;
    // run for the channel count of the instance, known to the compiler: the
    // plug-in's descriptors call it.
    template <int32_t count> void runChannels(uint32_t frames) noexcept;

    int32_t latency() const { return latencyFrames; }

  private:
    TLv2NoiseGate(int32_t channelCount, int32_t sampleRate);

    uint32_t controlBitsOf(int32_t index) const noexcept { return std::bit_cast<uint32_t>(*controls[index]); }
    // Whether a control moved since the last run (most runs find every
    // control where it was), and taking in those that moved.
    bool controlsMoved() const noexcept
    {
        uint32_t moves = controlsPending;
        for (int32_t index = 0; index < 4; ++index)
            moves |= controlBitsOf(index) ^ controlBits[index];
        return moves != 0;
    }
    void takeControls() noexcept;
    void silenceOutputs(uint32_t frames) noexcept;
    // run's steps after the controls and the latency, but for a call of
    // one frame on a running engine.
    [[gnu::noinline]] void runBlock(uint32_t frames) noexcept;
    void runPieces(uint32_t frames) noexcept;

    // The frames of one piece on the engine's way.
    static constexpr uint32_t pieceFrames = GainMeter::largestPiece;

    TNoiseGate gate;
    GainMeter meter;
    TNoiseGateProgram program; // the controls as natural values
    int32_t channelCount;
    int32_t sampleRate;
    int32_t latencyFrames;
    float latencyValue;         // latencyFrames as the latency port reads it
    bool engineFresh = true;    // started and not yet fed
    bool engineRunning = false; // holds channels

    // Where each audio port is read or written: an unconnected input reads
    // unconnectedInput, the output of an unconnected output goes to its
    // discardedOutputs.
    static const float unconnectedInput;
    const float* inputs[2] = {&unconnectedInput, &unconnectedInput};
    float* outputs[2] = {discardedOutputs[0], discardedOutputs[1]};
    // A piece of each input as the engine takes it, and where the output of
    // an unconnected output port goes.
    float engineInputs[2][pieceFrames] = {};
    float discardedOutputs[2][pieceFrames] = {};
    // Where each control is read: its port, or unconnectedControl.
    static const float unconnectedControl;
    const float* controls[4] = {&unconnectedControl, &unconnectedControl, &unconnectedControl, &unconnectedControl};
    float* gainPort = nullptr;
    float* latencyPort = nullptr;
    // The control values last taken in, as bit patterns, so that a NaN
    // counts as unchanged too; controlsPending is 1 before the first run
    // (every control counts as moved), 0 after.
    uint32_t controlBits[4] = {};
    uint32_t controlsPending = 1;
};
