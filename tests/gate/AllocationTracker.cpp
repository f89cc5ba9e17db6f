#include "AllocationTracker.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define SFX_WATCH_MALLOC 1
#else
#define SFX_WATCH_MALLOC 0
#endif

namespace {

std::atomic<bool> tracking{false};
std::atomic<int64_t> allocationCount{0};
std::atomic<int64_t> releaseCount{0};
std::atomic<int32_t> failCountdown{0}; // 0: fail nothing
std::atomic<bool> refused{false};

void countAllocation()
{
    if (tracking.load(std::memory_order_relaxed)) allocationCount.fetch_add(1, std::memory_order_relaxed);
}

void countRelease(void* pointer)
{
    if (pointer && tracking.load(std::memory_order_relaxed)) releaseCount.fetch_add(1, std::memory_order_relaxed);
}

// Whether this operator new must fail.
bool mustFail()
{
    if (!tracking.load(std::memory_order_relaxed) || failCountdown.load(std::memory_order_relaxed) == 0) return false;
    if (failCountdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
    refused.store(true, std::memory_order_relaxed);
    return true;
}

#if SFX_WATCH_MALLOC
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
extern "C" void __libc_free(void* pointer);

void* rawAllocate(std::size_t size) { return __libc_malloc(size); }
void rawRelease(void* pointer) { __libc_free(pointer); }
#else
void* rawAllocate(std::size_t size) { return std::malloc(size); }
void rawRelease(void* pointer) { std::free(pointer); }
#endif

void* allocate(std::size_t size)
{
    if (mustFail()) return nullptr;
    countAllocation();
    return rawAllocate(size != 0 ? size : 1);
}

void* allocateOrThrow(std::size_t size)
{
    void* pointer = allocate(size);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}

// Over-aligned blocks keep the start of their raw allocation just before them.
void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    const std::size_t align = static_cast<std::size_t>(alignment);
    void* raw = allocate(size + align + sizeof(void*));
    if (!raw) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    void* aligned = reinterpret_cast<void*>((start + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1));
    static_cast<void**>(aligned)[-1] = raw;
    return aligned;
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    void* pointer = allocateAligned(size, alignment);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}

void release(void* pointer)
{
    countRelease(pointer);
    rawRelease(pointer);
}

void releaseAligned(void* pointer)
{
    if (pointer) release(static_cast<void**>(pointer)[-1]);
}

} // namespace

AllocationTracker::AllocationTracker()
{
    allocationCount = 0;
    releaseCount = 0;
    failCountdown = 0;
    refused = false;
    tracking = true;
}

AllocationTracker::~AllocationTracker()
{
    tracking = false;
    failCountdown = 0;
}

int64_t AllocationTracker::allocations() const { return allocationCount; }
int64_t AllocationTracker::held() const { return allocationCount - releaseCount; }
void AllocationTracker::failAllocation(int32_t n) { failCountdown = n; }
bool AllocationTracker::refusedOne() const { return refused; }
bool AllocationTracker::watchesMalloc() { return SFX_WATCH_MALLOC != 0; }

// ---- The replaced global allocation functions ---------------------------------------

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}

void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { releaseAligned(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { releaseAligned(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { releaseAligned(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { releaseAligned(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(pointer); }

#if SFX_WATCH_MALLOC
// The C library's allocation, counted too. Only operator new is ever made to fail.
extern "C" {
void* malloc(std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept
{
    countAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** place, std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    *place = __libc_memalign(alignment, size);
    return *place ? 0 : ENOMEM;
}
void free(void* pointer) noexcept
{
    countRelease(pointer);
    __libc_free(pointer);
}
}
#endif
