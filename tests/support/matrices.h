// Test matrices, and comparing doubles bit for bit.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel_test {

using Matrix = std::vector<double>;

// Values an element may take. Edges: any value that compares > 0.0.
const std::vector<double> &edge_values();     // 1, tiny, subnormal, +inf, DBL_MAX, ...
const std::vector<double> &non_edge_values(); // 0, -0.0, negative, NaN, -inf, ...

struct MatrixShape {
    std::int32_t n;
    double density;  // chance that an off-diagonal element is an edge
    bool symmetric;  // whether the edge pattern is symmetric
    std::uint64_t seed;
};

// How GoogleTest shows a shape in test names and failures.
inline void PrintTo(const MatrixShape &shape, std::ostream *out)
{
    *out << "n = " << shape.n << ", density " << shape.density << (shape.symmetric ? ", symmetric" : ", asymmetric")
         << ", seed " << shape.seed;
}

// An n x n column-major matrix drawn from the two palettes above; the
// diagonal holds arbitrary values, edges and not.
Matrix random_matrix(const MatrixShape &shape);

// Joins nodes 0 to hubs - 1 to every node, both ways: hubs make
// accumulation slow without making the graph dense.
void add_hubs(Matrix &matrix, std::int32_t n, std::int32_t hubs);

// Describes the first element whose bits differ, or returns "" if none do.
// NaN matches NaN whatever its sign and payload: which NaN a product of two
// NaNs gives depends on the order of the operands, which the compiler may
// swap, so the library leaves it unspecified.
std::string first_difference(const Matrix &actual, const Matrix &expected);

std::uint64_t bits_of(double value);

} // namespace quorvel_test
