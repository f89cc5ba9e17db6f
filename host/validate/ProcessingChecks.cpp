// The checks of processing: in place and out of place, block sizes, two
// effects at once, sample rates, NaN and infinite input, what a suspend
// leaves behind, and the reported latency.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

#include "EffectOpcode.h"
#include "ProbeRendering.h"
#include "ValidationCheck.h"

namespace sfxhost::validate {

namespace {

// The block sizes a host may send, 0 included.
const std::vector<int32_t> hostBlockSizes = {0, 1, 17, 512, 2027, 16384};

// Truncates to whole frames: half a second at 15 Hz is 7 frames.
int64_t seconds(double duration, float rate) { return static_cast<int64_t>(duration * static_cast<double>(rate)); }

std::string rateText(float rate)
{
    std::ostringstream text;
    // Nine digits keep odd rates recognisable in a message, while a whole one stays short: 8.0f
    // reads "8 Hz".
    text.precision(9);
    text << rate << " Hz";
    return text.str();
}

// Parameters changed now and then, at the same frames whatever the blocks.
Automation someAutomation(const CheckContext& context) { return Automation{8192, context.seed}; }

// Throws CheckFailure at the first difference. The text in `what` is the subject of the message,
// so it has to be a plural that reads well before "differ at".
void requireSame(const Channels& expected, const Channels& got, const std::string& what)
{
    const std::string difference = firstDifference(expected, got);
    if (!difference.empty()) throw CheckFailure(what + " differ at " + difference);
}

// The first output frame that is not finite, from frame `from` on; -1 when all are.
int64_t firstNonFinite(const Channels& output, int64_t from, int* channel = nullptr)
{
    int64_t first = -1;
    for (size_t c = 0; c < output.size(); ++c) {
        // A negative start is raised to 0, because cast to size_t it would become a huge index and
        // skip the whole channel.
        for (size_t f = static_cast<size_t>(std::max<int64_t>(from, 0)); f < output[c].size(); ++f) {
            if (std::isfinite(output[c][f])) continue;
            // The earliest frame over all channels wins, and on a tie the lower channel: with
            // channel 0 bad at 900 and channel 1 at 300, the result is 300 and *channel is 1. When
            // everything is finite, *channel is left untouched.
            if (first < 0 || static_cast<int64_t>(f) < first) {
                first = static_cast<int64_t>(f);
                if (channel) *channel = static_cast<int>(c);
            }
            break;
        }
    }
    return first;
}

// ---- in-place -----------------------------------------------------------------------------

void inPlaceEqualsOutOfPlace(const CheckContext& context)
{
    const int64_t frames = seconds(4.0, 44100.0f);
    Channels results[2];
    // Each round makes its own effect and restarts the signal from the same seed, so the block
    // plan, the parameter changes and the input are identical and only the buffers differ. The
    // flag doubles as the index: results[0] is out of place, results[1] in place.
    for (const bool inPlace : {false, true}) {
        ProbedEffect effect = context.make();
        effect.resume();
        ProbeSignal signal(context.seed, 44100.0f);
        results[inPlace] = render(effect, signal, frames, BlockSizes::random(hostBlockSizes, context.seed),
                                  RenderOptions{inPlace, someAutomation(context)});
    }
    requireSame(results[0], results[1], "outputs in place and out of place");
}

// ---- block-size-invariance ------------------------------------------------------------------

void blockSizesDoNotMatter(const CheckContext& context)
{
    const int64_t frames = seconds(3.0, 44100.0f);
    // The single-frame plan must stay first, since its output is the reference and the failure
    // message names it as such.
    const std::pair<const char*, BlockSizes> plans[] = {
        {"blocks of 1", BlockSizes::fixed(1)},
        {"blocks of 17", BlockSizes::fixed(17)},
        {"blocks of 512", BlockSizes::fixed(512)},
        {"random blocks", BlockSizes::random(hostBlockSizes, context.seed)}};
    Channels first;
    for (const auto& [name, plan] : plans) {
        ProbedEffect effect = context.make();
        effect.resume();
        ProbeSignal signal(context.seed, 44100.0f);
        // The plan is passed by value, so the rendering draws from a copy and the list here stays
        // unchanged.
        Channels output = render(effect, signal, frames, plan, RenderOptions{false, someAutomation(context)});
        // For an effect without outputs `first` stays empty in each round, and there is nothing to
        // compare.
        if (first.empty())
            first = std::move(output);
        else
            requireSame(first, output, std::string("outputs in blocks of 1 and in ") + name);
    }
}

// ---- two-instances --------------------------------------------------------------------------

void instancesAreIndependent(const CheckContext& context)
{
    const int64_t frames = seconds(2.0, 44100.0f);
    // The two effects get different input and different parameter changes, so that state shared
    // between them would show up in the outputs. An interval of 3000 also cuts blocks of 512 off
    // the block grid: the sixth block starts at 2560 and is split after 440 frames.
    const uint32_t seeds[2] = {context.seed, context.seed + 1};
    const RenderOptions options[2] = {{false, {4096, context.seed + 7}}, {false, {3000, context.seed + 11}}};

    Channels alone[2];
    // Each reference effect is destroyed at the end of its round, before the next is made, so
    // neither has the other beside it.
    for (int i = 0; i < 2; ++i) {
        ProbedEffect effect = context.make();
        effect.resume();
        ProbeSignal signal(seeds[i], 44100.0f);
        alone[i] = render(effect, signal, frames, BlockSizes::fixed(512), options[i]);
    }

    // Both alive and resumed, taking turns block by block.
    ProbedEffect first = context.make(), second = context.make();
    first.resume();
    second.resume();
    ProbeSignal firstSignal(seeds[0], 44100.0f), secondSignal(seeds[1], 44100.0f);
    Rendering renderings[2] = {Rendering(first, firstSignal, BlockSizes::fixed(512), options[0]),
                               Rendering(second, secondSignal, BlockSizes::fixed(512), options[1])};
    Channels together[2];
    for (auto& output : together)
        output.resize(static_cast<size_t>(first.outputs()));
    // Asking the first rendering is enough, as both advance by the same count in each round. Of
    // 88200 frames, 172 rounds take 512 each and the last takes 136, which gives the same blocks
    // as the renderings made alone.
    while (renderings[0].done() < frames) {
        for (int i = 0; i < 2; ++i) {
            const Channels block = renderings[i].run(std::min<int64_t>(512, frames - renderings[i].done()));
            for (size_t c = 0; c < block.size(); ++c)
                together[i][c].insert(together[i][c].end(), block[c].begin(), block[c].end());
        }
    }
    requireSame(alone[0], together[0], "the first effect's outputs alone and beside another");
    requireSame(alone[1], together[1], "the second effect's outputs alone and beside another");
}

// ---- sample-rates ---------------------------------------------------------------------------

const float probedRates[] = {8.0f,       11.0f,    15.0f,     16.0f,     100.0f,    1000.0f,
                             1234.5678f, 8000.0f,  11025.0f,  22050.0f,  44100.0f,  48000.0f,
                             88200.0f,   96000.0f, 176400.0f, 192000.0f, 384000.0f, 768000.0f};

// Expects an effect already resumed at `rate`, and leaves it resumed; suspending is up to the
// caller.
void checkRun(ProbedEffect& effect, uint32_t seed, float rate)
{
    const int32_t latency = effect.latency();
    // The limit grows with the rate: 480 samples at 8 Hz, 2646000 at 44100 Hz.
    if (latency < 0 || latency > seconds(60.0, rate))
        throw CheckFailure("at " + rateText(rate) + " it reports a latency of " + std::to_string(latency));
    ProbeSignal signal(seed, rate);
    // Half a second at 8 Hz would be only 4 frames, so at least one full block of 4096 is rendered
    // at low rates.
    const Channels output =
        render(effect, signal, std::max<int64_t>(seconds(0.5, rate), 4096), BlockSizes::fixed(4096));
    int channel = 0;
    const int64_t frame = firstNonFinite(output, 0, &channel);
    // The sample is looked up only after a bad frame was found, since -1 is no index.
    if (frame >= 0)
        throw CheckFailure("at " + rateText(rate) + ", finite input gave " + std::to_string(output[channel][frame]) +
                           " at frame " + std::to_string(frame) + " of channel " + std::to_string(channel));
}

void everySampleRateWorks(const CheckContext& context)
{
    // First a fresh effect for each rate, which shows whether the rate works from the start.
    for (const float rate : probedRates) {
        ProbedEffect effect = context.make(rate);
        effect.resume();
        checkRun(effect, context.seed, rate);
    }
    // One effect moved from rate to rate, suspended in between.
    ProbedEffect effect = context.make();
    for (const float rate : probedRates) {
        // The order matters: a new stream may only be announced to a suspended effect, so each
        // round ends with a suspend. This second pass finds anything an effect sizes or computes
        // for its first rate and fails to renew.
        effect.announce(ProbeStream{rate, 16384});
        effect.resume();
        checkRun(effect, context.seed, rate);
        effect.suspend();
    }
}

// ---- non-finite-input -----------------------------------------------------------------------

void recoversFromNonFiniteInput(const CheckContext& context)
{
    constexpr float rate = 44100.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    // One round spoils the input from the very first frame, the other from frame 1000 on, after
    // the effect has seen ordinary signal.
    for (const bool atStart : {true, false}) {
        ProbedEffect effect = context.make(rate);
        effect.resume();
        const int32_t latency = effect.latency();
        // The latency is added so that a full second of input can come out again before the
        // rendering ends.
        const int64_t frames = seconds(1.0, rate) + latency;
        Channels input(static_cast<size_t>(effect.inputs()), std::vector<float>(static_cast<size_t>(frames)));
        ProbeSignal signal(context.seed, rate);
        std::vector<float*> pointers;
        for (auto& channel : input)
            pointers.push_back(channel.data());
        signal.fill(pointers.data(), effect.inputs(), static_cast<int32_t>(frames));

        // NaNs alone and in runs, infinities of both signs, in every channel.
        int64_t last = 0;
        for (size_t c = 0; c < input.size(); ++c) {
            // In the second round the channels are staggered by 37 frames, so that they do not go
            // bad together: channel 1 starts at 1037.
            const int64_t offset = atStart ? 0 : 1000 + static_cast<int64_t>(c) * 37;
            const std::pair<int64_t, float> spoiled[] = {{offset, nan},
                                                         {offset + 2000, infinity},
                                                         {offset + 4000, -infinity},
                                                         {offset + 6001, nan},
                                                         {offset + 6002, infinity}};
            // These writes are not bounds-checked, so the last spoiled frame, offset + 8099, must
            // stay below `frames`.
            for (const auto& [frame, value] : spoiled)
                input[c][static_cast<size_t>(frame)] = value;
            for (int64_t frame = offset + 8000; frame < offset + 8100; ++frame)
                input[c][static_cast<size_t>(frame)] = nan;
            // The channel spoiled latest decides from where on the output is judged.
            last = std::max(last, offset + 8099);
        }

        // The source keeps a reference to `input`, which therefore has to outlive it.
        RecordedSource source(input);
        const Channels output = render(effect, source, frames, BlockSizes::random({1, 17, 512, 2027}, context.seed));
        int channel = 0;
        // An input frame comes out `latency` frames later. With the last bad input at 9136 and a
        // latency of 64, output frame 9200 may still be bad and 9201 must be finite.
        const int64_t clean = last + latency + 1;
        const int64_t frame = firstNonFinite(output, clean, &channel);
        if (frame >= 0)
            throw CheckFailure("the last non-finite input was frame " + std::to_string(last) + " and the latency is " +
                               std::to_string(latency) + ", yet output frame " + std::to_string(frame) +
                               " of channel " + std::to_string(channel) + " is " +
                               std::to_string(output[channel][frame]));
    }
}

// ---- reset ----------------------------------------------------------------------------------

void resumeStartsClean(const CheckContext& context)
{
    constexpr float rate = 44100.0f;
    ProbedEffect effect = context.make(rate);
    effect.resume();
    // Loud material fills whatever the effect holds.
    Channels loud(static_cast<size_t>(effect.inputs()), std::vector<float>(static_cast<size_t>(seconds(1.0, rate))));
    // A square wave with a period of 50 frames, which is 882 Hz at this rate, so every sample is
    // far from zero.
    for (auto& channel : loud)
        for (size_t f = 0; f < channel.size(); ++f)
            channel[f] = f % 50 < 25 ? 0.7f : -0.7f;
    RecordedSource before(loud);
    // Without inputs there is no channel to take the length from, so the same second is computed
    // instead. The output is dropped, as this run only serves to fill the effect.
    render(effect, before, static_cast<int64_t>(loud.empty() ? seconds(1.0, rate) : loud[0].size()),
           BlockSizes::fixed(512));
    effect.suspend();

    effect.resume();
    const int32_t latency = effect.latency();
    // A new source starts again at the first frame. With the same loud input, fresh sound is due
    // from output frame `latency` on, so whatever is heard sooner was left over from the first
    // run.
    RecordedSource after(loud);
    const Channels output = render(effect, after, latency + 1024, BlockSizes::fixed(512));
    // Only the frames before the latency are judged, and they must be exactly zero. With a latency
    // of 0 the inner loop has no frames to look at.
    for (size_t c = 0; c < output.size(); ++c)
        for (int32_t f = 0; f < latency; ++f)
            if (output[c][static_cast<size_t>(f)] != 0.0f)
                throw CheckFailure("after suspend and resume, output frame " + std::to_string(f) + " of channel " +
                                   std::to_string(c) + " is " + std::to_string(output[c][static_cast<size_t>(f)]) +
                                   ": audio from before the suspend, with a latency of " + std::to_string(latency));
}

// ---- latency --------------------------------------------------------------------------------

bool namesAThreshold(std::string name)
{
    // The letter goes through unsigned char because tolower is undefined for negative values,
    // which a plain char may hold. Both "THRESHOLD" and "Gate Thresh" match.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("thresh") != std::string::npos;
}

void impulseArrivesAtTheLatency(const CheckContext& context)
{
    // Each rate gets its own effect, because the latency in samples may change with the rate. The
    // impulse position and the tail are counted in frames, so they are the same at 8 Hz as at
    // 48000 Hz.
    for (const float rate : {44100.0f, 48000.0f, 22050.0f, 1234.5678f, 8.0f}) {
        ProbedEffect effect = context.make(rate);
        // A threshold, wherever the effect has one, goes to its minimum, so
        // that a gate lets the impulse through.
        for (int32_t index = 0; index < effect.parameters(); ++index)
            if (namesAThreshold(effect.text(EffectOpcode::getParameterName, index).text))
                effect.setParameter(index, 0.0f);
        effect.resume();
        const int32_t latency = effect.latency();
        constexpr int64_t at = 1000;
        // The input runs 2048 frames past the expected arrival, so that a late impulse is still
        // found and its delay can be reported: with a latency of 64 it is due at frame 1064 of
        // 3112.
        Channels input(static_cast<size_t>(effect.inputs()),
                       std::vector<float>(static_cast<size_t>(at + latency + 2048)));
        // Every input carries the impulse, since each output is expected to pass one on.
        for (auto& channel : input)
            channel[at] = 1.0f;
        RecordedSource source(input);
        const Channels output = render(effect, source, at + latency + 2048, BlockSizes::fixed(512));

        for (size_t c = 0; c < output.size(); ++c) {
            float peak = 0.0f;
            for (const float sample : output[c])
                peak = std::max(peak, std::fabs(sample));
            // A silent output has to be caught here: with a peak of 0 the search below would stop
            // at frame 0 and report a meaningless arrival.
            if (peak == 0.0f)
                throw CheckFailure("at " + rateText(rate) + ", an impulse never came out of output " +
                                   std::to_string(c));
            // The arrival is the first sample of at least half the peak, so that faint sound ahead
            // of the impulse does not count: in 0.01, 0.3, 0.8 it is the third. The search needs
            // no bound, because the peak itself ends it.
            int64_t arrival = 0;
            while (std::fabs(output[c][static_cast<size_t>(arrival)]) < 0.5f * peak)
                ++arrival;
            // The match must be exact to the frame. The reported delay is counted from the
            // impulse, so it is negative when sound comes out before frame 1000.
            if (arrival != at + latency)
                throw CheckFailure("at " + rateText(rate) + ", an impulse came out of output " + std::to_string(c) +
                                   " " + std::to_string(arrival - at) +
                                   " frames late, but the effect reports a latency of " + std::to_string(latency));
        }
    }
}

} // namespace

// Appends to the list and leaves entries already in it alone. Each entry holds a name, a sentence
// saying what holds when the check passes, and the function, which reports a fault by throwing
// CheckFailure.
void addProcessingChecks(std::vector<ValidationCheck>& checks)
{
    checks.push_back({"in-place", "blocks of 0 to 16384 frames give the same output in place and out of place",
                      inPlaceEqualsOutOfPlace});
    checks.push_back(
        {"block-size-invariance", "blocks of 1, 17, 512 and random sizes give the same output", blockSizesDoNotMatter});
    checks.push_back(
        {"two-instances", "two effects running in turn give what each gives alone", instancesAreIndependent});
    checks.push_back(
        {"sample-rates", "rates from 8 Hz to 768 kHz, odd ones included, give finite output", everySampleRateWorks});
    checks.push_back({"non-finite-input", "after NaN and infinite input the output is finite again once it has passed",
                      recoversFromNonFiniteInput});
    checks.push_back({"reset", "after suspend and resume nothing from before comes out", resumeStartsClean});
    checks.push_back({"latency", "an impulse comes out exactly at the reported latency", impulseArrivesAtTheLatency});
}

} // namespace sfxhost::validate
