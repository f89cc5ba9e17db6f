/*
 * Draws a one-line progress display on stderr and wipes it when the work ends. ProgressBar turns
 * frames done and time elapsed into a ProgressState, and progressLine, which keeps no state, lays
 * that out for the terminal's current width. Drawing is throttled by lastDrawn_, and drawn_
 * records whether there is a line to erase.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PrintedText.h"
#include "TerminalWidth.h"

namespace sfxhost::process {

namespace {

constexpr int widestBar = 30;
constexpr int narrowestBar = 10;

// Fractions are dropped: 75.9 gives "1:15" and 3725 gives "1:02:05".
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

std::string bar(double share, int width)
{
    // share must lie within 0 to 1, or one of the two lengths would go negative and wrap as
    // size_t. Rounding down keeps the last cell open until the share is all but 1.
    const int filled = static_cast<int>(share * width);
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') +
           "]";
}

// The label cut to at most width characters, its end kept (a file's name
// tells more at its end), "..." marking the cut.
std::string shortened(const std::string& label, size_t width)
{
    if (label.size() <= width) return label;
    // With three characters or fewer the dots would leave no room for the label itself.
    if (width <= 3) return label.substr(label.size() - width);
    return "..." + label.substr(label.size() - (width - 3));
}

} // namespace

std::string progressLine(const ProgressState& state, int columns)
{
    const size_t room = static_cast<size_t>(std::max(columns - 1, 1));
    const double share = std::isfinite(state.share) ? std::clamp(state.share, 0.0, 1.0) : 0.0;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3.0f%%", share * 100);
    std::string speed;
    // A NaN speed fails this test too and is left out like a negative one.
    if (state.speed >= 0) {
        char text[48];
        // One decimal below 10, none from there on: "9.5x", but "12x".
        std::snprintf(text, sizeof text, "  %.*fx real time", state.speed < 10 ? 1 : 0, state.speed);
        speed = text;
    }
    const std::string counts = state.counts.empty() ? "" : "  " + state.counts;
    const std::string left = "  " + clock(state.secondsLeft) + " left";

    // From the fullest line to the barest, the first that fits: the speed
    // goes first, then the bar, then the counts, then the label is cut.
    struct Choice {
        bool speed, counts, bar;
    };
    // The last choice can fit where the one before it did not only when the counts take more than
    // the 13 characters of the narrowest bar with its brackets and space.
    for (const Choice choice : {Choice{true, true, true}, Choice{false, true, true}, Choice{false, true, false},
                                Choice{false, false, true}}) {
        const std::string tail =
            std::string(percent) + (choice.counts ? counts : "") + (choice.speed ? speed : "") + left;
        const size_t fixed = state.label.size() + 1 + tail.size();
        if (!choice.bar) {
            if (fixed <= room) return state.label + " " + tail;
            continue;
        }
        if (fixed + 1 + narrowestBar + 2 > room) continue;
        // The 3 is the two brackets and the space after the bar. In 79 characters of room, a fixed
        // part of 60 leaves a bar of 16, and one of 40 is held to 30.
        const int width = static_cast<int>(std::min<size_t>(widestBar, room - fixed - 3));
        return state.label + " " + bar(share, width) + " " + tail;
    }
    const std::string tail = std::string(" ") + percent + left;
    // Strictly less, so that at least one character of the label remains.
    if (tail.size() < room) return shortened(state.label, room - tail.size()) + tail;
    return shortened(std::string(percent), room);
}

// started_ is declared before lastDrawn_ and so is initialized first, which lets lastDrawn_ copy
// it. The first drawing therefore comes 100 ms after construction at the earliest, and quicker
// work shows no bar.
ProgressBar::ProgressBar(bool enabled, const std::string& label, int64_t totalFrames, int sampleRate)
    : enabled_(enabled && totalFrames > 0), label_(common::printedText(label)), totalFrames_(totalFrames),
      sampleRate_(sampleRate), started_(std::chrono::steady_clock::now()), lastDrawn_(started_)
{
}

ProgressBar::~ProgressBar() { finish(); }

bool ProgressBar::stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressBar::update(int64_t framesDone)
{
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;

    // An empty file is done from the start.
    const double share = totalFrames_ > 0
                             ? std::clamp(static_cast<double>(framesDone) / static_cast<double>(totalFrames_), 0.0, 1.0)
                             : 1.0;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const double audioSeconds = static_cast<double>(framesDone) / sampleRate_;
    const double speed = elapsed > 0 ? audioSeconds / elapsed : 0;
    // Assumes the pace so far holds: 10 s spent on a quarter leaves 10 * 0.75 / 0.25 = 30 s.
    const double left = share > 0 ? elapsed * (1 - share) / share : 0;
    const std::string line = progressLine(ProgressState{label_, share, speed, left, ""}, terminalColumns());
    // Returns to the first column and erases to the line's end, so a shorter line leaves no
    // remains of a longer one.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish()
{
    // Nothing is written unless a line was drawn, so the destructor's call after an explicit
    // finish() has no effect.
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    drawn_ = false;
    enabled_ = false;
}

} // namespace sfxhost::process
