// Test graphs in compressed sparse columns, made from the generator's dense
// matrices (support/graph_generator.h), and the dense matrices they stand
// for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/graph_generator.h"

namespace quorvel_test {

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

// Canonical columns (increasing rows, no duplicates) storing every element
// of the column-major n x n matrix that is not +0.0: -0.0, negatives, NaN
// and the diagonal's values are stored as the explicit entries they are.
Csc compress(const Matrix &dense, std::int32_t n);

// The same matrix stored the messy way a host may hand it over: some
// entries followed by duplicates (of any value, so that their sum may make
// an element an edge or undo one) and the rows of each column shuffled.
// Drawn from the seed.
Csc messy(const Csc &matrix, std::uint64_t seed);

// The dense column-major matrix, as densifying gives it: each position 0.0
// plus its entries in storage order.
Matrix densify(const Csc &matrix);

// The dense matrix that holds each entry's value itself at its place, a
// stored -0.0 included (which adding to 0.0 would make +0.0). For canonical
// columns, with no duplicates.
Matrix place(const Csc &matrix);

// n columns, each with `per_column` rows drawn at random, their values
// mostly edges: graphs too large to be dense.
Csc random_columns(std::int32_t n, std::int32_t per_column, std::uint64_t seed);

// The star: node 0 joined to every other, both ways, values 1.0. Its hub's
// neighbourhood holds every node.
Csc star(std::int32_t n);

// Each node joined to the `reach` nodes before it and after it on a ring,
// both ways, values 1.0: every column's work the same wherever it lies.
Csc ring(std::int32_t n, std::int32_t reach);

// Canonical columns holding each element with the given chance, its value
// drawn from `palette`, a +0.0 included: for the scalings, which keep every
// stored entry.
Csc random_canonical(std::int32_t n, double density, const std::vector<double> &palette, std::uint64_t seed);

} // namespace quorvel_test
