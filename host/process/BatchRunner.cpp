#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "HostError.h"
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

    std::atomic<size_t> next{0};
    std::atomic<bool> allSucceeded{true};
    std::mutex printing;
    auto work = [&] {
        for (size_t index = next++; index < inputs.size(); index = next++) {
            std::string line;
            try {
                const ProcessSummary summary = processFile(module, inputs[index], outputs[index], perFile);
                line = "ok    " + summaryLine(summary);
            } catch (const common::HostError& error) {
                line = "FAIL  " + std::string(error.what());
                allSucceeded = false;
            } catch (const std::exception& error) {
                line = "FAIL  " + inputs[index] + ": " + error.what();
                allSucceeded = false;
            }
            std::lock_guard lock(printing);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    };

    const int threads = std::clamp<int>(jobs, 1, static_cast<int>(inputs.size()));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    return allSucceeded;
}

} // namespace sfxhost::process
