// Modules for the validator's tests: a plain gain, correct in every way but
// one, chosen by FAULTY_EFFECT:
//   allocating  allocates and frees a buffer in every processing call
//   long_name   writes a parameter name of 40 bytes
//   crashing    dereferences a null pointer in processing
//   hanging     never answers request 100
//   unclamped   stores any value it is sent and reads it back (2 after 2)
//   none        nothing wrong (the validator's baseline)

#include <cstring>
#include <memory>

#include "TestEffect.h"

#define FAULT_allocating 1
#define FAULT_long_name 2
#define FAULT_crashing 3
#define FAULT_hanging 4
#define FAULT_none 5
#define FAULT_unclamped 6
#define FAULT_OF(kind) FAULT_##kind
#define FAULT_KIND(kind) FAULT_OF(kind)
#define FAULT FAULT_KIND(FAULTY_EFFECT)

namespace {

// Read through volatile, so that the compiler cannot see what they hold.
#if FAULT == FAULT_allocating
float* volatile kept = nullptr;
#elif FAULT == FAULT_crashing
int* volatile nowhere = nullptr;
#elif FAULT == FAULT_hanging
volatile bool forever = true;
#endif

class FaultyEffect : public TestEffect {
  public:
    explicit FaultyEffect(HostCallback callback) : TestEffect(callback, 1, 1) { shape(2, "TFlt"); }

    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt) override
    {
#if FAULT == FAULT_hanging
        while (opcode == 100 && forever) {
        }
#endif
        return TestEffect::dispatch(opcode, index, value, pointer, opt);
    }

    void setParameter(int32_t index, float value) override
    {
#if FAULT == FAULT_unclamped
        if (index == 0) gain_ = value;
#else
        if (index == 0 && value >= 0.0f && value <= 1.0f) gain_ = value;
#endif
    }
    float getParameter(int32_t index) override { return index == 0 ? gain_ : 0.0f; }
    void getParameterName(int32_t index, char* text) override
    {
        if (index != 0) return;
#if FAULT == FAULT_long_name
        std::strcpy(text, "Gain, as a name of forty bytes in all..");
#else
        std::strcpy(text, "Gain");
#endif
    }
    void getParameterText(int32_t index, char* text) override
    {
        if (index == 0) std::strcpy(text, gain_ < 0.5f ? "low" : "high");
    }
    // The base class would store any number; there is one program.
    void setProgram(int32_t program) override
    {
        if (program == 0) currentProgram = 0;
    }
    void getProgramName(char* text) override { std::strcpy(text, "Default"); }

    void processOverwrite(float** inputs, float** outputs, int32_t frames) override
    {
#if FAULT == FAULT_allocating
        std::unique_ptr<float[]> scratch(new float[static_cast<size_t>(frames) + 1]);
        kept = scratch.get();
#elif FAULT == FAULT_crashing
        if (frames > 0) *nowhere = frames;
#endif
        for (int c = 0; c < 2; ++c)
            for (int32_t f = 0; f < frames; ++f)
                outputs[c][f] = inputs[c][f] * gain_;
    }

  private:
    float gain_ = 0.5f;
};

} // namespace

AudioEffect* createEffectInstance(HostCallback hostCallback) noexcept
{
    return createTestEffect<FaultyEffect>(hostCallback);
}
