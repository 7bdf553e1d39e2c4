// norm_2 and norm_lapl_graph against worked examples and, bit for bit,
// against their defining loop order.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>

#include "quorvel.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"

namespace {

using quorvel_test::first_difference;
using quorvel_test::Matrix;

// One worked case: a square input stored column by column, so element i + j * n is row i, column
// j, and the exact result expected from each routine. The dimension is not stored; it follows from
// the number of factors, so input and both results must hold its square.
struct ScalingExample {
    const char *name;
    Matrix input;
    std::vector<double> factors;
    Matrix norm_2;
    Matrix norm_lapl_graph;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in failure
// messages.
void PrintTo(const ScalingExample &example, std::ostream *out)
{
    *out << example.name;
}

class ScalingExamples : public testing::TestWithParam<ScalingExample> {};

TEST_P(ScalingExamples, GiveTheirResultsExactly)
{
    const ScalingExample &example = GetParam();
    const auto n = static_cast<int32_t>(example.factors.size());
    Matrix matrix = example.input;
    norm_2(matrix.data(), example.factors.data(), &n);
    EXPECT_EQ(first_difference(matrix, example.norm_2), "") << "norm_2";
    // The first call overwrote the matrix in place, so the second starts again from the input.
    matrix = example.input;
    norm_lapl_graph(matrix.data(), example.factors.data(), &n);
    EXPECT_EQ(first_difference(matrix, example.norm_lapl_graph), "") << "norm_lapl_graph";
}

// In "integers", element 1 is row 1, column 0: norm_2 gives 2 * 100 = 200, and norm_lapl_graph
// goes on to 200 * 10 = 2000. The names become part of the test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    DiagonalScaling, ScalingExamples,
    testing::Values(
        ScalingExample{"integers", {1, 2, 3, 4}, {10, 100}, {10, 200, 30, 400}, {100, 2000, 3000, 40000}},
        // (0.1 * 7) * 3 and (0.1 * 3) * 7 round differently.
        ScalingExample{"row_factor_first", {1, 0.1, 0.1, 1}, {3, 7}, {3, 0.7000000000000001, 0.30000000000000004, 7},
                       {9, 2.1, 2.1000000000000005, 49}},
        ScalingExample{"signed_zeros", {-1, 2, 3, -4}, {0, -2}, {-0.0, -4, 0.0, 8}, {-0.0, -0.0, -0.0, -16}},
        ScalingExample{"single", {3}, {5}, {15}, {75}}),
    [](const testing::TestParamInfo<ScalingExample> &info) { return std::string(info.param.name); });

TEST(DiagonalScaling, SameBitsAsTheDefiningLoopOrder)
{
    // Matrices and factors drawn from every kind of value: edges and
    // non-edges alike, NaN, infinities, signed zeros, subnormals.
    std::vector<double> values = quorvel_test::edge_values();
    values.insert(values.end(), quorvel_test::non_edge_values().begin(), quorvel_test::non_edge_values().end());
    // An ordinary factor, a subnormal one, and one whose product with 3.0 overflows to infinity.
    values.insert(values.end(), {3.0, 1e-310, 1e308});
    quorvel_test::RandomChoices random(99);
    for (int32_t n : {1, 2, 3, 7, 16, 33, 100, 257}) {
        // The size doubles as the seed, and the graph is not drawn symmetric, so mixing up rows
        // and columns can show.
        const Matrix input = quorvel_test::draw_graph({n, 0.5, false, static_cast<std::uint64_t>(n)});
        std::vector<double> factors(static_cast<std::size_t>(n));
        for (double &factor : factors)
            factor = random.one_of(values);

        Matrix matrix = input, expected = input;
        norm_2(matrix.data(), factors.data(), &n);
        quorvel_test::literal_norm_2(expected.data(), factors.data(), n);
        EXPECT_EQ(first_difference(matrix, expected), "") << "norm_2, n = " << n;

        matrix = input, expected = input;
        norm_lapl_graph(matrix.data(), factors.data(), &n);
        quorvel_test::literal_norm_lapl_graph(expected.data(), factors.data(), n);
        EXPECT_EQ(first_difference(matrix, expected), "") << "norm_lapl_graph, n = " << n;
    }
}

// A dimension of zero or below reads nothing: matrix and factors lie on a
// page that cannot be touched, and the calls must still return.
TEST(MatrixRoutines, DimensionOfZeroOrBelowTouchesNoMemory)
{
    const long page = sysconf(_SC_PAGESIZE);
    // With PROT_NONE even a single read faults and ends the test program, so returning from the
    // calls is the whole check.
    void *untouchable = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(untouchable, MAP_FAILED);
    auto *matrix = static_cast<double *>(untouchable);
    const auto *factors = static_cast<const double *>(untouchable);
    // The square of -1 or -2 is positive, so a test on the element count alone would let them
    // through; the smallest int32_t cannot even be negated without overflow.
    for (int32_t n : {0, -1, -2, std::numeric_limits<int32_t>::min()}) {
        norm_2(matrix, factors, &n);
        norm_lapl_graph(matrix, factors, &n);
        chua_like_norm(matrix, &n);
    }
    munmap(untouchable, static_cast<std::size_t>(page));
}

} // namespace
