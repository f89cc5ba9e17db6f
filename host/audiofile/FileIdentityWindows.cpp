#include "FileIdentity.h"

#include <windows.h>

#include "WindowsText.h"

namespace sfxhost::audiofile {

namespace {

// The volume and the file's index on it, which no two existing files share.
bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& information)
{
    // No access rights needed to ask; FILE_FLAG_BACKUP_SEMANTICS opens folders too.
    HANDLE file = CreateFileW(common::wideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known;
}

} // namespace

bool sameFile(const std::string& first, const std::string& second)
{
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (!identify(first, a) || !identify(second, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace sfxhost::audiofile
