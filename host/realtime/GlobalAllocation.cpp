/*
 * Replaces the program's allocation functions so that an observer hears of each call before the
 * memory is touched. The operator forms funnel into allocate and release, or into their aligned
 * counterparts, which report once and then go to the raw functions. Where malloc is replaced as
 * well, its wrappers report and forward to glibc's internal names. The one shared state is the
 * observer pointer, which may be null.
 */
#include "GlobalAllocation.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "SanitizerBuild.h"

#if defined(__GLIBC__) && !defined(SFX_UNDER_SANITIZER)
#define SFX_REPLACE_MALLOC 1
#else
#define SFX_REPLACE_MALLOC 0
#endif

namespace {

// Initialized at compile time, since allocations can come before any constructor of a static
// object has run.
constinit std::atomic<sfxhost::realtime::AllocationObserver*> observer{nullptr};

void reportAllocation()
{
    // The pointer is loaded once into a local, so the one tested is the one called even if another
    // thread changes the observer in between.
    if (auto* current = observer.load(std::memory_order_relaxed)) current->allocated();
}

void reportRelease(void* block)
{
    if (auto* current = observer.load(std::memory_order_relaxed)) current->released(block);
}

bool refused()
{
    auto* current = observer.load(std::memory_order_relaxed);
    return current && current->refuses();
}

#if SFX_REPLACE_MALLOC
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
extern "C" void __libc_free(void* pointer);

// Calling plain malloc here would enter the replacement below and report the same allocation a
// second time.
void* rawAllocate(std::size_t size) { return __libc_malloc(size); }
void rawRelease(void* pointer) { __libc_free(pointer); }
#else
void* rawAllocate(std::size_t size) { return std::malloc(size); }
void rawRelease(void* pointer) { std::free(pointer); }
#endif

// operator new and delete, reported once (not again in the malloc they call).
void* allocate(std::size_t size)
{
    // Asked before the report, so a refused allocation is never counted as one.
    if (refused()) return nullptr;
    reportAllocation();
    // operator new must give a non-null pointer even for size 0, while malloc(0) may answer null,
    // which would be taken for a failure.
    return rawAllocate(size != 0 ? size : 1);
}

void* allocateOrThrow(std::size_t size)
{
    void* pointer = allocate(size);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}

// Over-aligned blocks keep the start of their raw allocation just before
// them, so that every platform releases them alike.
void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    // The extra room covers the stored pointer and the largest shift. With 8-byte pointers,
    // alignment 64 and raw at 0x1010, start is 0x1018, the block begins at 0x1040, and raw is kept
    // at 0x1038. The mask works because an alignment is a power of two.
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

void release(void* pointer) noexcept
{
    // Reported while the block is still held; once released, its address could already belong to
    // another thread's allocation.
    reportRelease(pointer);
    rawRelease(pointer);
}

void releaseAligned(void* pointer) noexcept
{
    // Null has no stored pointer before it to read, so it is dropped here unreported, unlike in
    // release. For other blocks the observer is given the raw address, not the aligned one the
    // caller held.
    if (pointer) release(static_cast<void**>(pointer)[-1]);
}

} // namespace

namespace sfxhost::realtime {

void observeAllocations(AllocationObserver* newObserver) noexcept
{
    observer.store(newObserver, std::memory_order_relaxed);
}

bool replacesMalloc() noexcept { return SFX_REPLACE_MALLOC != 0; }

} // namespace sfxhost::realtime

// ---- The replaced functions -------------------------------------------------------------
// Visible to the modules a program loads (sfxhost exports them, see
// RealtimeWatch.symbols), whatever the build's default visibility.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

// The plain and aligned families lay out their blocks differently, so a change to one form has to
// keep each new matched with its delete.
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

#if SFX_REPLACE_MALLOC
// The C library's allocation, through glibc's internal names. Only operator
// new is ever made to fail.
extern "C" {
void* malloc(std::size_t size) noexcept
{
    reportAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    reportAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept
{
    // One report for the whole call, whether the block grows, moves or shrinks; the old block is
    // not reported as released.
    reportAllocation();
    return __libc_realloc(pointer, size);
}
// glibc's free accepts these blocks directly, so they need no stored pointer as operator new's
// aligned blocks do.
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    reportAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    reportAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** place, std::size_t alignment, std::size_t size) noexcept
{
    reportAllocation();
    // A power of two no smaller than a pointer is also a multiple of its size, as POSIX demands:
    // 24 fails, since 24 & 23 is 16. Errors are returned as the result, and *place is left
    // untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *place = pointer;
    return 0;
}
void free(void* pointer) noexcept
{
    reportRelease(pointer);
    __libc_free(pointer);
}
}
#endif

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
