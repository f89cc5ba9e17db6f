#pragma once

#include <cstdint>
#include <new>

#include "AudioEffectX.h"
#include "CreateEffect.h"
#include "FourCharCode.h"

// What the test modules' effects share: an AudioEffectX whose accumulating
// process does nothing (every host here calls processOverwrite), shaped as
// channels inputs and as many outputs, an effect identifier and processing
// in place; the module's factory makes one with the host's callback.
class TestEffect : public AudioEffectX {
  public:
    TestEffect(HostCallback callback, int32_t programs, int32_t parameters)
        : AudioEffectX(callback, programs, parameters)
    {
    }

    void process(float**, float**, int32_t) override {}

  protected:
    // channels inputs and outputs, the identifier of four characters, in place.
    void shape(int32_t channels, const char (&id)[5])
    {
        setInputCount(channels);
        setOutputCount(channels);
        setEffectId(fourCharCode(id));
        setCanOverwrite(true);
    }
};

// The body of a test module's createEffectInstance: an Effect, or null when
// memory runs out.
template <typename Effect> AudioEffect* createTestEffect(HostCallback hostCallback) noexcept
{
    return new (std::nothrow) Effect(hostCallback);
}
