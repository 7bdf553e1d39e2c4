// A column of the similarity worked out whole by walking holders: each node
// that shares a neighbour with it, how many, and the pair's weight.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/quotient_table.h"
#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/pair_floor.h"
#include "normalise/sparse/sparse.h"
#include "normalise/sparse/walk/column_order.h"
#include "normalise/sparse/walk/holder_walk.h"
#include "normalise/sparse/walk/node_marks.h"

namespace quorvel {

// Works out whole columns of the similarity, weights and all. For each
// node, in the walk's labels, its degree and the number of neighbours it
// shares with the current column (zero again once the column is taken):
// side by side, so the weight finds the degree in the line the count
// brought into the cache. A column that keeps every pair marks each node
// as it counts it. With a floor the walk only counts, and lists each node
// the first time it meets it; the floor is then tested on the list, so
// that a pruned column weighs and orders only what it keeps, and a pruned
// count orders nothing.
class ColumnWeights {
public:
    // For a graph whose largest neighbourhood holds `largest` nodes.
    ColumnWeights(const SparseGraph &graph, const QuotientTable &quotients, std::int64_t largest)
        : graph_(graph.walked()), n_(graph.size()), largest_(static_cast<std::int32_t>(largest)),
          quotients_(quotients)
    {
    }

    // The scratch for a graph of n nodes.
    static std::int64_t bytes(std::int64_t n) { return 16 * n + 8 + NodeMarks::bytes(n); }

    bool allocate()
    {
        if (!shared_.allocate(index(n_)) || !met_.allocate(index(n_) + 1) ||
            !size_limits_.allocate(index(largest_) + 1) || !sharing_.allocate(n_))
            return false;
        for (std::int64_t k = 0; k < n_; ++k)
            shared_[index(k)] = {0, static_cast<std::int32_t>(graph_.neighbourhoods.size(k))};
        sharing_.clear();
        return true;
    }

    // Calls take(k, common, weight) for each node k of the form that
    // shares `common` > 0 neighbours with the column at `position` of the
    // order, in increasing label of the walk; k is that label. Columns up
    // to end are worth prefetching for.
    template <class Take>
    void take_column(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end, Take take)
    {
        // Every node met is taken: marked as it is counted, with no list.
        const std::int64_t w = order.walked(position);
        Shared *shared = shared_.get();
        prefetch_holders(graph_, order, position, end);
        walk_sharing(graph_, form, w, order.column(position), [&](std::int32_t k) {
            ++shared[index(k)].count;
            sharing_.mark(index(k));
        });
        shared[index(w)].count = 0;
        sharing_.unmark(index(w)); // the diagonal is not stored
        take_marked(order, position, take);
    }

    // As take_column, for the pairs that `floor` keeps only.
    template <class Take>
    void take_kept(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end,
                   const PairFloor &floor, Take take)
    {
        const std::size_t met = meet(form, order, position, end);
        keep_met(order, position, met, floor, [&](std::int32_t k) { sharing_.mark(index(k)); });
        take_marked(order, position, take);
    }

    // The pairs of the column at `position` that `floor` keeps.
    std::int64_t count_kept(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end,
                            const PairFloor &floor)
    {
        const std::size_t met = meet(form, order, position, end);
        const std::int32_t *limit = limits_for(order, position, floor);
        Shared *shared = shared_.get();
        std::int64_t kept = 0;
        for (std::size_t m = 0; m < met; ++m) {
            Shared &node = shared[index(met_[m])];
            kept += node.degree <= limit[node.count];
            node.count = 0;
        }
        return kept;
    }

    const SparseGraph::Walked &walked() const { return graph_; }

private:
    struct Shared {
        std::int32_t count;
        std::int32_t degree;
    };

    // Counts the column's walk, listing each node met once: the number
    // listed. The column's own node is listed too, with its count zeroed.
    std::size_t meet(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end)
    {
        const std::int64_t w = order.walked(position);
        Shared *shared = shared_.get();
        std::int32_t *met = met_.get();
        std::size_t listed = 0;
        prefetch_holders(graph_, order, position, end);
        walk_sharing(graph_, form, w, order.column(position), [&](std::int32_t k) {
            // Listed without a branch: the slot is overwritten unless the
            // node was new (hence room for one past every node).
            met[listed] = k;
            listed += shared[index(k)].count++ == 0;
        });
        shared[index(w)].count = 0;
        return listed;
    }

    // The floor's size limits (PairFloor::size_limits) for the column at
    // `position`, kept from the last column while its size is the same.
    const std::int32_t *limits_for(const ColumnOrder &order, std::int64_t position, const PairFloor &floor)
    {
        const auto degree_j = static_cast<std::int32_t>(graph_.neighbourhoods.size(order.walked(position)));
        if (degree_j != limits_degree_) {
            limits_degree_ = degree_j;
            floor.size_limits(degree_j, largest_, size_limits_.get());
        }
        return size_limits_.get();
    }

    // Calls keep(k) for each listed node whose pair `floor` keeps, and
    // zeroes the count of every other (the column's own node among them,
    // counted zero).
    template <class Keep>
    void keep_met(const ColumnOrder &order, std::int64_t position, std::size_t met, const PairFloor &floor, Keep keep)
    {
        const std::int32_t *limit = limits_for(order, position, floor);
        Shared *shared = shared_.get();
        for (std::size_t m = 0; m < met; ++m) {
            const std::int32_t k = met_[m];
            Shared &node = shared[index(k)];
            if (node.degree <= limit[node.count])
                keep(k);
            else
                node.count = 0;
        }
    }

    // Calls take for each marked node, in increasing label, and zeroes its
    // count.
    template <class Take> void take_marked(const ColumnOrder &order, std::int64_t position, Take take)
    {
        const auto degree_j = static_cast<std::int32_t>(graph_.neighbourhoods.size(order.walked(position)));
        Shared *shared = shared_.get();
        sharing_.take_all([&](std::size_t k) {
            const Shared node = shared[k];
            shared[k].count = 0;
            take(k, node.count, quotients_.pair_weight(node.count, node.degree, degree_j));
        });
    }

    const SparseGraph::Walked graph_;
    const std::int64_t n_;
    const std::int32_t largest_;
    const QuotientTable &quotients_;
    Scratch<Shared> shared_;
    Scratch<std::int32_t> met_; // the nodes the current column met, in the walk's order
    NodeMarks sharing_;
    Scratch<std::int32_t> size_limits_; // for a column of limits_degree_ nodes
    std::int32_t limits_degree_ = -1;
};

} // namespace quorvel
