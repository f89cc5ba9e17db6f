// The effect stage is the host's processing path: whatever the channel
// groups, it allocates nothing while blocks go through the effects, and an
// output sample that an effect leaves unwritten is silence unless the effect
// declares that it overwrites its outputs.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AllocationTracker.h"
#include "BlockGrid.h"
#include "BlockRing.h"
#include "ChannelGrouping.h"
#include "EffectInstance.h"
#include "EffectStage.h"
#include "PluginModule.h"

using namespace sfxhost::loader;
using namespace sfxhost::common;
using namespace sfxhost::pipeline;

namespace {

TEST(EffectStage, AllocatesNothingWhileItProcesses)
{
    constexpr int channels = 5;
    constexpr int32_t callFrames = 100;
    const PluginModule module(NOISEGATE_MODULE);
    for (const ChannelGrouping grouping : {ChannelGrouping::linked, ChannelGrouping::pairs, ChannelGrouping::each}) {
        const int fileChannels = grouping == ChannelGrouping::linked ? 2 : channels;
        const BlockGrid grid = BlockGrid::forCalls(callFrames, 48000, fileChannels);
        BlockRing input(fileChannels, grid.blockFrames, 2), output(fileChannels, grid.blockFrames, 2);
        std::vector<std::unique_ptr<EffectInstance>> effects;
        std::vector<EffectLane> lanes;
        for (const ChannelGroup& group : channelGroups(grouping, fileChannels)) {
            effects.push_back(std::make_unique<EffectInstance>(module, StreamSettings{44100, callFrames, group.count}));
            effects.back()->resume();
            lanes.push_back(EffectLane{*effects.back(), group});
        }
        EffectStage stage(lanes, grid, callFrames, input, output);
        for (int64_t block = 0; block < grid.blocks(); ++block)
            for (int c = 0; c < fileChannels; ++c)
                for (int32_t f = 0; f < grid.framesIn(block); ++f)
                    input.at(c, grid.firstFrame(block))[f] =
                        static_cast<float>(0.5 * std::sin(0.01 * (c + 1) * static_cast<double>(f)));

        const AllocationTracker tracker;
        for (int64_t block = 0; block < grid.blocks(); ++block)
            stage.process(block);
        EXPECT_EQ(tracker.allocations(), 0) << channelGroupingName(grouping);
    }
}

// The ring holds old samples from earlier blocks; a sparse effect (no
// can-overwrite flag) leaves every other frame of a call unwritten, and
// these come out as 0. The delay, which declares the flag, writes every one.
TEST(EffectStage, ZeroesOutputsOnlyForAnEffectThatMayLeaveThemUnwritten)
{
    constexpr int32_t callFrames = 64;
    for (const char* path : {SPARSE_MODULE, DELAY_MODULE}) {
        const bool sparse = std::string(path) == SPARSE_MODULE;
        const PluginModule module(path);
        const BlockGrid grid = BlockGrid::forCalls(callFrames, 4 * callFrames, 2);
        BlockRing input(2, grid.blockFrames, 1), output(2, grid.blockFrames, 1);
        EffectInstance effect(module, StreamSettings{44100, callFrames, 2});
        effect.resume();
        const std::vector<EffectLane> lanes{EffectLane{effect, ChannelGroup{0, 2}}};
        EffectStage stage(lanes, grid, callFrames, input, output);
        for (int c = 0; c < 2; ++c)
            for (int32_t f = 0; f < grid.blockFrames; ++f) {
                input.at(c, 0)[f] = 0.5f;
                output.at(c, 0)[f] = 123.0f; // what an earlier block left
            }
        stage.process(0);
        for (int c = 0; c < 2; ++c)
            for (int32_t f = 0; f < grid.framesIn(0); ++f) {
                const float sample = output.at(c, 0)[f];
                if (sparse && f % 2 == 1)
                    ASSERT_EQ(sample, 0.0f) << path << " frame " << f;
                else
                    ASSERT_NE(sample, 123.0f) << path << " frame " << f;
            }
    }
}

} // namespace
