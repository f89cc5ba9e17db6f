/*
 * Turns the figures of one processed file into the single line printed for it. summaryLine derives
 * duration and speed, fills in for texts left empty, and sends each level through decibels, which
 * spells the infinities the same on every platform.
 */
#include "ProcessSummary.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

std::string decibels(double level)
{
    // Silence is -inf; a level whose squares overflowed the sums (float
    // samples beyond about 1.8e19) is +inf, past every figure, not silence.
    if (std::isnan(level)) return "-inf";
    if (std::isinf(level)) return level > 0 ? "+inf" : "-inf";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", level);
    return text;
}

} // namespace

std::string summaryLine(const ProcessSummary& summary)
{
    const double seconds = static_cast<double>(summary.frames) / summary.sampleRate;
    // 480000 frames at 48000 Hz last 10 s; done in 0.5 s, that is 20x. A wall time of zero gives
    // 0x instead of a division by zero.
    const double speed = summary.wallSeconds > 0 ? seconds / summary.wallSeconds : 0;
    const std::string layout = !summary.layout.empty() ? summary.layout : summary.channels == 1 ? "mono" : "stereo";
    const std::string latency = std::to_string(summary.latency) + " samples " +
                                (summary.compensated ? "compensated" : "kept (output delayed and as much longer)");
    // Each choice brings its own leading space and semicolon, so an empty list leaves no trace in
    // the line.
    std::string automatic;
    for (const std::string& choice : summary.automatic)
        automatic += " " + choice + ";";

    char line[640];
    // The temporary strings behind these c_str() calls live until the whole call ends, so the
    // pointers stay valid while snprintf reads them.
    std::snprintf(line, sizeof line,
                  "%s -> %s%s: %.2f s %d Hz %s, %.0fx real time, latency %s;%s silenced %.1f %%, attenuated %.1f %%; "
                  "peak %s -> %s dBFS, RMS %s -> %s dBFS",
                  common::utf8String(common::utf8Path(summary.input).filename()).c_str(), summary.output.c_str(),
                  summary.coding.empty() ? "" : (" (" + summary.coding + ")").c_str(), seconds, summary.sampleRate,
                  layout.c_str(), speed, latency.c_str(), automatic.c_str(), summary.silencedShare * 100,
                  summary.attenuatedShare * 100, decibels(summary.before.peakDb()).c_str(),
                  decibels(summary.after.peakDb()).c_str(), decibels(summary.before.rmsDb()).c_str(),
                  decibels(summary.after.rmsDb()).c_str());
    return line;
}

} // namespace sfxhost::process
