/*
 * Counts heap allocations and releases while a tracker is alive, and can refuse one allocation.
 * The constructor registers one static observer, whose callbacks update atomics at file scope that
 * the tracker's methods read. Trackers share that state, so they must not overlap: a second would
 * zero the first's counts, and its end would stop the counting.
 */
#include "AllocationTracker.h"

#include <atomic>

#include "GlobalAllocation.h"

namespace {

std::atomic<bool> tracking{false};
std::atomic<int64_t> allocationCount{0};
std::atomic<int64_t> releaseCount{0};
std::atomic<int32_t> failCountdown{0}; // 0: fail nothing
std::atomic<bool> refused{false};

// What the program's replaced allocation functions report, counted while a
// tracker is alive.
class TrackedAllocations final : public sfxhost::realtime::AllocationObserver {
  public:
    void allocated() noexcept override
    {
        if (tracking.load(std::memory_order_relaxed)) allocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    void released(void* block) noexcept override
    {
        // Deleting null frees nothing; counting it would make held() too low.
        if (block && tracking.load(std::memory_order_relaxed)) releaseCount.fetch_add(1, std::memory_order_relaxed);
    }
    bool refuses() noexcept override
    {
        if (!tracking.load(std::memory_order_relaxed) || failCountdown.load(std::memory_order_relaxed) == 0)
            return false;
        // After failAllocation(2), the first request takes 2 to 1 and passes, the second takes 1
        // to 0 and is refused; at 0 later ones pass.
        if (failCountdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
        refused.store(true, std::memory_order_relaxed);
        return true;
    }
};
constinit TrackedAllocations trackedAllocations;

} // namespace

AllocationTracker::AllocationTracker()
{
    sfxhost::realtime::observeAllocations(&trackedAllocations);
    allocationCount = 0;
    releaseCount = 0;
    failCountdown = 0;
    refused = false;
    // Set last, so that counting starts from cleared values.
    tracking = true;
}

AllocationTracker::~AllocationTracker()
{
    // The observer stays registered; this flag makes it idle.
    tracking = false;
    failCountdown = 0;
}

int64_t AllocationTracker::allocations() const { return allocationCount; }
int64_t AllocationTracker::held() const { return allocationCount - releaseCount; }
void AllocationTracker::failAllocation(int32_t n) { failCountdown = n; }
bool AllocationTracker::refusedOne() const { return refused; }
bool AllocationTracker::watchesMalloc() { return sfxhost::realtime::replacesMalloc(); }
