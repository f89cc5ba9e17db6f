#pragma once

#include <string>

namespace sfxhost::loader {
class EffectInstance;
}

namespace sfxhost::cli {

// What `sfxhost info` shows of an opened effect: its descriptor (magic and
// identifier as four characters, version, counts, flags by name, latency after
// open), every parameter (index, name, unit, value text, normalized value) and
// every program (index, name). As aligned text for people, or as JSON.
std::string infoText(loader::EffectInstance& effect);
std::string infoJson(loader::EffectInstance& effect);

// The names of the flags set in an EffectFlags value, comma-separated, with
// any unknown bits in hexadecimal.
std::string flagNames(uint32_t flags);

} // namespace sfxhost::cli
