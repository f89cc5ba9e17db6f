/*
 * Translates between channel groupings and their names, and cuts a channel count into runs of
 * neighbouring channels. The automatic grouping has no table entry, so it cannot be chosen by
 * name; it stays unresolved until resolvedGrouping is given the channel count.
 */
#include "ChannelGrouping.h"

#include "HostError.h"
#include "NameSuggestion.h"

namespace sfxhost::common {

using common::didYouMean;
using common::usageError;

namespace {

struct GroupingName {
    ChannelGrouping grouping;
    const char* name;
};

constexpr GroupingName groupingNames[] = {
    {ChannelGrouping::linked, "linked"},
    {ChannelGrouping::pairs, "pairs"},
    {ChannelGrouping::each, "each"},
};

} // namespace

ChannelGrouping channelGroupingNamed(const std::string& name)
{
    // A match returns at once, so by the time of the throw this holds every name for the
    // suggestion.
    std::vector<std::string> names;
    for (const GroupingName& entry : groupingNames) {
        if (name == entry.name) return entry.grouping;
        names.emplace_back(entry.name);
    }
    throw usageError("--channels " + name + didYouMean(name, names) + ": expected linked, pairs or each");
}

std::string channelGroupingName(ChannelGrouping grouping)
{
    for (const GroupingName& entry : groupingNames)
        if (entry.grouping == grouping) return entry.name;
    return "automatic";
}

ChannelGrouping resolvedGrouping(ChannelGrouping grouping, int channels)
{
    if (grouping != ChannelGrouping::automatic) return grouping;
    // Up to two channels stay together; 6 channels are split into pairs.
    return channels <= 2 ? ChannelGrouping::linked : ChannelGrouping::pairs;
}

std::vector<ChannelGroup> channelGroups(ChannelGrouping grouping, int channels)
{
    const ChannelGrouping resolved = resolvedGrouping(grouping, channels);
    if (resolved == ChannelGrouping::linked) return {ChannelGroup{0, channels}};
    // Groups are a first channel and a count. The min shortens the last pair of an odd count: 5
    // channels give {0, 2}, {2, 2}, {4, 1}. With 0 channels the list is empty, unlike linked,
    // which returns one group of 0.
    const int size = resolved == ChannelGrouping::pairs ? 2 : 1;
    std::vector<ChannelGroup> groups;
    for (int first = 0; first < channels; first += size)
        groups.push_back({first, std::min(size, channels - first)});
    return groups;
}

} // namespace sfxhost::common
