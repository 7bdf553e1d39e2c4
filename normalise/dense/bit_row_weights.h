// Shared-neighbour weights for dense graphs: each neighbourhood as a row of
// bits, common neighbours counted 64 at a time with popcount. The cost is
// O(n^3 / 64) word operations, independent of how many edges there are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/progress.h"
#include "normalise/dense/kernels/kernels.h"

namespace quorvel {

// The scratch the bit rows take: an n x n matrix of bits, and a little more.
std::size_t bit_row_bytes(std::int64_t n);

// Reads the neighbourhoods from `source` with the kernels' marker, then
// writes the weights to `result`, which may be `source` itself, with their
// tile weigher, telling `progress` after each tile's columns. False, with
// `result` untouched, if the scratch cannot be allocated; false too if
// progress asked to stop, with `result` partly written.
bool write_bit_row_weights(const double *source, double *result, std::int64_t n, const Kernels &kernels,
                           const Progress &progress = {});

} // namespace quorvel
