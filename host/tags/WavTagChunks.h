#pragma once

#include <string>

namespace sfxhost::tags {

// Whether the file at path is a WAV (RIFF WAVE) whose chunks, walked from
// its header to its end, hold no tags: none is a LIST (the INFO texts) or an
// ID3 chunk. TagLib finds nothing in such a file, so it need not be asked.
// False for anything else, and wherever the walk does not end at the file's
// end (a size beyond it, a name that is no chunk's): TagLib judges those.
bool wavWithoutTagChunks(const std::string& path);

} // namespace sfxhost::tags
