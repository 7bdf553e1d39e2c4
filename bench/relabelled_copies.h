// Relabelled copies of one graph, a stand-in for a graph many times its
// size whose exact neighbours would take long to find.
#pragma once

#include <cstdint>

#include "support/sparse_columns.h"

namespace quorvel_bench {

// `copies` copies of the graph, copy c's node v numbered c n + v; with
// `shuffle`, every node then renamed by one random permutation of them all,
// drawn from the generator's source (Fisher-Yates), rows kept increasing.
quorvel_test::Csc copies_of(const quorvel_test::Csc &graph, std::int32_t copies, bool shuffle, std::uint64_t seed);

} // namespace quorvel_bench
