#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

namespace sfxhost::audiofile {

// An audio file written through a file descriptor that the caller owns (the
// temporary file of an AtomicOutputFile). Every write the file makes is
// checked at the descriptor: the library's close may report success after a
// write that came up short, so its word is not taken for it.
class SoundFileWriter {
public:
    // Starts a file of the given libsndfile format on fd, which must be empty
    // and seekable. Integer sample types clip samples beyond full scale instead
    // of wrapping. Throws HostError (failed), naming displayPath.
    SoundFileWriter(int fd, const std::string& displayPath, int format, int channels, int sampleRate);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Appends frameCount interleaved frames. Throws HostError (failed) unless
    // every frame was taken and every write so far succeeded, and, for every
    // sample type but float and double, when a sample is NaN or infinite: no
    // such type can hold it, and the conversion would put an arbitrary value
    // in its place. The message names the first such frame and channel.
    void write(const float* interleaved, int64_t frameCount);
    // Completes the file (header, encoder's last data). Throws HostError
    // (failed) if anything the file needed could not be written.
    void finish();

    // The descriptor-level callbacks of the library's virtual I/O.
    struct Descriptor {
        int fd;
        int writeError = 0; // errno of the first write that failed
    };

private:
    void throwIfWriteFailed(const char* doing) const;

    void refuseNonFinite(const float* interleaved, int64_t frameCount) const;

    std::string displayPath_;
    Descriptor descriptor_;
    SNDFILE* file_ = nullptr;
    int channels_;
    bool holdsNonFinite_;   // float and double sample types
    int64_t framesWritten_ = 0;
};

} // namespace sfxhost::audiofile
