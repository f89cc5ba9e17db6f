/*
 * Takes a sound file through an effect into a new file: checks the request, sets up the effect,
 * runs reading, processing and writing as one pipeline, then fills the summary and draws the
 * picture if one is asked for. Errors are thrown, and the outputs are committed only at the very
 * end, so an error before that leaves both uncommitted. The order of the set-up matters, because
 * the latency, read after resume, decides the length of the plan, the size of the rings and the
 * pairing in the sink.
 */
#include "FileProcessor.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "AtomicOutputFile.h"
#include "BlockPipeline.h"
#include "BlockPlan.h"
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

namespace {

// The channels sfxhost hands an effect: the second input is the one whose
// connection decides between mono and stereo.
constexpr int maxFileChannels = 2;

// A latency longer than this is taken for a broken descriptor, not a
// look-ahead to compensate.
constexpr int64_t maxLatencySeconds = 60;

// Used for the sound file and the picture alike, before either is created, because the reader
// still has to read the input at that point.
void refuseInputAsOutput(const std::string& input, const std::string& output)
{
    if (sameFile(input, output)) throw fileError(output, "is the input file, which sfxhost never overwrites");
}

// Surplus inputs and outputs are fine, as EffectStage supplies buffers for them. Too few are not:
// its pointer tables are sized by the descriptor's counts and filled by the file's channels, so a
// stereo file would write past the table of a one-input effect.
void checkChannels(const EffectInstance& effect, int channels)
{
    const EffectDescriptor& descriptor = effect.descriptor();
    if (descriptor.inputCount < channels || descriptor.outputCount < channels)
        throw fileError(effect.modulePath(), "the effect has " + std::to_string(descriptor.inputCount) +
                                                 " input(s) and " + std::to_string(descriptor.outputCount) +
                                                 " output(s), too few for " + std::to_string(channels) +
                                                 " channel(s)");
}

void selectProgram(EffectInstance& effect, int32_t program, std::vector<std::string>& settings)
{
    // A negative number means that no program was asked for; the effect keeps its current one and
    // the summary gets no line about it.
    if (program < 0) return;
    const int32_t count = effect.descriptor().programCount;
    if (program >= count)
        throw usageError("--program " + std::to_string(program) + ": the effect has programs 0 to " +
                         std::to_string(count - 1));
    effect.setProgram(program);
    settings.push_back("program " + std::to_string(program) + " \"" + effect.programName(program) + "\"");
}

std::string plotDetails(const std::string& modulePath, const ProcessSummary& summary)
{
    std::string details = "module " + std::filesystem::path(modulePath).filename().string();
    // Each setting as the effect shows it, without the measurement that led
    // to it or its normalized value.
    for (std::string setting : summary.settings) {
        // A setting of the form "a; b (normalized c)" becomes "b". The search runs from the end,
        // so everything up to the last semicolon goes. The loop works on a copy, and the summary
        // keeps the full line.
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
    // Two existing files are settled here. The rest is for paths still to be made:
    // weakly_canonical resolves the part that exists and normalizes what follows, so new/../a.wav
    // and a.wav compare equal.
    if (sameFile(first, second)) return true;
    std::error_code failed;
    const auto a = std::filesystem::weakly_canonical(std::filesystem::absolute(first), failed);
    // A path that cannot be resolved counts as a different place, so this check alone does not
    // refuse it.
    if (failed) return false;
    const auto b = std::filesystem::weakly_canonical(std::filesystem::absolute(second), failed);
    return !failed && a == b;
}

} // namespace

void refuseClashingOutputs(const std::string& output, const ProcessOptions& options)
{
    if (!options.plotPath.empty() && samePlace(output, options.plotPath))
        throw usageError("--plot " + options.plotPath + " is OUTPUT " + output + "; give the picture a place of its own");
}

ProcessSummary processFile(const PluginModule& module, const std::string& modulePath, const std::string& input,
                           const std::string& output, const ProcessOptions& options)
{
    // Checked before the input is opened, so a clash of paths is reported without touching any
    // file's contents. The overload below checks again, for callers that bring their own reader.
    refuseClashingOutputs(output, options);
    SoundFileReader reader(input);
    return processFile(module, modulePath, reader, output, options);
}

ProcessSummary processFile(const PluginModule& module, const std::string& modulePath, SoundFileReader& reader,
                           const std::string& output, const ProcessOptions& options)
{
    const std::string& input = reader.path();
    refuseClashingOutputs(output, options);
    const int channels = reader.channels();
    if (channels > maxFileChannels)
        throw fileError(input, "has " + std::to_string(channels) +
                                   " channels; the effects sfxhost runs take one or two (mono or stereo)");
    refuseInputAsOutput(input, output);
    if (!options.plotPath.empty()) refuseInputAsOutput(input, options.plotPath);
    const int format = outputFormatFor(output, reader.format(), channels, reader.sampleRate(), options.sampleType);
    // A WAV too large for its 32-bit sizes is RF64; of a stream's unknown
    // size, RF64 made plain WAV at the end when it stayed small.
    const int sized = sizedFormat(output, format, channels, reader.frames());

    ProcessSummary summary;
    summary.input = input;
    summary.output = output;
    summary.sampleRate = reader.sampleRate();
    summary.channels = channels;
    summary.compensated = !options.keepLatency;

    EffectInstance effect(module, modulePath, StreamSettings{reader.sampleRate(), options.blockSize, channels});
    checkChannels(effect, channels);
    // The program goes first and the assignments after it, so that a single assigned setting has
    // the last word over the program's value.
    selectProgram(effect, options.program, summary.settings);
    // The noise floor is handed over as a function, so it is measured only if applyAssignments
    // asks for it. It uses the same reader as the pipeline and therefore has to be done before the
    // first block is read.
    for (std::string& line : applyAssignments(effect, options.assignments, [&] { return measureNoiseFloor(reader); }))
        summary.settings.push_back(std::move(line));

    // The latency is read only after resume, since an effect may settle it when it starts at the
    // given sample rate.
    effect.resume();
    const int32_t latency = effect.descriptor().latency;
    // The product is computed in 64 bits, as maxLatencySeconds is 64-bit. At 48 kHz the bound is
    // 60 * 48000 = 2880000 samples; a latency of exactly that is still accepted.
    if (latency < 0 || latency > maxLatencySeconds * reader.sampleRate())
        throw fileError(modulePath, "the effect reports a latency of " + std::to_string(latency) + " samples");
    summary.latency = latency;

    // Created after the checks above, so that a refused request, setting or latency never gets as
    // far as an output file.
    AtomicOutputFile audioFile(output, options.force);
    std::unique_ptr<AtomicOutputFile> pictureFile;
    if (!options.plotPath.empty()) pictureFile = std::make_unique<AtomicOutputFile>(options.plotPath, options.force);
    SoundFileWriter writer(audioFile.fd(), output, sized, channels, reader.sampleRate(),
                           sized != format && !reader.lengthKnown());

    // The clock starts after the effect's set-up and any noise measurement, and is read before the
    // picture is drawn and the files are committed, so wallSeconds is close to the time of the
    // pipeline itself.
    const auto started = std::chrono::steady_clock::now();
    GateAnalysis analysis(channels, reader.frames(), pictureFile ? plotSpans : 0);
    // With compensation the effect is fed `latency` frames of silence after
    // the input, to bring out the frames it still holds.
    const int64_t tail = summary.compensated ? latency : 0;
    // The tail is part of the plan: 48000 input frames and a compensated latency of 5999 make
    // 53999 frames to process. Without compensation the plan ends with the input.
    const BlockPlan plan =
        BlockPlan::forCalls(options.blockSize, reader.lengthKnown() ? reader.frames() + tail : BlockPlan::unknownLength);
    // The writer pairs output with input from `latency` frames before.
    const PipelineShape shape{plan.lengthKnown() ? plan.blocks() : PipelineShape::untilTheEnd,
                              (latency + plan.blockFrames - 1) / plan.blockFrames, options.overlap};
    // The shape rounds the latency up to whole blocks: 5999 frames with blocks of 4096 give (5999
    // + 4095) / 4096 = 2. The rings take their size from it, so that input is still held when the
    // sink pairs it with later output.
    BlockRing inputRing(channels, plan.blockFrames, shape.inputBlocks());
    BlockRing outputRing(channels, plan.blockFrames, shape.outputBlocks());
    BlockSource source(reader, plan, tail, inputRing, analysis);
    EffectStage effectStage(effect, plan, options.blockSize, inputRing, outputRing);
    BlockSink sink(writer, plan, source, inputRing, outputRing, analysis, latency, summary.compensated);
    ProgressBar progress(options.progress, std::filesystem::path(input).filename().string(), reader.frames(),
                         reader.sampleRate());

    // The stages meet only by block number and through the rings. The progress bar is updated from
    // the effect's stage but shows the frames that the sink has written.
    runPipeline(shape, PipelineStages{[&](int64_t block) { source.fill(block); },
                                      [&](int64_t block) {
                                          effectStage.process(block);
                                          progress.update(sink.written());
                                      },
                                      [&](int64_t block) { sink.take(block); }, [&] { return source.blocks(); }});
    progress.finish();
    effect.suspend();

    // Damage can be judged only now that the input has been read to its end. In strict mode the
    // throw comes before any commit; otherwise the damage becomes a warning and the output is
    // kept.
    const InputDamage& damage = reader.damage();
    if (damage.any()) {
        if (options.strict) throw fileError(input, damage.describe() + " (--strict refuses damaged input)");
        summary.damaged = true;
        summary.warnings.push_back(input + ": " + damage.describe());
    }
    writer.finish();
    // The count comes from the source, because a stream's length is known only once it has been
    // read. The analysis needs it before its shares are asked for below.
    summary.frames = source.inputFrames();
    analysis.finish(summary.frames);

    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    summary.silencedShare = analysis.silencedShare();
    summary.attenuatedShare = analysis.attenuatedShare();
    summary.before = analysis.input();
    summary.after = analysis.output();
    // A peak measured by the writer takes precedence over the one the analysis gathered.
    if (writer.measuresPeak()) summary.after.peak = writer.peak();
    if (writer.clippedSamples() > 0)
        summary.warnings.push_back(output + ": " + std::to_string(writer.clippedSamples()) +
                                   " samples clipped at full scale (--sample-type float keeps them)");

    // Drawn before either commit, so that a failure here also holds back the sound file. The
    // caption uses the summary, which must be complete in its settings, rate and latency by now.
    if (pictureFile) {
        writeGainPlot(pictureFile->fd(), options.plotPath, analysis,
                      PlotCaption{std::filesystem::path(input).filename().string() + "  →  " +
                                      std::filesystem::path(output).filename().string(),
                                  plotDetails(modulePath, summary), reader.sampleRate()});
    }
    audioFile.commit();
    if (pictureFile) pictureFile->commit();
    return summary;
}
