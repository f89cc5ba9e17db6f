#include "AutoSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>
#include <utility>

#include "AutoMeasurement.h"
#include "ClosingSearch.h"
#include "EffectInstance.h"
#include "ParameterByDisplay.h"
#include "TrialCosts.h"
#include "TrialEffect.h"

namespace sfxhost::autoset {

using parameters::findParameter;
using parameters::NoiseFloor;

namespace {

// The threshold auto places at the lowest it found closing, plus this; over
// hum (fewer crossings a second than humCrossings), whose peaks are the same
// from one cycle to the next, plus the smaller spare: each dB more over hum
// as loud as the speech's quiet onsets costs them.
constexpr double spareDb = 2.0;
constexpr double humSpareDb = 1.0;
constexpr double humCrossings = 400;
// And never closer to the loud parts than this, unless the quiet parts do
// not close below it: then as low as they close, up to the last limit.
constexpr double headroomDb = 20.0;
constexpr double lastHeadroomDb = 18.0;
// The envelope falls from full scale to the threshold within this time, the
// fade takes this long, in the crossings of the quiet parts.
constexpr double envelopeSeconds = 0.1;
constexpr double fadeSeconds = 0.05;
// A quiet part counts as closed when it is digitally silent for this share
// of its windows once the envelope could have fallen from full scale to the
// threshold and the fade run (half as long again, 0.3 s at least).
constexpr double closingSeconds = 0.3;
constexpr double closedShare = 0.97;
// A channel is quiet when its loud parts stay this close to the threshold;
// two channels unrelated when they correlate less than this.
constexpr double quietChannelDb = 6.0;
constexpr double relatedChannels = 0.5;

// Fewer windows of 20 ms than this are too few to measure.
constexpr int64_t shortestWindows = 10;

// A candidate whose quiet parts never closed costs this much more; one that
// costs this little more than the cheapest counts as good.
constexpr double crowdedCost = 2.0;
// A candidate whose pauses cost more than this tries thresholds a dB higher,
// up to this many (the cheapest counts: on the way up the pauses may switch
// more before they close), until the pauses cost no more than climbUntil.
// A higher one counts only where its pauses cost climbGain less: pauses that
// close a little sooner over a higher threshold are not worth the speech.
constexpr double climbFrom = 1.0;
constexpr double climbGain = 1.0;
constexpr double climbUntil = 0.5;
constexpr int climbSteps = 6;
constexpr double nearlyAsCheap = 1.0;
// A clip up to this long is short: its quiet parts are a few windows and
// its candidates' trials few, and a search of one trial a dB for the
// quiet parts costs more than all of those. Its searches halve the span
// between a threshold that closes and one that does not, and a climb stops
// at the first step that gains nothing after one that did. Of 2.5 s and
// longer, the quiet parts close near the floor or the hint: the search a
// dB at a time takes as few trials there.
constexpr double shortClipSeconds = 2.0;

double linear(double decibels) { return std::pow(10.0, decibels / 20); }

// What a candidate holds besides its threshold: its attack sensitivity, and
// whether its release is paced by the crossings or as fast as it goes (which
// over broadband noise close to the speech keeps the envelope nearer the
// noise's typical peaks than its highest ones).
// Between the two, with the fastest release only: over broadband noise close
// to the speech, where the fastest attack opens on the noise's peaks in the
// pauses and the slower one misses onsets.
constexpr int middleAttack = 70;
struct Recipe {
    int attack;
    bool fastRelease;
};

// Release sensitivity and time for a threshold, from the crossings a second.
GateSettings paced(double threshold, int attack, double crossingsPerSecond)
{
    const double crossings = std::max(1.0, crossingsPerSecond * envelopeSeconds);
    const double coefficient = 1 - std::pow(10.0, threshold / 20 / crossings);
    GateSettings settings;
    settings.threshold = threshold;
    settings.attackSensitivity = attack;
    settings.releaseSensitivity = static_cast<int>(std::clamp(std::lround(coefficient * 1000), 1L, 100L));
    settings.releaseTime = static_cast<int>(std::clamp(std::lround(crossingsPerSecond * fadeSeconds), 1L, 5000L));
    return settings;
}

GateSettings made(const Recipe& recipe, double threshold, double crossingsPerSecond)
{
    GateSettings settings = paced(threshold, recipe.attack, crossingsPerSecond);
    if (recipe.fastRelease) settings.releaseSensitivity = 100;
    return settings;
}

bool sameSettings(const GateSettings& a, const GateSettings& b)
{
    return a.threshold == b.threshold && a.releaseTime == b.releaseTime &&
           a.releaseSensitivity == b.releaseSensitivity && a.attackSensitivity == b.attackSensitivity;
}

// The fixed settings keep their values, the rest take the chosen ones.
GateSettings withFixed(GateSettings settings, const FixedSettings& fixed, const GateSettings& values)
{
    if (fixed.threshold) settings.threshold = values.threshold;
    if (fixed.releaseTime) settings.releaseTime = values.releaseTime;
    if (fixed.releaseSensitivity) settings.releaseSensitivity = values.releaseSensitivity;
    if (fixed.attackSensitivity) settings.attackSensitivity = values.attackSensitivity;
    return settings;
}

// The frame of the quiet parts (`frames` long) from which closes() counts.
size_t closingStart(size_t frames, int32_t sampleRate, const GateSettings& settings, double crossingsPerSecond)
{
    const double fall = std::log(linear(settings.threshold)) / std::log(1 - settings.releaseSensitivity * 0.001);
    const double seconds = (fall + settings.releaseTime) / std::max(1.0, crossingsPerSecond);
    const double from =
        std::min(std::max(closingSeconds, 1.5 * seconds), 0.5 * static_cast<double>(frames) / sampleRate);
    return static_cast<size_t>(from * sampleRate);
}

bool closes(const std::vector<float>& output, int32_t sampleRate, const GateSettings& settings,
            double crossingsPerSecond)
{
    const auto window = static_cast<size_t>(std::max(1, sampleRate / 50));
    int windows = 0, silent = 0;
    for (auto w = closingStart(output.size(), sampleRate, settings, crossingsPerSecond); w + window <= output.size();
         w += window) {
        ++windows;
        silent += std::all_of(output.begin() + static_cast<std::ptrdiff_t>(w),
                              output.begin() + static_cast<std::ptrdiff_t>(w + window), [](float s) { return s == 0; })
                      ? 1
                      : 0;
    }
    return windows > 0 && silent >= closedShare * windows;
}

// A trial of the quiet parts and whether they close in it. The trial stops
// as soon as so many of the windows that closes() counts have sound that
// the rest cannot make them close.
bool closesInTrial(TrialEffect& effect, const std::vector<float>& quiet, int32_t sampleRate,
                   const GateSettings& settings, double crossingsPerSecond)
{
    const auto window = static_cast<size_t>(std::max(1, sampleRate / 50));
    size_t next = closingStart(quiet.size(), sampleRate, settings, crossingsPerSecond);
    const int windows = next + window <= quiet.size() ? static_cast<int>((quiet.size() - next) / window) : 0;
    int sounding = 0;
    bool open = false;
    const auto output = effect.run({quiet}, settings, [&](std::span<const std::vector<float>> out, int64_t done) {
        for (; next + window <= static_cast<size_t>(done); next += window)
            sounding +=
                std::all_of(out[0].begin() + static_cast<std::ptrdiff_t>(next),
                            out[0].begin() + static_cast<std::ptrdiff_t>(next + window), [](float s) { return s == 0; })
                    ? 0
                    : 1;
        open = windows - sounding < closedShare * windows;
        return !open;
    });
    return !open && closes(output[0], sampleRate, settings, crossingsPerSecond);
}

std::string formatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string noiseName(const AutoMeasurement::Channel& channel)
{
    char text[200];
    if (channel.silentPauses) return "none, the pauses are digital silence";
    if (channel.crossingsPerSecond < offsetCrossings)
        std::snprintf(text, sizeof text,
                      "an offset from zero (DC) or a rumble under 10 Hz at %.0f dBFS, which the gate cannot close: it "
                      "acts where the signal crosses zero",
                      channel.floorDb);
    else if (channel.crossingsPerSecond < humCrossings)
        std::snprintf(text, sizeof text, "hum at about %.0f Hz at %.0f dBFS", channel.crossingsPerSecond / 2,
                      channel.floorDb);
    else if (channel.crossingsPerSecond < 4000)
        std::snprintf(text, sizeof text, "low-pitched noise at %.0f dBFS", channel.floorDb);
    else
        std::snprintf(text, sizeof text, "broadband noise at %.0f dBFS", channel.floorDb);
    return text + (", " + std::to_string(std::llround(channel.crossingsPerSecond))) + " zero crossings a second";
}

// How much quieter the output of a channel is than its input over its loud
// samples (within 20 dB of its loud level and 20 dB over its floor).
struct LoudEnergy {
    double in = 0, out = 0;
    void add(const std::vector<float>& input, const std::vector<float>& output, const AutoMeasurement::Channel& channel)
    {
        const double above = std::max(0.1 * linear(channel.loudDb), 10 * linear(channel.floorDb));
        for (size_t f = 0; f < input.size() && f < output.size(); ++f)
            if (std::fabs(input[f]) >= above) {
                in += static_cast<double>(input[f]) * input[f];
                out += static_cast<double>(output[f]) * output[f];
            }
    }
    double lossDb() const { return in <= 0 ? 0.0 : out <= 0 ? 120.0 : 10 * std::log10(in / out); }
};

// Where a fixed linked grouping lowers a loud channel by more than this
// because of its partner, the run says so.
constexpr double partnerLossDb = 6.0;

// For channels linked in pairs (or two linked): what the link costs each
// loud channel, from trials on the stretches linked and on its own.
std::vector<std::string> linkWarnings(TrialEffect& effect, const AutoMeasurement& measured,
                                      const GateSettings& settings, int& trials)
{
    std::vector<std::string> warnings;
    for (size_t c = 0; c + 1 < measured.channel.size(); c += 2) {
        LoudEnergy linked[2], alone[2];
        for (const auto& stretch : measured.stretches) {
            // A run's output lasts until the next run.
            const auto both = effect.run({stretch[c], stretch[c + 1]}, settings);
            ++trials;
            for (size_t k = 0; k < 2; ++k)
                linked[k].add(stretch[c + k], both[k], measured.channel[c + k]);
            for (size_t k = 0; k < 2; ++k) {
                const auto own = effect.run({stretch[c + k]}, settings);
                ++trials;
                alone[k].add(stretch[c + k], own[0], measured.channel[c + k]);
            }
        }
        for (size_t k = 0; k < 2; ++k) {
            const double cost = linked[k].lossDb() - alone[k].lossDb();
            if (measured.channel[c + k].silent || cost <= partnerLossDb) continue;
            char text[240];
            std::snprintf(text, sizeof text,
                          "channel %zu loses %.0f dB in its loud parts because it is linked with channel %zu (the "
                          "gate closes only when both are quiet and lowers both alike); --channels each keeps it",
                          c + k + 1, cost, c + (1 - k) + 1);
            warnings.push_back(text);
        }
    }
    return warnings;
}

// Whether two runs of samples are the same, bit for bit (a channel copied
// to another, as a mono recording kept in stereo): a trial on one comes out
// as on the other, and is run once.
bool sameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

std::vector<ParameterAssignment> withoutAuto(const std::vector<ParameterAssignment>& assignments)
{
    // A value that a later "auto" of the same parameter replaces goes too:
    // the last word on a parameter counts, as it does without auto.
    auto replacedByAuto = [&](size_t at) {
        for (size_t later = at + 1; later < assignments.size(); ++later)
            if (assignments[later].value == "auto" &&
                strcasecmp(assignments[later].name.c_str(), assignments[at].name.c_str()) == 0)
                return true;
        return false;
    };
    std::vector<ParameterAssignment> kept;
    for (size_t at = 0; at < assignments.size(); ++at)
        if (assignments[at].value != "auto" && !replacedByAuto(at)) kept.push_back(assignments[at]);
    return kept;
}

void applyChoice(loader::EffectInstance& effect, const AutoChoice& choice)
{
    if (choice.chosen) applyGateSettings(effect, findGateParameters(effect), choice.settings, choice.fixed, {});
}

namespace {

// Which settings the assignments fix, and their values; false when the
// effect lacks one of the gate's parameters.
bool findFixed(const loader::PluginModule& module, int32_t sampleRate, const std::vector<ParameterAssignment>& fixing,
               FixedSettings& fixed, GateSettings& values)
{
    loader::EffectInstance probe(module, loader::StreamSettings{sampleRate, 512, 1});
    const GateParameters parameters = findGateParameters(probe);
    if (!parameters.complete()) return false;
    for (const ParameterAssignment& assignment : fixing) {
        const int32_t index = findParameter(probe, assignment.name);
        fixed.threshold = fixed.threshold || index == parameters.threshold;
        fixed.releaseTime = fixed.releaseTime || index == parameters.releaseTime;
        fixed.releaseSensitivity = fixed.releaseSensitivity || index == parameters.releaseSensitivity;
        fixed.attackSensitivity = fixed.attackSensitivity || index == parameters.attackSensitivity;
    }
    applyAssignments(probe, fixing, [] { return NoiseFloor{}; });
    values.threshold = std::strtod(probe.parameterText(parameters.threshold).c_str(), nullptr);
    values.releaseTime = std::atoi(probe.parameterText(parameters.releaseTime).c_str());
    values.releaseSensitivity = std::atoi(probe.parameterText(parameters.releaseSensitivity).c_str());
    values.attackSensitivity = std::atoi(probe.parameterText(parameters.attackSensitivity).c_str());
    return true;
}

} // namespace

AutoChoice chooseSettings(const loader::PluginModule& module, const AutoInput& input,
                          const std::vector<ParameterAssignment>& assignments, common::ChannelGrouping requested)
{
    AutoChoice choice;
    GateSettings values;
    if (!findFixed(module, input.sampleRate, withoutAuto(assignments), choice.fixed, values)) return choice;
    const FixedSettings& fixed = choice.fixed;
    if (fixed.threshold && fixed.releaseTime && fixed.releaseSensitivity && fixed.attackSensitivity &&
        requested != common::ChannelGrouping::automatic)
        return choice;
    if (!input.measurable) {
        choice.line = "auto: " + input.name +
                      " is a stream, which cannot be read twice: nothing measured, the module's own settings "
                      "(--set NAME=VALUE chooses; --set Threshold=auto is refused on a stream)";
        return choice;
    }
    return chooseSettings(module, input.measure(), input.name, assignments, requested);
}

AutoChoice chooseSettings(const loader::PluginModule& module, const AutoMeasurement& measured, const std::string& name,
                          const std::vector<ParameterAssignment>& assignments, common::ChannelGrouping requested)
{
    AutoChoice choice;
    const std::vector<ParameterAssignment> fixing = withoutAuto(assignments);
    GateSettings fixedValues;
    if (!findFixed(module, measured.sampleRate, fixing, choice.fixed, fixedValues)) return choice;
    const FixedSettings& fixed = choice.fixed;
    const int32_t rate = measured.sampleRate;
    // A channel whose quiet parts hold only an offset from zero cannot be
    // closed at any setting: beside channels that can, it is left out of the
    // search (it passes as it is) and named.
    auto offsetOnly = [](const AutoMeasurement::Channel& channel) {
        return !channel.silent && !channel.silentPauses && channel.crossingsPerSecond < offsetCrossings;
    };
    const bool skipOffsets = std::any_of(measured.channel.begin(), measured.channel.end(),
                                         [&](const auto& channel) { return !channel.silent && !offsetOnly(channel); });
    auto searched = [&](const AutoMeasurement::Channel& channel) {
        return !channel.silent && !(skipOffsets && offsetOnly(channel));
    };
    double slowest = 1e9, loudest = -200;
    size_t noisiest = 0;
    bool noisiestFound = false;
    std::string offsetChannels;
    for (size_t c = 0; c < measured.channel.size(); ++c) {
        const AutoMeasurement::Channel& channel = measured.channel[c];
        if (channel.silent) continue;
        loudest = std::max(loudest, channel.loudDb);
        if (!searched(channel)) {
            offsetChannels += (offsetChannels.empty() ? "" : ", ") + std::to_string(c + 1);
            continue;
        }
        if (!channel.silentPauses) slowest = std::min(slowest, channel.crossingsPerSecond);
        if (!noisiestFound || channel.floorDb > measured.channel[noisiest].floorDb) noisiest = c;
        noisiestFound = true;
    }
    if (slowest >= 1e9) slowest = 0; // no channel has noise to pace the release by
    if (measured.windows < shortestWindows) {
        choice.line = "auto: " + name + " is too short to measure (less than 0.2 s): the module's own settings";
        choice.declined = true;
        return choice;
    }
    if (loudest <= -200) {
        choice.line = "auto: " + name + " holds only digital silence: the module's own settings";
        choice.declined = true;
        return choice;
    }

    // The trials run through one effect, or side by side through the
    // pool's helpers.
    TrialEffect effect(module, rate, fixed, fixing);
    TrialPool pool(module, rate, fixed, fixing, effect, TrialCosts::helpersFor(measured));

    // Per recipe, the lowest threshold that closes every channel's quiet
    // parts.
    std::vector<Recipe> recipes;
    for (const int attack :
         fixed.attackSensitivity ? std::vector<int>{fixedValues.attackSensitivity} : std::vector<int>{100, 70, 50})
        for (const bool fast : fixed.releaseSensitivity ? std::vector<bool>{false} : std::vector<bool>{false, true})
            if (attack != middleAttack || fast || fixed.releaseSensitivity) recipes.push_back({attack, fast});
    const double highest = std::min(-12.0, std::round(loudest - headroomDb));
    const double last = std::min(-12.0, std::round(loudest - lastHeadroomDb));
    std::vector<GateSettings> candidates;
    std::vector<bool> crowdedCandidates;
    // Per channel searched, what its search found, and its trials: a
    // channel the same as one searched before finds the same.
    struct Search {
        bool done = false;
        double found = 0;
        bool closed = false;
        int trials = 0;
    };
    // How far over its floor the last search found the quiet parts closing:
    // the next, of another channel or recipe, starts as far over its own.
    std::optional<double> closingOverFloor;
    const bool shortClip = measured.stretches.size() == 1 && !measured.stretches[0].empty() &&
                           static_cast<double>(measured.stretches[0][0].size()) <= shortClipSeconds * rate;
    // The candidates' costs. Their scorers are made, and each candidate's
    // trials run, on the helpers while the searches of the next go on here.
    std::optional<TrialCosts> trialCosts;
    if (recipes.size() > 1) trialCosts.emplace(measured, effect, pool);
    for (const Recipe& recipe : recipes) {
        double threshold = -144;
        bool crowded = false;
        std::vector<Search> searches(measured.channel.size());
        for (size_t c = 0; c < measured.channel.size(); ++c) {
            const AutoMeasurement::Channel& channel = measured.channel[c];
            if (!searched(channel) || channel.quiet.empty()) continue;
            Search& search = searches[c];
            for (size_t k = 0; k < c && !search.done; ++k)
                if (searches[k].done && measured.channel[k].floorDb == channel.floorDb &&
                    sameSamples(measured.channel[k].quiet, channel.quiet)) {
                    search = searches[k];
                    choice.trials += search.trials;
                }
            if (!search.done) {
                search = {true, highest, false, 0};
                if (!fixed.threshold) {
                    const double lowest = std::max(-144.0, std::ceil(channel.floorDb));
                    const std::optional<double> hint =
                        closingOverFloor ? std::optional<double>(lowest + *closingOverFloor) : std::nullopt;
                    // In turn: side by side, the trials a climb may ask next
                    // cost more than they save.
                    auto closesAt = [&](double t) {
                        const GateSettings trial = withFixed(made(recipe, t, slowest), fixed, fixedValues);
                        return closesInTrial(effect, channel.quiet, rate, trial, slowest);
                    };
                    const ClosingFound closing = shortClip ? findLowestClosingHalving(lowest, last, hint, closesAt)
                                                           : findLowestClosing(lowest, last, hint, closesAt);
                    choice.trials += closing.trials;
                    search.trials = closing.trials;
                    if (closing.closed) {
                        search.found = closing.found;
                        search.closed = true;
                        closingOverFloor = closing.found - lowest;
                    }
                }
            }
            const double found = search.found;
            const bool closed = search.closed;
            crowded = crowded || (!closed && !fixed.threshold);
            const double spare = channel.crossingsPerSecond < humCrossings ? humSpareDb : spareDb;
            threshold = std::max(threshold, closed ? std::max(found, std::min(found + spare, highest)) : found);
        }
        if (fixed.threshold) threshold = fixedValues.threshold;
        candidates.push_back(withFixed(made(recipe, threshold, slowest), fixed, fixedValues));
        crowdedCandidates.push_back(crowded);
        if (trialCosts) trialCosts->ahead(candidates.back());
    }
    // The first candidate (in the order of the recipes: the fastest attack
    // first, which keeps onsets) that costs at most a little more than the
    // cheapest; the cost of the quiet parts is an estimate.
    size_t best = 0;
    if (trialCosts) {
        std::vector<double> costs;
        std::vector<TrialCost> pauseCosts;
        const std::vector<GateSettings> found = candidates;
        trialCosts->prefetch(candidates);
        for (size_t k = 0; k < candidates.size(); ++k) {
            // Over hum the paced release is the fastest one: tried once.
            const auto same =
                std::find_if(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(k),
                             [&](const GateSettings& earlier) { return sameSettings(earlier, found[k]); });
            if (same != found.begin() + static_cast<std::ptrdiff_t>(k)) {
                const auto earlier = static_cast<size_t>(same - found.begin());
                pauseCosts.push_back(pauseCosts[earlier]);
                costs.push_back(pauseCosts[earlier].total + (crowdedCandidates[k] ? crowdedCost : 0.0));
                continue;
            }
            pauseCosts.push_back(trialCosts->cost(candidates[k], choice.trials));
            costs.push_back(pauseCosts[k].total + (crowdedCandidates[k] ? crowdedCost : 0.0));
        }
        // The first (in the order of the recipes) that costs at most a little
        // more than the cheapest, and the cheapest.
        auto chosenAndCheapest = [&] {
            const auto cheapest = static_cast<size_t>(std::min_element(costs.begin(), costs.end()) - costs.begin());
            size_t first = 0;
            while (costs[first] > costs[cheapest] + nearlyAsCheap)
                ++first;
            return std::pair<size_t, size_t>{first, cheapest};
        };
        // The quietest windows close at the threshold found, but the pauses,
        // noisier, may switch there: for those two, thresholds a dB higher
        // (up to 20 dB under the loud parts), the cheapest kept.
        const auto [first, cheapest] = chosenAndCheapest();
        std::vector<size_t> climbing{first};
        if (cheapest != first) climbing.push_back(cheapest);
        // Side by side, each climb's next two steps are tried ahead (the
        // climb's choice is the same: only what it asks is used).
        auto climbStep = [&](size_t k, double from, int step) {
            return withFixed(made(recipes[k], from + step, slowest), fixed, fixedValues);
        };
        auto stepsAhead = [&](size_t k, double from, int step) {
            std::vector<GateSettings> ahead;
            for (int s = step; s < step + 2 && s <= climbSteps && from + s <= highest; ++s)
                ahead.push_back(climbStep(k, from, s));
            return ahead;
        };
        if (trialCosts->sideBySide()) {
            std::vector<GateSettings> ahead;
            for (const size_t k : climbing)
                if (!fixed.threshold && pauseCosts[k].pauses > climbUntil && pauseCosts[k].pauses > climbFrom)
                    for (const GateSettings& settings : stepsAhead(k, candidates[k].threshold, 1))
                        ahead.push_back(settings);
            trialCosts->prefetch(ahead);
        }
        for (const size_t k : climbing) {
            TrialCost cost = pauseCosts[k], tried = cost;
            const double from = candidates[k].threshold, fromPauses = cost.pauses;
            bool risen = false, lastRose = false;
            for (int step = 1; step <= climbSteps && !fixed.threshold && tried.pauses > climbUntil &&
                               cost.pauses > climbUntil && (step > 1 || cost.pauses > climbFrom);
                 ++step) {
                if (from + step > highest) break;
                // Of a short clip, the climb ends where a step gains nothing
                // after one that did: the pauses have given way.
                if (shortClip && risen && !lastRose) break;
                lastRose = false;
                const GateSettings higher = climbStep(k, from, step);
                if (step % 2 == 1 && step > 1) trialCosts->prefetch(stepsAhead(k, from, step));
                tried = trialCosts->cost(higher, choice.trials);
                if (tried.total >= cost.total || tried.pauses > fromPauses - climbGain) continue;
                candidates[k] = higher;
                cost = tried;
                risen = lastRose = true;
            }
            costs[k] = cost.total + (crowdedCandidates[k] ? crowdedCost : 0.0);
        }
        best = chosenAndCheapest().first;
    }
    choice.settings = candidates[best];
    choice.chosen = true;
    const bool crowded = crowdedCandidates[best];

    // The channels.
    std::string channelsText;
    choice.grouping = requested;
    if (requested == common::ChannelGrouping::automatic && measured.channels > 1) {
        const common::ChannelGrouping usual = common::resolvedGrouping(requested, measured.channels);
        std::string reason;
        for (size_t pair = 0; pair < measured.pairCorrelation.size() && reason.empty(); ++pair)
            for (size_t c = 2 * pair; c < 2 * pair + 2 && reason.empty(); ++c)
                if (measured.channel[c].silent ||
                    measured.channel[c].loudDb < choice.settings.threshold + quietChannelDb)
                    reason = "channel " + std::to_string(c + 1) + " is quiet";
                else if (!searched(measured.channel[c]))
                    reason = "channel " + std::to_string(c + 1) + " never closes, and linked it keeps its partner open";
        for (size_t pair = 0; pair < measured.pairCorrelation.size() && reason.empty(); ++pair)
            if (measured.pairCorrelation[pair] < relatedChannels)
                reason = "channels " + std::to_string(2 * pair + 1) + " and " + std::to_string(2 * pair + 2) +
                         " are unrelated, a microphone each";
        choice.grouping = reason.empty() ? usual : common::ChannelGrouping::each;
        channelsText = "; channels " + common::channelGroupingName(choice.grouping) + " (" +
                       (reason.empty() ? std::string("the channels are alike") : reason) + ")";
    }

    const GateSettings& s = choice.settings;
    auto part = [&](const char* name, double value, const char* unit, bool isFixed) {
        choice.summary.push_back(std::string(name) + (isFixed ? " " : " auto ") + formatNumber(value) + unit);
        return std::string(name) + " " + formatNumber(value) + unit + (isFixed ? " (set)" : "");
    };
    // In order: the summary lists them as the line does.
    std::string line = "auto: " + part("Threshold", s.threshold, " dB", fixed.threshold);
    line += ", " + part("Rel.Time", s.releaseTime, "", fixed.releaseTime);
    line += ", " + part("Rel.Sens.", s.releaseSensitivity, "", fixed.releaseSensitivity);
    line += ", " + part("Attack.Sens.", s.attackSensitivity, "", fixed.attackSensitivity);
    // Large enough for the longest of these texts: the line is never cut.
    char why[512];
    std::snprintf(why, sizeof why, " (noise: %s; loud parts %.0f dBFS; %d trials%s)",
                  noiseName(measured.channel[noisiest]).c_str(), loudest, choice.trials,
                  crowded ? "; the quiet parts did not close in any trial up to 20 dB under the loud parts, "
                            "and the threshold stays there to keep them"
                          : "");
    const bool oneOffset = offsetChannels.find(',') == std::string::npos;
    const std::string offsetText =
        offsetChannels.empty()
            ? std::string()
            : (oneOffset ? "; channel " : "; channels ") + offsetChannels +
                  (oneOffset ? " holds only an offset from zero (DC) in its quiet parts, which the gate cannot "
                               "close: left as it is"
                             : " hold only an offset from zero (DC) in their quiet parts, which the gate cannot "
                               "close: left as they are");
    choice.line = line + why + offsetText + channelsText;
    const common::ChannelGrouping grouping = common::resolvedGrouping(choice.grouping, measured.channels);
    if (requested != common::ChannelGrouping::automatic && measured.channels > 1 &&
        (grouping == common::ChannelGrouping::pairs ||
         (grouping == common::ChannelGrouping::linked && measured.channels == 2)))
        choice.warnings = linkWarnings(effect, measured, choice.settings, choice.trials);
    return choice;
}

} // namespace sfxhost::autoset
