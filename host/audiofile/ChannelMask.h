#pragma once

#include <cstdint>
#include <vector>

namespace sfxhost::audiofile {

// The speaker mask of an extensible WAV (and of RF64), as libsndfile derives
// it from a channel map (SoundFileReader::channelMap): one bit for each
// channel's place, the places in the mask's own order. A map that names a
// place the mask has no bit for, names places out of that order, or holds a
// value that is no place gives 0, as does an empty map.
uint32_t channelMaskOf(const std::vector<int>& channelMap);

// The mask written for mask 0: the usual places of 1, 2, 4, 6 and 8
// channels (mono as the centre, quad, 5.1, 7.1), and none for any other
// count.
uint32_t writtenChannelMask(uint32_t mask, int channels);

} // namespace sfxhost::audiofile
