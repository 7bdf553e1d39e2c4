// The companion library's sparse routines against the module's dense ones,
// bit for bit: the sparse route on a matrix in compressed sparse columns
// must store exactly the non-zero elements the dense route writes on the
// densified matrix, whatever the order of the rows, their duplicates and
// explicit zeros, and however the columns are split into ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel.h"
#include "quorvel_sparse.h"
#include "module/sparse_plan.h"
#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/pair_floor.h"
#include "support/sparse_route.h"

#if !defined(_WIN32)
#include "support/allocation_counter.h"
#endif

namespace {

using quorvel_test::Csc;
using quorvel_test::GraphShape;
using quorvel_test::Matrix;
using quorvel_test::Values;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

std::uint64_t bits(double value) { return quorvel_test::bits_of(value); }

Matrix dense_similarity(const Csc &matrix)
{
    Matrix dense = quorvel_test::densify(matrix);
    chua_like_norm(dense.data(), &matrix.n);
    return dense;
}

Csc sparse_similarity(const Csc &matrix, std::int32_t form, const std::vector<std::int32_t> &bounds,
                      double min_weight = 0.0)
{
    bool failed = false;
    Csc result = quorvel_test::sparse_similarity(matrix, form, bounds, failed, min_weight);
    EXPECT_FALSE(failed);
    return result;
}

std::int64_t entries(const Csc &matrix) { return static_cast<std::int64_t>(matrix.rows.size()); }

// The entries of `all` that weigh at least min_weight and, where `common`
// gives each entry's common count, share at least min_shared neighbours;
// in their order.
Csc kept_entries(const Csc &all, double min_weight, const std::vector<std::int32_t> &common = {},
                 std::int32_t min_shared = 0);

// The common count of each entry of `all` (a similarity of `matrix`):
// the nodes that both ends' neighbourhoods hold, each node its own
// neighbour, counted on the densified graph.
std::vector<std::int32_t> common_counts(const Csc &matrix, const Csc &all);

// Floors of common counts around those of `common`.
std::vector<std::int32_t> shared_floors(const std::vector<std::int32_t> &common);

// A plan of the matrix, expected to be made.
quorvel_chua_like_norm_plan *begin(const Csc &matrix)
{
    quorvel_chua_like_norm_plan *plan = quorvel_test::begin_plan(matrix);
    EXPECT_NE(plan, nullptr);
    return plan;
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

    quorvel_chua_like_norm_plan *plan = begin(matrix);
    std::vector<std::int32_t> suggested(4);
    EXPECT_EQ(quorvel_chua_like_norm_split(plan, form, 3, suggested.data()), QUORVEL_SPARSE_OK);
    quorvel_chua_like_norm_end(&plan);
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

struct NamedShape {
    const char *name;
    GraphShape shape;
};

void PrintTo(const NamedShape &named, std::ostream *out)
{
    *out << named.name << ": ";
    quorvel_test::PrintTo(named.shape, out);
}

// Edges of every kind of positive value, explicit entries that are no
// edges (zeros, -0.0, negatives, NaN) beside them and on the diagonal.
const std::vector<NamedShape> &graph_shapes()
{
    const auto shape = [](std::int32_t n, double density, bool symmetric, std::uint64_t seed) {
        return GraphShape{n, density, symmetric, seed, 0, 0, 0, 0, Values::sparse};
    };
    const auto with = [](GraphShape shape, std::int32_t GraphShape::*feature, std::int32_t count) {
        shape.*feature = count;
        return shape;
    };
    static const std::vector<NamedShape> all = {
        {"one_node", shape(1, 0.0, true, 1)},
        {"two_nodes_all_positive", shape(2, 1.0, true, 2)},
        {"two_nodes_one_way", shape(2, 0.6, false, 3)},
        {"no_edges", shape(30, 0.0, true, 4)},
        {"all_positive", shape(25, 1.0, true, 5)},
        {"sparse_symmetric", shape(200, 0.03, true, 6)},
        {"sparse_asymmetric", shape(200, 0.03, false, 7)},
        {"half_asymmetric", shape(60, 0.5, false, 8)},
        {"hubs", with(shape(150, 0.02, true, 9), &GraphShape::hubs, 3)},
        {"hubs_asymmetric", with(shape(150, 0.02, false, 10), &GraphShape::hubs, 2)},
        {"isolated_nodes", with(shape(120, 0.05, true, 11), &GraphShape::isolated, 15)},
        {"full_row", with(shape(80, 0.05, false, 12), &GraphShape::full_rows, 1)},
        {"full_column", with(shape(80, 0.05, false, 13), &GraphShape::full_columns, 1)},
        // Large neighbourhoods: counted on bit rows, in groups of 64 columns.
        {"dense_symmetric", shape(300, 0.5, true, 14)},
        {"dense_asymmetric", shape(260, 0.3, false, 15)},
        {"dense_hubs_isolated", with(with(shape(200, 0.25, true, 16), &GraphShape::hubs, 2), &GraphShape::isolated, 9)},
    };
    return all;
}

// The shape's graph in canonical columns, or `messy`: with duplicates
// and its rows shuffled.
Csc graph(const GraphShape &shape, bool messy)
{
    const Csc canonical = quorvel_test::compress(quorvel_test::draw_graph(shape), shape.n);
    return messy ? quorvel_test::messy(canonical, shape.seed) : canonical;
}

class SparseSimilarity : public testing::TestWithParam<NamedShape> {};

TEST_P(SparseSimilarity, StoresExactlyTheDenseNonZerosInEitherFormForAnySplit)
{
    for (const bool messy : {false, true}) {
        const Csc matrix = graph(GetParam().shape, messy);
        const Matrix expected = dense_similarity(matrix);
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL})
            for (const std::vector<std::int32_t> &bounds : splits(matrix, form)) {
                SCOPED_TRACE(std::string(messy ? "duplicates, unsorted rows, " : "canonical, ") +
                             (form == QUORVEL_SPARSE_UPPER ? "upper, " : "full, ") + describe(bounds));
                const Csc result = sparse_similarity(matrix, form, bounds);
                ASSERT_EQ(quorvel_test::similarity_difference(result, form, expected), "");
            }
    }
}

