#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "EffectDescriptor.h"
#include "EffectDriver.h"
#include "PluginModule.h"

namespace sfxhost::validate {

// What a validation check throws when the module under test does something
// wrong: the message says what, in one line.
class CheckFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The stream a probed effect is told about. The rate reaches the effect twice,
// as a host sends it: exactly through the set-sample-rate request, and in
// whole hertz as the answer to its sample-rate request.
struct ProbeStream {
    float sampleRate = 44100.0f;
    int32_t blockSize = 16384; // the largest block a check sends
};

// The answer to a text request made into a guarded buffer: the text as
// written, whether the effect wrote anything, and where it went wrong.
struct GuardedText {
    static constexpr size_t limit = 32; // the most a text of this interface takes, terminator included

    std::string text;
    bool written = false;    // any byte of the buffer changed
    bool terminated = false; // a terminator within the first `limit` bytes
    size_t reach = 0;        // bytes changed, counted from the buffer's start to the last one changed
};

// The longest latency a check waits out.
inline constexpr int maxLatencySeconds = 60;

// One effect of a module, driven for the validator: every request a check
// needs, unknown ones included, with no safety net between the check and the
// effect. The host side answers the sample-rate, block-size and pin-connected
// requests (every input and output connected) and 0 to everything else.
//
// Threads: one thread drives an instance; several instances may be driven
// one after another on it.
class ProbedEffect final : private loader::HostAnswers {
  public:
    // Makes the effect through SFXPluginMain and opens it. Throws CheckFailure
    // when the module answers null or a descriptor that is not of this
    // interface or announces absurd counts.
    ProbedEffect(const loader::PluginModule& module, const ProbeStream& stream);
    ProbedEffect(const ProbedEffect&) = delete;
    ProbedEffect& operator=(const ProbedEffect&) = delete;

    EffectDescriptor& descriptor() { return driver_.descriptor(); }
    int32_t inputs() const { return driver_.descriptor().inputCount; }
    int32_t outputs() const { return driver_.descriptor().outputCount; }
    int32_t parameters() const { return driver_.descriptor().parameterCount; }
    int32_t programs() const { return driver_.descriptor().programCount; }
    int32_t latency() const { return driver_.descriptor().latency; }
    const ProbeStream& stream() const { return stream_; }

    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float opt = 0.0f)
    {
        return driver_.dispatch(opcode, index, value, pointer, opt);
    }
    // A text request (program name, parameter unit, text or name) into a
    // buffer filled with a sentinel byte.
    GuardedText text(int32_t opcode, int32_t index);

    void setParameter(int32_t index, float value);
    float getParameter(int32_t index) { return driver_.getParameter(index); }
    void setProgram(int32_t program) { driver_.setProgram(program); }
    int32_t getProgram() { return driver_.getProgram(); }

    // Announces a new stream (rate and block size) to a suspended effect.
    void announce(const ProbeStream& stream);
    // Announces the stream and resumes the effect. Throws CheckFailure when
    // the effect has no overwrite-process entry, or reports a latency below 0
    // or beyond maxLatencySeconds.
    void resume();
    void suspend() { driver_.suspend(); }
    bool running() const { return driver_.running(); }

    // The processing entries; only between resume() and suspend().
    void processOverwrite(float** inputs, float** outputs, int32_t frames);
    void process(float** inputs, float** outputs, int32_t frames);

    // While set, the processing and set-parameter entries run as the audio
    // path, watched for calls that do not belong there (see RealtimeWatch.h).
    void watchRealtime(bool on) { watchRealtime_ = on; }

  private:
    int32_t answer(const EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value) const override;

    ProbeStream stream_;
    bool watchRealtime_ = false;
    loader::EffectDriver driver_; // last: its effect asks for the stream while it is made
};

} // namespace sfxhost::validate
