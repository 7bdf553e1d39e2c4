#include "r_column_ranges.h"

#define R_NO_REMAP
#include <R.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Ranges {
    Ranges(const RangeStep &step, int32_t count, int32_t *statuses) : step(step), count(count), statuses(statuses) {}

    const RangeStep &step;
    const int32_t count;
    int32_t *const statuses; // one per range, written by the thread that ran it
    std::atomic<int32_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    int32_t working = 0; // threads started and not yet done, under mutex
};

// Runs ranges until none is left, or one failed, or R asked to stop.
void take_ranges(Ranges &ranges, const quorvel_progress *progress)
{
    for (int32_t range; !ranges.stop.load() && (range = ranges.next.fetch_add(1)) < ranges.count;) {
        ranges.statuses[range] = ranges.step(range, progress);
        if (ranges.statuses[range] != QUORVEL_SPARSE_OK)
            ranges.stop.store(true);
    }
}

// The progress of the started threads: only the flag.
int32_t stop_flag(void *context, int64_t, int64_t)
{
    return static_cast<Ranges *>(context)->stop.load(std::memory_order_relaxed) ? 1 : 0;
}

// The progress of R's thread: the flag, and R itself now and then.
struct OnRThread {
    Ranges &ranges;
    Interruption &interruption;
};

int32_t ask_r(void *context, int64_t, int64_t)
{
    auto *own = static_cast<OnRThread *>(context);
    if (own->ranges.stop.load() || own->interruption.ask_now_and_then())
        own->ranges.stop.store(true);
    return own->ranges.stop.load() ? 1 : 0;
}

constexpr std::chrono::milliseconds waiting_interval{20};

// Starts up to `count` threads that take ranges; fewer if the system
// refuses one.
void start(std::vector<std::thread> &threads, int32_t count, Ranges &ranges, const quorvel_progress *progress)
{
    try {
        threads.reserve(count);
        for (int32_t t = 0; t < count; ++t) {
            std::lock_guard<std::mutex> lock(ranges.mutex);
            threads.emplace_back([&ranges, progress] {
                take_ranges(ranges, progress);
                std::lock_guard<std::mutex> done(ranges.mutex);
                --ranges.working;
                ranges.finished.notify_one();
            });
            ++ranges.working;
        }
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
}

} // namespace

int32_t run_ranges(int32_t count, int32_t threads, const RangeStep &step, Interruption &interruption)
{
    auto *statuses = reinterpret_cast<int32_t *>(R_alloc(count, sizeof(int32_t)));
    std::fill_n(statuses, count, QUORVEL_SPARSE_OK);
    Ranges ranges(step, count, statuses);
    const quorvel_progress others{stop_flag, &ranges};
    std::vector<std::thread> started;
    start(started, std::min(threads, count) - 1, ranges, &others);

    OnRThread own{ranges, interruption};
    const quorvel_progress progress{ask_r, &own};
    take_ranges(ranges, &progress);
    {
        std::unique_lock<std::mutex> lock(ranges.mutex);
        while (!ranges.finished.wait_for(lock, waiting_interval, [&ranges] { return ranges.working == 0; })) {
            lock.unlock();
            if (interruption.ask_now_and_then())
                ranges.stop.store(true);
            lock.lock();
        }
    }
    for (std::thread &thread : started)
        thread.join();

    if (interruption.caught())
        return QUORVEL_SPARSE_CANCELLED;
    for (int32_t range = 0; range < count; ++range)
        if (statuses[range] != QUORVEL_SPARSE_OK && statuses[range] != QUORVEL_SPARSE_CANCELLED)
            return statuses[range];
    return QUORVEL_SPARSE_OK;
}