// Each column's bound holds its unpruned count, whatever range it is asked
// for in, and stays within the nodes the form leaves it.
TEST_P(SparseSimilarity, EntryBoundsHoldEveryColumnOfEitherFormInAnyRange)
{
    for (const bool messy : {false, true}) {
        const Csc matrix = graph(GetParam().shape, messy);
        const auto n = static_cast<std::size_t>(matrix.n);
        quorvel_chua_like_norm_plan *plan = begin(matrix);
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
            SCOPED_TRACE(std::string(messy ? "duplicates, unsorted rows, " : "canonical, ") +
                         (form == QUORVEL_SPARSE_UPPER ? "upper" : "full"));
            std::vector<std::int64_t> counts(n), bounds(n, -7);
            ASSERT_EQ(quorvel_chua_like_norm_count(plan, form, 0.0, 0, 0, matrix.n, counts.data(), nullptr),
                      QUORVEL_SPARSE_OK);
            ASSERT_EQ(quorvel_chua_like_norm_entry_bounds(plan, form, 0, matrix.n, bounds.data()), QUORVEL_SPARSE_OK);
            for (std::size_t j = 0; j < n; ++j) {
                EXPECT_LE(counts[j], bounds[j]) << "column " << j;
                EXPECT_LE(bounds[j], form == QUORVEL_SPARSE_UPPER ? static_cast<std::int64_t>(j) : matrix.n - 1);
            }
            for (const std::vector<std::int32_t> &ranges : splits(matrix, form))
                for (std::size_t t = 0; t + 1 < ranges.size(); ++t) {
                    std::vector<std::int64_t> part(static_cast<std::size_t>(ranges[t + 1] - ranges[t]) + 1, -7);
                    ASSERT_EQ(quorvel_chua_like_norm_entry_bounds(plan, form, ranges[t], ranges[t + 1], part.data()),
                              QUORVEL_SPARSE_OK);
                    EXPECT_TRUE(std::equal(part.begin(), part.end() - 1, bounds.begin() + ranges[t]));
                    EXPECT_EQ(part.back(), -7) << "written past the range";
                }
        }
        quorvel_chua_like_norm_end(&plan);
    }
}

// A column's bound for a cut holds its count with that cut, never passes
// its bound whatever is kept, and is that bound for a cut that keeps
// every pair. Hubs and full columns reach the cap of the nodes the form
// leaves a column, which must not be taken before the division.
TEST_P(SparseSimilarity, KeptBoundsHoldEveryPrunedColumnOfEitherForm)
{
    struct Cut {
        const char *name;
        double min_weight;
        std::int32_t min_shared;
    };
    const Cut cuts[] = {{"everything", 0.0, 0}, {"one in common", 0.0, 1}, {"two in common", 0.0, 2},
                        {"four in common", 0.0, 4}, {"weight 0.2", 0.2, 0}, {"weight 0.05, two in common", 0.05, 2},
                        {"weight past every pair", 1.5, 0}};
    const Csc matrix = graph(GetParam().shape, true);
    const auto n = static_cast<std::size_t>(matrix.n);
    quorvel_chua_like_norm_plan *plan = begin(matrix);
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        std::vector<std::int64_t> unpruned(n);
        ASSERT_EQ(quorvel_chua_like_norm_entry_bounds(plan, form, 0, matrix.n, unpruned.data()), QUORVEL_SPARSE_OK);
        for (const Cut &cut : cuts) {
            SCOPED_TRACE(std::string(form == QUORVEL_SPARSE_UPPER ? "upper, " : "full, ") + cut.name);
            std::vector<std::int64_t> counts(n), bounds(n + 1, -7);
            ASSERT_EQ(quorvel_chua_like_norm_count(plan, form, cut.min_weight, cut.min_shared, 0, matrix.n,
                                                   counts.data(), nullptr),
                      QUORVEL_SPARSE_OK);
            ASSERT_EQ(quorvel_chua_like_norm_kept_bounds(plan, form, cut.min_weight, cut.min_shared, 0, matrix.n,
                                                         bounds.data()),
                      QUORVEL_SPARSE_OK);
            EXPECT_EQ(bounds.back(), -7) << "written past the range";
            for (std::size_t j = 0; j < n; ++j) {
                EXPECT_LE(counts[j], bounds[j]) << "column " << j;
                EXPECT_LE(bounds[j], unpruned[j]) << "column " << j;
            }
            if (cut.min_weight == 0.0 && cut.min_shared <= 1) {
                EXPECT_TRUE(std::equal(unpruned.begin(), unpruned.end(), bounds.begin()));
            }
            if (cut.min_weight > 1.0) {
                EXPECT_TRUE(std::all_of(bounds.begin(), bounds.end() - 1, [](std::int64_t b) { return b == 0; }));
            }
        }
    }
    quorvel_chua_like_norm_end(&plan);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SparseSimilarity, testing::ValuesIn(graph_shapes()),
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

// Past 262 144 nodes the plan labels nodes by locality and puts each column
// back in the caller's order (a column of this random graph falls in many
// blocks of labels); the ranges cut across the blocks.
TEST(SparseSimilarityLarge, AgreesWithThePlainWayPastManyWordsOfNodes)
{
    for (const bool messy : {false, true})
        for (const std::int32_t n : {5000, 20000, 270000}) {
            SCOPED_TRACE(std::string(messy ? "duplicates, unsorted rows, " : "canonical, ") + "n = " + std::to_string(n));
            const Csc canonical = quorvel_test::random_columns(n, 3, static_cast<std::uint64_t>(n));
            const Csc matrix = messy ? quorvel_test::messy(canonical, 11) : canonical;
            const Csc expected = plain_similarity(matrix);
            // Two large ranges, and every column a range of its own, each
            // worked out in scratch of its own column's size.
            std::vector<std::int32_t> each(static_cast<std::size_t>(n) + 1);
            std::iota(each.begin(), each.end(), 0);
            for (const std::vector<std::int32_t> &bounds : {std::vector<std::int32_t>{0, n / 2, n}, each}) {
                const Csc full = sparse_similarity(matrix, QUORVEL_SPARSE_FULL, bounds);
                EXPECT_EQ(full.column_start, expected.column_start);
                EXPECT_EQ(full.rows, expected.rows);
                ASSERT_EQ(full.values.size(), expected.values.size());
                for (std::size_t e = 0; e < expected.values.size(); ++e)
                    ASSERT_EQ(bits(full.values[e]), bits(expected.values[e])) << "entry " << e;
            }
            // The upper form: the full result's entries above the diagonal.
            Csc upper_expected = expected;
            upper_expected.rows.clear();
            upper_expected.values.clear();
            for (std::int32_t j = 0; j < n; ++j) {
                for (std::int64_t e = expected.column_start[j]; e < expected.column_start[j + 1]; ++e)
                    if (expected.rows[static_cast<std::size_t>(e)] < j) {
                        upper_expected.rows.push_back(expected.rows[static_cast<std::size_t>(e)]);
                        upper_expected.values.push_back(expected.values[static_cast<std::size_t>(e)]);
                    }
                upper_expected.column_start[static_cast<std::size_t>(j) + 1] =
                    static_cast<std::int64_t>(upper_expected.rows.size());
            }
            const Csc upper = sparse_similarity(matrix, QUORVEL_SPARSE_UPPER, {0, n});
            EXPECT_EQ(upper.column_start, upper_expected.column_start);
            EXPECT_EQ(upper.rows, upper_expected.rows);
            EXPECT_EQ(upper.values, upper_expected.values);
            // Pruned at the median weight, counted and filled with weights.
            std::vector<double> weights = expected.values;
            std::nth_element(weights.begin(), weights.begin() + weights.size() / 2, weights.end());
            const double median = weights[weights.size() / 2];
            const Csc kept = kept_entries(expected, median);
            const Csc pruned = sparse_similarity(matrix, QUORVEL_SPARSE_FULL, {0, n / 3, n}, median);
            EXPECT_EQ(pruned.column_start, kept.column_start);
            EXPECT_EQ(pruned.rows, kept.rows);
            EXPECT_EQ(pruned.values, kept.values);
        }
}

