// The descriptor as the base constructor leaves it, and the setters of its
// flags and numbers.

#include <gtest/gtest.h>

#include <cstring>

#include "AudioEffect.h"
#include "FourCharCode.h"

namespace {

// Seven programs and three parameters differ from each other and from the other counts, so a
// mixed-up constructor argument would show.
class PlainEffect : public AudioEffect {
  public:
    PlainEffect() : AudioEffect(nullptr, 7, 3) {}
    void process(float**, float**, int32_t) override {}
    int32_t storedProgram() const { return currentProgram; }
};

TEST(Descriptor, ConstructorDefaults)
{
    PlainEffect effect;
    const EffectDescriptor& d = *effect.getDescriptor();
    EXPECT_EQ(d.magic, fourCharCode("SfxP"));
    // The entries are filled in by the base constructor, even for operations this class does not
    // override.
    EXPECT_NE(d.dispatchEntry, nullptr);
    EXPECT_NE(d.processEntry, nullptr);
    EXPECT_NE(d.setParameterEntry, nullptr);
    EXPECT_NE(d.getParameterEntry, nullptr);
    EXPECT_NE(d.processOverwriteEntry, nullptr);
    EXPECT_EQ(d.programCount, 7);
    EXPECT_EQ(d.parameterCount, 3);
    EXPECT_EQ(d.inputCount, 1);
    EXPECT_EQ(d.outputCount, 2);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.reserved1, 0);
    EXPECT_EQ(d.reserved2, 0);
    EXPECT_EQ(d.latency, 0);
    EXPECT_EQ(d.realtimeQuality, 0);
    EXPECT_EQ(d.offlineQuality, 0);
    EXPECT_EQ(d.ioRatio, 1.0f);
    // Compared as a base class pointer, because converting to a base class can change the address.
    EXPECT_EQ(d.object, static_cast<AudioEffect*>(&effect));
    EXPECT_EQ(d.user, nullptr);
    EXPECT_EQ(d.effectId, fourCharCode("NoEf"));
    EXPECT_EQ(d.version, 1);
    for (uint8_t byte : d.reservedTail)
        EXPECT_EQ(byte, 0);

    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);
    EXPECT_EQ(effect.getProgram(), 0);
}

TEST(Descriptor, MagicBytesInMemoryAreTheCodeLastToFirst)
{
    PlainEffect effect;
    unsigned char bytes[4];
    // The magic is the first field, so the first four bytes of the descriptor are its bytes. The
    // code keeps its first character in the highest byte, which a little-endian machine stores
    // last; this expectation therefore holds on such machines.
    std::memcpy(bytes, effect.getDescriptor(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "PxfS");
}

TEST(Descriptor, EntriesReachTheObject)
{
    // Each operation computes with all its arguments, so a lost or swapped one changes the number
    // the test reads back.
    class Effect : public AudioEffect {
      public:
        Effect() : AudioEffect(nullptr, 1, 1) {}
        void process(float** in, float** out, int32_t n) override { out[0][0] += in[0][0] * float(n); }
        void processOverwrite(float** in, float** out, int32_t n) override { out[0][0] = in[0][0] - float(n); }
        void setParameter(int32_t index, float value) override { stored = float(index) + value; }
        float getParameter(int32_t index) override { return stored * float(index); }
        float stored = 0.0f;
    } effect;
    EffectDescriptor* d = effect.getDescriptor();
    float in = 2.0f, out = 1.0f;
    float* inputs[] = {&in};
    float* outputs[] = {&out};
    // Accumulates into the output: 1 + 2 * 3 = 7.
    d->processEntry(d, inputs, outputs, 3);
    EXPECT_EQ(out, 7.0f);
    // Replaces the output, so the 7 left there plays no part: 2 - 3 = -1.
    d->processOverwriteEntry(d, inputs, outputs, 3);
    EXPECT_EQ(out, -1.0f);
    // Stores 2 + 0.5 = 2.5, which the read through index 2 below multiplies to 5.
    d->setParameterEntry(d, 2, 0.5f);
    EXPECT_EQ(d->getParameterEntry(d, 2), 5.0f);
    EXPECT_EQ(d->dispatchEntry(d, 22, 0, 0, nullptr, 0.0f), fourCharCode("NvEf"));
}

TEST(Descriptor, NumberSettersWriteTheirFields)
{
    PlainEffect effect;
    effect.setEffectId(fourCharCode("Abcd"));
    effect.setInputCount(2);
    effect.setOutputCount(6);
    effect.setRealtimeQuality(3);
    effect.setOfflineQuality(4);
    effect.setLatency(5511);
    const EffectDescriptor& d = *effect.getDescriptor();
    // One byte for each character, the first one highest: 'A' is 0x41 and 'd' is 0x64.
    EXPECT_EQ(d.effectId, 0x41626364);
    EXPECT_EQ(d.inputCount, 2);
    EXPECT_EQ(d.outputCount, 6);
    EXPECT_EQ(d.realtimeQuality, 3);
    EXPECT_EQ(d.offlineQuality, 4);
    EXPECT_EQ(d.latency, 5511);
    // Fields without a setter call here must keep what the constructor wrote.
    EXPECT_EQ(d.programCount, 7);
    EXPECT_EQ(d.flags, 0u);
}

} // namespace
