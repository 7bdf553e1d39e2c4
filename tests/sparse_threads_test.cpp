// Column ranges of one plan counted and filled on threads at once, as a
// host with several threads runs them: the same result as one thread's,
// and nothing the race detector objects to.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quorvel_sparse.h"
#include "support/sparse_columns.h"

namespace {

using quorvel_test::Csc;

// Runs `step` for each range of `bounds`, each on a thread of its own.
template <class Step> void on_threads(const std::vector<std::int32_t> &bounds, Step step)
{
    // N + 1 bounds give N threads, so {0, 700, 1500, n} starts three. Bounds with fewer than two
    // entries start none, as t + 1 is compared instead of subtracting from an unsigned size.
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t + 1 < bounds.size(); ++t)
        threads.emplace_back([&step, &bounds, t] { step(bounds[t], bounds[t + 1]); });
    // The threads hold references to `step` and `bounds`, so none may outlive this call. Joining
    // also makes their writes visible to the caller, which reads them without locks.
    for (std::thread &thread : threads)
        thread.join();
}

// Builds the whole result in two passes over the same ranges: count per column, turn the counts
// into column starts, then fill. The arrays can be sized only after the first pass has finished on
// every thread. With `threads` at 1 the work still runs on a spawned thread, so both results
// compared below take the same path.
Csc similarity(const quorvel_chua_like_norm_plan *plan, std::int32_t n, std::int32_t form, std::int32_t threads)
{
    std::vector<std::int32_t> bounds(static_cast<std::size_t>(threads) + 1);
    EXPECT_EQ(quorvel_chua_like_norm_split(plan, form, threads, bounds.data()), QUORVEL_SPARSE_OK);
    Csc result;
    result.n = n;
    // Slot 0 stays zero as the start of the first column; the counts go in from slot 1 on.
    result.column_start.assign(static_cast<std::size_t>(n) + 1, 0);
    std::int64_t *starts = result.column_start.data();
    on_threads(bounds, [&](std::int32_t first, std::int32_t last) {
        // The output pointer is shifted by one, so the range 0 to 700 begins at slot 1 and a range
        // from 700 at slot 701. Neighbouring ranges thus write to separate parts of one array
        // without a lock.
        EXPECT_EQ(quorvel_chua_like_norm_count(plan, form, 0.0, 0, first, last, starts + first + 1, nullptr),
                  QUORVEL_SPARSE_OK);
    });
    // Runs on the calling thread between the two passes, because a column's start depends on the
    // counts of all columns before it, including those of other threads.
    const std::int64_t total = quorvel_sparse_column_starts(n, starts);
    result.rows.resize(static_cast<std::size_t>(total));
    result.values.resize(static_cast<std::size_t>(total));
    // All threads get the same row and value arrays with the full length; the starts, now only
    // read, tell each range where its own part lies.
    on_threads(bounds, [&](std::int32_t first, std::int32_t last) {
        EXPECT_EQ(quorvel_chua_like_norm_fill(plan, form, 0.0, 0, first, last, starts + first, total,
                                              result.rows.data(), result.values.data(), nullptr),
                  QUORVEL_SPARSE_OK);
    });
    return result;
}

