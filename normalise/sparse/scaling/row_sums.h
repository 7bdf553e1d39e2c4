// Row sums of a matrix, dense or in compressed sparse columns, in one order
// for both, so that degree factors made from either agree to the bit: row
// i is 0.0 plus the densified matrix's element (i, 0), then (i, 1), ... up
// to (i, n - 1), each addition rounded.
#pragma once

#include <cstdint>

#include "normalise/sparse/sparse.h"

namespace quorvel {

// The row sums of the column-major n x n matrix, into sums (n doubles).
void dense_row_sums(const double *matrix, std::int64_t n, double *sums);

// The row sums of the matrix in columns, already checked (column_checks.h),
// with values: a row stored twice in a column counts as its duplicates'
// sum, added in storage order from 0.0 as densifying adds them, and an
// unstored element adds nothing (adding 0.0 would change no sum, none being
// -0.0). False, with sums untouched, if the scratch that columns out of
// order need cannot be allocated.
bool sparse_row_sums(std::int64_t n, SparseColumns matrix, double *sums);

} // namespace quorvel
