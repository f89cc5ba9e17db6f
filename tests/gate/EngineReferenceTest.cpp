// The engine against the plain reference rendering, bit for bit, on long
// mixed signals with program changes and restarts between blocks of random
// size, in place or not, for one, two and three channels and rings from one
// slot to six thousand; each case shows which paths it took. Then material
// made to take each path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "FramePath.h"
#include "ParameterScales.h"
#include "PseudoRandom.h"
#include "ReferenceGate.h"
#include "SpeechLikeSignal.h"
#include "TNoiseGate.h"

namespace {

constexpr float floatMax = std::numeric_limits<float>::max();
constexpr float infinity = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// Segments of every kind of material the gate meets, of lengths around the
// ring's: speech, noise at any level and colour, regions of any length (whole rings
// included), digital silence, values so small their products underflow, and
// now and then a NaN, an infinity or the sentinel value itself.
class MixedSignal {
  public:
    MixedSignal(uint32_t seed, int32_t sampleRate)
        : random(seed), speech(seed * 7 + 1, std::max(sampleRate, 1000)),
          ringLength(TNoiseGate::ringLengthForRate(sampleRate))
    {
    }

    float next()
    {
        if (left == 0) beginSegment();
        --left;
        ++position;
        switch (kind) {
        case 0: return speech.next();
        case 1: return noise();
        case 2: return (position / halfPeriod) % 2 == 0 ? level : -level;
        case 3: return 0.0f;
        case 4: return random.chance(50) ? 1e-30f : -3e-41f;
        default: return random.chance(2) ? special() : speech.next();
        }
    }

  private:
    void beginSegment()
    {
        // Few segments carry extremes: an infinite sample holds the envelope
        // at infinity, the gate open, until the next start.
        const int32_t roll = random.between(0, 99);
        kind = roll < 30 ? 0 : roll < 55 ? 1 : roll < 75 ? 2 : roll < 85 ? 3 : roll < 95 ? 4 : 5;
        left = random.between(1, 3 * ringLength + 50);
        position = 0;
        level = std::ldexp(1.0f, -random.between(0, 24));
        const int32_t choice = random.between(0, 3);
        halfPeriod = choice == 0 ? ringLength * random.between(1, 2) : random.between(1, 2 * ringLength + 2);
        smoothing = 1 << random.between(0, 5);
    }

    // White noise, or noise smoothed so that its regions run long.
    float noise()
    {
        smoothed += (random.between(-32768, 32767) - smoothed) / smoothing;
        return static_cast<float>(smoothed) * (level * (1.0f / 32768.0f));
    }

    float special()
    {
        const float values[] = {nan, infinity, -infinity, floatMax, -floatMax, -0.0f, 1e-38f};
        return values[random.between(0, 6)];
    }

    PseudoRandom random;
    SpeechLikeSignal speech;
    int32_t ringLength;
    int32_t kind = 0;
    int32_t left = 0;
    int32_t position = 0;
    int32_t halfPeriod = 1;
    int32_t smoothing = 1;
    int32_t smoothed = 0;
    float level = 1.0f;
};

// A program change as a user or a careless host makes it: mostly values the
// scales give (thresholds mostly from -80 dB to -24 dB, where the material's
// levels lie), sometimes values outside every range.
void changeProgram(PseudoRandom& random, ReferenceGate::Program& program)
{
    const int32_t wild = random.between(0, 19);
    switch (random.between(0, 3)) {
    case 0:
        program.threshold = wild == 0   ? nan
                            : wild == 1 ? 0.0f
                            : wild == 2 ? 2.0f
                            : wild == 3
                                ? static_cast<float>(naturalFromNormalized(0, random.between(0, 132) / 132.0f))
                                : static_cast<float>(naturalFromNormalized(0, random.between(64, 120) / 132.0f));
        break;
    case 1: {
        const float times[] = {1, 2, 3, 5, 10, 50, 100, 1000, 5000};
        program.releaseTime = wild == 0   ? nan
                              : wild == 1 ? 0.0f
                              : wild == 2 ? infinity
                              : wild < 10 ? times[random.between(0, 8)]
                                          : static_cast<float>(random.between(1, 300));
        break;
    }
    case 2: program.releaseSensitivity = wild == 0 ? 1000.0f : static_cast<float>(random.between(1, 100)); break;
    default: program.attackSensitivity = wild == 0 ? 300.0f : static_cast<float>(random.between(1, 100)); break;
    }
}

struct ReferenceCase {
    int32_t sampleRate;
    int32_t channels;
    uint32_t seed;
};

void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.channels << " channel(s), seed " << c.seed;
}

class AgainstReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstReference, SameOutputBitForBit)
{
    const ReferenceCase& c = GetParam();
    const int32_t ringLength = TNoiseGate::ringLengthForRate(c.sampleRate);
    const int32_t frames = std::max(30000, 24 * ringLength);
    const int32_t longestBlock = std::max(64, ringLength / 2);
    PseudoRandom random(c.seed);

    std::vector<MixedSignal> signals;
    for (int32_t ch = 0; ch < c.channels; ++ch)
        signals.emplace_back(c.seed * 31 + ch, c.sampleRate);

    ReferenceGate::Program program{0.00390625f, 100.0f, 10.0f, 50.0f};
    TNoiseGate gate;
    auto reference = std::make_unique<ReferenceGate>(c.sampleRate, c.channels);
    ASSERT_TRUE(gate.start(c.sampleRate, c.channels));

    std::vector<std::vector<float>> in(c.channels), engineOut(c.channels), referenceOut(c.channels);
    uint64_t processed = 0;
    for (int32_t done = 0, block = 0; done < frames; done += block) {
        block = random.chance(5) ? 0 : std::min(random.between(1, longestBlock), frames - done);
        // Half the blocks in place: the engine's output overwrites its input.
        const bool inPlace = random.chance(50);
        std::vector<float*> inputs, outputs;
        std::vector<const float*> referenceInputs;
        std::vector<float*> referenceOutputs;
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            in[ch].resize(block);
            for (float& sample : in[ch])
                sample = signals[ch].next();
            engineOut[ch].assign(block, -1.0f);
            referenceOut[ch].assign(block, -1.0f);
            if (inPlace) engineOut[ch] = in[ch];
            inputs.push_back(inPlace ? engineOut[ch].data() : in[ch].data());
            outputs.push_back(engineOut[ch].data());
            referenceInputs.push_back(in[ch].data());
            referenceOutputs.push_back(referenceOut[ch].data());
        }

        gate.threshold = program.threshold;
        gate.releaseTime = program.releaseTime;
        gate.releaseSensitivity = program.releaseSensitivity;
        gate.attackSensitivity = program.attackSensitivity;
        gate.processBlock(inputs.data(), outputs.data(), block);
        reference->process(referenceInputs, referenceOutputs, block, program);
        processed += static_cast<uint64_t>(block);

        for (int32_t ch = 0; ch < c.channels; ++ch) {
            if (block == 0 || std::memcmp(engineOut[ch].data(), referenceOut[ch].data(), block * sizeof(float)) == 0)
                continue;
            int32_t f = 0;
            while (std::memcmp(&engineOut[ch][f], &referenceOut[ch][f], sizeof(float)) == 0)
                ++f;
            FAIL() << "channel " << ch << ", frame " << done + f << ": engine " << engineOut[ch][f] << ", reference "
                   << referenceOut[ch][f];
        }

