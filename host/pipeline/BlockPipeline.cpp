#include "BlockPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "ThreadCrashStack.h"

namespace sfxhost::pipeline {

namespace {

// How many blocks each stage has finished, and whether processing has
// stopped. A hand-over happens once a block (thousands of frames), so one
// lock serves all three stages.
//
// Each of the three threads waits on a condition of its own, and a stage
// that finishes a block wakes only a thread whose condition now holds: no
// thread is woken to find that it must sleep again. A thread that must wait
// may also ask to sleep until a batch of blocks is ready (within what the
// rings allow), so that it is woken once for the batch, not once a block.
class StageCounts {
  public:
    enum Stage { read, processed, written };
    enum Waiter { reading, processing, writing };

    // Every stage has finished `done` blocks already.
    StageCounts(int64_t total, int64_t done) : done_{done, done, done}, total_(total) {}

    // The stage has finished `blocks` blocks, and the stream has at most
    // `total` (-1: as many as known before).
    void finished(Stage stage, int64_t blocks, int64_t total = -1)
    {
        bool wake[3] = {};
        {
            std::lock_guard lock(mutex_);
            done_[stage] = blocks;
            if (total >= 0) total_ = std::min(total_, total);
            for (int w = 0; w < 3; ++w) {
                if (!waits_[w].sleeping || !ready(waits_[w].condition)) continue;
                waits_[w].sleeping = false;
                wake[w] = true;
            }
        }
        for (int w = 0; w < 3; ++w)
            if (wake[w]) waits_[w].changed.notify_one();
    }

    // Waits until `stage` has finished `blocks` blocks; false when processing
    // stopped instead. Once it must sleep, it sleeps until `batch` blocks
    // more than that are done (or all of the stream's).
    bool await(Waiter waiter, Stage stage, int64_t blocks, int64_t batch = 1)
    {
        std::unique_lock lock(mutex_);
        sleepUntil(lock, waiter, Condition{stage, blocks, blocks + batch - 1, false});
        return !stopped_;
    }

    // Waits until `stage` has finished block `block`; false when processing
    // stopped, or the block lies beyond the stream's end. Batches as await.
    bool awaitBlock(Waiter waiter, Stage stage, int64_t block, int64_t batch = 1)
    {
        std::unique_lock lock(mutex_);
        sleepUntil(lock, waiter, Condition{stage, block + 1, block + batch, true});
        return !stopped_ && block < total_;
    }

    int64_t total()
    {
        std::lock_guard lock(mutex_);
        return total_;
    }

    // Stops processing for the first failure; later ones follow from it.
    void fail(std::exception_ptr failure)
    {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = failure;
            stopped_ = true;
            for (Wait& wait : waits_)
                wait.sleeping = false;
        }
        for (Wait& wait : waits_)
            wait.changed.notify_one();
    }

    void rethrowFailure() const
    {
        if (failure_) std::rethrow_exception(failure_);
    }

  private:
    // What a thread waits for: `need` blocks of `stage` (or, untilBlock, the
    // stream's end before them), and, once asleep, `batch` blocks of it.
    struct Condition {
        Stage stage = read;
        int64_t need = 0, batch = 0;
        bool untilBlock = false;
    };
    struct Wait {
        Condition condition;
        bool sleeping = false;
        std::condition_variable changed;
    };

    // Whether the wait is over; once it is, it stays over (the counts only
    // grow, the stream's length only shrinks).
    bool ready(const Condition& condition, bool asleep = true) const
    {
        if (stopped_ || (condition.untilBlock && total_ < condition.need)) return true;
        const int64_t wanted = asleep ? std::max(condition.need, std::min(condition.batch, total_)) : condition.need;
        return done_[condition.stage] >= wanted;
    }

    void sleepUntil(std::unique_lock<std::mutex>& lock, Waiter waiter, const Condition& condition)
    {
        if (ready(condition, false)) return;
        Wait& wait = waits_[waiter];
        wait.condition = condition;
        wait.sleeping = true;
        wait.changed.wait(lock, [&] { return ready(wait.condition); });
        wait.sleeping = false;
    }

