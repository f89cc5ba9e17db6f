#include "BlockPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace sfxhost::pipeline {

namespace {

// How many blocks each stage has finished, and whether processing has
// stopped. A hand-over happens once a block (thousands of frames), so one
// lock serves all three stages.
class StageCounts {
  public:
    enum Stage { read, processed, written };

    explicit StageCounts(int64_t total) : total_(total) {}

    // The stage has finished `blocks` blocks, and the stream has at most
    // `total` (-1: as many as known before).
    void finished(Stage stage, int64_t blocks, int64_t total = -1)
    {
        {
            std::lock_guard lock(mutex_);
            done_[stage] = blocks;
            if (total >= 0) total_ = std::min(total_, total);
        }
        changed_.notify_all();
    }

    // Waits until `stage` has finished `blocks` blocks; false when processing
    // stopped instead.
    bool await(Stage stage, int64_t blocks)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || done_[stage] >= blocks; });
        return !stopped_;
    }

    // Waits until `stage` has finished block `block`; false when processing
    // stopped, or the block lies beyond the stream's end.
    bool awaitBlock(Stage stage, int64_t block)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || done_[stage] > block || total_ <= block; });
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
        }
        changed_.notify_all();
    }

    void rethrowFailure() const
    {
        if (failure_) std::rethrow_exception(failure_);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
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

void runInTurn(const PipelineShape& shape, const PipelineStages& stages)
{
    for (int64_t block = 0; block < shape.blocks; ++block) {
        stages.read(block);
        if (block >= blocksFound(shape, stages)) break;
        stages.process(block);
        stages.write(block);
    }
}

} // namespace

void runPipeline(const PipelineShape& shape, const PipelineStages& stages)
{
    if (!shape.overlap) return runInTurn(shape, stages);

    StageCounts counts(shape.blocks);
    auto guarded = [&counts](auto loop) {
        try {
            loop();
        } catch (...) {
            counts.fail(std::current_exception());
        }
    };
    // Block k takes the input ring's place of block k - inputBlocks, which
    // the writer is done with once it has passed block k - inputBlocks +
    // lookBack; an output block's place is free once it has been written.
    auto reading = [&] {
        for (int64_t block = 0; block < counts.total(); ++block) {
            if (!counts.await(StageCounts::written, block - shape.inputBlocks() + shape.lookBack + 1)) return;
            stages.read(block);
            counts.finished(StageCounts::read, block + 1, blocksFound(shape, stages));
        }
    };
    auto processing = [&] {
        for (int64_t block = 0;; ++block) {
            if (!counts.awaitBlock(StageCounts::read, block) ||
                !counts.await(StageCounts::written, block - shape.outputBlocks() + 1))
                return;
            stages.process(block);
            counts.finished(StageCounts::processed, block + 1);
        }
    };
    auto writing = [&] {
        for (int64_t block = 0;; ++block) {
            if (!counts.awaitBlock(StageCounts::processed, block)) return;
            stages.write(block);
            counts.finished(StageCounts::written, block + 1);
        }
    };

    // A thread that cannot be started fails like a stage, and stops the one
    // started before it.
    std::thread reader, writer;
    guarded([&] {
        reader = std::thread(guarded, reading);
        writer = std::thread(guarded, writing);
        processing();
    });
    if (reader.joinable()) reader.join();
    if (writer.joinable()) writer.join();
    counts.rethrowFailure();
}

} // namespace sfxhost::pipeline
