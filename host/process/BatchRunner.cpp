#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "BatchProgress.h"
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
    // The memory budget is shared by the files processed at once.
    const int64_t memoryBudget = (options.memoryBudget > 0 ? options.memoryBudget : defaultMemoryBudget()) /
                                 std::clamp<int>(jobs, 1, static_cast<int>(std::max<size_t>(inputs.size(), 1)));
    BatchProgress progress(options.progress, inputs);

    std::atomic<size_t> next{0};
    std::atomic<int> done{0}, failed{0}, skipped{0}, damaged{0};
    auto work = [&] {
        for (size_t index = next++; index < inputs.size(); index = next++) {
            ProcessOptions perFile = options;
            perFile.progress = false;
            perFile.plotPath.clear();
            perFile.overlap = false;
            perFile.shareDone = &progress.share(index);
            perFile.memoryBudget = memoryBudget;
            std::string line;
            std::FILE* stream = stderr;
            std::vector<std::string> warnings;
            std::error_code error;
            if (!options.force && std::filesystem::exists(std::filesystem::symlink_status(outputs[index], error))) {
                line = "skip  " + inputs[index] + ": " + outputs[index] + " exists (--force replaces it)";
                ++skipped;
            } else {
                try {
                    const ProcessSummary summary = processFile(module, inputs[index], outputs[index], perFile);
                    line = "ok    " + summaryLine(summary);
                    stream = stdout;
                    warnings = summary.warnings;
                    ++done;
                    if (summary.damaged) ++damaged;
                } catch (const common::HostError& error) {
                    line = "FAIL  " + std::string(error.what());
                    ++failed;
                } catch (const std::exception& error) {
                    line = "FAIL  " + inputs[index] + ": " + error.what();
                    ++failed;
                }
            }
            progress.finished(index);
            progress.print(stream, line);
            for (const std::string& warning : warnings)
                progress.print(stderr, "sfxhost: warning: " + warning);
        }
    };

    const int threads = std::clamp<int>(jobs, 1, static_cast<int>(inputs.size()));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    progress.finish();
    // Damage is easily missed among many lines: the totals name it again.
    std::string totals = batchTotals(inputs.size(), done, failed, skipped);
    if (damaged > 0) totals += "; " + std::to_string(damaged.load()) + " from damaged input (see the warnings)";
    std::fprintf(stderr, "%s\n", totals.c_str());
    return failed == 0;
}

std::string batchTotals(size_t files, int done, int failed, int skipped)
{
    return std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(done) + " done, " +
           std::to_string(failed) + " failed, " + std::to_string(skipped) + " skipped";
}

} // namespace sfxhost::process