    std::mutex mutex_;
    Wait waits_[3];
    int64_t done_[3] = {};
    int64_t total_;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

// The stream's number of blocks as far as the reads so far have found it.
int64_t blocksFound(const PipelineShape& shape, const PipelineStages& stages)
{
    const int64_t found = stages.blocks ? stages.blocks() : -1;
    return found >= 0 ? std::min(found, shape.blocks) : shape.blocks;
}

// Runs blocks from `from` until `until` in turn; answers the blocks done, or
// -1 when the stream ended within them.
int64_t runInTurn(const PipelineShape& shape, const PipelineStages& stages, int64_t from, int64_t until)
{
    for (int64_t block = from; block < std::min(until, shape.blocks); ++block) {
        stages.read(block);
        if (block >= blocksFound(shape, stages)) return -1;
        stages.process(block);
        stages.write(block);
    }
    return until < blocksFound(shape, stages) ? until : -1;
}

} // namespace

void runPipeline(const PipelineShape& shape, const PipelineStages& stages)
{
    const int64_t inTurn = runInTurn(shape, stages, 0, shape.overlap ? shape.inTurnFirst : shape.blocks);
    if (inTurn < 0) return;

    StageCounts counts(blocksFound(shape, stages), inTurn);
    // A stage that must wait for room in a ring sleeps until half of the
    // ring is free, and the writer, once it has caught up, until half of
    // its ring is full again: each is woken once for a few blocks, and the
    // stage that woke it still has the other half to go on with. The
    // effect goes on as soon as a block has been read (made to wait for
    // two, it ran measurably slower): the reader keeps ahead of it.
    const int64_t batch = std::max(shape.ahead / 2, 1);
    auto guarded = [&counts](auto loop) {
        try {
            loop();
        } catch (...) {
            counts.fail(std::current_exception());
        }
    };
    // Block k takes the input ring's place of block k - inputBlocks, which
    // the effect's stage is done with once it has passed block k -
    // inputBlocks + lookBack; an output block's place is free once it has
    // been written.
    auto reading = [&] {
        for (int64_t block = inTurn; block < counts.total(); ++block) {
            if (!counts.await(StageCounts::reading, StageCounts::processed,
                              block - shape.inputBlocks() + shape.lookBack + 1, batch))
                return;
            stages.read(block);
            counts.finished(StageCounts::read, block + 1, blocksFound(shape, stages));
        }
    };
    auto processing = [&] {
        for (int64_t block = inTurn;; ++block) {
            if (!counts.awaitBlock(StageCounts::processing, StageCounts::read, block) ||
                !counts.await(StageCounts::processing, StageCounts::written, block - shape.outputBlocks() + 1, batch))
                return;
            stages.process(block);
            counts.finished(StageCounts::processed, block + 1);
        }
    };
    auto writing = [&] {
        for (int64_t block = inTurn;; ++block) {
            if (!counts.awaitBlock(StageCounts::writing, StageCounts::processed, block, batch)) return;
            stages.write(block);
            counts.finished(StageCounts::written, block + 1);
        }
    };

    // The reader and the writer on threads of their own, each with a stack
    // for the crash handler, begin once both have started. Where one cannot
    // be started (a limit of processes, ulimit -u), the other leaves at once
    // and the rest of the blocks run in turn on this thread, as a short
    // stream's do: the same output, only later.
    std::promise<bool> bothStarted;
    const std::shared_future<bool> begin = bothStarted.get_future().share();
    // Each thread waits through a copy of its own.
    auto stage = [&](auto loop) {
        return [&guarded, begin, loop] {
            const common::ThreadCrashStack crashStack;
            if (begin.get()) guarded(loop);
        };
    };
    std::thread reader, writer;
    try {
        reader = std::thread(stage(reading));
        writer = std::thread(stage(writing));
    } catch (const std::system_error&) {
    }
    const bool overlapping = writer.joinable();
    bothStarted.set_value(overlapping);
    if (!overlapping) {
        if (reader.joinable()) reader.join();
        runInTurn(shape, stages, inTurn, shape.blocks);
        return;
    }
    guarded(processing);
    reader.join();
    writer.join();
    counts.rethrowFailure();
}

} // namespace sfxhost::pipeline
