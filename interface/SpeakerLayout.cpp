#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "AudioEffectX.h"
#include "SpeakerLayout.h"

namespace {

// The largest count whose block size fits in a size_t. Only where size_t has
// 32 bits can an int32 count exceed it.
constexpr std::size_t largestSpeakerCount = (SIZE_MAX - sizeof(SpeakerLayout)) / sizeof(SpeakerEntry);

// Layouts are raw blocks from calloc, freed with free: create and release agree.
void freeLayout(SpeakerLayout** place)
{
    std::free(*place);
    *place = nullptr;
}

} // namespace

bool AudioEffectX::createSpeakerLayout(SpeakerLayout** place, int32_t count)
{
    freeLayout(place);
    if (count < 0 || std::cmp_greater(count, largestSpeakerCount)) return false;
    // calloc leaves layoutType and every entry zero.
    void* block = std::calloc(1, speakerLayoutBytes(static_cast<std::size_t>(count)));
    if (!block) return false;
    SpeakerLayout* layout = static_cast<SpeakerLayout*>(block);
    layout->speakerCount = count;
    *place = layout;
    return true;
}

bool AudioEffectX::releaseSpeakerLayout(SpeakerLayout** place)
{
    freeLayout(place);
    return true;
}

bool AudioEffectX::copySpeakerEntry(SpeakerEntry* destination, const SpeakerEntry* source)
{
    if (!destination || !source) return false;
    // Copying past the name field would read and write the neighbouring fields.
    const void* terminator = std::memchr(source->speakerName, 0, sizeof source->speakerName);
    if (!terminator) return false;
    const std::size_t nameBytes = static_cast<const char*>(terminator) - source->speakerName + 1;
    // memmove: an entry may be copied onto itself.
    std::memmove(destination->speakerName, source->speakerName, nameBytes);
    destination->speakerType = source->speakerType;
    for (std::size_t k = 0; k < std::size(source->values); ++k)
        destination->values[k] = source->values[k];
    for (std::size_t k = 0; k < std::size(source->extraWords); ++k)
        destination->extraWords[k] = source->extraWords[k];
    return true;
}

bool AudioEffectX::cloneSpeakerLayout(SpeakerLayout** place, const SpeakerLayout* source)
{
    // Releasing the place first would free the very source it is to copy.
    if (!source || source == *place) return false;
    if (!releaseSpeakerLayout(place)) return false;
    if (!createSpeakerLayout(place, source->speakerCount)) return false;
    SpeakerLayout* copy = *place;
    copy->layoutType = source->layoutType;
    for (int32_t i = 0; i < copy->speakerCount; ++i)
        if (!copySpeakerEntry(&copy->speakers()[i], &source->speakers()[i])) return false;
    return true;
}
