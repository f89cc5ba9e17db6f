// A Windows host in miniature: loads the module with LoadLibrary, finds
// SFXPluginMain with GetProcAddress, checks the probe and the descriptor,
// then drives a full host session (open, sample rate, resume with two and with
// one channel, blocks, suspend, close) and compares every output sample with
// the golden output made by the native build, bit for bit.
//
//   windows_host MODULE.dll GOLDEN.f32

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "EffectDescriptor.h"
#include "FourCharCode.h"
#include "GoldenScenario.h"
#include "HostOpcode.h"

namespace {

int32_t SFX_CALLBACK refusingHost(EffectDescriptor*, int32_t, int32_t, int32_t, void*, float)
{
    return 0; // not even a version: no effect may be made for this host
}

int32_t SFX_CALLBACK plainHost(EffectDescriptor*, int32_t opcode, int32_t, int32_t, void*, float)
{
    return opcode == HostOpcode::hostVersion ? 1 : 0;
}

std::vector<float> readGolden(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("cannot read ") + path);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

bool check(bool condition, const char* what)
{
    std::printf("%s: %s\n", condition ? "ok  " : "FAIL", what);
    return condition;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: windows_host MODULE.dll GOLDEN.f32\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        std::fprintf(stderr, "%s: LoadLibrary failed (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    const auto entry = reinterpret_cast<sfxhost::loader::PluginEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, "SFXPluginMain")));
    if (!entry) {
        std::fprintf(stderr, "%s: no SFXPluginMain\n", argv[1]);
        return 1;
    }

    bool passed = true;
    passed &= check(entry(refusingHost) == nullptr, "a host answering 0 to the version probe gets no effect");

    EffectDescriptor* effect = entry(plainHost);
    passed &= check(effect != nullptr, "SFXPluginMain makes an effect");
    if (effect) {
        passed &= check(effect->magic == fourCharCode("SfxP"), "the descriptor's magic is \"SfxP\"");
        passed &= check(effect->effectId == fourCharCode("QdNG"), "the effect identifier is \"QdNG\"");
        passed &= check(effect->inputCount == 2 && effect->outputCount == 2, "two inputs and two outputs");
        passed &= check(effect->dispatchEntry(effect, 1, 0, 0, nullptr, 0.0f) == 1, "close answers 1");
    }

    try {
        const std::vector<float> golden = readGolden(argv[2]);
        const std::vector<float> output = runGoldenScenario(entry);
        size_t firstDifference = 0;
        while (firstDifference < output.size() && firstDifference < golden.size() &&
               std::memcmp(&output[firstDifference], &golden[firstDifference], sizeof(float)) == 0)
            ++firstDifference;
        const bool identical = output.size() == golden.size() && firstDifference == output.size();
        passed &= check(identical, "the gated session is bit for bit the native build's golden output");
        if (!identical)
            std::printf("      %zu samples against %zu golden, first difference at sample %zu\n", output.size(),
                        golden.size(), firstDifference);
        else
            std::printf("      %zu samples compared\n", output.size());
    } catch (const std::exception& error) {
        passed &= check(false, error.what());
    }

    FreeLibrary(module);
    return passed ? 0 : 1;
}