        if (random.chance(20)) changeProgram(random, program);
        if (random.chance(2)) {
            // A restart, now and then without a stop before it.
            if (random.chance(50)) gate.stop();
            ASSERT_TRUE(gate.start(c.sampleRate, c.channels));
            reference = std::make_unique<ReferenceGate>(c.sampleRate, c.channels);
        }
    }

    // Every case that can take the stretch and chunk paths took each, and the
    // chunk path's one-frame fallback; the others went frame by frame.
    const PathFrames& paths = gate.pathFrames();
    EXPECT_EQ(paths.frame + paths.small + paths.stretch + paths.chunk + paths.fallback, processed);
    if (ringLength < 2 || c.channels > 2) {
        EXPECT_EQ(paths.frame, processed);
    } else {
        EXPECT_EQ(paths.frame, 0u);
        EXPECT_GT(paths.stretch, 0u);
        EXPECT_GT(paths.chunk, 0u);
        EXPECT_GT(paths.fallback, 0u);
    }
}

const ReferenceCase referenceCases[] = {
    {8, 1, 1},
    {12, 2, 2},
    {16, 1, 3},
    {24, 2, 4},
    {64, 1, 5},
    {64, 2, 6},
    {100, 2, 7},
    {1000, 1, 8},
    {1000, 2, 9},
    {4000, 2, 10},
    {22050, 1, 11},
    {44100, 2, 12},
    {44100, 2, 24},
    {44100, 2, 18},
    {44100, 1, 13},
    {44100, 1, 19},
    {48000, 2, 14},
    {48000, 2, 20},
    {48000, 1, 21},
    {0, 2, 15},
    {-100, 1, 16},
    // More channels than the module ever has take the frame path.
    {44100, 3, 22},
    {64, 3, 23},
};

INSTANTIATE_TEST_SUITE_P(Rates, AgainstReference, testing::ValuesIn(referenceCases), [](const auto& info) {
    const ReferenceCase& c = info.param;
    return (c.sampleRate < 0 ? "minus" + std::to_string(-c.sampleRate) : std::to_string(c.sampleRate)) + "Hz_" +
           std::to_string(c.channels) + "ch_seed" + std::to_string(c.seed);
});

// Material made to take one path: the same output as the reference, and the
// frames counted where they belong.
struct PathCase {
    const char* name;
    int32_t sampleRate;
    int32_t channels;
    int32_t block;
    float (*material)(PseudoRandom& random, int64_t frame, int32_t ringLength);
    void (*expect)(const PathFrames& paths, uint64_t frames, int32_t ringLength);
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ForcedPath : public testing::TestWithParam<PathCase> {};

TEST_P(ForcedPath, TakesItsPathWithTheReferenceOutput)
{
    const PathCase& c = GetParam();
    const int32_t ringLength = TNoiseGate::ringLengthForRate(c.sampleRate);
    // Past the ring several times over, and past many blocks, in whole blocks.
    const int32_t frames = (std::max(40 * c.block, 6 * ringLength) + c.block - 1) / c.block * c.block;
    const ReferenceGate::Program program{0.00390625f, 20.0f, 100.0f, 50.0f};
    TNoiseGate gate;
    ReferenceGate reference(c.sampleRate, c.channels);
    ASSERT_TRUE(gate.start(c.sampleRate, c.channels));
    gate.releaseTime = program.releaseTime;
    gate.releaseSensitivity = program.releaseSensitivity;

    PseudoRandom random(7);
    std::vector<std::vector<float>> in(c.channels), engineOut(c.channels), referenceOut(c.channels);
    int64_t frame = 0;
    bool silenced = false;
    for (int32_t done = 0; done < frames; done += c.block) {
        std::vector<float*> inputs, outputs;
        std::vector<const float*> referenceInputs;
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            in[ch].resize(c.block);
            engineOut[ch].assign(c.block, -1.0f);
            referenceOut[ch].assign(c.block, -1.0f);
            inputs.push_back(in[ch].data());
            outputs.push_back(engineOut[ch].data());
            referenceInputs.push_back(in[ch].data());
        }
        for (int32_t f = 0; f < c.block; ++f, ++frame)
            for (int32_t ch = 0; ch < c.channels; ++ch)
                in[ch][f] = c.material(random, frame, ringLength) * (ch == 1 ? 0.5f : 1.0f);
        std::vector<float*> referenceOutputs;
        for (auto& out : referenceOut)
            referenceOutputs.push_back(out.data());
        gate.processBlock(inputs.data(), outputs.data(), c.block);
        reference.process(referenceInputs, referenceOutputs, c.block, program);
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            ASSERT_EQ(std::memcmp(engineOut[ch].data(), referenceOut[ch].data(), c.block * sizeof(float)), 0)
                << "block from frame " << done << ", channel " << ch;
            if (done >= 2 * ringLength && std::count(engineOut[ch].begin(), engineOut[ch].end(), 0.0f) > 0)
                silenced = true;
        }
    }
    // The material lies below the threshold: the gate acted (but in a ring of
    // one slot, which passes every sample).
    EXPECT_EQ(silenced, ringLength > 1);
    c.expect(gate.pathFrames(), static_cast<uint64_t>(frames), ringLength);
}

