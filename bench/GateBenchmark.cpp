// The engine's processBlock: two channels at 48 kHz of speech-like material
// with pauses the gate fades and silences, in blocks of several sizes.
// time_per_frame is the time for one frame of both channels.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "SpeechLikeSignal.h"
#include "TNoiseGate.h"

namespace {

constexpr int32_t sampleRate = 48000;
constexpr int32_t frames = sampleRate * 10;

void processBlockStereo48k(benchmark::State& state)
{
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::vector<float> in[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    SpeechLikeSignal left(1, sampleRate), right(2, sampleRate, 60);
    left.fill(in[0].data(), frames);
    right.fill(in[1].data(), frames);

    TNoiseGate gate;
    gate.threshold = 0.005f; // -46 dB, above the material's noise floor
    gate.releaseTime = 200.0f;
    gate.releaseSensitivity = 20.0f;
    gate.start(sampleRate, 2);

    int32_t position = 0;
    for (auto _ : state) {
        float* inputs[2] = {in[0].data() + position, in[1].data() + position};
        float* outputs[2] = {out[0].data() + position, out[1].data() + position};
        gate.processBlock(inputs, outputs, block);
        benchmark::ClobberMemory();
        position += block;
        if (position + block > frames) position = 0;
    }
    state.counters["time_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(processBlockStereo48k)->Arg(64)->Arg(512)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
