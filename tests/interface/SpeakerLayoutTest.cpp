// The speaker layouts: creating, releasing, copying and cloning them. These
// run under the sanitizer build, which reports a leaked, doubly freed or
// overrun layout.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffectX.h"
#include "SpeakerLayout.h"

namespace {

class PlainEffect : public AudioEffectX {
  public:
    PlainEffect() : AudioEffectX(nullptr, 1, 1) {}
    void process(float**, float**, int32_t) override {}
};

bool allZero(const void* bytes, std::size_t size)
{
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t k = 0; k < size; ++k)
        if (byte[k] != 0) return false;
    return true;
}

// An entry with every field set, its name followed by bytes that are not zero.
SpeakerEntry filledEntry(const char* name, int32_t seed)
{
    SpeakerEntry entry;
    // With 'x' behind the terminator, a test can tell a name copied up to its end from a whole
    // field copied: in a zeroed entry the first leaves zeros there, the second brings the 'x'
    // bytes along.
    std::memset(&entry, 'x', sizeof entry);
    // Steps of 0.25 are exact in a float, so copies can be compared with EXPECT_EQ. Seed 2 gives
    // the values 2.0, 2.25, 2.5 and 2.75, then type 20 and words 200 to 206.
    for (int k = 0; k < 4; ++k)
        entry.values[k] = static_cast<float>(seed) + 0.25f * static_cast<float>(k);
    // The + 1 brings the terminator along, so a name may have at most 63 characters; a longer one
    // would run past the 64 bytes of the field.
    std::memcpy(entry.speakerName, name, std::strlen(name) + 1);
    entry.speakerType = seed * 10;
    for (int k = 0; k < 7; ++k)
        entry.extraWords[k] = static_cast<uint32_t>(seed * 100 + k);
    return entry;
}

// Names are compared as C strings, so the bytes behind the terminator may differ; tests that care
// about those look at them separately.
void expectSameFields(const SpeakerEntry& copy, const SpeakerEntry& source)
{
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(copy.values[k], source.values[k]);
    EXPECT_STREQ(copy.speakerName, source.speakerName);
    EXPECT_EQ(copy.speakerType, source.speakerType);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(copy.extraWords[k], source.extraWords[k]);
}

// Holds one place and releases whatever it holds at the end.
class SpeakerLayouts : public testing::Test {
  protected:
    // googletest calls this after a failed ASSERT too, so a test may return early without leaking.
    // A place that is still null may be released as well.
    void TearDown() override
    {
        effect.releaseSpeakerLayout(&place);
        effect.releaseSpeakerLayout(&source);
    }

    // A source layout of the given entries, made by the effect itself.
    SpeakerLayout* makeSource(int32_t layoutType, std::initializer_list<SpeakerEntry> entries)
    {
        // EXPECT, because a failing ASSERT returns without a value and so does not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(effect.createSpeakerLayout(&source, static_cast<int32_t>(entries.size())));
        source->layoutType = layoutType;
        int32_t i = 0;
        for (const SpeakerEntry& entry : entries)
            source->speakers()[i++] = entry;
        return source;
    }

    PlainEffect effect;
    SpeakerLayout* place = nullptr;
    SpeakerLayout* source = nullptr;
};

TEST_F(SpeakerLayouts, CreateWithNoSpeakersIsTheHeaderAlone)
{
    ASSERT_TRUE(effect.createSpeakerLayout(&place, 0));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->layoutType, 0);
    EXPECT_EQ(place->speakerCount, 0);
}

TEST_F(SpeakerLayouts, CreateOverAHeldLayoutReplacesItWithZeroedEntries)
{
    ASSERT_TRUE(effect.createSpeakerLayout(&place, 3));
    place->layoutType = 9;
    for (int32_t i = 0; i < 3; ++i)
        place->speakers()[i] = filledEntry("Old", i + 1);

    ASSERT_TRUE(effect.createSpeakerLayout(&place, 2));
    EXPECT_EQ(place->layoutType, 0);
    EXPECT_EQ(place->speakerCount, 2);
    EXPECT_TRUE(allZero(place->speakers(), 2 * sizeof(SpeakerEntry)));
    // Entry i sits at byte 8 + 112 i of the block.
    const auto* start = reinterpret_cast<const unsigned char*>(place);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&place->speakers()[1]), start + 8 + 112);
}

