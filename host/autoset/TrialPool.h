#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "GateTrial.h"
#include "PluginModule.h"
#include "TrialEffect.h"

namespace sfxhost::autoset {

// Runs independent trials side by side: on the caller's thread through its
// effect, and on up to `helpers` helper threads, each through an effect of
// its own, made on its first trial and kept (the threads too: started on
// the first run that asks for them, woken for each trial after it), which
// shares the normalized values that the caller's effect finds. As every
// run of a TrialEffect comes out as through a fresh effect, a trial's
// output is the same, bit for bit, on whichever thread it runs.
class TrialPool {
  public:
    TrialPool(const loader::PluginModule& module, int32_t sampleRate, const FixedSettings& fixed,
              const std::vector<ParameterAssignment>& fixing, TrialEffect& own, int helpers);
    // Waits for the trials posted (their failures are dropped).
    ~TrialPool();
    TrialPool(const TrialPool&) = delete;
    TrialPool& operator=(const TrialPool&) = delete;

    int helpers() const { return helpers_; }
    using Job = std::function<void(size_t job, TrialEffect& effect)>;
    using Task = std::function<void(TrialEffect& effect)>;
    // Runs job(k, effect) for every k below count, on the helpers (none
    // where `workers` is 0) and on the caller's thread, and returns once
    // all are done, and every task posted before. A job's or a task's
    // exception is thrown here once all have stopped.
    void run(size_t count, int workers, const Job& job);
    // Hands a task to the helpers and returns at once, so that the caller
    // goes on with trials of its own meanwhile (without helpers it runs
    // the task now, through the caller's effect). The task and what it
    // reads must live until wait() or run() returns.
    void post(Task task);
    // Returns once every task posted is done, the caller's thread taking
    // those that no helper has taken yet, through the caller's effect; a
    // task's exception is thrown here.
    void wait();

    static constexpr int mostHelpers = 2;

  private:
    struct Helpers;
    bool started();
    void helperLoop(size_t index);

    const loader::PluginModule& module_;
    int32_t sampleRate_;
    FixedSettings fixed_;
    std::vector<ParameterAssignment> fixing_;
    TrialEffect& own_;
    int helpers_;
    std::vector<std::unique_ptr<TrialEffect>> effects_;
    std::unique_ptr<Helpers> running_;
};

} // namespace sfxhost::autoset
