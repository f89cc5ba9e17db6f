#include "FileProcessor.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <optional>

#include <sndfile.h>

#include "AtomicOutputFile.h"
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
#include "NoiseFloor.h"
#include "OutputFormat.h"
#include "ProgressBar.h"
#include "SoundFileReader.h"
#include "SoundFileWriter.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

// The channels sfxhost hands an effect: the second input is the one whose
// connection decides between mono and stereo.
constexpr int maxFileChannels = 2;

// A latency longer than this is taken for a broken descriptor, not a
// look-ahead to compensate.
constexpr int64_t maxLatencySeconds = 60;

void refuseInputAsOutput(const std::string& input, const std::string& output)
{
    if (audiofile::sameFile(input, output))
        throw common::fileError(output, "is the input file, which sfxhost never overwrites");
}

void checkChannels(const loader::EffectInstance& effect, int channels)
{
    const EffectDescriptor& descriptor = effect.descriptor();
    if (descriptor.inputCount < channels || descriptor.outputCount < channels)
        throw common::fileError(effect.modulePath(), "the effect has " + std::to_string(descriptor.inputCount) +
                                                         " input(s) and " + std::to_string(descriptor.outputCount) +
                                                         " output(s), too few for " + std::to_string(channels) +
                                                         " channel(s)");
}

void selectProgram(loader::EffectInstance& effect, int32_t program, std::vector<std::string>& settings)
{
    if (program < 0) return;
    const int32_t count = effect.descriptor().programCount;
    if (program >= count)
        throw common::usageError("--program " + std::to_string(program) + ": the effect has programs 0 to " +
                                 std::to_string(count - 1));
    effect.setProgram(program);
    settings.push_back("program " + std::to_string(program) + " \"" + effect.programName(program) + "\"");
}

std::string plotDetails(const std::string& modulePath, const ProcessSummary& summary)
{
    std::string details = "module " + common::utf8String(common::utf8Path(modulePath).filename());
    // Each setting as the effect shows it, without the measurement that led
    // to it or its normalized value.
    for (std::string setting : summary.settings) {
        if (const size_t measured = setting.rfind("; "); measured != std::string::npos) setting.erase(0, measured + 2);
        if (const size_t normalized = setting.find(" (normalized"); normalized != std::string::npos)
            setting.erase(normalized);
        details += "  ·  " + setting;
    }
    details += "  ·  " + std::to_string(summary.sampleRate) + " Hz " + (summary.channels == 1 ? "mono" : "stereo");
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

std::string summaryName(const std::string& output)
{
    return output == standardOutput ? "standard output" : output;
}

} // namespace

void refuseClashingOutputs(const std::string& output, const ProcessOptions& options)
{
    if (!options.plotPath.empty() && samePlace(output, options.plotPath))
        throw common::usageError("--plot " + options.plotPath + " is OUTPUT " + output +
                                 "; give the picture a place of its own");
}

ProcessSummary processFile(const loader::PluginModule& module, const std::string& input, const std::string& output,
                           const ProcessOptions& options)
{
    refuseClashingOutputs(output, options);
    audiofile::SoundFileReader reader(input);
    return processFile(module, reader, output, options);
}

