// Reading a column of the caller's matrix into its node's neighbourhood, in
// the usual case of rows that strictly increase: the kernels' type, its
// variants and their choice.
#pragma once

#include <cstdint>

#include "normalise/cpu/cpu_features.h"
#include "normalise/sparse/sparse.h"

namespace quorvel {

// Column k's entries [begin, end), bounds already checked: if their rows
// strictly increase, writes to `out`, in increasing order, k and each row
// other than k whose value compares greater than 0.0 (every row of a
// pattern), and returns how many it wrote. Returns -1, `out` then holding
// anything within the room for end - begin + 1 members, if some row is not
// above the one before it. Checks no row against the graph's size: the
// first and the last bound them all. The matrix holds `stored` entries,
// which the reader may fetch ahead of the column.
using IncreasingColumnReader = std::int64_t (*)(SparseColumns matrix, std::int64_t stored, std::int64_t begin,
                                                std::int64_t end, std::int32_t k, std::int32_t *out);

std::int64_t read_increasing_column_portable(SparseColumns matrix, std::int64_t stored, std::int64_t begin,
                                             std::int64_t end, std::int32_t k, std::int32_t *out);
std::int64_t read_increasing_column_wide(SparseColumns matrix, std::int64_t stored, std::int64_t begin,
                                         std::int64_t end, std::int32_t k, std::int32_t *out);

IncreasingColumnReader choose_column_reader(CpuFeatures cpu);

} // namespace quorvel
