// Shared-neighbour weights for sparse graphs, counting common neighbours by
// accumulation: the cost is O(n^2 + sum of squared holder counts).
#pragma once

#include <cstdint>

#include "normalise/common/progress.h"
#include "normalise/dense/kernels/kernels.h"
#include "normalise/dense/neighbourhoods.h"

namespace quorvel {

// Overwrites the matrix with the weights of the given neighbourhoods and
// their holders, each column written by the kernels' weigher or store,
// telling `progress` between blocks of columns. The hubs, where given, are
// left out of the sets (as Neighbourhoods::sets gives them) and counted
// once for every pair, not accumulated node by node.
// False, with the matrix untouched, if the scratch cannot be allocated;
// false too if progress asked to stop, with the matrix partly written.
bool write_accumulated_weights(double *matrix, std::int64_t n, NodeSets neighbourhoods, NodeSets holders,
                               const Kernels &kernels, const Progress &progress = {},
                               Hubs hubs = {});

} // namespace quorvel
