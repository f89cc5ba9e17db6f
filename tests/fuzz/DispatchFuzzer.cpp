// Drives the module through its entry point and descriptor the way a host
// does (probe, open, rates, parameters, programs, names, resume, blocks,
// suspend, close), with the values taken from the fuzzer's input: NaN and
// infinite parameters, odd sample rates, blocks of any length, in place and
// not. Sanitizers catch what goes wrong; the checks here catch texts that
// overrun their 32 bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EffectDescriptor.h"
#include "EffectOpcode.h"
#include "FuzzInput.h"
#include "HostOpcode.h"

extern "C" EffectDescriptor* SFX_CALLBACK SFXPluginMain(HostCallback hostCallback);

namespace {

// Rates a host may report or set. Rates far above these make the look-ahead
// ring allocation as large as the rate itself, which is sound but only tests
// the machine's memory.
constexpr float settableRates[] = {44100.0f, 48000.0f, 96000.0f, 768000.0f, 8000.0f,  1234.5678f,
                                   2000.0f,  1999.0f,  16.0f,    15.0f,     8.0f,     7.0f,
                                   1.0f,     0.0f,     -1.0f,    -48000.0f, 1.0e-30f, __builtin_nanf("")};
constexpr int32_t reportedRates[] = {44100, 48000, 0, -1, 8, 15, 16, 22050, 1999, 768000, 1};

// The extended request that writes the sample rate directly.
constexpr int32_t applyBlockSizeAndSampleRate = 43;

int32_t hostRate = 44100;
int32_t secondInputAnswer = 0;

int32_t SFX_CALLBACK fuzzHost(EffectDescriptor*, int32_t opcode, int32_t, int32_t, void*, float)
{
    switch (opcode) {
    case HostOpcode::hostVersion: return 1;
    case HostOpcode::sampleRate: return hostRate;
    case HostOpcode::pinConnected: return secondInputAnswer;
    default: return 0;
    }
}

constexpr size_t textGuard = 256;
constexpr uint8_t guardByte = 0xA5;

// A text request must leave either the buffer as it was or a terminated text
// within 32 bytes, and never touch what lies beyond those 32 bytes.
void checkText(const uint8_t (&buffer)[textGuard])
{
    for (size_t i = 32; i < textGuard; ++i)
        if (buffer[i] != guardByte) std::abort();
    if (buffer[0] == guardByte) return;
    if (std::memchr(buffer, 0, 32) == nullptr) std::abort();
}

struct Session {
    explicit Session(EffectDescriptor* descriptor) : effect(descriptor) {}

    EffectDescriptor* effect;
    bool resumed = false;
    std::vector<float> left, right, outLeft, outRight;

    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
    {
        return effect->dispatchEntry(effect, opcode, index, value, pointer, opt);
    }

    void processBlock(FuzzInput& in)
    {
        const int32_t frames = in.take<uint16_t>() % 2100;
        const bool inPlace = in.byte() & 1;
        const uint8_t shape = in.byte();
        left.resize(frames);
        right.resize(frames);
        outLeft.assign(frames, 7.0f);
        outRight.assign(frames, 7.0f);
        for (int32_t i = 0; i < frames; ++i) {
            // Mostly generated audio so that blocks are long, with raw floats mixed in.
            if ((shape & 3) == 0) {
                left[i] = in.rawFloat();
                right[i] = in.rawFloat();
            } else {
                const float level = static_cast<float>(shape) / 256.0f;
                left[i] = (i % (1 + shape % 37) < 9 ? level : -level) * ((i / 97) % 3 == 0 ? 1.0e-3f : 1.0f);
                right[i] = -left[i] * 0.5f;
            }
        }
        float* inputs[] = {left.data(), right.data()};
        float* separate[] = {outLeft.data(), outRight.data()};
        effect->processOverwriteEntry(effect, inputs, inPlace ? inputs : separate, frames);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    hostRate = reportedRates[in.byte() % std::size(reportedRates)];
    secondInputAnswer = in.byte() & 1;

    EffectDescriptor* effect = SFXPluginMain(fuzzHost);
    if (!effect) return 0;
    if (effect->magic != 0x53667850) std::abort();
    Session session(effect);
    session.dispatch(EffectOpcode::open, 0, 0, nullptr, 0.0f);

    for (int step = 0; step < 256 && !in.empty(); ++step) {
        switch (in.byte() % 10) {
        case 0: effect->setParameterEntry(effect, in.byte() % 8 - 2, in.rawFloat()); break;
        case 1: (void)effect->getParameterEntry(effect, in.byte() % 8 - 2); break;
        case 2: session.dispatch(EffectOpcode::setProgram, 0, in.byte() % 20 - 2, nullptr, 0.0f); break;
        case 3: {
            char name[80] = {};
            const size_t length = in.byte() % 79;
            for (size_t i = 0; i < length; ++i)
                name[i] = static_cast<char>(1 + in.byte() % 255);
            session.dispatch(EffectOpcode::setProgramName, 0, 0, name, 0.0f);
            break;
        }
        case 4: {
            uint8_t buffer[textGuard];
            std::memset(buffer, guardByte, sizeof buffer);
            const int32_t opcode = EffectOpcode::getProgramName + in.byte() % 4; // 5 to 8
            session.dispatch(opcode, in.byte() % 8 - 2, 0, buffer, 0.0f);
            checkText(buffer);
            break;
        }
        case 5:
            session.dispatch(EffectOpcode::setSampleRate, 0, 0, nullptr,
                             settableRates[in.byte() % std::size(settableRates)]);
            break;
        case 6:
            hostRate = reportedRates[in.byte() % std::size(reportedRates)];
            secondInputAnswer = in.byte() & 1;
            session.resumed = !session.resumed;
            session.dispatch(EffectOpcode::suspendResume, 0, session.resumed ? 1 : 0, nullptr, 0.0f);
            break;
        case 7:
        case 8: session.processBlock(in); break;
        case 9: {
            // Any other request, with a terminated scratch buffer as its pointer.
            // Close and the lifecycle requests keep the host's order, and rates
            // come from the table above (case 5).
            alignas(16) uint8_t scratch[512] = {};
            const int32_t opcode = in.byte() % 90 - 4;
            if (opcode == EffectOpcode::close || opcode == EffectOpcode::suspendResume ||
                opcode == EffectOpcode::setSampleRate || opcode == applyBlockSizeAndSampleRate)
                break;
            session.dispatch(opcode, in.take<int32_t>(), in.take<int32_t>(), scratch, in.rawFloat());
            break;
        }
        }
    }

    if (session.resumed) session.dispatch(EffectOpcode::suspendResume, 0, 0, nullptr, 0.0f);
    if (effect->dispatchEntry(effect, EffectOpcode::close, 0, 0, nullptr, 0.0f) != 1) std::abort();
    return 0;
}
