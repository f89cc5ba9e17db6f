#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BitrateMode.h"
#include "SoundFileTypes.h"
#include "WavHeader.h"
#include "WavTexts.h"

namespace sfxhost::audiofile {

// An audio file written through a file descriptor that the caller owns (the
// temporary file of an AtomicOutputFile). Every write the file makes is
// checked at the descriptor: the library's close may report success after a
// write that came up short, so its word is not taken for it.
class SoundFileWriter {
  public:
    // Starts a file of the given libsndfile format on fd, which must be empty
    // and seekable. Integer sample types clip samples beyond full scale instead
    // of wrapping. An RF64 file with downgradeWhenSmall becomes a plain WAV
    // if it ends small enough for one (for outputs whose size is not known
    // in advance). Throws HostError (failed), naming displayPath.
    SoundFileWriter(int fd, const std::string& displayPath, int format, int channels, int sampleRate,
                    bool downgradeWhenSmall = false);
    // Starts a stream of the given format on fd (standard output), written in
    // order only. WAV and AU streams get a header whose sizes say "unknown"
    // (all ones), and their samples after it; FLAC and Ogg are written as
    // the library writes them, without the seek back that would fill in the
    // FLAC header's length and checksum (left at "unknown", as an encoder
    // writing to a pipe leaves them); MP3 without its info frame, which only
    // a seek back could fill. Where fd is a regular file written from its
    // start, every format but WAV is written as into a file of its own, its
    // header filled in at the end. Every write is checked as for a file. Throws
    // HostError (usage) for a container that can only be written with a
    // seek back to its header, (failed) when it cannot start.
    struct Stream {};
    SoundFileWriter(Stream, int fd, const std::string& displayPath, int format, int channels, int sampleRate);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Texts (libsndfile's SF_STR_ kind and text) for the file, before the
    // first write; those the container cannot hold are left out. Answers the
    // kinds it took.
    std::vector<int> setTexts(const std::vector<std::pair<int, std::string>>& texts);

    // The channels' places (SoundFileReader::channelMap), before the first
    // write: a WAV (of the WAVEX kind) or RF64 file keeps them as its channel
    // mask. Ignored where the container has no place for them.
    void setChannelMap(const std::vector<int>& channelMap);

    // How a lossy coding encodes, before the first write: quality from 0
    // (smallest) to 10 (best), or -1 for the library's default; the bitrate
    // mode, or Default for the coding's own. Throws HostError (failed) when
    // the coding does not take them.
    void setEncoding(double quality, BitrateMode bitrateMode);

    // Appends frameCount interleaved frames. Throws HostError (failed) unless
    // every frame was taken and every write so far succeeded, when the file
    // would pass what its container's sizes can count, and, for every sample
    // type but float and double, when a sample is NaN or infinite: no such
    // type can hold it, and the conversion would put an arbitrary value in
    // its place. The message names the first such frame and channel.
    //
    // Samples for integer types (8 to 32 bits) are converted here, the same
    // way for every container: times 2^(bits - 1), rounded to the nearest
    // integer (ties to even), clipped to the type's range and counted when
    // clipped. A sample read from a file of that type converts back to
    // itself.
    void write(const float* interleaved, int64_t frameCount);
    // For a caller that has each write's samples at hand on another thread
    // before it writes them there: measure() takes what the file keeps of
    // the samples (the peaks of a float WAV's PEAK chunk), called with the
    // frames of every write() in the same pieces and order, before it, on
    // one thread; write() then leaves that out. measureApart() asks for it,
    // before the first write. The thread that writes then only writes.
    void measureApart() { measureApart_ = true; }
    void measure(const float* interleaved, int64_t frameCount);

    // Completes the file (header, encoder's last data). A file of no frames
    // is still a valid file of its format: the FLAC header is written, an
    // MP3 and an Opus file get data that decodes to nothing. Throws HostError
    // (failed) if anything the file needed could not be written.
    void finish();

    // Whether the samples are written past the library (so far: a file
    // handed to the library before its first frame is not).
    bool writesDirectly() const { return direct_; }

    // Samples clipped so far (integer types only), and the largest magnitude
    // written, full scale 1.0 (for integer types, after clipping).
    int64_t clippedSamples() const { return clipped_; }
    bool measuresPeak() const { return bits_ > 0; }
    double peak() const;

    // The descriptor-level callbacks of the library's virtual I/O.
    struct Descriptor {
        explicit Descriptor(int descriptor) : fd(descriptor) {}
        int fd;
        int writeError = 0;         // errno of the first write that failed
        int64_t ordered = 0;        // bytes the library wrote to a stream in order: its end
        int64_t position = 0;       // where the library believes a stream stands
        bool dropInfoFrame = false; // an MP3 stream, whose first frame is still to come
        std::string pending;        // the stream's beginning, held back until that frame is whole
        bool keepHead = false;      // keep the first bytes written (an Opus file's headers)
        std::string head;
        static constexpr int64_t headBytes = 1 << 16;
    };

  private:
    void start(int format, int channels, int sampleRate);
    void throwIfWriteFailed(const char* doing) const;
    void completeEmptyFile();
    void closeAfterWriteError();

    void openLibrary();
    void handToLibrary();
    std::string directHeader(int64_t dataOffset, bool downgrade) const;
    void writeDirectly(const float* interleaved, int64_t frameCount);
    void takePeaks(const float* interleaved, int64_t frameCount, int64_t firstFrame);
    void updatePeaks(const float* interleaved, int64_t samples, int64_t firstFrame);
    void updateDoublePeaks(const float* interleaved, int64_t samples, int64_t firstFrame);
    unsigned char* reservePending(size_t bytes);
    void flushDirect();
    void finishDirect();
    int rawSubtype() const;
    void openRawStream();
    void syncStreamFile() const;

    void refuseNonFinite(const float* interleaved, int64_t frameCount) const;
    void convert(const float* interleaved, int64_t samples);
    void convertNarrow(const float* interleaved, int64_t samples);
    int64_t convertWide(const float* interleaved, int64_t samples);

    std::string displayPath_;
    Descriptor descriptor_;
    SNDFILE* file_ = nullptr;
    bool stream_ = false;
    int format_;
    int sampleRate_;
    int channels_;
    bool holdsNonFinite_; // float and double sample types
    int64_t framesWritten_ = 0;
    int64_t byteLimit_;  // the container's limit for the sample data; -1: none
    int64_t frameBytes_; // 0 for compressed sample types
    int bits_;           // integer sample types converted here; else 0
    std::vector<int32_t> integers_;
    int64_t clipped_ = 0;
    int64_t largest_ = 0; // the largest integer magnitude written
    // A WAV (plain, extensible or RF64) or a W64 file of integer, float or
    // double samples is written here, past the library: its samples
    // gathered into blocks of directBlockBytes, and for float samples each
    // channel's peak, for the header written at the end. (Larger blocks
    // save no time: a write to a file in memory takes as long per byte, and
    // a long one holds the effect back while the output blocks wait.) So is
    // a WAV stream of such samples after its header, each call's samples
    // passed on at once.
    bool direct_ = false;
    static constexpr int64_t directBlockBytes = int64_t{1} << 17;
    static constexpr int doublePiece = 1024; // the library's doubles converted at once
    WavTexts texts_;                         // a WAV's texts, in its header
    static constexpr size_t largestDirectHeader = size_t{1} << 14;
    uint32_t channelMask_ = 0;    // an extensible WAV's or RF64's (ChannelMask.h),
    std::vector<int> channelMap_; //   and the map it was made of
    bool downgrade_ = false;      // an RF64 that becomes a plain RIFF when it stays small (of any format)
    int64_t openHeaderBytes_ = 0; // an RF64's first header, written before it may downgrade
    int64_t dataStart_ = 0;       // where the samples begin
    std::unique_ptr<unsigned char[]> pending_;
    size_t pendingBytes_ = 0, pendingRoom_ = 0;
    std::vector<WavHeader::Peak> peaks_;
    std::vector<float> peakScratch_;
    bool measureApart_ = false;
    int64_t framesMeasured_ = 0; // by measure()
};

} // namespace sfxhost::audiofile
