#include "SoundFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sndfile.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "DescriptorBytes.h"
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

// The first bytes of a regular file, for reading its container's header.
class FileBytes : public ByteSource {
  public:
    explicit FileBytes(const std::string& path) : file_(common::utf8Path(path), std::ios::binary) {}
    bool read(void* into, size_t size) override
    {
        return static_cast<bool>(file_.read(static_cast<char*>(into), static_cast<std::streamsize>(size)));
    }
    bool skip(uint64_t size) override
    {
        return static_cast<bool>(file_.seekg(static_cast<std::streamoff>(size), std::ios::cur)) && file_.peek() != EOF;
    }

  private:
    std::ifstream file_;
};

// The bytes that the library's virtual I/O gives, from the start.
class VirtualBytes : public ByteSource {
  public:
    VirtualBytes(SF_VIRTUAL_IO& io, void* user) : io_(io), user_(user) { io_.seek(0, SEEK_SET, user_); }
    bool read(void* into, size_t size) override
    {
        return io_.read(into, static_cast<sf_count_t>(size), user_) == static_cast<sf_count_t>(size);
    }
    // As a file's: false unless a byte follows the ones passed over.
    bool skip(uint64_t size) override
    {
        const sf_count_t at = io_.tell(user_), length = io_.get_filelen(user_);
        if (at < 0 || length <= at || size >= static_cast<uint64_t>(length - at)) return false;
        return io_.seek(at + static_cast<sf_count_t>(size), SEEK_SET, user_) >= 0;
    }

  private:
    SF_VIRTUAL_IO& io_;
    void* user_;
};

// A header that the library would read for ever is refused before it sees it.
void refuseEndlessHeader(const UncompressedContainer& container, const std::string& path)
{
    if (container.listPastEnd)
        throw common::fileError(path, std::string("not a readable audio file (its ") + container.name +
                                          " header ends or breaks before its samples begin)");
}

// The bytes of a file from offset on (fewer at its end).
std::string bytesAt(const std::string& path, int64_t offset, size_t count)
{
    std::ifstream file(common::utf8Path(path), std::ios::binary);
    std::string bytes(count, '\0');
    if (!file.seekg(offset)) return {};
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

// A writer that cannot seek back (libsndfile's, into a pipe) writes its
// header at the start without the samples' length, again before the first
// samples, and once more after the last. Of a file saved so, container
// becomes the samples between the second header and the last one; answers
// whether it was such a file. head stands at the first header's samples.
bool withoutRepeatedHeaders(UncompressedContainer& container, ByteSource& head, const std::string& path)
{
    using Kind = UncompressedContainer::Kind;
    if (container.kind != Kind::bare || container.dataBytes > 0) return false;
    const UncompressedContainer again = readUncompressedContainer(head);
    if (again.kind != Kind::bare || std::strcmp(again.name, container.name) != 0 || again.format != container.format ||
        again.channels != container.channels)
        return false;
    std::error_code error;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(common::utf8Path(path), error));
    const int64_t start = container.dataStart + again.dataStart;
    if (error || size < start) return false;
    int64_t length = size - start;
    const std::string magic = bytesAt(path, container.dataStart, 4);
    if (length >= again.dataStart && bytesAt(path, size - again.dataStart, 4) == magic) length -= again.dataStart;
    container = again;
    container.dataStart = start;
    container.dataBytes = length;
    container.framesPromised = -1;
    return true;
}

// The frames a FLAC stream's information block gives (0: not given), from
// the stream's first bytes.
int64_t flacFrames(const std::vector<char>& bytes)
{
    if (bytes.size() < 26 || std::memcmp(bytes.data(), "fLaC", 4) != 0 || (bytes[4] & 0x7F) != 0) return 0;
    uint64_t field = 0;
    for (size_t i = 18; i < 26; ++i)
        field = field << 8 | static_cast<uint8_t>(bytes[i]);
    return static_cast<int64_t>(field & ((uint64_t{1} << 36) - 1));
}

// A header read from a stream, in memory, as a file for the library to find
// the texts in (the samples that follow it are not there).
struct HeaderBytes {
    const std::vector<char>& bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* user)
    {
        return static_cast<sf_count_t>(static_cast<HeaderBytes*>(user)->bytes.size());
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        auto* header = static_cast<HeaderBytes*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? header->position : length(user);
        if (base + offset < 0) return -1;
        return header->position = std::min(base + offset, length(user));
    }
    static sf_count_t read(void* data, sf_count_t count, void* user)
    {
        auto* header = static_cast<HeaderBytes*>(user);
        const sf_count_t taken = std::clamp<sf_count_t>(length(user) - header->position, 0, count);
        std::memcpy(data, header->bytes.data() + header->position, static_cast<size_t>(taken));
        header->position += taken;
        return taken;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return static_cast<HeaderBytes*>(user)->position; }
};

