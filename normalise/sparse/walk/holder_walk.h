// Walking holders: the nodes that share a neighbour with a column, found
// through the holders of each of its neighbours, with the lists of the
// columns to come fetched ahead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/column_order.h"

namespace quorvel {

// The nodes that share a neighbour with column j (w in the walk's labels),
// in the walk's labels: for each i in N_w, the holders of i, those below j
// only for the upper form. w itself is among them, once for each of its
// neighbours. Calls visit(k) once per pair (k, i), with no order among the
// k. Inlined into each caller, whose counters then stay in registers: out
// of line, a store through the visit could be taken to change the lists.
template <class Visit>
__attribute__((always_inline)) inline void walk_sharing(const SparseGraph::Walked &graph, SparseForm form, std::int64_t w, std::int64_t j, Visit visit)
{
    const NodeSets sets = graph.neighbourhoods;
    const NodeSets holders = graph.holders;
    for (std::size_t e = sets.start[w]; e < sets.start[w + 1]; ++e) {
        const auto i = index(sets.members[e]);
        const std::int32_t *h = holders.members + holders.start[i];
        const std::int32_t *end = holders.members + holders.start[i + 1];
        if (form == SparseForm::full)
            for (; h < end; ++h)
                visit(*h);
        else if (graph.caller_of == nullptr) // the upper triangle's come first
            for (; h < end && *h < j; ++h)
                visit(*h);
        else
            for (; h < end; ++h)
                if (graph.caller_of[*h] < j)
                    visit(*h);
    }
}

// The holder lists that columns to come will walk lie scattered through
// memory, each a cache miss or two when it is reached: they are asked for
// ahead, so the misses overlap the current column's work: the lists'
// starts two columns ahead, the lists one column ahead.
inline void prefetch_holders(const SparseGraph::Walked &graph, const ColumnOrder &order, std::int64_t position, std::int64_t end)
{
    const NodeSets sets = graph.neighbourhoods;
    const NodeSets holders = graph.holders;
    if (position + 2 < end) {
        const std::int64_t w = order.walked(position + 2);
        for (std::size_t e = sets.start[w]; e < sets.start[w + 1]; ++e)
            __builtin_prefetch(holders.start + sets.members[e]);
    }
    if (position + 1 < end) {
        const std::int64_t w = order.walked(position + 1);
        for (std::size_t e = sets.start[w]; e < sets.start[w + 1]; ++e)
            __builtin_prefetch(holders.members + holders.start[sets.members[e]]);
    }
}

} // namespace quorvel
