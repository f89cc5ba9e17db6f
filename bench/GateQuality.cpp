// The gating-quality benchmark's tool: makes its material and scores a gate's
// rendering of it, knowing where the speech is because it made the file.
//
//   gate-quality mix OUT.wav CLEAN.wav RATE SPEECH NOISE NOISE_DB [SPEECH NOISE NOISE_DB]
//       One channel per (SPEECH, NOISE, NOISE_DB): the speech (a mono file, or
//       "-" for none) over the noise (a mono file) scaled to NOISE_DB dBFS RMS.
//       OUT.wav is the mix, CLEAN.wav the speech alone; both 32-bit float.
//   gate-quality score CLEAN.wav IN.wav OUT.wav
//       One line of figures for a rendering OUT.wav of IN.wav (latency removed).
//
// The figures, over every channel that holds speech:
// - depth: the median over the 20 ms windows of the pauses (0.5 s or more of
//   no speech) of how much quieter the output is than the input, in dB
//   (digital silence counts as 120 dB);
// - close: the median time from a pause's start after which the output stays
//   digitally silent up to 50 ms before its end; never: the pauses where it
//   does not;
// - switches: the gate's changes between digital silence and sound (in 1 ms
//   steps) after the pause first closed, per second of pause;
// - onsets: the words whose first 10 ms (from where the speech first reaches
//   a tenth of the word's peak) lose more than 3 dB of their speech;
// - loud: the 20 ms windows where the speech peaks within 17 dB of its
//   channel's peak, and those that lose more than 1 dB of their speech; the
//   largest loss.
// - soft: the 20 ms windows where the speech peaks 17 to 40 dB under its
//   channel's peak (the quiet ends and beginnings of words) and hold more
//   speech than noise, and those that lose more than 20 dB of their speech;
// - high-frequency energy added at gain changes: where the gain (output over
//   input, in 1 ms steps) changes by more than 6 dB from one step to the
//   next, the energy above 8 kHz over the 4 ms around it in the output and
//   in the input (a gain that does not click lowers it or leaves it); the
//   changes whose output has more of it than the input, by more than 1 dB
//   and by more than -80 dBFS RMS over the 4 ms, and the largest such
//   excess in dBFS (-200: none). Files at 16 kHz or less have no such band.
// What a window or onset loses is what the gate's gain (output over input,
// sample by sample) does to the speech alone: the noise it takes away before
// a word is its work, not a loss.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>

namespace {

struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
    float at(int64_t frame, int channel) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
};

Audio readAudio(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
}

int mix(int argc, char** argv)
{
    if (argc < 8 || (argc - 5) % 3 != 0) throw std::runtime_error("mix OUT CLEAN RATE (SPEECH NOISE NOISE_DB)...");
    const int rate = std::atoi(argv[4]);
    const int channels = (argc - 5) / 3;
    std::vector<Audio> speech, noise;
    std::vector<double> levels;
    int64_t frames = 0;
    for (int c = 0; c < channels; ++c) {
        const std::string speechPath = argv[5 + 3 * c];
        speech.push_back(speechPath == "-" ? Audio{rate, 1, {}} : readAudio(speechPath));
        noise.push_back(readAudio(argv[6 + 3 * c]));
        levels.push_back(std::atof(argv[7 + 3 * c]));
        frames = std::max({frames, speech.back().frames(), noise.back().frames()});
    }
    Audio out{rate, channels, std::vector<float>(static_cast<size_t>(frames * channels))};
    Audio clean = out;
    for (int c = 0; c < channels; ++c) {
        double energy = 0;
        for (float sample : noise[c].samples)
            energy += static_cast<double>(sample) * sample;
        const double rms = std::sqrt(energy / std::max<double>(1, static_cast<double>(noise[c].samples.size())));
        const double scale = rms > 0 ? std::pow(10.0, levels[c] / 20) / rms : 0;
        for (int64_t f = 0; f < frames; ++f) {
            const float s = f < speech[c].frames() ? speech[c].at(f, 0) : 0.0f;
            const float n = f < noise[c].frames() ? static_cast<float>(noise[c].at(f, 0) * scale) : 0.0f;
            clean.samples[static_cast<size_t>(f * channels + c)] = s;
            out.samples[static_cast<size_t>(f * channels + c)] = s + n;
        }
    }
    writeAudio(argv[2], out);
    writeAudio(argv[3], clean);
    return 0;
}

double energyOf(const Audio& audio, int channel, int64_t begin, int64_t end)
{
    double energy = 0;
    for (int64_t f = begin; f < end; ++f) {
        const double sample = audio.at(f, channel);
        energy += sample * sample;
    }
    return energy;
}

