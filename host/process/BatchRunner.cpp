#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "HostError.h"
#include "MemoryBudget.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

std::vector<std::string> outputsFor(const std::vector<std::string>& inputs, const std::string& outDir)
{
    std::vector<std::string> outputs;
    std::map<std::string, std::string> claimed;
    for (const std::string& input : inputs) {
        const std::string output = common::utf8String(common::utf8Path(outDir) / common::utf8Path(input).filename());
        const auto [existing, fresh] = claimed.emplace(output, input);
        if (!fresh)
            throw common::usageError(input + " and " + existing->second + " would both be written to " + output);
        outputs.push_back(output);
    }
    return outputs;
}

} // namespace

bool runBatch(const loader::PluginModule& module, const std::vector<std::string>& inputs, const std::string& outDir,
              const ProcessOptions& options, int jobs)
{
    const std::vector<std::string> outputs = outputsFor(inputs, outDir);
    ProcessOptions perFile = options;
    perFile.progress = false;
    perFile.plotPath.clear();
    perFile.overlap = false;
    // The budget is shared by the files processed at once.
    perFile.memoryBudget = (options.memoryBudget > 0 ? options.memoryBudget : defaultMemoryBudget()) /
                           std::clamp<int>(jobs, 1, static_cast<int>(std::max<size_t>(inputs.size(), 1)));

    std::atomic<size_t> next{0};
    std::atomic<int> succeeded{0}, failed{0}, damaged{0};
    std::mutex printing;
    auto work = [&] {
        for (size_t index = next++; index < inputs.size(); index = next++) {
            std::string line;
            std::vector<std::string> warnings;
            try {
                const ProcessSummary summary = processFile(module, inputs[index], outputs[index], perFile);
                line = "ok    " + summaryLine(summary);
                warnings = summary.warnings;
                ++succeeded;
                if (summary.damaged) ++damaged;
            } catch (const common::HostError& error) {
                line = "FAIL  " + std::string(error.what());
                ++failed;
            } catch (const std::exception& error) {
                line = "FAIL  " + inputs[index] + ": " + error.what();
                ++failed;
            }
            std::lock_guard lock(printing);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            for (const std::string& warning : warnings) std::fprintf(stderr, "sfxhost: warning: %s\n", warning.c_str());
        }
    };

    const int threads = std::clamp<int>(jobs, 1, static_cast<int>(inputs.size()));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    // Damage is easily missed among many lines: the totals name it again.
    std::printf("%d of %zu files done, %d failed", succeeded.load(), inputs.size(), failed.load());
    if (damaged > 0) std::printf("; %d of them from damaged input (see the warnings)", damaged.load());
    std::printf("\n");
    std::fflush(stdout);
    return failed == 0;
}

} // namespace sfxhost::process
