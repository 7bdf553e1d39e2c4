// The companion library's sparse routines against the module's dense ones,
// bit for bit: the sparse route on a matrix in compressed sparse columns
// must store exactly the non-zero elements the dense route writes on the
// densified matrix, whatever the order of the rows, their duplicates and
// explicit zeros, and however the columns are split into ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel.h"
#include "quorvel_sparse.h"
#include "sparse_graphs.h"

#if !defined(_WIN32)
#include "support/allocation_counter.h"
#endif

namespace {

using quorvel_sparse_test::Csc;
using quorvel_sparse_test::Dense;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

std::uint64_t bits(double value)
{
    std::uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Bit for bit; a NaN matches any NaN (the library leaves its sign and
// payload open).
bool same(double a, double b) { return std::isnan(a) ? std::isnan(b) : bits(a) == bits(b); }

// "" if the two dense matrices agree, else where they first differ.
std::string first_difference(const Dense &actual, const Dense &expected, std::int32_t n)
{
    for (std::size_t p = 0; p < expected.size(); ++p)
        if (!same(actual[p], expected[p])) {
            std::ostringstream text;
            text.precision(17);
            text << "row " << p % static_cast<std::size_t>(n) << ", column " << p / static_cast<std::size_t>(n)
                 << ": " << actual[p] << " instead of " << expected[p];
            return text.str();
        }
    return "";
}

Dense dense_similarity(const Csc &matrix)
{
    Dense dense = quorvel_sparse_test::densify(matrix);
    chua_like_norm(dense.data(), &matrix.n);
    return dense;
}

// The similarity in CSC by the steps a host takes, range by range: each
// step on every range (the ranges in reverse order, as threads might
// finish them) before the next step begins.
Csc sparse_similarity(const Csc &matrix, std::int32_t form, const std::vector<std::int32_t> &bounds)
{
    sparse_chua_like_norm_plan *plan = nullptr;
    EXPECT_EQ(sparse_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(),
                                          matrix.values.data(), &plan),
              QUORVEL_SPARSE_OK);
    Csc result;
    result.n = matrix.n;
    result.column_start.assign(static_cast<std::size_t>(matrix.n) + 1, -1);
    for (std::size_t t = bounds.size() - 1; t-- > 0;)
        EXPECT_EQ(sparse_chua_like_norm_count(plan, form, bounds[t], bounds[t + 1], result.column_start.data()),
                  QUORVEL_SPARSE_OK);
    const std::int64_t total = sparse_column_starts(matrix.n, result.column_start.data());
    result.rows.assign(static_cast<std::size_t>(total), -1);
    result.values.assign(static_cast<std::size_t>(total), nan);
    for (std::size_t t = bounds.size() - 1; t-- > 0;)
        EXPECT_EQ(sparse_chua_like_norm_fill(plan, form, bounds[t], bounds[t + 1], result.column_start.data(),
                                             result.rows.data(), result.values.data()),
                  QUORVEL_SPARSE_OK);
    sparse_chua_like_norm_end(plan);
    return result;
}

// "" if the result is canonical for its form (rows increasing, in range,
// off the diagonal, in the upper triangle for UPPER) and stores no zero.
std::string not_canonical(const Csc &result, std::int32_t form)
{
    if (result.column_start[0] != 0)
        return "column_start[0] is not 0";
    for (std::int32_t j = 0; j < result.n; ++j)
        for (std::int64_t e = result.column_start[j]; e < result.column_start[j + 1]; ++e) {
            const std::int32_t row = result.rows[static_cast<std::size_t>(e)];
            const bool increasing = e == result.column_start[j] || row > result.rows[static_cast<std::size_t>(e) - 1];
            const bool placed = row >= 0 && row < (form == QUORVEL_SPARSE_UPPER ? j : result.n) && row != j;
            if (!increasing || !placed || !(result.values[static_cast<std::size_t>(e)] > 0.0)) {
                std::ostringstream text;
                text << "column " << j << ", entry " << e - result.column_start[j] << ": row " << row;
                return text.str();
            }
        }
    return "";
}

// The stored entries in their places of a dense matrix of zeros, the upper
// triangle mirrored.
Dense expand(const Csc &result, std::int32_t form)
{
    Dense dense = quorvel_sparse_test::densify(result);
    if (form == QUORVEL_SPARSE_UPPER)
        for (std::int32_t j = 0; j < result.n; ++j)
            for (std::int32_t k = 0; k < j; ++k)
                dense[quorvel_sparse_test::position(j, k, result.n)] = dense[quorvel_sparse_test::position(k, j, result.n)];
    return dense;
}

// Ways to split the columns: whole, as the library suggests for the form,
// one column a range, and uneven with empty ranges.
std::vector<std::vector<std::int32_t>> splits(const Csc &matrix, std::int32_t form)
{
    const std::int32_t n = matrix.n;
    std::vector<std::vector<std::int32_t>> all = {{0, n}, {0, 0, n / 3, n / 3, n, n}};
    std::vector<std::int32_t> each(static_cast<std::size_t>(n) + 1);
    for (std::int32_t j = 0; j <= n; ++j)
        each[static_cast<std::size_t>(j)] = j;
    all.push_back(each);

    sparse_chua_like_norm_plan *plan = nullptr;
    EXPECT_EQ(sparse_chua_like_norm_begin(n, matrix.column_start.data(), matrix.rows.data(), matrix.values.data(),
                                          &plan),
              QUORVEL_SPARSE_OK);
    std::vector<std::int32_t> suggested(4);
    sparse_chua_like_norm_split(plan, form, 3, suggested.data());
    sparse_chua_like_norm_end(plan);
    EXPECT_EQ(suggested.front(), 0);
    EXPECT_EQ(suggested.back(), n);
    EXPECT_TRUE(std::is_sorted(suggested.begin(), suggested.end()));
    all.push_back(suggested);
    return all;
}

std::string describe(const std::vector<std::int32_t> &bounds)
{
    std::ostringstream text;
    text << "ranges at";
    for (std::int32_t b : bounds)
        text << ' ' << b;
    return text.str();
}

class SparseSimilarity : public testing::TestWithParam<quorvel_sparse_test::GraphShape> {};

TEST_P(SparseSimilarity, StoresExactlyTheDenseNonZerosInEitherFormForAnySplit)
{
    for (const bool messy : {false, true}) {
        const Csc matrix = quorvel_sparse_test::make_graph(GetParam(), messy);
        const Dense expected = dense_similarity(matrix);
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL})
            for (const std::vector<std::int32_t> &bounds : splits(matrix, form)) {
                SCOPED_TRACE(std::string(messy ? "duplicates, unsorted rows, " : "canonical, ") +
                             (form == QUORVEL_SPARSE_UPPER ? "upper, " : "full, ") + describe(bounds));
                const Csc result = sparse_similarity(matrix, form, bounds);
                ASSERT_EQ(not_canonical(result, form), "");
                ASSERT_EQ(first_difference(expand(result, form), expected, matrix.n), "");
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SparseSimilarity, testing::ValuesIn(quorvel_sparse_test::graph_shapes()),
                         [](const auto &info) { return std::string(info.param.name); });

// The similarity the plain way, for graphs too large to be dense: each
// neighbourhood from a map of row sums, each pair's common count from the
// pairs of nodes that hold a common neighbour.
Csc plain_similarity(const Csc &matrix)
{
    const auto n = static_cast<std::size_t>(matrix.n);
    std::vector<std::vector<std::int32_t>> holders(n);
    std::vector<int> degree(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::map<std::int32_t, double> sums;
        for (std::int64_t e = matrix.column_start[k]; e < matrix.column_start[k + 1]; ++e)
            sums[matrix.rows[static_cast<std::size_t>(e)]] += matrix.values[static_cast<std::size_t>(e)];
        sums[static_cast<std::int32_t>(k)] = 1.0;
        for (const auto &[row, sum] : sums)
            if (sum > 0.0) {
                holders[static_cast<std::size_t>(row)].push_back(static_cast<std::int32_t>(k));
                ++degree[k];
            }
    }
    std::map<std::pair<std::int32_t, std::int32_t>, int> common; // (column, row)
    for (const std::vector<std::int32_t> &held_by : holders)
        for (std::int32_t a : held_by)
            for (std::int32_t b : held_by)
                if (a != b)
                    ++common[{a, b}];
    Csc result;
    result.n = matrix.n;
    result.column_start.assign(n + 1, 0);
    for (const auto &[at, c] : common) {
        ++result.column_start[static_cast<std::size_t>(at.first) + 1];
        result.rows.push_back(at.second);
        const double q_row = 2.0 * c / (degree[static_cast<std::size_t>(at.second)] + c + 1);
        const double q_column = 2.0 * c / (degree[static_cast<std::size_t>(at.first)] + c + 1);
        result.values.push_back(q_row * q_column);
    }
    std::partial_sum(result.column_start.begin(), result.column_start.end(), result.column_start.begin());
    return result;
}

TEST(SparseSimilarityLarge, AgreesWithThePlainWayPastManyWordsOfNodes)
{
    std::mt19937_64 random(11);
    for (const bool messy : {false, true})
        for (const std::int32_t n : {5000, 20000}) {
            SCOPED_TRACE(std::string(messy ? "duplicates, unsorted rows, " : "canonical, ") + "n = " + std::to_string(n));
            const Csc matrix = quorvel_sparse_test::random_columns(n, 3, messy, random);
            const Csc expected = plain_similarity(matrix);
            const Csc full = sparse_similarity(matrix, QUORVEL_SPARSE_FULL, {0, n / 2, n});
            EXPECT_EQ(full.column_start, expected.column_start);
            EXPECT_EQ(full.rows, expected.rows);
            ASSERT_EQ(full.values.size(), expected.values.size());
            for (std::size_t e = 0; e < expected.values.size(); ++e)
                ASSERT_EQ(bits(full.values[e]), bits(expected.values[e])) << "entry " << e;
            EXPECT_EQ(not_canonical(sparse_similarity(matrix, QUORVEL_SPARSE_UPPER, {0, n}), QUORVEL_SPARSE_UPPER), "");
        }
}

// Worked examples, each stored entry named.
TEST(SparseSimilarityExamples, PathAndPatternGiveTheirWeights)
{
    // The path 0 - 1 - 2, symmetric: 8/15 for neighbours, 1/4 for the ends.
    const Csc path{3, {0, 1, 3, 4}, {1, 0, 2, 1}, {1.0, 1.0, 1.0, 1.0}};
    const Csc upper = sparse_similarity(path, QUORVEL_SPARSE_UPPER, {0, 3});
    EXPECT_EQ(upper.column_start, (std::vector<std::int64_t>{0, 0, 1, 3}));
    EXPECT_EQ(upper.rows, (std::vector<std::int32_t>{0, 0, 1}));
    const double end = (4.0 / 6.0) * (4.0 / 5.0);
    const double far = (2.0 / 4.0) * (2.0 / 4.0);
    EXPECT_EQ(bits(upper.values[0]), bits(end));
    EXPECT_EQ(bits(upper.values[1]), bits(far));
    EXPECT_EQ(bits(upper.values[2]), bits(end));

    // No values: a pattern, every stored entry an edge, duplicates too.
    sparse_chua_like_norm_plan *plan = nullptr;
    const std::vector<std::int64_t> start = {0, 2, 3, 4};
    const std::vector<std::int32_t> rows = {1, 1, 2, 1};
    ASSERT_EQ(sparse_chua_like_norm_begin(3, start.data(), rows.data(), nullptr, &plan), QUORVEL_SPARSE_OK);
    std::vector<std::int64_t> counts(4, 0);
    ASSERT_EQ(sparse_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0, 3, counts.data()), QUORVEL_SPARSE_OK);
    EXPECT_EQ(sparse_column_starts(3, counts.data()), 6);
    sparse_chua_like_norm_end(plan);
}

TEST(SparseSimilarityExamples, NoNodesMakeAnEmptyPlan)
{
    for (const std::int32_t n : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        sparse_chua_like_norm_plan *plan = nullptr;
        ASSERT_EQ(sparse_chua_like_norm_begin(n, nullptr, nullptr, nullptr, &plan), QUORVEL_SPARSE_OK);
        std::int32_t bounds[3] = {-1, -1, -1};
        sparse_chua_like_norm_split(plan, QUORVEL_SPARSE_FULL, 2, bounds);
        EXPECT_EQ(bounds[0], 0);
        EXPECT_EQ(bounds[1], 0);
        EXPECT_EQ(bounds[2], 0);
        std::int64_t start = -1;
        EXPECT_EQ(sparse_column_starts(n > 0 ? n : 0, &start), 0);
        EXPECT_EQ(start, 0);
        sparse_chua_like_norm_end(plan);
    }
    sparse_chua_like_norm_end(nullptr);
}

#if !defined(_WIN32)
TEST(SparseSimilarityExamples, FailedAllocationReportedAndNothingKept)
{
    QUORVEL_REQUIRE_FAILURE_INJECTION();
    const Csc matrix = quorvel_sparse_test::make_graph({"small", 40, 0.1, false, 1, 2, 3, 4, 5}, true);
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        const Csc expected = sparse_similarity(matrix, form, {0, matrix.n});
        // Everything the host needs, allocated before the failures begin.
        Csc result = expected;
        std::vector<std::int32_t> bounds(3);
        for (long successes = 0;; ++successes) {
            std::fill(result.rows.begin(), result.rows.end(), -1);
            quorvel_test::CountedScope scope;
            scope.fail_after(successes);
            sparse_chua_like_norm_plan *plan = nullptr;
            std::int32_t status = sparse_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(),
                                                              matrix.values.data(), &plan);
            if (status != QUORVEL_SPARSE_OK)
                EXPECT_EQ(plan, nullptr);
            else {
                sparse_chua_like_norm_split(plan, form, 2, bounds.data());
                for (std::size_t t = 0; t < 2 && status == QUORVEL_SPARSE_OK; ++t)
                    status = sparse_chua_like_norm_count(plan, form, bounds[t], bounds[t + 1],
                                                         result.column_start.data());
                for (std::size_t t = 0; t < 2 && status == QUORVEL_SPARSE_OK; ++t)
                    status = sparse_chua_like_norm_fill(plan, form, bounds[t], bounds[t + 1],
                                                        expected.column_start.data(), result.rows.data(),
                                                        result.values.data());
                sparse_chua_like_norm_end(plan);
            }
            // A failure the library can do without (giving back unused
            // scratch) is no failure of the call.
            const bool failed = scope.failed();
            EXPECT_EQ(scope.live(), 0) << "after " << successes << " allocations";
            if (status != QUORVEL_SPARSE_OK)
                EXPECT_TRUE(failed) << "after " << successes << " allocations";
            else
                EXPECT_EQ(result.rows, expected.rows) << "after " << successes << " allocations";
            if (!failed)
                break;
        }
    }
}
#endif

