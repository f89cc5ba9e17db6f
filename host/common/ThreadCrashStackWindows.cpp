#include "ThreadCrashStack.h"

#include <windows.h>

namespace sfxhost::common {

// The filter runs on the thread that overflowed, in what is kept back of its
// stack beyond the guard page.
ThreadCrashStack::ThreadCrashStack()
{
    ULONG kept = bytes;
    SetThreadStackGuarantee(&kept);
}

ThreadCrashStack::~ThreadCrashStack() = default;

} // namespace sfxhost::common
