// Isolated runs on Windows: the child is this program started anew
// (CreateProcessW, same command line), told through its environment which
// work to run and where to write the failure's text. It starts suspended in
// a job object that kills it, and whatever it started, when the time is up
// or the run ends.

#include "IsolatedRun.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "WindowsText.h"

namespace sfxhost::validate {

namespace {

// The parent reads the verdict from the exit status, so 97 must stay clear of the values it takes
// for crashes: 3, and 0xC0000000 upwards.
constexpr DWORD passedStatus = 0, failedStatus = 97;
constexpr const wchar_t* keyVariable = L"SFXHOST_ISOLATED_RUN";
constexpr const wchar_t* messageVariable = L"SFXHOST_ISOLATED_MESSAGE";

// An unset variable, an empty one and one of 512 or more characters all give an empty string,
// which runIsolated takes for "not a child". So a key has to be non-empty and at most 511
// characters long.
std::wstring environmentValue(const wchar_t* name)
{
    wchar_t value[512];
    const DWORD length = GetEnvironmentVariableW(name, value, 512);
    return length > 0 && length < 512 ? std::wstring(value, length) : std::wstring();
}

[[noreturn]] void runAsChild(const std::function<void()>& work)
{
    // A crash ends the process with its exception code: no error box, no debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // What the work prints goes with its errors, as the parent collects them.
    std::fflush(stdout);
    // The flush came first so that text still buffered goes where stdout pointed until now. _dup2
    // moves the C run-time's stdout; SetStdHandle moves the handle that direct users of the
    // Windows API ask for.
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));

    // An inherited handle has the same value in the child as in the parent, so the parent can pass
    // it as a decimal number.
    const auto messages =
        reinterpret_cast<HANDLE>(std::wcstoull(environmentValue(messageVariable).c_str(), nullptr, 10));
    const auto report = [&](const std::string& text) {
        DWORD written = 0;
        WriteFile(messages, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    };
    DWORD status = passedStatus;
    try {
        work();
    } catch (const std::exception& failure) {
        report(failure.what());
        status = failedStatus;
    } catch (...) {
        report("threw something that is not an exception");
        status = failedStatus;
    }
    // TerminateProcess drops whatever the C run-time still buffers, so the work's last output has
    // to leave here.
    std::fflush(nullptr);
    // No exit handlers, as after fork: the process is about to vanish.
    TerminateProcess(GetCurrentProcess(), status);
    // Keeps the [[noreturn]] promise should TerminateProcess come back.
    std::_Exit(static_cast<int>(status));
}

// A code without a name of its own becomes "exception"; the caller appends the number, so it can
// still be looked up.
std::string crashName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_IN_PAGE_ERROR: return "page error";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case 0xC0000409: return "stack buffer overrun or fast fail";
    case 0xC0000374: return "heap corruption";
    default: return "exception";
    }
}

char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

// Goes from the top four bits to the lowest and keeps leading zeros, so the result has eight
// digits: 0xC0000005 starts with C (shift 28) and ends with 5 (shift 0).
std::string hexCode(DWORD code)
{
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += hexDigit(code >> shift);
    return text;
}

// Reads a pipe to its end on a thread of its own, keeping the first 64 KiB.
std::thread collect(HANDLE pipe, std::string& text)
{
    // The thread owns the pipe handle and writes to the caller's string, which must outlive it and
    // not be read before the join. Beyond the limit it goes on reading and discards, since a full
    // pipe would block the child.
    return std::thread([pipe, &text] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
            if (text.size() < 65536) text.append(buffer, got);
        CloseHandle(pipe);
    });
}

