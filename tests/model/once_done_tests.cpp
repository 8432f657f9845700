/*
 * Sets eight threads on one OnceDone, first with work that succeeds and then with work whose first
 * try throws. Atomic counters shared by the threads record tries, finished runs and threads that
 * saw the work done, and they are compared once all threads are joined.
 */
#include "registry/model/once_done.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quernix {
namespace {

// Threads that ask at once: the work runs once, and every thread sees it done when ensure
// returns; a failure lets the next thread try again.
TEST(OnceDone, RunsTheWorkOnceForThreadsAskingAtOnce) {
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails ? "the first try fails" : "the first try succeeds");
        OnceDone once;
        std::atomic<int> tries = 0;
        std::atomic<int> runs = 0;
        std::atomic<int> done = 0;
        std::atomic<bool> go = false;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                // Holds the threads back until all eight are started, so that they ask together.
                while (!go)
                    std::this_thread::yield();
                try {
                    once.ensure([&] {
                        const int attempt = tries++;
                        // Keeps the work going long enough for the others to arrive during it.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        if (firstFails && attempt == 0)
                            throw std::runtime_error("failed");
                        ++runs;
                    });
                } catch (const std::runtime_error&) {
                    return;
                }
                if (runs == 1 && once.done())
                    ++done;
            });
        }
        go = true;
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(tries, firstFails ? 2 : 1);
        // The thread whose try threw returns without counting itself, which leaves 7 of 8.
        EXPECT_EQ(done, firstFails ? 7 : 8);
    }
}

} // namespace
} // namespace quernix
