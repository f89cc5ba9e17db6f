// The gate engine's behaviour at its edges: the delay, priming, zero
// crossings, the sentinel, the envelope and fade, the channel link, long
// regions on short rings, buffers, and the order of start and stop.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "EngineHarness.h"
#include "SpeechLikeSignal.h"
#include "TNoiseGate.h"

namespace {

constexpr float floatMax = std::numeric_limits<float>::max();
constexpr float infinity = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

std::vector<float> speechLike(uint32_t seed, int32_t rate, size_t frames)
{
    SpeechLikeSignal signal(seed, rate);
    std::vector<float> samples(frames);
    signal.fill(samples.data(), static_cast<int32_t>(frames));
    return samples;
}

TEST(Engine, LengthsForRates)
{
    struct {
        int32_t rate;
        int32_t delayLength;
        int32_t ringLength;
        int32_t latency;
    } const cases[] = {
        {44100, 5512, 5512, 5511},
        {48000, 6000, 6000, 5999},
        {96000, 12000, 12000, 11999},
        {22050, 2756, 2756, 2755},
        {64, 8, 8, 7},
        {16, 2, 2, 1},
        {15, 1, 1, 0},
        {8, 1, 1, 0},
        {7, 0, 1, 0}, // below 8 Hz: a ring of one slot, no delay
        {0, 0, 1, 0},
        {-44100, -5512, 1, 0},
        {INT32_MAX, 268435455, 268435455, 268435454},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TNoiseGate::delayLengthForRate(c.rate), c.delayLength) << c.rate;
        EXPECT_EQ(TNoiseGate::ringLengthForRate(c.rate), c.ringLength) << c.rate;
        EXPECT_EQ(TNoiseGate::latencyForRate(c.rate), c.latency) << c.rate;
    }
}

TEST(Engine, OutputLagsByTheRingLessOneAcrossBlocks)
{
    TNoiseGate gate;
    gate.threshold = 1e-9f; // open from the first region end on
    ASSERT_TRUE(gate.start(44100, 2));
    const ChannelSignals input = {speechLike(1, 44100, 30000), speechLike(2, 44100, 30000)};

    const ChannelSignals output = runInBlocks(gate, input, {1, 511, 0, 4096, 7, 1000, 3000});

    for (size_t c = 0; c < 2; ++c) {
        for (size_t f = 0; f < 5511; ++f)
            ASSERT_EQ(std::bit_cast<uint32_t>(output[c][f]), 0u) << f;
        for (size_t f = 5511; f < 30000; ++f)
            ASSERT_EQ(output[c][f], input[c][f - 5511]) << c << " " << f;
    }
}

TEST(Engine, AFirstBlockOfNoFramesWritesNothingAndLeavesTheEngineUnprimed)
{
    TNoiseGate gate;
    ASSERT_TRUE(gate.start(64, 1));
    float in[1] = {0.25f};
    float out[1] = {unwrittenOutput};
    float* inputs[1] = {in};
    float* outputs[1] = {out};

    EXPECT_EQ(gate.processBlock(inputs, outputs, 0), 0);
    EXPECT_EQ(out[0], unwrittenOutput);
    const DelayLine& ring = gate.channel(0)->ring;
    EXPECT_EQ(ring.lastPosition, &ring.primingValue);
    EXPECT_EQ(ring.primingValue, 0.0f);

    EXPECT_EQ(gate.processBlock(inputs, outputs, 1), 1);
    EXPECT_EQ(ring.primingValue, -0.25f);
    EXPECT_NE(gate.channel(0)->regionStart, nullptr);
}

// A negative frame count names no sample: the engine must not read the first
// one to prime itself.
TEST(Engine, ANegativeFrameCountReadsNothingAndPrimesNothing)
{
    TNoiseGate gate;
    ASSERT_TRUE(gate.start(64, 2));
    float* nowhere[2] = {nullptr, nullptr};
    EXPECT_EQ(gate.processBlock(nowhere, nowhere, -3), 0);
    EXPECT_EQ(gate.channel(0)->ring.primingValue, 0.0f);

    float in[2][1] = {{0.5f}, {0.0f}};
    float out[2][1] = {};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    EXPECT_EQ(gate.processBlock(inputs, outputs, 1), 1);
    EXPECT_EQ(gate.channel(0)->ring.primingValue, -0.5f);
    EXPECT_EQ(gate.channel(1)->ring.primingValue, 1.0f);
}

