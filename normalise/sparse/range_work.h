// What a range of columns costs by walking holders, and from it the one
// choice of how the range is counted: on counters for every node of the
// graph (and groups on bit rows), whose scratch is cleared once for the
// range, or each column gathered alone, whose scratch is its own walk's.
#pragma once

#include <algorithm>
#include <cstdint>

#include "normalise/sparse/column_work.h"
#include "normalise/sparse/plan/sparse_graph.h"
#include "normalise/sparse/sparse.h"

namespace quorvel {

// The steps of the range's walk (column_work.h): all of them, and the most
// one column takes, which bounds the holders it gathers.
struct RangeWork {
    std::int64_t total = 0;
    std::int64_t longest = 0;
};

// Summed only until the total reaches `enough`: past it, any total from
// there up and a longest of the columns summed. Costs a step of the
// range's input (a neighbour for the full form, a column for the upper),
// not of its walk.
inline RangeWork range_work(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last,
                            std::int64_t enough)
{
    RangeWork work;
    for (std::int64_t j = first; j < last && work.total < enough; ++j) {
        const std::int64_t steps = column_walk_steps(graph, form, j, enough - work.total);
        work.total += steps;
        work.longest = std::max(work.longest, steps);
    }
    return work;
}

// A gathered step (a store, and its share of the sort) against clearing and
// scanning a node's counters: taken as four to one, from the cost of each
// step on kNN graphs of a million nodes, so that a range is gathered while
// its walk takes fewer than a quarter as many steps as the graph has nodes.
// An estimate, not a sweep of the crossing point; either side gives the
// same bits.
constexpr std::int64_t gathered_step_per_node = 4;

// The range's work as far as the choice below needs it.
inline RangeWork range_work(const SparseGraph &graph, SparseForm form, std::int64_t first, std::int64_t last)
{
    return range_work(graph, form, first, last, graph.size() / gathered_step_per_node);
}

// Whether the range's columns are gathered one by one: where clearing the
// counters for every node would cost more than the range's own work.
inline bool gathers_columns(const SparseGraph &graph, RangeWork work)
{
    return work.total < graph.size() / gathered_step_per_node;
}

} // namespace quorvel
