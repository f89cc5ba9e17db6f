/*
 * Settles which libsndfile format an output gets, from its extension, a requested sample type and
 * the input's own format. A format is one int with the container in the SF_FORMAT_TYPEMASK bits
 * and the sample type in the SF_FORMAT_SUBMASK bits, so the code can exchange one half and keep
 * the other. outputFormatFor() makes the choice, sizedFormat() adapts it to the length of the
 * audio, and writtenFormat() turns a WAV that is still a WAV into WAVEX when a channel map is
 * kept. Requests that cannot be met end in a usage error that says what would work or what was
 * asked for.
 */
#include "OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "HostError.h"
#include "SampleWidth.h"
#include "Utf8Path.h"

namespace sfxhost::audiofile {

namespace {

struct Named {
    const char* name;
    int format;
};

// An entry may carry a codec beside its container; outputFormatFor() tries that codec first when
// no sample type is named. Names are in lower case, as the extension is lowered before the search,
// and their order is the order in the messages.
constexpr std::array containers = {
    Named{"wav", SF_FORMAT_WAV},
    Named{"w64", SF_FORMAT_W64},
    Named{"rf64", SF_FORMAT_RF64},
    Named{"aif", SF_FORMAT_AIFF},
    Named{"aiff", SF_FORMAT_AIFF},
    Named{"au", SF_FORMAT_AU},
    Named{"caf", SF_FORMAT_CAF},
    Named{"flac", SF_FORMAT_FLAC},
    Named{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    Named{"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    Named{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    Named{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

constexpr std::array sampleTypes = {
    Named{"pcm8", SF_FORMAT_PCM_S8},   Named{"pcm16", SF_FORMAT_PCM_16}, Named{"pcm24", SF_FORMAT_PCM_24},
    Named{"pcm32", SF_FORMAT_PCM_32},  Named{"float", SF_FORMAT_FLOAT},  Named{"double", SF_FORMAT_DOUBLE},
    Named{"vorbis", SF_FORMAT_VORBIS}, Named{"opus", SF_FORMAT_OPUS},
};

// The integer types by their bits alone.
constexpr std::array sampleTypeBits = {
    Named{"8", SF_FORMAT_PCM_S8},
    Named{"16", SF_FORMAT_PCM_16},
    Named{"24", SF_FORMAT_PCM_24},
    Named{"32", SF_FORMAT_PCM_32},
};

template <size_t size> std::string joinNames(const std::array<Named, size>& table)
{
    std::string names;
    for (const Named& entry : table)
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    return names;
}

// Asks the library about the whole combination without opening a file, so false may be due to the
// channels or the rate as well as the sample type.
bool formatWorks(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) == SF_TRUE;
}

// Opus codes five rates only, which the library says only once the file is
// begun.
void refuseOpusRate(const std::string& path, int format, int sampleRate)
{
    // Formats of any other codec pass, so callers need not test for Opus first.
    if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_OPUS) return;
    for (const int rate : {8000, 12000, 16000, 24000, 48000})
        if (sampleRate == rate) return;
    throw common::usageError(path + ": Opus takes only 8000, 12000, 16000, 24000 and 48000 Hz, not the input's " +
                             std::to_string(sampleRate) +
                             " Hz; resample the input first (sox in.wav -r 48000 "
                             "in48k.wav), or choose another format");
}

} // namespace

int outputFormatFor(const std::string& path, int inputFormat, int channels, int sampleRate,
                    const std::string& sampleType)
{
    // The extension comes with its dot, which is dropped: "take.WAV" is looked up as "wav".
    std::string extension = common::utf8String(common::utf8Path(path).extension());
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto container =
        std::find_if(containers.begin(), containers.end(), [&](const Named& entry) { return extension == entry.name; });
    if (container == containers.end() && extension.empty())
        throw common::usageError(path + ": the name has no extension to tell the output's format; add one (" +
                                 outputExtensions() + ") or name the format with --type");
    if (container == containers.end())
        throw common::usageError(path + ": unknown output format \"." + extension +
                                 "\"; known extensions: " + outputExtensions() + " (or --type names the format)");
    // Split so that a requested sample type can replace the entry's codec: an .ogg path with the
    // type opus becomes Ogg Opus. ownCodec is 0 for containers listed without a codec.
    const int major = container->format & SF_FORMAT_TYPEMASK;
    const int ownCodec = container->format & SF_FORMAT_SUBMASK;

    if (!sampleType.empty()) {
        auto byName = [&](const Named& entry) { return sampleType == entry.name; };
        const auto named = std::find_if(sampleTypes.begin(), sampleTypes.end(), byName);
        const auto bits = std::find_if(sampleTypeBits.begin(), sampleTypeBits.end(), byName);
        if (named == sampleTypes.end() && bits == sampleTypeBits.end())
            throw common::usageError("unknown sample type \"" + sampleType + "\"; known: " + sampleTypeNames());
        // The check above ensures that at least one search succeeded, so the iterator read here is
        // valid; "pcm16" and "16" lead to the same type.
        int type = named != sampleTypes.end() ? named->format : bits->format;
        // 8 bits are signed in some containers and unsigned in others (WAV,
        // W64, RF64): pcm8 is whichever the container holds.
        if (type == SF_FORMAT_PCM_S8 && !formatWorks(major | type, channels, sampleRate) &&
            formatWorks(major | SF_FORMAT_PCM_U8, channels, sampleRate))
            type = SF_FORMAT_PCM_U8;
        // Before the general check, so that a wrong Opus rate gets the message that names the
        // rates.
        refuseOpusRate(path, major | type, sampleRate);
        if (!formatWorks(major | type, channels, sampleRate))
            throw common::usageError(path + ": the ." + extension + " format cannot hold sample type " + sampleType +
                                     " at " + std::to_string(sampleRate) + " Hz");
        return major | type;
    }

    // A lossy input's sample type has no form but its own codec's: into any
    // other container it goes as 16 bits, as its decoded detail needs no
    // more. The input's own type is kept only in a container of its codec.
    const int inputType = inputFormat & SF_FORMAT_SUBMASK;
    const bool lossyInput = isLossy(inputType);
    // 0 marks a type that is not to be tried. An MP3 going into a WAV gives 0 here, while an IMA
    // ADPCM WAV going into another WAV keeps its coding.
    const int keptInput = lossyInput && (inputFormat & SF_FORMAT_TYPEMASK) != major ? 0 : inputType;
    refuseOpusRate(path, container->format, sampleRate);
    // In order of preference, the first that the library accepts winning. A float WAV into .flac
    // has no codec of the entry's own, float is refused by FLAC, and so 24 bits are taken; an MP3
    // into .flac goes to 16 bits.
    const int candidates[] = {ownCodec,
                              keptInput,
                              lossyInput ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24,
                              SF_FORMAT_PCM_16,
                              SF_FORMAT_FLOAT,
                              SF_FORMAT_VORBIS,
                              SF_FORMAT_OPUS,
                              SF_FORMAT_MPEG_LAYER_III};
    for (const int subtype : candidates)
        if (subtype != 0 && formatWorks(major | subtype, channels, sampleRate)) return major | subtype;
    throw common::usageError(path + ": the ." + extension + " format cannot hold " + std::to_string(channels) +
                             " channel(s) at " + std::to_string(sampleRate) + " Hz");
}

// Masks its argument, so a bare sample type and a full format both work. u-law and A-law are not
// listed: they fall back to 24 bits in outputFormatFor(), and sampleTypeChange() reports their
// conversion.
bool isLossy(int sampleType)
{
    switch (sampleType & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40: return true;
    default: return false;
    }
}

std::string sampleTypeName(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit";
    case SF_FORMAT_FLOAT: return "float";
    case SF_FORMAT_DOUBLE: return "double";
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return "MPEG audio";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    default: return "its own coding";
    }
}

// Answers an empty text when there is nothing to tell: the sample type is unchanged, or either
// side is lossy.
std::string sampleTypeChange(int inputFormat, int outputFormat)
{
    if ((inputFormat & SF_FORMAT_SUBMASK) == (outputFormat & SF_FORMAT_SUBMASK) || isLossy(inputFormat) ||
        isLossy(outputFormat))
        return "";
    return "sample type " + sampleTypeName(outputFormat) + ": the input's " + sampleTypeName(inputFormat) +
           " has no form in this format (--sample-type chooses another)";
}

// Tells layer III apart as "MP3", where sampleTypeName() says "MPEG audio" for all three layers.
// Empty for a format that is not lossy.
std::string lossyCodingName(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_MPEG_LAYER_III: return "MP3";
    default: return isLossy(format) ? sampleTypeName(format) : "";
    }
}

