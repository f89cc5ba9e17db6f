#include "FileProcessor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "AtomicOutputFile.h"
#include "AutoSettings.h"
#include "BlockGrid.h"
#include "BlockPipeline.h"
#include "BlockRing.h"
#include "BlockSink.h"
#include "BlockSource.h"
#include "EffectInstance.h"
#include "EffectStage.h"
#include "FileIdentity.h"
#include "GainPlot.h"
#include "GateAnalysis.h"
#include "HostError.h"
#include "MemoryBudget.h"
#include "NoiseFloorMeasurement.h"
#include "NonFiniteSamples.h"
#include "OutputFormat.h"
#include "ParameterByDisplay.h"
#include "ProgressBar.h"
#include "SoundFileReader.h"
#include "SoundFileWriter.h"
#include "SpoolFile.h"
#include "TagWriting.h"
#include "TextKeys.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

// A latency longer than this is taken for a broken descriptor, not a
// look-ahead to compensate.
constexpr int64_t maxLatencySeconds = 60;
// The part of a long file's block that a short file's takes (see runEffects).
constexpr int32_t shortStreamBlockShare = 8;

void refuseInputAsOutput(const std::string& input, const std::string& output)
{
    if (audiofile::sameFile(input, output))
        throw common::fileError(output, "is the input file, which sfxhost never overwrites");
}

void checkChannels(const loader::EffectInstance& effect, const std::string& input, int channels, int fileChannels)
{
    const EffectDescriptor& descriptor = effect.descriptor();
    if (descriptor.inputCount >= channels && descriptor.outputCount >= channels) return;
    if (channels == fileChannels && channels > 2)
        throw common::fileError(input, "has " + std::to_string(channels) + " channels, and the effect takes " +
                                           std::to_string(std::min(descriptor.inputCount, descriptor.outputCount)) +
                                           " linked; --channels pairs or --channels each runs them through several");
    throw common::fileError(effect.modulePath(), "the effect has " + std::to_string(descriptor.inputCount) +
                                                     " input(s) and " + std::to_string(descriptor.outputCount) +
                                                     " output(s), too few for " + std::to_string(channels) +
                                                     " channel(s)");
}

// The channels as the summary and the picture name them.
std::string layoutName(int channels, common::ChannelGrouping grouping)
{
    if (channels == 1) return "mono";
    if (channels == 2 && grouping == common::ChannelGrouping::linked) return "stereo";
    return std::to_string(channels) + " channels " +
           (grouping == common::ChannelGrouping::linked  ? std::string("linked")
            : grouping == common::ChannelGrouping::pairs ? std::string("in pairs")
                                                         : std::string("each on its own"));
}

void selectProgram(loader::EffectInstance& effect, int32_t program, std::vector<std::string>& settings)
{
    if (program < 0) return;
    const int32_t count = effect.descriptor().programCount;
    if (program >= count)
        throw common::usageError("--program " + (program == unreachableProgram ? "" : std::to_string(program) + " ") +
                                 (count > 0 ? "out of range: the effect has programs 0 to " + std::to_string(count - 1)
                                            : "out of range: the effect has no programs"));
    effect.setProgram(program);
    settings.push_back("program " + std::to_string(program) + " \"" + effect.programName(program) + "\"");
}

std::string plotDetails(const std::string& modulePath, const ProcessSummary& summary)
{
    std::string details = "module " + common::utf8String(common::utf8Path(modulePath).filename());
    // Each setting as the effect shows it, without the measurement that led
    // to it or its normalized value.
    for (std::string setting : summary.settings) {
        if (const size_t normalized = setting.find(" (normalized"); normalized != std::string::npos)
            setting.erase(normalized);
        if (const size_t measured = setting.rfind("; "); measured != std::string::npos) setting.erase(0, measured + 2);
        details += "  ·  " + setting;
    }
    details += "  ·  " + std::to_string(summary.sampleRate) + " Hz " + summary.layout;
    details += "  ·  latency " + std::to_string(summary.latency) +
               (summary.compensated ? " samples, compensated" : " samples, kept");
    return details;
}

