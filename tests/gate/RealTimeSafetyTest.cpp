// The audio path allocates nothing: the engine's processBlock and the
// plug-in's overwrite entry, over material that makes regions end, fade and
// be silenced, with program changes between the blocks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "AllocationTracker.h"
#include "EffectOpcode.h"
#include "HostOpcode.h"
#include "SpeechLikeSignal.h"
#include "TNoiseGate.h"
#include "TSfxNoiseGate.h"
#include "TestHost.h"

namespace {

constexpr int32_t frames = 48000;
constexpr int32_t block = 480;

// Two channels of speech-like material, prepared before anything is counted.
struct Material {
    Material()
    {
        SpeechLikeSignal left(11, 48000), right(12, 48000, 80);
        left.fill(in[0].data(), frames);
        right.fill(in[1].data(), frames);
    }
    float* input(int32_t channel, int32_t offset) { return in[channel].data() + offset; }
    float* output(int32_t channel, int32_t offset) { return out[channel].data() + offset; }

    std::vector<float> in[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
};

TEST(RealTimeSafety, TheTrackerSeesAllocations)
{
    // Through volatile pointers, so that the compiler cannot leave the pair out;
    // counted first and checked after, as a failing check allocates itself.
    int64_t afterNew, heldAfterDelete, afterMalloc;
    {
        AllocationTracker tracker;
        int* volatile number = new int(1);
        delete number;
        afterNew = tracker.allocations();
        heldAfterDelete = tracker.held();
        void* volatile block = std::malloc(16);
        std::free(block);
        afterMalloc = tracker.allocations();
    }
    EXPECT_EQ(afterNew, 1);
    EXPECT_EQ(heldAfterDelete, 0);
    EXPECT_EQ(afterMalloc, AllocationTracker::watchesMalloc() ? 2 : 1);
}

TEST(RealTimeSafety, ProcessBlockAllocatesNothing)
{
    Material material;
    TNoiseGate gate;
    gate.threshold = 0.005f;
    gate.releaseSensitivity = 50.0f;
    gate.releaseTime = 20.0f;
    ASSERT_TRUE(gate.start(48000, 2));

    AllocationTracker tracker;
    for (int32_t done = 0; done < frames; done += block) {
        float* inputs[2] = {material.input(0, done), material.input(1, done)};
        float* outputs[2] = {material.output(0, done), material.output(1, done)};
        gate.processBlock(inputs, outputs, block);
        gate.threshold = done % 9600 == 0 ? 0.02f : 0.005f;
    }
    EXPECT_EQ(tracker.allocations(), 0);
}

TEST(RealTimeSafety, TheOverwriteEntryAllocatesNothingAndAsksTheHostNothing)
{
    Material material;
    TestHost host; // records every request in a vector: a request would allocate
    host.answer(HostOpcode::sampleRate, 48000);
    TSfxNoiseGate gate(TestHost::callback);
    EffectDescriptor* descriptor = gate.getDescriptor();
    descriptor->dispatchEntry(descriptor, EffectOpcode::suspendResume, 0, 1, nullptr, 0.0f);
    descriptor->setParameterEntry(descriptor, 0, 96.0f / 132.0f); // -48 dB
    const size_t requestsBefore = host.requests.size();

    int64_t allocations = 0;
    for (int32_t done = 0; done < frames; done += block) {
        float* inputs[2] = {material.input(0, done), material.input(1, done)};
        float* outputs[2] = {material.output(0, done), material.output(1, done)};
        {
            AllocationTracker tracker;
            descriptor->processOverwriteEntry(descriptor, inputs, outputs, block);
            allocations += tracker.allocations();
        }
        if (done % 4800 == 0)
            descriptor->dispatchEntry(descriptor, EffectOpcode::setProgram, 0, done % 3, nullptr, 0.0f);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(host.requests.size(), requestsBefore);
}

} // namespace
