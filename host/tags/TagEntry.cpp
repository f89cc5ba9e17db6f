// The entry of TagLib's own library (see TagLibrary.h).

#include <exception>
#include <type_traits>

#include "HostError.h"
#include "TagLibReading.h"
#include "TagLibrary.h"
#include "TagWriting.h"

namespace {

using namespace sfxhost;

// The exit status of the failure that call throws, its message in error.
template <typename Call> int caught(std::string& error, Call call)
{
    // No exception passes through the function table: each becomes a status and a message, from
    // which rethrow in TagLoading.cpp makes a HostError again. A HostError keeps its own status;
    // other standard exceptions become ExitStatus::failed.
    try {
        call();
        return 0;
    } catch (const common::HostError& failure) {
        error = failure.what();
        return static_cast<int>(failure.status());
    } catch (const std::exception& failure) {
        error = failure.what();
        return static_cast<int>(common::ExitStatus::failed);
    }
}

int readEntry(const std::string& path, tags::FileTags& read, std::string& error)
{
    return caught(error, [&] { read = tags::readTagLibTags(path); });
}

int writeEntry(int fd, const std::string& formatPath, const std::string& displayName, const tags::FileTags& tags,
               const std::vector<std::string>& keptOtherwise, std::vector<std::string>& notes, std::string& error)
{
    // notes is assigned only once writeTags has returned, so a failure leaves it as the caller
    // passed it.
    return caught(error, [&] { notes = tags::writeTags(fd, formatPath, displayName, tags, keptOtherwise); });
}

constexpr tags::TagFunctions functions{readEntry, writeEntry};

} // namespace

// C linkage keeps the name unmangled, so that it can be looked up as tagEntryName.
extern "C" __attribute__((visibility("default"))) const sfxhost::tags::TagFunctions* sfxhost_tag_functions()
{
    // A lookup by name checks no types; this ties the signature to the one that the loader casts
    // to.
    static_assert(std::is_same_v<decltype(sfxhost_tag_functions), sfxhost::tags::TagEntry>);
    return &functions;
}