TEST(Engine, PrimingMakesTheFirstFrameACrossingUnlessItIsNaN)
{
    struct {
        float first;
        float primingValue;
        bool crossing;
    } const cases[] = {
        {0.0f, 1.0f, true},          {-0.0f, 1.0f, true},     {0.25f, -0.25f, true}, {-0.25f, 0.25f, true},
        {infinity, -infinity, true}, {1e-40f, -1e-40f, true}, // the product underflows to zero: still a crossing
        {nan, nan, false},
    };
    for (const auto& c : cases) {
        TNoiseGate gate;
        ASSERT_TRUE(gate.start(64, 1));
        runFrameByFrame(gate, {{c.first}}, [](size_t) {});
        const GateChannel& channel = *gate.channel(0);
        if (std::isnan(c.primingValue))
            EXPECT_TRUE(std::isnan(channel.ring.primingValue));
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(channel.ring.primingValue), std::bit_cast<uint32_t>(c.primingValue))
                << c.first;
        EXPECT_EQ(channel.crossing, c.crossing) << c.first;
        EXPECT_EQ(channel.regionStart != nullptr, c.crossing) << c.first;
    }
}

TEST(Engine, AfterANaNFirstSampleTheFirstRegionBeginsAtTheNextCrossing)
{
    TNoiseGate gate;
    ASSERT_TRUE(gate.start(64, 1));
    runFrameByFrame(gate, {{nan, 0.5f, 0.4f, -0.5f}}, [](size_t) {});
    EXPECT_EQ(gate.channel(0)->regionStartIndex, 3);
    EXPECT_EQ(gate.channel(0)->regionStart, gate.channel(0)->ring.lastPosition);
}

TEST(Engine, ZeroCrossings)
{
    struct {
        std::vector<float> samples;
        const char* crossings; // X where a frame is a crossing
    } const cases[] = {
        {{0.1f, 0.0f, -0.1f}, "XX."},              // a crossing needs a non-zero previous sample
        {{0.1f, 0.0f, 0.0f, 0.0f, 0.1f}, "XX..."}, // a run of zeros crosses once, at its start
        {{0.0f, 0.0f, 0.3f}, "X.."},
        {{0.5f, -0.5f, 0.5f}, "XXX"},
        {{0.5f, 0.4f, 0.3f}, "X.."},
        {{0.5f, -0.0f, 0.5f}, "XX."},
        {{1e-30f, 1e-30f, 1e-30f}, "XXX"},  // same sign, but the products underflow to zero
        {{0.5f, nan, -0.5f, 0.5f}, "X..X"}, // NaN products are no crossings
        {{0.5f, infinity, -infinity, floatMax}, "X.XX"},
    };
    for (const auto& c : cases) {
        TNoiseGate gate;
        ASSERT_TRUE(gate.start(1000, 1));
        std::string found;
        runFrameByFrame(gate, {c.samples}, [&](size_t) { found += gate.channel(0)->crossing ? 'X' : '.'; });
        EXPECT_EQ(found, c.crossings) << c.crossings;
    }
}

// A NaN magnitude is never greater than the peak, wherever in a region it
// falls: the region peak stays that of the other samples.
TEST(Engine, ANaNSampleLeavesTheRegionPeakAlone)
{
    for (size_t position = 1; position < 17; ++position) {
        TNoiseGate gate;
        ASSERT_TRUE(gate.start(1000, 1));
        std::vector<float> input(20, 0.25f); // one region, begun at the first frame
        input[17] = 0.5f;
        input[position] = nan;
        runInBlocks(gate, {input}, {20});
        EXPECT_EQ(gate.channel(0)->peak, 0.5f) << position;
    }
}

