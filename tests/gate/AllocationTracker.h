#pragma once

#include <cstdint>

// Watches the heap of this test program through the replaced global
// allocation functions that sfxhost's real-time watch uses too
// (host/realtime/GlobalAllocation.h): operator new and delete in all their
// forms, and, on glibc builds without a sanitizer, also malloc, calloc,
// realloc, the aligned allocations and free (a sanitizer owns malloc itself,
// and Windows offers no way to replace it). Allocations made through any of
// them while a tracker is alive are counted; a tracker can also make one
// allocation fail, as memory running out would.
class AllocationTracker {
  public:
    AllocationTracker();
    ~AllocationTracker();
    AllocationTracker(const AllocationTracker&) = delete;
    AllocationTracker& operator=(const AllocationTracker&) = delete;

    // Allocations since construction.
    int64_t allocations() const;
    // Allocations less releases since construction (of any memory).
    int64_t held() const;

    // From now on, the n-th allocation through operator new (1 the next) fails:
    // the throwing forms throw std::bad_alloc, the others answer null.
    void failAllocation(int32_t n);
    // Whether the allocation chosen by failAllocation has been refused.
    bool refusedOne() const;

    // Whether malloc and its kin are watched in this build, or operator new only.
    static bool watchesMalloc();
};
