#include "BlockPipeline.h"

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

    void finished(Stage stage, int64_t blocks)
    {
        {
            std::lock_guard lock(mutex_);
            done_[stage] = blocks;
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
    bool stopped_ = false;
    std::exception_ptr failure_;
};

void runInTurn(const PipelineShape& shape, const PipelineStages& stages)
{
    for (int64_t block = 0; block < shape.blocks; ++block) {
        stages.read(block);
        stages.process(block);
        stages.write(block);
    }
}

} // namespace

void runPipeline(const PipelineShape& shape, const PipelineStages& stages)
{
    if (!shape.overlap) return runInTurn(shape, stages);

    StageCounts counts;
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
        for (int64_t block = 0; block < shape.blocks; ++block) {
            if (!counts.await(StageCounts::written, block - shape.inputBlocks() + shape.lookBack + 1)) return;
            stages.read(block);
            counts.finished(StageCounts::read, block + 1);
        }
    };
    auto processing = [&] {
        for (int64_t block = 0; block < shape.blocks; ++block) {
            if (!counts.await(StageCounts::read, block + 1) ||
                !counts.await(StageCounts::written, block - shape.outputBlocks() + 1))
                return;
            stages.process(block);
            counts.finished(StageCounts::processed, block + 1);
        }
    };
    auto writing = [&] {
        for (int64_t block = 0; block < shape.blocks; ++block) {
            if (!counts.await(StageCounts::processed, block + 1)) return;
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
