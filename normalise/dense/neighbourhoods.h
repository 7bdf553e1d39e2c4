// Which nodes are neighbours, read once from the matrix into compressed
// columns: the neighbourhood of node k is the increasing list of rows whose
// element in column k is greater than zero, with k itself always among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "normalise/common/node_sets.h"
#include "normalise/common/scratch.h"
#include "normalise/dense/kernels/positive_rows.h"

namespace quorvel {

// The nodes whose share of every pair is known without counting, left out
// of the stored neighbourhoods. A universal node is in every neighbourhood
// (a hub's row): every pair shares it. A full node has every node in its
// neighbourhood (a hub's column): it shares with node j all of N_j.
struct Hubs {
    std::int64_t universal = 0;              // how many
    const std::uint8_t *is_full = nullptr;   // a flag per node; null when there are none
    std::int64_t full = 0;                   // how many

    bool is_full_node(std::int64_t k) const { return full > 0 && is_full[k] != 0; }

    // |N_k|, from the stored set of k, which holds neither kind.
    std::int64_t degree(NodeSets sets, std::int64_t k, std::int64_t n) const
    {
        return is_full_node(k) ? n : sets.size(k) + universal;
    }
};

class Neighbourhoods {
public:
    enum class Reading { done, over_limit, out_of_memory };

    // Reads the n x n matrix with `find_positive_rows`. Stops with over_limit, holding nothing, once
    // the neighbourhoods would take more than `byte_limit`, or counting
    // common neighbours by accumulation over them more work than
    // `work_limit`: the sum, over the nodes that are not universal, of the
    // squared number of neighbourhoods of nodes that are not full that
    // hold each.
    Reading read(const double *matrix, std::int64_t n, PositiveRowFinder find_positive_rows, std::size_t byte_limit,
                 double work_limit);

    // The neighbourhoods without their universal members, and empty for
    // the full nodes: N_k less the hubs, whose counts accumulation adds once
    // for all pairs instead of once for each (hubs() gives the sizes).
    NodeSets sets() const { return sets_.view(); }

    Hubs hubs() const { return {universal_count_, full_.get(), full_count_}; }

    // The holders of the stored sets: for each node i, the increasing list
    // of nodes whose stored set holds i. For a symmetric pattern they are
    // the sets themselves and cost nothing; otherwise they are built here.
    // False if the scratch cannot be allocated.
    bool find_holders(NodeSets &holders);

    void release();

private:
    // Drops the universal nodes, those held by every set read, from the
    // sets.
    void leave_out_universal(const std::int64_t *held, std::int64_t held_by_all);

    std::int64_t n_ = 0;
    NodeSetArrays sets_;
    NodeSetArrays holders_;
    Scratch<std::uint8_t> full_; // a flag per node, kept only when there are any
    std::int64_t universal_count_ = 0;
    std::int64_t full_count_ = 0;
};

} // namespace quorvel
