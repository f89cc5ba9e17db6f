#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <tuple>
#include <vector>

#include "EffectInstance.h"
#include "GateTrial.h"

namespace sfxhost::autoset {

// One effect of the module that runs auto's trials one after another, each
// as if through a fresh effect: every run sets all parameters back to what
// a fresh effect holds once the fixing assignments are applied, then the
// settings, and restarts the effect (a restart builds the gate's channels
// anew). A setting by display value is searched for once and then sent as
// the normalized value found. Its buffers are kept from run to run.
class TrialEffect {
  public:
    // The normalized values found for display values (by parameter, value,
    // and whether the nearest was asked for), which effects of the same
    // module, rate and assignments share: each lands where a fresh one
    // would.
    struct FoundValues {
        std::mutex mutex;
        std::map<std::tuple<int32_t, double, bool>, float> values;
    };

    // `found`: the values another such effect found (none: its own).
    TrialEffect(const loader::PluginModule& module, int32_t sampleRate, const FixedSettings& fixed,
                const std::vector<ParameterAssignment>& assignments, std::shared_ptr<FoundValues> found = nullptr);
    const std::shared_ptr<FoundValues>& foundValues() const { return found_; }
    TrialEffect(const TrialEffect&) = delete;
    TrialEffect& operator=(const TrialEffect&) = delete;

    // Runs one or two channels of the same length through the effect with
    // these settings and answers the output, the latency removed, a channel
    // for each input: valid until the next run.
    std::span<const std::vector<float>> run(std::initializer_list<std::span<const float>> input,
                                            const GateSettings& settings);
    // The same, asking `more` after each block whether to go on, with the
    // output so far and how many of its frames are done: when it answers
    // false the run stops there, and the rest of the output is undefined.
    using Progress = std::function<bool(std::span<const std::vector<float>> output, int64_t done)>;
    std::span<const std::vector<float>> run(std::initializer_list<std::span<const float>> input,
                                            const GateSettings& settings, const Progress& more);

  private:
    void setByDisplay(int32_t index, double value, bool near);

    loader::EffectInstance effect_;
    int32_t sampleRate_;
    FixedSettings fixed_;
    GateParameters parameters_;
    std::vector<float> fresh_; // every parameter as a fresh effect holds it, the assignments applied
    std::shared_ptr<FoundValues> found_;
    std::vector<std::vector<float>> inBlock_, outBlock_, output_;
    std::vector<float*> inPointers_, outPointers_;
};

} // namespace sfxhost::autoset
