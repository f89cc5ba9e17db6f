#pragma once

namespace sfxhost::audiofile {

// The bytes of one sample of a libsndfile sample type (the format's
// SF_FORMAT_SUBMASK part) that stores samples uncompressed, at a fixed width;
// 0 for the others (compressed and variable-rate codecs).
int bytesPerSample(int format);

} // namespace sfxhost::audiofile
