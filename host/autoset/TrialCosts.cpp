#include "TrialCosts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace sfxhost::autoset {

namespace {

double linear(double decibels) { return std::pow(10.0, decibels / 20); }

bool sameSettings(const GateSettings& a, const GateSettings& b)
{
    return a.threshold == b.threshold && a.releaseTime == b.releaseTime &&
           a.releaseSensitivity == b.releaseSensitivity && a.attackSensitivity == b.attackSensitivity;
}

// Whether two runs of samples are the same, bit for bit (a channel copied
// to another, as a mono recording kept in stereo): a trial on one comes out
// as on the other, and is run once.
bool sameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// A trial's score: the trial stops once the output that the scorer reads
// is done.
TrialScore scoreOf(TrialEffect& effect, const std::vector<float>& input, const GateSettings& settings,
                   const TrialScorer& scorer)
{
    const auto read = static_cast<int64_t>(scorer.framesRead());
    const auto output = effect.run({input}, settings,
                                   [read](std::span<const std::vector<float>>, int64_t done) { return done < read; });
    return scorer.score(output[0]);
}

// A helper pays for its start once it has this much of trials to run.
constexpr double helperSeconds = 0.25;

} // namespace

bool scoredChannel(const AutoMeasurement::Channel& channel)
{
    return !channel.silent && !(!channel.silentPauses && channel.crossingsPerSecond < offsetCrossings);
}

struct TrialCosts::Known {
    GateSettings settings;
    std::vector<TrialScore> scores; // per stretch and channel, as scored_
};

TrialCosts::TrialCosts(const AutoMeasurement& measured, TrialEffect& effect, TrialPool& pool)
    : measured_(measured), effect_(effect), pool_(pool)
{
    // The shares of sound kept, in equal parts for every scorer.
    size_t scorers = 0;
    for (const auto& stretch : measured.stretches)
        scorers += stretch.size();
    weighed_ = TrialScorer::mostWeighed / std::max<size_t>(1, scorers);
    for (const auto& stretch : measured.stretches) {
        const size_t first = scored_.size();
        for (size_t c = 0; c < stretch.size(); ++c) {
            const AutoMeasurement::Channel& channel = measured.channel[c];
            const bool scored = scoredChannel(channel);
            scored_.push_back(scored ? 1 : 0);
            // A channel the same as one scored already scores as it did.
            size_t same = c;
            for (size_t k = 0; k < c && same == c && scored; ++k)
                if (scored_[first + k] && measured.channel[k].floorDb == channel.floorDb &&
                    measured.channel[k].loudDb == channel.loudDb && sameSamples(stretch[k], stretch[c]))
                    same = k;
            sameAs_.push_back(first + same);
            scoring_.push_back(scored && same == c ? 1 : 0);
            inputs_.push_back(&stretch[c]);
            channels_.push_back(c);
        }
    }
    scorers_.resize(scoring_.size());
    made_ = std::make_unique<std::once_flag[]>(scoring_.size());
    // The scorers are made on the helpers while the caller goes on.
    if (workersFor(1) > 0) {
        for (size_t at = 0; at < scoring_.size(); ++at)
            if (scoring_[at]) pool_.post([this, at](TrialEffect&) { scorer(at); });
        posted_ = true;
    }
}

TrialCosts::~TrialCosts()
{
    // Nothing handed to the helpers may outlive what it writes into.
    try {
        pool_.wait();
    } catch (...) {
    }
}

const TrialScorer& TrialCosts::scorer(size_t at)
{
    std::call_once(made_[at], [&] {
        const AutoMeasurement::Channel& channel = measured_.channel[channels_[at]];
        scorers_[at] = std::make_unique<TrialScorer>(*inputs_[at], measured_.sampleRate, linear(channel.floorDb),
                                                     linear(channel.loudDb), weighed_);
    });
    return *scorers_[at];
}

void TrialCosts::waitForAhead()
{
    if (!posted_) return;
    posted_ = false;
    pool_.wait();
}

const TrialCosts::Known* TrialCosts::find(const GateSettings& settings) const
{
    for (const Known& known : known_)
        if (sameSettings(known.settings, settings)) return &known;
    return nullptr;
}

int TrialCosts::workersFor(size_t candidates) const
{
    if (pool_.helpers() == 0) return 0;
    double seconds = 0;
    size_t tasks = 0;
    for (size_t at = 0; at < scoring_.size(); ++at)
        if (scoring_[at]) {
            seconds += static_cast<double>(inputs_[at]->size()) / measured_.sampleRate;
            ++tasks;
        }
    seconds *= static_cast<double>(candidates);
    const int workers = static_cast<int>(
        std::min<double>(static_cast<double>(pool_.helpers()), std::floor(seconds / helperSeconds) - 1));
    return tasks * candidates < 2 ? 0 : std::max(0, workers);
}

