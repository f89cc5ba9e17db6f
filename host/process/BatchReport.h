#pragma once

#include <mutex>
#include <string>

#include "BatchPlan.h"
#include "ProcessSummary.h"

namespace sfxhost::process {

// A batch's report: one JSON object per line (JSON Lines) for each file as
// it ends: input, output, status (ok, failed or skipped), the reason of a
// failure or skip, and for a file done its length, rate, channels, the
// settings used, the share silenced, the damage found in the input and the
// warnings, and the time it took; an input or output whose name is not
// UTF-8 has its bytes in hexadecimal beside it (input_hex, output_hex), as
// JSON text shows U+FFFD in their place. Lines are appended, each in one write
// that an interruption does not cut, so that the report of a batch ended
// at any moment holds complete lines only; a batch run again appends to
// it, and the last line of an input tells its latest outcome.
class BatchReport {
  public:
    // Opens (creates) path for appending; an empty path writes nothing.
    // Throws HostError (failed) when it cannot be opened.
    explicit BatchReport(const std::string& path);
    ~BatchReport();
    BatchReport(const BatchReport&) = delete;
    BatchReport& operator=(const BatchReport&) = delete;

    // One file's line. summary is the file's when it was done, else null.
    // Answers false when the line could not be written (the reason is kept
    // for error()).
    bool add(const BatchItem& item, const std::string& status, const ProcessSummary* summary, const std::string& reason,
             double seconds);

    // The first write error, or "" when there was none.
    std::string error();

  private:
    std::string path_;
    int fd_ = -1;
    std::mutex mutex_;
    std::string error_;
};

} // namespace sfxhost::process
