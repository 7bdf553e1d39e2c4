// The basic types of the sparse route, which every room of it speaks: the
// caller's matrix, how a step ended, and which triangles a result holds.
// Kept apart from the rooms that use them so that a low room (a check, a
// kernel) can name them without including the graph or the driver.
#pragma once

#include <cstdint>

namespace quorvel {

// Compressed sparse columns of an n x n matrix: the entries of column j are
// rows[column_start[j]] ... rows[column_start[j + 1] - 1], their values at
// the same positions. values may be null for a pattern, all of whose
// entries are edges.
struct SparseColumns {
    const std::int64_t *column_start = nullptr;
    const std::int32_t *rows = nullptr;
    const double *values = nullptr;
};

// How a step of the sparse route ended; the values are the C API's.
enum class SparseStatus { ok = 0, out_of_memory = 1, invalid_argument = 2, cancelled = 3 };

// upper: the entries with row < column; full: both triangles. Neither
// holds the diagonal.
enum class SparseForm { upper, full };

} // namespace quorvel