TEST(Engine, TheSentinelValueLeavesAsSilenceOtherExtremesUnchanged)
{
    TNoiseGate gate;
    gate.threshold = 1e-9f;
    ASSERT_TRUE(gate.start(64, 1)); // a ring of 8 slots
    std::vector<float> input = {0.5f, floatMax, -floatMax, infinity, -infinity, -0.5f, 0.5f};
    input.resize(20, 0.25f);

    const ChannelSignals output = runInBlocks(gate, {input}, {3});

    for (size_t f = 0; f < 7; ++f)
        EXPECT_EQ(std::bit_cast<uint32_t>(output[0][f]), 0u) << f;
    for (size_t f = 7; f < input.size(); ++f) {
        const float expected = input[f - 7] == floatMax ? 0.0f : input[f - 7];
        EXPECT_EQ(output[0][f], expected) << f;
    }
}

// A square wave of regions of four samples on a ring of 8 slots, with the
// gate opened first.
class OpenedGate : public testing::Test {
  protected:
    void SetUp() override
    {
        gate.releaseSensitivity = 100.0f;
        gate.threshold = 0.01f;
        ASSERT_TRUE(gate.start(64, 1));
        runFrameByFrame(gate, wave(12), [](size_t) {});
        ASSERT_FALSE(gate.channel(0)->fadeFinished);
        ASSERT_EQ(gate.channel(0)->releaseCount, 0);
    }

    // The next frames of the square wave, which runs on from call to call.
    ChannelSignals wave(size_t frames)
    {
        std::vector<float> samples(frames);
        for (float& sample : samples)
            sample = (position++ / 4) % 2 == 0 ? 0.5f : -0.5f;
        return {samples};
    }

    struct RegionEnd {
        int32_t releaseCount;
        float gain;
        bool fadeFinished;
    };

    // The channel's state at each of the next regionEnds region ends.
    std::vector<RegionEnd> nextRegionEnds(size_t regionEnds)
    {
        std::vector<RegionEnd> ends;
        runFrameByFrame(gate, wave(4 * regionEnds), [&](size_t) {
            const GateChannel& channel = *gate.channel(0);
            if (channel.crossing) ends.push_back({channel.releaseCount, channel.gain, channel.fadeFinished});
        });
        return ends;
    }

    TNoiseGate gate;
    size_t position = 0;
};

TEST_F(OpenedGate, AFadeOfOneRegionEndFinishesAtOnceAndKeepsFullGain)
{
    gate.releaseTime = 1.0f;
    gate.threshold = 2.0f;
    const std::vector<RegionEnd> ends = nextRegionEnds(3);
    for (size_t n = 0; n < ends.size(); ++n) {
        EXPECT_EQ(ends[n].releaseCount, static_cast<int32_t>(n + 1));
        EXPECT_TRUE(ends[n].fadeFinished);
        EXPECT_EQ(ends[n].gain, 1.0f);
    }
}

TEST_F(OpenedGate, AFadeOfAHundredRegionEndsStepsDownByAHundredth)
{
    gate.releaseTime = 100.0f;
    gate.threshold = 2.0f;
    const std::vector<RegionEnd> ends = nextRegionEnds(102);
    ASSERT_EQ(ends.size(), 102u);
    for (int32_t n = 1; n <= 99; ++n) {
        EXPECT_NEAR(ends[n - 1].gain, 1.0 - n / 100.0, 1e-6) << n;
        EXPECT_FALSE(ends[n - 1].fadeFinished) << n;
    }
    EXPECT_TRUE(ends[99].fadeFinished);
    EXPECT_EQ(ends[99].gain, ends[98].gain); // the last gain holds
    EXPECT_TRUE(ends[101].fadeFinished);
    EXPECT_EQ(ends[101].releaseCount, 102);
}

TEST_F(OpenedGate, AFinishedFadeSilencesEveryRegionBeforeItLeaves)
{
    gate.releaseTime = 3.0f;
    gate.threshold = 2.0f;
    nextRegionEnds(3);
    const ChannelSignals output = runInBlocks(gate, wave(40), {5});
    for (size_t f = 8; f < 40; ++f)
        EXPECT_EQ(output[0][f], 0.0f) << f;
}