// The most bytes of audio data the container is given, or -1 where no limit is applied.
int64_t dataByteLimit(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
        // The 32-bit sizes, less room for the header's other chunks (format,
        // peak, strings) that the outer size also counts.
        return int64_t{0xFFFFFFFF} - (int64_t{1} << 20);
    default: return -1;
    }
}

// Returns the format unchanged where no limit applies or the sample type has no fixed byte size.
// channels must be at least 1, as the frame size is divided by.
int sizedFormat(const std::string& path, int format, int channels, int64_t frames)
{
    const int64_t limit = dataByteLimit(format);
    const int sampleBytes = bytesPerSample(format);
    if (limit < 0 || sampleBytes == 0) return format;
    const bool wav = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    const int rf64 = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    // A negative count gives no length to check, so a WAV becomes RF64 to be ready for any size,
    // while the other limited containers stay as they are.
    if (frames < 0) return wav ? rf64 : format;
    const int64_t frameBytes = int64_t{sampleBytes} * channels;
    // Divides the limit rather than multiplying the frames, which could overflow. In 16-bit stereo
    // a frame is 4 bytes, so up to 1073479679 frames stay in the format.
    if (frames <= limit / frameBytes) return format;
    if (wav) return rf64;
    char gib[32];
    // Multiplied as doubles, since the product of a very large frame count could exceed 64 bits.
    std::snprintf(gib, sizeof gib, "%.1f", static_cast<double>(frames) * static_cast<double>(frameBytes) / (1 << 30));
    throw common::usageError(path + ": the result needs " + gib +
                             " GiB of audio data, more than this format's 32-bit sizes " +
                             "can hold (4 GiB); .w64, .rf64, .caf and .flac hold any length");
}

// Expects the format after sizedFormat(): a WAV moved to RF64 there passes through unchanged, and
// so does every other container. The sample type is kept.
int writtenFormat(int sized, bool keepsChannelMap)
{
    return (sized & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && keepsChannelMap
               ? SF_FORMAT_WAVEX | (sized & SF_FORMAT_SUBMASK)
               : sized;
}

// The short names are written out here by hand, so a change to sampleTypeBits needs one here too.
std::string sampleTypeNames() { return joinNames(sampleTypes) + " (8, 16, 24 and 32 name the pcm types too)"; }

std::string outputExtensions() { return joinNames(containers); }

} // namespace sfxhost::audiofile
