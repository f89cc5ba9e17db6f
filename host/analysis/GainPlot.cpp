/*
 * Draws an analysis as a PNG picture with Cairo and streams it to a file descriptor. writeGainPlot
 * fetches the spans once, stacks four panels, each placed from the bottom of the one above, and
 * passes both to the drawing functions. These lay down background and shading first, then their
 * curves, and share one horizontal scale on which span x fills pixel column left + x. Color, line
 * width and dashes stay set in the cairo_t from one call to the next, so code that draws after a
 * helper must set its own again. Cairo keeps the first error in the context, which is why the
 * status is looked at only once, after all drawing.
 */
#include "GainPlot.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "HostError.h"

namespace sfxhost::analysis {

namespace {

struct Color {
    double r, g, b;
};

constexpr Color ink{0.15, 0.16, 0.19};
constexpr Color muted{0.42, 0.44, 0.48};
constexpr Color panelBackground{0.965, 0.968, 0.975};
constexpr Color grid{0.86, 0.87, 0.89};
constexpr Color closedShade{0.98, 0.84, 0.83};
constexpr Color inputColor{0.27, 0.45, 0.72};
constexpr Color outputColor{0.13, 0.58, 0.40};
constexpr Color gainColor{0.80, 0.30, 0.18};
constexpr Color levelColor{0.45, 0.36, 0.66};
constexpr Color thresholdColor{0.85, 0.15, 0.15};

constexpr double width = 1600;
constexpr double left = 96;
// One pixel per span, so a span's index serves directly as its offset from left. An analysis with
// more than plotSpans spans would be drawn past the panels' right edge.
constexpr double plotWidth = plotSpans;
constexpr double titleHeight = 78;
constexpr double waveHeight = 220;
constexpr double levelHeight = 200;
constexpr double gainHeight = 200;
constexpr double gap = 34;
constexpr double axisHeight = 64;
constexpr double height = titleHeight + 2 * waveHeight + levelHeight + gainHeight + 3 * gap + axisHeight;

// The level axis reaches down to this, or further to show a threshold below.
constexpr double levelFloorDb = -96;

// The gain axis: the lowest gain drawn as such; anything below, silence
// included, lies on the floor.
constexpr double gainFloorDb = -60;

struct Panel {
    double top, height;
    double bottom() const { return top + height; }
};

void setColor(cairo_t* cr, Color color, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, color.r, color.g, color.b, alpha);
}

// y is the baseline. alignX is the share of the text's advance that lies left of x: 0 starts the
// words at x, 0.5 centers them, 1 ends them there.
void text(cairo_t* cr, double x, double y, const std::string& words, double size, Color color, double alignX = 0,
          bool bold = false)
{
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, words.c_str(), &extents);
    setColor(cr, color);
    cairo_move_to(cr, x - alignX * extents.x_advance, y);
    cairo_show_text(cr, words.c_str());
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Color color, double lineWidth)
{
    setColor(cr, color);
    cairo_set_line_width(cr, lineWidth);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// A span counts as closed when most of its frames that carried signal came
// out silent.
bool closed(const GateAnalysis::Span& span) { return span.pairs > 0 && span.silenced * 2 > span.pairs; }

std::string format(const char* pattern, double value)
{
    // Longer results are cut to 31 characters. The pattern must take exactly one double.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace

namespace {

void drawPanelFrame(cairo_t* cr, const Panel& panel, const std::vector<GateAnalysis::Span>& spans,
                    const std::string& title)
{
    setColor(cr, panelBackground);
    cairo_rectangle(cr, left, panel.top, plotWidth, panel.height);
    cairo_fill(cr);
    setColor(cr, closedShade);
    // The columns gather in one path and are filled together. Exactly half silenced is still open:
    // with 10 pairs, 5 silenced leave the column plain and 6 shade it.
    for (size_t x = 0; x < spans.size(); ++x)
        if (closed(spans[x])) cairo_rectangle(cr, left + static_cast<double>(x), panel.top, 1, panel.height);
    cairo_fill(cr);
    text(cr, left, panel.top - 9, title, 14, ink, 0, true);
}

// One trace per channel, each in a lane of its own, or, for files of more
// channels than are traced, the range over all channels in one.
void drawWaveform(cairo_t* cr, const Panel& panel, const GateAnalysis& analysis,
                  const std::vector<GateAnalysis::Span>& spans, bool output, Color color, const std::string& title)
{
    drawPanelFrame(cr, panel, spans, title);
    // No traced channels still gives one lane, which then shows the range over all channels.
    const int lanes = std::max(1, analysis.tracedChannels());
    const double laneHeight = panel.height / lanes;
    for (int lane = 0; lane < lanes; ++lane) {
        const double middle = panel.top + laneHeight * (lane + 0.5);
        // The margin keeps full scale off the neighboring lanes: two lanes in a panel of 200 are
        // 100 high each, and the scale of 46 uses 92 of that.
        const double scale = laneHeight / 2 * 0.92;
        const std::vector<double> levels = lanes == 1   ? std::vector<double>{-1.0, -0.5, 0.0, 0.5, 1.0}
                                           : lanes <= 2 ? std::vector<double>{-0.5, 0.0, 0.5}
                                                        : std::vector<double>{0.0};
        for (double level : levels) {
            const double y = middle - level * scale;
            line(cr, left, y, left + plotWidth, y, grid, level == 0 ? 1.2 : 0.8);
            text(cr, left - 10, y + 4, level == 0 ? "0" : format("%+.1f", level), 11, muted, 1);
        }
        if (lanes > 1) {
            const std::string name = lanes == 2 ? (lane == 0 ? "L" : "R") : std::to_string(lane + 1);
            text(cr, left + 6, middle - scale + 12, name, 11, muted, 0, true);
        }
        // Set here, after the grid and the labels, because line() and text() leave their own color
        // and width behind.
        setColor(cr, color);
        cairo_set_line_width(cr, 1);
        for (size_t x = 0; x < spans.size(); ++x) {
            float low, high;
            if (analysis.tracedChannels() > 0) {
                const GateAnalysis::Range range = output ? analysis.outputRange(lane, x) : analysis.inputRange(lane, x);
                low = range.min;
                high = range.max;
            } else {
                low = output ? spans[x].outputMin : spans[x].inputMin;
                high = output ? spans[x].outputMax : spans[x].inputMax;
            }
            // Samples beyond full scale are drawn at full scale, so they cannot run into another
            // lane. Since y grows downward, the high value gives the smaller y.
            const double top = middle - std::clamp(static_cast<double>(high), -1.0, 1.0) * scale;
            const double bottom = middle - std::clamp(static_cast<double>(low), -1.0, 1.0) * scale;
            // At least a pixel, so that quiet stretches still show as a line.
            const double px = left + static_cast<double>(x) + 0.5;
            cairo_move_to(cr, px, std::min(top, middle - 0.5));
            cairo_line_to(cr, px, std::max(bottom, middle + 0.5));
        }
        cairo_stroke(cr);
    }
}

// The input's peak level in each span in dBFS, over all channels, and the
// threshold as a line across: where the level stays above it, a gate stays
// open.
void drawLevel(cairo_t* cr, const Panel& panel, const std::vector<GateAnalysis::Span>& spans,
               std::optional<double> thresholdDb)
{
    double floorDb = levelFloorDb;
    // Lowers the floor in steps of 12 dB so that it lies at least 12 dB below the threshold: -90
    // gives floor(-102 / 12) * 12 = -108, while -60 gives -72 and the usual -96 stays.
    if (thresholdDb) floorDb = std::min(floorDb, std::floor((*thresholdDb - 12) / 12) * 12);
    drawPanelFrame(cr, panel, spans, thresholdDb ? "Input level (dBFS) and threshold" : "Input level (dBFS)");
    // 0 dB is the top edge and floorDb the bottom one, so with a floor of -96 a level of -48 lies
    // halfway down. Levels outside that range are held at the edges.
    auto yOf = [&](double db) { return panel.top + (0 - std::clamp(db, floorDb, 0.0)) / (0 - floorDb) * panel.height; };
    for (double db = 0; db >= floorDb; db -= 24) {
        line(cr, left, yOf(db), left + plotWidth, yOf(db), grid, 0.8);
        text(cr, left - 10, yOf(db) + 4, format("%.0f", db), 11, muted, 1);
    }
    setColor(cr, levelColor, 0.85);
    for (size_t x = 0; x < spans.size(); ++x) {
        // The larger excursion to either side counts: a span from -0.5 to 0.25 peaks at 0.5, about
        // -6 dBFS.
        const double peak = std::max(-static_cast<double>(spans[x].inputMin), static_cast<double>(spans[x].inputMax));
        // Silence has no finite logarithm and gets no bar. Written as a negation, the test also
        // skips a peak that is NaN.
        if (!(peak > 0)) continue;
        const double top = yOf(20 * std::log10(peak));
        cairo_rectangle(cr, left + static_cast<double>(x), top, 1, panel.bottom() - top);
    }
    cairo_fill(cr);
    if (thresholdDb) {
        const double y = yOf(*thresholdDb);
        const double dashes[] = {8, 5};
        cairo_set_dash(cr, dashes, 2, 0);
        line(cr, left, y, left + plotWidth, y, thresholdColor, 1.6);
        // Back to solid lines, or the gain curve and the time axis would come out dashed too.
        cairo_set_dash(cr, nullptr, 0, 0);
        // On a white ground, to stand out of the level.
        setColor(cr, Color{1, 1, 1}, 0.85);
        cairo_rectangle(cr, left + plotWidth - 150, y - 20, 148, 18);
        cairo_fill(cr);
        text(cr, left + plotWidth - 6, y - 6, "threshold " + format("%.1f", *thresholdDb) + " dB", 12, thresholdColor,
             1, true);
    }
}

void drawGain(cairo_t* cr, const Panel& panel, const std::vector<GateAnalysis::Span>& spans)
{
    // Gains of each span; NaN where the input carried no signal.
    std::vector<double> gains(spans.size(), std::nan(""));
    // Starting from 0 keeps the top of the axis at 0 dB or above, even when every span was
    // lowered.
    double highest = 0;
    for (size_t x = 0; x < spans.size(); ++x) {
        const GateAnalysis::Span& span = spans[x];
        if (span.pairs == 0 || span.pairedInputEnergy <= 0) continue;
        // These are energies, hence the factor 10 below: a quarter of the energy is half the
        // amplitude, about -6 dB. A ratio of 0 has no logarithm and goes to the floor.
        const double ratio = span.pairedOutputEnergy / span.pairedInputEnergy;
        gains[x] = ratio > 0 ? std::max(10 * std::log10(ratio), gainFloorDb) : gainFloorDb;
        highest = std::max(highest, gains[x]);
    }
    // Rounded up to a multiple of 6, so a highest gain of 4.2 dB gives an axis that starts at 6.
    const double top = std::ceil(highest / 6) * 6;

    drawPanelFrame(cr, panel, spans, "Effective gain (dB)");
    auto yOf = [&](double db) { return panel.top + (top - db) / (top - gainFloorDb) * panel.height; };
    for (double db = top; db >= gainFloorDb; db -= 12) {
        line(cr, left, yOf(db), left + plotWidth, yOf(db), grid, db == 0 ? 1.2 : 0.8);
        text(cr, left - 10, yOf(db) + 4, db == gainFloorDb ? "off" : format("%.0f", db), 11, muted, 1);
    }

    setColor(cr, gainColor);
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Whether the previous span had a gain. After a stretch without one the curve starts anew,
    // which leaves a gap instead of a line bridging it.
    bool drawing = false;
    for (size_t x = 0; x < gains.size(); ++x) {
        if (std::isnan(gains[x])) {
            drawing = false;
            continue;
        }
        const double px = left + static_cast<double>(x) + 0.5;
        if (drawing)
            cairo_line_to(cr, px, yOf(gains[x]));
        else
            cairo_move_to(cr, px, yOf(gains[x]));
        drawing = true;
    }
    cairo_stroke(cr);
}

void drawTimeAxis(cairo_t* cr, const Panel& above, const std::vector<Panel>& panels, double seconds)
{
    const TimeScale scale = timeScale(seconds);
    for (double tick = 0;; ++tick) {
        // Multiplied out rather than summed, so that rounding errors do not pile up over the
        // ticks.
        const double t = tick * scale.step;
        // The small allowance saves a tick at the very end from rounding: with a step of 0.1, the
        // third tick comes out just above 0.3 and would be lost in a file of 0.3 seconds.
        if (t > seconds + scale.step * 1e-9) break;
        // A file without frames has its single tick at the left edge, and the division by zero is
        // avoided.
        const double x = left + std::round(seconds > 0 ? t / seconds * plotWidth : 0) + 0.5;
        for (const Panel& panel : panels)
            line(cr, x, panel.top, x, panel.bottom(), grid, 0.6);
        line(cr, x, above.bottom(), x, above.bottom() + 6, muted, 1);
        text(cr, x, above.bottom() + 22, timeLabel(t, scale), 12, ink, 0.5);
        if (seconds <= 0) break;
    }
    text(cr, left + plotWidth / 2, above.bottom() + 48, std::string("time (") + scale.unit + ")", 13, muted, 0.5);
}

// Cairo calls this for each piece of the PNG. A write may take only part of the data, so the loop
// goes on with the rest, and an interrupted one is repeated. errno is left as it is for
// writeGainPlot's message.
cairo_status_t writeToDescriptor(void* closure, const unsigned char* data, unsigned int length)
{
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        const ssize_t put = ::write(fd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += put;
        length -= static_cast<unsigned int>(put);
    }
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

void writeGainPlot(int fd, const std::string& displayPath, const GateAnalysis& analysis, const PlotCaption& caption)
{
    // One picture at a time (batch's jobs draw theirs as they finish):
    // Cairo's text fails through the Windows font interface, and writes
    // shared glyph caches unguarded through fontconfig, when two are drawn
    // at once.
    static std::mutex drawing;
    const std::lock_guard<std::mutex> one(drawing);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height)),
        cairo_surface_destroy);
    // Declared after the surface, so it is released first. Cairo answers a failed creation with an
    // object in an error state, not with null, so such a failure reaches the status check below.
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const std::vector<GateAnalysis::Span>& spans = analysis.spans();
    // The sample rate must be above 0. 88200 frames at 44100 make an axis of 2 seconds.
    const double seconds = static_cast<double>(analysis.frames()) / caption.sampleRate;

    text(cr, left, 30, caption.title, 19, ink, 0, true);
    text(cr, left, 54, caption.details, 12.5, muted);
    // Legend for the shading, at the right.
    setColor(cr, closedShade);
    cairo_rectangle(cr, left + plotWidth - 118, 42, 14, 14);
    cairo_fill(cr);
    text(cr, left + plotWidth, 54, "gate closed", 12.5, muted, 1);

    // The panels run from 98 to 298, 332 to 532, 566 to 766 and 800 to 1000, which leaves 84 of
    // the 1084 pixels for the time axis.
    const Panel input{titleHeight + 20, waveHeight - 20};
    const Panel output{input.bottom() + gap, waveHeight - 20};
    const Panel level{output.bottom() + gap, levelHeight};
    const Panel gain{level.bottom() + gap, gainHeight};
    drawWaveform(cr, input, analysis, spans, false, inputColor, "Input");
    drawWaveform(cr, output, analysis, spans, true, outputColor, "Output");
    drawLevel(cr, level, spans, caption.thresholdDb);
    drawGain(cr, gain, spans);
    // Needs the lowest panel for the ticks and labels, and all four for the vertical grid lines,
    // which are drawn over the finished curves.
    drawTimeAxis(cr, gain, {input, output, level, gain}, seconds);

    cairo_status_t status = cairo_status(cr);
    // After a drawing error nothing is written to fd.
    if (status == CAIRO_STATUS_SUCCESS) {
        int descriptor = fd;
        status = cairo_surface_write_to_png_stream(surface.get(), writeToDescriptor, &descriptor);
    }
    if (status != CAIRO_STATUS_SUCCESS)
        throw common::fileError(displayPath, std::string("cannot write the picture: ") +
                                                 (status == CAIRO_STATUS_WRITE_ERROR ? std::strerror(errno)
                                                                                     : cairo_status_to_string(status)));
}

#if defined(_WIN32)
// Drawn in sfxhost.exe itself: nothing to load.
void prepareGainPlot(const std::string&) {}
#endif

} // namespace sfxhost::analysis