// A crossing every 157 frames.
float lowTone(PseudoRandom&, int64_t frame, int32_t) { return 0.002f * std::sin(0.02f * static_cast<float>(frame)); }
float whiteNoise(PseudoRandom& random, int64_t, int32_t)
{
    return 0.002f * static_cast<float>(random.between(-32768, 32767)) / 32768.0f;
}
// A square wave whose every region is exactly one ring long.
float ringLongRegions(PseudoRandom&, int64_t frame, int32_t ringLength)
{
    return (frame / ringLength) % 2 == 0 ? 0.002f : -0.002f;
}

// On the chunk path, the crossing that ends each region of a whole ring
// goes by the frame path.
void ringLongCrossingsFallBack(const PathFrames& paths, uint64_t frames, int32_t ringLength)
{
    EXPECT_EQ(paths.frame, 0u);
    EXPECT_EQ(paths.stretch + paths.chunk + paths.fallback, frames);
    EXPECT_GT(paths.fallback, 0u);
    EXPECT_GE(paths.fallback * static_cast<uint64_t>(ringLength), paths.chunk);
}

const PathCase pathCases[] = {
    // Under one crossing in 96 frames: after the first block, stretch by stretch.
    {"LowToneStereoStretch", 48000, 2, 512, lowTone,
     [](const PathFrames& paths, uint64_t frames, int32_t) {
         EXPECT_EQ(paths.stretch, frames - 512);
         EXPECT_EQ(paths.chunk + paths.fallback, 512u);
     }},
    {"LowToneMonoStretch", 44100, 1, 4096, lowTone,
     [](const PathFrames& paths, uint64_t frames, int32_t) { EXPECT_EQ(paths.stretch, frames - 4096); }},
    // Noise in chunks; the ring's last slot, once per round, by the frame path.
    {"WhiteNoiseStereoChunks", 48000, 2, 512, whiteNoise,
     [](const PathFrames& paths, uint64_t frames, int32_t ringLength) {
         EXPECT_EQ(paths.stretch, 0u);
         EXPECT_EQ(paths.frame, 0u);
         EXPECT_EQ(paths.fallback, frames / static_cast<uint64_t>(ringLength));
         EXPECT_EQ(paths.chunk + paths.fallback, frames);
     }},
    {"WhiteNoiseMonoChunks", 1000, 1, 64, whiteNoise,
     [](const PathFrames& paths, uint64_t frames, int32_t ringLength) {
         EXPECT_EQ(paths.fallback, frames / static_cast<uint64_t>(ringLength));
         EXPECT_EQ(paths.chunk + paths.fallback, frames);
     }},
    // Regions of a whole ring: each crossing goes by the frame path.
    // (The frame path does not count the crossings it takes, so a block
    // of them looks sparse, and the next goes stretch by stretch.)
    {"RingLongRegionsFallBack", 64, 1, 64, ringLongRegions, ringLongCrossingsFallBack},
    {"RingLongRegionsStereoFallBack", 400, 2, 512, ringLongRegions, ringLongCrossingsFallBack},
    // Blocks of fewer than smallBlock frames: frame by frame, without the
    // set-up of the other paths, whatever the material.
    {"SmallBlocksStereoFrames", 48000, 2, TNoiseGate::smallBlock - 1, whiteNoise,
     [](const PathFrames& paths, uint64_t frames, int32_t) { EXPECT_EQ(paths.small, frames); }},
    {"OneFrameBlocksMonoFrames", 1000, 1, 1, whiteNoise,
     [](const PathFrames& paths, uint64_t frames, int32_t) { EXPECT_EQ(paths.small, frames); }},
    // A ring of one slot, and three channels: frame by frame.
    {"OneSlotRingFrames", 8, 1, 64, whiteNoise,
     [](const PathFrames& paths, uint64_t frames, int32_t) { EXPECT_EQ(paths.frame, frames); }},
    {"ThreeChannelsFrames", 48000, 3, 512, whiteNoise,
     [](const PathFrames& paths, uint64_t frames, int32_t) { EXPECT_EQ(paths.frame, frames); }},
};

