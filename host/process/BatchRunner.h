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
// others. Prints one line per file on stdout as it finishes (its summary, or
// the reason it failed), its warnings on stderr, and a closing line of totals
// (files done, failed, done from damaged input); answers whether every file
// succeeded. Throws
// HostError (usage) before processing anything when two inputs would share an
// output.
bool runBatch(const loader::PluginModule& module, const std::vector<std::string>& inputs, const std::string& outDir,
              const ProcessOptions& options, int jobs);

} // namespace sfxhost::process