// Closes what is left on every way out of runIsolated. A handle closed earlier or given to a
// reader thread must have its slot set to null, or it would be closed twice.
struct Handles {
    HANDLE items[6] = {};
    ~Handles()
    {
        for (HANDLE handle : items)
            if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

} // namespace

// Plays both sides. With the key variable set this process is a child: it runs the matching work
// and never returns, or answers a default outcome (passed) so that the caller moves on to the next
// key. Otherwise it is the parent, which starts the child, gathers its output and judges its exit
// status.
IsolatedOutcome runIsolated(const std::string& key, const std::function<void()>& work, double timeoutSeconds)
{
    const std::wstring wanted = environmentValue(keyVariable);
    if (!wanted.empty()) {
        if (wanted == common::wideText(key)) runAsChild(work);
        return {}; // another child's work
    }

    Handles handles;
    HANDLE& messageRead = handles.items[0];
    HANDLE& messageWrite = handles.items[1];
    HANDLE& errorRead = handles.items[2];
    HANDLE& errorWrite = handles.items[3];
    HANDLE& nothing = handles.items[4];
    HANDLE& job = handles.items[5];
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&messageRead, &messageWrite, &inherited, 0) || !CreatePipe(&errorRead, &errorWrite, &inherited, 0))
        return {IsolatedOutcome::Ending::failed, "cannot make a pipe: " + common::windowsErrorText(GetLastError()), {}};
    // Both ends were made inheritable; the child is to get the write ends only.
    SetHandleInformation(messageRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
    nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          OPEN_EXISTING, 0, nullptr);

    job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The system closes the job handle even if the validator is killed, so the child cannot
    // outlive it.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return {IsolatedOutcome::Ending::failed,
                "cannot make a job object: " + common::windowsErrorText(GetLastError()),
                {}};

    wchar_t program[32768];
    const DWORD programLength = GetModuleFileNameW(nullptr, program, 32768);
    if (programLength == 0 || programLength >= 32768)
        return {IsolatedOutcome::Ending::failed, "cannot find this program's file", {}};
    // A copy, because CreateProcessW may write to the command line it is given.
    std::wstring commandLine = GetCommandLineW();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = nothing; // the way to the work is not reported twice
    startup.hStdError = errorWrite;
    PROCESS_INFORMATION process{};
    std::fflush(nullptr);
    // The child inherits this process's environment, so the variables are set just for the start.
    // They are removed even when it fails, or the next runIsolated here would take itself for a
    // child.
    SetEnvironmentVariableW(keyVariable, common::wideText(key).c_str());
    SetEnvironmentVariableW(messageVariable, std::to_wstring(reinterpret_cast<uintptr_t>(messageWrite)).c_str());
    const BOOL started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &startup, &process);
    // Saved at once, as the calls that follow may overwrite it.
    const DWORD startError = GetLastError();
    SetEnvironmentVariableW(keyVariable, nullptr);
    SetEnvironmentVariableW(messageVariable, nullptr);
    if (!started)
        return {IsolatedOutcome::Ending::failed, "cannot start a process: " + common::windowsErrorText(startError), {}};
    // The child is still suspended, so it can start nothing outside the job. If it cannot join,
    // closing the job would not end it, hence the explicit kill.
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {IsolatedOutcome::Ending::failed,
                "cannot put the process in a job: " + common::windowsErrorText(GetLastError()),
                {}};
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    // The child holds its own ends now: the pipes end when it (and all it started) does.
    CloseHandle(messageWrite);
    messageWrite = nullptr;
    CloseHandle(errorWrite);
    errorWrite = nullptr;

    IsolatedOutcome outcome;
    // Reading starts before the wait: a child that fills a pipe nobody empties would hang until
    // the time is up.
    std::thread messageReader = collect(messageRead, outcome.message);
    messageRead = nullptr;
    std::thread errorReader = collect(errorRead, outcome.errors);
    errorRead = nullptr;

    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds * 1000));
    // Whatever the child left running goes with it.
    TerminateJobObject(job, 1);
    // Termination is not immediate, and the exit code is final only once the process has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    // The readers finish when the last write end closes, so joining comes after the whole job is
    // ended; only then are both texts complete.
    messageReader.join();
    errorReader.join();

    // Judged by the wait and not by the status, because a child killed for time carries the 1
    // given to TerminateJobObject and would read as "ended with status 1".
    if (waited == WAIT_TIMEOUT) {
        outcome.ending = IsolatedOutcome::Ending::timedOut;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
        outcome.message = std::string("did not finish within ") + seconds + " s";
    } else if (status == passedStatus) {
        outcome.ending = IsolatedOutcome::Ending::passed;
    } else if (status == failedStatus) {
        // The message is already there: the text the child sent through its pipe.
        outcome.ending = IsolatedOutcome::Ending::failed;
    } else if (status >= 0xC0000000u || status == 3) {
        // 3 is abort()'s status in the Windows C run-time.
        outcome.ending = IsolatedOutcome::Ending::crashed;
        // An access violation, for example, gives "crashed: access violation (0xC0000005)".
        outcome.message =
            status == 3 ? "crashed: aborted" : "crashed: " + crashName(status) + " (" + hexCode(status) + ")";
    } else {
        outcome.ending = IsolatedOutcome::Ending::failed;
        outcome.message = "ended with status " + std::to_string(status);
    }
    return outcome;
}

} // namespace sfxhost::validate
