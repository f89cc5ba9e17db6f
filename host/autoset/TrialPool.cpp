/*
 * Runs trials on helper threads, with the calling thread taking a share. Tasks queue under one
 * mutex: post adds one and returns, run adds a batch and waits, and wait empties the queue beside
 * the helpers, then sleeps until none is busy. Each helper has an effect of its own and the caller
 * uses own_, so no two threads drive the same one. A helper's exception is held until wait throws
 * it to the caller. What a posted task refers to must live until wait is done.
 */
#include "TrialPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "ThreadCrashStack.h"

namespace sfxhost::autoset {

// The helper threads, started on the first run or post that asks for them
// and kept until the pool ends, and the tasks waiting for them, in the
// order they came.
struct TrialPool::Helpers {
    // Guards tasks, busy, stopping and failure.
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::vector<std::thread> threads;
    std::deque<Task> tasks;
    int busy = 0; // tasks being run
    bool stopping = false;
    std::exception_ptr failure; // the first task's exception
};

// effects_ gets an empty slot for each helper, which fills and uses only its own and so needs no
// lock for it.
TrialPool::TrialPool(const loader::PluginModule& module, int32_t sampleRate, const FixedSettings& fixed,
                     const std::vector<ParameterAssignment>& fixing, TrialEffect& own, int helpers)
    : module_(module), sampleRate_(sampleRate), fixed_(fixed), fixing_(fixing), own_(own),
      helpers_(std::clamp(helpers, 0, mostHelpers)), effects_(static_cast<size_t>(helpers_))
{
}

TrialPool::~TrialPool()
{
    if (!running_) return;
    {
        std::unique_lock<std::mutex> lock(running_->mutex);
        // A helper leaves once stopping is set, even with tasks queued, so the queue is run down
        // first.
        running_->idle.wait(lock, [&] { return running_->tasks.empty() && running_->busy == 0; });
        running_->stopping = true;
    }
    running_->wake.notify_all();
    for (std::thread& thread : running_->threads)
        thread.join();
}

bool TrialPool::started()
{
    if (helpers_ == 0) return false;
    if (!running_) {
        // Set before the first thread starts, because helperLoop reads it at once.
        running_ = std::make_unique<Helpers>();
        // A thread that cannot be started leaves its share to the others.
        try {
            for (int helper = 0; helper < helpers_; ++helper)
                running_->threads.emplace_back([this, helper] { helperLoop(static_cast<size_t>(helper)); });
        } catch (const std::system_error&) {
        }
    }
    // If no thread could be started, running_ stays set, no new attempt is made, and the work
    // falls to the caller.
    return !running_->threads.empty();
}

void TrialPool::helperLoop(size_t index)
{
    const common::ThreadCrashStack crashStack;
    Helpers& helpers = *running_;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(helpers.mutex);
            helpers.wake.wait(lock, [&] { return helpers.stopping || !helpers.tasks.empty(); });
            if (helpers.stopping) return;
            task = std::move(helpers.tasks.front());
            helpers.tasks.pop_front();
            // Raised under the same lock that took the task; otherwise a waiter could find the
            // queue empty and nothing busy while this task is still to run.
            ++helpers.busy;
        }
        std::exception_ptr failure;
        try {
            auto& made = effects_[index];
            // Made on the helper's first task and inside the try, so a failure to make it is
            // reported like a failure of the task.
            if (!made) made = std::make_unique<TrialEffect>(module_, sampleRate_, fixed_, fixing_, own_.foundValues());
            task(*made);
        } catch (...) {
            failure = std::current_exception();
        }
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(helpers.mutex);
            if (failure && !helpers.failure) helpers.failure = failure;
            --helpers.busy;
            done = helpers.tasks.empty() && helpers.busy == 0;
        }
        if (done) helpers.idle.notify_all();
    }
}

void TrialPool::post(Task task)
{
    // Here an exception goes straight to the caller of post, not to wait.
    if (!started()) {
        task(own_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(running_->mutex);
        running_->tasks.push_back(std::move(task));
    }
    running_->wake.notify_one();
}

void TrialPool::wait()
{
    if (!running_) return;
    Helpers& helpers = *running_;
    // The caller takes its share of what waits, through its own effect,
    // until none is left; then waits for the helpers.
    std::exception_ptr failure;
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(helpers.mutex);
            if (helpers.tasks.empty()) break;
            task = std::move(helpers.tasks.front());
            helpers.tasks.pop_front();
        }
        try {
            task(own_);
        } catch (...) {
            failure = std::current_exception();
            // The rest is not run: its trials would be thrown away.
            std::lock_guard<std::mutex> lock(helpers.mutex);
            // Tasks that helpers have already begun go on; the wait below lets them finish before
            // anything is thrown.
            helpers.tasks.clear();
        }
    }
    {
        std::unique_lock<std::mutex> lock(helpers.mutex);
        helpers.idle.wait(lock, [&] { return helpers.tasks.empty() && helpers.busy == 0; });
        // The caller's own failure goes before a helper's. Clearing the stored one keeps it from
        // being thrown again by the next wait.
        if (!failure) failure = helpers.failure;
        helpers.failure = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

void TrialPool::run(size_t count, int workers, const Job& job)
{
    // started() is asked last, so a run too small for helpers starts no threads. On this path
    // wait() first finishes tasks posted earlier and throws their failure before any job runs.
    if (workers <= 0 || count < 2 || !started()) {
        wait();
        for (size_t k = 0; k < count; ++k)
            job(k, own_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(running_->mutex);
        // The tasks hold job by reference: wait() returns or throws only once each has been run or
        // dropped.
        for (size_t k = 0; k < count; ++k)
            running_->tasks.push_back([&job, k](TrialEffect& effect) { job(k, effect); });
    }
    running_->wake.notify_all();
    wait();
}

} // namespace sfxhost::autoset