// ---- Scalings ------------------------------------------------------------

// Every value and factor the IEEE rules treat apart.
const std::vector<double> &specials()
{
    static const std::vector<double> all = {1.0, -2.5, 0.0, -0.0, inf, -inf, nan, tiny, -tiny, 1e308, 0.1, 3.0};
    return all;
}

Csc scaled(const Csc &matrix, const std::vector<double> &factors, bool by_column, const std::vector<std::int32_t> &bounds,
           bool in_place)
{
    Csc result = matrix;
    std::vector<double> apart(matrix.values.size(), nan);
    const double *from = in_place ? result.values.data() : matrix.values.data();
    double *into = in_place ? result.values.data() : apart.data();
    for (std::size_t t = 0; t + 1 < bounds.size(); ++t)
        (by_column ? sparse_norm_lapl_graph : sparse_norm_2)(matrix.column_start.data(), matrix.rows.data(), from,
                                                              factors.data(), bounds[t], bounds[t + 1], into);
    if (!in_place)
        result.values = apart;
    return result;
}

TEST(SparseScaling, EachStoredEntryAsTheDenseRoutineScalesItsPlace)
{
    std::mt19937_64 random(7);
    for (const std::int32_t n : {1, 2, 13, 60}) {
        const Csc matrix = quorvel_sparse_test::random_canonical(n, 0.3, specials(), random);
        std::vector<double> factors(static_cast<std::size_t>(n));
        for (double &factor : factors)
            factor = specials()[random() % specials().size()];
        for (const bool by_column : {false, true}) {
            Dense expected = quorvel_sparse_test::place(matrix);
            (by_column ? norm_lapl_graph : norm_2)(expected.data(), factors.data(), &n);
            for (const bool in_place : {false, true})
                for (const std::vector<std::int32_t> &bounds : {std::vector<std::int32_t>{0, n},
                                                                std::vector<std::int32_t>{0, n / 2, n / 2, n}}) {
                    SCOPED_TRACE("n = " + std::to_string(n) + (by_column ? ", norm_lapl_graph" : ", norm_2") +
                                 (in_place ? ", in place, " : ", apart, ") + describe(bounds));
                    const Csc result = scaled(matrix, factors, by_column, bounds, in_place);
                    ASSERT_EQ(result.rows, matrix.rows);
                    for (std::int32_t j = 0; j < n; ++j)
                        for (std::int64_t e = matrix.column_start[j]; e < matrix.column_start[j + 1]; ++e) {
                            const auto at = static_cast<std::size_t>(e);
                            ASSERT_TRUE(same(result.values[at],
                                             expected[quorvel_sparse_test::position(matrix.rows[at], j, n)]))
                                << "row " << matrix.rows[at] << ", column " << j << ": " << result.values[at]
                                << " instead of " << expected[quorvel_sparse_test::position(matrix.rows[at], j, n)];
                        }
                }
        }
    }
}

TEST(SparseScaling, ZerosKeepTheirSignAndStayStored)
{
    // Columns -1, 2 | 3, -4 with factors 0 and -2.
    const Csc matrix{2, {0, 2, 4}, {0, 1, 0, 1}, {-1.0, 2.0, 3.0, -4.0}};
    const std::vector<double> factors = {0.0, -2.0};
    const Csc rows_only = scaled(matrix, factors, false, {0, 2}, false);
    const Csc both = scaled(matrix, factors, true, {0, 2}, false);
    const std::vector<double> rows_expected = {-0.0, -4.0, 0.0, 8.0};
    const std::vector<double> both_expected = {-0.0, -0.0, -0.0, -16.0};
    for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_EQ(bits(rows_only.values[e]), bits(rows_expected[e])) << e;
        EXPECT_EQ(bits(both.values[e]), bits(both_expected[e])) << e;
    }
}

} // namespace
