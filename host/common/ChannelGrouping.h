#pragma once

#include <string>
#include <vector>

namespace sfxhost::common {

// How a file's channels are shared out among effects, each effect a
// processor of one or two channels of its own:
// - linked: all channels through one effect, which links them as it does;
// - pairs: channels 1 and 2 through one effect, 3 and 4 through another, ...,
//   an odd last channel through an effect of its own;
// - each: every channel through an effect of its own, so that no channel
//   changes what happens to another;
// - automatic: linked for one and two channels, pairs for more (surround
//   layouts put their channels in left-right pairs).
enum class ChannelGrouping { automatic, linked, pairs, each };

// The grouping a name means ("linked", "pairs", "each"). Throws HostError
// (usage) for any other name, naming the three.
ChannelGrouping channelGroupingNamed(const std::string& name);
std::string channelGroupingName(ChannelGrouping grouping);

// One effect's share of the channels: count channels from first.
struct ChannelGroup {
    int first = 0;
    int count = 0;
};

// The groups of a file of `channels` channels, in channel order; automatic is
// resolved.
std::vector<ChannelGroup> channelGroups(ChannelGrouping grouping, int channels);
ChannelGrouping resolvedGrouping(ChannelGrouping grouping, int channels);

} // namespace sfxhost::common
