/*
 * Runs a batch by letting threads pull item indices from one shared counter until none are left,
 * the calling thread being one of them. Each index goes through skip check, folder, processFile,
 * counting, report and printed line, in that order, on the thread that took it. Only a file that
 * ran out of disk space leaves this path early: it goes on a retry list, which threads turn to
 * once the counter has passed the last item. The counters, memory budget, progress, folders and
 * report are shared by the threads and outlive them, because the joins come before the totals.
 */
#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "BatchProgress.h"
#include "HostError.h"
#include "MemoryBudget.h"
#include "OutputFolders.h"
#include "PrintedText.h"
#include "ThreadCrashStack.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

// Whether a failure was the disk (or the user's quota) running full.
bool ranOutOfSpace(const std::string& reason)
{
    // The failure arrives here only as text, so the system's own message is looked for inside it;
    // a reason that words the same condition differently is not recognized.
    return reason.find(std::strerror(ENOSPC)) != std::string::npos ||
#if defined(EDQUOT)
           reason.find(std::strerror(EDQUOT)) != std::string::npos ||
#endif
           false;
}

std::vector<std::string> inputsOf(const std::vector<BatchItem>& items)
{
    // Kept in the order of the items, since progress is later addressed by the same index.
    std::vector<std::string> inputs;
    for (const BatchItem& item : items)
        inputs.push_back(item.input);
    return inputs;
}

} // namespace