// The graph with every edge's mirror added: a symmetric pattern, which
// the plan reads without a transpose, labelled anew past 262 144 nodes.
Csc with_mirrors(const Csc &matrix)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> edges; // (column, row)
    for (std::int32_t j = 0; j < matrix.n; ++j)
        for (std::int64_t e = matrix.column_start[j]; e < matrix.column_start[j + 1]; ++e) {
            const std::int32_t i = matrix.rows[static_cast<std::size_t>(e)];
            edges.emplace_back(j, i);
            edges.emplace_back(i, j);
        }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    Csc result;
    result.n = matrix.n;
    result.column_start.assign(static_cast<std::size_t>(matrix.n) + 1, 0);
    for (const auto &[j, i] : edges) {
        ++result.column_start[static_cast<std::size_t>(j) + 1];
        result.rows.push_back(i);
        result.values.push_back(1.0);
    }
    std::partial_sum(result.column_start.begin(), result.column_start.end(), result.column_start.begin());
    return result;
}

TEST(SparseSimilarityLarge, SymmetricGraphLabelledAnewAgreesWithThePlainWay)
{
    const std::int32_t n = 270000;
    const Csc matrix = with_mirrors(quorvel_test::random_columns(n, 2, 12));
    const Csc expected = plain_similarity(matrix);
    const Csc full = sparse_similarity(matrix, QUORVEL_SPARSE_FULL, {0, n / 3, n});
    EXPECT_EQ(full.column_start, expected.column_start);
    EXPECT_EQ(full.rows, expected.rows);
    EXPECT_EQ(full.values, expected.values);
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
    quorvel_chua_like_norm_plan *plan = nullptr;
    const std::vector<std::int64_t> start = {0, 2, 3, 4};
    const std::vector<std::int32_t> rows = {1, 1, 2, 1};
    ASSERT_EQ(quorvel_chua_like_norm_begin(3, start.data(), rows.data(), nullptr, 4, &plan), QUORVEL_SPARSE_OK);
    std::vector<std::int64_t> counts(4, 0);
    ASSERT_EQ(quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 3, counts.data() + 1, nullptr),
              QUORVEL_SPARSE_OK);
    EXPECT_EQ(quorvel_sparse_column_starts(3, counts.data()), 6);
    quorvel_chua_like_norm_end(&plan);
    EXPECT_EQ(plan, nullptr);
}

