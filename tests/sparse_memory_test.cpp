// The memory figures of quorvel_sparse.h against what the library takes,
// read from the allocation counter: what begin holds against
// quorvel_chua_like_norm_plan_bytes, what each count and fill holds against
// quorvel_chua_like_norm_range_bytes, never above them and not far below;
// and a small range's scratch the same whatever the size of the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvel_sparse.h"
#include "normalise/cpu/cpu_features.h"
#include "support/allocation_counter.h"
#include "support/sparse_columns.h"
#include "support/sparse_route.h"

namespace {

using quorvel_test::Csc;
using quorvel_test::GraphShape;

std::int64_t entries(const Csc &matrix) { return static_cast<std::int64_t>(matrix.rows.size()); }

// A plan of the matrix, expected to be made.
quorvel_chua_like_norm_plan *begin(const Csc &matrix)
{
    quorvel_chua_like_norm_plan *plan = quorvel_test::begin_plan(matrix);
    EXPECT_NE(plan, nullptr);
    return plan;
}

// The counter sees each block's usable size, a little more than asked for
// (a page at most, for a block of its own mapping), and no call holds more
// than a few dozen blocks at once.
constexpr long rounding = 32 * 4096;

struct NamedGraph {
    const char *name;
    Csc matrix;
    bool heavy; // has columns walked long enough to be weighed for groups on bit rows
};

Csc drawn(GraphShape shape) { return quorvel_test::compress(quorvel_test::draw_graph(shape), shape.n); }

// Graphs for every term of the figures: a hub whose table of quotients is
// most of the plan, duplicates and rows out of order, a graph large enough
// to be labelled anew, a symmetric one without a transpose, one dense
// enough for bit rows and groups, and one too small for anything.
const std::vector<NamedGraph> &graphs()
{
    static const std::vector<NamedGraph> all = {
        {"star", quorvel_test::star(20000), true},
        {"ring", quorvel_test::ring(20000, 4), false},
        {"random", quorvel_test::random_columns(20000, 10, 3), false},
        {"random_duplicates", quorvel_test::messy(quorvel_test::random_columns(20000, 10, 3), 4), false},
        {"random_labelled", quorvel_test::random_columns(300000, 3, 5), false},
        {"dense_symmetric", drawn({300, 0.5, true, 7, 0, 0, 0, 0, quorvel_test::Values::ordinary}), true},
        {"dense_asymmetric", drawn({260, 0.3, false, 15, 0, 0, 0, 0, quorvel_test::Values::ordinary}), true},
        {"path", Csc{4, {0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 2}, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}}, false},
    };
    return all;
}

TEST(SparseMemory, BeginHoldsAtMostThePlanFigure)
{
    if (!quorvel_test::can_count_bytes())
        GTEST_SKIP() << "counting bytes needs the build without sanitizers";
    for (const auto &[name, matrix, heavy] : graphs()) {
        SCOPED_TRACE(name);
        long peak = 0;
        {
            quorvel_test::CountedScope scope;
            quorvel_chua_like_norm_plan *plan = begin(matrix);
            peak = scope.peak_bytes();
            quorvel_chua_like_norm_end(&plan);
        }
        const std::int64_t figure = quorvel_chua_like_norm_plan_bytes(matrix.n, entries(matrix));
        EXPECT_LE(peak, figure + rounding);
        // A bound for any graph of this size: the symmetric graphs, which
        // keep no transpose, and those without a large neighbourhood, whose
        // table of quotients is small, take least of it.
        EXPECT_LE(figure, 3 * peak + rounding);
    }
}

// The most any count or fill of the range holds, as a host runs them: counts
// with and without a cut, each a fill after it.
long range_peak(const quorvel_chua_like_norm_plan *plan, std::int32_t form, std::int32_t first, std::int32_t last)
{
    struct Cut {
        double min_weight;
        std::int32_t min_shared;
    };
    long most = 0;
    for (const Cut cut : {Cut{0.0, 0}, Cut{0.3, 0}, Cut{0.0, 2}}) {
        std::vector<std::int64_t> starts(static_cast<std::size_t>(last - first) + 1, 0);
        {
            quorvel_test::CountedScope scope;
            EXPECT_EQ(quorvel_chua_like_norm_count(plan, form, cut.min_weight, cut.min_shared, first, last,
                                                   starts.data() + 1, nullptr),
                      QUORVEL_SPARSE_OK);
            most = std::max(most, scope.peak_bytes());
        }
        for (std::size_t c = 1; c < starts.size(); ++c)
            starts[c] += starts[c - 1];
        std::vector<std::int32_t> rows(static_cast<std::size_t>(starts.back()));
        std::vector<double> values(rows.size());
        quorvel_test::CountedScope scope;
        EXPECT_EQ(quorvel_chua_like_norm_fill(plan, form, cut.min_weight, cut.min_shared, first, last, starts.data(),
                                              starts.back(), rows.data(), values.data(), nullptr),
                  QUORVEL_SPARSE_OK);
        most = std::max(most, scope.peak_bytes());
        EXPECT_EQ(scope.live(), 0);
    }
    return most;
}