TEST(SparseThreads, RangesOnThreadsGiveOneThreadsResult)
{
    std::mt19937_64 random(3);
    const Csc matrix = quorvel_test::messy(quorvel_test::random_columns(3000, 6, 3), 3);
    const auto entries = static_cast<std::int64_t>(matrix.rows.size());
    // The second graph's large neighbourhoods are counted on bit rows.
    const Csc dense = quorvel_test::random_canonical(700, 0.3, {1.0, 0.5}, 4);
    for (const Csc *graph : {&matrix, &dense}) {
        // One plan serves both forms and both thread counts. The threads share it through a const
        // pointer, and it is ended only after they have been joined.
        quorvel_chua_like_norm_plan *plan = nullptr;
        ASSERT_EQ(quorvel_chua_like_norm_begin(graph->n, graph->column_start.data(), graph->rows.data(),
                                               graph->values.data(), static_cast<std::int64_t>(graph->rows.size()),
                                               &plan),
                  QUORVEL_SPARSE_OK);
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
            const Csc alone = similarity(plan, graph->n, form, 1);
            const Csc together = similarity(plan, graph->n, form, 8);
            EXPECT_EQ(together.column_start, alone.column_start);
            EXPECT_EQ(together.rows, alone.rows);
            ASSERT_EQ(together.values.size(), alone.values.size());
            // Compares bytes, not numbers: a NaN matches the same NaN, and -0.0 differs from 0.0.
            // The size check above must stop the test first, or this could read past the shorter
            // array.
            EXPECT_EQ(std::memcmp(together.values.data(), alone.values.data(), alone.values.size() * sizeof(double)),
                      0);
        }
        quorvel_chua_like_norm_end(&plan);
    }

    // Scalings of disjoint ranges, in place, on threads.
    std::vector<double> factors(static_cast<std::size_t>(matrix.n));
    // Factors run from 0 to 999 / 7, about 142.7; most are not exact in binary, so rounding
    // differences would show in the byte comparison.
    for (double &factor : factors)
        factor = static_cast<double>(random() % 1000) / 7.0;
    // Each run scales its array in place, so each needs its own copy of the original values.
    std::vector<double> alone = matrix.values;
    std::vector<double> together = matrix.values;
    ASSERT_EQ(quorvel_sparse_norm_lapl_graph(matrix.n, matrix.column_start.data(), matrix.rows.data(), alone.data(),
                                             entries, factors.data(), 0, matrix.n, alone.data()),
              QUORVEL_SPARSE_OK);
    // The ranges are uneven on purpose of nothing but coverage: 700 columns, then 800, then the
    // rest. Each call gets the whole arrays and its range limits the columns.
    on_threads({0, 700, 1500, matrix.n}, [&](std::int32_t first, std::int32_t last) {
        EXPECT_EQ(quorvel_sparse_norm_lapl_graph(matrix.n, matrix.column_start.data(), matrix.rows.data(),
                                                 together.data(), entries, factors.data(), first, last,
                                                 together.data()),
                  QUORVEL_SPARSE_OK);
    });
    EXPECT_EQ(std::memcmp(together.data(), alone.data(), alone.size() * sizeof(double)), 0);
}

// Each thread learns of its own refusals only: threads refused at once
// for different faults each read their own.
TEST(SparseThreads, EachThreadReadsItsOwnLastFault)
{
    const char *const expected[] = {"", "plan is NULL", "parts is less than 1", "n is negative"};
    std::string read[4];
    std::vector<std::thread> threads;
    // `t` is captured by value because the loop goes on changing it while threads run. `read` is
    // shared, but each thread writes only its own element.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &read] {
            std::int32_t bounds[2];
            std::int64_t starts[1];
            // Many rounds give the refusals of different threads a chance to overlap in time.
            // Thread 0 makes no call that is refused.
            for (int round = 0; round < 1000; ++round) {
                if (t == 1)
                    quorvel_chua_like_norm_split(nullptr, QUORVEL_SPARSE_FULL, 1, bounds);
                // The pointer only has to be non-null, so that the refusal is for the part count
                // of 0. It points to no plan, so this relies on the count being refused before the
                // plan is read.
                if (t == 2)
                    quorvel_chua_like_norm_split(reinterpret_cast<const quorvel_chua_like_norm_plan *>(bounds),
                                                 QUORVEL_SPARSE_FULL, 0, bounds);
                if (t == 3)
                    quorvel_sparse_column_starts(-1, starts);
            }
            // Must be called on the thread that was refused, since the text belongs to the calling
            // thread. It is copied into a string that outlives the thread.
            read[t] = quorvel_last_fault();
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(read[t], expected[t]) << "thread " << t;
}

} // namespace
