#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>

namespace quernix {

// Work a key does when first asked (reading a list, settling its values), done once however many
// threads ask at the same time: the first does it, the others wait for it; once it is done, asking
// costs one atomic load. (std::call_once would do, but glibc's makes a system call each time
// work is done, and a walk does it for every key.)
class OnceDone {
public:
    template <std::invocable Work> void ensure(Work&& work) {
        std::uint8_t seen = state_.load(std::memory_order_acquire);
        while (seen != Done) {
            if (seen == Idle) {
                if (state_.compare_exchange_weak(seen, Running, std::memory_order_acquire)) {
                    finish(work);
                    return;
                }
                continue;
            }
            // Told apart from Running so that the thread doing the work wakes waiters only when
            // there are some: a wake-up touches a count every waiting thread shares.
            if (seen == Running &&
                !state_.compare_exchange_weak(seen, Awaited, std::memory_order_acquire))
                continue;
            state_.wait(Awaited, std::memory_order_acquire);
            seen = state_.load(std::memory_order_acquire);
        }
    }

    // Whether the work is done, and what it made may be read.
    bool done() const { return state_.load(std::memory_order_acquire) == Done; }

private:
    static constexpr std::uint8_t Idle = 0;
    static constexpr std::uint8_t Running = 1;
    static constexpr std::uint8_t Awaited = 2; // running, and a thread waits for it
    static constexpr std::uint8_t Done = 3;

    template <std::invocable Work> void finish(Work& work) {
        try {
            work();
        } catch (...) {
            // Another thread may try again.
            if (state_.exchange(Idle, std::memory_order_release) == Awaited)
                state_.notify_all();
            throw;
        }
        if (state_.exchange(Done, std::memory_order_release) == Awaited)
            state_.notify_all();
    }

    std::atomic<std::uint8_t> state_ = Idle;
};

} // namespace quernix