// The texts (title, artist, ...) in a stream's header, as the library finds
// them in the file.
SoundFileReader::Texts textsOfHeader(const std::vector<char>& bytes)
{
    SoundFileReader::Texts texts;
    SF_VIRTUAL_IO io = {HeaderBytes::length, HeaderBytes::seek, HeaderBytes::read, HeaderBytes::write,
                        HeaderBytes::tell};
    HeaderBytes header{bytes};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &header);
    if (!file) return texts;
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file, kind); text && *text) texts.emplace_back(kind, text);
    sf_close(file);
    return texts;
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

SoundFileReader::SoundFileReader(const std::string& path, const std::string& displayName)
    : path_(displayName), source_(path)
{
    if (path == standardInput) {
        path_ = "standard input";
        source_.clear();
        if (isatty(fileno(stdin)) == 1) throw common::fileError(path_, "is a terminal, not audio");
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        stream_ = true;
        prepareStream(fileno(stdin));
        open();
        checkOpened();
        return;
    }
    std::error_code error;
    const std::filesystem::path where = common::utf8Path(path);
    const std::filesystem::file_status status = std::filesystem::status(where, error);
    if (!std::filesystem::exists(status))
        throw common::fileError(path_,
                                (error ? error : std::make_error_code(std::errc::no_such_file_or_directory)).message());
    if (std::filesystem::is_directory(status)) throw common::fileError(path_, "is a folder, not an audio file");
    if (std::filesystem::is_fifo(status)) {
        stream_ = true;
#if !defined(_WIN32)
        fifo_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fifo_ < 0) throw common::fileError(path_, std::strerror(errno));
#endif
    } else if (!std::filesystem::is_regular_file(status)) {
        throw common::fileError(path_, "is a device, not an audio file");
    } else if (std::filesystem::file_size(where, error) == 0 && !error) {
        if (yieldsBytes(path))
            throw common::fileError(path_, "not an audio file (it reports no size, as system files do)");
        throw common::fileError(path_, "is empty");
    } else {
        checksum_ = checksumOfFile(path);
    }
    try {
        if (fifo_ >= 0) {
            prepareStream(fifo_);
            open();
        } else {
            // A container cut short, which the library refuses (CAF), is read
            // as far as its samples go; one saved from a pipe by a writer
            // that could not seek back, without its repeated headers.
            FileBytes head(path);
            UncompressedContainer container = readUncompressedContainer(head);
            refuseEndlessHeader(container, path_);
            const bool savedFromAPipe = withoutRepeatedHeaders(container, head, path);
            open();
            if (container.kind == UncompressedContainer::Kind::bare) {
                // Of a file cut short, the library reads a CAF a few frames
                // short of what it holds (and a stream gives them all).
                std::error_code error;
                const auto size = static_cast<int64_t>(std::filesystem::file_size(where, error));
                const int64_t present = error ? -1 : (size - container.dataStart) / container.frameBytes();
                const bool cut = container.framesPromised > present && present >= 0;
                if (!file_ || savedFromAPipe || (cut && info_.frames < present))
                    readAsBareSamples(container, container.dataStart);
                else
                    container_ = container;
                promised_ = container.framesPromised;
                promiseRead_ = true;
            }
        }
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
    {
        VirtualBytes head(io, user);
        refuseEndlessHeader(readUncompressedContainer(head), path_);
    }
    open();
    checkOpened();
}

