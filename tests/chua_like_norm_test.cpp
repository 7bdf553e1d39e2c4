// The shared-neighbour weighting, against worked examples and, bit for bit,
// against the literal method on generated matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "quorvel.h"
#include "support/allocation_counter.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"

namespace {

using quorvel_test::first_difference;
using quorvel_test::GraphShape;
using quorvel_test::Matrix;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The smallest positive double. It is above zero, so it must count as an edge, which it would not
// if subnormals were flushed to zero.
constexpr double tiny = std::numeric_limits<double>::denorm_min();

// The weight of a pair from its integers, each quotient rounded on its own.
double weight(int c, int degree_a, int degree_b)
{
    // 2.0 makes the division one of doubles. The common count c stands in both numerator and
    // denominator, so c = 2 with degree 2 gives 4 / 5. Multiplying the fractions out before
    // dividing could round differently, and the tests compare bits.
    const double q_a = 2.0 * c / (degree_a + c + 1);
    const double q_b = 2.0 * c / (degree_b + c + 1);
    return q_a * q_b;
}

// Works on its own copy, since chua_like_norm writes the result over its input, and so callers can
// reuse theirs. The dimension is recovered from the element count, 9 giving n = 3. The count must
// be a perfect square: 7 elements would also round to 3, and the call would be told of 9.
Matrix normalised(Matrix matrix)
{
    const auto n = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(matrix.size()))));
    chua_like_norm(matrix.data(), &n);
    return matrix;
}

// Both matrices are stored column by column. The name becomes part of the test's name, so it must
// be unique and hold only letters, digits and underscores.
struct WorkedExample {
    const char *name;
    Matrix input;
    Matrix expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WorkedExample. It prints the name in place of the raw contents.
void PrintTo(const WorkedExample &example, std::ostream *out)
{
    *out << example.name;
}

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, GiveTheirWeightsExactly)
{
    EXPECT_EQ(first_difference(normalised(GetParam().input), GetParam().expected), "");
}

// Degrees and common counts include the node itself. In the path 0 - 1 - 2 the neighbourhoods are
// {0, 1}, {0, 1, 2} and {1, 2}: nodes 0 and 1 share two nodes with degrees 2 and 3, giving 4/5 *
// 4/6 = 8/15, while nodes 0 and 2 share only node 1, giving 1/2 * 1/2.
const double path_end = weight(2, 2, 3);  // 8/15
const double path_far = weight(1, 2, 2);  // 1/4
const double star_arm = weight(2, 4, 2);  // 16/35
const double star_leaves = weight(1, 2, 2);
// A single one-way edge: one column holds both nodes, the other only its own, so c = 1 with
// degrees 2 and 1 gives 2/4 * 2/3.
const double third = weight(1, 2, 1);     // 1/3

