#include "SoundFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "HostError.h"
#include "ImpliedChannelMap.h"
#include "SampleWidth.h"
#include "SoundFileOpening.h"
#include "Utf8Path.h"
#include "WavWithoutSizes.h"

namespace sfxhost::audiofile {

namespace {

// A header's length field of all ones is how a program that streams a file
// says it does not know the length yet: no promise to hold the file to.
constexpr long long streamedLength = 0xFFFFFFFF;

// The library reads a file whose header announces more sample data than the
// file holds as far as it goes, and only notes the difference in its log, as
// a line like "data : 44100 (should be 19956)". A file cut short (an
// interrupted copy or download) is such a file. Answers the bytes announced,
// or -1 when the log tells of no such file.
long long announcedDataBytes(SNDFILE* file)
{
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const bool dataChunk = line.rfind("data", 0) == 0 || line.rfind("SSND", 0) == 0;
        const size_t colon = line.find(':');
        const size_t should = line.find("(should be ");
        if (!dataChunk || colon == std::string::npos || should == std::string::npos) continue;
        const long long announced = std::strtoll(line.c_str() + colon + 1, nullptr, 10);
        const long long present = std::strtoll(line.c_str() + should + 11, nullptr, 10);
        if (announced > present && announced != streamedLength) return announced;
    }
    return -1;
}

// Whether a regular file that reports no size holds bytes all the same (the
// files of /proc do).
bool yieldsBytes(const std::string& path)
{
    std::ifstream file(common::utf8Path(path), std::ios::binary);
    char byte;
    return static_cast<bool>(file.read(&byte, 1));
}

std::optional<FlacChecksum> checksumOfFile(const std::string& path)
{
    uint8_t header[FlacChecksum::headerBytes] = {};
    std::ifstream file(common::utf8Path(path), std::ios::binary);
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return FlacChecksum::fromHeader(header, static_cast<size_t>(file.gcount()));
}

std::optional<FlacChecksum> checksumOfVirtual(SF_VIRTUAL_IO& io, void* user)
{
    uint8_t header[FlacChecksum::headerBytes] = {};
    if (io.seek(0, SEEK_SET, user) != 0) return std::nullopt;
    const sf_count_t got = io.read(header, sizeof header, user);
    io.seek(0, SEEK_SET, user);
    return FlacChecksum::fromHeader(header, got > 0 ? static_cast<size_t>(got) : 0);
}

// The library's error text without its "Error : " and closing full stop.
std::string plainReason(std::string text)
{
    if (text.rfind("Error : ", 0) == 0) text.erase(0, 8);
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

SoundFileReader::SoundFileReader(const std::string& path) : path_(path)
{
    if (path == standardInput) {
        path_ = "standard input";
        if (isatty(fileno(stdin)) == 1) throw common::fileError(path_, "is a terminal, not audio");
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        stream_ = true;
        streamInput_ = std::make_unique<StreamInput>(fileno(stdin));
        io_ = &StreamInput::io;
        user_ = streamInput_.get();
        open();
        checkOpened();
        return;
    }
    std::error_code error;
    const std::filesystem::path where = common::utf8Path(path);
    const std::filesystem::file_status status = std::filesystem::status(where, error);
    if (!std::filesystem::exists(status))
        throw common::fileError(path,
                                (error ? error : std::make_error_code(std::errc::no_such_file_or_directory)).message());
    if (std::filesystem::is_directory(status)) throw common::fileError(path, "is a folder, not an audio file");
    if (std::filesystem::is_fifo(status)) {
        stream_ = true;
#if !defined(_WIN32)
        fifo_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fifo_ < 0) throw common::fileError(path, std::strerror(errno));
        streamInput_ = std::make_unique<StreamInput>(fifo_);
        io_ = &StreamInput::io;
        user_ = streamInput_.get();
#endif
    } else if (!std::filesystem::is_regular_file(status)) {
        throw common::fileError(path, "is a device, not an audio file");
    } else if (std::filesystem::file_size(where, error) == 0 && !error) {
        if (yieldsBytes(path))
            throw common::fileError(path, "not an audio file (it reports no size, as system files do)");
        throw common::fileError(path, "is empty");
    } else {
        checksum_ = checksumOfFile(path);
    }
    try {
        open();
        checkOpened();
    } catch (...) {
        closeFifo();
        throw;
    }
}

SoundFileReader::SoundFileReader(SF_VIRTUAL_IO& io, void* user, const std::string& displayName)
    : path_(displayName), io_(&io), user_(user)
{
    checksum_ = checksumOfVirtual(io, user);
    open();
    checkOpened();
}

void SoundFileReader::open()
{
    // A WAV without sizes is opened as bare samples of the type its header
    // names, from where they begin.
    if (rawStart_ >= 0) {
        info_ = SF_INFO{};
        info_.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (header_.format & SF_FORMAT_SUBMASK);
        info_.channels = header_.channels;
        info_.samplerate = header_.samplerate;
    }
    if (io_) {
        if (io_->seek(0, SEEK_SET, user_) != 0) return;
        file_ = sf_open_virtual(io_, SFM_READ, &info_, user_);
    } else {
        file_ = openSoundFileForReading(path_, info_);
    }
    if (!file_ || rawStart_ < 0) return;

    int64_t bytes = -1;
    if (io_) {
        bytes = io_->get_filelen(user_);
    } else {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(common::utf8Path(path_), error);
        if (!error) bytes = static_cast<int64_t>(size);
    }
    sf_count_t start = rawStart_;
    // The new start counts from the next seek on.
    if (sf_command(file_, SFC_SET_RAW_START_OFFSET, &start, sizeof start) != 0 || sf_seek(file_, 0, SEEK_SET) != 0) {
        sf_close(file_);
        file_ = nullptr;
        return;
    }
    const int frameBytes = bytesPerSample(header_.format) * header_.channels;
    info_.format = header_.format;
    info_.frames = bytes >= rawStart_ && frameBytes > 0 ? (bytes - rawStart_) / frameBytes : SF_COUNT_MAX;
}

// The library reads a WAV whose sizes were left at 0 as one of no frames.
// Its samples are read again as bare samples, from the start of its data
// chunk to the end.
void SoundFileReader::readOnWithoutSizes()
{
    if ((info_.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || info_.frames != 0 ||
        !readableWithoutContainer(info_.format & SF_FORMAT_SUBMASK))
        return;
    char log[8192] = {};
    sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
    if (!sizesLeftAtZero(log)) return;

    uint8_t first[65536];
    size_t got = 0;
    if (io_) {
        if (io_->seek(0, SEEK_SET, user_) != 0) return;
        const sf_count_t read = io_->read(first, sizeof first, user_);
        got = read > 0 ? static_cast<size_t>(read) : 0;
    } else {
        std::ifstream bytes(common::utf8Path(path_), std::ios::binary);
        bytes.read(reinterpret_cast<char*>(first), sizeof first);
        got = static_cast<size_t>(bytes.gcount());
    }
    const int64_t start = wavSamplesStart(first, got);
    if (start < 0) return;
    header_ = info_;
    sf_close(file_);
    file_ = nullptr;
    rawStart_ = start;
    open();
}

void SoundFileReader::checkOpened()
{
    if (file_) readOnWithoutSizes();
    if (!file_) throw common::fileError(path_, std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
    // A file of no frames is a valid, empty recording; one without channels
    // is not.
    if (info_.frames < 0 || info_.channels <= 0) {
        sf_close(file_);
        file_ = nullptr;
        throw common::fileError(path_, "holds no audio channels");
    }
    // A FLAC written to a pipe says 0 for its length, which the library
    // passes on as the largest count there is; a stream is read to its end
    // whatever its header says.
    frames_ = stream_ || info_.frames == SF_COUNT_MAX ? -1 : info_.frames;
    if (stream_) checksum_.reset();
    const long long announced = announcedDataBytes(file_);
    const int frameBytes = bytesPerSample(info_.format) * info_.channels;
    if (announced > 0 && frameBytes > 0 && !stream_) promised_ = announced / frameBytes;
    checksumAtStart_ = checksum_;
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file_, kind); text && *text) texts_.emplace_back(kind, text);
    channelMap_.assign(static_cast<size_t>(info_.channels), 0);
    if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, channelMap_.data(),
                   static_cast<int>(channelMap_.size() * sizeof(int))) != SF_TRUE)
        channelMap_ = impliedChannelMap(info_.format, info_.channels);
    if (frames_ == 0) finishReading("");
}