// A stream is read by what its first bytes hold: an uncompressed container
// from its samples on, FLAC and MP3 (with any ID3 tags ahead of them passed
// over) through the library as they come, anything else from a copy.
void SoundFileReader::prepareStream(int descriptor)
{
    using Kind = UncompressedContainer::Kind;
    DescriptorBytes head(descriptor);
    const UncompressedContainer container = readUncompressedContainer(head);
    if (head.error() != 0)
        throw common::fileError(path_, std::string("cannot be read: ") + std::strerror(head.error()));
    if (container.kind == Kind::bare) {
        // A writer that cannot seek back (libsndfile's, into a pipe) writes
        // its header at the start without the samples' length, again before
        // the first samples, and once more at the end, after them: the
        // repeated header is read over, the one at the end left out.
        UncompressedContainer samples = container;
        char magic[4] = {};
        size_t trailer = 0;
        if (!head.lost()) texts_ = textsOfHeader(head.kept());
        head.discard(head.kept().size());
        for (int repeat = 0; repeat < 4 && samples.dataBytes <= 0; ++repeat) {
            head.keepAtLeast(sizeof magic);
            if (head.kept().size() < sizeof magic) break;
            char next[4];
            std::memcpy(next, head.kept().data(), sizeof next);
            head.replayKept();
            UncompressedContainer again = readUncompressedContainer(head);
            if (again.kind != Kind::bare || std::strcmp(again.name, samples.name) != 0 ||
                again.channels != samples.channels || again.format != samples.format) {
                head.replayKept();
                break;
            }
            head.discard(head.kept().size());
            samples = again;
            std::memcpy(magic, next, sizeof magic);
            samples.dataBytes = samples.framesPromised = -1;
            trailer = static_cast<size_t>(samples.dataStart);
        }
        readAsBareSamples(samples, 0);
        promised_ = samples.framesPromised;
        streamInput_ = std::make_unique<StreamInput>(descriptor, head.release(), samples.dataBytes);
        if (trailer > 0) streamInput_->leaveOutTrailer(trailer, magic);
        io_ = &StreamInput::io;
        user_ = streamInput_.get();
        return;
    }
    if (container.kind == Kind::malformed)
        throw common::fileError(path_, std::string("not a readable audio file (its ") + container.name +
                                           " header ends or breaks before its samples begin)");
    if (head.lost())
        throw common::fileError(path_, std::string("cannot be read as a stream: its ") + container.name +
                                           " header holds more than 16 MiB before its samples");
    std::vector<char>& bytes = head.kept();
    if (bytes.empty()) throw common::fileError(path_, "is empty");
    for (;;) {
        head.keepAtLeast(10);
        if (bytes.size() < 10 || std::memcmp(bytes.data(), "ID3", 3) != 0) break;
        uint64_t tag = 10 + (bytes[5] & 0x10 ? 10 : 0);
        for (int i = 6; i < 10; ++i)
            tag += uint64_t{static_cast<uint8_t>(bytes[static_cast<size_t>(i)]) & 0x7Fu} << (7 * (9 - i));
        if (!head.discard(tag)) throw common::fileError(path_, "holds an ID3 tag and no audio after it");
    }
    head.keepAtLeast(FlacChecksum::headerBytes);
    const bool flac = bytes.size() >= 4 && std::memcmp(bytes.data(), "fLaC", 4) == 0;
    const bool mpeg =
        bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && (static_cast<uint8_t>(bytes[1]) & 0xE0) == 0xE0;
    if (flac || mpeg) {
        if (flac) {
            checksum_ = FlacChecksum::fromHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            if (const int64_t frames = flacFrames(bytes); frames > 0) promised_ = frames;
        }
        mpegStream_ = mpeg;
        streamInput_ = std::make_unique<StreamInput>(descriptor, std::move(bytes));
        io_ = &StreamInput::io;
        user_ = streamInput_.get();
        return;
    }
    spool_ = std::make_unique<SpoolFile>(bytes, descriptor, path_);
    io_ = &SpoolFile::io;
    user_ = spool_.get();
}

// From now on the samples are read bare, from start (in the file, or in the
// stream as it is given to the library).
void SoundFileReader::readAsBareSamples(const UncompressedContainer& container, int64_t start)
{
    header_ = SF_INFO{};
    header_.format = container.format;
    header_.channels = container.channels;
    header_.samplerate = container.sampleRate;
    rawFormat_ = container.rawFormat;
    rawStart_ = start;
    rawBytes_ = container.dataBytes;
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (!stream_) open();
}

