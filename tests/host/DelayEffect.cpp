// A module for the host's tests. Every channel is delayed by a latency that
// depends on the sample rate the host reports (rate / 100 frames, reported at
// open and resume), multiplied by "Gain" (in percent, default -100: inverted,
// so that processing shows) and set to 0.0 where its level lies below
// "Level" (in dB, default -144: nothing). It writes down what the host does,
// in order, for tests that load it into their own process.
//
// Built three times: as delay_module, with DELAY_EFFECT_SLOW as slow_module,
// which takes a few milliseconds per block so that a test can interrupt it,
// and with DELAY_EFFECT_SPARSE as sparse_module, which does not declare that
// it can overwrite and leaves every other output frame unwritten.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestEffect.h"

namespace {

// Shared by every instance: a batch runs several at once on several threads.
std::mutex eventsMutex;
std::string events;

void note(const std::string& event)
{
    std::lock_guard lock(eventsMutex);
    events += event + ";";
}

float gainFrom(float normalized) { return normalized * 4.0f - 2.0f; }

// Rates up to 2^31 Hz (the largest a file may announce, which becomes 2^31
// as a float) without overflowing an int.
int latencyFor(float rate) { return static_cast<int>(static_cast<double>(rate) / 100.0); }

double levelDbFrom(float normalized) { return static_cast<double>(normalized) * 132.0 - 144.0; }

class DelayEffect : public TestEffect {
  public:
    explicit DelayEffect(HostCallback callback) : TestEffect(callback, 2, 2)
    {
        shape(2, "TDly");
#if defined(DELAY_EFFECT_SPARSE)
        setCanOverwrite(false);
#endif
    }

    void open() override
    {
        note("open rate=" + std::to_string(static_cast<int64_t>(refreshSampleRate())));
        setLatency(latencyFor(sampleRate));
    }
    void close() override { note("close"); }
    void setSampleRate(float rate) override
    {
        AudioEffectX::setSampleRate(rate);
        note("setSampleRate " + std::to_string(static_cast<int64_t>(rate)));
    }
    void setBlockSize(int32_t size) override
    {
        AudioEffectX::setBlockSize(size);
        note("setBlockSize " + std::to_string(size));
    }
    void resume() override
    {
        const auto rate = static_cast<int64_t>(refreshSampleRate());
        stereo_ = isInputConnected(1);
        latency_ = latencyFor(sampleRate);
        setLatency(latency_);
        for (std::vector<float>& ring : rings_)
            ring.assign(static_cast<size_t>(latency_ + 1), 0.0f);
        position_ = 0;
        running_ = true;
        note("resume rate=" + std::to_string(rate) + " stereo=" + std::to_string(stereo_));
    }
    void suspend() override
    {
        running_ = false;
        note("suspend");
    }

    void setParameter(int32_t index, float value) override
    {
        if (index == 0) gain_ = value;
        if (index == 1) level_ = value;
    }
    float getParameter(int32_t index) override { return index == 0 ? gain_ : index == 1 ? level_ : 0.0f; }
    void getParameterName(int32_t index, char* text) override
    {
        if (index == 0) std::snprintf(text, 32, "Gain");
        if (index == 1) std::snprintf(text, 32, "Level");
    }
    void getParameterUnit(int32_t index, char* text) override
    {
        if (index == 0) std::snprintf(text, 32, "%%");
        if (index == 1) std::snprintf(text, 32, "dB");
    }
    void getParameterText(int32_t index, char* text) override
    {
        if (index == 0) std::snprintf(text, 32, "%d", static_cast<int>(gainFrom(gain_) * 100.0f));
        if (index == 1) std::snprintf(text, 32, "%d", static_cast<int>(levelDbFrom(level_)));
    }
    void setProgram(int32_t program) override
    {
        if (program < 0 || program > 1) return;
        currentProgram = program;
        gain_ = program == 0 ? 0.25f : 0.75f;
    }
    void getProgramName(char* text) override { std::snprintf(text, 32, currentProgram == 0 ? "Inverted" : "Unity"); }

    void process(float**, float**, int32_t) override { note("accumulating process"); }
    void processOverwrite(float** inputs, float** outputs, int32_t frames) override
    {
#if defined(DELAY_EFFECT_SLOW)
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
#endif
        if (!running_) note("process while suspended");
        if (frames > blockSize) note("block of " + std::to_string(frames) + " over the announced size");
        const float gain = gainFrom(gain_);
        const auto floor = static_cast<float>(std::pow(10.0, levelDbFrom(level_) / 20.0));
        for (int32_t f = 0; f < frames; ++f) {
            const size_t slot = (position_ + static_cast<size_t>(f)) % rings_[0].size();
            const size_t oldest = (slot + 1) % rings_[0].size();
            for (int c = 0; c < 2; ++c) {
                if (c == 1 && !stereo_ && inputs[1][f] != 0.0f && !heardSecondInput_) {
                    note("sound on the unconnected second input");
                    heardSecondInput_ = true;
                }
                rings_[c][slot] = inputs[c][f];
                const float delayed = rings_[c][oldest];
#if defined(DELAY_EFFECT_SPARSE)
                if (f % 2 == 1) continue;
#endif
                outputs[c][f] = std::fabs(delayed) < floor ? 0.0f : delayed * gain;
            }
        }
        position_ = (position_ + static_cast<size_t>(frames)) % rings_[0].size();
    }

  private:
    bool heardSecondInput_ = false;
    float gain_ = 0.25f;
    float level_ = 0.0f;
    bool stereo_ = true;
    bool running_ = false;
    int latency_ = 0;
    size_t position_ = 0;
    std::vector<float> rings_[2] = {std::vector<float>(1), std::vector<float>(1)};
};

} // namespace

AudioEffect* createEffectInstance(HostCallback hostCallback) noexcept
{
    return createTestEffect<DelayEffect>(hostCallback);
}

// What the host did so far, as "event;event;…", and a fresh start.
SFX_EXPORT const char* delayEffectEvents()
{
    std::lock_guard lock(eventsMutex);
    return events.c_str();
}
SFX_EXPORT void delayEffectClearEvents()
{
    std::lock_guard lock(eventsMutex);
    events.clear();
}
