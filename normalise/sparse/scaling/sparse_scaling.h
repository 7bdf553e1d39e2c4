// norm_2 and norm_lapl_graph on a sparse matrix: each stored entry scaled
// as the dense routines scale the element at its position; positions not
// stored stay unstored.
#pragma once

#include <cstdint>

#include "normalise/sparse/sparse.h"

namespace quorvel {

// Writes to result[e], for each entry e of columns [first, last), the
// entry's value times the factor of its row and, with `by_column`, then
// times the factor of its column: (w * d_row) * d_column, each product
// rounded on its own in that order. result may be matrix.values itself.
void scale_sparse(SparseColumns matrix, const double *factors, std::int64_t first, std::int64_t last, bool by_column,
                  double *result);

} // namespace quorvel