// A NaN threshold makes every comparison unordered: the gate opens nowhere,
// and only a fade under way goes on.
TEST_F(OpenedGate, ANaNComparisonStartsNoFadeButLetsOneGoOn)
{
    gate.threshold = nan;
    for (const RegionEnd& end : nextRegionEnds(3)) {
        EXPECT_EQ(end.releaseCount, 0);
        EXPECT_EQ(end.gain, 1.0f);
        EXPECT_FALSE(end.fadeFinished);
    }

    gate.threshold = 2.0f;
    nextRegionEnds(2);
    gate.threshold = nan;
    const std::vector<RegionEnd> ends = nextRegionEnds(2);
    EXPECT_EQ(ends[0].releaseCount, 3);
    EXPECT_NEAR(ends[0].gain, 0.97, 1e-6);
    EXPECT_EQ(ends[1].releaseCount, 4);
}

TEST(Engine, AnEnvelopeRisingToExactlyTheThresholdOpensTheGate)
{
    // Quiet regions (peak 0.1) let the envelope fall below the threshold and a
    // fade begin; loud ones (0.9) bring it back up. For any threshold between
    // the two peaks the envelope takes the same path, so a first run can find
    // a value it reaches on the way up, and a second run use it as the threshold.
    std::vector<float> wave = squareWave(400, 4, 0.1f);
    for (size_t f = 240; f < wave.size(); ++f)
        wave[f] *= 9.0f;

    struct RegionEnd {
        size_t frame;
        float envelope;
        int32_t releaseCount;
    };
    auto regionEnds = [&](float threshold) {
        TNoiseGate gate;
        gate.threshold = threshold;
        gate.releaseSensitivity = 100.0f;
        EXPECT_TRUE(gate.start(64, 1));
        std::vector<RegionEnd> ends;
        runFrameByFrame(gate, {wave}, [&](size_t frame) {
            const GateChannel& channel = *gate.channel(0);
            if (channel.crossing && frame > 0) ends.push_back({frame, channel.envelope, channel.releaseCount});
        });
        return ends;
    };

    const std::vector<RegionEnd> path = regionEnds(0.5f);
    size_t rising = 0;
    while (rising < path.size() && (path[rising].frame <= 240 || path[rising].envelope < 0.3f))
        ++rising;
    ASSERT_LT(rising, path.size());
    const float level = path[rising].envelope;
    ASSERT_LT(path[rising - 1].envelope, level);

    const std::vector<RegionEnd> atLevel = regionEnds(level);
    EXPECT_EQ(atLevel[rising].envelope, level);
    EXPECT_GT(atLevel[rising - 1].releaseCount, 0); // fading just before
    EXPECT_EQ(atLevel[rising].releaseCount, 0);     // open

    const std::vector<RegionEnd> justAbove = regionEnds(std::nextafter(level, 1.0f));
    EXPECT_EQ(justAbove[rising].envelope, level);
    EXPECT_EQ(justAbove[rising].releaseCount, justAbove[rising - 1].releaseCount + 1);
}

TEST(Engine, APeakEqualToTheThresholdTakesTheAttackCoefficientInARegionOfAnyLength)
{
    auto envelopeAfterOneRegion = [](size_t regionLength) {
        TNoiseGate gate;
        gate.threshold = 0.25f;
        EXPECT_TRUE(gate.start(44100, 1));
        runFrameByFrame(gate, {squareWave(regionLength + 1, regionLength, 0.25f)}, [](size_t) {});
        return gate.channel(0)->envelope;
    };
    const float attack = 50.0f * 0.0033333334f;
    for (size_t length : {1, 2, 21, 22, 500})
        EXPECT_EQ(envelopeAfterOneRegion(length), (1.0f - attack) * 1.0f + attack * 0.25f) << length;
}

