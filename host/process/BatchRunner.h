#pragma once

#include <string>
#include <vector>

#include "BatchPlan.h"
#include "BatchReport.h"
#include "FileProcessor.h"
#include "PluginModule.h"

namespace sfxhost::process {

// Runs many files through a module, each with an effect of its own, `jobs`
// files at a time on as many threads. Each file is read, processed and
// written in turn on its job's thread: the jobs are the parallelism, and
// extra threads for a file would only take cores from the other jobs. Each
// file goes where its item says (see planBatch), its folder made as it is
// needed; folders made that stay empty are removed at the end. A file that
// fails does not stop the others; a file whose output exists already is
// skipped (unless options.force), so that a batch run again takes up where
// it stopped. The memory budget (options.memoryBudget, or the default) is
// the whole batch's, shared by the files processed at once. A file that
// finds the disk full while others were being written is tried again once
// they have ended, alone, so that the free space goes to the files that fit
// rather than to parts of all of them.
// Prints one line per file as it finishes: "ok" and its summary on stdout,
// "FAIL" or "skip" and the reason on stderr, and its warnings on stderr;
// with options.progress a progress line over the whole batch on stderr; at
// the end the totals (batchTotals, and the files done from damaged input) on
// stderr. Adds each file's line to the report. Answers whether no file
// failed and the report was written whole.
bool runBatch(const loader::PluginModule& module, const std::vector<BatchItem>& items, const ProcessOptions& options,
              int jobs, BatchReport& report);

// The closing line of a batch: "20 files: 17 done, 2 failed, 1 skipped".
std::string batchTotals(size_t files, int done, int failed, int skipped);

} // namespace sfxhost::process