TEST_F(SpeakerLayouts, CreateRefusesCountsItCannotSizeAndLeavesThePlaceEmpty)
{
    std::vector<int32_t> counts = {-1, INT32_MIN};
    // Only where size_t has 32 bits can an int32 count overflow the block size.
    constexpr std::size_t firstOverflowing = (SIZE_MAX - 8) / 112 + 1;
    // With a 32-bit size_t, (4294967295 - 8) / 112 + 1 is 38347923, the first count whose entries
    // and 8-byte header no longer fit. With 64 bits the result lies far beyond INT32_MAX and only
    // the negative counts are tried.
    if constexpr (firstOverflowing <= INT32_MAX) counts.push_back(static_cast<int32_t>(firstOverflowing));
    if constexpr (sizeof(std::size_t) == 4) counts.push_back(INT32_MAX);

    for (int32_t count : counts) {
        // Each round starts from a held layout, so a refusal that returned early without emptying
        // the place would be noticed.
        ASSERT_TRUE(effect.createSpeakerLayout(&place, 1));
        EXPECT_FALSE(effect.createSpeakerLayout(&place, count)) << "count " << count;
        EXPECT_EQ(place, nullptr) << "count " << count; // and the held layout freed
    }
}

TEST_F(SpeakerLayouts, ReleaseEmptiesThePlaceAndMayBeRepeated)
{
    EXPECT_TRUE(effect.releaseSpeakerLayout(&place));
    EXPECT_EQ(place, nullptr);
    ASSERT_TRUE(effect.createSpeakerLayout(&place, 2));
    EXPECT_TRUE(effect.releaseSpeakerLayout(&place));
    EXPECT_EQ(place, nullptr);
    EXPECT_TRUE(effect.releaseSpeakerLayout(&place));
    EXPECT_EQ(place, nullptr);
}

TEST(SpeakerEntryCopy, NameStopsAtItsTerminator)
{
    PlainEffect effect;
    SpeakerEntry destination = filledEntry("ABCDEFGHIJ", 1);
    const SpeakerEntry source = filledEntry("xyz", 2);

    ASSERT_TRUE(effect.copySpeakerEntry(&destination, &source));
    // Only "xyz" and its terminator are written, 4 bytes over "ABCD"; "EFGHIJ" and the old
    // terminator stay. The length 11 is given because a plain C string would end at the first
    // zero.
    EXPECT_EQ(std::string(destination.speakerName, 11), std::string("xyz\0EFGHIJ\0", 11));
    EXPECT_EQ(destination.speakerName[11], 'x'); // the fill behind the old name
    expectSameFields(destination, source);
}

TEST(SpeakerEntryCopy, AFullNameFieldIsCopiedWhole)
{
    PlainEffect effect;
    SpeakerEntry destination = filledEntry("", 1);
    // 63 characters and the terminator fill the field exactly; a copy of one byte more would land
    // in speakerType.
    const SpeakerEntry source = filledEntry(std::string(63, 'n').c_str(), 2);

    ASSERT_TRUE(effect.copySpeakerEntry(&destination, &source));
    EXPECT_EQ(std::memcmp(destination.speakerName, source.speakerName, 64), 0);
    EXPECT_EQ(destination.speakerType, source.speakerType); // the field behind the name
}

TEST(SpeakerEntryCopy, RefusesNullsAndUnterminatedNamesWithoutCopying)
{
    PlainEffect effect;
    SpeakerEntry unterminated = filledEntry("", 2);
    // There is no zero within the 64 bytes, so a search for the end of the name finds none inside
    // the field.
    std::memset(unterminated.speakerName, 'u', sizeof unterminated.speakerName);
    const SpeakerEntry before = filledEntry("Left", 1);
    SpeakerEntry destination = before;

    EXPECT_FALSE(effect.copySpeakerEntry(&destination, &unterminated));
    EXPECT_FALSE(effect.copySpeakerEntry(&destination, nullptr));
    EXPECT_FALSE(effect.copySpeakerEntry(nullptr, &before));
    // All 112 bytes are compared, so a refusal that had already copied the values before looking
    // at the name would fail here.
    EXPECT_EQ(std::memcmp(&destination, &before, sizeof before), 0);
}

TEST_F(SpeakerLayouts, CloneOfNoSpeakersKeepsTheType)
{
    makeSource(5, {});
    ASSERT_TRUE(effect.cloneSpeakerLayout(&place, source));
    ASSERT_NE(place, nullptr);
    EXPECT_NE(place, source);
    EXPECT_EQ(place->layoutType, 5);
    EXPECT_EQ(place->speakerCount, 0);
}

TEST_F(SpeakerLayouts, CloneCopiesEveryEntryIntoANewLayout)
{
    makeSource(7, {filledEntry("Left", 1), filledEntry("Right", 2), filledEntry("", 3)});
    ASSERT_TRUE(effect.createSpeakerLayout(&place, 1)); // released by the clone

    ASSERT_TRUE(effect.cloneSpeakerLayout(&place, source));
    ASSERT_NE(place, source);
    EXPECT_EQ(place->layoutType, 7);
    ASSERT_EQ(place->speakerCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
        const SpeakerEntry& copy = place->speakers()[i];
        expectSameFields(copy, source->speakers()[i]);
        const std::size_t nameLength = std::strlen(copy.speakerName);
        // The check starts at the terminator: for "Left", bytes 4 to 63 must be zero although the
        // source holds 'x' from byte 5 on. It passes because a new layout starts zeroed and the
        // copy ends with the name.
        EXPECT_TRUE(allZero(copy.speakerName + nameLength, 64 - nameLength)) << "entry " << i;
    }
}

