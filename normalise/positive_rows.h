// Finding the elements of a column that are edges.
#pragma once

#include <cstdint>

#include "normalise/cpu_features.h"

namespace quorvel {

// Writes to `out`, in increasing order, each row r in [begin, end) whose
// element column[r] compares greater than 0.0 (so +inf and subnormals do;
// zeros, negatives and NaN do not), and returns how many it wrote.
using PositiveRowFinder = std::int64_t (*)(const double *column, std::int64_t begin, std::int64_t end,
                                           std::int32_t *out);

// The fastest finder this processor runs.
PositiveRowFinder positive_row_finder(CpuFeatures cpu);

// Sets bit r % 64 of word bits[(r / 64) * stride] for each such row r of
// column[0, n), a bit set whose successive words lie `stride` apart and
// start at zero, and returns how many it set.
using PositiveRowMarker = std::int64_t (*)(const double *column, std::int64_t n, std::uint64_t *bits,
                                           std::int64_t stride);

// The fastest marker this processor runs.
PositiveRowMarker positive_row_marker(CpuFeatures cpu);

} // namespace quorvel