// Whether two paths would name one file: the same existing file, or the same
// place for one still to be made.
bool samePlace(const std::string& first, const std::string& second)
{
    if (audiofile::sameFile(first, second)) return true;
    std::error_code failed;
    const auto a = std::filesystem::weakly_canonical(std::filesystem::absolute(first), failed);
    if (failed) return false;
    const auto b = std::filesystem::weakly_canonical(std::filesystem::absolute(second), failed);
    return !failed && a == b;
}

std::string summaryName(const std::string& output) { return output == standardOutput ? "standard output" : output; }

// Both paths when the two names are the same, else the names alone.
std::string plotTitle(const std::string& input, const std::string& output)
{
    const std::filesystem::path in = common::utf8Path(input), out = common::utf8Path(output);
    if (in.filename() == out.filename()) return input + "  →  " + output;
    return common::utf8String(in.filename()) + "  →  " + common::utf8String(out.filename());
}

// The effect's threshold in dB for the picture, where it has one: a
// parameter in dB whose name says so, at the value the settings set it to
// (its text shows only whole numbers), else at its text.
std::optional<double> thresholdOf(loader::EffectInstance& effect, const std::vector<std::string>& settings)
{
    for (int32_t index = 0; index < effect.descriptor().parameterCount; ++index) {
        std::string name = effect.parameterName(index);
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("thresh") == std::string::npos || effect.parameterUnit(index) != "dB") continue;
        std::optional<double> value;
        const std::string set = name + " = ";
        for (const std::string& line : settings) {
            const size_t at = line.rfind(set);
            if (at != std::string::npos && (at == 0 || line.compare(at - 2, 2, "; ") == 0))
                value = std::strtod(line.c_str() + at + set.size(), nullptr);
        }
        if (value) return value;
        const std::string text = effect.parameterText(index);
        char* end = nullptr;
        const double shown = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && std::isfinite(shown)) return shown;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void refuseClashingOutputs(const std::string& output, const ProcessOptions& options)
{
    if (!options.plotPath.empty() && samePlace(output, options.plotPath))
        throw common::usageError("--plot " + options.plotPath + " is OUTPUT " + output +
                                 "; give the picture a place of its own");
}

namespace {

// Whether auto is to measure the input: it is on, no program is selected,
// the module has the gate's four parameters, and the assignments and
// --channels leave one of them or the grouping to choose.
bool autoMeasures(const loader::PluginModule& module, const ProcessOptions& options)
{
    if (!options.autoSettings || options.program >= 0) return false;
    loader::EffectInstance probe(module, loader::StreamSettings{48000, options.blockSize, 1});
    const autoset::GateParameters gate = autoset::findGateParameters(probe);
    if (!gate.complete()) return false;
    if (options.channels == common::ChannelGrouping::automatic) return true;
    std::vector<int32_t> fixed;
    for (const ParameterAssignment& assignment : autoset::withoutAuto(options.assignments))
        fixed.push_back(parameters::findParameter(probe, assignment.name));
    for (const int32_t index : {gate.threshold, gate.releaseTime, gate.releaseSensitivity, gate.attackSensitivity})
        if (std::find(fixed.begin(), fixed.end(), index) == fixed.end()) return true;
    return false;
}

} // namespace

