// What walking holders costs a column: the one measure by which the driver
// splits the columns into ranges of about equal work and the group choice
// finds the columns worth counting on bit rows instead.
#pragma once

#include <cstdint>
#include <limits>

#include "normalise/common/node_sets.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/plan/sparse_graph.h"

namespace quorvel {

// The steps of finding column j's entries in the form by walking holders:
// one for each holder walked and one for each neighbour (for the upper form
// the graph's upper work). Once they reach `enough`, any number from there
// up: the group choice only asks whether a column is heavy.
inline std::int64_t column_walk_steps(const SparseGraph &graph, SparseForm form, std::int64_t j,
                                      std::int64_t enough = std::numeric_limits<std::int64_t>::max())
{
    if (form == SparseForm::upper)
        return graph.upper_work()[j + 1] - graph.upper_work()[j];
    const NodeSets sets = graph.neighbourhoods();
    const NodeSets holders = graph.holders();
    std::int64_t steps = sets.size(j);
    for (std::size_t e = sets.start[j]; e < sets.start[j + 1] && steps < enough; ++e)
        steps += holders.size(sets.members[e]);
    return steps;
}

} // namespace quorvel
