// A module that attacks its host, one way at a time, chosen when the effect
// is made by the environment variable HOSTILE_EFFECT (the same module serves
// every case, in a validator's child process as in sfxhost itself):
//   entry-crash         writes to an address no program owns while it is made
//   entry-hang          never returns from being made
//   open-crash          writes to an address no program owns when it is opened
//   process-crash       writes to an address no program owns in processing
//   process-abort       aborts (std::abort) in processing
//   process-overflow    recurses in processing until its stack is gone
//   thread-overflow     recurses in processing until its stack is gone on any
//                       thread but the one that loaded it, where it never
//                       returns from processing (so that the crash ends the run)
//   many-channels       announces 1000000 inputs and outputs
//   no-channels         announces no input and no output
//   overrun             writes 4096 samples past the end of every output
//   request-in-process  sends the host requests from its audio path
//   latency-negative    reports a latency of -5 samples
//   latency-huge        reports a latency of 2^31 - 1 samples
//   latency-moves       reports one latency more after every resume
//   nan-output          writes NaN into its outputs
//   process-hang        never returns from processing
//   entry-forks         starts a process that sleeps for an hour holding what
//                       it inherited, its number appended to HOSTILE_PIDS
// Without it (or with another word) it is a plain stereo gain.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "HostOpcode.h"
#include "TestEffect.h"

namespace {

bool is(const char* kind)
{
    const char* chosen = std::getenv("HOSTILE_EFFECT");
    return chosen && std::strcmp(chosen, kind) == 0;
}

// Not null, which a sanitizer would catch before the store: the fault is
// the one a host meets.
int* volatile nowhere = reinterpret_cast<int*>(uintptr_t{64});
volatile bool forever = true;

const std::thread::id loadingThread = std::this_thread::get_id();

// Each call holds a page of its own on the stack, and never returns.
int deeper(int depth)
{
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    if (forever) return deeper(depth + 1) + page[0];
    return page[0];
}

class HostileEffect : public TestEffect {
  public:
    explicit HostileEffect(HostCallback callback) : TestEffect(callback, 1, 1)
    {
        shape(2, "THst");
        if (is("many-channels")) {
            setInputCount(1000000);
            setOutputCount(1000000);
        }
        if (is("no-channels")) {
            setInputCount(0);
            setOutputCount(0);
        }
        if (is("latency-negative")) setLatency(-5);
        if (is("latency-huge")) setLatency(std::numeric_limits<int32_t>::max());
    }

    void open() override
    {
        if (is("open-crash")) *nowhere = 1;
    }

    void resume() override
    {
        if (is("latency-moves")) setLatency(getDescriptor()->latency + 1);
    }

    void setParameter(int32_t index, float value) override
    {
        if (index == 0 && value >= 0.0f && value <= 1.0f) gain_ = value;
    }
    float getParameter(int32_t index) override { return index == 0 ? gain_ : 0.0f; }
    void getParameterName(int32_t index, char* text) override { std::strcpy(text, index == 0 ? "Gain" : ""); }
    void getParameterText(int32_t index, char* text) override
    {
        if (index == 0) std::strcpy(text, gain_ < 0.5f ? "low" : "high");
    }
    void setProgram(int32_t program) override
    {
        if (program == 0) currentProgram = 0;
    }
    void getProgramName(char* text) override { std::strcpy(text, "Default"); }

    void processOverwrite(float** inputs, float** outputs, int32_t frames) override
    {
        if (is("process-crash")) *nowhere = frames;
        if (is("process-abort")) std::abort();
        if (is("process-overflow")) frames = deeper(frames);
        if (is("thread-overflow")) {
            if (std::this_thread::get_id() != loadingThread) frames = deeper(frames);
            while (forever) {
            }
        }
        if (is("process-hang"))
            while (forever) {
            }
        if (is("request-in-process")) {
            sendToHost(HostOpcode::hostTime, 0, 0, nullptr, 0.0f);
            sendToHost(HostOpcode::ioChange, 0, 0, nullptr, 0.0f);
        }
        const int32_t channels = getDescriptor()->outputCount;
        for (int32_t c = 0; c < channels && c < 2; ++c)
            for (int32_t f = 0; f < frames; ++f)
                outputs[c][f] = is("nan-output") ? std::numeric_limits<float>::quiet_NaN() : inputs[c][f] * gain_;
        if (is("overrun"))
            for (int32_t c = 0; c < channels && c < 2; ++c)
                for (int32_t f = frames; f < frames + 4096; ++f)
                    outputs[c][f] = 1.0f;
    }

  private:
    float gain_ = 0.5f;
};

} // namespace

AudioEffect* createEffectInstance(HostCallback hostCallback) noexcept
{
#if !defined(_WIN32)
    if (is("entry-forks")) {
        const pid_t started = fork();
        if (started == 0) {
            sleep(3600);
            _exit(0);
        }
        if (const char* list = std::getenv("HOSTILE_PIDS"); list && started > 0)
            if (std::FILE* file = std::fopen(list, "a")) {
                std::fprintf(file, "%d\n", static_cast<int>(started));
                std::fclose(file);
            }
    }
#endif
    if (is("entry-crash")) *nowhere = 1;
    if (is("entry-hang"))
        while (forever) {
        }
    return createTestEffect<HostileEffect>(hostCallback);
}
