// Scaling by per-node factors: the kernels' type and its variants, one
// kernel compiled for each instruction set. (The choice among them is made
// in normalise/kernels.cpp.)
#pragma once

#include <cstdint>

namespace quorvel {

// Each writes to `result` the columns [first, last) of the n x n matrix
// `source` scaled by `factors`. `source` and `result` are either the same
// matrix (the exports work in place) or do not overlap; `factors` overlaps
// neither.
using Scaling = void (*)(const double *source, const double *factors, double *result, std::int64_t n,
                         std::int64_t first, std::int64_t last);

// result = source * factors[row]
void scale_rows_portable(const double *source, const double *factors, double *result, std::int64_t n,
                         std::int64_t first, std::int64_t last);
void scale_rows_avx(const double *source, const double *factors, double *result, std::int64_t n, std::int64_t first,
                    std::int64_t last);
void scale_rows_avx512(const double *source, const double *factors, double *result, std::int64_t n,
                       std::int64_t first, std::int64_t last);

// result = (source * factors[row]) * factors[column]
void scale_rows_then_columns_portable(const double *source, const double *factors, double *result, std::int64_t n,
                                      std::int64_t first, std::int64_t last);
void scale_rows_then_columns_avx(const double *source, const double *factors, double *result, std::int64_t n,
                                 std::int64_t first, std::int64_t last);
void scale_rows_then_columns_avx512(const double *source, const double *factors, double *result, std::int64_t n,
                                    std::int64_t first, std::int64_t last);

} // namespace quorvel
