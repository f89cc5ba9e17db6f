// Sends a console Ctrl-C to a program once it has begun writing, as a user
// pressing Ctrl-C in its console window does, and answers its exit status.
//
//   console_interrupt [--after MS] FOLDER PROGRAM [ARGUMENT]...
//
// The event goes to every process of the console MS milliseconds (default
// 200) after something appears in FOLDER; this program ignores it itself.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool folderHoldsAnything(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool any = false;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") any = true;
    } while (!any && FindNextFileW(search, &found));
    FindClose(search);
    return any;
}

std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD after = 200; // well inside the writing
    if (argc >= 3 && std::wstring(argv[1]) == L"--after") {
        after = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_interrupt [--after MS] FOLDER PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    // A console of its own, shared with the program: the event reaches the
    // processes of one console.
    FreeConsole();
    AllocConsole();

    std::wstring commandLine = quoted(argv[2]);
    for (int i = 3; i < argc; ++i)
        commandLine += L" " + quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "console_interrupt: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    // Only now: the program would inherit the ignoring of Ctrl-C.
    SetConsoleCtrlHandler(nullptr, TRUE);
    const std::wstring folder = argv[1];
    for (int waited = 0; waited < 60000 && !folderHoldsAnything(folder); waited += 10) {
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
            std::fprintf(stderr, "console_interrupt: the program ended before writing anything\n");
            return 2;
        }
    }
    Sleep(after);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::fprintf(stderr, "console_interrupt: cannot send Ctrl-C (error %lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "console_interrupt: the program did not end after Ctrl-C\n");
        TerminateProcess(process.hProcess, 2);
        return 2;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("%lu\n", status);
    return 0;
}