TEST(SparseSimilarityExamples, NoNodesMakeAnEmptyPlan)
{
    const std::int64_t no_entries = 0;
    quorvel_chua_like_norm_plan *plan = nullptr;
    ASSERT_EQ(quorvel_chua_like_norm_begin(0, &no_entries, nullptr, nullptr, 0, &plan), QUORVEL_SPARSE_OK);
    std::int32_t bounds[3] = {-1, -1, -1};
    EXPECT_EQ(quorvel_chua_like_norm_split(plan, QUORVEL_SPARSE_FULL, 2, bounds), QUORVEL_SPARSE_OK);
    EXPECT_EQ(bounds[0], 0);
    EXPECT_EQ(bounds[1], 0);
    EXPECT_EQ(bounds[2], 0);
    EXPECT_EQ(quorvel_chua_like_norm_count(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 0, nullptr, nullptr),
              QUORVEL_SPARSE_OK);
    std::int64_t start = -1;
    EXPECT_EQ(quorvel_sparse_column_starts(0, &start), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(
        quorvel_chua_like_norm_fill(plan, QUORVEL_SPARSE_FULL, 0.0, 0, 0, 0, &start, 0, nullptr, nullptr, nullptr),
        QUORVEL_SPARSE_OK);
    quorvel_chua_like_norm_end(&plan);
    quorvel_chua_like_norm_end(&plan);
    quorvel_chua_like_norm_end(nullptr);
}

#if !defined(_WIN32)
TEST(SparseSimilarityExamples, FailedAllocationReportedAndNothingKept)
{
    QUORVEL_REQUIRE_FAILURE_INJECTION();
    // A small graph, and one large enough for the plan to label it anew.
    const Csc small = graph({40, 0.1, false, 5, 1, 3, 4, 2, Values::sparse}, true);
    const Csc labelled = quorvel_test::random_columns(263000, 2, 9);
    for (const Csc *matrix_of : {&small, &labelled}) {
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
            const Csc &matrix = *matrix_of;
            SCOPED_TRACE("n = " + std::to_string(matrix.n));
            const Csc expected = sparse_similarity(matrix, form, {0, matrix.n});
            // Everything the host needs, allocated before the failures begin.
            Csc result = expected;
            std::vector<std::int32_t> bounds(3);
            for (long successes = 0;; ++successes) {
                std::fill(result.rows.begin(), result.rows.end(), -1);
                quorvel_test::CountedScope scope;
                scope.fail_after(successes);
                quorvel_chua_like_norm_plan *plan = nullptr;
                std::int32_t status =
                    quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(),
                                                 matrix.values.data(), entries(matrix), &plan);
                if (status != QUORVEL_SPARSE_OK)
                    EXPECT_EQ(plan, nullptr);
                else {
                    EXPECT_EQ(quorvel_chua_like_norm_split(plan, form, 2, bounds.data()), QUORVEL_SPARSE_OK);
                    for (std::size_t t = 0; t < 2 && status == QUORVEL_SPARSE_OK; ++t)
                        status = quorvel_chua_like_norm_count(plan, form, 0.0, 0, bounds[t], bounds[t + 1],
                                                              result.column_start.data() + bounds[t] + 1, nullptr);
                    for (std::size_t t = 0; t < 2 && status == QUORVEL_SPARSE_OK; ++t)
                        status = quorvel_chua_like_norm_fill(
                            plan, form, 0.0, 0, bounds[t], bounds[t + 1], expected.column_start.data() + bounds[t],
                            entries(expected), result.rows.data(), result.values.data(), nullptr);
                    quorvel_chua_like_norm_end(&plan);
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
}
#endif

// ---- Pruning -------------------------------------------------------------

// Columns counted on bit rows are written eight entries at a time, and
// columns filled in blocks 64 at a time, all interleaved: a fill of another
// form than was counted must still stop at each column's end, and write
// nothing outside the positions it was given. The upper form's entries of
// a column are the full form's first, so what is written is the counted
// form's result, cut short.
TEST(SparseSimilarityForced, GroupsAndBlocksFilledOfAnotherFormStayInsideTheirPositions)
{
    const Csc matrix = graph(GraphShape{300, 0.3, true, 41, 0, 0, 0, 0, Values::ordinary}, false);
    struct Way {
        const char *name;
        quorvel::GroupCounting groups;
        quorvel::BlockWalking blocks;
    };
    for (const Way way : {Way{"groups", quorvel::GroupCounting::always, quorvel::BlockWalking::never},
                          Way{"blocks", quorvel::GroupCounting::never, quorvel::BlockWalking::always}}) {
    SCOPED_TRACE(way.name);
    quorvel_chua_like_norm_plan *plan = nullptr;
    ASSERT_EQ(quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(),
                                           matrix.values.data(), entries(matrix), &plan),
              QUORVEL_SPARSE_OK);
    plan->similarity.force_counting(way.groups, quorvel::detect_cpu_features());
    plan->similarity.force_blocks(way.blocks);
    for (const auto &[counted, filled] : {std::pair{QUORVEL_SPARSE_FULL, QUORVEL_SPARSE_UPPER},
                                         std::pair{QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}}) {
        SCOPED_TRACE(counted == QUORVEL_SPARSE_FULL ? "counted full" : "counted upper");
        std::vector<std::int64_t> positions(static_cast<std::size_t>(matrix.n) + 1);
        ASSERT_EQ(quorvel_chua_like_norm_count(plan, counted, 0.0, 0, 0, matrix.n, positions.data() + 1, nullptr),
                  QUORVEL_SPARSE_OK);
        const std::int64_t total = quorvel_sparse_column_starts(matrix.n, positions.data());
        constexpr std::int64_t guard = 16;
        std::vector<std::int32_t> rows(static_cast<std::size_t>(total + 2 * guard), -7);
        std::vector<double> values(rows.size(), -7.0);
        for (std::int64_t &p : positions)
            p += guard;
        EXPECT_EQ(quorvel_chua_like_norm_fill(plan, filled, 0.0, 0, 0, matrix.n, positions.data(),
                                              static_cast<std::int64_t>(rows.size()), rows.data(), values.data(),
                                              nullptr),
                  QUORVEL_SPARSE_INVALID_ARGUMENT);
        for (std::size_t g = 0; g < guard; ++g) {
            EXPECT_EQ(rows[g], -7);
            EXPECT_EQ(bits(values[g]), bits(-7.0));
            EXPECT_EQ(rows[rows.size() - 1 - g], -7);
            EXPECT_EQ(bits(values[values.size() - 1 - g]), bits(-7.0));
        }
        // Inside them, each column holds a prefix of its entries in the
        // counted form (the upper form's are the full form's first), or
        // was left alone.
        bool failed = false;
        const Csc right = quorvel_test::similarity_of_plan(plan, matrix.n, counted, {0, matrix.n}, failed, 0.0);
        ASSERT_FALSE(failed);
        for (std::size_t p = 0; p < right.rows.size(); ++p)
            if (rows[p + guard] != -7) {
                ASSERT_EQ(rows[p + guard], right.rows[p]) << p;
                ASSERT_EQ(bits(values[p + guard]), bits(right.values[p])) << p;
            }
    }
    quorvel_chua_like_norm_end(&plan);
    }
}

// A sparse graph of n nodes, each column a few random rows, with a dense
// community of `members` nodes whose ids lie scattered among the others:
// half of the community's pairs linked both ways. Its columns are counted
// on bit rows, the others by walking holders, in the same ranges.
Csc sparse_with_community(std::int32_t n, std::int32_t members, std::uint64_t seed)
{
    Matrix dense = quorvel_test::densify(quorvel_test::random_columns(n, 4, seed));
    std::mt19937_64 random(seed);
    std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
    std::iota(ids.begin(), ids.end(), 0);
    std::shuffle(ids.begin(), ids.end(), random);
    ids.resize(static_cast<std::size_t>(members));
    for (const std::int32_t a : ids)
        for (const std::int32_t b : ids)
            if (a < b && random() % 2 == 0)
                dense[quorvel_test::position(a, b, n)] = dense[quorvel_test::position(b, a, n)] = 1.0;
    return quorvel_test::compress(dense, n);
}

// The same columns filled in blocks and column by column, both forms, for
// ranges that cut blocks short and ranges of one column: the same bits.
// Graphs chosen for what a block meets: a ring, whose columns share nearly
// all; columns that share nothing; empty columns among full ones; a clique
// whose counts need nine bits; the star, whose hub's holder list is every
// node; and a ring large enough that the plan labels nodes its own way.
TEST(SparseSimilarityForced, BlocksGiveTheColumnByColumnBits)
{
    const auto with_isolated = [] {
        // Every third node joined to nothing: empty columns among a ring's.
        Matrix dense = quorvel_test::densify(quorvel_test::ring(600, 5));
        for (std::int32_t k = 0; k < 600; k += 3)
            for (std::int32_t m = 0; m < 600; ++m)
                dense[quorvel_test::position(k, m, 600)] = dense[quorvel_test::position(m, k, 600)] = 0.0;
        return quorvel_test::compress(dense, 600);
    };
    const auto clique = [](std::int32_t n) {
        return quorvel_test::compress(Matrix(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 1.0), n);
    };
    const struct {
        const char *name;
        Csc matrix;
        std::vector<std::int32_t> bounds;
    } cases[] = {
        {"ring", quorvel_test::ring(1000, 6), {0, 63, 64, 65, 129, 130, 700, 1000}},
        {"nothing shared", quorvel_test::random_columns(700, 1, 3), {0, 1, 64, 300, 700}},
        {"empty columns", with_isolated(), {0, 200, 201, 600}},
        {"clique", clique(300), {0, 64, 299, 300}},
        {"community", sparse_with_community(700, 90, 5), {0, 350, 700}},
        {"star", quorvel_test::star(2000), {0, 1, 65, 2000}},
        {"labelled ring", quorvel_test::ring(300000, 2), {0, 100000, 300000}},
    };
    const quorvel::CpuFeatures here = quorvel::detect_cpu_features();
    for (const auto &c : cases)
    for (const quorvel::GroupCounting how : {quorvel::GroupCounting::by_cost, quorvel::GroupCounting::never}) {
        quorvel_chua_like_norm_plan *plans[2] = {begin(c.matrix), begin(c.matrix)};
        ASSERT_NE(plans[0], nullptr);
        ASSERT_NE(plans[1], nullptr);
        for (quorvel_chua_like_norm_plan *plan : plans)
            plan->similarity.force_counting(how, here);
        plans[0]->similarity.force_blocks(quorvel::BlockWalking::never);
        plans[1]->similarity.force_blocks(quorvel::BlockWalking::always);
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
            std::vector<std::vector<std::int32_t>> all_bounds = {c.bounds};
            if (c.matrix.n <= 1000)
                for (const std::vector<std::int32_t> &bounds : splits(c.matrix, form))
                    all_bounds.push_back(bounds);
            for (const std::vector<std::int32_t> &bounds : all_bounds) {
                SCOPED_TRACE(std::string(c.name) + (how == quorvel::GroupCounting::never ? ", walked" : ", by cost") +
                             (form == QUORVEL_SPARSE_UPPER ? ", upper, " : ", full, ") + describe(bounds));
                bool failed = false;
                const Csc plain = quorvel_test::similarity_of_plan(plans[0], c.matrix.n, form, bounds, failed, 0.0);
                const Csc blocks = quorvel_test::similarity_of_plan(plans[1], c.matrix.n, form, bounds, failed, 0.0);
                ASSERT_FALSE(failed);
                ASSERT_GT(plain.rows.size(), std::size_t{0});
                ASSERT_EQ(blocks.column_start, plain.column_start);
                ASSERT_EQ(blocks.rows, plain.rows);
                std::vector<std::uint64_t> plain_bits, block_bits;
                std::transform(plain.values.begin(), plain.values.end(), std::back_inserter(plain_bits), bits);
                std::transform(blocks.values.begin(), blocks.values.end(), std::back_inserter(block_bits), bits);
                ASSERT_EQ(block_bits, plain_bits);
            }
        }
        quorvel_chua_like_norm_end(&plans[0]);
        quorvel_chua_like_norm_end(&plans[1]);
    }
}

TEST(SparseSimilarityMixed, DenseCommunityAmongSparseColumnsGivesTheDenseBits)
{
    const Csc matrix = sparse_with_community(1500, 160, 21);
    const Matrix expected = dense_similarity(matrix);
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL})
        for (const std::vector<std::int32_t> &bounds : {std::vector<std::int32_t>{0, 1500}, {0, 400, 401, 1100, 1500}}) {
            SCOPED_TRACE(std::string(form == QUORVEL_SPARSE_UPPER ? "upper, " : "full, ") + describe(bounds));
            ASSERT_EQ(quorvel_test::similarity_difference(sparse_similarity(matrix, form, bounds), form, expected), "");
        }
}

