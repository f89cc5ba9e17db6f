#include "OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "HostError.h"
#include "Utf8Path.h"

namespace sfxhost::audiofile {

namespace {

struct Named {
    const char* name;
    int format;
};

constexpr std::array containers = {
    Named{"wav", SF_FORMAT_WAV},   Named{"w64", SF_FORMAT_W64},   Named{"rf64", SF_FORMAT_RF64},
    Named{"aif", SF_FORMAT_AIFF},  Named{"aiff", SF_FORMAT_AIFF},
    Named{"au", SF_FORMAT_AU},     Named{"caf", SF_FORMAT_CAF},   Named{"flac", SF_FORMAT_FLAC},
    Named{"ogg", SF_FORMAT_OGG},   Named{"oga", SF_FORMAT_OGG},   Named{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    Named{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

constexpr std::array sampleTypes = {
    Named{"pcm8", SF_FORMAT_PCM_S8},     Named{"pcm16", SF_FORMAT_PCM_16},   Named{"pcm24", SF_FORMAT_PCM_24},
    Named{"pcm32", SF_FORMAT_PCM_32},    Named{"float", SF_FORMAT_FLOAT},    Named{"double", SF_FORMAT_DOUBLE},
    Named{"vorbis", SF_FORMAT_VORBIS},   Named{"opus", SF_FORMAT_OPUS},
};

template <size_t size>
std::string joinNames(const std::array<Named, size>& table)
{
    std::string names;
    for (const Named& entry : table) names += (names.empty() ? "" : ", ") + std::string(entry.name);
    return names;
}

bool formatWorks(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) == SF_TRUE;
}

} // namespace

int outputFormatFor(const std::string& path, int inputFormat, int channels, int sampleRate,
                    const std::string& sampleType)
{
    std::string extension = common::utf8String(common::utf8Path(path).extension());
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto container = std::find_if(containers.begin(), containers.end(),
                                        [&](const Named& entry) { return extension == entry.name; });
    if (container == containers.end())
        throw common::usageError(path + ": unknown output format \"." + extension +
                                 "\"; known extensions: " + outputExtensions());
    const int major = container->format & SF_FORMAT_TYPEMASK;
    const int ownCodec = container->format & SF_FORMAT_SUBMASK;

    if (!sampleType.empty()) {
        const auto named = std::find_if(sampleTypes.begin(), sampleTypes.end(),
                                        [&](const Named& entry) { return sampleType == entry.name; });
        if (named == sampleTypes.end())
            throw common::usageError("unknown sample type \"" + sampleType + "\"; known: " + sampleTypeNames());
        if (!formatWorks(major | named->format, channels, sampleRate))
            throw common::usageError(path + ": the ." + extension + " format cannot hold sample type " + sampleType +
                                     " at " + std::to_string(sampleRate) + " Hz");
        return major | named->format;
    }

    const int candidates[] = {ownCodec, inputFormat & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                              SF_FORMAT_FLOAT, SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III};
    for (const int subtype : candidates)
        if (subtype != 0 && formatWorks(major | subtype, channels, sampleRate)) return major | subtype;
    throw common::usageError(path + ": the ." + extension + " format cannot hold " + std::to_string(channels) +
                             " channel(s) at " + std::to_string(sampleRate) + " Hz");
}

std::string sampleTypeNames()
{
    return joinNames(sampleTypes);
}

std::string outputExtensions()
{
    return joinNames(containers);
}

} // namespace sfxhost::audiofile
