// The engine's processBlock on each material, mono and stereo, at 44.1 and
// 48 kHz, in blocks of 64, 512 and 4096 frames; and beside each, the plain
// ring copy that is the floor of any look-ahead design. Counters:
// per_frame is the time for one frame of all channels, x_real_time how
// many seconds of audio pass in a second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchmarkMaterial.h"
#include "RingCopy.h"
#include "TNoiseGate.h"

namespace {

constexpr int32_t seconds = 10;
constexpr int32_t sampleRates[] = {44100, 48000};
constexpr int32_t channelCounts[] = {1, 2};
constexpr int32_t blockSizes[] = {64, 512, 4096};

// Ten seconds of material per channel, run through block after block and
// round again; separate output buffers, as a host gives them.
struct Signals {
    Signals(Material material, int32_t channelCount, int32_t sampleRate) : frames(seconds * sampleRate)
    {
        for (int32_t c = 0; c < channelCount; ++c) {
            in.push_back(makeMaterial(material, c, sampleRate, frames));
            out.emplace_back(static_cast<size_t>(frames));
        }
    }

    int32_t frames;
    std::vector<std::vector<float>> in, out;
};

template <typename Processor>
void runBlocks(benchmark::State& state, Signals& signals, int32_t sampleRate, int32_t block, Processor& processor)
{
    const size_t channelCount = signals.in.size();
    std::vector<float*> inputs(channelCount), outputs(channelCount);
    int32_t position = 0;
    for (auto _ : state) {
        for (size_t c = 0; c < channelCount; ++c) {
            inputs[c] = signals.in[c].data() + position;
            outputs[c] = signals.out[c].data() + position;
        }
        processor.processBlock(inputs.data(), outputs.data(), block);
        benchmark::ClobberMemory();
        position += block;
        if (position + block > signals.frames) position = 0;
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_real_time"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
}

void engine(benchmark::State& state, Material material, int32_t channelCount, int32_t sampleRate, int32_t block)
{
    Signals signals(material, channelCount, sampleRate);
    TNoiseGate gate;
    setBenchmarkProgram(gate);
    if (!gate.start(sampleRate, channelCount)) {
        state.SkipWithError("start failed");
        return;
    }
    runBlocks(state, signals, sampleRate, block, gate);
}

void ringCopy(benchmark::State& state, int32_t channelCount, int32_t sampleRate, int32_t block)
{
    // The material makes no difference to a copy.
    Signals signals(Material::speech, channelCount, sampleRate);
    RingCopy copy(TNoiseGate::ringLengthForRate(sampleRate), channelCount);
    runBlocks(state, signals, sampleRate, block, copy);
}

std::string caseName(int32_t channelCount, int32_t sampleRate, int32_t block)
{
    return std::string(channelCount == 1 ? "mono" : "stereo") + "/" + std::to_string(sampleRate) + "/" +
           std::to_string(block);
}

} // namespace

// Names such as engine/speech/stereo/48000/512 and ringCopy/stereo/48000/512.
int main(int argc, char** argv)
{
    for (int32_t channelCount : channelCounts)
        for (int32_t sampleRate : sampleRates)
            for (int32_t block : blockSizes) {
                const std::string name = caseName(channelCount, sampleRate, block);
                for (Material material : allMaterials)
                    benchmark::RegisterBenchmark(("engine/" + std::string(materialName(material)) + "/" + name).c_str(),
                                                 engine, material, channelCount, sampleRate, block);
                benchmark::RegisterBenchmark(("ringCopy/" + name).c_str(), ringCopy, channelCount, sampleRate, block);
            }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