// The stored entry of row `row` in column `column` taken out.
Csc without_entry(Csc matrix, std::int32_t row, std::int32_t column)
{
    const auto begin = matrix.rows.begin() + matrix.column_start[static_cast<std::size_t>(column)];
    const auto end = matrix.rows.begin() + matrix.column_start[static_cast<std::size_t>(column) + 1];
    const auto at = std::find(begin, end, row);
    EXPECT_NE(at, end);
    matrix.values.erase(matrix.values.begin() + (at - matrix.rows.begin()));
    matrix.rows.erase(at);
    for (std::size_t j = static_cast<std::size_t>(column) + 1; j < matrix.column_start.size(); ++j)
        --matrix.column_start[j];
    return matrix;
}

// Both forms over the ranges `bounds`, through the C API on a plan that
// counts as forced: the dense route's bits.
void expect_dense_bits(const Csc &matrix, const Matrix &expected, quorvel::GroupCounting how, quorvel::CpuFeatures cpu,
                       const std::vector<std::int32_t> &bounds)
{
    quorvel_chua_like_norm_plan *plan = nullptr;
    ASSERT_EQ(quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(),
                                           matrix.values.data(), entries(matrix), &plan),
              QUORVEL_SPARSE_OK);
    plan->similarity.force_counting(how, cpu);
    for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
        SCOPED_TRACE(form == QUORVEL_SPARSE_UPPER ? "upper" : "full");
        bool failed = false;
        const Csc result = quorvel_test::similarity_of_plan(plan, matrix.n, form, bounds, failed, 0.0);
        EXPECT_FALSE(failed);
        EXPECT_EQ(quorvel_test::similarity_difference(result, form, expected), "");
    }
    quorvel_chua_like_norm_end(&plan);
}

