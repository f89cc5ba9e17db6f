// Memory that runs out while the engine starts: start answers false, keeps
// nothing, and the engine processes nothing until a later start succeeds.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "AllocationTracker.h"
#include "EffectOpcode.h"
#include "TNoiseGate.h"
#include "TSfxNoiseGate.h"

namespace {

constexpr float untouched = -7.0f;

// A host that answers 0 to everything (both inputs connected) and, unlike the
// recording test host, allocates nothing while it answers.
int32_t SFX_CALLBACK silentHost(EffectDescriptor*, int32_t, int32_t, int32_t, void*, float) { return 0; }

// Whether a block leaves the outputs as they were.
bool blockLeavesOutputsAlone(TNoiseGate& gate)
{
    float in[2][4] = {{0.5f, -0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, 0.5f, -0.5f}};
    float out[2][4] = {{untouched, untouched, untouched, untouched}, {untouched, untouched, untouched, untouched}};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    const int32_t answer = gate.processBlock(inputs, outputs, 4);
    for (const auto& channel : out)
        for (float sample : channel)
            if (sample != untouched) return false;
    return answer == 0;
}

// Two channels take five allocations: the channel array, then for each
// channel its record and its ring. Each of them fails in turn.
TEST(AllocationFailure, AnyFailedAllocationLeavesTheEngineEmpty)
{
    for (int32_t failing = 1; failing <= 5; ++failing) {
        TNoiseGate gate;
        {
            AllocationTracker tracker;
            tracker.failAllocation(failing);
            EXPECT_FALSE(gate.start(48000, 2)) << failing;
            EXPECT_TRUE(tracker.refusedOne()) << failing;
            EXPECT_EQ(tracker.held(), 0) << "allocation " << failing << " failed, and memory stayed held";
        }
        EXPECT_EQ(gate.channel(0), nullptr);
        EXPECT_TRUE(blockLeavesOutputsAlone(gate)) << failing;

        EXPECT_TRUE(gate.start(48000, 2));
        EXPECT_FALSE(blockLeavesOutputsAlone(gate));
    }

    TNoiseGate gate;
    AllocationTracker tracker;
    tracker.failAllocation(6);
    EXPECT_TRUE(gate.start(48000, 2));
    EXPECT_FALSE(tracker.refusedOne());
    EXPECT_EQ(tracker.allocations(), 5);
}

TEST(AllocationFailure, AFailedRestartReleasesTheChannelsHeldBefore)
{
    TNoiseGate gate;
    ASSERT_TRUE(gate.start(44100, 2));
    AllocationTracker tracker;
    tracker.failAllocation(3);
    EXPECT_FALSE(gate.start(44100, 2));
    EXPECT_EQ(tracker.held(), -5); // the five allocations of the first start are gone
    EXPECT_TRUE(blockLeavesOutputsAlone(gate));
}

TEST(AllocationFailure, CountsWithoutAByteSizeFailToStart)
{
    TNoiseGate gate;
    EXPECT_FALSE(gate.start(48000, -1));
    EXPECT_TRUE(blockLeavesOutputsAlone(gate));
    if constexpr (sizeof(void*) == 4) {
        // Pointers for this many channels need more bytes than the address space has.
        EXPECT_FALSE(gate.start(48000, std::numeric_limits<int32_t>::max()));
        EXPECT_TRUE(blockLeavesOutputsAlone(gate));
    }
}

TEST(AllocationFailure, APluginWhoseEngineFailedToStartWritesNoOutput)
{
    TSfxNoiseGate gate(silentHost);
    EffectDescriptor* descriptor = gate.getDescriptor();
    {
        AllocationTracker tracker;
        tracker.failAllocation(2);
        descriptor->dispatchEntry(descriptor, EffectOpcode::suspendResume, 0, 1, nullptr, 0.0f);
        ASSERT_TRUE(tracker.refusedOne());
    }
    float in[2][4] = {};
    float out[2][4] = {{untouched, untouched, untouched, untouched}, {untouched, untouched, untouched, untouched}};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    descriptor->processOverwriteEntry(descriptor, inputs, outputs, 4);
    for (const auto& channel : out)
        for (float sample : channel)
            EXPECT_EQ(sample, untouched);
}

} // namespace
