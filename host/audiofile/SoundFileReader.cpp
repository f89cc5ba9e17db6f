#include "SoundFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "HostError.h"
#include "SoundFileOpening.h"
#include "Utf8Path.h"

namespace sfxhost::audiofile {

namespace {

// The library reads a file whose header announces more sample data than the
// file holds as if it were complete, and only notes it in its log, as a line
// like "data : 44100 (should be 19956)". A file cut short (an interrupted copy
// or download) is such a file.
bool logShowsTruncatedData(SNDFILE* file)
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
        if (announced > present) return true;
    }
    return false;
}

} // namespace

SoundFileReader::SoundFileReader(const std::string& path) : path_(path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(common::utf8Path(path), error);
    if (!std::filesystem::exists(status))
        throw common::fileError(
            path, (error ? error : std::make_error_code(std::errc::no_such_file_or_directory)).message());
    if (std::filesystem::is_directory(status)) throw common::fileError(path, "is a folder, not an audio file");
    if (std::filesystem::file_size(common::utf8Path(path), error) == 0 && !error)
        throw common::fileError(path, "is empty");

    file_ = openSoundFileForReading(path, info_);
    checkOpened();
}

SoundFileReader::SoundFileReader(SF_VIRTUAL_IO& io, void* user, const std::string& displayName) : path_(displayName)
{
    file_ = sf_open_virtual(&io, SFM_READ, &info_, user);
    checkOpened();
}

void SoundFileReader::checkOpened()
{
    if (!file_) throw common::fileError(path_, std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
    if (logShowsTruncatedData(file_)) {
        sf_close(file_);
        throw common::fileError(path_, "is truncated: its header announces more audio than the file holds");
    }
    // A file of no frames is a valid, empty recording; one without channels
    // or with a negative length is not.
    if (info_.frames < 0 || info_.channels <= 0) {
        sf_close(file_);
        throw common::fileError(path_, "holds no audio channels");
    }
}

SoundFileReader::~SoundFileReader()
{
    sf_close(file_);
}

int64_t SoundFileReader::read(float* interleaved, int64_t frameCount)
{
    const int64_t wanted = std::min<int64_t>(frameCount, info_.frames - framesRead_);
    if (wanted <= 0) return 0;
    const sf_count_t got = sf_readf_float(file_, interleaved, wanted);
    if (got < wanted) {
        const std::string reason = sf_error(file_) != SF_ERR_NO_ERROR ? sf_strerror(file_) : "the file ends early";
        throw common::fileError(path_, "is truncated or damaged after frame " + std::to_string(framesRead_ + got) +
                                           " of " + std::to_string(info_.frames) + " (" + reason + ")");
    }
    framesRead_ += got;
    return got;
}

void SoundFileReader::rewind()
{
    if (sf_seek(file_, 0, SEEK_SET) < 0)
        throw common::fileError(path_, std::string("cannot rewind: ") + sf_strerror(file_));
    framesRead_ = 0;
}

} // namespace sfxhost::audiofile
