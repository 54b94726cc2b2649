// A fixed-size queue between exactly one producing and one consuming thread, without locks
// or allocation after construction: the speaker's changes on their way from the program
// thread to the audio callback, which must never wait for the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace zarpel::host {

template <class T>
class spsc_ring {
  public:
    explicit spsc_ring(std::size_t capacity)
        : size_(capacity + 1), slots_(std::make_unique<T[]>(capacity + 1)) {}

    // Producer. False when the ring is full: nothing was written.
    bool try_push(const T& value) {
        const std::size_t w = write_.load(std::memory_order_relaxed);
        const std::size_t next = w + 1 == size_ ? 0 : w + 1;
        if (next == read_.load(std::memory_order_acquire)) return false;
        slots_[w] = value;
        write_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer. False when the ring is empty.
    bool try_pop(T& out) {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        out = slots_[r];
        read_.store(r + 1 == size_ ? 0 : r + 1, std::memory_order_release);
        return true;
    }

    // Either thread; exact only when the other one stands still.
    std::size_t size() const {
        const std::size_t w = write_.load(std::memory_order_acquire);
        const std::size_t r = read_.load(std::memory_order_acquire);
        return w >= r ? w - r : w + size_ - r;
    }
    std::size_t capacity() const { return size_ - 1; }

  private:
    const std::size_t size_;  // one slot stays empty, to tell full from empty
    std::unique_ptr<T[]> slots_;
    // Apart, so that the two threads do not share a cache line for every change.
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace zarpel::host
