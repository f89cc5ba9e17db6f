// A module for tests: the real entry point and interface layer around an
// effect that counts its live instances and records the order of close and
// destruction, so that a test can see when the module destroys an object.

#include "TestEffect.h"

namespace {

int liveCount = 0;
int events = 0; // decimal digits, most recent last: 1 close, 2 destroyed

// The descriptor's defaults: no shape of its own.
class CountingEffect : public TestEffect {
  public:
    explicit CountingEffect(HostCallback callback) : TestEffect(callback, 3, 2) { ++liveCount; }
    ~CountingEffect() override
    {
        --liveCount;
        events = events * 10 + 2;
    }
    void close() override { events = events * 10 + 1; }
};

} // namespace

AudioEffect* createEffectInstance(HostCallback hostCallback) noexcept
{
    return createTestEffect<CountingEffect>(hostCallback);
}

SFX_EXPORT int countingEffectsLive() { return liveCount; }
SFX_EXPORT int countingEffectEvents() { return events; }
