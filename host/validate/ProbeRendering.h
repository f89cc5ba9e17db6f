#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ProbeSignal.h"
#include "ProbedEffect.h"

namespace sfxhost::validate {

// Planar audio: one vector of samples per channel.
using Channels = std::vector<std::vector<float>>;

// The sizes of the blocks a rendering sends: one size throughout, or sizes
// drawn from a list with a seed.
class BlockSizes {
  public:
    static BlockSizes fixed(int32_t size) { return BlockSizes({size}, 0); }
    static BlockSizes random(std::vector<int32_t> sizes, uint32_t seed) { return BlockSizes(std::move(sizes), seed); }

    int32_t next();
    int32_t largest() const;

  private:
    BlockSizes(std::vector<int32_t> sizes, uint32_t seed) : sizes_(std::move(sizes)), random_(seed) {}
    std::vector<int32_t> sizes_;
    uint32_t random_;
};

// Parameter changes tied to frames, not blocks: at every multiple of
// `interval` frames every parameter is set to a value drawn from the seed and
// the change's number, so that every block plan makes the same changes at the
// same frames. An interval of 0 changes nothing.
struct Automation {
    int64_t interval = 0;
    uint32_t seed = 0;
};

struct RenderOptions {
    bool inPlace = false; // the outputs are the input buffers
    Automation automation;
};

// A resumed effect fed from a source, block by block as the plan says, each
// block cut where an automation change falls; run() goes on where the last
// call stopped, so that renderings of several effects can take turns. Out of
// place, the output buffers are zeroed before every block.
class Rendering {
  public:
    using Sink = std::function<void(float* const* outputs, int32_t frames)>;

    Rendering(ProbedEffect& effect, SampleSource& source, BlockSizes plan, const RenderOptions& options = {});
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    // The next `frames` frames, each block's outputs handed to sink.
    void run(int64_t frames, const Sink& sink);
    // The next `frames` frames of every output.
    Channels run(int64_t frames);
    int64_t done() const { return done_; }

  private:
    ProbedEffect& effect_;
    SampleSource& source_;
    BlockSizes plan_;
    RenderOptions options_;
    std::vector<std::vector<float>> in_, out_;
    std::vector<float*> inputs_, outputs_;
    int64_t done_ = 0;
    int32_t pending_ = 0; // frames left of the plan's current block
};

// The effect's whole output for `frames` frames of source.
Channels render(ProbedEffect& effect, SampleSource& source, int64_t frames, BlockSizes plan,
                const RenderOptions& options = {});

// Where two renderings first differ, bit for bit (a NaN equals the same NaN):
// "channel C, frame F: A against B", or empty when they are the same.
std::string firstDifference(const Channels& first, const Channels& second);

} // namespace sfxhost::validate