void SoundFileReader::open()
{
    // Bare samples are opened as raw samples of the type the header names,
    // from where they begin.
    if (rawStart_ >= 0) {
        info_ = SF_INFO{};
        info_.format = rawFormat_;
        info_.channels = header_.channels;
        info_.samplerate = header_.samplerate;
    }
    if (io_) {
        if (io_->seek(0, SEEK_SET, user_) != 0) return;
        file_ = sf_open_virtual(io_, SFM_READ, &info_, user_);
    } else {
        file_ = openSoundFileForReading(source_, info_);
    }
    if (!file_ || rawStart_ < 0) return;

    int64_t bytes = -1;
    if (io_) {
        bytes = io_->get_filelen(user_);
    } else {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(common::utf8Path(source_), error);
        if (!error) bytes = static_cast<int64_t>(size);
    }
    sf_count_t start = rawStart_;
    // The new start counts from the next seek on.
    if (start > 0 &&
        (sf_command(file_, SFC_SET_RAW_START_OFFSET, &start, sizeof start) != 0 || sf_seek(file_, 0, SEEK_SET) != 0)) {
        sf_close(file_);
        file_ = nullptr;
        return;
    }
    const int frameBytes = bytesPerSample(header_.format) * header_.channels;
    info_.format = header_.format;
    int64_t available = bytes >= rawStart_ && bytes < SF_COUNT_MAX ? bytes - rawStart_ : -1;
    if (rawBytes_ >= 0 && (available < 0 || available > rawBytes_)) available = rawBytes_;
    info_.frames = available >= 0 && frameBytes > 0 ? available / frameBytes : SF_COUNT_MAX;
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
        std::ifstream bytes(common::utf8Path(source_), std::ios::binary);
        bytes.read(reinterpret_cast<char*>(first), sizeof first);
        got = static_cast<size_t>(bytes.gcount());
    }
    const int64_t start = wavSamplesStart(first, got);
    if (start < 0) return;
    header_ = info_;
    sf_close(file_);
    file_ = nullptr;
    rawStart_ = start;
    rawBytes_ = -1;
    rawFormat_ = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (header_.format & SF_FORMAT_SUBMASK);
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
    const long long announced = announcedDataBytes(file_);
    const int frameBytes = bytesPerSample(info_.format) * info_.channels;
    if (announced > 0 && frameBytes > 0 && !stream_ && !promiseRead_) promised_ = announced / frameBytes;
    // An MP3 stream whose header gives its length (a Xing or Info frame) is
    // held to that length; a guess from the length of the stream, which is
    // unknown and taken as the largest there is, is none.
    constexpr sf_count_t largestLength = sf_count_t{1} << 40;
    if (mpegStream_ && promised_ < 0 && info_.frames > 0 && info_.frames < largestLength) promised_ = info_.frames;
    checksumAtStart_ = checksum_;
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(file_, kind); text && *text) texts_.emplace_back(kind, text);
    channelMap_.assign(static_cast<size_t>(info_.channels), 0);
    if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, channelMap_.data(),
                   static_cast<int>(channelMap_.size() * sizeof(int))) != SF_TRUE)
        channelMap_ = impliedChannelMap(info_.format, info_.channels);
    startDirectReading();
    if (frames_ == 0) finishReading("");
}

// Whether the library read the container as sfxhost's own reading of its
// header did: the same coding, and as many frames from the samples' start.
bool SoundFileReader::matchesContainer(const UncompressedContainer& container) const
{
    // The byte order the library reads in: the one it names, or its
    // container's own.
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    const bool littleContainer =
        major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64;
    int endian = info_.format & SF_FORMAT_ENDMASK;
    if (endian == SF_ENDIAN_FILE) endian = littleContainer ? SF_ENDIAN_LITTLE : SF_ENDIAN_BIG;
    constexpr int coding = SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK;
    if (container.kind != UncompressedContainer::Kind::bare || (info_.format & coding) != (container.format & coding) ||
        endian != (container.rawFormat & SF_FORMAT_ENDMASK) || info_.channels != container.channels ||
        info_.samplerate != container.sampleRate || io_)
        return false;
    std::error_code error;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(common::utf8Path(path_), error));
    if (error || size < container.dataStart) return false;
    int64_t bytes = size - container.dataStart;
    if (container.dataBytes >= 0) bytes = std::min(bytes, container.dataBytes);
    if (info_.frames != bytes / container.frameBytes()) return false;
    // A header that the library had to resynchronise in, or stopped reading
    // early, may put its samples elsewhere than this reading of it does.
    char log[8192] = {};
    sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string text(log);
    for (const char* doubt : {"Resynch", "Exiting parser", "Have 0 marker", "> file length", "Unknown chunk"})
        if (text.find(doubt) != std::string::npos) return false;
    return true;
}

