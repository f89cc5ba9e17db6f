#include "SoundFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#endif

#include <sndfile.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ChannelMask.h"
#include "EmptyOutput.h"
#include "HostError.h"
#include "LossyQuality.h"
#include "Mp3Frames.h"
#include "NarrowPcmEncoding.h"
#include "OutputFormat.h"
#include "SampleVectors.h"
#include "SampleWidth.h"
#include "W64Header.h"
#include "WavHeader.h"
#include "WavTexts.h"

namespace sfxhost::audiofile {

namespace {

using Descriptor = SoundFileWriter::Descriptor;

sf_count_t fileLength(void* user)
{
    struct stat status {};
    return fstat(static_cast<Descriptor*>(user)->fd, &status) == 0 ? status.st_size : -1;
}

sf_count_t seekTo(sf_count_t offset, int whence, void* user)
{
    return lseek(static_cast<Descriptor*>(user)->fd, offset, whence);
}

sf_count_t readFrom(void* data, sf_count_t count, void* user)
{
    auto* descriptor = static_cast<Descriptor*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(descriptor->fd, static_cast<char*>(data) + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

// A short write is retried until the kernel refuses; the refusal (a full disk,
// a file size limit, a closed pipe) is kept, and the writer reports it after
// the library's call. From then on every write is taken and dropped: the
// library's own error paths are never run (some of them leak what an
// encoder holds, or begin the encoder twice).
sf_count_t writeTo(const void* data, sf_count_t count, void* user)
{
    auto* descriptor = static_cast<Descriptor*>(user);
    sf_count_t done = 0;
    while (done < count && descriptor->writeError == 0) {
        const ssize_t put =
            ::write(descriptor->fd, static_cast<const char*>(data) + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            descriptor->writeError = put < 0 ? errno : ENOSPC;
            break;
        }
        done += put;
    }
    if (descriptor->keepHead && descriptor->head.size() < Descriptor::headBytes)
        descriptor->head.append(static_cast<const char*>(data),
                                static_cast<size_t>(std::min<sf_count_t>(
                                    done, Descriptor::headBytes - static_cast<sf_count_t>(descriptor->head.size()))));
    return descriptor->writeError != 0 ? count : done;
}

sf_count_t tellPosition(void* user) { return lseek(static_cast<Descriptor*>(user)->fd, 0, SEEK_CUR); }

SF_VIRTUAL_IO descriptorIo = {fileLength, seekTo, readFrom, writeTo, tellPosition};

// A stream written in order only. The library may seek back to fill in a
// header (the FLAC encoder its checksum and length, the MP3 encoder its
// info frame): the stream takes the seek, and drops what is written there,
// as those bytes have gone out already; the header keeps what a stream's
// header holds, "not known". Writing goes on where the library's stream
// ends.
sf_count_t streamLength(void*) { return 0; }

sf_count_t streamTell(void* user) { return static_cast<Descriptor*>(user)->position; }

sf_count_t streamSeek(sf_count_t offset, int whence, void* user)
{
    auto* descriptor = static_cast<Descriptor*>(user);
    const sf_count_t target = whence == SEEK_SET   ? offset
                              : whence == SEEK_CUR ? descriptor->position + offset
                                                   : descriptor->ordered + offset;
    if (target < 0) return -1;
    descriptor->position = target;
    return target;
}

sf_count_t streamRead(void*, sf_count_t, void*) { return 0; }

// The MP3 encoder, seeing no pipe, begins with an empty info frame that it
// means to fill in at the end, which a stream cannot; left in, it would
// decode as a frame of silence. The stream holds its first bytes back until
// that frame is whole, and leaves it out.
void putWithoutInfoFrame(Descriptor& descriptor, const void* data, sf_count_t count)
{
    descriptor.pending.append(static_cast<const char*>(data), static_cast<size_t>(count));
    const Mp3FrameSpan frame = firstMp3Frame(descriptor.pending);
    if (frame.found == Mp3FrameSpan::Found::needMore) return;
    // The empty frame: nothing after its header but zeros.
    const bool empty = frame.found == Mp3FrameSpan::Found::whole &&
                       std::all_of(descriptor.pending.begin() + static_cast<std::ptrdiff_t>(frame.begin + 4),
                                   descriptor.pending.begin() + static_cast<std::ptrdiff_t>(frame.end),
                                   [](char byte) { return byte == 0; });
    if (empty) descriptor.pending.erase(frame.begin, frame.end - frame.begin);
    descriptor.dropInfoFrame = false;
    const std::string rest = std::move(descriptor.pending);
    descriptor.pending.clear();
    writeTo(rest.data(), static_cast<sf_count_t>(rest.size()), &descriptor);
}

sf_count_t streamWrite(const void* data, sf_count_t count, void* user)
{
    auto* descriptor = static_cast<Descriptor*>(user);
    if (descriptor->position == descriptor->ordered) {
        if (descriptor->dropInfoFrame)
            putWithoutInfoFrame(*descriptor, data, count);
        else
            writeTo(data, count, user);
        descriptor->ordered += count;
    }
    descriptor->position += count;
    return count;
}

SF_VIRTUAL_IO streamIo = {streamLength, streamSeek, streamRead, streamWrite, streamTell};

// The integer sample types whose conversion the writer does itself, by bits.
int integerBits(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

} // namespace

SoundFileWriter::SoundFileWriter(int fd, const std::string& displayPath, int format, int channels, int sampleRate,
                                 bool downgradeWhenSmall)
    : displayPath_(displayPath), descriptor_(fd), format_(format), sampleRate_(sampleRate), channels_(channels),
      holdsNonFinite_((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                      (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE),
      byteLimit_(dataByteLimit(format)), frameBytes_(int64_t{bytesPerSample(format)} * channels),
      bits_(integerBits(format))
{
    descriptor_.keepHead = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
    downgrade_ = downgradeWhenSmall;
    const int major = format & SF_FORMAT_TYPEMASK, subtype = format & SF_FORMAT_SUBMASK;
    const bool wavLike =
        major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_W64;
    const bool peaks = (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) &&
                       (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX);
    if (wavLike && (format & SF_FORMAT_ENDMASK) == SF_ENDIAN_FILE && WavHeader::holds(subtype) &&
        (!peaks || subtype != SF_FORMAT_DOUBLE || channels <= doublePiece)) {
        // Written here: the header now (to be completed at the end), the
        // samples in large blocks.
        direct_ = true;
        if (peaks) peaks_.assign(static_cast<size_t>(channels), {});
        // The library writes an RF64's first header at the start, before it
        // is told to downgrade, and again at the first frame, which keeps
        // the first one's room; the samples follow the second.
        if (major == SF_FORMAT_RF64) openHeaderBytes_ = static_cast<int64_t>(directHeader(0, false).size());
        const std::string header = directHeader(openHeaderBytes_, downgrade_);
        dataStart_ = static_cast<int64_t>(header.size());
        writeTo(header.data(), static_cast<sf_count_t>(header.size()), &descriptor_);
        throwIfWriteFailed("cannot write the file's header");
        return;
    }
    openLibrary();
}

void SoundFileWriter::openLibrary()
{
    SF_INFO info{};
    info.format = format_;
    info.channels = channels_;
    info.samplerate = sampleRate_;
    file_ = sf_open_virtual(&descriptorIo, SFM_WRITE, &info, &descriptor_);
    closeAfterWriteError();
    throwIfWriteFailed("cannot write the file's header");
    if (!file_) throw common::fileError(displayPath_, std::string("cannot start the file: ") + sf_strerror(nullptr));
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (downgrade_) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

// A file written here that needs what only the library writes (texts, an
// encoding's settings) is handed to it before the first frame: it starts
// the file anew.
void SoundFileWriter::handToLibrary()
{
    if (!direct_) return;
    direct_ = false;
    peaks_.clear();
    if (stream_) {
        openRawStream();
        return;
    }
#if defined(_WIN32)
    const bool emptied = _chsize_s(descriptor_.fd, 0) == 0;
#else
    const bool emptied = ftruncate(descriptor_.fd, 0) == 0;
#endif
    if (!emptied || lseek(descriptor_.fd, 0, SEEK_SET) != 0) {
        descriptor_.writeError = errno;
        throwIfWriteFailed("cannot write the file's header");
    }
    openLibrary();
    // The channels' places set before, for the library's header.
    if (!channelMap_.empty())
        sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, channelMap_.data(),
                   static_cast<int>(channelMap_.size() * sizeof(int)));
}

std::string SoundFileWriter::directHeader(int64_t dataOffset, bool downgrade) const
{
    const int major = format_ & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_W64)
        return W64Header{format_ & SF_FORMAT_SUBMASK, channels_, sampleRate_, framesWritten_}.bytes();
    WavHeader header;
    header.form = major == SF_FORMAT_RF64    ? WavHeader::Form::rf64
                  : major == SF_FORMAT_WAVEX ? WavHeader::Form::extensible
                                             : WavHeader::Form::plain;
    header.channelMask = channelMask_;
    header.texts = texts_.listChunk();
    header.downgrade = downgrade;
    header.dataOffset = dataOffset;
    header.sampleType = format_ & SF_FORMAT_SUBMASK;
    header.channels = channels_;
    header.sampleRate = sampleRate_;
    header.frames = framesWritten_;
    header.peaks = peaks_;
    header.timestamp = static_cast<uint32_t>(std::time(nullptr));
    return header.bytes();
}

namespace {

std::string littleEndian(uint64_t value, int size)
{
    std::string bytes;
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string bigEndian(uint64_t value, int size)
{
    std::string bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The 44 bytes that begin a streamed WAV: sizes of all ones, a plain format
// chunk (integer, float, µ-law or A-law samples), the data chunk's header.
std::string streamedWavHeader(int format, int channels, int sampleRate)
{
    const int sampleBytes = bytesPerSample(format);
    const int subtype = format & SF_FORMAT_SUBMASK;
    const uint64_t tag = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ? 3
                         : subtype == SF_FORMAT_ULAW                               ? 7
                         : subtype == SF_FORMAT_ALAW                               ? 6
                                                                                   : 1;
    const auto le = littleEndian;
    const uint64_t blockAlign = static_cast<uint64_t>(sampleBytes) * static_cast<uint64_t>(channels);
    return "RIFF" + le(0xFFFFFFFF, 4) + "WAVEfmt " + le(16, 4) + le(tag, 2) + le(static_cast<uint64_t>(channels), 2) +
           le(static_cast<uint64_t>(sampleRate), 4) + le(static_cast<uint64_t>(sampleRate) * blockAlign, 4) +
           le(blockAlign, 2) + le(static_cast<uint64_t>(sampleBytes) * 8, 2) + "data" + le(0xFFFFFFFF, 4);
}

// The 28 bytes that begin a streamed AU: the data's size all ones
// ("unknown"), the encoding, and an empty annotation (a header of 24 bytes
// is valid too, but some readers ask for at least 28).
std::string streamedAuHeader(int format, int channels, int sampleRate)
{
    uint64_t encoding = 0;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_ULAW: encoding = 1; break;
    case SF_FORMAT_PCM_S8: encoding = 2; break;
    case SF_FORMAT_PCM_16: encoding = 3; break;
    case SF_FORMAT_PCM_24: encoding = 4; break;
    case SF_FORMAT_PCM_32: encoding = 5; break;
    case SF_FORMAT_FLOAT: encoding = 6; break;
    case SF_FORMAT_DOUBLE: encoding = 7; break;
    case SF_FORMAT_ALAW: encoding = 27; break;
    default: break;
    }
    const auto be = bigEndian;
    return ".snd" + be(28, 4) + be(0xFFFFFFFF, 4) + be(encoding, 4) + be(static_cast<uint64_t>(sampleRate), 4) +
           be(static_cast<uint64_t>(channels), 4) + std::string(4, '\0');
}

// Whether fd is a file that the library may seek back in as in one of its
// own: a regular file, written from its start, not in append mode (where
// every write lands at the end).
bool rewritableFile(int fd)
{
#if defined(_WIN32)
    (void)fd;
    return false;
#else
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) == 0;
#endif
}

} // namespace

SoundFileWriter::SoundFileWriter(Stream, int fd, const std::string& displayPath, int format, int channels,
                                 int sampleRate)
    : displayPath_(displayPath), descriptor_(fd), stream_(true), format_(format), sampleRate_(sampleRate),
      channels_(channels), holdsNonFinite_((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                                           (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE),
      byteLimit_(-1), frameBytes_(int64_t{bytesPerSample(format)} * channels), bits_(integerBits(format))
{
#if defined(_WIN32)
    _setmode(fd, _O_BINARY);
#endif
    descriptor_.keepHead = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
    const int major = format & SF_FORMAT_TYPEMASK;
    const bool raw = (major == SF_FORMAT_WAV || major == SF_FORMAT_AU) && bytesPerSample(format) > 0;
    const bool streamable = raw || major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG;
    if (!streamable)
        throw common::usageError(displayPath_ + ": this format is written with a seek back to its header, which a "
                                                "stream cannot take; stream .wav, .au, .flac, .ogg, .opus or .mp3");
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = format;
    if (major != SF_FORMAT_WAV && rewritableFile(fd)) {
        // Standard output sent to a file: written as that file, its
        // header filled in at the end (a WAV keeps the stream's header).
        file_ = sf_open_virtual(&descriptorIo, SFM_WRITE, &info, &descriptor_);
    } else if (raw) {
        // The header, then the samples as raw data in the container's order:
        // a WAV's integers and floats written here, in the blocks they come
        // in, as the library writes them.
        const std::string header = major == SF_FORMAT_WAV ? streamedWavHeader(format, channels, sampleRate)
                                                          : streamedAuHeader(format, channels, sampleRate);
        streamWrite(header.data(), static_cast<sf_count_t>(header.size()), &descriptor_);
        throwIfWriteFailed("cannot write the stream's header");
        if (major == SF_FORMAT_WAV && WavHeader::holds(rawSubtype())) {
            direct_ = true;
            return;
        }
        openRawStream();
        return;
    } else {
        descriptor_.dropInfoFrame = major == SF_FORMAT_MPEG;
        file_ = sf_open_virtual(&streamIo, SFM_WRITE, &info, &descriptor_);
    }
    closeAfterWriteError();
    throwIfWriteFailed("cannot write the stream's header");
    if (!file_) throw common::fileError(displayPath_, std::string("cannot start the stream: ") + sf_strerror(nullptr));
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

std::vector<int> SoundFileWriter::setTexts(const std::vector<std::pair<int, std::string>>& texts)
{
    // (A W64 holds none, nor do a stream's raw samples after its header.)
    if (texts.empty() || (direct_ && (stream_ || (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64))) return {};
    if (direct_ && framesWritten_ == 0) {
        // A WAV's texts in its header, written again before the first
        // frame; a header too large for the library's own room for one is
        // left to the library.
        WavTexts kept = texts_;
        const std::vector<int> taken = kept.set(texts);
        std::swap(kept, texts_);
        const std::string header = directHeader(openHeaderBytes_, downgrade_);
        if (header.size() <= largestDirectHeader) {
            if (lseek(descriptor_.fd, 0, SEEK_SET) != 0) descriptor_.writeError = errno;
            writeTo(header.data(), static_cast<sf_count_t>(header.size()), &descriptor_);
            throwIfWriteFailed("cannot write the file's header");
            dataStart_ = static_cast<int64_t>(header.size());
            return taken;
        }
        std::swap(kept, texts_);
    }
    handToLibrary();
    // A container without a place for a kind refuses it, which leaves the
    // library's error state set: cleared by the next call.
    std::vector<int> taken;
    // A FLAC holds its texts in one metadata block of at most 2^24 - 1
    // bytes (the encoder fails to start on more); those past it are left
    // to the tags written onto the finished file.
    const bool flac = (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    size_t flacBytes = size_t{1} << 16;
    for (const auto& [kind, text] : texts) {
        if (flac && (flacBytes += 32 + text.size()) >= (size_t{1} << 24)) continue;
        if (sf_set_string(file_, kind, text.c_str()) == 0) taken.push_back(kind);
    }
    return taken;
}

void SoundFileWriter::setChannelMap(const std::vector<int>& channelMap)
{
    if (static_cast<int>(channelMap.size()) != channels_) return;
    if (direct_) {
        // Only an extensible WAV and an RF64 have a place for them (a plain
        // WAV and a stream none); taken before the first frame only.
        const int major = format_ & SF_FORMAT_TYPEMASK;
        if ((major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64) && framesWritten_ == 0 && !stream_) {
            channelMask_ = channelMaskOf(channelMap);
            channelMap_ = channelMap;
        }
        return;
    }
    std::vector<int> map = channelMap;
    sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
}

void SoundFileWriter::setEncoding(double quality, BitrateMode bitrateMode)
{
    handToLibrary();
    // The library answers the bitrate mode with false even where it takes it;
    // its error state tells.
    if (bitrateMode != BitrateMode::Default) {
        int mode = bitrateMode == BitrateMode::Constant  ? SF_BITRATE_MODE_CONSTANT
                   : bitrateMode == BitrateMode::Average ? SF_BITRATE_MODE_AVERAGE
                                                         : SF_BITRATE_MODE_VARIABLE;
        sf_command(file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            throw common::fileError(displayPath_,
                                    std::string("this coding takes no bitrate mode: ") + sf_strerror(file_));
    }
    SF_INFO info{};
    sf_command(file_, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    double level = compressionLevel(info.format, quality);
    if (quality >= 0 && sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
        throw common::fileError(displayPath_, "this coding takes no quality setting");
}

// 8-bit WAV samples are unsigned, AU's signed.
int SoundFileWriter::rawSubtype() const
{
    const int subtype = format_ & SF_FORMAT_SUBMASK;
    return (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && subtype == SF_FORMAT_PCM_S8 ? SF_FORMAT_PCM_U8 : subtype;
}

// A stream's samples through the library, as raw data after the header
// written already.
void SoundFileWriter::openRawStream()
{
    SF_INFO info{};
    info.channels = channels_;
    info.samplerate = sampleRate_;
    const bool wav = (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    info.format = SF_FORMAT_RAW | rawSubtype() | (wav ? SF_ENDIAN_LITTLE : SF_ENDIAN_BIG);
    file_ = sf_open_virtual(&streamIo, SFM_WRITE, &info, &descriptor_);
    closeAfterWriteError();
    throwIfWriteFailed("cannot write the stream's header");
    if (!file_) throw common::fileError(displayPath_, std::string("cannot start the stream: ") + sf_strerror(nullptr));
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileWriter::~SoundFileWriter()
{
    if (file_) sf_close(file_);
}

void SoundFileWriter::write(const float* interleaved, int64_t frameCount)
{
    if (byteLimit_ >= 0 && frameBytes_ > 0 && framesWritten_ + frameCount > byteLimit_ / frameBytes_)
        throw common::fileError(displayPath_,
                                "the audio grows past 4 GiB, more than this format's 32-bit sizes can hold; "
                                ".w64, .rf64, .caf and .flac hold any length");
    // 8- and 16-bit samples written here are searched as they are converted.
    if (!holdsNonFinite_ && !(direct_ && bits_ > 0 && bits_ <= 16)) refuseNonFinite(interleaved, frameCount);
    if (direct_) return writeDirectly(interleaved, frameCount);
    sf_count_t written;
    if (bits_ > 0) {
        convert(interleaved, frameCount * channels_);
        written = sf_writef_int(file_, integers_.data(), frameCount);
    } else {
        written = sf_writef_float(file_, interleaved, frameCount);
    }
    throwIfWriteFailed("cannot write");
    if (written != frameCount)
        throw common::fileError(displayPath_, std::string("cannot write: ") + sf_strerror(file_));
    framesWritten_ += frameCount;
}

// Rounding by adding and taking away 1.5 × 2^52, which leaves the nearest
// integer (ties to even) of any magnitude below 2^51, in double precision,
// where every sample times 2^31 is exact. A NaN (refused before) would clip
// to the lowest value, so no conversion is ever undefined.
namespace {

using FourFloats = float __attribute__((vector_size(16)));
using FourInts = int32_t __attribute__((vector_size(16)));
using FourWords = uint32_t __attribute__((vector_size(16)));

} // namespace

// Samples of 8 or 16 bits, four at a time in single precision, with the
// same results as the double-precision rounding of `convert`: a float
// scaled by 2^7 or 2^15 stays exact (or becomes infinite where the double
// would be far out of range: clipped either way); below 2^22 in size,
// adding and taking away 1.5 x 2^23 rounds it to the nearest integer, ties
// to even, as the double does; anything larger, infinite or NaN is clipped
// by both alike.
void SoundFileWriter::convertNarrow(const float* interleaved, int64_t samples)
{
    const auto scale = static_cast<float>(1 << (bits_ - 1));
    const float lowest = -scale, highest = scale - 1.0f;
    constexpr float magic = 12582912.0f; // 1.5 × 2^23
    const int shift = 32 - bits_;
    const FourFloats scales = FourFloats{} + scale, lows = FourFloats{} + lowest, highs = FourFloats{} + highest,
                     magics = FourFloats{} + magic;
    FourInts clippedLanes{};
    FourFloats largestLanes{};
    int64_t i = 0;
    for (; i + 4 <= samples; i += 4) {
        FourFloats x;
        std::memcpy(&x, interleaved + i, sizeof x);
        const FourFloats rounded = (x * scales + magics) - magics;
        FourFloats held = rounded > lows ? rounded : lows;
        held = held < highs ? held : highs;
        clippedLanes -= held != rounded;
        const FourFloats size = held < 0.0f ? -held : held;
        largestLanes = largestLanes < size ? size : largestLanes;
        const auto words = reinterpret_cast<FourWords>(__builtin_convertvector(held, FourInts)) << shift;
        std::memcpy(integers_.data() + i, &words, sizeof words);
    }
    int64_t clipped = 0;
    float largest = 0.0f;
    for (int lane = 0; lane < 4; ++lane) {
        clipped += clippedLanes[lane];
        largest = std::max(largest, largestLanes[lane]);
    }
    for (; i < samples; ++i) {
        const float rounded = (interleaved[i] * scale + magic) - magic;
        float held = rounded > lowest ? rounded : lowest;
        held = held < highest ? held : highest;
        clipped += held != rounded;
        largest = std::max(largest, held < 0 ? -held : held);
        integers_[static_cast<size_t>(i)] =
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(held)) << shift);
    }
    clipped_ += clipped;
    largest_ = std::max(largest_, static_cast<int64_t>(largest));
}

#if defined(__SSE2__)
// Samples of 24 or 32 bits, four at a time in single precision, with the
// same results as the double-precision rounding of `convert`: a float scaled
// by 2^23 or 2^31 stays exact (or becomes infinite, clipped either way). It
// clips exactly where its nearest integer (ties to even) lies beyond the
// type's range: at and above 2^(b-1) - 1/2, below -2^(b-1). Any other is
// rounded by the processor's conversion, to nearest with ties to even as
// the rounding mode is never changed, within the range where it is exact.
// The largest magnitude is gathered as a float, exact for every integer it
// meets (below 2^24, or a float already); a positive clip adds 2^(b-1) - 1.
int64_t SoundFileWriter::convertWide(const float* interleaved, int64_t samples)
{
    const auto scale = static_cast<float>(int64_t{1} << (bits_ - 1));
    // The last float whose nearest integer is in range, and the first one
    // beyond: 2^23 - 1 and 2^23 - 1/2 for 24 bits, 2^31 - 128 and 2^31 for 32.
    const float highestHeld = bits_ == 24 ? 8388607.0f : 2147483520.0f;
    const float firstOver = bits_ == 24 ? 8388607.5f : 2147483648.0f;
    const int32_t highest = static_cast<int32_t>((int64_t{1} << (bits_ - 1)) - 1);
    const __m128 scales = _mm_set1_ps(scale), lows = _mm_set1_ps(-scale), highs = _mm_set1_ps(highestHeld),
                 overs = _mm_set1_ps(firstOver);
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i highestInts = _mm_set1_epi32(highest);
    __m128i clippedLanes = _mm_setzero_si128(), overLanes = _mm_setzero_si128();
    __m128 largestLanes = _mm_setzero_ps();
    const int shift = 32 - bits_;
    int64_t i = 0;
    for (; i + 4 <= samples; i += 4) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(interleaved + i), scales);
        const __m128 over = _mm_cmpge_ps(x, overs), under = _mm_cmplt_ps(x, lows);
        const __m128i rounded = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(x, highs), lows));
        const __m128i overInts = _mm_castps_si128(over);
        const __m128i held = _mm_or_si128(_mm_and_si128(overInts, highestInts), _mm_andnot_si128(overInts, rounded));
        clippedLanes = _mm_sub_epi32(clippedLanes, _mm_castps_si128(_mm_or_ps(over, under)));
        overLanes = _mm_or_si128(overLanes, overInts);
        largestLanes = _mm_max_ps(largestLanes, _mm_and_ps(_mm_cvtepi32_ps(rounded), magnitudeBits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(integers_.data() + i), _mm_slli_epi32(held, shift));
    }
    alignas(16) int32_t clippedCounts[4], overs4[4];
    alignas(16) float largests[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(clippedCounts), clippedLanes);
    _mm_store_si128(reinterpret_cast<__m128i*>(overs4), overLanes);
    _mm_store_ps(largests, largestLanes);
    int64_t clipped = 0;
    float largest = 0.0f;
    bool anyOver = false;
    for (int lane = 0; lane < 4; ++lane) {
        clipped += clippedCounts[lane];
        largest = std::max(largest, largests[lane]);
        anyOver = anyOver || overs4[lane] != 0;
    }
    clipped_ += clipped;
    largest_ = std::max(largest_, static_cast<int64_t>(largest));
    if (anyOver) largest_ = std::max<int64_t>(largest_, highest);
    return i;
}
#endif

void SoundFileWriter::convert(const float* interleaved, int64_t samples)
{
    if (integers_.size() < static_cast<size_t>(samples)) integers_.resize(static_cast<size_t>(samples));
    if (bits_ <= 16) return convertNarrow(interleaved, samples);
    int64_t i = 0;
#if defined(__SSE2__)
    i = convertWide(interleaved, samples);
#endif
    constexpr double magic = 6755399441055744.0; // 1.5 × 2^52
    const double scale = static_cast<double>(int64_t{1} << (bits_ - 1));
    const double lowest = -scale, highest = scale - 1.0;
    const int shift = 32 - bits_; // the library takes integers aligned to the top bit
    int64_t clipped = 0;
    double largest = 0.0;
    for (; i < samples; ++i) {
        const double rounded = (static_cast<double>(interleaved[i]) * scale + magic) - magic;
        double held = rounded > lowest ? rounded : lowest;
        held = held < highest ? held : highest;
        clipped += held != rounded;
        largest = std::max(largest, held < 0 ? -held : held);
        integers_[static_cast<size_t>(i)] =
            static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(held)) << shift);
    }
    clipped_ += clipped;
    largest_ = std::max(largest_, static_cast<int64_t>(largest));
}

namespace {

// A WAV's floats are the host's own.
static_assert(std::endian::native == std::endian::little, "float samples are written as the host holds them");

// A 24- or 32-bit integer sample type's bytes in a WAV: little-endian (8-
// and 16-bit samples go straight from the floats, NarrowPcmEncoding.h).
template <int bits> void putSamples(const int32_t* integers, size_t samples, unsigned char* bytes)
{
    size_t i = 0;
    if constexpr (bits == 24)
        // Four samples into the twelve bytes they fill.
        for (; i + 4 <= samples; i += 4) {
            uint32_t words[4];
            for (int k = 0; k < 4; ++k)
                words[k] = static_cast<uint32_t>(integers[i + static_cast<size_t>(k)]) >> 8;
            const uint64_t low = words[0] | uint64_t{words[1]} << 24 | uint64_t{words[2] & 0xFFFF} << 48;
            const uint32_t high = words[2] >> 16 | words[3] << 8;
            std::memcpy(bytes + 3 * i, &low, sizeof low);
            std::memcpy(bytes + 3 * i + 8, &high, sizeof high);
        }
    for (; i < samples; ++i) {
        const auto word = static_cast<uint32_t>(integers[i]) >> (32 - bits);
        for (int b = 0; b < bits / 8; ++b)
            bytes[i * (bits / 8) + static_cast<size_t>(b)] = static_cast<unsigned char>(word >> (8 * b));
    }
}

} // namespace

// The samples as the library would write them into a WAV, gathered into
// large blocks; for float samples, each channel's peak as the library finds
// it in each call (the largest magnitude and the first frame with it; a call
// whose first sample of a channel is NaN leaves that channel's peak alone).
void SoundFileWriter::writeDirectly(const float* interleaved, int64_t frameCount)
{
    const auto samples = static_cast<size_t>(frameCount * channels_);
    const size_t bytes = samples * static_cast<size_t>(frameBytes_ / channels_);
    if (bits_ > 0 && bits_ <= 16) {
        // Straight into their bytes. A sample that is not finite is clipped
        // there: only a call with clipped samples may hold one.
        const NarrowEncoding encoded = encodeNarrowPcm(interleaved, samples, bits_, reservePending(bytes));
        if (encoded.clipped > 0) refuseNonFinite(interleaved, frameCount);
        clipped_ += encoded.clipped;
        largest_ = std::max<int64_t>(largest_, encoded.largest);
    } else if (bits_ > 0) {
        unsigned char* into = reservePending(bytes);
        // Converted a piece at a time, whose integers stay in the cache (a
        // whole block's would take more memory than its bytes).
        constexpr size_t piece = 4096;
        const auto sampleBytes = static_cast<size_t>(frameBytes_ / channels_);
        for (size_t done = 0; done < samples; done += piece) {
            const size_t count = std::min(piece, samples - done);
            convert(interleaved + done, static_cast<int64_t>(count));
            unsigned char* bytesOfPiece = into + done * sampleBytes;
            if (bits_ == 24)
                putSamples<24>(integers_.data(), count, bytesOfPiece);
            else
                putSamples<32>(integers_.data(), count, bytesOfPiece);
        }
    } else if ((format_ & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE) {
        if (!measureApart_) takePeaks(interleaved, frameCount, framesWritten_);
        unsigned char* into = reservePending(bytes);
        for (size_t i = 0; i < samples; ++i) {
            const double value = interleaved[i];
            std::memcpy(into + 8 * i, &value, sizeof value);
        }
    } else {
        if (!measureApart_) takePeaks(interleaved, frameCount, framesWritten_);
        const auto* from = reinterpret_cast<const unsigned char*>(interleaved);
        if (pendingBytes_ == 0 && (stream_ || static_cast<int64_t>(bytes) >= directBlockBytes)) {
            // A block of its own (or a stream's call): written as it is.
            writeTo(from, static_cast<sf_count_t>(bytes), &descriptor_);
            framesWritten_ += frameCount;
            throwIfWriteFailed("cannot write");
            return;
        }
        std::memcpy(reservePending(bytes), from, bytes);
    }
    framesWritten_ += frameCount;
    pendingBytes_ += bytes;
    // A stream passes on each call's samples, as the library's did.
    if (stream_ || static_cast<int64_t>(pendingBytes_) >= directBlockBytes) flushDirect();
}

namespace {

// The largest magnitude of each channel's samples, NaN passed over (the
// comparison with it is false), each channel starting from its first
// sample's: where the channels divide eight, sixteen samples at a time in
// two vectors of eight lanes, lane j holding channel j % channels (the
// largest of values is the same in any order). Built for AVX2 too, where
// a vector is one instruction's.
using PeakLanes = float __attribute__((vector_size(32)));
using PeakLaneBits = uint32_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void takeLargest(PeakLanes& held, const float* samples)
{
    PeakLanes magnitudes;
    std::memcpy(&magnitudes, samples, sizeof magnitudes);
    magnitudes = reinterpret_cast<PeakLanes>(reinterpret_cast<PeakLaneBits>(magnitudes) & 0x7FFFFFFFu);
    held = magnitudes > held ? magnitudes : held;
}

SAMPLE_PASS void largestMagnitudes(const float* interleaved, int64_t samples, int channels, float* largest)
{
    if (8 % channels != 0) {
        for (int c = 0; c < channels; ++c) {
            float held = std::fabs(interleaved[c]);
            for (int64_t k = c; k < samples; k += channels) {
                const float magnitude = std::fabs(interleaved[k]);
                held = magnitude > held ? magnitude : held;
            }
            largest[c] = held;
        }
        return;
    }
    PeakLanes low, high;
    for (int j = 0; j < 8; ++j)
        low[j] = std::fabs(interleaved[j % channels]);
    high = low;
    int64_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        takeLargest(low, interleaved + i);
        takeLargest(high, interleaved + i + 8);
    }
    for (; i + 8 <= samples; i += 8)
        takeLargest(low, interleaved + i);
    low = high > low ? high : low;
    float lanes[8];
    std::memcpy(lanes, &low, sizeof lanes);
    for (; i < samples; ++i) {
        const float magnitude = std::fabs(interleaved[i]);
        const auto j = static_cast<size_t>(i % channels);
        lanes[j] = magnitude > lanes[j] ? magnitude : lanes[j];
    }
    for (int c = 0; c < channels; ++c) {
        float held = lanes[c];
        for (int j = c + channels; j < 8; j += channels)
            held = lanes[j] > held ? lanes[j] : held;
        largest[c] = held;
    }
}

} // namespace

// The library turns a call's floats into doubles 1024 at a time, and
// finds the peaks in each such piece as in a call of its own: the piece's
// first sample taken for the first channel's (so where the channels do not
// divide 1024, a piece's samples count for the channels by their place in
// the piece), the frames counted from the piece's first, rounded down. A
// last piece shorter than the channels has, past its end, what the piece
// before it had in those places.
void SoundFileWriter::updateDoublePeaks(const float* interleaved, int64_t samples, int64_t firstFrameOfCall)
{
    for (int64_t start = 0; start < samples; start += doublePiece) {
        const int64_t count = std::min<int64_t>(doublePiece, samples - start);
        const float* piece = interleaved + start;
        const int64_t firstFrame = firstFrameOfCall + start / channels_;
        if (count >= channels_) {
            updatePeaks(piece, count, firstFrame);
            continue;
        }
        for (int c = 0; c < channels_; ++c) {
            const float magnitude = std::fabs(c < count ? piece[c] : piece[c - doublePiece]);
            WavHeader::Peak& peak = peaks_[static_cast<size_t>(c)];
            if (!(magnitude > peak.value)) continue;
            peak.value = magnitude;
            peak.frame = static_cast<uint32_t>(firstFrame);
        }
    }
}

// A write's peaks, its first frame being firstFrame of the file: a WAV's
// (only a plain or extensible WAV of floats or doubles written here keeps
// them).
void SoundFileWriter::takePeaks(const float* interleaved, int64_t frameCount, int64_t firstFrame)
{
    if (frameCount <= 0 || peaks_.empty()) return;
    if ((format_ & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE)
        updateDoublePeaks(interleaved, frameCount * channels_, firstFrame);
    else
        updatePeaks(interleaved, frameCount * channels_, firstFrame);
}

void SoundFileWriter::measure(const float* interleaved, int64_t frameCount)
{
    if (direct_) takePeaks(interleaved, frameCount, framesMeasured_);
    framesMeasured_ += frameCount;
}

void SoundFileWriter::updatePeaks(const float* interleaved, int64_t samples, int64_t firstFrame)
{
    const int channels = channels_;
    peakScratch_.resize(static_cast<size_t>(channels));
    largestMagnitudes(interleaved, samples, channels, peakScratch_.data());
    for (int c = 0; c < channels; ++c) {
        // A call whose first sample of the channel is NaN leaves it alone.
        if (std::isnan(interleaved[c])) continue;
        const float largest = peakScratch_[static_cast<size_t>(c)];
        WavHeader::Peak& peak = peaks_[static_cast<size_t>(c)];
        if (!(largest > peak.value)) continue;
        int64_t k = c;
        while (std::fabs(interleaved[k]) != largest)
            k += channels;
        peak.value = largest;
        peak.frame = static_cast<uint32_t>(firstFrame + k / channels);
    }
}

// Room for bytes more after the pending ones (left uninitialised: they are
// written before they are used).
unsigned char* SoundFileWriter::reservePending(size_t bytes)
{
    if (pendingBytes_ + bytes > pendingRoom_) {
        const size_t room = std::max(pendingBytes_ + bytes, static_cast<size_t>(2 * directBlockBytes));
        std::unique_ptr<unsigned char[]> larger(new unsigned char[room]);
        if (pendingBytes_ > 0) std::memcpy(larger.get(), pending_.get(), pendingBytes_);
        pending_ = std::move(larger);
        pendingRoom_ = room;
    }
    return pending_.get() + pendingBytes_;
}

void SoundFileWriter::flushDirect()
{
    writeTo(pending_.get(), static_cast<sf_count_t>(pendingBytes_), &descriptor_);
    pendingBytes_ = 0;
    throwIfWriteFailed("cannot write");
}

// The last block, the pad byte of odd samples, and the header with the
// sizes, over the one written at the start.
void SoundFileWriter::finishDirect()
{
    // (A WAV's chunks begin at even bytes, a W64's samples are its last.)
    if ((format_ & SF_FORMAT_TYPEMASK) != SF_FORMAT_W64 && framesWritten_ * frameBytes_ % 2 != 0) {
        *reservePending(1) = 0;
        ++pendingBytes_;
    }
    flushDirect();
    pending_.reset();
    pendingRoom_ = 0;
    // An RF64 without frames keeps the room of its first header, which the
    // last one (as large or larger) covers.
    const std::string header = directHeader(framesWritten_ > 0 ? dataStart_ : openHeaderBytes_, downgrade_);
    if (lseek(descriptor_.fd, 0, SEEK_SET) != 0) descriptor_.writeError = errno;
    writeTo(header.data(), static_cast<sf_count_t>(header.size()), &descriptor_);
    throwIfWriteFailed("cannot write the end of the file");
}

double SoundFileWriter::peak() const
{
    return bits_ > 0 ? static_cast<double>(largest_) / static_cast<double>(int64_t{1} << (bits_ - 1)) : 0.0;
}

namespace {

// Whether every sample is finite, four at a time: x times 0 is 0 for a
// finite x and NaN for an infinite one or NaN, and a NaN stays in the sum.
bool allFinite(const float* samples, int64_t count)
{
    FourFloats sum{};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        FourFloats x;
        std::memcpy(&x, samples + i, sizeof x);
        sum += x * 0.0f;
    }
    bool finite = true;
    for (int lane = 0; lane < 4; ++lane)
        finite = finite && sum[lane] == 0.0f;
    for (; i < count; ++i)
        finite = finite && std::isfinite(samples[i]);
    return finite;
}

} // namespace

void SoundFileWriter::refuseNonFinite(const float* interleaved, int64_t frameCount) const
{
    const int64_t samples = frameCount * channels_;
    if (allFinite(interleaved, samples)) return;
    for (int64_t i = 0; i < samples; ++i) {
        if (std::isfinite(interleaved[i])) continue;
        const float sample = interleaved[i];
        throw common::fileError(displayPath_,
                                std::string("the effect's output is ") +
                                    (std::isnan(sample) ? "NaN"
                                     : sample > 0       ? "+infinity"
                                                        : "-infinity") +
                                    " at frame " + std::to_string(framesWritten_ + i / channels_) + ", channel " +
                                    std::to_string(i % channels_) +
                                    ", which this sample type cannot hold (--sample-type float keeps it)");
    }
}

void SoundFileWriter::finish()
{
    if (direct_ && stream_) {
        direct_ = false;
        if (pendingBytes_ > 0) flushDirect();
        return syncStreamFile();
    }
    if (direct_) {
        direct_ = false;
        return finishDirect();
    }
    // The FLAC encoder starts its stream with the first frames; without
    // any, it is started here, so that the file has its header.
    if (framesWritten_ == 0 && (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    SNDFILE* file = file_;
    file_ = nullptr;
    const int closed = sf_close(file);
    if (!descriptor_.pending.empty()) {
        // A beginning too short to hold the frame the stream waited for.
        const std::string rest = std::move(descriptor_.pending);
        descriptor_.pending.clear();
        writeTo(rest.data(), static_cast<sf_count_t>(rest.size()), &descriptor_);
    }
    throwIfWriteFailed("cannot write the end of the file");
    if (closed != 0)
        throw common::fileError(displayPath_, std::string("cannot complete the file: ") + sf_error_number(closed));
    if (framesWritten_ == 0) completeEmptyFile();
    if (stream_) syncStreamFile();
}

// A stream into a file (standard output sent to one) may learn of a full
// disk only when the data reaches it.
void SoundFileWriter::syncStreamFile() const
{
#if !defined(_WIN32)
    struct stat status {};
    if (fstat(descriptor_.fd, &status) == 0 && S_ISREG(status.st_mode) && fsync(descriptor_.fd) != 0 && errno != EINVAL)
        throw common::fileError(displayPath_, std::string("cannot write: ") + std::strerror(errno));
#endif
}

// The MP3 encoder writes nothing for no frames, the Opus encoder its
// headers only: the file gets the data that says it holds no audio.
void SoundFileWriter::completeEmptyFile()
{
    std::string data;
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) data = emptyMp3(channels_, sampleRate_);
    if ((format_ & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) data = opusEndOfStream(descriptor_.head);
    if (data.empty()) return;
    writeTo(data.data(), static_cast<sf_count_t>(data.size()), &descriptor_);
    throwIfWriteFailed("cannot write the end of the file");
}

// Before a constructor throws, which leaves no destructor to close the file.
void SoundFileWriter::closeAfterWriteError()
{
    if (descriptor_.writeError == 0 || !file_) return;
    sf_close(file_);
    file_ = nullptr;
}

void SoundFileWriter::throwIfWriteFailed(const char* doing) const
{
    if (descriptor_.writeError != 0)
        throw common::fileError(displayPath_, std::string(doing) + ": " + std::strerror(descriptor_.writeError));
}

} // namespace sfxhost::audiofile
