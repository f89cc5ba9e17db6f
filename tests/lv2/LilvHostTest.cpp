// The LV2 plug-ins in a small lilv host of our own: their description as
// lilv reads it, their samples against the module driven directly, restarts,
// two instances at once, the latency and gain ports, the rates they refuse,
// and the real-time safety of run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "ControlValues.h"
#include "GateSession.h"
#include "LilvTestHost.h"
#include "PluginUris.h"
#include "RealtimeWatch.h"
#include "TNoiseGate.h"
#include "TNoiseGateProgram.h"

namespace {

using sfxhost::loader::PluginModule;
using namespace sfxhost::realtime;

const LilvTestWorld& world()
{
    static const LilvTestWorld loaded(LV2_BUNDLE);
    return loaded;
}

const PluginModule& module()
{
    static const PluginModule loaded(NOISEGATE_MODULE);
    return loaded;
}

const char* uriFor(int32_t channels) { return channels == 1 ? PluginUris::mono : PluginUris::stereo; }

// The first frame and channel where two renderings differ, as text; empty when they agree to the bit.
std::string firstDifference(const std::vector<std::vector<float>>& expected,
                            const std::vector<std::vector<float>>& actual)
{
    if (expected.size() != actual.size()) return "channel counts differ";
    for (size_t c = 0; c < expected.size(); ++c) {
        if (expected[c].size() != actual[c].size()) return "lengths differ";
        for (size_t f = 0; f < expected[c].size(); ++f)
            if (std::memcmp(&expected[c][f], &actual[c][f], sizeof(float)) != 0)
                return "frame " + std::to_string(f) + " channel " + std::to_string(c) + ": module " +
                       std::to_string(expected[c][f]) + ", plug-in " + std::to_string(actual[c][f]);
    }
    return {};
}

// Whether the session's gate actually did something: some output samples
// silenced or scaled, so that a match means more than a delay.
bool gateActed(const GateSession& session, const std::vector<std::vector<float>>& output)
{
    for (size_t c = 0; c < output.size(); ++c)
        for (size_t f = 0; f < output[c].size(); ++f)
            if (output[c][f] == 0.0f && session.input[c][f] != 0.0f) return true;
    return false;
}

TEST(Lv2Description, PortsMatchTheModuleDefaults)
{
    LilvWorld* lilv = world().world();
    const TNoiseGateProgram defaults;
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(uriFor(channels));
        const LilvPlugin* plugin = world().plugin(uriFor(channels));
        EXPECT_EQ(lilv_plugin_get_num_ports(plugin), static_cast<uint32_t>(2 * channels + 6));

        LilvNode* type = lilv_new_uri(lilv, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        LilvNode* gateClass = lilv_new_uri(lilv, LV2_CORE__GatePlugin);
        EXPECT_TRUE(lilv_world_ask(lilv, lilv_plugin_get_uri(plugin), type, gateClass));
        lilv_node_free(gateClass);
        lilv_node_free(type);
        LilvNode* hardRT = lilv_new_uri(lilv, LV2_CORE__hardRTCapable);
        EXPECT_TRUE(lilv_plugin_has_feature(plugin, hardRT));
        lilv_node_free(hardRT);
        ASSERT_TRUE(lilv_plugin_has_latency(plugin));

        struct Expected {
            const char* symbol;
            float minimum, maximum, fallback;
        };
        const Expected controls[] = {
            {"threshold", -144.0f, -12.0f, defaultThresholdDecibels()},
            {"release_time", 1.0f, 5000.0f, defaults.releaseTime},
            {"release_sensitivity", 1.0f, 100.0f, defaults.releaseSensitivity},
            {"attack_sensitivity", 1.0f, 100.0f, defaults.attackSensitivity},
        };
        for (const Expected& control : controls) {
            SCOPED_TRACE(control.symbol);
            LilvNode* symbol = lilv_new_string(lilv, control.symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
            lilv_node_free(symbol);
            ASSERT_NE(port, nullptr);
            LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range(plugin, port, &fallback, &minimum, &maximum);
            ASSERT_TRUE(fallback && minimum && maximum);
            EXPECT_EQ(lilv_node_as_float(minimum), control.minimum);
            EXPECT_EQ(lilv_node_as_float(maximum), control.maximum);
            // Bit for bit: the default stands for the default program.
            EXPECT_EQ(lilv_node_as_float(fallback), control.fallback);
            lilv_node_free(fallback);
            lilv_node_free(minimum);
            lilv_node_free(maximum);
        }
    }
}

// Random blocks (empty ones too) with the controls moved between them: the
// plug-in's output equals the module's, in place and into buffers of its
// own, and the latency port holds the module's latency from the first block.
TEST(Lv2Plugin, MatchesTheModuleBitForBit)
{
    struct Case {
        int32_t channels;
        int32_t sampleRate;
        int32_t longestBlock;
        bool inPlace;
    };
    const Case cases[] = {
        {1, 48000, 1024, false}, {1, 44100, 97, true},    {2, 48000, 4096, true},
        {2, 44100, 512, false},  {2, 96000, 2000, false}, {2, 22050, 1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(uriFor(test.channels)) + " at " + std::to_string(test.sampleRate) +
                     " Hz, blocks up to " + std::to_string(test.longestBlock) + (test.inPlace ? ", in place" : ""));
        const int64_t frames = test.longestBlock == 1 ? test.sampleRate / 2 : 3 * test.sampleRate;
        const GateSession session =
            GateSession::random(7 + test.channels * 31 + static_cast<uint32_t>(test.sampleRate), test.sampleRate,
                                test.channels, frames, test.longestBlock, false);
        const auto expected = renderThroughModule(module(), session);
        ASSERT_TRUE(gateActed(session, expected));

        LilvTestInstance plugin(world(), uriFor(test.channels), test.sampleRate);
        ASSERT_TRUE(plugin.valid());
        std::vector<float> latencies;
        const auto actual = renderThroughPlugin(plugin, session, test.inPlace, &latencies);
        EXPECT_EQ(firstDifference(expected, actual), "");
        const auto latency = static_cast<float>(ModuleSession(module(), test.sampleRate, test.channels).latency());
        for (float reported : latencies)
            ASSERT_EQ(reported, latency);
    }
}

// A deactivate and activate starts the gate afresh, as a suspend and resume
// of the module does: an empty look-ahead, every gate as after a start; the
// controls stay as they were.
TEST(Lv2Plugin, ActivateAfterDeactivateStartsAfresh)
{
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(uriFor(channels));
        const GateSession session = GateSession::random(99 + channels, 48000, channels, 4 * 48000, 3000, true);
        int32_t restarts = 0;
        for (const SessionBlock& block : session.blocks)
            restarts += block.restart;
        ASSERT_GE(restarts, 2);

        LilvTestInstance plugin(world(), uriFor(channels), 48000);
        EXPECT_EQ(firstDifference(renderThroughModule(module(), session), renderThroughPlugin(plugin, session, false)),
                  "");
    }
}

// Two instances at once, each on a thread of its own, with settings and
// blocks of their own: neither disturbs the other.
TEST(Lv2Plugin, TwoInstancesAtOnceKeepApart)
{
    const GateSession sessions[] = {GateSession::random(5, 48000, 2, 4 * 48000, 700, true),
                                    GateSession::random(6, 48000, 1, 4 * 48000, 1300, true)};
    LilvTestInstance first(world(), uriFor(2), 48000), second(world(), uriFor(1), 48000);
    std::vector<std::vector<float>> outputs[2];
    std::thread other([&] { outputs[1] = renderThroughPlugin(second, sessions[1], true); });
    outputs[0] = renderThroughPlugin(first, sessions[0], false);
    other.join();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(firstDifference(renderThroughModule(module(), sessions[i]), outputs[i]), "") << "instance " << i;
}

// The latency port at every rate the plug-in takes, down to 8 Hz, whose one-
// slot look-ahead has no delay; below 8 Hz, above 1.5 MHz, or not a finite
// number, instantiate fails.
TEST(Lv2Plugin, LatencyFollowsTheRateAndLowRatesAreRefused)
{
    for (int32_t rate : {8, 15, 16, 22050, 44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        LilvTestInstance plugin(world(), uriFor(2), rate);
        ASSERT_TRUE(plugin.valid());
        plugin.activate();
        std::vector<float> left(64, 0.25f), right(64, -0.25f);
        plugin.run({left.data(), right.data()}, {left.data(), right.data()}, 64);
        EXPECT_EQ(plugin.latency(), static_cast<float>(TNoiseGate::latencyForRate(rate)));
        EXPECT_EQ(plugin.latency(), static_cast<float>(ModuleSession(module(), rate, 2).latency()));
        plugin.deactivate();
    }
    // The highest rate taken; past it, or not finite, instantiate fails
    // before it asks for any memory (a look-ahead at 1e12 Hz would be 500 GB).
    LilvTestInstance highest(world(), uriFor(2), 1'500'000.0);
    ASSERT_TRUE(highest.valid());
    highest.activate();
    std::vector<float> samples(64, 0.25f);
    highest.run({samples.data(), samples.data()}, {samples.data(), samples.data()}, 64);
    EXPECT_EQ(highest.latency(), static_cast<float>(TNoiseGate::latencyForRate(1'500'000)));
    highest.deactivate();
    const double infinity = std::numeric_limits<double>::infinity();
    for (double rate : {7.999, 1.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1'500'000.5, 3e9, 1e12,
                        infinity, -infinity}) {
        SCOPED_TRACE(rate);
        for (int32_t channels : {1, 2})
            EXPECT_FALSE(LilvTestInstance(world(), uriFor(channels), rate).valid());
    }
}

// The gain port: 0 dB while a tone passes, the floor once the gate has
// closed on the quiet hum after it, values between while it fades; in a
// host of blocks and in one of one frame a call.
TEST(Lv2Plugin, GainPortFollowsTheGate)
{
    constexpr int32_t rate = 48000;
    for (int32_t block : {256, 1}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        LilvTestInstance plugin(world(), uriFor(1), rate);
        plugin.setControls(controlsFor(GateSettings{-40, 20, 100, 50}));
        plugin.activate();
        std::vector<float> samples(static_cast<size_t>(block));
        std::vector<float> gains;
        for (int32_t n = 0; n < 6 * rate / block; ++n) {
            for (int32_t i = 0; i < block; ++i) {
                const auto frame = static_cast<float>(n * block + i);
                samples[static_cast<size_t>(i)] =
                    n * block + i < 2 * rate ? 0.5f * std::sin(frame * 0.05f) : 1e-4f * std::sin(frame * 0.01f);
            }
            plugin.run({samples.data()}, {samples.data()}, static_cast<uint32_t>(block));
            gains.push_back(plugin.gain());
        }
        plugin.deactivate();

        const size_t loudBlocks = static_cast<size_t>(2 * rate / block);
        for (size_t n = 0; n < loudBlocks; ++n)
            ASSERT_EQ(gains[n], 0.0f) << "block " << n;
        EXPECT_EQ(gains.back(), -144.0f);
        bool fading = false;
        for (size_t n = loudBlocks; n < gains.size(); ++n)
            fading |= gains[n] < -0.5f && gains[n] > -100.0f;
        EXPECT_TRUE(fading);
    }
}

// ---- How the host connects the audio ports ----------------------------------------------------

// Where a port points in every block: one of the host's four buffers, or
// nowhere. Before each block the host writes the left input into buffer 0,
// the right input into buffer 1 and other values into 2 and 3, and after it
// reads each output from its buffer.
constexpr int nowhere = -1;

struct Connections {
    const char* what;
    int32_t channels;
    int in[2];
    int out[2];
};

// The session through the plug-in with its ports connected so; an output
// that goes nowhere comes back empty.
std::vector<std::vector<float>> renderConnected(LilvTestInstance& instance, const GateSession& session,
                                                const Connections& connections)
{
    const auto frames = static_cast<size_t>(session.frames());
    std::vector<std::vector<float>> output(static_cast<size_t>(session.channels));
    std::array<std::vector<float>, 4> buffers;
    instance.activate();
    size_t at = 0;
    for (const SessionBlock& block : session.blocks) {
        if (block.settings) instance.setControls(controlsFor(*block.settings));
        for (size_t b = 0; b < buffers.size(); ++b) {
            buffers[b].resize(std::max<size_t>(block.frames, 1));
            std::fill_n(buffers[b].begin(), block.frames, 7.0f);
            if (b < static_cast<size_t>(session.channels))
                std::copy_n(session.input[b].begin() + static_cast<std::ptrdiff_t>(at), block.frames,
                            buffers[b].begin());
        }
        std::vector<float*> in, out;
        for (int32_t c = 0; c < session.channels; ++c) {
            in.push_back(connections.in[c] == nowhere ? nullptr : buffers[connections.in[c]].data());
            out.push_back(connections.out[c] == nowhere ? nullptr : buffers[connections.out[c]].data());
        }
        instance.run(in, out, block.frames);
        for (int32_t c = 0; c < session.channels; ++c)
            if (connections.out[c] != nowhere)
                output[c].insert(output[c].end(), buffers[connections.out[c]].begin(),
                                 buffers[connections.out[c]].begin() + block.frames);
        at += block.frames;
    }
    instance.deactivate();
    for (auto& channel : output)
        EXPECT_TRUE(channel.empty() || channel.size() == frames);
    return output;
}

// Bursts of a tone, a fifth of a second loud and as long nearly silent, a
// different tone on each channel.
std::vector<std::vector<float>> toneBursts(int32_t channels, int64_t frames)
{
    std::vector<std::vector<float>> input(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c)
        for (int64_t f = 0; f < frames; ++f) {
            const float level = (f / 9600) % 2 ? 1e-4f : 0.5f;
            input[c].push_back(level * std::sin(static_cast<float>(f) * (0.0288f + 0.011f * static_cast<float>(c))));
        }
    return input;
}

// Every way a host may connect the ports gives what the module gives on the
// inputs as the plug-in's input ports hold them: any output on any input's
// buffer (the bundle does not say in-place is broken, so a host may), and
// ports left unconnected as silence in, nowhere out. Blocks up to 3,000
// frames, past the plug-in's own buffers.
TEST(Lv2Plugin, AnyConnectionOfTheAudioPortsGivesTheModulesOutput)
{
    const Connections cases[] = {
        {"buffers of their own", 2, {0, 1}, {2, 3}},
        {"in place", 2, {0, 1}, {0, 1}},
        {"crossed: out_l on in_r, out_r on in_l", 2, {0, 1}, {1, 0}},
        {"out_l on in_r", 2, {0, 1}, {1, 3}},
        {"out_r on in_l", 2, {0, 1}, {2, 0}},
        {"both inputs on one buffer", 2, {0, 0}, {2, 3}},
        {"both inputs and out_r on one buffer", 2, {0, 0}, {2, 0}},
        {"in_r unconnected", 2, {0, nowhere}, {2, 3}},
        {"in_l unconnected, out_l on in_r", 2, {nowhere, 1}, {1, 3}},
        {"out_r unconnected", 2, {0, 1}, {0, nowhere}},
        {"no audio port connected", 2, {nowhere, nowhere}, {nowhere, nowhere}},
        {"mono, in place", 1, {0}, {0}},
        {"mono, input unconnected", 1, {nowhere}, {2}},
        {"mono, output unconnected", 1, {0}, {nowhere}},
    };
    // Speech at one frame a call too (a third of a second, past the ring
    // twice): the plug-in's and the engine's paths for a single frame.
    struct Material {
        bool tones;
        int32_t longestBlock;
    };
    for (const Connections& connections : cases)
        for (const Material material : {Material{false, 3000}, Material{true, 3000}, Material{false, 1}}) {
            const bool tones = material.tones;
            SCOPED_TRACE(std::string(connections.what) + (tones ? ", tones" : ", speech") +
                         (material.longestBlock == 1 ? ", one frame a call" : ""));
            const int32_t channels = connections.channels;
            GateSession session =
                GateSession::random(41 + channels, 48000, channels, material.longestBlock == 1 ? 16000 : 2 * 48000,
                                    material.longestBlock, false);
            // Speech over a noise floor crosses zero often, tones seldom: the
            // engine takes them by different paths.
            if (tones) session.input = toneBursts(channels, session.frames());
            GateSession heard = session; // the inputs as the input ports hold them
            for (int32_t c = 0; c < channels; ++c)
                heard.input[c] = connections.in[c] == nowhere ? std::vector<float>(session.input[c].size(), 0.0f)
                                                              : session.input[connections.in[c]];
            auto expected = renderThroughModule(module(), heard);
            for (int32_t c = 0; c < channels; ++c)
                if (connections.out[c] == nowhere) expected[c].clear();

            LilvTestInstance plugin(world(), uriFor(channels), 48000);
            ASSERT_TRUE(plugin.valid());
            EXPECT_EQ(firstDifference(expected, renderConnected(plugin, session, connections)), "");
            EXPECT_EQ(plugin.latency(), 5999.0f);
        }
}

// +Inf, -Inf and NaN reach the engine as 0: the output is the module's on
// the input with zeros in their places, and the gate closes as on it.
TEST(Lv2Plugin, NonFiniteInputIsGatedAsSilence)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Damage {
        const char* what;
        float value;
        int64_t first, count, every; // count samples from first, one in every
        int32_t channel;             // -1: both
    };
    const Damage cases[] = {
        {"one +Inf", inf, 30000, 1, 1, 0},
        {"one -Inf on both channels", -inf, 4800, 1, 1, -1},
        {"a run of NaN", nan, 50000, 2000, 1, 1},
        {"a negative NaN in every 97th sample", -nan, 0, 1000, 97, -1},
        {"+Inf in every other sample for a second", inf, 20000, 24000, 2, 0},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        const GateSession clean = GateSession::random(77, 48000, 2, 3 * 48000, 2000, false);
        GateSession dirty = clean, zeroed = clean;
        for (int32_t c = 0; c < 2; ++c) {
            if (damage.channel != -1 && damage.channel != c) continue;
            for (int64_t n = 0; n < damage.count; ++n) {
                const auto frame = static_cast<size_t>(damage.first + n * damage.every);
                dirty.input[c][frame] = damage.value;
                zeroed.input[c][frame] = 0.0f;
            }
        }
        const auto expected = renderThroughModule(module(), zeroed);
        ASSERT_TRUE(gateActed(zeroed, expected));
        for (const bool inPlace : {false, true}) {
            LilvTestInstance plugin(world(), uriFor(2), 48000);
            EXPECT_EQ(firstDifference(expected, renderThroughPlugin(plugin, dirty, inPlace)), "")
                << (inPlace ? "in place" : "buffers of their own");
            EXPECT_TRUE(std::isfinite(plugin.gain()));
        }
    }
}

// run allocates nothing, takes no lock, sleeps not and touches no file, also
// when every control moves before a block: the validator's watch counts
// every such call made on the thread while the plug-in runs.
TEST(Lv2Plugin, RunIsRealtimeSafe)
{
    if (RealtimeWatch::mode() != RealtimeWatchMode::counting) GTEST_SKIP() << RealtimeWatch::unavailableReason();
    {
        RealtimeWatch::reset();
        AudioEntryScope scope(true);
        auto allocated = std::make_unique<int>(1);
        ASSERT_GT(RealtimeWatch::counted().allocations, 0) << "the watch does not see an allocation";
    }
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(uriFor(channels));
        const GateSession session = GateSession::random(3 + channels, 48000, channels, 2 * 48000, 2048, false);
        LilvTestInstance plugin(world(), uriFor(channels), 48000);
        plugin.activate();
        std::vector<std::vector<float>> buffers = session.input;
        std::vector<float*> pointers(buffers.size());
        int64_t at = 0;
        int32_t changes = 0;
        for (const SessionBlock& block : session.blocks) {
            if (block.settings) {
                plugin.setControls(controlsFor(*block.settings));
                ++changes;
            }
            for (size_t c = 0; c < buffers.size(); ++c)
                pointers[c] = buffers[c].data() + at;
            RealtimeWatch::reset();
            {
                AudioEntryScope scope(true);
                plugin.run(pointers, pointers, block.frames);
            }
            const RealtimeViolations seen = RealtimeWatch::counted();
            ASSERT_EQ(seen.total(), 0) << "allocations " << seen.allocations << ", locks " << seen.locks << ", sleeps "
                                       << seen.sleeps << ", file accesses " << seen.fileAccesses;
            at += block.frames;
        }
        EXPECT_GT(changes, 3);
        plugin.deactivate();
    }
}

} // namespace
