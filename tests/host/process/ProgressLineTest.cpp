// The progress line fitted to the terminal's width: it never reaches the last
// column (where it would wrap and scroll), and what it leaves out as the
// width shrinks goes in order of what tells least.

#include <gtest/gtest.h>

#include "BatchRunner.h"
#include "ProgressBar.h"

using namespace sfxhost::process;

namespace {

struct WidthCase {
    const char* name;
    ProgressState state;
    int columns;
    std::vector<std::string> shown; // words the line must hold
    std::vector<std::string> left;  // and must not
};

void PrintTo(const WidthCase& test, std::ostream* out) { *out << test.name; }

class ProgressWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(ProgressWidths, FitsAndKeepsWhatTellsMost)
{
    const WidthCase& test = GetParam();
    const std::string line = progressLine(test.state, test.columns);
    EXPECT_LT(line.size(), static_cast<size_t>(test.columns)) << line;
    for (const std::string& word : test.shown)
        EXPECT_NE(line.find(word), std::string::npos) << line;
    for (const std::string& word : test.left)
        EXPECT_EQ(line.find(word), std::string::npos) << line;
}

const ProgressState file{"voice-with-noise.flac", 0.5, 36.2, 75, ""};
const ProgressState longName{std::string(70, 'x') + "-take-12.flac", 0.25, 3.0, 4000, ""};
const ProgressState batch{"batch", 0.4, -1, 42, "3/20 files  1.2 GB of 4.5 GB"};

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressWidths,
    testing::Values(
        WidthCase{"FileWide", file, 120, {"voice-with-noise.flac [", " 50%", "36x real time", "1:15 left"}, {}},
        WidthCase{"FileAt60", file, 60, {"voice-with-noise.flac [", " 50%", "1:15 left"}, {"real time"}},
        WidthCase{"FileAt40", file, 40, {"voice-with-noise.flac", " 50%", "1:15 left"}, {"[", "real time"}},
        WidthCase{"LongNameAt60", longName, 60, {"...", "take-12.flac", " 25%", "1:06:40 left"}, {"real time"}},
        WidthCase{"BatchWide", batch, 120, {"batch [", " 40%", "3/20 files  1.2 GB of 4.5 GB", "0:42 left"}, {}},
        WidthCase{"BatchAt60", batch, 60, {"batch", " 40%", "3/20 files", "0:42 left"}, {"["}},
        WidthCase{"BatchAt30", batch, 30, {"batch", " 40%", "0:42 left"}, {"files"}},
        WidthCase{"Narrowest", file, 8, {"50%"}, {}}),
    [](const testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

TEST(BatchTotals, CountFilesDoneFailedAndSkipped)
{
    EXPECT_EQ(batchTotals(20, 17, 2, 1), "20 files: 17 done, 2 failed, 1 skipped");
    EXPECT_EQ(batchTotals(1, 1, 0, 0), "1 file: 1 done, 0 failed, 0 skipped");
}

} // namespace