TEST_F(SpeakerLayouts, CloneRefusesANullSourceOrItsOwnPlaceAndTouchesNothing)
{
    ASSERT_TRUE(effect.createSpeakerLayout(&place, 1));
    place->layoutType = 3;
    place->speakers()[0] = filledEntry("Centre", 4);
    SpeakerLayout* const held = place;

    EXPECT_FALSE(effect.cloneSpeakerLayout(&place, nullptr));
    EXPECT_EQ(place, held);
    // Releasing the place first would free the source it is to copy.
    EXPECT_FALSE(effect.cloneSpeakerLayout(&place, place));
    ASSERT_EQ(place, held);
    EXPECT_EQ(place->layoutType, 3);
    EXPECT_STREQ(place->speakers()[0].speakerName, "Centre");
}

TEST_F(SpeakerLayouts, CloneOfANegativeCountFailsWithAnEmptyPlace)
{
    // A bare header on the stack with no entries behind it. The clone releases the place before
    // the count of -1 is refused, so, unlike with a null source, the old layout is gone.
    SpeakerLayout header{2, -1};
    ASSERT_TRUE(effect.createSpeakerLayout(&place, 1));
    EXPECT_FALSE(effect.cloneSpeakerLayout(&place, &header));
    EXPECT_EQ(place, nullptr);
}

// Copies only the first allowedCopies entries and refuses the next; records
// every call that the clone makes through the virtual table.
class FailingCopyEffect : public PlainEffect {
  public:
    explicit FailingCopyEffect(int allowed) : allowedCopies(allowed) {}
    bool releaseSpeakerLayout(SpeakerLayout** place) override
    {
        calls += "release;";
        return PlainEffect::releaseSpeakerLayout(place);
    }
    bool createSpeakerLayout(SpeakerLayout** place, int32_t count) override
    {
        // The expected strings have nothing between create(3) and the first copy, so a create that
        // released through the virtual table would show up as an extra release.
        calls += "create(" + std::to_string(count) + ");";
        return PlainEffect::createSpeakerLayout(place, count);
    }
    bool copySpeakerEntry(SpeakerEntry* destination, const SpeakerEntry* source) override
    {
        // Logged before the refusal, so the failing call counts too: with one copy allowed the log
        // shows two.
        calls += "copy;";
        if (allowedCopies == 0) return false;
        --allowedCopies;
        return PlainEffect::copySpeakerEntry(destination, source);
    }
    int allowedCopies;
    std::string calls;
};

TEST(SpeakerLayoutClone, StopsAtTheFirstFailedCopyAndKeepsWhatItBuilt)
{
    struct {
        int allowedCopies;
        const char* calls;
    } const cases[] = {
        {0, "release;create(3);copy;"},
        {1, "release;create(3);copy;copy;"},
        {3, "release;create(3);copy;copy;copy;"},
    };
    for (const auto& c : cases) {
        FailingCopyEffect effect(c.allowedCopies);
        SpeakerLayout* source = nullptr;
        // The qualified name bypasses the override, so building the source leaves calls empty and
        // the log holds only what the clone does.
        ASSERT_TRUE(effect.PlainEffect::createSpeakerLayout(&source, 3));
        source->layoutType = 6;
        for (int32_t i = 0; i < 3; ++i)
            source->speakers()[i] = filledEntry("Surround", i + 1);
        SpeakerLayout* place = nullptr;

        EXPECT_EQ(effect.cloneSpeakerLayout(&place, source), c.allowedCopies == 3);
        EXPECT_EQ(effect.calls, c.calls);
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->layoutType, 6);
        for (int32_t i = 0; i < 3; ++i) {
            // A failed clone is not rolled back: with one copy allowed, entry 0 matches the
            // source, entries 1 and 2 are still zero from the create, and the caller has to
            // release the layout.
            if (i < c.allowedCopies)
                expectSameFields(place->speakers()[i], source->speakers()[i]);
            else
                EXPECT_TRUE(allZero(&place->speakers()[i], sizeof(SpeakerEntry))) << "entry " << i;
        }
        effect.PlainEffect::releaseSpeakerLayout(&place);
        effect.PlainEffect::releaseSpeakerLayout(&source);
    }
}

} // namespace
