#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sfxhost::process {

namespace {

constexpr int barWidth = 30;

std::string clock(double seconds)
{
    // Shown from 0:00 to 99:59:59; anything else, NaN included, as 0:00.
    const auto whole = std::isfinite(seconds) ? static_cast<long long>(std::clamp(seconds, 0.0, 359999.0)) : 0LL;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

ProgressBar::ProgressBar(bool enabled, const std::string& label, int64_t totalFrames, int sampleRate)
    : enabled_(enabled && totalFrames > 0),
      label_(label),
      totalFrames_(totalFrames),
      sampleRate_(sampleRate),
      started_(std::chrono::steady_clock::now()),
      lastDrawn_(started_)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

bool ProgressBar::stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(int64_t framesDone)
{
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;

    // An empty file is done from the start.
    const double share =
        totalFrames_ > 0 ? std::clamp(static_cast<double>(framesDone) / static_cast<double>(totalFrames_), 0.0, 1.0) : 1.0;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const double audioSeconds = static_cast<double>(framesDone) / sampleRate_;
    const double speed = elapsed > 0 ? audioSeconds / elapsed : 0;
    const double left = share > 0 ? elapsed * (1 - share) / share : 0;
    const int filled = static_cast<int>(share * barWidth);

    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[barWidth] = '\0';
    std::fprintf(stderr, "\r\033[K%s [%s] %3.0f%%  %.*fx real time  %s left", label_.c_str(), bar,
                 share * 100, speed < 10 ? 1 : 0, speed, clock(left).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish()
{
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    drawn_ = false;
    enabled_ = false;
}

} // namespace sfxhost::process
