// Shared-neighbour weights for sparse graphs, counting common neighbours by
// accumulation: the cost is O(n^2 + sum of squared holder counts).
#pragma once

#include <cstdint>

#include "normalise/kernels/kernels.h"
#include "normalise/dense/neighbourhoods.h"

namespace quorvel {

// Overwrites the matrix with the weights of the given neighbourhoods and
// their holders, each column written with the kernels' store. False, with
// the matrix untouched, if the scratch cannot be allocated.
bool write_accumulated_weights(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders,
                               const Kernels &kernels);

} // namespace quorvel