ProcessSummary processFile(const loader::PluginModule& module, const std::string& input, const std::string& output,
                           const ProcessOptions& options)
{
    refuseClashingOutputs(output, options);
    const bool standardInput = input == audiofile::SoundFileReader::standardInput;
    std::error_code error;
    const bool fifo =
        !standardInput && std::filesystem::is_fifo(std::filesystem::status(common::utf8Path(input), error));
    if ((standardInput || fifo) && autoMeasures(module, options)) {
        // A stream cannot be read twice: auto measures a copy, and the run
        // reads it again from there (output begins at the input's end;
        // --no-auto streams).
        const std::string name = standardInput ? "standard input" : input;
        // What would refuse the output after the stream was read refuses it
        // before.
        for (const std::string& made : {output, options.plotPath})
            if (!options.force && !made.empty() && made != standardOutput && made != noAudioOutput &&
                std::filesystem::exists(common::utf8Path(made), error))
                throw common::fileError(made, "exists already (--force replaces it)");
        int descriptor = fileno(stdin);
        if (standardInput) {
            if (isatty(descriptor) == 1) throw common::fileError(name, "is a terminal, not audio");
#if defined(_WIN32)
            _setmode(descriptor, _O_BINARY);
#endif
#if !defined(_WIN32)
            // Redirected from a file, at its start: that file is read as it is.
            struct stat status {};
            if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && lseek(descriptor, 0, SEEK_CUR) == 0 &&
                access("/proc/self/fd/0", R_OK) == 0) {
                audiofile::SoundFileReader reader("/proc/self/fd/0", name);
                return processFile(module, reader, output, options);
            }
#endif
        } else {
#if !defined(_WIN32)
            descriptor = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0) throw common::fileError(name, std::strerror(errno));
#endif
        }
        auto closeFifo = [&] {
#if !defined(_WIN32)
            if (!standardInput) ::close(descriptor);
#endif
        };
        std::optional<audiofile::SpoolFile> copy;
        try {
            copy.emplace(std::vector<char>{}, descriptor, name,
                         "auto measures it before processing; --no-auto streams it");
        } catch (...) {
            closeFifo();
            throw;
        }
        closeFifo();
        const std::string reopened = copy->reopenableName();
        if (!reopened.empty()) {
            audiofile::SoundFileReader reader(reopened, name);
            return processFile(module, reader, output, options);
        }
        audiofile::SoundFileReader reader(audiofile::SpoolFile::io, &*copy, name);
        return processFile(module, reader, output, options);
    }
    audiofile::SoundFileReader reader(input);
    return processFile(module, reader, output, options);
}

