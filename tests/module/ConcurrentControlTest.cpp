// The built module with its parameters and programs changed from a second
// thread while the first processes, as a host's user interface does. The
// effect takes no lock: each change reaches the engine as relaxed atomic
// 32-bit stores, which the engine reads by relaxed atomic loads as either
// old or new values. Under ThreadSanitizer nothing may show: nothing is
// suppressed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "EffectDescriptor.h"
#include "EffectOpcode.h"
#include "HostOpcode.h"
#include "PluginModule.h"

using namespace sfxhost::loader;

namespace {

int32_t SFX_CALLBACK host(EffectDescriptor*, int32_t opcode, int32_t, int32_t, void*, float)
{
    switch (opcode) {
    case HostOpcode::hostVersion: return 1;
    case HostOpcode::sampleRate: return 48000;
    default: return 0; // everything connected
    }
}

TEST(ConcurrentControl, ParametersAndProgramsChangeWhileProcessing)
{
    const PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    EffectDescriptor* effect = module.entry()(host);
    ASSERT_NE(effect, nullptr);
    effect->dispatchEntry(effect, EffectOpcode::open, 0, 0, nullptr, 0.0f);
    effect->dispatchEntry(effect, EffectOpcode::suspendResume, 0, 1, nullptr, 0.0f);

    constexpr int32_t block = 256;
    std::atomic<bool> processing{true};
    std::atomic<int> blocksDone{0};
    bool finite = true;
    std::thread audio([&] {
        std::vector<float> left(block), right(block), outLeft(block), outRight(block);
        float* inputs[] = {left.data(), right.data()};
        float* outputs[] = {outLeft.data(), outRight.data()};
        for (int n = 0; n < 400; ++n) {
            for (int32_t f = 0; f < block; ++f) {
                left[f] = (n * block + f) % 90 < 45 ? 0.3f : -0.3f;
                right[f] = (n % 7 == 0) ? 0.0f : -left[f] * 0.01f;
            }
            effect->processOverwriteEntry(effect, inputs, outputs, block);
            for (int32_t f = 0; f < block; ++f)
                finite = finite && std::isfinite(outLeft[f]) && std::isfinite(outRight[f]);
            blocksDone.store(n + 1, std::memory_order_relaxed);
        }
        processing = false;
    });

    // The control side: values, programs and names, for as long as audio runs.
    int changes = 0;
    while (processing) {
        const int32_t index = changes % 4;
        effect->setParameterEntry(effect, index, static_cast<float>(changes % 100) / 99.0f);
        (void)effect->getParameterEntry(effect, index);
        if (changes % 5 == 0) effect->dispatchEntry(effect, EffectOpcode::setProgram, 0, changes % 16, nullptr, 0.0f);
        if (changes % 11 == 0) {
            char name[32] = "Automated";
            effect->dispatchEntry(effect, EffectOpcode::setProgramName, 0, 0, name, 0.0f);
            effect->dispatchEntry(effect, EffectOpcode::getProgramName, 0, 0, name, 0.0f);
        }
        ++changes;
        // At a user's pace rather than flat out, so that a race report can
        // still show both sides.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    audio.join();

    EXPECT_EQ(blocksDone.load(), 400);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(finite);
    effect->dispatchEntry(effect, EffectOpcode::suspendResume, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(effect->dispatchEntry(effect, EffectOpcode::close, 0, 0, nullptr, 0.0f), 1);
}

} // namespace
