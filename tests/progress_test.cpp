// Progress and cancellation in the companion library: every call that takes
// a quorvel_progress reports done of total columns, rising to done ==
// total, without changing a bit of its result; asked to stop at its first
// report, it returns QUORVEL_SPARSE_CANCELLED at once and holds no memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quorvel_sparse.h"
#include "support/graph_generator.h"
#include "support/sparse_columns.h"

#if !defined(_WIN32)
#include "support/allocation_counter.h"
#endif

namespace {

using quorvel_test::Csc;
using quorvel_test::first_difference;
using quorvel_test::GraphShape;
using quorvel_test::Matrix;

// Records each report, and asks to stop at report `stop_at` (from 1; 0
// never).
struct Listener {
    long stop_at = 0;
    std::vector<std::int64_t> done, total;

    // The lambda captures nothing, so it can serve as a plain C callback; the listener travels as
    // the context pointer instead. The listener must therefore outlive the returned struct and
    // stay at the same address.
    quorvel_progress progress()
    {
        return {[](void *context, std::int64_t done, std::int64_t total) -> std::int32_t {
                    auto *listener = static_cast<Listener *>(context);
                    listener->done.push_back(done);
                    listener->total.push_back(total);
                    // The report is stored first, so size() is its number counted from 1. With
                    // stop_at 1 the first report returns 1 and asks to stop; with stop_at 0 no
                    // size matches and each report returns 0.
                    return static_cast<long>(listener->done.size()) == listener->stop_at;
                },
                this};
    }
};

// A call with progress, writing what it computes to `result`.
using Reported = std::function<std::int32_t(const quorvel_progress *progress, std::vector<double> &result)>;

struct Routine {
    std::string name;
    std::int64_t columns; // the total each report should give
    Reported call;
};

std::int64_t entries(const Csc &matrix) { return static_cast<std::int64_t>(matrix.rows.size()); }

// Count and fill on a plan of a graph of many blocks of columns, each over
// a range that does not start at 0; and the dense entries on graphs that
// are counted each way.
std::vector<Routine> routines(const Csc &graph, const quorvel_chua_like_norm_plan *plan, const Matrix &sparse_dense,
                              std::int32_t sparse_n, const Matrix &dense_dense, std::int32_t dense_n)
{
    // With n = 3000 this is the range 100 .. 2997, which holds 2897 columns, and that is the total
    // its reports must give.
    const std::int32_t first = 100, last = graph.n - 3;
    // One element more than there are columns: the counts go in from element 1 on, and element 0
    // stays 0 as the start of the first column.
    std::vector<std::int64_t> positions(static_cast<std::size_t>(last - first) + 1, 0);
    // Counted with the same form, threshold and range as the fill below, which would be refused if
    // its columns came out at another length.
    EXPECT_EQ(
        quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0.05, 0, first, last, positions.data() + 1, nullptr),
        QUORVEL_SPARSE_OK);
    // Turns counts into starts: 0, 3, 0, 2 becomes 0, 3, 3, 5, so that back() is the number of
    // entries the fill writes.
    for (std::size_t j = 1; j < positions.size(); ++j)
        positions[j] += positions[j - 1];
    const std::vector<double> factors(static_cast<std::size_t>(dense_n), 0.75);

    // Both lambdas copy what they use, since the calls run after this function has returned. The
    // plan is copied as a pointer only and has to stay alive until then.
    const auto count = [=](double min_weight) {
        return [=](const quorvel_progress *progress, std::vector<double> &result) {
            std::vector<std::int64_t> counts(static_cast<std::size_t>(last - first));
            const std::int32_t status = quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, min_weight, 0, first,
                                                                     last, counts.data(), progress);
            // The counts become doubles so that one comparison serves the results of all routines.
            result.assign(counts.begin(), counts.end());
            return status;
        };
    };
    // The matrix is kept by reference, so it must outlive the returned list. Here the matrices are
    // members of the fixture.
    const auto dense = [](const Matrix &source, std::int32_t n,
                          std::int32_t (*routine)(const double *, double *, std::int32_t, const quorvel_progress *)) {
        return [&source, n, routine](const quorvel_progress *progress, std::vector<double> &result) {
            result.assign(source.size(), -1.0);
            return routine(source.data(), result.data(), n, progress);
        };
    };
    return {
        {"count", last - first, count(0.0)},
        {"count_pruned", last - first, count(0.05)},
        {"fill", last - first,
         [=](const quorvel_progress *progress, std::vector<double> &result) {
             std::vector<std::int32_t> rows(static_cast<std::size_t>(positions.back()));
             result.assign(rows.size(), -1.0);
             // positions[0] belongs to column first, not to column 0: the starts are counted
             // within the range.
             return quorvel_chua_like_norm_fill(plan, QUORVEL_SPARSE_FULL, 0.05, 0, first, last, positions.data(),
                                                positions.back(), rows.data(), result.data(), progress);
         }},
        {"dense_chua_like_norm_accumulated", sparse_n, dense(sparse_dense, sparse_n, quorvel_dense_chua_like_norm)},
        {"dense_chua_like_norm_bit_rows", dense_n, dense(dense_dense, dense_n, quorvel_dense_chua_like_norm)},
        {"quorvel_dense_norm_2", dense_n,
         [&dense_dense, dense_n, factors](const quorvel_progress *progress, std::vector<double> &result) {
             result.assign(dense_dense.size(), -1.0);
             return quorvel_dense_norm_2(dense_dense.data(), factors.data(), result.data(), dense_n, progress);
         }},
        {"quorvel_dense_norm_lapl_graph", dense_n,
         [&dense_dense, dense_n, factors](const quorvel_progress *progress, std::vector<double> &result) {
             result.assign(dense_dense.size(), -1.0);
             return quorvel_dense_norm_lapl_graph(dense_dense.data(), factors.data(), result.data(), dense_n, progress);
         }},
    };
}