SoundFileReader::~SoundFileReader()
{
    if (file_) sf_close(file_);
    closeFifo();
}

void SoundFileReader::closeFifo() noexcept
{
#if !defined(_WIN32)
    if (fifo_ >= 0) ::close(fifo_);
#endif
    fifo_ = -1;
}

int64_t SoundFileReader::read(float* interleaved, int64_t frameCount)
{
    const int channels = info_.channels;
    int64_t done = 0;
    while (done < frameCount && !ended_) {
        const int64_t left = lengthKnown() ? frames_ - framesRead_ : frameCount - done;
        const int64_t wanted = std::min(frameCount - done, left);
        if (wanted <= 0) {
            finishReading("");
            break;
        }
        float* into = interleaved + done * channels;
        if (pendingSilence_ > 0) {
            const int64_t silent = std::min(wanted, pendingSilence_);
            std::fill_n(into, silent * channels, 0.0f);
            pendingSilence_ -= silent;
            framesRead_ += silent;
            done += silent;
            continue;
        }
        const sf_count_t got = file_ ? sf_readf_float(file_, into, wanted) : 0;
        const bool failed = !file_ || sf_error(file_) != SF_ERR_NO_ERROR;
        if (got > 0) {
            if (checksum_) checksum_->add(into, got * channels);
            framesRead_ += got;
            done += got;
        }
        // A stream may deliver what has come so far; only nothing at all
        // ends it.
        if (!failed && got > 0) continue;
        if (failed) {
            const std::string reason = file_ ? plainReason(sf_strerror(file_)) : "the file cannot be opened again";
            if (skipUndecodable()) continue;
            finishReading(reason);
        } else {
            finishReading("");
        }
    }
    if (!ended_ && lengthKnown() && framesRead_ >= frames_) finishReading("");
    return done;
}

