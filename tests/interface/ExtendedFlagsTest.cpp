// Every flag setter, the base class's and the extended class's, and the
// category that the instrument bit decides.

#include <gtest/gtest.h>

#include "AudioEffectX.h"
#include "EffectFlags.h"

namespace {

// Has no callback, as setting flags and reading the category work without a host.
class PlainEffect : public AudioEffectX {
  public:
    PlainEffect() : AudioEffectX(nullptr, 1, 1) {}
    void process(float**, float**, int32_t) override {}
};

TEST(Flags, EverySetterChangesOnlyItsOwnBit)
{
    // Setters inherited from the base class convert implicitly to member pointers of the derived
    // class, so both classes' setters fit one table.
    struct Setter {
        void (AudioEffectX::*set)(bool);
        uint32_t bit;
    } const setters[] = {
        {&AudioEffectX::setHasClipIndicator, EffectFlags::hasClipIndicator},
        {&AudioEffectX::setHasMeter, EffectFlags::hasMeter},
        {&AudioEffectX::setCanMono, EffectFlags::canMono},
        {&AudioEffectX::setCanOverwrite, EffectFlags::canOverwrite},
        {&AudioEffectX::setProgramsAsBlocks, EffectFlags::programsAsBlocks},
        {&AudioEffectX::setIsInstrument, EffectFlags::isInstrument},
        {&AudioEffectX::setSilentWhenStopped, EffectFlags::silentWhenStopped},
        {&AudioEffectX::setAsynchronous, EffectFlags::asynchronous},
        {&AudioEffectX::setHasOwnBuffer, EffectFlags::hasOwnBuffer},
    };
    // No bits, all but bit 0, and two alternating patterns. Every bit above bit 0 is thus set in
    // some backgrounds and clear in others, which exposes a setter that overwrites its neighbours.
    for (uint32_t background : {0u, 0xFFFFFFFFu & ~1u, 0x5A5A5A5Au, 0xA5A5A5A4u}) {
        for (const Setter& s : setters) {
            PlainEffect effect;
            effect.getDescriptor()->flags = background;
            (effect.*s.set)(true);
            // For background 0x5A5A5A5A and a bit of 0x100 this expects 0x5A5A5B5A.
            EXPECT_EQ(effect.getDescriptor()->flags, background | s.bit);
            (effect.*s.set)(false);
            // Clearing does not restore the background: a bit that was set there before is gone as
            // well.
            EXPECT_EQ(effect.getDescriptor()->flags, background & ~s.bit);
        }
    }
}

TEST(ExtendedFlags, CategoryDependsOnTheInstrumentBitAlone)
{
    // Bit 0x100 alone gives 2, and every other bit together gives 0. The last row sets several
    // neighbouring bits without it.
    struct {
        uint32_t flags;
        int32_t category;
    } const cases[] = {
        {0u, 0}, {0x100u, 2}, {~0x100u, 0}, {~0u, 2}, {0x200u | 0x400u | 0x800u | 0x80u, 0},
    };
    for (const auto& c : cases) {
        PlainEffect effect;
        effect.getDescriptor()->flags = c.flags;
        // The flags are printed in hexadecimal, to match the way the table writes them.
        EXPECT_EQ(effect.getEffectCategory(), c.category) << std::hex << "flags 0x" << c.flags;
    }
}

} // namespace