// Noise crosses zero every few samples. However short its regions, a floor
// below the threshold brings the envelope down and the gate closes on it.
TEST(Engine, RegionsOfAnyLengthBelowTheThresholdCloseTheGate)
{
    for (size_t length : {1, 2, 3, 23, 24, 200}) {
        TNoiseGate gate; // the default program: -48.16 dB, 100 crossings
        ASSERT_TRUE(gate.start(48000, 1));
        const size_t frames = 200000;
        const ChannelSignals output = runInBlocks(gate, {squareWave(frames, length, 0.001f)}, {512});
        EXPECT_LT(gate.channel(0)->envelope, gate.threshold) << length;
        EXPECT_TRUE(gate.channel(0)->fadeFinished) << length;
        for (size_t f = frames - 1000; f < frames; ++f)
            ASSERT_EQ(output[0][f], 0.0f) << length << " " << f;
    }
}

// Two channels, regions of four samples: channel 0 falls quiet while channel 1
// goes on at 0.9 or falls digitally silent.
class StereoLink : public testing::Test {
  protected:
    void SetUp() override
    {
        gate.releaseSensitivity = 100.0f;
        gate.releaseTime = 3.0f;
        gate.threshold = 0.01f;
        ASSERT_TRUE(gate.start(64, 2));
        runInBlocks(gate, {squareWave(40, 4, 0.9f), squareWave(40, 4, 0.9f)}, {7});
    }

    ChannelSignals run(float quiet, const std::vector<float>& second)
    {
        return runInBlocks(gate, {squareWave(second.size(), 4, quiet), second}, {13});
    }

    TNoiseGate gate;
};

TEST_F(StereoLink, AFinishedChannelScalesBothByItsLastGainWhileTheOtherIsOpen)
{
    const ChannelSignals output = run(1e-4f, squareWave(800, 4, 0.9f));

    ASSERT_TRUE(gate.channel(0)->fadeFinished);
    EXPECT_NEAR(gate.channel(0)->gain, 1.0 / 3.0, 1e-6);
    ASSERT_FALSE(gate.channel(1)->fadeFinished);
    for (size_t f = 700; f < 800; ++f) {
        EXPECT_NEAR(std::fabs(output[1][f]), 0.3, 1e-6) << f;
        EXPECT_NEAR(std::fabs(output[0][f]), 1e-4 / 3.0, 1e-9) << f; // scaled, not silenced
    }

    // Silence needs both channels finished.
    const ChannelSignals quiet = run(1e-4f, squareWave(800, 4, 1e-4f));
    for (size_t f = 700; f < 800; ++f) {
        EXPECT_EQ(quiet[0][f], 0.0f) << f;
        EXPECT_EQ(quiet[1][f], 0.0f) << f;
    }
}

TEST_F(StereoLink, ADigitallySilentChannelKeepsItsStateInTheLink)
{
    const ChannelSignals output = run(1e-4f, std::vector<float>(800, 0.0f));

    EXPECT_FALSE(gate.channel(1)->fadeFinished); // no crossing since the silence began
    EXPECT_EQ(gate.channel(1)->gain, 1.0f);
    for (size_t f = 700; f < 800; ++f)
        EXPECT_NEAR(std::fabs(output[0][f]), 1e-4 / 3.0, 1e-9) << f;
}

// On a ring of 8 slots, with every region silenced (the gate closed from the
// start), a region shorter than the ring is silenced whole; of a longer one
// only what still waits in the ring: its last L mod 8 samples, or, when L is a
// multiple of 8, its last 7 and the first sample of the next region.
TEST(Engine, LongRegionsOnAShortRingSilenceOnlyWhatStillWaits)
{
    for (size_t regionLength : {5u, 8u, 11u, 16u}) {
        TNoiseGate gate;
        gate.threshold = 2.0f;
        gate.releaseTime = 1.0f;
        ASSERT_TRUE(gate.start(64, 1));
        const std::vector<float> input = squareWave(200, regionLength, 0.01f);
        const ChannelSignals output = runInBlocks(gate, {input}, {5, 3});

        auto silenced = [&](size_t sample) {
            const size_t position = sample % regionLength;
            if (regionLength < 8) return true;
            if (regionLength % 8 == 0) return position >= regionLength - 7 || (position == 0 && sample > 0);
            return position >= regionLength - regionLength % 8;
        };
        for (size_t f = 7; f < input.size(); ++f)
            EXPECT_EQ(output[0][f], silenced(f - 7) ? 0.0f : input[f - 7]) << regionLength << ": " << f;
    }
}

