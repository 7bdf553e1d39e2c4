// Graphs in compressed sparse columns for the sparse suites, and the dense
// matrices they stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace quorvel_sparse_test {

using Dense = std::vector<double>;

// An n x n matrix in compressed sparse columns.
struct Csc {
    std::int32_t n = 0;
    std::vector<std::int64_t> column_start;
    std::vector<std::int32_t> rows;
    std::vector<double> values;
};

inline std::size_t position(std::int64_t row, std::int64_t column, std::int64_t n)
{
    return static_cast<std::size_t>(row + column * n);
}

// The dense column-major matrix, as densifying gives it: each position 0.0
// plus its entries in storage order.
Dense densify(const Csc &matrix);

// The dense matrix that holds each entry's value itself at its place, a
// stored -0.0 included (which adding to 0.0 would make +0.0). For canonical
// columns, with no duplicates.
Dense place(const Csc &matrix);

struct GraphShape {
    const char *name;
    std::int32_t n;
    double density;           // chance of an edge off the diagonal
    bool symmetric;           // whether the edge pattern is
    std::int32_t hubs;        // nodes 0 .. hubs - 1 joined to all, both ways
    std::int32_t isolated;    // the last nodes, with no edge at all
    std::int32_t full_row;    // a row of edges in every column, or -1
    std::int32_t full_column; // a column of edges in every row, or -1
    std::uint64_t seed;
};

const std::vector<GraphShape> &graph_shapes();

// The shape's graph, its edges drawn from every kind of positive value, and
// explicit entries that are no edges (zeros, -0.0, negatives, NaN) beside
// them and on the diagonal. `messy` also adds duplicates (which may make an
// entry an edge or undo one) and shuffles the rows of each column.
Csc make_graph(const GraphShape &shape, bool messy);

// n columns, each with `per_column` rows drawn at random, their values
// mostly edges; `messy` as for make_graph. For graphs too large to be dense.
Csc random_columns(std::int32_t n, std::int32_t per_column, bool messy, std::mt19937_64 &random);

// Canonical columns (increasing rows, no duplicates) holding each element
// with the given chance, its value drawn from `palette`.
Csc random_canonical(std::int32_t n, double density, const std::vector<double> &palette, std::mt19937_64 &random);

} // namespace quorvel_sparse_test