namespace {

// Where the audio goes, and in which format.
struct OutputChoice {
    bool toStream = false, noAudio = false, toFile = false;
    std::string formatPath; // the name whose extension tells the format
    int format = 0;         // libsndfile's; 0 for no audio
    audiofile::BitrateMode bitrateMode = audiofile::BitrateMode::Default;
};

OutputChoice chooseOutput(const audiofile::SoundFileReader& reader, const std::string& output,
                          const ProcessOptions& options)
{
    const std::string& input = reader.path();
    OutputChoice choice;
    choice.toStream = output == standardOutput;
    choice.noAudio = output == noAudioOutput;
    choice.toFile = !choice.toStream && !choice.noAudio;
    if (!options.streamType.empty() && choice.noAudio)
        throw common::usageError("--type names the output's format, and -n writes no audio");
    if (choice.toStream && options.streamType.empty())
        throw common::usageError("OUTPUT - (standard output) needs --type EXT to name its format, as --type wav");
    if (choice.toFile) refuseInputAsOutput(input, output);
    if (!options.plotPath.empty()) refuseInputAsOutput(input, options.plotPath);
    // --type names the format in place of the name's own extension.
    choice.formatPath = options.streamType.empty() ? output
                        : choice.toStream          ? "standard output." + options.streamType
                                                   : output + "." + options.streamType;
    choice.format = choice.noAudio ? 0
                                   : audiofile::outputFormatFor(choice.formatPath, reader.format(), reader.channels(),
                                                                reader.sampleRate(), options.sampleType);
    choice.bitrateMode = options.bitrateMode.empty()         ? audiofile::BitrateMode::Default
                         : options.bitrateMode == "constant" ? audiofile::BitrateMode::Constant
                         : options.bitrateMode == "average"  ? audiofile::BitrateMode::Average
                                                             : audiofile::BitrateMode::Variable;
    if ((options.quality >= 0 || choice.bitrateMode != audiofile::BitrateMode::Default) && !choice.noAudio &&
        !audiofile::isLossy(choice.format))
        throw common::usageError("--quality and --bitrate-mode are for lossy outputs (.ogg, .opus, .mp3), not " +
                                 summaryName(output));
    return choice;
}

// What a file at the reader's rate needs with an effect of this latency: the
// effect's look-ahead and the host's rings.
int64_t memoryNeededFor(const audiofile::SoundFileReader& reader, const ProcessOptions& options, int64_t latency)
{
    const int32_t blockFrames = pipeline::BlockGrid::forCalls(options.blockSize, 0, reader.channels()).blockFrames;
    // The input ring, the blocks on the way out (in the output ring for
    // mono, else interleaved beside its one block), and a block's frames as
    // read.
    const pipeline::PipelineShape shape{0, 0, options.overlap};
    const int blocks = shape.inputBlocks() + shape.outputBlocks() + 2;
    return memoryNeeded(reader.channels(), std::max<int64_t>(latency, 0), blockFrames, blocks);
}

int64_t wholeBudget(const ProcessOptions& options)
{
    return options.memoryBudget > 0 ? options.memoryBudget : defaultMemoryBudget();
}

// Auto measures the input and chooses what the options leave open; its
// trials need what the run needs, so a rate beyond the budget is refused
// first.
autoset::AutoChoice chooseAuto(const loader::PluginModule& module, audiofile::SoundFileReader& reader,
                               const ProcessOptions& options)
{
    if (!options.autoSettings || options.program >= 0) return {};
    const int32_t latency =
        loader::EffectInstance(module, loader::StreamSettings{reader.sampleRate(), options.blockSize, 1})
            .descriptor()
            .latency;
    // What the measurement and a trial hold (the stretches tried, the levels
    // binned), and a trial's effect of up to two channels; not the rings,
    // which come after. In a batch the trials hold their share of its budget
    // while they run. A file that processing alone does not fit fails as it
    // would without auto.
    const int64_t processing = memoryNeededFor(reader, options, latency);
    const int64_t needed = autoset::autoMemoryNeeded(reader.sampleRate(), reader.channels(), reader.frames()) +
                           memoryNeeded(std::min(reader.channels(), 2), std::max(latency, 0), 0, 0);
    const MemoryUse use{"auto's measurement and trials", "; --no-auto runs it without them"};
    SharedMemoryBudget::Share share;
    if (options.batchMemory) {
        options.batchMemory->refuseBeyond(reader.path(), reader.sampleRate(), processing);
        share = options.batchMemory->take(reader.path(), reader.sampleRate(), needed, use);
    } else {
        checkMemoryBudget(reader.path(), reader.sampleRate(), processing, wholeBudget(options));
        checkMemoryBudget(reader.path(), reader.sampleRate(), needed, wholeBudget(options), use);
    }
    // Samples that are not finite are measured as the 0 the effect is given.
    const autoset::AutoInput input{reader.path(), reader.sampleRate(), reader.canRewind(), [&] {
                                       pipeline::NonFiniteSamples nonFinite;
                                       int64_t at = 0;
                                       const autoset::AutoMeasurement measured = autoset::measureForAuto(
                                           [&](float* interleaved, int64_t frames) {
                                               const int64_t read = reader.read(interleaved, frames);
                                               nonFinite.replace(interleaved, read * reader.channels(),
                                                                 reader.channels(), at, reader.path());
                                               at += read;
                                               return read;
                                           },
                                           reader.sampleRate(), reader.channels(), reader.frames());
                                       reader.rewind();
                                       return measured;
                                   }};
    return autoset::chooseSettings(module, input, options.assignments, options.channels);
}

// What the summary knows before processing.
ProcessSummary startSummary(const audiofile::SoundFileReader& reader, const std::string& output,
                            const OutputChoice& choice, common::ChannelGrouping grouping, const ProcessOptions& options)
{
    ProcessSummary summary;
    if (options.sampleType.empty() && !choice.noAudio) {
        if (const std::string change = audiofile::sampleTypeChange(reader.format(), choice.format); !change.empty())
            summary.notes.push_back(change);
    }
    if (!choice.noAudio) summary.coding = audiofile::lossyCodingName(choice.format);
    summary.input = reader.path();
    summary.output = choice.toStream ? "standard output" : choice.noAudio ? "no audio output" : output;
    summary.sampleRate = reader.sampleRate();
    summary.channels = reader.channels();
    summary.layout = layoutName(reader.channels(), grouping);
    summary.compensated = !options.keepLatency;
    return summary;
}

// The effects, one for each group of channels, set up and resumed.
struct PreparedEffects {
    std::vector<std::unique_ptr<loader::EffectInstance>> effects;
    std::vector<pipeline::EffectLane> lanes;
    int32_t latency = 0;
    SharedMemoryBudget::Share memoryShare; // held in a batch's budget while the file runs
};

// One effect for each group of channels, each set up alike; the lines of the
// first tell what was set, the noise floor is measured once. What the rate
// will need is checked before the effects allocate it: with the latency an
// effect reports once it knows the rate, and again after it started.
PreparedEffects prepareEffects(const loader::PluginModule& module, audiofile::SoundFileReader& reader,
                               common::ChannelGrouping grouping, const autoset::AutoChoice& choice,
                               const ProcessOptions& options, ProcessSummary& summary)
{
    const std::vector<ParameterAssignment> assignments =
        choice.chosen || choice.declined ? autoset::withoutAuto(options.assignments) : options.assignments;
    const std::string& input = reader.path();
    const int channels = reader.channels();
    std::optional<NoiseFloor> floor;
    auto measure = [&] {
        if (!floor) floor = measureNoiseFloor(reader);
        return *floor;
    };
    PreparedEffects prepared;
    for (const common::ChannelGroup& group : common::channelGroups(grouping, channels)) {
        prepared.effects.push_back(std::make_unique<loader::EffectInstance>(
            module, loader::StreamSettings{reader.sampleRate(), options.blockSize, group.count}));
        loader::EffectInstance& effect = *prepared.effects.back();
        prepared.lanes.push_back(pipeline::EffectLane{effect, group});
        checkChannels(effect, input, group.count, channels);
        std::vector<std::string> settings, automatic;
        selectProgram(effect, options.program, settings);
        if (!choice.line.empty()) settings.push_back(choice.line);
        autoset::applyChoice(effect, choice);
        if (choice.chosen) automatic = choice.summary;
        for (std::string& line : applyAssignments(effect, assignments, measure, &automatic))
            settings.push_back(line);
        if (prepared.effects.size() == 1) {
            summary.settings = std::move(settings);
            summary.automatic = std::move(automatic);
        }
    }

    auto checkMemory = [&](int64_t latency) {
        const int64_t needed = memoryNeededFor(reader, options, latency);
        if (!options.batchMemory) return checkMemoryBudget(input, reader.sampleRate(), needed, wholeBudget(options));
        prepared.memoryShare.release();
        prepared.memoryShare = options.batchMemory->take(input, reader.sampleRate(), needed);
    };
    checkMemory(prepared.effects.front()->descriptor().latency);
    for (const std::unique_ptr<loader::EffectInstance>& effect : prepared.effects)
        effect->resume();
    const int32_t latency = prepared.effects.front()->descriptor().latency;
    if (latency < 0 || latency > maxLatencySeconds * reader.sampleRate())
        throw common::fileError(module.path(),
                                "the effect reports a latency of " + std::to_string(latency) + " samples");
    for (const std::unique_ptr<loader::EffectInstance>& effect : prepared.effects)
        if (effect->descriptor().latency != latency)
            throw common::fileError(module.path(), "the effects of the channel groups report different latencies (" +
                                                       std::to_string(latency) + " and " +
                                                       std::to_string(effect->descriptor().latency) + " samples)");
    checkMemory(latency);
    prepared.latency = latency;
    summary.latency = latency;
    return prepared;
}

// The files that appear only when complete, and the writer of the audio.
struct OpenOutputs {
    std::optional<audiofile::AtomicOutputFile> audioFile;
    std::unique_ptr<audiofile::AtomicOutputFile> pictureFile;
    std::optional<audiofile::SoundFileWriter> writer;
    tags::FileTags inputTags;               // every tag and picture of the input
    std::vector<std::string> keptByLibrary; // the texts the writer itself keeps
};

void openOutputs(OpenOutputs& outputs, const audiofile::SoundFileReader& reader, const std::string& output,
                 const OutputChoice& choice, const ProcessOptions& options, const ProcessSummary& summary)
{
    const int channels = reader.channels();
    // A WAV too large for its 32-bit sizes is RF64; of a stream's unknown
    // size, RF64 made plain WAV at the end when it stayed small.
    const int64_t outputFrames =
        !reader.lengthKnown() ? -1 : reader.frames() + (summary.compensated ? 0 : summary.latency);
    const int sized = choice.toFile ? audiofile::sizedFormat(choice.formatPath, choice.format, channels, outputFrames)
                                    : choice.format;
    // A WAV keeps the input's channel mask in the extensible form of its header.
    const int written = audiofile::writtenFormat(sized, !reader.channelMap().empty());

    if (choice.toFile) outputs.audioFile.emplace(output, options.force);
    if (!options.plotPath.empty())
        outputs.pictureFile = std::make_unique<audiofile::AtomicOutputFile>(options.plotPath, options.force);
    if (choice.toFile)
        outputs.writer.emplace(outputs.audioFile->fd(), output, written, channels, reader.sampleRate(),
                               sized != choice.format && !reader.lengthKnown());
    else if (choice.toStream)
        outputs.writer.emplace(audiofile::SoundFileWriter::Stream{}, fileno(stdout), summary.output, choice.format,
                               channels, reader.sampleRate());
    if (outputs.writer && (options.quality >= 0 || choice.bitrateMode != audiofile::BitrateMode::Default))
        outputs.writer->setEncoding(options.quality, choice.bitrateMode);
    if (!outputs.writer) return;
    // Every tag and picture of the input goes onto the finished file; a
    // stream keeps the texts that the library writes into it.
    outputs.inputTags =
        tags::readTags(reader.canRewind() ? reader.filePath() : "", audiofile::keyedTexts(reader.texts()));
    for (const int kind : outputs.writer->setTexts(reader.texts()))
        outputs.keptByLibrary.push_back(audiofile::textKey(kind));
    outputs.writer->setChannelMap(reader.channelMap());
}

// What the run leaves for the summary.
struct RunOutcome {
    int64_t inputFrames = 0;
    pipeline::NonFiniteSamples nonFinite;
};

// The input through the effects into the writer, on the pipeline's threads,
// with the progress shown and shared. The effect is fed `latency` frames of
// silence after the input, to bring out the frames it still holds: with
// compensation they replace the frames dropped at the start, without they
// lengthen the output.
RunOutcome runEffects(audiofile::SoundFileReader& reader, PreparedEffects& prepared, audiofile::SoundFileWriter* writer,
                      analysis::GateAnalysis& analysis, const ProcessOptions& options, bool compensated)
{
    const int channels = reader.channels();
    const int32_t latency = prepared.latency;
    const int64_t tail = latency;
    const int64_t passing = reader.lengthKnown() ? reader.frames() + tail : pipeline::BlockGrid::unknownLength;
    pipeline::BlockGrid grid = pipeline::BlockGrid::forCalls(options.blockSize, passing, channels);
    // The writer pairs output with input from `latency` frames before. A
    // short file runs in turn, in rings of its own length. It is cut into
    // blocks an eighth of a long file's: its rings then hold the latency and
    // a small block rather than whole large ones, and each page of them is
    // one first touch (a trip into the kernel) fewer. The effect's calls are
    // the same, cut from any block of whole calls; the levels, summed block
    // by block, are the same whether its stages run in turn or overlap.
    auto shapeOf = [&](const pipeline::BlockGrid& cut, bool mayOverlap) {
        return pipeline::PipelineShape::forStream(
            cut.lengthKnown() ? cut.blocks() : pipeline::PipelineShape::untilTheEnd,
            (latency + cut.blockFrames - 1) / cut.blockFrames, mayOverlap, options.inTurnUpTo);
    };
    pipeline::PipelineShape shape = shapeOf(grid, options.overlap);
    if (grid.lengthKnown() && grid.blocks() <= pipeline::PipelineShape::shortStream) {
        grid = pipeline::BlockGrid::forCalls(options.blockSize, passing, channels, shortStreamBlockShare);
        // (More blocks than before: overlapping stays as it was chosen.)
        shape = shapeOf(grid, shape.overlap);
    }
    pipeline::BlockRing inputRing(channels, grid.blockFrames, shape.inputBlocks(), grid.frames);
    pipeline::BlockRing outputRing(channels, grid.blockFrames,
                                   pipeline::BlockSink::outputRingBlocks(channels, shape.outputBlocks()), grid.frames);
    pipeline::BlockSource source(reader, grid, tail, inputRing, analysis, options.strict);
    pipeline::EffectStage effectStage(prepared.lanes, grid, options.blockSize, inputRing, outputRing);
    pipeline::BlockSink sink({.writer = writer,
                              .grid = grid,
                              .source = source,
                              .input = inputRing,
                              .output = outputRing,
                              .analysis = analysis,
                              .latency = latency,
                              .compensate = compensated,
                              .blocks = shape.outputBlocks(),
                              // In turn, a block is written before the next
                              // is read: both interleave it in one place.
                              .interleaved = shape.overlap ? nullptr : source.interleavedFrames()});
    ProgressBar progress(options.progress, common::utf8String(common::utf8Path(reader.path()).filename()),
                         reader.frames(), reader.sampleRate());

    const int64_t knownFrames = reader.frames();
    pipeline::runPipeline(shape, pipeline::PipelineStages{
                                     [&](int64_t block) { source.fill(block); },
                                     [&](int64_t block) {
                                         effectStage.process(block);
                                         sink.prepare(block);
                                         progress.update(sink.written());
                                         if (options.shareDone && knownFrames > 0)
                                             options.shareDone->store(
                                                 static_cast<int32_t>(std::min<int64_t>(sink.written(), knownFrames) *
                                                                      1000000 / knownFrames),
                                                 std::memory_order_relaxed);
                                     },
                                     [&](int64_t block) { sink.write(block); }, [&] { return source.blocks(); }});
    progress.finish();
    for (const std::unique_ptr<loader::EffectInstance>& effect : prepared.effects)
        effect->suspend();
    return RunOutcome{source.inputFrames(), source.nonFinite()};
}

// Damage in the input (an error with strict), then the writer's end: the
// encoder's last data and the header.
void finishOutput(const audiofile::SoundFileReader& reader, OpenOutputs& outputs, const OutputChoice& choice,
                  const std::string& output, const ProcessOptions& options, ProcessSummary& summary)
{
    const audiofile::InputDamage& damage = reader.damage();
    if (damage.any()) {
        if (options.strict)
            throw common::fileError(reader.path(), damage.describe() + " (--strict refuses damaged input)");
        summary.damaged = true;
        summary.warnings.push_back(reader.path() + ": " + damage.describe());
    }
    if (outputs.writer) outputs.writer->finish();
    const std::vector<std::string> tagNotes =
        outputs.audioFile ? tags::writeTags(outputs.audioFile->fd(), choice.formatPath, output, outputs.inputTags,
                                            outputs.keptByLibrary)
        : choice.toStream ? tags::tagLosses(summary.output, outputs.inputTags, outputs.keptByLibrary)
                          : std::vector<std::string>{};
    summary.notes.insert(summary.notes.end(), tagNotes.begin(), tagNotes.end());
}

// What the analysis and the writer measured, and what the user must hear of.
void completeSummary(ProcessSummary& summary, const RunOutcome& outcome, const analysis::GateAnalysis& analysis,
                     const OpenOutputs& outputs, std::chrono::steady_clock::time_point started)
{
    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    summary.silencedShare = analysis.silencedShare();
    summary.attenuatedShare = analysis.attenuatedShare();
    summary.before = analysis.input();
    summary.after = analysis.output();
    const audiofile::SoundFileWriter* writer = outputs.writer ? &*outputs.writer : nullptr;
    if (writer && writer->measuresPeak()) summary.after.peak = writer->peak();
    if (outcome.nonFinite.count() > 0) summary.warnings.push_back(summary.input + ": " + outcome.nonFinite.describe());
    if (writer && writer->clippedSamples() > 0)
        summary.warnings.push_back(summary.output + ": " + std::to_string(writer->clippedSamples()) +
                                   " samples clipped at full scale (--sample-type float keeps them)");
}

// The picture, then both files into place.
void commitOutputs(OpenOutputs& outputs, const loader::PluginModule& module, const PreparedEffects& prepared,
                   const analysis::GateAnalysis& analysis, const ProcessOptions& options, const ProcessSummary& summary)
{
    if (outputs.pictureFile) {
        analysis::writeGainPlot(outputs.pictureFile->fd(), options.plotPath, analysis,
                                analysis::PlotCaption{plotTitle(summary.input, summary.output),
                                                      plotDetails(module.path(), summary), summary.sampleRate,
                                                      thresholdOf(*prepared.effects.front(), summary.settings)});
    }
    if (outputs.audioFile) outputs.audioFile->commit();
    if (outputs.pictureFile) outputs.pictureFile->commit();
}

} // namespace

