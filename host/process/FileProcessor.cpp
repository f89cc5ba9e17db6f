#include "FileProcessor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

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
#include "NoiseFloor.h"
#include "OutputFormat.h"
#include "ProgressBar.h"
#include "SoundFileReader.h"
#include "SoundFileWriter.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

// A latency longer than this is taken for a broken descriptor, not a
// look-ahead to compensate.
constexpr int64_t maxLatencySeconds = 60;

void refuseInputAsOutput(const std::string& input, const std::string& output)
{
    if (audiofile::sameFile(input, output)) throw common::fileError(output, "is the input file, which sfxhost never overwrites");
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
                                             " output(s), too few for " + std::to_string(channels) + " channel(s)");
}

// The channels as the summary and the picture name them.
std::string layoutName(int channels, pipeline::ChannelGrouping grouping)
{
    if (channels == 1) return "mono";
    if (channels == 2 && grouping == pipeline::ChannelGrouping::linked) return "stereo";
    return std::to_string(channels) + " channels " +
           (grouping == pipeline::ChannelGrouping::linked ? std::string("linked")
            : grouping == pipeline::ChannelGrouping::pairs ? std::string("in pairs")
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

ProcessSummary processFile(const loader::PluginModule& module, const std::string& input, const std::string& output,
                           const ProcessOptions& options)
{
    audiofile::SoundFileReader reader(input);
    const int channels = reader.channels();
    refuseInputAsOutput(input, output);
    if (!options.plotPath.empty()) refuseInputAsOutput(input, options.plotPath);
    const int format = audiofile::outputFormatFor(output, reader.format(), channels, reader.sampleRate(), options.sampleType);
    const pipeline::ChannelGrouping grouping = pipeline::resolvedGrouping(options.channels, channels);

    ProcessSummary summary;
    summary.input = input;
    summary.output = output;
    summary.frames = reader.frames();
    summary.sampleRate = reader.sampleRate();
    summary.channels = channels;
    summary.layout = layoutName(channels, grouping);
    summary.compensated = !options.keepLatency;

    // One effect for each group of channels, each set up alike; the lines of
    // the first tell what was set, the noise floor is measured once.
    std::optional<NoiseFloor> floor;
    auto measure = [&] {
        if (!floor) floor = measureNoiseFloor(reader);
        return *floor;
    };
    std::vector<std::unique_ptr<loader::EffectInstance>> effects;
    std::vector<pipeline::EffectLane> lanes;
    for (const pipeline::ChannelGroup& group : pipeline::channelGroups(grouping, channels)) {
        effects.push_back(std::make_unique<loader::EffectInstance>(
            module, loader::StreamSettings{reader.sampleRate(), options.blockSize, group.count}));
        loader::EffectInstance& effect = *effects.back();
        lanes.push_back(pipeline::EffectLane{effect, group});
        checkChannels(effect, input, group.count, channels);
        std::vector<std::string> settings, automatic;
        selectProgram(effect, options.program, settings);
        for (std::string& line : applyAssignments(effect, options.assignments, measure, &automatic))
            settings.push_back(line);
        if (effects.size() == 1) {
            summary.settings = std::move(settings);
            summary.automatic = std::move(automatic);
        }
    }

    for (const std::unique_ptr<loader::EffectInstance>& effect : effects) effect->resume();
    const int32_t latency = effects.front()->descriptor().latency;
    if (latency < 0 || latency > maxLatencySeconds * reader.sampleRate())
        throw common::fileError(module.path(), "the effect reports a latency of " + std::to_string(latency) + " samples");
    for (const std::unique_ptr<loader::EffectInstance>& effect : effects)
        if (effect->descriptor().latency != latency)
            throw common::fileError(module.path(), "the effects of the channel groups report different latencies (" +
                                            std::to_string(latency) + " and " +
                                            std::to_string(effect->descriptor().latency) + " samples)");
    summary.latency = latency;

    audiofile::AtomicOutputFile audioFile(output, options.force);
    std::unique_ptr<audiofile::AtomicOutputFile> pictureFile;
    if (!options.plotPath.empty()) pictureFile = std::make_unique<audiofile::AtomicOutputFile>(options.plotPath, options.force);
    audiofile::SoundFileWriter writer(audioFile.fd(), output, format, channels, reader.sampleRate());

    const auto started = std::chrono::steady_clock::now();
    analysis::GateAnalysis analysis(channels, reader.frames(), pictureFile ? analysis::plotSpans : 0);
    // The effect is fed `latency` frames of silence after the input, to bring
    // out the frames it still holds: with compensation they replace the
    // frames dropped at the start, without they lengthen the output.
    const pipeline::BlockGrid grid = pipeline::BlockGrid::forCalls(options.blockSize, reader.frames() + latency, channels);
    // The writer pairs output with input from `latency` frames before.
    const pipeline::PipelineShape shape{grid.blocks(), (latency + grid.blockFrames - 1) / grid.blockFrames,
                                        options.overlap};
    pipeline::BlockRing inputRing(channels, grid.blockFrames, shape.inputBlocks());
    pipeline::BlockRing outputRing(channels, grid.blockFrames, shape.outputBlocks());
    pipeline::BlockSource source(reader, grid, inputRing, analysis);
    pipeline::EffectStage effectStage(lanes, grid, options.blockSize, inputRing, outputRing);
    pipeline::BlockSink sink({.writer = writer,
                              .grid = grid,
                              .input = inputRing,
                              .output = outputRing,
                              .analysis = analysis,
                              .frames = reader.frames(),
                              .latency = latency,
                              .compensate = summary.compensated});
    ProgressBar progress(options.progress, common::utf8String(common::utf8Path(input).filename()), reader.frames(),
                         reader.sampleRate());

    pipeline::runPipeline(shape, pipeline::PipelineStages{[&](int64_t block) { source.fill(block); },
                                      [&](int64_t block) {
                                          effectStage.process(block);
                                          progress.update(sink.written());
                                          if (options.shareDone && summary.frames > 0)
                                              options.shareDone->store(
                                                  static_cast<int32_t>(std::min<int64_t>(sink.written(), summary.frames) *
                                                                       1000000 / summary.frames),
                                                  std::memory_order_relaxed);
                                      },
                                      [&](int64_t block) { sink.take(block); }});
    progress.finish();
    for (const std::unique_ptr<loader::EffectInstance>& effect : effects) effect->suspend();
    writer.finish();

    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    summary.silencedShare = analysis.silencedShare();
    summary.attenuatedShare = analysis.attenuatedShare();
    summary.before = analysis.input();
    summary.after = analysis.output();

    if (pictureFile) {
        analysis::writeGainPlot(pictureFile->fd(), options.plotPath, analysis,
                                analysis::PlotCaption{plotTitle(input, output), plotDetails(module.path(), summary),
                                                      reader.sampleRate(),
                                                      thresholdOf(*effects.front(), summary.settings)});
    }
    audioFile.commit();
    if (pictureFile) pictureFile->commit();
    return summary;
}

} // namespace sfxhost::process
