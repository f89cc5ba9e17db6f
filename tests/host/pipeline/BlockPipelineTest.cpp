// The stages of file processing, in turn and overlapping: every block through
// every stage in order, no block's place in a ring reused while a later
// stage still needs it, and a failure anywhere stopping all of them and
// coming back as it was thrown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BlockPipeline.h"
#include "HostError.h"

using namespace sfxhost::common;
using namespace sfxhost::pipeline;

namespace {

struct ShapeCase {
    const char* name;
    int lookBack;
    bool overlap;
    bool stream = false;     // the number of blocks is found by reading
    int64_t inTurnFirst = 0; // overlapping: blocks run in turn before the threads start
    int ahead = PipelineShape::deepRing;
};

void PrintTo(const ShapeCase& test, std::ostream* out) { *out << test.name; }

class Pipeline : public testing::TestWithParam<ShapeCase> {};

// An uneven pace, different in each stage, so that each gets ahead of the
// others now and then.
void dawdle(int64_t block, int stage)
{
    if ((block * 7 + stage * 3) % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A stream's reads find, at block 150, that it has 150 blocks: that block is
// read, but neither processed nor written.
TEST_P(Pipeline, RunsEveryBlockThroughTheStagesInOrderWithinTheRings)
{
    const bool stream = GetParam().stream;
    const int64_t blocks = stream ? 150 : 200;
    const PipelineShape shape{stream ? PipelineShape::untilTheEnd : blocks, GetParam().lookBack, GetParam().overlap,
                              GetParam().inTurnFirst, GetParam().ahead};
    std::atomic<int64_t> read{0}, processed{0}, written{0};
    std::atomic<int> faults{0};
    auto expect = [&](bool holds) {
        if (!holds) ++faults;
    };
    const PipelineStages stages{[&](int64_t block) {
                                    expect(block == read);
                                    // Block k takes the place of block k - inputBlocks in the input
                                    // ring, which the effect's stage reads up to lookBack blocks back.
                                    expect(processed >= block - shape.inputBlocks() + shape.lookBack + 1);
                                    dawdle(block, 0);
                                    read = block + 1;
                                },
                                [&](int64_t block) {
                                    expect(block == processed && block < read);
                                    expect(read <= block - shape.lookBack + shape.inputBlocks());
                                    expect(written >= block - shape.outputBlocks() + 1);
                                    dawdle(block, 1);
                                    processed = block + 1;
                                },
                                [&](int64_t block) {
                                    expect(block == written && block < processed);
                                    expect(processed <= block + shape.outputBlocks());
                                    dawdle(block, 2);
                                    written = block + 1;
                                },
                                [&]() -> int64_t { return stream && read > blocks ? blocks : -1; }};

    runPipeline(shape, stages);
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(read, stream ? blocks + 1 : blocks);
    EXPECT_EQ(processed, blocks);
    EXPECT_EQ(written, blocks);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Pipeline,
                         testing::Values(ShapeCase{"InTurn", 0, false}, ShapeCase{"InTurnLookingBack", 3, false},
                                         ShapeCase{"Overlapping", 0, true},
                                         ShapeCase{"OverlappingLookingBack1", 1, true},
                                         ShapeCase{"OverlappingLookingBack5", 5, true},
                                         ShapeCase{"OverlappingShallow", 1, true, false, 0, PipelineShape::shallowRing},
                                         ShapeCase{"StreamInTurn", 2, false, true},
                                         ShapeCase{"StreamOverlapping", 2, true, true},
                                         ShapeCase{"StreamOverlappingAfterBlocksInTurn", 2, true, true, 4},
                                         ShapeCase{"StreamEndingInTurn", 2, true, true, 1000},
                                         ShapeCase{"StreamEndingAsTheTurnsEnd", 2, true, true, 150}),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

struct FailureCase {
    const char* name;
    int stage; // 0 read, 1 process, 2 write
    bool overlap;
};

void PrintTo(const FailureCase& test, std::ostream* out) { *out << test.name; }

class PipelineFailure : public testing::TestWithParam<FailureCase> {};

// The failure is the one thrown, no block gets past the stage that failed
// on it, and the stages after it stop instead of waiting for it for ever.
TEST_P(PipelineFailure, StopsEveryStageAndRethrowsTheFailure)
{
    constexpr int64_t failing = 7;
    const PipelineShape shape{1000, 1, GetParam().overlap};
    std::atomic<int64_t> done[3] = {0, 0, 0};
    auto stage = [&](int index) {
        return [&, index](int64_t block) {
            if (index == GetParam().stage && block == failing)
                throw fileError("out.wav", "cannot write: No space left on device");
            done[index] = block + 1;
        };
    };

    try {
        runPipeline(shape, PipelineStages{stage(0), stage(1), stage(2), {}});
        FAIL() << "no failure came back";
    } catch (const HostError& error) {
        EXPECT_EQ(error.status(), ExitStatus::failed);
        EXPECT_STREQ(error.what(), "out.wav: cannot write: No space left on device");
    }
    for (int later = GetParam().stage; later < 3; ++later)
        EXPECT_LE(done[later], failing) << "stage " << later;
    EXPECT_LT(done[0], shape.blocks);
}

INSTANTIATE_TEST_SUITE_P(Stages, PipelineFailure,
                         testing::Values(FailureCase{"ReadInTurn", 0, false}, FailureCase{"ProcessInTurn", 1, false},
                                         FailureCase{"WriteInTurn", 2, false}, FailureCase{"ReadOverlapping", 0, true},
                                         FailureCase{"ProcessOverlapping", 1, true},
                                         FailureCase{"WriteOverlapping", 2, true}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
