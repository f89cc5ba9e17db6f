#pragma once

#include <cstdint>

#include "AudioEffectX.h"
#include "TNoiseGate.h"
#include "TNoiseGateProgram.h"

// The noise gate as the host sees it: sixteen programs of four parameters,
// two inputs and two outputs (mono when the second input is not connected),
// replacing processing only, and a latency of one eighth of a second less one
// sample. It turns the host's normalized values into natural ones and back,
// keeps the engine's program equal to the current program, and starts, stops
// and feeds the engine. The one place where the gate meets the interface layer.
class TSfxNoiseGate : public AudioEffectX {
  public:
    static constexpr int32_t programBankSize = 16;

    explicit TSfxNoiseGate(HostCallback hostCallback);
    // The engine releases its channels itself should the host close without suspending.
    ~TSfxNoiseGate() override = default;

    // ---- Parameters (set-parameter and get-parameter entries) -------------------------
    // Stores the natural value of a normalized one in the current program and
    // copies that program into the engine; an index outside 0 to 3 stores nothing.
    void setParameter(int32_t index, float value) override;
    // The normalized image of the stored natural value (0 to 1); 0 outside 0 to 3.
    float getParameter(int32_t index) override;

    // ---- Processing (audio thread) ------------------------------------------------------
    // Accumulating processing is not offered: leaves the outputs as they are.
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    // Hands the block to the engine; between resume and suspend only, the
    // outputs are written. Real-time safe: no allocation, lock or host request.
    void processOverwrite(float** inputs, float** outputs, int32_t frameCount) override;

    // ---- Requests (dispatch entry) -------------------------------------------------------
    // EffectOpcode 0: asks the host for its sample rate and reports the latency.
    void open() override;
    // EffectOpcode 2: selects program 0 to 15 and copies it into the engine; other numbers are ignored.
    void setProgram(int32_t index) override;
    // EffectOpcode 4: renames the current program, keeping the first 31 characters.
    void setProgramName(char* text) override;
    // EffectOpcode 5: the current program's name, at most 32 bytes with the terminator.
    void getProgramName(char* text) override;
    // EffectOpcodes 6, 7, 8: texts of parameters 0 to 3; other indices write nothing.
    void getParameterUnit(int32_t index, char* text) override;
    void getParameterText(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    // EffectOpcode 10: stores the rate and reports the latency for it; a running
    // engine keeps its delay until the next resume.
    void setSampleRate(float rate) override;
    // EffectOpcode 12, value 0: stops the engine, releasing its channels.
    void suspend() override;
    // EffectOpcode 12, value not 0: asks the host for its sample rate, reports the
    // latency, and starts the engine with two channels when the second input is
    // connected (HostOpcode 4), one otherwise.
    void resume() override;

    // The latency for a sample rate in hertz: its delay less one sample.
    static int32_t latencyForRate(float rate);

    // For inspection: the engine, with the program it works on.
    const TNoiseGate& engine() const { return gate; }

  private:
    // The engine works on its own copy of the current program.
    void copyCurrentProgramToEngine();
    TNoiseGateProgram& currentRecord() { return programs[currentProgram]; }

    TNoiseGate gate;
    TNoiseGateProgram programs[programBankSize];
};
