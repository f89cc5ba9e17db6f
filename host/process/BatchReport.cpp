/*
 * Turns the outcome of each file into one JSON line and appends it to a file descriptor held open
 * for the object's lifetime. The line is built without a lock, and only the write and the stored
 * error are under the mutex, so concurrent callers wait for each other just for the write. A
 * failed write does not throw: add() answers false and the first such error is kept for error().
 */
#include "BatchReport.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "HostError.h"
#include "InterruptCleanup.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

// A level in dBFS for JSON, which has no infinities: silence is null.
nlohmann::json decibels(double level)
{
    // NaN becomes null as well.
    if (!std::isfinite(level)) return nullptr;
    return level;
}

// A name's bytes in hexadecimal where they are not UTF-8, which JSON text
// cannot carry as they are: the report's text shows U+FFFD in their place,
// and these bytes name the file exactly. Empty for a UTF-8 name.
std::string bytesUnlessUtf8(const std::string& name)
{
    // The dump serves only as the test: with its default strict handling it throws type_error on
    // invalid UTF-8. A name holding the byte 0xE9 then gives "e9" for that byte, and its plain
    // ASCII bytes are written in hexadecimal too.
    try {
        (void)nlohmann::json(name).dump();
        return {};
    } catch (const nlohmann::json::type_error&) {
        std::string hex;
        for (const unsigned char byte : name) {
            hex += "0123456789abcdef"[byte >> 4];
            hex += "0123456789abcdef"[byte & 15];
        }
        return hex;
    }
}

} // namespace

BatchReport::BatchReport(const std::string& path) : path_(path)
{
    if (path.empty()) return;
#if defined(_WIN32)
    fd_ = _wopen(common::utf8Path(path).c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    // O_APPEND puts each write at the current end of the file, keeping earlier lines, and
    // O_CLOEXEC keeps the descriptor out of programs the host executes.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
#endif
    if (fd_ < 0) throw common::fileError(path, std::string("cannot write the report: ") + std::strerror(errno));
}

BatchReport::~BatchReport()
{
#if defined(_WIN32)
    if (fd_ >= 0) _close(fd_);
#else
    if (fd_ >= 0) close(fd_);
#endif
}

bool BatchReport::add(const BatchItem& item, const std::string& status, const ProcessSummary* summary,
                      const std::string& reason, double seconds)
{
    // Without a report path nothing was opened, and that counts as success, not as a failed write.
    if (fd_ < 0) return true;
    nlohmann::json line{{"input", item.input}, {"output", item.output}, {"status", status}};
    if (const std::string bytes = bytesUnlessUtf8(item.input); !bytes.empty()) line["input_hex"] = bytes;
    if (const std::string bytes = bytesUnlessUtf8(item.output); !bytes.empty()) line["output_hex"] = bytes;
    if (!item.plot.empty()) line["plot"] = item.plot;
    if (!reason.empty()) line["reason"] = reason;
    if (summary) {
        line["frames"] = summary->frames;
        // 96000 frames at 48000 Hz give 2.0 seconds; a rate of 0 gives 0.0 instead of a division
        // by zero.
        line["seconds"] = summary->sampleRate > 0 ? static_cast<double>(summary->frames) / summary->sampleRate : 0.0;
        line["sample_rate"] = summary->sampleRate;
        line["channels"] = summary->channels;
        line["layout"] = summary->layout;
        line["latency_frames"] = summary->latency;
        line["latency_compensated"] = summary->compensated;
        line["settings"] = summary->settings;
        line["automatic"] = summary->automatic;
        line["silenced_percent"] = summary->silencedShare * 100;
        line["attenuated_percent"] = summary->attenuatedShare * 100;
        // Level pairs hold the value before processing first, then the one after.
        line["peak_dbfs"] = {decibels(summary->before.peakDb()), decibels(summary->after.peakDb())};
        line["rms_dbfs"] = {decibels(summary->before.rmsDb()), decibels(summary->after.rmsDb())};
        // The damage is the warning that names the input.
        nlohmann::json damage = nullptr;
        // For the input "a.wav", the warning "a.wav: cut short" gives the damage "cut short". Only
        // the first match is taken, and only when the summary is marked damaged; otherwise the
        // field is null. The warnings list still keeps the full text.
        const std::string prefix = summary->input + ": ";
        for (const std::string& warning : summary->warnings)
            if (summary->damaged && damage.is_null() && warning.rfind(prefix, 0) == 0)
                damage = warning.substr(prefix.size());
        line["damage"] = damage;
        line["warnings"] = summary->warnings;
    }
    line["time_seconds"] = seconds;
    // Names that are not UTF-8 keep their other characters.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    if (audiofile::writeUninterrupted(fd_, text.data(), text.size())) return true;
    // Later failures leave the first message in place.
    if (error_.empty()) error_ = path_ + ": cannot write the report: " + std::strerror(errno);
    return false;
}

std::string BatchReport::error()
{
    // Locked because add() may be setting the message on another thread; the caller gets a copy.
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

} // namespace sfxhost::process
