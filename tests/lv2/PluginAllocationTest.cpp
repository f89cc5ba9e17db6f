// Memory running out in instantiate and activate: instantiate answers null
// and keeps nothing; an activate that could not start the engine leaves
// run writing silence, and a later activate recovers.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "AllocationTracker.h"
#include "GainMeter.h"
#include "GatePorts.h"
#include "TLv2NoiseGate.h"

namespace {

// The plug-in's ports, connected to buffers of its own.
struct Connected {
    // Audio ports come first, inputs then outputs: with two channels the inputs are ports 0 and 1
    // and the outputs 2 and 3. The plug-in is handed addresses of this object's own members, so
    // the object must stay where it is for as long as the gate runs.
    explicit Connected(TLv2NoiseGate& gate, int32_t channels) : gate(gate), channels(channels)
    {
        for (int32_t c = 0; c < channels; ++c) {
            gate.connectPort(static_cast<uint32_t>(c), input[c].data());
            gate.connectPort(static_cast<uint32_t>(channels + c), output[c].data());
        }
        const uint32_t first = GatePorts::firstControl(channels);
        for (uint32_t i = 0; i < 4; ++i)
            gate.connectPort(first + i, &controls[i]);
        gate.connectPort(first + GatePorts::gain, &gain);
        gate.connectPort(first + GatePorts::latency, &latency);
    }

    // A block of a tone; answers whether every output sample is 0.
    bool runGivesSilence()
    {
        for (int32_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < input[c].size(); ++i) {
                input[c][i] = (i % 2 ? 0.5f : -0.5f);
                // Filled with a value that is neither silence nor the tone, so a run that writes
                // nothing cannot pass for one that writes zeros.
                output[c][i] = 7.0f;
            }
        gate.run(static_cast<uint32_t>(input[0].size()));
        for (int32_t c = 0; c < channels; ++c)
            for (float sample : output[c])
                if (sample != 0.0f) return false;
        return true;
    }

    TLv2NoiseGate& gate;
    int32_t channels;
    // 8000 frames outlast the 5999 frames of latency at 48000 Hz, so a second block lies wholly
    // past the look-ahead.
    std::vector<float> input[2] = {std::vector<float>(8000), std::vector<float>(8000)};
    std::vector<float> output[2] = {std::vector<float>(8000), std::vector<float>(8000)};
    float controls[4] = {-50.0f, 100.0f, 10.0f, 50.0f};
    float gain = 1.0f, latency = -1.0f;
};

// A successful create is counted first, then repeated with allocation 1, 2 and so on refused, so
// each point of failure is reached once.
TEST(PluginAllocation, InstantiateFailsCleanlyAtEveryAllocation)
{
    for (int32_t channels : {1, 2}) {
        int64_t allocations = 0;
        {
            // Declared before the gate, so the gate is destroyed while the tracker is still there.
            AllocationTracker tracker;
            std::unique_ptr<TLv2NoiseGate> gate(TLv2NoiseGate::create(channels, 48000.0));
            ASSERT_NE(gate, nullptr);
            allocations = tracker.allocations();
        }
        // At least 4 allocations for one channel and 7 for two; a lower count would let the loop
        // below pass with too little tried.
        ASSERT_GE(allocations, 1 + 2 * channels + channels);
        for (int32_t failing = 1; failing <= allocations; ++failing) {
            AllocationTracker tracker;
            tracker.failAllocation(failing);
            EXPECT_EQ(TLv2NoiseGate::create(channels, 48000.0), nullptr)
                << channels << " channels, allocation " << failing;
            EXPECT_EQ(tracker.held(), 0) << "allocation " << failing << " failed, and memory stayed held";
        }
    }
}

TEST(PluginAllocation, ActivateWithoutMemoryGivesSilenceUntilAnActivateSucceeds)
{
    std::unique_ptr<TLv2NoiseGate> gate(TLv2NoiseGate::create(2, 48000.0));
    ASSERT_NE(gate, nullptr);
    Connected ports(*gate, 2);
    gate->activate();
    // The answer is ignored here, because this block still carries the silence of the look-ahead.
    ports.runGivesSilence();
    EXPECT_FALSE(ports.runGivesSilence()); // past the look-ahead the tone leaves
    gate->deactivate();

    {
        AllocationTracker tracker;
        tracker.failAllocation(1);
        gate->activate();
        // Proves that activate did ask for memory; otherwise the silence below would say nothing
        // about a failed start.
        EXPECT_TRUE(tracker.refusedOne());
    }
    // Three blocks are 24000 frames, about four times the look-ahead, so the silence cannot be
    // mere delay.
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(ports.runGivesSilence());
    EXPECT_EQ(ports.gain, GainMeter::floorDecibels);
    // The latency is still reported without an engine: 48000 / 8 - 1 = 5999.
    EXPECT_EQ(ports.latency, 5999.0f);
    gate->deactivate();

    gate->activate();
    ports.runGivesSilence();
    EXPECT_FALSE(ports.runGivesSilence());
    gate->deactivate();
}

// Refused before anything is allocated: an infinite rate or 1e12 Hz would
// otherwise ask for a look-ahead of gigabytes.
TEST(PluginAllocation, RatesOutsideEightHertzTo1500KilohertzAndOtherChannelCountsAreRefused)
{
    AllocationTracker tracker;
    const double infinity = std::numeric_limits<double>::infinity();
    // The list holds values just outside both limits and NaN, for which every ordered comparison
    // is false, so a check for "too low or too high" alone would let it through.
    for (double rate :
         {7.9999, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), -infinity, infinity, 1'500'000.001, 3e9, 1e12})
        EXPECT_EQ(TLv2NoiseGate::create(2, rate), nullptr) << rate;
    for (int32_t channels : {0, 3, -1})
        EXPECT_EQ(TLv2NoiseGate::create(channels, 48000.0), nullptr) << channels;
    // Checked before the two accepted rates below, which do allocate.
    EXPECT_EQ(tracker.allocations(), 0);
    std::unique_ptr<TLv2NoiseGate> lowest(TLv2NoiseGate::create(1, 8.0));
    ASSERT_NE(lowest, nullptr);
    EXPECT_EQ(lowest->latency(), 0);
    std::unique_ptr<TLv2NoiseGate> highest(TLv2NoiseGate::create(2, TLv2NoiseGate::highestRate));
    ASSERT_NE(highest, nullptr);
    // The same rule at both ends: 8 / 8 - 1 = 0 and 1500000 / 8 - 1 = 187499.
    EXPECT_EQ(highest->latency(), 187'499);
}

} // namespace