// A symmetric pattern is read without a transpose, after a check that
// takes its nodes in blocks once the neighbourhoods are large: here two.
// Taking one mirror away in the second block makes the graph directed,
// which the check must find there. Columns are walked, whose walks read
// the transpose, and counted on bit rows, which do not.
TEST(SparseSimilarityMixed, LargeSymmetricGraphsAndOneMissingMirrorGiveTheDenseBits)
{
    using quorvel::GroupCounting;
    const Csc symmetric = graph(GraphShape{1100, 0.5, true, 31, 0, 0, 0, 0, Values::ordinary}, false);
    ASSERT_GT(symmetric.rows.size(), std::size_t{2} << 18);
    // Both ends of the missing mirror in the second block, where nodes
    // 550 to 1099 are checked.
    const std::int32_t late = symmetric.rows[static_cast<std::size_t>(symmetric.column_start[1100]) - 2];
    ASSERT_GT(late, 550);
    for (const Csc &matrix : {symmetric, without_entry(symmetric, late, 1099)}) {
        const Matrix expected = dense_similarity(matrix);
        for (const GroupCounting how : {GroupCounting::by_cost, GroupCounting::never}) {
            SCOPED_TRACE(std::string(matrix.rows.size() == symmetric.rows.size() ? "symmetric, " : "directed, ") +
                         (how == GroupCounting::never ? "walked" : "by cost"));
            expect_dense_bits(matrix, expected, how, quorvel::detect_cpu_features(), {0, 300, 1100});
        }
    }
}

// A thin symmetric graph whose groups cover nearly every node counts its
// entries as unions of its nodes' rows, eight words at a time where the
// rows are that wide (the upper form's limits cut some runs short): with
// each set of kernels the processor runs, the dense route's bits.
TEST(SparseSimilarityMixed, EntriesCountedAsUnionsOfRowsGiveTheDenseBits)
{
    const Csc matrix = graph(GraphShape{1100, 0.05, true, 33, 0, 0, 0, 0, Values::ordinary}, false);
    const Matrix expected = dense_similarity(matrix);
    const quorvel::CpuFeatures here = quorvel::detect_cpu_features();
    for (const quorvel::CpuFeatures cpu : {quorvel::CpuFeatures{}, here}) {
        SCOPED_TRACE(cpu.vector_popcount ? "wide" : "portable");
        expect_dense_bits(matrix, expected, quorvel::GroupCounting::by_cost, cpu, {0, 500, 1100});
    }
}

// Each way of counting forced on every column, with each set of kernels
// this processor runs, through the C API on a plan so forced: the dense
// route's bits, pruned alike, for any split.
TEST(SparseSimilarityForced, EveryWayOfCountingGivesTheDenseBits)
{
    using quorvel::GroupCounting;
    constexpr quorvel::CpuFeatures kernel_sets[] = {{},
                                                    {.popcount = true},
                                                    {.popcount = true, .avx = true, .avx2 = true},
                                                    {true, true, true, true},
                                                    {.neon = true}};
    const quorvel::CpuFeatures here = quorvel::detect_cpu_features();
    const std::vector<Csc> matrices = {graph(graph_shapes()[4].shape, false), graph(graph_shapes()[6].shape, true),
                                       graph(graph_shapes()[11].shape, false), graph(graph_shapes()[14].shape, true),
                                       sparse_with_community(700, 90, 5)};
    for (const Csc &matrix : matrices) {
        const Matrix expected = dense_similarity(matrix);
        for (const GroupCounting how :
             {GroupCounting::always, GroupCounting::in_chunks, GroupCounting::never, GroupCounting::gathered})
            for (const quorvel::CpuFeatures cpu : kernel_sets) {
                if ((cpu.popcount && !here.popcount) || (cpu.vector_popcount && !here.vector_popcount) ||
                    (cpu.avx2 && !here.avx2) || (cpu.neon && !here.neon))
                    continue;
                quorvel_chua_like_norm_plan *plan = nullptr;
                ASSERT_EQ(quorvel_chua_like_norm_begin(matrix.n, matrix.column_start.data(), matrix.rows.data(),
                                                       matrix.values.data(), entries(matrix), &plan),
                          QUORVEL_SPARSE_OK);
                plan->similarity.force_counting(how, cpu);
                for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL})
                    for (const std::vector<std::int32_t> &bounds : splits(matrix, form)) {
                        SCOPED_TRACE("n = " + std::to_string(matrix.n) + ", way " + std::to_string(static_cast<int>(how)) +
                                     ", popcount " + std::to_string(cpu.popcount + cpu.vector_popcount) +
                                     (cpu.avx2 ? ", avx2" : "") + (cpu.neon ? ", neon" : "") +
                                     (form == QUORVEL_SPARSE_UPPER ? ", upper, " : ", full, ") + describe(bounds));
                        bool failed = false;
                        const Csc all = quorvel_test::similarity_of_plan(plan, matrix.n, form, bounds, failed, 0.0);
                        ASSERT_FALSE(failed);
                        ASSERT_EQ(quorvel_test::similarity_difference(all, form, expected), "");
                        const double middle = all.values.empty() ? 0.5 : all.values[all.values.size() / 2];
                        const Csc kept = quorvel_test::similarity_of_plan(plan, matrix.n, form, bounds, failed, middle);
                        ASSERT_FALSE(failed);
                        const Csc wanted = kept_entries(all, middle);
                        ASSERT_EQ(kept.column_start, wanted.column_start);
                        ASSERT_EQ(kept.rows, wanted.rows);
                        ASSERT_EQ(kept.values, wanted.values);
                        // And by common count, which the group writers test
                        // lane by lane.
                        const std::vector<std::int32_t> common = common_counts(matrix, all);
                        const std::int32_t floor = shared_floors(common)[4];
                        const Csc sharing =
                            quorvel_test::similarity_of_plan(plan, matrix.n, form, bounds, failed, 0.0, floor);
                        ASSERT_FALSE(failed);
                        const Csc shared_enough = kept_entries(all, 0.0, common, floor);
                        ASSERT_EQ(sharing.column_start, shared_enough.column_start);
                        ASSERT_EQ(sharing.rows, shared_enough.rows);
                        ASSERT_EQ(sharing.values, shared_enough.values);
                    }
                quorvel_chua_like_norm_end(&plan);
            }
    }
}

Csc kept_entries(const Csc &all, double min_weight, const std::vector<std::int32_t> &common, std::int32_t min_shared)
{
    Csc kept;
    kept.n = all.n;
    kept.column_start.assign(all.column_start.size(), 0);
    for (std::int32_t j = 0; j < all.n; ++j) {
        for (std::int64_t e = all.column_start[j]; e < all.column_start[j + 1]; ++e)
            if (all.values[static_cast<std::size_t>(e)] >= min_weight &&
                (common.empty() || common[static_cast<std::size_t>(e)] >= min_shared)) {
                kept.rows.push_back(all.rows[static_cast<std::size_t>(e)]);
                kept.values.push_back(all.values[static_cast<std::size_t>(e)]);
            }
        kept.column_start[static_cast<std::size_t>(j) + 1] = static_cast<std::int64_t>(kept.rows.size());
    }
    return kept;
}

