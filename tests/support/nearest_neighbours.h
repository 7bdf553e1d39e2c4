// A directed k-nearest-neighbour graph, the large sparse graph of the
// benchmarks: what a host hands the sparse route when its data are points.
#pragma once

#include <cstdint>

#include "support/sparse_columns.h"

namespace quorvel_test {

// n points drawn from a 10-dimensional standard normal (the generator's
// random source, seeded), each linked to its k nearest other points, found
// exactly. Column j holds j's k nearest neighbours, in increasing row order,
// each with weight 1.0: N_j is j and its neighbours, and the points many
// others count among their neighbours (hubs, which normal points in ten
// dimensions have) are in many neighbourhoods.
Csc nearest_neighbour_graph(std::int32_t n, std::int32_t k, std::uint64_t seed);

} // namespace quorvel_test
