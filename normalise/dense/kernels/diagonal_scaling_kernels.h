// Diagonal scaling by per-node factors, norm_2 and norm_lapl_graph: the
// kernels' type and its variants, one kernel compiled for each instruction
// set. (The choice among them is made in kernels.cpp.)
#pragma once

#include <cstdint>

namespace quorvel {

// One call of a kernel: write to `result` the columns [first, last) of the
// n x n matrix `source` scaled by `factors`. `source` and `result` are
// either the same matrix (the exports work in place) or do not overlap;
// `factors` overlaps neither.
struct DiagonalScalingCall {
    const double *source;
    const double *factors;
    double *result;
    std::int64_t n;
    std::int64_t first;
    std::int64_t last;
};

using DiagonalScaling = void (*)(const DiagonalScalingCall &call);

// norm_2: result = source * factors[row]
void norm_2_portable(const DiagonalScalingCall &call);
void norm_2_avx(const DiagonalScalingCall &call);
void norm_2_avx512(const DiagonalScalingCall &call);

// norm_lapl_graph: result = (source * factors[row]) * factors[column]
void norm_lapl_graph_portable(const DiagonalScalingCall &call);
void norm_lapl_graph_avx(const DiagonalScalingCall &call);
void norm_lapl_graph_avx512(const DiagonalScalingCall &call);

} // namespace quorvel
