// A column of the similarity worked out alone, in scratch of its own walk's
// size: the holders it walks gathered into one list and sorted, each run of
// one node in it that node's common count. For ranges whose work is small
// against the graph, where clearing counters for every node would cost more
// than the columns themselves.
#pragma once

#include <algorithm>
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

namespace quorvel {

class GatheredColumns {
public:
    // Walks the graph in the caller's labels, so that each column comes
    // out in the caller's row order with no merging.
    // For columns that walk at most `longest` holders.
    GatheredColumns(const SparseGraph &graph, const QuotientTable &quotients, std::int64_t longest)
        : graph_{graph.neighbourhoods(), graph.holders()}, quotients_(quotients),
          room_(std::max<std::int64_t>(longest, 1))
    {
    }

    // The scratch for columns that walk at most `longest` holders.
    static std::int64_t bytes(std::int64_t longest) { return 4 * std::max<std::int64_t>(longest, 1); }

    // False if the scratch cannot be had.
    bool allocate() { return gathered_.allocate(index(room_)); }

    // Calls take(k, common, weight) as ColumnWeights does, k in the caller's
    // labels, in increasing order.
    template <class Take>
    void take_column(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t, Take take)
    {
        const std::int64_t j = order.column(position);
        const auto degree_j = static_cast<std::int32_t>(graph_.neighbourhoods.size(j));
        runs_of(gather(form, j), j, [&](std::int32_t k, std::int32_t common) {
            const auto degree_k = static_cast<std::int32_t>(graph_.neighbourhoods.size(k));
            // The weight ColumnWeights gives the pair, from the same count.
            take(index(k), common, quotients_.pair_weight(common, degree_k, degree_j));
        });
    }

    // As take_column, for the pairs that `floor` keeps only.
    template <class Take>
    void take_kept(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end,
                   const PairFloor &floor, Take take)
    {
        take_column(form, order, position, end, [&](std::size_t k, std::int32_t common, double weight) {
            if (floor.keeps(common, weight))
                take(k, common, weight);
        });
    }

    // The pairs of the column at `position` that `floor` keeps.
    std::int64_t count_kept(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t end,
                            const PairFloor &floor)
    {
        std::int64_t kept = 0;
        take_kept(form, order, position, end, floor, [&](std::size_t, std::int32_t, double) { ++kept; });
        return kept;
    }

    // The nodes of the form that share a neighbour with the column at
    // `position` of the order.
    std::int64_t count_sharing(SparseForm form, const ColumnOrder &order, std::int64_t position, std::int64_t)
    {
        const std::int64_t j = order.column(position);
        std::int64_t count = 0;
        runs_of(gather(form, j), j, [&](std::int32_t, std::int32_t) { ++count; });
        return count;
    }

    const SparseGraph::Walked &walked() const { return graph_; }

private:
    // Column j's walk, sorted: the number of holders gathered.
    std::size_t gather(SparseForm form, std::int64_t j)
    {
        std::int32_t *gathered = gathered_.get();
        std::size_t size = 0;
        walk_sharing(graph_, form, j, j, [&](std::int32_t k) { gathered[size++] = k; });
        std::sort(gathered, gathered + size);
        return size;
    }

    // Calls run(k, length) for each run of the sorted walk but column j's own.
    template <class Run> void runs_of(std::size_t size, std::int64_t j, Run run) const
    {
        const std::int32_t *gathered = gathered_.get();
        for (std::size_t begin = 0; begin < size;) {
            const std::int32_t k = gathered[begin];
            std::size_t end = begin + 1;
            while (end < size && gathered[end] == k)
                ++end;
            if (k != j)
                run(k, static_cast<std::int32_t>(end - begin));
            begin = end;
        }
    }

    const SparseGraph::Walked graph_;
    const QuotientTable &quotients_;
    const std::int64_t room_;
    Scratch<std::int32_t> gathered_;
};

} // namespace quorvel
