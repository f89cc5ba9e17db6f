#include "ChannelMask.h"

#include <sndfile.h>

namespace sfxhost::audiofile {

uint32_t channelMaskOf(const std::vector<int>& channelMap)
{
    // The places in the order of the mask's bits (the mask's front left and
    // right are the map's left and right).
    static constexpr int bits[] = {SF_CHANNEL_MAP_LEFT,
                                   SF_CHANNEL_MAP_RIGHT,
                                   SF_CHANNEL_MAP_CENTER,
                                   SF_CHANNEL_MAP_LFE,
                                   SF_CHANNEL_MAP_REAR_LEFT,
                                   SF_CHANNEL_MAP_REAR_RIGHT,
                                   SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
                                   SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                                   SF_CHANNEL_MAP_REAR_CENTER,
                                   SF_CHANNEL_MAP_SIDE_LEFT,
                                   SF_CHANNEL_MAP_SIDE_RIGHT,
                                   SF_CHANNEL_MAP_TOP_CENTER,
                                   SF_CHANNEL_MAP_TOP_FRONT_LEFT,
                                   SF_CHANNEL_MAP_TOP_FRONT_CENTER,
                                   SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
                                   SF_CHANNEL_MAP_TOP_REAR_LEFT,
                                   SF_CHANNEL_MAP_TOP_REAR_CENTER,
                                   SF_CHANNEL_MAP_TOP_REAR_RIGHT};
    constexpr int count = static_cast<int>(sizeof bits / sizeof bits[0]);
    for (const int place : channelMap)
        if (place <= SF_CHANNEL_MAP_INVALID || place >= SF_CHANNEL_MAP_MAX) return 0;
    uint32_t mask = 0;
    int bit = -1;
    for (const int place : channelMap) {
        // Each place is looked for after the last one's bit: a place found
        // nowhere after it leaves the bit where it was.
        const int last = bit;
        for (int k = bit + 1; k < count; ++k)
            if (bits[k] == place) {
                bit = k;
                break;
            }
        if (bit <= last) return 0;
        mask += uint32_t{1} << bit;
    }
    return mask;
}

uint32_t writtenChannelMask(uint32_t mask, int channels)
{
    if (mask != 0) return mask;
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x1 | 0x2;
    case 4: return 0x1 | 0x2 | 0x10 | 0x20;
    case 6: return 0x3F;
    case 8: return 0xFF;
    default: return 0;
    }
}

} // namespace sfxhost::audiofile
