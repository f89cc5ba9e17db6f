/*
 * Sums the progress of a batch's files into one bar on stderr, redrawn by a background thread that
 * starts once the sizes and shares are filled in. Jobs store their shares without a lock, while
 * the finished count, the drawn flag and the terminal output are guarded by one mutex. A printed
 * line erases the bar, writes itself and draws the bar again under that mutex, so the two never
 * mix. Stopping wakes and joins the thread before the bar is cleared.
 */
#include "BatchProgress.h"

#include <filesystem>
#include <system_error>

#include "PrintedText.h"
#include "ProgressBar.h"
#include "TerminalWidth.h"

namespace sfxhost::process {

namespace {

// Divides by 1000 per unit and stops at TB: 999 gives "999 B", 1500 gives "1.5 kB".
std::string bytesText(double bytes)
{
    const char* units[] = {"B", "kB", "MB", "GB", "TB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

} // namespace

BatchProgress::BatchProgress(bool enabled, const std::vector<std::string>& inputs)
    : enabled_(enabled && !inputs.empty()), shares_(std::make_unique<std::atomic<int32_t>[]>(inputs.size())),
      started_(std::chrono::steady_clock::now())
{
    for (const std::string& input : inputs) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(input, error);
        // A file whose size cannot be read counts as 0 bytes but keeps its entry, so bytes_ and
        // shares_ stay aligned by index.
        bytes_.push_back(error ? 0 : static_cast<uint64_t>(size));
        totalBytes_ += bytes_.back();
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        shares_[i].store(0, std::memory_order_relaxed);
    // A batch that cannot start another thread (a limit of processes,
    // ulimit -u) goes on without the bar.
    if (enabled_) {
        try {
            drawer_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            enabled_ = false;
        }
    }
}

BatchProgress::~BatchProgress() { finish(); }

void BatchProgress::finished(size_t index)
{
    // A failed or skipped file is raised to the full share too, or its bytes would hold the bar
    // below 100%.
    shares_[index].store(whole, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    ++finished_;
}

void BatchProgress::print(std::FILE* stream, const std::string& line)
{
    // One line per file whatever its name holds: a control character (a
    // newline, an escape to the terminal) is shown as \xNN.
    const std::string shown = common::printedText(line);
    std::lock_guard lock(mutex_);
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    std::fprintf(stream, "%s\n", shown.c_str());
    std::fflush(stream);
    if (drawn_) draw();
}

void BatchProgress::finish()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The mutex is released before the join, because run() must take it again to see stopping_ and
    // return. A second call, as from the destructor, finds nothing to join or clear.
    wake_.notify_all();
    if (drawer_.joinable()) drawer_.join();
    std::lock_guard lock(mutex_);
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    drawn_ = false;
}

void BatchProgress::run()
{
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; }))
        draw();
}

// With the mutex held.
void BatchProgress::draw()
{
    double bytesDone = 0, filesShare = 0;
    for (size_t i = 0; i < bytes_.size(); ++i) {
        const double share = shares_[i].load(std::memory_order_relaxed) / static_cast<double>(whole);
        bytesDone += share * static_cast<double>(bytes_[i]);
        filesShare += share;
    }
    // Files of 100 and 300 bytes, the first done and the second half done, give 250 / 400 = 0.625;
    // after 10 s that leaves 10 * 0.375 / 0.625 = 6 s. With no bytes in total, the files' shares
    // are averaged instead.
    const double share = totalBytes_ > 0 ? bytesDone / static_cast<double>(totalBytes_)
                                         : filesShare / static_cast<double>(bytes_.size());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double left = share > 0 ? elapsed * (1 - share) / share : 0;
    const std::string counts = std::to_string(finished_) + "/" + std::to_string(bytes_.size()) + " files  " +
                               bytesText(bytesDone) + " of " + bytesText(static_cast<double>(totalBytes_));
    const std::string line = progressLine(ProgressState{"batch", share, -1, left, counts}, terminalColumns());
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace sfxhost::process