// After a frame that the decoder could not decode, the file is opened again
// and read on from the first frame after it that a seek reaches: the first
// one beyond a probe that succeeds, found by halving between the last probe
// that failed and the first that succeeded. Only files whose length is known
// and that can be opened again (no streams) go on.
bool SoundFileReader::skipUndecodable()
{
    if (stream_ || !lengthKnown()) return false;
    const int64_t at = framesRead_;
    auto reachable = [&](int64_t frame) {
        if (file_) sf_close(file_);
        file_ = nullptr;
        SF_INFO again{};
        std::swap(again, info_);
        open();
        std::swap(again, info_);
        if (!file_) return false;
        if (again.channels != info_.channels || again.samplerate != info_.samplerate) return false;
        return sf_seek(file_, frame, SEEK_SET) == frame;
    };
    constexpr int64_t firstProbe = 1024, lastProbe = int64_t{1} << 24;
    int64_t failedAt = at, reachedAt = -1;
    for (int64_t skip = firstProbe; skip <= lastProbe && at + skip < frames_; skip *= 2) {
        if (reachable(at + skip)) {
            reachedAt = at + skip;
            break;
        }
        failedAt = at + skip;
    }
    if (reachedAt < 0) return false;
    while (reachedAt - failedAt > 1) {
        const int64_t middle = failedAt + (reachedAt - failedAt) / 2;
        (reachable(middle) ? reachedAt : failedAt) = middle;
    }
    if (!reachable(reachedAt)) return false;
    pendingSilence_ = reachedAt - at;
    damage_.replaced.push_back(InputDamage::Range{at, reachedAt});
    checksum_.reset(); // the silence is not what the checksum was made of
    return true;
}

void SoundFileReader::finishReading(const std::string& stoppedBy)
{
    ended_ = true;
    damage_.framesRead = framesRead_;
    damage_.stoppedBy = stoppedBy;
    if (promised_ > framesRead_)
        damage_.framesPromised = promised_;
    else if (lengthKnown() && framesRead_ < frames_)
        damage_.framesPromised = frames_;
    if (checksum_ && !damage_.any()) damage_.checksumMismatch = !checksum_->matches();
    checksum_.reset();
}

void SoundFileReader::rewind()
{
    if (stream_) throw common::fileError(path_, "cannot be read twice: it is a stream");
    if (!file_) {
        open();
        if (!file_) throw common::fileError(path_, "cannot be opened again");
    }
    if (sf_seek(file_, 0, SEEK_SET) < 0) {
        // A decoder that has given up seeks nowhere: start afresh.
        sf_close(file_);
        file_ = nullptr;
        SF_INFO again{};
        std::swap(again, info_);
        open();
        std::swap(again, info_);
        if (!file_) throw common::fileError(path_, std::string("cannot rewind: ") + sf_strerror(nullptr));
    }
    framesRead_ = 0;
    pendingSilence_ = 0;
    ended_ = false;
    damage_ = InputDamage{};
    checksum_ = checksumAtStart_;
    if (frames_ == 0) finishReading("");
}

} // namespace sfxhost::audiofile
