// A column of the similarity worked out whole by walking holders: each node
// that shares a neighbour with it, how many, and the pair's weight.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/quotient_table.h"
#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/column_order.h"
#include "normalise/sparse/walk/holder_walk.h"
#include "normalise/sparse/walk/node_marks.h"

namespace quorvel {

// Works out whole columns of the similarity, weights and all. For each
// node, in the walk's labels, its degree and the number of neighbours it
// shares with the current column (zero again once the column is taken):
// side by side, so the weight finds the degree in the line the count
// brought into the cache.
class ColumnWeights {
public:
    ColumnWeights(const SparseGraph &graph, const QuotientTable &quotients)
        : graph_(graph.walked()), n_(graph.size()), quotients_(quotients)
    {
    }

    // The scratch for a graph of n nodes.
    static std::int64_t bytes(std::int64_t n) { return 8 * n + NodeMarks::bytes(n); }

    bool allocate()
    {
        if (!shared_.allocate(index(n_)) || !sharing_.allocate(n_))
            return false;
        for (std::int64_t k = 0; k < n_; ++k)
            shared_[index(k)] = {0, static_cast<std::int32_t>(graph_.neighbourhoods.size(k))};
        sharing_.clear();
        return true;
    }

    // Calls take(k, common, weight) for each node k of the form that
    // shares `common` > 0 neighbours with the column at `position` of the
    // order, in increasing label of the walk; k is that label. Columns up to end are worth
    // prefetching for.
    template <class Take>
    void take_column(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end, Take take)
    {
        const std::int64_t w = order.walked(position);
        Shared *shared = shared_.get();
        prefetch_holders(graph_, order, position, end);
        walk_sharing(graph_, form, w, order.column(position), [&](std::int32_t k) {
            ++shared[index(k)].count;
            sharing_.mark(index(k));
        });
        shared[index(w)].count = 0;
        sharing_.unmark(index(w));

        const auto degree_j = static_cast<std::int32_t>(graph_.neighbourhoods.size(w));
        sharing_.take_all([&](std::size_t k) {
            const Shared node = shared[k];
            shared[k].count = 0;
            // The pair's weight, the same whichever of the two columns it
            // is written in: the product of the quotients commutes.
            take(k, node.count,
                 quotients_.quotient(node.count, node.degree) * quotients_.quotient(node.count, degree_j));
        });
    }

    const SparseGraph::Walked &walked() const { return graph_; }

private:
    struct Shared {
        std::int32_t count;
        std::int32_t degree;
    };

    const SparseGraph::Walked graph_;
    const std::int64_t n_;
    const QuotientTable &quotients_;
    Scratch<Shared> shared_;
    NodeMarks sharing_;
};

} // namespace quorvel
