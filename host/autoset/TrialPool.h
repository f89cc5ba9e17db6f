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
// the first run that asks for them, woken for each run after it). As every run of a TrialEffect
// comes out as through a fresh effect, a trial's output is the same, bit
// for bit, on whichever thread it runs.
class TrialPool {
  public:
    TrialPool(const loader::PluginModule& module, int32_t sampleRate, const FixedSettings& fixed,
              const std::vector<ParameterAssignment>& fixing, TrialEffect& own, int helpers);
    ~TrialPool();
    TrialPool(const TrialPool&) = delete;
    TrialPool& operator=(const TrialPool&) = delete;

    int helpers() const { return helpers_; }
    // Runs job(k, effect) for every k below count, on `workers` helpers at
    // the most besides the caller (none: all in turn on the caller's
    // thread), and returns once all are done. A job's exception is thrown
    // here once all have stopped.
    void run(size_t count, int workers, const std::function<void(size_t job, TrialEffect& effect)>& job);

    static constexpr int mostHelpers = 2;

  private:
    struct Helpers;
    void helperLoop(size_t index);
    static void work(Helpers& helpers, size_t worker, TrialEffect& effect);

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