void SoundFileReader::startDirectReading()
{
    direct_.reset();
    if (!file_ || info_.frames <= 0) return;
    int64_t start = rawStart_;
    int coding = rawFormat_;
    if (rawStart_ < 0) {
        if (!container_ || !matchesContainer(*container_)) return;
        start = container_->dataStart;
        coding = container_->rawFormat;
    }
    const std::optional<PcmCoding> pcm = pcmCodingOf(coding & SF_FORMAT_SUBMASK, coding & SF_FORMAT_ENDMASK);
    if (!pcm) return;
    if (io_) {
        if (io_->seek(start, SEEK_SET, user_) != start) return;
        direct_ = std::make_unique<PcmBlockReader>(
            *pcm, info_.channels, [io = io_, user = user_](char* into, int64_t size, int*) {
                int64_t done = 0;
                while (done < size) {
                    const sf_count_t got = io->read(into + done, size - done, user);
                    if (got <= 0) break;
                    done += got;
                }
                return done;
            });
        return;
    }
    // Opened by name once, beside the library's first opening, and read
    // again from the same descriptor: a file put in the input's place later
    // (while auto measures it, say) is not read in the library's stead.
    auto fromFile = [&] {
        if (directFile_ >= 0 && !seekDescriptor(directFile_, start)) closeDirectFile();
        if (directFile_ < 0 && !openedDirectly_) directFile_ = openDescriptorAt(path_, start);
        openedDirectly_ = true;
        if (directFile_ < 0) return std::unique_ptr<PcmBlockReader>();
        return std::make_unique<PcmBlockReader>(
            *pcm, info_.channels,
            [fd = directFile_](char* into, int64_t size, int* error) { return readDescriptor(fd, into, size, error); });
    };
    std::unique_ptr<PcmBlockReader> direct = fromFile();
    if (!direct) return;
    if (rawStart_ < 0) {
        // The first frames, read both ways, must agree: else the library
        // found the samples elsewhere, and reads them as it did.
        const auto probeFrames = static_cast<int64_t>(std::min<sf_count_t>(info_.frames, 64));
        std::vector<float> library(static_cast<size_t>(probeFrames * info_.channels)), own(library.size());
        const bool agree = sf_readf_float(file_, library.data(), probeFrames) == probeFrames &&
                           direct->read(own.data(), probeFrames) == probeFrames &&
                           std::memcmp(library.data(), own.data(), library.size() * sizeof(float)) == 0;
        if (sf_seek(file_, 0, SEEK_SET) != 0 || !agree) return;
        // The probe's block (of a short file, all of it) is read once.
        if (!direct->rewind()) direct = fromFile();
    }
    direct_ = std::move(direct);
}

void SoundFileReader::closeDirectFile() noexcept
{
    if (directFile_ >= 0) closeDescriptor(directFile_);
    directFile_ = -1;
}

SoundFileReader::~SoundFileReader()
{
    if (file_) sf_close(file_);
    closeDirectFile();
    closeFifo();
}

SF_INFO* SoundFileReader::newInfo() { return new SF_INFO{}; }

int SoundFileReader::channels() const { return info_.channels; }

int SoundFileReader::sampleRate() const { return info_.samplerate; }

int SoundFileReader::format() const { return info_.format; }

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
        // The MP3 decoder loses the whole of a read that a cut stream ends:
        // a stream of it is read a frame of MPEG audio at a time.
        const int64_t asked = mpegStream_ ? std::min<int64_t>(wanted, mpegFrame) : wanted;
        const sf_count_t got = direct_ ? direct_->read(into, asked) : file_ ? sf_readf_float(file_, into, asked) : 0;
        const bool failed = direct_ ? direct_->error() != 0 : !file_ || sf_error(file_) != SF_ERR_NO_ERROR;
        if (got > 0) {
            if (checksum_) checksum_->add(into, got * channels);
            framesRead_ += got;
            done += got;
        }
        // A stream that fails to be read is not at its end: its output would
        // be short.
        if (streamInput_ && streamInput_->error() != 0)
            throw common::fileError(path_,
                                    std::string("cannot be read to its end: ") + std::strerror(streamInput_->error()));
        // A stream may deliver what has come so far; only nothing at all
        // ends it.
        if (!failed && got > 0) continue;
        if (failed) {
            if (direct_) {
                finishReading(std::string("cannot be read: ") + std::strerror(direct_->error()));
                break;
            }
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
    if (stream_ || !lengthKnown() || skips_ >= mostSkips) return false;
    ++skips_;
    const int64_t at = framesRead_;
    // Where reading failed again at once after a skip, the next one goes at
    // least twice as far: a run of damage costs a few probes for each
    // doubling, not a probe for each frame.
    const int64_t least = at == lastSkipEnd_ ? std::max<int64_t>(1, 2 * lastSkip_) : 1;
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
    int64_t failedAt = at + least - 1, reachedAt = -1;
    for (int64_t skip = std::max(firstProbe, least); skip <= std::max(lastProbe, least) && at + skip < frames_;
         skip *= 2) {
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
    lastSkipEnd_ = reachedAt;
    lastSkip_ = reachedAt - at;
    damage_.replace(at, reachedAt);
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
    skips_ = 0;
    lastSkipEnd_ = lastSkip_ = -1;
    ended_ = false;
    damage_ = InputDamage{};
    checksum_ = checksumAtStart_;
    startDirectReading();
    if (frames_ == 0) finishReading("");
}

} // namespace sfxhost::audiofile
