// A bounded single-producer, single-consumer queue: the hand-over between the card's
// clock thread and an audio device's own thread. The positions are the only shared
// state and are atomic; each slot is written before the position that publishes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace host::audio {

template <typename T>
class SpscRing {
public:
    // Capacity is rounded up to a power of two.
    explicit SpscRing(size_t capacity) {
        size_t size = 1;
        while (size < capacity) size *= 2;
        slots_.resize(size);
    }

    size_t capacity() const { return slots_.size(); }
    size_t size() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }

    // Producer: false when full.
    bool push(const T& value) {
        const size_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) == slots_.size()) return false;
        slots_[write & (slots_.size() - 1)] = value;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }
    // Consumer: false when empty.
    bool pop(T& value) {
        const size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) return false;
        value = slots_[read & (slots_.size() - 1)];
        read_.store(read + 1, std::memory_order_release);
        return true;
    }
    // Totals pushed and popped since creation, for marking a position in the stream.
    size_t pushed() const { return write_.load(std::memory_order_acquire); }
    size_t popped() const { return read_.load(std::memory_order_acquire); }

private:
    std::vector<T> slots_;
    std::atomic<size_t> write_{0};
    std::atomic<size_t> read_{0};
};

}  // namespace host::audio
