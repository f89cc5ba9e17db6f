/*
 * Collects what went wrong while an input was read and words it as one line. replace() gathers the
 * silenced frames into ranges as reading goes on, and describe() joins a part for each kind of
 * damage with "; ".
 */
#include "InputDamage.h"

#include <algorithm>

namespace sfxhost::audiofile {

void InputDamage::replace(int64_t first, int64_t end)
{
    // Only the last range is looked at, so calls must come in ascending order. After 0 to 10, a
    // call with 10 and 20 gives one range, 0 to 20; one with 12 and 15 starts another.
    if (!replaced.empty() && replaced.back().end >= first)
        replaced.back().end = std::max(replaced.back().end, end);
    else
        replaced.push_back(Range{first, end});
}

std::string InputDamage::describe() const
{
    std::string parts;
    auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : "; ") + part; };
    const std::string reason = stoppedBy.empty() ? "the file ends early" : "reading stopped: " + stoppedBy;
    if (framesPromised >= 0)
        add(std::to_string(framesRead) + " of the " + std::to_string(framesPromised) + " frames its header promises (" +
            reason + ")");
    else if (!stoppedBy.empty())
        add("reading stopped after frame " + std::to_string(framesRead) + " (" + stoppedBy + ")");
    if (!replaced.empty()) {
        // Only the first four ranges are named, but the frame total covers them all: six ranges
        // end in "and 2 more ranges".
        constexpr size_t named = 4;
        int64_t frames = 0;
        std::string ranges;
        for (size_t i = 0; i < replaced.size(); ++i) {
            frames += replaced[i].end - replaced[i].first;
            if (i < named)
                ranges +=
                    (i ? ", " : "") + std::to_string(replaced[i].first) + " to " + std::to_string(replaced[i].end - 1);
        }
        if (replaced.size() > named) ranges += " and " + std::to_string(replaced.size() - named) + " more ranges";
        add("frames " + ranges + " could not be decoded and are silence (" + std::to_string(frames) + " frames)");
    }
    if (checksumMismatch) add("its audio does not match the MD5 checksum in its header");
    return "damaged: " + parts;
}

} // namespace sfxhost::audiofile
