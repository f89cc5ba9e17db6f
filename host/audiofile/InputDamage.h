#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxhost::audiofile {

// What was wrong with an input that could still be read. sfxhost reads what
// can be read of a damaged file and reports the rest as a warning (or, asked
// to be strict, as an error): the frames its header promised and the frames
// that came, the frames the decoder could not decode, a checksum that does
// not match.
struct InputDamage {
    struct Range {
        int64_t first = 0, end = 0; // frames first to end - 1
    };

    int64_t framesPromised = -1; // the header's length, when fewer frames came; else -1
    int64_t framesRead = 0;      // frames that came, silence for undecodable ones included
    std::string stoppedBy;       // the reader's reason, when reading ended on an error
    std::vector<Range> replaced; // frames the decoder could not decode, read as silence
    bool checksumMismatch = false;

    // Frames first to end - 1 were read as silence; joined to the range
    // before them where they follow it.
    void replace(int64_t first, int64_t end);

    bool any() const { return framesPromised >= 0 || !stoppedBy.empty() || !replaced.empty() || checksumMismatch; }
    // One line, without the file's name: "damaged: ...".
    std::string describe() const;
};

} // namespace sfxhost::audiofile
