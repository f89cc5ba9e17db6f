#pragma once

#include <vector>

namespace sfxhost::audiofile {

// The channels' places (libsndfile's SF_CHANNEL_MAP_ values) that a format
// defines by the channel count alone, where its files name none: FLAC's
// for 3 to 8 channels (5.1 is front left, right, centre, LFE, rear left,
// rear right, as a WAV's channel mask has them). Empty for other formats and
// counts, mono and stereo included, which need no mask.
std::vector<int> impliedChannelMap(int format, int channels);

} // namespace sfxhost::audiofile
