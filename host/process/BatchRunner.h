#pragma once

#include <string>
#include <vector>

#include "FileProcessor.h"
#include "PluginModule.h"

namespace sfxhost::process {

// Runs many files through a module, each with an effect of its own, `jobs`
// files at a time on as many threads. Each file is read, processed and
// written in turn on its job's thread: the jobs are the parallelism, and
// extra threads for a file would only take cores from the other jobs. Each
// output is outDir/<input's file name>. A file that fails does not stop the
// others; a file whose output exists already is skipped (unless
// options.force), so that a batch run again takes up where it stopped.
// Prints one line per file as it finishes: "ok" and its summary on stdout,
// "FAIL" or "skip" and the reason on stderr; with options.progress a
// progress line over the whole batch on stderr; at the end the totals
// (batchTotals) on stderr. Answers whether no file failed. Throws HostError
// (usage) before processing anything when two inputs would share an output.
bool runBatch(const loader::PluginModule& module, const std::vector<std::string>& inputs, const std::string& outDir,
              const ProcessOptions& options, int jobs);

// The closing line of a batch: "20 files: 17 done, 2 failed, 1 skipped".
std::string batchTotals(size_t files, int done, int failed, int skipped);

} // namespace sfxhost::process
