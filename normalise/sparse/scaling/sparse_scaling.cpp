/*
 * Scales a column range in one pass, choosing row-only or row-and-column scaling once per call,
 * not per entry.
 */
#include "normalise/sparse/scaling/sparse_scaling.h"

namespace quorvel {
namespace {

template <bool by_column>
void scale_columns(SparseColumns matrix, const double *factors, std::int64_t first, std::int64_t last, double *result)
{
    for (std::int64_t j = first; j < last; ++j) {
        const double column_factor = factors[j];
        for (std::int64_t e = matrix.column_start[j]; e < matrix.column_start[j + 1]; ++e) {
            // Rows can lie outside [first, last), so factors must cover all n nodes.
            const double scaled = matrix.values[e] * factors[matrix.rows[e]];
            // e counts from the matrix's start, not the range's. Value 2 with factors 0.5 and 0.25
            // gives 1, then 0.25.
            result[e] = by_column ? scaled * column_factor : scaled;
        }
    }
}

} // namespace

void scale_sparse(SparseColumns matrix, const double *factors, std::int64_t first, std::int64_t last, bool by_column,
                  double *result)
{
    if (by_column)
        scale_columns<true>(matrix, factors, first, last, result);
    else
        scale_columns<false>(matrix, factors, first, last, result);
}

} // namespace quorvel