// processFrame, the inline call of one frame, against processBlock's
// blocks of one frame: the same output bit for bit, on every kind of
// material, with programs that change and restarts (before the first frame
// primes the rings), in rings of one slot and more; and the frames counted
// alike.
template <int32_t count> void expectFramesAsBlocksOfOne(int32_t sampleRate, uint32_t seed)
{
    SCOPED_TRACE(std::to_string(sampleRate) + " Hz, " + std::to_string(count) + " channel(s)");
    const int32_t frames = std::max(30000, 6 * TNoiseGate::ringLengthForRate(sampleRate));
    PseudoRandom random(seed);
    std::vector<MixedSignal> signals;
    for (int32_t ch = 0; ch < count; ++ch)
        signals.emplace_back(seed * 31 + static_cast<uint32_t>(ch), sampleRate);
    ReferenceGate::Program program{0.00390625f, 100.0f, 10.0f, 50.0f};
    TNoiseGate framed, blocks;
    ASSERT_TRUE(framed.start(sampleRate, count));
    ASSERT_TRUE(blocks.start(sampleRate, count));
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (TNoiseGate* gate : {&framed, &blocks}) {
            gate->threshold = program.threshold;
            gate->releaseTime = program.releaseTime;
            gate->releaseSensitivity = program.releaseSensitivity;
            gate->attackSensitivity = program.attackSensitivity;
        }
        float samples[count], block[count];
        float* channels[count];
        for (int32_t ch = 0; ch < count; ++ch) {
            samples[ch] = block[ch] = signals[static_cast<size_t>(ch)].next();
            channels[ch] = block + ch;
        }
        framed.processFrame<count>(samples);
        ASSERT_EQ(blocks.processBlock(channels, channels, 1), 1);
        ASSERT_EQ(std::memcmp(samples, block, sizeof samples), 0) << "frame " << frame;
        if (random.chance(2)) changeProgram(random, program);
        // A restart about every three rings.
        if (random.between(0, std::max(500, 3 * TNoiseGate::ringLengthForRate(sampleRate))) == 0) {
            ASSERT_TRUE(framed.start(sampleRate, count));
            ASSERT_TRUE(blocks.start(sampleRate, count));
        }
    }
    const PathFrames &a = framed.pathFrames(), &b = blocks.pathFrames();
    EXPECT_EQ(a.small, b.small);
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_EQ(a.small + a.frame, static_cast<uint64_t>(frames));
    EXPECT_EQ(a.stretch + a.chunk + a.fallback, 0u);
}

TEST(FrameCalls, SameAsBlocksOfOneFrame)
{
    expectFramesAsBlocksOfOne<1>(8, 1);
    expectFramesAsBlocksOfOne<2>(12, 2);
    expectFramesAsBlocksOfOne<1>(1000, 3);
    expectFramesAsBlocksOfOne<2>(1000, 4);
    expectFramesAsBlocksOfOne<1>(44100, 5);
    expectFramesAsBlocksOfOne<2>(48000, 6);
}

INSTANTIATE_TEST_SUITE_P(Paths, ForcedPath, testing::ValuesIn(pathCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