ProcessSummary processFile(const loader::PluginModule& module, audiofile::SoundFileReader& reader,
                           const std::string& output, const ProcessOptions& options)
{
    const std::string& input = reader.path();
    refuseClashingOutputs(output, options);
    const int channels = reader.channels();
    if (channels > maxFileChannels)
        throw common::fileError(input, "has " + std::to_string(channels) +
                                           " channels; the effects sfxhost runs take one or two (mono or stereo)");
    const bool toStream = output == standardOutput, noAudio = output == noAudioOutput;
    const bool toFile = !toStream && !noAudio;
    if (!options.streamType.empty() && !toStream)
        throw common::usageError("--type names the format of standard output, for OUTPUT -");
    if (toStream && options.streamType.empty())
        throw common::usageError("OUTPUT - (standard output) needs --type EXT to name its format, as --type wav");
    if (toFile) refuseInputAsOutput(input, output);
    if (!options.plotPath.empty()) refuseInputAsOutput(input, options.plotPath);
    const std::string formatPath = toStream ? "standard output." + options.streamType : output;
    const int format = noAudio ? 0
                               : audiofile::outputFormatFor(formatPath, reader.format(), channels, reader.sampleRate(),
                                                            options.sampleType);
    const int bitrateMode = options.bitrateMode.empty()         ? -1
                            : options.bitrateMode == "constant" ? SF_BITRATE_MODE_CONSTANT
                            : options.bitrateMode == "average"  ? SF_BITRATE_MODE_AVERAGE
                                                                : SF_BITRATE_MODE_VARIABLE;
    if ((options.quality >= 0 || bitrateMode >= 0) && !noAudio && !audiofile::isLossy(format))
        throw common::usageError("--quality and --bitrate-mode are for lossy outputs (.ogg, .opus, .mp3), not " +
                                 summaryName(output));
    // A WAV too large for its 32-bit sizes is RF64; of a stream's unknown
    // size, RF64 made plain WAV at the end when it stayed small.
    const int sized = toFile ? audiofile::sizedFormat(output, format, channels, reader.frames()) : format;

    ProcessSummary summary;
    if (options.sampleType.empty() && !noAudio) {
        if (const std::string change = audiofile::sampleTypeChange(reader.format(), format); !change.empty())
            summary.notes.push_back(change);
    }
    summary.input = input;
    summary.output = toStream ? "standard output" : noAudio ? "no audio output" : output;
    summary.sampleRate = reader.sampleRate();
    summary.channels = channels;
    summary.compensated = !options.keepLatency;

    loader::EffectInstance effect(module, loader::StreamSettings{reader.sampleRate(), options.blockSize, channels});
    checkChannels(effect, channels);
    selectProgram(effect, options.program, summary.settings);
    for (std::string& line : applyAssignments(
             effect, options.assignments, [&] { return measureNoiseFloor(reader); }, &summary.automatic))
        summary.settings.push_back(std::move(line));

    // What the rate will need, before the effect allocates it: the latency
    // an effect reports once it knows the rate, and again after it started.
    const int64_t budget = options.memoryBudget > 0 ? options.memoryBudget : defaultMemoryBudget();
    auto checkMemory = [&](int64_t latency) {
        const int32_t blockFrames = pipeline::BlockGrid::forCalls(options.blockSize, 0).blockFrames;
        const int blocks = pipeline::PipelineShape{0, 0, options.overlap}.inputBlocks() + 3;
        checkMemoryBudget(input, reader.sampleRate(), memoryNeeded(channels, std::max<int64_t>(latency, 0), blockFrames, blocks),
                          budget);
    };
    checkMemory(effect.descriptor().latency);
    effect.resume();
    const int32_t latency = effect.descriptor().latency;
    checkMemory(latency);
    if (latency < 0 || latency > maxLatencySeconds * reader.sampleRate())
        throw common::fileError(module.path(),
                                "the effect reports a latency of " + std::to_string(latency) + " samples");
    summary.latency = latency;

    std::optional<audiofile::AtomicOutputFile> audioFile;
    if (toFile) audioFile.emplace(output, options.force);
    std::unique_ptr<audiofile::AtomicOutputFile> pictureFile;
    if (!options.plotPath.empty())
        pictureFile = std::make_unique<audiofile::AtomicOutputFile>(options.plotPath, options.force);
    std::optional<audiofile::SoundFileWriter> writer;
    if (toFile)
        writer.emplace(audioFile->fd(), output, sized, channels, reader.sampleRate(),
                       sized != format && !reader.lengthKnown());
    else if (toStream)
        writer.emplace(audiofile::SoundFileWriter::Stream{}, fileno(stdout), summary.output, format, channels,
                       reader.sampleRate());
    if (writer && (options.quality >= 0 || bitrateMode >= 0)) writer->setEncoding(options.quality, bitrateMode);
    if (writer) writer->setTexts(reader.texts());

    const auto started = std::chrono::steady_clock::now();
    analysis::GateAnalysis analysis(channels, reader.frames(), pictureFile ? analysis::plotSpans : 0);
    // With compensation the effect is fed `latency` frames of silence after
    // the input, to bring out the frames it still holds.
    const int64_t tail = summary.compensated ? latency : 0;
    const pipeline::BlockGrid grid = pipeline::BlockGrid::forCalls(
        options.blockSize, reader.lengthKnown() ? reader.frames() + tail : pipeline::BlockGrid::unknownLength);
    // The writer pairs output with input from `latency` frames before.
    const pipeline::PipelineShape shape{grid.lengthKnown() ? grid.blocks() : pipeline::PipelineShape::untilTheEnd,
                                        (latency + grid.blockFrames - 1) / grid.blockFrames, options.overlap};
    pipeline::BlockRing inputRing(channels, grid.blockFrames, shape.inputBlocks());
    pipeline::BlockRing outputRing(channels, grid.blockFrames, shape.outputBlocks());
    pipeline::BlockSource source(reader, grid, tail, inputRing, analysis);
    pipeline::EffectStage effectStage(effect, grid, options.blockSize, inputRing, outputRing);
    pipeline::BlockSink sink(writer ? &*writer : nullptr, grid, source, inputRing, outputRing, analysis, latency,
                             summary.compensated);
    ProgressBar progress(options.progress, common::utf8String(common::utf8Path(input).filename()), reader.frames(),
                         reader.sampleRate());

    pipeline::runPipeline(shape, pipeline::PipelineStages{[&](int64_t block) { source.fill(block); },
                                                          [&](int64_t block) {
                                                              effectStage.process(block);
                                                              progress.update(sink.written());
                                                          },
                                                          [&](int64_t block) { sink.take(block); },
                                                          [&] { return source.blocks(); }});
    progress.finish();
    effect.suspend();

    const audiofile::InputDamage& damage = reader.damage();
    if (damage.any()) {
        if (options.strict) throw common::fileError(input, damage.describe() + " (--strict refuses damaged input)");
        summary.damaged = true;
        summary.warnings.push_back(input + ": " + damage.describe());
    }
    if (writer) writer->finish();
    summary.frames = source.inputFrames();
    analysis.finish(summary.frames);

    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    summary.silencedShare = analysis.silencedShare();
    summary.attenuatedShare = analysis.attenuatedShare();
    summary.before = analysis.input();
    summary.after = analysis.output();
    if (writer && writer->measuresPeak()) summary.after.peak = writer->peak();
    if (writer && writer->clippedSamples() > 0)
        summary.warnings.push_back(summary.output + ": " + std::to_string(writer->clippedSamples()) +
                                   " samples clipped at full scale (--sample-type float keeps them)");

    if (pictureFile) {
        analysis::writeGainPlot(pictureFile->fd(), options.plotPath, analysis,
                                analysis::PlotCaption{common::utf8String(common::utf8Path(input).filename()) + "  →  " +
                                                          common::utf8String(common::utf8Path(summary.output).filename()),
                                                      plotDetails(module.path(), summary), reader.sampleRate()});
    }
    if (audioFile) audioFile->commit();
    if (pictureFile) pictureFile->commit();
    return summary;
}

} // namespace sfxhost::process
