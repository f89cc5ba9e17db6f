#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

namespace sfxhost::audiofile {

// An audio file opened for reading, samples as 32-bit floats (full scale 1.0),
// frames interleaved.
class SoundFileReader {
public:
    // Opens path. Throws HostError (failed), naming the file, when it is
    // missing, empty, not an audio file, or announces more samples than it
    // holds. A file of no frames opens (and reads as nothing).
    explicit SoundFileReader(const std::string& path);
    // Opens audio that the library reads through io (its user pointer
    // `user`), named displayName in messages; the same checks, bar the file's
    // own (missing, folder, empty).
    SoundFileReader(SF_VIRTUAL_IO& io, void* user, const std::string& displayName);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    const std::string& path() const { return path_; }
    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    int64_t frames() const { return info_.frames; }
    int format() const { return info_.format; } // libsndfile's major format and sample type

    // Reads up to frameCount frames into interleaved (frameCount × channels
    // floats) and answers how many came; 0 once every frame has been read.
    // Throws HostError (failed) on a read error, and when the file ends before
    // every frame it announced has come.
    int64_t read(float* interleaved, int64_t frameCount);
    // Starts reading from the first frame again.
    void rewind();

private:
    void checkOpened();

    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    int64_t framesRead_ = 0;
};

} // namespace sfxhost::audiofile
