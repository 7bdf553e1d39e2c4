// Scaling by per-node factors, with the input and the result apart.
#pragma once

#include <cstdint>

namespace quorvel {

// Each writes to `result` the n x n matrix `source` scaled by `factors`.
// `source` and `result` are either the same matrix (the exports work in
// place) or do not overlap; `factors` overlaps neither.

// result = source * factors[row].
void scale_rows(const double *source, const double *factors, double *result, std::int64_t n);

// result = (source * factors[row]) * factors[column].
void scale_rows_then_columns(const double *source, const double *factors, double *result, std::int64_t n);

} // namespace quorvel
