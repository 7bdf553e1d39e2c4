// The order in which count and fill take a range's columns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "normalise/common/scratch.h"
#include "normalise/common/sizes.h"
#include "normalise/sparse/plan/sparse_graph.h"

namespace quorvel {

// The order count and fill take a range's columns in: the caller's, or,
// where the plan has labels of its own, its walk order, so that the sets
// and counters a column reads are near those the last one read.
class ColumnOrder {
public:
    // The scratch for a range of `columns` columns.
    static std::int64_t bytes(const SparseGraph::Walked &graph, std::int64_t columns)
    {
        return graph.caller_of == nullptr ? 0 : 8 * columns;
    }
    static std::int64_t in_balls_bytes(std::int64_t columns) { return 9 * columns; }

    // False if the list cannot be allocated.
    bool make(const SparseGraph::Walked &graph, std::int64_t n, std::int64_t first, std::int64_t last)
    {
        first_ = first;
        columns_ = last - first;
        if (graph.caller_of == nullptr || first == last)
            return true;
        if (!columns_in_order_.allocate(index(columns_)))
            return false;
        std::size_t placed = 0;
        for (std::int64_t place = 0; place < n; ++place) {
            const std::int32_t w = graph.walk_order[place];
            const std::int32_t j = graph.caller_of[w];
            if (j >= first && j < last)
                columns_in_order_[placed++] = {w, j};
        }
        return true;
    }

    // The range's columns in balls of up to `ball` columns: each grown
    // breadth-first from a seed over the range's nodes not yet placed
    // (through neighbours and holders), each seed a node next to the ball
    // before where there is one, else the first not placed in the walk's
    // order. Columns of a ball share what neighbours they can. False if
    // the list cannot be allocated.
    bool make_in_balls(const SparseGraph::Walked &graph, std::int64_t first, std::int64_t last, std::size_t ball)
    {
        first_ = first;
        columns_ = last - first;
        if (first == last)
            return true;
        Scratch<bool> placed(index(columns_));
        if (!placed || !columns_in_order_.allocate(index(columns_)))
            return false;
        std::fill(placed.get(), placed.get() + columns_, false);
        const auto column_of = [&](std::int32_t w) { return graph.caller_of == nullptr ? w : graph.caller_of[w]; };
        const auto unplaced = [&](std::int32_t w) {
            const std::int32_t j = column_of(w);
            return j >= first && j < last && !placed[index(j - first)];
        };
        std::size_t size = 0;
        const auto place = [&](std::int32_t w) {
            const std::int32_t j = column_of(w);
            placed[index(j - first)] = true;
            columns_in_order_[size++] = {w, j};
        };
        // Calls visit(m) for the nodes next to the column at `at` until it
        // returns false.
        const auto next_to = [&](std::size_t at, auto visit) {
            const auto w = index(columns_in_order_[at].walked);
            for (const NodeSets sets : {graph.neighbourhoods, graph.holders})
                for (std::size_t e = sets.start[w]; e < sets.start[w + 1]; ++e)
                    if (!visit(sets.members[e]))
                        return;
        };
        std::int64_t cursor = 0;
        const auto in_walk = [&](std::int64_t place) {
            return graph.walk_order == nullptr ? static_cast<std::int32_t>(first + place) : graph.walk_order[place];
        };
        while (size < index(columns_)) {
            const std::size_t begin = size;
            std::int32_t seed = -1;
            for (std::size_t at = begin > ball ? begin - ball : 0; at < begin && seed < 0; ++at)
                next_to(at, [&](std::int32_t m) {
                    seed = unplaced(m) ? m : seed;
                    return seed < 0;
                });
            for (; seed < 0; ++cursor)
                if (unplaced(in_walk(cursor)))
                    seed = in_walk(cursor);
            place(seed);
            for (std::size_t at = begin; at < size && size - begin < ball; ++at)
                next_to(at, [&](std::int32_t m) {
                    if (unplaced(m))
                        place(m);
                    return size - begin < ball;
                });
        }
        return true;
    }

    std::int64_t columns() const { return columns_; }
    bool follows_caller() const { return !columns_in_order_; }

    // The column at `position`, in the walk's labels and in the caller's.
    std::int64_t walked(std::int64_t position) const
    {
        return columns_in_order_ ? columns_in_order_[index(position)].walked : first_ + position;
    }
    std::int64_t column(std::int64_t position) const
    {
        return columns_in_order_ ? columns_in_order_[index(position)].column : first_ + position;
    }

private:
    struct Labels {
        std::int32_t walked;
        std::int32_t column;
    };
    std::int64_t first_ = 0;
    std::int64_t columns_ = 0;
    Scratch<Labels> columns_in_order_;
};

} // namespace quorvel