// How much quieter out is than in over a stretch, in dB; 120 for digital
// silence out of sound.
double lossDb(double in, double out)
{
    if (out <= 0) return in > 0 ? 120.0 : 0.0;
    return std::min(120.0, 10 * std::log10(in / out));
}

double median(std::vector<double> values)
{
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How much of the speech in a stretch the gate kept, in dB lost: the gate
// scales each sample of its input by a gain, so the gain is the output over
// the input, and what it did to the speech is that gain on the speech alone
// (not on the noise that it removes before a word, which is its work).
double speechLossDb(const Audio& clean, const Audio& in, const Audio& out, int channel, int64_t begin, int64_t end)
{
    double speech = 0, kept = 0;
    for (int64_t f = begin; f < end; ++f) {
        const double s = clean.at(f, channel), x = in.at(f, channel), y = out.at(f, channel);
        const double gain = x != 0 ? std::clamp(y / x, 0.0, 2.0) : 1.0;
        speech += s * s;
        kept += gain * gain * s * s;
    }
    return lossDb(speech, kept);
}

// The part of a channel above `cutoff` Hz: two second-order high-pass
// sections (Butterworth, 24 dB an octave) run over the whole channel.
std::vector<double> highBand(const Audio& audio, int channel, double cutoff)
{
    const int64_t frames = audio.frames();
    std::vector<double> band(static_cast<size_t>(frames));
    for (int64_t f = 0; f < frames; ++f)
        band[static_cast<size_t>(f)] = audio.at(f, channel);
    const double w = std::tan(M_PI * cutoff / audio.rate), q = std::sqrt(0.5);
    const double norm = 1 / (1 + w / q + w * w);
    const double b0 = norm, b1 = -2 * norm, b2 = norm, a1 = 2 * (w * w - 1) * norm, a2 = (1 - w / q + w * w) * norm;
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& sample : band) {
            const double y = b0 * sample + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = sample;
            y2 = y1;
            y1 = y;
            sample = y;
        }
    }
    return band;
}

double bandEnergy(const std::vector<double>& band, int64_t begin, int64_t end)
{
    double energy = 0;
    for (int64_t f = std::max<int64_t>(0, begin); f < end && f < static_cast<int64_t>(band.size()); ++f)
        energy += band[static_cast<size_t>(f)] * band[static_cast<size_t>(f)];
    return energy;
}

struct Span {
    int64_t begin, end;
};

