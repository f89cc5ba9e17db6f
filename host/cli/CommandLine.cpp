/*
 * Turns the words of a command line into one run of a subcommand and answers the process's exit
 * status. Common forms of `process` are read by a small reader of their own; the rest goes to a
 * CLI11 parser, which gets just the subcommand that the first word names, or all of them when it
 * names none. Each command struct holds the fields that define() binds to options and that run()
 * reads afterwards, so it must outlive the parse and stay in place during it. process and batch
 * share one set of option fields, which processOptions() converts and checks before any work. What
 * run() throws becomes a message on stderr and a failing status.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "BatchRunner.h"
#include "EffectInstance.h"
#include "FileProcessor.h"
#include "GainPlot.h"
#include "HostError.h"
#include "InfoReport.h"
#include "InterruptCleanup.h"
#if defined(SFX_LIVE_HOST)
#include "LiveCommand.h"
#include "LiveHost.h"
#endif
#include "ModuleValidator.h"
#include "NameSuggestion.h"
#include "NumberText.h"
#include "OutputFormat.h"
#include "PrintedText.h"
#include "ProgressBar.h"
#include "SoakRun.h"
#include "SoundFileReader.h"
#include "Utf8Path.h"

namespace sfxhost::cli {

namespace {

namespace fs = std::filesystem;

// A number from lowest to highest (above lowest where it is excluded): NaN
// and what lies beyond are refused before they reach arithmetic whose
// results they would make undefined.
CLI::Validator numberWithin(double lowest, double highest, bool lowestExcluded = false)
{
    // %.10g drops trailing zeros, so 1e6 shows as 1000000 and 0 as 0. The longest text it can
    // make, such as -1.234567891e+308, is 17 characters and fits the buffer.
    auto shown = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value);
        return std::string(text);
    };
    // One wording serves both the refusal and the help: (1, 600) gives "from 1 to 600", and (0,
    // 1e6) with the lowest excluded gives "above 0 up to 1000000".
    const std::string range =
        (lowestExcluded ? "above " + shown(lowest) + " up to " : "from " + shown(lowest) + " to ") + shown(highest);
    // The bounds and the range text are captured by copy, because the validator is kept by the
    // option and called long after this function has returned. To CLI11 an empty answer means
    // accepted, and any other text is the error.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            // Written as what is accepted rather than what is refused: every comparison with NaN
            // is false, so "nan" falls through to the message, where a test such as value < lowest
            // would let it pass.
            if (CLI::detail::lexical_cast(text, value) && (lowestExcluded ? value > lowest : value >= lowest) &&
                value <= highest)
                return {};
            return "Value " + text + " is not a number " + range;
        },
        "NUMBER " + range);
}

// Refuses a text that is not a whole number, where the range check that
// follows would only call it out of range ("2.5 not in range 1 to 16384").
const CLI::Validator wholeNumber(
    [](std::string& text) -> std::string {
        // 64 bits hold the widest range checked after this one, 2^40 for --max-memory. "70000"
        // passes here and is left to the range check, while "2.5" stops here with the clearer
        // message. The check must therefore be added to an option before its CLI::Range.
        int64_t value = 0;
        if (CLI::detail::lexical_cast(text, value)) return {};
        return "Value " + text + " is not a whole number";
    },
    "");

// The bundled example and where `process` puts its result when no INPUT is
// given. The example is looked for in the current directory first, then
// where an installed sfxhost has it (PREFIX/share/noisegate/examples, from
// PREFIX/bin), then in the source tree this program was built from.
constexpr const char* exampleInput = "examples/voice-with-noise.flac";
// Both places are relative to the current directory. They differ from what defaultOutputFor()
// makes of the example's own name, out/voice-with-noise-gated.flac, so naming the example as INPUT
// does not touch the result of a run without INPUT.
constexpr const char* exampleOutput = "out/voice-gated.flac";
constexpr const char* examplePlot = "out/voice-gated.png";

// Answers the first of the places that exists and throws when none does, so the caller gets a path
// that was there a moment ago.
std::string findExample()
{
    if (fs::exists(exampleInput)) return exampleInput;
#if !defined(_WIN32)
    // The calls that take an error code do not throw: where /proc is not mounted or the link
    // cannot be read, the search just goes on to the source tree.
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // The first parent_path() takes off the program's name and the second its bin folder:
        // /usr/local/bin/sfxhost leads to
        // /usr/local/share/noisegate/examples/voice-with-noise.flac.
        const fs::path installed = self.parent_path().parent_path() / "share/noisegate" / exampleInput;
        if (fs::exists(installed, error)) return installed.string();
    }
#endif
    const fs::path built = common::utf8Path(SFX_SOURCE_DIR) / exampleInput;
    if (fs::exists(built)) return common::utf8String(built);
    throw common::fileError(exampleInput, "not found here nor in " + std::string(SFX_SOURCE_DIR));
}

// For an INPUT without OUTPUT: out/<name>-gated<extension>.
std::string defaultOutputFor(const std::string& input)
{
    // Only the last extension is split off: music/take.1.wav becomes out/take.1-gated.wav, and a
    // name without one, take, becomes out/take-gated. The input's folder is dropped, so a/x.wav
    // and b/x.wav lead to the same output.
    const fs::path path = common::utf8Path(input);
    fs::path name = path.stem();
    name += "-gated";
    name += path.extension();
    return common::utf8String(fs::path("out") / name);
}

// Creates the missing folders above a file, with their parents. A folder that is already there is
// no error, so this can be called before every run.
void makeFolderFor(const std::string& file)
{
    // A bare file name has an empty parent path. Nothing is created then and the error code stays
    // clear, so the function returns without effect.
    const fs::path folder = common::utf8Path(file).parent_path();
    std::error_code error;
    if (!folder.empty()) fs::create_directories(folder, error);
    if (error) throw common::fileError(common::utf8String(folder), "cannot create the folder: " + error.message());
}

// A module that fails to load does not throw by itself but keeps its error text, so it is tested
// here once for all callers. They keep the result in a local declared ahead of whatever is made
// from it, which is then destroyed first.
loader::PluginModule loadModule(const std::string& path)
{
    loader::PluginModule module(path);
    if (!module.valid()) throw common::fileError(path, module.error());
    return module;
}

// What process and batch have in common, as given. An empty text means that the option was left
// out, and so does a maxMemoryMb of 0, since --max-memory takes nothing below 1. The fields of
// `process` that need no conversion are written by the parser directly; processOptions() fills in
// the others.
struct SharedOptions {
    std::string program;
    std::string channels;
    std::vector<std::string> sets;
    bool quiet = false;
    bool noAuto = false;
    int64_t maxMemoryMb = 0;
    process::ProcessOptions process;
};

// The parser keeps references to the fields of `shared` and writes them during app.parse(), so
// `shared` may not be moved or destroyed between this call and the parse.
void addProcessingOptions(CLI::App& command, SharedOptions& shared)
{
    command.add_option("--program", shared.program, "select this program (its number, from 0) before any --set")
        ->type_name("N");
    // An option bound to a vector would otherwise go on taking the words behind it, and `--set
    // Threshold=-40dB MODULE` would swallow the module. With allow_extra_args(false) each --set
    // takes one word, and take_all() gathers the repeats in the order given.
    command
        .add_option("--set", shared.sets,
                    "NAME=VALUE: set a parameter (name or index) to VALUE in its display units, the unit "
                    "after the number or not (Threshold=-40.5dB); a value between the whole numbers its text "
                    "shows is kept where the effect holds fractions, else the nearest whole number is taken "
                    "and printed. NAME=@N sets the normalized value N; NAME=auto leaves NAME to auto, and with "
                    "--no-auto sets a level in dB 10 dB above the input's noise floor (the RMS level of its "
                    "quietest tenth of 20 ms windows), but 25 to 45 dB below its loud parts (the peak level of its "
                    "loudest tenth). Repeatable, applied in order")
        ->take_all()
        ->allow_extra_args(false);
    command.add_flag("--no-auto", shared.noAuto,
                     "do not measure the input to choose the settings: without --program and --set, the module's "
                     "own (by default sfxhost chooses Threshold, Rel.Time, Rel.Sens., Attack.Sens. and the channel "
                     "grouping that --program, --set and --channels leave open)");
    command
        .add_option("--channels", shared.channels,
                    "linked: all channels through one effect, as it links them (the default for mono and "
                    "stereo); pairs: channels 1+2, 3+4, ... through a stereo effect each (the default for more "
                    "channels); each: every channel through an effect of its own, so that none lowers another")
        ->type_name("linked|pairs|each");
    command.add_flag("--keep-latency", shared.process.keepLatency,
                     "leave the output delayed by the effect's latency, and that much longer than the input, so that "
                     "nothing is cut (default: compensate it)");
    command.add_option("--block", shared.process.blockSize, "frames per processing call")
        ->check(wholeNumber)
        ->check(CLI::Range(1, process::maxBlockSize))
        ->capture_default_str();
    command.add_flag("--force", shared.process.force, "replace existing output files");
    command.add_option("--sample-type", shared.process.sampleType,
                       "sample type of the output (" + audiofile::sampleTypeNames() + "); default: the input's");
    command.add_flag("--quiet", shared.quiet,
                     "no progress line (shown on stderr when it is a terminal, fitted to its width)");
    // The upper bound keeps the later conversion to bytes in range: 2^40 MB times 2^20 is 2^60,
    // below the 2^63 at which int64_t ends.
    command
        .add_option("--max-memory", shared.maxMemoryMb,
                    "MB that processing a file may take (default: an eighth of the machine's memory, shared by "
                    "batch's jobs); a file whose rate needs more is refused")
        ->check(wholeNumber)
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
    command
        .add_option("--quality", shared.process.quality,
                    "lossy outputs (.ogg, .opus, .mp3): from 0 (smallest file) to 10 (best sound); default the "
                    "coding's own")
        ->check(numberWithin(0, 10));
    command.add_option("--bitrate-mode", shared.process.bitrateMode, "lossy outputs: constant, average or variable")
        ->check(CLI::IsMember({"constant", "average", "variable"}));
    command.add_flag("--strict", shared.process.strict,
                     "refuse damaged input (default: process what can be read and warn of the damage)");
}

// A program number; one too large for any effect becomes unreachableProgram.
int32_t programNumber(const std::string& text)
{
    // -1 stands for no program chosen, which no given text can produce, as negative numbers are
    // refused below.
    if (text.empty()) return -1;
    const std::optional<double> number = parameters::parseNumber(text);
    // "2.5" differs from its floor and is refused, and so is NaN, which is unequal to everything,
    // its own floor included. Infinity equals its floor and passes on to the limit below.
    if (!number || *number < 0 || *number != std::floor(*number))
        throw common::usageError("--program " + text + ": expected a program number, from 0");
    // Converting a double beyond the range of int32_t is undefined, so large numbers are caught
    // before the cast. 1e9 lies below the type's limit of 2147483647, and every number under it
    // converts exactly.
    return *number >= 1e9 ? process::unreachableProgram : static_cast<int32_t>(*number);
}

// Works on a copy and leaves `shared` as it was parsed. Both callers do this first, so a malformed
// --program, --channels or --set ends the run before a folder is made or a module is loaded.
process::ProcessOptions processOptions(const SharedOptions& shared)
{
    process::ProcessOptions options = shared.process;
    options.program = programNumber(shared.program);
    options.autoSettings = !shared.noAuto;
    // Left out, the grouping keeps the value that ProcessOptions starts with, instead of passing
    // an empty name to the lookup.
    if (!shared.channels.empty()) options.channels = common::channelGroupingNamed(shared.channels);
    // The order of the command line is kept, because a later assignment to the same parameter is
    // applied after an earlier one.
    for (const std::string& set : shared.sets)
        options.assignments.push_back(parameters::ParameterAssignment::parse(set));
    options.progress = !shared.quiet && process::ProgressBar::stderrIsTerminal();
    // MB to bytes, with 1 MB taken as 2^20: 512 becomes 536870912. Left out, the product is 0,
    // which leaves the default budget in force.
    options.memoryBudget = shared.maxMemoryMb * (int64_t{1} << 20);
    return options;
}

// On `to`: stdout, or stderr when the audio itself goes to stdout.
void printSummary(const process::ProcessSummary& summary, FILE* to)
{
    for (const std::string& setting : summary.settings)
        std::fprintf(to, "%s\n", common::printedText(setting).c_str());
    for (const std::string& note : summary.notes)
        std::fprintf(to, "%s\n", common::printedText(note).c_str());
    std::fprintf(to, "%s\n", common::printedText(process::summaryLine(summary)).c_str());
    // Flushed before the warnings, which go to stderr whatever `to` is. When stdout is buffered
    // and both end up in one log, the warnings would otherwise come out ahead of the summary they
    // belong to.
    std::fflush(to);
    for (const std::string& warning : summary.warnings)
        std::fprintf(stderr, "sfxhost: warning: %s\n", common::printedText(warning).c_str());
}

std::vector<std::string> subcommandNames(const CLI::App& app)
{
    // Given a filter, CLI11 lists the subcommands that are defined; without one it lists those
    // already parsed, of which there are none when this is called ahead of the parse.
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(command->get_name());
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The words a parser would only call "not expected": a first word that is no
// subcommand, and options that the subcommand does not have, each with the
// nearest known name. Answers the message, or nothing when all is known.
std::optional<std::string> unknownWords(const CLI::App& app, int argc, char** argv)
{
    // Leading options are stepped over by their dash alone, the same scan as in namedSubcommand(),
    // so that both take the same word for the subcommand.
    int first = 1;
    while (first < argc && argv[first][0] == '-')
        ++first;
    // With options alone, as in `sfxhost --help`, there is nothing to look up and the parser
    // answers.
    if (first == argc) return std::nullopt;
    // These are the subcommands defined for this run. When the word names one, that one is among
    // them; when it does not, runCommandLine() has defined them all, so the suggestion and the
    // list in the message are complete.
    const std::vector<std::string> subcommands = subcommandNames(app);
    const std::string word = argv[first];
    if (std::find(subcommands.begin(), subcommands.end(), word) == subcommands.end())
        return "unknown subcommand \"" + word + "\"" + common::didYouMean(word, subcommands) +
               "; the subcommands are " + joined(subcommands);

    // get_subcommand() throws for a name it does not have, so the test above must come first.
    const CLI::App* command = app.get_subcommand(word);
    // Only long names are gathered. CLI11 stores them without their dashes, which are put back
    // here so that they compare with the words as typed and appear that way in the suggestion.
    std::vector<std::string> options;
    for (const CLI::Option* option : command->get_options())
        for (const std::string& name : option->get_lnames())
            options.push_back("--" + name);
    for (int i = first + 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // By convention the words after a bare -- are names even where they start with dashes, so
        // they are not looked up.
        if (argument == "--") break;
        // Short options such as -n, a lone - for standard input or output, and plain names are
        // passed over here and left to the parser.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) continue;
        // Cut at the first '=': --set=Threshold=-40 is looked up as --set. Without one, find()
        // answers npos and the whole word is the name.
        const std::string name = argument.substr(0, argument.find('='));
        if (std::find(options.begin(), options.end(), name) == options.end())
            return "unknown option " + name + " of " + word + common::didYouMean(name, options);
    }
    return std::nullopt;
}

constexpr int exitCode(common::ExitStatus status) { return static_cast<int>(status); }

// The subcommand that the first word (after any options) names exactly, or
// empty.
std::string namedSubcommand(int argc, char** argv)
{
    // An unknown word such as "proces" gives an empty answer, on which all subcommands are defined
    // and unknownWords() can suggest the nearest. A subcommand missing from the list below would
    // still work for the same reason, only with the slower start.
    int first = 1;
    while (first < argc && argv[first][0] == '-')
        ++first;
    if (first == argc) return {};
    const std::string word = argv[first];
#if defined(SFX_LIVE_HOST)
    if (word == "live") return word;
#endif
    for (const char* name : {"info", "process", "batch", "validate"})
        if (word == name) return word;
    return {};
}

// Each subcommand: its options, defined on the command line by define(), and
// what it does once they are parsed, run(), which answers the exit status
// and reports failures by throwing HostError.

struct InfoCommand {
    std::string modulePath;
    bool json = false;
    int32_t rate = 44100;

    CLI::App* define(CLI::App& app)
    {
        CLI::App* info = app.add_subcommand(
            "info", "show a module's descriptor, its parameters (value, range, unit) and its programs");
        info->add_flag("--json", json, "as JSON");
        info->add_option("--rate", rate, "sample rate to open the effect at, in Hz")
            ->check(wholeNumber)
            ->check(CLI::Range(1, 1 << 24))
            ->capture_default_str();
        info->add_option("MODULE", modulePath, "the module file")->required();
        return info;
    }

    int run() const
    {
        const loader::PluginModule module = loadModule(modulePath);
        // The effect is opened in stereo and only to be asked about itself; no audio passes
        // through it. It is made from the module, which is declared first and so destroyed last.
        loader::EffectInstance effect(module, loader::StreamSettings{rate, process::maxBlockSize, 2});
        // The report is complete before anything is printed, so a failure while reading the module
        // leaves stdout empty.
        const std::string report = json ? infoJson(effect) : infoText(effect);
        std::fputs(report.c_str(), stdout);
        return exitCode(common::ExitStatus::success);
    }
};

// One run of a file through a module. The two option pointers belong to the parser and are set in
// define(); they stay null when readPlain() filled the fields, and run() looks at `plain` before
// it uses them.
struct ProcessCommand {
    std::string modulePath;
    SharedOptions shared;
    std::string input, output;
    bool noAudio = false;
    CLI::Option* inputOption = nullptr;
    CLI::Option* outputOption = nullptr;
    bool plain = false; // read by readPlain, without the parser

    CLI::App* define(CLI::App& app)
    {
        CLI::App* process =
            app.add_subcommand("process", "run a file through a module; with no INPUT, gate the bundled example into " +
                                              std::string(exampleOutput) + " with its picture " + examplePlot);
        addProcessingOptions(*process, shared);
        process->add_option("--plot", shared.process.plotPath,
                            "draw into this PNG the input and the output (a trace per channel), the input level in "
                            "dBFS with the threshold as a line, and the effective gain, over time");
        // CLI11 fills positional words in the order they are added, so MODULE, INPUT and OUTPUT
        // must be defined in this order, whatever options stand between them.
        process->add_option("MODULE", modulePath, "the module file")->required();
        process->add_option("--type", shared.process.streamType,
                            "the output's format as an extension, in place of OUTPUT's own: for standard output "
                            "(OUTPUT -) wav, au, flac, ogg, opus or mp3");
        inputOption = process->add_option("INPUT", input, "audio file to process; - for standard input");
        outputOption = process->add_option(
            "OUTPUT", output,
            "where the result goes; its extension sets the format (" + audiofile::outputExtensions() +
                ", or --type names it); - for standard output (with --type); default out/<INPUT's "
                "name>-gated");
        process->add_flag("-n,--no-audio", noAudio,
                          "write no audio, in place of OUTPUT: the summary and --plot only (as sox's -n)");
        return process;
    }

    // Settles in turn the options, the places of input and output, the picture and the module, and
    // only then processes. It writes the places it chooses back into `input` and `output`, so it
    // is meant to be called once per parse.
    int run()
    {
        process::ProcessOptions options = processOptions(shared);
        // An empty argument (a script's unset variable) names no file; it is
        // not the INPUT or OUTPUT left out, which choose the example or the
        // default place.
        // (A plain command line names no empty word.)
        if (!plain && inputOption->count() > 0 && input.empty())
            throw common::usageError("INPUT is empty: name a file, or - for standard input");
        if (!plain && outputOption->count() > 0 && output.empty())
            throw common::usageError("OUTPUT is empty: name a file, or - for standard output");
        if (noAudio) {
            if (!output.empty())
                throw common::usageError("-n (no audio) stands in place of OUTPUT, and OUTPUT " + output +
                                         " is given too");
            if (input.empty()) throw common::usageError("-n (no audio) needs an INPUT");
            // From here on `output` is not empty, so none of the branches below that choose a
            // default place is taken; processFile() gets this name in place of a path.
            output = process::noAudioOutput;
        }
        // The default places are made as needed; a folder the user named
        // must exist.
        if (input.empty()) {
            input = findExample();
            output = exampleOutput;
            // A --plot given along with the example keeps its own place.
            if (options.plotPath.empty()) options.plotPath = examplePlot;
            // Running the example again replaces its own earlier result.
            options.force = true;
            makeFolderFor(options.plotPath);
            makeFolderFor(output);
        } else if (output.empty() && input == audiofile::SoundFileReader::standardInput) {
            // Standard input has no name from which defaultOutputFor() could derive one.
            throw common::usageError("INPUT - (standard input) needs an OUTPUT");
        } else if (output.empty()) {
            output = defaultOutputFor(input);
            makeFolderFor(output);
        }
        // Comes ahead of the module and the audio, so that a failure here costs no processing.
        if (!options.plotPath.empty()) analysis::prepareGainPlot(options.plotPath);
        const loader::PluginModule module = loadModule(modulePath);
        // With the audio on standard output, every message goes to standard
        // error.
        FILE* messages = output == process::standardOutput ? stderr : stdout;
        printSummary(process::processFile(module, input, output, options), messages);
        // processFile() reports its failures by throwing, so reaching this line is success.
        return exitCode(common::ExitStatus::success);
    }
};

// The common forms of `process`, read without the parser, whose set-up is
// most of a short file's start-up: flags and the options that take a word,
// each word its own argument (`--set NAME=VALUE`, not `--set=NAME=VALUE`),
// and MODULE [INPUT [OUTPUT]] in any place among them. Answers false, having
// set nothing, for anything else: the parser then reads it, with its
// checks and its messages (an unknown or repeated option, a value that
// starts with a dash or is empty, a word for an option's value missing,
// `-` or `--`, too many or too few names, help).
bool readPlain(int argc, char** argv, ProcessCommand& command)
{
    // Three words are the least that can run: the program, `process` and a MODULE. The subcommand
    // must be the very next word; options ahead of it are the parser's.
    if (argc < 3 || std::strcmp(argv[1], "process") != 0) return false;
    // Everything is read into this object first and moved to `command` at the end, which is how a
    // refusal halfway leaves `command` untouched.
    ProcessCommand read;
    // The tables below pair each name with a pointer into `read`. They hold only until `read` is
    // moved from, which is why the move is the last step.
    struct Flag {
        const char* name;
        bool* value;
    };
    const Flag flags[] = {{"--no-auto", &read.shared.noAuto},
                          {"--keep-latency", &read.shared.process.keepLatency},
                          {"--force", &read.shared.process.force},
                          {"--quiet", &read.shared.quiet},
                          {"--strict", &read.shared.process.strict},
                          {"-n", &read.noAudio},
                          {"--no-audio", &read.noAudio}};
    struct Word {
        const char* name;
        std::string* value;
    };
    // Only options whose text the parser would take unchecked are listed. --block, --max-memory,
    // --quality and --bitrate-mode have checks of their own, so they are not found here and send
    // the line to the parser.
    const Word words[] = {{"--program", &read.shared.program},
                          {"--channels", &read.shared.channels},
                          {"--sample-type", &read.shared.process.sampleType},
                          {"--type", &read.shared.process.streamType},
                          {"--plot", &read.shared.process.plotPath}};
    // Names fill these in order: the first is MODULE, the second INPUT, the third OUTPUT, and a
    // fourth is refused.
    std::string* names[] = {&read.modulePath, &read.input, &read.output};
    size_t named = 0;
    for (int i = 2; i < argc; ++i) {
        const char* argument = argv[i];
        // An empty word goes to the parser, whose count of each option lets run() tell an empty
        // INPUT from one left out. That is what allows run() to skip those tests for a plain line.
        if (argument[0] == '\0') return false;
        if (argument[0] != '-') {
            if (named == std::size(names)) return false;
            *names[named++] = argument;
            continue;
        }
        const auto flag = std::find_if(std::begin(flags), std::end(flags),
                                       [&](const Flag& entry) { return std::strcmp(entry.name, argument) == 0; });
        if (flag != std::end(flags)) {
            // -n and --no-audio are one flag.
            if (*flag->value) return false;
            *flag->value = true;
            continue;
        }
        // Tested before the option is even known, so `--plot` as the last word, `--program -1` and
        // `--help` on its own all go to the parser. Past this line argv[i + 1] exists and is not
        // empty.
        if (i + 1 == argc || argv[i + 1][0] == '-' || argv[i + 1][0] == '\0') return false;
        const char* value = argv[++i];
        // Handled apart from the table because it may be repeated; the values are kept in their
        // order.
        if (std::strcmp(argument, "--set") == 0) {
            read.shared.sets.emplace_back(value);
            continue;
        }
        const auto word = std::find_if(std::begin(words), std::end(words),
                                       [&](const Word& entry) { return std::strcmp(entry.name, argument) == 0; });
        // Values are never empty here, so a field that already holds text means the option was
        // given before, and the repeat is left to the parser.
        if (word == std::end(words) || !word->value->empty()) return false;
        *word->value = value;
    }
    if (named == 0) return false;
    read.plain = true;
    // The flags and words found so far reach the caller only now, with at least a MODULE among
    // them.
    command = std::move(read);
    return true;
}

// Many files through one module. The inputs come from the command line, from a list, or from both,
// and are planned together before a shard of them is picked.
struct BatchCommand {
    std::string modulePath;
    SharedOptions shared;
    process::BatchLayout layout;
    std::vector<std::string> inputs;
    std::string filesFrom, shard, reportPath;
    bool nulSeparated = false;
    // hardware_concurrency() may answer 0 when the number is unknown, which the clamp raises to 1
    // job. The upper bound is the one that --jobs is checked against, so the default never lies
    // outside what a user could ask for.
    int jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, audiofile::temporaryFileSlots / 2);

    CLI::App* define(CLI::App& app)
    {
        CLI::App* batch = app.add_subcommand(
            "batch", "run many files through a module, each with its own effect: progress over the whole batch, "
                     "\"ok\" lines on stdout, \"FAIL\" and \"skip\" lines (an output that exists, unless --force) "
                     "and the closing totals on stderr");
        addProcessingOptions(*batch, shared);
        batch
            ->add_option("--out-dir", layout.outDir,
                         "folder for the results, where the inputs' folders are mirrored (relative to --base) with "
                         "the inputs' file names")
            ->required();
        batch->add_option("--base", layout.base,
                          "the folder whose layout is mirrored under --out-dir (default: the inputs' common folder)");
        batch->add_option("--type", layout.type,
                          "the outputs' format, as an extension (" + audiofile::outputExtensions() +
                              "); default: each input's own");
        batch->add_flag("--plot", layout.plot,
                        "draw a picture of each file beside its output, the output's name with .png");
        batch->add_option("--files-from", filesFrom,
                          "LIST: read the inputs from this file, one path a line (- for standard input), after any "
                          "INPUT");
        batch->add_flag("-0,--null", nulSeparated, "the --files-from list is NUL-separated (find -print0)");
        batch->add_option("--shard", shard,
                          "K/N: process only shard K (from 0) of N of the list: its files number K, K+N, K+2N, ... "
                          "counted from 0 (a job array task's share, --shard $SLURM_ARRAY_TASK_ID/N)");
        batch->add_option("--report", reportPath,
                          "FILE.jsonl: append a JSON line per file (input, output, status, length, settings, silenced "
                          "share, damage, time taken); each line whole, even when the batch is interrupted");
        batch->add_option("--jobs", jobs, "files processed at once (default: the number of cores)")
            ->check(wholeNumber)
            ->check(CLI::Range(1, audiofile::temporaryFileSlots / 2));
        batch->add_option("MODULE", modulePath, "the module file")->required();
        batch->add_option("INPUT", inputs, "audio files to process");
        return batch;
    }

    // Refuses what can be refused from the words and the list alone, then plans, and loads the
    // module only when the plan stands. The report is opened last, so a run that fails earlier
    // never gets to it.
    int run()
    {
        const process::ProcessOptions options = processOptions(shared);
        if (nulSeparated && filesFrom.empty()) throw common::usageError("-0 is for the --files-from list");
        // The list's paths follow those of the command line, which fixes their numbers for
        // --shard. The returned list lives until the loop ends, so its strings can be moved out.
        if (!filesFrom.empty())
            for (std::string& path : process::readFileList(filesFrom, nulSeparated))
                inputs.push_back(std::move(path));
        if (layout.outDir.empty()) throw common::usageError("--out-dir is empty: name a folder for the results");
        // Tested once both sources are joined, so an empty path is refused wherever it came from.
        if (std::find(inputs.begin(), inputs.end(), std::string()) != inputs.end())
            throw common::usageError("an INPUT is empty: name a file");
        if (inputs.empty())
            throw common::usageError(filesFrom.empty() ? "batch needs INPUT files or --files-from LIST"
                                                       : "the list " + filesFrom + " names no file");
        // The whole list is planned, so that every shard of it places its
        // files alike, and refused before any work.
        const std::vector<process::BatchItem> all = process::planBatch(inputs, layout);
        const std::vector<process::BatchItem> items =
            shard.empty() ? all : process::shareOf(all, process::parseShard(shard));
        // Takes the whole batch rather than this shard's files, so every shard of one list makes
        // the same check.
        process::checkReportPlace(reportPath, all, {modulePath, filesFrom});
        // A shard can be left without files, as when there are more shards than inputs, and
        // front() of an empty vector is undefined.
        if (layout.plot && !items.empty()) analysis::prepareGainPlot(items.front().plot);
        const loader::PluginModule module = loadModule(modulePath);
        process::BatchReport report(reportPath);
        const bool allDone = process::runBatch(module, items, options, jobs, report);
        // A file that fails does not throw out of the batch; it only turns the answer of
        // runBatch() to false, and with it the exit status.
        return exitCode(allDone ? common::ExitStatus::success : common::ExitStatus::failed);
    }
};

// The longest a check or a soak may be asked to take: eleven days.
constexpr double maxValidateSeconds = 1e6;

// Either the battery of checks or, when --soak is given, a soak in its place. The seed is kept in
// 64 bits so that -1 can mean "not given" while all of 0 to 4294967295 remain usable as seeds.
struct ValidateCommand {
    validate::ValidateOptions options;
    int64_t seed = -1;
    double soakSeconds = 0;
    int32_t soakBlock = 512;

    CLI::App* define(CLI::App& app)
    {
        CLI::App* validate = app.add_subcommand(
            "validate",
            "run a battery of checks on a module, each in a process of its own; exit status 0 when all pass");
        validate->add_option("--seed", seed, "seed of every random choice (default: a fresh one, printed)")
            ->check(wholeNumber)
            ->check(CLI::Range(int64_t{0}, int64_t{UINT32_MAX}));
        validate->add_flag("--strict", options.strict,
                           "also fail answers the interface leaves to the effect (values outside 0 to 1 read back "
                           "after infinities or values outside 0 to 1, non-zero answers to unknown requests; a NaN "
                           "that reads back as NaN is fair)");
        validate->add_option("--timeout", options.timeoutSeconds, "seconds each check may take")
            ->check(numberWithin(0, maxValidateSeconds, true))
            ->capture_default_str();
        // Zero is excluded, so a soakSeconds of 0 can only mean that --soak was left out, which
        // run() relies on to choose between the two.
        validate
            ->add_option("--soak", soakSeconds,
                         "instead of the checks: this many seconds of stereo audio at 48 kHz with every "
                         "parameter changed every 512 frames; prints a digest of the output and the peak memory")
            ->check(numberWithin(0, maxValidateSeconds, true));
        validate->add_option("--block", soakBlock, "frames per block of the soak; 0 for random sizes")
            ->check(wholeNumber)
            ->check(CLI::Range(0, 16384))
            ->capture_default_str();
        validate->add_option("MODULE", options.modulePath, "the module file")->required();
        return validate;
    }

    int run()
    {
        // The range check on --seed guarantees that the cast loses nothing. 0 is a seed like the
        // others, hence the test for >= 0 rather than for non-zero.
        options.seed = seed >= 0 ? static_cast<uint32_t>(seed) : validate::freshSeed();
        // soakModule() answers an exit status itself, whereas validateModule() below answers how
        // many checks failed, which still has to be turned into one.
        if (soakSeconds > 0)
            return validate::soakModule(
                validate::SoakOptions{options.modulePath, options.seed, soakSeconds, soakBlock});
        const int failed = validate::validateModule(options);
        return exitCode(failed == 0 ? common::ExitStatus::success : common::ExitStatus::failed);
    }
};

#if defined(SFX_LIVE_HOST)
// The real-time counterpart of process. Most options go straight into LiveOptions; the two flags
// about the status line are kept apart and merged in run().
struct LiveCommand {
    live::LiveOptions options;
    bool status = false, quiet = false;

    CLI::App* define(CLI::App& app)
    {
        CLI::App* live = app.add_subcommand(
            "live", "run a module in real time as a JACK client, with a status line and commands on standard input (" +
                        std::string(live::liveCommandsHelp) + ")");
        live->add_option("--program", options.program, "select this program (index) before any --set")
            ->check(CLI::NonNegativeNumber);
        live->add_option("--set", options.sets, "NAME=VALUE: set a parameter as `process --set` does (not auto)")
            ->take_all()
            ->allow_extra_args(false);
        live->add_option("--connect-in", options.connectIn,
                         "PORT: connect this JACK port to the next input (default: the system's capture ports)")
            ->take_all()
            ->allow_extra_args(false);
        live->add_option("--connect-out", options.connectOut,
                         "PORT: connect the next output to this JACK port (default: the system's playback ports)")
            ->take_all()
            ->allow_extra_args(false);
        live->add_flag("--no-connect", options.noConnect, "no connections to the system's ports by default");
        live->add_option("--auto", options.autoSeconds,
                         "SECONDS: once that much input has come in, measure it and choose the gate's settings as "
                         "process does (the command auto does it again, over the last SECONDS; default 10)")
            ->check(numberWithin(1, 600));
        live->add_option("--name", options.clientName, "JACK client name")->capture_default_str();
        live->add_flag("--status", status, "show the status line also when stderr is not a terminal");
        live->add_flag("--quiet", quiet, "no status line");
        live->add_option("MODULE", options.modulePath, "the module file")->required();
        return live;
    }

    int run()
    {
        // --quiet wins when both flags are given. With neither, the choice is left to the
        // automatic setting, which --status exists to override.
        options.status = quiet    ? live::LiveOptions::Status::off
                         : status ? live::LiveOptions::Status::on
                                  : live::LiveOptions::Status::automatic;
        return live::runLive(options);
    }
};
#endif

// Runs a parsed subcommand, its failures reported on stderr.
template <typename Run> int reported(Run run)
{
    // HostError is caught ahead of the general case because it carries an exit status of its own,
    // such as that for wrong usage; other standard exceptions all end as a plain failure.
    try {
        return run();
    } catch (const common::HostError& error) {
        std::fprintf(stderr, "sfxhost: %s\n", common::printedText(error.what()).c_str());
        return static_cast<int>(error.status());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sfxhost: %s\n", common::printedText(error.what()).c_str());
        return exitCode(common::ExitStatus::failed);
    }
}

} // namespace

// Tries the plain reader first, then sets up the parser, looks for unknown words, parses, and runs
// the one subcommand that was parsed. Wrong usage found on the way returns before any command
// runs.
int runCommandLine(int argc, char** argv)
{
    if (ProcessCommand plain; readPlain(argc, argv, plain)) return reported([&] { return plain.run(); });

    CLI::App app{"sfxhost: runs audio files through effect modules and shows what they did", "sfxhost"};
    app.require_subcommand(1);
    // The same options everywhere: on Windows too a word starting with a
    // slash is a path (as shells there pass them), never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("sfxhost ") + SFX_VERSION + " (answers host version " +
                                          std::to_string(loader::sfxhostVersion) + " to modules)");

    // Only the subcommand that the first word names is defined (its options
    // and their help texts are most of the start-up's work); all of them
    // where no word names one, for the help and the messages that list them;
    // none for the version alone.
    const std::string named = namedSubcommand(argc, argv);
    const bool versionAlone = argc == 2 && std::strcmp(argv[1], "--version") == 0;
    // `sfxhost process a.so b.wav --block 64` defines process alone, `sfxhost --help` defines them
    // all, and `sfxhost --version` none.
    auto wanted = [&](const char* name) { return !versionAlone && (named.empty() || named == name); };
    // All command objects exist whether or not they are defined, at the level of the function,
    // because the parser writes into their fields and the closing lambda reads them after the
    // parse.
    InfoCommand info;
    ProcessCommand process;
    BatchCommand batch;
    ValidateCommand validate;
    // The pointers belong to `app`. Null marks a subcommand that was not defined, so each is
    // tested before parsed() is asked.
    const CLI::App* infoCommand = wanted("info") ? info.define(app) : nullptr;
    const CLI::App* processCommand = wanted("process") ? process.define(app) : nullptr;
    const CLI::App* batchCommand = wanted("batch") ? batch.define(app) : nullptr;
    const CLI::App* validateCommand = wanted("validate") ? validate.define(app) : nullptr;
#if defined(SFX_LIVE_HOST)
    LiveCommand live;
    const CLI::App* liveCommand = wanted("live") ? live.define(app) : nullptr;
#endif

    // CLI11 takes a vector of words in reverse, since it consumes them from the back. The
    // program's own name, argv[0], is left out.
    std::vector<std::string> arguments;
    for (int i = argc - 1; i >= 1; --i)
        arguments.push_back(argv[i]);
    try {
        // Must precede the parse, which would stop at the same words with a less helpful message.
        // It needs the subcommands to be defined already, as their names and options are what it
        // compares with.
        if (const std::optional<std::string> unknown = unknownWords(app, argc, argv)) {
            std::fprintf(stderr, "sfxhost: %s (sfxhost --help tells more)\n", common::printedText(*unknown).c_str());
            return static_cast<int>(common::ExitStatus::usage);
        }
        // Help and version requests leave the parse as exceptions too. They derive from
        // ParseError, so their handlers must stand before its handler, or asking for help would be
        // reported as wrong usage; exit() prints what was asked for and answers the status.
        app.parse(arguments);
    } catch (const CLI::CallForHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForAllHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForVersion& request) {
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "sfxhost: %s (sfxhost --help tells more)\n", common::printedText(error.what()).c_str());
        return exitCode(common::ExitStatus::usage);
    }

    // Runs outside the parser's try block, so failures of the command itself are worded and given
    // a status by reported(), without the hint at --help that follows wrong usage.
    return reported([&] {
        if (infoCommand && infoCommand->parsed()) return info.run();
        if (processCommand && processCommand->parsed()) return process.run();
        if (batchCommand && batchCommand->parsed()) return batch.run();
        if (validateCommand && validateCommand->parsed()) return validate.run();
#if defined(SFX_LIVE_HOST)
        if (liveCommand && liveCommand->parsed()) return live.run();
#endif
        return exitCode(common::ExitStatus::success);
    });
}

} // namespace sfxhost::cli
