#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sfxhost::audiofile {

// The texts of a WAV (title, artist, ...) as libsndfile keeps them when they
// are set before the first frame, and the LIST chunk of INFO entries it
// writes for them at the front of the file. It takes or refuses each text as
// the library does: a kind it has no entry for is refused, an empty text
// too (but the software's, which becomes the library's own name), a kind
// set again replaces the earlier text and moves to the end, and at most 32
// are set in all; the software's text gains the library's name and version.
// The licence is taken but written nowhere, as by the library.
class WavTexts {
  public:
    // Sets texts (libsndfile's SF_STR_ kind and text) in order; answers the
    // kinds it took.
    std::vector<int> set(const std::vector<std::pair<int, std::string>>& texts);
    // The LIST chunk, empty where no text was taken.
    std::string listChunk() const;

  private:
    struct Slot {
        int kind; // -1: replaced
        std::string text;
    };
    std::vector<Slot> slots_;
};

} // namespace sfxhost::audiofile
