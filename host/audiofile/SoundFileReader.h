#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FlacChecksum.h"
#include "InputDamage.h"
#include "PcmBlockReader.h"
#include "SoundFileTypes.h"
#include "SpoolFile.h"
#include "StreamInput.h"
#include "UncompressedContainer.h"

namespace sfxhost::audiofile {

// An audio file opened for reading, samples as 32-bit floats (full scale 1.0),
// frames interleaved.
//
// A file whose header gives its length is read to that length; a stream
// (standard input, a pipe) and a file whose header leaves the length open (a
// FLAC encoded to a pipe, a WAV with sizes of all ones or left at 0) are read
// to their end. Damage does not stop
// reading: what can be read is read, and damage() tells what was wrong.
//
// A stream is read as it comes, in bounded memory, whatever its length: the
// uncompressed containers (UncompressedContainer.h) by their header and then
// as bare samples, FLAC and MP3 (behind any ID3 tag) through the library's
// decoders, which read on only; the formats that the library reads only with
// seeks (Ogg Vorbis, Opus, compressed samples in WAV and the like) are first
// copied into a temporary file (SpoolFile.h).
class SoundFileReader {
  public:
    // The path that names standard input.
    static constexpr const char* standardInput = "-";

    // Opens path, or standard input for "-". Throws HostError (failed),
    // naming the file, when it is missing, empty or not an audio file. A file
    // of no frames opens (and reads as nothing).
    explicit SoundFileReader(const std::string& path) : SoundFileReader(path, path) {}
    // Opens the file at path as above, named displayName in messages and by
    // path() (a copy of a stream under the stream's name).
    SoundFileReader(const std::string& path, const std::string& displayName);
    // Opens audio that the library reads through io (its user pointer
    // `user`), named displayName in messages; the same checks, bar the file's
    // own (missing, folder, empty).
    SoundFileReader(SF_VIRTUAL_IO& io, void* user, const std::string& displayName);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    const std::string& path() const { return path_; }
    // The file read, where it is one (path() but for a copy); empty for a
    // stream and for audio read through io.
    const std::string& filePath() const { return source_; }
    int channels() const;
    int sampleRate() const;
    // The number of frames the file holds, when it is known before reading;
    // -1 for a stream or a file of unknown length.
    int64_t frames() const { return frames_; }
    bool lengthKnown() const { return frames_ >= 0; }
    int format() const; // libsndfile's major format and sample type
    // Whether rewind() can work: not for a stream.
    bool canRewind() const { return !stream_; }

    // Reads up to frameCount frames into interleaved (frameCount × channels
    // floats) and answers how many came: fewer only at the end, 0 after it.
    // Frames that the decoder cannot decode come as silence, and reading goes
    // on after them where the file allows; a read error ends the input.
    // Neither throws: both are damage().
    int64_t read(float* interleaved, int64_t frameCount);
    // Starts reading from the first frame again, damage forgotten. Throws
    // HostError (failed) for a stream.
    void rewind();

    // The file's texts (title, artist, comment, date, ...) as libsndfile's
    // SF_STR_ kind and text, in the order of the kinds.
    using Texts = std::vector<std::pair<int, std::string>>;
    const Texts& texts() const { return texts_; }
    // The channels' places (libsndfile's SF_CHANNEL_MAP_ values: a WAV's
    // channel mask, or the order a FLAC of 3 to 8 channels has), one per
    // channel; empty when the file names none.
    const std::vector<int>& channelMap() const { return channelMap_; }

    // Whether the samples are read past the library (bare PCM, in large
    // blocks).
    bool readsDirectly() const { return direct_ != nullptr; }

    int64_t framesRead() const { return framesRead_; }
    // What was wrong with the input; complete once read() has answered fewer
    // frames than asked.
    const InputDamage& damage() const { return damage_; }

  private:
    void prepareStream(int descriptor);
    void readAsBareSamples(const UncompressedContainer& container, int64_t start);
    void open();
    void checkOpened();
    void readOnWithoutSizes();
    void closeFifo() noexcept;
    bool skipUndecodable();
    void finishReading(const std::string& stoppedBy);
    void startDirectReading();
    bool matchesContainer(const UncompressedContainer& container) const;
    void closeDirectFile() noexcept;

    std::string path_;
    std::string source_;          // the file opened by name, where path_ names it otherwise
    SF_VIRTUAL_IO* io_ = nullptr; // for virtual files and streams: how the library reads them
    void* user_ = nullptr;
    bool stream_ = false;
    bool mpegStream_ = false;                  // a stream of MP3, read a frame at a time
    static constexpr int64_t mpegFrame = 1152; // the samples of an MPEG frame
    int fifo_ = -1;                            // a FIFO's descriptor, closed with the reader
    std::unique_ptr<StreamInput> streamInput_; // a stream's bytes, read through io_
    std::unique_ptr<SpoolFile> spool_;         //   or the copy of a stream that must be read from a file
    int64_t rawStart_ = -1;                    // for samples read bare: where they begin (-1 for any other file),
    int64_t rawBytes_ = -1;                    //   their bytes (-1: to the end),
    int rawFormat_ = 0;                        //   their coding as the library's raw format,
    // and what the container's header says of them; then what the library
    // opened. (Held on the heap: the library's header is not included here.)
    static SF_INFO* newInfo();
    std::unique_ptr<SF_INFO> headerHeld_{newInfo()}, infoHeld_{newInfo()};
    SF_INFO& header_{*headerHeld_};
    SF_INFO& info_{*infoHeld_};
    SNDFILE* file_ = nullptr;
    int64_t frames_ = -1;
    int64_t framesRead_ = 0;
    int64_t pendingSilence_ = 0; // frames skipped in the file, still to be read as silence
    // Skips past undecodable frames: how many so far, and the last one's end
    // and length. A file takes at most mostSkips; reading stops after them.
    static constexpr int mostSkips = 64;
    int skips_ = 0;
    int64_t lastSkipEnd_ = -1, lastSkip_ = -1;
    int64_t promised_ = -1;    // the header's length, where it is more than the file holds
    bool promiseRead_ = false; // promised_ is what sfxhost read in the container's header itself
    bool ended_ = false;
    // Bare PCM samples are read past the library, in large blocks (the
    // library still reads the header and tells the length): from the
    // container's samples as sfxhost's own reading of the header found them
    // (when the library agrees), or from where raw samples begin.
    std::optional<UncompressedContainer> container_;
    std::unique_ptr<PcmBlockReader> direct_;
    int directFile_ = -1;         // the descriptor direct_ reads a file through
    bool openedDirectly_ = false; // directFile_ opened once, by name, and never again
    std::optional<FlacChecksum> checksum_, checksumAtStart_;
    InputDamage damage_;
    Texts texts_;
    std::vector<int> channelMap_;
};

} // namespace sfxhost::audiofile
