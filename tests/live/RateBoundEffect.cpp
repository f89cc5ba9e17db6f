// A module for the live host's tests: a mono pass-through that runs only at
// 44100 Hz. The interface has no answer for "cannot run at this rate", so it
// says so as a real effect would have to, with a latency no host can honour
// (-1) at every other rate.

#include <cstring>

#include "TestEffect.h"

namespace {

class RateBoundEffect : public TestEffect {
  public:
    explicit RateBoundEffect(HostCallback callback) : TestEffect(callback, 1, 0) { shape(1, "TRat"); }

    void open() override { setLatency(latencyAt(refreshSampleRate())); }
    void resume() override { setLatency(latencyAt(refreshSampleRate())); }
    void processOverwrite(float** inputs, float** outputs, int32_t frames) override
    {
        std::memcpy(outputs[0], inputs[0], static_cast<size_t>(frames) * sizeof(float));
    }

  private:
    static int32_t latencyAt(float rate) { return rate == 44100.0f ? 0 : -1; }
};

} // namespace

AudioEffect* createEffectInstance(HostCallback hostCallback) noexcept
{
    return createTestEffect<RateBoundEffect>(hostCallback);
}