TEST(SparseMemory, CountAndFillHoldAtMostTheRangeFigure)
{
    if (!quorvel_test::can_count_bytes())
        GTEST_SKIP() << "counting bytes needs the build without sanitizers";
    // Heavy columns are counted in groups where the bit rows' kernels make
    // that cheaper than their walk, which the figure does not weigh: it is
    // close only where the processor counts on 512-bit vectors, and groups
    // are chosen wherever they may be.
    const bool groups_likely = quorvel::detect_cpu_features().vector_popcount;
    for (const auto &[name, matrix, heavy] : graphs()) {
        quorvel_chua_like_norm_plan *plan = begin(matrix);
        const std::int32_t n = matrix.n;
        // One column, at the start and inside; a few; half; all.
        const std::vector<std::pair<std::int32_t, std::int32_t>> ranges = {
            {0, 1}, {n / 2, n / 2 + 1}, {n / 3, std::min(n, n / 3 + 40)}, {n / 2, n}, {0, n}};
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL})
            for (const auto &[first, last] : ranges) {
                SCOPED_TRACE(std::string(name) + (form == QUORVEL_SPARSE_FULL ? ", full, " : ", upper, ") +
                             std::to_string(first) + " .. " + std::to_string(last));
                const long peak = range_peak(plan, form, first, last);
                const std::int64_t figure = quorvel_chua_like_norm_range_bytes(plan, form, first, last);
                EXPECT_LE(peak, figure + rounding);
                // Not absurdly above: the bound takes every group's
                // candidates at their most.
                if (!heavy || groups_likely) {
                    EXPECT_LE(figure, 4 * peak + rounding);
                }
            }
        EXPECT_EQ(quorvel_chua_like_norm_range_bytes(plan, QUORVEL_SPARSE_FULL, n / 2, n / 2), 0);
        quorvel_chua_like_norm_end(&plan);
    }
}

// Ten one-column ranges spread over rings of every size, one labelled anew:
// each column's walk is the same, and so is its scratch, however many nodes
// the graph has.
TEST(SparseMemory, OneColumnRangesHoldWhatTheirColumnsNeedWhateverTheGraphSize)
{
    if (!quorvel_test::can_count_bytes())
        GTEST_SKIP() << "counting bytes needs the build without sanitizers";
    constexpr std::int32_t reach = 5; // 11 nodes a neighbourhood, 121 holders walked a column
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        std::vector<long> peaks;
        for (const std::int32_t n : {5000, 60000, 600000}) {
            SCOPED_TRACE("n = " + std::to_string(n) + (form == QUORVEL_SPARSE_FULL ? ", full" : ", upper"));
            const Csc matrix = quorvel_test::ring(n, reach);
            quorvel_chua_like_norm_plan *plan = begin(matrix);
            long peak = 0;
            for (std::int32_t j = 1; j < n; j += n / 10) {
                peak = std::max(peak, range_peak(plan, form, j, j + 1));
                EXPECT_LE(quorvel_chua_like_norm_range_bytes(plan, form, j, j + 1), 4 * (2 * reach + 1) * (2 * reach + 2));
            }
            peaks.push_back(peak);
            quorvel_chua_like_norm_end(&plan);
        }
        EXPECT_GT(peaks.front(), 0);
        EXPECT_LT(peaks.front(), 1024);
        EXPECT_EQ(peaks[1], peaks.front());
        EXPECT_EQ(peaks[2], peaks.front());
    }
}

TEST(SparseMemory, FiguresRefuseWhatNoGraphOrRangeCanBe)
{
    EXPECT_EQ(quorvel_chua_like_norm_plan_bytes(-1, 0), -1);
    EXPECT_STREQ(quorvel_last_fault(), "n is negative");
    EXPECT_EQ(quorvel_chua_like_norm_plan_bytes(3, -1), -1);
    EXPECT_STREQ(quorvel_last_fault(), "entries is negative");
    EXPECT_EQ(quorvel_chua_like_norm_plan_bytes(INT32_MAX, INT64_MAX), INT64_MAX);
    EXPECT_GT(quorvel_chua_like_norm_plan_bytes(INT32_MAX, INT64_MAX / 64), 0);
    EXPECT_GT(quorvel_chua_like_norm_plan_bytes(0, 0), 0);

    const Csc path{3, {0, 1, 3, 4}, {1, 0, 2, 1}, {1.0, 1.0, 1.0, 1.0}};
    quorvel_chua_like_norm_plan *plan = begin(path);
    const struct {
        const quorvel_chua_like_norm_plan *plan;
        std::int32_t form, first, last;
        const char *says;
    } refused[] = {
        {nullptr, QUORVEL_SPARSE_FULL, 0, 1, "plan is NULL"},
        {plan, 2, 0, 1, "form is neither QUORVEL_SPARSE_UPPER nor QUORVEL_SPARSE_FULL"},
        {plan, QUORVEL_SPARSE_FULL, -1, 1, "the range is not 0 <= first <= last <= n"},
        {plan, QUORVEL_SPARSE_UPPER, 2, 1, "the range is not 0 <= first <= last <= n"},
        {plan, QUORVEL_SPARSE_UPPER, 0, 4, "the range is not 0 <= first <= last <= n"},
    };
    for (const auto &call : refused) {
        EXPECT_EQ(quorvel_chua_like_norm_range_bytes(call.plan, call.form, call.first, call.last), -1) << call.says;
        EXPECT_STREQ(quorvel_last_fault(), call.says);
    }
    EXPECT_EQ(quorvel_chua_like_norm_range_bytes(plan, QUORVEL_SPARSE_UPPER, 3, 3), 0);
    EXPECT_GT(quorvel_chua_like_norm_range_bytes(plan, QUORVEL_SPARSE_UPPER, 0, 3), 0);
    quorvel_chua_like_norm_end(&plan);
}

} // namespace
