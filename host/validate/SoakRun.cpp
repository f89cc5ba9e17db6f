/*
 * Streams a long run of generated audio through one effect and boils the output down to a digest,
 * a peak-memory figure and a pass or fail answer. planFor picks the block sizes, the rendering
 * hands finished blocks to a lambda, and the lambda feeds one Digest while noting the first
 * non-finite sample. The report is printed before the verdict, so a run with bad samples still
 * shows its digest.
 */
#include "SoakRun.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "HostError.h"
#include "PeakMemory.h"
#include "PrintedText.h"
#include "ProbeRendering.h"

namespace sfxhost::validate {

namespace {

// FNV-1a over the bits of every sample, in order: any difference in any
// sample changes it.
class Digest {
  public:
    void add(float sample)
    {
        // The bits go in low byte first by shifting, so the digest does not depend on the
        // machine's byte order: 1.0f (0x3F800000) adds 00, 00, 80, 3F.
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            value_ ^= (bits >> (8 * i)) & 0xFFu;
            value_ *= 0x100000001B3ull;
        }
    }
    uint64_t value() const { return value_; }

  private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

BlockSizes planFor(const SoakOptions& options)
{
    if (options.blockSize > 0) return BlockSizes::fixed(options.blockSize);
    std::vector<int32_t> sizes;
    // Gives 1, 4, 13, 40, 121, 364, 1093, 3280 and 9841; the next, 29524, is past the limit.
    for (int32_t size = 1; size <= 16384; size = size * 3 + 1)
        sizes.push_back(size);
    return BlockSizes::random(std::move(sizes), options.seed);
}

} // namespace

int soakModule(const SoakOptions& options)
{
    const loader::PluginModule module(options.modulePath);
    // Thrown outside the try block, so a load failure reaches the caller as an exception instead
    // of becoming answer 1.
    if (!module.valid()) throw common::fileError(options.modulePath, module.error());
    try {
        ProbedEffect effect(module, ProbeStream{soakSampleRate, 16384});
        effect.resume();
        ProbeSignal signal(options.seed, soakSampleRate);
        const auto frames = static_cast<int64_t>(options.seconds * static_cast<double>(soakSampleRate));
        Rendering rendering(effect, signal, planFor(options),
                            RenderOptions{false, Automation{soakAutomationInterval, options.seed}});
        Digest digest;
        int64_t nonFinite = -1;
        rendering.run(frames, [&](float* const* outputs, int32_t count) {
            // Frames outside, channels inside: the digest takes samples in the same order however
            // the run is cut into blocks.
            for (int32_t f = 0; f < count; ++f) {
                for (int32_t c = 0; c < effect.outputs(); ++c) {
                    const float sample = outputs[c][f];
                    if (nonFinite < 0 && !std::isfinite(sample)) nonFinite = rendering.done() + f;
                    digest.add(sample);
                }
            }
        });
        effect.suspend();
        std::printf("soak: %.0f s of audio at %.0f Hz, %s, every parameter changed every %" PRId64 " frames\n",
                    options.seconds, static_cast<double>(soakSampleRate),
                    options.blockSize > 0 ? ("blocks of " + std::to_string(options.blockSize)).c_str()
                                          : "random blocks",
                    soakAutomationInterval);
        std::printf("output digest %016" PRIx64 "\n", digest.value());
        std::printf("peak memory %ld kB\n", peakResidentKilobytes());
        if (nonFinite >= 0) {
            std::printf("FAIL  non-finite output at frame %" PRId64 "\n", nonFinite);
            return 1;
        }
        return 0;
    } catch (const CheckFailure& failure) {
        std::printf("FAIL  %s\n", common::printedText(failure.what()).c_str());
        return 1;
    }
}

} // namespace sfxhost::validate
