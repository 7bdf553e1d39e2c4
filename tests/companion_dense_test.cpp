// The companion library's dense entries and row sums: the dense routines
// give the literal method's bits with the result apart from the source or in
// place, and the row sums of a matrix are the same bits dense and sparse,
// however the sparse matrix stores its entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quorvel_sparse.h"
#include "support/graph_generator.h"
#include "support/literal_method.h"
#include "support/sparse_columns.h"

namespace {

using quorvel_test::Csc;
using quorvel_test::first_difference;
using quorvel_test::GraphShape;
using quorvel_test::Matrix;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Sparse graphs (counted by accumulation), dense ones (by bit rows), a hub,
// and sizes around a tile's edge, so that each way of counting runs over
// several blocks of columns.
const std::vector<GraphShape> &shapes()
{
    static const std::vector<GraphShape> all = {
        GraphShape{1, 0.0, true, 1},      GraphShape{2, 1.0, false, 2},       GraphShape{63, 0.5, false, 3},
        GraphShape{65, 0.05, true, 4},    GraphShape{200, 0.6, false, 5},    GraphShape{300, 0.02, false, 6},
        GraphShape{150, 0.03, true, 7, 2}};
    return all;
}

// The diagonal, as the factors: every special value the generator draws.
std::vector<double> diagonal(const Matrix &matrix, std::int32_t n)
{
    std::vector<double> factors(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < factors.size(); ++i)
        factors[i] = matrix[i * (factors.size() + 1)];
    return factors;
}

TEST(CompanionDense, EntriesGiveTheLiteralMethodsBitsApartAndInPlace)
{
    for (const GraphShape &shape : shapes()) {
        const std::int32_t n = shape.n;
        SCOPED_TRACE("n = " + std::to_string(n) + ", density " + std::to_string(shape.density));
        const Matrix input = quorvel_test::draw_graph(shape);
        const std::vector<double> factors = diagonal(input, n);
        Matrix weights = input, rows = input, both = input;
        quorvel_test::literal_chua_like_norm(weights.data(), n);
        quorvel_test::literal_norm_2(rows.data(), factors.data(), n);
        quorvel_test::literal_norm_lapl_graph(both.data(), factors.data(), n);

        Matrix source = input, result(input.size(), -1.0);
        ASSERT_EQ(quorvel_dense_chua_like_norm(source.data(), result.data(), n, nullptr), QUORVEL_SPARSE_OK);
        EXPECT_EQ(first_difference(result, weights), "") << "chua_like_norm apart";
        ASSERT_EQ(quorvel_dense_norm_2(source.data(), factors.data(), result.data(), n, nullptr), QUORVEL_SPARSE_OK);
        EXPECT_EQ(first_difference(result, rows), "") << "norm_2 apart";
        ASSERT_EQ(quorvel_dense_norm_lapl_graph(source.data(), factors.data(), result.data(), n, nullptr),
                  QUORVEL_SPARSE_OK);
        EXPECT_EQ(first_difference(result, both), "") << "norm_lapl_graph apart";
        EXPECT_EQ(first_difference(source, input), "") << "the source changed";

        Matrix in_place = input;
        ASSERT_EQ(quorvel_dense_chua_like_norm(in_place.data(), in_place.data(), n, nullptr), QUORVEL_SPARSE_OK);
        EXPECT_EQ(first_difference(in_place, weights), "") << "chua_like_norm in place";
        in_place = input;
        ASSERT_EQ(quorvel_dense_norm_lapl_graph(in_place.data(), factors.data(), in_place.data(), n, nullptr),
                  QUORVEL_SPARSE_OK);
        EXPECT_EQ(first_difference(in_place, both), "") << "norm_lapl_graph in place";
    }
}

TEST(CompanionDense, NoNodesDoNothing)
{
    EXPECT_EQ(quorvel_dense_chua_like_norm(nullptr, nullptr, 0, nullptr), QUORVEL_SPARSE_OK);
    EXPECT_EQ(quorvel_dense_norm_2(nullptr, nullptr, nullptr, 0, nullptr), QUORVEL_SPARSE_OK);
    EXPECT_EQ(quorvel_dense_norm_lapl_graph(nullptr, nullptr, nullptr, 0, nullptr), QUORVEL_SPARSE_OK);
    EXPECT_EQ(quorvel_dense_row_sums(nullptr, 0, nullptr), QUORVEL_SPARSE_OK);
    const std::int64_t no_entries = 0;
    EXPECT_EQ(quorvel_sparse_row_sums(0, &no_entries, nullptr, nullptr, 0, nullptr), QUORVEL_SPARSE_OK);
}

// ---- Row sums --------------------------------------------------------------

std::vector<double> dense_sums(const Csc &matrix)
{
    const Matrix dense = quorvel_test::densify(matrix);
    std::vector<double> sums(static_cast<std::size_t>(matrix.n), -1.0);
    EXPECT_EQ(quorvel_dense_row_sums(dense.data(), matrix.n, sums.data()), QUORVEL_SPARSE_OK);
    return sums;
}

std::vector<double> sparse_sums(const Csc &matrix)
{
    std::vector<double> sums(static_cast<std::size_t>(matrix.n), -1.0);
    EXPECT_EQ(quorvel_sparse_row_sums(matrix.n, matrix.column_start.data(), matrix.rows.data(), matrix.values.data(),
                                      static_cast<std::int64_t>(matrix.rows.size()), sums.data()),
              QUORVEL_SPARSE_OK);
    return sums;
}

// The stated order to the letter: 0.0, then column 0, 1, ... of the row.
std::vector<double> literal_sums(const Matrix &dense, std::int32_t n)
{
    std::vector<double> sums(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::int32_t j = 0; j < n; ++j)
            sum += dense[quorvel_test::position(i, j, n)];
        sums[static_cast<std::size_t>(i)] = sum;
    }
    return sums;
}