std::vector<std::int32_t> common_counts(const Csc &matrix, const Csc &all)
{
    const Matrix dense = quorvel_test::densify(matrix);
    const auto n = static_cast<std::size_t>(matrix.n);
    std::vector<std::vector<std::int32_t>> neighbourhoods(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i)
            if (i == k || dense[i + k * n] > 0.0)
                neighbourhoods[k].push_back(static_cast<std::int32_t>(i));
    std::vector<std::int32_t> common;
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t e = all.column_start[j]; e < all.column_start[j + 1]; ++e) {
            const auto &a = neighbourhoods[static_cast<std::size_t>(all.rows[static_cast<std::size_t>(e)])];
            const auto &b = neighbourhoods[j];
            std::vector<std::int32_t> both;
            std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
            common.push_back(static_cast<std::int32_t>(both.size()));
        }
    return common;
}

// Floors of common counts around those the result holds: none past the
// largest, every pair at 0 and 1, and a count the pairs hold (kept) and
// the one above it.
std::vector<std::int32_t> shared_floors(const std::vector<std::int32_t> &common)
{
    std::vector<std::int32_t> sorted = common;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> chosen = {0, 1, 2, 3};
    if (!sorted.empty()) {
        const std::int32_t middle = sorted[sorted.size() / 2];
        chosen.insert(chosen.end(), {middle, middle + 1, sorted.back(), sorted.back() + 1});
    }
    return chosen;
}

// Thresholds around the weights the result holds: none kept past the
// largest, all kept below the smallest, and a stored weight itself (kept)
// and the next double above it (not).
std::vector<double> thresholds(const Csc &all)
{
    std::vector<double> weights = all.values;
    std::sort(weights.begin(), weights.end());
    std::vector<double> chosen = {0.0, -0.0, tiny, 1.0};
    if (!weights.empty()) {
        const double middle = weights[weights.size() / 2];
        chosen.insert(chosen.end(), {weights.front(), middle, std::nextafter(middle, inf), weights.back(),
                                     std::nextafter(weights.back(), inf)});
    }
    return chosen;
}

TEST(SparsePruning, KeepsExactlyTheUnprunedEntriesOfAtLeastTheThreshold)
{
    const std::vector<Csc> matrices = {
        graph(graph_shapes()[5].shape, false), graph(graph_shapes()[8].shape, true),
        graph(graph_shapes()[15].shape, false), quorvel_test::messy(quorvel_test::random_columns(3000, 4, 17), 5)};
    for (const Csc &matrix : matrices)
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
            const Csc all = sparse_similarity(matrix, form, {0, matrix.n});
            for (const double min_weight : thresholds(all)) {
                const Csc expected = kept_entries(all, min_weight);
                for (const std::vector<std::int32_t> &bounds : splits(matrix, form)) {
                    SCOPED_TRACE("n = " + std::to_string(matrix.n) +
                                 (form == QUORVEL_SPARSE_UPPER ? ", upper" : ", full") + ", min_weight " +
                                 std::to_string(min_weight) + ", " + describe(bounds));
                    const Csc kept = sparse_similarity(matrix, form, bounds, min_weight);
                    ASSERT_EQ(kept.column_start, expected.column_start);
                    ASSERT_EQ(kept.rows, expected.rows);
                    ASSERT_EQ(kept.values.size(), expected.values.size());
                    for (std::size_t e = 0; e < kept.values.size(); ++e)
                        ASSERT_EQ(bits(kept.values[e]), bits(expected.values[e])) << "entry " << e;
                }
            }
        }
}

// Pruning by common count, alone and with a weight: exactly the unpruned
// entries that share enough neighbours (and weigh enough), for any split.
TEST(SparsePruning, KeepsExactlyTheUnprunedEntriesSharingEnoughNeighbours)
{
    const std::vector<Csc> matrices = {
        graph(graph_shapes()[5].shape, false), graph(graph_shapes()[8].shape, true),
        graph(graph_shapes()[13].shape, false), graph(graph_shapes()[15].shape, true),
        quorvel_test::messy(quorvel_test::random_columns(3000, 4, 17), 5)};
    for (const Csc &matrix : matrices)
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
            const Csc all = sparse_similarity(matrix, form, {0, matrix.n});
            const std::vector<std::int32_t> common = common_counts(matrix, all);
            const double middle = all.values.empty() ? 0.5 : all.values[all.values.size() / 2];
            for (const std::int32_t min_shared : shared_floors(common))
                for (const double min_weight : {0.0, middle}) {
                    const Csc expected = kept_entries(all, min_weight, common, min_shared);
                    for (const std::vector<std::int32_t> &bounds : splits(matrix, form)) {
                        SCOPED_TRACE("n = " + std::to_string(matrix.n) +
                                     (form == QUORVEL_SPARSE_UPPER ? ", upper" : ", full") + ", min_shared " +
                                     std::to_string(min_shared) + ", min_weight " + std::to_string(min_weight) +
                                     ", " + describe(bounds));
                        bool failed = false;
                        const Csc kept =
                            quorvel_test::sparse_similarity(matrix, form, bounds, failed, min_weight, min_shared);
                        ASSERT_FALSE(failed);
                        ASSERT_EQ(kept.column_start, expected.column_start);
                        ASSERT_EQ(kept.rows, expected.rows);
                        ASSERT_EQ(kept.values.size(), expected.values.size());
                        for (std::size_t e = 0; e < kept.values.size(); ++e)
                            ASSERT_EQ(bits(kept.values[e]), bits(expected.values[e])) << "entry " << e;
                    }
                }
        }
}

