// A small driver for counting the engine's instructions with callgrind:
// it runs one case of the engine benchmarks for a fixed stretch of material,
// so that the instructions executed inside processBlock, divided by the
// samples, give the instructions per sample. bench/engine-figures runs it as
//   valgrind --tool=callgrind --toggle-collect='TNoiseGate::processBlock*'
//       gate_instruction_driver MATERIAL CHANNELS RATE BLOCK SECONDS

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchmarkMaterial.h"
#include "TNoiseGate.h"

int main(int argc, char** argv)
{
    Material material = Material::speech;
    bool known = false;
    for (Material candidate : allMaterials)
        if (argc == 6 && std::strcmp(argv[1], materialName(candidate)) == 0) material = candidate, known = true;
    if (!known) {
        std::fprintf(stderr, "usage: gate_instruction_driver speech|white|tone CHANNELS RATE BLOCK SECONDS\n");
        return 2;
    }
    const int32_t channelCount = std::atoi(argv[2]);
    const int32_t sampleRate = std::atoi(argv[3]);
    const int32_t block = std::atoi(argv[4]);
    const int32_t frames = std::atoi(argv[5]) * sampleRate;
    if (channelCount < 1 || block < 1 || frames < 1) {
        std::fprintf(stderr, "gate_instruction_driver: channels, block and seconds must be positive\n");
        return 2;
    }

    std::vector<std::vector<float>> in, out;
    for (int32_t c = 0; c < channelCount; ++c) {
        in.push_back(makeMaterial(material, c, sampleRate, frames));
        out.emplace_back(static_cast<size_t>(frames));
    }
    TNoiseGate gate;
    setBenchmarkProgram(gate);
    if (!gate.start(sampleRate, channelCount)) return 1;

    std::vector<float*> inputs(static_cast<size_t>(channelCount)), outputs(static_cast<size_t>(channelCount));
    int32_t done = 0;
    for (; done + block <= frames; done += block) {
        for (int32_t c = 0; c < channelCount; ++c) {
            inputs[static_cast<size_t>(c)] = in[static_cast<size_t>(c)].data() + done;
            outputs[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].data() + done;
        }
        gate.processBlock(inputs.data(), outputs.data(), block);
    }
    std::printf("samples %lld\n", static_cast<long long>(done) * channelCount);
    return 0;
}