std::string sums_difference(const std::vector<double> &actual, const std::vector<double> &expected)
{
    return first_difference(Matrix(actual), Matrix(expected));
}

TEST(RowSums, DenseAndSparseGiveTheSameBitsHoweverTheEntriesAreStored)
{
    // Values whose sums round, overflow, cancel and turn NaN, and zeros of
    // both signs.
    const std::vector<double> palette = {1.0, 0.1, -0.0, 0.0, 1e308, -1e308, 1e16, -1e16, 3.0, inf, -inf, nan, 1e-320};
    for (const std::int32_t n : {1, 7, 40, 129}) {
        const Csc canonical = quorvel_test::random_canonical(n, 0.4, palette, static_cast<std::uint64_t>(n));
        for (const bool messy : {false, true}) {
            SCOPED_TRACE("n = " + std::to_string(n) + (messy ? ", duplicates and rows out of order" : ", canonical"));
            const Csc matrix = messy ? quorvel_test::messy(canonical, 3) : canonical;
            const std::vector<double> dense = dense_sums(matrix);
            EXPECT_EQ(sums_difference(sparse_sums(matrix), dense), "");
            EXPECT_EQ(sums_difference(dense, literal_sums(quorvel_test::densify(matrix), n)), "");
        }
    }
}

TEST(RowSums, WorkedExamplesShowTheOrder)
{
    // Row 0 holds 1e16, 1, -1e16 in columns 0, 1, 2: added in column order
    // the 1 is lost (1e16 + 1 rounds to 1e16). Row 1 holds 1 in column 0
    // and 1e-16 twice in column 1, which count as their sum: one by one
    // each would be lost, together they are not. Row 2 holds a -0.0, which
    // adds nothing.
    const Csc matrix{3, {0, 2, 6, 7}, {0, 1, 0, 1, 2, 1, 0}, {1e16, 1.0, 1.0, 1e-16, -0.0, 1e-16, -1e16}};
    const std::vector<double> expected = {0.0, 1.0 + (1e-16 + 1e-16), 0.0};
    EXPECT_EQ(sums_difference(sparse_sums(matrix), expected), "");
    EXPECT_EQ(sums_difference(dense_sums(matrix), expected), "");
    EXPECT_NE(expected[1], 1.0);
}

} // namespace
