/*
 * Gives the speaker order that FLAC fixes for 3 to 8 channels, as a list that channelMaskOf() can
 * turn into a mask.
 */
#include "ImpliedChannelMap.h"

#include <sndfile.h>

namespace sfxhost::audiofile {

std::vector<int> impliedChannelMap(int format, int channels)
{
    // Compares the container bits alone, so the sample format does not matter.
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC) return {};
    constexpr int left = SF_CHANNEL_MAP_LEFT, right = SF_CHANNEL_MAP_RIGHT, centre = SF_CHANNEL_MAP_CENTER,
                  lfe = SF_CHANNEL_MAP_LFE, rearLeft = SF_CHANNEL_MAP_REAR_LEFT, rearRight = SF_CHANNEL_MAP_REAR_RIGHT,
                  rearCentre = SF_CHANNEL_MAP_REAR_CENTER, sideLeft = SF_CHANNEL_MAP_SIDE_LEFT,
                  sideRight = SF_CHANNEL_MAP_SIDE_RIGHT;
    switch (channels) {
    case 3: return {left, right, centre};
    case 4: return {left, right, rearLeft, rearRight};
    case 5: return {left, right, centre, rearLeft, rearRight};
    case 6: return {left, right, centre, lfe, rearLeft, rearRight};
    // One rear centre and a side pair, in the mask's bit order: channelMaskOf() makes 0x70F of it.
    case 7: return {left, right, centre, lfe, rearCentre, sideLeft, sideRight};
    case 8: return {left, right, centre, lfe, rearLeft, rearRight, sideLeft, sideRight};
    default: return {};
    }
}

} // namespace sfxhost::audiofile
