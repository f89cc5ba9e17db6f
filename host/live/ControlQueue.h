#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace sfxhost::live {

// A bounded queue from one producer thread to one consumer thread, without
// lock or allocation: the control thread pushes, the audio thread pops. Each
// index is written by one side only; the release store of an index publishes
// the slot it passes, the acquire load on the other side sees it.
template <typename Item, size_t capacity> class ControlQueue {
    static_assert(std::is_trivially_copyable_v<Item>, "items are copied across threads as plain values");
    static_assert(capacity >= 2 && (capacity & (capacity - 1)) == 0, "the capacity is a power of two");

  public:
    // Producer side. False when the queue is full (nothing is pushed).
    bool push(const Item& item)
    {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == capacity) return false;
        slots_[tail & (capacity - 1)] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side. Nothing when the queue is empty.
    std::optional<Item> pop()
    {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
        const Item item = slots_[head & (capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return item;
    }

  private:
    std::array<Item, capacity> slots_{};
    alignas(64) std::atomic<size_t> head_{0}; // next slot to pop; written by the consumer
    alignas(64) std::atomic<size_t> tail_{0}; // next slot to push; written by the producer
};

} // namespace sfxhost::live
