// The companion library's sparse routines run the way a host runs them,
// range by range, and their results checked against the dense routes':
// shared by the sparse suites and the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel_sparse.h"
#include "support/sparse_columns.h"

namespace quorvel_test {

// The similarity in the form (QUORVEL_SPARSE_UPPER or _FULL), keeping the
// pairs that weigh at least min_weight and share at least min_shared
// neighbours, by the steps a host takes: each step on every range of
// `bounds` (the ranges in reverse order, as threads might finish them)
// before the next step begins, into one result for all ranges. Sets
// `failed` if any step reports other than QUORVEL_SPARSE_OK.
Csc sparse_similarity(const Csc &matrix, std::int32_t form, const std::vector<std::int32_t> &bounds, bool &failed,
                      double min_weight = 0.0, std::int32_t min_shared = 0);

// A plan of the matrix; null if begin refused it or ran out of memory.
quorvel_chua_like_norm_plan *begin_plan(const Csc &matrix);

// The same steps after the first, on a plan of n nodes already made.
Csc similarity_of_plan(const quorvel_chua_like_norm_plan *plan, std::int32_t n, std::int32_t form,
                       const std::vector<std::int32_t> &bounds, bool &failed, double min_weight,
                       std::int32_t min_shared = 0);

// "" if `result` stores exactly the non-zero elements of `expected` (the
// dense route's similarity), bit for bit, canonically for its form (rows
// increasing, off the diagonal, only above it for UPPER); else the first
// fault found.
std::string similarity_difference(const Csc &result, std::int32_t form, const Matrix &expected);

// The matrix's entries scaled by quorvel_sparse_norm_2 or, `by_column`,
// quorvel_sparse_norm_lapl_graph, range by range, in place or into a separate
// array. Sets `failed` if a call reports other than QUORVEL_SPARSE_OK.
Csc sparse_scaled(const Csc &matrix, const std::vector<double> &factors, bool by_column,
                  const std::vector<std::int32_t> &bounds, bool in_place, bool &failed);

// "" if each stored entry of `result` (the scaling of `matrix`) is the
// element of `expected` (the dense scaling of place(matrix)) at its
// position, bit for bit; else the first that is not.
std::string scaling_difference(const Csc &result, const Csc &matrix, const Matrix &expected);

} // namespace quorvel_test
