// First calls racing from many threads make one sentinel between them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/allocation_counter.h"
#include "support/fresh_module.h"

namespace {

TEST(SentinelRace, ThreadsReleasedTogetherAllGetOneSentinel)
{
    constexpr int thread_count = 16;
#if defined(__SANITIZE_THREAD__)
    constexpr int rounds = 3; // each round is slow under the race detector
#else
    constexpr int rounds = 20;
#endif
    for (int round = 0; round < rounds; ++round) {
        quorvel_test::FreshModule module;
        std::vector<list_node *> seen(thread_count);
        std::vector<int32_t> key_found(thread_count);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                list_node *sentinel = module.init_list();
                seen[t] = sentinel;
                // A thread that finds the sentinel finds it complete.
                key_found[t] = sentinel->key == 0 && sentinel->next == sentinel;
            });
        }
        while (ready.load() != thread_count)
            std::this_thread::yield();

        long allocations = 0;
        {
            quorvel_test::CountedScope scope;
            go.store(true, std::memory_order_release);
            for (auto &thread : threads)
                thread.join();
            allocations = scope.allocations();
        }
        ASSERT_NE(seen[0], nullptr);
        for (int t = 0; t < thread_count; ++t) {
            EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
            EXPECT_TRUE(key_found[t]) << "thread " << t;
        }
        // Joining a thread may free its stack bookkeeping, never allocate.
        EXPECT_EQ(allocations, 1) << "round " << round;
    }
}

} // namespace
