#pragma once

#include <cstddef>
#include <string>

namespace sfxhost::audiofile {

// Where the first MPEG layer III frame of an MP3's beginning lies: after an
// ID3v2 tag, if one leads. Answers whether bytes hold all of it.
struct Mp3FrameSpan {
    enum class Found { whole, needMore, none } found = Found::none;
    size_t begin = 0, end = 0; // the frame's bytes, when whole
};

Mp3FrameSpan firstMp3Frame(const std::string& bytes);

} // namespace sfxhost::audiofile
