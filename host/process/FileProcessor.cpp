#include "FileProcessor.h"

#include <chrono>
#include <filesystem>
#include <memory>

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

} // namespace

ProcessSummary processFile(const loader::PluginModule& module, const std::string& input, const std::string& output,
                           const ProcessOptions& options)
{
    audiofile::SoundFileReader reader(input);
    const int channels = reader.channels();
    if (channels > maxFileChannels)
        throw common::fileError(input, "has " + std::to_string(channels) +
                                           " channels; the effects sfxhost runs take one or two (mono or stereo)");
    refuseInputAsOutput(input, output);
    if (!options.plotPath.empty()) refuseInputAsOutput(input, options.plotPath);
    const int format =
        audiofile::outputFormatFor(output, reader.format(), channels, reader.sampleRate(), options.sampleType);

    ProcessSummary summary;
    summary.input = input;
    summary.output = output;
    summary.frames = reader.frames();
    summary.sampleRate = reader.sampleRate();
    summary.channels = channels;
    summary.compensated = !options.keepLatency;

    loader::EffectInstance effect(module, loader::StreamSettings{reader.sampleRate(), options.blockSize, channels});
    checkChannels(effect, channels);
    selectProgram(effect, options.program, summary.settings);
    for (std::string& line : applyAssignments(
             effect, options.assignments, [&] { return measureNoiseFloor(reader); }, &summary.automatic))
        summary.settings.push_back(std::move(line));

    effect.resume();
    const int32_t latency = effect.descriptor().latency;
    if (latency < 0 || latency > maxLatencySeconds * reader.sampleRate())
        throw common::fileError(module.path(),
                                "the effect reports a latency of " + std::to_string(latency) + " samples");
    summary.latency = latency;

    audiofile::AtomicOutputFile audioFile(output, options.force);
    std::unique_ptr<audiofile::AtomicOutputFile> pictureFile;
    if (!options.plotPath.empty())
        pictureFile = std::make_unique<audiofile::AtomicOutputFile>(options.plotPath, options.force);
    audiofile::SoundFileWriter writer(audioFile.fd(), output, format, channels, reader.sampleRate());

    const auto started = std::chrono::steady_clock::now();
    analysis::GateAnalysis analysis(channels, reader.frames(), pictureFile ? analysis::plotSpans : 0);
    // With compensation the effect is fed `latency` frames of silence after
    // the input, to bring out the frames it still holds.
    const int64_t tail = summary.compensated ? latency : 0;
    const pipeline::BlockGrid grid = pipeline::BlockGrid::forCalls(options.blockSize, reader.frames() + tail);
    // The writer pairs output with input from `latency` frames before.
    const pipeline::PipelineShape shape{grid.blocks(), (latency + grid.blockFrames - 1) / grid.blockFrames,
                                        options.overlap};
    pipeline::BlockRing inputRing(channels, grid.blockFrames, shape.inputBlocks());
    pipeline::BlockRing outputRing(channels, grid.blockFrames, shape.outputBlocks());
    pipeline::BlockSource source(reader, grid, inputRing, analysis);
    pipeline::EffectStage effectStage(effect, grid, options.blockSize, inputRing, outputRing);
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
                                                          },
                                                          [&](int64_t block) { sink.take(block); }});
    progress.finish();
    effect.suspend();
    writer.finish();

    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    summary.silencedShare = analysis.silencedShare();
    summary.attenuatedShare = analysis.attenuatedShare();
    summary.before = analysis.input();
    summary.after = analysis.output();

    if (pictureFile) {
        analysis::writeGainPlot(pictureFile->fd(), options.plotPath, analysis,
                                analysis::PlotCaption{common::utf8String(common::utf8Path(input).filename()) + "  →  " +
                                                          common::utf8String(common::utf8Path(output).filename()),
                                                      plotDetails(module.path(), summary), reader.sampleRate()});
    }
    audioFile.commit();
    if (pictureFile) pictureFile->commit();
    return summary;
}

} // namespace sfxhost::process
