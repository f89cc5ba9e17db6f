// The built module's output for a fixed host session, and the engine's inner
// state over a fixed run, compared bit for bit with files made once. The same
// files serve every target, so the tests passing on all of them prove the
// targets agree.
//
// To make the files anew (after a deliberate change of the gate's output):
//   build/dev/tests/gate/gate_golden_test --write-golden
// Both are little-endian 32-bit words: the session's samples in the order it
// produces them, and the trace of the engine's state.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stdexcept>

#include "EngineStateTrace.h"
#include "GoldenScenario.h"
#include "PluginModule.h"

using namespace sfxhost::loader;

namespace {

// Little-endian 32-bit words, the same bytes on every target.
std::vector<uint32_t> readWords(const char* path)
{
    std::vector<uint32_t> words;
    if (std::FILE* file = std::fopen(path, "rb")) {
        unsigned char bytes[4];
        while (std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes)
            words.push_back(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        std::fclose(file);
    }
    return words;
}

bool writeWords(const char* path, const std::vector<uint32_t>& words)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = true;
    for (uint32_t word : words) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
        written = written && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    }
    return std::fclose(file) == 0 && written;
}

std::vector<uint32_t> sessionWords(const std::vector<float>& samples)
{
    std::vector<uint32_t> words;
    words.reserve(samples.size());
    for (float sample : samples)
        words.push_back(std::bit_cast<uint32_t>(sample));
    return words;
}

void expectSameWords(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    size_t differing = 0, first = actual.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        if (differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at word " << first << ": " << std::bit_cast<float>(actual[first])
                             << " instead of " << std::bit_cast<float>(expected[first]);
}

std::vector<uint32_t> runSession()
{
    PluginModule module(NOISEGATE_MODULE);
    if (!module.valid()) throw std::runtime_error(module.error());
    return sessionWords(runGoldenScenario(module.entry()));
}

TEST(Golden, TheModuleReproducesTheGoldenSession)
{
    const std::vector<uint32_t> expected = readWords(GOLDEN_SESSION_FILE);
    ASSERT_FALSE(expected.empty()) << "cannot read " << GOLDEN_SESSION_FILE;
    expectSameWords(runSession(), expected);
}

TEST(Golden, TheEngineStateFollowsTheGoldenTrace)
{
    const std::vector<uint32_t> expected = readWords(GOLDEN_STATE_FILE);
    ASSERT_FALSE(expected.empty()) << "cannot read " << GOLDEN_STATE_FILE;
    expectSameWords(traceEngineState(), expected);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--write-golden") == 0) {
        try {
            const std::vector<uint32_t> session = runSession(), state = traceEngineState();
            if (!writeWords(GOLDEN_SESSION_FILE, session) || !writeWords(GOLDEN_STATE_FILE, state)) {
                std::fprintf(stderr, "cannot write the golden files\n");
                return 1;
            }
            std::printf("wrote %zu samples to %s and %zu words to %s\n", session.size(), GOLDEN_SESSION_FILE,
                        state.size(), GOLDEN_STATE_FILE);
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
