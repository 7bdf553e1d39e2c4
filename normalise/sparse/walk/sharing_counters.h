// The nodes that share a neighbour with a column, counted on a mark for
// every node of the graph: the column that last met each node, so that a
// node is counted once per column however many neighbours it shares with
// it, and nothing is cleared between columns.
#pragma once

#include <algorithm>
#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/column_order.h"
#include "normalise/sparse/walk/holder_walk.h"

namespace quorvel {

class SharingCounters {
public:
    explicit SharingCounters(const SparseGraph &graph) : graph_(graph.walked()), n_(graph.size()) {}

    // The scratch for a graph of n nodes.
    static std::int64_t bytes(std::int64_t n) { return 4 * n; }

    // False if the marks cannot be had.
    bool allocate()
    {
        if (!met_.allocate(index(n_)))
            return false;
        std::fill(met_.get(), met_.get() + n_, -1);
        return true;
    }

    // The nodes of the form that share a neighbour with the column at
    // `position` of the order; columns up to end are worth prefetching for.
    std::int64_t count_sharing(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end)
    {
        const std::int64_t j = order.column(position);
        const auto column = static_cast<std::int32_t>(j);
        const std::int64_t w = order.walked(position);
        // Locals, which the stores below cannot be taken to change.
        const SparseGraph::Walked graph = graph_;
        std::int32_t *met = met_.get();
        met[index(w)] = column; // the diagonal is not stored
        std::int64_t count = 0;
        prefetch_holders(graph, order, position, end);
        walk_sharing(graph, form, w, j, [&](std::int32_t k) {
            count += met[index(k)] != column;
            met[index(k)] = column;
        });
        return count;
    }

    const SparseGraph::Walked &walked() const { return graph_; }

private:
    const SparseGraph::Walked graph_;
    const std::int64_t n_;
    Scratch<std::int32_t> met_;
};

} // namespace quorvel