void TrialCosts::ahead(const GateSettings& candidate)
{
    if (find(candidate) || workersFor(1) <= 0) return;
    known_.push_back({candidate, std::vector<TrialScore>(scored_.size())});
    Known& known = known_.back();
    for (size_t at = 0; at < scoring_.size(); ++at)
        if (scoring_[at])
            pool_.post([this, &known, at](TrialEffect& effect) {
                known.scores[at] = scoreOf(effect, *inputs_[at], known.settings, scorer(at));
            });
    posted_ = true;
}

void TrialCosts::prefetch(const std::vector<GateSettings>& candidates)
{
    if (pool_.helpers() == 0) return;
    // The trials to run: (candidate, stretch and channel), for candidates
    // not known yet, each once.
    std::vector<GateSettings> fresh;
    for (const GateSettings& settings : candidates)
        if (!find(settings) && std::none_of(fresh.begin(), fresh.end(),
                                            [&](const GateSettings& other) { return sameSettings(other, settings); }))
            fresh.push_back(settings);
    struct Task {
        size_t candidate, at;
    };
    std::vector<Task> tasks;
    for (size_t k = 0; k < fresh.size(); ++k)
        for (size_t at = 0; at < scoring_.size(); ++at)
            if (scoring_[at]) tasks.push_back({k, at});
    const int workers = workersFor(fresh.size());
    if (workers <= 0 || tasks.size() < 2) return;

    std::vector<std::vector<TrialScore>> scores(fresh.size(), std::vector<TrialScore>(scored_.size()));
    pool_.run(tasks.size(), workers, [&](size_t t, TrialEffect& effect) {
        const Task& task = tasks[t];
        scores[task.candidate][task.at] = scoreOf(effect, *inputs_[task.at], fresh[task.candidate], scorer(task.at));
    });
    posted_ = false; // run() waited for those too
    for (size_t k = 0; k < fresh.size(); ++k)
        known_.push_back({fresh[k], std::move(scores[k])});
}

std::vector<TrialScore> TrialCosts::scoresOf(const GateSettings& settings)
{
    if (const Known* known = find(settings)) {
        waitForAhead();
        return known->scores;
    }
    std::vector<TrialScore> scores(scored_.size());
    for (size_t at = 0; at < scoring_.size(); ++at)
        if (scoring_[at]) scores[at] = scoreOf(effect_, *inputs_[at], settings, scorer(at));
    return scores;
}

TrialCost TrialCosts::cost(const GateSettings& settings, int& trials)
{
    const std::vector<TrialScore> scores = scoresOf(settings);
    TrialCost cost;
    for (size_t at = 0; at < scored_.size(); ++at) {
        if (!scored_[at]) continue;
        ++trials;
        const TrialScore& score = scores[sameAs_[at]];
        const double pauses =
            4.0 * score.switchesPerSecond + (score.closedShare < 0.9 ? 10.0 * (0.9 - score.closedShare) : 0.0);
        cost.pauses += pauses;
        cost.total += 4.0 * score.loudExcess + 2.0 * score.onsetsCut + pauses;
    }
    return cost;
}

int TrialCosts::helpersFor(const AutoMeasurement& measured)
{
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors <= 1 || measured.sampleRate > highestHelperRate) return 0;
    for (const auto& stretch : measured.stretches)
        for (const auto& channel : stretch)
            if (static_cast<int64_t>(channel.size()) > helperFrames(measured.sampleRate, measured.channels)) return 0;
    return std::min(TrialPool::mostHelpers, static_cast<int>(processors) - 1);
}

int64_t TrialCosts::helperFrames(int32_t sampleRate, int channels)
{
    // A stretch of a long file: 10 s of stereo at 48 kHz, shorter at higher
    // rates and with more channels.
    const double rate = std::max(sampleRate, 1);
    const double scale = std::min(1.0, static_cast<double>(AutoMeasurement::trialSamples) /
                                           (rate * AutoMeasurement::trialSeconds * std::max(channels, 1)));
    return std::max<int64_t>(1, static_cast<int64_t>(rate * AutoMeasurement::stretchSeconds * scale));
}

int64_t TrialCosts::helperBytes(int32_t sampleRate, int channels)
{
    // Each holds the output of a trial on one channel of a stretch, its
    // blocks, and a mono effect of the module (its look-ahead of an eighth
    // of a second, kept twice, and a ring as long).
    if (sampleRate > highestHelperRate) return 0;
    const int64_t rate = std::max(sampleRate, 0);
    return TrialPool::mostHelpers *
           (static_cast<int64_t>(sizeof(float)) * (helperFrames(sampleRate, channels) + 3 * (rate / 8 + 1)) +
            static_cast<int64_t>(sizeof(TrialEffect)) + 64 * 1024);
}

} // namespace sfxhost::autoset