bool runBatch(const loader::PluginModule& module, const std::vector<BatchItem>& items, const ProcessOptions& options,
              int jobs, BatchReport& report)
{
    // Never more threads than files, and at least one: 8 jobs for 3 files give 3 threads, and an
    // empty batch gives 1, which finds nothing to do.
    const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(items.size())));
    SharedMemoryBudget memory(options.memoryBudget > 0 ? options.memoryBudget : defaultMemoryBudget(),
                              options.memoryBudget > 0, threads);
    BatchProgress progress(options.progress, inputsOf(items));
    OutputFolders folders;

    std::atomic<size_t> next{0};
    std::atomic<int> done{0}, failed{0}, skipped{0}, damaged{0};
    // Files run side by side hold `together` shared; a file tried again for
    // lack of space holds it alone.
    std::shared_mutex together;
    std::mutex retryMutex;
    std::vector<size_t> retries;
    auto work = [&] {
        for (;;) {
            // The atomic increment hands each index to one thread. The counter runs on past the
            // end, where it only means that no fresh file is left.
            size_t index = next++;
            bool retry = false;
            if (index >= items.size()) {
                const std::lock_guard<std::mutex> lock(retryMutex);
                // Leaving here strands no retry: a thread that adds one loops back and comes past
                // this list again itself.
                if (retries.empty()) return;
                index = retries.back();
                retries.pop_back();
                retry = true;
            }
            const BatchItem& item = items[index];
            ProcessOptions perFile = options;
            perFile.progress = false;
            perFile.plotPath = item.plot;
            // With no stream type, the format follows from the extension of the item's own output
            // name.
            perFile.streamType.clear();
            perFile.overlap = false;
            // processFile stores its progress here in millionths, so half a file of known length
            // reads 500000.
            perFile.shareDone = &progress.share(index);
            perFile.batchMemory = &memory;
            std::string line, status, reason;
            std::FILE* stream = stderr;
            std::vector<std::string> warnings;
            std::optional<ProcessSummary> summary;
            // Taken before the lock, so a retry's seconds include its wait for the other files,
            // but not its first attempt.
            const auto started = std::chrono::steady_clock::now();
            {
                // Both locks start open and just one is taken. Either is released at the end of
                // this block, before the outcome is counted and printed.
                std::shared_lock<std::shared_mutex> side(together, std::defer_lock);
                std::unique_lock<std::shared_mutex> alone(together, std::defer_lock);
                if (retry)
                    alone.lock();
                else
                    side.lock();
                std::error_code error;
                // The link itself is looked at, not its target, so a dangling link at the output
                // also counts as existing.
                if (!options.force &&
                    std::filesystem::exists(std::filesystem::symlink_status(common::utf8Path(item.output), error))) {
                    status = "skipped";
                    reason = item.output + " exists (--force replaces it)";
                    line = "skip  " + item.input + ": " + reason;
                } else {
                    try {
                        folders.makeFor(item.output);
                        summary = processFile(module, item.input, item.output, perFile);
                        status = "ok";
                        line = "ok    " + summaryLine(*summary);
                        stream = stdout;
                        warnings = summary->warnings;
                    } catch (const common::HostError& error) {
                        status = "failed";
                        reason = error.what();
                        line = "FAIL  " + reason;
                    } catch (const std::exception& error) {
                        status = "failed";
                        reason = item.input + ": " + error.what();
                        line = "FAIL  " + reason;
                    }
                }
            }
            // A retry is never queued again, which bounds the loop; with a single thread no other
            // file was competing for the space.
            if (status == "failed" && !retry && threads > 1 && ranOutOfSpace(reason)) {
                // Reset before the index is queued: afterwards another thread may already be
                // storing the retry's progress here.
                progress.share(index).store(0, std::memory_order_relaxed);
                const std::lock_guard<std::mutex> lock(retryMutex);
                retries.push_back(index);
                // Nothing has been counted or reported yet, so the file enters the totals once,
                // with its retry's outcome.
                continue;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (status == "ok") {
                ++done;
                // Damaged files are a part of those done, not a fourth outcome.
                if (summary->damaged) ++damaged;
            } else if (status == "skipped") {
                ++skipped;
            } else {
                ++failed;
            }
            report.add(item, status, summary ? &*summary : nullptr, reason, seconds);
            progress.finished(index);
            progress.print(stream, line);
            for (const std::string& warning : warnings)
                progress.print(stderr, "sfxhost: warning: " + warning);
        }
    };

    // Jobs whose threads cannot be started (a limit of processes, ulimit -u)
    // leave their files to the others, and a warning says so.
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is a job too: 4 threads need 3 workers.
    for (int t = 1; t < threads; ++t) {
        try {
            workers.emplace_back([&work] {
                const common::ThreadCrashStack crashStack;
                work();
            });
        } catch (const std::system_error& error) {
            const size_t running = workers.size() + 1;
            progress.print(stderr, "sfxhost: warning: " + std::to_string(running) + (running == 1 ? " job" : " jobs") +
                                       " at a time, not " + std::to_string(threads) +
                                       ": cannot start another thread (" + error.code().message() +
                                       "; ulimit -u limits the processes and threads of a user); --jobs " +
                                       std::to_string(running) + " asks for no more");
            break;
        }
    }
    work();
    for (std::thread& worker : workers)
        worker.join();
    progress.finish();
    // Only after the joins, when no job can still be about to write into a folder that looks
    // empty.
    folders.removeEmpty();
    // Damage is easily missed among many lines: the totals name it again.
    std::string totals = batchTotals(items.size(), done, failed, skipped);
    if (damaged > 0) totals += "; " + std::to_string(damaged.load()) + " from damaged input (see the warnings)";
    std::fprintf(stderr, "%s\n", totals.c_str());
    const std::string reportError = report.error();
    if (!reportError.empty()) std::fprintf(stderr, "sfxhost: %s\n", common::printedText(reportError).c_str());
    // Skipped files do not make the batch fail.
    return failed == 0 && reportError.empty();
}

// Only a count of exactly 1 takes the singular, so an empty batch reads "0 files: 0 done, 0
// failed, 0 skipped".
std::string batchTotals(size_t files, int done, int failed, int skipped)
{
    return std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(done) + " done, " +
           std::to_string(failed) + " failed, " + std::to_string(skipped) + " skipped";
}

} // namespace sfxhost::process