// The test a walked column makes of each pair in place of weighing it,
// its neighbourhood size against the floor's limit for its common count,
// keeps exactly the pairs the floor keeps by weight: for every count and
// size that can meet, with cuts at the weights themselves, where rounding
// decides.
TEST(SparsePruning, SizeLimitsKeepExactlyThePairsTheFloorKeepsByWeight)
{
    constexpr std::int32_t largest = 40;
    std::vector<quorvel::PairFloor> floors = {{0.0, 1}, {0.0, 3}, {0.0, largest + 5}, {1.0, 1}, {1.0 / 15.0, 1},
                                              {1.0 / 15.0, 4}, {std::numeric_limits<double>::infinity(), 1}};
    for (const auto &[c, a, b] : {std::array{1, 2, 21}, std::array{2, 21, 21}, std::array{3, 7, 40},
                                  std::array{8, 9, 30}, std::array{12, 40, 12}})
        for (const double cut : {quorvel::pair_weight(c, a, b), std::nextafter(quorvel::pair_weight(c, a, b), 1.0)})
            floors.push_back({cut, 1 + c % 3});
    std::vector<std::int32_t> limit(largest + 1);
    for (const quorvel::PairFloor &floor : floors)
        for (std::int32_t degree = 1; degree <= largest; ++degree) {
            floor.size_limits(degree, largest, limit.data());
            for (std::int32_t c = 0; c <= degree; ++c)
                for (std::int32_t size = std::max(c, 1); size <= largest; ++size)
                    ASSERT_EQ(size <= limit[static_cast<std::size_t>(c)],
                              c > 0 && floor.keeps(c, quorvel::pair_weight(c, size, degree)))
                        << "weight " << floor.weight << ", shared " << floor.shared << ", degree " << degree
                        << ", c " << c << ", size " << size;
        }
}

#if !defined(_WIN32)
// A cut that no pair can reach (no weight of 1 or more, no count past the
// hub's neighbourhood) gives the empty result from the neighbourhoods'
// sizes alone: no scratch is taken, so no pair was weighed.
TEST(SparsePruning, CutNoPairCanReachTakesNoScratch)
{
    const Csc matrix = quorvel_test::star(3000);
    quorvel_chua_like_norm_plan *plan = begin(matrix);
    constexpr double inf_weight = std::numeric_limits<double>::infinity();
    const struct {
        double min_weight;
        std::int32_t min_shared;
    } cuts[] = {{1.0, 0}, {inf_weight, 0}, {0.0, 3001}, {0.5, 3001}};
    for (const auto &cut : cuts)
        for (const std::int32_t form : {QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL}) {
            SCOPED_TRACE(std::to_string(cut.min_weight) + ", " + std::to_string(cut.min_shared));
            std::vector<std::int64_t> positions(static_cast<std::size_t>(matrix.n) + 1, -1);
            std::int32_t row = -7;
            double value = -7.0;
            quorvel_test::CountedScope scope;
            ASSERT_EQ(quorvel_chua_like_norm_count(plan, form, cut.min_weight, cut.min_shared, 0, matrix.n,
                                                   positions.data() + 1, nullptr),
                      QUORVEL_SPARSE_OK);
            ASSERT_EQ(quorvel_sparse_column_starts(matrix.n, positions.data()), 0);
            ASSERT_EQ(quorvel_chua_like_norm_fill(plan, form, cut.min_weight, cut.min_shared, 0, matrix.n,
                                                  positions.data(), 0, &row, &value, nullptr),
                      QUORVEL_SPARSE_OK);
            EXPECT_EQ(scope.allocations(), 0);
        }
    // Just below the hub's reach, pairs are weighed and some kept.
    bool failed = false;
    const Csc hub_pairs = quorvel_test::similarity_of_plan(plan, matrix.n, QUORVEL_SPARSE_FULL, {0, matrix.n},
                                                           failed, 0.0, 2);
    EXPECT_FALSE(failed);
    EXPECT_EQ(hub_pairs.rows.size(), 2u * (3000 - 1));
    quorvel_chua_like_norm_end(&plan);
}

#endif

// ---- Scalings ------------------------------------------------------------

// Every value and factor the IEEE rules treat apart.
const std::vector<double> &specials()
{
    static const std::vector<double> all = {1.0, -2.5, 0.0, -0.0, inf, -inf, nan, tiny, -tiny, 1e308, 0.1, 3.0};
    return all;
}

TEST(SparseScaling, EachStoredEntryAsTheDenseRoutineScalesItsPlace)
{
    std::mt19937_64 random(7);
    for (const std::int32_t n : {1, 2, 13, 60}) {
        const Csc matrix = quorvel_test::random_canonical(n, 0.3, specials(), static_cast<std::uint64_t>(n));
        std::vector<double> factors(static_cast<std::size_t>(n));
        for (double &factor : factors)
            factor = specials()[random() % specials().size()];
        for (const bool by_column : {false, true}) {
            Matrix expected = quorvel_test::place(matrix);
            (by_column ? norm_lapl_graph : norm_2)(expected.data(), factors.data(), &n);
            for (const bool in_place : {false, true})
                for (const std::vector<std::int32_t> &bounds : {std::vector<std::int32_t>{0, n},
                                                                std::vector<std::int32_t>{0, n / 2, n / 2, n}}) {
                    SCOPED_TRACE("n = " + std::to_string(n) + (by_column ? ", norm_lapl_graph" : ", norm_2") +
                                 (in_place ? ", in place, " : ", apart, ") + describe(bounds));
                    bool failed = false;
                    const Csc result =
                        quorvel_test::sparse_scaled(matrix, factors, by_column, bounds, in_place, failed);
                    EXPECT_FALSE(failed);
                    ASSERT_EQ(quorvel_test::scaling_difference(result, matrix, expected), "");
                }
        }
    }
}

TEST(SparseScaling, ZerosKeepTheirSignAndStayStored)
{
    // Columns -1, 2 | 3, -4 with factors 0 and -2.
    const Csc matrix{2, {0, 2, 4}, {0, 1, 0, 1}, {-1.0, 2.0, 3.0, -4.0}};
    const std::vector<double> factors = {0.0, -2.0};
    bool failed = false;
    const Csc rows_only = quorvel_test::sparse_scaled(matrix, factors, false, {0, 2}, false, failed);
    const Csc both = quorvel_test::sparse_scaled(matrix, factors, true, {0, 2}, false, failed);
    EXPECT_FALSE(failed);
    const std::vector<double> rows_expected = {-0.0, -4.0, 0.0, 8.0};
    const std::vector<double> both_expected = {-0.0, -0.0, -0.0, -16.0};
    for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_EQ(bits(rows_only.values[e]), bits(rows_expected[e])) << e;
        EXPECT_EQ(bits(both.values[e]), bits(both_expected[e])) << e;
    }
}

} // namespace
