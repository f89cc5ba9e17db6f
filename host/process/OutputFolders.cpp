/*
 * Makes the parent folders of output files on demand and keeps note of the ones it had to create.
 * makeFor fills made_, removeEmpty works through it and clears it, and both hold the mutex for the
 * whole of their work on the disk.
 */
#include "OutputFolders.h"

#include <algorithm>

#include "HostError.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace fs = std::filesystem;

void OutputFolders::makeFor(const std::string& file)
{
    const fs::path folder = common::utf8Path(file).parent_path();
    if (folder.empty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::error_code failed;
    if (fs::is_directory(folder, failed)) return;
    // The folders missing, from the deepest up.
    std::vector<fs::path> missing;
    // This must run before create_directories, after which nothing is missing: with only "out"
    // present, "out/a/b" notes "out/a/b" and "out/a".
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, failed)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    fs::create_directories(folder, failed);
    if (failed) throw common::fileError(common::utf8String(folder), "cannot create the folder: " + failed.message());
    made_.insert(made_.end(), missing.begin(), missing.end());
}

void OutputFolders::removeEmpty()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Deepest first: a longer path is never above a shorter one.
    std::sort(made_.begin(), made_.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const fs::path& folder : made_) {
        std::error_code failed;
        // symlink_status does not follow links, so a link put in a folder's place is left alone.
        if (fs::is_directory(fs::symlink_status(folder, failed)) && fs::is_empty(folder, failed) && !failed)
            fs::remove(folder, failed);
    }
    made_.clear();
}

} // namespace sfxhost::process
