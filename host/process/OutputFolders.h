#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace sfxhost::process {

// The folders of a batch's outputs, made as the first file of each needs
// it, from any job's thread. The folders that it made and that stay empty
// (every file in them failed) are removed at the end, so a batch that made
// nothing leaves nothing, not even its output folder.
class OutputFolders {
  public:
    OutputFolders() = default;
    ~OutputFolders() { removeEmpty(); }
    OutputFolders(const OutputFolders&) = delete;
    OutputFolders& operator=(const OutputFolders&) = delete;

    // Makes the folder of the file and those above it. Throws HostError
    // (failed) naming the folder when it cannot be made.
    void makeFor(const std::string& file);
    // Removes the folders made here that are empty, deepest first.
    void removeEmpty();

  private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> made_;
};

} // namespace sfxhost::process
