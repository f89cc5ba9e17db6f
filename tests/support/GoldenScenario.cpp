/*
 * Plays a scripted host session against an effect and collects what it puts out. The callback
 * answers from one file-wide host state, which runGoldenScenario resets at the start and changes
 * between the two parts, while Session wraps the descriptor's entries and feeds it blocks. A
 * single seeded generator decides block sizes and control changes throughout both parts, so one
 * draw more or less shifts everything after it and changes the output. The signals draw from
 * generators of their own.
 */
#include "GoldenScenario.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "EffectOpcode.h"
#include "FourCharCode.h"
#include "HostOpcode.h"
#include "PseudoRandom.h"
#include "SpeechLikeSignal.h"

using namespace sfxhost::loader;

namespace {

// What the host answers; one session at a time.
struct HostState {
    int32_t sampleRate = 48000;
    bool secondInputConnected = true;
};
HostState host;

int32_t SFX_CALLBACK scenarioCallback(EffectDescriptor*, int32_t opcode, int32_t index, int32_t, void*, float)
{
    switch (opcode) {
    case HostOpcode::hostVersion: return 1;
    case HostOpcode::sampleRate: return host.sampleRate;
    // Only index 1 can be reported as unconnected; the argument after it is not looked at, so the
    // answer is the same whatever it holds.
    case HostOpcode::pinConnected: return index == 1 && !host.secondInputConnected ? 1 : 0; // 0 is connected
    default: return 0;
    }
}

// Both the block size announced to the effect and the length of the buffers, so no block can
// exceed either.
constexpr int32_t longestBlock = 1100;

// A threshold in whole decibels as the host's normalized value (-144 dB to -12 dB).
float thresholdAt(int32_t decibels) { return static_cast<float>(decibels + 144) / 132.0f; }

// Borrows the descriptor and does not close it: the caller dispatches close itself and must make
// no call through the session afterwards.
class Session {
  public:
    explicit Session(EffectDescriptor* effect) : effect(effect) {}

    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float opt = 0.0f)
    {
        return effect->dispatchEntry(effect, opcode, index, value, pointer, opt);
    }
    void setParameter(int32_t index, float value) { effect->setParameterEntry(effect, index, value); }

    // Now and then, between blocks, what a user would do: move a parameter,
    // switch programs, rename one.
    void changeSomething(PseudoRandom& random)
    {
        // Six rolls in ten change something. As run calls this after about 15 blocks in a hundred,
        // some nine in a hundred are followed by a change.
        switch (random.between(0, 9)) {
        // From 74 / 132, about 0.56, to 114 / 132, about 0.86.
        case 0: setParameter(0, thresholdAt(random.between(-70, -30))); break;
        case 1: setParameter(1, static_cast<float>(random.between(0, 400)) / 4999.0f); break;
        case 2: setParameter(2, static_cast<float>(random.between(0, 99)) / 99.0f); break;
        case 3: setParameter(3, static_cast<float>(random.between(0, 99)) / 99.0f); break;
        // Only the first three programs are used, so a session can come back to one it has already
        // altered.
        case 4: dispatch(EffectOpcode::setProgram, 0, random.between(0, 2)); break;
        case 5: {
            char name[] = "Scene";
            dispatch(EffectOpcode::setProgramName, 0, 0, name);
            break;
        }
        default: break; // most of the time, nothing
        }
    }

    // Blocks of 0 to longestBlock frames until frames have been processed.
    void run(int32_t channels, int32_t frames, std::array<SpeechLikeSignal*, 2> signals, PseudoRandom& random,
             std::vector<float>& output)
    {
        std::array<std::vector<float>, 2> in, out;
        for (auto& buffer : in)
            buffer.resize(longestBlock);
        for (auto& buffer : out)
            buffer.resize(longestBlock);
        std::array<float*, 2> inputs = {in[0].data(), in[1].data()};
        std::array<float*, 2> outputs = {out[0].data(), out[1].data()};

        for (int32_t done = 0; done < frames;) {
            // An empty block makes no progress, but the others hold at least one frame, so the
            // loop ends. The last block is cut to the frames left, which keeps the total exact.
            const int32_t block = random.chance(5) ? 0 : std::min(random.between(1, longestBlock), frames - done);
            // Both inputs are filled even when one channel is kept, so the unconnected input
            // really carries its signal.
            for (int32_t c = 0; c < 2; ++c)
                signals[c]->fill(in[c].data(), block);
            effect->processOverwriteEntry(effect, inputs.data(), outputs.data(), block);
            for (int32_t c = 0; c < channels; ++c)
                output.insert(output.end(), out[c].begin(), out[c].begin() + block);
            done += block;
            // Changes come only after a block has been stored, never during one, and may also
            // follow the last block.
            if (random.chance(15)) changeSomething(random);
        }
    }

  private:
    EffectDescriptor* effect;
};

} // namespace

std::vector<float> runGoldenScenario(PluginEntry entry)
{
    // Without this reset a second call would start with the 44100 Hz and the unconnected input
    // left by the first.
    host = HostState{};
    EffectDescriptor* effect = entry(scenarioCallback);
    // With a wrong magic the rest of the descriptor cannot be relied on, so not even close is
    // dispatched.
    if (!effect || effect->magic != fourCharCode("SfxP")) throw std::runtime_error("the module offers no effect");
    if (effect->inputCount != 2 || effect->outputCount != 2) {
        // Here the effect is a real one and has to be closed before the exception leaves.
        effect->dispatchEntry(effect, EffectOpcode::close, 0, 0, nullptr, 0.0f);
        throw std::runtime_error("the effect does not have two inputs and two outputs");
    }

    Session session(effect);
    PseudoRandom random(20240611);
    std::vector<float> output;

    session.dispatch(EffectOpcode::open);
    session.dispatch(EffectOpcode::setBlockSize, 0, longestBlock);
    session.setParameter(0, thresholdAt(-46));
    session.setParameter(1, 199.0f / 4999.0f);
    session.setParameter(2, 19.0f / 99.0f);

    // Two channels at 48000 Hz: two speakers, the second over a louder floor.
    SpeechLikeSignal left(1, 48000), right(2, 48000, 60);
    session.dispatch(EffectOpcode::suspendResume, 0, 1);
    session.run(2, 28800, {&left, &right}, random, output);
    session.dispatch(EffectOpcode::suspendResume, 0, 0);

    // One channel at 44100 Hz; the unconnected second input carries a loud
    // signal that must play no part.
    host.sampleRate = 44100;
    // The host's answers change while the effect is suspended and before it is told the new rate,
    // so callback and opcode agree on 44100 Hz.
    host.secondInputConnected = false;
    session.dispatch(EffectOpcode::setSampleRate, 0, 0, nullptr, 44100.0f);
    SpeechLikeSignal mono(3, 44100, 30), ignored(4, 44100, 20000);
    session.dispatch(EffectOpcode::suspendResume, 0, 1);
    // Adds 22050 samples to the 2 * 28800 of the first part, 79650 in all.
    session.run(1, 22050, {&mono, &ignored}, random, output);
    session.dispatch(EffectOpcode::suspendResume, 0, 0);

    session.dispatch(EffectOpcode::close);
    return output;
}