TEST(Engine, OutputsInPlaceEqualOutputsApart)
{
    const ChannelSignals input = {speechLike(5, 4000, 20000), speechLike(6, 4000, 20000)};
    auto run = [&](bool inPlace) {
        TNoiseGate gate;
        gate.threshold = 0.01f;
        gate.releaseTime = 20.0f;
        EXPECT_TRUE(gate.start(4000, 2));
        ChannelSignals buffers = input, apart = input;
        for (size_t done = 0; done < 20000; done += 250) {
            float* inputs[2] = {buffers[0].data() + done, buffers[1].data() + done};
            float* outputs[2] = {apart[0].data() + done, apart[1].data() + done};
            gate.processBlock(inputs, inPlace ? inputs : outputs, 250);
        }
        return inPlace ? buffers : apart;
    };
    const ChannelSignals apart = run(false), inPlace = run(true);
    EXPECT_TRUE(sameBits(apart[0], inPlace[0]));
    EXPECT_TRUE(sameBits(apart[1], inPlace[1]));

    bool gated = false; // the gate did act, beyond the delay
    for (size_t f = 499; f < 20000; ++f)
        gated = gated || apart[0][f] != input[0][f - 499];
    EXPECT_TRUE(gated);
}

TEST(Engine, OneChannelTouchesOnlyTheFirstBuffers)
{
    TNoiseGate gate;
    ASSERT_TRUE(gate.start(64, 1));
    std::vector<float> in = squareWave(32, 3, 0.5f), out(32, unwrittenOutput);
    float* inputs[2] = {in.data(), nullptr}; // any use of a second channel crashes
    float* outputs[2] = {out.data(), nullptr};
    EXPECT_EQ(gate.processBlock(inputs, outputs, 32), 32);
    EXPECT_EQ(out[7], 0.5f);
}

TEST(Engine, ARingOfOneSlotPassesEverySampleAtOnce)
{
    for (int32_t rate : {15, 8, 7, 0, -8000}) {
        TNoiseGate gate;
        gate.threshold = 2.0f; // closed: it makes no difference, no region ever ends
        ASSERT_TRUE(gate.start(rate, 2));
        const ChannelSignals input = {speechLike(7, 8000, 3000), squareWave(3000, 2, 0.5f)};
        const ChannelSignals output = runInBlocks(gate, input, {64, 1});
        EXPECT_TRUE(sameBits(output[0], input[0])) << rate;
        EXPECT_TRUE(sameBits(output[1], input[1])) << rate;
    }
}

TEST(Engine, StopAndStartInAnyOrder)
{
    float in[1] = {0.5f};
    float out[1] = {unwrittenOutput};
    float* inputs[1] = {in};
    float* outputs[1] = {out};

    TNoiseGate gate;
    EXPECT_TRUE(gate.stop());
    EXPECT_EQ(gate.processBlock(inputs, outputs, 1), 0);
    EXPECT_EQ(out[0], unwrittenOutput);

    // A second start without a stop releases the first channels and builds fresh ones.
    ASSERT_TRUE(gate.start(64, 2));
    ASSERT_TRUE(gate.start(64, 1));
    EXPECT_EQ(gate.channel(1), nullptr);
    EXPECT_EQ(gate.processBlock(inputs, outputs, 1), 1);
    EXPECT_EQ(gate.channel(0)->sampleCount, 1);
    ASSERT_TRUE(gate.start(64, 1));
    EXPECT_EQ(gate.channel(0)->sampleCount, 0);
    EXPECT_EQ(gate.channel(0)->ring.lastPosition, &gate.channel(0)->ring.primingValue);

    EXPECT_TRUE(gate.stop());
    EXPECT_TRUE(gate.stop());
    EXPECT_EQ(gate.channel(0), nullptr);
    out[0] = unwrittenOutput;
    EXPECT_EQ(gate.processBlock(inputs, outputs, 1), 0);
    EXPECT_EQ(out[0], unwrittenOutput);

    // Destroyed while started: the channels are released with the engine.
    ASSERT_TRUE(gate.start(48000, 2));
}

} // namespace