// Every expected diagonal is zero, whatever the input holds there. An entry is an edge only if it
// is greater than zero, which NaN, -0.0 and negatives are not and infinity is: in nan_and_infinity
// only the entry at row 0, column 1 counts.
INSTANTIATE_TEST_SUITE_P(
    ChuaLikeNorm, WorkedExamples,
    testing::Values(
        WorkedExample{"single_nan", {nan}, {0.0}},
        WorkedExample{"single_negative", {-1.0}, {0.0}},
        WorkedExample{"pair_all_positive", {1, 1, 1, 1}, {0, 0.6400000000000001, 0.6400000000000001, 0}},
        WorkedExample{"no_edges", {5, 0, -1, 5}, {0, 0, 0, 0}},
        WorkedExample{"path",
                      {0, 1, 0, 1, 0, 1, 0, 1, 0},
                      {0, path_end, path_far, path_end, 0, path_end, path_far, path_end, 0}},
        WorkedExample{"star",
                      {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                      {0, star_arm, star_arm, star_arm, star_arm, 0, star_leaves, star_leaves, star_arm,
                       star_leaves, 0, star_leaves, star_arm, star_leaves, star_leaves, 0}},
        WorkedExample{"edge_below_diagonal", {0, 1, 0, 0}, {0, third, third, 0}},
        WorkedExample{"edge_above_diagonal", {0, 0, 1, 0}, {0, third, third, 0}},
        // Neighbourhoods come from columns: column 0 holds rows 1 and 2.
        WorkedExample{"columns_not_rows",
                      {0, 1, 1, 0, 0, 0, 0, 0, 0},
                      {0, weight(1, 3, 1), weight(1, 3, 1), weight(1, 3, 1), 0, 0, weight(1, 3, 1), 0, 0}},
        WorkedExample{"row_zero_of_two_columns",
                      {0, 0, 0, 1, 0, 0, 1, 0, 0},
                      {0, weight(1, 1, 2), weight(1, 1, 2), weight(1, 1, 2), 0, weight(1, 2, 2),
                       weight(1, 1, 2), weight(1, 2, 2), 0}},
        WorkedExample{"nan_and_infinity", {nan, nan, inf, -1}, {0, third, third, 0}},
        WorkedExample{"negative_zero_and_subnormal", {0, -0.0, tiny, 0}, {0, third, third, 0}}),
    [](const testing::TestParamInfo<WorkedExample> &info) { return std::string(info.param.name); });

TEST(ChuaLikeNorm, OnlyTheSignOfAnEntryMatters)
{
    const Matrix input = quorvel_test::draw_graph({40, 0.3, false, 7});
    Matrix rescaled = input, ones = input;
    for (std::size_t e = 0; e < input.size(); ++e) {
        // False for NaN too, so entries that are no edges keep their value in all three matrices.
        if (input[e] > 0.0) {
            // Halving alone would round the smallest subnormal to zero and lose an edge; the added
            // 1e-300 keeps the entry positive.
            rescaled[e] = input[e] * 0.5 + 1e-300;
            ones[e] = 1.0;
        }
    }
    const Matrix expected = normalised(input);
    EXPECT_EQ(first_difference(normalised(rescaled), expected), "");
    EXPECT_EQ(first_difference(normalised(ones), expected), "");
}

class AgainstLiteralMethod : public testing::TestWithParam<GraphShape> {};

TEST_P(AgainstLiteralMethod, SameBits)
{
    const GraphShape shape = GetParam();
    const Matrix input = quorvel_test::draw_graph(shape);
    Matrix expected = input;
    quorvel_test::literal_chua_like_norm(expected.data(), shape.n);
    EXPECT_EQ(first_difference(normalised(input), expected), "");
}

// Sizes around the 8-element scan and 64-bit word boundaries, densities from
// empty to full (both counting methods), symmetric and not; hubs and full
// rows, which make accumulation slow; full columns, read last, which turn a
// sparse read dense at its end; isolated nodes.
INSTANTIATE_TEST_SUITE_P(
    ChuaLikeNorm, AgainstLiteralMethod,
    testing::Values(GraphShape{1, 1.0, true, 1}, GraphShape{2, 0.5, false, 2}, GraphShape{7, 0.5, false, 3},
                    GraphShape{9, 0.5, true, 4}, GraphShape{63, 0.0, true, 5}, GraphShape{64, 1.0, true, 6},
                    GraphShape{65, 1.0, false, 7}, GraphShape{100, 0.05, true, 8}, GraphShape{100, 0.05, false, 9},
                    GraphShape{130, 0.5, true, 10}, GraphShape{130, 0.5, false, 11}, GraphShape{200, 0.9, false, 12},
                    GraphShape{300, 0.02, true, 13}, GraphShape{300, 0.02, false, 14}, GraphShape{300, 1.0, true, 15},
                    GraphShape{257, 0.3, false, 16}, GraphShape{300, 0.01, true, 17, 2, 0, 0, 30},
                    GraphShape{300, 0.01, false, 18, 0, 3, 0, 5}, GraphShape{300, 0.01, true, 19, 0, 0, 40},
                    GraphShape{300, 0.01, false, 20, 0, 0, 40, 10}),
    [](const testing::TestParamInfo<GraphShape> &info) {
        // Builds names such as n100_density5_symmetric. The density is written as a whole
        // percentage because a test name cannot hold a decimal point. Names must be unique, so
        // shapes have to differ in something printed here.
        const GraphShape &shape = info.param;
        std::ostringstream name;
        name << "n" << shape.n << "_density" << int(shape.density * 100)
             << (shape.symmetric ? "_symmetric" : "_asymmetric");
        for (const auto &[feature, count] : {std::pair{"_hubs", shape.hubs}, std::pair{"_full_rows", shape.full_rows},
                                              std::pair{"_full_columns", shape.full_columns},
                                              std::pair{"_isolated", shape.isolated}})
            if (count > 0)
                name << feature << count;
        return name.str();
    });

// The fuzzer's oracle, the literal method over bit sets, against its list
// form on small graphs of every kind the fuzzer draws.
TEST(LiteralMethods, BitSetsGiveTheListsBits)
{
    // Made once, outside the loop: made anew with the same argument, it would begin each round
    // from the same state.
    quorvel_test::RandomChoices random(1);
    for (int graph = 0; graph < 40; ++graph) {
        const GraphShape shape = quorvel_test::draw_shape(random, 80);
        Matrix lists = quorvel_test::draw_graph(shape), bit_sets = lists;
        quorvel_test::literal_chua_like_norm(lists.data(), shape.n);
        quorvel_test::literal_chua_like_norm_bit_sets(bit_sets.data(), shape.n);
        EXPECT_EQ(first_difference(bit_sets, lists), "") << testing::PrintToString(shape);
    }
}

TEST(ChuaLikeNorm, NothingOfTheCallStaysAllocated)
{
    // Called before a scope opens, so that whatever it may allocate and keep is not counted
    // against chua_like_norm.
    ASSERT_NE(init_list(), nullptr);
    for (const GraphShape &shape :
         {GraphShape{50, 0.1, true, 1}, GraphShape{50, 0.1, false, 2},
          GraphShape{50, 1.0, true, 3}}) {
        Matrix matrix = quorvel_test::draw_graph(shape);
        quorvel_test::CountedScope scope;
        chua_like_norm(matrix.data(), &shape.n);
        // Shows that the counter sees the call's allocations; without it, a counter that saw
        // nothing would pass the next check.
        EXPECT_GT(scope.allocations(), 0);
        EXPECT_EQ(scope.live(), 0) << "density " << shape.density;
    }
}

// A dense matrix goes to bit rows, one bit per pair of nodes, without first
// costing its compressed columns (four bytes per element).
TEST(ChuaLikeNorm, DenseMatrixTakesNoMoreScratchThanItsBitRows)
{
    if (!quorvel_test::can_count_bytes())
        GTEST_SKIP() << "byte counts need the build without sanitizers";
    ASSERT_NE(init_list(), nullptr);
    const int32_t n = 1000;
    // Allocated before the scope, so its 8 MB are not in the peak. For n = 1000 the limit comes to
    // 125000 + 64000 + 131072 = 320072 bytes, far below the 4 MB of compressed columns.
    Matrix matrix(static_cast<std::size_t>(n) * n, 1.0);
    quorvel_test::CountedScope scope;
    chua_like_norm(matrix.data(), &n);
    EXPECT_GT(scope.peak_bytes(), 0);
    // The bits, a little per node, and buffers of a fixed size for tiles.
    EXPECT_LE(scope.peak_bytes(), long{n} * n / 8 + 64L * n + (128L << 10));
}

TEST(ChuaLikeNorm, DimensionOfZeroOrBelowTouchesAndAllocatesNothing)
{
    Matrix matrix = {nan, -1, 2, 3};
    // The matrix has four elements because -2 squared is 4: code that used n * n without checking
    // the sign would find a full matrix to overwrite.
    for (int32_t n : {0, -1, -2, std::numeric_limits<int32_t>::min()}) {
        quorvel_test::CountedScope scope;
        chua_like_norm(matrix.data(), &n);
        // Read before the expected matrix below is built, whose own storage could otherwise be
        // counted.
        EXPECT_EQ(scope.allocations(), 0);
        EXPECT_EQ(first_difference(matrix, {nan, -1, 2, 3}), "") << n;
    }
}

TEST(ChuaLikeNorm, FailedAllocationLeavesNaNEverywhereAndNothingAllocated)
{
    QUORVEL_REQUIRE_FAILURE_INJECTION();
    ASSERT_NE(init_list(), nullptr);
    for (const GraphShape &shape :
         {GraphShape{40, 0.1, true, 1}, GraphShape{40, 0.1, false, 2},
          GraphShape{40, 1.0, true, 3}}) {
        const Matrix input = quorvel_test::draw_graph(shape);
        Matrix expected = input;
        quorvel_test::literal_chua_like_norm(expected.data(), shape.n);

        // Fail the first allocation, then the second, and so on, until the
        // call makes no more than it was allowed.
        for (long successes = 0;; ++successes) {
            // A fresh copy each round, since a failed call leaves NaN in it, and made before the
            // scope so that its own allocation is not the one to fail.
            Matrix matrix = input;
            quorvel_test::CountedScope scope;
            scope.fail_after(successes);
            chua_like_norm(matrix.data(), &shape.n);
            const bool failed = scope.failed();
            EXPECT_EQ(scope.live(), 0) << "after " << successes << " allocations";
            // The loop has no other normal end. If a call makes three allocations, rounds 0, 1 and
            // 2 fail, and round 3 must give the full result.
            if (!failed) {
                EXPECT_EQ(first_difference(matrix, expected), "");
                break;
            }
            // Checks the diagonal too, so no part of a half-made result can pass for a weight.
            // ASSERT stops at the first wrong element instead of reporting up to 1600.
            for (double element : matrix)
                ASSERT_TRUE(std::isnan(element)) << "after " << successes << " allocations";
        }
    }
}

} // namespace