// Owns the graph, the dense matrices and the plan, which the routines only point to, so that these
// last as long as the test body.
class Progress : public testing::Test {
protected:
    void SetUp() override
    {
        // Fatal, so that no test body runs without a plan. TearDown runs even then, and ending a
        // plan that is still null is allowed.
        ASSERT_EQ(quorvel_chua_like_norm_begin(graph_.n, graph_.column_start.data(), graph_.rows.data(),
                                               graph_.values.data(), entries(graph_), &plan_),
                  QUORVEL_SPARSE_OK);
    }
    void TearDown() override { quorvel_chua_like_norm_end(&plan_); }

    // Dense matrices that chua_like_norm counts each way: a graph of
    // degree 3 by accumulation, one of 70 % of the pairs by bit rows.
    static constexpr std::int32_t sparse_n = 2000, dense_n = 300;
    const Csc graph_ = quorvel_test::random_columns(3000, 5, 8);
    const Matrix sparse_dense_ = quorvel_test::draw_graph(GraphShape{sparse_n, 0.0015, false, 9});
    const Matrix dense_dense_ = quorvel_test::draw_graph(GraphShape{dense_n, 0.7, true, 10});
    quorvel_chua_like_norm_plan *plan_ = nullptr;
};

// Runs each routine twice, first without progress and then with a listener that never asks to
// stop, and compares the two results.
TEST_F(Progress, ReportsRiseToTheTotalAndChangeNoBit)
{
    for (const Routine &routine : routines(graph_, plan_, sparse_dense_, sparse_n, dense_dense_, dense_n)) {
        SCOPED_TRACE(routine.name);
        std::vector<double> unheard, heard;
        ASSERT_EQ(routine.call(nullptr, unheard), QUORVEL_SPARSE_OK);
        Listener listener;
        const quorvel_progress progress = listener.progress();
        ASSERT_EQ(routine.call(&progress, heard), QUORVEL_SPARSE_OK);
        EXPECT_EQ(first_difference(heard, unheard), "");

        // Fatal, because back() below needs at least one report.
        ASSERT_GT(listener.done.size(), 2u) << "a call of many blocks reports between them";
        EXPECT_EQ(listener.done.back(), routine.columns);
        for (std::size_t r = 0; r < listener.done.size(); ++r)
            EXPECT_EQ(listener.total[r], routine.columns);
        // With less_equal as the order, is_sorted fails on equal neighbours as well: 1, 5, 9
        // passes, but 1, 5, 5 does not, since 5 <= 5 counts as out of order.
        EXPECT_TRUE(std::is_sorted(listener.done.begin(), listener.done.end(), std::less_equal<>()))
            << "done does not rise";
    }
}

TEST_F(Progress, CancelledAtTheFirstReportStopsThereAndHoldsNothing)
{
    for (const Routine &routine : routines(graph_, plan_, sparse_dense_, sparse_n, dense_dense_, dense_n)) {
        SCOPED_TRACE(routine.name);
        // The test's own blocks made before counting starts.
        std::vector<double> result;
        result.reserve(std::size_t{1} << 20);
        Listener listener;
        listener.stop_at = 1;
        listener.done.reserve(4);
        listener.total.reserve(4);
        const quorvel_progress progress = listener.progress();
        {
#if !defined(_WIN32)
            quorvel_test::CountedScope scope;
#endif
            EXPECT_EQ(routine.call(&progress, result), QUORVEL_SPARSE_CANCELLED);
#if !defined(_WIN32)
            // The vectors that the count and fill wrappers make for themselves are destroyed
            // before the call returns, so they do not weigh on this number.
            EXPECT_EQ(scope.live(), 0) << "scratch left after cancelling";
#endif
        }
        EXPECT_EQ(listener.done.size(), 1u) << "kept on after being asked to stop";
        // A first report below the total shows that work was still left when the call stopped.
        EXPECT_LT(listener.done.front(), routine.columns);
    }
}

TEST_F(Progress, ANullReportMeansNoCallsAndAnEmptyRangeReportsOnce)
{
    // The struct itself is given but holds no callback, which differs from passing a null progress
    // pointer as the first test does.
    const quorvel_progress silent = {nullptr, nullptr};
    std::vector<std::int64_t> counts(10);
    EXPECT_EQ(quorvel_chua_like_norm_count(plan_, QUORVEL_SPARSE_UPPER, 0.0, 0, 0, 10, counts.data(), &silent),
              QUORVEL_SPARSE_OK);
    Listener listener;
    const quorvel_progress progress = listener.progress();
    // The range 7 .. 7 has no column, so counts may be null. The single report says 0 of 0, which
    // still ends on done == total.
    EXPECT_EQ(quorvel_chua_like_norm_count(plan_, QUORVEL_SPARSE_UPPER, 0.0, 0, 7, 7, nullptr, &progress),
              QUORVEL_SPARSE_OK);
    EXPECT_EQ(listener.done, std::vector<std::int64_t>{0});
    EXPECT_EQ(listener.total, std::vector<std::int64_t>{0});
}

} // namespace
