#pragma once

namespace sfxhost::realtime {

// The program's one set of replaced global allocation functions
// (GlobalAllocation.cpp): operator new and delete in all their forms, and, on
// glibc builds without a sanitizer (whose runtime owns malloc), malloc,
// calloc, realloc, the aligned allocations and free. Each reports to the
// observer set here: the real-time watch counts calls inside an audio entry,
// the tests count them and make one fail. They are linked into a program
// only where they are observed (see CMakeLists.txt).
//
// The observer's functions run inside malloc and operator new themselves:
// they may neither allocate nor lock.
class AllocationObserver {
  public:
    // An allocation through any of the functions (realloc included).
    virtual void allocated() noexcept = 0;
    // A release (free or operator delete) of this block, which may be null.
    virtual void released(void* block) noexcept = 0;
    // Asked by operator new only, before it allocates: true makes this one
    // fail, as memory running out would (the throwing forms throw
    // std::bad_alloc, the others answer null).
    virtual bool refuses() noexcept { return false; }

  protected:
    constexpr AllocationObserver() = default;
    ~AllocationObserver() = default;
};

// Sets the observer (null: none). The observer must outlive its use.
void observeAllocations(AllocationObserver* observer) noexcept;

// Whether malloc and its kin are replaced in this build, or operator new only.
bool replacesMalloc() noexcept;

} // namespace sfxhost::realtime
