// The order in which count and fill take a range's columns.
#pragma once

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
