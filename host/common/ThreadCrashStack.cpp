#include "ThreadCrashStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sfxhost::common {

ThreadCrashStack::ThreadCrashStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    // A page below it that no one may touch, so that a handler that itself
    // ran out of this stack faults rather than writing past it.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    stack_t own{};
    own.ss_sp = static_cast<char*>(mapped) + page;
    own.ss_size = bytes;
    if (mprotect(mapped, page, PROT_NONE) != 0 || sigaltstack(&own, nullptr) != 0) {
        munmap(mapped, bytes + page);
        return;
    }
    mapping_ = mapped;
    mappedBytes_ = bytes + page;
}

ThreadCrashStack::~ThreadCrashStack()
{
    if (!mapping_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(mapping_, mappedBytes_);
}

} // namespace sfxhost::common
