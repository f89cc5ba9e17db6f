// The built module, loaded as a host loads it: found by name, probed, used
// through its descriptor and closed through the dispatch entry.

#include <gtest/gtest.h>

#include <cstring>

#include "AudioEffect.h"
#include "EffectDescriptor.h"
#include "FourCharCode.h"
#include "HostOpcode.h"
#include "PluginModule.h"
#include "TestHost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace sfxhost::loader;

namespace {

// Looks up an export beyond the entry point in a module that a PluginModule has already loaded.
// The pointer is good only while that PluginModule keeps the module loaded, so tests declare the
// module first.
template <typename Function> Function findSymbol(const char* module, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), name)));
#else
    // RTLD_NOLOAD gives a handle only if the module is already in memory, so a lookup never loads
    // a second copy with counters of its own. A handle obtained this way still adds a reference,
    // which the dlclose below gives back.
    void* handle = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    void* symbol = handle ? dlsym(handle, name) : nullptr;
    if (handle) dlclose(handle);
    return reinterpret_cast<Function>(symbol);
#endif
}

TEST(Module, ExportsTheEntryByName)
{
    PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
}

TEST(Module, ProbesTheHostVersionWithANullEffect)
{
    PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    TestHost host;
    EffectDescriptor* effect = module.entry()(TestHost::callback);
    ASSERT_NE(effect, nullptr);
    // An assertion that ends the test, since reading the first request of an empty list would be
    // undefined.
    ASSERT_FALSE(host.requests.empty());
    // The effect is null because the probe comes before any descriptor exists; its answer decides
    // whether one is made.
    EXPECT_EQ(host.requests[0], (HostRequest{nullptr, HostOpcode::hostVersion, 0, 0, nullptr, 0.0f}));

    // Every later request carries the effect's own descriptor.
    effect->dispatchEntry(effect, 0, 0, 0, nullptr, 0.0f);
    effect->dispatchEntry(effect, 12, 0, 1, nullptr, 0.0f);
    effect->dispatchEntry(effect, 12, 0, 0, nullptr, 0.0f);
    // Starts at 1 to pass over the probe.
    for (size_t i = 1; i < host.requests.size(); ++i)
        EXPECT_EQ(host.requests[i].effect, effect) << "request " << i;
    // Opcode 1 is close. Through the entry it also destroys the object, so the descriptor must not
    // be touched afterwards.
    EXPECT_EQ(effect->dispatchEntry(effect, 1, 0, 0, nullptr, 0.0f), 1);
}

// Uses the counting module, whose live count shows that no object was left behind, which a null
// answer alone would not.
TEST(Module, AHostAnsweringZeroGetsNoEffect)
{
    PluginModule module(COUNTING_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    auto live = findSymbol<int (*)()>(COUNTING_MODULE, "countingEffectsLive");
    ASSERT_NE(live, nullptr);

    TestHost host;
    host.answer(HostOpcode::hostVersion, 0);
    EXPECT_EQ(module.entry()(TestHost::callback), nullptr);
    EXPECT_EQ(live(), 0);
    // The probe is the only request: after an answer of 0 the host is asked nothing more.
    EXPECT_EQ(host.requests.size(), 1u);
}

TEST(Module, NoCallbackGetsNoEffect)
{
    PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    EXPECT_EQ(module.entry()(nullptr), nullptr);
}

TEST(Module, DescriptorBytes)
{
    PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    TestHost host;
    EffectDescriptor* effect = module.entry()(TestHost::callback);
    ASSERT_NE(effect, nullptr);

    int32_t magic;
    // Copies the first four bytes rather than reading the member, so the test also fixes the magic
    // at offset 0.
    std::memcpy(&magic, effect, sizeof magic);
    EXPECT_EQ(magic, fourCharCode("SfxP"));
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_EQ(effect->user, nullptr);
    EXPECT_EQ(effect->reserved1, 0);
    EXPECT_EQ(effect->reserved2, 0);
    for (uint8_t byte : effect->reservedTail)
        EXPECT_EQ(byte, 0);
    // Only with 4-byte pointers do these offsets hold; wider pointers move the fields behind them.
    if (sizeof(void*) == 4) {
        // The 32-bit layout: bytes 84 to 143 are the reserved tail.
        const auto* bytes = reinterpret_cast<const uint8_t*>(effect);
        for (int i = 84; i < 144; ++i)
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        // The last entry pointer takes bytes 80 to 83, directly before the tail that starts at 84.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&effect->processOverwriteEntry) - bytes, 80);
    }
    EXPECT_EQ(effect->dispatchEntry(effect, 1, 0, 0, nullptr, 0.0f), 1);
}

TEST(Module, DescriptorOfTheNoiseGate)
{
    PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    TestHost host;
    EffectDescriptor* effect = module.entry()(TestHost::callback);
    ASSERT_NE(effect, nullptr);

    EXPECT_EQ(effect->programCount, 16);
    EXPECT_EQ(effect->parameterCount, 4);
    EXPECT_EQ(effect->inputCount, 2);
    EXPECT_EQ(effect->outputCount, 2);
    // 24 is 8 + 16, two flag bits and no others.
    EXPECT_EQ(effect->flags, 24u); // can-mono and can-overwrite
    EXPECT_EQ(effect->effectId, fourCharCode("QdNG"));
    EXPECT_EQ(effect->latency, 0); // until open
    EXPECT_EQ(effect->dispatchEntry(effect, 1, 0, 0, nullptr, 0.0f), 1);
}

// Two effects live at once, so closing the first also shows that the second is left alone.
TEST(Module, CloseThroughTheEntryClosesThenDestroys)
{
    PluginModule module(COUNTING_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    auto live = findSymbol<int (*)()>(COUNTING_MODULE, "countingEffectsLive");
    auto events = findSymbol<int (*)()>(COUNTING_MODULE, "countingEffectEvents");
    ASSERT_NE(live, nullptr);
    ASSERT_NE(events, nullptr);

    TestHost host;
    EffectDescriptor* first = module.entry()(TestHost::callback);
    EffectDescriptor* second = module.entry()(TestHost::callback);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(live(), 2);

    // The event record belongs to the module and may already hold digits, so each check compares
    // against the value just before.
    const int before = events();
    EXPECT_EQ(first->dispatchEntry(first, 1, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(live(), 1);
    // Two events append two digits. From 0, close gives 1 and destruction 12; the opposite order
    // would give 21.
    EXPECT_EQ(events() - before * 100, 12) << "close must run before destruction";

    // The object's own dispatch only closes, answers 0 and destroys nothing.
    const int beforeOwn = events();
    // Bypasses the entry and calls the object directly: one digit is appended, 12 becoming 121,
    // and the live count stays at 1.
    EXPECT_EQ(effectOf(second)->dispatch(1, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(events() - beforeOwn * 10, 1);
    EXPECT_EQ(live(), 1);
    // The second effect is still whole, so it can be closed again through the entry, which this
    // time destroys it.
    EXPECT_EQ(second->dispatchEntry(second, 1, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(live(), 0);
}

} // namespace