int score(char** argv)
{
    const Audio clean = readAudio(argv[2]), in = readAudio(argv[3]), out = readAudio(argv[4]);
    if (in.channels != out.channels || in.channels != clean.channels)
        throw std::runtime_error("the files have different channel counts");
    const int64_t frames = std::min({clean.frames(), in.frames(), out.frames()});
    const int rate = in.rate;
    const int64_t window = rate / 50, step = rate / 1000, onset = rate / 100, shortestPause = rate / 2;

    std::vector<double> depths, closes;
    int pauses = 0, never = 0, onsets = 0, onsetsCut = 0, loud = 0, loudCut = 0, soft = 0, softCut = 0;
    int changes = 0, changesAdding = 0;
    double switches = 0, pauseSeconds = 0, largestLoudLoss = 0, largestAdded = -200;
    constexpr double highCutoff = 8000, audibleAddedDb = -80;
    for (int c = 0; c < in.channels; ++c) {
        // The words: stretches of speech between pauses.
        std::vector<Span> words;
        float channelPeak = 0;
        int64_t lastSound = -1, wordBegin = -1;
        for (int64_t f = 0; f < frames; ++f) {
            const float s = std::fabs(clean.at(f, c));
            channelPeak = std::max(channelPeak, s);
            if (s == 0) continue;
            if (wordBegin < 0 || f - lastSound > shortestPause) {
                if (wordBegin >= 0) words.push_back({wordBegin, lastSound + 1});
                wordBegin = f;
            }
            lastSound = f;
        }
        if (wordBegin < 0) continue;
        words.push_back({wordBegin, lastSound + 1});

        std::vector<Span> gaps;
        int64_t previous = 0;
        for (const Span& word : words) {
            if (word.begin - previous >= shortestPause) gaps.push_back({previous, word.begin});
            previous = word.end;
        }
        if (frames - previous >= shortestPause) gaps.push_back({previous, frames});

        for (const Span& gap : gaps) {
            ++pauses;
            const int64_t end = gap.end - rate / 20;
            for (int64_t w = gap.begin; w + window <= end; w += window)
                depths.push_back(lossDb(energyOf(in, c, w, w + window), energyOf(out, c, w, w + window)));
            int64_t closedFrom = end;
            while (closedFrom > gap.begin && out.at(closedFrom - 1, c) == 0.0f)
                --closedFrom;
            if (closedFrom >= end - step)
                ++never;
            else
                closes.push_back(static_cast<double>(closedFrom - gap.begin) / rate);
            bool closedOnce = false, closed = false;
            for (int64_t s = gap.begin; s + step <= end; s += step) {
                bool silent = true;
                for (int64_t f = s; f < s + step && silent; ++f)
                    silent = out.at(f, c) == 0.0f;
                if (closedOnce && silent != closed) switches += 1;
                closed = silent;
                closedOnce = closedOnce || silent;
            }
            pauseSeconds += static_cast<double>(end - gap.begin) / rate;
        }

        for (const Span& word : words) {
            float wordPeak = 0;
            for (int64_t f = word.begin; f < word.end; ++f)
                wordPeak = std::max(wordPeak, std::fabs(clean.at(f, c)));
            int64_t start = word.begin;
            while (std::fabs(clean.at(start, c)) < 0.1f * wordPeak)
                ++start;
            const int64_t stop = std::min(frames, start + onset);
            ++onsets;
            if (speechLossDb(clean, in, out, c, start, stop) > 3.0) ++onsetsCut;
        }
        for (int64_t w = 0; w + window <= frames; w += window) {
            float peak = 0;
            for (int64_t f = w; f < w + window; ++f)
                peak = std::max(peak, std::fabs(clean.at(f, c)));
            double speechEnergy = 0, noiseEnergy = 0;
            for (int64_t f = w; f < w + window; ++f) {
                const double speech = clean.at(f, c), noise = in.at(f, c) - speech;
                speechEnergy += speech * speech;
                noiseEnergy += noise * noise;
            }
            if (peak < 0.141f * channelPeak && peak >= 0.01f * channelPeak && speechEnergy >= noiseEnergy) {
                ++soft;
                if (speechLossDb(clean, in, out, c, w, w + window) > 20.0) ++softCut;
            }
            if (peak < 0.141f * channelPeak) continue;
            ++loud;
            const double loss = speechLossDb(clean, in, out, c, w, w + window);
            largestLoudLoss = std::max(largestLoudLoss, loss);
            if (loss > 1.0) ++loudCut;
            if (loss > 1.0 && std::getenv("GATE_QUALITY_SHOW"))
                std::fprintf(stderr, "channel %d: loud window at %.3f s loses %.1f dB\n", c + 1,
                             static_cast<double>(w) / rate, loss);
        }
        if (rate <= 2 * highCutoff) continue;
        // The gain changes, and the high band around each.
        const std::vector<double> inBand = highBand(in, c, highCutoff), outBand = highBand(out, c, highCutoff);
        const int64_t around = rate / 500;
        double previousGainDb = 0;
        bool hasPrevious = false;
        for (int64_t s = 0; s + step <= frames; s += step) {
            const double inEnergy = energyOf(in, c, s, s + step);
            if (inEnergy <= 0) {
                hasPrevious = false;
                continue;
            }
            const double gainDb = -lossDb(inEnergy, energyOf(out, c, s, s + step));
            if (hasPrevious && std::fabs(gainDb - previousGainDb) > 6.0) {
                ++changes;
                const double inHigh = bandEnergy(inBand, s - around, s + around),
                             outHigh = bandEnergy(outBand, s - around, s + around);
                if (outHigh > 1.26 * inHigh) {
                    const double addedDb = 10 * std::log10((outHigh - inHigh) / static_cast<double>(2 * around));
                    largestAdded = std::max(largestAdded, addedDb);
                    if (addedDb > audibleAddedDb) ++changesAdding;
                }
            }
            previousGainDb = gainDb;
            hasPrevious = true;
        }
    }
    std::printf("%.0f\t%.2f\t%d/%d\t%.2f\t%d/%d\t%d/%d\t%.1f\t%d/%d\t%d/%d\t%.0f\n", median(depths), median(closes),
                never, pauses, pauseSeconds > 0 ? switches / pauseSeconds : 0.0, onsetsCut, onsets, loudCut, loud,
                largestLoudLoss, softCut, soft, changesAdding, changes, largestAdded);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "mix") return mix(argc, argv);
        if (command == "score" && argc == 5) return score(argv);
        std::fprintf(stderr, "usage: gate-quality mix OUT CLEAN RATE (SPEECH NOISE NOISE_DB)...\n"
                             "       gate-quality score CLEAN IN OUT\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gate-quality: %s\n", error.what());
        return 1;
    }
}
