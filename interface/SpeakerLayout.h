#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One speaker of a layout: 112 bytes, no gaps. Nothing in the system reads
// values, speakerType or extraWords; the layout operations only copy them.
struct SpeakerEntry {
    float values[4];
    char speakerName[64]; // zero-terminated within the 64 bytes (at most 63 characters)
    int32_t speakerType;
    uint32_t extraWords[7];
};

// A speaker arrangement: an 8-byte header followed directly by speakerCount
// entries, entry i at byte 8 + 112 i, in one block of 8 + 112 speakerCount
// bytes. Only AudioEffectX::createSpeakerLayout makes one and only
// releaseSpeakerLayout (or a later create on the same place) frees it.
struct SpeakerLayout {
    int32_t layoutType;
    int32_t speakerCount;

    // The entries that follow the header in the same block. The header
    // declares no array of its own, so that a layout of no speakers is the
    // 8-byte header alone.
    SpeakerEntry* speakers()
    {
        return reinterpret_cast<SpeakerEntry*>(reinterpret_cast<unsigned char*>(this) + sizeof *this);
    }
    const SpeakerEntry* speakers() const
    {
        return reinterpret_cast<const SpeakerEntry*>(reinterpret_cast<const unsigned char*>(this) + sizeof *this);
    }
};

// The size of the block that holds a layout of count speakers.
constexpr std::size_t speakerLayoutBytes(std::size_t count)
{
    return sizeof(SpeakerLayout) + count * sizeof(SpeakerEntry);
}

// Neither record holds a pointer, so the layout is the same on every build.
static_assert(std::is_standard_layout_v<SpeakerEntry> && std::is_trivially_copyable_v<SpeakerEntry>);
static_assert(std::is_standard_layout_v<SpeakerLayout> && std::is_trivially_copyable_v<SpeakerLayout>);
static_assert(sizeof(SpeakerEntry) == 112);
static_assert(offsetof(SpeakerEntry, values) == 0);
static_assert(offsetof(SpeakerEntry, speakerName) == 16);
static_assert(offsetof(SpeakerEntry, speakerType) == 80);
static_assert(offsetof(SpeakerEntry, extraWords) == 84);
static_assert(sizeof(SpeakerLayout) == 8);
static_assert(offsetof(SpeakerLayout, layoutType) == 0);
static_assert(offsetof(SpeakerLayout, speakerCount) == 4);
static_assert(alignof(SpeakerEntry) <= sizeof(SpeakerLayout)); // entry 0 is aligned in the block
static_assert(speakerLayoutBytes(3) == 8 + 3 * 112);
