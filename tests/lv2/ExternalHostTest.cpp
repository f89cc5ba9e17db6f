// The bundle in the tools and hosts that others wrote: the schema check of
// its Turtle, lv2info, lv2apply and ffmpeg's lv2 filter against sfxhost with
// the module, jalv under a JACK server of the test's own, and the install.

#include <gtest/gtest.h>

#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PluginUris.h"
#include "SpeechLikeSignal.h"

namespace fs = std::filesystem;

namespace {

const std::string bundle = LV2_BUNDLE;

// A folder of the test's own, removed afterwards.
class Scratch {
  public:
    Scratch()
    {
        char name[] = "/tmp/noisegate-lv2-test.XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("no scratch folder");
        path_ = name;
    }
    ~Scratch() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Audio {
    int channels = 0;
    std::vector<float> samples; // interleaved
    int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Speech-like material over a noise floor, a different speaker per channel, as a float WAV.
void writeInput(const fs::path& path, int channels, int sampleRate, int64_t frames)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<SpeechLikeSignal> signals;
    for (int c = 0; c < channels; ++c)
        signals.emplace_back(11 + c, sampleRate, c == 0 ? 40 : 80);
    std::vector<float> interleaved(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<size_t>(f * channels + c)] = signals[c].next();
    ASSERT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
    sf_close(file);
}

Audio readAudio(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    Audio audio;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// Empty when the first frames of both, as many as the shorter holds, agree
// bit for bit and the shorter holds at least minimumFrames; else what differs.
std::string compareSamples(const Audio& expected, const Audio& actual, int64_t minimumFrames)
{
    if (expected.channels != actual.channels) return "channel counts differ";
    const int64_t frames = std::min(expected.frames(), actual.frames());
    if (frames < minimumFrames) return "only " + std::to_string(frames) + " frames";
    for (int64_t i = 0; i < frames * expected.channels; ++i)
        if (std::memcmp(&expected.samples[static_cast<size_t>(i)], &actual.samples[static_cast<size_t>(i)],
                        sizeof(float)) != 0)
            return "frame " + std::to_string(i / expected.channels) + " channel " +
                   std::to_string(i % expected.channels) + ": sfxhost " +
                   std::to_string(expected.samples[static_cast<size_t>(i)]) + ", plug-in " +
                   std::to_string(actual.samples[static_cast<size_t>(i)]);
    return {};
}

// Whether the gate silenced some of the input.
bool silencedSome(const Audio& input, const Audio& output)
{
    const size_t count = std::min(input.samples.size(), output.samples.size());
    for (size_t i = 0; i < count; ++i)
        if (output.samples[i] == 0.0f && input.samples[i] != 0.0f) return true;
    return false;
}

// Settings as a user gives them, in whole numbers; a missing value is left at its default.
struct Settings {
    std::map<std::string, std::string> controls; // by port symbol
};

const std::map<std::string, std::string> parameterNames = {{"threshold", "Threshold"},
                                                           {"release_time", "Rel.Time"},
                                                           {"release_sensitivity", "Rel.Sens."},
                                                           {"attack_sensitivity", "Attack.Sens."}};

const std::vector<Settings> settingsTable = {
    {{}},
    {{{"threshold", "-50"}, {"release_time", "200"}}},
    {{{"threshold", "-30"}, {"release_time", "1"}, {"release_sensitivity", "100"}, {"attack_sensitivity", "1"}}},
    {{{"threshold", "-66"}, {"release_time", "5000"}, {"release_sensitivity", "1"}, {"attack_sensitivity", "100"}}},
    {{{"threshold", "-41"}, {"release_time", "20"}, {"release_sensitivity", "55"}, {"attack_sensitivity", "3"}}},
};

std::string describe(const Settings& settings)
{
    std::string text;
    for (const auto& [symbol, value] : settings.controls)
        text += symbol + "=" + value + " ";
    return text.empty() ? "defaults" : text;
}

// The module's rendering with the latency kept: sfxhost process, without
// auto (the module's own values for what the settings leave, its channels
// linked as the plug-in links them).
Audio throughSfxhost(const Scratch& scratch, const fs::path& input, const Settings& settings)
{
    std::vector<std::string> arguments = {SFXHOST, "process", "--no-auto", "--keep-latency", "--quiet", "--force"};
    for (const auto& [symbol, value] : settings.controls) {
        arguments.push_back("--set");
        arguments.push_back(parameterNames.at(symbol) + "=" + value);
    }
    const fs::path output = scratch / ("sfxhost-" + input.filename().string());
    arguments.insert(arguments.end(), {NOISEGATE_MODULE, input.string(), output.string()});
    const RunResult run = runProgram(arguments);
    if (run.status != 0) throw std::runtime_error("sfxhost failed: " + run.output);
    return readAudio(output);
}

const char* uriFor(int channels) { return channels == 1 ? PluginUris::mono : PluginUris::stereo; }

// LV2_PATH with the build's bundle and the LV2 schemas that lv2-dev installs.
ChildProcess::Options withLv2Path()
{
    return {{{"LV2_PATH", fs::path(bundle).parent_path().string() + ":" + LV2_SCHEMAS}}, false};
}

TEST(Lv2Bundle, TurtlePassesTheSchemasWithoutErrorOrWarning)
{
    // The schemas are the bundles of vocabularies alone, with no plug-in
    // binary in them; plug-ins installed beside them are not this test's
    // concern.
    std::vector<std::string> arguments = {SORD_VALIDATE};
    for (const auto& bundleEntry : fs::directory_iterator(LV2_SCHEMAS)) {
        bool binary = false;
        for (const auto& entry : fs::recursive_directory_iterator(bundleEntry.path()))
            binary = binary || entry.path().extension() == ".so";
        if (binary) continue;
        for (const auto& entry : fs::recursive_directory_iterator(bundleEntry.path()))
            if (entry.path().extension() == ".ttl") arguments.push_back(entry.path().string());
    }
    const size_t schemaFiles = arguments.size() - 1;
    ASSERT_GT(schemaFiles, 20u);
    arguments.push_back(bundle + "/manifest.ttl");
    arguments.push_back(bundle + "/noisegate.ttl");

    const RunResult run = runProgram(arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    // One line, the summary, and nothing else: no error and no warning.
    const std::string summary = "Found 0 errors among " + std::to_string(schemaFiles + 2) + " files";
    EXPECT_EQ(run.output.rfind(summary, 0), 0u) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

// The ports as lv2info shows them: symbol, range and default.
TEST(Lv2Bundle, Lv2infoListsThePortsWithRangesAndDefaults)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(uriFor(channels));
        const RunResult run = runProgram({LV2INFO, uriFor(channels)}, withLv2Path());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Class:             Gate Plugin\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Has latency:       yes, reported by port " + std::to_string(2 * channels + 5)),
                  std::string::npos);
        EXPECT_NE(run.output.find("http://lv2plug.in/ns/lv2core#hardRTCapable"), std::string::npos);

        // Each port's block: "Port N:" up to the next.
        std::map<std::string, std::string> blocks;
        std::istringstream lines(run.output);
        std::string line, symbol, block;
        while (std::getline(lines, line)) {
            if (line.find("\tPort ") == 0) {
                if (!symbol.empty()) blocks[symbol] = block;
                symbol.clear();
                block.clear();
            }
            if (line.find("Symbol:") != std::string::npos) symbol = line.substr(line.find_last_of(' ') + 1);
            block += line + "\n";
        }
        if (!symbol.empty()) blocks[symbol] = block;

        struct Expected {
            std::string symbol, minimum, maximum, fallback;
        };
        const std::vector<Expected> table = {
            {"threshold", "-144.000000", "-12.000000", "-48.164799"},
            {"release_time", "1.000000", "5000.000000", "100.000000"},
            {"release_sensitivity", "1.000000", "100.000000", "10.000000"},
            {"attack_sensitivity", "1.000000", "100.000000", "50.000000"},
            {"gain", "-144.000000", "0.000000", "0.000000"},
        };
        for (const Expected& port : table) {
            SCOPED_TRACE(port.symbol);
            ASSERT_TRUE(blocks.count(port.symbol)) << run.output;
            const std::string& text = blocks[port.symbol];
            EXPECT_NE(text.find("Minimum:     " + port.minimum), std::string::npos) << text;
            EXPECT_NE(text.find("Maximum:     " + port.maximum), std::string::npos) << text;
            EXPECT_NE(text.find("Default:     " + port.fallback), std::string::npos) << text;
        }
        ASSERT_TRUE(blocks.count("latency"));
        EXPECT_NE(blocks["latency"].find("http://lv2plug.in/ns/lv2core#latency"), std::string::npos);
        for (const std::string& audio : channels == 1 ? std::vector<std::string>{"in", "out"}
                                                      : std::vector<std::string>{"in_l", "in_r", "out_l", "out_r"})
            EXPECT_TRUE(blocks.count(audio)) << audio;
    }
}

// lv2apply runs the file through the plug-in without compensating the
// latency: the module's output with the latency kept, sample for sample.
TEST(Lv2Hosts, Lv2applyGivesTheModulesSamples)
{
    Scratch scratch;
    for (int channels : {1, 2}) {
        const fs::path input = scratch / ("input-" + std::to_string(channels) + ".wav");
        writeInput(input, channels, 44100, 4 * 44100);
        const Audio original = readAudio(input);
        for (const Settings& settings : settingsTable) {
            SCOPED_TRACE(std::string(uriFor(channels)) + ", " + describe(settings));
            const fs::path output = scratch / "lv2apply.wav";
            std::vector<std::string> arguments = {LV2APPLY, "-i", input.string(), "-o", output.string()};
            for (const auto& [symbol, value] : settings.controls)
                arguments.insert(arguments.end(), {"-c", symbol, value});
            arguments.push_back(uriFor(channels));
            const RunResult run = runProgram(arguments, withLv2Path());
            ASSERT_EQ(run.status, 0) << run.output;

            const Audio expected = throughSfxhost(scratch, input, settings);
            const Audio actual = readAudio(output);
            EXPECT_EQ(compareSamples(expected, actual, original.frames() - 4096), "");
            EXPECT_TRUE(silencedSome(original, actual));
        }
    }
}

// ffmpeg's lv2 filter, which hands the plug-in blocks of its own choosing.
TEST(Lv2Hosts, FfmpegLv2FilterGivesTheModulesSamples)
{
    Scratch scratch;
    for (int channels : {1, 2}) {
        const fs::path input = scratch / ("input-" + std::to_string(channels) + ".wav");
        writeInput(input, channels, 48000, 3 * 48000);
        const Audio original = readAudio(input);
        for (size_t row : {size_t{0}, size_t{1}, size_t{4}}) {
            const Settings& settings = settingsTable[row];
            SCOPED_TRACE(std::string(uriFor(channels)) + ", " + describe(settings));
            // The URI's colons escaped once for the option and once for the filter graph.
            std::string uri = uriFor(channels), filter = "lv2=p=";
            for (char character : uri)
                filter += character == ':' ? std::string("\\\\:") : std::string(1, character);
            std::string controls;
            for (const auto& [symbol, value] : settings.controls)
                controls += (controls.empty() ? "" : "|") + symbol + "=" + value;
            if (!controls.empty()) filter += ":c=" + controls;
            const fs::path output = scratch / "ffmpeg.wav";
            const RunResult run = runProgram({FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                              input.string(), "-af", filter, "-c:a", "pcm_f32le", output.string()},
                                             withLv2Path());
            ASSERT_EQ(run.status, 0) << filter << "\n" << run.output;

            const Audio expected = throughSfxhost(scratch, input, settings);
            const Audio actual = readAudio(output);
            EXPECT_EQ(compareSamples(expected, actual, original.frames()), "");
            EXPECT_TRUE(silencedSome(original, actual));
        }
    }
}

// Polls until check() holds or seconds have passed.
template <typename Check> bool eventually(Check check, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// jalv runs the stereo plug-in as a JACK client of a dummy server named for
// this test alone, tells JACK the plug-in's latency, processes for a few
// seconds, and exits cleanly when interrupted; the server is stopped by its pid.
TEST(Lv2Hosts, JalvRunsThePluginUnderJackAndStopsCleanly)
{
    const std::string server = "noisegate-lv2-" + std::to_string(getpid());
    ChildProcess jackd({JACKD, "-n", server, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"});
    ASSERT_EQ(runProgram({JACK_WAIT, "-s", server, "-w", "-t", "10"}).status, 0) << jackd.output();

    ChildProcess::Options options = withLv2Path();
    options.environment.emplace_back("JACK_DEFAULT_SERVER", server);
    options.holdInputOpen = true; // jalv's console stops at the end of its input
    ChildProcess jalv({JALV, "-n", "gate", "-c", "threshold=-40", uriFor(2)}, options);

    auto ports = [&] { return runProgram({JACK_LSP, "-s", server, "-l"}).output; };
    ASSERT_TRUE(eventually([&] { return ports().find("gate:out_r") != std::string::npos; }, 15.0))
        << jalv.output() << ports();
    for (const char* from : {"system:capture_1", "system:capture_2"})
        EXPECT_EQ(
            runProgram({JACK_CONNECT, "-s", server, from, std::string("gate:in_") + (from[15] == '1' ? "l" : "r")})
                .status,
            0);
    EXPECT_NE(ports().find("gate:out_l\n\tport playback latency = [ 5999 5999 ] frames"), std::string::npos) << ports();

    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(jalv.running()) << jalv.output();
    jalv.signal(SIGINT);
    EXPECT_EQ(jalv.wait(10.0), 0) << jalv.output();
    EXPECT_NE(jalv.output().find("threshold = -40"), std::string::npos) << jalv.output();

    jackd.signal(SIGTERM);
    EXPECT_NE(jackd.wait(15.0), -1) << "jackd did not stop";
}

// One command installs the bundle: with a prefix into PREFIX/lib/lv2, alone
// (--component lv2) without one (as CMake chose it) into ~/.lv2; there lilv
// finds both plug-ins.
TEST(Lv2Install, OneCommandInstallsTheBundle)
{
    Scratch scratch;
    const fs::path prefix = scratch / "prefix", home = scratch / "home";
    const RunResult withPrefix =
        runProgram({CMAKE_COMMAND_PATH, "--install", BUILD_FOLDER, "--prefix", prefix.string()});
    ASSERT_EQ(withPrefix.status, 0) << withPrefix.output;
    std::vector<fs::path> installed = {prefix / "lib/lv2/noisegate.lv2"};

    if (std::string(DEFAULT_INSTALL_PREFIX).empty()) {
        std::cout << "this build folder was configured with a prefix; the install into ~/.lv2 is not tried\n";
    } else {
        fs::create_directories(home);
        const RunResult toHome = runProgram({CMAKE_COMMAND_PATH, "--install", BUILD_FOLDER, "--component", "lv2"},
                                            {{{"HOME", home.string()}}, false});
        ASSERT_EQ(toHome.status, 0) << toHome.output;
        installed.push_back(home / ".lv2/noisegate.lv2");
    }
    for (const fs::path& folder : installed) {
        SCOPED_TRACE(folder.string());
        for (const char* file : {"manifest.ttl", "noisegate.ttl", "noisegate.so"})
            EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
        const RunResult listed = runProgram({LV2LS}, {{{"LV2_PATH", folder.parent_path().string()}}, false});
        EXPECT_EQ(listed.output, std::string(PluginUris::mono) + "\n" + PluginUris::stereo + "\n");
    }
}

} // namespace
