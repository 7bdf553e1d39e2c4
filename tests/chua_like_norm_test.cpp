// The shared-neighbour weighting, against worked examples and, bit for bit,
// against the literal method on generated matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "quorvel.h"
#include "support/allocation_counter.h"
#include "support/literal_method.h"
#include "support/matrices.h"

namespace {

using quorvel_test::first_difference;
using quorvel_test::Matrix;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

// The weight of a pair from its integers, each quotient rounded on its own.
double weight(int c, int degree_a, int degree_b)
{
    const double q_a = 2.0 * c / (degree_a + c + 1);
    const double q_b = 2.0 * c / (degree_b + c + 1);
    return q_a * q_b;
}

Matrix normalised(Matrix matrix)
{
    const auto n = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(matrix.size()))));
    chua_like_norm(matrix.data(), &n);
    return matrix;
}

struct WorkedExample {
    const char *name;
    Matrix input;
    Matrix expected;
};

void PrintTo(const WorkedExample &example, std::ostream *out)
{
    *out << example.name;
}

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, GiveTheirWeightsExactly)
{
    EXPECT_EQ(first_difference(normalised(GetParam().input), GetParam().expected), "");
}

const double path_end = weight(2, 2, 3);  // 8/15
const double path_far = weight(1, 2, 2);  // 1/4
const double star_arm = weight(2, 4, 2);  // 16/35
const double star_leaves = weight(1, 2, 2);
const double third = weight(1, 2, 1);     // 1/3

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
    const Matrix input = quorvel_test::random_matrix({40, 0.3, false, 7});
    Matrix rescaled = input, ones = input;
    for (std::size_t e = 0; e < input.size(); ++e) {
        if (input[e] > 0.0) {
            rescaled[e] = input[e] * 0.5 + 1e-300;
            ones[e] = 1.0;
        }
    }
    const Matrix expected = normalised(input);
    EXPECT_EQ(first_difference(normalised(rescaled), expected), "");
    EXPECT_EQ(first_difference(normalised(ones), expected), "");
}

class AgainstLiteralMethod : public testing::TestWithParam<quorvel_test::MatrixShape> {};

TEST_P(AgainstLiteralMethod, SameBits)
{
    const quorvel_test::MatrixShape shape = GetParam();
    const Matrix input = quorvel_test::random_matrix(shape);
    Matrix expected = input;
    quorvel_test::literal_chua_like_norm(expected.data(), shape.n);
    EXPECT_EQ(first_difference(normalised(input), expected), "");
}

// Sizes around the 8-element scan and 64-bit word boundaries, densities from
// empty to full (both counting methods), symmetric and not.
INSTANTIATE_TEST_SUITE_P(
    ChuaLikeNorm, AgainstLiteralMethod,
    testing::Values(quorvel_test::MatrixShape{1, 1.0, true, 1}, quorvel_test::MatrixShape{2, 0.5, false, 2},
                    quorvel_test::MatrixShape{7, 0.5, false, 3}, quorvel_test::MatrixShape{9, 0.5, true, 4},
                    quorvel_test::MatrixShape{63, 0.0, true, 5}, quorvel_test::MatrixShape{64, 1.0, true, 6},
                    quorvel_test::MatrixShape{65, 1.0, false, 7}, quorvel_test::MatrixShape{100, 0.05, true, 8},
                    quorvel_test::MatrixShape{100, 0.05, false, 9}, quorvel_test::MatrixShape{130, 0.5, true, 10},
                    quorvel_test::MatrixShape{130, 0.5, false, 11}, quorvel_test::MatrixShape{200, 0.9, false, 12},
                    quorvel_test::MatrixShape{300, 0.02, true, 13}, quorvel_test::MatrixShape{300, 0.02, false, 14},
                    quorvel_test::MatrixShape{300, 1.0, true, 15}, quorvel_test::MatrixShape{257, 0.3, false, 16}),
    [](const testing::TestParamInfo<quorvel_test::MatrixShape> &info) {
        std::ostringstream name;
        name << "n" << info.param.n << "_density" << int(info.param.density * 100)
             << (info.param.symmetric ? "_symmetric" : "_asymmetric");
        return name.str();
    });

TEST(ChuaLikeNorm, NothingOfTheCallStaysAllocated)
{
    ASSERT_NE(init_list(), nullptr);
    for (const quorvel_test::MatrixShape &shape :
         {quorvel_test::MatrixShape{50, 0.1, true, 1}, quorvel_test::MatrixShape{50, 0.1, false, 2},
          quorvel_test::MatrixShape{50, 1.0, true, 3}}) {
        Matrix matrix = quorvel_test::random_matrix(shape);
        quorvel_test::CountedScope scope;
        chua_like_norm(matrix.data(), &shape.n);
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
    for (int32_t n : {0, -1, -2, std::numeric_limits<int32_t>::min()}) {
        quorvel_test::CountedScope scope;
        chua_like_norm(matrix.data(), &n);
        EXPECT_EQ(scope.allocations(), 0);
        EXPECT_EQ(first_difference(matrix, {nan, -1, 2, 3}), "") << n;
    }
}

TEST(ChuaLikeNorm, FailedAllocationLeavesNaNEverywhereAndNothingAllocated)
{
    QUORVEL_REQUIRE_FAILURE_INJECTION();
    ASSERT_NE(init_list(), nullptr);
    for (const quorvel_test::MatrixShape &shape :
         {quorvel_test::MatrixShape{40, 0.1, true, 1}, quorvel_test::MatrixShape{40, 0.1, false, 2},
          quorvel_test::MatrixShape{40, 1.0, true, 3}}) {
        const Matrix input = quorvel_test::random_matrix(shape);
        Matrix expected = input;
        quorvel_test::literal_chua_like_norm(expected.data(), shape.n);

        // Fail the first allocation, then the second, and so on, until the
        // call makes no more than it was allowed.
        for (long successes = 0;; ++successes) {
            Matrix matrix = input;
            quorvel_test::CountedScope scope;
            scope.fail_after(successes);
            chua_like_norm(matrix.data(), &shape.n);
            const bool failed = scope.failed();
            EXPECT_EQ(scope.live(), 0) << "after " << successes << " allocations";
            if (!failed) {
                EXPECT_EQ(first_difference(matrix, expected), "");
                break;
            }
            for (double element : matrix)
                ASSERT_TRUE(std::isnan(element)) << "after " << successes << " allocations";
        }
    }
}

} // namespace
