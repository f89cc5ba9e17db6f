// The effect stage is the host's processing path: whatever the channel
// groups, it allocates nothing while blocks go through the effects.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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

} // namespace
