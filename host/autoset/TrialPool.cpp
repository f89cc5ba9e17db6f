#include "TrialPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "ThreadCrashStack.h"

namespace sfxhost::autoset {

// The helper threads, started on the first run that asks for them and kept
// until the pool ends: each run wakes them rather than starting them anew.
struct TrialPool::Helpers {
    std::mutex mutex;
    std::condition_variable wake, done;
    std::vector<std::thread> threads;
    // The run being made: its number (a helper takes part once in each),
    // how many helpers take part, its job and its count.
    uint64_t round = 0;
    int taking = 0, busy = 0;
    bool stopping = false;
    const std::function<void(size_t, TrialEffect&)>* job = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> failures;
};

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
        std::lock_guard<std::mutex> lock(running_->mutex);
        running_->stopping = true;
    }
    running_->wake.notify_all();
    for (std::thread& thread : running_->threads)
        thread.join();
}

void TrialPool::work(Helpers& helpers, size_t worker, TrialEffect& effect)
{
    try {
        for (size_t k = helpers.next++; k < helpers.count; k = helpers.next++)
            (*helpers.job)(k, effect);
    } catch (...) {
        helpers.failures[worker] = std::current_exception();
        helpers.next = helpers.count;
    }
}

void TrialPool::helperLoop(size_t index)
{
    const common::ThreadCrashStack crashStack;
    Helpers& helpers = *running_;
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(helpers.mutex);
            helpers.wake.wait(lock, [&] {
                return helpers.stopping || (helpers.round != seen && static_cast<int>(index) < helpers.taking);
            });
            if (helpers.stopping) return;
            seen = helpers.round;
        }
        try {
            auto& made = effects_[index];
            if (!made) made = std::make_unique<TrialEffect>(module_, sampleRate_, fixed_, fixing_);
            work(helpers, index + 1, *made);
        } catch (...) {
            helpers.failures[index + 1] = std::current_exception();
            helpers.next = helpers.count;
        }
        {
            std::lock_guard<std::mutex> lock(helpers.mutex);
            --helpers.busy;
        }
        helpers.done.notify_one();
    }
}

void TrialPool::run(size_t count, int workers, const std::function<void(size_t job, TrialEffect& effect)>& job)
{
    workers = std::clamp(workers, 0, helpers_);
    workers = std::min(workers, static_cast<int>(std::min<size_t>(count, static_cast<size_t>(mostHelpers) + 1)) - 1);
    if (workers > 0 && !running_) {
        running_ = std::make_unique<Helpers>();
        running_->failures.resize(static_cast<size_t>(helpers_) + 1);
        // A thread that cannot be started leaves its share to the others.
        try {
            for (int helper = 0; helper < helpers_; ++helper)
                running_->threads.emplace_back([this, helper] { helperLoop(static_cast<size_t>(helper)); });
        } catch (const std::system_error&) {
        }
    }
    if (running_) workers = std::min(workers, static_cast<int>(running_->threads.size()));
    if (workers <= 0) {
        for (size_t k = 0; k < count; ++k)
            job(k, own_);
        return;
    }
    Helpers& helpers = *running_;
    {
        std::lock_guard<std::mutex> lock(helpers.mutex);
        helpers.job = &job;
        helpers.count = count;
        helpers.next = 0;
        std::fill(helpers.failures.begin(), helpers.failures.end(), nullptr);
        helpers.taking = workers;
        helpers.busy = workers;
        ++helpers.round;
    }
    helpers.wake.notify_all();
    work(helpers, 0, own_);
    {
        std::unique_lock<std::mutex> lock(helpers.mutex);
        helpers.done.wait(lock, [&] { return helpers.busy == 0; });
    }
    for (const std::exception_ptr& failure : helpers.failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace sfxhost::autoset