ProcessSummary processFile(const loader::PluginModule& module, audiofile::SoundFileReader& reader,
                           const std::string& output, const ProcessOptions& options)
{
    refuseClashingOutputs(output, options);
    const OutputChoice choice = chooseOutput(reader, output, options);
    const autoset::AutoChoice autoChoice = chooseAuto(module, reader, options);
    const common::ChannelGrouping grouping =
        common::resolvedGrouping(autoChoice.chosen ? autoChoice.grouping : options.channels, reader.channels());
    ProcessSummary summary = startSummary(reader, output, choice, grouping, options);
    summary.warnings = autoChoice.warnings;
    PreparedEffects prepared = prepareEffects(module, reader, grouping, autoChoice, options, summary);
    OpenOutputs outputs;
    openOutputs(outputs, reader, output, choice, options, summary);

    const auto started = std::chrono::steady_clock::now();
    analysis::GateAnalysis analysis(reader.channels(), reader.frames(), outputs.pictureFile ? analysis::plotSpans : 0);
    const RunOutcome outcome = runEffects(reader, prepared, outputs.writer ? &*outputs.writer : nullptr, analysis,
                                          options, summary.compensated);
    finishOutput(reader, outputs, choice, output, options, summary);
    summary.frames = outcome.inputFrames;
    analysis.finish(summary.frames);
    completeSummary(summary, outcome, analysis, outputs, started);
    commitOutputs(outputs, module, prepared, analysis, options, summary);
    return summary;
}

} // namespace sfxhost::process
