// The built module's output for a fixed host session, compared bit for bit
// with a file made once. The same file serves every target, so the test
// passing on all of them proves they agree.
//
// To make the file anew (after a deliberate change of the gate's output):
//   build/dev/tests/gate/gate_golden_test --write-golden tests/data/golden-session.f32
// The file is little-endian 32-bit floats, the samples in the order the
// session produces them.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GoldenScenario.h"
#include "PluginModule.h"

namespace {

std::vector<float> readFloat32File(const char* path)
{
    std::vector<float> samples;
    if (std::FILE* file = std::fopen(path, "rb")) {
        unsigned char bytes[4];
        while (std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes) {
            const uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                  static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
            samples.push_back(std::bit_cast<float>(bits));
        }
        std::fclose(file);
    }
    return samples;
}

bool writeFloat32File(const char* path, const std::vector<float>& samples)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = true;
    for (float sample : samples) {
        const uint32_t bits = std::bit_cast<uint32_t>(sample);
        const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
        written = written && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    }
    return std::fclose(file) == 0 && written;
}

TEST(Golden, TheModuleReproducesTheGoldenSession)
{
    const std::vector<float> expected = readFloat32File(GOLDEN_FILE);
    ASSERT_FALSE(expected.empty()) << "cannot read " << GOLDEN_FILE;
    PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();

    const std::vector<float> output = runGoldenScenario(module.entry());

    ASSERT_EQ(output.size(), expected.size());
    size_t differing = 0, first = output.size();
    for (size_t i = 0; i < output.size(); ++i) {
        if (std::bit_cast<uint32_t>(output[i]) == std::bit_cast<uint32_t>(expected[i])) continue;
        if (differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << (first < output.size() ? output[first] : 0.0f)
                             << " instead of " << (first < output.size() ? expected[first] : 0.0f);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-golden") == 0) {
        PluginModule module(NOISEGATE_MODULE);
        if (!module.valid()) {
            std::fprintf(stderr, "%s\n", module.error().c_str());
            return 1;
        }
        const std::vector<float> output = runGoldenScenario(module.entry());
        if (!writeFloat32File(argv[2], output)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("wrote %zu samples to %s\n", output.size(), argv[2]);
        return 0;
    }
    return RUN_ALL_TESTS();
}
