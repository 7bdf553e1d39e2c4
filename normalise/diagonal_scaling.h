// Scaling by per-node factors, with the input and the result apart.
#pragma once

#include <cstdint>

#include "normalise/cpu_features.h"

namespace quorvel {

// Each writes to `result` the n x n matrix `source` scaled by `factors`.
// `source` and `result` are either the same matrix (the exports work in
// place) or do not overlap; `factors` overlaps neither.
using Scaling = void (*)(const double *source, const double *factors, double *result, std::int64_t n);

struct ScalingKernels {
    Scaling rows;              // result = source * factors[row]
    Scaling rows_then_columns; // result = (source * factors[row]) * factors[column]
};

// The widest kernels this processor runs.
ScalingKernels scaling_kernels(CpuFeatures cpu);

// With the kernels of the processor running the call.
void scale_rows(const double *source, const double *factors, double *result, std::int64_t n);
void scale_rows_then_columns(const double *source, const double *factors, double *result, std::int64_t n);

} // namespace quorvel
