#pragma once

#include <string>

namespace sfxhost::audiofile {

// What completes an output of no frames where the encoder alone leaves no
// file that decoders take: they read a file of these formats only when it
// holds some audio data, so these hold data that decodes to nothing.

// An MP3 of no audio at the rate (one of MPEG's nine) and channels (1 or
// 2): an info frame, then two frames of silence that its encoder delay and
// padding take away again, for decoders that honour them (the others give
// the frames' samples of silence). Empty for another rate.
std::string emptyMp3(int channels, int sampleRate);

// The page that ends an Ogg Opus stream of no audio, after headerPages (its
// identification and comment pages, as the encoder wrote them): one packet
// of a single frame without data (which decoders take for silence), and a
// granule position that trims all of it away. Empty when headerPages are
// not those of an Ogg Opus stream.
std::string opusEndOfStream(const std::string& headerPages);

} // namespace sfxhost::audiofile
